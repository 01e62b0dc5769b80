// The line writer of the developer trace: handle translation, plain, error,
// system-error and time-stamp lines, the pattern and file-size watches, and
// the settings and hooks they use.
#include "kernel/krn/dptrc/dptrc_int.h"

#include "kernel/flat/contloct.h"
#include "kernel/flat/nlsui5.h"
#include "kernel/i18n/qoru16/qora7.h"
#include "kernel/krn/thr/thr_thread.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// At level 1, DpITrcTime puts an extra, empty line before each time line. The level of a single
// component is kept in its table entry instead.
int ct_level = 0;
// Level a plain trace line needs: DpITrc drops the line of a component whose level is below it,
// and below_thread_level compares the thread's own level with it.
int EntLev = 2;
// Controls how often time lines appear: 0 or less writes none, 1 writes at most one per second,
// and a larger value is a number per second that DpITrcTime limits to ten.
int ct_time_res = 1;
FILE* tf = nullptr;
FILE* ctrc_fp = nullptr;
// Location that CTrcSaveLocation stores for the next error line: the file name padded or cut to 12
// characters, then the line number. Readers split it at offset 12, so both sides must keep that
// width.
QOR_UC savloc[32] = {};
QOR_BOOL thr_spec_trace = 0;
QOR_BOOL dpTrcHidingActive = 1;
// The address of an entry, cast to FILE*, is the handle of a component. Entry 0 is never a valid
// handle; the valid ones run from 1 to next_free_comp - 1.
CTRCADM ctrcadm[CTRC_MAX_COMPS] = {};
int next_free_comp = 1;
QOR_BOOL ct_no_new_comps = 0;

// A line is assembled here in several steps, so the trace lock must be held from the first byte to
// the last use. The time line is built in the same buffer and therefore has to be written before a
// prefix is placed here.
QOR_UC scratch[DPTRC_SCRATCH];
// Kept apart from scratch because DpIPrintf can report something while a half-built line stands in
// scratch.
QOR_UC scratch2[DPTRC_SCRATCH];
QOR_A7 scratch_A7[DPTRC_SCRATCH];
CTRC_OUTPUT_FUNC output_func = nullptr;
FILE* output_stream = nullptr;

