// Container::FastRegistry: a singly linked registry of objects for many
// readers and rare writers.
//
// Readers (find, iteration) take no lock: each walk counts itself in and out
// of m_RefCount by compare-and-swap. The word holds two reader counts, and a
// walk counts into the current one. Writers hold the writer mutex.
// Registering links the object in front. Unregistering unlinks it, then in
// one compare-and-swap makes the other count current and sets DESTROY_BIT,
// and sleeps on the barrier until the count it left is empty. So a writer
// waits only for the walks that counted in before that switch, right after
// the unlink: those under way when it unlinked (and any that began in the
// few instructions between). Walks that count in later cannot meet the
// object and do not hold the writer up, however they overlap; a second
// writer waits on the mutex for the first, then the same way. A find counts
// out when it returns, an iterator when it is released or destroyed (not
// when it reaches end()). After unregisterObject returns the object may be
// destroyed. A walk that stood on it during the removal still reads it whole
// and walks on through its old link. A reader must not register or
// unregister from inside a walk (it would wait for itself).
//
// Each object carries its node (FastRegistryDefaultObjectBase) through
// FastRegistryTraits<T>::next, which ends the process through the abort hook
// for an object without a node. Misuse found while draining raises
// Diagnose::AssertError.
#ifndef RUNTIME_CONTAINER_FASTREGISTRY_H
#define RUNTIME_CONTAINER_FASTREGISTRY_H

#include <stdint.h>

#include "kub/ext/message_argument"
#include "runtime/Diagnose/AssertError.h"
#include "runtime/Synchronization/SystemEvent.h"
#include "runtime/Synchronization/SystemMutex.h"

namespace Container {

template <class T>
struct FastRegistryDefaultObjectBase {
    T* m_pNext;
};

// Specialised per object type: next(object) gives the object's node.
template <class T>
struct FastRegistryTraits;

namespace impl {

// The writer mutex and the drain barrier: 0 no barrier, 1 the last reader
// of the drained half has left, else the event a waiting writer sleeps on.
class FastRegistryLockEvent {
public:
    FastRegistryLockEvent() : m_pBarrier(nullptr) {}
    FastRegistryLockEvent(const FastRegistryLockEvent&) = delete;
    FastRegistryLockEvent& operator=(const FastRegistryLockEvent&) = delete;

    // The last reader has left. registry is named in the misuse reports.
    void setBarrier(const void* registry);
    // The writer: returns once the last reader of the drained half has left.
    void waitOnBarrier(const void* registry);

    Synchronization::SystemMutex& mutex() { return m_Lock; }

    Synchronization::SimpleSystemEvent* volatile m_pBarrier;
    Synchronization::SystemMutex m_Lock;
};

class FastRegistryLockScope {
public:
    explicit FastRegistryLockScope(Synchronization::SystemMutex& mutex) : m_Mutex(mutex) { m_Mutex.lock(); }
    ~FastRegistryLockScope() { m_Mutex.unlock(); }
    FastRegistryLockScope(const FastRegistryLockScope&) = delete;
    FastRegistryLockScope& operator=(const FastRegistryLockScope&) = delete;

private:
    Synchronization::SystemMutex& m_Mutex;
};

// Raises the registry's misuse reports.
[[noreturn]] void raiseNotFound(const void* object, const void* registry);
[[noreturn]] void raiseDestroyBitSet(const void* registry);

}  // namespace impl

template <class T>
class FastRegistry {
    typedef FastRegistryTraits<T> Traits;

public:
    // m_RefCount: bits 0-30 and 32-62 count the walks in each half, bit 63
    // names the half that walks count into, and DESTROY_BIT says that a
    // writer drains the other half.
    static constexpr uint64_t DESTROY_BIT = 0x80000000u;
    static constexpr uint64_t CURRENT_BIT = uint64_t(1) << 63;
    static constexpr uint64_t READERS = 0x7fffffffu;
    static constexpr unsigned HALF_SHIFT = 32;

    // A reader's walk: counted in while it holds an object, counted out when
    // it is released (or destroyed).
    class iterator {
    public:
        iterator() : m_pObject(nullptr), m_pRegistry(nullptr), m_Half(0) {}
        iterator(T* first, FastRegistry* registry, unsigned half)
            : m_pObject(first), m_pRegistry(registry), m_Half(half)
        {
        }
        iterator(iterator&& other) : m_pObject(other.m_pObject), m_pRegistry(other.m_pRegistry), m_Half(other.m_Half)
        {
            other.m_pRegistry = nullptr;
        }
        ~iterator() { release(); }
        iterator(const iterator&) = delete;
        iterator& operator=(const iterator&) = delete;

