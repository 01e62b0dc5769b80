/*
 * Manages the process trace, the trace files of single threads and the table of trace components
 * with their levels and hooks. A FILE* handle is either a real stream or the address of a ctrcadm
 * entry cast to FILE*, so functions taking one must sort it out before using it. CTrcInit has to
 * set ctrc_fp before components can register; closing that stream through CTrcFileClose resets the
 * table. Levels work in two layers, ct_level for the process and one per entry, and the lower of
 * the two counts. The table and the streams are changed under CTrcILocked, which one thread may
 * take several times over.
 */
#include "kernel/flat/nlsui1.h"
#include "kernel/krn/dptrc/dptrc_int.h"
#include "kernel/krn/thr/thr_lock.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const char kUnit[] = "ctrcfile.cpp";
const char kRelease[] = "1.0.0";
const char kDashes[] = "---------------------------------------------------";   // 51
static_assert(sizeof kDashes == 52, "the header rule is 51 dashes");
// Fixed line numbers of the error lines this unit writes.
const int kLineNewComp = 101;
const int kLineSetParam = 102;
const int kLineGetParam = 103;

// Holds the component text that CTrcSwitch hands out as the previous state; the next call that
// asks for it overwrites it. Its size meets the minimum that CTrcActComps demands.
QOR_CHAR act_comps_text[2010];
QOR_CHAR illegal_parameter[] = "illegal parameter";

CTRCADM* comp_of(FILE* hdl)
{
    return CTrcIsCompHdl(hdl) ? reinterpret_cast<CTRCADM*>(hdl) : nullptr;
}

// CTrcThrOpen stores compid 0 in its entries. They share the table with the components but must
// not be listed or switched as such.
bool is_component(const CTRCADM& adm)
{
    return adm.compid != 0;
}

// A line into the process trace at ct_level 1 or more, written whatever the
// level of a component would ask.
void diag_line(const QOR_UC* text)
{
    if (ct_level < 1)
        return;
    // Callers such as CTrcThrClose already hold this lock, so it has to stay re-entrant. It also
    // covers the change of EntLev, which is put back before the lock is released.
    CTrcILocked lock;
    const int saved = EntLev;
    EntLev = 1;
    DpTrcNoTiNoThr(ctrc_fp, "%s", text);
    EntLev = saved;
}

void diag_error(const QOR_UC* text, int line)
{
    if (ct_level < 1)
        return;
    CTrcILocked lock;
    CTrcSaveLocation(kUnit, line);
    // The line ends behind the location, not behind the text.
    std::string copy(text);
    if (!copy.empty() && copy.back() == '\n')
        copy.pop_back();
    DpTrcErrNoThr(ctrc_fp, "%s", copy.c_str());
}

// True for streams that must not be closed or truncated here: none at all, stderr, and whatever is
// in use while output_func is set, since CTrcOpen then returns output_stream instead of opening a
// file.
bool keeps_stream(FILE* fp)
{
    return fp == nullptr || fp == stderr || output_func != nullptr;
}

// fopen's "w" (mode 1) or "a", except that the open never waits: a FIFO
// without a reader fails at once instead of holding the trace lock until one
// comes. Writes block again afterwards, so a slow reader loses no line. A new
// file gets at most read-write for the owner and read for the others, and
// never more than the caller's umask allows; the process mask is not touched.
FILE* open_no_wait(const QOR_UC* file, QOR_RAW mode, bool unbuffered)
{
    const int flags = O_WRONLY | O_CREAT | (mode == 1 ? O_TRUNC : O_APPEND);
    const int fd = open(file, flags | O_NONBLOCK, 0644);
    if (fd < 0)
        return nullptr;
    FILE* fp = nullptr;
    const int status = fcntl(fd, F_GETFL);
    // fp stays null when the flag cannot be cleared, and the descriptor is then closed below, so
    // the open fails as a whole. After a successful fdopen the descriptor belongs to the stream.
    if (status != -1 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0)
        fp = fdopen(fd, mode == 1 ? "w" : "a");
    if (fp == nullptr)
        close(fd);
    else if (unbuffered)
        setvbuf(fp, nullptr, _IONBF, 0);
    return fp;
}

