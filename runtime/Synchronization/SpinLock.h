// Synchronization::impl::SpinLock: a one-word lock for very short sections,
// taken by compare-and-swap. Not recursive, not fair, no owner recorded; a
// waiting thread spins and yields after every 1,024 failed attempts. Only
// the holder may unlock; unlocking a free lock changes nothing.
#ifndef RUNTIME_SYNCHRONIZATION_SPINLOCK_H
#define RUNTIME_SYNCHRONIZATION_SPINLOCK_H

#include <stdint.h>

namespace Synchronization {
namespace impl {

class SpinLock {
public:
    SpinLock() : m_count(0) {}
    ~SpinLock() {}
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock();
    bool tryLock();
    void unlock();

private:
    uint32_t m_count;
};

static_assert(sizeof(SpinLock) == 4, "the spin lock is one word");

}  // namespace impl
}  // namespace Synchronization

#endif
