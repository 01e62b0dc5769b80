/*
 * Runs an object's run() on a POSIX thread and settles which side disposes of the object
 * afterwards. start() creates the thread and waits until staticMainImp has published the kernel
 * thread id; staticMainImp makes the object current, passes the optional gate, calls run() and
 * ends in endThread. m_detached and m_stopped are the marks by which endThread, forget and a
 * failed join agree under m_lock: the side that finds the other's mark calls destroyObjectImpl.
 * m_thrHnd is non-zero while there is a thread to join or detach, and must be zero again before
 * destruction.
 */
#include "runtime/Execution/Thread.h"

#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>

#include "kub/ext/message_argument"
#include "kub/new"
#include "runtime/Diagnose/AssertError.h"
#include "runtime/Diagnose/SystemError.h"
#include "runtime/Diagnose/TraceStream.h"
#include "runtime/Execution/Yield.h"
#include "runtime/Synchronization/LockedScope.h"
#include "runtime/impl/Crash.h"
#include "runtime/impl/RuntimeErrors.h"

namespace Execution {

namespace impl {

namespace {

ThreadSeam s_seam = {::pthread_attr_init, ::pthread_attr_setscope, ::pthread_attr_setdetachstate,
                     ::pthread_create,    ::pthread_attr_destroy,  ::pthread_join,
                     ::pthread_detach};

}  // namespace

// The table is copied without a lock, so a swap must not overlap a start, join or forget on
// another thread.
ThreadSeam setThreadSeam(const ThreadSeam& seam)
{
    const ThreadSeam old = s_seam;
    s_seam = seam;
    return old;
}

}  // namespace impl

using impl::s_seam;

namespace {

const char* const UNNAMED = "unnamed-Thread";
// Has to match the size of m_threadName in the class, since strncpy writes this many bytes into
// it.
const size_t NAME_SIZE = 32;

static_assert(SYS_gettid == 224, "the kernel thread id comes from system call 224");

void assertThat(bool ok, const char* condition, int line)
{
    if (!ok)
        Diagnose::AssertError::triggerAssert(condition, __FILE__, line);
}

[[noreturn]] void raiseJoinError(int line, const char* condition, const char* reason)
{
    Diagnose::AssertError e(__FILE__, line, Execution__ERR_EXEC_THREAD_JOIN_ERR(), condition, nullptr);
    e << kub::msgarg_text("reason", reason);
    kub::tThrow(e);
}

[[noreturn]] void raiseAlreadyDetached(int line, const char* name)
{
    Diagnose::AssertError e(__FILE__, line, "Thread $name$ was already detached, probably parallel forget calls", "rc",
                            nullptr);
    e << kub::msgarg_text("name", name);
    kub::tThrow(e);
}

void* threadEntry(void* arg) { return Thread::staticMain(arg); }

}  // namespace

// The base gets no name at first because the text lives in m_threadName, which is constructed
// after it. That buffer starts zero-filled, so the comparison in setExecutionContextName reads a
// valid empty string.
Thread::Thread(const char* name)
    : Context(nullptr, Context_Thread), m_thrHnd(0), m_threadName(), m_stopped(false), m_startSuspended(false),
      m_isSuspended(false), m_detached(0), m_threadID(0), m_pthreadID(0), m_suspendSemaphore(0)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(Thread, m_threadID) % 8 == 0, "64-bit atomic word must be 8-aligned");
#pragma GCC diagnostic pop
    static_assert(alignof(Thread) == 8, "64-bit atomic word must be 8-aligned");
    setExecutionContextName(name);
}

Thread::~Thread()
{
    // destroyObjectImpl clears the handle before it calls destroy(), and an object that was never
    // started has none. A non-zero value therefore means destruction outside the disposal
    // protocol.
    const pthread_t handle = __atomic_load_n(&m_thrHnd, __ATOMIC_ACQUIRE);
    if (handle != 0) {
        Diagnose::AssertError e(__FILE__, __LINE__, "Thread handle is not null $(hnd)", "m_thrHnd == 0", nullptr);
        e << kub::msgarg_ptr("hnd", reinterpret_cast<const void*>(handle));
        kub::tThrow(e);
    }
    contextTerminates();
}

