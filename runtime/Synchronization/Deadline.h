// The absolute real-time deadline of a timed wait: now (gettimeofday, else
// time(NULL) whole seconds) plus timeout microseconds, nanoseconds kept below
// one second, held to the last second time_t holds. sem_timedwait,
// pthread_cond_timedwait and pthread_mutex_timedlock take it as it is.
#ifndef RUNTIME_SYNCHRONIZATION_DEADLINE_H
#define RUNTIME_SYNCHRONIZATION_DEADLINE_H

#include <stdint.h>
#include <time.h>

namespace Synchronization {
namespace impl {

timespec absoluteDeadline(uint64_t timeoutUs);

}  // namespace impl
}  // namespace Synchronization

#endif
