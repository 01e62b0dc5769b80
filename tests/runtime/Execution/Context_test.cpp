// Execution contexts: the system context a thread gets, its return to the
// free list when the thread ends, the static slots, state scopes and the
// millisecond sleep.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kub/ext/message_argument"
#include "runtime/Execution/Context.h"
#include "runtime/impl/RuntimeErrors.h"
#include "support/assert_capture.h"
#include "support/crash_text.h"
#include "support/fork_child.h"
#include "support/stderr_child.h"

namespace {

using Execution::Context;
using Execution::ContextState;

// The starting values differ from the expected ones where it matters: the id starts at 1 while a
// system context reports 0, so a field that was never filled in fails the test.
struct Observed {
    Context* context = nullptr;
    std::string name;
    int type = -1;
    const ContextState* state = nullptr;
    bool current = false;
    uint64_t id = 1;
};

Observed selfOnNewThread()
{
    Observed o;
    // Everything is read inside the thread, because its context goes back to the free list when
    // the thread ends. After the join the fields are complete and that return has taken place.
    std::thread([&] {
        Context& c = Context::self();
        o.context = &c;
        o.name = c.getExecutionContextName();
        o.type = c.getType();
        o.state = &c.getState();
        o.current = c.isCurrentExecutionContext();
        o.id = c.getContextID();
    }).join();
    return o;
}

TEST(Context, ThreadGetsARunningSystemContext)
{
    const Observed o = selfOnNewThread();
    ASSERT_NE(nullptr, o.context);
    EXPECT_EQ("<SYSTEM>", o.name);
    EXPECT_EQ(Context::Context_Unknown, o.type);
    // States are shared objects and are compared by address.
    EXPECT_EQ(&ContextState::Running, o.state);
    EXPECT_TRUE(o.current);
    EXPECT_EQ(0u, o.id);
    // The same object on every call of the same thread.
    EXPECT_EQ(&Context::self(), &Context::self());
}

TEST(Context, EndedThreadsContextIsTheNextOneHandedOut)
{
    const Observed first = selfOnNewThread();
    // Back on the free list once its thread ended.
    EXPECT_EQ(&ContextState::Terminated, &first.context->getState());
    // The free list is served before a new context is made. The name and the state must be set up
    // again, since the object was left as Terminated.
    const Observed second = selfOnNewThread();
    EXPECT_EQ(first.context, second.context);
    EXPECT_EQ("<SYSTEM>", second.name);
    EXPECT_EQ(&ContextState::Running, second.state);
}

TEST(Context, FourStaticSlotsThenTheHeap)
{
    // The slot index belongs to the whole process, so the contexts used up here are taken in a
    // child and do not affect the other tests.
    const ChildRun run = RunInChild([] {
        std::vector<long> out;
        std::atomic<int> ready(0);
        std::atomic<bool> go(false);
        std::vector<Context*> got(5);
        std::vector<std::thread> threads;
        for (int i = 0; i < 5; ++i) {
            threads.emplace_back([&, i] {
                // Each thread writes only its own element, and the vector already has its final
                // size, so no lock is needed.
                got[i] = &Context::self();
                ++ready;
                while (!go)
                    std::this_thread::yield();
            });
        }
        // The five threads must all hold their context at the same time. A thread that ended early
        // would return its context, and another could get the same one.
        while (ready != 5)
            std::this_thread::yield();
        // Five contexts are in use but the index reads 4: the fifth did not come from a static
        // slot.
        out.push_back(long(Execution::impl::SystemContext::s_ContextIndex));
        go = true;
        for (std::thread& t : threads)
            t.join();
        // Five contexts make 4 + 3 + 2 + 1 = 10 pairs. With the index in front that gives the 11
        // values checked below, and a pair that is equal would show as 1.
        for (int i = 0; i < 5; ++i)
            for (int j = i + 1; j < 5; ++j)
                out.push_back(got[i] == got[j]);
        return out;
    });
    ASSERT_TRUE(run.completed) << run.how;
    ASSERT_EQ(11u, run.values.size());
    EXPECT_EQ(4, run.values[0]);
    for (size_t i = 1; i < run.values.size(); ++i)
        EXPECT_EQ(0, run.values[i]);
}

// The smallest context that can be created, for tests that need one which is not a system context.
// init() gives them access to the initialisation step, and the suspend and resume calls do
// nothing.
struct PlainContext : Context {
    explicit PlainContext(const char* name) : Context(name, Context_Task) {}
    void init() { initializeExecutionContext(); }
    ContextID getContextID() const override { return 3; }
    void suspendForSynchronization(bool) override {}
    bool timedSuspendForSynchronization(uint64_t, bool) override { return false; }
    void resumeForSynchronization(Context&) override {}
    void resumeForSynchronizationShared(Context&) override {}
};

TEST(Context, RecycleTouchesOnlySystemContexts)
{
    PlainContext plain("plain");
    EXPECT_EQ(&ContextState::Initialized, &plain.getState());
    // A new context is its own link and its own parent until it is told otherwise.
    EXPECT_EQ(&plain, plain.getLink());
    EXPECT_EQ(&plain, plain.getParent());
    Context* p = &plain;
    // The pointer is passed by reference. It is set to null when a system context is taken back,
    // and left unchanged for a context of another kind. Null is accepted.
    Context::recycleSystemContext(p);
    EXPECT_EQ(&plain, p);
    Context* none = nullptr;
    Context::recycleSystemContext(none);
    EXPECT_EQ(nullptr, none);

    Context* recycled = nullptr;
    Context* again = nullptr;
    std::thread([&] {
        Context* mine = &Context::self();
        // Keeps the address, because the recycling call sets the pointer passed to it to null.
        recycled = mine;
        Context::recycleSystemContext(mine);
        EXPECT_EQ(nullptr, mine);
        EXPECT_EQ(&ContextState::Terminated, &recycled->getState());
    }).join();
    std::thread([&] { again = &Context::self(); }).join();
    EXPECT_EQ(recycled, again);
}

TEST(Context, StateScope)
{
    Context& self = Context::self();
    {
        // The scope sets the state at once and puts the earlier one back when it ends, here
        // Running.
        Execution::ContextStateScope scope(self, ContextState::NetworkRead);
        EXPECT_EQ(&ContextState::NetworkRead, &self.getState());
        EXPECT_STREQ("Network Read", self.getState().getStateName());
    }
    EXPECT_EQ(&ContextState::Running, &self.getState());

    PlainContext other("other");
    {
        // With false the scope touches the state neither at its start nor at its end. If it
        // restored anything, the Terminated set inside would turn back into Initialized.
        Execution::ContextStateScope scope(other, ContextState::Suspended, false);
        EXPECT_EQ(&ContextState::Initialized, &other.getState());
        other.setState(ContextState::Terminated);
    }
    EXPECT_EQ(&ContextState::Terminated, &other.getState());

    // A scope that does set the state demands the calling thread's current context. The assertion
    // comes before any change, so the state is still Terminated afterwards.
    const RaisedAssert r = raised([&] { Execution::ContextStateScope scope(other, ContextState::Running); });
    EXPECT_EQ(1000000, r.number);
    EXPECT_EQ("Assertion failed: context.isCurrentExecutionContext()", r.message);
    EXPECT_EQ(&ContextState::Terminated, &other.getState());
}

TEST(Context, StateNames)
{
    const struct {
        const ContextState* state;
        const char* name;
    } rows[] = {
        {&ContextState::Unknown, "Unknown"},         {&ContextState::Initialized, "Initialized"},
        {&ContextState::Starting, "Starting"},       {&ContextState::Running, "Running"},
        {&ContextState::Suspended, "Suspended"},     {&ContextState::Terminating, "Terminating"},
        {&ContextState::Terminated, "Terminated"},   {&ContextState::NetworkRead, "Network Read"},
        {&ContextState::NetworkWrite, "Network Write"}, {&ContextState::NetworkConnect, "Network Connect"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.name, r.state->getStateName());
}

TEST(Context, SystemContextSuspendsOnItsSemaphore)
{
    Context& self = Context::self();
    // True means that the time ran out, false that a resume arrived. Nobody resumes this first
    // call, so it has to end by its limit.
    EXPECT_TRUE(self.timedSuspendForSynchronization(1000, true));
    std::thread resumer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        self.resumeForSynchronization(self);
    });
    // The limit is far longer than the resumer's 30 ms pause, so false shows that the resume ended
    // the wait.
    EXPECT_FALSE(self.timedSuspendForSynchronization(30000000, true));
    resumer.join();
}

