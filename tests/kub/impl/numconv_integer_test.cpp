/*
 * Checks the integer-to-text writers write_integer and itoa against fixed examples, printf and
 * strtoull. Calls that should succeed go through a helper that pre-fills a buffer with a marker,
 * runs the writer and hands back the field as a string, so a test compares plain strings. The
 * typed tests feed one shared set of boundary and seeded random values through each integer type.
 * Octal, decimal and hex are compared with printf, and other radices are read back with strtoull.
 */
#include "kub/ext/numconv"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kub::impl;

namespace {

// Must stay a character that no writer produces, so not a digit, letter or sign; otherwise an
// overrun could pass as untouched.
const char kUntouched = '#';

// Runs a writer on a buffer pre-filled with a marker and returns what it
// wrote: up to the NUL for width 0, exactly `width` bytes otherwise. The byte
// after the field must still be the marker.
template <typename Writer>
std::string written(Writer write, int width)
{
    // The longest text in these tests is 64 binary digits and a NUL, which leaves room for the
    // marker behind it.
    char buf[80];
    memset(buf, kUntouched, sizeof buf);
    char* r = write(buf);
    EXPECT_EQ(r, buf);
    if (width == 0)
        return std::string(buf);
    // A negative width counts as an empty field: the marker check then falls on buf[0], so even a
    // lone NUL fails the test.
    const size_t n = width > 0 ? static_cast<size_t>(width) : 0;
    EXPECT_EQ(buf[n], kUntouched) << "wrote past the field";
    return std::string(buf, n);
}

template <typename T>
std::string writeInt(T v, FmtFlags f, int width)
{
    return written([&](char* b) { return write_integer<T>(v, b, f, width); }, width);
}

template <typename T>
std::string itoaText(T v, int radix, int width)
{
    return written([&](char* b) { return kub::itoa<T>(v, b, radix, width); }, width);
}

}  // namespace

TEST(HexCharTable, DigitsThenPrefixLetter)
{
    // Indexes 0 to 15 are the digits and index 16 is the letter of the hex prefix, in the same
    // case as the digits.
    EXPECT_STREQ(hexCharTable(true), "0123456789ABCDEFX");
    EXPECT_STREQ(hexCharTable(false), "0123456789abcdefx");
}

TEST(WriteInteger, DocumentedCases)
{
    const FmtFlags dec = FmtFlags_dec, hex = FmtFlags_hex, oct = FmtFlags_oct;
    const FmtFlags pos = FmtFlags_showpos, base = FmtFlags_showbase, up = FmtFlags_uppercase;
    struct Row {
        long long v;
        FmtFlags f;
        int width;
        const char* want;
    };
    // With a width, zeros fill the left side ahead of any sign or prefix, and text that is too
    // long loses its left end. So 171 as "0xab" becomes "000xab" in width 6 and "ab" in width 2,
    // where the prefix is lost.
    const Row intRows[] = {
        {0, dec | pos, 0, "+0"},
        {0, hex | base, 0, "0"},
        {0, oct | base, 0, "0"},
        {0, pos | oct, 0, "0"},                // show-plus is for decimal only
        {0, pos | oct | hex, 0, "0"},          // mixed bits: decimal, but no "+0"
        {5, pos | oct | hex, 0, "+5"},
        {5, pos | hex, 0, "5"},
        {INT_MIN, dec, 0, "-2147483648"},
        {-1, oct, 0, "37777777777"},
        {-1, hex | up, 0, "FFFFFFFF"},
        {171, hex | base, 0, "0xab"},
        {171, hex | base | up, 0, "0XAB"},
        {8, oct | base, 0, "010"},
        {42, FmtFlags(0), 0, "42"},            // no base bit: decimal
        {-5, dec, 4, "00-5"},
        {5, dec | pos, 4, "00+5"},
        {171, hex | base, 6, "000xab"},
        {1234, dec, 3, "234"},                 // the low-order end survives
        {-1234, dec, 5, "-1234"},
        {-1234, dec, 2, "34"},
        {171, hex | base, 2, "ab"},
        {7, dec, -1, ""},
    };
    for (const Row& r : intRows)
        EXPECT_EQ(writeInt<int>(static_cast<int>(r.v), r.f, r.width), r.want)
            << r.v << " flags " << r.f << " width " << r.width;

    // The magnitude 9223372036854775808 does not fit long long, so negating the signed value would
    // overflow.
    EXPECT_EQ(writeInt<long long>(LLONG_MIN, dec, 0), "-9223372036854775808");
    // 64 one bits make 21 groups of three and one bit left over: a 1 and 21 sevens, after the base
    // prefix 0.
    EXPECT_EQ(writeInt<long long>(-1, oct | base, 0), "01777777777777777777777");
    EXPECT_EQ(writeInt<unsigned long long>(ULLONG_MAX, dec, 0), "18446744073709551615");
    // Needs 33 bits, so a value cut to 32 bits on the way would show here.
    EXPECT_EQ(writeInt<unsigned long long>(1000000000ull * 5, dec, 0), "5000000000");
    // An unsigned value gets the plus as well. printf ignores + for %u, so only fixed cases like
    // this one can check it.
    EXPECT_EQ(writeInt<unsigned int>(7, dec | pos, 0), "+7");
    EXPECT_EQ(writeInt<char>(static_cast<char>(0xFF), dec, 0), "255");
    EXPECT_EQ(writeInt<char>(static_cast<char>(0x80), dec | pos, 0), "+128");
    EXPECT_EQ(writeInt<char>(static_cast<char>(0xFF), oct, 0), "377");
    EXPECT_EQ(writeInt<unsigned char>(0xFF, hex | base | up, 0), "0XFF");
}