namespace {

const char kUnit[] = "dptrc.cpp";
// Numbers identifying the checks that report a failure.
const int kCheckEncoding = 1;
const int kCheckFormat = 2;
const std::size_t kMaxFormat = 1024;
// Marks a time in a thread record as not kept per thread, which makes the process-wide time count
// instead. A fresh record is zeroed, not set to this value, so it starts with times of its own.
const time_t kUnsetTime = static_cast<time_t>(-1);

void* output_info = nullptr;
CTRC_CONTEXT_HOOK contextinfo_hook_func = nullptr;
void* contextinfo_hook_ctx = nullptr;

// The used entries stay together at the front. `serial` tells an entry from
// one added later at the same place (and maybe with the same address).
struct CtrcPattern {
    QOR_UC* pattern;
    CTRC_PATTERN_HOOK func;
    unsigned long long serial;
};
CtrcPattern ctrc_pattern[CTRC_MAX_PATTERNS] = {};
unsigned long long next_pattern_serial = 1;

// The entry of a serial, -1 once it was removed.
int pattern_index(unsigned long long serial)
{
    for (int i = 0; i < CTRC_MAX_PATTERNS && ctrc_pattern[i].pattern != nullptr; ++i)
        if (ctrc_pattern[i].serial == serial)
            return i;
    return -1;
}

// The watch works only from 1 on. Without a registered limit the value is -1, while
// DpTrcSetFileSizeHook turns a negative size into 0.
long ctrc_max_file_size = -1;
CTRC_FILESIZE_HOOK ctrc_file_size_hook = nullptr;

int dptrc_recursion_count = 0;

pthread_key_t ctrc_key;
pthread_once_t key_once = PTHREAD_ONCE_INIT;
bool key_ok = false;

// Together with last_compid this tells DpITrc whether the previous text left its line open, and
// whether the next text continues it or must start a new one.
QOR_BOOL newline_written = 1;
QOR_CHAR last_compid = 0;
time_t last_worldtime = 0;
struct timeval last_timeval = {0, 0};
time_t last_sizecheck_time = 0;
// Set while localtime_cont runs. A time line requested in the meantime is dropped instead of
// entering the conversion a second time.
bool in_time_conversion = false;

void create_key()
{
    // Run through pthread_once, so the key exists once per process. The destructor given here
    // frees the record of a thread when that thread ends.
    key_ok = pthread_key_create(&ctrc_key, CTrcIFreeThrAdm) == 0;
}

bool is_unset(const struct timeval& tv)
{
    return tv.tv_sec == kUnsetTime && tv.tv_usec == static_cast<suseconds_t>(-1);
}

// Text of errno as the system-error line and perrno show it.
const QOR_UC* errno_text(int err, QOR_UC* buf, std::size_t size)
{
    // This form of strerror_r returns the text and may leave buf untouched, so callers have to use
    // the result and not the buffer they passed.
    const char* s = strerror_r(err, buf, size);
    if (s == nullptr)
        return "illegal errno";
    if (std::strlen(s) >= 256)
        return "error text too long";
    return s;
}

// Formats into dst (space bytes incl. terminator); the result is the length
// written, -1 after a reported failure. *cut tells whether the text did not
// fit or filled the space exactly.
int format_text(FILE* fp, QOR_UC* dst, std::size_t space, int encoding, const QOR_UC* fmt,
                va_list args, bool* cut)
{
    *cut = false;
    if (encoding != CTRC_ENC_A7 && encoding != CTRC_ENC_UC) {
        DpIPrintf(fp, "*** ERROR => Illegal encoding(%d) for Trace [%s %d]\n", encoding, kUnit,
                  kCheckEncoding);
        return -1;
    }
    // Checked before any formatting because space - 1 below would wrap around for 0.
    if (space == 0) {
        *cut = true;
        return 0;
    }
    int n;
    if (encoding == CTRC_ENC_A7) {
        // Bounded by both buffers: the text has to fit scratch_A7 while it is formatted and dst
        // when it is copied over.
        std::size_t a7_space = space < sizeof scratch_A7 ? space : sizeof scratch_A7;
        n = std::vsnprintf(scratch_A7, a7_space, fmt, args);
        if (n >= 0)
            A7sToUcs(dst, scratch_A7);
    } else {
        n = std::vsnprintf(dst, space, fmt, args);
    }
    if (n < 0) {
        // Taken before the report is printed, since printing may change errno.
        int err = errno;
        DpIPrintf(fp, "*** ERROR => %s err, errno=%d [%s %d]\n",
                  encoding == CTRC_ENC_A7 ? "vsnprintf" : "vsnprintfU", err, kUnit, kCheckFormat);
        return -1;
    }
    *cut = static_cast<std::size_t>(n) >= space - 1;
    // The copy of a 7-bit text stops at its first NUL; what vsnprintf counted
    // behind it lies in scratch_A7 beside bytes that earlier lines left there.
    if (encoding == CTRC_ENC_A7)
        return static_cast<int>(std::strlen(dst));
    // vsnprintf returns the length the whole text would have had, so it is limited here to what
    // was stored. With space 10, a result of 20 gives 9 and cut; 9 gives 9 and also counts as cut;
    // 8 gives 8 and is complete.
    return *cut ? static_cast<int>(space - 1) : n;
}

// The format of an error line: cut to 1,024 characters, trailing newline off.
const QOR_UC* copy_format(const QOR_UC* fmt, QOR_UC* copy, bool* was_cut)
{
    std::size_t n = std::strlen(fmt);
    *was_cut = n > kMaxFormat;
    if (*was_cut)
        n = kMaxFormat;
    // The copy needs kMaxFormat + 1 bytes for the longest format and its terminator. The newline
    // is dropped afterwards because the callers append the location to the same line.
    std::memcpy(copy, fmt, n);
    if (n > 0 && copy[n - 1] == '\n')
        --n;
    copy[n] = '\0';
    return copy;
}

// Prefix of a component line: character, two blanks, indentation.
int comp_prefix(QOR_UC* buf, const CTRCHDLINFO& info)
{
    if (info.compid == 0)
        return 0;
    buf[0] = info.compid;
    buf[1] = ' ';
    buf[2] = ' ';
    // The indentation adds at most 31 blanks, so a prefix takes up to 34 characters plus the
    // terminator.
    return 3 + DpIIndent(buf + 3, info.indent);
}

// Set while a context or pattern hook runs on this thread: the lines such a
// hook writes call no hook and start no pattern watch, so it cannot recurse.
thread_local bool in_hook = false;

// Around a hook call. A hook that writes error lines saves its own location
// first, as every caller does; the location its caller saved is put back
// for the caller's line.
class HookScope {
public:
    HookScope() : outer_(in_hook)
    {
        in_hook = true;
        std::memcpy(location_, savloc, sizeof savloc);
    }
    ~HookScope()
    {
        std::memcpy(savloc, location_, sizeof savloc);
        in_hook = outer_;
    }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    bool outer_;
    QOR_UC location_[sizeof savloc];
};

bool below_thread_level(const CTRCTHRADM* thr)
{
    // The filter works only while thread-specific tracing is switched on, and only for component
    // handles, as thr is null for a plain stream. With EntLev 2, a thread at level 1 is silenced
    // and one at level 2 writes.
    return thr_spec_trace && thr != nullptr && thr->level < EntLev;
}

void size_watch(FILE* hdl, FILE* fp, CTRCTHRADM* thr)
{
    // Nothing is measured when an output function takes the text, because the stream does not grow
    // then.
    if (ctrc_max_file_size < 1 || output_func != nullptr || fp == nullptr)
        return;
    time_t now = time(nullptr);
    time_t* last = (thr != nullptr && thr->last_sizecheck_time != kUnsetTime)
                       ? &thr->last_sizecheck_time
                       : &last_sizecheck_time;
    // Limits the fstat calls: after a check at second 100, a line at 110 returns here and one at
    // 111 checks again. The time is stored before the hook runs, so lines the hook writes through
    // the same handle shortly afterwards do not call it again.
    if (now - *last <= 10)
        return;
    *last = now;
    struct stat st;
    // fstat sees only what has left the stdio buffer, which is why DpITrc flushes before it calls
    // this watch.
    if (fstat(fileno(fp), &st) != 0)
        return;
    if (st.st_size > ctrc_max_file_size) {
        DpIPrintf(fp, "\nDpTrc: maximum file size reached: %d\n", static_cast<int>(st.st_size));
        if (ctrc_file_size_hook != nullptr)
            ctrc_file_size_hook(hdl, static_cast<long>(st.st_size));
    }
}

// Writes an error or warning line in a fixed order: context hook, time line, prefix, text,
// location, context line. The hook comes first because lines it writes go through scratch and
// would destroy a line already begun there. Component handles need level 1 at least.
void error_line(FILE* hdl, int encoding, unsigned flags, const QOR_UC* fmt, va_list args)
{
    CTrcILocked lock;
    FILE* fp;
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    if (!CTrcIActiveHdl(hdl, 1, &fp, &info, &thr) || below_thread_level(thr))
        return;

    QOR_UC context[512];
    int context_len = 0;
    // The recursion count is 1 under every DpLock, so only the thread's own
    // flag keeps a hook's lines from calling it again.
    if (contextinfo_hook_func != nullptr && !in_hook) {
        // What the stream holds from before this line (perrno's text) goes
        // out first, so that a hook that forks leaves it to neither process.
        DpIFlush(fp);
        // Passes the capacity in and takes the length back. A result of 0, below 0 or above 511 is
        // treated as no context.
        int len = 511;
        int rc;
        {
            HookScope scope;
            rc = contextinfo_hook_func(1, context, &len);
        }
        if (rc != 0)
            DpIPrintf(fp, "\n%s contextinfo_hook_func failed %d\n", DPTRC_WARNING, rc);
        else if (len > 0 && len <= 511)
            context_len = len;
    }
    // From here on scratch belongs to this line; the messages printed in between go through
    // DpIPrintf, which leaves it alone.
    int pos = DpITimeAndPrefix(hdl, flags, info, scratch, sizeof scratch);
    const char* kind = (flags & DPTRC_AS_WARNING) ? DPTRC_WARNING : DPTRC_ERROR;
    pos = DpIAppend(scratch, sizeof scratch, pos, "%s", kind);

    QOR_UC fmt_copy[kMaxFormat + 1];
    bool fmt_cut;
    copy_format(fmt, fmt_copy, &fmt_cut);
    if (fmt_cut)
        DpIPrintf(fp, "*** ERROR => Dptrc fmt string truncated\n");

    // The text may fill the line buffer; the location then is cut with it.
    bool cut;
    // On failure the report of format_text stands in place of the line, and the partly built text
    // is dropped.
    int n = format_text(fp, scratch + pos, sizeof scratch - pos, encoding, fmt_copy, args, &cut);
    if (n < 0)
        return;
    pos += n;
    // The saved location is split again at offset 12: a stored "dptrc.cpp" with three blanks and
    // "431" appears as the padded name, a blank and 431. The number is cut to five characters.
    pos = DpIAppend(scratch, sizeof scratch, pos, " [%-12.12s %.5s]\n", savloc,
                    std::strlen(savloc) > 12 ? savloc + 12 : "");
    // The context gets a line of its own with its own prefix. The prefix takes at most 64
    // characters (3 for the component, 31 for the indentation, 30 for the thread), so more than 80
    // free bytes also leave room for the newline and the terminator.
    if (context_len > 0 && sizeof scratch - 1 - pos > 80) {
        int left = static_cast<int>(sizeof scratch - 1 - pos);
        const int p = DpILinePrefix(scratch + pos, sizeof scratch - pos, info, flags & DPTRC_THREAD_NO);
        pos += p;
        left -= p;
        // The context is copied whole or not at all; the spare byte is for the newline that
        // follows.
        if (context_len + 1 < left) {
            std::memcpy(scratch + pos, context, context_len);
            pos += context_len;
        }
        scratch[pos++] = '\n';
        scratch[pos] = '\0';
    }
    DpIWrite(fp, scratch, pos);
    if (cut)
        DpIWarnTruncated(fp);
    // The watch needs the finished line in scratch. The truncation warning just before does not
    // disturb it, because DpIPrintf formats into scratch2 or straight to the stream.
    DpIPatternWatch(hdl, fp, scratch);
    DpIFlush(fp);
}

void syserr_line(FILE* hdl, int encoding, unsigned flags, const QOR_UC* fmt, va_list args)
{
    // Read before anything else, since taking the lock, writing the time line and formatting could
    // all replace the value this line has to show.
    const int err = errno;
    CTrcILocked lock;
    FILE* fp;
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    // Unlike error_line, this path asks neither the thread's level nor the context hook, and it
    // starts no pattern watch.
    if (!CTrcIActiveHdl(hdl, 1, &fp, &info, &thr))
        return;
    int pos = DpITimeAndPrefix(hdl, flags, info, scratch, sizeof scratch);
    pos = DpIAppend(scratch, sizeof scratch, pos, "%s", DPTRC_ERROR);
    QOR_UC fmt_copy[kMaxFormat + 1];
    bool fmt_cut;
    copy_format(fmt, fmt_copy, &fmt_cut);
    bool cut;
    int n = format_text(fp, scratch + pos, sizeof scratch - pos, encoding, fmt_copy, args, &cut);
    if (n < 0)
        return;
    pos += n;
    QOR_UC text[512];
    pos = DpIAppend(scratch, sizeof scratch, pos, " (%d: %s) [%-12.12s %.5s]\n", err,
                    errno_text(err, text, sizeof text), savloc, std::strlen(savloc) > 12 ? savloc + 12 : "");
    DpIWrite(fp, scratch, pos);
    if (cut)
        DpIWarnTruncated(fp);
    DpIFlush(fp);
    // Gives the caller back the errno it came with, so it can still be tested after the line was
    // written.
    errno = err;
}

}  // namespace

