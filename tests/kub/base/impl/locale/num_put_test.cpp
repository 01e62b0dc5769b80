// Numeric output through num_put over a test iterator that records what is
// written and can refuse characters like a full stream buffer. Integers are
// checked against glibc's snprintf where the two formats agree; the places
// where the facet's rules differ are rows of their own.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kub/base/num_put"
#include "locale_test_util.h"
#include "support/counting_allocator.h"

using kub::ios_base;
using kub::locale;
using kub::locale_test_access;
using namespace kub::impl;

namespace {

// Refuses every character from the limit-th on, and stays failed.
template <class CharT>
struct CaptureIterator {
    // Dereference and increment both return the iterator itself, so every write through it ends in
    // the assignment from CharT below, which is where the limit is checked.
    CaptureIterator& operator*() { return *this; }
    CaptureIterator& operator++() { return *this; }
    CaptureIterator& operator=(CharT c)
    {
        // The size is compared before the append, so a limit of 5 accepts five characters and
        // fails only when a sixth arrives. A text that fits exactly leaves failed_ false, and a
        // limit of 0 refuses the very first character.
        if (!failed_ && out_->size() >= limit_)
            failed_ = true;
        if (!failed_)
            out_->push_back(c);
        return *this;
    }
    bool failed() const { return failed_; }

