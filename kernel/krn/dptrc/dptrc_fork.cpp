// The trace lock and the fork machinery that keeps the fork rule of dptrc.h:
// the streams of the current hold, the gate that keeps holds from outrunning a
// waiting fork, the fork handlers, the renewal in the child and the write-out.
#include "kernel/krn/dptrc/dptrc_int.h"

#include "kernel/krn/thr/thr_internal.h"
#include "kernel/krn/thr/thr_lock.h"

#include <cstdlib>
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
thread_local int this_thread_holds = 0;

// While a fork waits for the trace lock, holds that begin pass this gate,
// which the fork keeps until it got the lock or gave up: the mutex is not
// fair, and threads that let go of it and take it again would win it from
// the fork over and over. Holds wait here no longer than the fork waits.
int forks_waiting = 0;
pthread_mutex_t fork_gate = PTHREAD_MUTEX_INITIALIZER;

// A list of streams in blocks: the first block is part of the list, the
// others come from the heap and are kept for later use, so that a child reads
// the list without the heap. Only a holder of the trace lock changes a list.
// Its stores are atomic for the child of another thread's fork, which sees
// the list as the fork left it, maybe in the middle of a change.
class StreamList {
public:
    int size() const { return __atomic_load_n(&count_, __ATOMIC_ACQUIRE); }
    FILE* at(int i) const { return *slot(i); }
    bool has(FILE* fp) const
    {
        const int n = size();
        for (int i = 0; i < n; ++i)
            if (at(i) == fp)
                return true;
        return false;
    }
    // Room for one more entry; false when no block for it could be had.
    bool make_room()
    {
        Block* b = const_cast<Block*>(&first_);
        for (int i = count_; i >= kBlock; i -= kBlock) {
            if (b->next == nullptr) {
                // Only the link needs a value: the count tells the used
                // slots. (A cleared block would become calloc, which the
                // tests' heap seam does not see.)
                Block* more = static_cast<Block*>(std::malloc(sizeof(Block)));
                if (more == nullptr)
                    return false;
                more->next = nullptr;
                __atomic_store_n(&b->next, more, __ATOMIC_RELEASE);
            }
            b = b->next;
        }
        return true;
    }
    // False when fp is not in the list and no room could be had.
    bool add(FILE* fp)
    {
        if (has(fp))
            return true;
        if (!make_room())
            return false;
        const int n = count_;
        *slot(n) = fp;
        __atomic_store_n(&count_, n + 1, __ATOMIC_RELEASE);
        return true;
    }
    // The last entry takes the place of the one removed.
    void remove(FILE* fp)
    {
        const int n = count_;
        for (int i = 0; i < n; ++i) {
            if (at(i) != fp)
                continue;
            *slot(i) = at(n - 1);
            __atomic_store_n(&count_, n - 1, __ATOMIC_RELEASE);
            return;
        }
    }
    void clear() { __atomic_store_n(&count_, 0, __ATOMIC_RELEASE); }

private:
    static const int kBlock = 16;
    struct Block {
        FILE* fp[kBlock];
        Block* next;
    };
    FILE** slot(int i) const
    {
        const Block* b = &first_;
        for (; i >= kBlock; i -= kBlock)
            b = b->next;
        return const_cast<FILE**>(&b->fp[i]);
    }
    Block first_ = {};
    int count_ = 0;
};

// The streams the current hold of the trace lock wrote or flushed, so that
// a child forked while another thread holds it can drop what they hold
// unwritten: the holder writes it in the parent. The holder empties the list
// when the hold ends, before the application may close one of them.
StreamList hold_streams;
// The stream a write of the current hold goes to while hold_streams can take
// no more: it is flushed before it leaves this slot, so nothing of it is left
// buffered where a child would not drop it.
FILE* spare_stream = nullptr;

// The open thread trace files, reached by a component entry or not (their
// thread ended, the process file was closed), which fork writes out.
StreamList thread_files;

void pass_fork_gate()
{
    if (__atomic_load_n(&forks_waiting, __ATOMIC_ACQUIRE) == 0)
        return;
    const struct timespec until = ThrIDeadlineIn(kForkWaitMs);
    if (pthread_mutex_clocklock(&fork_gate, CLOCK_MONOTONIC, &until) == 0)
        pthread_mutex_unlock(&fork_gate);
}

void lock_trace()
{
    CTrcInitMutex();
    if (this_thread_holds == 0)
        pass_fork_gate();
    ThrRecMtxLock(&ctrcadm_mtx);
    ++this_thread_holds;
}

void unlock_trace()
{
    if (this_thread_holds > 0 && --this_thread_holds == 0)
        hold_streams.clear();
    ThrRecMtxUnlock(&ctrcadm_mtx);
}

