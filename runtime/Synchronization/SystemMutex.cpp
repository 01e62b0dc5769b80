/*
 * Builds recursion, ownership checks and hand-over between threads on top of a plain POSIX mutex.
 * Every lock path first asks whether the caller is already the owner and then only raises the
 * count; otherwise it takes the POSIX mutex and records the caller with count 1. Owner and count
 * change only while the POSIX mutex is held. Detaching swaps the owner for a marker that matches
 * no thread, and attaching replaces the marker with the caller.
 */
#include "runtime/Synchronization/SystemMutex.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include "kub/ext/message_argument"
#include "runtime/Diagnose/AssertError.h"
#include "runtime/Synchronization/Deadline.h"
#include "runtime/impl/RaiseSystemError.h"
#include "runtime/impl/RuntimeErrors.h"

namespace Synchronization {

namespace impl {

template <bool Checked>
OwnedMutex<Checked>::OwnedMutex() : m_pOwner(0), m_lockCount(0)
{
    ::memset(&m_CSobj, 0, sizeof m_CSobj);
    const int rc = ::pthread_mutex_init(&m_CSobj, nullptr);
    if (rc != 0)
        Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_INIT(), "!rc", rc);
}

template <bool Checked>
OwnedMutex<Checked>::~OwnedMutex()
{
    ::pthread_mutex_destroy(&m_CSobj);
}

// Another thread never stores the caller's identity, so this unlocked read
// decides correctly whatever the others do.
template <bool Checked>
bool OwnedMutex<Checked>::ownedByCaller_() const
{
    return owner_() == ::pthread_self();
}

template <bool Checked>
void OwnedMutex<Checked>::takeOwnership_()
{
    // A thread that just got the POSIX mutex must find both fields cleared by the previous
    // unlock() or condition wait.
    if (Checked && (owner_() != 0 || m_lockCount != 0))
        Diagnose::AssertError::triggerAssert("m_pOwner == NULL && m_lockCount == 0", __FILE__, __LINE__);
    setOwner_(::pthread_self());
    m_lockCount = 1;
}

template <bool Checked>
void OwnedMutex<Checked>::lock()
{
    // This test must come before the POSIX call, since a mutex of the default kind would block its
    // own owner. The count needs no atomic access because only the owner gets here.
    if (ownedByCaller_()) {
        ++m_lockCount;
        return;
    }
    const int rc = ::pthread_mutex_lock(&m_CSobj);
    if (rc != 0)
        Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCK(), "!rc", rc);
    takeOwnership_();
}

template <bool Checked>
bool OwnedMutex<Checked>::tryLock()
{
    if (ownedByCaller_()) {
        ++m_lockCount;
        return true;
    }
    // Any failure counts as not acquired, so errors other than a busy mutex also answer false.
    if (::pthread_mutex_trylock(&m_CSobj) != 0)
        return false;
    takeOwnership_();
    return true;
}

template <bool Checked>
void OwnedMutex<Checked>::unlock()
{
    if (!ownedByCaller_()) {
        Diagnose::AssertError e(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER(), "false", nullptr);
        e << kub::msgarg_ptr("m_pOwner", reinterpret_cast<const void*>(owner_()))
          << kub::msgarg_uint64("m_lockCount", static_cast<unsigned long long>(static_cast<long long>(m_lockCount)));
        kub::tThrow(e);
    }
    // After three locks the first two unlocks stop here with counts 2 and 1; the third goes on to
    // free the mutex.
    if (--m_lockCount > 0)
        return;
    // Both fields must be cleared before the POSIX unlock; afterwards the writes could erase the
    // identity of the next owner.
    setOwner_(0);
    m_lockCount = 0;
    const int rc = ::pthread_mutex_unlock(&m_CSobj);
    if (rc != 0)
        Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_UNLOCK(), "!rc", rc);
}

template <bool Checked>
void OwnedMutex<Checked>::detachFromCurrentContext()
{
    if (!ownedByCaller_() || m_lockCount != 1)
        Diagnose::AssertError::triggerAssert("m_pOwner == current && m_lockCount == 1", __FILE__, __LINE__);
    // The count stays 1, which attachToCurrentContext() checks. Until then lock() blocks in every
    // thread, the former owner included, and unlock() raises.
    setOwner_(DETACHED);
}

// The template's members are defined in this source, so both kinds are instantiated here for other
// sources to link against.
template class OwnedMutex<true>;
template class OwnedMutex<false>;

}  // namespace impl

void SystemMutex::attachToCurrentContext()
{
    if (owner_() != DETACHED || m_lockCount != 1)
        Diagnose::AssertError::triggerAssert("m_pOwner == (void*) -1 && m_lockCount == 1", __FILE__, __LINE__);
    setOwner_(::pthread_self());
}

void TimedSystemMutex::attachToCurrentContext()
{
    pthread_t old = owner_();
    if (old != DETACHED || m_lockCount != 1)
        Diagnose::AssertError::triggerAssert("old == (void*) -1 && m_lockCount == 1", __FILE__, __LINE__);
    const pthread_t self = ::pthread_self();
    // Two threads can both pass the test above, but only one swap succeeds. The loser's swap loads
    // the winner's identity into old, which the error then reports as owner.
    if (!__atomic_compare_exchange_n(&m_pOwner, &old, self, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
        Diagnose::AssertError e(__FILE__, __LINE__, "Concurrent attachToCurrentContext $(self) $(owner)", "false",
                                nullptr);
        e << kub::msgarg_ptr("self", reinterpret_cast<const void*>(self))
          << kub::msgarg_ptr("owner", reinterpret_cast<const void*>(old));
        kub::tThrow(e);
    }
}

bool TimedSystemMutex::timedWaitLock(uint64_t timeout)
{
    if (ownedByCaller_()) {
        ++m_lockCount;
        return false;
    }
    if (timeout == 0) {
        lock();
        return false;
    }
    const timespec deadline = impl::absoluteDeadline(timeout);
    const int rc = ::pthread_mutex_timedlock(&m_CSobj, &deadline);
    // True means not acquired, the reverse of tryLock(), so a caller must not unlock after it.
    if (rc == ETIMEDOUT)
        return true;
    if (rc != 0)
        Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_TIMEDLOCK(),
                                         "rc == ETIMEDOUT", rc);
    setOwner_(::pthread_self());
    m_lockCount = 1;
    return false;
}

}  // namespace Synchronization
