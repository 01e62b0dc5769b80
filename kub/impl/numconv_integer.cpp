// Integer to text: write_integer, itoa and the hexadecimal digit tables.
#include "kub/ext/numconv"

#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace kub {
namespace impl {

namespace {

const char hex_upper[] = "0123456789ABCDEFX";
const char hex_lower[] = "0123456789abcdefx";

// The digit value of the 36-digit alphabet; the first 16 are the hex table's.
inline char radixDigit(unsigned d)
{
    return d < 16 ? hex_upper[d] : static_cast<char>('G' + (d - 16));
}

// char is formatted as an unsigned byte whatever its signedness.
template <typename T>
using UnsignedOf = typename std::make_unsigned<T>::type;

template <typename T>
constexpr bool isSignedDecimal()
{
    return std::is_signed<T>::value && !std::is_same<T, char>::value;
}

// Writes the decimal digits of v backwards, ending before `end`.
char* decimalBackwards(uint32_t v, char* end)
{
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// 64-bit division is a library call on i386: peel nine digits per division.
char* decimalBackwards(uint64_t v, char* end)
{
    while (v > UINT32_MAX) {
        const uint64_t q = v / 1000000000u;
        uint32_t r = static_cast<uint32_t>(v - q * 1000000000u);
        for (int i = 0; i < 9; ++i) {
            *--end = static_cast<char>('0' + r % 10);
            r /= 10;
        }
        v = q;
    }
    return decimalBackwards(static_cast<uint32_t>(v), end);
}

template <typename U>
char* decimalBackwards(U v, char* end)
{
    return decimalBackwards(static_cast<uint32_t>(v), end);
}

// Places text [p, p + len) into a field of `width`; when it is too long,
// keepLowEnd picks which end survives. Padding zeros precede sign or prefix.
char* placeInField(const char* p, int len, char* buf, int width, bool keepLowEnd)
{
    if (width < 0)
        return buf;
    if (width == 0) {
        memcpy(buf, p, static_cast<size_t>(len));
        buf[len] = '\0';
    } else if (len >= width) {
        memcpy(buf, keepLowEnd ? p + (len - width) : p, static_cast<size_t>(width));
    } else {
        memset(buf, '0', static_cast<size_t>(width - len));
        memcpy(buf + (width - len), p, static_cast<size_t>(len));
    }
    return buf;
}

}  // namespace

const char* hexCharTable(bool upperCase)
{
    return upperCase ? hex_upper : hex_lower;
}

template <typename T>
char* write_integer(T a, char* buf, FmtFlags io_flags, int width)
{
    using U = UnsignedOf<T>;
    // 22 octal digits of a 64-bit value and the "0" prefix.
    char text[24];
    char* const end = text + sizeof text;
    char* p = end;
    const U bits = static_cast<U>(a);
    const int base = io_flags & FmtFlags_basefield;

    if (a == 0) {
        *--p = '0';
        if ((io_flags & (FmtFlags_showpos | FmtFlags_oct | FmtFlags_hex)) == FmtFlags_showpos)
            *--p = '+';
    } else if (base == FmtFlags_oct) {
        for (U v = bits; v != 0; v >>= 3)
            *--p = static_cast<char>('0' + (v & 7));
        if (io_flags & FmtFlags_showbase)
            *--p = '0';
    } else if (base == FmtFlags_hex) {
        const char* table = hexCharTable((io_flags & FmtFlags_uppercase) != 0);
        for (U v = bits; v != 0; v >>= 4)
            *--p = table[v & 15];
        if (io_flags & FmtFlags_showbase) {
            *--p = table[16];
            *--p = '0';
        }
    } else {
        bool negative = false;
        if constexpr (isSignedDecimal<T>())
            negative = a < 0;
        // Unsigned negation is exact for the most negative value too.
        p = decimalBackwards(negative ? static_cast<U>(U(0) - bits) : bits, p);
        if (negative)
            *--p = '-';
        else if (io_flags & FmtFlags_showpos)
            *--p = '+';
    }
    return placeInField(p, static_cast<int>(end - p), buf, width, true);
}

}  // namespace impl

template <typename T>
char* itoa(T i, char* s, int radix, int width)
{
    using impl::FmtFlags_dec;
    using impl::FmtFlags_hex;
    using impl::FmtFlags_oct;
    if (radix < 2 || radix > 36)
        return nullptr;
    if (radix == 10)
        return impl::write_integer(i, s, FmtFlags_dec, width);
    if (radix == 16)
        return impl::write_integer(i, s, FmtFlags_hex, width);
    if (radix == 8)
        return impl::write_integer(i, s, FmtFlags_oct, width);

    using U = impl::UnsignedOf<T>;
    char digits[impl::convert_buf_size];
    char* const end = digits + sizeof digits;
    char* p = end;
    U v = static_cast<U>(i);
    const U r = static_cast<U>(radix);
    do {
        *--p = impl::radixDigit(static_cast<unsigned>(v % r));
        v /= r;
    } while (v != 0);
    return impl::placeInField(p, static_cast<int>(end - p), s, width, false);
}

#define KUB_NUMCONV_INSTANTIATE(T)                                              \
    template char* impl::write_integer<T>(T, char*, impl::FmtFlags, int);      \
    template char* itoa<T>(T, char*, int, int);

KUB_NUMCONV_INSTANTIATE(int)
KUB_NUMCONV_INSTANTIATE(unsigned int)
KUB_NUMCONV_INSTANTIATE(long long)
KUB_NUMCONV_INSTANTIATE(unsigned long long)
KUB_NUMCONV_INSTANTIATE(char)
KUB_NUMCONV_INSTANTIATE(unsigned char)

#undef KUB_NUMCONV_INSTANTIATE

}  // namespace kub
