/*
 * Checks the UTF-16 string functions and the byte versions of some of them. The bounded copies and
 * appends run from tables that fix the return value and the full buffer afterwards, with '#'
 * filler showing how far a call wrote. Plain copies, lengths, comparisons and searches have worked
 * cases, and the searches and comparisons are also run against glibc's wide functions on random
 * strings. The tokenizers are compared with glibc's strtok_r, and their saved state is checked
 * after the last token. Most inputs are built by units() or widen(), which give each call its own
 * writable buffer.
 */
#include "kernel/i18n/qoru16/u16_str.h"

#include "u16_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <random>

namespace {

// One table drives the UTF-16 and the byte form of each bounded function:
// the buffer starts as `before` (NULs written as '0'), the call gets the rest.
struct BoundedRow {
    const char* before;
    // The capacity told to the function, often less than the real buffer, so that a write past it
    // would change a '#' rather than leave the buffer.
    std::size_t s1max;
    const char* src;
    // Ignored by the strcpy_s and strcat_s tables, whose lambdas drop it.
    std::size_t n;
    int result;
    // The whole buffer as it must be afterwards, including units the call must not touch.
    const char* after;
};

std::string bytesOf(const char* pattern)
{
    std::string s = pattern;
    for (char& c : s)
        if (c == '0')
            c = '\0';
    return s;
}

// Runs each row through both forms on separate buffers, so the byte call cannot affect the UTF-16
// one. The lambdas give the functions one common signature.
template <class CallU16, class CallRfb>
void expectBounded(const BoundedRow* rows, std::size_t count, CallU16 u16, CallRfb rfb)
{
    for (std::size_t i = 0; i < count; ++i) {
        const BoundedRow& r = rows[i];
        const std::string src = r.src;
        std::string b = bytesOf(r.before);
        // widen() copies just the bytes in the string, so the terminator has to be added by hand.
        Units wsrc = widen(src + '\0');
        Units w = widen(b);
        EXPECT_EQ(r.result, rfb(&b[0], r.s1max, src.c_str(), r.n)) << "row " << i;
        EXPECT_EQ(bytesOf(r.after), b) << "row " << i;
        EXPECT_EQ(r.result, u16(w.data(), r.s1max, wsrc.data(), r.n)) << "row " << i;
        EXPECT_EQ(widen(bytesOf(r.after)), w) << "row " << i;
    }
}

// Success needs the length plus one: "abcde" fits in 6. With 5, the expected buffer shows the
// letters copied and the first unit then zeroed, so "bcde" stays behind it.
TEST(BoundedCopy, StrcpyS)
{
    const BoundedRow rows[] = {
        {"########", 0, "abcde", 0, 34, "########"},  // no room even for the terminator
        {"########", 5, "abcde", 0, 34, "0bcde###"},  // reads as empty
        {"########", 6, "abcde", 0, 0, "abcde0##"},
        {"########", 1, "", 0, 0, "0#######"},
        {"########", 1, "a", 0, 34, "0#######"},
    };
    expectBounded(rows, std::size(rows),
                  [](QOR_UTF16* d, std::size_t m, const QOR_UTF16* s, std::size_t) { return strcpy_sU16(d, m, s); },
                  [](char* d, std::size_t m, const char* s, std::size_t) { return strcpy_sRFB(d, m, s); });
}

// The copy takes the smallest of n, the source length and s1max - 1, then a terminator: s1max 4
// with n 10 gives "abc". A cut still returns 0, so callers cannot detect it from the result. With
// s1max 0 nothing is written and the result is still 0.
TEST(BoundedCopy, StrncpySAlwaysTerminatesAndNeverReportsACut)
{
    // A bound computed as n + 1 would wrap to 0 here.
    const std::size_t most = SIZE_MAX;
    const BoundedRow rows[] = {
        {"############", 4, "abcdef", 10, 0, "abc0########"},
        {"############", 10, "abcdef", 2, 0, "ab0#########"},
        {"############", 4, "abcdef", most, 0, "abc0########"},   // the largest n still bounds by s1max
        {"############", 10, "abcdef", most, 0, "abcdef0#####"},
        {"############", 10, "abcdef", 6, 0, "abcdef0#####"},
        {"############", 4, "abcdef", 0, 0, "0###########"},
        {"############", 8, "ab", 5, 0, "ab0#########"},          // stops at the terminator
        {"############", 0, "abcdef", 3, 0, "############"},
    };
    expectBounded(rows, std::size(rows),
                  [](QOR_UTF16* d, std::size_t m, const QOR_UTF16* s, std::size_t n) { return strncpy_sU16(d, m, s, n); },
                  [](char* d, std::size_t m, const char* s, std::size_t n) { return strncpy_sRFB(d, m, s, n); });
}

// The room needed is old length + source length + 1, so "ab" and "cde" need 6. With 5, the source
// fills units 2 to 4 before the first unit is zeroed, which loses the old text as well.
TEST(BoundedAppend, StrcatS)
{
    const BoundedRow rows[] = {
        {"ab0#####", 5, "cde", 0, 34, "0bcde###"},
        {"ab0#####", 6, "cde", 0, 0, "abcde0##"},
        {"abcd0###", 4, "x", 0, 34, "abcd0###"},   // no terminator within s1max: unchanged
        {"ab0#####", 0, "x", 0, 34, "ab0#####"},
        {"ab0#####", 3, "", 0, 0, "ab0#####"},
        {"0#######", 1, "x", 0, 34, "0#######"},
    };
    expectBounded(rows, std::size(rows),
                  [](QOR_UTF16* d, std::size_t m, const QOR_UTF16* s, std::size_t) { return strcat_sU16(d, m, s); },
                  [](char* d, std::size_t m, const char* s, std::size_t) { return strcat_sRFB(d, m, s); });
}

// The amount to append is the smaller of n and the source length. After "ab" in 5 units there is
// room for two more and a terminator, so n = 2 works and n = 3 fails. Unlike strcat_s, this
// failure copies nothing: the first unit is zeroed and the rest stays as it was.
TEST(BoundedAppend, StrncatS)
{
    const std::size_t most = SIZE_MAX;
    const BoundedRow rows[] = {
        {"ab0#####", 5, "cde", 2, 0, "abcd0###"},
        {"ab0#####", 5, "cde", 3, 34, "0b0#####"},
        {"ab0#####", 5, "cdef", 3, 34, "0b0#####"},
        {"ab0#####", 5, "cd", 5, 0, "abcd0###"},     // n beyond room, but the source fits
        {"ab0#####", 5, "c", most, 0, "abc0####"},
        {"ab0#####", 5, "cde", 0, 0, "ab0#####"},
        {"abcd0###", 4, "x", 1, 34, "abcd0###"},     // no terminator within s1max: unchanged
        {"ab0#####", 0, "x", 1, 34, "ab0#####"},
    };
    expectBounded(rows, std::size(rows),
                  [](QOR_UTF16* d, std::size_t m, const QOR_UTF16* s, std::size_t n) { return strncat_sU16(d, m, s, n); },
                  [](char* d, std::size_t m, const char* s, std::size_t n) { return strncat_sRFB(d, m, s, n); });
}

TEST(Lengths, StopAtTerminatorOrLimitWithoutReadingFurther)
{
    const Units s = units(u"abc");
    EXPECT_EQ(3u, strlenU16(s.data()));
    EXPECT_EQ(0u, strlenU16(units(u"").data()));
    // The expected length is the smaller of max and 3; max 0 must give 0 although the string is
    // not empty.
    struct Row { std::size_t max; std::size_t len; } rows[] = {{0, 0}, {2, 2}, {3, 3}, {9, 3}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.len, strnlenU16(s.data(), r.max)) << r.max;
        EXPECT_EQ(r.len, strnlenRFB("abc", r.max)) << r.max;
    }
    // Exactly maxsize units on the heap, no terminator: the sanitizer build
    // catches a read beyond them.
    std::vector<QOR_UTF16> heap(4, u'x');
    std::vector<char> bytes(4, 'x');
    EXPECT_EQ(4u, strnlenU16(heap.data(), 4));
    EXPECT_EQ(4u, strnlenRFB(bytes.data(), 4));
}

