// The one-shot barrier: signal before or after the wait, the hand-over to a
// suspended context, and the misuse reports.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/Execution/Context.h"
#include "runtime/Synchronization/Barrier.h"
#include "runtime/impl/DebugBreak.h"
#include "support/assert_capture.h"
#include "support/stderr_child.h"

namespace {

using Synchronization::Barrier;

// The barrier is driven mostly from a single thread: a ScriptedContext stands in for a sleeping
// context, and its suspension calls back into the test, so a signal or a reset can land exactly in
// the middle of a wait. Misuse is provoked row by row and compared with the text built by
// misuse(). One test uses real threads instead, and the destructor's report is checked in a child
// process because it ends with an abort.
typedef std::vector<std::pair<std::string, std::string> > Args;

// Zero-padded to 16 hex digits, as the reports print a context: the marker 1 becomes
// 0x0000000000000001. That is 18 characters, so 32 bytes leave room.
std::string pointerText(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(uintptr_t(p)));
    return text;
}

// A context whose suspension runs a test step instead of sleeping.
struct ScriptedContext : Execution::Context {
    explicit ScriptedContext(const char* name) : Context(name, Context_Task) {}
    ContextID getContextID() const override { return 7; }
    // Returns as soon as the step has run, so the barrier's wait goes on whether or not a signal
    // came in between.
    void suspendForSynchronization(bool) override
    {
        if (onSuspend)
            onSuspend();
    }
    bool timedSuspendForSynchronization(uint64_t, bool) override { return false; }
    // Both resume variants count on the context being woken, not on the one passed in, so a test
    // needn't care which one the barrier picks.
    void resumeForSynchronization(Context&) override { ++resumed; }
    void resumeForSynchronizationShared(Context&) override { ++resumed; }

    // While empty, a suspension returns at once.
    std::function<void()> onSuspend;
    int resumed = 0;
};

std::string misuse(const char* msg, const void* ctx, const char* name)
{
    return std::string("Invalid use of barrier: ") + msg + ", context " + pointerText(ctx) + " (" + name + ")";
}

TEST(Barrier, SignalBeforeWaitLetsTheWaitPass)
{
    Barrier b;
    ScriptedContext waiter("waiter");
    // The signal is already in, so the wait must return without suspending.
    waiter.onSuspend = [] { ADD_FAILURE() << "suspended"; };
    b.signal(waiter);
    b.wait(waiter);
    EXPECT_EQ(0, waiter.resumed);
    // Only after this may the same barrier be signalled again; without it the second signal is
    // reported as "signaled twice".
    b.resetForReuse();
    b.signal(waiter);
    b.wait(waiter);
}

TEST(Barrier, WaitBeforeSignalResumesTheWaiter)
{
    Barrier b;
    ScriptedContext waiter("waiter");
    ScriptedContext signaller("signaller");
    // Runs inside b.wait(), once the waiter has decided to suspend, which makes the order wait,
    // then signal certain without a second thread.
    waiter.onSuspend = [&] { b.signal(signaller); };
    b.wait(waiter);
    EXPECT_EQ(1, waiter.resumed);
    EXPECT_EQ(0, signaller.resumed);
}

TEST(Barrier, ThreadsMeetThroughTheirSystemContexts)
{
    for (int round = 0; round < 20; ++round) {
        Barrier b;
        std::thread signaller([&] {
            // Even rounds hold the signal back for 10 ms so that the wait usually comes first; odd
            // rounds let the two race.
            if (round % 2 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            b.signal();
        });
        b.wait();
        // The thread refers to b and round, so it must end before either goes away.
        signaller.join();
    }
}

TEST(Barrier, MisuseReports)
{
    ScriptedContext ctx("scripted");
    struct Row {
        std::function<void(Barrier&)> misuse;
        std::string message;
    };
    // With no context waiting, the reports show a small marker in place of a context address: 1
    // after a signal without a wait, 2 after both.
    const void* one = reinterpret_cast<const void*>(1);
    const void* two = reinterpret_cast<const void*>(2);
    const Row rows[] = {
        {[&](Barrier& b) {
             b.signal(ctx);
             b.signal(ctx);
         },
         misuse("signaled twice", one, "<signal_before_wait>")},
        {[&](Barrier& b) {
             b.signal(ctx);
             b.wait(ctx);
             b.signal(ctx);
         },
         misuse("signaled twice", two, "<signal_and_waited>")},
        {[&](Barrier& b) {
             b.signal(ctx);
             b.wait(ctx);
             b.wait(ctx);
         },
         misuse("already waited", two, "<signal_and_waited>")},
        {[&](Barrier& b) {
             // The reset arrives while the waiter is registered, so the report names the real
             // context and not a marker.
             ctx.onSuspend = [&] { b.resetForReuse(); };
             b.wait(ctx);
         },
         misuse("cannot be reset while being used", &ctx, "scripted")},
        {[&](Barrier& b) {
             // The suspension ends with no signal given, and the wait itself must notice that on
             // return.
             ctx.onSuspend = [] {};
             b.wait(ctx);
         },
         misuse("not signaled and waited", &ctx, "scripted")},
        {[&](Barrier& b) {
             b.signal(ctx);
             b.resetForReuse();
         },
         misuse("cannot be reset while being used", one, "<signal_before_wait>")},
    };
    for (const Row& r : rows) {
        alignas(Barrier) unsigned char space[sizeof(Barrier)];
        // Left undestroyed: a barrier in use must not end the test process.
        Barrier* b = new (space) Barrier;
        const RaisedAssert report = raised([&] { r.misuse(*b); });
        EXPECT_EQ(1000000, report.number);
        EXPECT_EQ(r.message, report.message);
        // Fatal on a mismatch, because the next lines index three entries.
        ASSERT_EQ(3u, report.args.size());
        EXPECT_EQ("msg", report.args[0].first);
        EXPECT_EQ("ctx", report.args[1].first);
        EXPECT_EQ("name", report.args[2].first);
        // The reset row's callback holds a reference to this pass's barrier, which is gone in the
        // next pass.
        ctx.onSuspend = nullptr;
    }
}

TEST(Barrier, DestroyedWhileInUseEndsTheProcess)
{
    const StderrRun run = RunCapturingStderr([] {
        // The abort is expected, so it should leave no core file.
        const rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        Basis::DebugConfiguration::s_IsInitialized = true;
        Basis::DebugConfiguration::s_DebugBreakOption = Basis::DebugConfiguration::DBR_ON;
        {
            ScriptedContext ctx("c");
            Barrier b;
            // Signalled but never waited for: the barrier still holds marker 1 when the closing
            // brace destroys it.
            b.signal(ctx);
        }
        // Reached only if the destructor lets the process go on; the SIGABRT check then fails.
        return 0;
    });
    EXPECT_EQ(SIGABRT, run.signal);
    EXPECT_NE(std::string::npos,
              run.err.find(misuse("not signaled and waited in destructor", reinterpret_cast<const void*>(1),
                                  "<signal_before_wait>")))
        << run.err;
}

}  // namespace
