// The record store's own trace and its error text.
//
// - nuvodols_trace formats one printf-style message. When a callback is
//   installed and the message's level is within its maximum, the callback gets
//   "NUvoDOLs: <message> [<source> <line>]". Every error-level message (level
//   0, -2 or any value outside 1..3) is also collected into the error text of
//   the running call, newest first, joined by " <-- "; the call's exit frame
//   takes it over and empties it.
// - nuvodols_hextrace dumps bytes at level 3, masking the half-open address
//   ranges given as (start, end) pairs; secrets are never shown.
// - The trace allocates from the store's allocator (nuvodols_memory.h)
//   without touching its low-memory flag: a message that cannot get memory
//   is dropped quietly and the call's result stays its own. While the flag is
//   set no message is made.
// Process-wide state, no lock: calls into the store must not overlap.
// Use the NUVODOLS_TRACE / NUVODOLS_HEXTRACE macros, which record the call
// site first.
#ifndef INTERFACES_SECURESTORE_IMPL_NUVODOLS_TRACE_H
#define INTERFACES_SECURESTORE_IMPL_NUVODOLS_TRACE_H

#include "kernel/flat/qortypes.h"

// Any int is a valid level (values outside 1..3 are errors), hence the fixed type.
enum TraceLevel : int {
    NUVODOLS_TRCERR = 0,
    NUVODOLS_TRC1 = 1,
    NUVODOLS_TRC2 = 2,
    NUVODOLS_TRC3 = 3,
    NUVODOLS_TRC2_RETURNED = -2
};

typedef void (*NUvoDOLsTraceFunction)(int level, const QOR_UC* text);

void NUvoDOLsSetTraceCallback(NUvoDOLsTraceFunction traceFunction, const int maxLevel);

extern const QOR_UC* nuvodols_g_trace_source_name;
extern int nuvodols_g_trace_line_number;

void nuvodols_trace(TraceLevel traceLevel, const QOR_UC* fmt, ...)
    __attribute__((format(printf, 2, 3)));
void nuvodols_hextrace(const QOR_RAW* startAddr, const unsigned length, const int numberMasks, ...);

// Records the call site for the trace, then makes the call.
#define NUVODOLS_AT_CALL_SITE(call)                      \
    do {                                                 \
        nuvodols_g_trace_source_name = __FILE__;         \
        nuvodols_g_trace_line_number = __LINE__;         \
        call;                                            \
    } while (0)
#define NUVODOLS_TRACE(...) NUVODOLS_AT_CALL_SITE(nuvodols_trace(__VA_ARGS__))
#define NUVODOLS_HEXTRACE(...) NUVODOLS_AT_CALL_SITE(nuvodols_hextrace(__VA_ARGS__))

// The error text collected in the running call (null when none) and its
// release; the exit frame copies it, then frees it, and with it the call's
// obstacle (below).
const QOR_UC* nuvodols_errorText();
void nuvodols_freeErrorText();

// The file that stands in the way of the running call (a lock file, a
// backup), so that a caller can name it: the error trace about it, given as
// NUVODOLS_TRACE gives it, and kept with the file's name and whether that
// message names the file itself (a holder's line does not). The newest of
// the call is kept; none when memory ran out.
struct nuvodolsObstacle {
    QOR_UC* pLine;
    QOR_UC* pFile;
    QOR_BOOL lineNamesFile;
};
void nuvodols_traceObstacle(const QOR_UC* file, QOR_BOOL lineNamesFile, const QOR_UC* fmt, ...)
    __attribute__((format(printf, 3, 4)));
#define NUVODOLS_TRACE_OBSTACLE(...) NUVODOLS_AT_CALL_SITE(nuvodols_traceObstacle(__VA_ARGS__))
// Moves the call's obstacle into *pObstacle (null texts when there is none),
// which the caller frees with nuvodols_freeObstacle (texts null again).
void nuvodols_takeObstacle(nuvodolsObstacle* pObstacle);
void nuvodols_freeObstacle(nuvodolsObstacle* pObstacle);

#endif
