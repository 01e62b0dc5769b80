/*
 * Widens byte text to UTF-16 units and produces the library's diagnostics. A report formats its
 * text into a small local buffer and hands it to u16_traceMsg, which frames it and passes it to
 * the current sink; the dumps build their lines themselves and call the sink directly. A report
 * that combines both opens its message without the end marker, sends its dumps and closes with
 * u16_endTraceMsg. The trace level is tested inside single reports, so a new report must make its
 * own test before it formats anything.
 */
#include "kernel/i18n/qoru16/u16_aux.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

std::size_t ascii7bitToU16(CHAR_T* dest, const char* src, std::size_t len)
{
    for (std::size_t i = 0; i < len; ++i) {
        // The cast keeps a byte from 0x80 on from being sign-extended where char is signed: 0xE9
        // becomes 0x00E9, not 0xFFE9.
        dest[i] = static_cast<unsigned char>(src[i]);
        if (src[i] == 0)
            return i;
    }
    // On this path no terminator has been written, so a caller that gets len back must not treat
    // dest as a terminated string.
    return len;
}

NlsuiTraceLevel u16_trace_level = medium;
TRACE_FUNC_T u16_trace_func = u16_trace_to_stderr;
u16_cmdline_buf_t u16_cmdline = "";
int u16_cmdline_traced = 0;

namespace {

const char kFileId[] = "kernel/i18n/qoru16/u16_aux.cpp";
const char kEndMarker[] = "--- Unicode interface ------ End of message ------";
const int kEndMarkerLen = sizeof kEndMarker - 1; // 50
const int kMsgBuf = 1024;

// Appends formatted text to buf[len..cap), cut to fit; returns the new length.
int appendf(char* buf, int len, int cap, const char* fmt, ...)
{
    // One place is kept for the terminator, so a buffer filled to cap - 1 takes nothing more and
    // calls can be chained without a test between them.
    if (len >= cap - 1)
        return len;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + len, static_cast<std::size_t>(cap - len), fmt, ap);
    va_end(ap);
    if (n < 0)
        return len;
    // vsnprintf returns the length the whole text would have had, so the sum is limited to what
    // was stored: with len 1000, cap 1024 and 40 characters wanted, 23 fit and the result is 1023,
    // not 1040.
    return std::min(len + n, cap - 1);
}

void sink(const char* text, int len)
{
    u16_trace_func(text, len);
}

} // namespace

void u16_trace_to_stderr(const CHAR_B7_T* buffer, int number_of_chars)
{
    // The stream lock is held over both writes, so output of other threads cannot get between the
    // text and its newline; the unlocked calls rely on it.
    flockfile(stderr);
    if (number_of_chars > 0)
        fwrite_unlocked(buffer, 1, static_cast<std::size_t>(number_of_chars), stderr);
    putc_unlocked('\n', stderr);
    funlockfile(stderr);
}

void u16_set_cmdline(const CHAR_B7_T* cmdline)
{
    // The bound leaves the last byte of the array for the terminator set below, and strnlen reads
    // no further than that in a longer text.
    const std::size_t n = strnlen(cmdline, sizeof u16_cmdline - 1);
    std::memcpy(u16_cmdline, cmdline, n);
    u16_cmdline[n] = 0;
}

void u16_set_trace(TRACE_FUNC_T p, NlsuiTraceLevel l)
{
    // The old level has to be saved before it is overwritten, since the choice to stay silent
    // depends on both. Going from high to none still sends the notice, because u16_traceMsg does
    // not look at the level; it goes to the new sink if one was given.
    const NlsuiTraceLevel old = u16_trace_level;
    u16_trace_level = l;
    if (p != nullptr)
        u16_trace_func = p;
    if (old <= medium && l == none)
        return;
    const char* name = "";
    switch (l) {
    case none: name = "none"; break;
    case low: name = "low"; break;
    case medium: name = "medium"; break;
    case high: name = "high"; break;
    }
    char msg[48];
    std::snprintf(msg, sizeof msg, "U16 trace level set to %s", name);
    u16_traceMsg(msg, kFileId, 113, 1);
}

void u16_traceMsg(const CHAR_B7_T* msg, const CHAR_B7_T* fileId, int line, int endMsg)
{
    char buf[kMsgBuf];
    // The file name is limited to 60 characters, which keeps the header short enough that the
    // command line and part of the message still fit behind it.
    int len = appendf(buf, 0, kMsgBuf, "--- Unicode interface [%.60s line %d] pid = %d time = %ld:\n",
                      fileId, line, static_cast<int>(getpid()),
                      static_cast<long>(std::time(nullptr)));
    if (u16_cmdline_traced == 0) {
        u16_cmdline_traced = 1;
        len = appendf(buf, len, kMsgBuf, "Cmdline : %s\n\n", u16_cmdline);
    }
    // The text so far may reach 1,021 characters, 969 before the marker.
    const int msgCap = (endMsg != 0 ? 969 : 1021) + 1;
    // The marker and its newline take 51 characters, so a message cut at 969 ends at 1,020, within
    // the 1,023 that the buffer holds beside its terminator. The marker is therefore never cut.
    len = appendf(buf, len, msgCap, "%s", msg);
    if (endMsg != 0)
        len = appendf(buf, len, kMsgBuf, "\n%s", kEndMarker);
    sink(buf, len);
}