// ------------------------------------------------------------ internals

void CTrcIForgetThrAdm()
{
    pthread_once(&key_once, create_key);
    if (!key_ok)
        return;
    void* adm = pthread_getspecific(ctrc_key);
    // The key is cleared before the record is freed, so neither the destructor at thread end nor a
    // later lookup meets the freed pointer. The next CTrcIGetThrAdm call creates a new record.
    pthread_setspecific(ctrc_key, nullptr);
    if (adm != nullptr)
        CTrcIFreeThrAdm(adm);
}

bool CTrcIsCompHdl(FILE* hdl)
{
    // Compared as integers because hdl may be an ordinary stream unrelated to the table. The
    // remainder test refuses addresses inside an entry: with next_free_comp 3, only the exact
    // addresses of entries 1 and 2 are accepted.
    std::uintptr_t h = reinterpret_cast<std::uintptr_t>(hdl);
    std::uintptr_t first = reinterpret_cast<std::uintptr_t>(&ctrcadm[1]);
    std::uintptr_t end = reinterpret_cast<std::uintptr_t>(&ctrcadm[next_free_comp]);
    return h >= first && h < end && (h - first) % sizeof(CTRCADM) == 0;
}

CTRCTHRADM* CTrcIGetThrAdm()
{
    pthread_once(&key_once, create_key);
    CTRCTHRADM* adm =
        key_ok ? static_cast<CTRCTHRADM*>(pthread_getspecific(ctrc_key)) : nullptr;
    if (adm != nullptr)
        return adm;
    // The first use on a thread creates a zeroed record and hands it to the key. If memory or the
    // key fails, the caller gets null after a message and has to fall back to process-wide values.
    if (key_ok) {
        adm = static_cast<CTRCTHRADM*>(std::calloc(1, sizeof(CTRCTHRADM)));
        if (adm != nullptr && pthread_setspecific(ctrc_key, adm) == 0)
            return adm;
        std::free(adm);
    }
    FILE* fp = ctrc_fp != nullptr ? ctrc_fp : stderr;
    DpIPrintf(fp, "CTrcIGetThrAdm: ThrKeyVarGet failed\n");
    DpIFlush(fp);
    return nullptr;
}

void CTrcIFreeThrAdm(void* adm)
{
    // Entries outlive their thread; none may keep the freed record.
    CTrcILock();
    for (CTRCADM& entry : ctrcadm)
        if (entry.thr_adm == adm)
            entry.thr_adm = nullptr;
    // No entry refers to the record any longer, so it can be freed outside the lock.
    CTrcIUnlock();
    std::free(adm);
}

