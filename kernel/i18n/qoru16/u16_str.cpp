/*
 * The unnamed namespace holds the scanning, bounded copy, bounded append and token logic once as
 * templates; the bounded public functions and the re-entrant tokenizers instantiate them for
 * 16-bit units and for bytes. lengthOf is the base: the appends use it to find the end of the
 * destination and to cap the source. Tokenizing runs through spanOf and nextToken, which writes
 * terminators into the caller's string, so that string must be writable. The unbounded copies and
 * appends rely on the caller for enough room. The one piece of shared state is strtokPosition.
 */
#include "kernel/i18n/qoru16/u16_str.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const int kRange = 34;  // ERANGE

// The bound is tested before the unit is read, so s[maxsize] is not touched. A result equal to
// maxsize means that no terminator was found within the bound.
template <class T>
std::size_t lengthOf(const T* s, std::size_t maxsize)
{
    std::size_t n = 0;
    while (n < maxsize && s[n] != 0)
        ++n;
    return n;
}

template <class T>
bool contains(const T* set, T c)
{
    for (; *set != 0; ++set)
        if (*set == c)
            return true;
    return false;
}

// Counts the leading units whose membership in set equals inSet: for ",,ab" and the set "," true
// gives 2 and false gives 0. The terminator needs its own test, since contains reports 0 as not in
// the set and a scan with inSet false would run past the end.
template <class T>
std::size_t spanOf(const T* s, const T* set, bool inSet)
{
    std::size_t n = 0;
    while (s[n] != 0 && contains(set, s[n]) == inSet)
        ++n;
    return n;
}

template <class T>
int copyBounded(T* dst, std::size_t s1max, const T* src)
{
    if (s1max == 0)  // no room even for the terminator: a failure, not a success
        return kRange;
    // The terminator must fit too. With s1max 3, "ab" is copied whole, while "abc" fills all three
    // units without reaching its 0 and the destination is emptied.
    for (std::size_t i = 0; i < s1max; ++i) {
        dst[i] = src[i];
        if (src[i] == 0)
            return 0;
    }
    dst[0] = 0;
    return kRange;
}

template <class T>
int copyBoundedN(T* dst, std::size_t s1max, const T* src, std::size_t n)
{
    // n + 1 would wrap for the largest n; any n of s1max or more means s1max.
    const std::size_t limit = n < s1max ? n + 1 : s1max;
    // Only s1max 0 gives a limit of 0; without this return the index limit - 1 below would wrap.
    if (limit == 0)
        return 0;
    for (std::size_t i = 0; i < limit; ++i) {
        dst[i] = src[i];
        if (src[i] == 0)
            return 0;
    }
    // The source went on beyond the limit, so the last unit copied gives way to the terminator:
    // "abcd" with n 2 and enough room has limit 3 and ends as "ab".
    dst[limit - 1] = 0;
    return 0;
}

template <class T>
int appendBounded(T* dest, std::size_t s1max, const T* src)
{
    const std::size_t end = lengthOf(dest, s1max);
    if (end == s1max)
        return kRange;
    // i starts on the old terminator and counts in dest, so the bound covers old and new text
    // together. With s1max 5 and "abc" in dest, "d" ends at index 4; "de" reaches 5 and dest is
    // emptied, its old text included.
    for (std::size_t i = end;; ++i, ++src) {
        if (i >= s1max) {
            dest[0] = 0;
            return kRange;
        }
        dest[i] = *src;
        if (*src == 0)
            return 0;
    }
}

template <class T>
int appendBoundedN(T* dest, std::size_t s1max, const T* src, std::size_t n)
{
    const std::size_t end = lengthOf(dest, s1max);
    if (end == s1max)
        return kRange;
    // room includes the place of the terminator. An n below room fits whatever the source holds;
    // otherwise the source must end within room units, and no more than that is read to find out.
    // Nothing is written to dest before this is settled.
    const std::size_t room = s1max - end;
    if (n >= room && lengthOf(src, room) >= room) {
        dest[0] = 0;
        return kRange;
    }
    const std::size_t count = lengthOf(src, n);
    for (std::size_t i = 0; i < count; ++i)
        dest[end + i] = src[i];
    dest[end + count] = 0;
    return 0;
}

