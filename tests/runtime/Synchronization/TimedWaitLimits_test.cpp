// Timed waits of every kind at the ends of the timeout's range, on objects
// nobody releases: a timeout too long for the platform's clock waits as long
// as the clock reaches instead of running out (or succeeding) at once; the
// shortest one runs out at once; 0 waits without limit. Every row runs in a
// child of its own, all at once; the rows that end are waited for, the
// others looked at once those have ended and three seconds passed, and then
// killed.
#include <gtest/gtest.h>

#include <stdint.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Synchronization/SystemCondVariable.h"
#include "runtime/Synchronization/SystemEvent.h"
#include "runtime/Synchronization/SystemMutex.h"
#include "runtime/Synchronization/SystemSemaphore.h"
#include "runtime/System/UX.h"
#include "runtime/impl/Timer.h"
#include "support/children_at_once.h"

namespace {

using namespace Synchronization;

// A wait's answer as an exit status: 1 timed out, 0 succeeded (sleep: 0 slept,
// 1 failed); 0x10 more when the call took half a second or longer.
const int kTimedOut = 1;
const int kSlow = 0x10;
const int kStillWaiting = -1;

int measured(const std::function<bool()>& timedWait)
{
    const auto start = std::chrono::steady_clock::now();
    const bool timedOut = timedWait();
    const bool slow = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(500);
    return (timedOut ? kTimedOut : 0) | (slow ? kSlow : 0);
}

struct Kind {
    const char* name;
    int (*wait)(uint64_t timeoutUs);
};

const uint64_t kSecond = 1000000;
const uint64_t kYear = 365ull * 86400;  // seconds

const Kind kinds[] = {
    {"TimedSystemMutex::timedWaitLock",
     [](uint64_t t) {
         TimedSystemMutex m;
         std::thread([&] { m.lock(); }).join();  // held by a thread that is gone
         return measured([&] { return m.timedWaitLock(t); });
     }},
    {"SystemTimedSemaphore::timedWait",
     [](uint64_t t) {
         SystemTimedSemaphore s(0);
         return measured([&] { return s.timedWait(t); });
     }},
    {"SystemTimedSemaphore::timedWait(count)",
     [](uint64_t t) {
         SystemTimedSemaphore s(1);
         return measured([&] { return s.timedWait(t, 2); });
     }},
    {"SystemCondVariable::timedWait",
     [](uint64_t t) {
         SystemMutex m;
         SystemCondVariable c;
         m.lock();
         return measured([&] { return c.timedWait(m, t); });
     }},
    {"SystemEvent::timedWait",
     [](uint64_t t) {
         SystemEvent e(true, false);
         return measured([&] { return e.timedWait(t); });
     }},
    {"SystemEvent::timedWaitReset",
     [](uint64_t t) {
         SystemEvent e(false, false);
         return measured([&] { return e.timedWaitReset(t); });
     }},
    {"SimpleSystemEvent::timedWait",
     [](uint64_t t) {
         SimpleSystemEvent e(true, false);
         return measured([&] { return e.timedWait(t); });
     }},
};

struct Row {
    const char* what;
    uint64_t timeoutUs;
    int expected;
};

const Row waitRows[] = {
    {"0: no limit", 0, kStillWaiting},
    {"1 us", 1, kTimedOut},
    {"2^31 us", 1ull << 31, kStillWaiting},
    {"2^32 us", 1ull << 32, kStillWaiting},
    {"2^31 s", (1ull << 31) * kSecond, kStillWaiting},
    {"2^32 s", (1ull << 32) * kSecond, kStillWaiting},
    {"12 years", 12 * kYear * kSecond, kStillWaiting},
    {"top of uint64_t", UINT64_MAX, kStillWaiting},
};

struct SleepRow {
    const char* what;
    uint64_t msec;
    int expected;
};

const SleepRow sleepRows[] = {
    {"0 ms", 0, 0},
    {"1 ms", 1, 0},
    {"2^31 ms", 1ull << 31, kStillWaiting},
    {"2^32 ms", 1ull << 32, kStillWaiting},
    {"2^31 s", (1ull << 31) * 1000, kStillWaiting},
    {"2^32 s", (1ull << 32) * 1000, kStillWaiting},
    {"12 years", 12 * kYear * 1000, kStillWaiting},
    {"top of uint64_t", UINT64_MAX, kStillWaiting},
};

TEST(TimedWaitLimits, LongTimeoutsKeepWaitingAndTheShortestRunsOutAtOnce)
{
    Basis::Timer::getMicroTimer();  // the clocks are chosen here, not in each child
    std::vector<std::function<int()> > bodies;
    std::vector<std::string> names;
    std::vector<int> expected;
    for (const Kind& k : kinds) {
        for (const Row& r : waitRows) {
            int (*wait)(uint64_t) = k.wait;
            const uint64_t t = r.timeoutUs;
            bodies.push_back([wait, t] { return wait(t); });
            names.push_back(std::string(k.name) + " " + r.what);
            expected.push_back(r.expected);
        }
    }
    for (const SleepRow& r : sleepRows) {
        const uint64_t msec = r.msec;
        bodies.push_back([msec] { return measured([msec] { return System::UX::sleep(msec) != 0; }); });
        names.push_back(std::string("UX::sleep ") + r.what);
        expected.push_back(r.expected);
    }

    std::vector<bool> ending;
    for (int e : expected)
        ending.push_back(e != kStillWaiting);
    const std::vector<ChildState> states = RunChildrenAtOnce(bodies, 3000, ending);
    ASSERT_EQ(bodies.size(), states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        if (expected[i] == kStillWaiting) {
            EXPECT_TRUE(states[i].running) << names[i] << ": " << states[i].describe();
        } else {
            EXPECT_TRUE(states[i].exited) << names[i] << ": " << states[i].describe();
            EXPECT_EQ(expected[i], states[i].status) << names[i] << ": " << states[i].describe();
        }
    }
}

}  // namespace
