/*
 * Adds whole seconds and the sub-second rest separately, so that a single carry brings the result
 * into range before it is clamped to time_t.
 */
#include "runtime/Synchronization/Deadline.h"

#include <stdint.h>
#include <sys/time.h>

namespace Synchronization {
namespace impl {

timespec absoluteDeadline(uint64_t timeoutUs)
{
    timeval now;
    if (::gettimeofday(&now, nullptr) != 0) {
        now.tv_sec = ::time(nullptr);
        now.tv_usec = 0;
    }
    int64_t seconds = int64_t(now.tv_sec) + int64_t(timeoutUs / 1000000u);
    long nanoseconds = long(now.tv_usec) * 1000 + long(timeoutUs % 1000000u) * 1000;
    // Both parts are below one second, so one carry is enough: 900000 us now plus a timeout of
    // 2300000 us gives 1200000000 ns, which becomes 200000000 ns and 3 added seconds.
    if (nanoseconds > 999999999) {
        nanoseconds -= 1000000000;
        ++seconds;
    }
    timespec deadline;
    // A deadline past what time_t holds waits until the last second it holds.
    if (seconds > INT32_MAX) {
        seconds = INT32_MAX;
        nanoseconds = 999999999;
    }
    static_assert(sizeof(time_t) == 4, "time_t is glibc's 32-bit default on i386");
    deadline.tv_sec = time_t(seconds);
    deadline.tv_nsec = nanoseconds;
    return deadline;
}

}  // namespace impl
}  // namespace Synchronization