// Splits at the next token; `saved` gets the position after its delimiter or
// null when the token ends the string. Null when only delimiters are left.
template <class T>
T* nextToken(T* s, const T* delim, T** saved)
{
    s += spanOf<T>(s, delim, true);
    if (*s == 0)
        return nullptr;
    // The first delimiter behind the token is overwritten by its terminator. Further delimiters in
    // a row are skipped by the next call, so empty tokens do not occur: "a,,b" gives "a" and "b".
    T* end = s + spanOf<T>(s, delim, false);
    if (*end != 0) {
        *end = 0;
        *saved = end + 1;
    } else {
        *saved = nullptr;
    }
    return s;
}

template <class T>
T* tokenReentrant(T* s, const T* delim, T** save_ptr)
{
    if (s == nullptr) {
        s = *save_ptr;
        if (s == nullptr) {
            errno = EINVAL;
            return nullptr;
        }
    }
    T* token = nextToken(s, delim, save_ptr);
    // nextToken leaves the saved position alone when it finds no token, so it is cleared here; the
    // next call with a null string then fails with EINVAL.
    if (token == nullptr)
        *save_ptr = nullptr;
    return token;
}

// Where strtokU16 resumes when called with a null string; null until a first token has been found.
QOR_UTF16* strtokPosition = nullptr;

} // namespace

// The largest size_t as the bound, so in effect the terminator alone ends the count.
std::size_t strlenU16(const QOR_UTF16* s) { return lengthOf(s, static_cast<std::size_t>(-1)); }
std::size_t strnlenU16(const QOR_UTF16* s, std::size_t maxsize) { return lengthOf(s, maxsize); }
std::size_t strnlenRFB(const char* s, std::size_t maxsize) { return lengthOf(s, maxsize); }

QOR_UTF16* strcpyU16(QOR_UTF16* dest, const QOR_UTF16* src)
{
    for (std::size_t i = 0;; ++i) {
        dest[i] = src[i];
        if (src[i] == 0)
            return dest;
    }
}

QOR_UTF16* strcatU16(QOR_UTF16* dest, const QOR_UTF16* src)
{
    strcpyU16(dest + strlenU16(dest), src);
    return dest;
}

// Fills exactly n units: "ab" with n 5 becomes two units and three zeros. A source of n units or
// more leaves dest without a terminator.
QOR_UTF16* strncpyU16(QOR_UTF16* dest, const QOR_UTF16* src, std::size_t n)
{
    std::size_t i = 0;
    for (; i < n && src[i] != 0; ++i)
        dest[i] = src[i];
    for (; i < n; ++i)
        dest[i] = 0;
    return dest;
}

QOR_UTF16* strncatU16(QOR_UTF16* dest, const QOR_UTF16* src, std::size_t n)
{
    QOR_UTF16* end = dest + strlenU16(dest);
    const std::size_t count = lengthOf(src, n);
    for (std::size_t i = 0; i < count; ++i)
        end[i] = src[i];
    end[count] = 0;
    return dest;
}

int strncmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Both units are widened to int before the subtraction, so the difference cannot overflow.
        // Order is by unit value, not by code point.
        if (s1[i] != s2[i])
            return static_cast<int>(s1[i]) - static_cast<int>(s2[i]);
        if (s1[i] == 0)
            break;
    }
    return 0;
}

int strcmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2)
{
    return strncmpU16(s1, s2, static_cast<std::size_t>(-1));
}

QOR_UTF16* strchrU16(const QOR_UTF16* wcs, int c)
{
    const QOR_UTF16 unit = static_cast<QOR_UTF16>(c);
    for (;; ++wcs) {
        // The match is tested before the end, so a search for 0 finds the terminator. c has been
        // cut to 16 bits: 0x10041 looks for 0x41.
        if (*wcs == unit)
            return const_cast<QOR_UTF16*>(wcs);
        if (*wcs == 0)
            return nullptr;
    }
}

