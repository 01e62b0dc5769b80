#include "kernel/krn/dptrc/dptrc_int.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

CTRC_SYSLOG_PARAM_HOOK syslog_param_hook = nullptr;
CTRC_SYSLOG_WRITE_HOOK syslog_write_hook = nullptr;
CTRC_SYSLOG_FIELD_HOOK syslog_field_hook = nullptr;

const int kArea = 100;
const int kRecord = 64;

const QOR_UC* location_line()
{
    return std::strlen(savloc) > 12 ? savloc + 12 : "";
}

// A log line is made whole before its one write: on an unbuffered stream
// another process's line cannot land inside it. It is built in scratch; for
// a stream a longer line moves to the heap whole (a failed allocation cuts
// it), an output function gets it cut to scratch. A cut line, or one that
// fills scratch through an output function, is followed by the warning.
class LogLine {
public:
    LogLine() : to_stream_(output_func == nullptr) {}
    ~LogLine()
    {
        if (buf_ != scratch)
            std::free(buf_);
    }
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    void add(const QOR_UC* fmt, ...) DPTRC_PRINTF(2, 3);
    void addV(const QOR_UC* fmt, va_list args) DPTRC_PRINTF(2, 0);
    void write(FILE* fp);

private:
    bool grow(std::size_t need);

    QOR_UC* buf_ = scratch;
    std::size_t size_ = sizeof scratch;
    std::size_t len_ = 0;
    bool to_stream_;
    bool cut_ = false;
};

void LogLine::add(const QOR_UC* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    addV(fmt, args);
    va_end(args);
}

// Room on the heap for `need` characters and a terminator.
bool LogLine::grow(std::size_t need)
{
    if (need >= INT_MAX)
        return false;
    QOR_UC* bigger = static_cast<QOR_UC*>(buf_ == scratch ? std::malloc(need + 1)
                                                         : std::realloc(buf_, need + 1));
    if (bigger == nullptr)
        return false;
    if (buf_ == scratch)
        std::memcpy(bigger, scratch, len_);
    buf_ = bigger;
    size_ = need + 1;
    return true;
}

void LogLine::addV(const QOR_UC* fmt, va_list args)
{
    if (cut_)
        return;
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(buf_ + len_, size_ - len_, fmt, args);
    if (n >= 0) {
        const std::size_t need = len_ + static_cast<std::size_t>(n);
        // Through an output function a line that fills the buffer is cut.
        const std::size_t room = to_stream_ ? size_ : size_ - 1;
        if (need < room) {
            len_ = need;
        } else if (to_stream_ && grow(need)) {
            std::vsnprintf(buf_ + len_, size_ - len_, fmt, again);
            len_ = need;
        } else {
            len_ = size_ - 1;
            cut_ = true;
        }
    }
    va_end(again);
}

void LogLine::write(FILE* fp)
{
    DpIWrite(fp, buf_, len_);
    if (cut_)
        DpIWarnTruncated(fp);
    DpIFlush(fp);
}

// The time-stamp line, then into `line` the start of a log line: thread
// number, component and indentation; false when the handle's component is off.
bool elog_start(FILE* hdl, FILE** fp, LogLine& line)
{
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    if (!CTrcIActiveHdl(hdl, 1, fp, &info, &thr))
        return false;
    QOR_UC buf[96];
    const int pos = DpITimeAndPrefix(hdl, DPTRC_TIME_LINE | DPTRC_THREAD_NO | DPTRC_THREAD_FIRST, info, buf,
                                     sizeof buf);
    line.add("%.*s", pos, buf);
    return true;
}

// The text in an area of 100 blanks, cut at 99 characters.
void format_area(QOR_UC* area, const QOR_UC* fmt, va_list args)
{
    std::memset(area, ' ', kArea);
    std::vsnprintf(area, kArea, fmt, args);
    area[kArea - 1] = '\0';
}

// Runs of blanks become one blank; the rest of the area is cleared.
void squeeze_blanks(QOR_UC* area)
{
    int out = 0;
    for (int in = 0; in < kArea && area[in] != '\0'; ++in) {
        if (area[in] == ' ' && out > 0 && area[out - 1] == ' ')
            continue;
        area[out++] = area[in];
    }
    std::memset(area + out, 0, kArea - out);
}

void put_location(QOR_UC* record)
{
    std::memcpy(record + 52, savloc, 8);
    std::memcpy(record + 60, savloc + 12, 4);
}

bool syslog_ready()
{
    return syslog_write_hook != nullptr && syslog_field_hook != nullptr;
}

void slog_text(const QOR_UC* msg, const QOR_UC* text)
{
    const int saved_errno = errno;
    QOR_UC record[kRecord];
    if (std::strlen(text) > 52) {
        syslog_field_hook(record, text, kRecord);
        syslog_write_hook(' ', msg, record);
    } else {
        syslog_field_hook(record, text, 52);
        put_location(record);
        syslog_write_hook('l', msg, record);
    }
    errno = saved_errno;
}

}  // namespace

