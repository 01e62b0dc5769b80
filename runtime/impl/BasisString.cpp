/*
 * Copies, appends, formats and compares C strings by measuring first and then moving a known
 * number of bytes, so that room for the terminator is set aside before anything is written.
 * Formatting goes through vsnprintf, which snprintf wraps; misuse that these functions check for
 * ends in abortOn, while text that is too long is cut without a report. The folding in asciiLower
 * serves strcasecmp directly and listscan by way of sameBytes. No state is kept between calls.
 */
#include "runtime/impl/BasisString.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "kub/import"

namespace Basis {

namespace {

// Takes the line from the caller, because __LINE__ in here would name this helper. Callers rely on
// it not returning: strncat would otherwise go on to compute a size that wraps round.
void abortOn(int line, const char* message)
{
    kub_extern::import::abort(kub_extern::import::stdFileName(__FILE__), line, message);
}

// Folds by range and offset, so the result does not depend on the locale: 'Z' (90) becomes 122,
// 'z', and bytes from 128 up pass unchanged.
inline int asciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Does not stop at a NUL, so both sides must hold n readable bytes. With n 0 the result is true,
// which lets a lone "*" match every value in listscan.
bool sameBytes(const char* a, const char* b, size_t n, bool ignoreCase)
{
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = a[i], y = b[i];
        if (x != y && (!ignoreCase || asciiLower(x) != asciiLower(y)))
            return false;
    }
    return true;
}

}  // namespace

size_t strncpy(char* dest, const char* src, size_t destSize)
{
    if (destSize == 0)
        return 0;
    // Reads at most destSize - 1 bytes of src. For destSize 4 and "abcdef", n is 3 and dest
    // becomes "abc" with its NUL at index 3.
    const size_t n = src == nullptr ? 0 : ::strnlen(src, destSize - 1);
    ::memcpy(dest, src == nullptr ? "" : src, n);
    dest[n] = '\0';
    return n;
}

void strncat(char* dest, const char* src, size_t destSize)
{
    // strnlen: a destination without a NUL inside destSize must not be read further.
    const size_t length = ::strnlen(dest, destSize);
    // Equality means that no NUL was found. A destSize of 0 ends here too, since 0 >= 0.
    if (length >= destSize)
        abortOn(__LINE__, "Basis::strncat: invalid destSize");
    // Cannot wrap, as length is below destSize here. With destSize 8 and "abcde" in place, 8 - 5 -
    // 1 leaves 2, so "xyz" is cut to "xy".
    const size_t n = ::strnlen(src, destSize - length - 1);
    ::memcpy(dest + length, src, n);
    dest[length + n] = '\0';
    // Written on every call, even when the text ends earlier, so destSize must not exceed the real
    // size of the buffer.
    dest[destSize - 1] = '\0';
}

size_t vsnprintf(char* buffer, size_t bufSize, const char* format, va_list args)
{
    if (buffer == nullptr)
        abortOn(__LINE__, "Basis::vsnprintf: invalid buffer");
    if (bufSize == 0)
        abortOn(__LINE__, "Basis::vsnprintf: invalid buffer size");
    if (format == nullptr)
        abortOn(__LINE__, "Basis::vsnprintf: invalid format");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // This uses up args; a caller that needs them again must take a va_copy first.
    const int n = ::vsnprintf(buffer, bufSize, format, args);
#pragma GCC diagnostic pop
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // The C function returns the length the whole text would have had. Ten characters into bufSize
    // 8 give n 10 and a result of 7; n equal to bufSize is also a cut, because the NUL needs a
    // byte.
    if (size_t(n) >= bufSize) {
        buffer[bufSize - 1] = '\0';
        return bufSize - 1;
    }
    buffer[n] = '\0';
    return size_t(n);
}

size_t snprintf(char* buffer, size_t bufSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The qualified name selects the checked version above, not the C library's.
    const size_t n = Basis::vsnprintf(buffer, bufSize, format, args);
    va_end(args);
    return n;
}

int strcmp(const char* s1, const char* s2) { return ::strcmp(s1, s2); }
int strncmp(const char* s1, const char* s2, size_t n) { return ::strncmp(s1, s2, n); }
int strncasecmp(const char* s1, const char* s2, size_t n) { return ::strncasecmp(s1, s2, n); }

int strcasecmp(const char* s1, const char* s2)
{
    for (;; ++s1, ++s2) {
        const int a = asciiLower(static_cast<unsigned char>(*s1));
        const int b = asciiLower(static_cast<unsigned char>(*s2));
        // A shorter string stops the loop here, since its NUL differs from the other string's
        // byte; neither is read past its end.
        if (a != b)
            return a - b;
        if (a == 0)
            return 0;
    }
}

// Entries are tried from left to right. With LSFLAG_WILDCARD and the list "ab*,!abc", the value
// "abc" is first remembered through "ab" and then refused by the exact entry, while "abd" ends as
// a match. An empty list counts as one empty entry and matches an empty value; value itself must
// not be null.
bool listscan(const char* list, const char* value, int flags)
{
    if (list == nullptr)
        return false;
    const bool ignoreCase = (flags & LSFLAG_IGNORECASE) != 0;
    const bool wildcard = (flags & LSFLAG_WILDCARD) != 0;
    const size_t valueLength = ::strlen(value);
    bool remembered = false;
    for (const char* entry = list;;) {
        const char* comma = ::strchr(entry, ',');
        size_t length = comma != nullptr ? size_t(comma - entry) : ::strlen(entry);
        const char* text = entry;
        bool negated = false;
        // Without LSFLAG_WILDCARD both '!' and '*' are ordinary characters. The '!' is taken off
        // first, so "!ab*" becomes a refusing prefix.
        if (wildcard && length > 0 && text[0] == '!') {
            negated = true;
            ++text;
            --length;
        }
        // The length is tested again because an entry of just "!" is empty by now.
        if (wildcard && length > 0 && text[length - 1] == '*') {
            const size_t prefix = length - 1;
            if (valueLength >= prefix && sameBytes(text, value, prefix, ignoreCase)) {
                // A refusing prefix decides at once: "!ab*,abc" refuses "abc" before its exact
                // entry is reached.
                if (negated)
                    return false;
                remembered = true;
            }
        } else if (length == valueLength && sameBytes(text, value, length, ignoreCase)) {
            return !negated;
        }
        if (comma == nullptr)
            return remembered;
        entry = comma + 1;
    }
}

}  // namespace Basis
