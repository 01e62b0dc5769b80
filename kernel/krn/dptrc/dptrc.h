// Developer trace: formatted lines to a trace stream, trace files with
// one-character components and levels, log lines, system-log hooks and
// hexadecimal dumps.
//
// Calling convention: the line functions do not test the level. A caller
// tests `ct_level` (error lines need 1, plain lines 2), calls DpLock, for
// error and warning lines CTrcSaveLocation, then the line function, then
// DpUnlock. Settings and handle translation take the trace lock themselves.
// Every line function takes the trace lock itself as well, so each write of
// the trace belongs to one hold of the lock (DpLock to the DpUnlock that
// ends it), however a caller calls it.
//
// DpUnlock without a hold of the calling thread's is reported into the trace
// and releases nothing. No trace call may come from a signal handler: one
// that interrupts a hold of its own thread would reuse the line buffers in
// the middle of a line, and one that interrupts a fork's handlers waits for
// a lock that its own thread holds.
//
// Fork. The trace's fork handlers are in place when the program is loaded,
// before main and before the application's own constructors, so an
// application's fork handlers, registered before or after its first trace
// call, may write trace lines, and may take the lock with DpLock in prepare
// and release it with DpUnlock in both the parent and the child. Once the
// lock exists, fork takes it before the process is copied, waiting up to half
// a second while another thread holds it; holds that begin meanwhile wait for
// the fork (as long at most), so it is not outrun. A fork from a thread that
// holds it (from a hook, or after DpLock in prepare) takes it at once.
// - When fork gets the lock, it first writes out what is left unwritten in
//   the process trace file, every open thread trace file (from CTrcThrOpen
//   to CTrcThrClose or CTrcFileClose of it, whether a component entry still
//   reaches it or its thread has ended) and the streams of the forking
//   thread's own hold (perrno's text, the application's text through CTrcFp,
//   printf's on stdout made the process trace file). Nothing of the trace is
//   left for either process to write: a parent or child that leaves with
//   _exit loses nothing of it, two that exit repeat nothing. A trace file or
//   a stream of the forking thread's own hold on a full pipe or FIFO blocks
//   that fork as it blocks a trace line. A trace file another thread writes
//   outside the lock for longer than half a second keeps its text in both
//   processes, as stdio does, and so does a stream of the application's that
//   an ended hold wrote (perrno's text on it): it may be closed by now. The
//   child holds the lock as often as the forking thread did; forked from a
//   hook, it goes on with that trace call, as the parent does (an error
//   line's context hook runs after what the line's stream held from before
//   was written out).
// - When fork does not get the lock (another thread's hook waits for a
//   lock of the application's that the forking thread holds, or a write
//   waits for a slow reader), it goes on without it. The child starts with
//   the lock free and drops what is left unwritten in the streams that
//   hold wrote: the parent writes it, so each byte reaches its file once.
//   What other streams hold from before that hold both processes keep. The
//   child's own lines are whole, but it may find what the holder was
//   changing halfway (the line buffers, the last line's component, the time
//   stamps, the pattern table or the component table).
// - Where no heap is left for the list of a hold's streams, a stream the
//   list cannot take is flushed by each write of the hold to it, so that it
//   is left holding nothing unnoted (a write on a full pipe then waits as a
//   trace file does); where the list of open thread files has no room, the
//   new one is written unbuffered.
// - After a fork the two processes no longer share the lock: a child's line
//   may land between the pieces of a line that a thread of the parent writes
//   over several calls of one hold, even between those of one long write to
//   a pipe.
// Only the streams of a hold are ever dropped in a child, never one the
// application closed: a stream the trace wrote is closed only after the
// DpUnlock that ends its hold.
//
// A handle is null (standard error), a component handle (an entry of the
// component table returned by CTrcNewComp / CTrcThrOpen) or a plain stream.
// While an output function is set, every write goes to it and nothing is
// flushed. Failures are reported into the trace itself; the line functions
// return nothing and the others 0 or -1 as documented.
#pragma once

#include "kernel/flat/qortypes.h"
#include "kernel/krn/dptrc/dpmatch.h"

#include <cstdarg>
#include <cstdio>
#include <sys/time.h>
#include <time.h>

