/*
 * Maps and compares strings by running one of two unit mappings, lower or upper, through shared
 * loops. The mapping is a template argument of copyMapped and mapInPlace, and the public functions
 * only choose mapping and limit. SIZE_MAX stands for no limit, so there the terminator alone ends
 * the loop.
 */
#include "kernel/i18n/qoru16/u16_case.h"

#include "kernel/i18n/qoru16/u16_cty.h"

#include <cstdint>

namespace {

QOR_UTF16 lower(QOR_UTF16 u)
{
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? static_cast<QOR_UTF16>(u + 32) : u;
    return static_cast<QOR_UTF16>(tolowerU16(u));
}

QOR_UTF16 upper(QOR_UTF16 u)
{
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') ? static_cast<QOR_UTF16>(u - 32) : u;
    return static_cast<QOR_UTF16>(toupperU16(u));
}

template <QOR_UTF16 (*Map)(QOR_UTF16)>
QOR_UTF16* copyMapped(QOR_UTF16* dst, const QOR_UTF16* src)
{
    std::size_t i = 0;
    // Reads and writes the same index in each step, so dst may be src itself; otherwise dst needs
    // room for the terminator too.
    for (; src[i] != 0; ++i)
        dst[i] = Map(src[i]);
    dst[i] = 0;
    return dst;
}

template <QOR_UTF16 (*Map)(QOR_UTF16)>
QOR_UTF16* mapInPlace(QOR_UTF16* s, std::size_t len)
{
    // The limit is tested before the unit is read, so an array of len units needs no terminator.
    for (std::size_t i = 0; i < len && s[i] != 0; ++i)
        s[i] = Map(s[i]);
    return s;
}

int compare(const QOR_UTF16* s1, const QOR_UTF16* s2, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const int a = lower(s1[i]);
        const int b = lower(s2[i]);
        // Testing s1 alone is enough, because the units are equal here and s2 ends at the same
        // place. "ab" against "AC" stops at the second pair with 98 - 99 = -1.
        if (a != b || s1[i] == 0)
            return a - b;
    }
    return 0;
}

} // namespace

QOR_UTF16* strcpytolowerU16(QOR_UTF16* dst, const QOR_UTF16* src) { return copyMapped<lower>(dst, src); }
QOR_UTF16* strcpytoupperU16(QOR_UTF16* dst, const QOR_UTF16* src) { return copyMapped<upper>(dst, src); }
QOR_UTF16* strtolowerU16(QOR_UTF16* s1) { return mapInPlace<lower>(s1, SIZE_MAX); }
QOR_UTF16* strtoupperU16(QOR_UTF16* s1) { return mapInPlace<upper>(s1, SIZE_MAX); }
QOR_UTF16* strntolowerU16(QOR_UTF16* s1, std::size_t len) { return mapInPlace<lower>(s1, len); }
QOR_UTF16* strntoupperU16(QOR_UTF16* s1, std::size_t len) { return mapInPlace<upper>(s1, len); }

int strcasecmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2)
{
    return compare(s1, s2, SIZE_MAX);
}

int strncasecmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2, std::size_t n)
{
    if (n == 0 || s1 == s2)
        return 0;
    return compare(s1, s2, n);
}
