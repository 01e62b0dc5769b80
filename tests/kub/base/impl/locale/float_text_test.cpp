// Floating-point text and grouping, checked against the texts the format rules
// promise and against glibc's printf as an independent reference.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "kub/base/impl/locale/float_text.h"

using namespace kub::impl;

namespace {

// Checks the text built by writeFloatT, the separators put in by insertGrouping and the whole
// numbers given by moneyDigits. Write and Printf turn the same value, notation and precision into
// strings, so a test can compare the first with a written-out row or with glibc's answer. Rows pin
// down single cases, among them some where the rules depart from printf, and random samples then
// cover the range of the types. The generators have fixed seeds, so a failure comes back on the
// next run.
const IosFmtflags kNone = IosFmtflags(0);

template <class T>
std::string Write(T x, IosFmtflags flags, int precision, unsigned* pos = nullptr)
{
    std::string s;
    const unsigned p = writeFloatT(s, flags, precision, x);
    if (pos != nullptr)
        *pos = p;
    return s;
}

// fmt must match T, with L for long double, since a variadic call does not convert the value. A
// negative precision counts for printf as not given.
template <class T>
std::string Printf(const char* fmt, int precision, T x)
{
    char buf[30000];
    snprintf(buf, sizeof buf, fmt, precision, x);
    return buf;
}

struct FloatRow {
    double x;
    IosFmtflags flags;
    int precision;
    const char* text;
};

TEST(WriteFloat, DoubleRows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Some rows depart from printf. In general notation -0.0 loses its sign, and precision 0
    // without showpoint gives 1234.5 where %.0g would give 1e+03. Setting fixed and scientific
    // together selects general notation. For 9.9999999 with 3 digits the rounding carries into a
    // new integer digit: 10.0, cut to 10 unless showpoint keeps the zero.
    const FloatRow rows[] = {
        // general notation, correctly rounded (the truncating source is gone)
        {1234.5678, kNone, 6, "1234.57"},
        {2.0 / 3, kNone, 6, "0.666667"},
        {9.9999999, kNone, 3, "10"},
        {9.9999999, _S_showpoint, 3, "10.0"},
        {1234567.0, kNone, 6, "1.23457e+06"},
        {100000.0, kNone, 6, "100000"},
        {1000000.0, kNone, 6, "1e+06"},
        {0.5, kNone, 6, "0.5"},
        {-0.5, kNone, 6, "-0.5"},
        {0.0001234, kNone, 6, "0.0001234"},
        {1e-5, kNone, 6, "1e-05"},
        {0.0, kNone, 6, "0"},
        {-0.0, kNone, 6, "0"},
        {1.5, _S_showpoint, 6, "1.50000"},
        {1234.5, kNone, 0, "1234.5"},
        {1234.5, kNone, -3, "1234.5"},
        {1234.5, _S_showpoint, 0, "1.e+03"},
        {1234.5, _S_fixed | _S_scientific, 6, "1234.5"},
        {1e100, _S_uppercase, 6, "1E+100"},
        // scientific notation
        {1234.5678, _S_scientific, 6, "1.234568e+03"},
        {1234.5678, _S_scientific, 3, "1.235e+03"},
        {1234.5678, _S_scientific | _S_uppercase, 3, "1.235E+03"},
        {0.0, _S_scientific, 6, "0.000000e+00"},
        {-0.0, _S_scientific, 6, "-0.000000e+00"},
        {1234.5678, _S_scientific, 0, "1e+03"},
        {1234.5678, _S_scientific | _S_showpoint, 0, "1.e+03"},
        {0.00012, _S_scientific | _S_showpos, 2, "+1.20e-04"},
                // fixed notation
        {1234.5678, _S_fixed, 2, "1234.57"},
        {2.7, _S_fixed, 0, "3"},
        {2.7, _S_fixed | _S_showpoint, 0, "3."},
        {-0.0001, _S_fixed, 2, "0.00"},
        {-0.0001, _S_fixed | _S_showpos, 2, "+0.00"},
        {-0.0, _S_fixed, 2, "-0.00"},
        {1e-20, _S_fixed, 30, "0.000000000000000000010000000000"},
        {1.1, _S_fixed, 20, "1.10000000000000008882"},
        {1234.0, _S_fixed, -2, "1234.000000"},
        // nan and inf in every flag combination that changes them
        {nan, kNone, 6, "nan"},
        {nan, _S_uppercase, 6, "NaN"},
        {nan, _S_showpos, 6, "+nan"},
        {-nan, _S_fixed, 6, "-nan"},
        {-nan, _S_uppercase | _S_showpos, 6, "-NaN"},
        {inf, _S_scientific, 6, "inf"},
        {-inf, kNone, 6, "-inf"},
        {inf, _S_uppercase | _S_showpos, 6, "+Inf"},
        {-inf, _S_uppercase | _S_showpos | _S_fixed, 6, "-Inf"},
    };
    for (const FloatRow& r : rows)
        EXPECT_EQ(r.text, Write(r.x, r.flags, r.precision)) << r.x << " flags " << r.flags << " prec " << r.precision;
}

TEST(WriteFloat, LongDoubleRows)
{
    const long double inf = std::numeric_limits<long double>::infinity();
    // One third shows 20 significant digits and then zeros up to the 22 places asked for. The
    // expected digits belong to the 80-bit x87 long double.
    const struct {
        long double x;
        IosFmtflags flags;
        int precision;
        const char* text;
    } rows[] = {
        {1234.5678L, kNone, 6, "1234.57"},
        {1234.5678L, _S_scientific, 6, "1.234568e+03"},
        {1234.5678L, _S_fixed, 2, "1234.57"},
        {1.0L / 3, _S_scientific, 22, "3.3333333333333333334000e-01"},
        {LDBL_MAX, _S_scientific, 3, "1.190e+4932"},
        {-0.0L, _S_scientific, 2, "-0.00e+00"},
        {inf, _S_showpos, 6, "+inf"},
        {-inf, kNone, 6, "-inf"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.text, Write(r.x, r.flags, r.precision)) << double(r.x) << " prec " << r.precision;
}

TEST(WriteFloat, ResultIsPositionOfThePoint)
{
    // The position equals the number of characters before the point, sign included: -1234.57 gives
    // 5. For the signed inf and nan here it is 1, just past the sign.
    const struct {
        double x;
        IosFmtflags flags;
        int precision;
        unsigned pos;
    } rows[] = {
        {1234.5678, _S_fixed, 2, 4},     {-1234.5678, _S_fixed, 2, 5}, {-1.5, _S_scientific, 2, 2},
        {0.25, kNone, 6, 1},             {-std::numeric_limits<double>::infinity(), kNone, 6, 1},
        {std::nan(""), _S_showpos, 6, 1}, {1e300, _S_fixed, 6, 301},
    };
    for (const auto& r : rows) {
        unsigned pos = 0;
        Write(r.x, r.flags, r.precision, &pos);
        EXPECT_EQ(r.pos, pos) << r.x;
    }
}

TEST(WriteFloat, HugeValuesInFixedNotation)
{
    // 309 integer digits and 16 or more places overflowed the old 326-byte buffer.
    for (int precision : {0, 6, 16, 17, 40}) {
        EXPECT_EQ(Printf("%.*f", precision, DBL_MAX), Write(DBL_MAX, _S_fixed, precision));
        EXPECT_EQ(Printf("%.*f", precision, -DBL_MAX), Write(-DBL_MAX, _S_fixed, precision));
    }
    EXPECT_EQ(Printf("%.*Lf", 25, LDBL_MAX), Write(LDBL_MAX, _S_fixed, 25));
    // The value is 2 to the power -1074, whose decimal expansion ends after 1074 places, so 1100
    // places show all its digits and 26 zeros.
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(Printf("%.*f", 1100, tiny), Write(tiny, _S_fixed, 1100));
}

// The values cover the whole range of the type: random bit patterns and a
// spread of random decimal magnitudes.
template <class T>
std::vector<T> SampleValues(std::mt19937& rng, int count)
{
    std::vector<T> values;
    std::uniform_int_distribution<uint64_t> bits;
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> exp10(-30, 30);
    for (int i = 0; i < count; ++i) {
        double d;
        if (i % 2 == 0) {
            uint64_t b = bits(rng);
            memcpy(&d, &b, sizeof d);
            // Infinities and NaNs are replaced because %E spells them INF and NAN, where
            // writeFloatT gives Inf and NaN.
            if (!std::isfinite(d))
                d = 1.5;
        } else {
            d = mant(rng) * std::pow(10.0, exp10(rng));
            if (i % 3 == 0)
                d = -d;
        }
        values.push_back(T(d));
    }
    return values;
}

// The rule kept on purpose: a value other than zero whose places show only
// zeros gets no '-' where printf writes one (with no places, the '0' of the
// rounded integer part counts as a digit and keeps it).
template <class T>
std::string DropNegativeZeros(std::string s, T x, int precision)
{
    // With 2 places, -0.0001 prints as -0.00 and loses its sign here, while -0.01 keeps it because
    // a 1 follows. A true -0.0 is left alone by the test for x != 0.
    if (precision > 0 && x != 0 && s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos)
        s.erase(0, 1);
    return s;
}

TEST(WriteFloat, FixedAgreesWithPrintf)
{
    std::mt19937 rng(20261217);
    for (double x : SampleValues<double>(rng, 3000)) {
        for (int precision = 0; precision <= 17; ++precision)
            ASSERT_EQ(DropNegativeZeros(Printf("%.*f", precision, x), x, precision), Write(x, _S_fixed, precision))
                << x << " precision " << precision;
    }
    for (long double x : SampleValues<long double>(rng, 2000)) {
        // The samples are doubles, whose 53-bit mantissas leave the low bits of an x87 long double
        // zero. This factor is one step above 1 in that format and brings those bits into play.
        x *= 1.0000000000000000001L;
        for (int precision = 0; precision <= 21; ++precision)
            ASSERT_EQ(DropNegativeZeros(Printf("%.*Lf", precision, x), x, precision), Write(x, _S_fixed, precision))
                << double(x) << " precision " << precision;
    }
}

// A negative precision is printf's default of 6 places in every notation; the
// sign stays (it was lost when fixed notation took the precision as it came).
TEST(WriteFloat, NegativePrecisionAgreesWithPrintf)
{
    // INT_MIN has no positive counterpart in int, so code that negated the precision would
    // overflow on it.
    const int precisions[] = {-1, -2, -100, INT_MIN};
    // No negative value here rounds to zeros at 6 places, so the sign matches printf without
    // DropNegativeZeros: -6e-7 becomes -0.000001.
    const long double values[] = {-1.0L, -12.0L, -4.0L, 1234.0L, -1234.5L, 0.5L,  -0.25L,
                                  9.9999999L, -1.0L / 3, 1e20L, -123456789.987654321L, -6e-7L, 4e-7L};
    const struct {
        IosFmtflags flags;
        const char* fmt;
        const char* lfmt;
    } notations[] = {
        {_S_fixed, "%.*f", "%.*Lf"},
        {_S_fixed | _S_showpos, "%+.*f", "%+.*Lf"},
        {_S_fixed | _S_showpoint, "%#.*f", "%#.*Lf"},
        {_S_scientific, "%.*e", "%.*Le"},
        {_S_fixed | _S_scientific, "%.*g", "%.*Lg"},
    };
    for (const auto& n : notations)
        for (int precision : precisions)
            for (long double lx : values) {
                const double x = double(lx);
                SCOPED_TRACE(::testing::Message() << n.fmt << " " << x << " precision " << precision);
                EXPECT_EQ(Printf(n.fmt, precision, x), Write(x, n.flags, precision));
                EXPECT_EQ(Printf(n.lfmt, precision, lx), Write(lx, n.flags, precision));
            }
}

TEST(WriteFloat, ScientificAndGeneralAgreeWithPrintf)
{
    std::mt19937 rng(7);
    for (double x : SampleValues<double>(rng, 3000)) {
        // Precision 0 is left out because general notation treats it unlike printf, as DoubleRows
        // shows. With 16 places scientific notation has 17 digits, the most it takes from a double
        // before it fills up with zeros.
        for (int precision = 1; precision <= 16; ++precision) {
            ASSERT_EQ(Printf("%.*e", precision, x), Write(x, _S_scientific, precision)) << x << " " << precision;
            ASSERT_EQ(Printf("%.*E", precision, x), Write(x, _S_scientific | _S_uppercase, precision));
            ASSERT_EQ(Printf("%.*g", precision, x), Write(x, kNone, precision)) << x << " " << precision;
            ASSERT_EQ(Printf("%#.*g", precision, x), Write(x, _S_showpoint, precision)) << x << " " << precision;
            ASSERT_EQ(Printf("%+.*g", precision, x), Write(x, _S_showpos, precision)) << x << " " << precision;
        }
        ASSERT_EQ(Printf("%.*g", 17, x), Write(x, kNone, 17)) << x;
    }
    for (long double x : SampleValues<long double>(rng, 2000)) {
        x *= 1.0000000000000000001L;
        for (int precision = 1; precision <= 19; ++precision) {
            ASSERT_EQ(Printf("%.*Le", precision, x), Write(x, _S_scientific, precision)) << double(x);
            ASSERT_EQ(Printf("%.*Lg", precision, x), Write(x, kNone, precision)) << double(x);
            ASSERT_EQ(Printf("%#.*Lg", precision, x), Write(x, _S_showpoint, precision)) << double(x);
        }
    }
}

TEST(WriteFloat, PlacesBeyondTheDigitSourceAreZero)
{
    // After 17 significant digits come zeros, where printf would go on with the exact binary
    // value: 3.33333333333333314830e-01. Fixed notation has no such cut, as 1.1 with 20 places
    // shows in DoubleRows.
    EXPECT_EQ("3.33333333333333310000e-01", Write(1.0 / 3, _S_scientific, 20));
    EXPECT_EQ("0.33333333333333331000", Write(1.0 / 3, _S_showpoint, 20));
    EXPECT_EQ("3.3333333333333331e-01", Write(1.0 / 3, _S_scientific, 16));
}

struct GroupRow {
    const char* text;
    // A std::string because a grouping may hold a zero byte, which would end a C string.
    std::string grouping;
    // Characters after the sign that stay outside the groups: 2 for 0x, 1 for a leading octal 0.
    int base_chars;
    const char* grouped;
};

TEST(InsertGrouping, BufferForms)
{
    // Groups are counted from the right and the last size repeats: sizes 1 and 2 turn 1234567 into
    // 12,34,56,7. A size of 0 or \xff ends the grouping, so 2 followed by \xff gives 12345,67.
    const GroupRow rows[] = {
        {"1234567", "\3", 0, "1,234,567"},
        {"-1234567", "\3", 0, "-1,234,567"},
        {"+1234567", "\3", 0, "+1,234,567"},
        {"123", "\3", 0, "123"},
        {"1234", "\3", 0, "1,234"},
        {"1234567", std::string("\1\2", 2), 0, "12,34,56,7"},
        {"1234567", std::string("\0", 1), 0, "1234567"},
        {"1234567", "\xff", 0, "1234567"},
        {"1234567", std::string("\2\xff", 2), 0, "12345,67"},
        {"1234567", "", 0, "1234567"},
        {"0x123456", "\3", 2, "0x123,456"},
        {"0x12", "\1", 2, "0x1,2"},
        {"-0x12", "\1", 2, "-0x1,2"},
        {"0377", "\1", 1, "03,7,7"},
        {"", "\3", 0, ""},
    };
    for (const GroupRow& r : rows) {
        // The text grows in place, so the buffer needs room past the last digit for the
        // separators.
        char buf[64] = {};
        const size_t n = strlen(r.text);
        memcpy(buf, r.text, n);
        const int len = insertGrouping(buf, buf + n, r.grouping, ',', '+', '-', r.base_chars);
        EXPECT_EQ(std::string(r.grouped), std::string(buf, size_t(len))) << r.text;

        wchar_t wbuf[64] = {};
        for (size_t i = 0; i < n; ++i)
            wbuf[i] = wchar_t(static_cast<unsigned char>(r.text[i]));
        const int wlen = insertGrouping(wbuf, wbuf + n, r.grouping, L',', L'+', L'-', r.base_chars);
        // This has to stop the test on a mismatch, since the loop below reads both buffers up to
        // len.
        ASSERT_EQ(len, wlen);
        for (int i = 0; i < len; ++i)
            EXPECT_EQ(wchar_t(buf[i]), wbuf[i]);
    }
}

TEST(InsertGrouping, StringFormsLeaveTheFractionAlone)
{
    std::string s = "1234567.25";
    // 7 is the position of the point, the kind of value writeFloatT returns; the text from there
    // on moves right unchanged.
    insertGrouping(s, 7u, std::string("\3"), ',', '+', '-', 0);
    EXPECT_EQ("1,234,567.25", s);

    std::string neg = "-1234.5678";
    // The position counts the sign. The separator is the same character as the point, so the two
    // can be told apart by position but not by a search.
    insertGrouping(neg, 5u, std::string("\1\2"), '.', '+', '-', 0);
    EXPECT_EQ("-1.23.4.5678", neg);

    std::string beyond = "1234";
    // A position past the end leaves the text as it is, although size 1 would otherwise split it.
    insertGrouping(beyond, 5u, std::string("\1"), ',', '+', '-', 0);
    EXPECT_EQ("1234", beyond);

    std::wstring w = L"1234567.25";
    insertGrouping(w, 7u, std::string("\3"), L'.', L'+', L'-', 0);
    EXPECT_EQ(L"1.234.567.25", w);
}

TEST(MoneyDigits, RoundedWholeNumbers)
{
    const struct {
        long double v;
        const char* text;
    } rows[] = {{1234.56L, "1235"}, {-1234.56L, "-1235"}, {0.0L, "0"}, {1e20L, "100000000000000000000"}};
    for (const auto& r : rows) {
        char buf[4940];
        bool neg = false;
        ASSERT_TRUE(moneyDigits(r.v, buf, sizeof buf, &neg));
        EXPECT_EQ(std::string(r.text), std::string(neg ? "-" : "") + buf);
    }
    char buf[4940];
    bool neg = false;
    EXPECT_TRUE(moneyDigits(LDBL_MAX, buf, sizeof buf, &neg)) << "the largest amount fits";
    // 4933 digits and the terminator take 4934 of the 4940 characters.
    EXPECT_EQ(4933u, strlen(buf));
}

}  // namespace