#define DPTRC_PRINTF(f, a) __attribute__((format(printf, f, a)))

// ------------------------------------------------------------ types

enum CTRC_ENCODING { CTRC_ENC_NONE = 0, CTRC_ENC_A7 = 1, CTRC_ENC_UC = 2 };

enum CTRC_PAR { CTP_LEVEL = 0x10000000, CTP_FILEP = 0x10000001, CTP_HOOKFUNC = 0x10000002 };

typedef void (*CTRC_LEVEL_HOOK)(int level);
typedef int (*CTRC_OUTPUT_FUNC)(const QOR_UC* text, int length, void* output_info);
typedef int (*CTRC_CONTEXT_HOOK)(int kind, QOR_UC* buffer, int* length);
typedef void (*CTRC_PATTERN_HOOK)(FILE* hdl, const QOR_UC* pattern);
typedef void (*CTRC_FILESIZE_HOOK)(FILE* hdl, long size);

struct CTRCHDLINFO {
    QOR_CHAR compid;   // 0: no component
    int complev;
    int indent;
};

// All bits set in a time field: unset, the process-wide value applies.
struct CTRCTHRADM {
    FILE* fp_priv;
    int level;
    time_t last_worldtime;
    struct timeval last_timeval;
    time_t last_sizecheck_time;
};

struct CTRCADM {
    QOR_CHAR compid;
    QOR_INT level;
    QOR_INT indent;
    CTRC_LEVEL_HOOK func;
    CTRCTHRADM* thr_adm;
};

struct ctrc_logging_info {
    QOR_BOOL active;
    unsigned long max_filesize;
    QOR_BOOL global_reset;
};

const int CTRC_MAX_COMPS = 2000;
const int CTRC_MAX_PATTERNS = 32;
const int DPTRC_SCRATCH = 8192;

// ------------------------------------------------------------ state

extern int ct_level;
extern int EntLev;
extern int ct_time_res;
extern FILE* tf;
extern FILE* ctrc_fp;
extern QOR_UC savloc[32];
extern QOR_BOOL thr_spec_trace;
extern QOR_BOOL dpTrcHidingActive;
extern CTRCADM ctrcadm[CTRC_MAX_COMPS];
extern int next_free_comp;
extern QOR_BOOL ct_no_new_comps;

// ------------------------------------------------------------ lines

#define DPTRC_LINE(name) \
    void name(FILE* hdl, const QOR_UC* fmt, ...) DPTRC_PRINTF(2, 3);
#define DPTRC_VLINE(name) \
    void name(FILE* hdl, const QOR_UC* fmt, va_list args) DPTRC_PRINTF(2, 0);
DPTRC_LINE(DpTrc) DPTRC_VLINE(DpTrcVar)
DPTRC_LINE(DpTrcNoThr) DPTRC_VLINE(DpTrcNoThrVar)
DPTRC_LINE(DpTrcNoTi) DPTRC_VLINE(DpTrcNoTiVar)
DPTRC_LINE(DpTrcNoTiNoThr) DPTRC_VLINE(DpTrcNoTiNoThrVar)
DPTRC_LINE(DpTrcA7) DPTRC_VLINE(DpTrcVarA7) DPTRC_LINE(DpTrcA7Fmt)
DPTRC_LINE(DpTrcNoThrA7) DPTRC_VLINE(DpTrcNoThrVarA7)
DPTRC_LINE(DpTrcNoTiA7) DPTRC_VLINE(DpTrcNoTiVarA7)
DPTRC_LINE(DpTrcNoTiNoThrA7) DPTRC_VLINE(DpTrcNoTiNoThrVarA7)
DPTRC_LINE(DpTrcErr) DPTRC_VLINE(DpTrcErrVar)
DPTRC_LINE(DpTrcErrNoThr)
DPTRC_LINE(DpTrcErrA7)
DPTRC_LINE(DpTrcErrNoThrA7)
DPTRC_LINE(DpTrcWarn) DPTRC_VLINE(DpTrcWarnVar)
DPTRC_LINE(DpTrcWarnNoThr) DPTRC_VLINE(DpTrcWarnNoThrVar)
DPTRC_LINE(DpTrcWarnA7)
DPTRC_LINE(DpTrcWarnNoThrA7)
DPTRC_LINE(DpSysErr)
DPTRC_LINE(DpSysErrNoThr)
DPTRC_LINE(DpSysErrA7)
DPTRC_LINE(DpSysErrNoThrA7)
// Format into a local buffer of 512 characters and write nothing.
DPTRC_LINE(DpTrcDummy)
DPTRC_LINE(DpTrcDummyA7)
#undef DPTRC_LINE
#undef DPTRC_VLINE

