// Placement construction into handles: the handle owns the block before the
// constructor runs, a throwing constructor leaves it empty with the block
// returned, and the target is reset before anything is allocated.
#include "kub/ext/hnd/mem_ref"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>

#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "kub/ext/hnd/auto_ptr"
#include "kub/ext/hnd/handle"
#include "kub/new"

namespace {

using test_support::CountingAllocator;
using test_support::FailingAllocator;

// Remembers the caller address of the last allocation and deallocation.
class CallerAllocator : public CountingAllocator {
public:
    void* allocateNoThrowImpl(size_t n, const void* caller) override
    {
        alloc_caller_ = caller;
        return CountingAllocator::allocateNoThrowImpl(n, caller);
    }
    void deallocateImpl(void* p, const void* caller) override
    {
        dealloc_caller_ = caller;
        CountingAllocator::deallocateImpl(p, caller);
    }
    const void* alloc_caller_ = nullptr;
    const void* dealloc_caller_ = nullptr;
};

struct Tracked {
    static int live;
    static int destroyed;
    static bool throw_next;
    int value_;

    explicit Tracked(int v) : value_(v)
    {
        if (throw_next) {
            throw_next = false;
            throw std::runtime_error("constructor failed");
        }
        ++live;
    }
    virtual ~Tracked()
    {
        --live;
        ++destroyed;
    }
};
int Tracked::live = 0;
int Tracked::destroyed = 0;
bool Tracked::throw_next = false;

// A releasable object that gives its block back to the allocator it records.
struct Released : kub::releasable {
    static int released;
    kub::allocator* alloc_;
    explicit Released(kub::allocator& a, bool fail = false) : alloc_(&a)
    {
        if (fail)
            throw std::runtime_error("constructor failed");
    }
    void release() override
    {
        ++released;
        kub::allocator* a = alloc_;
        this->~Released();
        a->deallocate(this);
    }
};
int Released::released = 0;

class MemRef : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tracked::live = 0;
        Tracked::destroyed = 0;
        Tracked::throw_next = false;
        Released::released = 0;
    }
};

TEST_F(MemRef, AutoPtrOwnsTheBlockOfTheExplicitSizeAndReturnsIt)
{
    CountingAllocator a;
    {
        kub::auto_ptr<Tracked> p;
        Tracked* t = new (p, a, 100) Tracked(7);
        EXPECT_EQ(t, p.get());
        EXPECT_EQ(&a, p.get_allocator());
        EXPECT_EQ(7, p->value_);
        EXPECT_EQ(100u, a.live_bytes());
    }
    EXPECT_EQ(0, Tracked::live);
    a.expect_all_returned();
}

TEST_F(MemRef, AutoPtrThatHoldsAnObjectDestroysItBeforeAllocating)
{
    CountingAllocator first("first");
    FailingAllocator second(1);
    kub::auto_ptr<Tracked> p;
    new (p, first, sizeof(Tracked)) Tracked(1);
    // The nothrow form with a failing allocator shows the order: the old
    // object is gone although no new block could be had.
    Tracked* t = new (std::nothrow, p, second, sizeof(Tracked)) Tracked(2);
    EXPECT_EQ(nullptr, t);
    EXPECT_EQ(nullptr, p.get());
    EXPECT_EQ(1, Tracked::destroyed);
    first.expect_all_returned();
    EXPECT_EQ(0u, second.live_blocks());
}

TEST_F(MemRef, ThrowingConstructorLeavesTheAutoPtrEmptyAndTheBlockReturned)
{
    CountingAllocator a;
    kub::auto_ptr<Tracked> p;
    new (p, a, sizeof(Tracked)) Tracked(1);
    Tracked::throw_next = true;
    EXPECT_THROW(new (p, a, sizeof(Tracked)) Tracked(2), std::runtime_error);
    EXPECT_EQ(nullptr, p.get());
    EXPECT_EQ(1, Tracked::destroyed);
    EXPECT_EQ(0, Tracked::live);
    a.expect_all_returned();
}

TEST_F(MemRef, ThrowingAllocationLeavesTheAutoPtrEmpty)
{
    FailingAllocator a(1);
    kub::auto_ptr<Tracked> p;
    EXPECT_THROW(new (p, a, sizeof(Tracked)) Tracked(1), kub::bad_alloc);
    EXPECT_EQ(nullptr, p.get());
    EXPECT_EQ(0u, a.live_blocks());
}

