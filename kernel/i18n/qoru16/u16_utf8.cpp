/*
 * Converts text between 16-bit units and UTF-8 bytes, for terminated strings and for counted runs.
 * Encoding takes one unit at a time through encodeUnit; the converters with a limit first ask
 * utf8Size, so that no sequence is written in part. Decoding passes each sequence through
 * decodeOne, which validates it, and then through toUnits, which yields one or two units. The
 * public converters differ in how they treat the limit, the terminator and bad input, and the
 * checked forms wrap two of them to add diagnostics. Apart from errno no state is kept between
 * calls.
 */
#include "kernel/i18n/qoru16/u16_utf8.h"

#include "kernel/i18n/qoru16/u16_aux.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Must agree with encodeUnit: the callers reserve room by this number and then let encodeUnit
// write.
int utf8Size(QOR_UTF16 u)
{
    return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
}

// Writes the 1 to 3 bytes of u; returns their number.
int encodeUnit(QOR_UTF16 u, char* out)
{
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    // Two bytes carry 5 and 6 bits: 0xE9 becomes C3 A9.
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

// Decodes one sequence of at most `avail` bytes; returns its length, or 0 for
// a bad lead byte, a bad or missing continuation byte, a form longer than its
// value needs or a value above 0x10FFFF. A terminated source passes SIZE_MAX:
// its terminator is no continuation byte, so a cut sequence fails there.
// Overlong forms are refused because text checked as bytes ("C0 AF" is no
// slash there) must not turn into other text here; "C0 80" stays U+0000,
// which some peers send.
std::size_t decodeOne(const unsigned char* s, std::size_t avail, std::uint32_t* value)
{
    const unsigned b = s[0];
    std::size_t n;
    std::uint32_t v;
    if (b < 0x80) {
        *value = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, v = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, v = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, v = b & 0x07;
    } else {
        return 0;
    }
    // Tested before any continuation byte is read, so a counted source is not read past its end.
    if (avail < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    // Indexed by the sequence length: the smallest value that needs so many bytes. E0 80 AF
    // decodes to 0x2F, below 0x800, and is refused; F4 90 80 80 gives 0x110000 and fails the upper
    // limit.
    static const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v > 0x10FFFF || (v < shortest[n] && !(n == 2 && v == 0)))
        return 0;
    *value = v;
    return n;
}

// The units of v: one, or a surrogate pair above 0xFFFF.
int toUnits(std::uint32_t v, QOR_UTF16* out)
{
    if (v <= 0xFFFF) {
        out[0] = static_cast<QOR_UTF16>(v);
        return 1;
    }
    // The upper half takes the ten high bits of v - 0x10000, the lower half the ten low bits,
    // which the subtraction does not change. 0x1F600 gives 0xD83D and 0xDE00.
    out[0] = static_cast<QOR_UTF16>(0xD800 + ((v - 0x10000) >> 10));
    out[1] = static_cast<QOR_UTF16>(0xDC00 + (v & 0x3FF));
    return 2;
}

} // namespace

std::size_t U2sToUtf8s(char* dest, const QOR_UTF16* ucs, std::size_t len)
{
    std::size_t out = 0;
    if (dest == nullptr) {
        for (; *ucs != 0; ++ucs)
            out += static_cast<std::size_t>(utf8Size(*ucs));
        return out;
    }
    if (len == 0)
        return 0;
    for (; *ucs != 0; ++ucs) {
        const std::size_t n = static_cast<std::size_t>(utf8Size(*ucs));
        // out does not exceed len, so the subtraction cannot wrap, as out + n might. With len 4
        // and 0x20AC twice, the first takes 3 bytes, the second does not fit in the 1 left, and a
        // 0 is put at index 3.
        if (n > len - out)
            break;
        out += static_cast<std::size_t>(encodeUnit(*ucs, dest + out));
    }
    if (out < len)
        dest[out] = 0;
    return out;
}

std::size_t U2nToUtf8(char* dest, const QOR_UTF16* ucs, std::size_t len)
{
    if (dest == nullptr)
        return SIZE_MAX;
    std::size_t out = 0;
    // A unit 0 is encoded like any other and does not end the loop. dest must have room for up to
    // 3 * len bytes.
    for (std::size_t i = 0; i < len; ++i)
        out += static_cast<std::size_t>(encodeUnit(ucs[i], dest + out));
    return out;
}