TEST(Copies, TerminatorAndPaddingRules)
{
    // Eight units: a terminator and seven '#'. The comparisons below cover all eight, so they also
    // show that nothing past the terminator was written.
    Units d = units(u"", 7, u'#');
    EXPECT_EQ(d.data(), strcpyU16(d.data(), units(u"ab").data()));
    EXPECT_EQ(units(u"ab", 5, u'#'), d);
    EXPECT_EQ(d.data(), strcatU16(d.data(), units(u"cd").data()));
    EXPECT_EQ(units(u"abcd", 3, u'#'), d);

    d = units(u"", 7, u'#');
    strncpyU16(d.data(), units(u"ab").data(), 5);   // shorter: zeros up to n
    EXPECT_EQ((Units{'a', 'b', 0, 0, 0, '#', '#', '#'}), d);
    d = units(u"", 7, u'#');
    strncpyU16(d.data(), units(u"abcdef").data(), 3);  // longer: no terminator
    EXPECT_EQ((Units{'a', 'b', 'c', '#', '#', '#', '#', '#'}), d);

    // The terminator comes on top of n: two units are appended at index 2 and the zero goes to
    // index 4. A larger n than the source stops at the source's end, and n = 0 changes nothing.
    d = units(u"ab", 5, u'#');
    EXPECT_EQ(d.data(), strncatU16(d.data(), units(u"cdef").data(), 2));
    EXPECT_EQ(units(u"abcd", 3, u'#'), d);
    strncatU16(d.data(), units(u"e").data(), 5);
    EXPECT_EQ(units(u"abcde", 2, u'#'), d);
    strncatU16(d.data(), units(u"xyz").data(), 0);
    EXPECT_EQ(units(u"abcde", 2, u'#'), d);
}