TEST(Context, InitializingRequiresStartingAndKeepsAParentsContext)
{
    // A new thread starts without a current context, and the test's own thread keeps its context
    // whatever is installed here.
    std::thread([] {
        PlainContext early("early");
        // The context is still Initialized, not Starting. The assertion must come before the
        // context is installed, so the thread has none afterwards.
        const RaisedAssert r = raised([&] { early.init(); });
        EXPECT_EQ(1000000, r.number);
        EXPECT_EQ("Assertion failed: getState() == ContextState::Starting", r.message);
        EXPECT_EQ(nullptr, Context::selfNoCreate());

        Context& system = Context::self();
        PlainContext grand("grand");
        // A child of the current context, or of its parent, leaves it current.
        PlainContext child("child");
        child.setParent(&system);
        PlainContext sibling("sibling");
        // Now the system context and the sibling have the same parent, the second of the two cases
        // in which the current context stays.
        system.setParent(&grand);
        sibling.setParent(&grand);
        for (PlainContext* c : {&child, &sibling}) {
            // init() accepts only a context in the state Starting, so it is set by hand.
            c->setState(ContextState::Starting);
            c->init();
            EXPECT_EQ(&system, Context::selfNoCreate()) << c->getExecutionContextName();
            EXPECT_EQ(&ContextState::Running, &system.getState());
        }
        {
            // Any other context replaces it; the system context is recycled.
            PlainContext other("other");
            // No parent was set, so this context is its own parent and has no relation to the
            // current one.
            other.setState(ContextState::Starting);
            other.init();
            EXPECT_EQ(&other, Context::selfNoCreate());
            EXPECT_TRUE(other.isCurrentExecutionContext());
            // The reference is still usable because a recycled context is kept for the next thread
            // and not freed.
            EXPECT_EQ(&ContextState::Terminated, &system.getState());
        }
        // Destroying the current context clears the thread's instance.
        EXPECT_EQ(nullptr, Context::selfNoCreate());
    }).join();
}

