/*
 * Supplies the constant records through which the legacy string code handles text in an encoding
 * chosen at run time. One template yields the string functions for characters of one, two or four
 * bytes, and two builders assemble these, together with the sp81 and sp83 routines, into records.
 * The UTF-8 and CESU-8 records have their own copy, info and completeness functions but borrow the
 * single-byte ones for padding and classification. Callers take a record from the exported
 * pointers and call through its function pointers, while the small functions at the end check a
 * record or work with its character constants.
 */
#include "Interfaces/MERVAK/impl/support/legacy_vsp77.h"

#include <cstring>

#include "Interfaces/MERVAK/impl/support/legacy_units.h"
#include "Interfaces/MERVAK/impl/support/legacy_vsp83.h"

namespace support {
namespace legacy {

namespace {

// The address of this array identifies a descriptor. The text is not compared, so a record
// pointing to an equal string elsewhere is refused.
const char encodingClassMarker[] = "sp77_Encoding";

// Per-encoding string functions of the fixed-width families: Width bytes a
// character, big-endian unless Swapped.
template <int Width, bool Swapped>
struct Fixed {
    // The tests on Width are ordinary conditions, so each branch has to compile for every Width.
    static uint32_t unit(const void* p)
    {
        return Width == 1 ? *static_cast<const unsigned char*>(p)
               : Width == 2 ? units::load16(p, Swapped)
                            : units::load32(p, Swapped);
    }

    // Here n counts characters, not bytes: the room is divided by the width on the way in and n is
    // multiplied by it afterwards. With 7 bytes left and Width 2 at most three characters are
    // offered room. A literal that is too long is cut and still gives 0; 1 means that no character
    // was written.
    static int asciiCopy(void** pTarget, t_len* pTargetLength, const char* Literal, t_len LiteralLength)
    {
        const unsigned char* src = reinterpret_cast<const unsigned char*>(Literal);
        t_len n;
        if (Width == 1) {
            n = *pTargetLength < LiteralLength ? *pTargetLength : LiteralLength;
            std::memmove(*pTarget, src, n);
        } else if (Width == 2) {
            sp81ASCIItoUCS2(static_cast<tsp81_UCS2Char*>(*pTarget), *pTargetLength / 2, Swapped, &n, src,
                            LiteralLength);
        } else {
            sp81ASCIItoUCS4(static_cast<tsp81_UCS4Char*>(*pTarget), *pTargetLength / 4, Swapped, &n, src,
                            LiteralLength);
        }
        *pTarget = static_cast<unsigned char*>(*pTarget) + n * Width;
        *pTargetLength -= n * Width;
        return n == 0 ? 1 : 0;
    }

    // Looks at the length only: 7 bytes at Width 4 give a complete length of 4 and the result 1.
    static int stringComplete(const void*, t_len bufferLengthInBytes, t_len* completeLengthInBytes)
    {
        *completeLengthInBytes = bufferLengthInBytes - bufferLengthInBytes % Width;
        return bufferLengthInBytes % Width != 0 ? 1 : 0;
    }

    static void fillString(void** buffer, t_len* buflen, t_len padCount, char padChar)
    {
        if (Width == 1) {
            // Padding beyond the room is dropped, and the caller learns of it only from the
            // changed *buflen.
            const t_len n = *buflen < padCount ? *buflen : padCount;
            std::memset(*buffer, static_cast<unsigned char>(padChar), n);
            *buffer = static_cast<unsigned char*>(*buffer) + n;
            *buflen -= n;
        } else if (Width == 2) {
            sp81UCS2FillString(buffer, buflen, padCount, padChar, Swapped);
        } else {
            sp81UCS4FillString(buffer, buflen, padCount, padChar, Swapped);
        }
    }

    // Walks back from the last whole character; a broken character at the end is left out by the
    // division. "ab" followed by two blanks gives 2.
    static t_len countPadChars(const void* buffer, t_len buflen, char padChar)
    {
        const unsigned char* p = static_cast<const unsigned char*>(buffer);
        // Goes through unsigned char so that a pad character from 0x80 up is not sign-extended and
        // can match a unit.
        const uint32_t pad = static_cast<unsigned char>(padChar);
        t_len n = 0;
        for (t_len i = buflen / Width; i > 0 && unit(p + (i - 1) * Width) == pad; --i)
            ++n;
        return n;
    }