// glibc printf as the reference for every type, flag set and a wide sample.
template <typename T>
class WriteIntegerVsPrintf : public ::testing::Test {};

namespace {

// Left undefined so that a type without a specialization fails to compile. Arg is the argument
// type for decimal, UArg the one for octal and hex.
template <typename T>
struct Printf;
template <>
struct Printf<int> {
    static constexpr const char* dec = "%d";
    static constexpr const char* oct = "%o";
    static constexpr const char* hex = "%x";
    static constexpr const char* octBase = "%#o";
    // The capital X makes both prefix and digits upper case, so this format pairs with showbase
    // and uppercase together.
    static constexpr const char* hexBase = "%#X";
    static constexpr const char* pos = "%+d";
    using Arg = int;
    using UArg = unsigned int;
};
template <>
struct Printf<unsigned int> : Printf<int> {
    static constexpr const char* dec = "%u";
    // Null marks that printf has no signed form to compare with; the typed test skips its
    // show-plus check on it.
    static constexpr const char* pos = nullptr;
    using Arg = unsigned int;
};
template <>
struct Printf<long long> {
    static constexpr const char* dec = "%lld";
    static constexpr const char* oct = "%llo";
    static constexpr const char* hex = "%llx";
    static constexpr const char* octBase = "%#llo";
    static constexpr const char* hexBase = "%#llX";
    static constexpr const char* pos = "%+lld";
    using Arg = long long;
    using UArg = unsigned long long;
};
template <>
struct Printf<unsigned long long> : Printf<long long> {
    static constexpr const char* dec = "%llu";
    static constexpr const char* pos = nullptr;
    using Arg = unsigned long long;
};
// Both byte types print as unsigned bytes.
template <>
struct Printf<unsigned char> : Printf<unsigned int> {};
template <>
struct Printf<char> : Printf<unsigned int> {};

template <typename T>
std::vector<T> sampleValues()
{
    using U = typename std::make_unsigned<T>::type;
    std::vector<T> v = {T(0), T(1), T(7), T(8), T(9), T(10), T(15), T(16), T(99), T(100),
                        std::numeric_limits<T>::max(), std::numeric_limits<T>::min(),
                        T(std::numeric_limits<T>::max() - 1), T(std::numeric_limits<T>::min() + 1),
                        T(-1), T(-10)};
    // Decimal boundaries 10^n - 1 and 10^n that fit the type.
    for (unsigned long long p = 10; p != 0 && p <= static_cast<unsigned long long>(U(~U(0)));
         p = (p > ULLONG_MAX / 10) ? 0 : p * 10) {
        // The bound is the maximum of the unsigned counterpart: a byte type stops after 100, and a
        // 64-bit type ends with 10^19, where p becomes 0 because another factor of ten would wrap.
        // For long long, 10^19 itself turns into a negative sample.
        v.push_back(static_cast<T>(p - 1));
        v.push_back(static_cast<T>(p));
    }
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 2000; ++i) {
        // Drawn in its own statement so that the value and the shift below take their random
        // numbers in a fixed order.
        const unsigned long long r = rng();
        // Without the shift of 0 to 63 bits, nearly all 64-bit samples would have close to the
        // maximum number of digits.
        v.push_back(static_cast<T>(r >> (rng() % 64)));  // all magnitudes
    }
    return v;
}

