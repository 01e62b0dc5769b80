// The guarded pointer holder: readers counted in and out, removal that waits
// for the last reader or finds it gone, and the assertions on misuse and on a
// destroyed holder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "runtime/Container/SafePointer.h"
#include "support/assert_capture.h"

namespace {

using Container::SafePointerHolder;

// Reaches the holder's words, to set up the states a race would leave.
struct Holder : SafePointerHolder<int> {
    void setRefCount(uintptr_t v) { m_RefCount = v; }
    void setBarrier(uintptr_t v) { m_pBarrier = reinterpret_cast<Synchronization::Barrier*>(v); }
    uintptr_t barrier() const { return reinterpret_cast<uintptr_t>(m_pBarrier); }
};

TEST(SafePointer, ReadersAreCountedInAndOut)
{
    int object = 5;
    Holder h;
    EXPECT_FALSE(h.get());
    h.set(&object);
    {
        Container::SafePointerHandle<int> a = h.get();
        Container::SafePointerHandle<int> b = h.get();
        EXPECT_EQ(&object, a.get());
        EXPECT_EQ(2u, h.getRefCount());
        a.release();
        EXPECT_EQ(1u, h.getRefCount());
    }
    EXPECT_EQ(0u, h.getRefCount());
    EXPECT_EQ(&object, h.reset());
    EXPECT_EQ(nullptr, h.reset());
    EXPECT_FALSE(h.get());
}

TEST(SafePointer, RemovalWaitsForTheLastReader)
{
    int object = 1;
    Holder h;
    h.set(&object);
    std::atomic<int> step(0);
    std::thread reader([&] {
        Container::SafePointerHandle<int> held = h.get();
        step = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        step = 2;
    });
    while (step != 1)
        std::this_thread::yield();
    EXPECT_EQ(&object, h.reset());
    EXPECT_EQ(2, step.load());
    reader.join();
    EXPECT_EQ(0u, h.getRefCount());
    EXPECT_EQ(0u, h.barrier());
}

TEST(SafePointer, RemovalFindsTheLastReaderAlreadyGone)
{
    // The state a reader leaves when it lets go between the removal's two
    // steps: it marked the barrier word 1 instead of signalling.
    int object = 2;
    Holder h;
    h.set(&object);
    h.setRefCount(1);
    h.setBarrier(1);
    EXPECT_EQ(&object, h.reset());
    EXPECT_EQ(0u, h.getRefCount());
    EXPECT_EQ(0u, h.barrier());
    EXPECT_FALSE(h.get());

    // The reader's side: the last one out of a removal that does not wait yet.
    h.set(&object);
    h.setRefCount(Holder::RESET_BIT | 1);
    h.dropReference();
    EXPECT_EQ(uintptr_t(Holder::RESET_BIT), h.getRefCount());
    EXPECT_EQ(1u, h.barrier());
    h.setRefCount(0);
    h.setBarrier(0);
}

TEST(SafePointer, MisuseAsserts)
{
    int object = 3;
    struct Row {
        uintptr_t refCount;
        uintptr_t barrier;
        int op;  // 0 drop, 1 reset
        const char* message;
    };
    const Row rows[] = {
        {0, 0, 0, "Assertion failed: oldRefCount > 0"},
        {Holder::RESET_BIT | 1, 1, 0, "Assertion failed: oldBarrier != (Synchronization::Barrier*)0x01"},
        {Holder::RESET_BIT, 0, 1, "Assertion failed: (oldValue & RESET_BIT) == 0"},
    };
    for (const Row& r : rows) {
        Holder h;
        h.set(&object);
        h.setRefCount(r.refCount);
        h.setBarrier(r.barrier);
        const RaisedAssert a = raised([&] {
            if (r.op == 0)
                h.dropReference();
            else
                h.reset();
        });
        EXPECT_EQ(1000000, a.number);
        EXPECT_EQ(r.message, a.message);
        h.setRefCount(0);
        h.setBarrier(0);
        h.set(nullptr);
    }

    // A barrier word that is neither 0 nor 1 while readers hold the object.
    Holder h;
    h.set(&object);
    h.setRefCount(1);
    h.setBarrier(0x40);
    const RaisedAssert a = raised([&] { h.reset(); });
    EXPECT_EQ(1000000, a.number);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "this: 0x%016llx, oldPtr: 0x%016llx, m_RefCount: %u,  m_pObject: 0x%016llx ; "
                  "$condition$=oldPtr == 0",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&h)), 0x40ull,
                  unsigned(Holder::RESET_BIT | 1), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&object)));
    EXPECT_EQ(expected, a.message);
    h.setRefCount(0);
    h.setBarrier(0);
    h.set(nullptr);
}

TEST(SafePointer, DestroyedHolderAsserts)
{
    alignas(Holder) unsigned char space[sizeof(Holder)];
    Holder* h = new (space) Holder;
    h->~Holder();
    EXPECT_EQ(uintptr_t(Holder::INVALID_PATTERN), h->getRefCount());
    struct Row {
        void (*use)(Holder*);
        const char* message;
    };
    const Row rows[] = {
        {[](Holder* x) { x->get(); }, "Assertion failed: oldValue != INVALID_PATTERN"},
        {[](Holder* x) { x->dropReference(); }, "Assertion failed: oldRefCount != INVALID_PATTERN"},
        {[](Holder* x) { x->reset(); }, "Assertion failed: m_RefCount != INVALID_PATTERN"},
    };
    for (const Row& r : rows) {
        const RaisedAssert a = raised([&] { r.use(h); });
        EXPECT_EQ(1000000, a.number);
        EXPECT_EQ(r.message, a.message);
    }
}

}  // namespace
