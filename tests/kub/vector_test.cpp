/*
 * Checks a growable array of pointer-sized integers: its growth rule, insertion in place and
 * through a new array, cutting and appending, failed allocation, and swapping with equal or
 * different allocators. Most cases fill a vector through one helper, which sets size and capacity
 * separately, then change it and compare a copy of its contents with the expected list. Allocators
 * that count requests and live blocks, or refuse a chosen request, show what the contents alone
 * cannot. Where the return of all memory is checked, the vectors sit in an inner scope so that
 * they are destroyed first.
 */
#include "kub/vector"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kub/new"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"

namespace {

using test_support::CountingAllocator;
using test_support::FailingAllocator;
typedef kub::vector<uintptr_t> Vec;

std::vector<uintptr_t> contents(const Vec& v) { return std::vector<uintptr_t>(v.begin(), v.end()); }

// A vector of 1..size whose capacity is exactly cap (cap >= size).
void build(Vec& v, size_t size, size_t cap)
{
    // On an empty vector this allocates exactly cap elements, and cutting back to 0 keeps that
    // array. The pushes then fit without growing; a size above cap would reallocate and fail the
    // assertion below.
    v.resize(cap, 0);
    v.resize(0, 0);
    for (uintptr_t i = 1; i <= size; ++i)
        v.push_back(i);
    ASSERT_EQ(cap, v.capacity());
}

TEST(Vector, GrowthCapacities)
{
    struct Row {
        size_t size;  // a full vector of this size
        size_t n;
        size_t capacity;
    };
    // The new capacity is size + max(size, n): 8 + 2 doubles to 16, while 8 + 9 needs more than
    // double and gets exactly 17.
    const Row rows[] = {{0, 1, 1}, {0, 5, 5}, {4, 10, 14}, {8, 2, 16}, {8, 8, 16}, {8, 9, 17}, {3, 1, 6}};
    for (const Row& r : rows) {
        CountingAllocator a;
        {
            Vec v(a);
            build(v, r.size, r.size);
            v.insert(v.end(), r.n, 9);
            EXPECT_EQ(r.capacity, v.capacity()) << r.size << " + " << r.n;
            EXPECT_EQ(r.size + r.n, v.size());
            // One live block means the old array went back to the allocator once the elements had
            // moved.
            EXPECT_EQ(1u, a.live_blocks());
        }
        a.expect_all_returned();
    }
}

TEST(Vector, InsertionWithinCapacityAndByGrowth)
{
    struct Row {
        size_t size;
        size_t cap;
        size_t pos;
        size_t n;
        std::vector<uintptr_t> expect;
    };
    const Row rows[] = {
        // at least n elements follow pos
        {5, 8, 1, 2, {1, 9, 9, 2, 3, 4, 5}},
        {5, 8, 2, 3, {1, 2, 9, 9, 9, 3, 4, 5}},
        // fewer than n follow pos
        {5, 8, 3, 3, {1, 2, 3, 9, 9, 9, 4, 5}},
        {5, 8, 5, 3, {1, 2, 3, 4, 5, 9, 9, 9}},
        // no room: a new array
        {5, 5, 0, 2, {9, 9, 1, 2, 3, 4, 5}},
        {5, 5, 2, 1, {1, 2, 9, 3, 4, 5}},
        {5, 8, 1, 0, {1, 2, 3, 4, 5}},
    };
    for (const Row& r : rows) {
        CountingAllocator a;
        Vec v(a);
        build(v, r.size, r.cap);
        // The result points at the first inserted element, or at the position itself when n is 0.
        // It is compared with a fresh begin(), because growth replaces the array.
        Vec::iterator at = v.insert(v.begin() + r.pos, r.n, 9);
        EXPECT_EQ(r.expect, contents(v)) << "pos " << r.pos << " n " << r.n;
        EXPECT_EQ(v.begin() + r.pos, at);
    }
}

TEST(Vector, ValueFromInsideTheArrayIsTakenBeforeElementsMove)
{
    // Capacity 8 shifts in place, capacity 5 moves to a new array. In place, v[4] holds 3 after
    // the shift by two, so reading the argument late would insert 3 instead of 5.
    for (size_t cap : {8u, 5u}) {
        CountingAllocator a;
        Vec v(a);
        build(v, 5, cap);
        v.insert(v.begin(), 2, v[4]);
        EXPECT_EQ((std::vector<uintptr_t>{5, 5, 1, 2, 3, 4, 5}), contents(v)) << "capacity " << cap;
    }
}

TEST(Vector, ResizeCutsOrAppends)
{
    CountingAllocator a;
    Vec v(a);
    build(v, 5, 8);
    // The fill value matters only when growing: here the tail is dropped and the array kept, while
    // the later resize to 4 appends two sevens.
    v.resize(2, 7);
    EXPECT_EQ((std::vector<uintptr_t>{1, 2}), contents(v));
    EXPECT_EQ(8u, v.capacity());
    v.resize(4, 7);
    EXPECT_EQ((std::vector<uintptr_t>{1, 2, 7, 7}), contents(v));
}

// A count that cannot become a byte size fails before anything is allocated;
// size + n must not wrap to a small capacity.
TEST(Vector, GrowthBeyondTheLimitRaisesAndChangesNothing)
{
    struct Row {
        size_t size;
        size_t n;
    };
    // In 32-bit arithmetic the first three sums wrap, for example 4 + 0xFFFFFFFE to 2. The last
    // two both come to 0x3FFFFFFF elements without wrapping, and must be refused as well.
    const Row rows[] = {{4, 0xFFFFFFFEu}, {4, 0xFFFFFFFCu}, {1, 0xFFFFFFFFu}, {0, 0x3FFFFFFFu}, {4, 0x3FFFFFFBu}};
    for (const Row& r : rows) {
        CountingAllocator a;
        Vec v(a);
        build(v, r.size, r.size);
        // Read after the build, so that only a request made by the failing insert could change it.
        const size_t before = a.requests();
        EXPECT_THROW(v.insert(v.begin(), r.n, 9), kub::bad_alloc) << r.size << " + " << r.n;
        EXPECT_EQ(before, a.requests());
        EXPECT_EQ(r.size, v.size());
        EXPECT_EQ(r.size, v.capacity());
    }
}

TEST(Vector, ShortageLeavesTheVectorUnchanged)
{
    FailingAllocator a(4);  // requests 1..3 build capacities 1, 2, 4
    Vec v(a);
    for (uintptr_t i = 1; i <= 4; ++i)
        v.push_back(i);
    // The fifth element asks for capacity 8, the fourth request, which fails. The old array must
    // still be in place at that point.
    EXPECT_THROW(v.push_back(5), kub::bad_alloc);
    EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3, 4}), contents(v));
    EXPECT_EQ(4u, v.capacity());
}

