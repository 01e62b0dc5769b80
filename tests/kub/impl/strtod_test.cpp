// Text to floating point: the worked examples, the range of each type, and a
// seeded corpus checked against glibc's correctly rounded strtod/strtof/strtold.
#include "kub/ext/strtod.h"
#include "kub/impl/strtod.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint64_t bitsOf(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

struct Extended {
    uint64_t mantissa;
    unsigned signExp;
};

Extended bitsOf(long double v)
{
    Extended e;
    uint16_t top;
    std::memcpy(&e.mantissa, &v, 8);
    std::memcpy(&top, reinterpret_cast<const char*>(&v) + 8, 2);
    e.signExp = top;
    return e;
}

// Distance in units of the last place between two finite or infinite values
// of one sign (bit patterns of IEEE numbers order like their values).
template <typename Bits>
Bits ulps(Bits a, Bits b)
{
    return a > b ? a - b : b - a;
}

// Seeded so that a failure can be replayed.
struct SplitMix {
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int in(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }
};

// Up to 15 significant digits in a few written forms, with a decimal exponent
// that puts the value's magnitude between 10^minMag and 10^maxMag.
std::vector<std::string> corpus(uint64_t seed, int count, int minMag, int maxMag)
{
    SplitMix rng{seed};
    std::vector<std::string> texts;
    char buf[64];
    for (int i = 0; i < count; ++i) {
        const int ndigits = rng.in(1, 15);
        std::string digits(1, char('1' + rng.in(0, 8)));
        for (int k = 1; k < ndigits; ++k)
            digits += char('0' + rng.in(0, 9));
        const int mag = rng.in(minMag, maxMag);
        switch (rng.in(0, 2)) {
        case 0:  // d.ddde+X
            std::snprintf(buf, sizeof buf, "%c.%se%+d", digits[0], digits.c_str() + 1, mag);
            break;
        case 1:  // dddd with exponent
            std::snprintf(buf, sizeof buf, "%se%d", digits.c_str(), mag - ndigits + 1);
            break;
        default:  // -0.0ddd or ddd.dd without exponent where it stays short
            if (mag >= -20 && mag < 0)
                std::snprintf(buf, sizeof buf, "-0.%s%s", std::string(-mag - 1, '0').c_str(), digits.c_str());
            else if (mag >= 0 && mag < 15 && mag + 1 < ndigits)
                std::snprintf(buf, sizeof buf, "%.*s.%s", mag + 1, digits.c_str(), digits.c_str() + mag + 1);
            else
                std::snprintf(buf, sizeof buf, "-%c.%sE%d", digits[0], digits.c_str() + 1, mag);
        }
        texts.push_back(buf);
    }
    return texts;
}

} // namespace

