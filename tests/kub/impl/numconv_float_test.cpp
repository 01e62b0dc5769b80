#include "kub/ext/numconv"

#include <gtest/gtest.h>

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

namespace {

double fromBits(uint64_t u)
{
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

const double kInf = fromBits(0x7FF0000000000000ull);
const double kQNaN = fromBits(0x7FF8000000000000ull);
const double kMinSubnormal = fromBits(1);

struct Ecvt {
    const char* text;  // null when ecvt_r failed
    int pos;
    int sign;
};

// Fills the buffer with a marker first so that writing past bSize shows.
Ecvt runEcvt(double d, int nDigit, unsigned int bSize, char* buf)
{
    memset(buf, '#', 80);
    Ecvt r{nullptr, -999, -999};
    r.text = kub::ecvt_r(d, nDigit, &r.pos, &r.sign, buf, bSize);
    EXPECT_TRUE(r.text == nullptr || r.text == buf);
    if (bSize < 80) {
        EXPECT_EQ(buf[bSize], '#') << "wrote past bSize " << bSize;
    }
    return r;
}

std::string dtoaText(double d, int nDigit, unsigned int bSize)
{
    char buf[80];
    memset(buf, '#', sizeof buf);
    const char* r = kub::dtoa(d, nDigit, buf, bSize);
    if (bSize < sizeof buf) {
        EXPECT_EQ(buf[bSize], '#') << "wrote past bSize " << bSize;
    }
    if (r == nullptr)
        return "(null)";
    EXPECT_EQ(r, buf);
    EXPECT_LT(strlen(buf), bSize);
    return buf;
}

struct GoldenRow {
    uint64_t bits;
    const char* digits;
    int pos;
};

const GoldenRow kGolden[] = {
#include "ecvt_golden.inc"
};

}  // namespace

TEST(Ecvt, DocumentedCasesAndLimits)
{
    struct Row {
        double d;
        int nDigit;
        unsigned int bSize;
        const char* want;  // null: ecvt_r fails
        int pos;
        int sign;
    };
    const Row rows[] = {
        {1.0, 12, 64, "100000000000", 1, 0},     // trailing zeros stay
        {-0.0, 12, 64, "0", 0, 1},
        {0.0, 0, 64, "", 0, 0},
        {kMinSubnormal, 12, 64, "4", -323, 0},
        {0.29, 1, 64, "2", 0, 0},                // truncated, not rounded
        {-2.5, 12, 64, "250000000000", 1, 1},
        {1.0, -1, 64, "1000000000000000", 1, 0}, // a negative count: all digits
        {1.0, -1, 5, "1000", 1, 0},              // cut by the buffer
        {1.0, 0, 64, "", 1, 0},
        {1.0, 12, 2, "1", 1, 0},
        {1.0, 12, 1, nullptr, 0, 0},
        {1.0, 12, 0, nullptr, 0, 0},
        {kInf, 12, 8, "Inf", 0, 0},
        {kInf, 12, 9, "Infinity", 0, 0},
        {-kInf, 12, 9, "Infinity", 0, 1},
        {kInf, 1, 5, "Inf", 0, 0},
        {kInf, 12, 4, nullptr, 0, 0},
        {kQNaN, 1, 5, "QNaN", 0, 0},             // spellings ignore nDigit
        {-kQNaN, 12, 64, "QNaN", 0, 1},
        {kQNaN, 12, 4, nullptr, 0, 0},
    };
    for (const Row& r : rows) {
        char buf[80];
        const Ecvt got = runEcvt(r.d, r.nDigit, r.bSize, buf);
        SCOPED_TRACE(testing::Message() << r.d << " nDigit " << r.nDigit << " bSize " << r.bSize);
        EXPECT_EQ(got.sign, r.sign);
        EXPECT_EQ(got.pos, r.pos);
        if (r.want == nullptr)
            EXPECT_EQ(got.text, nullptr);
        else
            EXPECT_STREQ(got.text, r.want);
    }
}

// An x87 load quiets a signalling NaN, so its bits go to ecvt_r the way the
// i386 stack carries a double argument: as two 32-bit words.
TEST(Ecvt, SignallingNaN)
{
    using EcvtBits = char* (*)(uint64_t, int, int*, int*, char*, unsigned int);
    static_assert(sizeof(uint64_t) == sizeof(double), "same stack slot");
    const EcvtBits ecvtBits = reinterpret_cast<EcvtBits>(reinterpret_cast<void (*)()>(&kub::ecvt_r));
    for (uint64_t bits : {0x7FF0000000000001ull, 0x7FF7FFFFFFFFFFFFull, 0xFFF4000000000000ull}) {
        char buf[16];
        int pos = -1;
        int sign = -1;
        EXPECT_STREQ(ecvtBits(bits, 12, &pos, &sign, buf, sizeof buf), "SNaN");
        EXPECT_EQ(pos, 0);
        EXPECT_EQ(sign, static_cast<int>(bits >> 63));
        EXPECT_EQ(ecvtBits(bits, 12, &pos, &sign, buf, 4), nullptr);
    }
}

// Rows computed from the rule in exact arithmetic (tools/gen_ecvt_golden.py);
// they hold in every build type, which x87 excess precision would break.
TEST(Ecvt, GoldenDigitsAndPositions)
{
    for (const GoldenRow& g : kGolden) {
        char buf[80];
        const double d = fromBits(g.bits);
        const Ecvt got = runEcvt(d, -1, 64, buf);
        EXPECT_STREQ(got.text, g.digits) << std::hex << g.bits;
        EXPECT_EQ(got.pos, g.pos) << std::hex << g.bits;
        EXPECT_EQ(got.sign, static_cast<int>(g.bits >> 63));
    }
}

// glibc prints the exact decimal value: our digits are that value, truncated,
// within the rounding of the one product.
TEST(Ecvt, AgreesWithGlibcWithinTheProductsRounding)
{
    std::mt19937_64 rng(77);
    for (int i = 0; i < 20000; ++i) {
        uint64_t u = rng();
        if (i % 8 == 0)
            u &= (1ull << 52) - 1 + (1ull << 63);  // subnormals of both signs
        const double d = fromBits(u);
        if (!isfinite(d) || d == 0)
            continue;
        char buf[80];
        const Ecvt got = runEcvt(d, -1, 64, buf);
        ASSERT_NE(got.text, nullptr);
        const int n = static_cast<int>(strlen(got.text));
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 17);
        ASSERT_NE(got.text[0], '0') << got.text;

        char ref[64];
        snprintf(ref, sizeof ref, "%.17e", fabs(d));  // d.ddd...e+X, 18 digits
        const std::string refDigits = std::string(1, ref[0]) + std::string(ref + 2, 17);
        const int refExp = atoi(strchr(ref, 'e') + 1);

        const long double ours = strtold(got.text, nullptr);
        const long double exact = strtold(refDigits.c_str(), nullptr);
        const int shift = (got.pos - n) - (refExp - 17);
        ASSERT_LE(abs(shift), 4) << got.text << " vs " << ref;
        const long double ratio = ours / exact * powl(10.0L, shift);
        EXPECT_LE(ratio, 1.0L + ldexpl(1.0L, -49)) << got.text << " pos " << got.pos << " vs " << ref;
        EXPECT_GE(ratio, 1.0L - ldexpl(1.0L, -49) - 1.0L / ours) << got.text << " vs " << ref;
        EXPECT_EQ(got.sign, static_cast<int>(u >> 63));

        // A shorter count is a prefix of all digits: truncation, never rounding.
        const int cut = 1 + static_cast<int>(rng() % 17);
        char shortBuf[80];
        const Ecvt shorter = runEcvt(d, cut, 64, shortBuf);
        EXPECT_EQ(std::string(shorter.text), std::string(got.text).substr(0, cut));
        EXPECT_EQ(shorter.pos, got.pos);
    }
}

