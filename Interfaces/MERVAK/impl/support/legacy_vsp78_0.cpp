/*
 * Converts text between seven encodings by picking a function from a 7 x 7 table. Three of the
 * convert functions only fill in defaults, such as no terminator or the current code page, and
 * hand over to sp78convertStringCp. That one clears both counts, turns the two descriptors into
 * table indexes, finds how much of the source is whole characters, runs the cell on that part and
 * then deals with the terminator and a cut tail. Some cells use the counts as their read and write
 * positions, so these must be zero before a cell runs.
 */
#include "Interfaces/MERVAK/impl/support/legacy_vsp78_0.h"

#include <cstring>

#include "Interfaces/MERVAK/impl/support/legacy_utf8_seq.h"

namespace support {
namespace legacy {

// clang-format off
const t_sp78ConvertFunc sp78Converter[7][7] = {
    // ASCII
    {sp78_CallFromSame, sp78_CallFromAsciiToUCS2, sp78_CallFromAsciiToUCS2, sp78_CallFromAsciiToUTF8,
     sp78_CallFromAsciiToUCS4, sp78_CallFromAsciiToUCS4, sp78_CallFromAsciiToUTF8},
    // UCS-2
    {sp78_CallFromUCS2, sp78_CallFromSameUCS2, sp78_CallFromSwapped, sp78_CallFromUCS2,
     sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2toCESU8},
    // UCS-2 swapped
    {sp78_CallFromUCS2Swapped, sp78_CallFromSwapped, sp78_CallFromSameUCS2, sp78_CallFromUCS2Swapped,
     sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2SwappedtoCESU8},
    // UTF-8
    {sp78_CallFromUTF8toAscii, sp78_CallFromUTF8toUCS2, sp78_CallFromUTF8toUCS2, sp78_CallFromSame,
     sp78_CallFromUTF8toUCS4, sp78_CallFromUTF8toUCS4, sp78_CallFromUTF8toCESU8},
    // UCS-4
    {sp78_CallFromUCS4toAscii, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUTF8,
     sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toCESU8},
    // UCS-4 swapped
    {sp78_CallFromUCS4toAscii, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUTF8,
     sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toCESU8},
    // CESU-8
    {sp78_CallFromUTF8toAscii, sp78_CallFromCESU8toUCS2, sp78_CallFromCESU8toUCS2, sp78_CallFromCESU8toUTF8,
     sp78_CallFromCESU8toUCS4, sp78_CallFromCESU8toUCS4, sp78_CallFromSame},
};
// clang-format on

int sp78getConvertFuncIndex(const tsp77encoding* encoding)
{
    if (!encoding)
        return -1;
    // These numbers are positions in sp78Converter, so the cases and the table's rows and columns
    // must keep the same order. csp_utf8 gives 3, the fourth row as a source and the fourth column
    // as a target.
    switch (encoding->EncodingType) {
    case csp_ascii:
        return 0;
    case csp_unicode:
        return 1;
    case csp_unicode_swap:
        return 2;
    case csp_utf8:
        return 3;
    case csp_ucs4:
        return 4;
    case csp_ucs4_swap:
        return 5;
    case csp_cesu8:
        return 6;
    default:
        return -1;
    }
}

t_sp78ConversionResult sp78convertStringCp(const tsp77encoding* destEncoding, void* destBuffer,
                                           t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                           cbool addZeroTerminator, const tsp77encoding* srcEncoding,
                                           const void* srcBuffer, t_len srcBufferLengthInBytes,
                                           t_len* srcBytesParsed, const tsp81_CodePage* codePage)
{
    *destBytesWritten = 0;
    *srcBytesParsed = 0;
    // A null source is accepted when its length is 0, but the target buffer is required even if
    // its length is 0. The count pointers have already been written, so they are not optional.
    if (!srcEncoding || !destEncoding || (!srcBuffer && srcBufferLengthInBytes != 0) || !destBuffer)
        return sp78_NullArgument;
    if (destBufferLengthInBytes == 0)
        return sp78_TargetExhausted;
    const int row = sp78getConvertFuncIndex(srcEncoding), column = sp78getConvertFuncIndex(destEncoding);
    // The source is tested first, so two unknown descriptors give BadSourceEncoding. Both tests
    // must come before the table is indexed, as -1 would read outside it.
    if (row < 0)
        return sp78_BadSourceEncoding;
    if (column < 0)
        return sp78_BadTargetEncoding;

    bool tail = false;
    // An empty source skips the cell, so even a pair whose cell refuses its input, such as UCS-4
    // to ASCII, gives Ok and, if asked for, a terminator.
    if (srcBufferLengthInBytes != 0) {
        t_len complete = 0;
        tail = srcEncoding->stringComplete(srcBuffer, srcBufferLengthInBytes, &complete) != 0;
        t_sp78ConversionResult rc =
            sp78Converter[row][column](srcEncoding, srcBuffer, complete, srcBytesParsed, destEncoding, destBuffer,
                                       destBufferLengthInBytes, destBytesWritten, codePage);
        // The cell saw only the part before the tail. A UTF-8 or CESU-8
        // sequence there that runs into the tail, or a tail that no further
        // bytes could make sound, is damage to report now, not a cut.
        if (srcEncoding->fixedCharacterSize == 0 && (rc == sp78_SourceExhausted || (rc == sp78_Ok && tail))) {
            const t_len from = *srcBytesParsed;
            // The check starts at the first byte the cell did not consume and runs to the real end
            // of the source, tail included. In the UTF-8 bytes 41 E2 82, with 41 converted, E2 82
            // can still become a character and stays a cut; E2 41 in its place would be damage.
            if (utf8seq::firstUnsound(static_cast<const unsigned char*>(srcBuffer) + from,
                                      srcBufferLengthInBytes - from) == utf8seq::Damaged)
                rc = sp78_SourceCorrupted;
        }
        if (rc != sp78_Ok)
            return rc;
    }
    if (addZeroTerminator) {
        static const unsigned char zeros[4] = {};
        const t_len T = t_len(destEncoding->terminatorSize), W = *destBytesWritten;
        unsigned char* dest = static_cast<unsigned char*>(destBuffer);
        // Output that already ends in a terminator gets no second one, but only if something
        // stands before it. With a 2-byte terminator, 4 bytes ending in 00 00 are left alone,
        // while a lone 00 00 gets another and becomes 4 bytes.
        const bool terminated = W > T && std::memcmp(dest + W - T, zeros, T) == 0;
        if (!terminated) {
            // The converted text and both counts stay as they are; just the terminator is left
            // off. W 4 and T 2 need 6 bytes, so a 5-byte target ends here, even if there is also a
            // cut tail.
            if (W + T > destBufferLengthInBytes)
                return sp78_TargetNotTerminated;
            std::memset(dest + W, 0, T);
            *destBytesWritten = W + T;
        }
    }
    // A cut tail is reported last, so the caller has the converted part, terminated if asked, and
    // can go on from *srcBytesParsed.
    return tail ? sp78_SourceExhausted : sp78_Ok;
}

t_sp78ConversionResult sp78convertString(const tsp77encoding* destEncoding, void* destBuffer,
                                         t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                         cbool addZeroTerminator, const tsp77encoding* srcEncoding,
                                         const void* srcBuffer, t_len srcBufferLengthInBytes,
                                         t_len* srcBytesParsed)
{
    return sp78convertStringCp(destEncoding, destBuffer, destBufferLengthInBytes, destBytesWritten,
                               addZeroTerminator, srcEncoding, srcBuffer, srcBufferLengthInBytes, srcBytesParsed,
                               sp81GetCodePage());
}

t_sp78ConversionResult sp78convertBufferCp(const tsp77encoding* destEncoding, void* destBuffer,
                                           t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                           const tsp77encoding* srcEncoding, const void* srcBuffer,
                                           t_len srcBufferLengthInBytes, t_len* srcBytesParsed,
                                           const tsp81_CodePage* codePage)
{
    return sp78convertStringCp(destEncoding, destBuffer, destBufferLengthInBytes, destBytesWritten, 0,
                               srcEncoding, srcBuffer, srcBufferLengthInBytes, srcBytesParsed, codePage);
}

t_sp78ConversionResult sp78convertBuffer(const tsp77encoding* destEncoding, void* destBuffer,
                                         t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                         const tsp77encoding* srcEncoding, const void* srcBuffer,
                                         t_len srcBufferLengthInBytes, t_len* srcBytesParsed)
{
    return sp78convertStringCp(destEncoding, destBuffer, destBufferLengthInBytes, destBytesWritten, 0,
                               srcEncoding, srcBuffer, srcBufferLengthInBytes, srcBytesParsed, sp81GetCodePage());
}

const char* sp78errString(t_sp78ConversionResult convResult)
{
    static const char* const texts[] = {"Ok",
                                        "SourceExhausted",
                                        "SourceCorrupted",
                                        "TargetExhausted",
                                        "TargetNotTerminated",
                                        "BadSourceEncoding",
                                        "BadTargetEncoding",
                                        "NullArgument"};
    // The unsigned cast turns a negative value into a large one, so the single upper bound catches
    // both ends.
    const unsigned i = unsigned(convResult);
    return i < sizeof texts / sizeof texts[0] ? texts[i] : nullptr;
}

}  // namespace legacy
}  // namespace support
