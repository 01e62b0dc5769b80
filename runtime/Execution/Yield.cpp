/*
 * Keeps polling loops, such as the one in Thread::start, from hogging the processor.
 */
#include "runtime/Execution/Yield.h"

#include <sched.h>

namespace Execution {

void yield() { ::sched_yield(); }

}  // namespace Execution