template <typename T>
std::string viaPrintf(const char* fmt, T v, bool asUnsigned)
{
    using P = Printf<T>;
    char buf[64];
    // The step through the unsigned type of the same size prevents sign extension: a char 0xFF
    // becomes 255 and prints as "377" in octal, not as "37777777777".
    if (asUnsigned)
        snprintf(buf, sizeof buf, fmt, static_cast<typename P::UArg>(
                                           static_cast<typename std::make_unsigned<T>::type>(v)));
    else
        snprintf(buf, sizeof buf, fmt, static_cast<typename P::Arg>(
                                           static_cast<typename std::make_unsigned<T>::type>(v)));
    return buf;
}

}  // namespace

using IntegerTypes =
    ::testing::Types<int, unsigned int, long long, unsigned long long, char, unsigned char>;
TYPED_TEST_SUITE(WriteIntegerVsPrintf, IntegerTypes);

TYPED_TEST(WriteIntegerVsPrintf, WidthZeroAgreesInEveryBase)
{
    using T = TypeParam;
    using P = Printf<T>;
    constexpr bool byteType = sizeof(T) == 1;
    for (T v : sampleValues<T>()) {
        // Signed decimal goes through the signed value; bytes through the unsigned one.
        const std::string dec =
            byteType ? viaPrintf(P::dec, v, true)
                     : [&] {
                           // Casts v directly, since viaPrintf's unsigned step would lose the
                           // sign.
                           char b[32];
                           snprintf(b, sizeof b, P::dec, static_cast<typename P::Arg>(v));
                           return std::string(b);
                       }();
        EXPECT_EQ(writeInt<T>(v, FmtFlags_dec, 0), dec);
        EXPECT_EQ(itoaText<T>(v, 10, 0), dec);
        EXPECT_EQ(writeInt<T>(v, FmtFlags_oct, 0), viaPrintf(P::oct, v, true));
        EXPECT_EQ(itoaText<T>(v, 8, 0), viaPrintf(P::oct, v, true));
        EXPECT_EQ(writeInt<T>(v, FmtFlags_hex, 0), viaPrintf(P::hex, v, true));
        // Radix 16 gives lower-case digits, as %x does.
        EXPECT_EQ(itoaText<T>(v, 16, 0), viaPrintf(P::hex, v, true));
        EXPECT_EQ(writeInt<T>(v, FmtFlags_oct | FmtFlags_showbase, 0),
                  viaPrintf(P::octBase, v, true));
        EXPECT_EQ(writeInt<T>(v, FmtFlags_hex | FmtFlags_showbase | FmtFlags_uppercase, 0),
                  viaPrintf(P::hexBase, v, true));
        // Must be constexpr: for a type whose format is null the block is discarded and the
        // snprintf call is never instantiated.
        if constexpr (P::pos != nullptr) {
            char b[32];
            snprintf(b, sizeof b, P::pos, static_cast<typename P::Arg>(v));
            EXPECT_EQ(writeInt<T>(v, FmtFlags_dec | FmtFlags_showpos, 0), b);
        }
    }
}

