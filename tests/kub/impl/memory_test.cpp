#include "kub/memory"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/counting_allocator.h"
#include "kub/exception"
#include "kub/new"

// Huge requests must come back as null under ASan too, as they do from malloc.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace kub {
struct allocator_test_access {
    static bool check(allocator& a) { return a.reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter(); }
};
}  // namespace kub

namespace {

using test_support::CountingAllocator;

// Records what the front ends hand to the implementation; answers with a fake
// address (never dereferenced) or null, and records what throwBadAlloc reports.
class RecordingAllocator : public kub::allocator {
public:
    void release() override {}
    void addReference() override {}
    const kub::allocator_statistics& getStatistics() const override
    {
        static const kub::allocator_statistics none;
        return none;
    }
    void* allocateNoThrowImpl(size_t n, const void*) override
    {
        n_ = n;
        alignment_ = 0;
        return answer_;
    }
    void* allocateAlignedNoThrowImpl(size_t n, size_t a, const void*) override
    {
        n_ = n;
        alignment_ = a;
        return answer_;
    }
    void deallocateImpl(void* p, const void*) override { freed_ = p; }
    void addBadAllocInfo(kub::exception&, size_t n, size_t a) override
    {
        bad_n_ = n;
        bad_alignment_ = a;
    }

    void* answer_ = reinterpret_cast<void*>(0x1000);
    size_t n_ = ~size_t(0);
    size_t alignment_ = ~size_t(0);
    void* freed_ = nullptr;
    size_t bad_n_ = ~size_t(0);
    size_t bad_alignment_ = ~size_t(0);
};

// The argument names and values of an exception's first message, in order.
std::vector<std::pair<std::string, std::string>> arguments(const kub::exception& e)
{
    std::vector<std::pair<std::string, std::string>> out;
    const kub::message_node* m = e.begin()->msg_node();
    for (const kub::msg_parameter* p = m != nullptr ? m->first() : nullptr; p != nullptr; p = p->p_next_)
        out.emplace_back(p->name_, p->value());
    return out;
}

enum FrontEnd { Allocate, AllocateNoThrow, AllocateAligned, AllocateAlignedNoThrow };

void* call(kub::allocator& a, FrontEnd f, size_t n, size_t al)
{
    switch (f) {
    case Allocate: return a.allocate(n);
    case AllocateNoThrow: return a.allocateNoThrow(n);
    case AllocateAligned: return a.allocateAligned(n, al);
    case AllocateAlignedNoThrow: return a.allocateAlignedNoThrow(n, al);
    }
    return nullptr;
}

TEST(AllocatorFrontEnds, HandTheImplementationTheAdjustedRequest)
{
    struct Row {
        FrontEnd f;
        size_t n, a;
        size_t impl_n, impl_a;  // impl_a 0: the plain implementation
    } rows[] = {
        {Allocate, 0, 0, 1, 0},
        {Allocate, 7, 0, 7, 0},
        {AllocateNoThrow, 0, 0, 1, 0},
        {AllocateNoThrow, 100, 0, 100, 0},
        {AllocateAligned, 3, 64, 64, 64},
        {AllocateAligned, 200, 64, 200, 64},
        {AllocateAlignedNoThrow, 0, 16, 16, 16},
        {AllocateAlignedNoThrow, 17, 16, 17, 16},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "front end " << r.f << " n " << r.n << " a " << r.a);
        RecordingAllocator a;
        EXPECT_EQ(a.answer_, call(a, r.f, r.n, r.a));
        EXPECT_EQ(r.impl_n, a.n_);
        EXPECT_EQ(r.impl_a, a.alignment_);
    }
}

