#include "kernel/krn/dptrc/dptrc_int.h"

#include <cerrno>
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

// Time-stamp line, thread number, component and indentation of a log line;
// false when the handle's component is off.
bool elog_prefix(FILE* hdl, FILE** fp)
{
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    if (!CTrcIActiveHdl(hdl, 1, fp, &info, &thr))
        return false;
    QOR_UC buf[96];
    const int pos = DpITimeAndPrefix(hdl, DPTRC_TIME_LINE | DPTRC_THREAD_NO | DPTRC_THREAD_FIRST, info, buf,
                                     sizeof buf);
    DpIWrite(*fp, buf, pos);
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
    FILE* fp;
    if (!elog_prefix(hdl, &fp))
        return;
    va_list args;
    va_start(args, fmt);
    if (output_func == nullptr) {
        // A stream takes the text whole, however long.
        if (fp != nullptr) {
            std::fprintf(fp, "***LOG %3.3s=> ", msg);
            std::vfprintf(fp, fmt, args);
            std::fprintf(fp, " [%-12.12s %.5s]\n", savloc, location_line());
        }
    } else {
        // An output function gets the line cut to the line buffer, and then
        // the warning that a cut plain line gets.
        int pos = DpIAppend(scratch, sizeof scratch, 0, "***LOG %3.3s=> ", msg);
        pos = DpIAppendV(scratch, sizeof scratch, pos, fmt, args);
        pos = DpIAppend(scratch, sizeof scratch, pos, " [%-12.12s %.5s]\n", savloc, location_line());
        DpIWrite(fp, scratch, pos);
        if (static_cast<std::size_t>(pos) == sizeof scratch - 1)
            DpIWarnTruncated(fp);
    }
    va_end(args);
    DpIFlush(fp);
}

namespace {

// One "***LOG" line on the trace file: the caller's text squeezed into the
// area, after the function name and reason when with_function is set.
void elog_line(const QOR_UC* msg, bool with_function, const QOR_UC* funcname, const QOR_UC* reason,
               const QOR_UC* fmt, va_list args)
{
    FILE* fp;
    if (!elog_prefix(tf, &fp))
        return;
    QOR_UC area[kArea];
    format_area(area, fmt, args);
    squeeze_blanks(area);
    if (with_function)
        DpIPrintf(fp, "***LOG %3.3s=> %s, %s (%s) [%-12.12s %.5s]\n", msg, funcname, reason, area,
                  savloc, location_line());
    else
        DpIPrintf(fp, "***LOG %3.3s=> %s [%-12.12s %.5s]\n", msg, area, savloc, location_line());
    DpIFlush(fp);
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
