// Test allocator that hands out malloc blocks and checks that every block
// comes back: expect_all_returned() fails the test for each block still out,
// and a deallocate of a block it never gave out fails the test at once.
// It counts requests and references; being a test fixture object, it is never
// destroyed through release().
#ifndef TESTS_SUPPORT_COUNTING_ALLOCATOR_H
#define TESTS_SUPPORT_COUNTING_ALLOCATOR_H

#include <cstddef>
#include <map>
#include <mutex>

#include "kub/memory"

namespace test_support {

class CountingAllocator : public kub::allocator {
public:
    explicit CountingAllocator(const char* name = "CountingAllocator", bool knows_block_size = false);
    ~CountingAllocator() override;

    void release() override;
    void addReference() override;
    const kub::allocator_statistics& getStatistics() const override;
    const char* getName() const override;
    size_t getBlockSize(void* p) const override;
    void* allocateNoThrowImpl(size_t n, const void* caller) override;
    void* allocateAlignedNoThrowImpl(size_t n, size_t alignment, const void* caller) override;
    void deallocateImpl(void* p, const void* caller) override;
    void addBadAllocInfo(kub::exception& e, size_t n, size_t alignment) override;

    size_t live_blocks() const;
    size_t live_bytes() const;
    size_t requests() const;
    size_t deallocations() const;
    long references() const;
    bool owns(const void* p) const;
    // Fails the current test for each block not returned; returns whether all came back.
    bool expect_all_returned() const;

protected:
    // The one place a subclass decides whether request number k (from 1) fails.
    virtual bool fails_request(size_t k);

private:
    void* record(void* p, size_t n);

    mutable std::mutex mutex_;
    std::map<void*, size_t> live_;
    const char* name_;
    bool knows_block_size_;
    size_t requests_ = 0;
    size_t deallocations_ = 0;
    long references_ = 1;
};

}  // namespace test_support

#endif
