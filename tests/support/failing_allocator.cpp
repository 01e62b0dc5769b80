/*
 * Decides per request number whether to fail it, counting each failure.
 */
#include "failing_allocator.h"

namespace test_support {

bool FailingAllocator::fails_request(size_t k)
{
    const bool fail = mode_ == only_kth ? k == k_ : k >= k_;
    if (fail)
        ++failures_;
    return fail;
}

}  // namespace test_support
