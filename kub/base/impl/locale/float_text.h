// Text builders shared by the numeric and money output facets: floating-point
// text by the stream's format flags and precision, thousands separators by a
// grouping string, and the whole-number digits of a money amount.
//
// Contract: everything is a plain function without state. Text is appended to
// the caller's string (any string type with push_back, append(n, c),
// append(s, n), insert(pos, n, c), size() and operator[]); growing it may
// raise the string's errors, and what was appended before stays. A grouping
// string holds group sizes as unsigned bytes, the group next to the point
// first, the last size repeated; 0 or 255 ends the grouping.
//
// Digits are correctly rounded in every place shown, as the C library's
// printf rounds, up to 17 significant digits for double and 20 for long
// double in scientific and general notation (further places are '0'); fixed
// notation is exact for every precision. Kept on purpose: no '-' when only
// zeros are shown in fixed notation, and the spelling nan/NaN, inf/Inf.
#ifndef KUB_BASE_IMPL_LOCALE_FLOAT_TEXT_H
#define KUB_BASE_IMPL_LOCALE_FLOAT_TEXT_H

#include <cfloat>
#include <cstddef>
#include <cstring>
#include <cstdint>

#include "kub/base/impl/ios_flags.h"

namespace kub {
namespace impl {

// sig_max: significant digits the scientific and general notations show;
// frac_max: the most fraction digits a value of the type can have (those of
// its smallest subnormal); buf_size: room for the largest value with
// frac_max places.
template <class T>
struct FloatTextLimits;
template <>
struct FloatTextLimits<double> {
    enum { sig_max = 17, frac_max = 1074, buf_size = 309 + 1074 + 8 };
};
template <>
struct FloatTextLimits<long double> {
    enum { sig_max = 20, frac_max = 16445, buf_size = 4933 + 16445 + 8 };
};

// Class and sign read from the bits: x87 compares are slow where the
// floating-point unit is emulated, and this is on every number's path.
struct FloatClass {
    bool finite;    // neither infinity nor NaN (nor an invalid long double)
    bool zero;
    bool negative;  // the sign bit
};

inline FloatClass classifyFloat(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    const unsigned exponent = unsigned(bits >> 52) & 0x7FF;
    return FloatClass{exponent != 0x7FF, (bits << 1) == 0, (bits >> 63) != 0};
}

inline FloatClass classifyFloat(long double x)
{
    static_assert(LDBL_MANT_DIG == 64, "x87 extended precision: 64-bit significand, 15-bit exponent");
    uint64_t significand;
    uint16_t sign_exponent;
    memcpy(&significand, &x, sizeof significand);
    memcpy(&sign_exponent, reinterpret_cast<const char*>(&x) + sizeof significand, sizeof sign_exponent);
    const unsigned exponent = sign_exponent & 0x7FFFu;
    // A value with a clear integer bit and a non-zero exponent is no number
    // to the floating-point unit; it compares unordered, like a NaN.
    const bool valid = exponent != 0x7FFF && (exponent == 0 || (significand >> 63) != 0);
    return FloatClass{valid, exponent == 0 && significand == 0, (sign_exponent & 0x8000u) != 0};
}

// Digit sources: NUL-terminated digits without sign or point in buf, *decpt
// the position of the point from the first digit, *sign the sign bit.
// fixedDigits rounds to ndigit places after the point (leading zeros of a
// value below 1 dropped, as the C library's fcvt_r does); significantDigits
// rounds to ndigit (1 or more) significant digits. False when the text does
// not fit len.
bool fixedDigits(double x, int ndigit, int* decpt, int* sign, char* buf, size_t len);
bool fixedDigits(long double x, int ndigit, int* decpt, int* sign, char* buf, size_t len);
bool significantDigits(double x, int ndigit, int* decpt, int* sign, char* buf, size_t len);
bool significantDigits(long double x, int ndigit, int* decpt, int* sign, char* buf, size_t len);

// Digits and zeros go in as runs: one append per run, not one per character.
template <class Str>
unsigned formatFloatFixed(Str& buf, const char* bp, int decpt, bool is_negative, IosFmtflags flags,
                          int precision)
{
    size_t left = strlen(bp);
    if (is_negative && left != 0 && decpt > -precision)
        buf.push_back('-');
    else if (flags & _S_showpos)
        buf.push_back('+');
    if (decpt <= 0) {
        buf.push_back('0');
    } else {
        const size_t n = size_t(decpt) < left ? size_t(decpt) : left;
        buf.append(bp, n);
        buf.append(size_t(decpt) - n, '0');
        bp += n;
        left -= n;
    }
    const unsigned result = unsigned(buf.size());
    if ((flags & _S_showpoint) || precision > 0)
        buf.push_back('.');
    if (precision > 0) {
        size_t places = size_t(precision);
        const size_t zeros = decpt >= 0 ? 0 : size_t(-decpt) < places ? size_t(-decpt) : places;
        buf.append(zeros, '0');
        places -= zeros;
        const size_t n = left < places ? left : places;
        buf.append(bp, n);
        buf.append(places - n, '0');
    }
    return result;
}

template <class Str>
unsigned formatFloatScientific(Str& buf, const char* bp, int decpt, bool is_negative, bool is_zero,
                               IosFmtflags flags, int precision)
{
    if (is_negative)
        buf.push_back('-');
    else if (flags & _S_showpos)
        buf.push_back('+');
    buf.push_back(*bp != '\0' ? *bp++ : '0');
    const unsigned result = unsigned(buf.size());
    if (precision != 0 || (flags & _S_showpoint))
        buf.push_back('.');
    if (precision > 0) {
        const size_t left = strlen(bp);
        const size_t n = left < size_t(precision) ? left : size_t(precision);
        buf.append(bp, n);
        buf.append(size_t(precision) - n, '0');
    }
    char exponent[14];
    char* e = exponent + sizeof exponent;
    unsigned magnitude = is_zero ? 0 : unsigned(decpt >= 1 ? decpt - 1 : 1 - decpt);
    do {
        *--e = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (exponent + sizeof exponent - e < 2)
        *--e = '0';
    *--e = decpt >= 1 || is_zero ? '+' : '-';
    *--e = (flags & _S_uppercase) ? 'E' : 'e';
    buf.append(e, size_t(exponent + sizeof exponent - e));
    return result;
}

// A long double arrives converted to double: only its class and sign matter.
template <class Str>
unsigned formatNanOrInf(Str& buf, double x, IosFmtflags flags)
{
    const bool upper = (flags & _S_uppercase) != 0;
    if (__builtin_signbit(x))
        buf.push_back('-');
    else if (flags & _S_showpos)
        buf.push_back('+');
    const unsigned result = unsigned(buf.size());
    if (x != x)
        buf.append(upper ? "NaN" : "nan", 3);
    else
        buf.append(upper ? "Inf" : "inf", 3);
    return result;
}

template <class Str, class T>
unsigned writeFloatT(Str& buf, IosFmtflags flags, int precision, T x)
{
    typedef FloatTextLimits<T> L;
    const FloatClass cls = classifyFloat(x);
    if (!cls.finite)
        return formatNanOrInf(buf, double(x), flags);

    char digits[L::buf_size];
    int decpt = 0;
    int sign = 0;
    const IosFmtflags notation = flags & _S_floatfield;
    // A precision below 0 means the default, as printf reads it.
    if (notation == _S_fixed) {
        const int p = precision < 0 ? 6 : precision;
        const int n = p < int(L::frac_max) ? p : int(L::frac_max);
        if (!fixedDigits(x, n, &decpt, &sign, digits, sizeof digits))
            digits[0] = '\0';
        return formatFloatFixed(buf, digits, decpt, sign != 0, flags, p);
    }
    const bool is_zero = cls.zero;
    if (notation == _S_scientific) {
        const int p = precision < 0 ? 6 : precision;
        const int n = p < int(L::sig_max) ? p + 1 : int(L::sig_max);
        significantDigits(x, n, &decpt, &sign, digits, sizeof digits);
        return formatFloatScientific(buf, digits, decpt, sign != 0, is_zero, flags, p);
    }
    const bool showpoint = (flags & _S_showpoint) != 0;
    int p = precision;
    if (p < 0 || (p == 0 && !showpoint))
        p = 6;
    else if (p == 0)
        p = 1;
    significantDigits(x, p < int(L::sig_max) ? p : int(L::sig_max), &decpt, &sign, digits, sizeof digits);
    if (is_zero)
        decpt = 1;
    int n = p;
    if (!showpoint) {
        const int len = int(strlen(digits));
        if (len < n)
            n = len;
        while (n > 0 && digits[n - 1] == '0')
            --n;
    }
    if (decpt >= -3 && decpt <= p)
        return formatFloatFixed(buf, digits, decpt, sign != 0, flags, n - decpt);
    return formatFloatScientific(buf, digits, decpt, sign != 0, is_zero, flags, n - 1);
}

// In-place grouping of [first, last); the storage behind last has room for
// the separators. Returns the new length.
template <class CharT, class Grouping>
int insertGrouping(CharT* first, CharT* last, const Grouping& grouping, CharT separator, CharT plus_sgn,
                   CharT minus_sgn, int base_chars)
{
    if (first == last)
        return 0;
    const CharT* digits = first;
    if (*digits == plus_sgn || *digits == minus_sgn)
        ++digits;
    digits += base_chars;
    const size_t groups = grouping.size();
    CharT* boundary = last;
    size_t gi = 0;
    while (groups != 0) {
        const unsigned size = static_cast<unsigned char>(grouping[gi]);
        if (gi + 1 < groups)
            ++gi;
        if (size == 0 || size == 255 || ptrdiff_t(size) >= boundary - digits)
            break;
        boundary -= size;
        memmove(boundary + 1, boundary, size_t(last - boundary) * sizeof(CharT));
        *boundary = separator;
        ++last;
    }
    return int(last - first);
}

// Grouping of the integer part that ends at group_pos; what follows it (point
// and fraction) stays as it is.
template <class Str, class Grouping, class CharT>
void insertGroupingAux(Str& str, unsigned group_pos, const Grouping& grouping, CharT separator, CharT plus_sgn,
                       CharT minus_sgn, int base_chars)
{
    if (group_pos > str.size() || group_pos == 0)
        return;
    size_t digits = 0;
    if (str[0] == plus_sgn || str[0] == minus_sgn)
        ++digits;
    digits += size_t(base_chars);
    const size_t groups = grouping.size();
    size_t boundary = group_pos;
    size_t gi = 0;
    while (groups != 0) {
        const unsigned size = static_cast<unsigned char>(grouping[gi]);
        if (gi + 1 < groups)
            ++gi;
        if (size == 0 || size == 255 || boundary < digits || size >= boundary - digits)
            break;
        boundary -= size;
        str.insert(boundary, size_t(1), separator);
    }
}

template <class Str, class Grouping, class CharT>
void insertGrouping(Str& str, unsigned group_pos, const Grouping& grouping, CharT separator, CharT plus_sgn,
                    CharT minus_sgn, int base_chars)
{
    insertGroupingAux(str, group_pos, grouping, separator, plus_sgn, minus_sgn, base_chars);
}

// Whole-number text of a money amount, rounded: '-' for a negative amount,
// then the digits.
bool moneyDigits(long double val, char* buf, size_t len, bool* negative);

}  // namespace impl
}  // namespace kub

#endif