// Radices other than 8, 10 and 16: glibc strtoull reads the text back.
TYPED_TEST(WriteIntegerVsPrintf, OtherRadicesReadBack)
{
    using T = TypeParam;
    using U = typename std::make_unsigned<T>::type;
    for (int radix : {2, 3, 7, 11, 35, 36}) {
        for (T v : sampleValues<T>()) {
            const std::string s = itoaText<T>(v, radix, 0);
            // strtoull reads an empty text as 0, which would pass for the sample 0.
            ASSERT_FALSE(s.empty());
            // strtoull also skips leading zeros, so they need a check of their own.
            EXPECT_TRUE(s == "0" || s[0] != '0') << s;
            // Letters must be upper case here, unlike in radix 16. strtoull accepts both cases and
            // would not notice.
            for (char c : s)
                EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << s;
            char* end = nullptr;
            // Negative values are written as their bit pattern without a minus, so int -1 must
            // read back as 4294967295. Without U it would widen to 2^64 - 1.
            EXPECT_EQ(strtoull(s.c_str(), &end, radix), static_cast<unsigned long long>(U(v)))
                << s << " radix " << radix;
            // strtoull stops at the first character that is no digit of the radix; reaching the
            // NUL proves that the whole text was read.
            EXPECT_EQ(*end, '\0');
        }
    }
}

TEST(Itoa, DocumentedCases)
{
    EXPECT_EQ(itoaText<unsigned int>(255, 16, 0), "ff");
    EXPECT_EQ(itoaText<unsigned int>(35, 36, 0), "Z");
    EXPECT_EQ(itoaText<unsigned int>(0, 2, 0), "0");
    EXPECT_EQ(itoaText<unsigned int>(1234, 10, 3), "234");
    // 1234 is 3*343 + 4*49 + 1*7 + 2. A short field keeps the first digits here, while radix 10
    // above keeps the last.
    EXPECT_EQ(itoaText<unsigned int>(1234, 7, 3), "341");  // "3412": high-order end
    EXPECT_EQ(itoaText<unsigned int>(1234, 7, 6), "003412");
    EXPECT_EQ(itoaText<unsigned int>(1234, 7, 4), "3412");
    EXPECT_EQ(itoaText<int>(-5, 10, 4), "00-5");
    EXPECT_EQ(itoaText<int>(-1, 16, 0), "ffffffff");
    EXPECT_EQ(itoaText<int>(-1, 2, 0), std::string(32, '1'));
    EXPECT_EQ(itoaText<char>(static_cast<char>(0x80), 2, 0), "10000000");
    EXPECT_EQ(itoaText<unsigned long long>(ULLONG_MAX, 2, 0), std::string(64, '1'));
    EXPECT_EQ(itoaText<unsigned long long>(ULLONG_MAX, 36, 0), "3W5E11264SGSF");
    EXPECT_EQ(itoaText<unsigned int>(5, 3, -1), "");
}

TEST(Itoa, RadixOutsideRangeWritesNothing)
{
    // 1 and 37 lie just outside the accepted range of 2 to 36.
    for (int radix : {-16, 0, 1, 37, 100}) {
        char buf[8];
        memset(buf, kUntouched, sizeof buf);
        // Called directly because written() expects the buffer back, while a rejected radix
        // returns null.
        EXPECT_EQ(kub::itoa<int>(5, buf, radix, 0), nullptr) << radix;
        EXPECT_EQ(buf[0], kUntouched);
    }
}

TEST(Itoa, PointerAsSixteenDigits)
{
    int object = 0;
    const unsigned long long p = reinterpret_cast<uintptr_t>(&object);
    char want[32];
    snprintf(want, sizeof want, "%016llx", p);
    // A 64-bit value has at most 16 hex digits, so this width pads with zeros and never cuts.
    EXPECT_EQ(itoaText<unsigned long long>(p, 16, 16), want);
}