FILE* CTrcOpen(const QOR_UC* file, QOR_RAW mode, bool unbuffered = false)
{
    CTrcIResetLastTimes();
    FILE* fp;
    bool header;
    // An installed output_func wins over a file name: nothing is opened, and the header appears
    // from ct_level 2 on. Without it, a null name means stderr and no header.
    if (file == nullptr || output_func != nullptr) {
        fp = output_func != nullptr ? output_stream : stderr;
        header = output_func != nullptr && ct_level >= 2;
    } else {
        fp = open_no_wait(file, mode, unbuffered);
        // Falling back to stderr gives the caller a usable stream even though the open failed; the
        // header then goes to stderr as well.
        if (fp == nullptr) {
            std::fprintf(stderr, "*** ERROR => CTrcOpen: fopen %s\n", file);
            fp = stderr;
        }
        header = true;
    }
    if (!header)
        return fp;
    // The header shows the part of the name behind the last slash or backslash: "/tmp/x/dev_a" is
    // shown as "dev_a".
    const QOR_UC* base = "";
    if (file != nullptr) {
        base = file;
        for (const QOR_UC* p = file; *p != '\0'; ++p)
            if (*p == '/' || *p == '\\')
                base = p + 1;
    }
    DpIPrintf(fp, "\n%s\n", kDashes);
    DpIPrintf(fp, "trc file: \"%s\", trc level: %d, release: \"%s\"\n", base, ct_level, kRelease);
    DpIPrintf(fp, "%s\n", kDashes);
    DpIFlush(fp);
    return fp;
}

QORRETURN new_comp(QOR_CHAR compid, FILE** hdl, CTRC_LEVEL_HOOK hook, bool last)
{
    if (ct_no_new_comps) {
        diag_error("CTrcNewComp called after CTrcLastComp", kLineNewComp);
        if (hdl != nullptr)
            *hdl = nullptr;
        return -1;
    }
    // Set ahead of the checks below, so registration ends even when this last component is itself
    // refused. CTrcFileClose on the process trace lifts the bar.
    if (last)
        ct_no_new_comps = 1;
    // No process trace can take the message yet, so it goes to stderr. The handle is set to stderr
    // too, so that the caller still holds a real stream.
    if (ctrc_fp == nullptr || !CTrcILockExists()) {
        std::fprintf(stderr, "*** ERROR => CTrcNewComp: not initialized\n");
        if (hdl != nullptr)
            *hdl = stderr;
        return -1;
    }
    CTrcILocked lock;
    // The highest usable index is CTRC_MAX_COMPS - 1; loops over the table start at 1.
    if (next_free_comp > CTRC_MAX_COMPS - 1) {
        std::fprintf(stderr, "*** ERROR => CTrcNewComp: too many comps\n");
        if (hdl != nullptr)
            *hdl = stderr;
        return -1;
    }
    CTRCADM* adm = &ctrcadm[next_free_comp];
    // Stored in upper case because CTrcSwitch and CTrcActComps use the case of the letter to tell
    // the level: lower case for 1, upper case for a higher one.
    adm->compid = static_cast<QOR_CHAR>(std::toupper(static_cast<unsigned char>(compid)));
    adm->thr_adm = CTrcIGetThrAdm();
    adm->indent = 0;
    adm->level = adm->compid == 'M' ? 3 : 1;
    adm->func = hook;
    if (hdl != nullptr)
        *hdl = reinterpret_cast<FILE*>(adm);
    // Counted once the entry is complete, so a walk over the table does not meet a half-filled
    // one. The hook then learns its first level.
    ++next_free_comp;
    CTrcCallHook(adm);
    return 0;
}

void call_hook(const CTRCADM& adm)
{
    if (adm.func == nullptr)
        return;
    if (ct_level > 1) {
        CTrcILocked lock;
        DpTrcNoTiNoThr(tf, "Calling hook function for component '%c'\n", adm.compid);
    }
    // The hook gets the level in effect, the lower of the two: with ct_level 1 and a component at
    // 3 it is called with 1.
    adm.func(ct_level < adm.level ? ct_level : adm.level);
}