// Copies the text into the object, so the caller's string need not outlive the call; the base
// keeps only a pointer to that copy.
void Thread::setExecutionContextName(const char* name)
{
    if (name == nullptr)
        name = UNNAMED;
    if (::strncmp(name, m_threadName, NAME_SIZE) != 0) {
        ::strncpy(m_threadName, name, NAME_SIZE);
        // strncpy adds no terminator when the source fills the buffer. A 40-character name fills
        // all 32 bytes, and this overwrites the last one, leaving 31 characters.
        m_threadName[NAME_SIZE - 1] = '\0';
    }
    Context::setExecutionContextName(m_threadName);
}

void Thread::setThreadName()
{
    // prctl names the calling thread, not this object's, so without the test a creator would
    // rename itself.
    if (isCurrentExecutionContext())
        ::prctl(PR_SET_NAME, m_threadName, 0, 0, 0);
}

// --- tracing --------------------------------------------------------------------------

void Thread::traceQuoted_(int level, int line, const char* what) const
{
    Diagnose::TraceStream trace(Diagnose::TRACE_BASIS, Diagnose::TraceLevel(level), __FILE__, line);
    trace << "Thread '" << m_threadName << "' " << what;
}

void Thread::traceCall_(int level, int line, const char* what, const int* rc) const
{
    Diagnose::TraceStream trace(Diagnose::TRACE_BASIS, Diagnose::TraceLevel(level), __FILE__, line);
    trace << "Thread: " << m_threadName << " " << what;
    if (rc != nullptr)
        trace << ": " << kub::msgarg_sysrc(*rc);
}

// --- start and the thread's own path ----------------------------------------------------

bool Thread::start(int flags)
{
    if (__atomic_load_n(&m_thrHnd, __ATOMIC_ACQUIRE) != 0) {
        traceQuoted_(Diagnose::Trace_Error, __LINE__, "already running");
        return false;
    }
    if (!prepareExecutionContext()) {
        traceQuoted_(Diagnose::Trace_Error, __LINE__, "cannot prepare context for execution");
        return false;
    }
    // All of these are set before the thread is created, because it reads them without further
    // handshake. For example, flags 3 (Suspended and Detached) closes the start gate and sets
    // m_detached to 1.
    m_startSuspended = (flags & Suspended) != 0;
    m_isSuspended = m_startSuspended;
    __atomic_store_n(&m_detached, (flags & Detached) ? 1u : 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m_stopped, false, __ATOMIC_SEQ_CST);

    const ContextState& state = getState();
    if (&state == &ContextState::Suspended)
        return false;
    if (&state != &ContextState::Initialized) {
        Diagnose::AssertError e(__FILE__, __LINE__, "Context state should be initialized or terminated but is $state$.",
                                "state == ContextState::Initialized", nullptr);
        e << kub::msgarg_text("state", state.getStateName());
        kub::tThrow(e);
    }
    // Every failure below leaves the object Terminated, so a failed start cannot be repeated: the
    // next call would raise the state error above.
    setState(ContextState::Starting);

    pthread_attr_t attr;
    int rc = s_seam.attrInit(&attr);
    if (rc != 0) {
        setState(ContextState::Terminated);
        traceCall_(Diagnose::Trace_Error, __LINE__, "creation error", &rc);
        return false;
    }
    if (flags & ProcessScope) {
        rc = s_seam.attrSetScope(&attr, PTHREAD_SCOPE_PROCESS);
        if (rc != 0)
            traceCall_(Diagnose::Trace_Warning, __LINE__, "pthread_attr_setscope error", &rc);
    }
    if (flags & Detached) {
        // Unlike the scope, this setting is essential. m_detached is already 1, so endThread would
        // dispose of the object and join would refuse it; a thread created joinable would then
        // never be released.
        rc = s_seam.attrSetDetachState(&attr, PTHREAD_CREATE_DETACHED);
        if (rc != 0) {
            s_seam.attrDestroy(&attr);
            setState(ContextState::Terminated);
            traceCall_(Diagnose::Trace_Warning, __LINE__, "cannot set detached state", &rc);
            return false;
        }
        __atomic_store_n(&m_detached, 1u, __ATOMIC_SEQ_CST);
    }

    // Held until this side is done with the object: a detached thread may
    // dispose of it as soon as it gets the lock after run().
    Synchronization::SystemMutexScope lock(m_lock);
    // Cleared before the creation, so that the wait loop below can only be ended by the new
    // thread's own id.
    __atomic_store_n(&m_threadID, ThreadID(0), __ATOMIC_SEQ_CST);
    m_pthreadID = 0;
    // Straight into m_thrHnd: the handle is stored before the new thread
    // runs, so run() already sees it.
    rc = s_seam.create(&m_thrHnd, &attr, threadEntry, this);
    if (rc != 0) {
        // POSIX leaves the handle undefined when the creation fails. Zero makes a later join treat
        // the object as never started and dispose of it at once.
        __atomic_store_n(&m_thrHnd, pthread_t(0), __ATOMIC_RELEASE);
        s_seam.attrDestroy(&attr);
        setState(ContextState::Terminated);
        traceCall_(Diagnose::Trace_Error, __LINE__, "thread creation error", &rc);
        return false;
    }
    rc = s_seam.attrDestroy(&attr);
    if (rc != 0)
        traceCall_(Diagnose::Trace_Warning, __LINE__, "attr_destroy error", &rc);
    // Once the id is visible, m_pthreadID is too, as the thread stores it first. Waiting with
    // m_lock held cannot deadlock here, because the thread publishes its id before it first takes
    // that lock.
    while (__atomic_load_n(&m_threadID, __ATOMIC_ACQUIRE) == 0)
        Execution::yield();
    setThreadName();
    return true;
}

