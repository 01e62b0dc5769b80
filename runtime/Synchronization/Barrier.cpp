/*
 * Lets one context wait for one signal, in whichever order the two arrive. The single atomic word
 * m_pContext holds either a marker or the address of the waiting context. A wait that comes first
 * stores its context and suspends, and the signal then swaps in the final marker and resumes it; a
 * signal that comes first leaves a marker that lets the wait return at once. Another round needs
 * resetForReuse.
 */
#include "runtime/Synchronization/Barrier.h"

#include <stdint.h>

#include "kub/ext/message_argument"
#include "runtime/Diagnose/AssertError.h"
#include "runtime/Execution/Context.h"

namespace Synchronization {

Execution::Context* const Barrier::BARRIER_INITIAL = nullptr;
// The values 1 and 2 cannot be the address of a real context, because such an object is aligned
// for the pointers it holds.
Execution::Context* const Barrier::BARRIER_SIGNAL_BEFORE_WAIT = reinterpret_cast<Execution::Context*>(1);
Execution::Context* const Barrier::BARRIER_SIGNAL_AND_WAITED = reinterpret_cast<Execution::Context*>(2);

Barrier::~Barrier()
{
    Execution::Context* now = getCurrentContextPtr();
    if (now != BARRIER_INITIAL && now != BARRIER_SIGNAL_AND_WAITED)
        reportError("not signaled and waited in destructor", now);
}

void Barrier::wait(Execution::Context& context)
{
    Execution::Context* old = getCurrentContextPtr();
    for (;;) {
        Execution::Context* next;
        if (old == BARRIER_INITIAL)
            next = &context;
        else if (old == BARRIER_SIGNAL_BEFORE_WAIT)
            next = BARRIER_SIGNAL_AND_WAITED;
        else
            reportError("already waited", old);
        // A failed exchange loads the present value into old, so the next pass chooses again. If a
        // signal slips in, old changes from null to 1 and the wait ends without suspending.
        if (__atomic_compare_exchange_n(&m_pContext, &old, next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            break;
    }
    if (getCurrentContextPtr() == BARRIER_INITIAL)
        Diagnose::AssertError::triggerAssert("getCurrentContextPtr() != 0", __FILE__, __LINE__);
    if (old == BARRIER_SIGNAL_BEFORE_WAIT)
        return;
    // The signaller may resume the context before this call is reached, so the context has to keep
    // an early resume rather than lose it.
    context.suspendForSynchronization(true);
    Execution::Context* after = getCurrentContextPtr();
    if (after != BARRIER_SIGNAL_AND_WAITED)
        reportError("not signaled and waited", after);
}

void Barrier::wait() { wait(Execution::Context::self()); }

void Barrier::signal(Execution::Context& context) { signal_(&context); }

void Barrier::signal() { signal_(nullptr); }

void Barrier::signal_(Execution::Context* source)
{
    Execution::Context* old = getCurrentContextPtr();
    for (;;) {
        if (old == BARRIER_SIGNAL_BEFORE_WAIT || old == BARRIER_SIGNAL_AND_WAITED)
            reportError("signaled twice", old);
        Execution::Context* next = old == BARRIER_INITIAL ? BARRIER_SIGNAL_BEFORE_WAIT : BARRIER_SIGNAL_AND_WAITED;
        if (__atomic_compare_exchange_n(&m_pContext, &old, next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            break;
    }
    if (old == BARRIER_INITIAL)
        return;
    // The final marker is already in place, so the woken waiter passes its check. It may then
    // destroy the barrier, which is why no member is touched from here on.
    old->resumeForSynchronization(source != nullptr ? *source : Execution::Context::self());
}

void Barrier::resetForReuse()
{
    Execution::Context* old = getCurrentContextPtr();
    for (;;) {
        // Only an unused or a completed barrier may be reset; a stored signal or a waiting context
        // would otherwise be lost.
        if (old != BARRIER_INITIAL && old != BARRIER_SIGNAL_AND_WAITED)
            reportError("cannot be reset while being used", old);
        if (__atomic_compare_exchange_n(&m_pContext, &old, BARRIER_INITIAL, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return;
    }
}

void Barrier::reportError(const char* msg, Execution::Context* unexpectedCtx) const
{
    const char* name;
    if (unexpectedCtx == BARRIER_INITIAL)
        name = "<null>";
    else if (unexpectedCtx == BARRIER_SIGNAL_BEFORE_WAIT)
        name = "<signal_before_wait>";
    else if (unexpectedCtx == BARRIER_SIGNAL_AND_WAITED)
        name = "<signal_and_waited>";
    else
        name = unexpectedCtx->getExecutionContextName();
    Diagnose::AssertError e(__FILE__, __LINE__, "Invalid use of barrier: $msg$, context $ctx$ ($name$)", nullptr,
                            nullptr);
    e << kub::msgarg_text("msg", msg != nullptr ? msg : "signal without wait or use in wrong thread")
      << kub::msgarg_ptr("ctx", unexpectedCtx) << kub::msgarg_text("name", name);
    kub::tThrow(e);
}

}  // namespace Synchronization