TEST(Vector, SwapWithTheSameAllocatorExchangesArrays)
{
    CountingAllocator a;
    Vec v(a);
    Vec w(a);
    build(v, 3, 4);
    build(w, 1, 1);
    const uintptr_t* vs = v.begin();
    const uintptr_t* ws = w.begin();
    v.swap(w);
    EXPECT_EQ(ws, v.begin());
    EXPECT_EQ(vs, w.begin());
    EXPECT_EQ(4u, w.capacity());
    // Swapping with itself must keep the array.
    v.swap(v);
    EXPECT_EQ(ws, v.begin());
}

TEST(Vector, SwapWithAnotherAllocatorCopiesIntoEachOwnAllocator)
{
    CountingAllocator a("a");
    CountingAllocator b("b");
    {
        Vec v(a);
        Vec w(b);
        build(v, 3, 8);
        build(w, 5, 5);
        v.swap(w);
        EXPECT_EQ(&a, &v.get_allocator());
        EXPECT_EQ(&b, &w.get_allocator());
        EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3, 4, 5}), contents(v));
        EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3}), contents(w));
        // The copies are allocated to fit the sizes, so the spare room of the former capacity 8
        // does not carry over.
        EXPECT_EQ(5u, v.capacity());
        EXPECT_EQ(3u, w.capacity());
        EXPECT_TRUE(a.owns(v.begin()));
        EXPECT_TRUE(b.owns(w.begin()));
        EXPECT_EQ(1u, a.live_blocks());
        EXPECT_EQ(1u, b.live_blocks());

        // Copying an empty vector allocates nothing, so v ends with a null array and capacity 0.
        Vec empty(b);
        v.swap(empty);
        EXPECT_EQ(nullptr, v.begin());
        EXPECT_EQ(0u, v.capacity());
        EXPECT_EQ(5u, empty.capacity());
    }
    a.expect_all_returned();
    b.expect_all_returned();
}

TEST(Vector, SwapShortageOnEitherSideChangesNothing)
{
    // The second request of one allocator fails (0: never).
    const size_t rows[][2] = {{2, 0}, {0, 2}};
    for (const auto& r : rows) {
        FailingAllocator a(r[0], FailingAllocator::only_kth, "a");
        FailingAllocator b(r[1], FailingAllocator::only_kth, "b");
        {
            Vec v(a);
            Vec w(b);
            v.push_back(1);
            w.push_back(2);
            // Each push_back used request 1, so the copy made by swap is request 2. Whichever side
            // is copied first, one of the two rows fails after the other copy already exists; that
            // copy must be returned too.
            EXPECT_THROW(v.swap(w), kub::bad_alloc);
            EXPECT_EQ((std::vector<uintptr_t>{1}), contents(v));
            EXPECT_EQ((std::vector<uintptr_t>{2}), contents(w));
        }
        a.expect_all_returned();
        b.expect_all_returned();
    }
}

TEST(Vector, UninitializedCopyReturnsTheEndOfTheCopy)
{
    CountingAllocator a;
    const uintptr_t src[] = {4, 5, 6};
    uintptr_t dst[3] = {};
    EXPECT_EQ(dst + 3, kub::uninitialized_copy(src, src + 3, dst, a));
    EXPECT_EQ(6u, dst[2]);
    // An empty range writes nothing and returns the start of the destination.
    EXPECT_EQ(dst, kub::uninitialized_copy(src, src, dst, a));
    EXPECT_EQ(0u, a.requests());
}

}  // namespace
