// One UTF-8 sequence of the legacy layer: its decoded value, the length of a
// value's shortest form (31-bit forms up to six bytes) and the writing of a
// value in a given length. Shared by the routines and the converters.
#ifndef MERVAK_SUPPORT_LEGACY_UTF8_SEQ_H
#define MERVAK_SUPPORT_LEGACY_UTF8_SEQ_H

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

}  // namespace utf8seq
}  // namespace legacy
}  // namespace support

#endif
