// Reading and writing 16- and 32-bit units of a chosen byte order at any byte
// address: the one place where the legacy layer's byte orders are decided.
// "swapped" means little-endian, the host's order; unswapped is big-endian.
#ifndef MERVAK_SUPPORT_LEGACY_UNITS_H
#define MERVAK_SUPPORT_LEGACY_UNITS_H

#include <cstdint>
#include <cstring>

namespace support {
namespace legacy {
namespace units {

inline uint16_t load16(const void* p, bool swapped)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return swapped ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]);
}

inline void store16(void* p, uint16_t v, bool swapped)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    b[swapped ? 0 : 1] = uint8_t(v);
    b[swapped ? 1 : 0] = uint8_t(v >> 8);
}

inline uint32_t load32(const void* p, bool swapped)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return swapped ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                   : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

inline void store32(void* p, uint32_t v, bool swapped)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    for (int i = 0; i < 4; ++i)
        b[swapped ? i : 3 - i] = uint8_t(v >> (8 * i));
}

// A unit in the host's order, whatever the address's alignment.
inline uint16_t loadHost16(const void* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void storeHost16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace units
}  // namespace legacy
}  // namespace support

#endif