// The exact difference of the first unequal units is expected, not just its sign. 0xFFFF against 1
// gives 0xFFFE, where a signed 16-bit read would give -2. A string that ends first compares as 0,
// so "ab" against "abc" gives -'c'.
TEST(Comparisons, UnsignedUnitDifferences)
{
    struct Row { const char16_t* a; const char16_t* b; std::size_t n; int cmp; int ncmp; } rows[] = {
        {u"abc", u"abc", 3, 0, 0},
        {u"ab", u"abc", 3, -'c', -'c'},
        {u"abd", u"abc", 2, 1, 0},
        {u"\xFFFF", u"\x0001", 1, 0xFFFE, 0xFFFE},
        {u"\x8000", u"\x7FFF", 1, 1, 1},
        {u"x", u"y", 0, -1, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.cmp, strcmpU16(units(r.a).data(), units(r.b).data()));
        EXPECT_EQ(r.ncmp, strncmpU16(units(r.a).data(), units(r.b).data(), r.n));
    }
}

TEST(Searches, NamedCases)
{
    const Units s = units(u"abcabc");
    // The terminator counts as part of the string, so looking for 0 finds index 6 from either
    // direction.
    EXPECT_EQ(s.data() + 6, strchrU16(s.data(), 0));
    EXPECT_EQ(s.data() + 6, strrchrU16(s.data(), 0));
    EXPECT_EQ(s.data() + 1, strchrU16(s.data(), 0x10062));  // c taken as a unit: 'b'
    EXPECT_EQ(s.data() + 4, strrchrU16(s.data(), 'b'));
    EXPECT_EQ(nullptr, strchrU16(s.data(), 'z'));
    EXPECT_EQ(nullptr, strrchrU16(s.data(), 'z'));
    // Empty sets and needles: an empty needle matches at the start, an empty accept set spans
    // nothing, and an empty reject set spans the whole string.
    EXPECT_EQ(s.data(), strstrU16(s.data(), units(u"").data()));
    EXPECT_EQ(0u, strspnU16(units(u"").data(), units(u"a").data()));
    EXPECT_EQ(0u, strspnU16(s.data(), units(u"").data()));
    EXPECT_EQ(6u, strcspnU16(s.data(), units(u"").data()));
    EXPECT_EQ(nullptr, strpbrkU16(s.data(), units(u"").data()));
}

