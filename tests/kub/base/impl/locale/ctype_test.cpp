// Classification facets against glibc's own "C" classification and case
// functions, and the classic numeric punctuation.
#include <ctype.h>

#include <cstring>

#include <gtest/gtest.h>

#include "kub/base/ctype"
#include "kub/base/numpunct"
#include "support/counting_allocator.h"

using kub::ctype;
using kub::ctype_base;

namespace {

// Checks the char and wchar_t classification facets of the classic locale, first byte by byte
// against glibc's own functions, then with ranges chosen for their edges, and ends with the
// classic numpunct values. Narrow and Wide hand out references to facets held by the classic
// locale, so the tests share them and must not alter them. The comparison holds while the process
// stays in the "C" locale, since the glibc functions follow setlocale.
const ctype<char>& Narrow() { return kub::use_facet<ctype<char> >(kub::locale::classic()); }
const ctype<wchar_t>& Wide() { return kub::use_facet<ctype<wchar_t> >(kub::locale::classic()); }

// The wide facet's protected operations, called as a by-name facet would.
struct WideAccess : ctype<wchar_t> {
    using ctype<wchar_t>::do_is;
    using ctype<wchar_t>::do_scan_is;
    using ctype<wchar_t>::do_scan_not;
    using ctype<wchar_t>::do_toupper;
    using ctype<wchar_t>::do_tolower;
};

struct ClassRef {
    ctype_base::mask mask;
    // glibc answers with some nonzero int, not always 1, so the tests compare the result with 0
    // before matching it against the facet's bool.
    int (*glibc)(int);
    const char* name;
};

const ClassRef kClasses[] = {
    {ctype_base::upper, isupper, "upper"}, {ctype_base::lower, islower, "lower"},
    {ctype_base::alpha, isalpha, "alpha"}, {ctype_base::digit, isdigit, "digit"},
    {ctype_base::xdigit, isxdigit, "xdigit"}, {ctype_base::space, isspace, "space"},
    {ctype_base::print, isprint, "print"}, {ctype_base::cntrl, iscntrl, "cntrl"},
    {ctype_base::punct, ispunct, "punct"}, {ctype_base::alnum, isalnum, "alnum"},
    {ctype_base::graph, isgraph, "graph"},
};

TEST(CtypeChar, AgreesWithGlibcForEveryByteAndClass)
{
    const ctype<char>& ct = Narrow();
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const char c = char(b);
        for (const ClassRef& cls : kClasses)
            EXPECT_EQ(cls.glibc(b) != 0, ct.is(cls.mask, c)) << cls.name << " " << b;
        // Where char is signed, byte 0xE9 is -23 while glibc gives 233; the cast brings both to
        // the range 0 to 255.
        EXPECT_EQ(toupper(b), static_cast<unsigned char>(ct.toupper(c))) << b;
        EXPECT_EQ(tolower(b), static_cast<unsigned char>(ct.tolower(c))) << b;
        for (const ClassRef& cls : kClasses)
            EXPECT_EQ(cls.glibc(b) != 0, Wide().is(cls.mask, wchar_t(b))) << cls.name << " " << b;
        EXPECT_EQ(wchar_t(toupper(b)), Wide().toupper(wchar_t(b)));
        EXPECT_EQ(wchar_t(tolower(b)), Wide().tolower(wchar_t(b)));
    }
}

TEST(CtypeChar, ScansAndRanges)
{
    const ctype<char>& ct = Narrow();
    const char abc1c[] = "ab1c";
    EXPECT_EQ(abc1c + 2, ct.scan_is(ctype_base::digit, abc1c, abc1c + 4));
    const char abc[] = "abc";
    EXPECT_EQ(abc + 3, ct.scan_not(ctype_base::alpha, abc, abc + 3));
    EXPECT_EQ(abc, ct.scan_is(ctype_base::digit, abc, abc));
    // Past the unrolled passes: the match lies in the one-by-one tail.
    const char long_text[] = "abcdefgh12";
    EXPECT_EQ(long_text + 8, ct.scan_is(ctype_base::digit, long_text, long_text + 10));
    EXPECT_EQ(long_text + 8, ct.scan_not(ctype_base::alpha, long_text, long_text + 10));
    // A combined mask matches a character in either class; the text has no capital and no space,
    // so the scan returns the end.
    EXPECT_EQ(long_text + 10, ct.scan_is(ctype_base::upper | ctype_base::space, long_text, long_text + 10));

    EXPECT_FALSE(ct.is(ctype_base::alnum, '_'));
    EXPECT_TRUE(ct.is(ctype_base::graph, '_'));
    EXPECT_TRUE(ct.is(ctype_base::space, '\t'));
    // As a signed char this is -23, so a table lookup has to go through the byte value 233, which
    // has no class in "C" and no other case.
    EXPECT_FALSE(ct.is(ctype_base::alpha, '\xE9'));
    EXPECT_EQ('\xE9', ct.toupper('\xE9'));

    char text[] = "aBc1";
    // The range ends before the terminator, so text stays a C string; tolower then works on the
    // ABC1 left by this call.
    EXPECT_EQ(text + 4, ct.toupper(text, text + 4));
    EXPECT_STREQ("ABC1", text);
    EXPECT_EQ(text + 4, ct.tolower(text, text + 4));
    EXPECT_STREQ("abc1", text);

    ctype_base::mask vec[3];
    const char three[] = "a1 ";
    EXPECT_EQ(three + 3, ct.is(three, three + 3, vec));
    // Whole masks are compared, so a wrongly set extra bit fails too, not just a lost one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((*__ctype_b_loc())[static_cast<unsigned char>(three[i])], vec[i]);
}