void DpTrcTime(FILE* hdl);
void DpTrcTimeNoThr(FILE* hdl);

// ------------------------------------------------------------ locking

void DpLock();
void DpUnlock();
QORRETURN CTrcInitLib();
void CTrcSaveLocation(const QOR_UC* file, QOR_INT line);
QOR_INT DpTrcGetRecursionCount();

// ------------------------------------------------------------ settings, hooks

void CTrcSetTraceLevelFct(int level);
int CTrcGetTraceLevelFct();
void CTrcSetFpTf(FILE* fp);
FILE* CTrcGetFpTf();
void CTrcSetOutputMethod(CTRC_OUTPUT_FUNC func, void* info);
CTRC_OUTPUT_FUNC CTrcGetOutputFunc();
// Context and pattern hooks may write lines (which call no hook) and save
// their own location for them; their caller's comes back when they return.
QORRETURN CTrcSetContextInfoHook(CTRC_CONTEXT_HOOK func, void* ctx, QOR_UINT options);
void DpTrcSetFileSizeHook(long size, CTRC_FILESIZE_HOOK func);
void DpTrcRmFileSizeHook();
long DpTrcGetFileSize();
// Patterns watched in every line written (dpmatch.h). The text a pattern hook
// receives and those DpTrcGetPatterns returns are the table's own copies,
// valid until their pattern is removed; DpTrcRmPattern takes them as well as
// any other text. A hook may add and remove patterns, its own too: every
// pattern still registered is tried on the line, those added from the next
// line on.
QORRETURN DpTrcAddPattern(const QOR_UC* pattern, CTRC_PATTERN_HOOK hook);
QORRETURN DpTrcRmPattern(const QOR_UC* pattern);
QORRETURN DpTrcRmAllPattern();
unsigned DpTrcGetPatterns(const QOR_UC** pattern, unsigned buffer_size);
void CTrcSetGlobalIndent(QOR_INT delta);
void CTrcChangeGlobalIndent(QOR_INT delta);
void CTrcSetHdlIndent(FILE* hdl, QOR_INT indent);
void CTrcChangeHdlIndent(FILE* hdl, QOR_INT delta);
void CTrcSetHiding(QOR_BOOL on);
void CTrcThrResetTrace();
QORRETURN CTrcSignal(FILE* hdl, int sig);
void CTrcProcExit();


// ------------------------------------------------------------ handles

FILE* CTrcFp(FILE* hdl);
void CTrcTransHdl(FILE* hdl, FILE** stream, QOR_CHAR* compid, QOR_INT* complev);
QOR_INT CTrcCompLev(FILE* hdl, const QOR_UC* fmt, ...);
FILE* CTrcSetFp(FILE* fp, int level);

// ------------------------------------------------------------ files, components

FILE* CTrcInit(const QOR_UC* file, QOR_RAW mode, int level);
FILE* CTrcThrOpen(const QOR_UC* file, QOR_RAW mode, int level);
QORRETURN CTrcThrClose(FILE* hdl);
QORRETURN CTrcFileClose(FILE* hdl);
QORRETURN CTrcFileTrunc(FILE* hdl);
QORRETURN CTrcNewComp(QOR_CHAR compid, FILE** hdl, CTRC_LEVEL_HOOK hook);
QORRETURN CTrcLastComp(QOR_CHAR compid, FILE** hdl, CTRC_LEVEL_HOOK hook);
QORRETURN CTrcSwitch(QOR_CHAR* compstr, QOR_RAW mode, QOR_INT level, QOR_CHAR** last_compstr,
                     QOR_INT* last_level);
