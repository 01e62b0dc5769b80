// Synchronization::SystemCondVariable: a POSIX condition variable used with
// the runtime's own SystemMutex.
//
// wait(mutex) and timedWait(mutex, timeoutMs) require the caller to hold the
// mutex, at any recursion depth. While the caller sleeps the mutex is free
// for others (its owner and count cleared, the POSIX mutex released once);
// on waking the caller owns it again with the same count. timeoutMs counts
// microseconds despite its name, 0 waits without limit, and the result is
// true when the time ran out. A missing ownership and every failing POSIX
// call raise Diagnose::AssertError, which ends the process.
#ifndef RUNTIME_SYNCHRONIZATION_SYSTEMCONDVARIABLE_H
#define RUNTIME_SYNCHRONIZATION_SYSTEMCONDVARIABLE_H

#include <pthread.h>
#include <stdint.h>

#include "runtime/Synchronization/SystemMutex.h"

namespace Synchronization {

class SystemCondVariable {
public:
    SystemCondVariable();
    ~SystemCondVariable();
    SystemCondVariable(const SystemCondVariable&) = delete;
    SystemCondVariable& operator=(const SystemCondVariable&) = delete;

    void signal();
    void broadcast();
    void wait(SystemMutex& mutex);
    bool timedWait(SystemMutex& mutex, uint64_t timeoutMs);

private:
    class HeldMutex;

    pthread_cond_t* cond_() { return reinterpret_cast<pthread_cond_t*>(m_CVobj); }

    union {
        char m_CVobj[48];
        void* m_Alignment;
    };
};

static_assert(sizeof(pthread_cond_t) == 48, "a POSIX condition variable fits the 48-byte storage");

}  // namespace Synchronization

#endif
