#include "kernel/i18n/qoru16/u16_put.h"

#include <cstdint>

namespace {

// Writes one unit; adds the bytes that went out to *bytes. False on failure.
bool putUnit(QOR_UTF16 unit, FILE* stream, std::size_t* bytes)
{
    unsigned char out[3];
    int n;
    if (unit < 0x80) {
        out[0] = static_cast<unsigned char>(unit);
        n = 1;
    } else if (unit < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        n = 2;
    } else {
        out[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        n = 3;
    }
    for (int i = 0; i < n; ++i) {
        if (putc_unlocked(out[i], stream) == EOF)
            return false;
        ++*bytes;
    }
    return true;
}

// Writes the string and, when given, one more unit; -1 on failure.
int putString(const QOR_UTF16* wcs, FILE* stream, bool newline)
{
    std::size_t bytes = 0;
    int result = 0;
    flockfile(stream);
    for (; *wcs != 0 && result == 0; ++wcs)
        if (!putUnit(*wcs, stream, &bytes))
            result = -1;
    if (result == 0 && newline && !putUnit('\n', stream, &bytes))
        result = -1;
    funlockfile(stream);
    return result == 0 ? static_cast<int>(bytes) : -1;
}

} // namespace

std::size_t fwrite_unlockedU16(const QOR_UTF16* p, std::size_t s, std::size_t nn, FILE* stream,
                               std::size_t* byte_cnt, int flPut)
{
    const std::size_t total = s * nn;
    std::size_t bytes = 0;
    std::size_t units = 0;
    for (; units < total; ++units) {
        if (!putUnit(p[units], stream, &bytes)) {
            if (flPut != 0)
                return SIZE_MAX;
            break;
        }
    }
    if (byte_cnt != nullptr)
        *byte_cnt = bytes;
    return total == 0 ? 0 : units / s;
}

std::size_t fwriteU16_impl(const QOR_UTF16* p, std::size_t s, std::size_t n, FILE* stream,
                           std::size_t* byte_cnt)
{
    flockfile(stream);
    const std::size_t result = fwrite_unlockedU16(p, s, n, stream, byte_cnt, 0);
    funlockfile(stream);
    return result;
}

std::size_t u16_fwriteU16(const QOR_UTF16* p, std::size_t s, std::size_t n, FILE* stream,
                          std::size_t* byte_cnt)
{
    return fwriteU16_impl(p, s, n, stream, byte_cnt);
}

std::size_t u16_fwriteU(const QOR_UTF16* p, std::size_t s, std::size_t n, FILE* stream,
                        std::size_t* byte_cnt)
{
    return fwriteU16_impl(p, s, n, stream, byte_cnt);
}

std::size_t fwriteU16(const QOR_UTF16* p, std::size_t s, std::size_t n, FILE* stream)
{
    return fwriteU16_impl(p, s, n, stream, nullptr);
}

int putc_unlockedU16(int wc, FILE* stream)
{
    std::size_t bytes = 0;
    return putUnit(static_cast<QOR_UTF16>(wc), stream, &bytes) ? wc : EOF;
}

int fputcU16(int wc, FILE* stream)
{
    flockfile(stream);
    const int result = putc_unlockedU16(wc, stream);
    funlockfile(stream);
    return result;
}

int fputsU16(const QOR_UTF16* wcs, FILE* stream) { return putString(wcs, stream, false); }

int putsU16(const QOR_UTF16* wcs) { return putString(wcs, stdout, true); }