// Reads the next token of a logging setting (separators: comma and blank).
QOR_UC* next_token(QOR_UC** save)
{
    return strtok_r(nullptr, ", ", save);
}

}  // namespace

// ------------------------------------------------------------ files

FILE* CTrcInit(const QOR_UC* file, QOR_RAW mode, int level)
{
    CTrcILocked lock;
    // The first call sets the level and supplies the process trace; later ones open a further
    // stream and change neither. The level must be in place before CTrcOpen, which prints it in
    // the header.
    if (ctrc_fp == nullptr)
        ct_level = level;
    FILE* fp = CTrcOpen(file, mode);
    if (ctrc_fp == nullptr)
        ctrc_fp = fp;
    CTrcIGetThrAdm();
    return fp;
}

// The header is written under the trace lock: a fork while it waits on a
// slow reader leaves its unwritten part to the parent alone.
FILE* CTrcThrOpen(const QOR_UC* file, QOR_RAW mode, int level)
{
    CTrcILocked lock;
    if (next_free_comp > CTRC_MAX_COMPS - 1) {
        std::fprintf(stderr, "*** ERROR => CTrcNewComp: too many comps\n");
        return nullptr;
    }
    // Fork writes out every open thread file; one that the list of them has
    // no room for is written unbuffered, so that it never holds anything.
    const bool listed = DpIRoomForThreadFile();
    FILE* fp = CTrcOpen(file, mode, !listed);
    // Streams that this unit does not own stay off the list, as they are not closed by it either.
    if (listed && !keeps_stream(fp))
        DpIAddThreadFile(fp);
    CTRCTHRADM* thr = CTrcIGetThrAdm();
    CTRCADM* adm = &ctrcadm[next_free_comp++];
    *adm = CTRCADM{0, level, 0, nullptr, thr};
    // The thread's record, not the table entry, holds the stream. INT_MAX is also what
    // CTrcThrGetTraceLevel reports while no thread level has been set.
    if (thr != nullptr) {
        thr->fp_priv = fp;
        thr->level = INT_MAX;
        thr->last_sizecheck_time = 0;
        thr->last_worldtime = 0;
        thr->last_timeval = {0, 0};
    }
    return reinterpret_cast<FILE*>(adm);
}

QORRETURN CTrcThrClose(FILE* hdl)
{
    CTrcILocked lock;
    CTRCADM* adm = comp_of(hdl);
    if (adm == nullptr) {
        diag_line("CTrcThrClose: wrong handle\n");
        return -1;
    }
    CTRCTHRADM* thr = adm->thr_adm;
    // A second close ends here, since the first one cleared fp_priv.
    if (thr == nullptr || thr->fp_priv == nullptr) {
        diag_line("CTrcThrClose: illegal handle\n");
        return -1;
    }
    // Unhooked before it is closed: a fork meanwhile finds it open or not at all.
    FILE* fp = thr->fp_priv;
    thr->fp_priv = nullptr;
    DpIForgetStream(fp);
    if (!keeps_stream(fp))
        std::fclose(fp);
    thr->last_worldtime = static_cast<time_t>(-1);
    thr->last_timeval.tv_sec = static_cast<time_t>(-1);
    thr->last_timeval.tv_usec = static_cast<suseconds_t>(-1);
    thr->last_sizecheck_time = static_cast<time_t>(-1);
    return 0;
}

QORRETURN CTrcFileClose(FILE* hdl)
{
    CTrcILocked lock;
    const bool component = comp_of(hdl) != nullptr;
    // Looked up before the thread's record is forgotten below.
    FILE* fp = CTrcFp(hdl);
    if (component)
        CTrcIForgetThrAdm();
    // Closing the process trace also empties the table and reopens registration, so the next
    // CTrcInit starts afresh. Handles given out before must not be used any more, as their entries
    // are handed out again.
    if (fp == ctrc_fp && ctrc_fp != nullptr) {
        ctrc_fp = nullptr;
        next_free_comp = 1;
        ct_no_new_comps = 0;
    }
    DpIForgetStream(fp);
    if (!keeps_stream(fp))
        std::fclose(fp);
    return 0;
}

