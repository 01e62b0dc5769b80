// Gives up the processor to another runnable thread (sched_yield; its result
// is of no interest).
#ifndef RUNTIME_EXECUTION_YIELD_H
#define RUNTIME_EXECUTION_YIELD_H

namespace Execution {

void yield();

}  // namespace Execution

#endif
