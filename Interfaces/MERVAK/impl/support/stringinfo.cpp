/*
 * Examines encoded text without converting it. stringInfo passes the scan to the function in the
 * encoding's descriptor, while utf8ByteLength and cesu8ByteLength add up the bytes the text would
 * take in the target form. cesu8ByteLength leaves ASCII and UCS-2 to utf8ByteLength, and an
 * encoding that a function does not handle makes it throw.
 */
#include "Interfaces/MERVAK/impl/support/stringinfo.h"

#include <cstdint>

#include "Interfaces/MERVAK/impl/support/char_error_registry.h"
#include "Interfaces/MERVAK/impl/support/legacy_units.h"
#include "Interfaces/MERVAK/impl/support/stringhandling_legacy.h"

namespace support {
namespace UC {

namespace {

const char kFile[] = "Interfaces/MERVAK/impl/support/stringinfo.cpp";

[[noreturn]] void throwInvalidEncoding(int line) { kub::tThrow(invalid_character_encoding(kFile, line)); }

// Past size_t, which a text of 2 GiB can reach, the answer is SIZE_MAX: no
// buffer is that long.
size_t sizeOrMax(uint64_t n) { return n > SIZE_MAX ? SIZE_MAX : size_t(n); }

// Counts each unit alone: 0x20AC passes both thresholds and takes 1 + 2 = 3 bytes. A surrogate
// pair therefore counts as six, its CESU-8 size, where joined UTF-8 takes four. An odd last byte
// is ignored.
size_t ucs2Utf8Length(const void* buffer, size_t length, bool swapped)
{
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    const size_t units = length / 2;
    // A unit takes one byte and at most two more, so the extra bytes never
    // outnumber the text's and their count cannot wrap.
    size_t extra = 0;
    for (size_t k = 0; k < units; ++k) {
        const uint16_t u = legacy::units::load16(p + 2 * k, swapped);
        extra += (u > 0x7F) + (u > 0x7FF);
    }
    return sizeOrMax(uint64_t(units) + extra);
}

}  // namespace

bool stringInfo(char_encoding e, const void* buffer, size_t bufferlength, bool bufferLengthInBytes,
                size_t* characters, size_t* bytes, bool* terminated, bool* corrupted, bool* incomplete)
{
    const legacy::tsp77encoding* d = legacy::get_legacy_encoding(e);
    if (!d)
        throwInvalidEncoding(__LINE__);
    // The scan fills these locals, so the caller's own pointers may be null. A true return means
    // corrupted or incomplete text.
    legacy::t_len chars = 0, byteCount = 0;
    legacy::cbool term = 0, corr = 0, exh = 0;
    d->stringInfo(buffer, legacy::t_len(bufferlength), bufferLengthInBytes, &chars, &byteCount, &term, &corr, &exh);
    if (characters)
        *characters = chars;
    if (bytes)
        *bytes = byteCount;
    if (terminated)
        *terminated = term != 0;
    if (corrupted)
        *corrupted = corr != 0;
    if (incomplete)
        *incomplete = exh != 0;
    return corr != 0 || exh != 0;
}

size_t utf8ByteLength(char_encoding e, const void* buffer, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    switch (e) {
    case CHAR_ENCODING_ASCII: {
        // A byte from 0x80 up takes two bytes in UTF-8, so each adds one to the length.
        size_t high = 0;
        for (size_t i = 0; i < length; ++i)
            high += p[i] >= 0x80;
        return sizeOrMax(uint64_t(length) + high);
    }
    case CHAR_ENCODING_UCS2_BE:
    case CHAR_ENCODING_UCS2_LE:
        return ucs2Utf8Length(buffer, length, e == CHAR_ENCODING_UCS2_LE);
    case CHAR_ENCODING_UTF8:
        return length;
    default:
        throwInvalidEncoding(__LINE__);
    }
}

size_t cesu8ByteLength(char_encoding e, const void* buffer, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    switch (e) {
    case CHAR_ENCODING_UTF8: {
        uint64_t n = 0;
        for (size_t i = 0; i < length;) {
            const unsigned char b = p[i];
            const unsigned step = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
            // A four-byte character becomes two surrogates of three bytes each: 41 F0 9F 98 80
            // gives 1 + 6 = 7. Only lead bytes are read, so a sequence cut at the end counts in
            // full.
            n += step == 4 ? 6 : step;
            i += step;
        }
        return sizeOrMax(n);
    }
    case CHAR_ENCODING_CESU8:
        return length;
    case CHAR_ENCODING_ASCII:
    case CHAR_ENCODING_UCS2_BE:
    case CHAR_ENCODING_UCS2_LE:
        return utf8ByteLength(e, buffer, length);
    default:
        throwInvalidEncoding(__LINE__);
    }
}

}  // namespace UC
}  // namespace support
