/*
 * Serves requests from malloc and posix_memalign and keeps each block with its size in live_ until
 * it is deallocated. The size, ownership and leak checks all read that map. One mutex guards the
 * map and the counters, so threads may share an allocator.
 */
#include "counting_allocator.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "kub/exception"

namespace test_support {

CountingAllocator::CountingAllocator(const char* name, bool knows_block_size)
    : name_(name), knows_block_size_(knows_block_size)
{
}

// Frees what is still out without reporting it; a test learns of lost blocks only through
// expect_all_returned().
CountingAllocator::~CountingAllocator()
{
    for (auto& block : live_)
        std::free(block.first);
}

void CountingAllocator::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    --references_;
}

void CountingAllocator::addReference()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++references_;
}

const kub::allocator_statistics& CountingAllocator::getStatistics() const
{
    static const kub::allocator_statistics none;
    return none;
}

const char* CountingAllocator::getName() const { return name_; }

size_t CountingAllocator::getBlockSize(void* p) const
{
    // 0 stands both for an allocator set up not to know sizes and for a pointer that is not live.
    if (!knows_block_size_)
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(p);
    return it == live_.end() ? 0 : it->second;
}

bool CountingAllocator::fails_request(size_t) { return false; }

// The caller must hold mutex_. A null result is passed on but not recorded.
void* CountingAllocator::record(void* p, size_t n)
{
    if (p != nullptr)
        live_[p] = n;
    return p;
}

void* CountingAllocator::allocateNoThrowImpl(size_t n, const void*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the question, so the first request is number 1 and refused ones count as
    // well. The hook runs under mutex_, so an override must not call requests() or another method
    // that locks.
    if (fails_request(++requests_))
        return nullptr;
    return record(std::malloc(n), n);
}

void* CountingAllocator::allocateAlignedNoThrowImpl(size_t n, size_t alignment, const void*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fails_request(++requests_))
        return nullptr;
    void* p = nullptr;
    // Memory from posix_memalign may be released with free, so deallocateImpl needs no separate
    // path for it.
    return record(posix_memalign(&p, alignment, n) == 0 ? p : nullptr, n);
}

void CountingAllocator::deallocateImpl(void* p, const void*)
{
    if (p == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(p);
    // An unknown pointer is reported and not freed. A second deallocate of one block also ends
    // here, unless its address has been handed out again.
    if (it == live_.end()) {
        ADD_FAILURE() << name_ << ": deallocate of a block it did not hand out: " << p;
        return;
    }
    live_.erase(it);
    ++deallocations_;
    std::free(p);
}

void CountingAllocator::addBadAllocInfo(kub::exception&, size_t, size_t) {}

size_t CountingAllocator::live_blocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}

size_t CountingAllocator::live_bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t sum = 0;
    for (auto& block : live_)
        sum += block.second;
    return sum;
}

size_t CountingAllocator::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t CountingAllocator::deallocations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deallocations_;
}

long CountingAllocator::references() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return references_;
}

bool CountingAllocator::owns(const void* p) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.count(const_cast<void*>(p)) != 0;
}

bool CountingAllocator::expect_all_returned() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& block : live_)
        ADD_FAILURE() << name_ << ": block " << block.first << " of " << block.second << " bytes not returned";
    return live_.empty();
}

}  // namespace test_support
