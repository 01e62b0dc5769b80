// One UTF-8 sequence of the legacy layer: its decoded value, the length of a
// value's shortest form (31-bit forms up to six bytes), the writing of a
// value in a given length, and the judgement of a sequence read from outside.
// Shared by the routines, the converters and the conversion entry.
#ifndef MERVAK_SUPPORT_LEGACY_UTF8_SEQ_H
#define MERVAK_SUPPORT_LEGACY_UTF8_SEQ_H

#include <cstddef>
#include <cstdint>

#include "kub/impl/uc.h"

namespace support {
namespace legacy {
namespace utf8seq {

// n bytes at p, continuation bytes taken as they come.
inline uint32_t decode(const unsigned char* p, unsigned n)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = (v << 6) + p[i];
    return v - kub::UC::impl::UTF8_offsets[n];
}

inline unsigned length(uint32_t v)
{
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
}

// Writes v as an n-byte sequence from its end backwards.
inline void encode(unsigned char* p, uint32_t v, unsigned n)
{
    for (unsigned i = n - 1; i > 0; --i) {
        p[i] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        v >>= 6;
    }
    p[0] = static_cast<unsigned char>(v | kub::UC::impl::UTF8_leading_byte_mark[n]);
}

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
inline bool isHighSurrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
inline bool isLowSurrogate(uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

enum Judgement { Whole, Cut, Damaged };

// The sequence at p, of which avail bytes are there (avail >= 1). Damaged: no
// lead byte, a byte that is no continuation where one belongs, or a form
// longer than its value needs; such text would turn into other text once
// decoded. Cut: a sound beginning that the missing bytes could complete.
// "C0 80", the two-byte U+0000 some peers send, is sound. Values above
// U+10FFFF and surrogates are the caller's to judge. *n gets the length
// the lead byte gives.
inline Judgement judge(const unsigned char* p, size_t avail, unsigned* n)
{
    const unsigned len = kub::UC::impl::UTF8_element_size[*p];
    *n = len;
    if (len == 0)
        return Damaged;
    const unsigned present = avail < len ? unsigned(avail) : len;
    // The largest value the present bytes can still become decides overlong.
    uint32_t v = 0;
    for (unsigned i = 0; i < len; ++i) {
        if (i > 0 && i < present && !isContinuation(p[i]))
            return Damaged;
        v = (v << 6) + (i < present ? p[i] : 0xBF);
    }
    v -= kub::UC::impl::UTF8_offsets[len];
    const bool nul = len == 2 && p[0] == 0xC0 && (present == 1 || p[1] == 0x80);
    if (length(v) < len && !nul)
        return Damaged;
    return present < len ? Cut : Whole;
}

// One CESU-8 character at p, of which avail bytes are there (avail >= 1): a
// sequence judged as above, where a high surrogate joins the 3-byte low one
// that must follow it. Damaged also for a lone low surrogate and for a high
// one followed by anything else; Cut for a high one whose partner is missing
// or cut. When Whole, *n gets the bytes of the character (6 for a pair) and
// *value its code point.
inline Judgement judgeCesu(const unsigned char* p, size_t avail, unsigned* n, uint32_t* value)
{
    const Judgement j = judge(p, avail, n);
    if (j != Whole)
        return j;
    uint32_t v = decode(p, *n);
    if (*n == 3 && isHighSurrogate(v)) {
        if (avail == 3)
            return Cut;
        unsigned m = 0;
        const Judgement k = judge(p + 3, avail - 3, &m);
        if (k == Damaged || m != 3)
            return Damaged;
        if (k == Cut)
            return Cut;
        const uint32_t low = decode(p + 3, 3);
        if (!isLowSurrogate(low))
            return Damaged;
        v = 0x10000 + (v - 0xD800) * 0x400 + (low - 0xDC00);
        *n = 6;
    } else if (*n == 3 && isLowSurrogate(v)) {
        return Damaged;
    }
    *value = v;
    return Whole;
}

// The judgement of the first sequence of [p, p + len) that is not whole and
// sound; Whole when there is none.
inline Judgement firstUnsound(const unsigned char* p, size_t len)
{
    for (size_t pos = 0; pos < len;) {
        unsigned n = 0;
        const Judgement j = judge(p + pos, len - pos, &n);
        if (j != Whole)
            return j;
        pos += n;
    }
    return Whole;
}

}  // namespace utf8seq
}  // namespace legacy
}  // namespace support

#endif