TEST_F(MemRef, ExplicitCallerReachesTheAllocator)
{
    CallerAllocator a;
    const void* caller = reinterpret_cast<const void*>(uintptr_t(0x1234));
    {
        kub::auto_ptr<Tracked> p;
        Tracked::throw_next = true;
        EXPECT_THROW(new (p, caller, a, sizeof(Tracked)) Tracked(1), std::runtime_error);
        EXPECT_EQ(caller, a.alloc_caller_);
        EXPECT_EQ(caller, a.dealloc_caller_);
        kub::releasable_handle<Released> h;
        new (std::nothrow, h, caller, a, sizeof(Released)) Released(a);
        EXPECT_EQ(caller, a.alloc_caller_);
    }
    a.expect_all_returned();
}

TEST_F(MemRef, HandleReleasesItsObjectFirstAndStaysEmptyAfterAThrow)
{
    CountingAllocator a;
    kub::releasable_handle<Released> h;
    Released* r = new (h, a, sizeof(Released)) Released(a);
    EXPECT_EQ(r, h.get());
    EXPECT_THROW(new (h, a, sizeof(Released)) Released(a, true), std::runtime_error);
    EXPECT_EQ(1, Released::released);
    EXPECT_EQ(nullptr, h.get());
    a.expect_all_returned();
}

TEST_F(MemRef, NothrowHandleFormReturnsNullOnShortage)
{
    FailingAllocator a(2);
    kub::releasable_handle<Released> h;
    new (std::nothrow, h, a, sizeof(Released)) Released(a);
    EXPECT_EQ(nullptr, new (std::nothrow, h, a, sizeof(Released)) Released(a));
    EXPECT_EQ(1, Released::released);
    EXPECT_EQ(nullptr, h.get());
    a.expect_all_returned();
}

// --- smart-pointer blocks ---------------------------------------------------

int smartResets = 0;
void countingReset(void** pp)
{
    ++smartResets;
    *pp = nullptr;
}

TEST_F(MemRef, SmartPointerBlockHasTheHeaderInFrontOfTheObject)
{
    CountingAllocator a;
    void* object = nullptr;
    const kub::smartptr_mem_ref ref = {&countingReset, &object};
    smartResets = 0;
    Tracked* t = new (ref, a) Tracked(3);
    EXPECT_EQ(1, smartResets);
    EXPECT_EQ(static_cast<void*>(t), object);
    const uintptr_t* header = static_cast<const uintptr_t*>(object) - 2;
    EXPECT_EQ(1u, header[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<kub::allocator*>(&a)), header[1]);
    EXPECT_TRUE(a.owns(header));
    EXPECT_EQ(sizeof(Tracked) + 8, a.live_bytes());
    t->~Tracked();
    a.deallocate(const_cast<uintptr_t*>(header));

    Tracked* sized = new (std::nothrow, ref, a, 40) Tracked(4);
    ASSERT_NE(nullptr, sized);
    EXPECT_EQ(48u, a.live_bytes());
    sized->~Tracked();
    a.deallocate(static_cast<char*>(object) - 8);
    a.expect_all_returned();
}

TEST_F(MemRef, SmartPointerConstructorThrowReturnsTheWholeBlock)
{
    CountingAllocator a;
    void* object = nullptr;
    const kub::smartptr_mem_ref ref = {&countingReset, &object};
    for (int sized = 0; sized < 2; ++sized) {
        Tracked::throw_next = true;
        if (sized)
            EXPECT_THROW(new (ref, a, 64) Tracked(1), std::runtime_error);
        else
            EXPECT_THROW(new (ref, a) Tracked(1), std::runtime_error);
        EXPECT_EQ(nullptr, object);
    }
    a.expect_all_returned();
}

TEST_F(MemRef, SmartPointerSizeThatWrapsIsRefused)
{
    CountingAllocator a;
    void* object = nullptr;
    const kub::smartptr_mem_ref ref = {&countingReset, &object};
    EXPECT_EQ(nullptr, new (std::nothrow, ref, a, SIZE_MAX - 3) Tracked(1));
    EXPECT_THROW(new (ref, a, SIZE_MAX - 3) Tracked(1), kub::bad_alloc);
    EXPECT_EQ(0u, a.requests());
}

// --- shared-pointer blocks --------------------------------------------------

struct SharedState {
    bool accept = true;
    void* counter_block = nullptr;
};
SharedState shared;

bool reconstruct(const kub::sharedptr_mem_ref* ref, void*, kub::allocator& a)
{
    if (!shared.accept)
        return false;
    *ref->pp_refcounter_ = a.allocate(8);
    return true;
}

