/*
 * Lets a thread sleep on a POSIX condition variable while it holds the runtime's recursive mutex.
 * That mutex keeps an owner and a count beside the POSIX lock, so both waits go through HeldMutex.
 * Its constructor checks the ownership, release() clears owner and count just before the POSIX
 * wait frees the lock, and retake() restores them once the wait has locked it again.
 */
#include "runtime/Synchronization/SystemCondVariable.h"

#include <errno.h>
#include <string.h>

#include "runtime/Diagnose/AssertError.h"
#include "runtime/Synchronization/Deadline.h"
#include "runtime/impl/RaiseSystemError.h"
#include "runtime/impl/RuntimeErrors.h"

namespace Synchronization {

namespace {

void checkRc(int rc, int line, const kub::error_code& error)
{
    if (rc != 0)
        Diagnose::impl::raiseSystemError(__FILE__, line, error, "!rc", rc);
}

}  // namespace

// The recursion the caller holds, given up for the sleep and taken back after.
class SystemCondVariable::HeldMutex {
public:
    explicit HeldMutex(SystemMutex& mutex) : m_Mutex(mutex), m_Count(0)
    {
        if (m_Mutex.m_lockCount == 0 || m_Mutex.owner_() != ::pthread_self())
            Diagnose::AssertError::triggerAssert(
                "mutex.m_lockCount != 0 && mutex.m_pOwner == ((void*) pthread_self())", __FILE__, __LINE__);
    }

    void release()
    {
        // This runs with the POSIX mutex still locked. The next thread to get it must find owner
        // and count at 0, or its own check in takeOwnership_() asserts. A caller at depth 3 leaves
        // 3 in m_Count and is back at 3 after retake().
        m_Count = m_Mutex.m_lockCount;
        m_Mutex.m_lockCount = 0;
        m_Mutex.setOwner_(0);
    }

    void retake()
    {
        // The POSIX wait returns with the mutex locked, and a thread that held it meanwhile
        // cleared both fields before its last unlock.
        if (m_Mutex.m_lockCount != 0 || m_Mutex.owner_() != 0)
            Diagnose::AssertError::triggerAssert("mutex.m_lockCount == 0 && mutex.m_pOwner == __null", __FILE__,
                                                 __LINE__);
        m_Mutex.setOwner_(::pthread_self());
        m_Mutex.m_lockCount = m_Count;
    }

    pthread_mutex_t* posix() { return &m_Mutex.m_CSobj; }

private:
    SystemMutex& m_Mutex;
    int m_Count;
};

SystemCondVariable::SystemCondVariable()
{
    ::memset(m_CVobj, 0, sizeof m_CVobj);
    checkRc(::pthread_cond_init(cond_(), nullptr), __LINE__, Synchronization__ERR_SYS_CONDVAR_INIT());
}

SystemCondVariable::~SystemCondVariable()
{
    checkRc(::pthread_cond_destroy(cond_()), __LINE__, Synchronization__ERR_SYS_CONDVAR_DESTROY());
}

void SystemCondVariable::signal()
{
    checkRc(::pthread_cond_signal(cond_()), __LINE__, Synchronization__ERR_SYS_CONDVAR_SIGNAL());
}

void SystemCondVariable::broadcast()
{
    checkRc(::pthread_cond_broadcast(cond_()), __LINE__, Synchronization__ERR_SYS_CONDVAR_SIGNAL());
}

void SystemCondVariable::wait(SystemMutex& mutex)
{
    HeldMutex held(mutex);
    held.release();
    const int rc = ::pthread_cond_wait(cond_(), held.posix());
    checkRc(rc, __LINE__, Synchronization__ERR_SYS_CONDVAR_WAIT());
    held.retake();
}

bool SystemCondVariable::timedWait(SystemMutex& mutex, uint64_t timeoutMs)
{
    HeldMutex held(mutex);
    if (timeoutMs == 0) {
        wait(mutex);
        return false;
    }
    // Computed once, so a wait repeated after EINTR keeps the same end time.
    const timespec deadline = impl::absoluteDeadline(timeoutMs);
    for (;;) {
        held.release();
        const int rc = ::pthread_cond_timedwait(cond_(), held.posix(), &deadline);
        held.retake();
        // A return of false means only that the time did not run out; the caller must test its own
        // condition again.
        if (rc == 0 || rc == EAGAIN)
            return false;
        if (rc == ETIMEDOUT)
            return true;
        if (rc != EINTR)
            Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization__ERR_SYS_CONDVAR_WAIT(), "0", rc);
    }
}

}  // namespace Synchronization