TEST(Dtoa, FormsOfTheNumberText)
{
    struct Row {
        double d;
        int nDigit;
        const char* want;
    };
    const Row rows[] = {
        {1234567.0, 12, "1234567.00000"},
        {-1234567.0, 12, "-1234567.00000"},
        {-0.5, 12, "-0.500000000000"},
        {0.5, 12, "0.500000000000"},
        {0.001234, 12, "0.12340000000e-2"},
        {-1e-10, 12, "-0.10000000000e-9"},
        {1.0, 12, "1.00000000000"},
        {1e20, 12, "1.00000000000e+20"},
        {123456789012345.0, 12, "1.23456789012e+14"},
        {123456789012.0, 12, "1.23456789012e+11"},  // position equal to the count
        {12345678901.0, 12, "12345678901.0"},
        {DBL_MAX, 12, "1.79769313486e+308"},
        {-DBL_MAX, 12, "-1.79769313486e+308"},
        {kMinSubnormal, 12, "0.4e-323"},
        {0.29, 2, "0.29"},                     // position 0 keeps every digit
        {0.029, 2, "0.2e-1"},
        {0.0, 12, "0.0"},
        {-0.0, 12, "-0.0"},
        {1.5e18, 20, "1500000000000000000"},  // integer digits past N are zeros
        {kInf, 12, "Infinity"},
        {-kInf, 12, "-Infinity"},
        {kQNaN, 12, "(null)"},
        {1.0, 1, "(null)"},
        {1.0, 0, "(null)"},
        {1.0, -5, "(null)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(dtoaText(r.d, r.nDigit, 64), r.want) << r.d << " nDigit " << r.nDigit;
}

// Every form stays within bSize with its NUL: the exponent forms drop
// mantissa digits, the fixed form drops fraction digits.
TEST(Dtoa, BufferSizeLimits)
{
    struct Row {
        double d;
        unsigned int bSize;
        const char* want;
    };
    const Row rows[] = {
        {1e20, 18, "1.00000000000e+20"},
        {1e20, 17, "1.0000000000e+20"},
        {1e20, 7, "1.e+20"},
        {1e20, 6, "(null)"},
        {-1e20, 8, "-1.e+20"},
        {-1e20, 7, "(null)"},
        {DBL_MAX, 9, "1.7e+308"},
        {DBL_MAX, 7, "(null)"},
        {0.001234, 17, "0.12340000000e-2"},
        {0.001234, 8, "0.12e-2"},
        {0.001234, 7, "0.1e-2"},
        {0.001234, 6, "(null)"},
        {kMinSubnormal, 9, "0.4e-323"},
        {kMinSubnormal, 8, "(null)"},
        {-0.5, 16, "-0.500000000000"},
        {-0.5, 5, "-0.5"},
        {-0.5, 4, "(null)"},
        {0.0, 4, "0.0"},
        {0.0, 3, "(null)"},
        {1234567.0, 14, "1234567.00000"},
        {1234567.0, 10, "1234567.0"},
        {1234567.0, 9, "1234567"},
        {-1234567.0, 9, "-1234567"},
        {1234567.0, 7, "(null)"},
        {kInf, 9, "Infinity"},
        {-kInf, 9, "-Inf"},
        {-kInf, 5, "(null)"},
        {1.0, 2, "(null)"},
        {1e20, UINT_MAX, "1.00000000000e+20"},  // a size past INT_MAX is just room
        {-0.001234, UINT_MAX, "-0.12340000000e-2"},
        {-1234567.0, UINT_MAX, "-1234567.00000"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(dtoaText(r.d, 12, r.bSize), r.want) << r.d << " bSize " << r.bSize;
}
