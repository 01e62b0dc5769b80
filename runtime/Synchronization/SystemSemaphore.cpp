/*
 * Wraps an unnamed POSIX semaphore, turning its errno results into repeats, plain answers or
 * raised errors. Requests for several units are built from single-unit operations, so they are not
 * atomic: units are collected one by one and posted back if the request cannot be completed. Other
 * threads can therefore see a lower count for a moment.
 */
#include "runtime/Synchronization/SystemSemaphore.h"

#include <errno.h>
#include <string.h>

#include "runtime/Diagnose/SystemError.h"
#include "runtime/Synchronization/Deadline.h"
#include "runtime/impl/RaiseSystemError.h"
#include "runtime/impl/RuntimeErrors.h"

namespace Synchronization {

namespace {

[[noreturn]] void raiseErrno(int line, const kub::error_code& error)
{
    Diagnose::impl::raiseSystemError(__FILE__, line, error, "0", Diagnose::getSystemError());
}

}  // namespace

namespace impl {

SemaphoreBase::SemaphoreBase(uint64_t count)
{
    ::memset(m_SemSpace, 0, sizeof m_SemSpace);
    if (::sem_init(sem_(), 0, unsigned(count)) != 0)
        raiseErrno(__LINE__, Synchronization__ERR_SYS_SEM_INIT());
}

SemaphoreBase::~SemaphoreBase()
{
    while (::sem_destroy(sem_()) != 0) {
        // Only a busy semaphore is posted and tried again; any other error, or a failing post, is
        // raised.
        if (errno != EBUSY || ::sem_post(sem_()) != 0)
            raiseErrno(__LINE__, Synchronization__ERR_SYS_SEM_DESTROY());
    }
}

void SemaphoreBase::wait()
{
    while (::sem_wait(sem_()) != 0) {
        if (errno != EINTR)
            raiseErrno(__LINE__, Synchronization__ERR_SYS_SEM_WAIT());
    }
}

bool SemaphoreBase::tryWait()
{
    for (;;) {
        if (::sem_trywait(sem_()) == 0)
            return true;
        if (errno == EAGAIN)
            return false;
        if (errno != EINTR)
            raiseErrno(__LINE__, Synchronization__ERR_SYS_SEM_WAIT());
    }
}

bool SemaphoreBase::tryWait(uint64_t count)
{
    for (uint64_t taken = 0; taken < count; ++taken) {
        if (!tryWait()) {
            // Gives back exactly what was taken: if the third of 3 units is missing, taken is 2
            // and signal() runs twice.
            while (taken-- > 0)
                signal();
            return false;
        }
    }
    return true;
}

void SemaphoreBase::signal()
{
    if (::sem_post(sem_()) != 0)
        raiseErrno(__LINE__, Synchronization__ERR_SYS_SEM_SIGNAL());
}

}  // namespace impl

void SystemTimedSemaphore::signal(uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        signal();
}

bool SystemTimedSemaphore::isInUse() const volatile
{
    SystemTimedSemaphore& self = const_cast<SystemTimedSemaphore&>(*this);
    // The test takes a unit and returns it at once, so a tryWait() in another thread can fail in
    // between. The answer may be outdated when the caller reads it.
    if (!self.tryWait())
        return true;
    self.signal();
    return false;
}

bool SystemTimedSemaphore::timedWait(uint64_t timeoutMs) { return timedWait(timeoutMs, 1); }

bool SystemTimedSemaphore::timedWait(uint64_t timeoutMs, uint64_t count)
{
    if (timeoutMs == 0) {
        // Units already taken stay held while this waits for the rest.
        for (uint64_t i = 0; i < count; ++i)
            wait();
        return false;
    }
    const timespec deadline = impl::absoluteDeadline(timeoutMs);
    uint64_t taken = 0;
    while (taken < count) {
        // POSIX takes a free unit even when the deadline has passed, so a late call can still
        // succeed. The absolute deadline keeps interruptions from extending the wait.
        if (::sem_timedwait(sem_(), &deadline) == 0) {
            ++taken;
            continue;
        }
        if (errno == ETIMEDOUT) {
            // taken counts only successful waits, so the semaphore gets back what this call
            // removed.
            signal(taken);
            return true;
        }
        if (errno != EINTR)
            raiseErrno(__LINE__, Synchronization__ERR_SYS_SEM_WAIT());
    }
    return false;
}

}  // namespace Synchronization