    // Borrowed from the caller, which must keep the string alive. Copies of the iterator append to
    // the same string, but each copy has its own failed_, so failure has to be read from the
    // iterator that put returns.
    std::basic_string<CharT>* out_;
    size_t limit_;
    bool failed_;
};

// Instantiates num_put for the capturing iterator and fixes its constructor arguments, so that
// tests can create a facet directly without putting it in a locale.
template <class CharT>
struct TestNumPut : kub::num_put<CharT, CaptureIterator<CharT> > {
    TestNumPut() : kub::num_put<CharT, CaptureIterator<CharT> >(0, kub_extern::getKubMallocAllocator()) {}
};

// A stream that holds only formatting state: flags, width, precision, fill and locale. It has no
// buffer because the characters go to the CaptureIterator.
struct TestStream : kub::basic_ios<char> {
    TestStream() { init(nullptr); }
};

// A numeric punctuation with a grouping, as a named locale would have it.
template <class CharT>
struct GroupingPunct : kub::numpunct<CharT> {
    GroupingPunct(std::string g, CharT sep, CharT point) : grouping_(std::move(g)), sep_(sep), point_(point) {}
    CharT do_decimal_point() const override { return point_; }
    CharT do_thousands_sep() const override { return sep_; }
    void do_grouping(kub::basic_string<char>& out) const override
    {
        // The length is passed explicitly because a grouping is a list of sizes in which a zero
        // byte may occur; the "\0" row in GroupingBySizes would otherwise arrive as an empty
        // string.
        out.assign(grouping_.data(), grouping_.size());
    }
    std::string grouping_;
    CharT sep_;
    CharT point_;
};

// A copy of the classic locale with both numpunct facets replaced.
locale LocaleWithGrouping(const std::string& grouping, char sep, char point)
{
    Locale* body = NamelessCopyForTest(locale_test_access::body(locale::classic()));
    // Both replacements go in under the ids of the base numpunct classes, since those are the ids
    // the output code looks up. The narrow and wide versions get the same rules, so Put can
    // compare their results.
    body->insert(FacetForTest(new GroupingPunct<char>(grouping, sep, point)), kub::numpunct<char>::id);
    body->insert(FacetForTest(new GroupingPunct<wchar_t>(grouping, wchar_t(sep), wchar_t(point))),
                 kub::numpunct<wchar_t>::id);
    return locale_test_access::handle(body);
}

// A locale with only the ctype facets.
locale LocaleWithoutNumpunct()
{
    Locale* classic = locale_test_access::body(locale::classic());
    // Starts from a new body instead of a copy of the classic one, so looking up numpunct in it
    // fails. The ctype facets are shared from the classic locale.
    Locale* body = BodyForTest(size_t(28), "no-numpunct");
    body->insert(classic, kub::ctype<char>::id);
    body->insert(classic, kub::ctype<wchar_t>::id);
    return locale_test_access::handle(body);
}

// The flags and width are stored in the stream before each call, while fill is handed to put as an
// argument and never set on the stream.
struct Format {
    IosFmtflags flags;
    kub::streamsize width;
    char fill;
};

// Runs one put call and returns the characters that were accepted. It overwrites the stream's
// flags and width but leaves locale and precision alone, so a test sets those on the stream
// beforehand.
template <class CharT, class T>
std::basic_string<CharT> PutWith(TestStream& s, const Format& f, T value, size_t limit = 1000,
                                 bool* failed = nullptr)
{
    static const TestNumPut<CharT> facet;
    std::basic_string<CharT> out;
    s.flags(f.flags);
    s.width(f.width);
    CaptureIterator<CharT> it = {&out, limit, false};
    // The returned iterator must replace the one passed in, because its failed_ is what the caller
    // is told about. The cast through unsigned char keeps a fill above 0x7f from being
    // sign-extended when CharT is wchar_t.
    it = facet.put(it, s, CharT(static_cast<unsigned char>(f.fill)), value);
    // Checked on every call, so the width must be reset to zero also when padding was not needed,
    // when the width was negative and when the iterator refused characters.
    EXPECT_EQ(0, s.width()) << "the width is used up";
    if (failed != nullptr)
        *failed = it.failed();
    return out;
}

// Formats the value with the narrow and the wide facet on the same stream. The second call needs
// no cleanup after the first, because PutWith sets flags and width again.
template <class T>
std::string Put(const Format& f, T value, const locale& loc = locale::classic())
{
    TestStream s;
    s.imbue(loc);
    const std::string narrow = PutWith<char>(s, f, value);
    const std::wstring wide = PutWith<wchar_t>(s, f, value);
    // Copying char by char into a wide string is a valid widening here because the expected texts
    // are plain ASCII.
    EXPECT_EQ(std::wstring(narrow.begin(), narrow.end()), wide) << "wide and narrow facets agree: " << narrow;
    return narrow;
}

const IosFmtflags kDec = _S_dec;
const IosFmtflags kHex = _S_hex;
const IosFmtflags kOct = _S_oct;

TEST(NumPutInteger, RowsOfTheFormatRules)
{
    // Values are held as long long, and is_long_long picks the overload. The expected texts assume
    // a 32-bit long: -1 in hex is eight f's as long and sixteen as long long.
    const struct {
        Format f;
        long long value;
        bool is_long_long;
        const char* text;
    } rows[] = {
        {{kHex | _S_showbase | _S_uppercase, 0, ' '}, 255, false, "0XFF"},
        {{kHex | _S_showbase, 0, ' '}, 255, false, "0xff"},
        {{kOct | _S_showbase, 0, ' '}, 255, false, "0377"},
        {{kDec | _S_showpos, 0, ' '}, 255, false, "+255"},
        // zero: the documented differences from printf's '#'
        {{kHex | _S_showbase, 0, ' '}, 0, false, "0x0"},
        {{kHex | _S_showbase | _S_uppercase, 0, ' '}, 0, false, "0X0"},
        {{kOct | _S_showbase, 0, ' '}, 0, false, "00"},
        {{kDec | _S_showpos, 0, ' '}, 0, false, "+0"},
        {{kHex | _S_showpos, 0, ' '}, 0, false, "0"},
        // several base bits at once are decimal
        {{kDec | kHex | _S_showbase, 0, ' '}, 0, false, "0"},
        {{kDec | kHex | _S_showpos, 0, ' '}, 0, false, "+0"},
        {{kDec | kHex | _S_showpos, 0, ' '}, 255, false, "+255"},
        // two's complement in hex and octal, never a sign
        {{kHex, 0, ' '}, -1, false, "ffffffff"},
        {{kHex, 0, ' '}, -1, true, "ffffffffffffffff"},
        {{kOct | _S_showbase, 0, ' '}, -1, false, "037777777777"},
        {{kOct | _S_showbase | _S_showpos, 0, ' '}, -1, true, "01777777777777777777777"},
        {{kDec, 0, ' '}, LONG_MIN, false, "-2147483648"},
        {{kDec, 0, ' '}, LLONG_MIN, true, "-9223372036854775808"},
        // fill and adjustment
        {{kDec | _S_right, 6, '*'}, -42, false, "***-42"},
        {{kDec | _S_left, 6, '*'}, -42, false, "-42***"},
        {{kDec | _S_internal, 6, '*'}, -42, false, "-***42"},
        {{kDec | _S_internal | _S_left, 6, '*'}, -42, false, "***-42"},
        {{kDec | _S_internal, 6, '*'}, 42, false, "****42"},
        {{kHex | _S_showbase | _S_internal, 8, '0'}, 255, false, "0x0000ff"},
        {{kHex | _S_internal, 8, '0'}, 255, false, "000000ff"},
        {{kOct | _S_showbase | _S_internal, 6, '*'}, 8, false, "***010"},
        {{kDec | _S_showpos | _S_internal, 5, ' '}, 7, true, "+   7"},
        {{kDec, 2, '*'}, 12345, false, "12345"},
        {{kDec, -5, '*'}, 12, false, "12"},
    };
    for (const auto& r : rows) {
        // The cast to long selects the narrower overload. It loses nothing in these rows, since
        // the ones marked false hold values that fit in a 32-bit long.
        const std::string got = r.is_long_long ? Put(r.f, r.value) : Put(r.f, long(r.value));
        EXPECT_EQ(r.text, got) << r.value << " flags " << r.f.flags;
    }
}

// Kept apart from the printf comparison because printf's '+' flag applies to signed conversions
// only, whereas the facet is expected to write a plus for unsigned values too.
TEST(NumPutInteger, UnsignedWithShowposGetsAPlus)
{
    const Format f = {kDec | _S_showpos, 0, ' '};
    EXPECT_EQ("+42", Put(f, 42ul));
    EXPECT_EQ("+18446744073709551615", Put(f, ULLONG_MAX));
}

// One printf format per format state, written with the length modifier L.
struct PrintfCase {
    Format f;
    const char* fmt;
    // Set on the %d rows, which CompareWithPrintf skips for unsigned types. The %x and %o rows
    // serve signed types as well, with negative values shown in two's complement.
    bool is_signed_only;
};

// The L in each format is a placeholder that Modified replaces with the real length modifier, so
// one table serves both long and long long. Each format's flags and width must describe the same
// layout as its Format entry.
const PrintfCase kPrintfCases[] = {
    {{kDec, 0, ' '}, "%Ld", true},
    {{kDec, 0, ' '}, "%Lu", false},
    {{kDec | _S_showpos, 0, ' '}, "%+Ld", true},
    {{kHex, 0, ' '}, "%Lx", false},
    {{kHex | _S_uppercase, 0, ' '}, "%LX", false},
    {{kHex | _S_showbase, 0, ' '}, "%#Lx", false},
    {{kHex | _S_showbase | _S_uppercase, 0, ' '}, "%#LX", false},
    {{kOct, 0, ' '}, "%Lo", false},
    {{kOct | _S_showbase, 0, ' '}, "%#Lo", false},
    {{kDec | _S_internal, 25, '0'}, "%025Ld", true},
    {{kDec | _S_internal, 25, '0'}, "%025Lu", false},
    {{kHex | _S_showbase | _S_internal, 21, '0'}, "%#021Lx", false},
    {{kDec | _S_left, 22, ' '}, "%-22Ld", true},
    {{kDec | _S_right, 22, ' '}, "%22Ld", true},
    {{kDec, 22, ' '}, "%22Lu", false},
};

// Swaps the first L for the given length, so "%#021Lx" with "ll" becomes "%#021llx". The format
// must contain an L, otherwise replace would throw on the npos position.
std::string Modified(const char* fmt, const char* length)
{
    std::string s(fmt);
    s.replace(s.find('L'), 1, length);
    return s;
}

template <class T>
void CompareWithPrintf(const std::vector<T>& values, const char* length)
{
    for (const PrintfCase& c : kPrintfCases) {
        // A %d row is skipped for an unsigned type, and the next test skips a %u row for a signed
        // type. This keeps the conversion matched to the argument's signedness in decimal, where
        // the two readings give different text.
        if (c.is_signed_only != std::is_signed<T>::value && std::strchr(c.fmt, 'd') != nullptr)
            continue;
        if (std::is_signed<T>::value && std::strchr(c.fmt, 'u') != nullptr)
            continue;
        const std::string fmt = Modified(c.fmt, length);
        for (T v : values) {
            // printf's '#' leaves zero bare where showbase writes a prefix.
            if (v == 0 && (c.f.flags & _S_showbase))
                continue;
            // Large enough for every row: the widest field is 25, and a 64-bit value in octal
            // takes at most 22 digits plus the leading 0.
            char expected[64];
            snprintf(expected, sizeof expected, fmt.c_str(), v);
            // The assertion leaves this function at the first mismatch, so a broken format reports
            // once per value type and the caller still goes on to the next type.
            ASSERT_EQ(std::string(expected), Put(c.f, v)) << fmt << " of " << v;
        }
    }
}

// The lists mix small values with the limits of each type and values around a change of word size,
// such as 1LL << 40, which does not fit in 32 bits. The length modifier must match the element
// type.
TEST(NumPutInteger, AgreesWithPrintf)
{
    CompareWithPrintf<long>({0, 1, -1, 7, -42, 255, 4096, 123456789, -987654321, LONG_MAX, LONG_MIN}, "l");
    CompareWithPrintf<unsigned long>({0, 1, 42, 255, 0x80000000ul, ULONG_MAX}, "l");
    CompareWithPrintf<long long>({0, 1, -1, 1LL << 40, -(1LL << 40) - 3, LLONG_MAX, LLONG_MIN}, "ll");
    CompareWithPrintf<unsigned long long>({0, 1, 1ULL << 63, ULLONG_MAX, 1000000000000ULL}, "ll");
}

// Each byte of the grouping is a group size, counted from the right, and the last one repeats.
// With "\1\2", 1234567 gives 7, then 56, 34 and 12, hence "12,34,56,7". Base prefixes are not
// counted as digits, so 0x123456 becomes "0x123,456". Fill is added after grouping and gets no
// separators: "0x123,456" is 9 characters, so width 12 inserts three zeros after the prefix.
TEST(NumPutInteger, GroupingBySizes)
{
    const struct {
        std::string grouping;
        Format f;
        long long value;
        const char* text;
    } rows[] = {
        {"\3", {kDec, 0, ' '}, 1234567, "1,234,567"},
        {"\3", {kDec, 0, ' '}, -1234567, "-1,234,567"},
        {"\3", {kDec | _S_showpos, 0, ' '}, 1234567, "+1,234,567"},
        {"\3", {kDec, 0, ' '}, 123, "123"},
        {"\3", {kHex | _S_showbase, 0, ' '}, 0x123456, "0x123,456"},
        {"\3", {kHex | _S_showbase | _S_internal, 12, '0'}, 0x123456, "0x000123,456"},
        {"\3", {kOct | _S_showbase, 0, ' '}, 01234567, "01,234,567"},
        {"\3", {kDec | _S_internal, 12, '*'}, -1234567, "-**1,234,567"},
        {std::string("\1\2", 2), {kDec, 0, ' '}, 1234567, "12,34,56,7"},
        {std::string("\0", 1), {kDec, 0, ' '}, 1234567, "1234567"},
        {"\xff", {kDec, 0, ' '}, 1234567, "1234567"},
        {"", {kDec, 0, ' '}, 1234567, "1234567"},
        {"\1", {kOct, 0, ' '}, -1, "1,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7"},
    };
    for (const auto& r : rows) {
        const locale loc = LocaleWithGrouping(r.grouping, ',', '.');
        EXPECT_EQ(r.text, Put(r.f, r.value, loc)) << r.value;
    }
    // Guards against a grouping that leaks from the replaced facets into the shared classic
    // locale.
    EXPECT_EQ("1234567", Put(Format{kDec, 0, ' '}, 1234567L)) << "the classic locale does not group";
}

// A pointer is expected as a prefix and eight hex digits, zero-filled between the two, ten
// characters in all. The stream's base, adjustment, showpos, width and fill have no effect on it;
// only uppercase does, as the third row shows.
TEST(NumPutPointer, EightDigitsWhateverTheStreamSays)
{
    const struct {
        Format f;
        const void* p;
        const char* text;
    } rows[] = {
        {{kDec, 0, ' '}, nullptr, "0x00000000"},
        {{kDec, 0, ' '}, reinterpret_cast<const void*>(0x804a008), "0x0804a008"},
        {{kDec | _S_uppercase, 0, ' '}, reinterpret_cast<const void*>(0x804a008), "0X0804A008"},
        {{kOct | _S_left, 20, '*'}, reinterpret_cast<const void*>(0xdeadbeef), "0xdeadbeef"},
        {{kDec | _S_showpos, 3, '*'}, reinterpret_cast<const void*>(0x10), "0x00000010"},
    };
    for (const auto& r : rows) {
        TestStream s;
        EXPECT_EQ(r.text, PutWith<char>(s, r.f, r.p));
        // Pointer output works with flags of its own, so the caller's flags must be back in place
        // afterwards. This is checked after the narrow and again after the wide call.
        EXPECT_EQ(r.f.flags, s.flags());
        std::wstring wide = PutWith<wchar_t>(s, r.f, r.p);
        EXPECT_EQ(std::string(r.text), std::string(wide.begin(), wide.end()));
        EXPECT_EQ(r.f.flags, s.flags());
    }
}

TEST(NumPutPointer, FlagsComeBackWhenTheOutputFailsOrRaises)
{
    TestStream s;
    s.fill('#');
    const Format f = {kOct | _S_left | _S_showpos, 20, '#'};
    bool failed = false;
    // With a limit of 3 the output stops inside "0x0804a008" after "0x0". The flags must be
    // restored on this path too.
    EXPECT_EQ("0x0", PutWith<char>(s, f, reinterpret_cast<const void*>(0x804a008), 3, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(f.flags, s.flags());
    EXPECT_EQ('#', s.fill());

    // Second way out of the call: without a numpunct facet the put raises, and the flags must
    // still be restored while the exception passes through.
    s.imbue(LocaleWithoutNumpunct());
    s.flags(f.flags);
    s.width(20);
    static const TestNumPut<char> facet;
    std::string out;
    CaptureIterator<char> it = {&out, 100, false};
    // The address of out is just a convenient non-null pointer. Its value does not matter, as the
    // call raises before a character is written.
    const Raised r = CatchKub([&] { facet.put(it, s, '#', static_cast<const void*>(&out)); });
    EXPECT_EQ(1000088, r.error_no);
    EXPECT_EQ("", out);
    EXPECT_EQ(f.flags, s.flags());
    // Unlike the flags, the width is not put back: the 20 set above has been replaced by 10, the
    // length of "0x" plus eight digits, and it is not reset to zero because no output took place.
    EXPECT_EQ(10, s.width()) << "the forced width was already set";
}

// Without boolalpha a bool follows the integer rules, including sign and base prefix. With it the
// name is written, padded in front unless left is set; internal has no sign or prefix to split at.
// A width below the name's length, or a negative one, neither pads nor truncates.
TEST(NumPutBool, NamesAndIntegers)
{
    const struct {
        Format f;
        bool value;
        const char* text;
    } rows[] = {
        {{kDec, 0, ' '}, true, "1"},
        {{kDec | _S_showpos, 0, ' '}, true, "+1"},
        {{kHex | _S_showbase, 0, ' '}, true, "0x1"},
        {{kDec, 0, ' '}, false, "0"},
        {{_S_boolalpha, 0, ' '}, true, "true"},
        {{_S_boolalpha, 0, ' '}, false, "false"},
        {{_S_boolalpha | _S_right, 6, '*'}, true, "**true"},
        {{_S_boolalpha | _S_internal, 6, '*'}, true, "**true"},
        {{_S_boolalpha | _S_left, 6, '*'}, true, "true**"},
        {{_S_boolalpha | _S_left, -6, '*'}, false, "false"},
        {{_S_boolalpha, 3, '*'}, false, "false"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.text, Put(r.f, r.value)) << r.f.flags;
}

// Internal fill goes between sign and number, so -1.5 in width 8 has four zeros inserted after the
// minus. Infinity is padded by the same rule, and with no adjustment flag the fill goes in front.
TEST(NumPutFloat, FillPointAndGrouping)
{
    EXPECT_EQ("-00001.5", Put(Format{_S_internal, 8, '0'}, -1.5));
    EXPECT_EQ("+***1.5", Put(Format{_S_internal | _S_showpos, 7, '*'}, 1.5L));
    EXPECT_EQ("1.5*****", Put(Format{_S_left, 8, '*'}, 1.5));
    EXPECT_EQ("*****1.5", Put(Format{IosFmtflags(0), 8, '*'}, 1.5));
    EXPECT_EQ("-****inf", Put(Format{_S_internal, 8, '*'}, -1.0 / 0.0));
    EXPECT_EQ("****-inf", Put(Format{_S_right, 8, '*'}, -1.0 / 0.0));

    // Point and separator are swapped against the classic locale, so a facet that mixes up the two
    // or hard-codes either one produces a visibly different text.
    const locale german = LocaleWithGrouping("\3", '.', ',');
    TestStream s;
    s.imbue(german);
    s.precision(2);
    EXPECT_EQ("1.234.567,25", PutWith<char>(s, Format{_S_fixed, 0, ' '}, 1234567.25));
    s.precision(2);
    EXPECT_EQ(L"1.234.567,25", PutWith<wchar_t>(s, Format{_S_fixed, 0, ' '}, 1234567.25L));
    s.precision(6);
    // Only the digits before the point are grouped. In the next line the default format switches
    // to an exponent, which leaves one integer digit and nothing to separate, and the "inf" after
    // it has no digits at all.
    EXPECT_EQ("-1.234,5", PutWith<char>(s, Format{IosFmtflags(0), 0, ' '}, -1234.5));
    EXPECT_EQ("1,23457e+06", PutWith<char>(s, Format{IosFmtflags(0), 0, ' '}, 1234567.0));
    EXPECT_EQ("-inf", PutWith<char>(s, Format{IosFmtflags(0), 0, ' '}, -1.0 / 0.0));

    TestStream plain;
    plain.precision(3);
    EXPECT_EQ("1.235e+03", PutWith<char>(plain, Format{_S_scientific, 0, ' '}, 1234.5678));
}

// Takes the allocator as a parameter, unlike TestNumPut, so that the test can count the memory
// requests the facet makes.
template <class CharT>
struct CountingNumPut : kub::num_put<CharT, CaptureIterator<CharT> > {
    explicit CountingNumPut(kub::allocator& a) : kub::num_put<CharT, CaptureIterator<CharT> >(0, a) {}
};

// printf's text with a separator between groups of three integer digits.
std::string GroupedByThree(const std::string& text, char sep)
{
    std::string::size_type end = text.find('.');
    if (end == std::string::npos)
        end = text.size();
    std::string out = text;
    // Inserting from right to left leaves the positions still to be visited unchanged. The digit
    // test stops the loop at a sign, so "-123" does not become "-,123".
    for (std::string::size_type at = end; at > 3 && isdigit(static_cast<unsigned char>(out[at - 4])); at -= 3)
        out.insert(at - 3, 1, sep);
    return out;
}

TEST(NumPutFloat, OrdinaryNumbersTakeNoHeapAndLongTextsGiveItBack)
{
    // Declared before the two facets, which are built on it, so that it is destroyed after them.
    test_support::CountingAllocator counting;
    const CountingNumPut<char> narrow(counting);
    const CountingNumPut<wchar_t> wide(counting);
    // The heap column says whether formatting the value is expected to request memory from the
    // facet's allocator, in either locale. Precision alone does not decide it: 100 places stay off
    // the heap, while two places on 1e300 do not.
    const struct {
        IosFmtflags flags;
        int precision;
        double value;
        const char* printf_format;
        bool heap;
    } rows[] = {
        {IosFmtflags(0), 6, -99.68169011381621, "%.*g", false},
        {IosFmtflags(0), 17, 1234567.891, "%.*g", false},
        {_S_scientific, 16, 6.02214076e23, "%.*e", false},
        {_S_fixed, 2, 1234567.25, "%.*f", false},
        {_S_fixed, 100, 1.0 / 3, "%.*f", false},  // past a string's inline room
        {_S_fixed, 2, 1e300, "%.*f", true},    // 301 integer digits
        {_S_fixed, 300, -0.5, "%.*f", true},   // 300 places
    };
    const locale grouped = LocaleWithGrouping("\3", ',', '.');
    for (const auto& r : rows) {
        // Holds the longest ungrouped text, a little over 300 characters for the last two rows.
        // Separators are added later in a std::string.
        char expect[800];
        snprintf(expect, sizeof expect, r.printf_format, r.precision, r.value);
        // The locales are visited by address, and that address also tells the loop which expected
        // text to build.
        for (const locale* loc : {&locale::classic(), &grouped}) {
            TestStream s;
            s.imbue(*loc);
            s.flags(r.flags);
            s.precision(r.precision);
            const std::string text = loc == &grouped ? GroupedByThree(expect, ',') : std::string(expect);
            // The counter runs on through all rows, so only its change across this pair of calls
            // says whether memory was requested.
            const size_t before = counting.requests();
            std::string out;
            CaptureIterator<char> it = {&out, 100000, false};
            narrow.put(it, s, ' ', r.value);
            EXPECT_EQ(text, out);
            std::wstring wout;
            CaptureIterator<wchar_t> wit = {&wout, 100000, false};
            wide.put(wit, s, L' ', r.value);
            EXPECT_EQ(std::wstring(text.begin(), text.end()), wout);
            // Covers the narrow and wide calls together: a row marked false requires that neither
            // of them asks for memory. The following check applies to every row, so whatever was
            // requested must also have been returned.
            EXPECT_EQ(r.heap, counting.requests() != before) << expect;
            EXPECT_TRUE(counting.expect_all_returned());
        }
    }
}

// The full text in the second case is "***12345", cut after four characters, which shows that fill
// counts against the limit like digits do. The last case has exactly as much room as it needs and
// must not report failure.
TEST(NumPutOutput, AFailedIteratorDropsTheRest)
{
    TestStream s;
    bool failed = false;
    EXPECT_EQ("", PutWith<char>(s, Format{kDec, 8, '*'}, 12345L, 0, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ("***1", PutWith<char>(s, Format{kDec, 8, '*'}, 12345L, 4, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(L"-1.2", PutWith<wchar_t>(s, Format{IosFmtflags(0), 0, ' '}, -1.25, 4, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ("12345", PutWith<char>(s, Format{kDec, 0, '*'}, 12345L, 5, &failed));
    EXPECT_FALSE(failed);
}

TEST(NumPutOutput, MissingNumpunctIsBadCastBeforeAnythingIsWritten)
{
    TestStream s;
    s.imbue(LocaleWithoutNumpunct());
    static const TestNumPut<char> narrow;
    static const TestNumPut<wchar_t> wide;
    std::string out;
    std::wstring wout;
    CaptureIterator<char> it = {&out, 100, false};
    CaptureIterator<wchar_t> wit = {&wout, 100, false};
    // Storing the calls as functions lets one loop cover different overloads and both character
    // types. They share the two output strings, which are checked once at the end.
    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"long", [&] { narrow.put(it, s, ' ', 5L); }},
        {"bool", [&] { narrow.put(it, s, ' ', true); }},
        {"double", [&] { narrow.put(it, s, ' ', 2.5); }},
        {"wide long long", [&] { wide.put(wit, s, L' ', 5LL); }},
        {"wide long double", [&] { wide.put(wit, s, L' ', 2.5L); }},
    };
    for (const auto& c : calls) {
        // Set anew for each call so that no row depends on what the previous one left behind. The
        // boolalpha flag sends the bool row through the path that writes names.
        s.flags(_S_boolalpha | kDec);
        s.width(9);
        const Raised r = CatchKub(c.call);
        EXPECT_EQ(1000088, r.error_no) << c.what;
        EXPECT_EQ("Bad cast", r.message);
        // The facet lookup has to fail before the width is consumed, so the 9 is still there after
        // the exception.
        EXPECT_EQ(9, s.width()) << c.what;
    }
    EXPECT_EQ("", out);
    EXPECT_EQ(L"", wout);
}

// The value is rounded to a whole number and written without a point: 1234.56 gives "1235", and
// 99.5 carries into a third digit as "100". The "$" already in each string shows that the digits
// are appended and do not replace the contents.
TEST(MoneyDigits, WholeNumberTextNarrowAndWide)
{
    kub::allocator& a = kub_extern::getKubMallocAllocator();
    TestStream s;
    const struct {
        long double v;
        const char* text;
    } rows[] = {{1234.56L, "1235"}, {-1234.56L, "-1235"}, {0.0L, "0"}, {99.5L, "100"}};
    for (const auto& r : rows) {
        kub::basic_string<char> narrow("$", a);
        getMoneyDigitsAux(a, narrow, s, r.v);
        EXPECT_EQ(std::string("$") + r.text, narrow.c_str());
        kub::basic_string<wchar_t> wide(L"$", a);
        getMoneyDigits<wchar_t>(a, wide, s, r.v);
        const std::string expected = std::string("$") + r.text;
        EXPECT_EQ(std::wstring(expected.begin(), expected.end()), wide.c_str());
    }
    // Widening needs the wide ctype facet: a locale without it is a bad cast
    // and leaves the text as it was.
    Locale* narrow_only = BodyForTest(size_t(28), "narrow-ctype-only");
    narrow_only->insert(locale_test_access::body(locale::classic()), kub::ctype<char>::id);
    s.imbue(locale_test_access::handle(narrow_only));
    kub::basic_string<wchar_t> wide(L"$", a);
    const Raised r = CatchKub([&] { getMoneyDigits<wchar_t>(a, wide, s, 1.0L); });
    EXPECT_EQ(1000088, r.error_no);
    EXPECT_EQ("Bad cast", r.message);
    EXPECT_EQ(std::wstring(L"$"), wide.c_str());
}

}  // namespace
