// Editing, comparing and searching members of kub::basic_string: own-text
// sources, null texts, the null empty view as a source, the error rows with
// their lines, compare and find; the traits on empty ranges at null.
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/counting_allocator.h"
#include "string_test_util.h"

using namespace string_test;
using test_support::CountingAllocator;

namespace {

// Runs single edits, comparisons and searches and checks them against results written out by hand.
// A table row pairs a label with an action; the loop sets the label with SCOPED_TRACE, so a
// failure names its row, then calls the action and checks what it left behind. The walk templates
// do the same for char and wchar_t, with units() turning the plain literals into either width.
// Error rows go through raises() with the expected number, position and length.
struct OpRow {
    const char* what;
    const char* start;
    std::function<void(kub::string&)> op;
    const char* result;
};

TEST(StringOps, OwnTextSourcesAreUsedByPosition)
{
    // A source inside the string must deliver the units it held before the edit. Inserting 3 own
    // units from 1 at 2 in "abcdef" splits the source, as 'b' stays while 'c' and 'd' move up, yet
    // "bcd" must arrive whole: "abbcdcdef". A count beyond the own text is cut: 100 units from 2
    // of ten give eight. The last row grows from 49 units, which fit inline, to 98, which do not.
    const OpRow rows[] = {
        {"append self doubles", "abc", [](kub::string& s) { s.append(s); }, "abcabc"},
        {"append 100 own units at 2", "0123456789", [](kub::string& s) { s.append(s.data() + 2, 100); }, "012345678923456789"},
        {"assign 2 own units at 3", "0123456789", [](kub::string& s) { s.assign(s.data() + 3, 2); }, "34"},
        {"insert self at 2", "abcd", [](kub::string& s) { s.insert(2, s); }, "ababcdcd"},
        {"replace [1,3) by own first 4", "abcd", [](kub::string& s) { s.replace(1, 2, s, 0, 4); }, "aabcdd"},
        {"replace [1,3) by own pointer", "abcd", [](kub::string& s) { s.replace(1, 2, s.data(), 4); }, "aabcdd"},
        {"replace shrinking from own tail", "abcdef", [](kub::string& s) { s.replace(0, 4, s, 3, 2); }, "deef"},
        {"insert own pointer past pos", "abcdef", [](kub::string& s) { s.insert(1, s.data() + 3, 3); }, "adefbcdef"},
        {"insert own straddling pos", "abcdef", [](kub::string& s) { s.insert(2, s.data() + 1, 3); }, "abbcdcdef"},
        {"assign own substring", "abcdef", [](kub::string& s) { s.assign(s, 2, 3); }, "cde"},
        {"substr into itself", "abcdef", [](kub::string& s) { s.substr(s, 1, 2); }, "bc"},
        {"append own substring", "abcdef", [](kub::string& s) { s.append(s, 4, 100); }, "abcdefef"},
        {"append own range", "abc", [](kub::string& s) {
             const char* p = s.data();
             s.append(p, p + 3);
         }, "abcabc"},
        {"growing self append keeps text", "0123456789012345678901234567890123456789012345678",
         [](kub::string& s) { s.append(s.data(), 49); }, "01234567890123456789012345678901234567890123456780123456789012345678901234567890123456789012345678"},
    };
    for (const OpRow& r : rows) {
        SCOPED_TRACE(r.what);
        CountingAllocator a;
        {
            // The string ends with this block, so the allocator check after it sees its memory
            // returned.
            kub::string s(r.start, a);
            r.op(s);
            EXPECT_EQ(text_of(s), r.result);
            EXPECT_EQ(s.data()[s.size()], '\0');
        }
        EXPECT_TRUE(a.expect_all_returned());
    }
}

TEST(StringOps, NullTextsAndSmallEdges)
{
    const char* null_text = nullptr;
    // A null text counts as an empty one: appending it leaves "abc", assigning it leaves nothing.
    // A position equal to the length is legal, so erase(3) on "abc" removes nothing and inserting
    // at data() + 3 appends.
    const OpRow rows[] = {
        {"append null", "abc", [&](kub::string& s) { s.append(null_text); }, "abc"},
        {"+= null", "abc", [&](kub::string& s) { s += null_text; }, "abc"},
        {"assign null", "abc", [&](kub::string& s) { s.assign(null_text); }, ""},
        {"= null", "abc", [&](kub::string& s) { s = null_text; }, ""},
        {"insert null", "abc", [&](kub::string& s) { s.insert(1, null_text); }, "abc"},
        {"erase at length", "abc", [](kub::string& s) { s.erase(3); }, "abc"},
        {"erase middle", "abcdef", [](kub::string& s) { s.erase(1, 2); }, "adef"},
        {"erase pointer", "abcdef", [](kub::string& s) { s.erase(s.data() + 1); }, "acdef"},
        {"erase range", "abcdef", [](kub::string& s) { s.erase(s.data() + 1, s.data() + 4); }, "aef"},
        {"insert char one past the end appends", "abc",
         [](kub::string& s) { s.insert(static_cast<const kub::string&>(s).data() + 3, 'x'); }, "abcx"},
        {"push_back", "ab", [](kub::string& s) { s.push_back('c'); }, "abc"},
        {"resize 6 to 3", "abcdef", [](kub::string& s) { s.resize(3); }, "abc"},
        {"resize 2 to 5 with fill", "ab", [](kub::string& s) { s.resize(5, 'z'); }, "abzzz"},
        {"replace by fill", "abcdef", [](kub::string& s) { s.replace(1, 3, 5, '-'); }, "a-----ef"},
        {"range replace by empty erases", "abcdef",
         [](kub::string& s) {
             const char* p = static_cast<const kub::string&>(s).data();
             // The source range [p, p) is empty, so units 1 and 2 go and nothing takes their
             // place.
             s.replace(p + 1, p + 3, p, p);
         },
         "adef"},
        {"range replace to the end", "abcdef",
         [](kub::string& s) {
             const char* p = static_cast<const kub::string&>(s).data();
             s.replace(p + 4, p + 6, "XYZ");
         },
         "abcdXYZ"},
        {"replace_all", "banana", [](kub::string& s) { EXPECT_EQ(s.replace_all('a', 'o'), 3u); }, "bonono"},
        {"erase_all", "banana", [](kub::string& s) { EXPECT_EQ(s.erase_all('a'), 3u); }, "bnn"},
        {"assign fill", "x", [](kub::string& s) { s.assign(4, 'k'); }, "kkkk"},
        {"assign zero fill empties", "xyz", [](kub::string& s) { s.assign(0, 'k'); }, ""},
    };
    for (const OpRow& r : rows) {
        SCOPED_TRACE(r.what);
        CountingAllocator a;
        kub::string s(r.start, a);
        r.op(s);
        EXPECT_EQ(text_of(s), r.result);
    }
}

// A pointer the compiler cannot see through, so that a null one reaches the
// calls as it would at run time.
template <class CharT>
CharT* opaque_ptr(CharT* p)
{
    // A volatile object must really be read back, so the compiler cannot carry a known null over
    // to the result.
    CharT* volatile x = p;
    return x;
}

template <class CharT>
std::basic_string<CharT> units(const char* text)
{
    // Each char is converted on its own, which keeps ASCII literals the same text in both widths.
    return std::basic_string<CharT>(text, text + std::strlen(text));
}

// A count of 0 touches no pointer: each traits function takes a null pointer
// with it, on either side, and answers as for any empty range.
template <class CharT>
void walk_traits_at_null()
{
    typedef kub::char_traits<CharT> T;
    CharT* const none = opaque_ptr<CharT>(nullptr);
    const size_t zero = opaque(0);
    // The non-null side of the calls. The loop checks it for "ab" after every row, so an unwanted
    // write shows up under the row that made it.
    CharT buf[3] = {CharT('a'), CharT('b'), CharT()};
    struct Row {
        const char* what;
        std::function<void()> check;
    };
    // assign, copy and move return their destination, so the expected answer is the first
    // argument, null or not.
    const Row rows[] = {
        {"assign at null", [&] { EXPECT_EQ(T::assign(none, zero, CharT('x')), none); }},
        {"copy null to null", [&] { EXPECT_EQ(T::copy(none, none, zero), none); }},
        {"copy from null", [&] { EXPECT_EQ(T::copy(buf, none, zero), buf); }},
        {"copy to null", [&] { EXPECT_EQ(T::copy(none, buf, zero), none); }},
        {"move null to null", [&] { EXPECT_EQ(T::move(none, none, zero), none); }},
        {"move from null", [&] { EXPECT_EQ(T::move(buf, none, zero), buf); }},
        {"move to null", [&] { EXPECT_EQ(T::move(none, buf, zero), none); }},
        {"find in null", [&] { EXPECT_EQ(T::find(none, zero, CharT()), nullptr); }},
        {"compare null with null", [&] { EXPECT_EQ(T::compare(none, none, zero), 0); }},
        {"compare null with text", [&] { EXPECT_EQ(T::compare(none, buf, zero), 0); }},
        {"compare text with null", [&] { EXPECT_EQ(T::compare(buf, none, zero), 0); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.check();
        EXPECT_EQ(std::basic_string<CharT>(buf), units<CharT>("ab"));
    }
}

TEST(CharTraits, EmptyRangesAtNullTouchNoPointer)
{
    walk_traits_at_null<char>();
    walk_traits_at_null<wchar_t>();
}

// c_str(nullptr, 0) is an empty view whose data() is null: every member that
// takes it as a source answers as for any empty string.
template <class CharT>
void walk_null_empty_view()
{
    typedef kub::basic_string<CharT> S;
    const S none(S::c_str(static_cast<const CharT*>(nullptr), 0));
    // The rest tests the null case only if the view really keeps its null pointer. A failed ASSERT
    // leaves this function, not the calling test.
    ASSERT_EQ(none.data(), nullptr);
    ASSERT_TRUE(none.rvalue());
    const size_t npos = S::npos;
    CountingAllocator a;
    {
        // Copies made with an allocator are ordinary strings, not views. Their empty text lies at
        // the very start of the object, so c_str() equals the object's address and nothing is
        // requested.
        S copy(none, a);
        S part(none, 0, npos, a);
        for (const S* c : {&copy, &part}) {
            EXPECT_FALSE(c->rvalue());
            EXPECT_EQ(c->size(), 0u);
            EXPECT_EQ(static_cast<const void*>(c->c_str()), static_cast<const void*>(c));
            EXPECT_EQ(*c->c_str(), CharT());
        }
        EXPECT_EQ(a.requests(), 0u);
    }

    struct Row {
        const char* what;
        std::function<void(S&)> op;
        const char* result;
    };
    // Each result follows from the source being empty: putting it in place of one unit at 1 turns
    // "abc" into "ac", and npos as its count comes down to 0 units.
    const Row rows[] = {
        {"= view", [&](S& s) { s = none; }, ""},
        {"= c_str(nullptr, 0)", [](S& s) { s = S::c_str(static_cast<const CharT*>(nullptr), 0); }, ""},
        {"assign", [&](S& s) { s.assign(none); }, ""},
        {"assign substring", [&](S& s) { s.assign(none, 0, npos); }, ""},
        {"append", [&](S& s) { s.append(none); }, "abc"},
        {"+=", [&](S& s) { s += none; }, "abc"},
        {"append substring", [&](S& s) { s.append(none, 0, npos); }, "abc"},
        {"insert", [&](S& s) { s.insert(1, none); }, "abc"},
        {"replace", [&](S& s) { s.replace(1, 1, none); }, "ac"},
        {"range replace", [&](S& s) {
             const CharT* p = static_cast<const S&>(s).data();
             s.replace(p + 1, p + 2, none);
         }, "ac"},
        {"sum", [&](S& s) {
             const S t(s, a);
             s = none + t + none;
         }, "abc"},
        {"compare and search", [&](S& s) {
             // The longer text is the greater one, hence 1 and -1. An empty pattern is found at 0
             // by find and at the length, 3, by rfind.
             EXPECT_EQ(s.compare(none), 1);
             EXPECT_EQ(none.compare(s), -1);
             EXPECT_EQ(none.compare(none), 0);
             EXPECT_FALSE(s.equal(none));
             EXPECT_TRUE(none.equal(S(a)));
             EXPECT_EQ(s.find(none), 0u);
             EXPECT_EQ(s.rfind(none), 3u);
             EXPECT_EQ(none.find(s), npos);
             EXPECT_EQ(none.find(CharT('a')), npos);
             EXPECT_EQ(none.rfind(CharT('a')), npos);
             EXPECT_EQ(s.find_first_of(none), npos);
             EXPECT_EQ(none.find_first_of(s), npos);
             EXPECT_EQ(none.find_last_not_of(s), npos);
         }, "abc"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        S s(units<CharT>("abc").c_str(), a);
        r.op(s);
        // Taking text from the view must not make the target a view as well, since views refuse
        // edits.
        EXPECT_FALSE(s.rvalue());
        EXPECT_EQ(text_of(s), units<CharT>(r.result));
    }
    EXPECT_TRUE(a.expect_all_returned());
}

TEST(StringOps, NullEmptyViewIsAnEmptySource)
{
    walk_null_empty_view<char>();
    walk_null_empty_view<wchar_t>();
}

TEST(StringOps, AppendToEmptySharesTheSourceBlock)
{
    CountingAllocator a;
    kub::string y(letters<char>(60).c_str(), a);
    kub::string e(a);
    // An empty string on the same allocator joins the block of 60 units, and the count goes to 2.
    // The 40 units further down fit inline, so f keeps them inside itself.
    e.append(y);
    EXPECT_EQ(e.data(), y.data());
    EXPECT_EQ(block_count(y), 2u);
    kub::string y40(letters<char>(40).c_str(), a);
    kub::string f(a);
    f += y40;
    EXPECT_EQ(static_cast<const void*>(f.data()), static_cast<const void*>(&f));
}

TEST(StringOps, SubstrKeepsTheDestinationAllocator)
{
    CountingAllocator a, b;
    kub::string s("abcde", a);
    kub::string d(b);
    // The count 100 is cut to the three units from position 2 on. d takes the text but stays on b,
    // though the source is on a.
    s.substr(d, 2, 100);
    EXPECT_EQ(text_of(d), "cde");
    EXPECT_EQ(&d.get_allocator(), &b);
    EXPECT_TRUE(raises([&] { s.substr(d, 6, 1); }, range_at(1524, 6, 5)));
}

// Positions past the end: class, number, arguments and line; the string is unchanged.
TEST(StringErrors, PositionRowsRaiseWithTheirLines)
{
    CountingAllocator a;
    kub::string s("abcde", a);
    kub::string src("xyz", a);
    const char* p = static_cast<const kub::string&>(s).data();
    struct Row {
        const char* what;
        std::function<void()> op;
        Expected x;
    };
    // The last two numbers are the bad position and the length of the string it was meant for: 5
    // for s, 3 for src. A range that ends before it starts is reported by its length, so [p + 1,
    // p) gives -1.
    const Row rows[] = {
        {"erase length + 1", [&] { s.erase(6); }, range_at(1473, 6, 5)},
        {"assign substring", [&] { s.assign(src, 4, 1); }, range_at(1524, 4, 3)},
        {"append substring", [&] { s.append(src, 4, 1); }, range_at(1615, 4, 3)},
        {"insert string", [&] { s.insert(7, src); }, range_at(1671, 7, 5)},
        {"insert pointer", [&] { s.insert(9, "q"); }, range_at(1671, 9, 5)},
        {"insert source pos", [&] { s.insert(1, src, 5, 1); }, range_at(1671, 5, 3)},
        {"insert fill", [&] { s.insert(size_t(8), 2, 'c'); }, range_at(1709, 8, 5)},
        {"insert char two past the end", [&] { s.insert(p + 7, 'c'); }, range_at(1721, 7, 5)},
        {"replace pos", [&] { s.replace(6, 1, src); }, range_at(1743, 6, 5)},
        {"replace pos2", [&] { s.replace(1, 1, src, 4, 1); }, range_at(1744, 4, 3)},
        {"replace fill", [&] { s.replace(6, 1, 2, 'c'); }, range_at(1781, 6, 5)},
        {"range start", [&] { s.replace(p + 6, p + 7, "ab"); }, range_at(1816, 6, 5)},
        {"range length", [&] { s.replace(p + 1, p, "ab"); }, range_at(1817, -1, 5)},
        {"compare pos", [&] { s.compare(6, 1, "a"); }, range_at(2144, 6, 5)},
        {"compare pos2", [&] { s.compare(0, 1, src, 4, 1); }, range_at(2144, 4, 3)},
        {"substr", [&] { kub::string d(a); s.substr(d, 6); }, range_at(1524, 6, 5)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(raises(r.op, r.x));
        // One string serves all rows, so a row that changed it would spoil those after it.
        EXPECT_EQ(text_of(s), "abcde");
    }
}

// A view given a bad position reports the view: R runs before P.
TEST(StringErrors, ReadOnlyCheckComesFirst)
{
    // "view" has four units, so 99 is a bad position too. A writable string reports that with 1473
    // and 1615; the view must be refused before, with 1472 and 1613.
    kub::string v(kub::string::c_str("view"));
    EXPECT_TRUE(raises([&] { v.erase(99); }, rvalue_at(1472, "view")));
    EXPECT_TRUE(raises([&] { v.append(v, 99, 1); }, rvalue_at(1613, "view")));
}

// The length check of a substring append runs on the clamped count, so npos
// works on an empty string as on a non-empty one.
TEST(StringErrors, SourceCountIsClampedBeforeTheLengthCheck)
{
    CountingAllocator a;
    kub::string src("abc", a);
    kub::string::size_type npos = kub::string::npos;
    // From position 1 of "abc", npos comes down to the two units "bc", for an empty target and for
    // "xy" alike.
    for (const char* start : {"", "xy"}) {
        SCOPED_TRACE(start);
        kub::string s(start, a);
        s.append(src, 1, npos);
        EXPECT_EQ(text_of(s), std::string(start) + "bc");
        kub::string t(start, a);
        t.insert(0, src, 1, npos);
        EXPECT_EQ(text_of(t), std::string("bc") + start);
        kub::string u(start, a);
        // Both counts are cut: the first to the whole of u, the second to the one unit from
        // position 2, so only "c" is left.
        u.replace(0, npos, src, 2, npos);
        EXPECT_EQ(text_of(u), "c");
    }
    kub::string e(a);
    // Cutting the count does not excuse the start: 4 is past the three units of src.
    EXPECT_TRUE(raises([&] { e.append(src, 4, npos); }, range_at(1615, 4, 3)));
}

TEST(StringCompare, OrderAndEquality)
{
    CountingAllocator a;
    struct Row {
        std::string l, r;
        int result;
    };
    // Narrow units compare as unsigned, so "\xE9" (233) is above "a" (97), where a signed char
    // would be below it. The first differing unit decides before the length does: "b" is above
    // "abc".
    const Row rows[] = {
        {"a", "\xE9", -1}, {"\xE9", "a", 1}, {"abc", "abcd", -1}, {"abcd", "abc", 1},
        {"abc", "abc", 0}, {"", "", 0},      {"", "a", -1},       {"b", "abc", 1},
    };
    for (const Row& r : rows) {
        kub::string l(r.l.c_str(), a), rr(r.r.c_str(), a);
        EXPECT_EQ(l.compare(rr), r.result) << r.l << " vs " << r.r;
        EXPECT_EQ(l.compare(r.r.c_str()), r.result);
        EXPECT_EQ(l.equal(rr), r.result == 0);
        EXPECT_EQ(l.equal(r.r.c_str()), r.result == 0);
    }
    kub::string s("hello world", a);
    EXPECT_EQ(s.compare(6, 5, "world"), 0);
    // 100 is cut to the five units left from 6. In the next check "hello" is below "help" at index
    // 3, 'l' against 'p', though it is longer.
    EXPECT_EQ(s.compare(6, 100, "world", 5), 0);
    EXPECT_EQ(s.compare(0, 5, "help", 4), -1);
    EXPECT_TRUE(s.equal(6, 5, kub::string("xworldx", a), 1, 5));
    EXPECT_FALSE(s.equal(6, 5, "worl"));
    EXPECT_EQ(s.compare(static_cast<const char*>(nullptr)), 1);

    kub::wstring w1(L"abc", a), w2(L"abd", a);
    // Wide compare gives the very value of wmemcmp, so it is not assumed to be -1 and the sign is
    // checked separately.
    EXPECT_EQ(w1.compare(w2), wmemcmp(L"abc", L"abd", 3));
    EXPECT_LT(w1.compare(w2), 0);
    // wchar_t is signed: a negative unit orders below a positive one.
    const wchar_t neg[] = {wchar_t(-5), 0};
    kub::wstring wn(neg, a);
    EXPECT_EQ(wn.compare(w1) < 0, wmemcmp(neg, L"abc", 1) < 0);
}

TEST(StringFind, EmptyPatternsPositionsAndSets)
{
    CountingAllocator a;
    kub::string s5("abcab", a), s4("abca", a);
    // An empty pattern still matches at the length, so 5 in "abcab" gives 5, while 5 in "abca" is
    // past the end and gives npos.
    EXPECT_EQ(s5.find("", 5), 5u);
    EXPECT_EQ(s4.find("", 5), kub::string::npos);
    EXPECT_EQ(s5.find('a', 5), kub::string::npos);
    EXPECT_EQ(s5.find("ab", 1), 3u);
    EXPECT_EQ(s5.find("abx"), kub::string::npos);
    EXPECT_EQ(s5.find(static_cast<const char*>(nullptr), 2), 2u);
    EXPECT_EQ(s5.rfind("ab"), 3u);
    // The position limits where a match starts, not where it ends: from 2 the match at 0 counts
    // and the one at 3 does not.
    EXPECT_EQ(s5.rfind("ab", 2), 0u);
    EXPECT_EQ(s5.rfind('c'), 2u);
    EXPECT_EQ(s5.rfind(""), 5u);
    EXPECT_EQ(s5.find_first_of("cb"), 1u);
    EXPECT_EQ(s5.find_last_of("ca"), 3u);
    EXPECT_EQ(s5.find_first_not_of("ab"), 2u);
    EXPECT_EQ(s5.find_last_not_of("b"), 3u);
    EXPECT_EQ(s5.find_first_of(""), kub::string::npos);
    // No unit belongs to an empty set, so the last one, index 4, already qualifies.
    EXPECT_EQ(s5.find_last_not_of(""), 4u);
    // The zeros give EXPECT_STREQ its terminator. Only three units are left from 2, so the count
    // 10 is cut to 3.
    char buf[8] = {};
    EXPECT_EQ(s5.copy(buf, 10, 2), 3u);
    EXPECT_STREQ(buf, "cab");
}

}  // namespace
