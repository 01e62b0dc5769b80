/*
 * Converts text between UTF-8 or CESU-8 and UCS-2, and between UTF-8 and single-byte text, and
 * measures or case-maps UTF-8. The UCS-2 entry points only choose a template argument and a swap
 * flag; the loops are in fromUCS2 and toUCS2, whose bool parameter separates UTF-8, with surrogate
 * pairs joined, from CESU-8. The conversion loops advance their positions only after a whole
 * character is written, so an early stop reports a character boundary. No state is kept between
 * calls.
 */
#include "Interfaces/MERVAK/impl/support/legacy_vsp83.h"

#include <cstdlib>
#include <cstring>

#include "Interfaces/MERVAK/impl/support/legacy_units.h"
#include "Interfaces/MERVAK/impl/support/legacy_utf8_seq.h"

namespace support {
namespace legacy {

using namespace utf8seq;

namespace {

// Continuation bytes 1..n-1 of a sequence all of the form 10xxxxxx.
bool continuationsValid(const unsigned char* p, unsigned n)
{
    // Bytes are read in order up to the first wrong one, so a zero byte inside a sequence ends the
    // reading there. The character-limited scan in sp83UTF8StringInfo, which has no byte limit,
    // depends on this.
    for (unsigned i = 1; i < n; ++i)
        if (!isContinuation(p[i]))
            return false;
    return true;
}

// What stops a conversion at a sequence that is not whole and sound.
tsp83UTF8_ConversionResult stopAt(Judgement j)
{
    // More input may complete a cut sequence, so it gets a result of its own. Whole must not be
    // passed: it would come out as SourceCorrupted.
    return j == Cut ? sp83UTF8Convert_SourceExhausted : sp83UTF8Convert_SourceCorrupted;
}

// Encodes each unit as a sequence of its own; with JoinPairs, a high and a low surrogate first
// become one character. On each way out srcAt is the first unit not consumed and destAt the first
// byte not written.
template <bool JoinPairs>
tsp83UTF8_ConversionResult fromUCS2(const tsp81_UCS2Char* srcBeg, const tsp81_UCS2Char* srcEnd,
                                    const tsp81_UCS2Char** srcAt, bool swapped, unsigned char* destBeg,
                                    const unsigned char* destEnd, unsigned char** destAt)
{
    tsp83UTF8_ConversionResult rc = sp83UTF8Convert_Success;
    const tsp81_UCS2Char* src = srcBeg;
    unsigned char* dest = destBeg;
    while (src < srcEnd) {
        uint32_t c = units::load16(src, swapped);
        int consumed = 1;
        if (JoinPairs && isHighSurrogate(c)) {
            // The low half may come with the next piece of input, so the loop stops in front of
            // the high surrogate. Without this test the next load would read at srcEnd.
            if (src + 1 == srcEnd) {
                rc = sp83UTF8Convert_SourceExhausted;
                break;
            }
            const uint32_t low = units::load16(src + 1, swapped);
            // D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A high surrogate followed
            // by anything else is encoded alone, and the unit after it gets its own turn.
            if (isLowSurrogate(low)) {
                c = 0x10000 + (c - 0xD800) * 0x400 + (low - 0xDC00);
                consumed = 2;
            }
        }
        const unsigned n = length(c);
        if (n > unsigned(destEnd - dest)) {
            rc = sp83UTF8Convert_TargetExhausted;
            break;
        }
        encode(dest, c, n);
        dest += n;
        src += consumed;
    }
    *srcAt = src;
    *destAt = dest;
    return rc;
}

// Decodes one sequence per turn. judge gets the number of bytes left, and only a Whole sequence
// goes on to decode.
template <bool BuildPairs>
tsp83UTF8_ConversionResult toUCS2(const unsigned char* srcBeg, const unsigned char* srcEnd,
                                  const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                  const tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt, bool swapped)
{
    tsp83UTF8_ConversionResult rc = sp83UTF8Convert_Success;
    const unsigned char* src = srcBeg;
    tsp81_UCS2Char* dest = destBeg;
    while (src < srcEnd) {
        unsigned n = 0;
        const Judgement j = judge(src, size_t(srcEnd - src), &n);
        if (j != Whole) {
            rc = stopAt(j);
            break;
        }
        uint32_t c = decode(src, n);
        // A sequence can hold a value beyond Unicode. Replacing it also bounds the pair arithmetic
        // below: at most 0xFFFFF remains after the subtraction, so its upper ten bits stay within
        // 0x3FF and the high half within DBFF.
        if (c > 0x10FFFF)
            c = 0xFFFD;
        const bool pair = BuildPairs && c > 0xFFFF;
        // A pair needs two free units. With one left, neither half is written and src stays at the
        // start of the sequence.
        if ((pair ? 2 : 1) > destEnd - dest) {
            rc = sp83UTF8Convert_TargetExhausted;
            break;
        }
        // 0x1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D and its lower ten bits
        // 0x200 give DE00, the reverse of fromUCS2.
        if (pair) {
            units::store16(dest++, uint16_t(0xD800 + ((c - 0x10000) >> 10)), swapped);
            units::store16(dest++, uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)), swapped);
        } else {
            units::store16(dest++, uint16_t(c), swapped);
        }
        src += n;
    }
    *srcAt = src;
    *destAt = dest;
    return rc;
}

// Writes each mapped character back over the same n bytes, so the text keeps its length and
// character boundaries. A zero byte does not end the run. After an early stop the characters
// before srcAt are already mapped.
tsp83UTF8_ConversionResult mapCaseInPlace(unsigned char* srcBeg, unsigned char** srcAt, t_len srcLimit,
                                          uint16_t (*map)(uint16_t))
{
    tsp83UTF8_ConversionResult rc = sp83UTF8Convert_Success;
    t_len pos = 0;
    while (pos < srcLimit) {
        unsigned char* p = srcBeg + pos;
        unsigned n = 0;
        // Mapped, a damaged sequence would be written over the bytes after it.
        const Judgement j = judge(p, srcLimit - pos, &n);
        if (j != Whole) {
            rc = stopAt(j);
            break;
        }
        uint32_t v = decode(p, n);
        if (v > 0x10FFFF)
            v = 0xFFFD;
        // map takes 16-bit values, so larger characters are passed over. If map turned U+0131, two
        // bytes long, into the one-byte I, the lengths would differ and the character would stay.
        if (v <= 0xFFFF) {
            const uint32_t m = map(uint16_t(v));
            // A partner of another shortest length cannot take this place.
            if (m != v && length(m) == length(v))
                encode(p, m, n);
        }
        pos += n;
    }
    *srcAt = srcBeg + pos;
    return rc;
}

// Reads the byte at the lowest address of a 16-bit 1, which is 1 on a little-endian host and 0 on
// a big-endian one.
bool hostIsLittleEndian()
{
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

// Steps by the table's length for each lead byte without decoding, so a sequence longer than its
// value needs is counted too. A zero byte ends the count with Success.
tsp83UTF8_ConversionResult sp83UTF8_Bytelen(const unsigned char* srcBeg, t_len srcLimit, t_len* charCountUTF8,
                                            t_len* byteCountUTF8)
{
    tsp83UTF8_ConversionResult rc = sp83UTF8Convert_Success;
    t_len pos = 0, chars = 0;
    while (pos < srcLimit && srcBeg[pos] != 0) {
        const unsigned n = sp83_UTF8ElementSize[srcBeg[pos]];
        if (n == 0) {
            rc = sp83UTF8Convert_SourceCorrupted;
            break;
        }
        // This must precede the continuation test, which could otherwise read past the limit. So
        // E2 41 at the end of the range is reported as exhausted, although 41 is no continuation
        // byte.
        if (n > srcLimit - pos) {
            rc = sp83UTF8Convert_SourceExhausted;
            break;
        }
        if (!continuationsValid(srcBeg + pos, n)) {
            rc = sp83UTF8Convert_SourceCorrupted;
            break;
        }
        pos += n;
        ++chars;
    }
    *charCountUTF8 = chars;
    *byteCountUTF8 = pos;
    return rc;
}

// Each input byte is itself the code point, so two bytes are enough for the upper half: E9 becomes
// C3 A9. Zero bytes are converted like the others.
tsp83UTF8_ConversionResult sp83UTF8fromASCII(const unsigned char* srcBeg, t_len srcLimit, t_len* srcBytesParsed,
                                             unsigned char* destBeg, t_len destLimit, t_len* byteCountUTF8)
{
    tsp83UTF8_ConversionResult rc = sp83UTF8Convert_Success;
    t_len pos = 0, out = 0;
    for (; pos < srcLimit; ++pos) {
        const unsigned char b = srcBeg[pos];
        const unsigned n = b < 0x80 ? 1 : 2;
        if (n > destLimit - out) {
            rc = sp83UTF8Convert_TargetExhausted;
            break;
        }
        encode(destBeg + out, b, n);
        out += n;
    }
    *srcBytesParsed = pos;
    *byteCountUTF8 = out;
    return rc;
}

tsp83UTF8_ConversionResult sp83UTF8toASCII(const unsigned char* srcBeg, t_len srcLimit, t_len* srcBytesParsed,
                                           unsigned char* destBeg, t_len destLimit, unsigned char replaceChar,
                                           t_len* replaceCount, t_len* byteCountASCII)
{
    return sp83UTF8toASCIICp(srcBeg, srcLimit, srcBytesParsed, destBeg, destLimit, replaceChar, replaceCount,
                             byteCountASCII, nullptr);
}

// Each converted character gives one output byte. A null codePage selects Latin-1, where that byte
// is computed here; otherwise the code page lookup supplies it.
tsp83UTF8_ConversionResult sp83UTF8toASCIICp(const unsigned char* srcBeg, t_len srcLimit, t_len* srcBytesParsed,
                                             unsigned char* destBeg, t_len destLimit, unsigned char replaceChar,
                                             t_len* replaceCount, t_len* byteCountASCII,
                                             const tsp81_CodePage* codePage)
{
    tsp83UTF8_ConversionResult rc = sp83UTF8Convert_Success;
    t_len pos = 0, out = 0;
    *replaceCount = 0;
    // The loop body writes destBeg[out] without testing for room. This check and the one closing
    // the body keep out below destLimit whenever a turn starts. Empty input succeeds even with no
    // room.
    if (srcLimit != 0 && destLimit == 0)
        rc = sp83UTF8Convert_TargetExhausted;
    while (rc == sp83UTF8Convert_Success && pos < srcLimit) {
        const unsigned char* p = srcBeg + pos;
        unsigned n = 0;
        // A sequence cut by a byte that is no continuation is damaged; taken
        // whole it would swallow that byte, and only its end would look cut.
        const Judgement j = judge(p, srcLimit - pos, &n);
        if (j != Whole) {
            rc = codePage ? sp83UTF8Convert_SourceCorrupted : stopAt(j);
            break;
        }
        bool replace = false;
        if (codePage) {
            // The lookup receives the output position and puts the code page byte there. The range
            // test comes first because the lookup takes a 16-bit value.
            const uint32_t v = decode(p, n);
            replace = v > 0xFFFF || !sp81IsUCS2MappedIntoCodePage(codePage, uint16_t(v), destBeg + out);
        } else if (n == 1) {
            destBeg[out] = *p;
        } else if (*p > 0xC3) {
            // Lead bytes C2 and C3 cover U+0080 to U+00FF, so a larger one means a character
            // outside Latin-1.
            replace = true;
        } else if (*p == 0xC0) {
            rc = sp83UTF8Convert_SourceCorrupted;
            break;
        } else {
            // For C3 A9 this is 0x30C0 | 0x29 = 0x30E9, and the cast drops the lead byte's marker
            // bits, leaving E9.
            destBeg[out] = static_cast<unsigned char>((p[0] << 6) | (p[1] & 0x3F));
        }
        if (replace) {
            // Without a replacement the character is not consumed, so srcBytesParsed leads the
            // caller to the one that failed.
            if (replaceChar == 0) {
                rc = sp83UTF8Convert_SourceCorrupted;
                break;
            }
            destBeg[out] = replaceChar;
            ++*replaceCount;
        }
        pos += n;
        ++out;
        if (pos < srcLimit && out == destLimit)
            rc = sp83UTF8Convert_TargetExhausted;
    }
    *srcBytesParsed = pos;
    *byteCountASCII = out;
    return rc;
}

// With a character count there is no byte limit, so the buffer must hold that many characters or a
// zero byte, and exhausted stays false. Reaching the limit without a zero byte returns 0.
int sp83UTF8StringInfo(const void* buffer, t_len bufferLength, cbool bufferLengthIsInBytes, t_len* pCharCount,
                       t_len* pByteCount, cbool* pIsTerminated, cbool* pIsCorrupted, cbool* pIsExhausted)
{
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    t_len pos = 0, chars = 0;
    bool terminated = false, corrupted = false, exhausted = false;
    while (bufferLengthIsInBytes ? pos < bufferLength : chars < bufferLength) {
        const unsigned n = sp83_UTF8ElementSize[p[pos]];
        if (p[pos] == 0) {
            terminated = true;
            break;
        }
        if (n == 0) {
            corrupted = true;
            break;
        }
        if (bufferLengthIsInBytes && n > bufferLength - pos) {
            exhausted = true;
            break;
        }
        if (!continuationsValid(p + pos, n)) {
            corrupted = true;
            break;
        }
        pos += n;
        ++chars;
    }
    *pCharCount = chars;
    *pByteCount = pos;
    *pIsTerminated = terminated;
    *pIsCorrupted = corrupted;
    *pIsExhausted = exhausted;
    return corrupted || exhausted ? 1 : 0;
}

// Examines only the tail, comparing the length the last sequence announces with the bytes present;
// damage further in front goes unnoticed.
int sp83UTF8StringComplete(const void* buffer, t_len bufferLengthInBytes, t_len* completeLengthInBytes)
{
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    const t_len len = bufferLengthInBytes;
    t_len cut = 0;
    if (len != 0 && p[len - 1] >= 0x80) {
        if (!isContinuation(p[len - 1])) {
            cut = 1;  // a lead byte whose sequence is cut
        } else {
            t_len i = len - 1, counted = 1;  // counted includes the byte the walk stops at
            while (i > 0 && isContinuation(p[i])) {
                --i;
                ++counted;
            }
            const unsigned n = sp83_UTF8ElementSize[p[i]];
            // In 41 E2 82 the lead byte E2 announces three bytes but counted is 2, so both go and
            // one byte is left. In C3 A9 80 the sequence is whole and only the surplus 3 - 2 = 1
            // byte is cut.
            cut = n != 0 && n <= counted ? counted - n : counted;
        }
    }
    *completeLengthInBytes = len - cut;
    return cut != 0 ? 1 : 0;
}

tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2(const tsp81_UCS2Char* srcBeg, const tsp81_UCS2Char* srcEnd,
                                                   const tsp81_UCS2Char** srcAt, cbool srcSwapped,
                                                   unsigned char* destBeg, const unsigned char* destEnd,
                                                   unsigned char** destAt)
{
    return fromUCS2<true>(srcBeg, srcEnd, srcAt, srcSwapped, destBeg, destEnd, destAt);
}

tsp83UTF8_ConversionResult sp83CESU8ConvertFromUCS2(const tsp81_UCS2Char* srcBeg, const tsp81_UCS2Char* srcEnd,
                                                    const tsp81_UCS2Char** srcAt, cbool srcSwapped,
                                                    unsigned char* destBeg, const unsigned char* destEnd,
                                                    unsigned char** destAt)
{
    return fromUCS2<false>(srcBeg, srcEnd, srcAt, srcSwapped, destBeg, destEnd, destAt);
}

tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2(const unsigned char* srcBeg, const unsigned char* srcEnd,
                                                 const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                 const tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt,
                                                 cbool destSwapped)
{
    return toUCS2<true>(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, destSwapped);
}

tsp83UTF8_ConversionResult sp83CESU8ConvertToUCS2(const unsigned char* srcBeg, const unsigned char* srcEnd,
                                                  const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                  const tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt,
                                                  cbool destSwapped)
{
    return toUCS2<false>(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, destSwapped);
}

tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUCS2ToUTF8(const tsp81_UCS2Char* srcBeg,
                                                                const tsp81_UCS2Char* srcEnd,
                                                                const tsp81_UCS2Char** srcAt, unsigned char* destBeg,
                                                                const unsigned char* destEnd, unsigned char** destAt)
{
    return fromUCS2<true>(srcBeg, srcEnd, srcAt, false, destBeg, destEnd, destAt);
}

tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUCS2ToCESU8(const tsp81_UCS2Char* srcBeg,
                                                                 const tsp81_UCS2Char* srcEnd,
                                                                 const tsp81_UCS2Char** srcAt, unsigned char* destBeg,
                                                                 const unsigned char* destEnd,
                                                                 unsigned char** destAt)
{
    return fromUCS2<false>(srcBeg, srcEnd, srcAt, false, destBeg, destEnd, destAt);
}

tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUTF8ToUCS2(const unsigned char* srcBeg,
                                                                const unsigned char* srcEnd,
                                                                const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                                const tsp81_UCS2Char* destEnd,
                                                                tsp81_UCS2Char** destAt)
{
    return toUCS2<true>(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, false);
}

tsp83UTF8_ConversionResult sp83ConvertColumnValueFromCESU8ToUCS2(const unsigned char* srcBeg,
                                                                 const unsigned char* srcEnd,
                                                                 const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                                 const tsp81_UCS2Char* destEnd,
                                                                 tsp81_UCS2Char** destAt)
{
    return toUCS2<false>(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, false);
}

int sp83UTF8ArrayFromUCS2Array(int myArgc, tsp81_UCS2Char** UCS2argv, char*** pReturnedUTF8argv)
{
    if (myArgc < 0)
        return 0;
    // The zeroed extra entry is the terminating null. Entries not reached yet are null too, so the
    // cleanup below can free all myArgc of them after a failure at any index.
    char** argv = static_cast<char**>(std::calloc(size_t(myArgc) + 1, sizeof(char*)));
    if (!argv)
        return 0;
    const bool swapped = hostIsLittleEndian();
    bool ok = true;
    for (int i = 0; ok && i < myArgc; ++i) {
        const t_len units = sp81UCS2strlen(UCS2argv[i]);
        // Six bytes per unit bounds every form; the extra zero byte terminates.
        const size_t size = size_t(units) * 6 + 1;
        // The product above can wrap for a huge count, so the bound is checked before size is
        // used. fromUCS2 writes no terminator; the zeroed buffer supplies it.
        argv[i] = units <= (size_t(-1) - 1) / 6 ? static_cast<char*>(std::calloc(size, 1)) : nullptr;
        if (!argv[i]) {
            ok = false;
            break;
        }
        const tsp81_UCS2Char* srcAt;
        unsigned char* destAt;
        unsigned char* dest = reinterpret_cast<unsigned char*>(argv[i]);
        // The end passed here leaves out the last byte, which keeps the terminating zero. An
        // argument that ends in a high surrogate gives SourceExhausted and so makes the whole call
        // fail.
        ok = fromUCS2<true>(UCS2argv[i], UCS2argv[i] + units, &srcAt, swapped, dest, dest + size - 1, &destAt) ==
             sp83UTF8Convert_Success;
    }
    if (!ok) {
        for (int i = 0; i < myArgc; ++i)
            std::free(argv[i]);
        std::free(argv);
        return 0;
    }
    *pReturnedUTF8argv = argv;
    return 1;
}

tsp83UTF8_ConversionResult sp83UTF8StringToLower(unsigned char* srcBeg, unsigned char** srcAt, t_len srcLimit)
{
    return mapCaseInPlace(srcBeg, srcAt, srcLimit, sp81UCS2ToLower);
}

tsp83UTF8_ConversionResult sp83UTF8StringToUpper(unsigned char* srcBeg, unsigned char** srcAt, t_len srcLimit)
{
    return mapCaseInPlace(srcBeg, srcAt, srcLimit, sp81UCS2ToUpper);
}

}  // namespace legacy
}  // namespace support
