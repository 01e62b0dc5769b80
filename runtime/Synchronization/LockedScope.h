// Synchronization::LockedScope: holds a mutex for the life of a scope.
//
// The constructor locks, the destructor unlocks unless unlock() released the
// mutex early. With Check true the scope is critical: an exception that
// starts unwinding while the scope is held is reported through the template
// library's uncaught-exception check when the scope ends.
#ifndef RUNTIME_SYNCHRONIZATION_LOCKEDSCOPE_H
#define RUNTIME_SYNCHRONIZATION_LOCKEDSCOPE_H

#include "kub/exception"
#include "runtime/Synchronization/SystemMutex.h"

namespace Execution {
class Context;
}  // namespace Execution

namespace Synchronization {

template <class Mutex, bool Check>
class LockedScope {
public:
    explicit LockedScope(Mutex& mutex) : m_pLock(&mutex), m_pContext(nullptr)
    {
        m_ExceptionChecker.save_state();
        mutex.lock();
    }

    ~LockedScope()
    {
        if (m_pLock != nullptr) {
            m_ExceptionChecker.check_state();
            m_pLock->unlock();
        }
    }

    LockedScope(const LockedScope&) = delete;
    LockedScope& operator=(const LockedScope&) = delete;

    void unlock()
    {
        Mutex* lock = m_pLock;
        m_pLock = nullptr;
        if (lock != nullptr)
            lock->unlock();
    }

private:
    Mutex* m_pLock;
    Execution::Context* m_pContext;
    kub::exception_scope_helper<Check> m_ExceptionChecker;
};

typedef LockedScope<SystemMutex, true> SystemMutexScope;

}  // namespace Synchronization

#endif