QORRETURN CTrcFileTrunc(FILE* hdl)
{
    CTrcILocked lock;
    FILE* fp = CTrcFp(hdl);
    // A stream not owned here is left as it is, and that counts as success.
    if (keeps_stream(fp))
        return 0;
    // The seek comes first: it writes out what is buffered and moves to the start. In the other
    // order old lines would land in the file after the cut, and a file opened with mode 1 would go
    // on at its old offset.
    std::fseek(fp, 0, SEEK_SET);
    return ftruncate(fileno(fp), 0) == 0 ? 0 : -1;
}

// ------------------------------------------------------------ components

QORRETURN CTrcNewComp(QOR_CHAR compid, FILE** hdl, CTRC_LEVEL_HOOK hook)
{
    return new_comp(compid, hdl, hook, false);
}

QORRETURN CTrcLastComp(QOR_CHAR compid, FILE** hdl, CTRC_LEVEL_HOOK hook)
{
    return new_comp(compid, hdl, hook, true);
}

void CTrcCallHook(CTRCADM* adm)
{
    if (adm != nullptr) {
        call_hook(*adm);
        return;
    }
    // Null means the whole table; entries without a hook are passed over.
    for (int i = 1; i < next_free_comp; ++i)
        call_hook(ctrcadm[i]);
}

QOR_CHAR* CTrcActComps(QOR_CHAR* istr, QOR_INT maxlen)
{
    // The result then points to the fixed message, not to istr, which stays unwritten.
    if (maxlen < 2001 || istr == nullptr)
        return illegal_parameter;
    CTrcILocked lock;
    // A negative level is listed by its stored character, as any level
    // other than 0 and 1, but counts neither as level 1 nor as above it.
    int count = 0, at_one = 0, above = 0, off = 0;
    std::string list, ones, highs;
    for (int i = 1; i < next_free_comp; ++i) {
        const CTRCADM& adm = ctrcadm[i];
        if (!is_component(adm))
            continue;
        ++count;
        const QOR_CHAR lower =
            static_cast<QOR_CHAR>(std::tolower(static_cast<unsigned char>(adm.compid)));
        if (adm.level == 0) {
            ++off;
        } else if (adm.level == 1) {
            ++at_one;
            list += lower;
            ones += lower;
        } else {
            list += adm.compid;
            if (adm.level > 1) {
                ++above;
                highs += adm.compid;
            }
        }
    }
    std::string text;
    // Picks the short form that CTrcSwitch reads back in mode 3. A and B at 3 with D at 1 give
    // "All, d"; A and D at 1 with B at 3 give "all, B". Once a component is off, those at work are
    // listed one by one: A at 0, B at 1 and D at 3 give "bD". An empty table gives "all".
    if (at_one == count)
        text = "all";
    else if (above == count)
        text = "All";
    else if (off > 0)
        text = list;
    else if (above >= at_one)
        text = "All, " + ones;
    else
        text = "all, " + highs;
    std::snprintf(istr, static_cast<std::size_t>(maxlen), "%s", text.c_str());
    return istr;
}

QORRETURN CTrcPrintAct()
{
    if (ctrc_fp == nullptr)
        return -1;
    CTrcILocked lock;
    QOR_CHAR text[2010];
    CTrcActComps(text, sizeof text);
    DpIPrintf(ctrc_fp, "*\n*  ACTIVE TRACE LEVEL           %d\n", ct_level);
    DpIPrintf(ctrc_fp, "*  ACTIVE TRACE COMPONENTS      %s\n*\n", text);
    DpIFlush(ctrc_fp);
    return 0;
}