void u16_endTraceMsg()
{
    sink(kEndMarker, kEndMarkerLen);
}

namespace {

// One dump line: `per` items as hex from column 0, then the characters
// between bars; places of a short line stay blank.
template <typename T>
void dumpLines(const T* items, int count, int per, int hexWidth, int gap, unsigned lo, unsigned hi)
{
    // Column of the first bar, which also fixes the line length: bytes give 16 * 3 + 1 = 49 and
    // lines of 67 characters, units give 8 * 5 + 2 = 42 and lines of 52. Both fit the 80 of the
    // buffer; a wider layout must too.
    const int bar = per * hexWidth + gap;
    const int lineLen = bar + per + 2;
    char line[80];
    for (int start = 0; start < count; start += per) {
        std::memset(line, ' ', sizeof line);
        line[bar] = '|';
        line[bar + per + 1] = '|';
        const int n = std::min(per, count - start);
        for (int i = 0; i < n; ++i) {
            const unsigned v = items[start + i];
            char hex[8];
            std::snprintf(hex, sizeof hex, " %0*x", hexWidth - 1, v);
            // Copies the blank and the digits but not the terminator, which would otherwise land
            // in the next column. Unit 0x20AC gives " 20ac", five characters for hexWidth 5.
            std::memcpy(line + i * hexWidth, hex, static_cast<std::size_t>(hexWidth));
            line[bar + 1 + i] = (v >= lo && v <= hi) ? static_cast<char>(v) : '.';
        }
        sink(line, lineLen);
    }
}

} // namespace

void u16_rawDump(const QOR_RAW* rawAddr, int rawLen)
{
    dumpLines(rawAddr, rawLen, 16, 3, 1, 0x21, 0x7E);
}

void u16_charDump(const CHAR_T* charAddr, int charLen)
{
    dumpLines(charAddr, charLen, 8, 5, 2, 0x20, 0x7F);
}

void u16_rawStrDump(const QOR_RAW* rawAddr)
{
    // Stops at the terminator or after 80 bytes, at most five lines, so a long source text does
    // not flood the trace.
    u16_rawDump(rawAddr, static_cast<int>(strnlen(reinterpret_cast<const char*>(rawAddr), 80)));
}

void u16_rawAndCharDump(const QOR_RAW* bytes_read, const CHAR_T* wcs, const CHAR_T* wp)
{
    static const char kPrevious[] = "Characters previously read:";
    u16_rawDump(bytes_read + 1, bytes_read[0]);
    sink(kPrevious, sizeof kPrevious - 1);
    // Comparing the distance first avoids forming a pointer before wcs. When both pointers are
    // null the distance is 0 and nothing is dumped.
    const CHAR_T* from = (wp - wcs > 80) ? wp - 80 : wcs;
    u16_charDump(from, static_cast<int>(wp - from));
}

void u16_rawFileDumpOpt(FILE* stream)
{
    const char* on = std::getenv("NLSUI_FILE_TRACE");
    if (on == nullptr || on[0] == 0 || std::strcmp(on, "0") == 0)
        return;
    QOR_RAW bytes[80];
    const std::size_t n = std::fread(bytes, 1, sizeof bytes, stream);
    u16_rawDump(bytes, static_cast<int>(n));
}

CHAR_T* dbgAlignCheckStringU16(char* str)
{
    // The trace below may itself check strings; report only the outer one.
    static int atWork = 0;
    if ((reinterpret_cast<std::uintptr_t>(str) & 1) != 0 && atWork == 0) {
        atWork = 1;
        char msg[128];
        std::snprintf(msg, sizeof msg,
                      "dbgAlignCheckStringU16(): ERROR: The following string is unaligned:\n%.40s",
                      str);
        u16_traceMsg(msg, "<unknown>", 0, 1);
        atWork = 0;
    }
    return reinterpret_cast<CHAR_T*>(str);
}

void u16_unknownFormatStr(const CHAR_T* format, const CHAR_B7_T conv, const CHAR_B7_T* file_name,
                          int line)
{
    if (u16_trace_level < medium)
        return;
    char msg[128];
    int len = std::snprintf(msg, sizeof msg, "Error in format string at or near '%c':\n", conv);
    // Only the low byte of each unit is kept, so the text ends at any unit whose low byte is 0,
    // such as 0x0100, and not just at the terminator. The bound leaves room for the final 0.
    for (; len < static_cast<int>(sizeof msg) - 1 && (*format & 0xFF) != 0; ++format)
        msg[len++] = static_cast<char>(*format & 0xFF);
    msg[len] = 0;
    u16_traceMsg(msg, file_name, line, 1);
}

