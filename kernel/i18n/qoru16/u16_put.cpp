#include "kernel/i18n/qoru16/u16_put.h"

#include "kernel/i18n/qoru16/u16_str.h"

#include <cstdint>
#include <stdio_ext.h>

namespace {

// Bytes of one run, encoded on the stack.
const std::size_t kRunBytes = 960;

inline std::size_t unitBytes(QOR_UTF16 unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// What the stream's buffer still takes without a flush. Known only while
// the buffer holds bytes: before that the stream may not be set up for
// writing, and a block write would then go to the file at once. 0 for an
// unbuffered stream, whose buffer is one byte.
std::size_t bufferRoom(FILE* stream)
{
    const std::size_t size = __fbufsize(stream);
    const std::size_t pending = __fpending(stream);
    return pending > 0 && pending < size ? size - pending : 0;
}

// Writes the run with the results of writing it byte by byte with putc: a
// block call only where the buffer takes it whole, so it never flushes (a
// failed flush inside a block write could be counted as written), and putc
// for the byte that makes the buffer flush. Returns the bytes written.
std::size_t putRun(const unsigned char* run, std::size_t len, FILE* stream)
{
    std::size_t done = 0;
    while (done < len) {
        const std::size_t room = bufferRoom(stream);
        if (room != 0) {
            const std::size_t n = len - done < room ? len - done : room;
            const std::size_t put = fwrite_unlocked(run + done, 1, n, stream);
            done += put;
            if (put == n)
                continue;
        }
        if (putc_unlocked(run[done], stream) == EOF)
            break;
        ++done;
    }
    return done;
}

// Writes the n units at p; adds the bytes that went out to *bytes and
// returns the units written whole, fewer than n only when a byte could not
// be written. On a line-buffered stream a newline goes out on its own
// through putc, which reports a failing flush there; a block write would
// count those bytes as written.
std::size_t putUnits(const QOR_UTF16* p, std::size_t n, FILE* stream, std::size_t* bytes)
{
    unsigned char run[kRunBytes];
    const bool by_line = __flbf(stream) != 0;
    std::size_t done = 0;
    while (done < n) {
        const std::size_t first = done;
        const std::size_t end = n - done < kRunBytes / 3 ? n : done + kRunBytes / 3;
        unsigned char* out = run;
        for (; done < end; ++done) {
            const unsigned unit = p[done];
            if (unit < 0x80) {
                if (unit == '\n' && by_line)
                    break;
                *out++ = static_cast<unsigned char>(unit);
            } else if (unit < 0x800) {
                out[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
                out[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
                out += 2;
            } else {
                out[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
                out[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
                out[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
                out += 3;
            }
        }
        const std::size_t len = static_cast<std::size_t>(out - run);
        const std::size_t written = putRun(run, len, stream);
        *bytes += written;
        if (written < len) {
            std::size_t whole = first;
            for (std::size_t sum = unitBytes(p[whole]); sum <= written; sum += unitBytes(p[++whole])) {
            }
            return whole;
        }
        if (done < n && p[done] == '\n' && by_line) {
            if (putc_unlocked('\n', stream) == EOF)
                return done;
            ++*bytes;
            ++done;
        }
    }
    return done;
}

// Writes the string and, when given, one more unit; -1 on failure.
int putString(const QOR_UTF16* wcs, FILE* stream, bool newline)
{
    static const QOR_UTF16 kNewline = '\n';
    std::size_t bytes = 0;
    int result = 0;
    flockfile(stream);
    const std::size_t length = strlenU16(wcs);
    if (putUnits(wcs, length, stream, &bytes) != length ||
        (newline && putUnits(&kNewline, 1, stream, &bytes) != 1))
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
    if (total != 0) {
        units = putUnits(p, total, stream, &bytes);
        if (units < total && flPut != 0)
            return SIZE_MAX;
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
    const QOR_UTF16 unit = static_cast<QOR_UTF16>(wc);
    std::size_t bytes = 0;
    return putUnits(&unit, 1, stream, &bytes) == 1 ? wc : EOF;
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