QORRETURN CTrcSwitch(QOR_CHAR* compstr, QOR_RAW mode, QOR_INT level, QOR_CHAR** last_compstr,
                     QOR_INT* last_level)
{
    if (ctrc_fp == nullptr || !CTrcILockExists())
        return -1;
    // Bit 0x80 makes level the one that upper-case letters set; without it they set 3 and level is
    // meant for ct_level. In the low bits 3 replaces the whole selection, 2 lowers the named
    // components, and other values add to what is set.
    const bool explicit_level = (mode & 0x80) != 0;
    int proper = mode & 0x7F;
    const int on_level = explicit_level ? level : 3;
    CTrcILocked lock;
    // Taken before anything changes, so the caller can restore the old state later. As this
    // rewrites act_comps_text, compstr must not point there when last_compstr is given.
    if (last_compstr != nullptr)
        *last_compstr = CTrcActComps(act_comps_text, sizeof act_comps_text);
    if (last_level != nullptr)
        *last_level = ct_level;

    bool any = false;
    int highest = 0;
    if (compstr != nullptr) {
        const QOR_CHAR* s = compstr;
        if (std::strncmp(s, "All", 3) == 0) {
            if (proper != 3)
                return -1;
            for (int i = 1; i < next_free_comp; ++i)
                if (is_component(ctrcadm[i]))
                    ctrcadm[i].level = on_level;
            s += 3;
            // The rest of the string now names exceptions: components not named keep the level
            // just set instead of being switched off.
            proper = 1;
        }
        if (proper == 3 && std::strncmp(s, "all", 3) == 0) {
            for (int i = 1; i < next_free_comp; ++i)
                if (is_component(ctrcadm[i]))
                    ctrcadm[i].level = 1;
            s += 3;
            proper = 1;
        }
        // In mode 3 with components A, B and C, "aB" sets A to 1, B to 3 and C to 0. In mode 2 the
        // same string sets A to 0 and B to 1 and leaves C alone.
        for (int i = 1; i < next_free_comp; ++i) {
            CTRCADM& adm = ctrcadm[i];
            if (!is_component(adm))
                continue;
            const QOR_CHAR lower =
                static_cast<QOR_CHAR>(std::tolower(static_cast<unsigned char>(adm.compid)));
            if (std::strchr(s, lower) != nullptr)
                adm.level = proper == 2 ? 0 : 1;
            else if (std::strchr(s, adm.compid) != nullptr)
                adm.level = proper == 2 ? 1 : on_level;
            else if (proper == 3)
                adm.level = 0;
            // The first component is taken whatever its level, so that highest is a real level
            // even when all are negative.
            if (!any || adm.level > highest)
                highest = adm.level;
            any = true;
        }
    }
    // With an explicit level, ct_level follows the highest component, because a lower one would
    // hold that component back. Mode 0x83 with "aB" and level 5 sets B and ct_level to 5. Without
    // components it stays as it was.
    if (explicit_level) {
        if (any)
            ct_level = highest;
    } else if (level >= 0) {
        ct_level = level;
    }
    if (compstr != nullptr || level >= 0)
        CTrcPrintAct();
    // Runs last, as the hooks are given the lower of component level and ct_level and both must be
    // final.
    CTrcCallHook(nullptr);
    return 0;
}

// ------------------------------------------------------------ parameters

QORRETURN CTrcSetParam(FILE* hdl, CTRC_PAR param, void* value)
{
    CTrcILocked lock;
    CTRCADM* adm = comp_of(hdl);
    // Besides table entries the process trace itself is accepted; other streams are refused.
    if (adm == nullptr && (hdl == nullptr || hdl != ctrc_fp))
        return -1;
    switch (param) {
    case CTP_LEVEL: {
        // The level travels in the pointer value itself; value is not dereferenced.
        const int v = static_cast<int>(reinterpret_cast<std::intptr_t>(value));
        // Announced before the change, so that a switch to 0 still leaves its note in the trace.
        if (ct_level >= 1) {
            const int saved = EntLev;
            EntLev = 1;
            DpTrcNoTiNoThr(hdl, "*\n");
            DpTrcNoTiNoThr(hdl, "* SWITCH TRC-LEVEL to %d\n", v);
            DpTrcNoTiNoThr(hdl, "*\n");
            EntLev = saved;
        }
        // An entry's handle changes that entry and calls its hook alone; the process trace changes
        // ct_level, which can alter the effective level of every component, so all hooks run.
        if (adm != nullptr) {
            adm->level = v;
            CTrcCallHook(adm);
        } else {
            ct_level = v;
            CTrcCallHook(nullptr);
        }
        return 0;
    }
    case CTP_HOOKFUNC:
        if (adm == nullptr) {
            diag_error("CTrcSetParam: Wrong handle\n", kLineSetParam);
            return -1;
        }
        // The new hook is called at once and so starts with the current level. A null value
        // removes the hook.
        adm->func = reinterpret_cast<CTRC_LEVEL_HOOK>(value);
        CTrcCallHook(adm);
        return 0;
    case CTP_FILEP:
        diag_line("CTrcSetParam: cannot set the filepointer.\n");
        return -1;
    }
    return -1;
}