void u16_array_short(const CHAR_B7_T* constant, const CHAR_B7_T* function_name,
                     const CHAR_B7_T* array_name, const CHAR_B7_T* file_name, int line)
{
    if (u16_trace_level == none)
        return;
    char msg[192];
    std::snprintf(msg, sizeof msg, "Function %.64s :\nArray %.32s length %.32s is too small.",
                  function_name, array_name, constant);
    u16_traceMsg(msg, file_name, line, 1);
}

void u16_malloc_error(const CHAR_B7_T* function_name, const CHAR_B7_T* file_name, int line)
{
    if (u16_trace_level != none) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "%.64s : malloc : Out of memory.", function_name);
        std::fprintf(stderr, "%s\n", msg);
        u16_traceMsg(msg, file_name, line, 1);
    }
    // Set last, because the output calls above may change errno themselves.
    errno = ENOMEM;
}

void u16_utf8conv_error(CHAR_T* dest, const char* src, std::size_t len, const CHAR_B7_T* fileId,
                        int line, CHAR_B7_T* funcId)
{
    if (u16_trace_level == none)
        return;
    char msg[128];
    int mlen = std::snprintf(msg, sizeof msg, "%.50s encountered invalid UTF-8", funcId);

    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    // Laid out as the record that u16_rawAndCharDump expects. The bytes C3 41 give 2, C3, 41; a
    // count still 0 after the loop means that no fault was found.
    QOR_RAW fault[4] = {0, 0, 0, 0}; // count, then the bytes
    std::size_t units = 0;
    for (;;) {
        if (dest != nullptr && units >= len)
            break;
        const unsigned b = s[0];
        unsigned unit;
        if (b < 0x80) {
            unit = b;
            ++s;
        } else if ((b & 0xE0) == 0xC0) {
            // A terminator in second place fails this test as well, so a sequence cut off by the
            // end of the text is reported and not read past. A good pair such as C3 A9 gives 0xE9.
            if ((s[1] & 0xC0) != 0x80) {
                fault[0] = 2, fault[1] = s[0], fault[2] = s[1];
                break;
            }
            unit = ((b & 0x1F) << 6) | (s[1] & 0x3F);
            s += 2;
        } else if ((b & 0xF0) == 0xE0) {
            // Tested apart from the next check so that s[2], which would lie behind the
            // terminator, is not read or put into the record.
            if (s[1] == 0) {
                fault[0] = 2, fault[1] = s[0], fault[2] = 0;
                break;
            }
            if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) {
                fault[0] = 3, fault[1] = s[0], fault[2] = s[1], fault[3] = s[2];
                break;
            }
            unit = ((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
            s += 3;
        } else {
            // Reached by a continuation byte without a lead (0x80 to 0xBF) and by bytes from 0xF0
            // on: this decoder takes sequences of up to three bytes only.
            fault[0] = 1, fault[1] = s[0];
            break;
        }
        if (unit == 0)
            break;
        if (dest != nullptr)
            dest[units] = static_cast<CHAR_T>(unit);
        ++units;
    }
    // The decoding ended at the terminator or at a full dest without meeting a fault, and the
    // message says so.
    if (fault[0] == 0)
        mlen = appendf(msg, mlen, sizeof msg, " (but where?)");
    u16_traceMsg(msg, fileId, line, 0);
    u16_rawAndCharDump(fault, dest, dest != nullptr ? dest + units : dest);
    static const char kAll[] = "All bytes to process";
    sink(kAll, sizeof kAll - 1);
    u16_rawStrDump(reinterpret_cast<const QOR_RAW*>(src));
    u16_endTraceMsg();
}

void u16_traceFopen(const CHAR_B7_T* wpath, int fd, const CHAR_B7_T* funcId,
                    const CHAR_B7_T* fileId, int line)
{
    const std::size_t n = std::strlen(wpath);
    const bool cut = n > 80;
    char msg[160];
    // A path over 80 characters keeps its end, where the file name stands, with "..." in front.
    // All parts together stay below the 160 of the buffer.
    std::snprintf(msg, sizeof msg, "%.10s \"%s%s\" (fileno 0x%x)", funcId, cut ? "..." : "",
                  cut ? wpath + n - 80 : wpath, static_cast<unsigned>(fd));
    u16_traceMsg(msg, fileId, line, 1);
}

void u16_internalErrorMsg(const CHAR_B7_T* fileId, int line)
{
    if (u16_trace_level == none)
        return;
    u16_traceMsg("Internal error", fileId, line, 1);
}
