#include "runtime/Synchronization/SpinLock.h"

#include "runtime/Execution/Yield.h"

namespace Synchronization {
namespace impl {

namespace {
inline bool swap(uint32_t& word, uint32_t from, uint32_t to)
{
    return __atomic_compare_exchange_n(&word, &from, to, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}
}  // namespace

void SpinLock::lock()
{
    for (uint64_t failed = 0; !swap(m_count, 0, 1);) {
        if ((++failed & 1023) == 0)
            Execution::yield();
    }
}

bool SpinLock::tryLock() { return swap(m_count, 0, 1); }

// Only the holder changes a held word, so the swap cannot fail for the
// holder; retrying a failed swap would wait for another thread to take the
// lock and then release that thread's lock.
void SpinLock::unlock() { swap(m_count, 1, 0); }

}  // namespace impl
}  // namespace Synchronization
