// Unsigned number text for the core's own messages (argument values, abort
// codes, the no-data fallback text), written without allocating.
#ifndef KUB_IMPL_CORE_DIGITS_H
#define KUB_IMPL_CORE_DIGITS_H

#include <cstdint>

namespace kub {
namespace impl {

// Writes the digits of v in base 10 or 16 (lower case) so that the last one
// lies just before end; returns the first. 20 characters always suffice.
inline char* coreUnsignedText(uint64_t v, unsigned base, char* end)
{
    static const char digits[] = "0123456789abcdef";
    do {
        *--end = digits[v % base];
        v /= base;
    } while (v != 0);
    return end;
}

// NUL-terminated decimal text of v in a buffer of at least 21 characters.
inline const char* coreDecimal(uint64_t v, char (&buf)[24])
{
    buf[23] = '\0';
    return coreUnsignedText(v, 10, buf + 23);
}

}  // namespace impl
}  // namespace kub

#endif
