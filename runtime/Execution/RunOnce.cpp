/*
 * Serialises one-time initialisation through a single mutex. runOnceIn tests the caller's flag,
 * takes the mutex from runOnceMutex, tests the flag again and only then calls the function; its
 * template argument picks the kind of scope. The static Initializer at the end makes a pass
 * through this path during static initialisation, which is what builds the mutex in its static
 * storage.
 */
#include "runtime/Execution/RunOnce.h"

#include <new>

#include "runtime/Synchronization/LockedScope.h"

namespace Execution {

Synchronization::SystemMutex* s_pRunOnceMutex = nullptr;

namespace {

// Never destroyed: run-once may be used until the process ends.
alignas(Synchronization::SystemMutex) unsigned char s_runOnceMutexStorage[sizeof(Synchronization::SystemMutex)];

Synchronization::SystemMutex& runOnceMutex()
{
    Synchronization::SystemMutex* mutex = __atomic_load_n(&s_pRunOnceMutex, __ATOMIC_ACQUIRE);
    if (mutex == nullptr) {
        mutex = new (s_runOnceMutexStorage) Synchronization::SystemMutex;
        __atomic_thread_fence(__ATOMIC_RELEASE);
        __atomic_store_n(&s_pRunOnceMutex, mutex, __ATOMIC_RELEASE);
    }
    return *mutex;
}

template <bool Check>
void runOnceIn(void (*function)(void*), void* arg, bool& hasBeenRun)
{
    if (__atomic_load_n(&hasBeenRun, __ATOMIC_ACQUIRE))
        return;
    Synchronization::LockedScope<Synchronization::SystemMutex, Check> scope(runOnceMutex());
    // Another caller may have completed the function while this one waited for the mutex. A
    // relaxed load is enough here, because the mutex already orders the two callers.
    if (!__atomic_load_n(&hasBeenRun, __ATOMIC_RELAXED)) {
        function(arg);
        __atomic_thread_fence(__ATOMIC_RELEASE);
        __atomic_store_n(&hasBeenRun, true, __ATOMIC_RELEASE);
    }
}

}  // namespace

void runOnce(void (*function)(void*), void* arg, bool& hasBeenRun) { runOnceIn<true>(function, arg, hasBeenRun); }

void runOnceUnchecked(void (*function)(void*), void* arg, bool& hasBeenRun)
{
    runOnceIn<false>(function, arg, hasBeenRun);
}

// Creates the run-once mutex before main, before any thread can start.
class Initializer {
public:
    Initializer()
    {
        // The flag is a throwaway: only the side effect of building the mutex matters.
        bool done = false;
        runOnceUnchecked(dummy, nullptr, done);
    }

private:
    static void dummy(void*) {}
};

namespace {
Initializer s_initializer;
}  // namespace

}  // namespace Execution