bool CTrcITransHdl(FILE* hdl, FILE** fp, CTRCHDLINFO* info, CTRCTHRADM** thr)
{
    // Resolves a handle to a stream and its component data, and returns true only for a valid
    // component. Such a handle goes to the thread's private stream, else to the common one, else
    // to stderr. For other handles info stays zero and thr null, which later code reads as no
    // prefix and no thread settings.
    CTrcILocked lock;
    *info = CTRCHDLINFO{0, 0, 0};
    *thr = nullptr;
    if (hdl == nullptr) {
        *fp = stderr;
        return false;
    }
    std::uintptr_t h = reinterpret_cast<std::uintptr_t>(hdl);
    std::uintptr_t table = reinterpret_cast<std::uintptr_t>(&ctrcadm[0]);
    std::uintptr_t table_end = reinterpret_cast<std::uintptr_t>(&ctrcadm[CTRC_MAX_COMPS]);
    if (CTrcIsCompHdl(hdl)) {
        const CTRCADM* adm = reinterpret_cast<const CTRCADM*>(hdl);
        *thr = CTrcIGetThrAdm();
        *fp = (*thr != nullptr && (*thr)->fp_priv != nullptr) ? (*thr)->fp_priv : ctrc_fp;
        if (*fp == nullptr)
            *fp = stderr;
        *info = CTRCHDLINFO{adm->compid, adm->level, adm->indent};
        return true;
    }
    // An address within the table that CTrcIsCompHdl refused must not be used as a FILE, because
    // it points to a table entry.
    if (h >= table && h < table_end) {
        // A stale handle: it never reaches a stream outside the trace.
        FILE* out = ctrc_fp != nullptr ? ctrc_fp : stderr;
        DpIPrintf(out,
                  "ERROR => CTRC_IS_HANDLE2 != CTRC_IS_HANDLE\n"
                  "         hdl                      =%p\n"
                  "         ctrcadm                  =%p\n"
                  "         next_free_comp           =%d\n"
                  "         ctrcadm + next_free_comp =%p\n",
                  static_cast<void*>(hdl), static_cast<void*>(ctrcadm), next_free_comp,
                  static_cast<void*>(&ctrcadm[next_free_comp]));
        DpIFlush(out);
        *fp = out;
        return false;
    }
    *fp = hdl;
    return false;
}

bool CTrcIActiveHdl(FILE* hdl, int min_level, FILE** fp, CTRCHDLINFO* info, CTRCTHRADM** thr)
{
    // Levels filter components only; a plain stream passes whatever min_level is. A component at
    // level 1 thus gets its error lines, which ask for 1, but no plain lines while EntLev is 2.
    const bool component = CTrcITransHdl(hdl, fp, info, thr);
    return !component || info->complev >= min_level;
}

void DpIWrite(FILE* fp, const QOR_UC* text, std::size_t len)
{
    if (output_func != nullptr) {
        // The output function replaces the stream entirely. It must go by the length, since DpITrc
        // passes pieces from the middle of scratch that have no terminator at their end.
        output_func(text, static_cast<int>(len), output_info);
        return;
    }
    if (fp == nullptr || len == 0)
        return;
    DpIHoldStream in_hold(fp);
    std::fwrite(text, 1, len, fp);
}

void DpIPrintf(FILE* fp, const QOR_UC* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // With an output function the message is formatted into scratch2 and cut to its size;
    // otherwise it goes to the stream unlimited and is flushed at once.
    if (output_func != nullptr) {
        int n = std::vsnprintf(scratch2, sizeof scratch2, fmt, args);
        if (n >= 0) {
            std::size_t len = static_cast<std::size_t>(n) < sizeof scratch2
                                  ? static_cast<std::size_t>(n)
                                  : sizeof scratch2 - 1;
            output_func(scratch2, static_cast<int>(len), output_info);
        }
    } else if (fp != nullptr) {
        DpIHoldStream in_hold(fp);
        std::vfprintf(fp, fmt, args);
        std::fflush(fp);
    }
    va_end(args);
}

int DpIAppendV(QOR_UC* buf, std::size_t size, int pos, const QOR_UC* fmt, va_list args)
{
    // pos must be below size, or size - pos would wrap or leave no room for the terminator. The
    // result keeps that rule, so calls can be chained: size 10 and pos 7 with 2 more characters
    // give 9, and with 5 more also give 9, the text being cut. A formatting error leaves pos as it
    // was.
    const int n = std::vsnprintf(buf + pos, size - pos, fmt, args);
    if (n < 0)
        return pos;
    return static_cast<std::size_t>(pos) + n < size ? pos + n : static_cast<int>(size) - 1;
}

int DpIAppend(QOR_UC* buf, std::size_t size, int pos, const QOR_UC* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    pos = DpIAppendV(buf, size, pos, fmt, args);
    va_end(args);
    return pos;
}

void DpIWarnTruncated(FILE* fp)
{
    DpIPrintf(fp, "\n%sdata was truncated\n", DPTRC_WARNING);
}

void DpIFlush(FILE* fp)
{
    if (output_func == nullptr && fp != nullptr) {
        DpIHoldStream in_hold(fp);
        std::fflush(fp);
    }
}

int DpIIndent(QOR_UC* buf, int indent)
{
    // The buffer needs 32 bytes. Each step is two blanks up to the limit: indent 15 gives 30, and
    // 16 or more gives 31.
    const int kMaxIndent = 31;
    // Compared before doubling: 2 * indent overflows from 2^30 on.
    const int n = indent <= 0 ? 0 : (indent > kMaxIndent / 2 ? kMaxIndent : 2 * indent);
    std::memset(buf, ' ', n);
    buf[n] = '\0';
    return n;
}

int DpITrcGetThrNo(QOR_UC* buf, std::size_t size)
{
    QOR_UC id[24];
    THR_ID_TYPE self = ThrGetCurrentId();
    if (self == THR_ID_NONE)
        std::strcpy(id, "???");
    else
        ThrId2Str(id, self);
    int n = std::snprintf(buf, size, "[Thr %2s] ", id);
    if (n < 0)
        return 0;
    // snprintf reports the untruncated length, so it is limited to keep the callers' positions
    // inside the buffer.
    return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size) - 1;
}