TEST(AllocatorFrontEnds, FailuresReportTheRequestedSize)
{
    struct Row {
        FrontEnd f;
        size_t n, a;
        bool throws;
        size_t bad_n, bad_a;
    } rows[] = {
        {Allocate, 0, 0, true, 0, 1},  // 0 stays 0 in the report
        {Allocate, 9, 0, true, 9, 1},
        {AllocateAligned, 3, 64, true, 3, 64},
        {AllocateNoThrow, 9, 0, false, 0, 0},
        {AllocateAlignedNoThrow, 3, 64, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "front end " << r.f << " n " << r.n);
        RecordingAllocator a;
        a.answer_ = nullptr;
        if (!r.throws) {
            EXPECT_EQ(nullptr, call(a, r.f, r.n, r.a));
            EXPECT_EQ(~size_t(0), a.bad_n_);
            continue;
        }
        try {
            call(a, r.f, r.n, r.a);
            ADD_FAILURE() << "no exception";
        } catch (const kub::bad_alloc& e) {
            EXPECT_EQ(1000002, e.error_no());
            EXPECT_STREQ("kub/impl/memory", e.file().str_);
            EXPECT_EQ(r.bad_n, a.bad_n_);
            EXPECT_EQ(r.bad_a, a.bad_alignment_);
            e.mark_processed();
        }
    }
}

TEST(AllocatorFrontEnds, DeallocatePassesNullOn)
{
    RecordingAllocator a;
    a.freed_ = reinterpret_cast<void*>(1);
    a.deallocate(nullptr);
    EXPECT_EQ(nullptr, a.freed_);
    kub_extern::getKubMallocAllocator().deallocate(nullptr);  // free(nullptr): nothing happens
}

TEST(MallocAllocator, ZeroByteRequestsGetDistinctUsableBlocks)
{
    kub::allocator& a = kub_extern::getKubMallocAllocator();
    char* p = static_cast<char*>(a.allocate(0));
    char* q = static_cast<char*>(a.allocateNoThrow(0));
    ASSERT_NE(nullptr, p);
    ASSERT_NE(nullptr, q);
    EXPECT_NE(p, q);
    *p = 'x';
    *q = 'y';
    a.deallocate(p);
    a.deallocate(q);
}

TEST(MallocAllocator, FailedAllocationCarriesReasonSizeNameType)
{
    try {
        kub_extern::getKubMallocAllocator().allocate(0xFFFFFF00u);
        FAIL() << "no exception";
    } catch (const std::bad_alloc& se) {
        const kub::bad_alloc* e = dynamic_cast<const kub::bad_alloc*>(&se);
        ASSERT_NE(nullptr, e);
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"REASON", ""}, {"size", "4294967040"}, {"name", "KubMallocAllocator"}, {"type", "KubMallocAllocator"}};
        EXPECT_EQ(expected, arguments(*e));
        EXPECT_STREQ("Allocation failed $REASON$", se.what());
        EXPECT_EQ(se.what(), e->kub::exception::what());
    }
}

TEST(MallocAllocator, RejectedAlignmentAddsAnAlignmentArgument)
{
    try {
        kub_extern::getKubMallocAllocator().allocateAligned(8, 3);
        FAIL() << "no exception";
    } catch (const kub::bad_alloc& e) {
        const std::vector<std::pair<std::string, std::string>> expected = {{"REASON", ""},
                                                                           {"size", "8"},
                                                                           {"name", "KubMallocAllocator"},
                                                                           {"type", "KubMallocAllocator"},
                                                                           {"alignment", "3"}};
        EXPECT_EQ(expected, arguments(e));
    }
}

// A live block can be resized: the size malloc knows is used.
TEST(MallocAllocator, ReallocKeepsContentPlainAndAligned)
{
    kub::allocator& parent = kub_extern::getKubMallocAllocator();
    kub::allocator_handle aligned = parent.createBlockAllocator("aligned", 64, kub::tovi_inherited);
    for (kub::allocator* a : {&parent, aligned.get()}) {
        SCOPED_TRACE(a->getName());
        char* p = static_cast<char*>(a->allocate(40));
        std::memcpy(p, "0123456789012345678901234567890123456789", 40);
        char* q = static_cast<char*>(a->realloc(p, 5000));
        ASSERT_NE(nullptr, q);
        EXPECT_EQ(0, std::memcmp(q, "0123456789012345678901234567890123456789", 40));
        if (a->getAlignmentSize() != 0) {
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(q) % a->getAlignmentSize());
        }
        q = static_cast<char*>(a->reallocThrow(q, 10));
        ASSERT_NE(nullptr, q);
        EXPECT_EQ(0, std::memcmp(q, "0123456789", 10));
        EXPECT_EQ(nullptr, a->realloc(q, 0));
        void* r = a->realloc(nullptr, 3);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(nullptr, a->reallocThrow(r, 0));
    }
}

