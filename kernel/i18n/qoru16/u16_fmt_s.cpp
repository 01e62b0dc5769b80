/*
 * Formats into bounded UTF-16 arrays through vvfprintfU16 and turns doubles into digit strings by
 * way of snprintf. The variadic functions only wrap their va_list partners, which differ in how
 * they treat output that does not fit: one keeps the cut text, the other reports -1.
 */
#include "kernel/i18n/qoru16/u16_fmt_s.h"

#include "kernel/i18n/qoru16/u16_prnt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int vsnprintf_sU16(QOR_UTF16* s, std::size_t n, const QOR_UTF16* format, va_list arg)
{
    if (n == 0)
        return 0;
    const int r = vvfprintfU16(nullptr, s, &n, format, arg);
    // A result equal to n already means that no place was left for a terminator: with n 8, a
    // result of 7 fits and 8 sets s[7] to 0.
    if (r < 0 || static_cast<std::size_t>(r) >= n)
        s[n - 1] = 0;
    return r;
}

int snprintf_sU16(QOR_UTF16* s, std::size_t n, const QOR_UTF16* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int r = vsnprintf_sU16(s, n, format, ap);
    va_end(ap);
    return r;
}

int vsprintf_sU16(QOR_UTF16* s, std::size_t s1max, const QOR_UTF16* format, va_list arg)
{
    if (s1max == 0)
        return -1;
    const int r = vvfprintfU16(nullptr, s, &s1max, format, arg);
    return (r >= 0 && static_cast<std::size_t>(r) < s1max) ? r : -1;
}

int sprintf_sU16(QOR_UTF16* s, std::size_t s1max, const QOR_UTF16* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int r = vsprintf_sU16(s, s1max, format, ap);
    va_end(ap);
    return r;
}

char* nlsui_ecvt(double value, int ndigit, int* decpt, int* sign)
{
    static char buf[510];
    *sign = std::signbit(value) ? 1 : 0;
    *decpt = 0;
    if (!std::isfinite(value)) {
        std::strcpy(buf, std::isnan(value) ? "nan" : "inf");
        return buf;
    }
    const int digits = ndigit > 502 ? 502 : ndigit;
    const int precision = digits > 0 ? digits - 1 : 0;
    // Sign, point and an exponent such as e+308 take 7 characters beside the digits. With 502
    // digits that makes 509, and the terminator fills the 510 of the buffer.
    const int width = digits > 0 ? digits + 7 : 8;
    // The '+' flag puts a sign into buf[0] for every value, so the first digit is at buf[1]; '#'
    // keeps the point even at precision 0. Padding goes to the right, where strtol stops at it.
    std::snprintf(buf, sizeof buf, "%-+#*.*e", width, precision, value);
    *sign = buf[0] == '-' ? 1 : 0;
    const char* e = std::strchr(buf, 'e');
    const long exponent = std::strtol(e + 1, nullptr, 10);
    // Gather the digits in place: they only move towards the start.
    std::size_t out = 0;
    if (digits >= 1) {
        buf[out++] = buf[1];
        for (const char* p = std::strchr(buf, '.') + 1; p < e; ++p)
            buf[out++] = *p;
    }
    buf[out] = 0;
    *decpt = static_cast<int>(exponent);
    // The e format has one digit before the point, ecvt counts from before the first digit: 1234.5
    // with 3 digits prints +1.23e+03 and gives "123" with *decpt 4.
    if (value != 0)
        *decpt += 1;
    return buf;
}
