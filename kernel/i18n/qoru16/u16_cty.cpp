/*
 * Answers class and case questions about single code points from bit tables, fixed ranges and
 * sorted case maps. The predicates built on tables go through bit, and isgraphU16 and ispunctU16
 * combine them; case mapping does ASCII by arithmetic and leaves the rest to mapCase.
 */
#include "kernel/i18n/qoru16/u16_cty.h"

#include <algorithm>

namespace {

int bit(const QOR_UINT* table, int c)
{
    // The 2048 words cover exactly 65,536 code points, so a value outside 0..0xFFFF would index
    // beyond the table. For 0x41 this reads bit 1 of word 2.
    return static_cast<int>((table[c >> 5] >> (c & 31)) & 1);
}

int mapCase(const u16_case_pair* map, std::size_t size, int c)
{
    if (c < 0x80 || c > 0xFFFF)
        return c;
    const u16_case_pair* end = map + size;
    // The binary search finds the first key not below c, so it depends on the map being sorted;
    // the key must still be compared, as the next larger one may have been found.
    const u16_case_pair* it = std::lower_bound(
        map, end, c, [](const u16_case_pair& p, int key) { return p.key < key; });
    return (it != end && it->key == c) ? it->value : c;
}

} // namespace

int isupperU16(int ii) { return bit(upperTab, ii); }
int islowerU16(int ii) { return bit(lowerTab, ii); }
int isalphaU16(int ii) { return bit(alphaTab, ii); }
int isalnumU16(int ii) { return bit(alnumTab, ii); }
int isprintU16(int ii) { return bit(printTab, ii); }

int isgraphU16(int c)
{
    return (isprintU16(c) != 0 && c != 0x20) ? 1 : 0;
}

int ispunctU16(int c)
{
    return (isprintU16(c) != 0 && isalnumU16(c) == 0 && c != 0x20) ? 1 : 0;
}

int isxdigitU16(int c)
{
    return ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) ? 1 : 0;
}

int isspaceU16(int c)
{
    // Overlaps with iscntrlU16: 0x09 to 0x0D, 0x1C to 0x1F, 0x85, 0x2028 and 0x2029 belong to both
    // classes.
    return ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
            c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 ||
            c == 0x202F || c == 0x3000)
               ? 1
               : 0;
}

int iscntrlU16(int ii)
{
    return ((ii >= 0 && ii <= 0x1F) || (ii >= 0x7F && ii <= 0x9F) || ii == 0x070F ||
            (ii >= 0x180B && ii <= 0x180E) || (ii >= 0x200C && ii <= 0x200F) ||
            (ii >= 0x2028 && ii <= 0x202E) || (ii >= 0x206A && ii <= 0x206F) || ii == 0xFEFF ||
            (ii >= 0xFFF9 && ii <= 0xFFFB))
               ? 1
               : 0;
}

int tolowerU16(int ii)
{
    if (ii >= 0 && ii < 0x80)
        return (ii >= 'A' && ii <= 'Z') ? ii + 0x20 : ii;
    return mapCase(u16_lowerMap, u16_lowerMapSize, ii);
}

int toupperU16(int ii)
{
    if (ii >= 0 && ii < 0x80)
        return (ii >= 'a' && ii <= 'z') ? ii - 0x20 : ii;
    return mapCase(u16_upperMap, u16_upperMapSize, ii);
}
