/*
 * Checks the character classes and case mappings of 16-bit characters against the Unicode 3.1
 * data. Bit counts guard the tables as a whole, and rows of single characters pin the borders and
 * exceptions. A last pass compares the mappings with the C library's, where a C.UTF-8 locale
 * exists. The mapping totals 697 and 707 appear in the first and the last test and must change
 * together.
 */
#include "kernel/i18n/qoru16/u16_cty.h"

#include <gtest/gtest.h>

#include <bitset>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <set>
#include <wctype.h>

namespace {

int popcount(const QOR_UINT* table)
{
    int n = 0;
    // 2048 words of 32 bits give 65536 bits, one for each 16-bit value; a shorter table would be
    // read past its end.
    for (int i = 0; i < 2048; ++i)
        n += static_cast<int>(std::bitset<32>(table[i]).count());
    return n;
}

TEST(U16Cty, TableSizesOfUnicode31)
{
    EXPECT_EQ(popcount(upperTab), 687);
    EXPECT_EQ(popcount(lowerTab), 805);
    // The last code point of each of the three ranges of letters (CJK
    // extension A, CJK ideographs, Hangul syllables) is counted as well.
    EXPECT_EQ(popcount(alphaTab), 45445 + 3);
    EXPECT_EQ(popcount(alnumTab), 45876 + 3);
    EXPECT_EQ(popcount(printTab), 49172 + 3);
    // The 26 ASCII letters are not in the maps and are added here. The total exceeds the 687 of
    // upperTab, as characters outside that class can have a lower case too, for example 0x01C5.
    EXPECT_EQ(u16_lowerMapSize + 26, 697u);
    EXPECT_EQ(u16_upperMapSize + 26, 707u);
}

TEST(U16Cty, Predicates)
{
    struct Row {
        int (*fn)(int);
        const char* name;
        int arg, expect;
    };
    // The classes overlap: 0x2028 is printable, control and punctuation at once. Other rows sit on
    // both sides of a border, such as 0x9FA5, the last ideograph, and 0x9FA6. 0x0220 entered
    // Unicode after 3.1 and so belongs to no letter class here. Results are compared with exactly
    // 1, not just with nonzero.
    const Row rows[] = {
        {isprintU16, "print", 0x20, 1}, {isgraphU16, "graph", 0x20, 0},
        {isprintU16, "print", 0x7F, 0}, {iscntrlU16, "cntrl", 0x7F, 1},
        {isprintU16, "print", 0x2028, 1}, {iscntrlU16, "cntrl", 0x2028, 1},
        {iscntrlU16, "cntrl", -1, 0}, {iscntrlU16, "cntrl", 0xFEFF, 1},
        {iscntrlU16, "cntrl", 0x180A, 0}, {iscntrlU16, "cntrl", 0xFFFC, 0},
        {ispunctU16, "punct", '!', 1}, {ispunctU16, "punct", '_', 1},
        {ispunctU16, "punct", 0xA0, 1}, {ispunctU16, "punct", 0xAD, 1},
        {ispunctU16, "punct", 0x2028, 1}, {ispunctU16, "punct", 0x3000, 1},
        {ispunctU16, "punct", 0x24B6, 1}, {ispunctU16, "punct", 0x20, 0},
        {ispunctU16, "punct", 'A', 0}, {ispunctU16, "punct", '5', 0},
        {isspaceU16, "space", 0x85, 1}, {isspaceU16, "space", 0x200B, 1},
        {isspaceU16, "space", 0x1B, 0}, {isspaceU16, "space", 0x1C, 1},
        {isspaceU16, "space", 0x200C, 0}, {isspaceU16, "space", 0x3000, 1},
        {isxdigitU16, "xdigit", 0xFF10, 0}, {isxdigitU16, "xdigit", 'F', 1},
        {isxdigitU16, "xdigit", 'g', 0},
        {isupperU16, "upper", 0x01C5, 0}, {isupperU16, "upper", 'Q', 1},
        {islowerU16, "lower", 0xAA, 1}, {islowerU16, "lower", 0xBA, 1},
        {islowerU16, "lower", 0x294, 1}, {islowerU16, "lower", 0x207F, 1},
        {isalphaU16, "alpha", 0x1885, 1}, {isalphaU16, "alpha", 0x1886, 1},
        {isalphaU16, "alpha", 0x9FA5, 1}, {isalphaU16, "alpha", 0x9FA6, 0},
        {isalphaU16, "alpha", 0xD7A3, 1}, {isalphaU16, "alpha", 0x4DB5, 1},
        {isalphaU16, "alpha", 0x2183, 0}, {isalnumU16, "alnum", 0x2183, 1},
        {isalphaU16, "alpha", 0x0220, 0}, {isprintU16, "print", 0x0220, 0},
        {isprintU16, "print", 0xD800, 0}, {isprintU16, "print", 0xE000, 0},
        {isprintU16, "print", 0x06DD, 1}, {isprintU16, "print", 0x200B, 1},
        {isprintU16, "print", 0x200C, 0}, {isprintU16, "print", 0xFFFD, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.fn(r.arg), r.expect) << r.name << "(0x" << std::hex << r.arg << ")";
}

TEST(U16Cty, CaseMappings)
{
    struct Row {
        int (*fn)(int);
        const char* name;
        int arg, expect;
    };
    // '@' and '{' are the neighbours of the ASCII letters. Mappings need not reverse: 0x03C2 and
    // 0x03F2 both go to 0x03A3, which lowers to 0x03C3. 0x00DF stays, as its capital form is two
    // letters. Values outside 16 bits come back unchanged; 0x103F2 would turn into 0x03A3 if it
    // were cut to its low 16 bits, 0x03F2.
    const Row rows[] = {
        {tolowerU16, "lower", 'A', 'a'}, {tolowerU16, "lower", '@', '@'},
        {toupperU16, "upper", 'z', 'Z'}, {toupperU16, "upper", '{', '{'},
        {tolowerU16, "lower", 0x01C5, 0x01C6}, {toupperU16, "upper", 0x01C5, 0x01C4},
        {tolowerU16, "lower", 0x0130, 0x0069}, {toupperU16, "upper", 0x0131, 0x0049},
        {toupperU16, "upper", 0x017F, 0x0053}, {toupperU16, "upper", 0x03C2, 0x03A3},
        {toupperU16, "upper", 0x03F2, 0x03A3}, {toupperU16, "upper", 0x0345, 0x0399},
        {toupperU16, "upper", 0x1FBE, 0x0399}, {tolowerU16, "lower", 0x03F4, 0x03B8},
        {toupperU16, "upper", 0x03F5, 0x0395}, {toupperU16, "upper", 0x1F80, 0x1F88},
        {toupperU16, "upper", 0x00B5, 0x039C}, {toupperU16, "upper", 0x00FF, 0x0178},
        {tolowerU16, "lower", 0x212A, 0x006B}, {toupperU16, "upper", 0x00DF, 0x00DF},
        {tolowerU16, "lower", 0x03A3, 0x03C3}, {tolowerU16, "lower", 0x1E9E, 0x1E9E},
        {tolowerU16, "lower", 0x10A0, 0x10A0}, {tolowerU16, "lower", 0x0220, 0x0220},
        {tolowerU16, "lower", 0x2C00, 0x2C00}, {tolowerU16, "lower", 0x10400, 0x10400},
        {tolowerU16, "lower", -1, -1}, {toupperU16, "upper", -5, -5},
        {tolowerU16, "lower", 0x2160, 0x2170}, {toupperU16, "upper", 0x24E9, 0x24CF},
        {tolowerU16, "lower", 0xFF21, 0xFF41}, {toupperU16, "upper", 0xFFFF, 0xFFFF},
        {toupperU16, "upper", 0x0180, 0x0180}, {toupperU16, "upper", 0x103F2, 0x103F2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.fn(r.arg), r.expect) << r.name << "(0x" << std::hex << r.arg << ")";
}

// glibc's C.UTF-8 tables are of a later Unicode version. Every mapping of ours
// must be glibc's too, except the few that changed since 3.1.
TEST(U16Cty, MappingsAgreeWithGlibcWhereUnicodeKeptThem)
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        GTEST_SKIP() << "no C.UTF-8 locale";
    const std::set<int> changedUpper = {0x03F2}; // U+03F9 came in 4.0
    int mapped = 0;
    // Only characters that our tables map are compared, so a mapping that glibc has and ours lacks
    // is no failure.
    for (int c = 0; c <= 0xFFFF; ++c) {
        const int lo = tolowerU16(c);
        const int up = toupperU16(c);
        if (lo != c) {
            ++mapped;
            EXPECT_EQ(lo, static_cast<int>(towlower_l(static_cast<wint_t>(c), loc))) << std::hex << c;
        }
        if (up != c) {
            // Counted before the exception is applied, so that 0x03F2 is part of the total.
            ++mapped;
            if (changedUpper.count(c) == 0) {
                EXPECT_EQ(up, static_cast<int>(towupper_l(static_cast<wint_t>(c), loc))) << std::hex << c;
            }
        }
    }
    // Characters without a mapping are passed over above, so this total is what catches entries
    // dropped from the tables.
    EXPECT_EQ(mapped, 697 + 707);
    freelocale(loc);
}

} // namespace
