/*
 * Works on arrays of UTF-16 units and on raw bytes. The compare, search and fill functions walk
 * the units one by one, while the four bounded copies go through copyChecked, which is told the
 * size of one unit and whether the areas may overlap. The remaining functions hand their arguments
 * straight to libc and cast the result, so their lengths count bytes, not units.
 */
#include "kernel/i18n/qoru16/u16_mem.h"

#include <cstdlib>
#include <cstring>

namespace {

const int kRange = 34;  // ERANGE

// Bytes version shared by both widths; `unit` is the size of one unit.
int copyChecked(void* s1, std::size_t s1max, const void* s2, std::size_t n, std::size_t unit,
                bool overlapping)
{
    // Both counts are in units and are compared before being scaled to bytes: with s1max 4, n 5
    // and 2-byte units, 8 bytes are cleared and 34 is returned.
    if (n > s1max) {
        if (s1max > 0)
            std::memset(s1, 0, s1max * unit);
        return kRange;
    }
    if (n > 0) {
        if (overlapping)
            std::memmove(s1, s2, n * unit);
        else
            std::memcpy(s1, s2, n * unit);
    }
    return 0;
}

} // namespace

int memcmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2, std::size_t n)
{
    // The first differing pair decides, by unit value and not by code point: 0xD83D, half of a
    // surrogate pair, sorts before 0xFF21.
    for (std::size_t i = 0; i < n; ++i)
        if (s1[i] != s2[i])
            return static_cast<int>(s1[i]) - static_cast<int>(s2[i]);
    return 0;
}

QOR_UTF16* memchrU16(const QOR_UTF16* s, int c, std::size_t len)
{
    // The cast keeps only the low 16 bits of c, so 0x10041 searches for 0x0041.
    const QOR_UTF16 unit = static_cast<QOR_UTF16>(c);
    for (std::size_t i = 0; i < len; ++i)
        if (s[i] == unit)
            return const_cast<QOR_UTF16*>(s + i);
    return nullptr;
}

QOR_UTF16* memsetU16(QOR_UTF16* s, int c, std::size_t len)
{
    const QOR_UTF16 unit = static_cast<QOR_UTF16>(c);
    for (std::size_t i = 0; i < len; ++i)
        s[i] = unit;
    return s;
}

int memcpy_sU16(QOR_UTF16* s1, size_tU s1max, const QOR_UTF16* s2, size_tU n)
{
    return copyChecked(s1, s1max, s2, n, sizeof(QOR_UTF16), false);
}

int memcpy_sRFB(void* s1, size_tR s1max, const void* s2, size_tR n)
{
    return copyChecked(s1, s1max, s2, n, 1, false);
}

int memmove_sU16(QOR_UTF16* s1, size_tU s1max, const QOR_UTF16* s2, size_tU n)
{
    return copyChecked(s1, s1max, s2, n, sizeof(QOR_UTF16), true);
}

int memmove_sRFB(void* s1, size_tR s1max, const void* s2, size_tR n)
{
    return copyChecked(s1, s1max, s2, n, 1, true);
}

QOR_CHAR* memcpyU(QOR_CHAR* s1, const QOR_CHAR* s2, std::size_t len)
{
    return static_cast<QOR_CHAR*>(std::memcpy(s1, s2, len));
}

QOR_CHAR* memmoveU(QOR_CHAR* s1, const QOR_CHAR* s2, std::size_t len)
{
    return static_cast<QOR_CHAR*>(std::memmove(s1, s2, len));
}

QOR_CHAR* mallocU(std::size_t len) { return static_cast<QOR_CHAR*>(std::malloc(len)); }

QOR_CHAR* callocU(std::size_t number, std::size_t len)
{
    return static_cast<QOR_CHAR*>(std::calloc(number, len));
}

QOR_CHAR* reallocU(QOR_CHAR* s, std::size_t len) { return static_cast<QOR_CHAR*>(std::realloc(s, len)); }
