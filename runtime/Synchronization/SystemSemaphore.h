// Synchronization::SystemSemaphore and SystemTimedSemaphore: counting
// semaphores private to the process (unnamed POSIX semaphores).
//
// Both start with the low 32 bits of the count given. wait() sleeps until a
// unit is free; tryWait() takes one when free (true) and never sleeps;
// tryWait(count) takes all count units or none. Interrupted calls are
// repeated. The timed semaphore adds signal(count), isInUse() (no unit free)
// and timed waits: timeoutMs counts microseconds despite its name, 0 waits
// without limit, and the result is true when the time ran out.
// timedWait(timeoutMs, count) takes all count units against one deadline or,
// timing out, gives back what it took.
//
// Every other failure of a POSIX call raises Diagnose::AssertError
// (ERR_SYS_SEM_INIT, _WAIT, _SIGNAL or _DESTROY with the system error), which
// ends the process. The destructor posts and retries while the semaphore is
// busy. Both classes have the same storage, so one may be built over the other.
#ifndef RUNTIME_SYNCHRONIZATION_SYSTEMSEMAPHORE_H
#define RUNTIME_SYNCHRONIZATION_SYSTEMSEMAPHORE_H

#include <semaphore.h>
#include <stdint.h>

namespace Synchronization {

namespace impl {

class SemaphoreBase {
public:
    SemaphoreBase(const SemaphoreBase&) = delete;
    SemaphoreBase& operator=(const SemaphoreBase&) = delete;

    void wait();
    bool tryWait();
    bool tryWait(uint64_t count);
    void signal();

protected:
    explicit SemaphoreBase(uint64_t count);
    ~SemaphoreBase();

    sem_t* sem_() { return reinterpret_cast<sem_t*>(m_SemSpace); }

    union {
        char m_SemSpace[16];
        void* m_Alignment;
    };
};

}  // namespace impl

class SystemSemaphore : public impl::SemaphoreBase {
public:
    explicit SystemSemaphore(uint64_t count) : SemaphoreBase(count) {}
};

class SystemTimedSemaphore : public impl::SemaphoreBase {
public:
    explicit SystemTimedSemaphore(uint64_t count) : SemaphoreBase(count) {}

    using SemaphoreBase::signal;
    void signal(uint64_t count);
    bool timedWait(uint64_t timeoutMs);
    bool timedWait(uint64_t timeoutMs, uint64_t count);
    bool isInUse() const volatile;
};

static_assert(sizeof(sem_t) == 16, "a POSIX semaphore fits the 16-byte storage");
static_assert(sizeof(SystemSemaphore) == 16 && sizeof(SystemTimedSemaphore) == 16, "the same storage");

}  // namespace Synchronization

#endif