TEST(StrToD, WorkedExamples)
{
    const struct {
        const char* text;
        double expected;
    } rows[] = {
        {"1e400", INFINITY},
        {"-1e400", -INFINITY},
        {"1e-400", 0.0},
        {"abc", 0.0},
        {" 1", 0.0},          // no white space is skipped
        {"2e 3", 2000.0},     // a blank after the e is a plus sign
        {"12.5e-1", 1.25},
        {"+1.5", 1.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1.2.3", 1.2},       // a second point ends the number
        {"1e+2", 100.0},
        {"1E-2", 0.01},
        {"1e", 1.0},
        {"1e-", 1.0},
        {"1x", 1.0},
        {"", 0.0},
        {"-", 0.0},
        {"0.000", 0.0},
        {"00012", 12.0},
        {"100000000000000000000", 1e20},
        // Digits beyond the 15th count for the magnitude only.
        {"1234567890123456789", 1234567890123450000.0},
        {"1234567890123456789.99e-4", 123456789012345.0},
        {"0.0000000000000000000000000000012", 1.2e-30},
        {"1e99999999999", INFINITY},
        {"1e-99999999999", 0.0},
        // The whole range of double, subnormals included.
        {"2.3e-308", 2.3e-308},
        {"2.2250738585072e-308", 2.2250738585072e-308},
        {"4.94065645841247e-324", 4.94065645841247e-324},
        {"3e-324", 4.94065645841247e-324},
        {"2e-324", 0.0},
        {"1.79769313486231e308", 1.79769313486231e308},
        {"1.8e308", INFINITY},
        {"-1.8e308", -INFINITY},
    };
    for (const auto& r : rows) {
        const double got = kub::strtod(r.text);
        EXPECT_EQ(bitsOf(r.expected), bitsOf(got)) << '"' << r.text << "\" gave " << got;
    }
    EXPECT_EQ(bitsOf(kub::strtod("0.123456789012345")), bitsOf(kub::strtod("0.1234567890123456789")));
    EXPECT_EQ(bitsOf(float(kub::strtod("0.1"))), bitsOf(kub::strtof("0.1")));
}

TEST(StrToD, ZeroIsAlwaysPositive)
{
    for (const char* text : {"-0", "-0.0e5", "-1e-400", "-2e-324", "-1e-99999"}) {
        EXPECT_EQ(0u, bitsOf(kub::strtod(text))) << text;
        EXPECT_EQ(0u, bitsOf(kub::strtof(text))) << text;
    }
    for (const char* text : {"-0", "-0.0e5", "-1e-5000", "-1e-99999"})
        EXPECT_EQ(0u, bitsOf(kub::strtold(text)).signExp) << text;
}

TEST(StrToD, AgreesWithGlibcAcrossTheRangeOfDouble)
{
    std::vector<std::string> texts = corpus(20261217, 4000, -325, 309);
    for (const char* b : {"4.94065645841247e-324", "9.88131291682493e-324", "2.47032822920623e-324",
                          "2.2250738585072e-308", "2.22507385850720e-308", "2.2250738585073e-308",
                          "1.79769313486231e308", "1.7976931348623e308", "900719925474099",
                          "9.00719925474099e15", "0.1", "0.3", "1e23", "8.98846567431158e307",
                          "1e-1", "1e-28", "1e27", "1e28", "1e54", "1e55", "1e308", "1e-307"}) {
        texts.push_back(b);
    }
    for (const std::string& t : texts) {
        const double ours = kub::strtod(t.c_str()), ref = std::strtod(t.c_str(), nullptr);
        const double absRef = std::fabs(ref);
        // glibc keeps the sign of a zero; this reader's zero is always +0.0.
        if (ref == 0) {
            EXPECT_EQ(0u, bitsOf(ours)) << t;
            continue;
        }
        EXPECT_EQ(std::signbit(ref), std::signbit(ours)) << t;
        EXPECT_LE(ulps(bitsOf(absRef), bitsOf(std::fabs(ours))), 1u) << t << ": " << ours << " vs " << ref;
    }
}

TEST(StrToD, StrtofAgreesWithGlibcAcrossTheRangeOfFloat)
{
    std::vector<std::string> texts = corpus(77, 3000, -46, 39);
    for (const char* b : {"1.40129846432482e-45", "1.17549435082229e-38", "3.40282346638528e38",
                          "3.40282356779733e38", "3.5e38", "7e-46", "0.1"}) {
        texts.push_back(b);
    }
    for (const std::string& t : texts) {
        const float ours = kub::strtof(t.c_str()), ref = std::strtof(t.c_str(), nullptr);
        if (ref == 0) {
            EXPECT_EQ(0.0f, ours) << t;
            continue;
        }
        EXPECT_EQ(std::signbit(ref), std::signbit(ours)) << t;
        EXPECT_LE(ulps(bitsOf(std::fabs(ref)), bitsOf(std::fabs(ours))), 1u) << t << ": " << ours << " vs " << ref;
    }
}

namespace {
// The reader scales by a chain of rounded 64-bit powers of ten (up to 16
// steps at the ends of the range), so the last few of the 64 mantissa bits
// may differ from a correctly rounded result.
const uint64_t kExtendedSlack = 16;

void expectNearGlibc(const std::string& t)
{
    const long double ours = kub::strtold(t.c_str()), ref = std::strtold(t.c_str(), nullptr);
    if (ref == 0) {
        EXPECT_TRUE(ours == 0 && !std::signbit(ours)) << t;
        return;
    }
    if (std::isinf(ref)) {
        EXPECT_EQ(ref, ours) << t;
        return;
    }
    const Extended a = bitsOf(ours), b = bitsOf(ref);
    if (a.signExp == b.signExp) {
        EXPECT_LE(ulps(a.mantissa, b.mantissa), kExtendedSlack) << t;
    } else {
        // Across a binade boundary the mantissas wrap; compare the values.
        EXPECT_LE(std::fabs(ours - ref), std::fabs(ref) * 0x1p-59L) << t;
    }
}
} // namespace

TEST(StrToLD, ExactWhereTheScalingIsShort)
{
    const struct {
        const char* text;
        long double expected;
    } rows[] = {
        {"1.0", 1.0L},
        {"0.1", 0.1L},
        {"-2.5", -2.5L},
        {"1e27", 1e27L},
        // 13 * 10^26 and 15 * 10^26 need 65 bits: exact ties, to even.
        {"13e26", 13e26L},
        {"15e26", 15e26L},
        {"123456789012345", 123456789012345.0L},
        {"1e400", 1e400L},  // beyond double, inside long double
        {"-1e400", -1e400L},
        {"1e-400", 1e-400L},
        {"1.2e4932", INFINITY},
        {"-1e5000", -INFINITY},
        {"1e-5000", 0.0L},
    };
    for (const auto& r : rows) {
        const Extended got = bitsOf(kub::strtold(r.text)), want = bitsOf(r.expected);
        EXPECT_EQ(want.signExp, got.signExp) << r.text;
        EXPECT_EQ(want.mantissa, got.mantissa) << r.text;
    }
}

TEST(StrToLD, NearGlibcAcrossTheRangeOfLongDouble)
{
    std::vector<std::string> texts = corpus(4932, 3000, -4952, 4932);
    for (const char* b : {"1e4000", "-1e4000", "1e-4000", "1.18973149535723e4932", "1e4932",
                          "3.64519953188247e-4951", "1.82259976594123e-4951", "7e-4951",
                          "3.36210314311209e-4932", "3.3621031431121e-4932", "1e-4950"}) {
        texts.push_back(b);
    }
    for (const std::string& t : texts)
        expectNearGlibc(t);
    // The least denormal and the largest value are read as such.
    EXPECT_EQ(LDBL_TRUE_MIN, kub::strtold("3.64519953188247e-4951"));
    EXPECT_EQ(1u, bitsOf(kub::strtold("3.64519953188247e-4951")).mantissa);
    EXPECT_EQ(0x7FFEu, bitsOf(kub::strtold("1.18973149535723e4932")).signExp);
}

TEST(TenPower, EntriesAreThePowersOfTenRoundedTo64Bits)
{
    // glibc's strtold rounds correctly to the 64-bit mantissa of the x87
    // type, which is exactly what each entry must hold.
    std::vector<int> powers;
    for (int k = 1; k <= 27; ++k)
        powers.push_back(k);
    for (int j = 2; j <= 11; ++j)
        powers.push_back(28 * j - 1);
    for (int j = 1; j <= 13; ++j)
        powers.push_back(-28 * j);
    ASSERT_EQ(50u, powers.size());
    for (size_t i = 0; i < powers.size(); ++i) {
        const std::string text = "1e" + std::to_string(powers[i]);
        const Extended ref = bitsOf(std::strtold(text.c_str(), nullptr));
        EXPECT_EQ(ref.mantissa, KUB_TenPower[i]) << "entry " << i << ", " << text;
        EXPECT_EQ(int(ref.signExp) - 16383 + 1, KUB_TwoExp[i]) << "entry " << i << ", " << text;
    }
    EXPECT_EQ(0xA000000000000000ull, KUB_TenPower[0]);
    EXPECT_EQ(4, KUB_TwoExp[0]);
    for (size_t i = 50; i < 80; ++i) {
        EXPECT_EQ(0u, KUB_TenPower[i]) << i;
        EXPECT_EQ(0, KUB_TwoExp[i]) << i;
    }
}

TEST(TenPower, ScaleByExactPowersAndDecomposition)
{
    const struct {
        int exp;
        uint64_t mantissa;  // 2^63 scaled by 10^exp: the exact power
        int bexp;
    } rows[] = {
        {0, 0x8000000000000000ull, 0},
        {1, 0xA000000000000000ull, 3},
        {5, 0xC350000000000000ull, 16},
        {27, 0xCECB8F27F4200F3Aull, 89},
    };
    for (const auto& r : rows) {
        unsigned long long p = 1ull << 63;
        int bexp = -99;
        kubTenScale(p, r.exp, bexp);
        EXPECT_EQ(r.mantissa, p) << r.exp;
        EXPECT_EQ(r.bexp, bexp) << r.exp;
    }
    // Longer chains stay within a few units of the correctly rounded power.
    for (int exp : {-1, -28, -321, -338, -400, -4000, 28, 54, 308, 336, 400, 4000}) {
        unsigned long long p = 1ull << 63;
        int bexp;
        kubTenScale(p, exp, bexp);
        const Extended ref = bitsOf(std::strtold(("1e" + std::to_string(exp)).c_str(), nullptr));
        EXPECT_EQ(int(ref.signExp) - 16383, bexp) << exp;
        EXPECT_LE(ulps<uint64_t>(ref.mantissa, p), kExtendedSlack) << exp;
    }
}