int DpILinePrefix(QOR_UC* buf, std::size_t size, const CTRCHDLINFO& info, unsigned flags)
{
    // The thread number stands before the component character or after the indentation, depending
    // on DPTRC_THREAD_FIRST. The size limits only the thread number, so the buffer must hold the
    // component part and up to 31 blanks anyway.
    const bool thread_no = (flags & DPTRC_THREAD_NO) != 0;
    const bool thread_first = (flags & DPTRC_THREAD_FIRST) != 0;
    int pos = 0;
    if (thread_no && thread_first)
        pos += DpITrcGetThrNo(buf, size);
    if (info.compid != 0) {
        buf[pos++] = info.compid;
        buf[pos++] = ' ';
        buf[pos++] = ' ';
    }
    pos += DpIIndent(buf + pos, info.indent);
    if (thread_no && !thread_first)
        pos += DpITrcGetThrNo(buf + pos, size - pos);
    return pos;
}

int DpITimeAndPrefix(FILE* hdl, unsigned flags, const CTRCHDLINFO& info, QOR_UC* buf, std::size_t size)
{
    // The time line has to be out before the prefix is built: DpITrcTime assembles it in scratch,
    // the very buffer error_line and syserr_line pass as buf.
    if (flags & DPTRC_TIME_LINE)
        DpITrcTime(hdl, flags & DPTRC_THREAD_NO);
    return DpILinePrefix(buf, size, info, flags);
}

void DpIForgetOtherHold()
{
    // A flag left set by a conversion that does not come back would suppress all later time lines.
    in_time_conversion = false;
}

void CTrcIResetLastTimes()
{
    // With zero as the last time, the next line using these process-wide values gets a time line
    // again. Times kept in thread records are not touched.
    last_worldtime = 0;
    last_timeval = {0, 0};
    last_sizecheck_time = 0;
}

void DpITrcTime(FILE* hdl, unsigned flags)
{
    // Writes a time line only if enough time has passed since the last one, which is remembered
    // per thread if the thread has a record with its own time. The lock is taken again by callers
    // that already hold it.
    CTrcILocked lock;
    FILE* fp;
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    if (!CTrcIActiveHdl(hdl, 1, &fp, &info, &thr) || ct_time_res <= 0)
        return;
    // Restored on every way out from here, so the time line does not change the errno a caller is
    // about to use.
    const int saved_errno = errno;
    time_t secs;
    long millis = -1;
    if (ct_time_res == 1) {
        secs = time(nullptr);
        time_t* last = (thr != nullptr && thr->last_worldtime != kUnsetTime)
                           ? &thr->last_worldtime
                           : &last_worldtime;
        if (secs == *last) {
            errno = saved_errno;
            return;
        }
        *last = secs;
    } else {
        struct timeval now;
        gettimeofday(&now, nullptr);
        // Resolution 5 gives 200000 microseconds; 20 would give 50000 and is raised to 100000.
        long min_distance = 1000000 / ct_time_res;
        if (min_distance < 100000)
            min_distance = 100000;
        struct timeval* last =
            (thr != nullptr && !is_unset(thr->last_timeval)) ? &thr->last_timeval : &last_timeval;
        // The distance counts only within the same second. After a line at 10.95 seconds, one at
        // 11.01 gets a new time line although just 60 milliseconds have passed.
        if (now.tv_sec == last->tv_sec && std::labs(now.tv_usec - last->tv_usec) < min_distance) {
            errno = saved_errno;
            return;
        }
        *last = now;
        secs = now.tv_sec;
        millis = now.tv_usec / 1000;
    }
    if (in_time_conversion) {
        errno = saved_errno;
        return;
    }
    in_time_conversion = true;
    struct tm* lt = localtime_cont(&secs);
    struct tm local_tm;
    // Copied out at once, so the lines below do not depend on how long the storage behind lt keeps
    // its content.
    if (lt != nullptr)
        local_tm = *lt;
    in_time_conversion = false;

    int pos = 0;
    if (ct_level == 1)
        pos = info.compid != 0
                  ? std::snprintf(scratch, sizeof scratch, "%c  \n%c ", info.compid, info.compid)
                  : std::snprintf(scratch, sizeof scratch, "\n");
    else if (info.compid != 0)
        pos = std::snprintf(scratch, sizeof scratch, "%c ", info.compid);
    if (flags & DPTRC_THREAD_NO)
        pos += DpITrcGetThrNo(scratch + pos, sizeof scratch - pos);
    if (lt == nullptr) {
        errno = saved_errno;
        return;
    }
    if (millis >= 0) {
        QOR_UC date[64];
        if (std::strftime(date, sizeof date, "%a %b %e %H:%M:%S", &local_tm) == 0) {
            errno = saved_errno;
            return;
        }
        // The milliseconds go between time and year: 10:20:30 with 42000 microseconds reads
        // 10:20:30:042.
        pos += std::snprintf(scratch + pos, sizeof scratch - pos, "%.24s:%03ld %4.4d\n", date,
                             millis, local_tm.tm_year + 1900);
    } else {
        // asctime_r needs 26 bytes. The precision of 24 cuts off the newline it appends, and the
        // format adds one of its own.
        QOR_UC text[64];
        if (asctime_r(&local_tm, text) != nullptr)
            pos += std::snprintf(scratch + pos, sizeof scratch - pos, "%.24s\n", text);
        else
            pos += std::snprintf(scratch + pos, sizeof scratch - pos, "ERROR IN THRASCTIME\n");
    }
    DpIWrite(fp, scratch, pos);
    DpIFlush(fp);
    errno = saved_errno;
}