QORRETURN CTrcPrintAct();
QOR_CHAR* CTrcActComps(QOR_CHAR* istr, QOR_INT maxlen);
void CTrcCallHook(CTRCADM* adm);
// value / result: the level (int), the hook (CTRC_LEVEL_HOOK) or the stream (FILE*).
QORRETURN CTrcSetParam(FILE* hdl, CTRC_PAR param, void* value);
QORRETURN CTrcGetParam(FILE* hdl, CTRC_PAR param, void* result);
QORRETURN CTrcThrSetTraceLevel(FILE* hdl, int level);
int CTrcThrGetTraceLevel(FILE* hdl);
QORRETURN CTrcGetLoggingInfo(const QOR_UC* parvalue, ctrc_logging_info* logging_info);
QORRETURN CTrcPrintPgmHeaderExt2(FILE* hdl, QOR_INT relno, QOR_INT patchlevel, QOR_INT patchno,
                                 QOR_INT intno, const QOR_UC* sysno, const QOR_UC* sid,
                                 const QOR_UC* profile);
QORRETURN CTrcPrintPgmHeaderExt(FILE* hdl, QOR_INT relno, QOR_INT patchlevel, QOR_INT patchno,
                                QOR_INT intno, const QOR_UC* sysno, const QOR_UC* sid);
QORRETURN CTrcPrintPgmHeader(FILE* hdl, QOR_INT relno, QOR_INT patchlevel, QOR_INT patchno,
                             QOR_INT intno);

// ------------------------------------------------------------ log lines, system log

// A log line reaches a stream in one write, its text whole however long; an
// output function gets it in one call, cut to 8,191 characters and then
// followed by the "data was truncated" warning.
void DpELogErr(FILE* hdl, const QOR_UC* msg, const QOR_UC* fmt, ...) DPTRC_PRINTF(3, 4);
void DpELog(const QOR_UC* msg, const QOR_UC* fmt, ...) DPTRC_PRINTF(2, 3);
void DpELogFun(const QOR_UC* msg, const QOR_UC* funcname, const QOR_UC* reason,
               const QOR_UC* fmt, ...) DPTRC_PRINTF(4, 5);
void perrno(FILE* hdl);

typedef void (*CTRC_SYSLOG_PARAM_HOOK)(QOR_UC* param, int length);
typedef void (*CTRC_SYSLOG_WRITE_HOOK)(QOR_UC kind, const QOR_UC* msg, QOR_UC* record64);
typedef void (*CTRC_SYSLOG_FIELD_HOOK)(QOR_CHAR* to, const QOR_UC* from, int length);
void CTrcHookSysLog(CTRC_SYSLOG_PARAM_HOOK param_hook, CTRC_SYSLOG_WRITE_HOOK write_hook,
                    CTRC_SYSLOG_FIELD_HOOK field_hook);
void CTrcSysLogParam(QOR_UC* p_param, int p_lg);
void DpSLog(const QOR_UC* msg, const QOR_UC* fmt, ...) DPTRC_PRINTF(2, 3);
void DpSLogFun(const QOR_UC* msg, const QOR_UC* funcname, const QOR_UC* reason,
               const QOR_UC* fmt, ...) DPTRC_PRINTF(4, 5);
void DpSLogErr(FILE* hdl, const QOR_UC* msg, const QOR_UC* fmt, ...) DPTRC_PRINTF(3, 4);

// ------------------------------------------------------------ dumps

// convert: 0 none, 1 EBCDIC to ASCII, 2 ASCII to EBCDIC; others dump nothing.
void PrBinAll(FILE* tf, const QOR_CHAR* title, QOR_RAW* area, QOR_UINT len, QOR_RAW convert);
// Credential fields are masked during the dump and restored afterwards.
void PrAppcAll(FILE* tf, const QOR_CHAR* title, QOR_RAW* area, QOR_UINT len, QOR_RAW convert);
void PrAppc2All(FILE* tf, const QOR_CHAR* title, QOR_RAW* area, QOR_UINT len, QOR_RAW convert);
QOR_UC* PrPtrToStr(void* ptr);
QOR_RAW PrEcho(QOR_RAW c);
QOR_RAW PrToAscii(QOR_RAW c);
QOR_RAW PrToEbcdic(QOR_RAW c);
extern const QOR_RAW ct_ebcdic_to_ascii[256];
extern const QOR_RAW ct_ascii_to_ebcdic[256];