// Each search against glibc's wide functions over random strings from a
// small alphabet (units above 0x7FFF included, so that signed reads show).
TEST(Searches, EqualGlibcWideFunctions)
{
    // Zero must stay out of this list, or a string would end early. So few letters make matches
    // and repeats frequent.
    const char16_t alphabet[] = {u'a', u'b', u'c', 0x00E9, 0x8001, 0xFFFF};
    // The fixed seed makes each run use the same strings, so the index printed on failure leads
    // back to the same case.
    std::mt19937 rng(11);
    auto make = [&](std::size_t maxLen) {
        std::u16string s(rng() % (maxLen + 1), u'a');
        for (char16_t& c : s)
            c = alphabet[rng() % std::size(alphabet)];
        return s;
    };
    auto wide = [](const std::u16string& s) { return std::wstring(s.begin(), s.end()); };
    for (int i = 0; i < 3000; ++i) {
        const std::u16string a = make(12), b = make(3);
        const Units ua = units(a.c_str()), ub = units(b.c_str());
        const std::wstring wa = wide(a), wb = wide(b);
        // The two results point into different buffers, so they are compared as offsets, with -1
        // for not found.
        auto at = [&](const QOR_UTF16* p) { return p ? p - ua.data() : -1; };
        auto wat = [&](const wchar_t* p) { return p ? p - wa.c_str() : -1; };
        ASSERT_EQ(wcsspn(wa.c_str(), wb.c_str()), strspnU16(ua.data(), ub.data())) << i;
        ASSERT_EQ(wcscspn(wa.c_str(), wb.c_str()), strcspnU16(ua.data(), ub.data())) << i;
        ASSERT_EQ(wat(wcspbrk(wa.c_str(), wb.c_str())), at(strpbrkU16(ua.data(), ub.data()))) << i;
        ASSERT_EQ(wat(wcsstr(wa.c_str(), wb.c_str())), at(strstrU16(ua.data(), ub.data()))) << i;
        // An empty b turns this into a search for the terminator.
        const wchar_t c = b.empty() ? 0 : wb[0];
        ASSERT_EQ(wat(wcschr(wa.c_str(), c)), at(strchrU16(ua.data(), c))) << i;
        ASSERT_EQ(wat(wcsrchr(wa.c_str(), c)), at(strrchrU16(ua.data(), c))) << i;
        const int wc = wcscmp(wa.c_str(), wb.c_str());
        const int uc = strcmpU16(ua.data(), ub.data());
        // Only signs are compared, since wcscmp promises no particular magnitude.
        ASSERT_EQ((wc > 0) - (wc < 0), (uc > 0) - (uc < 0)) << i;
        // Ranges from 0 to 4 while b has at most 3 units, so n also goes past the end of b.
        const std::size_t n = rng() % 5;
        const int wn = wcsncmp(wa.c_str(), wb.c_str(), n);
        const int un = strncmpU16(ua.data(), ub.data(), n);
        ASSERT_EQ((wn > 0) - (wn < 0), (un > 0) - (un < 0)) << i;
    }
}

