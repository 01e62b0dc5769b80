// Container::FastRegistry: a singly linked registry of objects for many
// readers and rare writers.
//
// Readers (find, iteration) take no lock: they count themselves in and out of
// m_RefCount by compare-and-swap. Writers hold the writer mutex. Registering
// links the object in front; unregistering unlinks it first and then drains:
// it sets DESTROY_BIT and sleeps on the barrier until the last reader that
// might still see the object has counted out. After unregisterObject returns
// the object may be destroyed. A reader must not register or unregister from
// inside a walk (it would wait for itself).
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
// has left, else the event a waiting writer sleeps on.
class FastRegistryLockEvent {
public:
    FastRegistryLockEvent() : m_pBarrier(nullptr) {}
    FastRegistryLockEvent(const FastRegistryLockEvent&) = delete;
    FastRegistryLockEvent& operator=(const FastRegistryLockEvent&) = delete;

    // The last reader has left. registry is named in the misuse reports.
    void setBarrier(const void* registry);
    // The writer: returns once the last counted reader has left.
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
    static constexpr uintptr_t DESTROY_BIT = 0x80000000u;

    // A reader's walk: counted in while it holds an object, counted out when
    // it is released (or destroyed).
    class iterator {
    public:
        iterator() : m_pObject(nullptr), m_pRegistry(nullptr) {}
        iterator(T* first, FastRegistry* registry) : m_pObject(first), m_pRegistry(registry) {}
        iterator(iterator&& other) : m_pObject(other.m_pObject), m_pRegistry(other.m_pRegistry)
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
            m_pObject = Traits::next(*m_pObject).m_pNext;
            return *this;
        }
        bool operator==(const iterator& other) const { return m_pObject == other.m_pObject; }
        bool operator!=(const iterator& other) const { return m_pObject != other.m_pObject; }
        void release()
        {
            if (m_pRegistry != nullptr)
                m_pRegistry->countOut_();
            m_pRegistry = nullptr;
            m_pObject = nullptr;
        }

    private:
        T* m_pObject;
        FastRegistry* m_pRegistry;
    };

    FastRegistry() : m_pFirst(nullptr), m_RefCount(0) {}
    FastRegistry(const FastRegistry&) = delete;
    FastRegistry& operator=(const FastRegistry&) = delete;

    void registerObject(T& object)
    {
        impl::FastRegistryLockScope lock(m_LockEvent.mutex());
        // Link before publishing, so a reader that meets the object sees its link.
        Traits::next(object).m_pNext = m_pFirst;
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
        *place = Traits::next(object).m_pNext;
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        for (;;) {
            uintptr_t count = __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST);
            if (count == 0)
                return;
            if ((count & DESTROY_BIT) != 0)
                impl::raiseDestroyBitSet(this);
            if (__atomic_compare_exchange_n(&m_RefCount, &count, count | DESTROY_BIT, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST))
                break;
        }
        m_LockEvent.waitOnBarrier(this);
    }

    // The first object the predicate accepts, most recently registered first.
    template <class Pred>
    T* find(Pred accept)
    {
        countIn_();
        T* found = __atomic_load_n(&m_pFirst, __ATOMIC_ACQUIRE);
        while (found != nullptr && !accept(*found))
            found = Traits::next(*found).m_pNext;
        countOut_();
        return found;
    }

    iterator begin()
    {
        countIn_();
        return iterator(__atomic_load_n(&m_pFirst, __ATOMIC_ACQUIRE), this);
    }
    iterator end() { return iterator(); }

    uintptr_t refCount() const { return __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST); }

private:
    void countIn_()
    {
        uintptr_t count = __atomic_load_n(&m_RefCount, __ATOMIC_RELAXED);
        while (!__atomic_compare_exchange_n(&m_RefCount, &count, count + 1, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_RELAXED)) {
        }
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
    }

    void countOut_()
    {
        uintptr_t count = __atomic_load_n(&m_RefCount, __ATOMIC_RELAXED);
        for (;;) {
            const uintptr_t next = count == (DESTROY_BIT | 1) ? 0 : count - 1;
            if (__atomic_compare_exchange_n(&m_RefCount, &count, next, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
                break;
        }
        if (count == (DESTROY_BIT | 1))
            m_LockEvent.setBarrier(this);
    }

    T* volatile m_pFirst;
    volatile uintptr_t m_RefCount;
    impl::FastRegistryLockEvent m_LockEvent;
};

}  // namespace Container

#endif
