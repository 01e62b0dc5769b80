// Lock layer of the kernel: the switch between single-threaded and threaded
// mode, the layer's process start and exit, and lock objects over POSIX threads.
//
// Contract:
// - The layer starts in single-threaded mode. There, critical sections, plain
//   mutexes and events return THR_ERR_OK at once without locking, and the
//   read-write lock and semaphore only count. Only ThrProcInit switches to
//   threaded mode; call it before a second thread uses any of these objects.
// - The recursive mutex always locks, whatever the mode.
// - ThrIProcInit runs once (on first use by a libc replacement, a critical
//   section, or explicitly) and registers ThrProcExit with atexit unless
//   ThrSharedLibraryAware was called first. ThrProcExit returns the layer to
//   single-threaded, uninitialised.
// - Every function returns a THR_ERR_TYPE and never throws. Unlocking a
//   critical section or recursive mutex more often than it was locked is a
//   programming error: a PANIC line on standard error, then abort().
// - Timeouts are milliseconds: -1 waits without limit, 0 only tests, a positive
//   value bounds each wait (for the read-write lock each wait, not the call).
//   The timed recursive lock measures on the monotonic clock, so a clock set
//   back does not stretch its wait.
#ifndef KERNEL_KRN_THR_THR_LOCK_H
#define KERNEL_KRN_THR_THR_LOCK_H

#include "kernel/krn/thr/thr_types.h"

typedef pthread_mutex_t THR_MTX_TYPE;

struct THR_RECMTX_TYPE {
    int depth;
    THR_ID_TYPE owner;
    pthread_mutex_t mutex;
    QOR_UC* userid;
};

// An all-zero section (static storage) is valid before its first use.
struct THR_CS_TYPE {
    int cs_init_done;
    int depth;
    THR_ID_TYPE owner;
    pthread_mutex_t thr_cs;
    QOR_UC* userid;
};

// cs_init_done of an initialised section: "ENOD" in memory on little-endian.
const int THR_CS_MARKER = 0x444F4E45;

struct THR_EVT_TYPE {
    pthread_cond_t cv;
    pthread_mutex_t mutex;
    int state;
};

// lock: readers inside, -1 while a writer holds it, 0 when free.
struct THR_RWL_TYPE {
    THR_MTX_TYPE mutex;
    THR_EVT_TYPE signal_readers;
    THR_EVT_TYPE signal_writers;
    int lock;
    int writers_waiting;
};

struct THR_SEM_TYPE {
    THR_MTX_TYPE mutex;
    THR_EVT_TYPE signal;
    int count;
};

// Mode and process.
THR_ERR_TYPE ThrProcInit();
THR_ERR_TYPE ThrIProcInit();
THR_ERR_TYPE ThrProcExit();
int ThrIsThreaded();
void ThrSharedLibraryAware();
THR_ERR_TYPE ThrIInit();
THR_ERR_TYPE ThrIExit();
THR_ERR_TYPE ThrPModInit();
THR_ERR_TYPE ThrPModExit();

// Plain mutex (the tag is not stored).
THR_ERR_TYPE ThrMtxInit(THR_MTX_TYPE* pMutex, const QOR_UC* userid);
THR_ERR_TYPE ThrMtxLock(THR_MTX_TYPE* pMutex);
THR_ERR_TYPE ThrMtxTryLock(THR_MTX_TYPE* pMutex);
THR_ERR_TYPE ThrMtxUnlock(THR_MTX_TYPE* pMutex);
THR_ERR_TYPE ThrMtxDelete(THR_MTX_TYPE* pMutex);

// Recursive mutex, locking in every mode.
THR_ERR_TYPE ThrRecMtxInit(THR_RECMTX_TYPE* rmtx, const QOR_UC* userid);
THR_ERR_TYPE ThrRecMtxLock(THR_RECMTX_TYPE* rmtx);
// As ThrRecMtxLock, but THR_ERR_TIMEOUT, with nothing taken, when another
// thread holds it for the whole timeout; the holder takes it again at once.
THR_ERR_TYPE ThrRecMtxTimedLock(THR_RECMTX_TYPE* rmtx, QOR_INT timeout);
// The same with the wait bounded by a deadline on the monotonic clock
// (ThrIDeadlineIn), for a caller whose several waits share one.
THR_ERR_TYPE ThrRecMtxLockUntil(THR_RECMTX_TYPE* rmtx, const struct timespec* deadline);
THR_ERR_TYPE ThrRecMtxUnlock(THR_RECMTX_TYPE* rmtx);
THR_ERR_TYPE ThrRecMtxDelete(THR_RECMTX_TYPE* rmtx);

// Critical section.
THR_ERR_TYPE ThrCSInit2(THR_CS_TYPE* pSection, const QOR_UC* userid);
THR_ERR_TYPE ThrCSLock(THR_CS_TYPE* pSection);
THR_ERR_TYPE ThrCSUnlock(THR_CS_TYPE* pSection);
THR_ERR_TYPE ThrCSDelete(THR_CS_TYPE* pSection);

// Event.
THR_ERR_TYPE ThrEvtInit(THR_EVT_TYPE* pEvent);
THR_ERR_TYPE ThrEvtDelete(THR_EVT_TYPE* pEvent);
THR_ERR_TYPE ThrEvtSet(THR_EVT_TYPE* pEvent);
THR_ERR_TYPE ThrEvtReset(THR_EVT_TYPE* pEvent);
THR_ERR_TYPE ThrEvtWait(THR_EVT_TYPE* pEvent, QOR_INT timeout);
THR_ERR_TYPE ThrEvtWaitReset(THR_EVT_TYPE* pEvent, QOR_INT timeout);

// Read-write lock; waiting writers keep new readers out.
THR_ERR_TYPE ThrRwlInit(THR_RWL_TYPE* pRwl, const QOR_UC* userid);
THR_ERR_TYPE ThrRwlSharedLock(THR_RWL_TYPE* pRwl, QOR_INT timeout);
THR_ERR_TYPE ThrRwlExclusiveLock(THR_RWL_TYPE* pRwl, QOR_INT timeout);
THR_ERR_TYPE ThrRwlUnlock(THR_RWL_TYPE* pRwl);
THR_ERR_TYPE ThrRwlDelete(THR_RWL_TYPE* pRwl);

// Semaphore; ThrSemDown takes one unit at a time.
THR_ERR_TYPE ThrSemInit(THR_SEM_TYPE* pSem, int count, const QOR_UC* info);
THR_ERR_TYPE ThrSemDown(THR_SEM_TYPE* pSem, int count);
THR_ERR_TYPE ThrSemUp(THR_SEM_TYPE* pSem, int count);
THR_ERR_TYPE ThrSemDelete(THR_SEM_TYPE* pSem);

// Counters, changed under a lock in threaded mode.
unsigned long ThrVarIncrement(unsigned long* var_ptr);
unsigned long ThrVarDecrement(unsigned long* var_ptr);
unsigned long ThrVarSet(unsigned long* var_ptr, unsigned long value);

// Memory; the caller id and seed are accepted and ignored.
void* ThrMalloc(size_t size_bytes, QOR_INT caller_id, QOR_INT thr_seed);
THR_ERR_TYPE ThrFree(void* ptr);

#endif