TEST(MallocAllocator, ReallocFailureKeepsTheBlock)
{
    kub::allocator& a = kub_extern::getKubMallocAllocator();
    char* p = static_cast<char*>(a.allocate(16));
    std::memcpy(p, "keep", 5);
    EXPECT_EQ(nullptr, a.realloc(p, 0xFFFFFF00u));
    try {
        a.reallocThrow(p, 0xFFFFFF00u);
        ADD_FAILURE() << "no exception";
    } catch (const kub::bad_alloc& e) {
        EXPECT_EQ("4294967040", arguments(e).at(1).second);
    }
    EXPECT_STREQ("keep", p);
    a.deallocate(p);
}

// The interface's own reallocation, on an allocator that knows its block sizes.
TEST(DefaultRealloc, MovesOnlyWhenItMust)
{
    struct Row {
        size_t old_size, n;
        bool same;
    } rows[] = {
        {32, 20, true},   // shrinks by less than half
        {32, 16, false},  // shrinks to half: moves
        {16, 4, true},    // small blocks never move when shrinking
        {32, 32, true},
        {32, 64, false},  // grows
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.old_size << " -> " << r.n);
        CountingAllocator a("sized", true);
        char* p = static_cast<char*>(a.allocate(r.old_size));
        std::memset(p, 'a', r.old_size);
        char* q = static_cast<char*>(a.realloc(p, r.n));
        ASSERT_NE(nullptr, q);
        EXPECT_EQ(r.same, p == q);
        EXPECT_EQ(std::string(std::min(r.old_size, r.n), 'a'), std::string(q, std::min(r.old_size, r.n)));
        EXPECT_EQ(1u, a.live_blocks());
        a.deallocate(q);
        a.expect_all_returned();
    }
}

TEST(DefaultRealloc, ZeroNullAndUnknownSize)
{
    CountingAllocator sized("sized", true);
    void* p = sized.allocate(8);
    EXPECT_EQ(nullptr, sized.realloc(p, 0));
    EXPECT_EQ(0u, sized.live_blocks());
    void* q = sized.realloc(nullptr, 0);  // frees null, returns null
    EXPECT_EQ(nullptr, q);
    q = sized.realloc(nullptr, 12);
    EXPECT_TRUE(sized.owns(q));
    EXPECT_EQ(nullptr, sized.reallocThrow(q, 0));
    sized.expect_all_returned();

    CountingAllocator unsized("unsized", false);
    void* r = unsized.allocate(8);
    EXPECT_EQ(nullptr, unsized.realloc(r, 100));
    EXPECT_TRUE(unsized.owns(r));
    EXPECT_THROW(unsized.reallocThrow(r, 100), kub::bad_alloc);
    unsized.deallocate(r);
    unsized.expect_all_returned();
}

TEST(MallocAllocator, BlockAllocatorAlignment)
{
    struct Row {
        size_t block_size, alignment;
    } rows[] = {
        {0, 4096}, {24, 0}, {1, sizeof(void*)}, {2, sizeof(void*)}, {4, 4}, {64, 64}, {3, 0},
    };
    kub::allocator& parent = kub_extern::getKubMallocAllocator();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "block size " << r.block_size);
        kub::allocator_handle h = parent.createBlockAllocator("x", r.block_size, kub::tovi_inherited);
        EXPECT_STREQ("x", h->getName());
        EXPECT_EQ(r.alignment, h->getAlignmentSize());
        EXPECT_EQ(&parent, h->getParentAllocator());
        void* p = h->allocate(10);
        if (r.alignment != 0) {
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % r.alignment);
        }
        h->deallocate(p);
    }
}

