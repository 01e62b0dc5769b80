// Mode switch, process start and exit, and the lock objects of the thread layer.
#include "kernel/krn/thr/thr_lock.h"

#include "kernel/krn/thr/thr_internal.h"
#include "kernel/krn/thr/thr_thread.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Starts and stops the thread layer and builds its lock objects on pthread primitives.
// ThrIProcInit creates the global mutexes once, and ThrProcInit also turns threaded mode on; until
// then the lock, unlock and wait calls of plain mutexes, critical sections and events report
// success without doing anything, while recursive mutexes work in either mode. Read-write locks
// and semaphores combine a plain mutex that guards their counts with events on which blocked
// threads sleep after releasing that mutex. Timed waits turn milliseconds into an absolute
// deadline first.
static_assert(sizeof(int) == 4, "the critical-section marker is a 32-bit word");

// Two separate stages: thr_init_done says that the global mutexes exist, thr_threaded that the
// locks really lock. A libc replacement can bring about the first without the second.
int thr_threaded = 0;
int thr_init_done = 0;
int thr_shr_lib = 0;

pthread_mutex_t cs_thrlib;
pthread_mutex_t cs_thrtab;
pthread_mutex_t cs_thrinc;
pthread_mutex_t cs_thrloc;

// Serialises lazy initialisation and deletion of critical sections.
static pthread_mutex_t cs_mutex = PTHREAD_MUTEX_INITIALIZER;
// Serialises the layer's own start and exit: two threads may both find it
// uninitialised.
static pthread_mutex_t thr_init_mutex = PTHREAD_MUTEX_INITIALIZER;

// Indexed by the result code, so the order must follow the THR_ERR_ values; the assertion below
// checks the number of texts, not their order.
static const char* const thr_err_texts[] = {
    "Operation completed successfully.",
    "Thread still alive.",
    "Invalid parameter passed.",
    "Attempt was made to initialize an item which already exists.",
    "Thread library internal error.",
    "Thread ID is invalid.",
    "Thread specific data key is invalid.",
    "Error occurred while attempting to allocate memory.",
    "Thread library not yet initialized.",
    "Attempt was made to unlock a critical section which is not currently locked.",
    "Attempt was made to unlock a critical section owned by another thread.",
    "Threads not supported on this platform.",
    "Operating system error occurred.",
    "Operation would cause the calling thread to deadlock.",
    "Operation failed due to lack of resources.",
    "Operation timed out.",
};
static_assert(sizeof thr_err_texts / sizeof thr_err_texts[0] == THR_ERR_TIMEOUT + 1,
              "one text per result code");

const QOR_UC* ThrErrToStr(THR_ERR_TYPE err)
{
    // Both ends are checked because the code is used directly as an array index.
    if (err < 0 || err > THR_ERR_TIMEOUT)
        return "Error code not defined by the thread library.";
    return thr_err_texts[err];
}

// ---------------------------------------------------------------- process

static pthread_mutex_t* const thr_globals[] = {&cs_thrlib, &cs_thrtab, &cs_thrinc, &cs_thrloc};
const int thr_global_count = sizeof thr_globals / sizeof thr_globals[0];

static void thrAtExit()
{
    ThrProcExit();
}