std::size_t U2snToUtf8n(char* dest, std::size_t dest_len, const QOR_UTF16* src, std::size_t src_len)
{
    if (src_len == 0)
        return 0;
    const bool terminated = src_len == SIZE_MAX;
    const bool counting = dest == nullptr || dest_len == 0;
    std::size_t out = 0;
    for (std::size_t i = 0;; ++i) {
        if (!terminated && i == src_len)
            break;
        const QOR_UTF16 u = src[i];
        const std::size_t n = static_cast<std::size_t>(utf8Size(u));
        if (!counting) {
            // Sequences already written stay in dest when this fails; the return value 0 tells
            // that they are not a result.
            if (n > dest_len - out) {
                errno = ERANGE;
                return 0;
            }
            encodeUnit(u, dest + out);
        }
        out += n;
        // Tested after the terminator has been encoded and counted, so "ab" gives 3.
        if (terminated && u == 0)
            break;
    }
    return out;
}

std::size_t Utf8sToU2s(QOR_UTF16* dest, const char* src, std::size_t len)
{
    if (dest != nullptr && len == 0)
        return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    std::size_t out = 0;
    while (*s != 0) {
        // A full output ends the call before the next sequence is decoded, so bad bytes behind
        // that point are not reported.
        if (dest != nullptr && out == len)
            return len;
        std::uint32_t v;
        const std::size_t n = decodeOne(s, SIZE_MAX, &v);
        if (n == 0) {
            errno = EILSEQ;
            return SIZE_MAX;
        }
        s += n;
        QOR_UTF16 units[2];
        const int k = toUnits(v, units);
        for (int i = 0; i < k; ++i) {
            if (dest != nullptr) {
                if (out == len)
                    return len;
                dest[out] = units[i];
            }
            ++out;
        }
    }
    if (dest != nullptr && out < len)
        dest[out] = 0;
    return out;
}

std::size_t Utf8snToU2n(QOR_UTF16* dest, std::size_t dest_len, const char* src, std::size_t src_len,
                        std::size_t* repl_count, QOR_UTF16 repl_char)
{
    // Cleared before the first return, so the caller can read the count after any outcome.
    if (repl_count != nullptr)
        *repl_count = 0;
    if (src_len == 0)
        return 0;
    const bool terminated = src_len == SIZE_MAX;
    const bool counting = dest == nullptr || dest_len == 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    std::size_t pos = 0;
    std::size_t out = 0;
    for (;;) {
        if (!terminated && pos == src_len)
            break;
        // A full output with input left is ERANGE whatever that input holds:
        // even the terminator of an error would land past dest_len.
        if (!counting && out == dest_len) {
            errno = ERANGE;
            return 0;
        }
        // Noted before pos moves on. The terminator is still converted and counted, and the loop
        // ends behind it.
        const bool atTerminator = terminated && s[pos] == 0;
        std::uint32_t v;
        // A counted source passes the bytes left, so a sequence cut off by its end counts as bad.
        std::size_t n = decodeOne(s + pos, terminated ? SIZE_MAX : src_len - pos, &v);
        if (n == 0) {
            if (repl_count == nullptr) {
                if (!counting)
                    dest[out] = 0;
                errno = EILSEQ;
                return 0;
            }
            // Room for it is sure: out is below dest_len here.
            ++*repl_count;
            v = repl_char;
            // Only the lead byte is skipped. E2 82 41 gives two replacements, for E2 and for the
            // stray 82, and then "A".
            n = 1;
        }
        QOR_UTF16 units[2];
        const int k = toUnits(v, units);
        if (!counting) {
            // A pair needs both places; it is written whole or not at all.
            if (static_cast<std::size_t>(k) > dest_len - out) {
                errno = ERANGE;
                return 0;
            }
            for (int i = 0; i < k; ++i)
                dest[out + static_cast<std::size_t>(i)] = units[i];
        }
        out += static_cast<std::size_t>(k);
        pos += n;
        if (atTerminator)
            break;
    }
    return out;
}

std::size_t nlsui_U2sToUtf8s_checked(char* dest, const QOR_UTF16* src, std::size_t destLen,
                                     const char* file, int line, const char* funcId,
                                     const char* destName, const char* lenName)
{
    const std::size_t r = U2sToUtf8s(dest, src, destLen);
    // A result equal to destLen marks a full, unterminated buffer. The converted part stays in
    // dest and its length is still returned.
    if (r == destLen) {
        u16_array_short(lenName, funcId, destName, file, line);
        errno = ENAMETOOLONG;
    }
    return r;
}

std::size_t nlsui_Utf8sToU2s_checked(QOR_UTF16* dest, const char* src, std::size_t destLen,
                                     const char* file, int line, const char* funcId,
                                     const char* destName, const char* lenName)
{
    const std::size_t r = Utf8sToU2s(dest, src, destLen);
    // errno is set after the diagnostic call, so whatever that call does to it does not reach the
    // caller.
    if (r == SIZE_MAX) {
        u16_utf8conv_error(dest, src, destLen, file, line, const_cast<char*>(funcId));
        errno = EILSEQ;
    } else if (r == destLen) {
        u16_array_short(lenName, funcId, destName, file, line);
        errno = ENAMETOOLONG;
    }
    return r;
}