void DpELogErr(FILE* hdl, const QOR_UC* msg, const QOR_UC* fmt, ...)
{
    CTrcILocked lock;
    FILE* fp;
    LogLine line;
    if (!elog_start(hdl, &fp, line))
        return;
    line.add("***LOG %3.3s=> ", msg);
    va_list args;
    va_start(args, fmt);
    line.addV(fmt, args);
    va_end(args);
    line.add(" [%-12.12s %.5s]\n", savloc, location_line());
    line.write(fp);
}

namespace {

// One "***LOG" line on the trace file: the caller's text squeezed into the
// area, after the function name and reason when with_function is set.
void elog_line(const QOR_UC* msg, bool with_function, const QOR_UC* funcname, const QOR_UC* reason,
               const QOR_UC* fmt, va_list args)
{
    CTrcILocked lock;
    FILE* fp;
    LogLine line;
    if (!elog_start(tf, &fp, line))
        return;
    QOR_UC area[kArea];
    format_area(area, fmt, args);
    squeeze_blanks(area);
    if (with_function)
        line.add("***LOG %3.3s=> %s, %s (%s) [%-12.12s %.5s]\n", msg, funcname, reason, area, savloc,
                 location_line());
    else
        line.add("***LOG %3.3s=> %s [%-12.12s %.5s]\n", msg, area, savloc, location_line());
    line.write(fp);
}

}  // namespace

void DpELog(const QOR_UC* msg, const QOR_UC* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    elog_line(msg, false, nullptr, nullptr, fmt, args);
    va_end(args);
}

void DpELogFun(const QOR_UC* msg, const QOR_UC* funcname, const QOR_UC* reason,
               const QOR_UC* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    elog_line(msg, true, funcname, reason, fmt, args);
    va_end(args);
}

// Part of the caller's line: no newline and, unlike the trace's own lines,
// no flush.
void perrno(FILE* hdl)
{
    const int err = errno;
    CTrcILocked lock;
    FILE* fp;
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    if (!CTrcIActiveHdl(hdl, 1, &fp, &info, &thr))
        return;
    QOR_UC buf[512];
    QOR_UC line[300];
    const char* text = strerror_r(err, buf, sizeof buf);
    int n;
    if (text == nullptr)
        n = std::snprintf(line, sizeof line, " (%d) - illegal errno", err);
    else if (std::strlen(text) > 255)
        n = std::snprintf(line, sizeof line, " (%d) - error text too long", err);
    else
        n = std::snprintf(line, sizeof line, " (%d: %s)", err, text);
    if (n > 0)
        DpIWrite(fp, line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
    errno = err;
}

void CTrcHookSysLog(CTRC_SYSLOG_PARAM_HOOK param_hook, CTRC_SYSLOG_WRITE_HOOK write_hook,
                    CTRC_SYSLOG_FIELD_HOOK field_hook)
{
    syslog_param_hook = param_hook;
    syslog_write_hook = write_hook;
    syslog_field_hook = field_hook;
}

void CTrcSysLogParam(QOR_UC* p_param, int p_lg)
{
    if (syslog_param_hook != nullptr)
        syslog_param_hook(p_param, p_lg);
}

void DpSLog(const QOR_UC* msg, const QOR_UC* fmt, ...)
{
    if (!syslog_ready())
        return;
    QOR_UC area[kArea];
    va_list args;
    va_start(args, fmt);
    format_area(area, fmt, args);
    va_end(args);
    slog_text(msg, area);
}

void DpSLogFun(const QOR_UC* msg, const QOR_UC* funcname, const QOR_UC* reason,
               const QOR_UC* fmt, ...)
{
    if (!syslog_ready())
        return;
    QOR_UC area[kArea];
    va_list args;
    va_start(args, fmt);
    format_area(area, fmt, args);
    va_end(args);
    if (std::strlen(area) >= 39) {
        slog_text(msg, area);
        return;
    }
    const int saved_errno = errno;
    QOR_UC record[kRecord];
    syslog_field_hook(record, area, 38);
    syslog_field_hook(record + 38, funcname != nullptr ? funcname : "", 7);
    syslog_field_hook(record + 45, reason != nullptr ? reason : "", 7);
    put_location(record);
    syslog_write_hook('m', msg, record);
    errno = saved_errno;
}

void DpSLogErr(FILE* hdl, const QOR_UC* msg, const QOR_UC* fmt, ...)
{
    if (syslog_write_hook == nullptr)
        return;
    FILE* fp;
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    if (!CTrcIActiveHdl(hdl, 1, &fp, &info, &thr))
        return;
    QOR_UC area[kArea];
    va_list args;
    va_start(args, fmt);
    format_area(area, fmt, args);
    va_end(args);
    const std::size_t used = std::strlen(area);
    std::snprintf(area + used, kArea - used, "%s", savloc);
    syslog_write_hook(' ', msg, area);
}
