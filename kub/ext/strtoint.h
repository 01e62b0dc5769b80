// Text to unsigned integer without the platform library, for the widths the
// library reads (unsigned long long, unsigned short).
//
// Skips blanks, tabs, CR and LF, then takes one '+' or '-' and the digits of
// `base` (2-36; 0 picks 10, or 8 after a leading '0', or 16 after "0x" - the
// 'x' in lower case only; with base 16 a leading "0x" is skipped). Letters are
// digits in either case. A value beyond T gives the largest value of T; a '-'
// gives 0 whatever the digits. *endptr, unless endptr is null, receives the
// first character not consumed, which lies behind the skipped blanks, sign
// and prefix even when no digit follows. Nothing is reported.
#ifndef KUB_EXT_STRTOINT_H
#define KUB_EXT_STRTOINT_H

#include <limits>

namespace kub {

template <typename T, typename CharT>
T strtoint(const CharT* ptr, const CharT** endptr, int base)
{
    static_assert(!std::numeric_limits<T>::is_signed, "reads unsigned values");
    while (*ptr == ' ' || *ptr == '\t' || *ptr == '\r' || *ptr == '\n')
        ++ptr;
    bool negative = false;
    if (*ptr == '-' || *ptr == '+')
        negative = *ptr++ == '-';
    if (base == 0) {
        base = 10;
        if (*ptr == '0') {
            ++ptr;
            base = 8;
            if (*ptr == 'x') {
                ++ptr;
                base = 16;
            }
        }
    } else if (base == 16 && ptr[0] == '0' && ptr[1] == 'x') {
        ptr += 2;
    }

    const T max = std::numeric_limits<T>::max();
    T result = 0;
    bool overflow = false;
    for (;; ++ptr) {
        const CharT c = *ptr;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else
            break;
        if (digit >= base)
            break;
        if (result > T((max - T(digit)) / T(base)))
            overflow = true;
        else
            result = T(result * T(base) + T(digit));
    }
    if (endptr)
        *endptr = ptr;
    if (negative)
        return 0;
    return overflow ? max : result;
}

} // namespace kub

#endif