    static cbool isAscii7(const void* c) { return unit(c) < 0x80; }
    static cbool isBlank(const void* c)
    {
        const uint32_t v = unit(c);
        return v == 0x20 || v == 0x09;
    }
    static cbool isSpace(const void* c)
    {
        const uint32_t v = unit(c);
        // The range 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage
        // return.
        return v == 0x20 || (v >= 0x09 && v <= 0x0D);
    }
    static cbool isControl(const void* c)
    {
        const uint32_t v = unit(c);
        return v < 0x20 || v == 0x7F;
    }
};

typedef Fixed<1, false> Ascii;
typedef Fixed<2, false> UCS2;
typedef Fixed<2, true> UCS2Swapped;
typedef Fixed<4, false> UCS4;
typedef Fixed<4, true> UCS4Swapped;

// The UTF-8 copy writes a literal whole or not at all: its size is known
// before anything is stored, so a run that does not fit leaves the target as
// it was (the converter itself stores what fits before it gives up).
int utf8AsciiCopy(void** pTarget, t_len* pTargetLength, const char* Literal, t_len LiteralLength)
{
    // Counts the literal's bytes from 0x80 up, each of which needs one byte more in UTF-8: "a"
    // followed by 0xE9 needs 3 bytes.
    t_len twoByte = 0;
    for (t_len i = 0; i < LiteralLength; ++i)
        twoByte += static_cast<unsigned char>(Literal[i]) >= 0x80 ? 1 : 0;
    // The first test guards the second: the subtraction is reached only when it cannot go below
    // zero.
    if (LiteralLength > *pTargetLength || twoByte > *pTargetLength - LiteralLength)
        return 1;
    t_len parsed, written;
    if (sp83UTF8fromASCII(reinterpret_cast<const unsigned char*>(Literal), LiteralLength, &parsed,
                          static_cast<unsigned char*>(*pTarget), *pTargetLength, &written) != sp83UTF8Convert_Success)
        return 1;
    *pTarget = static_cast<unsigned char*>(*pTarget) + written;
    *pTargetLength -= written;
    return 0;
}

// The entries follow the field order of tsp77charTable. ASCII has no byte-order mark, so its
// indicator has byteCount 0 and sp77charMove copies nothing for it.
const tsp77charTable asciiChars = {{0, {}}, {1, {0x00}}, {1, {0x0A}}, {1, {0x0D}}, {1, {0x20}}, {1, {0x1A}}};
const tsp77charTable utf8Chars = {{3, {0xEF, 0xBB, 0xBF}}, {1, {0x00}}, {1, {0x0A}},
                                  {1, {0x0D}},             {1, {0x20}}, {1, {0x1A}}};
const tsp77charTable ucs2Chars = {{2, {0xFE, 0xFF}}, {2, {0, 0}},    {2, {0, 0x0A}},
                                  {2, {0, 0x0D}},    {2, {0, 0x20}}, {2, {0, 0x1A}}};
const tsp77charTable ucs2SwappedChars = {{2, {0xFF, 0xFE}}, {2, {0, 0}},    {2, {0x0A, 0}},
                                         {2, {0x0D, 0}},    {2, {0x20, 0}}, {2, {0x1A, 0}}};
const tsp77charTable ucs4Chars = {{4, {0, 0, 0xFE, 0xFF}}, {4, {0, 0, 0, 0}},    {4, {0, 0, 0, 0x0A}},
                                  {4, {0, 0, 0, 0x0D}},    {4, {0, 0, 0, 0x20}}, {4, {0, 0, 0, 0x1A}}};
const tsp77charTable ucs4SwappedChars = {{4, {0xFF, 0xFE, 0, 0}}, {4, {0, 0, 0, 0}},    {4, {0x0A, 0, 0, 0}},
                                         {4, {0x0D, 0, 0, 0}},    {4, {0x20, 0, 0, 0}}, {4, {0x1A, 0, 0, 0}}};

// A length of 0xFFFFFFFF means no limit, and the buffer must then hold a zero byte. "ab" and its
// zero byte with length 3 count as 2 characters, terminated; with length 2 they count as 2, not
// terminated.
int asciiStringInfo(const void* buffer, t_len bufferLength, cbool, t_len* pCharCount, t_len* pByteCount,
                    cbool* pIsTerminated, cbool* pIsCorrupted, cbool* pIsExhausted)
{
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    t_len n = 0;
    while ((bufferLength == 0xFFFFFFFF || n < bufferLength) && p[n] != 0)
        ++n;
    *pCharCount = n;
    *pByteCount = n;
    *pIsTerminated = bufferLength == 0xFFFFFFFF || n < bufferLength;
    *pIsCorrupted = 0;
    *pIsExhausted = 0;
    return 0;
}

// The width serves both as the character size and as the terminator size, since a terminator is
// one zero character.
template <class F>
constexpr tsp77encoding fixedDescriptor(const char* name, int type, int width,
                                        int (*info)(const void*, t_len, cbool, t_len*, t_len*, cbool*, cbool*,
                                                    cbool*),
                                        const tsp77charTable* chars)
{
    return {encodingClassMarker, name, type, F::asciiCopy, info, F::stringComplete, F::fillString,
            F::countPadChars, F::isAscii7, F::isBlank, F::isSpace, F::isControl, width, width, chars};
}

// The single-byte functions work here because all bytes of a longer UTF-8 sequence are 0x80 or
// above, so none is mistaken for a blank, a control character or an ASCII pad character. The size
// 0 marks the variable width, and the terminator is a single byte.
constexpr tsp77encoding utf8Descriptor(const char* name, int type)
{
    return {encodingClassMarker, name, type, utf8AsciiCopy, sp83UTF8StringInfo, sp83UTF8StringComplete,
            Ascii::fillString, Ascii::countPadChars, Ascii::isAscii7, Ascii::isBlank, Ascii::isSpace,
            Ascii::isControl, 0, 1, &utf8Chars};
}

const tsp77encoding encodingAscii =
    fixedDescriptor<Ascii>("encodingAscii", csp_ascii, 1, asciiStringInfo, &asciiChars);
const tsp77encoding encodingUCS2 =
    fixedDescriptor<UCS2>("encodingUCS2", csp_unicode, 2, sp81UCS2StringInfo, &ucs2Chars);
const tsp77encoding encodingUCS2Swapped =
    fixedDescriptor<UCS2Swapped>("encodingUCS2Swapped", csp_unicode_swap, 2, sp81UCS2StringInfo, &ucs2SwappedChars);
const tsp77encoding encodingUTF8 = utf8Descriptor("encodingUTF8", csp_utf8);
const tsp77encoding encodingUCS4 =
    fixedDescriptor<UCS4>("encodingUCS4", csp_ucs4, 4, sp81UCS4StringInfo, &ucs4Chars);
const tsp77encoding encodingUCS4Swapped =
    fixedDescriptor<UCS4Swapped>("encodingUCS4Swapped", csp_ucs4_swap, 4, sp81UCS4StringInfo, &ucs4SwappedChars);
const tsp77encoding encodingCESU8 = utf8Descriptor("encodingCESU8", csp_cesu8);

}  // namespace

// The extern declarations in the header give these const pointers external linkage; the records
// themselves stay private to this unit.
const tsp77encoding* const sp77encodingAscii = &encodingAscii;
const tsp77encoding* const sp77encodingUCS2 = &encodingUCS2;
const tsp77encoding* const sp77encodingUCS2Swapped = &encodingUCS2Swapped;
const tsp77encoding* const sp77encodingUTF8 = &encodingUTF8;
const tsp77encoding* const sp77encodingUCS4 = &encodingUCS4;
const tsp77encoding* const sp77encodingUCS4Swapped = &encodingUCS4Swapped;
const tsp77encoding* const sp77encodingCESU8 = &encodingCESU8;
// The host is little-endian: the swapped forms are native.
const tsp77encoding* const sp77encodingUCS2Native = &encodingUCS2Swapped;
const tsp77encoding* const sp77encodingUCS4Native = &encodingUCS4Swapped;

cbool sp77isValidEncoding(const tsp77encoding* encoding)
{
    // Only null is caught before the read, so any other pointer must lead to readable memory.
    return encoding != nullptr && encoding->encodingClass == encodingClassMarker;
}

const tsp77encoding* sp77nativeUnicodeEncoding()
{
    // The number 1 has its low byte first in memory on a little-endian host, which selects the
    // swapped record.
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1 ? &encodingUCS2Swapped : &encodingUCS2;
}

int sp77charMove(void* buf, t_len bufLen, const tsp77charConst* charConst)
{
    // The result 0 leaves buf untouched and does not tell a constant without bytes from one that
    // does not fit.
    if (charConst->byteCount == 0 || t_len(charConst->byteCount) > bufLen)
        return 0;
    std::memcpy(buf, charConst->bytes, charConst->byteCount);
    return charConst->byteCount;
}

cbool sp77charIsEqual(const tsp77charConst* charConst, const void* buf, t_len bufLen)
{
    // Only the start of buf is compared, so buf may run on past the character; a buffer shorter
    // than the constant is never equal.
    if (t_len(charConst->byteCount) > bufLen)
        return 0;
    return std::memcmp(buf, charConst->bytes, charConst->byteCount) == 0;
}

}  // namespace legacy
}  // namespace support
