/*
 * Gives a thread its execution context, kept in the thread-local TLSInstance. self() creates it on
 * demand: createSelf() takes a SystemContext from the freelist, a static slot or the allocator and
 * moves it through Starting to Running. When the thread ends, a pthread key's destructor puts the
 * context back on the freelist for another thread to use. During creation and destruction
 * TLSInstance holds CONTEXT_IN_TRANSITION, a marker that must not be dereferenced and that makes
 * self() crash. The freelist is shared between threads and guarded by its own mutex.
 */
#include "runtime/Execution/Context.h"

#include <unistd.h>

#include <new>

#include "runtime/Diagnose/AssertError.h"
#include "runtime/Execution/Thread.h"
#include "runtime/Synchronization/LockedScope.h"
#include "runtime/impl/Crash.h"

namespace Execution {

// States are told apart by address, as in casState(), so a copy with the same name would be a
// different state.
const ContextState ContextState::Unknown = {"Unknown"};
const ContextState ContextState::Initialized = {"Initialized"};
const ContextState ContextState::Starting = {"Starting"};
const ContextState ContextState::Running = {"Running"};
const ContextState ContextState::Suspended = {"Suspended"};
const ContextState ContextState::Terminating = {"Terminating"};
const ContextState ContextState::Terminated = {"Terminated"};
const ContextState ContextState::NetworkRead = {"Network Read"};
const ContextState ContextState::NetworkWrite = {"Network Write"};
const ContextState ContextState::NetworkConnect = {"Network Connect"};

namespace impl {
thread_local Context* TLSInstance = nullptr;
}  // namespace impl

using impl::CONTEXT_IN_TRANSITION;
using impl::TLSInstance;

namespace {

void assertThat(bool ok, const char* condition, int line)
{
    if (!ok)
        Diagnose::AssertError::triggerAssert(condition, __FILE__, line);
}

}  // namespace

// --- Context ---------------------------------------------------------------------

Context::Context(const char* name, ContextType type)
    : m_type(type), m_pLink(this), m_pParent(this), m_pState(&ContextState::Initialized),
      m_unknownExceptionTraceSize(0), m_unknownExceptionTrace(), m_pUnknownExceptionAddr(nullptr),
      m_pUnknownExceptionTypeInfo(nullptr), m_recentException(), m_recentExceptionActive(false),
      m_recentExceptionIndex(0), m_pTempName(name)
{
}

Context::Context(ContextType type) : Context(nullptr, type) {}

Context::~Context()
{
    if (TLSInstance == CONTEXT_IN_TRANSITION)
        crashOnInvalidContext();
    // While the members are cleared the marker stands in for this object, so code reached from
    // there cannot get a half-destroyed context through self(). The flag remembers that
    // TLSInstance must be nulled at the end, since it no longer equals this.
    if (TLSInstance == this) {
        m_ClearExecutionContextInDestructor = true;
        TLSInstance = CONTEXT_IN_TRANSITION;
    }
    for (int i = RECENT_EXCEPTION_SIZE - 1; i >= 0; --i)
        m_recentExceptionSafePointer[i].reset();
    for (int i = RECENT_EXCEPTION_SIZE - 1; i >= 0; --i)
        m_recentException[i].m_Exc.reset_();
    if (m_ClearExecutionContextInDestructor)
        TLSInstance = nullptr;
}

void Context::resetSystemContext(const char* name, ContextType type)
{
    m_pTempName = name;
    m_type = type;
    m_pLink = this;
    m_pParent = this;
    setState(ContextState::Initialized);
}

bool Context::casState(const ContextState& expected, const ContextState& desired)
{
    const ContextState* old = &expected;
    return __atomic_compare_exchange_n(&m_pState, &old, &desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

bool Context::isCurrentExecutionContext() const
{
    Context* current = TLSInstance;
    // The marker is excluded before m_pLink is read, because it points to no context. A context
    // also counts as current when the thread's own context links to it, which matches what self()
    // returns.
    return current == this || (current != nullptr && current != CONTEXT_IN_TRANSITION && current->m_pLink == this);
}

Context& Context::self()
{
    Context* current = TLSInstance;
    if (current == nullptr)
        current = createSelf();
    else if (current == CONTEXT_IN_TRANSITION)
        crashOnInvalidContext();
    return *current->m_pLink;
}

Context* Context::selfNoCreate()
{
    Context* current = TLSInstance;
    if (current == CONTEXT_IN_TRANSITION)
        crashOnInvalidContext();
    return current;
}

Context* Context::createSelf()
{
    // Set before allocate(), so that a call to self() from inside it crashes instead of starting a
    // second creation.
    TLSInstance = CONTEXT_IN_TRANSITION;
    Context* context = impl::SystemContext::allocate();
    assertThat(context != nullptr, "context", __LINE__);
    context->setState(ContextState::Starting);
    TLSInstance = context;
    // TLSInstance already names this context, so the call returns at its first comparison, but it
    // still insists on the Starting state set above.
    context->initializeExecutionContext();
    assertThat(context->isCurrentExecutionContext(), "context->isCurrentExecutionContext()", __LINE__);
    context->setState(ContextState::Running);
    return context;
}

void Context::initializeExecutionContext()
{
    assertThat(&getState() == &ContextState::Starting, "getState() == ContextState::Starting", __LINE__);
    Context* current = TLSInstance;
    if (current == this)
        return;
    // Another context holds the thread. A child or sibling of it leaves TLSInstance alone; an
    // unrelated context sends the old one to the freelist and takes its place.
    if (current != nullptr && current != CONTEXT_IN_TRANSITION) {
        if (m_pParent == current || m_pParent == current->m_pParent)
            return;
        current->destroySystemContext();
    }
    TLSInstance = this;
}

void Context::recycleSystemContext(Context*& context)
{
    if (impl::SystemContext* system = dynamic_cast<impl::SystemContext*>(context)) {
        system->destroySystemContext();
        context = nullptr;
    }
}

void Context::crashOnInvalidContext()
{
    // Nulled so that crash handling which asks for self() gets a new context instead of ending up
    // here again.
    TLSInstance = nullptr;
    Basis::crashImpl(__FILE__, __LINE__, "accessing a destroyed Execution::Context");
}

// --- SystemContext ------------------------------------------------------------------

namespace impl {

SystemContext* SystemContext::s_pFreelist = nullptr;
pthread_key_t SystemContext::s_DestructorTLS = pthread_key_t(~0u);
unsigned SystemContext::s_ContextIndex = 0;

namespace {

const unsigned kStaticSlots = 4;
struct alignas(8) ContextSlot {
    unsigned char space[sizeof(SystemContext)];
};
ContextSlot s_ContextSpace[kStaticSlots];

alignas(Synchronization::SystemMutex) unsigned char s_FreelistMutexSpace[sizeof(Synchronization::SystemMutex)];
Synchronization::SystemMutex* s_pFreelistMutex = nullptr;

struct SystemContextDestructorInitializer {
    SystemContextDestructorInitializer() { SystemContext::initializeDestructor(); }
} s_SystemContextDestructorInitializer;

}  // namespace

SystemContext::SystemContext()
    : Context(Context_Unknown), m_pNextInFreelist(nullptr), m_lockSemaphore(0), m_hThread(0), m_SysContextID(0),
      m_threadID(Thread::getCurrentThreadID())
{
    setExecutionContextName("<SYSTEM>");
}

Synchronization::SystemMutex& SystemContext::getFreelistMutex()
{
    Synchronization::SystemMutex* mutex = __atomic_load_n(&s_pFreelistMutex, __ATOMIC_ACQUIRE);
    if (mutex != nullptr)
        return *mutex;
    // The first builder wins; a racing one waits until the mutex is there.
    static bool building = false;
    if (!__atomic_exchange_n(&building, true, __ATOMIC_ACQ_REL)) {
        mutex = new (s_FreelistMutexSpace) Synchronization::SystemMutex;
        __atomic_store_n(&s_pFreelistMutex, mutex, __ATOMIC_RELEASE);
        return *mutex;
    }
    while ((mutex = __atomic_load_n(&s_pFreelistMutex, __ATOMIC_ACQUIRE)) == nullptr)
        ::sched_yield();
    return *mutex;
}

void SystemContext::initializeDestructor()
{
    // Runs at static initialisation and again in allocate(), because a context may be needed
    // before this file's initialisers have run. The value ~0u means no key yet; if creation fails
    // it stays, and the next call tries again.
    if (s_DestructorTLS == pthread_key_t(~0u)) {
        pthread_key_t key;
        if (::pthread_key_create(&key, destroyCallback) == 0)
            s_DestructorTLS = key;
    }
}

void SystemContext::destroyCallback(void* context)
{
    if (context != nullptr)
        static_cast<SystemContext*>(context)->destroySystemContext();
}

SystemContext* SystemContext::allocate()
{
    SystemContext* context = nullptr;
    {
        Synchronization::SystemMutexScope lock(getFreelistMutex());
        initializeDestructor();
        context = s_pFreelist;
        if (context != nullptr) {
            s_pFreelist = context->m_pNextInFreelist;
            context->m_pNextInFreelist = nullptr;
        }
    }
    if (context != nullptr) {
        context->resetSystemContext(context->getExecutionContextName(), Context_Unknown);
    } else {
        void* space = nullptr;
        unsigned index = __atomic_load_n(&s_ContextIndex, __ATOMIC_SEQ_CST);
        while (index < kStaticSlots) {
            // A failed exchange reloads index: if two threads read 2, one takes slot 2 and the
            // other retries with 3. Once four contexts have been built here, index is 4 and the
            // allocator is used.
            if (__atomic_compare_exchange_n(&s_ContextIndex, &index, index + 1, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST)) {
                space = s_ContextSpace[index].space;
                break;
            }
        }
        if (space == nullptr) {
            space = kub::allocator::adaptor_allocator().allocateNoThrow(sizeof(SystemContext));
            assertThat(space != nullptr, "space", __LINE__);
        }
        context = new (space) SystemContext;
    }
    ::pthread_setspecific(s_DestructorTLS, context);
    context->m_hThread = ::pthread_self();
    return context;
}

void SystemContext::destroySystemContext()
{
    setState(ContextState::Terminating);
    // Held to the end of the function: once it is released, allocate() may hand the context to
    // another thread, so nothing here may touch it afterwards. Clearing the thread's key value
    // below keeps destroyCallback() from recycling the same context again.
    Synchronization::SystemMutexScope lock(getFreelistMutex());
    setState(ContextState::Terminated);
    ::pthread_setspecific(s_DestructorTLS, nullptr);
    m_hThread = 0;
    m_pNextInFreelist = s_pFreelist;
    s_pFreelist = this;
}

void SystemContext::resetSystemContext(const char* name, ContextType type)
{
    Context::resetSystemContext(name, type);
    // Restarts the count at 0, so that a resume left over from the previous use cannot end the
    // next wait early.
    new (&m_lockSemaphore) Synchronization::SystemTimedSemaphore(0);
}

void SystemContext::suspendForSynchronization(bool) { m_lockSemaphore.wait(); }

bool SystemContext::timedSuspendForSynchronization(uint64_t timeoutMs, bool)
{
    return m_lockSemaphore.timedWait(timeoutMs);
}

// Called on the context to be woken; the argument plays no part. A resume that comes before the
// suspend is kept by the semaphore, so the wait then returns at once.
void SystemContext::resumeForSynchronization(Context&) { resumeOnSemaphore(m_lockSemaphore); }

void SystemContext::resumeForSynchronizationShared(Context&) { resumeOnSemaphore(m_lockSemaphore); }

}  // namespace impl

// --- scope and sleep ---------------------------------------------------------------------

ContextStateScope::ContextStateScope(Context& context, const ContextState& state, bool enabled)
    : m_Context(context), m_OldState(context.getState()), m_enabled(enabled)
{
    if (!m_enabled)
        return;
    assertThat(context.isCurrentExecutionContext(), "context.isCurrentExecutionContext()", __LINE__);
    context.setState(state);
}

ContextStateScope::~ContextStateScope()
{
    // Overwrites whatever state was set in between, so nested scopes must end in reverse order.
    if (m_enabled)
        m_Context.setState(m_OldState);
}

void milliSleep(uint64_t ms) noexcept { ::usleep(uint32_t(ms) * 1000u); }

}  // namespace Execution