Thread::ThreadRC Thread::staticMain(void* arg)
{
    if (arg == nullptr)
        return reinterpret_cast<ThreadRC>(-1);
    return staticMainImp(&arg);
}

Thread::ThreadRC Thread::staticMainImp(void** pptr)
{
    ThreadRC returnCode = reinterpret_cast<ThreadRC>(-1);
    Thread* pThis = static_cast<Thread*>(*pptr);
    // The creator may read m_pthreadID once m_threadID is set.
    pThis->m_pthreadID = getSystemThreadID();
    __atomic_store_n(&pThis->m_threadID, getCurrentThreadID(), __ATOMIC_RELEASE);
    pThis->setThreadName();
    try {
        // Read directly rather than through self(), which would create a system context for this
        // new thread and make the check below fail.
        Context* me = impl::TLSInstance;
        const ContextState* prevState = &pThis->getState();
        if (me == impl::CONTEXT_IN_TRANSITION)
            crashOnInvalidContext();
        if (me != nullptr || (prevState != &ContextState::Starting && prevState != &ContextState::Suspended)) {
            Diagnose::AssertError e(
                __FILE__, __LINE__, "Context self should be NULL but is $self$ for thread $thread$ state: $state$ ",
                "me == NULL && (prevState == &ContextState::Starting || prevState == &ContextState::Suspended)",
                nullptr);
            e << kub::msgarg_ptr("self", me) << kub::msgarg_ptr("thread", pThis)
              << kub::msgarg_text("state", prevState->getStateName());
            kub::tThrow(e);
        }
        impl::TLSInstance = pThis;
        pThis->initializeExecutionContext();
        pThis->setThreadName();
        // The gate uses the same semaphore as the synchronisation calls, so
        // resumeForSynchronization opens it. The object is already the current context by now, but
        // its state is not yet moved to Running.
        if (pThis->m_startSuspended) {
            pThis->m_suspendSemaphore.wait();
            pThis->m_isSuspended = false;
        }
        assertThat(pThis->isCurrentExecutionContext(), "pThis->isCurrentExecutionContext() == true", __LINE__);
        pThis->casState(ContextState::Starting, ContextState::Running);
        if (pThis->run(returnCode))
            returnCode = nullptr;
        {
            // start() holds this lock until it returns, so even a very short run() cannot reach
            // disposal while the creator still uses the object.
            Synchronization::SystemMutexScope lock(pThis->m_lock);
            pThis->setState(ContextState::Terminating);
        }
        // The object may be gone after this call, so only the local returnCode is used from here
        // on.
        pThis->endThread(returnCode);
        return returnCode;
    } catch (const kub::bad_alloc& e) {
        kub::uncaught_exception_check(true);
        Basis::crashImpl(__FILE__, __LINE__, "Unhandled bad_alloc", e);
    } catch (const kub::exception& e) {
        kub::uncaught_exception_check(true);
        Basis::crashImpl(__FILE__, __LINE__, e);
    } catch (const std::exception& e) {
        kub::uncaught_exception_check(true);
        Basis::crashImpl(__FILE__, __LINE__, e);
    } catch (...) {
        kub::uncaught_exception_check(true);
        Basis::crashImpl(__FILE__, __LINE__, "Unhandled unknown exception");
    }
}

