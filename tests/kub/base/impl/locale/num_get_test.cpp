// Numeric input through the classic num_get facets, for char and wchar_t,
// over a stream buffer holding a fixed text. Integers are checked against
// glibc's strtol family and floating point against glibc's strtod where the
// rules agree; the places where the facet differs (a prefix without digits,
// a lone sign, grouping) are rows of their own.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "input_test_util.h"
#include "kub/base/num_get"

using namespace input_test;
using kub::impl::IosFmtflags;
using kub::impl::IosIostate;
using kub::impl::_S_eofbit;
using kub::impl::_S_failbit;
using kub::impl::_S_goodbit;

namespace {

// The skipws bit is set in these combinations but has no effect on the facet: the rows below with
// a leading blank, such as " 42", fail with nothing consumed.
const IosFmtflags kDec = IosFmtflags(kub::impl::_S_skipws | kub::impl::_S_dec);
// No base bit at all, which lets the text choose: "017" reads as 15, "0x1F" as 31 and "12" as 12.
const IosFmtflags kCleared = kub::impl::_S_skipws;
const IosFmtflags kHex = IosFmtflags(kub::impl::_S_skipws | kub::impl::_S_hex);
const IosFmtflags kOct = IosFmtflags(kub::impl::_S_skipws | kub::impl::_S_oct);
// Two base bits at once name no single base, so the prefix decides as with kCleared: "0x10 " gives
// 16 here, while kDec alone stops at the x with 0.
const IosFmtflags kDecHex = IosFmtflags(kub::impl::_S_skipws | kub::impl::_S_dec | kub::impl::_S_hex);
const IosFmtflags kAlpha = IosFmtflags(kDec | kub::impl::_S_boolalpha);
// A failed read that also ran into the end of the text. The bits are independent: a failure that
// leaves characters unread reports failbit alone.
const IosIostate kFailEof = IosIostate(_S_failbit | _S_eofbit);

template <class CharT>
using NumGet = kub::num_get<CharT, InIt<CharT> >;

// What one read leaves behind, in a form that is the same for char and wchar_t, so that one table
// of rows serves both.
template <class T>
struct Outcome {
    T val;
    IosIostate state;
    // The unread tail of the text, narrowed. It shows how far a failed read got, which the value
    // and the state do not tell.
    std::string rest;
};

// Reads one T from text; the destination starts as initial and the state
// variable as garbage (it must be assigned, not merged).
template <class CharT, class T>
Outcome<T> Get(const std::string& text, T initial, IosFmtflags flags, const kub::locale& loc = kub::locale::classic())
{
    // The stream carries the flags and the locale to the facet. The facet takes its punctuation
    // from there, so a test changes the separators by passing loc.
    FormatStream s;
    s.imbue(loc);
    s.flags(flags);
    TextBuf<CharT> buf(Widen<CharT>(text));
    IosIostate err = IosIostate(0x7F);
    T val = initial;
    // The facet comes from the classic locale even when loc is another one. That allows loc to
    // lack facets, as in MissingNumpunctIsBadCast, and still reach the code of get.
    const NumGet<CharT>& facet = kub::use_facet<NumGet<CharT> >(kub::locale::classic());
    const InIt<CharT> end;
    const InIt<CharT> after = facet.get(InIt<CharT>(&buf), end, s, err, val);
    // The buffer and the returned iterator must agree: the iterator equals end exactly when no
    // text is left. A mismatch would mean that a character was looked at but not accounted for.
    EXPECT_EQ(buf.rest().empty(), after == end) << "the returned iterator stands where the read stopped";
    return Outcome<T>{val, err, Narrow(buf.rest())};
}

// One expected read. For a failed read without a usable number, expected repeats the initial value
// given to CheckRows, meaning that the destination was not written.
template <class T>
struct Row {
    // A borrowed pointer. Rows built from a temporary string, such as (many + "1 ").c_str(), work
    // because the temporary lives until the end of the whole CheckRows statement; a table kept in
    // a variable would outlive it.
    const char* text;
    IosFmtflags flags;
    T expected;
    IosIostate state;
    const char* rest;
};

// Runs each row through a fresh stream and buffer, so rows do not influence one another. The
// initial value should differ from what the rows parse to, or an untouched destination looks like
// a successful store.
template <class CharT, class T>
void CheckRows(const std::vector<Row<T> >& rows, T initial, const kub::locale& loc = kub::locale::classic())
{
    for (const Row<T>& r : rows) {
        const Outcome<T> o = Get<CharT, T>(r.text, initial, r.flags, loc);
        EXPECT_EQ(r.expected, o.val) << '"' << r.text << "\" flags " << r.flags;
        EXPECT_EQ(r.state, o.state) << '"' << r.text << "\" flags " << r.flags;
        EXPECT_EQ(std::string(r.rest), o.rest) << '"' << r.text << "\" flags " << r.flags;
    }
}

// An empty fixture that exists for its type parameter: each TYPED_TEST body runs once with char
// and once with wchar_t as TypeParam.
template <class CharT>
class NumGetTest : public ::testing::Test {
};
typedef ::testing::Types<char, wchar_t> CharTypes;
TYPED_TEST_SUITE(NumGetTest, CharTypes);

// No integer row has 77 as its parsed value, so finding it afterwards proves that the destination
// was left alone.
const long kKept = 77;

TYPED_TEST(NumGetTest, LongSignsPrefixesAndStops)
{
    // Two kinds of failure differ here. Without digits the destination keeps 77, though the
    // characters accepted so far are gone: "+-5" leaves "-5" and "0xg" leaves "g". On overflow the
    // nearest limit is stored and the remaining digits are still consumed, so
    // "99999999999999999999x" leaves just "x". The limits are those of a 32-bit long; on the
    // negative side the magnitude may be one larger, 2147483648.
    const std::vector<Row<long> > rows = {
        {"", kDec, kKept, kFailEof, ""},
        {"-", kDec, kKept, kFailEof, ""},
        {"42 ", kDec, 42, _S_goodbit, " "},
        {"42", kDec, 42, _S_eofbit, ""},
        {"+7 ", kDec, 7, _S_goodbit, " "},
        {"+-5", kDec, kKept, _S_failbit, "-5"},
        {" 42", kDec, kKept, _S_failbit, " 42"},
        {"12ab", kDec, 12, _S_goodbit, "ab"},
        {"1,234", kDec, 1, _S_goodbit, ",234"},
        {"-0 ", kDec, 0, _S_goodbit, " "},
        {"007 ", kDec, 7, _S_goodbit, " "},
        // Basefield cleared: the prefix decides.
        {"0", kCleared, 0, _S_eofbit, ""},
        {"017 ", kCleared, 15, _S_goodbit, " "},
        {"0x1F ", kCleared, 31, _S_goodbit, " "},
        {"0X1f ", kCleared, 31, _S_goodbit, " "},
        {"-0x1f ", kCleared, -31, _S_goodbit, " "},
        {"019", kCleared, 1, _S_goodbit, "9"},
        {"08", kCleared, 0, _S_goodbit, "8"},
        {"0x", kCleared, kKept, kFailEof, ""},
        {"0xg", kCleared, kKept, _S_failbit, "g"},
        {"12 ", kCleared, 12, _S_goodbit, " "},
        {"0x10 ", kDecHex, 16, _S_goodbit, " "},
        // Fixed bases.
        {"1f ", kHex, 31, _S_goodbit, " "},
        {"0x1f ", kHex, 31, _S_goodbit, " "},
        {"0", kHex, 0, _S_eofbit, ""},
        {"0x", kHex, kKept, kFailEof, ""},
        {"0x10", kDec, 0, _S_goodbit, "x10"},
        {"0x10", kOct, 0, _S_goodbit, "x10"},
        {"8", kOct, kKept, _S_failbit, "8"},
        {"0017 ", kOct, 15, _S_goodbit, " "},
        // Limits: the clamped value with failbit, every digit consumed.
        {"2147483647 ", kDec, 2147483647L, _S_goodbit, " "},
        {"2147483648 ", kDec, 2147483647L, _S_failbit, " "},
        {"-2147483648 ", kDec, -2147483647L - 1, _S_goodbit, " "},
        {"-2147483649 ", kDec, -2147483647L - 1, _S_failbit, " "},
        {"99999999999999999999x", kDec, 2147483647L, _S_failbit, "x"},
        {"-99999999999999999999", kDec, -2147483647L - 1, kFailEof, ""},
        {"7fffffff ", kHex, 2147483647L, _S_goodbit, " "},
        {"80000000 ", kHex, 2147483647L, _S_failbit, " "},
        {"-80000000 ", kHex, -2147483647L - 1, _S_goodbit, " "},
        // Bytes whose low seven bits are digits are no digits.
        {"1\xB1", kDec, 1, _S_goodbit, "\xB1"},
        {"\xB1", kDec, kKept, _S_failbit, "\xB1"},
    };
    CheckRows<TypeParam, long>(rows, kKept);
}

// A minus sign on an unsigned type negates modulo the type's range, and the range check applies to
// the magnitude before that. An overflow stores the maximum whatever the sign.
TYPED_TEST(NumGetTest, UnsignedAndLongLongClampAndNegate)
{
    // With 32 bits, -4294967295 becomes 4294967296 - 4294967295 = 1 and succeeds, while the
    // magnitude 4294967296 no longer fits and gives the maximum with failbit.
    CheckRows<TypeParam, unsigned long>(
        {
            {"4294967295 ", kDec, 4294967295UL, _S_goodbit, " "},
            {"4294967296 ", kDec, 4294967295UL, _S_failbit, " "},
            {"-1 ", kDec, 4294967295UL, _S_goodbit, " "},
            {"-4294967295 ", kDec, 1UL, _S_goodbit, " "},
            {"-4294967296 ", kDec, 4294967295UL, _S_failbit, " "},
            {"ffffffff ", kHex, 4294967295UL, _S_goodbit, " "},
        },
        3UL);
    CheckRows<TypeParam, unsigned int>(
        {
            {"4294967296 ", kDec, 4294967295U, _S_failbit, " "},
            {"-2 ", kDec, 4294967294U, _S_goodbit, " "},
        },
        3U);
    // The wrap happens at the width of the destination, not at that of int: -65535 gives 65536 -
    // 65535 = 1, and 0x10000 = 65536 is already too large.
    CheckRows<TypeParam, unsigned short>(
        {
            {"65535 ", kDec, 65535, _S_goodbit, " "},
            {"65536 ", kDec, 65535, _S_failbit, " "},
            {"-1 ", kDec, 65535, _S_goodbit, " "},
            {"-65535 ", kDec, 1, _S_goodbit, " "},
            {"0x10000 ", kCleared, 65535, _S_failbit, " "},
        },
        (unsigned short)3);
    CheckRows<TypeParam, long long>(
        {
            {"9223372036854775807 ", kDec, 9223372036854775807LL, _S_goodbit, " "},
            {"9223372036854775808 ", kDec, 9223372036854775807LL, _S_failbit, " "},
            {"-9223372036854775808 ", kDec, -9223372036854775807LL - 1, _S_goodbit, " "},
            {"-9223372036854775809 ", kDec, -9223372036854775807LL - 1, _S_failbit, " "},
            {"0x7fffffffffffffff ", kCleared, 9223372036854775807LL, _S_goodbit, " "},
        },
        3LL);
    // The octal rows sit on either side of the limit: 1 followed by 21 sevens is 1 + 63 one bits,
    // thus 2^64 - 1, and 2 followed by 21 zeros is 2^64.
    CheckRows<TypeParam, unsigned long long>(
        {
            {"18446744073709551615 ", kDec, 18446744073709551615ULL, _S_goodbit, " "},
            {"18446744073709551616 ", kDec, 18446744073709551615ULL, _S_failbit, " "},
            {"-1 ", kDec, 18446744073709551615ULL, _S_goodbit, " "},
            {"01777777777777777777777 ", kCleared, 18446744073709551615ULL, _S_goodbit, " "},
            {"02000000000000000000000 ", kCleared, 18446744073709551615ULL, _S_failbit, " "},
        },
        3ULL);
}

// For integers a grouping error sets failbit but the value is still stored, unlike the
// floating-point reads further down, which keep the destination.
TYPED_TEST(NumGetTest, GroupingIsCheckedAndTheParsedValueKept)
{
    Punct p;
    // Groups of three counted from the right. The leftmost group may be shorter, even empty as in
    // ",123", but an empty group in the middle or at the end fails. A number without separators
    // passes: "1234".
    p.grouping = "\3";
    const kub::locale by3 = LocaleWith(p);
    // The separators are all consumed and the digit after them is still read, so the row expects
    // the value 1 together with failbit.
    const std::string seventy_separators(70, ',');
    CheckRows<TypeParam, long>(
        {
            {"1,234,567 ", kDec, 1234567, _S_goodbit, " "},
            {"1234 ", kDec, 1234, _S_goodbit, " "},
            {"12,34 ", kDec, 1234, _S_failbit, " "},
            {"1,,234 ", kDec, 1234, _S_failbit, " "},
            {",123 ", kDec, 123, _S_goodbit, " "},
            {"1,234, ", kDec, 1234, _S_failbit, " "},
            {"-1,234", kDec, -1234, _S_eofbit, ""},
            {"0x1,000 ", kCleared, 4096, _S_goodbit, " "},
            // More separators than the group record holds: no write past it.
            {(seventy_separators + "1 ").c_str(), kDec, 1, _S_failbit, " "},
        },
        kKept, by3);
    // The first byte is the rightmost group and the last byte repeats to the left: three digits,
    // then twos. "12,34,567" fits; in "1,234,567" the middle group has three digits where two are
    // required.
    p.grouping = "\3\2";
    CheckRows<TypeParam, long>(
        {
            {"12,34,567 ", kDec, 1234567, _S_goodbit, " "},
            {"1,234,567 ", kDec, 1234567, _S_failbit, " "},
        },
        kKept, LocaleWith(p));
    // With '.' as the separator the comma is an ordinary foreign character: "1,234" ends after the
    // 1, with success.
    p.grouping = "\3";
    p.sep = '.';
    CheckRows<TypeParam, long>({{"1.234 ", kDec, 1234, _S_goodbit, " "}, {"1,234", kDec, 1, _S_goodbit, ",234"}},
                               kKept, LocaleWith(p));
}

// Get widens narrow text and cannot express these characters, so this test drives the facet
// directly. Each one must be compared as a full wchar_t; a cut to the low byte would turn 0x0131
// into '1' and 0x012D into '-'.
TEST(NumGetWide, DigitsOfOtherScriptsAreNoDigits)
{
    const NumGet<wchar_t>& facet = kub::use_facet<NumGet<wchar_t> >(kub::locale::classic());
    struct WRow {
        std::wstring text;
        long expected;
        IosIostate state;
        // A count of unread characters in place of the text, since these characters have no narrow
        // form to compare.
        size_t rest;
    };
    const WRow rows[] = {
        {L"\x0661", kKept, _S_failbit, 1},       // Arabic-Indic one
        {L"1\xFF12", 1, _S_goodbit, 1},          // full-width two
        {L"1\x0131", 1, _S_goodbit, 1},          // low byte '1'
        {L"\x012D" L"5", kKept, _S_failbit, 2},  // low byte '-'
        {L"7", 7, _S_eofbit, 0},
    };
    for (const WRow& r : rows) {
        FormatStream s;
        s.flags(kDec);
        TextBuf<wchar_t> buf(r.text);
        IosIostate err = _S_goodbit;
        long val = kKept;
        facet.get(InIt<wchar_t>(&buf), InIt<wchar_t>(), s, err, val);
        EXPECT_EQ(r.expected, val);
        EXPECT_EQ(r.state, err);
        EXPECT_EQ(r.rest, buf.rest().size());
    }
}

// Well-formed integers: an optional sign, a prefix by the base, one or more
// digits and a blank. Here glibc's strtol family and the facet agree.
std::string RandomInteger(std::mt19937& gen, IosFmtflags flags, int& base)
{
    // The minus sign is used for the unsigned types too, where both strtoul and the facet negate
    // modulo the range.
    static const char* const signs[] = {"", "+", "-"};
    std::string text = signs[gen() % 3];
    const char* digits = "0123456789";
    // Returned to the caller for strtol. For kCleared it is the base that the generated prefix
    // implies, so the oracle is told the base that the facet has to find out by itself.
    base = 10;
    if (flags == kHex) {
        base = 16;
        if (gen() % 2)
            text += gen() % 2 ? "0x" : "0X";
        digits = "0123456789abcdefABCDEF";
    } else if (flags == kOct) {
        base = 8;
        digits = "01234567";
    } else if (flags == kCleared) {
        // One form for each way the prefix can decide: "0" for octal, "0x" for hexadecimal, and a
        // first digit from 1 to 9 for decimal. A zero in the last case would make the facet read
        // octal.
        switch (gen() % 3) {
        case 0:
            base = 8;
            text += "0";
            digits = "01234567";
            break;
        case 1:
            base = 16;
            text += gen() % 2 ? "0x" : "0X";
            digits = "0123456789abcdefABCDEF";
            break;
        default:
            text += char('1' + gen() % 9);
            break;
        }
    }
    const size_t n = strlen(digits);
    // Between 1 and 24 digits follow, enough to overflow 64 bits in all three bases, so both the
    // plain and the clamped results get compared.
    for (int k = 1 + int(gen() % 24); k > 0; --k)
        text += digits[gen() % n];
    // The blank stops the read before the end of the text, so eofbit stays out of the expected
    // state.
    return text + " ";
}

// Feeds the same random texts to a strtol-like function and to the facet, and compares value,
// state and stopping point. T has to be the type that convert returns, since its clamped limits
// are compared too.
template <class T>
void CompareWithC(T (*convert)(const char*, char**, int))
{
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 gen(1217);
    for (IosFmtflags flags : {kDec, kHex, kOct, kCleared}) {
        for (int n = 0; n < 1500; ++n) {
            int base;
            const std::string text = RandomInteger(gen, flags, base);
            // The strtol functions set errno on overflow but do not reset it on success, so
            // without this an earlier ERANGE would be taken for the current text's.
            errno = 0;
            char* end;
            const T expected = convert(text.c_str(), &end, base);
            const bool range = errno == ERANGE;
            // The wide read must match the same C result as the narrow one, because widening
            // changes neither the digits nor the stopping point.
            for (int wide = 0; wide < 2; ++wide) {
                const Outcome<T> o = wide ? Get<wchar_t, T>(text, T(3), flags) : Get<char, T>(text, T(3), flags);
                EXPECT_EQ(expected, o.val) << text;
                EXPECT_EQ(range ? _S_failbit : _S_goodbit, o.state) << text;
                EXPECT_EQ(std::string(end), o.rest) << text;
            }
        }
    }
}

TEST(NumGetOracle, IntegersAgreeWithTheStrtolFamily)
{
    CompareWithC<long>(&strtol);
    CompareWithC<unsigned long>(&strtoul);
    CompareWithC<long long>(&strtoll);
    CompareWithC<unsigned long long>(&strtoull);
}

// Pointers follow the base flags like integers, with no implied hexadecimal: under kDec "0x1000"
// reads 0 and stops at the x. On overflow the destination is kept, where an unsigned integer would
// take the maximum.
TYPED_TEST(NumGetTest, PointersReadAsUnsignedUnderTheStreamsBase)
{
    // Not null, so that a stored null pointer, as in the first row, can be told from an untouched
    // destination.
    void* const kept = reinterpret_cast<void*>(0x77);
    CheckRows<TypeParam, void*>(
        {
            {"0x1000 ", kDec, nullptr, _S_goodbit, "x1000 "},
            {"0x1000 ", kCleared, reinterpret_cast<void*>(0x1000), _S_goodbit, " "},
            {"ffffffff", kHex, reinterpret_cast<void*>(0xFFFFFFFFu), _S_eofbit, ""},
            {"z", kDec, kept, _S_failbit, "z"},
            {"4294967296 ", kDec, kept, _S_failbit, " "},
        },
        kept);
}

// The counterpart of kKept for floating point: no row that stores a value expects 77.
const double kKeptD = 77.0;

TYPED_TEST(NumGetTest, FloatingPointTexts)
{
    // A started exponent must have digits: "1e " and "1e+ " consume the exponent part and then
    // fail, with no fallback to the 1 before it. Characters that cannot start a number stay
    // unread, so "e5", "inf" and "nan" are left whole.
    CheckRows<TypeParam, double>(
        {
            {"3.25 ", kDec, 3.25, _S_goodbit, " "},
            {"3.25", kDec, 3.25, _S_eofbit, ""},
            {"-2.5e3 ", kDec, -2500.0, _S_goodbit, " "},
            {"1E-2 ", kDec, 0.01, _S_goodbit, " "},
            {"+5 ", kDec, 5.0, _S_goodbit, " "},
            {".5 ", kDec, 0.5, _S_goodbit, " "},
            {"5. ", kDec, 5.0, _S_goodbit, " "},
            {"-.5 ", kDec, -0.5, _S_goodbit, " "},
            {"1e+3x", kDec, 1000.0, _S_goodbit, "x"},
            {". ", kDec, kKeptD, _S_failbit, " "},
            {"1e ", kDec, kKeptD, _S_failbit, " "},
            {"1e+ ", kDec, kKeptD, _S_failbit, " "},
            {"1e", kDec, kKeptD, kFailEof, ""},
            {"e5 ", kDec, kKeptD, _S_failbit, "e5 "},
            {" 1", kDec, kKeptD, _S_failbit, " 1"},
            {"-", kDec, kKeptD, kFailEof, ""},
            {"1,5 ", kDec, 1.0, _S_goodbit, ",5 "},
            {"inf ", kDec, kKeptD, _S_failbit, "inf "},
            {"nan ", kDec, kKeptD, _S_failbit, "nan "},
            {"0x1p3 ", kDec, 0.0, _S_goodbit, "x1p3 "},
            {"1.5\xB1", kDec, 1.5, _S_goodbit, "\xB1"},
            // The stream's base plays no part.
            {"010 ", kHex, 10.0, _S_goodbit, " "},
        },
        kKeptD);
    // A failed float read keeps 7, which shows that the value is not passed through a zeroed
    // temporary into the destination.
    CheckRows<TypeParam, float>({{"0.5 ", kDec, 0.5f, _S_goodbit, " "}, {"x", kDec, 7.0f, _S_failbit, "x"}}, 7.0f);
    CheckRows<TypeParam, long double>(
        {{"2.5e3 ", kDec, 2500.0L, _S_goodbit, " "}, {"-.125", kDec, -0.125L, _S_eofbit, ""}}, 7.0L);
}

// Beyond the type's range a number fails like an integer overflow and stores
// the largest finite value with its sign, as libstdc++ does; below it, it
// reads as 0 or a subnormal with success. The rows are libstdc++'s answers.
TYPED_TEST(NumGetTest, FloatingPointBeyondTheRange)
{
    // Too small is no error: 1e-45 is about 0.7 of the smallest subnormal float, 1.4e-45, and
    // rounds up to it, while 1e-50 rounds to 0.
    const float fmax = std::numeric_limits<float>::max();
    CheckRows<TypeParam, float>(
        {
            {"1e40 ", kDec, fmax, _S_failbit, " "},
            {"-1e40", kDec, -fmax, kFailEof, ""},
            {"1e400x", kDec, fmax, _S_failbit, "x"},
            // Either side of the midpoint between the largest float and 2^128.
            {"3.4028235e38 ", kDec, fmax, _S_goodbit, " "},
            {"3.4028236e38 ", kDec, fmax, _S_failbit, " "},
            {"-3.4028236e38 ", kDec, -fmax, _S_failbit, " "},
            {"1e-45 ", kDec, std::numeric_limits<float>::denorm_min(), _S_goodbit, " "},
            {"1e-50 ", kDec, 0.0f, _S_goodbit, " "},
            {"1e-400 ", kDec, 0.0f, _S_goodbit, " "},
        },
        7.0f);
    const double dmax = std::numeric_limits<double>::max();
    // The range is judged by the value and not by the written exponent: 0.0001e312 is 1e308 and
    // fits, and a zero mantissa stays 0 under a huge exponent. Digits past the fifteenth are
    // dropped, not rounded: 1.7976931348623159e308 reads as 1.79769313486231e308, whereas rounding
    // up to ...232e308 would pass the maximum.
    CheckRows<TypeParam, double>(
        {
            {"1e400 ", kDec, dmax, _S_failbit, " "},
            {"1e400", kDec, dmax, kFailEof, ""},
            {"-1e400 ", kDec, -dmax, _S_failbit, " "},
            // Beyond the range only after rounding, not by its exponent.
            {"1.8e308 ", kDec, dmax, _S_failbit, " "},
            {"-1.8e308 ", kDec, -dmax, _S_failbit, " "},
            {"1.79769313486231e308 ", kDec, 1.79769313486231e308, _S_goodbit, " "},
            // Only 15 digits count: libstdc++ rounds this one beyond the range.
            {"1.7976931348623159e308 ", kDec, 1.79769313486231e308, _S_goodbit, " "},
            {"0.0001e312 ", kDec, 1e308, _S_goodbit, " "},
            {"1e99999999999999999999 ", kDec, dmax, _S_failbit, " "},
            {"-1e+99999999999999999999", kDec, -dmax, kFailEof, ""},
            {"1e-310 ", kDec, 1e-310, _S_goodbit, " "},
            {"4.9406564584124654e-324 ", kDec, std::numeric_limits<double>::denorm_min(), _S_goodbit, " "},
            {"2e-324 ", kDec, 0.0, _S_goodbit, " "},
            {"1e-400 ", kDec, 0.0, _S_goodbit, " "},
            // +0.0 here (the conversion never gives -0.0), -0.0 in libstdc++.
            {"-1e-400 ", kDec, 0.0, _S_goodbit, " "},
            {"1e-99999999999999999999 ", kDec, 0.0, _S_goodbit, " "},
            {"0e99999999999999999999 ", kDec, 0.0, _S_goodbit, " "},
        },
        kKeptD);
    const long double lmax = std::numeric_limits<long double>::max();
    // These limits are those of the 80-bit x87 format, whose maximum is about 1.19e4932. 1e-4951
    // lies below half of the smallest subnormal, about 3.6e-4951, and so becomes 0.
    CheckRows<TypeParam, long double>(
        {
            {"1e5000 ", kDec, lmax, _S_failbit, " "},
            {"-1e5000", kDec, -lmax, kFailEof, ""},
            {"1.2e4932 ", kDec, lmax, _S_failbit, " "},
            {"1e99999999999999999999 ", kDec, lmax, _S_failbit, " "},
            {"1e-5000 ", kDec, 0.0L, _S_goodbit, " "},
            {"1e-4951 ", kDec, 0.0L, _S_goodbit, " "},
        },
        7.0L);
    // Beyond double but within long double: read, with glibc's value to a
    // few units in the last place (several scaling steps round).
    for (const char* text : {"1e400 ", "-1e400 ", "1e999 ", "1.18973149535723e4932 ", "1e-400 ", "1e-4940 "}) {
        const Outcome<long double> o = Get<TypeParam, long double>(text, 7.0L, kDec);
        const long double want = std::strtold(text, nullptr);
        EXPECT_EQ(_S_goodbit, o.state) << text;
        // The bound is relative, roughly nine times the epsilon of 1.08e-19. For "1e-4940" the
        // product 1e-4958 itself underflows to 0, so that text has to match glibc exactly.
        EXPECT_LE(std::fabs(o.val - want), std::fabs(want) * 1e-18L) << text;
        // A read that went by way of double would give 0 for 1e-400 and 1e-4940.
        EXPECT_NE(0.0L, o.val) << text;
    }
}

TYPED_TEST(NumGetTest, FloatingPointUnderOtherPunctuation)
{
    Punct comma;
    comma.point = ',';
    comma.sep = '.';
    // The roles of ',' and '.' are swapped. No grouping is set here, so the separator is not
    // accepted inside a number and "1.5" ends before the '.'.
    CheckRows<TypeParam, double>({{"1,5 ", kDec, 1.5, _S_goodbit, " "}, {"1.5 ", kDec, 1.0, _S_goodbit, ".5 "}},
                                 kKeptD, LocaleWith(comma));
    Punct by3;
    by3.grouping = "\3";
    const std::string many(70, ',');
    // Separators count only in the whole part: after the point or in the exponent a comma ends the
    // number, so "1,234e1,0" is 1234 * 10 with ",0" left. A wrong grouping keeps the destination,
    // though the text is consumed.
    CheckRows<TypeParam, double>(
        {
            {"1,234.5 ", kDec, 1234.5, _S_goodbit, " "},
            {"12,34.5 ", kDec, kKeptD, _S_failbit, " "},
            {"1,234.5,6 ", kDec, 1234.5, _S_goodbit, ",6 "},
            {"1,234e1,0 ", kDec, 12340.0, _S_goodbit, ",0 "},
            {(many + "1 ").c_str(), kDec, kKeptD, _S_failbit, " "},
        },
        kKeptD, LocaleWith(by3));
}

// The characters consumed are those glibc's strtod takes, and the value is
// glibc's within one unit in the last place (the library's own conversion
// reads at most 15 digits and is not always correctly rounded: 144478E-164).
TEST(NumGetOracle, FloatingPointAgreesWithStrtod)
{
    std::mt19937 gen(4711);
    for (int n = 0; n < 3000; ++n) {
        std::string text = gen() % 2 ? "-" : "";
        // At most 7 + 7 = 14 digits, which stays within the 15 that the conversion takes into
        // account.
        const int whole = int(gen() % 8), frac = int(gen() % 8);
        for (int k = 0; k < whole; ++k)
            text += char('0' + gen() % 10);
        // Guarantees at least one digit: with neither whole nor fractional digits drawn, the text
        // still gets a point and one digit, such as ".4".
        if (frac > 0 || whole == 0) {
            text += '.';
            for (int k = 0; k < (whole == 0 && frac == 0 ? 1 : frac); ++k)
                text += char('0' + gen() % 10);
        }
        if (gen() % 2) {
            text += gen() % 2 ? 'e' : 'E';
            text += gen() % 3 == 0 ? "-" : gen() % 2 ? "+" : "";
            // Exponents up to 289 keep the results in range. The largest is below 1e7 * 1e289 =
            // 1e296 and the smallest nonzero one is 1e-7 * 1e-289 = 1e-296, so goodbit can be
            // expected throughout.
            text += std::to_string(gen() % 290);
        }
        // A character that cannot continue a number, so the read ends before the end of the text
        // and sets no eofbit.
        text += ";";
        char* end;
        const double expected = strtod(text.c_str(), &end);
        const Outcome<double> narrow = Get<char, double>(text, kKeptD, kDec);
        const Outcome<double> wide = Get<wchar_t, double>(text, kKeptD, kDec);
        // Accepts the expected double or its direct neighbour on either side.
        const auto within_ulp = [expected](double v) {
            return v == expected || v == nextafter(expected, HUGE_VAL) || v == nextafter(expected, -HUGE_VAL);
        };
        EXPECT_TRUE(within_ulp(narrow.val)) << text << ": " << narrow.val << " against " << expected;
        EXPECT_EQ(_S_goodbit, narrow.state) << text;
        EXPECT_EQ(std::string(end), narrow.rest) << text;
        // Exact equality, unlike the comparison with strtod: both character types must arrive at
        // the same double, rounding included.
        EXPECT_EQ(narrow.val, wide.val) << text;
        EXPECT_EQ(std::string(end), wide.rest) << text;
    }
}

TYPED_TEST(NumGetTest, BoolAsNumberOrName)
{
    // The row "2 " appears with true here and with false in the next table. Together they show
    // that a number other than 0 and 1 keeps the destination instead of storing a fixed value.
    CheckRows<TypeParam, bool>({{"0 ", kDec, false, _S_goodbit, " "}, {"2 ", kDec, true, _S_failbit, " "}}, true);
    CheckRows<TypeParam, bool>(
        {
            {"1 ", kDec, true, _S_goodbit, " "},
            {"01 ", kDec, true, _S_goodbit, " "},
            {"0x1 ", kCleared, true, _S_goodbit, " "},
            {"2 ", kDec, false, _S_failbit, " "},
            {"-1 ", kDec, false, _S_failbit, " "},
            {"", kDec, false, kFailEof, ""},
            {"1", kDec, true, _S_eofbit, ""},
        },
        false);
    // Names are matched one character at a time, and reading stops as soon as one is complete, so
    // "truex" leaves the x. A character that fits neither name is consumed before the failure:
    // "tx!" leaves "!" and "TRUE" leaves "RUE".
    CheckRows<TypeParam, bool>(
        {
            {"true ", kAlpha, true, _S_goodbit, " "},
            {"truex", kAlpha, true, _S_goodbit, "x"},
            {"t", kAlpha, true, kFailEof, ""},
            {"tx!", kAlpha, true, _S_failbit, "!"},
            {"TRUE", kAlpha, true, _S_failbit, "RUE"},
            {"1 ", kAlpha, true, _S_failbit, " "},
        },
        true);
    CheckRows<TypeParam, bool>({{"false", kAlpha, false, _S_eofbit, ""}, {"fals", kAlpha, true, kFailEof, ""}},
                               true);
}

TYPED_TEST(NumGetTest, NamesThatArePrefixesOfEachOther)
{
    Punct p;
    p.truename = "y";
    p.falsename = "yes";
    // The shorter name is complete after the y and wins at once. The longer one, "yes", can then
    // not be reached, even though the text spells it in full.
    CheckRows<TypeParam, bool>({{"yes", kAlpha, true, _S_goodbit, "es"}}, false, LocaleWith(p));
    p.truename = "yes";
    p.falsename = "y";
    CheckRows<TypeParam, bool>({{"yes", kAlpha, false, _S_goodbit, "es"}, {"ye", kAlpha, false, _S_goodbit, "e"}},
                               true, LocaleWith(p));
    // Both complete at once: the true name wins.
    p.falsename = "yes";
    CheckRows<TypeParam, bool>({{"yes!", kAlpha, true, _S_goodbit, "!"}}, false, LocaleWith(p));
}

TYPED_TEST(NumGetTest, MissingNumpunctIsBadCast)
{
    const kub::locale no_numpunct = LocaleWithCtypeOnly();
    // The text has no separator, yet the read throws: the numpunct facet is needed for a plain
    // number too. The error comes from the stream's locale, as the num_get facet itself is the
    // classic one.
    const Raised integer = CatchKub([&] { Get<TypeParam, long>("5 ", 0L, kDec, no_numpunct); });
    EXPECT_EQ(1000088, integer.error_no);
    EXPECT_EQ("Bad cast", integer.message);
    const Raised floating = CatchKub([&] { Get<TypeParam, double>("5 ", 0.0, kDec, no_numpunct); });
    EXPECT_EQ(1000088, floating.error_no);
    const Raised named = CatchKub([&] { Get<TypeParam, bool>("true", false, kAlpha, no_numpunct); });
    EXPECT_EQ(1000088, named.error_no);
}

TEST(NumGetClassic, FacetsSitInTheirSlotsAndStreamsCacheThem)
{
    kub::impl::Locale* body = kub::locale_test_access::body(kub::locale::classic());
    EXPECT_EQ(body->slot(10), &kub::use_facet<NumGet<char> >(kub::locale::classic()));
    EXPECT_EQ(body->slot(23), &kub::use_facet<NumGet<wchar_t> >(kub::locale::classic()));
    // The null pointer serves to select the overload by its type. The function has to return the
    // id object itself, hence the comparison of addresses.
    EXPECT_EQ(&kub::impl::getFacetId(static_cast<const NumGet<char>*>(nullptr)), &NumGet<char>::id);
    EXPECT_EQ(10u, NumGet<char>::id.index_);
    EXPECT_EQ(23u, NumGet<wchar_t>::id.index_);
    FormatStream s;
    // Without any imbue the stream already points at the facet in slot 10 of the classic body.
    EXPECT_EQ(body->slot(10), s.num_get_facet_());
}

TEST(NumGetHelpers, DigitTableAndGroupingTest)
{
    for (unsigned c = 0; c < 128; ++c) {
        // 255 marks characters that are no digits; it is larger than each digit value up to 15, so
        // a comparison with the base rejects them as well.
        unsigned expected = 255;
        if (c >= '0' && c <= '9')
            expected = c - '0';
        else if (c >= 'a' && c <= 'f')
            expected = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            expected = c - 'A' + 10;
        EXPECT_EQ(expected, kub::impl::digitValTable(c)) << c;
    }
    EXPECT_STREQ("+-0xX", kub::impl::narrowAtoms());
    const wchar_t digits[] = L"0123456789";
    struct FRow {
        wchar_t in;
        bool digit, digit_or_sep;
        wchar_t out;
    };
    // A separator is rewritten to ',' whatever character the locale uses, so the '.' comes back as
    // ','. The last row, 0x137, has the low byte of '7' and must still not pass for a digit.
    const FRow frows[] = {{L'7', true, true, L'7'}, {L'.', false, true, L','}, {L'a', false, false, L'a'},
                          {wchar_t(0x0667), false, false, wchar_t(0x0667)}, {wchar_t(0x137), false, false, 0x137}};
    for (const FRow& r : frows) {
        // Two copies, because the helper may change its argument; the second one is inspected
        // afterwards.
        wchar_t c = r.in, c2 = r.in;
        EXPECT_EQ(r.digit, kub::impl::getFdigit(c, digits)) << int(r.in);
        EXPECT_EQ(r.digit_or_sep, kub::impl::getFdigitOrSep(c2, L'.', digits)) << int(r.in);
        EXPECT_EQ(r.out, c2) << int(r.in);
    }
    struct GRow {
        std::string record, grouping;
        bool expected;
    };
    // The record lists the group sizes from left to right, the grouping string from right to left
    // with its last byte repeating. So {2, 2, 3} fits "\3\2", while {1, 3, 3} fails at its middle
    // group. The leftmost group need only be no larger than its rule. Records with a zero byte get
    // an explicit length, since the literal would otherwise end there. As signed bytes, \x90 would
    // be -112 and pass below \x10.
    const GRow rows[] = {
        {"", "\3", true},
        {"\1\3\3", "", true},
        {"\1\3\3", "\3", true},
        {"\2\2", "\3", false},
        {std::string("\1\3\0", 3), "\3", false},
        {std::string("\0\3", 2), "\3", true},
        {"\2\2\3", "\3\2", true},
        {"\1\3\3", "\3\2", false},
        {"\3", "\3", true},
        {"\4", "\3", false},
        // Sizes compare as unsigned bytes.
        {"\x90", "\x10", false},
        {"\x80\x81", "\x81\x80", true},
        {"\x01", "\x90", true},
    };
    for (const GRow& r : rows)
        EXPECT_EQ(r.expected, kub::impl::validGrouping(r.record.data(), r.record.data() + r.record.size(),
                                                        r.grouping.data(), r.grouping.data() + r.grouping.size()))
            << testing::PrintToString(r.record) << " / " << testing::PrintToString(r.grouping);
}

}  // namespace