// result must point to a variable of the type that param asks for: FILE* for CTP_FILEP,
// CTRC_LEVEL_HOOK for CTP_HOOKFUNC, int for CTP_LEVEL.
QORRETURN CTrcGetParam(FILE* hdl, CTRC_PAR param, void* result)
{
    CTrcILocked lock;
    CTRCADM* adm = comp_of(hdl);
    switch (param) {
    case CTP_FILEP: {
        if (ctrc_fp == nullptr)
            return -1;
        // The calling thread's own file goes before the process trace, whichever handle was
        // passed.
        CTRCTHRADM* thr = CTrcIGetThrAdm();
        *static_cast<FILE**>(result) =
            (thr != nullptr && thr->fp_priv != nullptr) ? thr->fp_priv : ctrc_fp;
        return 0;
    }
    case CTP_HOOKFUNC:
        if (adm == nullptr) {
            diag_error("CTrcGetParam: Wrong handle for CTP_HOOKFUNC\n", kLineGetParam);
            return -1;
        }
        *static_cast<CTRC_LEVEL_HOOK*>(result) = adm->func;
        return 0;
    // Reports the level in effect: a component at 3 under ct_level 2 yields 2. A level set for the
    // thread is not considered.
    case CTP_LEVEL:
        if (ctrc_fp == nullptr)
            return -1;
        *static_cast<int*>(result) =
            adm != nullptr && adm->level < ct_level ? adm->level : ct_level;
        return 0;
    }
    return -1;
}

QORRETURN CTrcThrSetTraceLevel(FILE* hdl, int level)
{
    CTrcILocked lock;
    CTRCADM* adm = comp_of(hdl);
    if (adm == nullptr || adm->thr_adm == nullptr) {
        diag_line("CTrcThrSetTraceLevel: handle without thread trace\n");
        return -1;
    }
    adm->thr_adm->level = level;
    // Until this is set CTrcThrGetTraceLevel answers INT_MAX without looking at the thread's
    // record.
    thr_spec_trace = 1;
    return 0;
}

int CTrcThrGetTraceLevel(FILE* hdl)
{
    CTrcILocked lock;
    CTRCADM* adm = comp_of(hdl);
    if (adm == nullptr) {
        diag_line("CTrcThrGetTraceLevel: handle without thread trace\n");
        return -1;
    }
    if (!thr_spec_trace)
        return INT_MAX;
    if (adm->thr_adm == nullptr) {
        diag_line("CTrcThrGetTraceLevel: handle without thread trace\n");
        return -1;
    }
    return adm->thr_adm->level;
}

