/*
 * Looks up the descriptors of both encodings, lets sp78convertString do the conversion and
 * translates its result into the template library's codes. When a terminator is wanted,
 * convertString holds back its width from the destination, converts into the rest and then writes
 * the terminator behind the converted bytes.
 */
#include "Interfaces/MERVAK/impl/support/stringconversion.h"

#include <cstring>

#include "Interfaces/MERVAK/impl/support/legacy_vsp78_0.h"
#include "Interfaces/MERVAK/impl/support/stringhandling_legacy.h"

namespace support {
namespace UC {

namespace {

// Several legacy codes fall together here: a missing terminator counts as lack of room, and a code
// without a case becomes SourceCorrupted.
kub::UC::ConversionResult fromLegacy(legacy::t_sp78ConversionResult rc)
{
    switch (rc) {
    case legacy::sp78_Ok:
        return kub::UC::Success;
    case legacy::sp78_SourceExhausted:
        return kub::UC::SourceExhausted;
    case legacy::sp78_TargetExhausted:
    case legacy::sp78_TargetNotTerminated:
        return kub::UC::TargetExhausted;
    default:
        return kub::UC::SourceCorrupted;
    }
}

}  // namespace

size_t conversionTerminatorWidth(char_encoding e)
{
    switch (e) {
    case CHAR_ENCODING_UCS2_BE:
    case CHAR_ENCODING_UCS2_LE:
        return 2;
    case CHAR_ENCODING_UCS4_BE:
    case CHAR_ENCODING_UCS4_LE:
        return 4;
    default:
        return 1;
    }
}

kub::UC::ConversionResult terminateString(char_encoding destEncoding, void* destBuf)
{
    std::memset(destBuf, 0, conversionTerminatorWidth(destEncoding));
    return kub::UC::Success;
}

kub::UC::ConversionResult convertString(char_encoding destencoding, void* destbuffer, size_t destbufferlength,
                                        size_t* byteswritten, bool terminate, char_encoding srcencoding,
                                        const void* srcbuffer, size_t srcbufferlength, size_t* srcbytesparsed)
{
    legacy::t_len written = 0, parsed = 0;
    legacy::t_sp78ConversionResult rc;
    const legacy::tsp77encoding* dest = legacy::get_legacy_encoding(destencoding);
    const legacy::tsp77encoding* src = legacy::get_legacy_encoding(srcencoding);
    if (!terminate) {
        rc = legacy::sp78convertString(dest, destbuffer, legacy::t_len(destbufferlength), &written, 0, src, srcbuffer,
                                       legacy::t_len(srcbufferlength), &parsed);
    } else {
        const size_t T = conversionTerminatorWidth(destencoding);
        // Refusing a shorter buffer first keeps destbufferlength - T below from wrapping to a huge
        // length.
        if (destbufferlength < T) {
            if (byteswritten)
                *byteswritten = 0;
            if (srcbytesparsed)
                *srcbytesparsed = 0;
            return kub::UC::SourceCorrupted;
        }
        // The source is not looked at, so even an empty one gives TargetExhausted.
        if (destbufferlength == T) {
            terminateString(destencoding, destbuffer);
            return kub::UC::TargetExhausted;
        }
        rc = legacy::sp78convertString(dest, destbuffer, legacy::t_len(destbufferlength - T), &written, 0, src,
                                       srcbuffer, legacy::t_len(srcbufferlength), &parsed);
        // With ten bytes for UCS-2, eight are offered to the conversion. If it writes six, the
        // terminator takes bytes 6 and 7 and byteswritten becomes 8, terminator included. If
        // nothing was written, it goes to the start of the buffer.
        terminateString(destencoding, static_cast<unsigned char*>(destbuffer) + written);
        written += legacy::t_len(T);
    }
    if (byteswritten)
        *byteswritten = written;
    if (srcbytesparsed)
        *srcbytesparsed = parsed;
    return fromLegacy(rc);
}

}  // namespace UC
}  // namespace support
