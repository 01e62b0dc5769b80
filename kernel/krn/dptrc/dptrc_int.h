// Shared internals of the developer trace units: the line buffers, handle
// translation and the writes that honour the output function. Everything
// here expects the trace lock to be held unless it says otherwise.
#pragma once

#include "kernel/krn/dptrc/dptrc.h"

#include <cstddef>

extern QOR_UC scratch[DPTRC_SCRATCH];
extern QOR_UC scratch2[DPTRC_SCRATCH];
extern QOR_A7 scratch_A7[DPTRC_SCRATCH];
extern CTRC_OUTPUT_FUNC output_func;
extern FILE* output_stream;

const char DPTRC_WARNING[] = "*** WARNING => ";
const char DPTRC_ERROR[] = "*** ERROR => ";
const unsigned DPTRC_TIME_LINE = 1;
const unsigned DPTRC_THREAD_NO = 2;
const unsigned DPTRC_AS_WARNING = 4;
// Log lines: the thread number before the component prefix.
const unsigned DPTRC_THREAD_FIRST = 8;

// Creates the trace lock on first use; safe from any thread.
void CTrcInitMutex();
bool CTrcILockExists();
// The trace lock for the unit's own functions; leaves the recursion count alone.
void CTrcILock();
void CTrcIUnlock();
// The trace lock for a scope.
struct CTrcILocked {
    CTrcILocked() { CTrcILock(); }
    ~CTrcILocked() { CTrcIUnlock(); }
    CTrcILocked(const CTrcILocked&) = delete;
    CTrcILocked& operator=(const CTrcILocked&) = delete;
};
// How often the trace lock is held now, by whichever thread.
int CTrcILockDepth();
// How often the calling thread holds it.
int CTrcIHolds();

// A component handle: an entry 1 .. next_free_comp - 1 of ctrcadm.
bool CTrcIsCompHdl(FILE* hdl);
// True for a component handle (thread trace entries included).
bool CTrcITransHdl(FILE* hdl, FILE** fp, CTRCHDLINFO* info, CTRCTHRADM** thr);
// Translates the handle; false when it is a component below min_level,
// which then writes nothing.
bool CTrcIActiveHdl(FILE* hdl, int min_level, FILE** fp, CTRCHDLINFO* info, CTRCTHRADM** thr);
// The calling thread's record, created zero-filled on first need; null (with
// a diagnostic) when it cannot be made.
CTRCTHRADM* CTrcIGetThrAdm();
void CTrcIFreeThrAdm(void* adm);
// Frees the calling thread's record; the next need creates a new one.
void CTrcIForgetThrAdm();

void DpIWrite(FILE* fp, const QOR_UC* text, std::size_t len);
// Keeps fp among the streams of the current hold while the trace writes to
// it (dptrc_fork.cpp). When their list can take no more (no heap for a
// block), fp stands in a spare slot instead, and leaves it flushed.
class DpIHoldStream {
public:
    explicit DpIHoldStream(FILE* fp);
    ~DpIHoldStream();
    DpIHoldStream(const DpIHoldStream&) = delete;
    DpIHoldStream& operator=(const DpIHoldStream&) = delete;

private:
    FILE* spare_;
};
// Room in the list of open thread trace files for one more, which
// DpIAddThreadFile then enters; false when none could be had.
bool DpIRoomForThreadFile();
void DpIAddThreadFile(FILE* fp);
// Before the trace closes a stream it may have written; safe from any thread.
void DpIForgetStream(FILE* fp);
void DpIPrintf(FILE* fp, const QOR_UC* fmt, ...) DPTRC_PRINTF(2, 3);
void DpIFlush(FILE* fp);
// Appends by fmt at pos in buf, cut at its end; the new length, which is
// size - 1 once the buffer is full.
int DpIAppendV(QOR_UC* buf, std::size_t size, int pos, const QOR_UC* fmt, va_list args) DPTRC_PRINTF(4, 0);
int DpIAppend(QOR_UC* buf, std::size_t size, int pos, const QOR_UC* fmt, ...) DPTRC_PRINTF(4, 5);
// "data was truncated" behind a line that was cut.
void DpIWarnTruncated(FILE* fp);

// Appends "[Thr %2s] " at buf; the result is its length.
int DpITrcGetThrNo(QOR_UC* buf, std::size_t size);
void DpITrcTime(FILE* hdl, unsigned flags);
// The time-stamp line first when flags hold DPTRC_TIME_LINE, then into buf
// the start of an error or log line: component character and two blanks,
// the indentation and, with DPTRC_THREAD_NO, the thread number (in front
// with DPTRC_THREAD_FIRST). The result is the length of the start.
int DpITimeAndPrefix(FILE* hdl, unsigned flags, const CTRCHDLINFO& info, QOR_UC* buf, std::size_t size);
int DpILinePrefix(QOR_UC* buf, std::size_t size, const CTRCHDLINFO& info, unsigned flags);
void DpITrc(FILE* hdl, int encoding, unsigned flags, const QOR_UC* fmt, va_list args);
// Runs the pattern watch over the line in `line`.
void DpIPatternWatch(FILE* hdl, FILE* fp, const QOR_UC* line);
// Two blanks per step, at most 31.
int DpIIndent(QOR_UC* buf, int indent);
void CTrcIResetLastTimes();
// In a child forked while another thread held the trace lock: what that
// thread was in the middle of never ends here.
void DpIForgetOtherHold();
