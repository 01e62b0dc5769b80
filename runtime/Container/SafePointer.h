// Container::SafePointerHolder: one guarded object pointer that readers use
// without a lock while a writer may replace it.
//
// A reader takes a SafePointerHandle (get); while it holds the object the
// holder counts it in m_RefCount. reset() (writers only, serialised by the
// owner) sets RESET_BIT, so no new reader gets the object, waits on a
// barrier until the last reader has let go, and then hands the object back
// to the caller; set() stores a new one. A destroyed holder carries
// INVALID_PATTERN, and every later use of it fails an assertion.
#ifndef RUNTIME_CONTAINER_SAFEPOINTER_H
#define RUNTIME_CONTAINER_SAFEPOINTER_H

#include <stdint.h>

#include "kub/utility"
#include "runtime/Synchronization/Barrier.h"

namespace Container {

namespace impl {

// The untyped protocol; the templates below only add the type.
class SafePointerHolderBase {
public:
    static const uintptr_t RESET_BIT = 0x80000000u;
    static const uintptr_t INVALID_PATTERN = 0xD00FBEEFu;

    SafePointerHolderBase() : m_pObject(nullptr), m_RefCount(0), m_pBarrier(nullptr) {}
    ~SafePointerHolderBase();
    SafePointerHolderBase(const SafePointerHolderBase&) = delete;
    SafePointerHolderBase& operator=(const SafePointerHolderBase&) = delete;

    // A reader's count on the object, or null (and no count) when there is
    // none or it is being removed.
    void* acquire_();
    void dropReference();
    // Removes the object once no reader holds it; the caller owns it then.
    void* reset_();
    void set_(void* object) { __atomic_store_n(&m_pObject, object, __ATOMIC_RELEASE); }
    uintptr_t refCount_() const { return __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST); }

protected:
    kub::sync_item m_sync_item;
    void* volatile m_pObject;
    volatile uintptr_t m_RefCount;
    Synchronization::Barrier* volatile m_pBarrier;
};

}  // namespace impl

template <class T>
class SafePointerHolder;

// A reader's hold on the guarded object; empty when there was none.
template <class T>
class SafePointerHandle {
public:
    SafePointerHandle() : m_pHolder(nullptr), m_pObject(nullptr) {}
    SafePointerHandle(SafePointerHandle&& other) : m_pHolder(other.m_pHolder), m_pObject(other.m_pObject)
    {
        other.m_pObject = nullptr;
    }
    SafePointerHandle(const SafePointerHandle&) = delete;
    SafePointerHandle& operator=(const SafePointerHandle&) = delete;
    ~SafePointerHandle() { release(); }

    T* get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }
    void release()
    {
        if (m_pObject != nullptr)
            m_pHolder->dropReference();
        m_pObject = nullptr;
    }

private:
    friend class SafePointerHolder<T>;
    SafePointerHandle(SafePointerHolder<T>* holder, T* object) : m_pHolder(holder), m_pObject(object) {}

    SafePointerHolder<T>* m_pHolder;
    T* m_pObject;
};

template <class T>
class SafePointerHolder : public impl::SafePointerHolderBase {
public:
    SafePointerHandle<T> get() { return SafePointerHandle<T>(this, static_cast<T*>(acquire_())); }
    T* reset() { return static_cast<T*>(reset_()); }
    void set(T* object) { set_(object); }
    uintptr_t getRefCount() const { return refCount_(); }
};

}  // namespace Container

#endif
