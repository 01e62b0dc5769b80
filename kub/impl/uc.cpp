/*
 * Converts text between UTF-8 and UTF-16, UCS-4 or single-byte characters, and holds the lookup
 * tables for it. Most conversions run through convertEach, which pairs a reader of one character
 * with a writer of one character and passes the value between them as a ucs4. The UTF-16 kernels
 * for native units and for byte pairs share reader and writer and differ only in the lambda that
 * fetches or stores a unit. convertToASCII and bytelen have loops of their own. No state survives
 * a call, so a caller resumes by passing the returned positions back in.
 */
#include "kub/impl/uc.h"

namespace kub {
namespace UC {
namespace impl {

// A const at namespace scope is local to its file by default; the extern declarations in uc.h give
// these tables external linkage, so the include must stay.
const uint8_t UTF8_element_size[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6};

// Entry 2, for example, is (0xC0 << 6) + 0x80 = 0x3080. Entries 0 and 1 are 0, since a single byte
// carries no marks.
const uint32_t UTF8_offsets[7] = {0, 0, 0x3080u, 0xE2080u, 0x3C82080u, 0xFA082080u, 0x82082080u};

const uint8_t UTF8_leading_byte_mark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Both trx tables have 128 entries, so an index must be below 0x80; a plain char has to be checked
// before it is used as one.
const uint8_t trx_str4tbl[128] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x43, 0x45, 0x47, 0x49, 0x4B, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5D,
    0x5F, 0x61, 0x63, 0x65, 0x67, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x77, 0x78, 0x79,
    0x7A, 0x42, 0x44, 0x46, 0x48, 0x4A, 0x4C, 0x4E, 0x50, 0x52, 0x54, 0x56, 0x58, 0x5A, 0x5C, 0x5E,
    0x60, 0x62, 0x64, 0x66, 0x68, 0x6A, 0x6C, 0x6E, 0x70, 0x72, 0x74, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

const uint8_t trx_str4casetbl[128] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

} // namespace impl

namespace {

using impl::UTF8_element_size;
using impl::UTF8_leading_byte_mark;
using impl::UTF8_offsets;

// Stands in for a value that the output form cannot carry.
const ucs4 kReplacement = 0xFFFD;

inline bool isHighSurrogate(ucs4 u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(ucs4 u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes v as UTF-8 when the whole sequence fits; values with bit 31 set have
// no UTF-8 form and become U+FFFD.
inline bool putUTF8(utf8*& dest, const utf8* destEnd, ucs4 v)
{
    if (v >= 0x80000000u)
        v = kReplacement;
    // The length follows from the value alone, so 0x7F takes one byte, 0x80 two and 0x10000 four.
    // Surrogate values are not singled out and take three.
    const int n = v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4
                : v < 0x4000000 ? 5 : 6;
    // Room for the whole sequence is checked before the first write, so a failed call leaves dest
    // and the buffer untouched.
    if (destEnd - dest < n)
        return false;
    // Bytes are filled in from the last to the first: each case stores the low six bits and shifts
    // them out, which leaves the lead byte the remaining high bits. U+00E9 gives 0x80 | 0x29 =
    // 0xA9, then v is 3 and the lead is 0xC0 | 3 = 0xC3.
    utf8* p = dest + n;
    switch (n) {
    case 6: *--p = utf8(0x80 | (v & 0x3F)); v >>= 6; [[fallthrough]];
    case 5: *--p = utf8(0x80 | (v & 0x3F)); v >>= 6; [[fallthrough]];
    case 4: *--p = utf8(0x80 | (v & 0x3F)); v >>= 6; [[fallthrough]];
    case 3: *--p = utf8(0x80 | (v & 0x3F)); v >>= 6; [[fallthrough]];
    case 2: *--p = utf8(0x80 | (v & 0x3F)); v >>= 6; [[fallthrough]];
    case 1: *--p = utf8(v | UTF8_leading_byte_mark[n]);
    }
    dest += n;
    return true;
}

// The loop of every conversion: read(src, srcEnd, v, next) takes one
// character from src or answers why it cannot, put(dest, destEnd, v) stores
// it or returns false when it does not fit. srcAt and destAt end behind the
// last character converted.
template <typename Src, typename Dest, typename DestEnd, typename Read, typename Put>
ConversionResult convertEach(const Src* src, const Src* srcEnd, const Src*& srcAt, Dest* dest,
                             DestEnd* destEnd, Dest*& destAt, Read read, Put put)
{
    // This is also the answer for an empty input.
    ConversionResult rc = Success;
    while (src < srcEnd) {
        ucs4 v;
        const Src* next;
        // v and next count only when read answers Success; on any other answer src stays at the
        // character that could not be read.
        rc = read(src, srcEnd, v, next);
        if (rc != Success)
            break;
        // put advances dest itself, and only when it stores the character. Output that becomes
        // exactly full with the last character still ends in Success, because room is asked for
        // only when there is something to store.
        if (!put(dest, destEnd, v)) {
            rc = TargetExhausted;
            break;
        }
        // Moving src only after put has succeeded means a character that did not fit is read again
        // when the caller resumes.
        src = next;
    }
    srcAt = src;
    destAt = dest;
    return rc;
}

// One UTF-16 character of native units or byte pairs alike; unit(p) reads one
// unit. A high surrogate joins a low one that follows; at the end of the
// input it waits for the rest.
template <typename Src, typename Unit>
inline ConversionResult readUTF16(const Src* src, const Src* srcEnd, ucs4& v, const Src*& next, Unit unit)
{
    // The loop in convertEach calls a reader only while src < srcEnd, so one unit is there to
    // read.
    v = unit(src);
    next = src + 1;
    if (isHighSurrogate(v)) {
        // The next unit may not be looked at when there is none. A high surrogate that ends the
        // input is therefore never converted, even if no more input follows.
        if (next == srcEnd)
            return SourceExhausted;
        const ucs4 w = unit(next);
        // If the second unit is no low surrogate, the first is passed on alone and next still
        // points at the second, which is then read as a character of its own.
        if (isLowSurrogate(w)) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            v = 0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00);
            ++next;
        }
    }
    return Success;
}

// One UTF-8 sequence, its length told by the lead byte alone.
inline ConversionResult readUTF8(const utf8* src, const utf8* srcEnd, ucs4& v, const utf8*& next)
{
    const unsigned n = UTF8_element_size[*src];
    // A sequence cannot start with a continuation byte.
    if (n == 0)
        return SourceCorrupted;
    // This check has to precede the switch, which reads n bytes without looking at srcEnd.
    if (unsigned(srcEnd - src) < n)
        return SourceExhausted;
    v = 0;
    const utf8* p = src;
    // The bytes are added with their mark bits still on, and one subtraction after the switch
    // takes all the marks off. For C3 A9 the sum is (0xC3 << 6) + 0xA9 = 0x3169, and 0x3169 -
    // 0x3080 = 0xE9.
    switch (n) {
    case 6: v += *p++; v <<= 6; [[fallthrough]];
    case 5: v += *p++; v <<= 6; [[fallthrough]];
    case 4: v += *p++; v <<= 6; [[fallthrough]];
    case 3: v += *p++; v <<= 6; [[fallthrough]];
    case 2: v += *p++; v <<= 6; [[fallthrough]];
    case 1: v += *p++;
    }
    // Unsigned arithmetic wraps here by design: the sums for five and six bytes run past 32 bits,
    // and the table entries are reduced in the same way.
    v -= UTF8_offsets[n];
    next = p;
    return Success;
}

// UTF-16 to UTF-8.
template <typename Src, typename Unit>
ConversionResult encodeUTF16(const Src* src, const Src* srcEnd, const Src*& srcAt, utf8* dest,
                             const utf8* destEnd, utf8*& destAt, Unit unit)
{
    return convertEach(
        src, srcEnd, srcAt, dest, destEnd, destAt,
        [unit](const Src* p, const Src* e, ucs4& v, const Src*& next) { return readUTF16(p, e, v, next, unit); },
        putUTF8);
}

// UTF-8 to any output: put(dest, destEnd, value) stores one character or
// returns false when it does not fit.
template <typename Dest, typename DestEnd, typename Put>
ConversionResult decodeUTF8(const utf8* src, const utf8* srcEnd, const utf8*& srcAt, Dest* dest,
                            DestEnd* destEnd, Dest*& destAt, Put put)
{
    return convertEach(src, srcEnd, srcAt, dest, destEnd, destAt, readUTF8, put);
}

// Units of one character each to UTF-8; value(unit) gives the character.
template <typename Src, typename Value>
ConversionResult encodeUnits(const Src* src, const Src* srcEnd, const Src*& srcAt, utf8* dest,
                             const utf8* destEnd, utf8*& destAt, Value value)
{
    return convertEach(
        src, srcEnd, srcAt, dest, destEnd, destAt,
        [value](const Src* p, const Src*, ucs4& v, const Src*& next) {
            // This reader cannot fail, so a conversion built on it ends in Success or
            // TargetExhausted.
            v = value(*p);
            next = p + 1;
            return Success;
        },
        putUTF8);
}

// One character as UTF-16 units; store(dest, unit) writes one unit.
template <typename Dest, typename DestEnd, typename Store>
inline bool putUTF16(Dest*& dest, DestEnd* destEnd, ucs4 v, Store store)
{
    // Values above 0x10FFFF have no surrogate pair and share the one-unit branch as U+FFFD.
    // Surrogate values go through unchanged, so an unpaired one survives the way from UTF-16 to
    // UTF-8 and back.
    if (v < 0x10000 || v > 0x10FFFF) {
        if (destEnd - dest < 1)
            return false;
        store(dest, ucs2(v < 0x10000 ? v : kReplacement));
        return true;
    }
    // A pair is stored whole or not at all; with one unit of room left, nothing is written.
    if (destEnd - dest < 2)
        return false;
    // Twenty bits remain after the subtraction, ten for each half: 0x1F600 becomes 0xF600, which
    // gives D83D and DE00.
    v -= 0x10000;
    store(dest, ucs2(0xD800 + (v >> 10)));
    store(dest, ucs2(0xDC00 + (v & 0x3FF)));
    return true;
}

} // namespace

ConversionResult convertFromUTF16(const ucs2* srcBeg, const ucs2* srcEnd, const ucs2*& srcAt,
                                  utf8* destBeg, const utf8* destEnd, utf8*& destAt)
{
    return encodeUTF16(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt,
                       [](const ucs2* p) { return ucs4(*p); });
}

ConversionResult kernelConvertFromUTF16(const usc2_bytes* srcBeg, const usc2_bytes* srcEnd,
                                        const usc2_bytes*& srcAt, bool srcSwapped,
                                        utf8* destBeg, const utf8* destEnd, utf8*& destAt)
{
    // hi is the index of the high byte in a pair. Building the unit from single bytes makes the
    // result independent of the byte order of the machine: 0x20AC is read from 20 AC, or from AC
    // 20 when swapped.
    const int hi = srcSwapped ? 1 : 0;
    return encodeUTF16(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt,
                       [hi](const usc2_bytes* p) {
                           return ucs4(p->c_[hi]) << 8 | p->c_[1 - hi];
                       });
}

ConversionResult convertToUTF16(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                ucs2* destBeg, const ucs2* destEnd, ucs2*& destAt)
{
    return decodeUTF8(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt,
                      [](ucs2*& d, const ucs2* e, ucs4 v) {
                          return putUTF16(d, e, v, [](ucs2*& q, ucs2 u) { *q++ = u; });
                      });
}

ConversionResult kernelConvertToUTF16(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                      usc2_bytes* destBeg, usc2_bytes* destEnd,
                                      usc2_bytes*& destAt, bool destSwapped)
{
    // The same index rule as in kernelConvertFromUTF16, so output written with one swap flag reads
    // back with the same flag.
    const int hi = destSwapped ? 1 : 0;
    return decodeUTF8(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt,
                      [hi](usc2_bytes*& d, usc2_bytes* e, ucs4 v) {
                          return putUTF16(d, e, v, [hi](usc2_bytes*& q, ucs2 u) {
                              q->c_[hi] = uint8_t(u >> 8);
                              q->c_[1 - hi] = uint8_t(u);
                              ++q;
                          });
                      });
}

ConversionResult convertFromUCS4(const ucs4* srcBeg, const ucs4* srcEnd, const ucs4*& srcAt,
                                 utf8* destBeg, const utf8* destEnd, utf8*& destAt)
{
    // Values go to putUTF8 as they are, so those up to 0x7FFFFFFF keep their value in up to six
    // bytes.
    return encodeUnits(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt, [](ucs4 u) { return u; });
}

ConversionResult convertToUCS4(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                               ucs4* destBeg, const ucs4* destEnd, ucs4*& destAt)
{
    return decodeUTF8(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt,
                      [](ucs4*& d, const ucs4* e, ucs4 v) {
                          // One character takes one element, so a single free slot is enough.
                          if (d == e)
                              return false;
                          *d++ = v >= 0x80000000u ? kReplacement : v;
                          return true;
                      });
}

ConversionResult convertFromASCII(const signed char* srcBeg, const signed char* srcEnd,
                                  const signed char*& srcAt, utf8* destBeg, const utf8* destEnd,
                                  utf8*& destAt)
{
    // The cast to uint8_t prevents sign extension. The byte 0xE9 is -23 as a signed char and would
    // widen to 0xFFFFFFE9, which putUTF8 turns into U+FFFD; with the cast it is U+00E9, written as
    // C3 A9.
    return encodeUnits(srcBeg, srcEnd, srcAt, destBeg, destEnd, destAt,
                       [](signed char c) { return ucs4(uint8_t(c)); });
}

ConversionResult convertToASCII(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                signed char* destBeg, const signed char* destEnd,
                                signed char*& destAt, char replaceChar,
                                unsigned int& replaceCount)
{
    const utf8* src = srcBeg;
    signed char* dest = destBeg;
    ConversionResult rc = Success;
    // The count starts anew with each call, so a caller that resumes has to add the counts up.
    replaceCount = 0;
    while (src < srcEnd) {
        // Room is checked before the input is looked at, unlike in convertEach: with a full output
        // the answer is TargetExhausted even if the next sequence is corrupt.
        if (dest >= destEnd) {
            rc = TargetExhausted;
            break;
        }
        const utf8 lead = *src;
        const unsigned n = UTF8_element_size[lead];
        // A sequence cut short by the end of the input is corrupt here: this
        // kernel has no caller that supplies the rest later.
        if (n == 0 || unsigned(srcEnd - src) < n) {
            rc = SourceCorrupted;
            break;
        }
        if (n == 1) {
            *dest++ = static_cast<signed char>(lead);
            ++src;
        } else if (lead <= 0xC3) {
            if (lead == 0xC0) {
                rc = SourceCorrupted;
                break;
            }
            // src[1] can be read because the length check above has already found two bytes. For
            // C3 A9 the result is (3 << 6) | 0x29 = 0xE9.
            if ((src[1] & 0xC0) != 0x80) {
                // Stepping over the lead byte puts srcAt on the byte that broke the sequence, so a
                // caller resuming there does not meet the same lead again. Nothing has been
                // written for it.
                ++src;
                rc = SourceCorrupted;
                break;
            }
            *dest++ = static_cast<signed char>(((lead & 0x03) << 6) | (src[1] & 0x3F));
            src += 2;
        } else {
            // Zero means that there is no replacement, so a NUL cannot be chosen as one.
            if (replaceChar == 0) {
                rc = SourceCorrupted;
                break;
            }
            *dest++ = static_cast<signed char>(replaceChar);
            ++replaceCount;
            // The whole sequence is skipped for one replacement: E2 82 AC yields a single
            // replaceChar and adds 1 to replaceCount. Its continuation bytes are not checked.
            src += n;
        }
    }
    srcAt = src;
    destAt = dest;
    return rc;
}

ConversionResult bytelen(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                         unsigned int& charCountUTF8, unsigned int& byteLength)
{
    const utf8* src = srcBeg;
    ConversionResult rc = Success;
    charCountUTF8 = 0;
    byteLength = 0;
    // The bound is tested before the byte is read. Stopping at a NUL is Success, with srcAt on the
    // NUL.
    while (src < srcEnd && *src != 0) {
        const unsigned n = UTF8_element_size[*src];
        if (n == 0) {
            rc = SourceCorrupted;
            break;
        }
        // A sequence cut short is reported as SourceExhausted here, where convertToASCII calls it
        // corrupt. It is left out of both counts.
        if (unsigned(srcEnd - src) < n) {
            rc = SourceExhausted;
            break;
        }
        // Only complete sequences get here, so the counts match srcAt on every return: C3 A9 61
        // gives 2 characters and 3 bytes.
        src += n;
        ++charCountUTF8;
        byteLength += n;
    }
    srcAt = src;
    return rc;
}

} // namespace UC
} // namespace kub