QOR_UTF16* strrchrU16(const QOR_UTF16* wcs, int c)
{
    const QOR_UTF16 unit = static_cast<QOR_UTF16>(c);
    const QOR_UTF16* found = nullptr;
    for (;; ++wcs) {
        if (*wcs == unit)
            found = wcs;
        if (*wcs == 0)
            return const_cast<QOR_UTF16*>(found);
    }
}

std::size_t strspnU16(const QOR_UTF16* ucs, const QOR_UTF16* accept)
{
    return spanOf(ucs, accept, true);
}

std::size_t strcspnU16(const QOR_UTF16* ucs, const QOR_UTF16* reject)
{
    return spanOf(ucs, reject, false);
}

QOR_UTF16* strpbrkU16(const QOR_UTF16* ucs, const QOR_UTF16* accept)
{
    ucs += spanOf(ucs, accept, false);
    return *ucs != 0 ? const_cast<QOR_UTF16*>(ucs) : nullptr;
}

QOR_UTF16* strstrU16(const QOR_UTF16* haystack, const QOR_UTF16* needle)
{
    const std::size_t n = strlenU16(needle);
    for (;; ++haystack) {
        std::size_t i = 0;
        // The needle's units are not 0, so the comparison stops at the haystack's terminator at
        // the latest. An empty needle matches at once.
        while (i < n && haystack[i] == needle[i])
            ++i;
        if (i == n)
            return const_cast<QOR_UTF16*>(haystack);
        if (*haystack == 0)
            return nullptr;
    }
}

QOR_UTF16* strtok_rU16(QOR_UTF16* ucs, const QOR_UTF16* delim, QOR_UTF16** save_ptr)
{
    return tokenReentrant(ucs, delim, save_ptr);
}

char* strtok_rRFB(char* ucs, const char* delim, char** save_ptr)
{
    return tokenReentrant(ucs, delim, save_ptr);
}

QOR_UTF16* strtokU16(QOR_UTF16* s, const QOR_UTF16* delim)
{
    if (s == nullptr)
        s = strtokPosition;
    if (s == nullptr)  // no string given yet
        return nullptr;
    QOR_UTF16* after = nullptr;
    QOR_UTF16* token = nextToken(s, delim, &after);
    // After the last token the position stays on its terminator instead of becoming null, so the
    // next call with a null string finds an empty rest and returns null without touching errno.
    if (token != nullptr)
        strtokPosition = after != nullptr ? after : token + strlenU16(token);
    return token;
}

QOR_UTF16* strdupU16(const QOR_UTF16* s)
{
    const std::size_t units = strlenU16(s) + 1;
    QOR_UTF16* copy = static_cast<QOR_UTF16*>(std::malloc(units * sizeof(QOR_UTF16)));
    if (copy != nullptr)
        std::memcpy(copy, s, units * sizeof(QOR_UTF16));
    return copy;
}

int strcpy_sU16(QOR_UTF16* dst, size_tU s1max, const QOR_UTF16* src) { return copyBounded(dst, s1max, src); }
int strcpy_sRFB(char* dst, size_tR s1max, const char* src) { return copyBounded(dst, s1max, src); }

int strncpy_sU16(QOR_UTF16* dst, size_tU s1max, const QOR_UTF16* src, size_tU n)
{
    return copyBoundedN(dst, s1max, src, n);
}
int strncpy_sRFB(char* dst, size_tR s1max, const char* src, size_tR n)
{
    return copyBoundedN(dst, s1max, src, n);
}

int strcat_sU16(QOR_UTF16* dest, size_tU s1max, const QOR_UTF16* src) { return appendBounded(dest, s1max, src); }
int strcat_sRFB(char* dest, size_tR s1max, const char* src) { return appendBounded(dest, s1max, src); }

int strncat_sU16(QOR_UTF16* dest, size_tU s1max, const QOR_UTF16* src, size_tU n)
{
    return appendBoundedN(dest, s1max, src, n);
}
int strncat_sRFB(char* dest, size_tR s1max, const char* src, size_tR n)
{
    return appendBoundedN(dest, s1max, src, n);
}
