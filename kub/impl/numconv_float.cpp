// Floating point to text: ecvt_r's truncated digits and dtoa's layouts.
#include "kub/ext/numconv"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

namespace kub {

namespace {

const uint64_t fraction_mask = (uint64_t(1) << 52) - 1;
const uint64_t quiet_bit = uint64_t(1) << 51;
const unsigned exponent_max = 2047;
const double log10_of_2 = 0.3010299956639812;
// The smallest subnormal, 4.940656458412465e-324, times 10^324.
const double subnormal_unit = 4.940656458412465;
const int subnormal_exp10 = 324;

// x87 keeps excess precision in registers; a store through memory rounds to
// double exactly once, whatever the optimisation level.
double roundToDouble(long double x)
{
    volatile double d = static_cast<double>(x);
    return d;
}

// Digits of v, most significant first, with a NUL; returns their count.
int decimalDigits(uint64_t v, char* out)
{
    impl::write_integer<unsigned long long>(v, out, impl::FmtFlags_dec, 0);
    return static_cast<int>(strlen(out));
}

// Layout arithmetic is in int; a huge bSize only means "room enough".
int roomOf(unsigned int bSize)
{
    return bSize > INT_MAX ? INT_MAX : static_cast<int>(bSize);
}

// Number of characters of the exponent e >= 0 without leading zeros.
int exponentLength(int e)
{
    return e >= 100 ? 3 : e >= 10 ? 2 : 1;
}

// The form with a positive exponent: d.ddd e+(decimalPos-1). The digits stand
// at the start of pBuffer; `shift` positions are left free for a sign.
char* positivePower(int decimalPos, int nDigit, int shift, char* pBuffer, unsigned int bSize)
{
    const int exp = decimalPos - 1;
    const int fixed = shift + 4 + exponentLength(exp);  // sign, point, 'e', '+', NUL
    int m = static_cast<int>(strlen(pBuffer));
    if (m > nDigit)
        m = nDigit;
    if (m > roomOf(bSize) - fixed)
        m = roomOf(bSize) - fixed;
    if (m < 1)
        return nullptr;
    const char first = pBuffer[0];
    memmove(pBuffer + shift + 2, pBuffer + 1, static_cast<size_t>(m - 1));
    pBuffer[shift] = first;
    pBuffer[shift + 1] = '.';
    char* p = pBuffer + shift + 1 + m;
    *p++ = 'e';
    *p++ = '+';
    decimalDigits(static_cast<uint64_t>(exp), p);
    return pBuffer;
}

// The form "0.ddd", followed by e-(-decimalPos) when decimalPos is below 0.
// At position 0 all digits stay; below it at most nDigit of them.
char* nonPositivePower(int decimalPos, int nDigit, int shift, char* pBuffer, unsigned int bSize)
{
    int m = static_cast<int>(strlen(pBuffer));
    int fixed = shift + 3;  // sign, "0." and the NUL
    if (decimalPos < 0) {
        if (m > nDigit)
            m = nDigit;
        fixed += 2 + exponentLength(-decimalPos);
    }
    if (m > roomOf(bSize) - fixed)
        m = roomOf(bSize) - fixed;
    // "0." without a significant digit would read as zero.
    if (m < 1)
        return nullptr;
    memmove(pBuffer + shift + 2, pBuffer, static_cast<size_t>(m));
    pBuffer[shift] = '0';
    pBuffer[shift + 1] = '.';
    char* p = pBuffer + shift + 2 + m;
    if (decimalPos < 0) {
        *p++ = 'e';
        *p++ = '-';
        decimalDigits(static_cast<uint64_t>(-decimalPos), p);
    } else {
        *p = '\0';
    }
    return pBuffer;
}

// The fixed form ddd.ddd for 0 < decimalPos < nDigit. Integer digits beyond
// those ecvt_r delivered are zeros; fraction digits that do not fit are
// dropped, and the point with them when none is left.
char* fixedPoint(int decimalPos, int shift, char* pBuffer, unsigned int bSize)
{
    const int n = static_cast<int>(strlen(pBuffer));
    if (shift + decimalPos + 1 > roomOf(bSize))
        return nullptr;
    int frac = n - decimalPos;
    const int room = roomOf(bSize) - (shift + decimalPos + 2);
    if (frac > room)
        frac = room;
    if (frac > 0) {
        memmove(pBuffer + shift + decimalPos + 1, pBuffer + decimalPos, static_cast<size_t>(frac));
        pBuffer[shift + decimalPos] = '.';
        pBuffer[shift + decimalPos + 1 + frac] = '\0';
    } else {
        pBuffer[shift + decimalPos] = '\0';
    }
    const int intDigits = n < decimalPos ? n : decimalPos;
    memmove(pBuffer + shift, pBuffer, static_cast<size_t>(intDigits));
    memset(pBuffer + shift + intDigits, '0', static_cast<size_t>(decimalPos - intDigits));
    return pBuffer;
}

}  // namespace

char* ecvt_r(double dNumber, int nDigit, int* decimalPtr, int* pSign, char* pBuffer,
             unsigned int bSize)
{
    // Read the argument's bits in place: an x87 load, even one the compiler
    // adds to copy the parameter (the sanitizer does for an address taken),
    // turns a signalling NaN into a quiet one.
    const uint64_t bits = __builtin_bit_cast(uint64_t, dNumber);
    const unsigned e = static_cast<unsigned>(bits >> 52) & exponent_max;
    const uint64_t f = bits & fraction_mask;
    *pSign = static_cast<int>(bits >> 63);
    *decimalPtr = 0;
    if (bSize < 2)
        return nullptr;

    if (e == exponent_max) {
        if (bSize < 5)
            return nullptr;
        const char* word = (f & quiet_bit) ? "QNaN" : f != 0 ? "SNaN" : bSize <= 8 ? "Inf" : "Infinity";
        strcpy(pBuffer, word);
        return pBuffer;
    }

    char digits[impl::convert_buf_size];
    int n;
    if (e == 0 && f == 0) {
        n = decimalDigits(0, digits);
    } else if (e == 0) {
        const double scaled = roundToDouble(static_cast<double>(f) * subnormal_unit);
        n = decimalDigits(static_cast<uint64_t>(scaled), digits);
        *decimalPtr = n - subnormal_exp10;
    } else {
        const uint64_t m = f | (uint64_t(1) << 52);
        const int E = static_cast<int>(e) - 1075;
        const int k = static_cast<int>(roundToDouble(E * log10_of_2));
        const double a = roundToDouble(pow(2.0, E - k));
        const double b = roundToDouble(pow(5.0, -k));
        // |dNumber| / 10^k: 15 to 17 digits.
        const long double product = (static_cast<long double>(b) * a) * static_cast<long double>(m);
        n = decimalDigits(static_cast<uint64_t>(roundToDouble(product)), digits);
        *decimalPtr = k + n;
    }

    unsigned int keep = static_cast<unsigned int>(n);
    if (keep > static_cast<unsigned int>(nDigit))
        keep = static_cast<unsigned int>(nDigit);
    if (keep > bSize - 1)
        keep = bSize - 1;
    memcpy(pBuffer, digits, keep);
    pBuffer[keep] = '\0';
    return pBuffer;
}

char* dtoa(double dNumber, int nDigit, char* pBuffer, unsigned int bSize)
{
    if (bSize <= 2 || nDigit <= 1)
        return nullptr;
    const uint64_t bits = __builtin_bit_cast(uint64_t, dNumber);
    const bool special = ((bits >> 52) & exponent_max) == exponent_max;
    if (special && (bits & fraction_mask) != 0)
        return nullptr;  // callers print their own "NaN"
    int pos;
    int sign;
    if (special) {
        // The infinity's spelling with its sign; it has no digits to lay out.
        sign = static_cast<int>(bits >> 63);
        if (!ecvt_r(dNumber, nDigit, &pos, &sign, pBuffer + sign, bSize - sign))
            return nullptr;
        if (sign)
            pBuffer[0] = '-';
        return pBuffer;
    }
    if (!ecvt_r(dNumber, nDigit, &pos, &sign, pBuffer, bSize))
        return nullptr;
    char* r;
    if (pos <= 0)
        r = nonPositivePower(pos, nDigit - 1, sign, pBuffer, bSize);
    else if (pos < nDigit)
        r = fixedPoint(pos, sign, pBuffer, bSize);
    else
        r = positivePower(pos, nDigit, sign, pBuffer, bSize);
    if (r != nullptr && sign)
        pBuffer[0] = '-';
    return r;
}

}  // namespace kub