THR_ERR_TYPE ThrIInit()
{
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrIExit()
{
    return THR_ERR_OK;
}

// Idempotent start. The flag is tested without the mutex for speed and again with it, so that of
// several threads arriving together one does the work and the others find it done.
THR_ERR_TYPE ThrIProcInit()
{
    if (ThrIInitDone())
        return THR_ERR_OK;
    pthread_mutex_lock(&thr_init_mutex);
    THR_ERR_TYPE rc = THR_ERR_OK;
    // A plain read is enough here, because this function and ThrProcExit change the flag while
    // holding thr_init_mutex.
    if (!thr_init_done) {
        rc = ThrIInit();
        if (rc == THR_ERR_OK)
            rc = ThrPModInit();
        for (int i = 0; rc == THR_ERR_OK && i < thr_global_count; ++i) {
            if (pthread_mutex_init(thr_globals[i], nullptr) != 0) {
                // Undoes the mutexes already made: if number 2 fails, numbers 1 and 0 are
                // destroyed. The index ends at -1, but the error in rc stops the outer loop.
                while (i-- > 0)
                    pthread_mutex_destroy(thr_globals[i]);
                rc = THR_ERR_OS;
            }
        }
        if (rc == THR_ERR_OK) {
            ThrIIDSave(pthread_self(), pthread_self(), 0);
            // Set last and with release order, so that a thread seeing the flag through
            // ThrIInitDone also sees the finished mutexes.
            __atomic_store_n(&thr_init_done, 1, __ATOMIC_RELEASE);
            if (!thr_shr_lib)
                atexit(thrAtExit);
        }
    }
    pthread_mutex_unlock(&thr_init_mutex);
    return rc;
}

THR_ERR_TYPE ThrProcInit()
{
    THR_ERR_TYPE rc = ThrIProcInit();
    // Switched on only after a successful start, since varChange and others use the global mutexes
    // as soon as this flag is set.
    if (rc == THR_ERR_OK)
        __atomic_store_n(&thr_threaded, 1, __ATOMIC_RELEASE);
    return rc;
}

THR_ERR_TYPE ThrProcExit()
{
    pthread_mutex_lock(&thr_init_mutex);
    // A second call finds the flag cleared and does nothing, so an explicit exit and the atexit
    // handler can both run.
    if (thr_init_done) {
        // Empties the thread table while its mutex still exists. No other thread may be using the
        // layer at this point.
        ThrIIDFree(THR_ID_NONE);
        ThrPModExit();
        ThrIExit();
        pthread_mutex_destroy(&cs_thrtab);
        pthread_mutex_destroy(&cs_thrlib);
        pthread_mutex_destroy(&cs_thrinc);
        pthread_mutex_destroy(&cs_thrloc);
        __atomic_store_n(&thr_threaded, 0, __ATOMIC_RELEASE);
        __atomic_store_n(&thr_init_done, 0, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&thr_init_mutex);
    return THR_ERR_OK;
}

int ThrIsThreaded()
{
    return ThrIThreaded();
}

void ThrSharedLibraryAware()
{
    // Takes effect only before the layer starts, because ThrIProcInit reads it when deciding
    // whether to register the exit handler. After this call the program has to call ThrProcExit
    // itself.
    thr_shr_lib = 1;
}

// ---------------------------------------------------------------- helpers

static THR_ERR_TYPE initRecursive(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return THR_ERR_OS;
    THR_ERR_TYPE rc = THR_ERR_OS;
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0
        && pthread_mutex_init(mutex, &attr) == 0)
        rc = THR_ERR_OK;
    // The attributes are needed only while the mutex is created; destroying them does not change
    // its type, so this runs on success and failure alike.
    pthread_mutexattr_destroy(&attr);
    return rc;
}

// A tag is an owned copy; null stays null.
static bool copyTag(QOR_UC** slot, const QOR_UC* userid)
{
    *slot = userid ? strdup(userid) : nullptr;
    // False only when a copy was wanted and memory ran out; a missing tag is a success.
    return userid == nullptr || *slot != nullptr;
}

[[noreturn]] static void panicUnlock(const char* function, const QOR_UC* tag)
{
    fprintf(stderr, "%s: PANIC: #unlock > #lock, tag: \"%s\"\n", function, tag ? tag : "not set");
    fflush(stderr);
    abort();
}

// ---------------------------------------------------------------- plain mutex

THR_ERR_TYPE ThrMtxInit(THR_MTX_TYPE* pMutex, const QOR_UC*)
{
    // The name is not used. The mutex is not recursive, so a thread must not lock it again while
    // holding it.
    return pthread_mutex_init(pMutex, nullptr) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

THR_ERR_TYPE ThrMtxLock(THR_MTX_TYPE* pMutex)
{
    // Outside threaded mode nothing is locked. The mode must therefore not change between a lock
    // and its unlock, or the two calls no longer match.
    if (!ThrIThreaded())
        return THR_ERR_OK;
    return pthread_mutex_lock(pMutex) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

THR_ERR_TYPE ThrMtxTryLock(THR_MTX_TYPE* pMutex)
{
    if (!ThrIThreaded())
        return THR_ERR_OK;
    int err = pthread_mutex_trylock(pMutex);
    if (err == 0)
        return THR_ERR_OK;
    // A mutex held elsewhere gives THR_ERR_NOT_OWNER, whereas the recursive mutex reports the same
    // situation as THR_ERR_TIMEOUT.
    return err == EBUSY ? THR_ERR_NOT_OWNER : THR_ERR_OS;
}

THR_ERR_TYPE ThrMtxUnlock(THR_MTX_TYPE* pMutex)
{
    if (!ThrIThreaded())
        return THR_ERR_OK;
    return pthread_mutex_unlock(pMutex) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

THR_ERR_TYPE ThrMtxDelete(THR_MTX_TYPE* pMutex)
{
    if (!ThrIInitDone())
        return THR_ERR_NOT_INITED;
    return pthread_mutex_destroy(pMutex) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

// ---------------------------------------------------------------- recursive mutex

THR_ERR_TYPE ThrRecMtxInit(THR_RECMTX_TYPE* rmtx, const QOR_UC* userid)
{
    if (initRecursive(&rmtx->mutex) != THR_ERR_OK)
        return THR_ERR_OS;
    rmtx->owner = THR_ID_NONE;
    rmtx->depth = 0;
    // The tag is copied last; if that fails the mutex is destroyed again, so a failed init leaves
    // nothing to delete.
    if (!copyTag(&rmtx->userid, userid)) {
        pthread_mutex_destroy(&rmtx->mutex);
        return THR_ERR_NO_MEMORY;
    }
    return THR_ERR_OK;
}

// The depth counts the holder's locks: it changes only while the mutex is held.
static THR_ERR_TYPE recTaken(THR_RECMTX_TYPE* rmtx, int err)
{
    // EBUSY comes from the single try and ETIMEDOUT from the timed lock; callers see one code for
    // both.
    if (err != 0)
        return err == EBUSY || err == ETIMEDOUT ? THR_ERR_TIMEOUT : THR_ERR_BAD_PARM;
    ++rmtx->depth;
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrRecMtxLock(THR_RECMTX_TYPE* rmtx)
{
    return recTaken(rmtx, pthread_mutex_lock(&rmtx->mutex));
}

THR_ERR_TYPE ThrRecMtxTimedLock(THR_RECMTX_TYPE* rmtx, QOR_INT timeout)
{
    // -1 waits without limit and 0 tries once. Other values are milliseconds, counted from now on
    // the monotonic clock, so setting the system time does not stretch or shorten the wait.
    if (timeout == -1)
        return ThrRecMtxLock(rmtx);
    if (timeout == 0)
        return recTaken(rmtx, pthread_mutex_trylock(&rmtx->mutex));
    const struct timespec until = ThrIDeadlineIn(timeout);
    return ThrRecMtxLockUntil(rmtx, &until);
}

THR_ERR_TYPE ThrRecMtxLockUntil(THR_RECMTX_TYPE* rmtx, const struct timespec* deadline)
{
    // The deadline must be a monotonic clock reading, as ThrIDeadlineIn makes it; a wall-clock
    // time would lie far off. A free mutex is taken even when the deadline has passed.
    return recTaken(rmtx, pthread_mutex_clocklock(&rmtx->mutex, CLOCK_MONOTONIC, deadline));
}

THR_ERR_TYPE ThrRecMtxUnlock(THR_RECMTX_TYPE* rmtx)
{
    // Counted down before the mutex is released, because afterwards the next holder may already be
    // changing depth. A depth of 1 goes to 0 and is unlocked; a depth of 0 goes to -1 and ends the
    // process.
    if (--rmtx->depth < 0)
        panicUnlock("ThrRecMtxUnlock", rmtx->userid);
    if (pthread_mutex_unlock(&rmtx->mutex) != 0) {
        ++rmtx->depth;   // not ours to unlock: the count stays as it was
        return THR_ERR_BAD_PARM;
    }
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrRecMtxDelete(THR_RECMTX_TYPE* rmtx)
{
    if (!ThrIInitDone())
        return THR_ERR_NOT_INITED;
    // The tag is an owned copy from ThrRecMtxInit, hence the free.
    free(rmtx->userid);
    rmtx->userid = nullptr;
    return pthread_mutex_destroy(&rmtx->mutex) == 0 ? THR_ERR_OK : THR_ERR_OS;
}

// ---------------------------------------------------------------- critical section

static bool csInitialised(const THR_CS_TYPE* pSection)
{
    // The acquire load pairs with the release store in ThrCSInit2: whoever sees the marker also
    // sees the finished mutex, depth and tag. The memory of a new section must not contain the
    // marker by chance, so it should start zeroed.
    return __atomic_load_n(&pSection->cs_init_done, __ATOMIC_ACQUIRE) == THR_CS_MARKER;
}

THR_ERR_TYPE ThrCSInit2(THR_CS_TYPE* pSection, const QOR_UC* userid)
{
    if (!ThrIInitDone()) {
        THR_ERR_TYPE rc = ThrIProcInit();
        if (rc != THR_ERR_OK)
            return rc;
    }
    if (pthread_mutex_lock(&cs_mutex) != 0)
        return THR_ERR_OS;
    THR_ERR_TYPE rc = THR_ERR_EXISTS;
    // Tested under cs_mutex, so of two threads initialising the same section one builds it and the
    // other gets THR_ERR_EXISTS.
    if (!csInitialised(pSection)) {
        rc = initRecursive(&pSection->thr_cs);
        if (rc == THR_ERR_OK) {
            pSection->owner = THR_ID_NONE;
            pSection->depth = 0;
            if (copyTag(&pSection->userid, userid)) {
                // The marker goes in after everything else; set earlier, it would let ThrCSLock
                // use a half-built section.
                __atomic_store_n(&pSection->cs_init_done, THR_CS_MARKER, __ATOMIC_RELEASE);
            } else {
                pthread_mutex_destroy(&pSection->thr_cs);
                rc = THR_ERR_NO_MEMORY;
            }
        }
    }
    pthread_mutex_unlock(&cs_mutex);
    return rc;
}

THR_ERR_TYPE ThrCSLock(THR_CS_TYPE* pSection)
{
    if (!ThrIThreaded())
        return THR_ERR_OK;
    if (!ThrIInitDone()) {
        THR_ERR_TYPE rc = ThrIProcInit();
        if (rc != THR_ERR_OK)
            return rc;
    }
    if (!csInitialised(pSection)) {
        // A section may be used without explicit init. The result is ignored because
        // THR_ERR_EXISTS just means another thread was faster; the marker decides. A real failure
        // comes out as THR_ERR_INTERNAL.
        ThrCSInit2(pSection, nullptr);
        if (!csInitialised(pSection))
            return THR_ERR_INTERNAL;
    }
    if (pthread_mutex_lock(&pSection->thr_cs) != 0)
        return THR_ERR_BAD_PARM;
    // Incremented while the mutex is held. The section is recursive, so the same thread may get
    // here several times and must unlock as often.
    ++pSection->depth;
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrCSUnlock(THR_CS_TYPE* pSection)
{
    if (!ThrIThreaded())
        return THR_ERR_OK;
    if (!ThrIInitDone() || !csInitialised(pSection))
        return THR_ERR_NOT_INITED;
    // Same order as in ThrRecMtxUnlock: the count is changed while the section is still held, and
    // one unlock too many aborts with the tag in the message.
    if (--pSection->depth < 0)
        panicUnlock("ThrCSUnlock", pSection->userid);
    if (pthread_mutex_unlock(&pSection->thr_cs) != 0) {
        ++pSection->depth;
        return THR_ERR_BAD_PARM;
    }
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrCSDelete(THR_CS_TYPE* pSection)
{
    if (!ThrIThreaded())
        return THR_ERR_OK;
    if (!ThrIInitDone())
        return THR_ERR_NOT_INITED;
    if (pthread_mutex_lock(&cs_mutex) != 0)
        return THR_ERR_OS;
    THR_ERR_TYPE rc = THR_ERR_NOT_INITED;
    if (csInitialised(pSection)) {
        // The marker is removed first, under cs_mutex, so the section no longer counts as
        // initialised while its parts are taken down. No thread may hold it or wait for it.
        // Afterwards it can be initialised again.
        __atomic_store_n(&pSection->cs_init_done, 0, __ATOMIC_RELEASE);
        free(pSection->userid);
        pSection->userid = nullptr;
        rc = pthread_mutex_destroy(&pSection->thr_cs) == 0 ? THR_ERR_OK : THR_ERR_OS;
    }
    pthread_mutex_unlock(&cs_mutex);
    return rc;
}

// ---------------------------------------------------------------- event

struct timespec ThrIDeadlineIn(long timeout_ms)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return ThrIDeadline(now, timeout_ms);
}

bool ThrIDeadlinePassed(const struct timespec& deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Reaching the deadline exactly counts as passed.
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

struct timespec ThrIDeadline(const struct timeval& now, long timeout_ms)
{
    struct timespec ts;
    ts.tv_sec = now.tv_sec;
    ts.tv_nsec = now.tv_usec * 1000L;
    return ThrIDeadline(ts, timeout_ms);
}

struct timespec ThrIDeadline(const struct timespec& now, long timeout_ms)
{
    // Whole seconds and the remainder are added apart. From 10 s 700000000 ns with 1500 ms this
    // gives 11 s and 1200000000 ns, carried to 12 s 200000000 ns. The remainder is under one
    // second, so one carry is enough.
    long long sec = static_cast<long long>(now.tv_sec) + timeout_ms / 1000;
    long long nsec = static_cast<long long>(now.tv_nsec) + (timeout_ms % 1000) * 1000000LL;
    if (nsec > 999999999) {
        sec += 1;
        nsec -= 1000000000;
    } else if (nsec < 0) {
        // A timeout below -1 means a deadline in the past; keep the nanoseconds
        // in range so that the wait reports a timeout, not a bad argument.
        sec -= 1;
        // With -1500 ms at 10 s 200000000 ns, the division gives 9 s and -300000000 ns, and the
        // borrow makes it 8 s 700000000 ns.
        nsec += 1000000000;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(nsec);
    return ts;
}

THR_ERR_TYPE ThrEvtInit(THR_EVT_TYPE* pEvent)
{
    if (pthread_cond_init(&pEvent->cv, nullptr) != 0)
        return THR_ERR_OS;
    if (pthread_mutex_init(&pEvent->mutex, nullptr) != 0) {
        // Destroyed directly and not through ThrEvtDelete, which refuses to work before the layer
        // is initialised.
        pthread_cond_destroy(&pEvent->cv);
        return THR_ERR_OS;
    }
    pEvent->state = 0;
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrEvtDelete(THR_EVT_TYPE* pEvent)
{
    if (!ThrIInitDone())
        return THR_ERR_NOT_INITED;
    int err = pthread_mutex_destroy(&pEvent->mutex);
    // The condition variable is destroyed even if the mutex failed, and either failure is
    // reported.
    if (pthread_cond_destroy(&pEvent->cv) != 0 || err != 0)
        return THR_ERR_OS;
    return THR_ERR_OK;
}

// The state changes under the event's mutex, so a waiter cannot miss a set that falls between its
// test and its sleep. A set event stays set until it is reset, even if nobody is waiting.
static THR_ERR_TYPE evtChange(THR_EVT_TYPE* pEvent, int state)
{
    if (!ThrIThreaded())
        return THR_ERR_OK;
    if (pthread_mutex_lock(&pEvent->mutex) != 0)
        return THR_ERR_OS;
    pEvent->state = state;
    // Every waiter of ThrEvtWait may go on while the event stays set; the
    // ThrEvtWaitReset waiters still take the state one at a time.
    int err = state ? pthread_cond_broadcast(&pEvent->cv) : 0;
    // The unlock stands first in the condition so that it also runs when the broadcast failed.
    if (pthread_mutex_unlock(&pEvent->mutex) != 0 || err != 0)
        return THR_ERR_OS;
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrEvtSet(THR_EVT_TYPE* pEvent)
{
    return evtChange(pEvent, 1);
}

THR_ERR_TYPE ThrEvtReset(THR_EVT_TYPE* pEvent)
{
    return evtChange(pEvent, 0);
}

static THR_ERR_TYPE evtWait(THR_EVT_TYPE* pEvent, QOR_INT timeout, bool reset)
{
    if (!ThrIThreaded())
        return THR_ERR_OK;
    if (pthread_mutex_lock(&pEvent->mutex) != 0)
        return THR_ERR_OS;
    THR_ERR_TYPE rc = THR_ERR_OK;
    struct timespec deadline;
    // Worked out once, before the loop: waking up early does not start the timeout again.
    if (timeout != 0 && timeout != -1) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        deadline = ThrIDeadline(now, timeout);
    }
    // A condition variable may wake without cause, and another waiter may have reset the event
    // first, so the state is tested after each wake-up. A timeout of 0 tests it once.
    while (pEvent->state != 1) {
        if (timeout == 0) {
            rc = THR_ERR_TIMEOUT;
            break;
        }
        int err = timeout == -1 ? pthread_cond_wait(&pEvent->cv, &pEvent->mutex)
                                : pthread_cond_timedwait(&pEvent->cv, &pEvent->mutex, &deadline);
        if (err == ETIMEDOUT) {
            rc = THR_ERR_TIMEOUT;
            break;
        }
        if (err != 0) {
            rc = THR_ERR_OS;
            break;
        }
    }
    // Done under the same mutex as the test, so a single resetting waiter consumes each set. After
    // a timeout the state is left alone.
    if (rc == THR_ERR_OK && reset)
        pEvent->state = 0;
    if (pthread_mutex_unlock(&pEvent->mutex) != 0)
        return THR_ERR_OS;
    return rc;
}

THR_ERR_TYPE ThrEvtWait(THR_EVT_TYPE* pEvent, QOR_INT timeout)
{
    return evtWait(pEvent, timeout, false);
}

THR_ERR_TYPE ThrEvtWaitReset(THR_EVT_TYPE* pEvent, QOR_INT timeout)
{
    return evtWait(pEvent, timeout, true);
}

// ---------------------------------------------------------------- read-write lock

THR_ERR_TYPE ThrRwlInit(THR_RWL_TYPE* pRwl, const QOR_UC* userid)
{
    if (ThrMtxInit(&pRwl->mutex, userid) != THR_ERR_OK)
        return THR_ERR_OS;
    THR_ERR_TYPE rc = ThrEvtInit(&pRwl->signal_readers);
    if (rc != THR_ERR_OK) {
        pthread_mutex_destroy(&pRwl->mutex);
        return rc;
    }
    rc = ThrEvtInit(&pRwl->signal_writers);
    if (rc != THR_ERR_OK) {
        // Taken apart with pthread calls because the layer's delete functions return
        // THR_ERR_NOT_INITED, and leave the object standing, before the layer is up.
        pthread_cond_destroy(&pRwl->signal_readers.cv);
        pthread_mutex_destroy(&pRwl->signal_readers.mutex);
        pthread_mutex_destroy(&pRwl->mutex);
        return rc;
    }
    // Above 0 this is the number of shared holders, 0 means free and -1 means held exclusively.
    pRwl->lock = 0;
    pRwl->writers_waiting = 0;
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrRwlSharedLock(THR_RWL_TYPE* pRwl, QOR_INT timeout)
{
    for (bool first = true;; first = false) {
        THR_ERR_TYPE rc = ThrMtxLock(&pRwl->mutex);
        if (rc != THR_ERR_OK)
            return rc;
        if (!first)
            ThrEvtSet(&pRwl->signal_readers);   // pass the wake-up on to the next reader
        // Waiting writers go before new readers, so a stream of readers cannot keep them out. A
        // thread that already holds the lock shared must not ask again: with a writer waiting,
        // each would block the other.
        bool taken = pRwl->lock >= 0 && pRwl->writers_waiting == 0;
        if (taken)
            ++pRwl->lock;
        rc = ThrMtxUnlock(&pRwl->mutex);
        if (rc != THR_ERR_OK)
            return rc;
        if (taken)
            return THR_ERR_OK;
        if (timeout == 0)
            return THR_ERR_TIMEOUT;
        // Waits with the mutex released, since the holder needs it to unlock. If the event is set
        // between the release and this wait, it stays set and the wait returns at once.
        rc = ThrEvtWaitReset(&pRwl->signal_readers, timeout);
        if (rc != THR_ERR_OK)
            return rc;
    }
}

THR_ERR_TYPE ThrRwlExclusiveLock(THR_RWL_TYPE* pRwl, QOR_INT timeout)
{
    THR_ERR_TYPE rc = ThrMtxLock(&pRwl->mutex);
    if (rc != THR_ERR_OK)
        return rc;
    // Announced before the first test, so new readers hold back from now on. Each way out by
    // success or timeout takes the count down again.
    ++pRwl->writers_waiting;
    THR_ERR_TYPE wait_err = THR_ERR_OK;
    for (;;) {
        bool taken = pRwl->lock == 0;
        if (taken) {
            --pRwl->writers_waiting;
            pRwl->lock = -1;
        } else if (timeout == 0) {
            --pRwl->writers_waiting;
        }
        rc = ThrMtxUnlock(&pRwl->mutex);
        if (rc != THR_ERR_OK)
            return rc;
        if (taken)
            return THR_ERR_OK;
        // Reached with the lock still taken: either the caller allowed no wait, or a wait has
        // failed and the last test did too; then that wait's error is returned.
        if (timeout == 0)
            return wait_err != THR_ERR_OK ? wait_err : THR_ERR_TIMEOUT;
        THR_ERR_TYPE err = ThrEvtWaitReset(&pRwl->signal_writers, timeout);
        if (err != THR_ERR_OK) {
            wait_err = err;
            // With 0 the next round either takes a lock that came free in the meantime or
            // withdraws from writers_waiting.
            timeout = 0;   // one last test below
        }
        rc = ThrMtxLock(&pRwl->mutex);
        if (rc != THR_ERR_OK)
            return rc;
    }
}

THR_ERR_TYPE ThrRwlUnlock(THR_RWL_TYPE* pRwl)
{
    THR_ERR_TYPE rc = ThrMtxLock(&pRwl->mutex);
    if (rc != THR_ERR_OK)
        return rc;
    // A positive value is one reader leaving; otherwise the writer's -1 goes straight to 0.
    if (pRwl->lock > 0)
        --pRwl->lock;
    else
        pRwl->lock = 0;
    int lock = pRwl->lock;
    bool writers = pRwl->writers_waiting > 0;
    rc = ThrMtxUnlock(&pRwl->mutex);
    if (rc != THR_ERR_OK)
        return rc;
    // With three readers and a waiting writer, the count goes 3 to 2 to 1 without a signal, since
    // the writer could not enter yet; the step to 0 wakes it.
    if (writers && lock != 0)
        return THR_ERR_OK;
    // Waiting writers are preferred to readers here too. One event wake-up lets one resetting
    // waiter through, and woken readers pass it on in ThrRwlSharedLock.
    return ThrEvtSet(writers ? &pRwl->signal_writers : &pRwl->signal_readers);
}

THR_ERR_TYPE ThrRwlDelete(THR_RWL_TYPE* pRwl)
{
    ThrEvtDelete(&pRwl->signal_writers);
    ThrEvtDelete(&pRwl->signal_readers);
    return ThrMtxDelete(&pRwl->mutex);
}

// ---------------------------------------------------------------- semaphore

THR_ERR_TYPE ThrSemInit(THR_SEM_TYPE* pSem, int count, const QOR_UC* info)
{
    if (ThrMtxInit(&pSem->mutex, info) != THR_ERR_OK)
        return THR_ERR_OS;
    THR_ERR_TYPE rc = ThrEvtInit(&pSem->signal);
    if (rc != THR_ERR_OK) {
        pthread_mutex_destroy(&pSem->mutex);
        return rc;
    }
    pSem->count = count;
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrSemDown(THR_SEM_TYPE* pSem, int count)
{
    // Taking several units in one step is not offered; ThrSemUp does accept a larger count.
    if (count != 1)
        return THR_ERR_NOT_SUPPORTED;
    THR_ERR_TYPE rc = ThrMtxLock(&pSem->mutex);
    if (rc != THR_ERR_OK)
        return rc;
    // The mutex is released for the sleep, otherwise ThrSemUp could not raise the count. The loop
    // tests again afterwards, because another thread may have taken the unit first.
    while (pSem->count <= 0) {
        rc = ThrMtxUnlock(&pSem->mutex);
        if (rc != THR_ERR_OK)
            return rc;
        rc = ThrEvtWaitReset(&pSem->signal, -1);
        if (rc != THR_ERR_OK)
            return rc;
        rc = ThrMtxLock(&pSem->mutex);
        if (rc != THR_ERR_OK)
            return rc;
        // An event holds one set however many ups occurred. With two waiters and two ups, the
        // first may find a count of 2: it sets the event again and takes one unit, and the second
        // waiter wakes for the other.
        if (pSem->count >= 2)
            ThrEvtSet(&pSem->signal);   // enough left for another waiter
    }
    --pSem->count;
    return ThrMtxUnlock(&pSem->mutex);
}

THR_ERR_TYPE ThrSemUp(THR_SEM_TYPE* pSem, int count)
{
    THR_ERR_TYPE rc = ThrMtxLock(&pSem->mutex);
    if (rc != THR_ERR_OK)
        return rc;
    // Setting the event before raising the count is harmless, because a woken waiter needs this
    // mutex before it can read the count. A single set is enough for any count, as the waiters
    // pass it on.
    ThrEvtSet(&pSem->signal);
    pSem->count += count;
    return ThrMtxUnlock(&pSem->mutex);
}

THR_ERR_TYPE ThrSemDelete(THR_SEM_TYPE* pSem)
{
    ThrEvtDelete(&pSem->signal);
    return ThrMtxDelete(&pSem->mutex);
}

// ---------------------------------------------------------------- counters, memory

template <class Change>
static unsigned long varChange(unsigned long* var_ptr, Change change)
{
    if (!ThrIThreaded())
        return change(var_ptr);
    // One global mutex serves the counters of the whole process. The new value is read before the
    // release, so callers must use the returned value; reading the variable again could show
    // another thread's change.
    pthread_mutex_lock(&cs_thrinc);
    unsigned long value = change(var_ptr);
    pthread_mutex_unlock(&cs_thrinc);
    return value;
}

unsigned long ThrVarIncrement(unsigned long* var_ptr)
{
    return varChange(var_ptr, [](unsigned long* v) { return ++*v; });
}

unsigned long ThrVarDecrement(unsigned long* var_ptr)
{
    // The type is unsigned, so decrementing 0 wraps to the largest unsigned long.
    return varChange(var_ptr, [](unsigned long* v) { return --*v; });
}

unsigned long ThrVarSet(unsigned long* var_ptr, unsigned long value)
{
    // Returns the value just stored, not the previous one.
    return varChange(var_ptr, [value](unsigned long* v) { return *v = value; });
}

void* ThrMalloc(size_t size_bytes, QOR_INT, QOR_INT)
{
    // The two integer arguments play no part; the memory comes from malloc and is null when none
    // is left.
    return malloc(size_bytes);
}

THR_ERR_TYPE ThrFree(void* ptr)
{
    // Accepts null, as free does, and therefore has no failure to report.
    free(ptr);
    return THR_ERR_OK;
}
