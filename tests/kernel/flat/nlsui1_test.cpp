#include "kernel/flat/nlsui1.h"
#include "kernel/flat/qorstr.h"

#include "test_locales.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <strings.h>
#include <vector>

namespace {

struct CaseRow { const char* in; const char* lower; const char* upper; };

// Runs all four whole-string mappings over the rows.
void expectMappings(const std::vector<CaseRow>& rows)
{
    for (const CaseRow& r : rows) {
        char dst[32];
        EXPECT_EQ(dst, strcpytolowerR(dst, r.in));
        EXPECT_EQ(std::string(r.lower), dst) << r.in;
        EXPECT_EQ(dst, strcpytoupperR(dst, r.in));
        EXPECT_EQ(std::string(r.upper), dst) << r.in;
        std::string s = r.in;
        EXPECT_EQ(&s[0], strtolowerR(&s[0]));
        EXPECT_EQ(std::string(r.lower), s) << r.in;
        s = r.in;
        EXPECT_EQ(&s[0], strtoupperR(&s[0]));
        EXPECT_EQ(std::string(r.upper), s) << r.in;
    }
}

int sign(int v) { return (v > 0) - (v < 0); }

// Both comparisons against glibc's over every pair of bytes in one position.
// glibc promises only the sign (its vectorised variants return -1, 0 or 1).
// The _l forms: the sanitizer build replaces strcasecmp by an ASCII-only one.
void expectComparisonsMatchLibc()
{
    // A copy: the _l forms do not take LC_GLOBAL_LOCALE.
    const locale_t loc = duplocale(uselocale(nullptr));
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            const char s1[] = {'x', static_cast<char>(a), 'y', 0};
            const char s2[] = {'X', static_cast<char>(b), 0};
            ASSERT_EQ(sign(strcasecmp_l(s1, s2, loc)), sign(strcasecmpR(s1, s2))) << a << " " << b;
            ASSERT_EQ(sign(strncasecmp_l(s1, s2, 2, loc)), sign(strncasecmpR(s1, s2, 2))) << a << " " << b;
        }
    }
    freelocale(loc);
}

TEST(CaseC, AsciiShiftsAndHighBytesFollowTheLocale)
{
    expectMappings({
        {"Hello, World 09", "hello, world 09", "HELLO, WORLD 09"},
        {"@[`{", "@[`{", "@[`{"},
        {"\xC4\xE4", "\xC4\xE4", "\xC4\xE4"},
        {"", "", ""},
    });
}

TEST(CaseC, BoundedMappingStopsAtLengthAndNul)
{
    std::string s = "ABCD";
    EXPECT_EQ(&s[0], strntolowerR(&s[0], 2));
    EXPECT_EQ("abCD", s);
    s.assign("AB\0CD", 5);
    strntolowerR(&s[0], 5);
    EXPECT_EQ(std::string("ab\0CD", 5), s);
    s = "abcd";
    strntoupperR(&s[0], 0);
    EXPECT_EQ("abcd", s);
    strntoupperR(&s[0], 3);
    EXPECT_EQ("ABCd", s);
}

TEST(CaseC, ComparisonsEqualGlibc)
{
    struct Row { const char* a; const char* b; std::size_t n; int expected; } rows[] = {
        {"Clock", "cLOCK", 99, 0},
        {"abc", "abd", 99, -1},
        {"ab", "abc", 99, -'c'},
        {"abc", "ab", 99, 'c'},
        {"abc", "abd", 2, 0},
        {"abc", "xyz", 0, 0},
        {"", "", 99, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.expected, strncasecmpR(r.a, r.b, r.n)) << r.a << "/" << r.b << "/" << r.n;
        EXPECT_EQ(sign(strncasecmp(r.a, r.b, r.n)), sign(r.expected)) << r.a << "/" << r.b;
        if (r.n == 99) {
            EXPECT_EQ(r.expected, strcasecmpR(r.a, r.b)) << r.a << "/" << r.b;
        }
    }
    const char* same = "Same";
    EXPECT_EQ(0, strcasecmpR(same, same));
    expectComparisonsMatchLibc();
}