void DpITrc(FILE* hdl, int encoding, unsigned flags, const QOR_UC* fmt, va_list args)
{
    // Writes a plain line: time line if due, then the text, with the prefix repeated on each inner
    // line. The order at the end matters: the flush precedes the size watch, and the pattern watch
    // reads scratch.
    CTrcILocked lock;
    FILE* fp;
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    if (!CTrcIActiveHdl(hdl, EntLev, &fp, &info, &thr) || below_thread_level(thr))
        return;
    if (flags & DPTRC_TIME_LINE)
        DpITrcTime(hdl, flags & DPTRC_THREAD_NO);

    // The prefix written again after every inner newline.
    QOR_UC prefix[64];
    int prefix_len = comp_prefix(prefix, info);
    if (flags & DPTRC_THREAD_NO)
        prefix_len += DpITrcGetThrNo(prefix + prefix_len, sizeof prefix - prefix_len);

    int pos = 0;
    const bool piecewise = info.compid != 0 || (flags & DPTRC_THREAD_NO);
    // Text from the component that wrote last is joined to its open line without a new prefix. If
    // another component left the line open, a newline ends that line first.
    const bool continues = info.compid != 0 && !newline_written && info.compid == last_compid;
    if (!continues) {
        if (info.compid != 0 && !newline_written)
            scratch[pos++] = '\n';
        std::memcpy(scratch + pos, prefix, prefix_len);
        pos += prefix_len;
    }
    const int text_start = pos;
    bool cut;
    int n = format_text(fp, scratch + pos, sizeof scratch - pos, encoding, fmt, args, &cut);
    if (n < 0)
        return;
    const int end = pos + n;
    scratch[end] = '\0';

    if (!piecewise) {
        DpIWrite(fp, scratch, end);
    } else {
        // The prefix goes out on its own, so the loop below deals with the text alone. "a" and
        // "b", each followed by a newline, come out as prefix, a, prefix, b; the last newline is
        // followed by no prefix.
        DpIWrite(fp, scratch, text_start);
        int from = text_start;
        for (int i = text_start; i < end; ++i) {
            if (scratch[i] != '\n' || i + 1 >= end)
                continue;
            // A newline with a carriage return at the very end closes the line just as a bare
            // newline does, so no prefix follows it.
            if (i + 2 == end && scratch[i + 1] == '\r')
                continue;
            DpIWrite(fp, scratch + from, i + 1 - from);
            DpIWrite(fp, prefix, prefix_len);
            from = i + 1;
        }
        DpIWrite(fp, scratch + from, end - from);
        const bool closed = (n >= 1 && scratch[end - 1] == '\n') ||
                            (n >= 2 && scratch[end - 2] == '\n' && scratch[end - 1] == '\r');
        newline_written = closed ? 1 : 0;
        last_compid = info.compid;
    }
    if (cut)
        DpIWarnTruncated(fp);
    DpIFlush(fp);
    // The watched text includes the prefix in front, which matters for patterns starting with a
    // star or question mark, as they are matched from the start. Prefixes repeated after inner
    // newlines are not in scratch.
    DpIPatternWatch(hdl, fp, scratch);
    size_watch(hdl, fp, thr);
}

void DpIPatternWatch(FILE* hdl, FILE* fp, const QOR_UC* line)
{
    // Used entries are packed at the front, so an empty first entry means that no pattern is
    // registered.
    if (in_hook || ctrc_pattern[0].pattern == nullptr)
        return;
    // A hook's lines overwrite the line buffers: every pattern is tested
    // against this copy of the line that was written.
    static QOR_UC watched[DPTRC_SCRATCH];
    const std::size_t len = strnlen(line, sizeof watched - 1);
    std::memcpy(watched, line, len);
    watched[len] = '\0';
    // A hook may remove or add patterns, its own too, and so move the
    // entries: the patterns registered now are looked up again by serial
    // after each hook, and those still there are all tried on this line.
    unsigned long long serials[CTRC_MAX_PATTERNS];
    int count = 0;
    for (; count < CTRC_MAX_PATTERNS && ctrc_pattern[count].pattern != nullptr; ++count)
        serials[count] = ctrc_pattern[count].serial;
    for (int k = 0; k < count; ++k) {
        const int i = pattern_index(serials[k]);
        if (i < 0 || !DpTrcStringMatch(watched, ctrc_pattern[i].pattern))
            continue;
        // Written by DpIPrintf, which starts no watch, so this message cannot match the pattern it
        // quotes.
        DpIPrintf(fp, "\nDpTrc: found match for pattern >%s< in output\n", ctrc_pattern[i].pattern);
        if (ctrc_pattern[i].func != nullptr) {
            HookScope scope;
            // The hook receives the entry's own text, which is freed if the hook removes that
            // pattern.
            ctrc_pattern[i].func(hdl, ctrc_pattern[i].pattern);
        }
    }
}

// ------------------------------------------------------------ line functions

#define DPTRC_DEFINE(name, vname, call, enc, flags)                      \
    void vname(FILE* hdl, const QOR_UC* fmt, va_list args)               \
    {                                                                    \
        call(hdl, enc, flags, fmt, args);                                \
    }                                                                    \
    void name(FILE* hdl, const QOR_UC* fmt, ...)                         \
    {                                                                    \
        va_list args;                                                    \
        va_start(args, fmt);                                             \
        call(hdl, enc, flags, fmt, args);                                \
        va_end(args);                                                    \
    }
// For functions that have no counterpart taking a va_list.
#define DPTRC_DEFINE_V(name, call, enc, flags)                           \
    void name(FILE* hdl, const QOR_UC* fmt, ...)                         \
    {                                                                    \
        va_list args;                                                    \
        va_start(args, fmt);                                             \
        call(hdl, enc, flags, fmt, args);                                \
        va_end(args);                                                    \
    }

const unsigned kTT = DPTRC_TIME_LINE | DPTRC_THREAD_NO;
const unsigned kT = DPTRC_TIME_LINE;
const unsigned kH = DPTRC_THREAD_NO;