// Parses "OFF" or "ON", a size with unit K or M, and an optional "GLOBAL=ON", in any case of
// letters. "on, 10 M, global=on" gives active 1, max_filesize 10485760 and global_reset 1.
// logging_info may be null to check the text alone, and it is not touched when the text is
// refused.
QORRETURN CTrcGetLoggingInfo(const QOR_UC* parvalue, ctrc_logging_info* logging_info)
{
    if (parvalue == nullptr)
        return -1;
    // strtok_r writes into its string, so a copy is split; characters behind the first 128 are
    // ignored.
    QOR_UC copy[129];
    std::snprintf(copy, sizeof copy, "%.128s", parvalue);
    strtoupperR(copy);
    QOR_UC* save = nullptr;
    QOR_UC* tok = strtok_r(copy, ", ", &save);
    if (tok == nullptr)
        return -1;
    if (std::strcmp(tok, "OFF") == 0) {
        if (logging_info != nullptr)
            logging_info->active = 0;
        return 0;
    }
    if (std::strcmp(tok, "ON") != 0)
        return -1;
    tok = next_token(&save);
    if (tok == nullptr || !std::isdigit(static_cast<unsigned char>(tok[0])))
        return -1;
    unsigned long long number = 0;
    const QOR_UC* p = tok;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        number = number * 10 + static_cast<unsigned>(*p - '0');
        if (number > ULONG_MAX)
            return -1;
    }
    // The unit may follow the digits directly, as in "10M", or come as a token of its own. Its
    // first letter decides, so "KB" counts as K.
    const QOR_UC* unit = std::isalpha(static_cast<unsigned char>(*p)) ? p : next_token(&save);
    if (unit == nullptr)
        return -1;
    if (unit[0] == 'K')
        number <<= 10;
    else if (unit[0] == 'M')
        number <<= 20;
    else
        return -1;
    // A size the field cannot hold would wrap to a small limit.
    if (number > ULONG_MAX)
        return -1;
    tok = next_token(&save);
    // Any other third token, or none, leaves the global reset off and is no error.
    const QOR_BOOL global = tok != nullptr && std::strcmp(tok, "GLOBAL=ON") == 0;
    if (logging_info != nullptr) {
        logging_info->active = 1;
        logging_info->max_filesize = static_cast<unsigned long>(number);
        logging_info->global_reset = global;
    }
    return 0;
}

// ------------------------------------------------------------ program header

QORRETURN CTrcPrintPgmHeaderExt2(FILE* hdl, QOR_INT relno, QOR_INT patchlevel, QOR_INT patchno,
                                 QOR_INT intno, const QOR_UC* sysno, const QOR_UC* sid,
                                 const QOR_UC* profile)
{
    CTrcILocked lock;
    FILE* fp;
    QOR_CHAR compid;
    QOR_INT complev;
    CTrcTransHdl(hdl, &fp, &compid, &complev);
    // Only a table entry's handle is held against EntLev; a plain stream gets the header at any
    // level.
    if (comp_of(hdl) != nullptr && complev < EntLev)
        return -1;
    // Zero-filled, so it is a terminated string in both cases: empty for a plain stream, the
    // letter and a blank for a component.
    QOR_UC prefix[3] = {};
    if (compid != 0) {
        prefix[0] = compid;
        prefix[1] = ' ';
    }
    if (sysno != nullptr)
        DpIPrintf(fp, "%ssysno      %s\n", prefix, sysno);
    if (sid != nullptr)
        DpIPrintf(fp, "%ssid        %s\n", prefix, sid);
    DpIPrintf(fp, "%ssystemid   %d (%s)\n", prefix, 387, "Intel x86 with Linux");
    DpIPrintf(fp, "%srelno      %d\n", prefix, relno);
    DpIPrintf(fp, "%spatchlevel %d\n", prefix, patchlevel);
    DpIPrintf(fp, "%spatchno    %d\n", prefix, patchno);
    DpIPrintf(fp, "%sintno      %d\n", prefix, intno);
    DpIPrintf(fp, "%smake       %s, %s%s, %s%s\n", prefix, "multithreaded", "ASCII", "",
              "optimized", "");
    if (profile != nullptr)
        DpIPrintf(fp, "%sprofile    %s\n", prefix, profile);
    DpIPrintf(fp, "%spid        %d\n", prefix, static_cast<int>(getpid()));
    DpIPrintf(fp, "%s\n", prefix);
    DpIFlush(fp);
    return 0;
}

QORRETURN CTrcPrintPgmHeaderExt(FILE* hdl, QOR_INT relno, QOR_INT patchlevel, QOR_INT patchno,
                                QOR_INT intno, const QOR_UC* sysno, const QOR_UC* sid)
{
    // The null profile drops its line from the header; CTrcPrintPgmHeader does the same for sysno
    // and sid.
    return CTrcPrintPgmHeaderExt2(hdl, relno, patchlevel, patchno, intno, sysno, sid, nullptr);
}

QORRETURN CTrcPrintPgmHeader(FILE* hdl, QOR_INT relno, QOR_INT patchlevel, QOR_INT patchno,
                             QOR_INT intno)
{
    return CTrcPrintPgmHeaderExt2(hdl, relno, patchlevel, patchno, intno, nullptr, nullptr,
                                  nullptr);
}
