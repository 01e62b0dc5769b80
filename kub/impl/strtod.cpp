#include "kub/impl/strtod.h"

#include "kub/ext/strtod.h"

#include <cstring>

namespace {

const int max_digits = 15;
// Exponent digits beyond this cannot change the result; stopping here keeps
// the sum within int.
const int exponent_cap = 100000;

// The full 128-bit product of two 64-bit words, from 32-bit halves (i386 has
// no wider integer type).
inline void multiply(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo)
{
    const uint64_t a0 = uint32_t(a), a1 = a >> 32, b0 = uint32_t(b), b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t mid = (p00 >> 32) + uint32_t(p01) + uint32_t(p10);
    lo = (mid << 32) | uint32_t(p00);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

void scaleStep(unsigned long long& p, int i, int& bexp)
{
    uint64_t h, l;
    multiply(p, KUB_TenPower[i], h, l);
    int s = 0;
    if (!(h >> 63)) {
        // Shifting and then rounding up would carry out of the word.
        if (h == 0x7FFFFFFFFFFFFFFFull && (l >> 62) == 3) {
            p = 1ull << 63;
            bexp += KUB_TwoExp[i];
            return;
        }
        h = (h << 1) | (l >> 63);
        l <<= 1;
        s = 1;
    }
    const bool round = l >> 63, sticky = (l << 1) != 0;
    if (round && (sticky || (h & 1)))
        ++h;
    p = h;
    bexp += KUB_TwoExp[i] - s;
}

// m >> s (1 <= s) rounded to nearest, ties to even; 0 when s > 64.
inline uint64_t shiftRounded(uint64_t m, int s)
{
    if (s > 64)
        return 0;
    const uint64_t kept = s == 64 ? 0 : m >> s;
    const bool round = (m >> (s - 1)) & 1;
    const bool sticky = (m & ((1ull << (s - 1)) - 1)) != 0;
    return kept + (round && (sticky || (kept & 1)));
}

template <typename T, typename Layout>
T infinity(bool negative)
{
    return Layout::make(negative, (1u << Layout::exponent_bits) - 1,
                        Layout::fraction_bits == 63 ? 1ull << 63 : 0);
}

} // namespace

namespace kub {
namespace impl {

double ieee754_double::make(bool negative, uint32_t exponent, uint64_t mantissa)
{
    const uint64_t bits = uint64_t(negative) << 63 | uint64_t(exponent) << 52
                        | (mantissa & ((1ull << 52) - 1));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

long double ieee854_long_double::make(bool negative, uint32_t exponent, uint64_t mantissa)
{
    // x87 layout in memory: 64-bit mantissa, then sign and 15-bit exponent,
    // then padding up to 12 bytes.
    unsigned char bytes[sizeof(long double)] = {};
    const uint16_t top = uint16_t((negative ? 0x8000u : 0u) | (exponent & 0x7FFFu));
    std::memcpy(bytes, &mantissa, 8);
    std::memcpy(bytes + 8, &top, 2);
    long double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

static_assert(sizeof(long double) >= 10, "x87 extended precision expected");

} // namespace impl
} // namespace kub

void kubTenScale(unsigned long long& p, int exp, int& bexp)
{
    bexp = 0;
    if (exp > 0) {
        // Entry 25 + j is 10^(28j - 1); what is left is at most 10^27.
        while (exp > 27) {
            int j = (exp + 1) / 28;
            if (j > 11)
                j = 11;
            scaleStep(p, 25 + j, bexp);
            exp -= 28 * j - 1;
        }
    } else {
        // Entry 36 + j is 10^(-28j); the step leaves a non-negative rest.
        while (exp < 0) {
            int j = (27 - exp) / 28;
            if (j > 13)
                j = 13;
            scaleStep(p, 36 + j, bexp);
            exp += 28 * j;
        }
    }
    if (exp > 0)
        scaleStep(p, exp - 1, bexp);
}

template <typename T, typename Layout, int SignExpBits, int Bias>
T kubATiDT(char* buffer, int ndigit, int dexp)
{
    static_assert(SignExpBits == 1 + Layout::exponent_bits, "layout and parameters disagree");
    static_assert(Bias == (1 << (Layout::exponent_bits - 1)) - 1, "layout and parameters disagree");

    uint64_t n = 0;
    for (int i = 0; i < ndigit; ++i)
        n = n * 10 + uint64_t(buffer[i]);
    if (n == 0)
        return T(0);

    int b = 1;  // the bit length of n
    for (uint64_t v = n, step = 32; step > 0; step >>= 1) {
        if (v >> step) {
            v >>= step;
            b += int(step);
        }
    }
    unsigned long long m = n << (64 - b);
    int e2;
    kubTenScale(m, dexp, e2);
    int B = b + e2;  // the value is m * 2^(B - 64)

    const int fraction = Layout::fraction_bits;
    if (B >= 2 - Bias) {
        if (fraction < 63) {
            m = shiftRounded(m, 63 - fraction);
            if (m >> (fraction + 1)) {
                m >>= 1;
                ++B;
            }
        }
        if (B > Bias + 1)
            return infinity<T, Layout>(false);
        return Layout::make(false, uint32_t(B + Bias - 1), m);
    }
    // Below the normal range: the mantissa at the scale of the least subnormal.
    m = shiftRounded(m, (64 - fraction) - (B + Bias - 1));
    if (m >> fraction)
        return Layout::make(false, 1, 1ull << fraction);
    return Layout::make(false, 0, m);
}

template <typename T, typename Layout, int SignExpBits, int Bias>
T kubStringToDoubleT(const char* s)
{
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';

    char digits[max_digits];
    int n = 0, x = 0;
    bool point = false;
    for (;; ++s) {
        const char c = *s;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        if (n == 0 && c == '0') {
            x -= point;
        } else if (n < max_digits) {
            digits[n++] = char(c - '0');
            x -= point;
        } else {
            x += !point;
        }
    }
    if (n == 0)
        return T(0);

    if (*s == 'e' || *s == 'E') {
        ++s;
        bool negExp = false;
        if (*s == '+' || *s == ' ' || *s == '-')
            negExp = *s++ == '-';
        int e = 0;
        for (; *s >= '0' && *s <= '9'; ++s) {
            if (e < exponent_cap)
                e = e * 10 + (*s - '0');
        }
        x += negExp ? -e : e;
    }

    const int t = x + n;  // the value is 0.d1...dn * 10^t
    if (t < Layout::min_t)
        return T(0);
    if (t > Layout::max_t)
        return infinity<T, Layout>(negative);
    const T v = kubATiDT<T, Layout, SignExpBits, Bias>(digits, n, x);
    // Zero stays +0.0, as for the text -0.
    return negative && v != 0 ? -v : v;
}

template double kubATiDT<double, kub::impl::ieee754_double, 12, 1023>(char*, int, int);
template long double kubATiDT<long double, kub::impl::ieee854_long_double, 16, 16383>(char*, int, int);
template double kubStringToDoubleT<double, kub::impl::ieee754_double, 12, 1023>(const char*);
template long double kubStringToDoubleT<long double, kub::impl::ieee854_long_double, 16, 16383>(const char*);

namespace kub {

double strtod(const char* pStr)
{
    return kubStringToDoubleT<double, impl::ieee754_double, 12, 1023>(pStr);
}

float strtof(const char* pStr)
{
    return float(kub::strtod(pStr));
}

long double strtold(const char* pStr)
{
    return kubStringToDoubleT<long double, impl::ieee854_long_double, 16, 16383>(pStr);
}

} // namespace kub
