/*
 * Guards one object pointer with a word that holds both the reader count and the reset flag, so
 * counting in and being refused during a reset are decided in one atomic step. acquire_ adds a
 * count, dropReference takes it off, and reset_ sets RESET_BIT, waits for the count to drain and
 * clears the pointer. The last reader and the writer meet in m_pBarrier, in either order.
 */
#include "runtime/Container/SafePointer.h"

#include "kub/ext/message_argument"
#include "runtime/Diagnose/AssertError.h"

namespace Container {
namespace impl {

namespace {

Synchronization::Barrier* const kLastReaderLeft = reinterpret_cast<Synchronization::Barrier*>(1);

void check(bool ok, const char* condition, int line)
{
    if (!ok)
        Diagnose::AssertError::triggerAssert(condition, __FILE__, line);
}

}  // namespace

SafePointerHolderBase::~SafePointerHolderBase()
{
    if (__atomic_load_n(&m_pObject, __ATOMIC_ACQUIRE) != nullptr)
        reset_();
    __atomic_store_n(&m_RefCount, INVALID_PATTERN, __ATOMIC_SEQ_CST);
}

void* SafePointerHolderBase::acquire_()
{
    uintptr_t old = __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST);
    for (;;) {
        check(old != INVALID_PATTERN, "oldValue != INVALID_PATTERN", __LINE__);
        if ((old & RESET_BIT) != 0 || __atomic_load_n(&m_pObject, __ATOMIC_ACQUIRE) == nullptr)
            return nullptr;
        if (__atomic_compare_exchange_n(&m_RefCount, &old, old + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            break;
    }
    // A whole reset may have run between the first look at the pointer and the swap, leaving the
    // word at 0 as before. So the pointer is read again under the count, and a null one gives the
    // count back.
    void* object = __atomic_load_n(&m_pObject, __ATOMIC_ACQUIRE);
    if (object == nullptr)
        dropReference();
    return object;
}

void SafePointerHolderBase::dropReference()
{
    uintptr_t old = __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST);
    for (;;) {
        check(old != INVALID_PATTERN, "oldRefCount != INVALID_PATTERN", __LINE__);
        check(old > 0, "oldRefCount > 0", __LINE__);
        if (__atomic_compare_exchange_n(&m_RefCount, &old, old - 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            break;
    }
    // old is the word before the decrement: 0x80000001 is the last reader under a reset,
    // 0x80000002 leaves one more to come, and 1 has no writer to wake.
    if (old != (RESET_BIT | 1))
        return;
    Synchronization::Barrier* barrier = __atomic_load_n(&m_pBarrier, __ATOMIC_SEQ_CST);
    Synchronization::Barrier* found = barrier;
    // If the writer installed its barrier since the load, the swap fails and found receives it. A
    // null found means the writer has yet to look and will meet the 1.
    __atomic_compare_exchange_n(&m_pBarrier, &found, kLastReaderLeft, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    if (found == nullptr)
        return;
    check(found != kLastReaderLeft, "oldBarrier != (Synchronization::Barrier*)0x01", __LINE__);
    found->signal();
}

void* SafePointerHolderBase::reset_()
{
    uintptr_t old = __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST);
    check(old != INVALID_PATTERN, "m_RefCount != INVALID_PATTERN", __LINE__);
    void* object = __atomic_load_n(&m_pObject, __ATOMIC_ACQUIRE);
    if (object == nullptr)
        return nullptr;
    for (;;) {
        check((old & RESET_BIT) == 0, "(oldValue & RESET_BIT) == 0", __LINE__);
        if (__atomic_compare_exchange_n(&m_RefCount, &old, old | RESET_BIT, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            break;
        // Must be tested before the loop's next RESET_BIT check, because 0xD00FBEEF has bit 31 set
        // too and would be reported as a second reset.
        if (old == INVALID_PATTERN) {
            Diagnose::AssertError e(__FILE__, __LINE__, "trying to access already destroyed SafePointerHolder",
                                    "oldValue != INVALID_PATTERN", nullptr);
            kub::tThrow(e);
        }
    }
    // old is the word before RESET_BIT went in: with 3 readers it is 3, and the word drains from
    // 0x80000003 to 0x80000000.
    if (old != 0) {
        Synchronization::Barrier barrier;
        Synchronization::Barrier* found = nullptr;
        __atomic_compare_exchange_n(&m_pBarrier, &found, &barrier, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        if (found == nullptr) {
            barrier.wait();
        } else if (found != kLastReaderLeft) {
            Diagnose::AssertError e(__FILE__, __LINE__,
                                    "this: $this$, oldPtr: $oldPtr$, m_RefCount: $m_RefCount$,  m_pObject: $m_pObject$ ",
                                    "oldPtr == 0", nullptr);
            e << kub::msgarg_ptr("this", this) << kub::msgarg_ptr("oldPtr", found)
              << kub::msgarg_uint("m_RefCount", unsigned(__atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST)))
              << kub::msgarg_ptr("m_pObject", object);
            kub::tThrow(e);
        }
        __atomic_store_n(&m_pBarrier, static_cast<Synchronization::Barrier*>(nullptr), __ATOMIC_SEQ_CST);
    }
    // The pointer goes before the word reopens; the other way round, a new reader could count in
    // and get the object being handed back.
    __atomic_store_n(&m_pObject, static_cast<void*>(nullptr), __ATOMIC_SEQ_CST);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&m_RefCount, uintptr_t(0), __ATOMIC_SEQ_CST);
    return object;
}

}  // namespace impl
}  // namespace Container