TEST(Context, UseWhileInTransitionCrashes)
{
    const StderrRun run = RunCapturingStderr([]() -> int {
        PrepareCrashingChild(Basis::DebugConfiguration::DBR_ON);
        // Puts the marker in place by hand. self() has to recognise it and crash instead of
        // returning it as a context.
        Execution::impl::TLSInstance = Execution::impl::CONTEXT_IN_TRANSITION;
        Context::self();
        return 0;
    });
    EXPECT_EQ(SIGABRT, run.signal);
    const std::string text = CrashText(run.err);
    // The position is read from the report itself, so the test does not depend on the line at
    // which the runtime's source raises the crash.
    const CrashPosition at(text);
    ASSERT_TRUE(at.found) << text;
    EXPECT_NE(std::string::npos, at.file.find("runtime/Execution/Context.cpp")) << at.file;
    // Rebuilds the expected reason with the position just read, so the whole report can be
    // compared as text.
    kub::exception reason(at.file.c_str(), at.line, Basis__ERR_BASE_CRASH(), nullptr);
    reason << kub::msgarg_text("reason", "accessing a destroyed Execution::Context");
    EXPECT_EQ("\n" + CrashReportText(at.file.c_str(), at.line, nullptr, reason), text);
    reason.mark_processed();
}

TEST(MilliSleep, ProductIsTakenIn32Bits)
{
    // Only a lower limit can be checked exactly, since a sleep may last longer than asked. For the
    // wrapped counts two seconds are limit enough: in full they would take about 71 minutes and
    // more than 49 days.
    auto took = [](uint64_t ms) {
        const auto start = std::chrono::steady_clock::now();
        Execution::milliSleep(ms);
        return std::chrono::steady_clock::now() - start;
    };
    EXPECT_GE(took(50), std::chrono::milliseconds(50));
    // 4,294,968,000 microseconds wrap to 704.
    EXPECT_LT(took(4294968), std::chrono::seconds(2));
    // Only the low 32 bits of the count enter: 2^32 + 1 sleeps 1 ms.
    EXPECT_LT(took((uint64_t(1) << 32) + 1), std::chrono::seconds(2));
}

}  // namespace
