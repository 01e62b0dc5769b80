/*
 * Lets the last reader of a drained half wake the one writer that sleeps for it, whichever of the
 * two arrives first. They meet in m_pBarrier: countOut_ calls setBarrier once per drain,
 * unregisterObject calls waitOnBarrier while it holds the mutex, and the writer puts the word back
 * to null for the next drain. The raise functions report misuse as assertion errors.
 */
#include "runtime/Container/FastRegistry.h"

namespace Container {
namespace impl {

namespace {

Synchronization::SimpleSystemEvent* const kLastReaderLeft = reinterpret_cast<Synchronization::SimpleSystemEvent*>(1);

}  // namespace

void FastRegistryLockEvent::setBarrier(const void* registry)
{
    // One exchange settles who came first: null means the writer has not arrived and will find 1,
    // an event address means it sleeps and must be woken.
    Synchronization::SimpleSystemEvent* barrier = __atomic_exchange_n(&m_pBarrier, kLastReaderLeft, __ATOMIC_SEQ_CST);
    if (barrier == kLastReaderLeft) {
        Diagnose::AssertError e(__FILE__, __LINE__,
                                "Invalid registry $reg$ state, expected unset or set barrier, found cleaned barrier",
                                "barrier != (Synchronization::SimpleSystemEvent*) 1", nullptr);
        e << kub::msgarg_ptr("reg", registry);
        kub::tThrow(e);
    }
    if (barrier != nullptr)
        barrier->set();
}

void FastRegistryLockEvent::waitOnBarrier(const void* registry)
{
    Synchronization::SimpleSystemEvent event(false, false);
    Synchronization::SimpleSystemEvent* expected = nullptr;
    // The event on this stack is published only if the swap from null succeeds; when the reader
    // came first, the swap fails on 1 and there is nothing to wait for.
    if (__atomic_compare_exchange_n(&m_pBarrier, &expected, &event, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        event.wait();
    Synchronization::SimpleSystemEvent* found = __atomic_load_n(&m_pBarrier, __ATOMIC_SEQ_CST);
    if (found != kLastReaderLeft) {
        Diagnose::AssertError e(__FILE__, __LINE__,
                                "Invalid registry $reg$ state, expected cleared barrier, found $barrier$",
                                "oldbarrier == (Synchronization::SimpleSystemEvent*) 1", nullptr);
        e << kub::msgarg_ptr("reg", registry) << kub::msgarg_ptr("barrier", found);
        kub::tThrow(e);
    }
    __atomic_store_n(&m_pBarrier, static_cast<Synchronization::SimpleSystemEvent*>(nullptr), __ATOMIC_SEQ_CST);
}

void raiseNotFound(const void* object, const void* registry)
{
    Diagnose::AssertError e(__FILE__, __LINE__, "Object $object$ not found in registry $reg$", nullptr, nullptr);
    e << kub::msgarg_ptr("object", object) << kub::msgarg_ptr("reg", registry);
    kub::tThrow(e);
}

void raiseDestroyBitSet(const void* registry)
{
    Diagnose::AssertError e(__FILE__, __LINE__, "Invalid registry $reg$ state, destroy bit already set",
                            "(refCnt & DESTROY_BIT) == 0", nullptr);
    e << kub::msgarg_ptr("reg", registry);
    kub::tThrow(e);
}

}  // namespace impl
}  // namespace Container