TEST(Tokens, ReentrantFormsEndWithEinvalAfterTheLastToken)
{
    Units s = units(u"a,b");
    const Units comma = units(u",");
    QOR_UTF16* save = nullptr;
    QOR_UTF16* t = strtok_rU16(s.data(), comma.data(), &save);
    EXPECT_EQ(u"a", text(t));
    // The comma at index 1 became the terminator of "a", and the saved position is the unit after
    // it.
    EXPECT_EQ(s.data() + 2, save);
    t = strtok_rU16(nullptr, comma.data(), &save);
    EXPECT_EQ(u"b", text(t));
    // The last token ran to the end of the string, so the saved pointer becomes null. That null is
    // what makes the next call return null with EINVAL.
    EXPECT_EQ(nullptr, save);
    // Cleared first so that EINVAL can only come from the next call.
    errno = 0;
    EXPECT_EQ(nullptr, strtok_rU16(nullptr, comma.data(), &save));
    EXPECT_EQ(EINVAL, errno);

    // Leading, repeated and trailing delimiters, against glibc's strtok_r.
    const char* inputs[] = {",,a,,bc;d,;", "abc", ";;;", "", "a", ",a,"};
    for (const char* in : inputs) {
        // Tokenizing writes terminators into its input, so each of the three calls works on its
        // own copy.
        std::string ours = in, theirs = in;
        Units wide = widen(ours + '\0');
        const Units delim = units(u",;");
        char* sp = nullptr;
        char* gp = nullptr;
        QOR_UTF16* wp = nullptr;
        char* a = strtok_rRFB(&ours[0], ",;", &sp);
        char* g = strtok_r(&theirs[0], ",;", &gp);
        QOR_UTF16* w = strtok_rU16(wide.data(), delim.data(), &wp);
        // glibc decides the number of tokens: ",,a,,bc;d,;" gives "a", "bc" and "d", and runs of
        // delimiters yield no empty tokens.
        while (g != nullptr) {
            // These stop the test, because text() below would read through a null pointer.
            ASSERT_NE(nullptr, a) << in;
            ASSERT_NE(nullptr, w) << in;
            EXPECT_STREQ(g, a) << in;
            const Units wg = widen(g);
            EXPECT_EQ(std::u16string(wg.begin(), wg.end()), text(w)) << in;
            a = strtok_rRFB(nullptr, ",;", &sp);
            g = strtok_r(nullptr, ",;", &gp);
            w = strtok_rU16(nullptr, delim.data(), &wp);
        }
        EXPECT_EQ(nullptr, a) << in;
        EXPECT_EQ(nullptr, w) << in;
        // The saved pointers end up null even for inputs without a token, such as ";;;" and the
        // empty string. glibc's own gp is not compared.
        EXPECT_EQ(nullptr, sp) << in;
        EXPECT_EQ(nullptr, wp) << in;
        errno = 0;
        EXPECT_EQ(nullptr, strtok_rRFB(nullptr, ",;", &sp));
        EXPECT_EQ(EINVAL, errno);
    }
}

// strtokU16 keeps its position between calls, so these calls depend on their order, and passing a
// new string starts over. Repeated calls after the end must go on returning null.
TEST(Tokens, ProcessWideFormKeepsReturningNull)
{
    Units s = units(u"a,b");
    const Units comma = units(u",");
    EXPECT_EQ(u"a", text(strtokU16(s.data(), comma.data())));
    EXPECT_EQ(u"b", text(strtokU16(nullptr, comma.data())));
    EXPECT_EQ(nullptr, strtokU16(nullptr, comma.data()));
    EXPECT_EQ(nullptr, strtokU16(nullptr, comma.data()));

    // Here a delimiter follows the last token, so the end is found by skipping delimiters and not
    // by a token that reaches the terminator.
    Units t = units(u";x;;y;");
    const Units semi = units(u";");
    EXPECT_EQ(u"x", text(strtokU16(t.data(), semi.data())));
    EXPECT_EQ(u"y", text(strtokU16(nullptr, semi.data())));
    EXPECT_EQ(nullptr, strtokU16(nullptr, semi.data()));
    EXPECT_EQ(nullptr, strtokU16(nullptr, semi.data()));
}

TEST(Duplicate, CopiesWithTerminator)
{
    const Units s = units(u"\xE9t\xE9");
    QOR_UTF16* d = strdupU16(s.data());
    ASSERT_NE(nullptr, d);
    // Four units are three characters and the terminator, so the copied terminator is compared as
    // well.
    EXPECT_EQ(s, Units(d, d + 4));
    // The caller owns the copy and releases it with free, also when the string is empty.
    std::free(d);
    d = strdupU16(units(u"").data());
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(0, d[0]);
    std::free(d);
}

} // namespace