// Decides under the lock who disposes. With m_detached 1 the thread does it itself; with 0 it
// leaves m_stopped set, and a later join or forget takes over. The disposal comes after the scope
// closes, because m_lock is part of the object being disposed of.
void Thread::endThread(ThreadRC)
{
    bool disposeHere;
    {
        Synchronization::SystemMutexScope lock(m_lock);
        disposeHere = __atomic_load_n(&m_detached, __ATOMIC_SEQ_CST) == 1;
        if (!disposeHere)
            __atomic_store_n(&m_stopped, true, __ATOMIC_SEQ_CST);
        // Inside the lock: once it is released the other side may dispose.
        setState(ContextState::Terminated);
    }
    if (disposeHere)
        destroyObjectImpl(true);
}

// deferred is true when the ending thread disposes of its own object, which is allowed only once
// it is detached.
void Thread::destroyObjectImpl(bool deferred)
{
    assertThat(!deferred || __atomic_load_n(&m_detached, __ATOMIC_SEQ_CST) == 1, "!deferred || m_detached == 1",
               __LINE__);
    // The destructor insists on a zero handle, so it is cleared before destroy(), which may free
    // the object; nothing may touch the members after that.
    __atomic_store_n(&m_thrHnd, pthread_t(0), __ATOMIC_RELEASE);
    destroy();
}

// --- the creator's side -------------------------------------------------------------------

