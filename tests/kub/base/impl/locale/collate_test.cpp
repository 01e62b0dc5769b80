// Classic collation (unit order, sort keys, hashes) and the one-byte code
// conversions, reached through the classic locale.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/counting_allocator.h"
#include "kub/base/codecvt"
#include "kub/base/collate"
#include "locale_test_util.h"

using kub::codecvt_base;
using kub::locale;

namespace {

// Each call looks the facet up again and returns a reference to the object the locale itself
// holds, which is why the slot test can compare addresses.
const kub::collate<char>& NarrowCollate() { return kub::use_facet<kub::collate<char> >(locale::classic()); }
const kub::collate<wchar_t>& WideCollate() { return kub::use_facet<kub::collate<wchar_t> >(locale::classic()); }

typedef kub::codecvt<char, char, __mbstate_t> NarrowCvt;
typedef kub::codecvt<wchar_t, char, __mbstate_t> WideCvt;

// Passing pointer and size keeps an embedded zero inside the range, so "a\0b" and "a\0c" are
// compared over all three units.
int Compare(const std::string& a, const std::string& b)
{
    return NarrowCollate().compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

int WCompare(const std::wstring& a, const std::wstring& b)
{
    return WideCollate().compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

TEST(Collate, ClassicLocaleHoldsThemInTheirSlots)
{
    // Addresses are compared, not behaviour: a second facet of the same type elsewhere would fail.
    // Each wide facet sits 13 slots after its narrow twin, 1 and 14, 3 and 16.
    kub::impl::Locale* body = kub::locale_test_access::body(locale::classic());
    EXPECT_EQ(body->slot(1), &NarrowCollate());
    EXPECT_EQ(body->slot(14), &WideCollate());
    EXPECT_EQ(body->slot(3), &kub::use_facet<NarrowCvt>(locale::classic()));
    EXPECT_EQ(body->slot(16), &kub::use_facet<WideCvt>(locale::classic()));
}

TEST(Collate, CompareIsThreeWayInUnitOrder)
{
    struct Row {
        std::string a, b;
        int expected;
    };
    // The rows with bytes above 0x7F pin unsigned order: 0xE9 is 233 and follows 'z' at 122, while
    // as a signed char it would be -23 and come first. The explicit length 3 is needed because
    // construction from a plain literal stops at the first zero.
    const Row rows[] = {
        {"abc", "abd", -1}, {"abc", "ab", 1},  {"", "", 0},         {"", "a", -1},
        {"abc", "abc", 0},  {"b", "abc", 1},   {"\xE9", "z", 1},     {"z", "\xE9", -1},
        {"\x7F", "\x80", -1}, {std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, Compare(r.a, r.b)) << r.a << " / " << r.b;
}

// glibc's strcmp orders bytes as unsigned, as strcoll does in the C locale.
TEST(Collate, NarrowOrderAgreesWithStrcmp)
{
    // The fixed seed makes a failure repeatable. Bytes start at 1 because strcmp stops at a zero,
    // while Compare runs to the end of the range.
    std::mt19937 gen(20261217);
    std::uniform_int_distribution<int> len(0, 4), byte(1, 255), pick(0, 3);
    const char alphabet[] = {'a', 'b', '\x7F', '\xE9'};
    for (int n = 0; n < 2000; ++n) {
        std::string a, b;
        // Odd rounds draw from four letters, so equal strings and shared prefixes turn up often;
        // even rounds cover the whole byte range.
        for (int k = len(gen); k > 0; --k)
            a += n % 2 ? alphabet[pick(gen)] : char(byte(gen));
        for (int k = len(gen); k > 0; --k)
            b += n % 2 ? alphabet[pick(gen)] : char(byte(gen));
        // strcmp promises only a sign, so its result is folded to -1, 0 or 1 before the exact
        // comparison.
        const int c = strcmp(a.c_str(), b.c_str());
        EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, Compare(a, b)) << a << " / " << b;
    }
}

TEST(Collate, WideCompareIsSigned)
{
    struct Row {
        std::wstring a, b;
        int expected;
    };
    // wchar_t(-1) sorts below 'a' only if units compare as signed. 0x10000 has zero in its low 16
    // bits, so a comparison cut to 16 bits would put it below 0xFF.
    const Row rows[] = {
        {L"abc", L"abd", -1},
        {L"abc", L"ab", 1},
        {std::wstring(1, wchar_t(-1)), L"a", -1},
        {std::wstring(1, wchar_t(0x10000)), L"\xFF", 1},
        {L"", L"", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, WCompare(r.a, r.b));
}

TEST(Collate, HashIsFiveTimesPlusUnitModulo32Bits)
{
    struct Row {
        std::string text;
        unsigned long expected;
    };
    // The hash starts at 0 and takes h * 5 + unit: "ab" gives 97, then 97 * 5 + 98 = 583. The byte
    // 0xFF must count as 255, not as -1.
    const Row rows[] = {
        {"", 0},
        {"ab", 583},
        {"\xFF", 255},
        // Wraps modulo 2^32 (value from Python's unbounded integers).
        {"zzzzzzzzzzzzzzzz", 2481082464UL},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, static_cast<unsigned long>(
                                  NarrowCollate().hash(r.text.data(), r.text.data() + r.text.size())))
            << r.text;
    const wchar_t wide[] = {L'a', L'b'};
    EXPECT_EQ(583, WideCollate().hash(wide, wide + 2));
    // A wide unit keeps its sign, so 0 * 5 - 1 comes back as -1, unlike the narrow 0xFF above.
    const wchar_t negative[] = {wchar_t(-1)};
    EXPECT_EQ(-1, WideCollate().hash(negative, negative + 1));
}

TEST(Collate, TransformCopiesTheRangeWithTheOutputsAllocator)
{
    // Declared ahead of both strings so that it outlives them, as they refer to this very object.
    test_support::CountingAllocator counting;
    kub::basic_string<char> out("previous text", counting);
    const std::string longer(80, 'k');
    NarrowCollate().transform(out, longer.data(), longer.data() + longer.size());
    EXPECT_EQ(longer, std::string(out.c_str(), out.size()));
    EXPECT_EQ(&counting, &out.get_allocator());
    EXPECT_GE(counting.requests(), 1u) << "the key is built with out's allocator";

    // An empty range must clear the 80 characters left by the previous call, not leave them in
    // place.
    NarrowCollate().transform(out, longer.data(), longer.data());
    EXPECT_TRUE(out.empty());

    kub::basic_string<wchar_t> wout(counting);
    const wchar_t text[] = {L'x', wchar_t(0x3B1)};
    WideCollate().transform(wout, text, text + 2);
    ASSERT_EQ(2u, wout.size());
    EXPECT_EQ(wchar_t(0x3B1), wout[1]);
}

TEST(Codecvt, NarrowFormConvertsNothing)
{
    const NarrowCvt& cvt = kub::use_facet<NarrowCvt>(locale::classic());
    __mbstate_t st = __mbstate_t();
    const char from[] = "abc";
    char to[4];
    // The next pointers start as null and are reset between calls, so each equality shows that
    // this call set them.
    const char* from_next = nullptr;
    char* to_next = nullptr;
    EXPECT_EQ(codecvt_base::noconv, cvt.out(st, from, from + 3, from_next, to, to + 4, to_next));
    EXPECT_EQ(from, from_next);
    EXPECT_EQ(to, to_next);
    from_next = nullptr;
    to_next = nullptr;
    EXPECT_EQ(codecvt_base::noconv, cvt.in(st, from, from + 3, from_next, to, to + 4, to_next));
    EXPECT_EQ(from, from_next);
    EXPECT_EQ(to, to_next);
    to_next = nullptr;
    EXPECT_EQ(codecvt_base::noconv, cvt.unshift(st, to, to + 4, to_next));
    EXPECT_EQ(to, to_next);
}

TEST(Codecvt, WideFormStopsAtTheShorterSideOrAtACharacterWithoutAByte)
{
    const WideCvt& cvt = kub::use_facet<WideCvt>(locale::classic());
    __mbstate_t st = __mbstate_t();
    // One character makes one byte, so the length of expected also tells how many characters must
    // have been consumed.
    struct Row {
        std::wstring from;
        size_t room;
        codecvt_base::result result;
        std::string expected;
    };
    // Characters outside 0-255 once lost their upper bits with ok reported.
    const Row rows[] = {
        {std::wstring(1, wchar_t(0x141)), 4, codecvt_base::error, ""},
        {std::wstring(L"ab") + wchar_t(0x100) + L"c", 8, codecvt_base::error, "ab"},
        {std::wstring(1, wchar_t(-1)), 1, codecvt_base::error, ""},
        {std::wstring(L"x\u00e9") + wchar_t(0x20AC), 2, codecvt_base::ok, "x\xE9"},
        {L"xyz", 2, codecvt_base::ok, "xy"},
        {std::wstring(1, wchar_t(255)), 1, codecvt_base::ok, "\xFF"},
        {L"", 3, codecvt_base::ok, ""},
        {L"ab", 0, codecvt_base::ok, ""},
    };
    // Running out of room is reported as ok, so only from_next shows that input remains: L"xyz"
    // with room for 2 stops at 'z'. The 0x20AC row is ok for the same reason, since the output is
    // full before that character is reached. On an error, from_next stays on the character that
    // failed.
    for (const Row& r : rows) {
        // Eight bytes match the largest room in the table; a row with more needs a bigger buffer.
        char to[8] = {};
        const wchar_t* from_next = nullptr;
        char* to_next = nullptr;
        const wchar_t* f = r.from.data();
        EXPECT_EQ(r.result, cvt.out(st, f, f + r.from.size(), from_next, to, to + r.room, to_next));
        EXPECT_EQ(r.expected, std::string(to, to_next));
        EXPECT_EQ(f + r.expected.size(), from_next);
    }

    const char bytes[] = "a\xE9z";
    wchar_t wide[2] = {};
    const char* from_next = nullptr;
    wchar_t* to_next = nullptr;
    // Three bytes meet room for two, so the call stops after 0xE9, again with ok. That byte must
    // widen to 0xE9 without sign extension.
    EXPECT_EQ(codecvt_base::ok, cvt.in(st, bytes, bytes + 3, from_next, wide, wide + 2, to_next));
    EXPECT_EQ(bytes + 2, from_next);
    EXPECT_EQ(wide + 2, to_next);
    EXPECT_EQ(wchar_t(0xE9), wide[1]);

    char out[2];
    char* next = nullptr;
    EXPECT_EQ(codecvt_base::noconv, cvt.unshift(st, out, out + 2, next));
    EXPECT_EQ(out, next);
}

TEST(Codecvt, LengthEncodingAndLimits)
{
    const NarrowCvt& narrow = kub::use_facet<NarrowCvt>(locale::classic());
    const WideCvt& wide = kub::use_facet<WideCvt>(locale::classic());
    __mbstate_t st = __mbstate_t();
    const char ten[] = "0123456789";
    struct Row {
        size_t count, max_sz;
        int expected;
    };
    // The result is the smaller of count and max_sz. With size_t(-1) the limit must stay unsigned,
    // since as an int it would be -1 and win over 10.
    const Row rows[] = {{10, 0, 0}, {10, 4, 4}, {3, 10, 3}, {10, size_t(-1), 10}, {0, 5, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.expected, narrow.length(st, ten, ten + r.count, r.max_sz));
        EXPECT_EQ(r.expected, wide.length(st, ten, ten + r.count, r.max_sz));
    }
    EXPECT_EQ(1, narrow.encoding());
    EXPECT_EQ(1, wide.encoding());
    EXPECT_TRUE(narrow.always_noconv());
    EXPECT_FALSE(wide.always_noconv()) << "it converts, and can fail";
    EXPECT_EQ(1, narrow.max_length());
    EXPECT_EQ(1, wide.max_length());
}

}  // namespace
