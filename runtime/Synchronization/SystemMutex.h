// Synchronization::SystemMutex and TimedSystemMutex: a POSIX mutex of the
// default kind made recursive by owner and count. The owner may lock again;
// it must unlock as often as it locked, and only the first lock and the last
// unlock reach the POSIX mutex. tryLock never waits and never fails loudly.
//
// detachFromCurrentContext (owner, count 1) leaves the POSIX mutex held but
// owned by no thread; attachToCurrentContext then makes any thread its owner,
// which may unlock it. TimedSystemMutex adds timedWaitLock(microseconds; 0
// waits for ever), true when the wait timed out; a deadline past what time_t
// holds waits until the last second it holds.
//
// A failing POSIX call, an unlock by a thread that does not own the lock and
// every broken invariant raise Diagnose::AssertError, which ends the process
// unless the thread's assertion handler throws. The destructor never raises.
#ifndef RUNTIME_SYNCHRONIZATION_SYSTEMMUTEX_H
#define RUNTIME_SYNCHRONIZATION_SYSTEMMUTEX_H

#include <pthread.h>
#include <stdint.h>

namespace Synchronization {

class SystemCondVariable;

namespace impl {

// What both mutex kinds share. Checked adds the owner and count test after
// a fresh POSIX lock.
template <bool Checked>
class OwnedMutex {
public:
    OwnedMutex();
    ~OwnedMutex();
    OwnedMutex(const OwnedMutex&) = delete;
    OwnedMutex& operator=(const OwnedMutex&) = delete;

    void lock();
    bool tryLock();
    void unlock();
    void detachFromCurrentContext();

protected:
    // The condition variable hands the ownership over around its wait.
    friend class Synchronization::SystemCondVariable;

    bool ownedByCaller_() const;
    void takeOwnership_();
    pthread_t owner_() const { return __atomic_load_n(&m_pOwner, __ATOMIC_RELAXED); }
    void setOwner_(pthread_t owner) { __atomic_store_n(&m_pOwner, owner, __ATOMIC_RELAXED); }

    static const pthread_t DETACHED = ~pthread_t(0);

    pthread_t m_pOwner;
    int m_lockCount;
    pthread_mutex_t m_CSobj;
};

}  // namespace impl

class SystemMutex : public impl::OwnedMutex<true> {
public:
    void attachToCurrentContext();
};

class TimedSystemMutex : public impl::OwnedMutex<false> {
public:
    void attachToCurrentContext();
    bool timedWaitLock(uint64_t timeout);
};

static_assert(sizeof(pthread_t) == sizeof(void*), "the owner is a pointer-sized thread identity");
static_assert(sizeof(pthread_mutex_t) == 24, "the mutex storage is 24 bytes");
static_assert(sizeof(SystemMutex) == 32 && sizeof(TimedSystemMutex) == 32, "owner, count, storage");

}  // namespace Synchronization

#endif