bool Thread::join(ThreadRC& rc)
{
    rc = nullptr;
    const pthread_t handle = __atomic_load_n(&m_thrHnd, __ATOMIC_ACQUIRE);
    // Covers an object that was never started as well as one whose creation failed; the caller
    // gets true and a null result, and the object is disposed of.
    if (handle == 0) {
        destroyObjectImpl(false);
        return true;
    }
    if (__atomic_load_n(&m_detached, __ATOMIC_SEQ_CST) != 0)
        raiseJoinError(__LINE__, "m_detached == 0", "thread is detached");
    // A thread that joins itself would wait for its own end. The kernel ids are compared, not the
    // POSIX handles.
    if (getCurrentThreadID() == __atomic_load_n(&m_threadID, __ATOMIC_ACQUIRE))
        raiseJoinError(__LINE__, "getCurrentThreadID() != m_threadID", "possible deadlock");

    int err = s_seam.join(handle, &rc);
    if (err == 0) {
        __atomic_store_n(&m_thrHnd, pthread_t(0), __ATOMIC_RELEASE);
        destroyObjectImpl(false);
        return true;
    }
    traceCall_(Diagnose::Trace_Error, __LINE__, "pthread_join error", &err);
    traceCall_(Diagnose::Trace_Error, __LINE__, "error terminating thread - make it detached", nullptr);
    __atomic_store_n(&m_thrHnd, pthread_t(0), __ATOMIC_RELEASE);
    bool stopped;
    {
        Synchronization::SystemMutexScope lock(m_lock);
        uint32_t expected = 0;
        // Hands the object over as forget does. If the thread has already passed endThread,
        // stopped is true and the object is disposed of below; otherwise endThread will find
        // m_detached at 1 and do it. A concurrent forget that set the mark first makes the
        // exchange fail, which raises the error.
        if (!__atomic_compare_exchange_n(&m_detached, &expected, 1u, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            raiseAlreadyDetached(__LINE__, getExecutionContextName());
        stopped = __atomic_load_n(&m_stopped, __ATOMIC_SEQ_CST);
    }
    if (stopped)
        destroyObjectImpl(false);
    return false;
}

void Thread::forget()
{
    if (__atomic_load_n(&m_detached, __ATOMIC_SEQ_CST) != 0)
        return;
    bool disposeNow;
    {
        Synchronization::SystemMutexScope lock(m_lock);
        uint32_t expected = 0;
        if (!__atomic_compare_exchange_n(&m_detached, &expected, 1u, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            raiseAlreadyDetached(__LINE__, getExecutionContextName());
        // endThread sets m_stopped under the same lock, so exactly one side sees the other's mark.
        // Liveness is asked before the detach, since the handle of a detached thread may not be
        // used once that thread has ended.
        disposeNow = __atomic_load_n(&m_stopped, __ATOMIC_SEQ_CST) || !isAlive();
        const pthread_t handle = __atomic_load_n(&m_thrHnd, __ATOMIC_ACQUIRE);
        // Nothing to detach for an object that was never started.
        if (handle != 0) {
            int rc = s_seam.detach(handle);
            if (rc != 0)
                traceCall_(Diagnose::Trace_Error, __LINE__, "pthread_detach error", &rc);
        }
    }
    if (disposeNow)
        destroyObjectImpl(false);
}

bool Thread::isAlive() const
{
    const pthread_t handle = __atomic_load_n(&m_thrHnd, __ATOMIC_ACQUIRE);
    // Signal 0 delivers nothing and only checks the handle. A thread that has ended but is not yet
    // joined can still pass this test, hence the look at m_stopped as well.
    if (handle == 0 || ::pthread_kill(handle, 0) != 0)
        return false;
    return !__atomic_load_n(&m_stopped, __ATOMIC_SEQ_CST);
}

// --- suspension -------------------------------------------------------------------------------

void Thread::suspendForSynchronization(bool) { m_suspendSemaphore.wait(); }

bool Thread::timedSuspendForSynchronization(uint64_t timeoutMs, bool)
{
    return m_suspendSemaphore.timedWait(timeoutMs);
}

void Thread::resumeForSynchronization(Context&) { impl::resumeOnSemaphore(m_suspendSemaphore); }

void Thread::resumeForSynchronizationShared(Context&) { impl::resumeOnSemaphore(m_suspendSemaphore); }

// --- identities ---------------------------------------------------------------------------------

Thread::ThreadID Thread::getCurrentThreadID() { return ThreadID(int64_t(::syscall(SYS_gettid))); }

// The POSIX handle as a number, distinct from the kernel id that getContextID returns and join
// compares.
uint64_t Thread::getSystemThreadID() { return uint64_t(uintptr_t(::pthread_self())); }

// Calling this on a thread without a context creates one as a side effect, even when the answer is
// null. The type test is what makes the downcast valid.
Thread* Thread::selfPtr()
{
    Context& self = Context::self();
    return self.getType() == Context_Thread ? static_cast<Thread*>(&self) : nullptr;
}

Thread* Thread::selfFast()
{
    Context* context = Context::selfNoCreate();
    return context != nullptr && context->getType() == Context_Thread ? static_cast<Thread*>(context) : nullptr;
}

}  // namespace Execution
