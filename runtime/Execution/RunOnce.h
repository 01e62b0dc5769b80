// Run-once: after runOnce or runOnceUnchecked returns normally, function(arg)
// has completed exactly once for that done flag in the process, and the flag
// is true. A set flag is answered without a lock; otherwise the call goes
// through the one process-wide run-once mutex (recursive for its owner, so a
// function may itself use run-once). If function throws, the flag stays false,
// the exception passes to the caller and a later call tries again.
// runOnce holds the mutex in a critical scope, runOnceUnchecked in a plain one.
//
// The run-once mutex is created before main, while only one thread runs.
//
// Lazily created singletons read their pointer; when it is null they call
// runOnceUnchecked(create, &pointer, doneFlag), where create builds the object
// in static storage, issues a store fence and only then stores its address.
#ifndef RUNTIME_EXECUTION_RUNONCE_H
#define RUNTIME_EXECUTION_RUNONCE_H

#include "runtime/Synchronization/SystemMutex.h"

namespace Execution {

extern Synchronization::SystemMutex* s_pRunOnceMutex;

void runOnce(void (*function)(void*), void* arg, bool& hasBeenRun);
void runOnceUnchecked(void (*function)(void*), void* arg, bool& hasBeenRun);

}  // namespace Execution

#endif