TEST(CaseLatin1, HighBytesGoThroughTheLocaleTables)
{
    USE_TEST_LOCALE(use, "de_DE", "ISO-8859-1", "de_DE.iso88591");
    ASSERT_EQ(1u, MB_CUR_MAX);
    expectMappings({
        {"\xC4pfel \xD6L", "\xE4pfel \xF6l", "\xC4PFEL \xD6L"},
        {"Stra\xDF" "e", "stra\xDF" "e", "STRA\xDF" "E"},  // sharp s has no single-byte capital
    });
    for (int c = 1; c < 256; ++c) {
        const char in[] = {static_cast<char>(c), 0};
        char lower[2], upper[2];
        strcpytolowerR(lower, in);
        strcpytoupperR(upper, in);
        EXPECT_EQ(std::tolower(c), static_cast<unsigned char>(lower[0])) << c;
        EXPECT_EQ(std::toupper(c), static_cast<unsigned char>(upper[0])) << c;
    }
    EXPECT_EQ(0, strcasecmpR("\xC4pfel", "\xE4PFEL"));
    expectComparisonsMatchLibc();
}

TEST(CaseEucJp, TwoByteCharactersStayWholeAndAsciiAroundThemMaps)
{
    USE_TEST_LOCALE(use, "ja_JP", "EUC-JP", "ja_JP.eucjp");
    ASSERT_GE(MB_CUR_MAX, 2u);
    expectMappings({
        {"\xA4\xA2" "AbC" "\xA3\xC1", "\xA4\xA2" "abc" "\xA3\xC1", "\xA4\xA2" "ABC" "\xA3\xC1"},
        {"\x8E\xB1x", "\x8E\xB1x", "\x8E\xB1X"},
        {"A\xA4", "a\xA4", "A\xA4"},  // a lead byte before the terminator maps alone
    });
    EXPECT_EQ(0, strcasecmpR("\xA4\xA2" "abc", "\xA4\xA2" "ABC"));
    EXPECT_EQ(0xA2 - 0xA4, strcasecmpR("\xA4\xA2", "\xA4\xA4"));
    EXPECT_EQ(-0xA4, strcasecmpR("", "\xA4\xA2"));
}

TEST(CaseBig5, TrailBytesThatLookLikeLettersAreNotMapped)
{
    // In Big5 the trail byte of a character may be an ASCII letter:
    // A4 41 and A4 61 are two different characters.
    USE_TEST_LOCALE(use, "zh_TW", "BIG5", "zh_TW.big5");
    ASSERT_GE(MB_CUR_MAX, 2u);
    expectMappings({
        {"\xA4\x41" "A", "\xA4\x41" "a", "\xA4\x41" "A"},
        {"\xA4\x61" "a", "\xA4\x61" "a", "\xA4\x61" "A"},
        {"x\xA4\x41\xA4\x61y", "x\xA4\x41\xA4\x61y", "X\xA4\x41\xA4\x61Y"},
    });
    EXPECT_EQ(0x41 - 0x61, strcasecmpR("\xA4\x41", "\xA4\x61"));
    EXPECT_EQ(0, strcasecmpR("\xA4\x41" "Q", "\xA4\x41" "q"));
    // n counts characters, a two-byte one as one
    EXPECT_EQ(0, strncasecmpR("\xA4\x41" "X", "\xA4\x41" "Y", 1));
    EXPECT_EQ('x' - 'y', strncasecmpR("\xA4\x41" "X", "\xA4\x41" "Y", 2));

    std::string s = "A\xA4\x41";  // the pair does not lie within 2 bytes: only A maps
    strntolowerR(&s[0], 2);
    EXPECT_EQ("a\xA4\x41", s);
    s = "\xA4\x41" "B";
    strntolowerR(&s[0], 3);
    EXPECT_EQ("\xA4\x41" "b", s);
}

TEST(MemtrEucJp, KeepsTwoByteCharactersUntranslated)
{
    USE_TEST_LOCALE(use, "ja_JP", "EUC-JP", "ja_JP.eucjp");
    QOR_RAW table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<QOR_RAW>(i >= 0x80 ? '?' : std::toupper(i));
    struct Row { std::string in; int len; std::string expected; } rows[] = {
        {"\xA4\xA2" "a\xA4", 4, "\xA4\xA2" "A?"},   // a lead byte at the end stands alone
        {"\xA4" "a", 2, "?A"},                       // not a character: both translated
        {"\x8E\xB1" "b", 3, "\x8E\xB1" "B"},
        {"\xA4\xA2", 1, "?\xA2"},                    // the pair is cut by the length
        {std::string("\xA4\0", 2), 2, std::string("?\0", 2)},
    };
    for (const Row& r : rows) {
        std::string buf = r.in;
        memtr(reinterpret_cast<QOR_RAW*>(&buf[0]), r.len, table);
        EXPECT_EQ(r.expected, buf) << r.len;
    }
}

} // namespace