// Each line below binds a public name to one of the three line writers with a fixed encoding and
// set of flags; behaviour shared by all variants belongs in the writers.
DPTRC_DEFINE(DpTrc, DpTrcVar, DpITrc, CTRC_ENC_UC, kTT)
DPTRC_DEFINE(DpTrcNoThr, DpTrcNoThrVar, DpITrc, CTRC_ENC_UC, kT)
DPTRC_DEFINE(DpTrcNoTi, DpTrcNoTiVar, DpITrc, CTRC_ENC_UC, kH)
DPTRC_DEFINE(DpTrcNoTiNoThr, DpTrcNoTiNoThrVar, DpITrc, CTRC_ENC_UC, 0)
DPTRC_DEFINE(DpTrcA7, DpTrcVarA7, DpITrc, CTRC_ENC_A7, kTT)
DPTRC_DEFINE_V(DpTrcA7Fmt, DpITrc, CTRC_ENC_A7, kTT)
DPTRC_DEFINE(DpTrcNoThrA7, DpTrcNoThrVarA7, DpITrc, CTRC_ENC_A7, kT)
DPTRC_DEFINE(DpTrcNoTiA7, DpTrcNoTiVarA7, DpITrc, CTRC_ENC_A7, kH)
DPTRC_DEFINE(DpTrcNoTiNoThrA7, DpTrcNoTiNoThrVarA7, DpITrc, CTRC_ENC_A7, 0)
DPTRC_DEFINE(DpTrcErr, DpTrcErrVar, error_line, CTRC_ENC_UC, kTT)
DPTRC_DEFINE_V(DpTrcErrNoThr, error_line, CTRC_ENC_UC, kT)
DPTRC_DEFINE_V(DpTrcErrA7, error_line, CTRC_ENC_A7, kTT)
DPTRC_DEFINE_V(DpTrcErrNoThrA7, error_line, CTRC_ENC_A7, kT)
DPTRC_DEFINE(DpTrcWarn, DpTrcWarnVar, error_line, CTRC_ENC_UC, kTT | DPTRC_AS_WARNING)
DPTRC_DEFINE(DpTrcWarnNoThr, DpTrcWarnNoThrVar, error_line, CTRC_ENC_UC, kT | DPTRC_AS_WARNING)
DPTRC_DEFINE_V(DpTrcWarnA7, error_line, CTRC_ENC_A7, kTT | DPTRC_AS_WARNING)
DPTRC_DEFINE_V(DpTrcWarnNoThrA7, error_line, CTRC_ENC_A7, kT | DPTRC_AS_WARNING)
DPTRC_DEFINE_V(DpSysErr, syserr_line, CTRC_ENC_UC, kTT)
DPTRC_DEFINE_V(DpSysErrNoThr, syserr_line, CTRC_ENC_UC, kT)
DPTRC_DEFINE_V(DpSysErrA7, syserr_line, CTRC_ENC_A7, kTT)
DPTRC_DEFINE_V(DpSysErrNoThrA7, syserr_line, CTRC_ENC_A7, kT)

void DpTrcDummy(FILE* /*hdl*/, const QOR_UC* fmt, ...)
{
    // The arguments are formatted and the result is thrown away, so they still have to suit the
    // format although nothing is written.
    QOR_UC buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
}

void DpTrcDummyA7(FILE* /*hdl*/, const QOR_UC* fmt, ...)
{
    QOR_A7 buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
}

void DpTrcTime(FILE* hdl)
{
    DpITrcTime(hdl, DPTRC_THREAD_NO);
}

void DpTrcTimeNoThr(FILE* hdl)
{
    DpITrcTime(hdl, 0);
}

// ------------------------------------------------------------ locking

void DpLock()
{
    dptrc_recursion_count = 1;
    CTrcILock();
    // Set once more under the lock, because the previous holder's DpUnlock may have stored 0 while
    // this thread was waiting. The value is only 0 or 1, not a depth.
    dptrc_recursion_count = 1;
}

void DpUnlock()
{
    // Without a hold of its own the caller would end another thread's hold,
    // or the mutex would refuse it.
    if (CTrcIHolds() == 0) {
        CTrcILocked lock;
        DpIPrintf(ctrc_fp != nullptr ? ctrc_fp : stderr, "%sDpUnlock: the trace lock is not held by this thread\n",
                  DPTRC_ERROR);
        return;
    }
    // Cleared while the lock is still held; afterwards it could overwrite the 1 of the next
    // thread.
    dptrc_recursion_count = 0;
    CTrcIUnlock();
}

QORRETURN CTrcInitLib()
{
    CTrcInitMutex();
    return 0;
}

void CTrcSaveLocation(const QOR_UC* file, QOR_INT line)
{
    // Only the part behind the last slash is kept, and a null file gives twelve blanks. The result
    // stays in savloc until the next call, so it has to be saved right before the error line it
    // belongs to.
    const QOR_UC* base = file != nullptr ? std::strrchr(file, '/') : nullptr;
    base = base != nullptr ? base + 1 : (file != nullptr ? file : "");
    sprintf_sRFB(savloc, sizeof savloc, "%-12.12s%d", base, line);
}

QOR_INT DpTrcGetRecursionCount()
{
    return dptrc_recursion_count;
}

// ------------------------------------------------------------ settings

void CTrcSetTraceLevelFct(int level)
{
    ct_level = level;
}

int CTrcGetTraceLevelFct()
{
    return ct_level;
}

void CTrcSetFpTf(FILE* fp)
{
    CTrcILocked lock;
    tf = fp;
}

FILE* CTrcGetFpTf()
{
    return tf;
}

void CTrcSetOutputMethod(CTRC_OUTPUT_FUNC func, void* info)
{
    // A null func sends the output back to the streams; info is handed unchanged to each call of
    // the function.
    output_func = func;
    output_info = info;
    output_stream = stderr;
}

CTRC_OUTPUT_FUNC CTrcGetOutputFunc()
{
    return output_func;
}

QORRETURN CTrcSetContextInfoHook(CTRC_CONTEXT_HOOK func, void* ctx, QOR_UINT options)
{
    // Any option is refused with a message, and the hook set earlier stays in place.
    if (options != 0) {
        CTrcILocked lock;
        FILE* fp = ctrc_fp != nullptr ? ctrc_fp : stderr;
        DpIPrintf(fp, "CTrcSetInfoOutputFunc: option %d not supported.\n",
                  static_cast<int>(options));
        return 1;
    }
    contextinfo_hook_func = func;
    contextinfo_hook_ctx = ctx;
    return 0;
}

void DpTrcSetFileSizeHook(long size, CTRC_FILESIZE_HOOK func)
{
    CTrcILocked lock;
    ctrc_file_size_hook = func;
    ctrc_max_file_size = size < 0 ? 0 : size;
}

void DpTrcRmFileSizeHook()
{
    CTrcILocked lock;
    ctrc_file_size_hook = nullptr;
    ctrc_max_file_size = -1;
}

long DpTrcGetFileSize()
{
    return ctrc_max_file_size;
}