// Writes out what fp holds unwritten, unless another thread writes it
// outside the trace lock for longer than until allows: its text is then the
// application's, kept by both processes as stdio keeps it.
void flush_unless_busy(FILE* fp, const struct timespec& until)
{
    while (ftrylockfile(fp) != 0) {
        if (ThrIDeadlinePassed(until))
            return;
        usleep(200);
    }
    if (__fpending(fp) > 0) {
        DpIHoldStream in_hold(fp);
        fflush_unlocked(fp);
    }
    funlockfile(fp);
}

// The trace files are null or open: each is unhooked before it is closed.
// So are the streams of the forking thread's own hold (a hook's caller's).
void write_out_before_fork()
{
    const struct timespec until = ThrIDeadlineIn(kForkWaitMs);
    for (int i = 0; i < hold_streams.size(); ++i)
        flush_unless_busy(hold_streams.at(i), until);
    if (ctrc_fp != nullptr)
        flush_unless_busy(ctrc_fp, until);
    for (int i = 0; i < thread_files.size(); ++i)
        flush_unless_busy(thread_files.at(i), until);
}

// The trace lock is held across fork, so that no other thread is halfway
// through a line when the child is copied, and what the trace's streams
// hold is written before, so that neither process is left to write it. A
// fork from a thread that holds the lock (a hook's, or an application's
// prepare handler after DpLock) takes it at once.
void lock_before_fork()
{
    fork_took_lock = false;
    if (!__atomic_load_n(&init_done, __ATOMIC_ACQUIRE))
        return;
    if (this_thread_holds > 0) {
        fork_took_lock = ThrRecMtxLock(&ctrcadm_mtx) == THR_ERR_OK;
    } else {
        const struct timespec until = ThrIDeadlineIn(kForkWaitMs);
        __atomic_add_fetch(&forks_waiting, 1, __ATOMIC_ACQ_REL);
        const bool gate = pthread_mutex_clocklock(&fork_gate, CLOCK_MONOTONIC, &until) == 0;
        fork_took_lock = ThrRecMtxLockUntil(&ctrcadm_mtx, &until) == THR_ERR_OK;
        if (gate)
            pthread_mutex_unlock(&fork_gate);
        __atomic_sub_fetch(&forks_waiting, 1, __ATOMIC_ACQ_REL);
    }
    if (!fork_took_lock)
        return;
    ++this_thread_holds;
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
    forks_waiting = 0;
    pthread_mutex_init(&fork_gate, nullptr);
    if (!__atomic_load_n(&init_done, __ATOMIC_ACQUIRE))
        return;
    const int held = fork_took_lock ? ctrcadm_mtx.depth - 1 : 0;
    if (!fork_took_lock) {
        for (int i = 0; i < hold_streams.size(); ++i)
            __fpurge(hold_streams.at(i));
        FILE* spare = __atomic_load_n(&spare_stream, __ATOMIC_ACQUIRE);
        if (spare != nullptr)
            __fpurge(spare);
        spare_stream = nullptr;
    }
    if (held == 0)
        hold_streams.clear();
    QOR_UC* tag = ctrcadm_mtx.userid;
    ThrRecMtxInit(&ctrcadm_mtx, nullptr);
    ctrcadm_mtx.userid = tag;
    for (int i = 0; i < held; ++i)
        ThrRecMtxLock(&ctrcadm_mtx);
    this_thread_holds = held;
    if (!fork_took_lock)
        DpIForgetOtherHold();
}

// In place before main and before the application's own constructors, so
// that the application's handlers, registered before or after its first
// trace call, prepare before these and see the child after them.
__attribute__((constructor(101))) void register_fork_handlers()
{
    pthread_atfork(lock_before_fork, unlock_in_parent, renew_in_child);
}

void create_mutex()
{
    ThrRecMtxInit(&ctrcadm_mtx, "dptrace");
    __atomic_store_n(&init_done, true, __ATOMIC_RELEASE);
}

}  // namespace

void CTrcInitMutex()
{
    pthread_once(&init_once, create_mutex);
}

bool CTrcILockExists()
{
    return __atomic_load_n(&init_done, __ATOMIC_ACQUIRE);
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

int CTrcIHolds()
{
    return this_thread_holds;
}

DpIHoldStream::DpIHoldStream(FILE* fp) : spare_(nullptr)
{
    if (hold_streams.add(fp))
        return;
    spare_ = fp;
    __atomic_store_n(&spare_stream, fp, __ATOMIC_RELEASE);
}

DpIHoldStream::~DpIHoldStream()
{
    if (spare_ == nullptr)
        return;
    std::fflush(spare_);
    __atomic_store_n(&spare_stream, nullptr, __ATOMIC_RELEASE);
}

bool DpIRoomForThreadFile()
{
    return thread_files.make_room();
}

void DpIAddThreadFile(FILE* fp)
{
    thread_files.add(fp);
}

void DpIForgetStream(FILE* fp)
{
    hold_streams.remove(fp);
    thread_files.remove(fp);
}
