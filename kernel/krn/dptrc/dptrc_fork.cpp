// The trace lock and the fork machinery that keeps the fork rule of dptrc.h:
// the streams of the current hold, the gate that keeps holds from outrunning a
// waiting fork, the fork handlers, the renewal in the child and the write-out.
#include "kernel/krn/dptrc/dptrc_int.h"

#include "kernel/krn/thr/thr_internal.h"
#include "kernel/krn/thr/thr_lock.h"

#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <stdio_ext.h>
#include <time.h>
#include <unistd.h>

namespace {

THR_RECMTX_TYPE ctrcadm_mtx;
pthread_once_t init_once = PTHREAD_ONCE_INIT;
bool init_done = false;

// Hooks run the application's code under the trace lock, so the
// application's locks nest inside it, and the thread that holds one may be
// the one that forks: fork waits for the trace lock only this long, and as
// long again at most for the trace files other threads write outside the
// lock (the application's text through CTrcFp, its printf on stdout).
const QOR_INT kForkWaitMs = 500;

// Whether this thread's fork took the trace lock.
thread_local bool fork_took_lock = false;
// How often this thread holds the trace lock: the outermost unlock ends a hold.
thread_local int held_here = 0;

// While a fork waits for the trace lock, holds that begin pass this gate,
// which the fork keeps until it got the lock or gave up: the mutex is not
// fair, and threads that let go of it and take it again would win it from
// the fork over and over. Holds wait here no longer than the fork waits.
int forks_waiting = 0;
pthread_mutex_t fork_gate = PTHREAD_MUTEX_INITIALIZER;

struct timespec deadline_in(QOR_INT ms)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return ThrIDeadline(now, ms);
}

QOR_INT ms_until(const struct timespec& deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000L;
    return ms > 0 ? static_cast<QOR_INT>(ms) : 0;
}