        T& operator*() const { return *m_pObject; }
        T* operator->() const { return m_pObject; }
        iterator& operator++()
        {
            m_pObject = FastRegistry::next_(*m_pObject);
            return *this;
        }
        bool operator==(const iterator& other) const { return m_pObject == other.m_pObject; }
        bool operator!=(const iterator& other) const { return m_pObject != other.m_pObject; }
        void release()
        {
            if (m_pRegistry != nullptr)
                m_pRegistry->countOut_(m_Half);
            m_pRegistry = nullptr;
            m_pObject = nullptr;
        }

    private:
        T* m_pObject;
        FastRegistry* m_pRegistry;
        unsigned m_Half;  // the shift of the count this walk is in
    };

    FastRegistry() : m_pFirst(nullptr), m_RefCount(0) {}
    FastRegistry(const FastRegistry&) = delete;
    FastRegistry& operator=(const FastRegistry&) = delete;

    void registerObject(T& object)
    {
        impl::FastRegistryLockScope lock(m_LockEvent.mutex());
        // Link before publishing, so a reader that meets the object sees its link.
        __atomic_store_n(&Traits::next(object).m_pNext, m_pFirst, __ATOMIC_RELAXED);
        __atomic_store_n(&m_pFirst, &object, __ATOMIC_RELEASE);
    }

    void unregisterObject(T& object)
    {
        impl::FastRegistryLockScope lock(m_LockEvent.mutex());
        T* volatile* place = &m_pFirst;
        while (*place != &object) {
            if (*place == nullptr)
                impl::raiseNotFound(&object, this);
            place = &Traits::next(**place).m_pNext;
        }
        __atomic_store_n(place, next_(object), __ATOMIC_RELAXED);
        // Orders the unlink before the read of the counts: a walk whose
        // count-in this read misses reads the list after the unlink.
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        uint64_t count = __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST);
        for (;;) {
            if ((count & DESTROY_BIT) != 0)
                impl::raiseDestroyBitSet(this);
            if (readersIn_(count, currentHalf_(count)) == 0)
                return;
            // Later walks count into the other half: they meet the list
            // without the object, and the drain waits for none of them.
            if (__atomic_compare_exchange_n(&m_RefCount, &count, (count ^ CURRENT_BIT) | DESTROY_BIT, false,
                                            __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
                break;
        }
        m_LockEvent.waitOnBarrier(this);
    }

    // The first object the predicate accepts, most recently registered first.
    template <class Pred>
    T* find(Pred accept)
    {
        const unsigned half = countIn_();
        T* found = __atomic_load_n(&m_pFirst, __ATOMIC_ACQUIRE);
        while (found != nullptr && !accept(*found))
            found = next_(*found);
        countOut_(half);
        return found;
    }

    iterator begin()
    {
        const unsigned half = countIn_();
        return iterator(__atomic_load_n(&m_pFirst, __ATOMIC_ACQUIRE), this, half);
    }
    iterator end() { return iterator(); }

    uint64_t refCount() const { return __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST); }
    // The walks counted in, in both halves.
    uint32_t readers() const
    {
        const uint64_t count = refCount();
        return readersIn_(count, 0) + readersIn_(count, HALF_SHIFT);
    }

private:
    static unsigned currentHalf_(uint64_t count) { return (count & CURRENT_BIT) != 0 ? HALF_SHIFT : 0; }
    static uint32_t readersIn_(uint64_t count, unsigned half) { return uint32_t((count >> half) & READERS); }
    static T* next_(T& object) { return __atomic_load_n(&Traits::next(object).m_pNext, __ATOMIC_ACQUIRE); }

    // Returns the half the walk counted into.
    unsigned countIn_()
    {
        uint64_t count = __atomic_load_n(&m_RefCount, __ATOMIC_RELAXED);
        while (!__atomic_compare_exchange_n(&m_RefCount, &count, count + (uint64_t(1) << currentHalf_(count)),
                                            false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
        }
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        return currentHalf_(count);
    }

    void countOut_(unsigned half)
    {
        uint64_t count = __atomic_load_n(&m_RefCount, __ATOMIC_RELAXED);
        bool last;
        for (;;) {
            // The last walk out of the half a writer drains ends the drain.
            last = (count & DESTROY_BIT) != 0 && half != currentHalf_(count) && readersIn_(count, half) == 1;
            const uint64_t next = (count - (uint64_t(1) << half)) & ~(last ? DESTROY_BIT : 0);
            if (__atomic_compare_exchange_n(&m_RefCount, &count, next, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
                break;
        }
        if (last)
            m_LockEvent.setBarrier(this);
    }

    T* volatile m_pFirst;
    alignas(8) volatile uint64_t m_RefCount;
    impl::FastRegistryLockEvent m_LockEvent;
};

}  // namespace Container

#endif