QORRETURN DpTrcAddPattern(const QOR_UC* pattern, CTRC_PATTERN_HOOK hook)
{
    if (pattern == nullptr)
        return -1;
    CTrcILocked lock;
    // The first free entry is also the end of the packed part. The text is copied, so the caller
    // keeps its own; adding the same pattern twice makes two entries. A full table or a failed
    // copy gives -1 and leaves the entry free.
    for (CtrcPattern& p : ctrc_pattern) {
        if (p.pattern != nullptr)
            continue;
        p.pattern = strdup(pattern);
        if (p.pattern == nullptr)
            return -1;
        p.func = hook;
        p.serial = next_pattern_serial++;
        return 0;
    }
    return -1;
}

QORRETURN DpTrcRmPattern(const QOR_UC* pattern)
{
    if (pattern == nullptr)
        return 0;
    CTrcILocked lock;
    // `pattern` may be an entry's own text (a hook's argument, a pointer from
    // DpTrcGetPatterns): nothing is freed before every entry was compared.
    QOR_UC* removed[CTRC_MAX_PATTERNS];
    int n_removed = 0;
    int kept = 0;
    // Drops every entry with this text and closes the gaps in the old order. A text that is not
    // registered is no error.
    for (int i = 0; i < CTRC_MAX_PATTERNS && ctrc_pattern[i].pattern != nullptr; ++i) {
        if (std::strcmp(ctrc_pattern[i].pattern, pattern) == 0)
            removed[n_removed++] = ctrc_pattern[i].pattern;
        else
            ctrc_pattern[kept++] = ctrc_pattern[i];
    }
    // The tail still holds old copies of moved or removed entries. If two of four go, entries 0
    // and 1 are kept and 2 and 3 are cleared; otherwise their pointers could be freed a second
    // time.
    for (int i = kept; i < kept + n_removed; ++i)
        ctrc_pattern[i] = CtrcPattern{nullptr, nullptr, 0};
    for (int i = 0; i < n_removed; ++i)
        std::free(removed[i]);
    return 0;
}

QORRETURN DpTrcRmAllPattern()
{
    CTrcILocked lock;
    for (CtrcPattern& p : ctrc_pattern) {
        std::free(p.pattern);
        p = CtrcPattern{nullptr, nullptr, 0};
    }
    return 0;
}

unsigned DpTrcGetPatterns(const QOR_UC** pattern, unsigned buffer_size)
{
    CTrcILocked lock;
    unsigned used = 0;
    while (used < CTRC_MAX_PATTERNS && ctrc_pattern[used].pattern != nullptr) {
        // The count goes on past the buffer, so a result above buffer_size shows that entries were
        // left out, and a call with null just counts. The pointers are the entries' own texts and
        // end with their removal.
        if (used < buffer_size && pattern != nullptr)
            pattern[used] = ctrc_pattern[used].pattern;
        ++used;
    }
    return used;
}

namespace {

// Negative becomes 0 and a change saturates at INT_MAX instead of wrapping.
int clamp_indent(long long v)
{
    return v < 0 ? 0 : (v > INT_MAX ? INT_MAX : static_cast<int>(v));
}

}  // namespace

void CTrcSetGlobalIndent(QOR_INT delta)
{
    CTrcILocked lock;
    // Sets the given value in every registered component rather than adding it. Components
    // registered later are not affected.
    for (int i = 1; i < next_free_comp; ++i)
        ctrcadm[i].indent = clamp_indent(delta);
}

void CTrcChangeGlobalIndent(QOR_INT delta)
{
    CTrcILocked lock;
    for (int i = 1; i < next_free_comp; ++i)
        ctrcadm[i].indent = clamp_indent(static_cast<long long>(ctrcadm[i].indent) + delta);
}

void CTrcSetHdlIndent(FILE* hdl, QOR_INT indent)
{
    CTrcILocked lock;
    // Plain streams and stale handles have no indentation and are silently ignored.
    if (CTrcIsCompHdl(hdl))
        reinterpret_cast<CTRCADM*>(hdl)->indent = clamp_indent(indent);
}

void CTrcChangeHdlIndent(FILE* hdl, QOR_INT delta)
{
    CTrcILocked lock;
    if (CTrcIsCompHdl(hdl)) {
        CTRCADM* adm = reinterpret_cast<CTRCADM*>(hdl);
        // Added as long long, so the sum cannot overflow before it is limited: indent 2 with delta
        // -5 gives 0.
        adm->indent = clamp_indent(static_cast<long long>(adm->indent) + delta);
    }
}

void CTrcSetHiding(QOR_BOOL on)
{
    dpTrcHidingActive = on;
}

void CTrcThrResetTrace()
{
    thr_spec_trace = 0;
}

QORRETURN CTrcSignal(FILE* /*hdl*/, int /*sig*/)
{
    return 0;
}

void CTrcProcExit() {}

// ------------------------------------------------------------ handles

FILE* CTrcFp(FILE* hdl)
{
    FILE* fp;
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    CTrcITransHdl(hdl, &fp, &info, &thr);
    return fp;
}

void CTrcTransHdl(FILE* hdl, FILE** stream, QOR_CHAR* compid, QOR_INT* complev)
{
    FILE* fp;
    CTRCHDLINFO info;
    CTRCTHRADM* thr;
    // Each output pointer may be null. For a handle that is not a component, the character and
    // level are 0.
    CTrcITransHdl(hdl, &fp, &info, &thr);
    if (stream != nullptr)
        *stream = fp;
    if (compid != nullptr)
        *compid = info.compid;
    if (complev != nullptr)
        *complev = info.complev;
}

QOR_INT CTrcCompLev(FILE* hdl, const QOR_UC* /*fmt*/, ...)
{
    CTrcILocked lock;
    if (CTrcIsCompHdl(hdl))
        return reinterpret_cast<CTRCADM*>(hdl)->level;
    // A handle without a component has no level of its own and reports 3, above the initial
    // EntLev.
    return 3;
}

FILE* CTrcSetFp(FILE* fp, int level)
{
    CTrcILocked lock;
    ct_level = level;
    // The first stream set stays the common one; later calls change only the level, yet still
    // return the stream they were given.
    if (ctrc_fp == nullptr)
        ctrc_fp = fp;
    CTrcIGetThrAdm();
    return fp;
}
