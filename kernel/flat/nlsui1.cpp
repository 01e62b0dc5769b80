#include "kernel/flat/nlsui1.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cwchar>

namespace {

enum class Case { lower, upper };

inline unsigned char ub(char c) { return static_cast<unsigned char>(c); }

// A high byte followed by a non-NUL byte that the locale reads as one
// two-byte character. `room` is how many bytes may be looked at from p.
bool startsTwoByte(const char* p, std::size_t room)
{
    if ((ub(p[0]) & 0x80) == 0 || room < 2 || p[1] == 0)
        return false;
    std::mbstate_t state{};
    return std::mbrlen(p, 2, &state) == 2;
}

char mapByte(char c, Case to)
{
    const unsigned char u = ub(c);
    if ((u & 0x80) != 0)
        return static_cast<char>(to == Case::lower ? std::tolower(u) : std::toupper(u));
    if (to == Case::lower && u >= 'A' && u <= 'Z')
        return static_cast<char>(u + 32);
    if (to == Case::upper && u >= 'a' && u <= 'z')
        return static_cast<char>(u - 32);
    return c;
}

// Maps at most len bytes of src into dst (which may be src), stopping at a
// NUL, and terminates dst there when the NUL lies within len.
char* mapCase(char* dst, const char* src, std::size_t len, Case to)
{
    const bool multibyte = MB_CUR_MAX >= 2;
    std::size_t i = 0;
    while (i < len && src[i] != 0) {
        if (multibyte && startsTwoByte(src + i, len - i)) {
            dst[i] = src[i];
            dst[i + 1] = src[i + 1];
            i += 2;
        } else {
            dst[i] = mapByte(src[i], to);
            ++i;
        }
    }
    if (i < len)
        dst[i] = 0;
    return dst;
}

int caseCompare(const char* s1, const char* s2, std::size_t n)
{
    if (n == 0 || s1 == s2)
        return 0;
    const bool multibyte = MB_CUR_MAX >= 2;
    std::size_t i = 0;
    for (std::size_t chars = 0; chars < n; ++chars) {
        if (multibyte && startsTwoByte(s1 + i, SIZE_MAX)) {
            for (int k = 0; k < 2; ++k, ++i) {
                if (s1[i] != s2[i])
                    return ub(s1[i]) - ub(s2[i]);
            }
            continue;
        }
        const int c1 = std::tolower(ub(s1[i]));
        const int c2 = std::tolower(ub(s2[i]));
        if (c1 != c2)
            return c1 - c2;
        if (s1[i] == 0)
            return 0;
        ++i;
    }
    return 0;
}

} // namespace

char* strcpytolowerR(char* dst, const char* src) { return mapCase(dst, src, SIZE_MAX, Case::lower); }
char* strcpytoupperR(char* dst, const char* src) { return mapCase(dst, src, SIZE_MAX, Case::upper); }
char* strtolowerR(char* s1) { return mapCase(s1, s1, SIZE_MAX, Case::lower); }
char* strtoupperR(char* s1) { return mapCase(s1, s1, SIZE_MAX, Case::upper); }
char* strntolowerR(char* s1, std::size_t len) { return mapCase(s1, s1, len, Case::lower); }
char* strntoupperR(char* s1, std::size_t len) { return mapCase(s1, s1, len, Case::upper); }

int strcasecmpR(const char* s1, const char* s2) { return caseCompare(s1, s2, SIZE_MAX); }
int strncasecmpR(const char* s1, const char* s2, std::size_t n) { return caseCompare(s1, s2, n); }
