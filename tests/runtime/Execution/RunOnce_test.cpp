// Run-once: exactly one completed call per flag across threads, retry after
// a throw, nesting, and the mutex made before main.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/Execution/RunOnce.h"

namespace {

// Checked first of all: nothing in this program uses run-once before main
// except the runtime's own start-up call.
const bool g_mutexBeforeMain = Execution::s_pRunOnceMutex != nullptr;

TEST(RunOnce, MutexExistsBeforeMain) { EXPECT_TRUE(g_mutexBeforeMain); }

struct Slow {
    std::atomic<int> calls{0};
    std::atomic<bool> completed{false};
};

void slowFunction(void* arg)
{
    Slow* s = static_cast<Slow*>(arg);
    ++s->calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s->completed = true;
}

typedef void (*RunOnceFunction)(void (*)(void*), void*, bool&);

class RunOnceForms : public ::testing::TestWithParam<RunOnceFunction> {};

TEST_P(RunOnceForms, ConcurrentCallersSeeOneCompletedRun)
{
    const RunOnceFunction runOnce = GetParam();
    Slow slow;
    bool done = false;
    std::vector<std::thread> threads;
    std::atomic<int> sawCompleted(0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            runOnce(slowFunction, &slow, done);
            sawCompleted += slow.completed ? 1 : 0;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(1, slow.calls);
    EXPECT_EQ(4, sawCompleted);
    EXPECT_TRUE(done);
    runOnce(slowFunction, &slow, done);
    EXPECT_EQ(1, slow.calls);
}

void throwOnFirst(void* arg)
{
    int* calls = static_cast<int*>(arg);
    if (++*calls == 1)
        throw 42;
}

TEST(RunOnceUnchecked, AThrowLeavesTheFlagForAnotherTry)
{
    const RunOnceFunction runOnce = Execution::runOnceUnchecked;
    int calls = 0;
    bool done = false;
    EXPECT_THROW(runOnce(throwOnFirst, &calls, done), int);
    EXPECT_FALSE(done);
    runOnce(throwOnFirst, &calls, done);
    EXPECT_TRUE(done);
    EXPECT_EQ(2, calls);
    // The mutex came free again after the throw.
    bool other = false;
    std::thread([&] {
        bool flag = false;
        runOnce([](void* a) { *static_cast<bool*>(a) = true; }, &other, flag);
    }).join();
    EXPECT_TRUE(other);
}

// The checked form holds its mutex in a critical scope: an exception leaving
// it is reported as unhandled, which ends the process.
TEST(RunOnceDeathTest, AThrowInTheCheckedFormEndsTheProcess)
{
    EXPECT_DEATH(
        {
            int calls = 0;
            bool done = false;
            Execution::runOnce(throwOnFirst, &calls, done);
        },
        "Unknown unhandled exception in critical scope detected");
}

struct Nested {
    RunOnceFunction runOnce;
    bool innerDone = false;
    int innerCalls = 0;
};

void outerFunction(void* arg)
{
    Nested* n = static_cast<Nested*>(arg);
    n->runOnce([](void* a) { ++*static_cast<int*>(a); }, &n->innerCalls, n->innerDone);
}

TEST_P(RunOnceForms, AFunctionMayUseRunOnceItself)
{
    Nested nested;
    nested.runOnce = GetParam();
    bool done = false;
    nested.runOnce(outerFunction, &nested, done);
    EXPECT_TRUE(done);
    EXPECT_TRUE(nested.innerDone);
    EXPECT_EQ(1, nested.innerCalls);
}

INSTANTIATE_TEST_SUITE_P(Both, RunOnceForms, ::testing::Values(Execution::runOnce, Execution::runOnceUnchecked));

}  // namespace