TEST(MallocAllocator, ProcessWideInstanceAndGetters)
{
    kub_extern::KubMallocAllocator& m = kub_extern::getKubMallocAllocator();
    EXPECT_EQ(&m, &kub_extern::getKubMallocAllocator());
    EXPECT_EQ(0u, m.getAlignmentSize());
    EXPECT_STREQ("KubMallocAllocator", m.getName());
    EXPECT_EQ(1u, m.getRefCount());
    EXPECT_EQ(nullptr, m.getParentAllocator());
    m.release();  // count 1, no parent: nothing happens
    m.addReference();
    m.release();
    EXPECT_STREQ("KubMallocAllocator", m.getName());

    kub::allocator* getters[] = {
        &kub::get_emergency_allocator(),
        &kub::allocator::internal_global_allocator(),
        static_cast<kub::allocator*>(&kub::allocator::global_allocator()),
        &kub::allocator::composite_allocator(),
        &kub::allocator::allocate_only_allocator(),
        &kub::allocator::null_allocator(),
        &kub::allocator::adaptor_allocator(),
        &kub::exception::default_allocator(),
        &kub_extern::import::get_out_of_memory_allocator(),
    };
    for (kub::allocator* g : getters)
        EXPECT_EQ(static_cast<kub::allocator*>(&m), g);

    EXPECT_EQ(&m, m.getNonTempParentAllocator());
    kub::allocator_handle sub = m.createSubAllocator("kub::IOS base", kub::tovi_inherited);
    EXPECT_EQ(static_cast<kub::allocator*>(&m), sub.get());
}

// The temporary and composite factories are the sub-allocator factory by
// default: same name, inherited category, flags and second allocator unused.
class SubRecordingAllocator : public RecordingAllocator {
public:
    kub::allocator_handle createSubAllocator(const char* name, const kub::tovi_component& c) override
    {
        names_.push_back(name);
        categories_.push_back(int(c));
        return kub::allocator_handle(&child_);
    }
    RecordingAllocator child_;
    std::vector<std::string> names_;
    std::vector<int> categories_;
};

TEST(AllocatorDefaults, TempAndCompositeAllocatorsAreSubAllocators)
{
    SubRecordingAllocator a;
    RecordingAllocator second;
    kub::allocator_handle temp = a.createTempAllocator("temp", true, false);
    kub::allocator_handle temp2 = a.createTempAllocator("temp2", false, true);
    kub::allocator_handle composite = a.createCompositeAllocator("both", second);
    EXPECT_EQ(static_cast<kub::allocator*>(&a.child_), temp.get());
    EXPECT_EQ(static_cast<kub::allocator*>(&a.child_), temp2.get());
    EXPECT_EQ(static_cast<kub::allocator*>(&a.child_), composite.get());
    EXPECT_EQ((std::vector<std::string>{"temp", "temp2", "both"}), a.names_);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), a.categories_);
    EXPECT_EQ(~size_t(0), second.n_) << "the second allocator is not used";

    kub_extern::KubMallocAllocator& m = kub_extern::getKubMallocAllocator();
    kub::allocator_handle own = m.createTempAllocator("t", true, true);
    EXPECT_EQ(static_cast<kub::allocator*>(&m), own.get()) << "the base sub-allocator is the allocator itself";
    kub::allocator_handle mixed = m.createCompositeAllocator("c", second);
    EXPECT_EQ(static_cast<kub::allocator*>(&m), mixed.get());
}

TEST(AllocatorDefaults, BlockAndExecAllocatorsThrowSynthetic)
{
    RecordingAllocator a;
    for (int exec = 0; exec < 2; ++exec) {
        try {
            if (exec)
                a.createExecAllocator("e", kub::tovi_inherited);
            else
                a.createBlockAllocator("b", 8, kub::tovi_inherited);
            ADD_FAILURE() << "no exception";
        } catch (const kub::bad_alloc& e) {
            const std::vector<std::pair<std::string, std::string>> expected = {{"REASON", ""}};
            EXPECT_EQ(expected, arguments(e));
        }
    }
    EXPECT_STREQ("<unnamed>", a.getName());
    EXPECT_EQ(8u, a.getAlignmentSize());
}

