/*
 * Checks case conversion and caseless comparison of 16-bit strings. The conversions are tried as
 * copies, in place and with a limit, then for single units against tolowerU16 and toupperU16, so
 * the string and character functions cannot drift apart. The comparisons are checked for their
 * exact result, not just its sign.
 */
#include "kernel/i18n/qoru16/u16_case.h"

#include "kernel/i18n/qoru16/u16_cty.h"
#include "u16_test_util.h"

#include <gtest/gtest.h>

namespace {

TEST(U16Case, CopiesAndInPlaceForms)
{
    Units dst(8, 0x7777);
    const Units src = units(u"\u00c4Bc\u0130z!");
    EXPECT_EQ(strcpytolowerU16(dst.data(), src.data()), dst.data());
    EXPECT_EQ(text(dst.data()), u"\u00e4bc\u0069z!");
    // The text has 6 units and a terminator, so index 7 is the first that must stay untouched.
    EXPECT_EQ(dst[7], 0x7777);
    EXPECT_EQ(strcpytoupperU16(dst.data(), src.data()), dst.data());
    EXPECT_EQ(text(dst.data()), u"\u00c4BC\u0130Z!");

    // 0x01C5 is neither upper nor lower case, so it changes in both directions.
    Units s = units(u"\u00ff\u01c5aB");
    EXPECT_EQ(text(strtoupperU16(s.data())), u"\u0178\u01c4AB");
    s = units(u"\u00ff\u01c5aB");
    EXPECT_EQ(text(strtolowerU16(s.data())), u"\u00ff\u01c6ab");

    s = units(u"ABCD");
    EXPECT_EQ(text(strntolowerU16(s.data(), 2)), u"abCD");
    s = units(u"ab", 2, u'x');
    EXPECT_EQ(strntoupperU16(s.data(), 4), s.data());
    EXPECT_EQ(s, (Units{u'A', u'B', 0, u'x', u'x'})); // stops at the terminator
    EXPECT_EQ(text(strntoupperU16(s.data(), 0)), u"AB");
}

TEST(U16Case, EveryUnitMapsAsTheClassificationSays)
{
    // Starts at 1, because 0 would be the terminator and leave an empty string.
    for (int u = 1; u <= 0xFFFF; ++u) {
        Units one = {static_cast<QOR_UTF16>(u), 0};
        strtolowerU16(one.data());
        ASSERT_EQ(one[0], static_cast<QOR_UTF16>(tolowerU16(u))) << std::hex << u;
        one[0] = static_cast<QOR_UTF16>(u);
        strtoupperU16(one.data());
        ASSERT_EQ(one[0], static_cast<QOR_UTF16>(toupperU16(u))) << std::hex << u;
    }
}

TEST(U16Case, Comparisons)
{
    struct Row {
        const char16_t* a;
        const char16_t* b;
        std::size_t n; // SIZE_MAX: strcasecmpU16
        int expect;
    };
    // The result is the difference of the first unequal units after lowering, with 0 for the
    // terminator: "ab" against "abc" gives 0 - 'c'. The final sigma 0x03C2 is its own lower case
    // and so differs from 0x03C3, though both share a capital. Units count as unsigned, so 0xFFFF
    // - 1 is positive.
    const Row rows[] = {
        {u"ABCx", u"abcy", 3, 0},
        {u"ABCx", u"abcy", 4, 'x' - 'y'},
        {u"ab", u"abc", SIZE_MAX, -'c'},
        {u"abc", u"AB", SIZE_MAX, 'c'},
        {u"\u00c4\u03a3", u"\u00e4\u03c3", SIZE_MAX, 0},
        {u"\u03c2", u"\u03a3", SIZE_MAX, 0x03c2 - 0x03c3},
        {u"a\uffff", u"a\u0001", SIZE_MAX, 0xfffe},
        {u"x", u"y", 0, 0},
        {u"", u"", SIZE_MAX, 0},
        {u"same", u"SAME", 10, 0},
    };
    for (const Row& r : rows) {
        const Units a = units(r.a);
        const Units b = units(r.b);
        const int got = r.n == SIZE_MAX ? strcasecmpU16(a.data(), b.data())
                                        : strncasecmpU16(a.data(), b.data(), r.n);
        EXPECT_EQ(got, r.expect) << r.n;
    }
    const Units s = units(u"Q");
    EXPECT_EQ(strncasecmpU16(s.data(), s.data(), 5), 0);
}

} // namespace
