// Execution contexts: the runtime's handle on one flow of execution (name,
// type, state) with the operations by which synchronisation objects suspend
// and resume it.
//
// Every thread that uses the runtime has a current context, kept in the
// thread-local TLSInstance (null: none yet; all ones: being created or
// destroyed, and any use then crashes with "accessing a destroyed
// Execution::Context"). self() gives the current context, creating a system
// context for a thread that has none. System contexts come from a free list
// (last in, first out), else from four static slots, else from the adaptor
// allocator; they are never freed, and a thread that ends gives its context
// back to the free list through a thread-specific key's destructor.
// initializeExecutionContext makes a Starting context current, unless its
// parent is the current context or that one's parent; a current system
// context it replaces goes back to the free list. Destroying the current
// context leaves the thread without one.
//
// States are compared by identity. ContextStateScope sets a state for a
// scope on the calling thread's current context. milliSleep(ms) sleeps
// ms * 1000 microseconds taken in 32 bits (ms below 4,294,968).
#ifndef RUNTIME_EXECUTION_CONTEXT_H
#define RUNTIME_EXECUTION_CONTEXT_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "kub/exception"
#include "kub/memory"
#include "runtime/Container/SafePointer.h"
#include "runtime/Synchronization/SystemMutex.h"
#include "runtime/Synchronization/SystemSemaphore.h"

namespace Execution {

class ContextState {
public:
    const char* getStateName() const { return m_Name; }

    static const ContextState Unknown;
    static const ContextState Initialized;
    static const ContextState Starting;
    static const ContextState Running;
    static const ContextState Suspended;
    static const ContextState Terminating;
    static const ContextState Terminated;
    static const ContextState NetworkRead;
    static const ContextState NetworkWrite;
    static const ContextState NetworkConnect;

    const char* m_Name;
};

class Context;

namespace impl {

// The current context of the calling thread (see the header comment).
extern thread_local Context* TLSInstance;
Context* const CONTEXT_IN_TRANSITION = reinterpret_cast<Context*>(~uintptr_t(0));

class ContextTLSresetter {
protected:
    ContextTLSresetter() : m_ClearExecutionContextInDestructor(false) {}

    bool m_ClearExecutionContextInDestructor;
};

}  // namespace impl

class Context : private kub::non_copyable, protected impl::ContextTLSresetter {
public:
    typedef uint64_t ContextID;
    enum ContextType { Context_Unknown = 0, Context_Thread = 1, Context_Task = 2 };
    enum { UNKNOWNEXCEPTION_TRACESIZE = 32, RECENT_EXCEPTION_SIZE = 5 };

    struct RecentException {
        kub::auto_object<kub::exception> m_Exc;
        uint64_t m_Timestamp;
    };

    Context(const char* name, ContextType type);

    virtual ContextID getContextID() const = 0;
    virtual void enterWait(void*) {}
    virtual void returnFromWait() {}
    virtual ~Context();
    virtual void destroySystemContext() {}
    virtual void resetSystemContext(const char* name, ContextType type);
    virtual void suspendForSynchronization(bool synchronized) = 0;
    virtual bool timedSuspendForSynchronization(uint64_t timeoutMs, bool synchronized) = 0;
    virtual void resumeForSynchronization(Context& sourceContext) = 0;
    virtual void resumeForSynchronizationShared(Context& sourceContext) = 0;
    virtual void rescheduleForSynchronization() {}

    // The calling thread's current context (its link), made when missing.
    static Context& self();
    // The context in TLSInstance itself, or null; crashes while in transition.
    static Context* selfNoCreate();

    const char* getExecutionContextName() const { return m_pTempName; }
    ContextType getType() const { return m_type; }
    const ContextState& getState() const { return *__atomic_load_n(&m_pState, __ATOMIC_ACQUIRE); }
    void setState(const ContextState& state) { __atomic_store_n(&m_pState, &state, __ATOMIC_RELEASE); }
    bool casState(const ContextState& expected, const ContextState& desired);
    Context* getLink() const { return m_pLink; }
    Context* getParent() const { return m_pParent; }
    void setLink(Context* link) { m_pLink = link; }
    void setParent(Context* parent) { m_pParent = parent; }
    bool isCurrentExecutionContext() const;

    bool prepareExecutionContext() { return true; }
    void contextTerminates() {}

    // A system context goes back to the free list and context becomes null;
    // any other context is left alone.
    static void recycleSystemContext(Context*& context);

    [[noreturn]] static void crashOnInvalidContext();

protected:
    explicit Context(ContextType type);

    void setExecutionContextName(const char* name) { m_pTempName = name; }
    void initializeExecutionContext();

private:
    static Context* createSelf();

    ContextType m_type;
    Context* m_pLink;
    Context* m_pParent;
    const ContextState* m_pState;
    size_t m_unknownExceptionTraceSize;
    void* m_unknownExceptionTrace[UNKNOWNEXCEPTION_TRACESIZE];
    void* m_pUnknownExceptionAddr;
    void* m_pUnknownExceptionTypeInfo;
    RecentException m_recentException[RECENT_EXCEPTION_SIZE];
    Container::SafePointerHolder<RecentException> m_recentExceptionSafePointer[RECENT_EXCEPTION_SIZE];
    bool m_recentExceptionActive;
    size_t m_recentExceptionIndex;
    const char* m_pTempName;
};

namespace impl {

class SystemContext : public Context {
public:
    typedef uint64_t ThreadID;

    // A system context bound to the calling thread.
    static SystemContext* allocate();
    static void destroyCallback(void* context);
    static void initializeDestructor();
    static Synchronization::SystemMutex& getFreelistMutex();
    static void initialize() {}

    ContextID getContextID() const override { return m_SysContextID; }
    void destroySystemContext() override;
    void resetSystemContext(const char* name, ContextType type) override;
    void suspendForSynchronization(bool synchronized) override;
    bool timedSuspendForSynchronization(uint64_t timeoutMs, bool synchronized) override;
    void resumeForSynchronization(Context& sourceContext) override;
    void resumeForSynchronizationShared(Context& sourceContext) override;

    ~SystemContext() override {}

    static SystemContext* s_pFreelist;
    static pthread_key_t s_DestructorTLS;
    static unsigned s_ContextIndex;

private:
    SystemContext();

    SystemContext* m_pNextInFreelist;
    Synchronization::SystemTimedSemaphore m_lockSemaphore;
    pthread_t m_hThread;
    ContextID m_SysContextID;
    ThreadID m_threadID;
};

}  // namespace impl

class ContextStateScope {
public:
    ContextStateScope(Context& context, const ContextState& state, bool enabled = true);
    ~ContextStateScope();
    ContextStateScope(const ContextStateScope&) = delete;
    ContextStateScope& operator=(const ContextStateScope&) = delete;

private:
    Context& m_Context;
    const ContextState& m_OldState;
    bool m_enabled;
};

void milliSleep(uint64_t ms) noexcept;

namespace impl {

// The resume of a context suspended on its semaphore: what the resumer wrote
// before is visible to the resumed one.
inline void resumeOnSemaphore(Synchronization::SystemTimedSemaphore& semaphore)
{
    __atomic_thread_fence(__ATOMIC_RELEASE);
    semaphore.signal();
}

}  // namespace impl

}  // namespace Execution

#endif
