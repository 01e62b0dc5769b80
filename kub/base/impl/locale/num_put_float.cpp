// Digit sources of the floating-point text. The C library's fcvt_r family
// delivers at most 17 (21) places, and the truncating ecvt_r would show wrong
// last digits, so the digits come from printf's correctly rounded conversion
// and are cut into digit text the way fcvt_r/ecvt_r present it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kub/base/impl/locale/float_text.h"
#include "kub/base/impl/locale/num_put_impl.h"

namespace kub {
namespace impl {
namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int platformFcvt(double x, int n, int* decpt, int* sign, char* buf, size_t len)
{
    return fcvt_r(x, n, decpt, sign, buf, len);
}
inline int platformFcvt(long double x, int n, int* decpt, int* sign, char* buf, size_t len)
{
    return qfcvt_r(x, n, decpt, sign, buf, len);
}

// printf's text of x with its '-' taken off into *sign: the sign is read
// from the bits (see classifyFloat) and x is passed on untouched. The length
// of the text left at buf, or -1 when it does not fit len.
template <class T>
int unsignedText(T x, int precision, int* sign, char* buf, size_t len, const char* fmt)
{
    *sign = classifyFloat(x).negative ? 1 : 0;
    const int n = snprintf(buf, len, fmt, precision, x);
    if (n < 0 || size_t(n) >= len)
        return -1;
    if (*sign == 0)
        return n;
    memmove(buf, buf + 1, size_t(n));
    return n - 1;
}

template <class T>
bool fixedDigitsT(T x, int ndigit, int* decpt, int* sign, char* buf, size_t len, const char* fmt)
{
    // Rounding left of the point: the platform does it and needs few places.
    if (ndigit < 0)
        return platformFcvt(x, ndigit, decpt, sign, buf, len) == 0;
    const int n = unsignedText(x, ndigit, sign, buf, len, fmt);
    if (n < 0)
        return false;
    int i = 0;
    while (i < n && isDigit(buf[i]))
        ++i;
    *decpt = i;
    if (i < n) {
        // The point is whatever the C library's current locale makes it.
        do
            ++i;
        while (i < n && !isDigit(buf[i]));
        if (*decpt == 1 && buf[0] == '0' && !classifyFloat(x).zero) {
            --*decpt;
            while (i < n && buf[i] == '0') {
                --*decpt;
                ++i;
            }
        }
        const int keep = *decpt > 0 ? *decpt : 0;
        memmove(buf + keep, buf + i, size_t(n - i));
        buf[keep + (n - i)] = '\0';
    }
    return true;
}

// printf's "d.ddde+XX" cut down in place: the first digit, the ndigit - 1
// digits in front of the 'e' (whatever the locale's point is), the exponent.
template <class T>
bool significantDigitsT(T x, int ndigit, int* decpt, int* sign, char* buf, size_t len, const char* fmt)
{
    if (ndigit < 1)
        ndigit = 1;
    const int n = unsignedText(x, ndigit - 1, sign, buf, len, fmt);
    if (n < 0)
        return false;
    int e = n;
    while (e > 0 && buf[e - 1] != 'e')
        --e;
    int exponent = 0;
    for (int i = e + 1; i < n; ++i)
        exponent = exponent * 10 + (buf[i] - '0');
    if (buf[e] == '-')
        exponent = -exponent;
    *decpt = exponent + 1;
    memmove(buf + 1, buf + (e - 1) - (ndigit - 1), size_t(ndigit - 1));
    buf[ndigit] = '\0';
    return true;
}

}  // namespace

bool fixedDigits(double x, int ndigit, int* decpt, int* sign, char* buf, size_t len)
{
    return fixedDigitsT(x, ndigit, decpt, sign, buf, len, "%.*f");
}

bool fixedDigits(long double x, int ndigit, int* decpt, int* sign, char* buf, size_t len)
{
    return fixedDigitsT(x, ndigit, decpt, sign, buf, len, "%.*Lf");
}

bool significantDigits(double x, int ndigit, int* decpt, int* sign, char* buf, size_t len)
{
    return significantDigitsT(x, ndigit, decpt, sign, buf, len, "%.*e");
}

bool significantDigits(long double x, int ndigit, int* decpt, int* sign, char* buf, size_t len)
{
    return significantDigitsT(x, ndigit, decpt, sign, buf, len, "%.*Le");
}

bool moneyDigits(long double val, char* buf, size_t len, bool* negative)
{
    int decpt = 0;
    int sign = 0;
    if (qfcvt_r(val, 0, &decpt, &sign, buf, len) != 0 || (decpt > 0 && size_t(decpt) >= len))
        return false;
    *negative = sign != 0;
    buf[decpt > 0 ? decpt : 0] = '\0';
    return true;
}

unsigned writeFloat(basic_string<char>& buf, IosFmtflags flags, int precision, double x)
{
    return writeFloatT(buf, flags, precision, x);
}

unsigned writeFloat(basic_string<char>& buf, IosFmtflags flags, int precision, long double x)
{
    return writeFloatT(buf, flags, precision, x);
}

void getMoneyDigitsAux(allocator&, basic_string<char>& out, ios_base&, long double val)
{
    // Room for the 4933 digits of the largest long double.
    char digits[4940];
    bool negative = false;
    if (!moneyDigits(val, digits, sizeof digits, &negative))
        return;
    if (negative)
        out.push_back('-');
    out.append(digits, strlen(digits));
}

template <>
void getMoneyDigits<wchar_t>(allocator& ma, basic_string<wchar_t>& out, ios_base& io_bas, long double val)
{
    basic_string<char> narrow(ma);
    getMoneyDigitsAux(ma, narrow, io_bas, val);
    const ctype<wchar_t>& ct = use_facet<ctype<wchar_t> >(io_bas.getloc());
    for (size_t i = 0; i < narrow.size(); ++i)
        out.push_back(ct.widen(narrow[i]));
}

}  // namespace impl
}  // namespace kub
