/*
 * Checks that MERVAK::clientlib_allocator() is the process-wide kub allocator in every thread
 * tried, and that its blocks can be written and given back.
 */
#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ClientLibAllocator, IsTheProcessWideAllocatorOnEveryCallAndThread)
{
    kub::allocator* const global = &kub::allocator::internal_global_allocator();
    EXPECT_EQ(global, &MERVAK::clientlib_allocator());
    // Sized before the threads start, so each writes only its own element and no lock is needed.
    std::vector<kub::allocator*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &MERVAK::clientlib_allocator(); });
    for (std::thread& t : threads)
        t.join();
    for (kub::allocator* a : seen)
        EXPECT_EQ(global, a);
}

TEST(ClientLibAllocator, HandsOutBlocksAndTakesThemBack)
{
    kub::allocator& a = MERVAK::clientlib_allocator();
    void* zero = a.allocate(0);  // a request of 0 bytes still gets a block
    ASSERT_NE(nullptr, zero);
    void* block = a.allocate(26656);
    ASSERT_NE(nullptr, block);
    // Touches the last byte, 26656 - 1, to use the block's full size.
    static_cast<char*>(block)[26655] = 1;
    a.deallocate(block);
    a.deallocate(zero);
}

}  // namespace
