// Execution::Thread: an execution context that owns one POSIX thread.
//
// Derive, supply run(), and start(). The new thread makes the object its
// current context, waits at the start gate when started Suspended (until a
// resume), calls run() and ends in endThread. run() returning true gives the
// thread result 0; false gives what it left in its argument, (ThreadRC) -1
// when it left nothing. Any exception escaping run() ends the process with a
// crash report.
//
// Disposal (destroyObjectImpl, which calls the virtual destroy() and so
// destroyObject(), where a derived class may free the object) happens exactly
// once, by whichever side decides under m_lock:
//   - joinable: join() after the POSIX join; a failed join makes the object
//     detached (disposed then if the thread already stopped, else by it);
//   - Detached from the start, or forgotten before its end: the thread itself;
//   - forgotten after its end, or never started: forget() at once;
//   - never started: join() at once.
// After the decision only the disposing side touches the object. join on a
// detached thread or from the thread itself raises ERR_EXEC_THREAD_JOIN_ERR.
// Only an Initialized object starts; a Terminated one raises an assertion.
//
// The name keeps 31 characters ("unnamed-Thread" for null); the operating
// system's name (15 characters) is set only by the thread itself.
// Failing POSIX calls are traced on TRACE_BASIS and reported by the result.
#ifndef RUNTIME_EXECUTION_THREAD_H
#define RUNTIME_EXECUTION_THREAD_H

#include <pthread.h>
#include <stdint.h>

#include "runtime/Execution/Context.h"
#include "runtime/Synchronization/SystemMutex.h"
#include "runtime/Synchronization/SystemSemaphore.h"

namespace Execution {

class Thread : public Context {
public:
    typedef uint64_t ThreadID;
    typedef void* ThreadRC;

    static const int UNDEF_THREAD_PRIO = -1;

    enum CreationFlags { Normal = 0, Suspended = 1, Detached = 2, ProcessScope = 4 };

    explicit Thread(const char* name);

    ContextID getContextID() const override { return __atomic_load_n(&m_threadID, __ATOMIC_ACQUIRE); }
    ~Thread() override;
    void suspendForSynchronization(bool synchronized) override;
    bool timedSuspendForSynchronization(uint64_t timeoutMs, bool synchronized) override;
    void resumeForSynchronization(Context& sourceContext) override;
    void resumeForSynchronizationShared(Context& sourceContext) override;
    virtual bool run(ThreadRC& rc) = 0;
    virtual void destroyObject() {}
    virtual void destroy() { destroyObject(); }
    // A null name counts as "unnamed-Thread".
    virtual void setExecutionContextName(const char* name);

    // flags: a combination of CreationFlags.
    bool start(int flags);
    bool join(ThreadRC& rc);
    void forget();
    bool isAlive() const;

    // The POSIX entry; (ThreadRC) -1 for a null argument.
    static ThreadRC staticMain(void* arg);

    void initContext() { initializeExecutionContext(); }

    static ThreadID getCurrentThreadID();
    static uint64_t getSystemThreadID();
    // The caller's current context when it is a thread, else null.
    static Thread* selfPtr();
    static void doMilliSleep(uint64_t ms) { milliSleep(ms); }

protected:
    void endThread(ThreadRC returnCode);
    void destroyObjectImpl(bool deferred);
    void setThreadName();
    static ThreadRC staticMainImp(void** pptr);

private:
    static Thread* selfFast();
    // "Thread '<name>' <what>" and "Thread: <name> <what>[: <rc> (<text>)]".
    void traceQuoted_(int level, int line, const char* what) const;
    void traceCall_(int level, int line, const char* what, const int* rc) const;

    Synchronization::SystemMutex m_lock;
    pthread_t m_thrHnd;
    char m_threadName[32];
    bool m_stopped;
    bool m_startSuspended;
    bool m_isSuspended;
    uint32_t m_detached;
    // Read by start() while the new thread writes it: one atomic 64-bit word.
    alignas(8) ThreadID m_threadID;
    uint64_t m_pthreadID;
    Synchronization::SystemTimedSemaphore m_suspendSemaphore;
};

namespace impl {

// The POSIX calls of start, join and forget, replaceable for tests.
struct ThreadSeam {
    int (*attrInit)(pthread_attr_t* attr);
    int (*attrSetScope)(pthread_attr_t* attr, int scope);
    int (*attrSetDetachState)(pthread_attr_t* attr, int state);
    int (*create)(pthread_t* handle, const pthread_attr_t* attr, void* (*entry)(void*), void* arg);
    int (*attrDestroy)(pthread_attr_t* attr);
    int (*join)(pthread_t handle, void** result);
    int (*detach)(pthread_t handle);
};

// Installs seam; returns the previous one.
ThreadSeam setThreadSeam(const ThreadSeam& seam);

}  // namespace impl

}  // namespace Execution

#endif