bool past(const struct timespec& deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// The streams the current hold of the trace lock wrote or flushed, so that
// a child forked while another thread holds it can drop what they hold
// unwritten: the holder writes it in the parent. Only the holder changes
// the table, and it empties it when the hold ends, before the application
// may close one of them. Entries beyond the first block live in blocks that
// are kept for later holds: a child reads them without the heap.
const int kNotedBlock = 16;
struct NotedBlock {
    FILE* fp[kNotedBlock];
    NotedBlock* next;
};
NotedBlock noted_first = {};
int noted_count = 0;

FILE*& noted_slot(int i)
{
    NotedBlock* b = &noted_first;
    for (; i >= kNotedBlock; i -= kNotedBlock)
        b = b->next;
    return b->fp[i];
}

// False when the stream is not in the table and no room could be had.
bool note_stream(FILE* fp)
{
    const int n = noted_count;
    for (int i = 0; i < n; ++i)
        if (noted_slot(i) == fp)
            return true;
    NotedBlock* b = &noted_first;
    for (int i = n; i >= kNotedBlock; i -= kNotedBlock) {
        if (b->next == nullptr) {
            NotedBlock* more = static_cast<NotedBlock*>(std::malloc(sizeof(NotedBlock)));
            if (more == nullptr)
                return false;
            std::memset(more, 0, sizeof(NotedBlock));
            __atomic_store_n(&b->next, more, __ATOMIC_RELEASE);
        }
        b = b->next;
    }
    noted_slot(n) = fp;
    __atomic_store_n(&noted_count, n + 1, __ATOMIC_RELEASE);
    return true;
}

void forget_noted_streams()
{
    __atomic_store_n(&noted_count, 0, __ATOMIC_RELEASE);
}

void forget_stream(FILE* fp)
{
    const int n = noted_count;
    for (int i = 0; i < n; ++i) {
        if (noted_slot(i) != fp)
            continue;
        noted_slot(i) = noted_slot(n - 1);
        __atomic_store_n(&noted_count, n - 1, __ATOMIC_RELEASE);
        return;
    }
}

void pass_fork_gate()
{
    if (__atomic_load_n(&forks_waiting, __ATOMIC_ACQUIRE) == 0)
        return;
    const struct timespec until = deadline_in(kForkWaitMs);
    if (pthread_mutex_clocklock(&fork_gate, CLOCK_MONOTONIC, &until) == 0)
        pthread_mutex_unlock(&fork_gate);
}

void lock_trace()
{
    CTrcInitMutex();
    if (held_here == 0)
        pass_fork_gate();
    ThrRecMtxLock(&ctrcadm_mtx);
    ++held_here;
}

void unlock_trace()
{
    if (held_here > 0 && --held_here == 0)
        forget_noted_streams();
    ThrRecMtxUnlock(&ctrcadm_mtx);
}

// Writes out what fp holds unwritten, unless another thread writes it
// outside the trace lock for longer than until allows: its text is then the
// application's, kept by both processes as stdio keeps it.
void write_out(FILE* fp, const struct timespec& until)
{
    while (ftrylockfile(fp) != 0) {
        if (past(until))
            return;
        usleep(200);
    }
    if (__fpending(fp) > 0) {
        note_stream(fp);
        fflush_unlocked(fp);
    }
    funlockfile(fp);
}

// The trace files are null or open: each is unhooked before it is closed,
// and a thread's record before it is freed. So are the streams of the
// forking thread's own hold (a hook's caller's).
void write_out_before_fork()
{
    const struct timespec until = deadline_in(kForkWaitMs);
    for (int i = 0; i < noted_count; ++i)
        write_out(noted_slot(i), until);
    if (ctrc_fp != nullptr)
        write_out(ctrc_fp, until);
    const int comps = next_free_comp < CTRC_MAX_COMPS ? next_free_comp : CTRC_MAX_COMPS;
    for (int i = 1; i < comps; ++i) {
        const CTRCTHRADM* thr = ctrcadm[i].thr_adm;
        if (thr != nullptr && thr->fp_priv != nullptr)
            write_out(thr->fp_priv, until);
    }
}

// The trace lock is held across fork, so that no other thread is halfway
// through a line when the child is copied, and what the trace's streams
// hold is written before, so that neither process is left to write it. A
// fork from a thread that holds the lock (a hook's) takes it at once.
void lock_before_fork()
{
    if (held_here > 0) {
        fork_took_lock = ThrRecMtxLock(&ctrcadm_mtx) == THR_ERR_OK;
    } else {
        const struct timespec until = deadline_in(kForkWaitMs);
        __atomic_add_fetch(&forks_waiting, 1, __ATOMIC_ACQ_REL);
        const bool gate = pthread_mutex_clocklock(&fork_gate, CLOCK_MONOTONIC, &until) == 0;
        fork_took_lock = ThrRecMtxTimedLock(&ctrcadm_mtx, ms_until(until)) == THR_ERR_OK;
        if (gate)
            pthread_mutex_unlock(&fork_gate);
        __atomic_sub_fetch(&forks_waiting, 1, __ATOMIC_ACQ_REL);
    }
    if (!fork_took_lock)
        return;
    ++held_here;
    write_out_before_fork();
}

void unlock_in_parent()
{
    if (fork_took_lock)
        unlock_trace();
}

// The mutex still names the parent's thread as owner, which the child's
// thread is not: unlocking would fail and locking wait forever. It is made
// anew and, when fork took it, taken as often as the forking thread held it
// before; nothing was left unwritten. Otherwise another thread held it, and
// only the child's own lines are sure to be whole; a time conversion that
// thread was in never ends here, and what it left unwritten in the streams
// of its hold is the parent's to write.
void renew_in_child()
{
    const int held = fork_took_lock ? ctrcadm_mtx.depth - 1 : 0;
    if (!fork_took_lock)
        for (int i = 0; i < noted_count; ++i)
            __fpurge(noted_slot(i));
    if (held == 0)
        forget_noted_streams();
    QOR_UC* tag = ctrcadm_mtx.userid;
    ThrRecMtxInit(&ctrcadm_mtx, nullptr);
    ctrcadm_mtx.userid = tag;
    for (int i = 0; i < held; ++i)
        ThrRecMtxLock(&ctrcadm_mtx);
    held_here = held;
    forks_waiting = 0;
    pthread_mutex_init(&fork_gate, nullptr);
    if (!fork_took_lock)
        DpIForgetOtherHold();
}

void create_mutex()
{
    ThrRecMtxInit(&ctrcadm_mtx, "dptrace");
    pthread_atfork(lock_before_fork, unlock_in_parent, renew_in_child);
    init_done = true;
}

}  // namespace

void CTrcInitMutex()
{
    pthread_once(&init_once, create_mutex);
}

bool CTrcILockExists()
{
    return init_done;
}

void CTrcILock()
{
    lock_trace();
}

void CTrcIUnlock()
{
    unlock_trace();
}

int CTrcILockDepth()
{
    return ctrcadm_mtx.depth;
}

bool DpINoteStream(FILE* fp)
{
    return note_stream(fp);
}

void DpIForgetStream(FILE* fp)
{
    forget_stream(fp);
}