TEST(CtypeWide, OutsideTheByteRangeNothingMatches)
{
    const WideAccess& wa = static_cast<const WideAccess&>(Wide());
    EXPECT_EQ(wchar_t(0x100), wa.do_toupper(wchar_t(0x100)));
    EXPECT_EQ(wchar_t(-1), wa.do_toupper(wchar_t(-1)));
    EXPECT_EQ(wchar_t(-1), wa.do_tolower(wchar_t(-1)));
    EXPECT_TRUE(wa.do_is(ctype_base::alpha, L'a'));
    EXPECT_FALSE(wa.do_is(ctype_base::alpha, wchar_t(0x3B1)));
    EXPECT_FALSE(wa.do_is(ctype_base::alpha, wchar_t(-2)));

    const wchar_t a_and_wide[] = {L'a', wchar_t(0x100)};
    // 0x100 is the first value past the byte range and has no class, so the scan for a non-letter
    // stops at index 1.
    EXPECT_EQ(a_and_wide + 1, wa.do_scan_not(ctype_base::alpha, a_and_wide, a_and_wide + 2));
    const wchar_t wide_then_digit[] = {wchar_t(0x131), wchar_t(-5), L'x', L'y', L'z', L'7'};
    EXPECT_EQ(wide_then_digit + 5, wa.do_scan_is(ctype_base::digit, wide_then_digit, wide_then_digit + 6));

    const wchar_t mixed[] = {L'a', wchar_t(-7), wchar_t(0x1000)};
    // The ones are there so that the zeros expected below prove the call wrote those entries.
    ctype_base::mask vec[3] = {1, 1, 1};
    Wide().is(mixed, mixed + 3, vec);
    EXPECT_EQ((*__ctype_b_loc())['a'], vec[0]);
    EXPECT_EQ(0, vec[1]);
    EXPECT_EQ(0, vec[2]);

    wchar_t text[] = {L'a', L'Z', wchar_t(0x100), 0};
    Wide().toupper(text, text + 3);
    EXPECT_EQ(L'A', text[0]);
    EXPECT_EQ(L'Z', text[1]);
    EXPECT_EQ(wchar_t(0x100), text[2]);

    // z is no hex digit, so the escape ends at E9. Widening must go by the byte value: 0xE9 gives
    // 233, not a sign-extended -23.
    const char bytes[] = "\xE9z";
    wchar_t widened[2];
    EXPECT_EQ(bytes + 2, Wide().widen(bytes, bytes + 2, widened));
    EXPECT_EQ(wchar_t(0xE9), widened[0]);
    EXPECT_EQ(L'z', widened[1]);
}

TEST(CtypeChar, AFacetWithATableGivesItBack)
{
    test_support::CountingAllocator a;
    {
        auto* table = static_cast<ctype_base::mask*>(a.allocate(256 * sizeof(ctype_base::mask)));
        memset(table, 0, 256 * sizeof(ctype_base::mask));
        table['q'] = ctype_base::digit;
        // The facet takes over the table: nothing here frees it, and the single deallocation
        // counted below is the facet's.
        ctype<char> owning(table, 0, a);
        EXPECT_TRUE(owning.is(ctype_base::digit, 'q'));
        EXPECT_FALSE(owning.is(ctype_base::digit, '1'));
        ctype<char> borrowing(0);
        EXPECT_TRUE(borrowing.is(ctype_base::digit, '1'));
    }
    EXPECT_EQ(1u, a.deallocations());
    a.expect_all_returned();
}

TEST(Numpunct, ClassicValuesReplaceTheWholeString)
{
    kub::allocator& a = kub_extern::getKubMallocAllocator();
    const kub::numpunct<char>& np = kub::use_facet<kub::numpunct<char> >(kub::locale::classic());
    EXPECT_EQ('.', np.decimal_point());
    EXPECT_EQ(',', np.thousands_sep());
    kub::basic_string<char> s("3", a);
    np.grouping(s);
    EXPECT_TRUE(s.empty());
    // The text is longer than the name, so characters left over from it would show in the size and
    // the comparison.
    s = "a much longer text than the name";
    np.truename(s);
    EXPECT_STREQ("true", s.c_str());
    EXPECT_EQ(4u, s.size());
    np.falsename(s);
    EXPECT_STREQ("false", s.c_str());

    const kub::numpunct<wchar_t>& wnp = kub::use_facet<kub::numpunct<wchar_t> >(kub::locale::classic());
    EXPECT_EQ(L'.', wnp.decimal_point());
    EXPECT_EQ(L',', wnp.thousands_sep());
    kub::basic_string<wchar_t> w(L"something longer", a);
    wnp.truename(w);
    EXPECT_EQ(0, wcscmp(L"true", w.c_str()));
    EXPECT_EQ(4u, w.size());
    wnp.falsename(w);
    EXPECT_EQ(0, wcscmp(L"false", w.c_str()));
    EXPECT_EQ(5u, w.size());
    kub::basic_string<char> g("\3", a);
    wnp.grouping(g);
    EXPECT_TRUE(g.empty());
}

}  // namespace
