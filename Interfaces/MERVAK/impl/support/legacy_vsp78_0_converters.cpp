// The converter functions of the conversion matrix.
#include <cstring>

#include "Interfaces/MERVAK/impl/support/legacy_units.h"
#include "Interfaces/MERVAK/impl/support/legacy_utf8_seq.h"
#include "Interfaces/MERVAK/impl/support/legacy_vsp78_0.h"
#include "Interfaces/MERVAK/impl/support/legacy_vsp83.h"

namespace support {
namespace legacy {

using namespace utf8seq;

namespace {

bool isSwapped(const tsp77encoding* e)
{
    return e->EncodingType == csp_unicode_swap || e->EncodingType == csp_ucs4_swap;
}

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }

// The routines' results as the matrix reports them.
t_sp78ConversionResult fromRoutine(tsp83UTF8_ConversionResult rc)
{
    // A routine result without a case here is passed on as Ok, so a new kind of failure needs its
    // own case.
    switch (rc) {
    case sp83UTF8Convert_SourceExhausted:
        return sp78_SourceExhausted;
    case sp83UTF8Convert_SourceCorrupted:
        return sp78_SourceCorrupted;
    case sp83UTF8Convert_TargetExhausted:
        return sp78_TargetExhausted;
    default:
        return sp78_Ok;
    }
}

// What stops a converter at a sequence that is not whole and sound.
t_sp78ConversionResult stopAt(Judgement j) { return j == Cut ? sp78_SourceExhausted : sp78_SourceCorrupted; }

// Writes a supplementary code point as the CESU-8 surrogate pair (6 bytes).
void writeCesuPair(unsigned char* p, uint32_t c)
{
    // For c up to 0x10FFFF, c less 0x10000 fits in 20 bits: the upper ten go into the high
    // surrogate, the lower ten into the low one. The low half can be taken from c directly because
    // 0x10000 has no bits there. 0x1F600 gives 0xD83D and 0xDE00, written as ED A0 BD ED B8 80.
    const uint32_t high = 0xD800 + (((c - 0x10000) >> 10) & 0x3FF);
    const uint32_t low = 0xDC00 + (c & 0x3FF);
    encode(p, high, 3);
    encode(p + 3, low, 3);
}

// Reads one CESU-8 character: a surrogate pair joins to its code point.
// Returns sp78_Ok with the value and the bytes taken, or the failure.
t_sp78ConversionResult readCesu(const unsigned char* p, const unsigned char* end, uint32_t* value, unsigned* taken)
{
    const Judgement j = judgeCesu(p, size_t(end - p), taken, value);
    return j == Whole ? sp78_Ok : stopAt(j);
}

// Variable-width to UCS-4. CESU-8 joins surrogate pairs; UTF-8 refuses a low
// surrogate and takes every other sound value as it decodes.
template <bool Cesu>
t_sp78ConversionResult toUCS4(const void* srcBuffer, t_len srcLen, t_len* parsed, const tsp77encoding* dest,
                              void* destBuffer, t_len destLen, t_len* written)
{
    // An empty source is Ok even with no room. Otherwise the room for one unit is checked before a
    // sequence is judged, so a damaged start with a target under 4 bytes gives TargetExhausted.
    if (srcLen == 0)
        return sp78_Ok;
    if (destLen < 4)
        return sp78_TargetExhausted;
    const unsigned char* src = bytes(srcBuffer);
    const unsigned char* end = src + srcLen;
    unsigned char* out = bytes(destBuffer);
    const bool swapped = isSwapped(dest);
    // Each round begins with room for one unit, checked above or at the end of the round before.
    // Output goes to out + *written, so both counts must be zero on entry.
    for (;;) {
        uint32_t v = 0;
        unsigned taken = 0;
        if (Cesu) {
            const t_sp78ConversionResult rc = readCesu(src, end, &v, &taken);
            if (rc != sp78_Ok)
                return rc;
        } else {
            const Judgement j = judge(src, size_t(end - src), &taken);
            if (j != Whole)
                return stopAt(j);
            v = decode(src, taken);
            if (isLowSurrogate(v))
                return sp78_SourceCorrupted;
        }
        units::store32(out + *written, v, swapped);
        *written += 4;
        src += taken;
        *parsed += taken;
        // The end of the source is tested before the room, so a last character that fills the
        // target is Ok. With an 8-byte target and three characters, the second leaves no room:
        // TargetExhausted, 8 bytes written and the third not even judged.
        if (src == end)
            return sp78_Ok;
        if (destLen - *written < 4)
            return sp78_TargetExhausted;
    }
}

// Writing one character into the target's remaining room: Ok, or
// TargetExhausted when it does not fit; then the exact-fill rule of the
// variable-width converters decides what a full target means.
t_sp78ConversionResult afterCharacter(t_len parsed, t_len srcLen, t_len written, t_len destLen, bool* done)
{
    *done = parsed == srcLen || written == destLen;
    // Running out on both sides at once is Ok. If the target is full and source bytes remain, the
    // calling loop ends without judging the next sequence, so damage there is not reported by this
    // call.
    if (written == destLen && parsed != srcLen)
        return sp78_TargetExhausted;
    return sp78_Ok;
}

// UCS-4 units to UTF-8 or CESU-8. No UTF-8 form exists above 0x7FFFFFFE;
// CESU-8 writes every value from 0x10000 as a surrogate pair.
template <bool Cesu>
t_sp78ConversionResult fromUCS4(const tsp77encoding* src, const void* srcBuffer, t_len srcLen, t_len* parsed,
                                void* destBuffer, t_len destLen, t_len* written)
{
    const bool swapped = isSwapped(src);
    unsigned char* out = bytes(destBuffer);
    for (t_len i = 0; i + 4 <= srcLen; i += 4) {
        const uint32_t v = units::load32(bytes(srcBuffer) + i, swapped);
        if (!Cesu && v > 0x7FFFFFFE)
            return sp78_SourceCorrupted;
        // The byte count is settled before anything is written, so a character goes out whole or
        // not at all. 0x1F600 takes 6 bytes as CESU-8 and 4 as UTF-8.
        const unsigned n = Cesu && v >= 0x10000 ? 6 : length(v);
        if (n > destLen - *written)
            return sp78_TargetExhausted;
        if (n == 6 && Cesu)
            writeCesuPair(out + *written, v);
        else
            encode(out + *written, v, n);
        *written += n;
        *parsed += 4;
    }
    return srcLen % 4 != 0 ? sp78_SourceExhausted : sp78_Ok;
}

// UCS-2 units to ASCII: Latin-1 first, the code page only when that stopped.
t_sp78ConversionResult ucs2ToAscii(bool swapped, const void* srcBuffer, t_len srcLen, t_len* parsed,
                                   void* destBuffer, t_len destLen, t_len* written, const tsp81_CodePage* cp)
{
    const t_len units = srcLen / 2;
    const t_len n = units < destLen ? units : destLen;
    const tsp81_UCS2Char* src = static_cast<const tsp81_UCS2Char*>(srcBuffer);
    t_len done = sp81UCS2toASCII(bytes(destBuffer), n, written, src, n, swapped);
    // A returned count above *written means the routine met a unit it could not write. The code
    // page run is then given the text again from its first unit and the target from its first
    // byte, so it does not continue the Latin-1 output.
    if (done > *written && cp)
        done = sp81AnyUCS2toASCII(bytes(destBuffer), n, written, src, n, swapped, cp);
    *parsed = 2 * done;
    // This comes before the room test, so a unit that cannot be written outranks a short target.
    // The parsed count then covers more units than there are bytes written.
    if (done > *written)
        return sp78_SourceCorrupted;
    return units > destLen ? sp78_TargetExhausted : sp78_Ok;
}

// The routine works on unit pointers and moves srcAt and destAt forward; their distances from the
// start give the counts on success and failure alike. srcLen / 2 leaves out an odd last byte, and
// three units consumed are reported as 6 bytes.
template <bool Cesu>
t_sp78ConversionResult ucs2ToVariable(bool swapped, const void* srcBuffer, t_len srcLen, t_len* parsed,
                                      void* destBuffer, t_len destLen, t_len* written)
{
    const tsp81_UCS2Char* src = static_cast<const tsp81_UCS2Char*>(srcBuffer);
    const tsp81_UCS2Char* srcAt = src;
    unsigned char* destAt = bytes(destBuffer);
    const auto convert = Cesu ? sp83CESU8ConvertFromUCS2 : sp83UTF8ConvertFromUCS2;
    const tsp83UTF8_ConversionResult rc =
        convert(src, src + srcLen / 2, &srcAt, swapped, bytes(destBuffer), bytes(destBuffer) + destLen, &destAt);
    *parsed = t_len(srcAt - src) * 2;
    *written = t_len(destAt - bytes(destBuffer));
    return fromRoutine(rc);
}

// The reverse of ucs2ToVariable: source positions are bytes, target positions are units. destLen /
// 2 rounds down, so a 5-byte target takes two units, and the written count is doubled to get back
// to bytes.
template <bool Cesu>
t_sp78ConversionResult variableToUCS2(const void* srcBuffer, t_len srcLen, t_len* parsed,
                                      const tsp77encoding* dest, void* destBuffer, t_len destLen, t_len* written)
{
    const unsigned char* src = bytes(srcBuffer);
    const unsigned char* srcAt = src;
    tsp81_UCS2Char* out = static_cast<tsp81_UCS2Char*>(destBuffer);
    tsp81_UCS2Char* destAt = out;
    const auto convert = Cesu ? sp83CESU8ConvertToUCS2 : sp83UTF8ConvertToUCS2;
    const tsp83UTF8_ConversionResult rc =
        convert(src, src + srcLen, &srcAt, out, out + destLen / 2, &destAt, isSwapped(dest));
    *parsed = t_len(srcAt - src);
    *written = t_len(destAt - out) * 2;
    return fromRoutine(rc);
}

// The target picks the routine, and the code page matters only for ASCII. The matrix sends ASCII
// and UTF-8 targets here, as CESU-8 has cells of its own. A UCS target is refused with the counts
// untouched.
t_sp78ConversionResult fromUCS2(const tsp77encoding* src, const void* srcBuffer, t_len srcLen, t_len* parsed,
                                const tsp77encoding* dest, void* destBuffer, t_len destLen, t_len* written,
                                const tsp81_CodePage* cp)
{
    switch (dest->EncodingType) {
    case csp_ascii:
        return ucs2ToAscii(isSwapped(src), srcBuffer, srcLen, parsed, destBuffer, destLen, written, cp);
    case csp_utf8:
        return ucs2ToVariable<false>(isSwapped(src), srcBuffer, srcLen, parsed, destBuffer, destLen, written);
    case csp_cesu8:
        return ucs2ToVariable<true>(isSwapped(src), srcBuffer, srcLen, parsed, destBuffer, destLen, written);
    default:
        return sp78_BadTargetEncoding;
    }
}

// Between UCS-2 and UCS-4 of the same byte order: a unit at a time, stopping
// at a unit without a form in the other width.
bool sameByteOrder(const tsp77encoding* a, const tsp77encoding* b) { return isSwapped(a) == isSwapped(b); }

}  // namespace

// Serves the ASCII, UTF-8 and CESU-8 diagonal of the matrix. It first finds how many bytes may go
// over and then copies them in one step, so on a failure the part before it is still delivered and
// counted.
SP78_CONVERTER(sp78_CallFromSame)
{
    (void)srcEncoding;
    (void)codePage;
    t_len n = srcLengthInBytes;
    t_sp78ConversionResult rc = sp78_Ok;
    if (destEncoding->fixedCharacterSize == 0) {
        // UTF-8 and CESU-8: whole, sound sequences only, so that the copy is
        // text that every other column would take too.
        const unsigned char* src = bytes(srcBuffer);
        for (n = 0; n < srcLengthInBytes;) {
            unsigned len = 0;
            const Judgement j = judge(src + n, srcLengthInBytes - n, &len);
            if (j != Whole) {
                rc = stopAt(j);
                break;
            }
            // n never passes the target length, so the subtraction cannot wrap. For 41 E2 82 AC
            // and a 3-byte target, n is 1 and the next 3 bytes exceed the 2 left, so one byte is
            // copied and TargetExhausted returned.
            if (len > destBufferLengthInBytes - n) {
                rc = sp78_TargetExhausted;
                break;
            }
            n += len;
        }
    } else if (n > destBufferLengthInBytes) {
        n = destBufferLengthInBytes;
        rc = sp78_TargetExhausted;
    }
    std::memmove(destBuffer, srcBuffer, n);
    *srcBytesParsed = n;
    *destBytesWritten = n;
    return rc;
}

// Copies UCS-2 between equal byte orders without looking at the units. Both lengths are first
// rounded down to even, so an odd last source byte is not counted as parsed. The result compares
// the rounded lengths: 4 source bytes into a 5-byte target are Ok, 6 are not.
SP78_CONVERTER(sp78_CallFromSameUCS2)
{
    (void)srcEncoding;
    (void)destEncoding;
    (void)codePage;
    const t_len src = srcLengthInBytes & ~t_len(1), dest = destBufferLengthInBytes & ~t_len(1);
    const t_len n = src < dest ? src : dest;
    std::memmove(destBuffer, srcBuffer, n);
    *srcBytesParsed = n;
    *destBytesWritten = n;
    return src > dest ? sp78_TargetExhausted : sp78_Ok;
}

// Exchanging the two bytes of a unit is its own inverse, so one function serves both directions.
SP78_CONVERTER(sp78_CallFromSwapped)
{
    (void)srcEncoding;
    (void)destEncoding;
    (void)codePage;
    if (destBufferLengthInBytes < 2)
        return sp78_TargetExhausted;
    const unsigned char* src = bytes(srcBuffer);
    unsigned char* dest = bytes(destBuffer);
    for (t_len i = 0; i + 2 <= srcLengthInBytes; i += 2) {
        if (i + 2 > destBufferLengthInBytes)
            return sp78_TargetExhausted;
        // The first byte is kept before dest[i] is overwritten, so the loop also works in place,
        // with both buffers at the same address.
        const unsigned char first = src[i];
        dest[i] = src[i + 1];
        dest[i + 1] = first;
        *srcBytesParsed = *destBytesWritten = i + 2;
    }
    return sp78_Ok;
}

SP78_CONVERTER(sp78_CallFromAsciiToUTF8)
{
    (void)srcEncoding;
    (void)destEncoding;
    (void)codePage;
    return fromRoutine(sp83UTF8fromASCII(bytes(srcBuffer), srcLengthInBytes, srcBytesParsed, bytes(destBuffer),
                                         destBufferLengthInBytes, destBytesWritten));
}

namespace {

// One byte in, one unit out: the room counts whole units of the destination.
template <class Unit, class Widen>
t_sp78ConversionResult asciiToUnits(Widen widen, const void* srcBuffer, t_len srcLengthInBytes,
                                    t_len* srcBytesParsed, const tsp77encoding* destEncoding, void* destBuffer,
                                    t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                    const tsp81_CodePage* codePage)
{
    const t_len room = destBufferLengthInBytes / sizeof(Unit);
    t_len n = 0;
    widen(static_cast<Unit*>(destBuffer), room, isSwapped(destEncoding), &n, bytes(srcBuffer), srcLengthInBytes,
          codePage);
    *srcBytesParsed = n;
    *destBytesWritten = t_len(sizeof(Unit)) * n;
    // widen returns no failure, so the result rests on the lengths alone. Five source bytes and a
    // 15-byte UCS-4 target give a room of 3 and so TargetExhausted; if widen fills that room, 3
    // bytes count as parsed and 12 as written.
    return srcLengthInBytes > room ? sp78_TargetExhausted : sp78_Ok;
}

}  // namespace

SP78_CONVERTER(sp78_CallFromAsciiToUCS2)
{
    (void)srcEncoding;
    return asciiToUnits<tsp81_UCS2Char>(sp81AnyASCIItoUCS2, srcBuffer, srcLengthInBytes, srcBytesParsed,
                                        destEncoding, destBuffer, destBufferLengthInBytes, destBytesWritten,
                                        codePage);
}

SP78_CONVERTER(sp78_CallFromAsciiToUCS4)
{
    (void)srcEncoding;
    return asciiToUnits<tsp81_UCS4Char>(sp81AnyASCIItoUCS4, srcBuffer, srcLengthInBytes, srcBytesParsed,
                                        destEncoding, destBuffer, destBufferLengthInBytes, destBytesWritten,
                                        codePage);
}

// The byte order comes from the source descriptor, so this and sp78_CallFromUCS2Swapped do the
// same work and differ only in their place in the matrix.
SP78_CONVERTER(sp78_CallFromUCS2)
{
    return fromUCS2(srcEncoding, srcBuffer, srcLengthInBytes, srcBytesParsed, destEncoding, destBuffer,
                    destBufferLengthInBytes, destBytesWritten, codePage);
}

SP78_CONVERTER(sp78_CallFromUCS2Swapped)
{
    return fromUCS2(srcEncoding, srcBuffer, srcLengthInBytes, srcBytesParsed, destEncoding, destBuffer,
                    destBufferLengthInBytes, destBytesWritten, codePage);
}

SP78_CONVERTER(sp78_CallFromUCS2toCESU8)
{
    (void)destEncoding;
    (void)codePage;
    return ucs2ToVariable<true>(isSwapped(srcEncoding), srcBuffer, srcLengthInBytes, srcBytesParsed, destBuffer,
                                destBufferLengthInBytes, destBytesWritten);
}

SP78_CONVERTER(sp78_CallFromUCS2SwappedtoCESU8)
{
    (void)destEncoding;
    (void)codePage;
    return ucs2ToVariable<true>(isSwapped(srcEncoding), srcBuffer, srcLengthInBytes, srcBytesParsed, destBuffer,
                                destBufferLengthInBytes, destBytesWritten);
}

SP78_CONVERTER(sp78_CallFromUCS2toUCS4)
{
    (void)codePage;
    // The matrix puts this function in four cells, but only pairs of equal byte order are
    // converted. A swapped source with an unswapped target, or the reverse, ends here with both
    // counts untouched.
    if (!sameByteOrder(srcEncoding, destEncoding))
        return sp78_BadTargetEncoding;
    const bool swapped = isSwapped(srcEncoding);
    const t_len units = srcLengthInBytes / 2, room = destBufferLengthInBytes / 4;
    // The smaller of the units present and the units that fit, so the loop needs no room test.
    // Three units into an 8-byte target give n 2; if both convert, 4 bytes are parsed, 8 written
    // and TargetExhausted is returned.
    const t_len n = units < room ? units : room;
    for (t_len i = 0; i < n; ++i) {
        const uint16_t u = units::load16(bytes(srcBuffer) + 2 * i, swapped);
        if (u >> 8 == 0xD8)
            return sp78_BadSourceEncoding;
        units::store32(bytes(destBuffer) + 4 * i, u, swapped);
        *srcBytesParsed = 2 * (i + 1);
        *destBytesWritten = 4 * (i + 1);
    }
    return room < units ? sp78_TargetExhausted : sp78_Ok;
}

SP78_CONVERTER(sp78_CallFromUCS4toUCS2)
{
    (void)codePage;
    if (!sameByteOrder(srcEncoding, destEncoding))
        return sp78_BadTargetEncoding;
    const bool swapped = isSwapped(srcEncoding);
    const t_len units = srcLengthInBytes / 4, room = destBufferLengthInBytes / 2;
    const t_len n = units < room ? units : room;
    for (t_len i = 0; i < n; ++i) {
        const uint32_t v = units::load32(bytes(srcBuffer) + 4 * i, swapped);
        // No surrogate pair is made for a value above 0xFFFF: 0x1F600 stops the run with
        // BadSourceEncoding, which here speaks of a unit and not of the descriptor. The counts
        // cover the units before it.
        if (v > 0xFFFF || v >> 8 == 0xD8)
            return sp78_BadSourceEncoding;
        units::store16(bytes(destBuffer) + 2 * i, uint16_t(v), swapped);
        *srcBytesParsed = 4 * (i + 1);
        *destBytesWritten = 2 * (i + 1);
    }
    return room < units ? sp78_TargetExhausted : sp78_Ok;
}

SP78_CONVERTER(sp78_CallFromUTF8toAscii)
{
    (void)srcEncoding;
    (void)destEncoding;
    // The routine's count of '?' replacements is dropped, so a caller cannot learn it from this
    // cell. The CESU-8 row of the matrix uses this function too.
    t_len replaced = 0;
    const tsp83UTF8_ConversionResult rc =
        sp83UTF8toASCIICp(bytes(srcBuffer), srcLengthInBytes, srcBytesParsed, bytes(destBuffer),
                          destBufferLengthInBytes, '?', &replaced, destBytesWritten, codePage);
    // Stopping before the end of the source is never Ok.
    return fromRoutine(rc);
}

SP78_CONVERTER(sp78_CallFromUTF8toUCS2)
{
    (void)srcEncoding;
    (void)codePage;
    return variableToUCS2<false>(srcBuffer, srcLengthInBytes, srcBytesParsed, destEncoding, destBuffer,
                                 destBufferLengthInBytes, destBytesWritten);
}

SP78_CONVERTER(sp78_CallFromCESU8toUCS2)
{
    (void)srcEncoding;
    (void)codePage;
    return variableToUCS2<true>(srcBuffer, srcLengthInBytes, srcBytesParsed, destEncoding, destBuffer,
                                destBufferLengthInBytes, destBytesWritten);
}

SP78_CONVERTER(sp78_CallFromUTF8toUCS4)
{
    (void)srcEncoding;
    (void)codePage;
    return toUCS4<false>(srcBuffer, srcLengthInBytes, srcBytesParsed, destEncoding, destBuffer,
                         destBufferLengthInBytes, destBytesWritten);
}

SP78_CONVERTER(sp78_CallFromCESU8toUCS4)
{
    (void)srcEncoding;
    (void)codePage;
    return toUCS4<true>(srcBuffer, srcLengthInBytes, srcBytesParsed, destEncoding, destBuffer,
                        destBufferLengthInBytes, destBytesWritten);
}

SP78_CONVERTER(sp78_CallFromUTF8toCESU8)
{
    (void)srcEncoding;
    (void)destEncoding;
    (void)codePage;
    // An empty target is refused even when the source is empty, whereas the cells to UCS-4 accept
    // an empty source first.
    if (destBufferLengthInBytes == 0)
        return sp78_TargetExhausted;
    const unsigned char* src = bytes(srcBuffer);
    unsigned char* out = bytes(destBuffer);
    t_len& parsed = *srcBytesParsed;
    t_len& written = *destBytesWritten;
    // The references make the counts double as read and write positions, so they must come in as
    // zero. An empty source starts out done.
    bool done = parsed == srcLengthInBytes;
    while (!done) {
        const unsigned char* p = src + parsed;
        unsigned n = 0;
        const Judgement j = judge(p, srcLengthInBytes - parsed, &n);
        if (j == Cut)
            return sp78_SourceExhausted;
        // A sequence of more than 4 bytes is refused even if judge finds it whole, because its
        // value lies beyond what a surrogate pair can hold.
        if (j == Damaged || n > 4)
            return sp78_SourceCorrupted;
        // Only 4-byte sequences change: they grow into two 3-byte ones. With 5 bytes left in the
        // target such a character is not started.
        const unsigned outLen = n == 4 ? 6 : n;
        if (outLen > destBufferLengthInBytes - written)
            return sp78_TargetExhausted;
        if (n == 4) {
            writeCesuPair(out + written, decode(p, 4));
        } else {
            std::memcpy(out + written, p, n);
        }
        parsed += n;
        written += outLen;
        const t_sp78ConversionResult rc = afterCharacter(parsed, srcLengthInBytes, written, destBufferLengthInBytes,
                                                         &done);
        if (rc != sp78_Ok)
            return rc;
    }
    return sp78_Ok;
}

SP78_CONVERTER(sp78_CallFromCESU8toUTF8)
{
    (void)srcEncoding;
    (void)destEncoding;
    (void)codePage;
    if (destBufferLengthInBytes == 0)
        return sp78_TargetExhausted;
    const unsigned char* src = bytes(srcBuffer);
    const unsigned char* end = src + srcLengthInBytes;
    unsigned char* out = bytes(destBuffer);
    t_len& parsed = *srcBytesParsed;
    t_len& written = *destBytesWritten;
    bool done = parsed == srcLengthInBytes;
    while (!done) {
        const unsigned char* p = src + parsed;
        unsigned n = 0;
        const Judgement j = judge(p, size_t(end - p), &n);
        // CESU-8 has no sequence over 3 bytes. The length is tested before Cut, so a longer one is
        // damage even where judge calls it Cut.
        if (j == Damaged || n > 3)
            return sp78_SourceCorrupted;
        if (j == Cut)
            return sp78_SourceExhausted;
        uint32_t v = 0;
        unsigned taken = n, outLen = n;
        // A high surrogate is only half a character, so readCesu looks at the bytes after it as
        // well. ED A0 BD ED B8 80 gives v 0x1F600, taken 6 and outLen 4, written as F0 9F 98 80.
        if (n == 3 && isHighSurrogate(decode(p, 3))) {
            const t_sp78ConversionResult rc = readCesu(p, end, &v, &taken);
            if (rc != sp78_Ok)
                return rc;
            outLen = 4;
        }
        if (outLen > destBufferLengthInBytes - written)
            return sp78_TargetExhausted;
        // n is at most 3 here, so an outLen of 4 can only come from a joined pair.
        if (outLen == 4)
            encode(out + written, v, 4);
        else
            std::memcpy(out + written, p, n);
        parsed += taken;
        written += outLen;
        const t_sp78ConversionResult rc = afterCharacter(parsed, srcLengthInBytes, written, destBufferLengthInBytes,
                                                         &done);
        if (rc != sp78_Ok)
            return rc;
    }
    return sp78_Ok;
}

// Refuses without reading the source and leaves the counts as the caller set them. Through
// sp78convertStringCp an empty source does not get this far and is Ok.
SP78_CONVERTER(sp78_CallFromUCS4toAscii)
{
    (void)srcEncoding, (void)srcBuffer, (void)srcLengthInBytes, (void)srcBytesParsed, (void)destEncoding;
    (void)destBuffer, (void)destBufferLengthInBytes, (void)destBytesWritten, (void)codePage;
    return sp78_BadSourceEncoding;
}

// UCS-4 is not copied to UCS-4 either, whether the byte orders agree or not.
SP78_CONVERTER(sp78_CallFromUCS4toUCS4)
{
    (void)srcEncoding, (void)srcBuffer, (void)srcLengthInBytes, (void)srcBytesParsed, (void)destEncoding;
    (void)destBuffer, (void)destBufferLengthInBytes, (void)destBytesWritten, (void)codePage;
    return sp78_BadSourceEncoding;
}

// Serves both UCS-4 rows, with the byte order read from the source descriptor.
SP78_CONVERTER(sp78_CallFromUCS4toUTF8)
{
    (void)destEncoding;
    (void)codePage;
    return fromUCS4<false>(srcEncoding, srcBuffer, srcLengthInBytes, srcBytesParsed, destBuffer,
                           destBufferLengthInBytes, destBytesWritten);
}

// A unit of 4 bytes becomes at most 6, so a target of one and a half times the source length is
// enough, terminator aside.
SP78_CONVERTER(sp78_CallFromUCS4toCESU8)
{
    (void)destEncoding;
    (void)codePage;
    return fromUCS4<true>(srcEncoding, srcBuffer, srcLengthInBytes, srcBytesParsed, destBuffer,
                          destBufferLengthInBytes, destBytesWritten);
}

}  // namespace legacy
}  // namespace support
