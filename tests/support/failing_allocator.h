// Counting allocator that fails its k-th request (counted from 1 over all
// no-throw allocation calls), or every request from the k-th on. Walk k over
// 1..requests() of an operation to make each of its allocations fail once.
#ifndef TESTS_SUPPORT_FAILING_ALLOCATOR_H
#define TESTS_SUPPORT_FAILING_ALLOCATOR_H

#include "counting_allocator.h"

namespace test_support {

class FailingAllocator : public CountingAllocator {
public:
    enum mode { only_kth, from_kth_on };

    explicit FailingAllocator(size_t k, mode m = only_kth, const char* name = "FailingAllocator")
        : CountingAllocator(name), k_(k), mode_(m)
    {
    }

    size_t failures() const { return failures_; }

protected:
    bool fails_request(size_t k) override;

private:
    size_t k_;
    mode mode_;
    size_t failures_ = 0;
};

}  // namespace test_support

#endif