TEST(RawChunk, LimitsAndRequests)
{
    static_assert(kub::allocate_raw_chunk<char>::max_count == 0xFFFFFFFBu, "char limit");
    static_assert(kub::allocate_raw_chunk<wchar_t>::max_count == 0x3FFFFFFEu, "wchar_t limit");

    RecordingAllocator a;
    kub::allocate_raw_chunk<char> none(0, a);
    EXPECT_EQ(nullptr, none.p_);
    EXPECT_EQ(~size_t(0), a.n_);  // the allocator was not asked

    kub::allocate_raw_chunk<char> big(0xFFFFFFFBu, a);
    EXPECT_EQ(0xFFFFFFFBu, a.n_);
    kub::allocate_raw_chunk<wchar_t> wide(0x3FFFFFFEu, a);
    EXPECT_EQ(0xFFFFFFF8u, a.n_);

    a.n_ = 0;
    try {
        kub::allocate_raw_chunk<wchar_t> too_big(0x3FFFFFFFu, a);
        ADD_FAILURE() << "no exception";
    } catch (const kub::bad_alloc& e) {
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"REASON", ""}, {"", "trying to allocate "}, {"items: ", "1073741823"}};
        EXPECT_EQ(expected, arguments(e));
        EXPECT_EQ(0u, a.n_);
    }
}

TEST(MalfunctionCounter, CountsDownThenFailsForGood)
{
    RecordingAllocator a;
    EXPECT_FALSE(kub::allocator_test_access::check(a));  // 0: off
    a.setMalfunctionStartCounter(3);
    const bool expected[] = {false, false, true, true, true};
    for (bool e : expected)
        EXPECT_EQ(e, kub::allocator_test_access::check(a));
}

// A reference-counted object in a counting allocator's memory.
struct Tracked : kub::allocated_refcounted {
    explicit Tracked(kub::allocator& a, int* destroyed) : kub::allocated_refcounted(a), destroyed_(destroyed) {}
    ~Tracked() override { ++*destroyed_; }
    int* destroyed_;
};

struct TrackedOnce : kub::allocated_releasable {
    explicit TrackedOnce(kub::allocator& a, int* destroyed) : kub::allocated_releasable(a), destroyed_(destroyed) {}
    ~TrackedOnce() override { ++*destroyed_; }
    int* destroyed_;
};

TEST(AllocatedObjects, RefcountedLifeCycle)
{
    CountingAllocator a;
    int destroyed = 0;
    Tracked* t = new (a.allocate(sizeof(Tracked))) Tracked(a, &destroyed);
    EXPECT_EQ(2, a.references());
    t->addReference();
    t->addReferences(2);
    for (int i = 0; i < 3; ++i)
        t->release();
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1u, a.live_blocks());
    t->release();
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(1, a.references());
    a.expect_all_returned();

    // Destroyed directly: the destructor drops the allocator reference itself.
    {
        Tracked local(a, &destroyed);
        EXPECT_EQ(2, a.references());
    }
    EXPECT_EQ(1, a.references());
}

TEST(AllocatedObjects, ReleasableLifeCycle)
{
    CountingAllocator a;
    int destroyed = 0;
    TrackedOnce* t = new (a.allocate(sizeof(TrackedOnce))) TrackedOnce(a, &destroyed);
    EXPECT_EQ(2, a.references());
    t->release();
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(1, a.references());
    a.expect_all_returned();
    {
        TrackedOnce local(a, &destroyed);
    }
    EXPECT_EQ(1, a.references());
}

// Counts the blocks its child allocators give back when they die.
class ParentMalloc : public kub_extern::KubMallocAllocator {
public:
    ParentMalloc() : kub_extern::KubMallocAllocator(nullptr, "parent", 0) {}
    void deallocateImpl(void* p, const void* caller) override
    {
        freed_.fetch_add(1);
        kub_extern::KubMallocAllocator::deallocateImpl(p, caller);
    }
    std::atomic<int> freed_{0};
};

// Two threads drop the last two references at once: exactly one destroys.
TEST(MallocAllocatorStress, LastTwoReleasesDestroyOnce)
{
    ParentMalloc parent;
    for (int i = 0; i < 300; ++i) {
        kub::allocator_handle h = parent.createBlockAllocator("child", 16, kub::tovi_inherited);
        kub::allocator* child = h.get();
        child->addReference();
        std::atomic<int> ready{0};
        auto drop = [&](kub::allocator_handle owned) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            if (owned)
                return;  // the handle's destructor releases
            child->release();
        };
        std::thread t1(drop, std::move(h));
        std::thread t2(drop, kub::allocator_handle());
        t1.join();
        t2.join();
        ASSERT_EQ(i + 1, parent.freed_.load()) << "iteration " << i;
    }
}

}  // namespace