TEST_F(MemRef, SharedPointerBlockDependsOnReconstruction)
{
    CountingAllocator a;
    void* counter = nullptr;
    const kub::sharedptr_mem_ref ref = {&reconstruct, &counter, nullptr};

    shared.accept = true;
    Tracked* t = new (ref, a) Tracked(5);
    EXPECT_TRUE(a.owns(t));
    EXPECT_TRUE(a.owns(counter));
    t->~Tracked();
    a.deallocate(t);
    a.deallocate(counter);
    counter = nullptr;

    shared.accept = false;
    EXPECT_THROW(new (ref, a) Tracked(6), kub::bad_alloc);
    EXPECT_EQ(nullptr, new (std::nothrow, ref, a) Tracked(6));
    EXPECT_EQ(0, Tracked::live);
    a.expect_all_returned();
}

TEST_F(MemRef, SharedPointerConstructorThrowUnlinksTheEnablerAndFreesBothBlocks)
{
    kub::impl::EnablerNode outer = {nullptr};
    kub::impl::EnablerNode mine = {&outer};
    kub::impl::EnablerNode head = {&mine};
    struct Case {
        kub::impl::EnablerNode* named;
        kub::impl::EnablerNode* expect_head;
        kub::impl::EnablerNode* expect_after_head;
    };
    // An inner node and the head node of the thread's list.
    const Case cases[] = {{&mine, &head, &outer}, {&head, &mine, &outer}};
    for (const Case& c : cases) {
        head.p_next_ = &mine;
        mine.p_next_ = &outer;
        kub::impl::tlsThisPointer = &head;
        CountingAllocator a;
        void* counter = nullptr;
        const kub::sharedptr_mem_ref ref = {&reconstruct, &counter, c.named};
        shared.accept = true;
        Tracked::throw_next = true;
        EXPECT_THROW(new (ref, a) Tracked(1), std::runtime_error);
        EXPECT_EQ(nullptr, counter);
        EXPECT_EQ(c.expect_head, kub::impl::tlsThisPointer);
        EXPECT_EQ(c.expect_after_head, kub::impl::tlsThisPointer->p_next_);
        a.expect_all_returned();
    }
    kub::impl::tlsThisPointer = nullptr;
}

// --- auto pointer ownership -------------------------------------------------

struct Left {
    virtual ~Left() {}
    int left_ = 1;
};
struct Right {
    virtual ~Right() {}
    int right_ = 2;
};
struct Both : Left, Right {
    static int destroyed;
    ~Both() override { ++destroyed; }
};
int Both::destroyed = 0;

TEST_F(MemRef, ResetDestroysTheCompleteObjectAndFreesItsBlock)
{
    CountingAllocator a;
    kub::auto_ptr<Both> whole;
    new (whole, a, sizeof(Both)) Both;
    Right* r = whole.release();
    // The held pointer is not where the block starts.
    ASSERT_FALSE(a.owns(r));
    kub::impl::auto_ptr_ref<Right, kub::default_deleter> ref = {r, &a};
    Both::destroyed = 0;
    {
        kub::auto_ptr<Right> p(ref);
    }
    EXPECT_EQ(1, Both::destroyed);
    a.expect_all_returned();
}

TEST_F(MemRef, AssignmentFromAReferenceTakesOverOrKeeps)
{
    CountingAllocator a;
    CountingAllocator b("b");
    kub::auto_ptr<Tracked> p;
    kub::auto_ptr<Tracked> q;
    new (p, a, sizeof(Tracked)) Tracked(1);
    new (q, b, sizeof(Tracked)) Tracked(2);

    kub::impl::auto_ptr_ref<Tracked, kub::default_deleter> same = {p.get(), &a};
    p = same;
    EXPECT_EQ(0, Tracked::destroyed);

    p = static_cast<kub::impl::auto_ptr_ref<Tracked, kub::default_deleter> >(q);  // q is left empty
    EXPECT_EQ(1, Tracked::destroyed);
    EXPECT_EQ(nullptr, q.get());
    EXPECT_EQ(2, p->value_);
    EXPECT_EQ(&b, p.get_allocator());
    a.expect_all_returned();

    kub::impl::auto_ptr_ref<Tracked, kub::default_deleter> none = {nullptr, nullptr};
    p = none;
    EXPECT_EQ(nullptr, p.get());
    EXPECT_EQ(2, Tracked::destroyed);
    b.expect_all_returned();
}

TEST_F(MemRef, ReleaseGivesTheObjectUpUndestroyed)
{
    CountingAllocator a;
    Tracked* t;
    {
        kub::auto_ptr<Tracked> p;
        new (p, a, sizeof(Tracked)) Tracked(1);
        t = p.release();
        EXPECT_EQ(nullptr, p.get());
    }
    EXPECT_EQ(1, Tracked::live);
    t->~Tracked();
    a.deallocate(t);
    a.expect_all_returned();
}

}  // namespace
