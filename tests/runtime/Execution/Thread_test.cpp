// Runtime threads: names, start and the start gate, join results and errors,
// forget, disposal exactly once (also under racing starts and forgets), the
// trace lines of failing POSIX calls, and the crash reports of exceptions
// that escape run().
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kub/ext/message_argument"
#include "kub/new"
#include "kub/stdexcept"
#include "runtime/Diagnose/AssertError.h"
#include "runtime/Execution/Thread.h"
#include "runtime/Synchronization/Barrier.h"
#include "runtime/impl/RuntimeErrors.h"
#include "support/assert_capture.h"
#include "support/crash_text.h"
#include "support/eventually.h"
#include "support/stderr_child.h"
#include "support/trace_capture.h"

namespace {

using Execution::ContextState;
using Execution::Thread;
typedef Thread::ThreadRC ThreadRC;

// Thread results are pointer-sized, so small integers are cast to pointers to compare with them:
// rcOf(42) is the pointer value 42, rcOf(-1) the one with all bits set.
ThreadRC rcOf(intptr_t v) { return reinterpret_cast<ThreadRC>(v); }

// A thread whose run() is a function; counts its disposals.
class FnThread : public Thread {
public:
    // The body receives the thread object itself, so a lambda can call members such as
    // setThreadName or getState from inside run().
    typedef std::function<bool(FnThread&, ThreadRC&)> Body;

    FnThread(const char* name, Body body) : Thread(name), body_(std::move(body)) {}
    bool run(ThreadRC& rc) override { return body_(*this, rc); }
    // Counts instead of freeing. The test objects live on the stack, so they can still be
    // inspected after disposal, and a second disposal shows up as 2.
    void destroyObject() override { ++disposed; }

    using Thread::setThreadName;

    // The fields up to pthreadID are atomic because the started thread and the test thread use
    // them at the same time, without a lock.
    std::atomic<int> disposed{0};
    std::atomic<bool> go{false};
    std::atomic<bool> ran{false};
    // Keeps the POSIX handle after the Thread object has given up its own, so that a test can
    // still join the POSIX thread directly.
    std::atomic<uint64_t> pthreadID{0};
    Body body_;

    // Runs until the test lets it go.
    static bool waitForGo(FnThread& t, ThreadRC&)
    {
        // Stored before ran is set: a test that has seen ran may rely on pthreadID being valid.
        t.pthreadID = Thread::getSystemThreadID();
        t.ran = true;
        // Polls once a millisecond. A test using this body must set go before it joins, or the
        // join waits forever.
        while (!t.go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    static bool quick(FnThread& t, ThreadRC&)
    {
        t.pthreadID = Thread::getSystemThreadID();
        t.ran = true;
        return true;
    }
};

// Reads the name the kernel holds for a thread of this process. It needs the kernel thread id, not
// the pthread handle, and the thread must still exist: otherwise the file does not open and the
// result is empty.
std::string comm(uint64_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST(ThreadName, KeepsThirtyOneCharacters)
{
    // 26 letters, 10 digits and 4 letters make 40 characters. The rows cut this at 40, 32 and 31,
    // so the limit is tested well above it, one above it and exactly on it.
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    const struct {
        std::string name;
        // A separate flag, since a std::string cannot hold a null pointer. The two cases differ:
        // an empty name stays empty, a null one becomes "unnamed-Thread".
        bool null;
        std::string kept;
    } rows[] = {
        {forty, false, forty.substr(0, 31)},
        {forty.substr(0, 32), false, forty.substr(0, 31)},
        {forty.substr(0, 31), false, forty.substr(0, 31)},
        {"worker", false, "worker"},
        {"", false, ""},
        {"", true, "unnamed-Thread"},
    };
    for (const auto& r : rows) {
        FnThread t(r.null ? nullptr : r.name.c_str(), FnThread::quick);
        EXPECT_EQ(r.kept, t.getExecutionContextName());
        EXPECT_EQ(Execution::Context::Context_Thread, t.getType());
        EXPECT_EQ(&ContextState::Initialized, &t.getState());
    }
    FnThread t("first", FnThread::quick);
    // The setter follows the same rules as the constructor: it cuts at 31 characters and replaces
    // null with the default name.
    t.setExecutionContextName(forty.c_str());
    EXPECT_EQ(forty.substr(0, 31), t.getExecutionContextName());
    t.setExecutionContextName(nullptr);
    EXPECT_STREQ("unnamed-Thread", t.getExecutionContextName());
}

TEST(ThreadName, TheOperatingSystemNameIsSetOnTheThreadItself)
{
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // Taken before anything is renamed, so the last check can prove that calling setThreadName
    // from the main thread left the main thread's name alone.
    const std::string mainName = comm(Thread::getCurrentThreadID());
    std::vector<std::string> seen;
    FnThread t(forty.c_str(), [&](FnThread& self, ThreadRC&) {
        const uint64_t tid = Thread::getCurrentThreadID();
        seen.push_back(comm(tid));
        // Changes the name in the object only. The kernel's name stays as it was until
        // setThreadName is called on the thread, which is why the second entry in seen equals the
        // first.
        self.setExecutionContextName("renamed-thread-now");
        seen.push_back(comm(tid));
        self.setThreadName();
        seen.push_back(comm(tid));
        return true;
    });
    ASSERT_TRUE(t.start(Thread::Normal));
    ThreadRC rc;
    ASSERT_TRUE(t.join(rc));
    // Linux keeps 15 characters of a thread name, so the 31 kept by the object are cut again:
    // "renamed-thread-now" has 18 and loses "now". The vector is filled on the thread and read
    // after the join, so it needs no lock.
    EXPECT_EQ((std::vector<std::string>{forty.substr(0, 15), forty.substr(0, 15), "renamed-thread-"}), seen);
    // setThreadName elsewhere than on the thread changes nothing.
    t.setThreadName();
    EXPECT_EQ(mainName, comm(Thread::getCurrentThreadID()));
}

TEST(Thread, IdentitiesSeenFromRun)
{
    // tid and contextID start out different, so their later comparison fails if run() never filled
    // them in.
    uint64_t tid = 0, contextID = 1, posix = 0;
    Thread* self = nullptr;
    pthread_t handle = 0;
    FnThread t("ids", [&](FnThread& me, ThreadRC&) {
        tid = uint64_t(::syscall(SYS_gettid));
        contextID = me.getContextID();
        posix = Thread::getSystemThreadID();
        handle = ::pthread_self();
        self = Thread::selfPtr();
        EXPECT_EQ(&ContextState::Running, &me.getState());
        EXPECT_TRUE(me.isCurrentExecutionContext());
        return true;
    });
    // The context id is the kernel thread id, which does not exist before the start, so it reads 0
    // until then.
    EXPECT_EQ(0u, t.getContextID());
    ASSERT_TRUE(t.start(Thread::Normal));
    // start returns only once the kernel id is published.
    EXPECT_NE(0u, t.getContextID());
    ThreadRC rc;
    ASSERT_TRUE(t.join(rc));
    EXPECT_EQ(tid, contextID);
    EXPECT_EQ(tid, t.getContextID());
    // getSystemThreadID gives the pthread handle as a number, while getContextID and
    // getCurrentThreadID give the kernel id. The two must not be mixed up.
    EXPECT_EQ(uint64_t(uintptr_t(handle)), posix);
    EXPECT_EQ(&t, self);
    EXPECT_EQ(&ContextState::Terminated, &t.getState());
    // The main thread is not run by a Thread object, so it has no self pointer.
    EXPECT_EQ(nullptr, Thread::selfPtr());
    // On Linux the kernel id of a process's main thread equals the process id.
    EXPECT_EQ(uint64_t(::getpid()), Thread::getCurrentThreadID());
    // Without a thread object the entry function returns -1 to its caller.
    EXPECT_EQ(rcOf(-1), Thread::staticMain(nullptr));
}

TEST(Thread, SecondStartIsTracedAndRefused)
{
    RuntimeTraceCapture capture(Diagnose::Trace_Error);
    // waitForGo keeps the first run alive, so the second start is certain to meet a running
    // thread.
    FnThread t("twice", FnThread::waitForGo);
    EXPECT_FALSE(t.isAlive());
    ASSERT_TRUE(t.start(Thread::Normal));
    EXPECT_TRUE(t.isAlive());
    EXPECT_FALSE(t.start(Thread::Normal));
    t.go = true;
    ThreadRC rc;
    EXPECT_TRUE(t.join(rc));
    EXPECT_FALSE(t.isAlive());
    // The successful join disposed of the object once; the refused second start added no disposal.
    EXPECT_EQ(1, t.disposed.load());
    const std::vector<TraceChunk> got = capture.handler().chunks();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("Thread 'twice' already running\n", got[0].text);
    EXPECT_EQ(Diagnose::Trace_Error, got[0].level);
}

TEST(Thread, OnlyAnInitializedObjectStarts)
{
    FnThread t("again", FnThread::quick);
    // One full run and join leaves the object Terminated, the state that the next start must
    // reject.
    ASSERT_TRUE(t.start(Thread::Normal));
    ThreadRC rc;
    ASSERT_TRUE(t.join(rc));
    RaisedAssert raised;
    {
        AssertCapture capture;
        try {
            t.start(Thread::Normal);
        } catch (const RaisedAssert& r) {
            raised = r;
        }
    }
    EXPECT_EQ(1000000, raised.number);
    // The condition has no place in the template: the expansion appends it.
    EXPECT_EQ("Context state should be initialized or terminated but is Terminated.; "
              "$condition$=state == ContextState::Initialized",
              raised.message);
    // The arguments are compared in order: the state given by the message comes first, the
    // condition added by the assert second.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string> >{{"state", "Terminated"},
                                                                 {"condition", "state == ContextState::Initialized"}}),
              raised.args);

    // A Suspended object is refused without a word.
    RuntimeTraceCapture trace(Diagnose::Trace_Error);
    FnThread s("held", FnThread::quick);
    s.setState(ContextState::Suspended);
    EXPECT_FALSE(s.start(Thread::Normal));
    EXPECT_FALSE(s.ran);
    EXPECT_TRUE(trace.texts().empty());
    // Put back by hand, so that s reaches its destructor in the state of an object that was never
    // started.
    s.setState(ContextState::Initialized);
}

TEST(Thread, SuspendedStartWaitsForAResume)
{
    for (bool shared : {false, true}) {
        FnThread t("gate", FnThread::quick);
        ASSERT_TRUE(t.start(Thread::Suspended));
        // Gives the thread time to get past the gate if it were open. A slow machine could hide
        // such an error here but cannot make a correct gate fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(t.ran);
        // A thread held at the gate already exists, so isAlive is true, but its state stays
        // Starting because run() has not been entered.
        EXPECT_EQ(&ContextState::Starting, &t.getState());
        EXPECT_TRUE(t.isAlive());
        if (shared)
            t.resumeForSynchronizationShared(t);
        else
            t.resumeForSynchronization(t);
        ThreadRC rc;
        // Would block if the resume had not opened the gate, so both resume forms must release the
        // thread by themselves.
        EXPECT_TRUE(t.join(rc));
        EXPECT_TRUE(t.ran) << shared;
    }
}

TEST(Thread, WaitsOnABarrierUntilResumed)
{
    Synchronization::Barrier barrier;
    FnThread t("barrier", [&](FnThread& me, ThreadRC&) {
        barrier.wait();
        me.ran = true;
        return true;
    });
    ASSERT_TRUE(t.start(Thread::Normal));
    // Unlike a suspended start, run() is entered here and blocks inside the barrier, so ran stays
    // false until signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(t.ran);
    barrier.signal();
    ThreadRC rc;
    EXPECT_TRUE(t.join(rc));
    EXPECT_TRUE(t.ran);
}

TEST(Thread, JoinGivesTheResult)
{
    const struct {
        bool returns;
        bool stores;
        intptr_t expected;
    } rows[] = {
        {true, true, 0},
        {false, true, 42},
        {false, false, -1},
    };
    for (const auto& r : rows) {
        FnThread t("result", [&](FnThread&, ThreadRC& rc) {
            if (r.stores)
                rc = rcOf(42);
            return r.returns;
        });
        ASSERT_TRUE(t.start(Thread::Normal));
        // Starts as 7, a value no row expects, so a join that forgot to write the result would be
        // noticed.
        ThreadRC rc = rcOf(7);
        EXPECT_TRUE(t.join(rc));
        EXPECT_EQ(rcOf(r.expected), rc) << r.returns << r.stores;
        EXPECT_EQ(1, t.disposed.load());
    }

    // Joining an object that was never started succeeds at once: the result becomes null and the
    // object is disposed of, without run() being called.
    FnThread never("never", FnThread::quick);
    ThreadRC rc = rcOf(5);
    EXPECT_TRUE(never.join(rc));
    EXPECT_EQ(nullptr, rc);
    EXPECT_EQ(1, never.disposed.load());
    EXPECT_FALSE(never.ran);
}

TEST(Thread, JoinOnItselfOrADetachedThreadIsRefused)
{
    RaisedAssert self;
    FnThread t("selfjoin", [&](FnThread& me, ThreadRC&) {
        // The assert is raised on the thread itself, so it has to be caught there. An exception
        // leaving run() would end the process.
        AssertCapture capture;
        try {
            ThreadRC rc;
            me.join(rc);
        } catch (const RaisedAssert& r) {
            self = r;
        }
        return true;
    });
    ASSERT_TRUE(t.start(Thread::Normal));
    ThreadRC rc;
    EXPECT_TRUE(t.join(rc));
    // Both refusals carry the same number; the message and its condition tell them apart.
    EXPECT_EQ(2040002, self.number);
    EXPECT_EQ("Thread join error: possible deadlock; getCurrentThreadID() != m_threadID", self.message);

    FnThread d("detached", FnThread::waitForGo);
    ASSERT_TRUE(d.start(Thread::Detached));
    RaisedAssert detached;
    {
        AssertCapture capture;
        try {
            d.join(rc);
        } catch (const RaisedAssert& r) {
            detached = r;
        }
    }
    EXPECT_EQ(2040002, detached.number);
    EXPECT_EQ("Thread join error: thread is detached; m_detached == 0", detached.message);
    // A refused join leaves the object alone. It lives on the stack and the thread is still using
    // it, so the test must wait for the disposal below before it returns.
    EXPECT_EQ(0, d.disposed.load());
    d.go = true;
    // The detached thread disposes of its object itself.
    EXPECT_TRUE(eventually([&] { return d.disposed == 1; }));
}

// Counts the seam's detach calls.
std::atomic<int> g_detachCalls(0);
// Counts and then really detaches, so the threads behave as they do without the seam.
int countingDetach(pthread_t handle)
{
    ++g_detachCalls;
    return ::pthread_detach(handle);
}

class ThreadSeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setThreadSeam returns the seam it replaces, so installing an empty one is the way to
        // read the current one. No thread may be started until the second call has put a filled
        // seam back.
        Execution::impl::ThreadSeam seam = saved_ = Execution::impl::setThreadSeam(Execution::impl::ThreadSeam());
        seam.detach = countingDetach;
        Execution::impl::setThreadSeam(seam);
        // The counter is global and would otherwise carry over from an earlier test.
        g_detachCalls = 0;
    }
    void TearDown() override { Execution::impl::setThreadSeam(saved_); }
    void replace(const std::function<void(Execution::impl::ThreadSeam&)>& change)
    {
        // Installing saved_ serves only to get the current seam back. The change is applied to
        // that copy, so entries set earlier survive unless change overwrites them.
        Execution::impl::ThreadSeam seam = Execution::impl::setThreadSeam(saved_);
        change(seam);
        Execution::impl::setThreadSeam(seam);
    }

    Execution::impl::ThreadSeam saved_;
};

TEST_F(ThreadSeamTest, ForgetDisposesExactlyOnce)
{
    {
        // Never started: disposed at once, nothing to detach.
        FnThread t("never", FnThread::quick);
        t.forget();
        EXPECT_EQ(1, t.disposed.load());
        EXPECT_EQ(0, g_detachCalls.load());
        // A second forget on a disposed object must change nothing.
        t.forget();
        EXPECT_EQ(1, t.disposed.load());
    }
    {
        // Detached from the start: forget does nothing.
        FnThread t("detached", FnThread::waitForGo);
        ASSERT_TRUE(t.start(Thread::Detached));
        t.forget();
        EXPECT_EQ(0, g_detachCalls.load());
        t.go = true;
        EXPECT_TRUE(eventually([&] { return t.disposed == 1; }));
    }
    {
        // After the thread's end: disposed by forget.
        FnThread t("ended", FnThread::quick);
        ASSERT_TRUE(t.start(Thread::Normal));
        // Waits until the thread has finished, so that forget is the side that has to dispose of
        // the object.
        ASSERT_TRUE(eventually([&] { return &t.getState() == &ContextState::Terminated; }));
        EXPECT_FALSE(t.isAlive());
        t.forget();
        EXPECT_EQ(1, t.disposed.load());
        // The counter runs on through the blocks: 0 after the first two, 1 here, 2 in the next
        // one.
        EXPECT_EQ(1, g_detachCalls.load());
    }
    {
        // While running: the thread disposes of the object at its end.
        FnThread t("running", FnThread::waitForGo);
        ASSERT_TRUE(t.start(Thread::Normal));
        // Makes sure forget meets a thread that is inside run(), not one still starting.
        ASSERT_TRUE(eventually([&] { return bool(t.ran); }));
        t.forget();
        EXPECT_EQ(0, t.disposed.load());
        EXPECT_EQ(2, g_detachCalls.load());
        t.go = true;
        EXPECT_TRUE(eventually([&] { return t.disposed == 1; }));
    }
}

// The seam's calls fail with these numbers when not 0.
struct Failures {
    // The table below fills these by position: {0, 0, 22, ...} makes attrSetDetachState fail with
    // 22.
    int attrInit, attrSetScope, attrSetDetachState, create, attrDestroy, join, detach;
} g_fail;

int failingAttrInit(pthread_attr_t* a) { return g_fail.attrInit ? g_fail.attrInit : ::pthread_attr_init(a); }
int failingSetScope(pthread_attr_t* a, int s)
{
    return g_fail.attrSetScope ? g_fail.attrSetScope : ::pthread_attr_setscope(a, s);
}
int failingSetDetachState(pthread_attr_t* a, int s)
{
    return g_fail.attrSetDetachState ? g_fail.attrSetDetachState : ::pthread_attr_setdetachstate(a, s);
}
int failingCreate(pthread_t* h, const pthread_attr_t* a, void* (*f)(void*), void* arg)
{
    return g_fail.create ? g_fail.create : ::pthread_create(h, a, f, arg);
}
int failingAttrDestroy(pthread_attr_t* a)
{
    // The real destroy always runs, so a pretended failure does not leave the attribute object
    // behind.
    const int rc = ::pthread_attr_destroy(a);
    return g_fail.attrDestroy ? g_fail.attrDestroy : rc;
}
int failingJoin(pthread_t h, void** r) { return g_fail.join ? g_fail.join : ::pthread_join(h, r); }
int failingDetach(pthread_t h) { return g_fail.detach ? g_fail.detach : ::pthread_detach(h); }

class FailingCallsTest : public ThreadSeamTest {
protected:
    void SetUp() override
    {
        // The base must go first: it saves the original seam, which TearDown restores. The list
        // below then replaces every entry, the counting detach included.
        ThreadSeamTest::SetUp();
        g_fail = Failures();
        replace([](Execution::impl::ThreadSeam& s) {
            s = {failingAttrInit, failingSetScope, failingSetDetachState, failingCreate,
                 failingAttrDestroy, failingJoin,    failingDetach};
        });
    }
};

// Builds the error text expected in the trace lines: 22 gives "22 (Invalid argument)" on Linux.
std::string codeText(int rc) { return std::to_string(rc) + " (" + ::strerror(rc) + ")"; }

TEST_F(FailingCallsTest, StartTracesEachFailingCall)
{
    struct Row {
        Failures fail;
        int flags;
        // Not tied to the trace level: a failed detach state is traced as a warning yet stops the
        // start, while failures of setscope and attr_destroy are warnings that let it go on.
        bool started;
        int level;
        std::string line;
    };
    const Row rows[] = {
        {{11, 0, 0, 0, 0, 0, 0}, Thread::Normal, false, Diagnose::Trace_Error,
         "Thread: t creation error: " + codeText(11)},
        // The platform has no process contention scope.
        {{0, 0, 0, 0, 0, 0, 0}, Thread::ProcessScope, true, Diagnose::Trace_Warning,
         "Thread: t pthread_attr_setscope error: " + codeText(ENOTSUP)},
        {{0, 0, 22, 0, 0, 0, 0}, Thread::Detached, false, Diagnose::Trace_Warning,
         "Thread: t cannot set detached state: " + codeText(22)},
        {{0, 0, 0, 11, 0, 0, 0}, Thread::Normal, false, Diagnose::Trace_Error,
         "Thread: t thread creation error: " + codeText(11)},
        {{0, 0, 0, 0, 22, 0, 0}, Thread::Normal, true, Diagnose::Trace_Warning,
         "Thread: t attr_destroy error: " + codeText(22)},
    };
    for (const Row& r : rows) {
        RuntimeTraceCapture capture(Diagnose::Trace_Warning);
        g_fail = r.fail;
        FnThread t("t", FnThread::quick);
        EXPECT_EQ(r.started, t.start(r.flags)) << r.line;
        // Cleared before the join, so that only the start sees the failure.
        g_fail = Failures();
        ThreadRC rc;
        // Join succeeds after a failed start too. It disposes of the object and leaves it
        // Terminated, also in the row that asked for a detached thread, because no thread came
        // into being.
        EXPECT_TRUE(t.join(rc));
        EXPECT_EQ(r.started, bool(t.ran));
        EXPECT_EQ(&ContextState::Terminated, &t.getState());
        EXPECT_EQ(1, t.disposed.load());
        const std::vector<TraceChunk> got = capture.handler().chunks();
        ASSERT_EQ(1u, got.size()) << r.line;
        EXPECT_EQ(r.line + "\n", got[0].text);
        EXPECT_EQ(r.level, got[0].level);
    }
}

TEST_F(FailingCallsTest, FailedJoinMakesTheThreadDetached)
{
    const std::vector<std::string> lines = {"Thread: j pthread_join error: " + codeText(ESRCH) + "\n",
                                            "Thread: j error terminating thread - make it detached\n"};
    // The first pass joins a thread that has already stopped, the second one that still runs. That
    // decides who disposes of the object after the failed join.
    for (bool stopped : {true, false}) {
        RuntimeTraceCapture capture(Diagnose::Trace_Error);
        FnThread t("j", FnThread::waitForGo);
        ASSERT_TRUE(t.start(Thread::Normal));
        if (stopped) {
            t.go = true;
            ASSERT_TRUE(eventually([&] { return !t.isAlive(); }));
        }
        g_fail.join = ESRCH;
        ThreadRC rc = rcOf(3);
        EXPECT_FALSE(t.join(rc));
        g_fail.join = 0;
        // The result is overwritten even on failure: the 3 put in beforehand does not survive.
        EXPECT_EQ(nullptr, rc);
        EXPECT_EQ(lines, capture.texts());
        // In the second pass the thread is still in waitForGo, yet isAlive is already false: after
        // the failed join it no longer tells whether the thread has ended.
        EXPECT_FALSE(t.isAlive());
        // Detached now: disposed at once when it had stopped, else at its end.
        EXPECT_EQ(stopped ? 1 : 0, t.disposed.load());
        t.go = true;
        EXPECT_TRUE(eventually([&] { return t.disposed == 1; }));
        // The object counts as detached now, so forget must not dispose of it a second time.
        t.forget();
        EXPECT_EQ(1, t.disposed.load());
        ASSERT_TRUE(eventually([&] { return &t.getState() == &ContextState::Terminated; }));
        // The POSIX thread itself was never joined.
        EXPECT_EQ(0, ::pthread_join(pthread_t(t.pthreadID.load()), nullptr));
    }
}

TEST_F(FailingCallsTest, FailedDetachIsTraced)
{
    RuntimeTraceCapture capture(Diagnose::Trace_Error);
    FnThread t("d", FnThread::waitForGo);
    ASSERT_TRUE(t.start(Thread::Normal));
    ASSERT_TRUE(eventually([&] { return bool(t.ran); }));
    // The trace line is the only sign of the failure. Disposal still passes to the running thread,
    // as the count reaching 1 shows.
    g_fail.detach = ESRCH;
    t.forget();
    g_fail.detach = 0;
    EXPECT_EQ(std::vector<std::string>{"Thread: d pthread_detach error: " + codeText(ESRCH) + "\n"}, capture.texts());
    t.go = true;
    EXPECT_TRUE(eventually([&] { return t.disposed == 1; }));
    // The detach never took place, so the POSIX thread can still be joined; doing so releases it.
    EXPECT_EQ(0, ::pthread_join(pthread_t(t.pthreadID.load()), nullptr));
}

// Frees itself when disposed of.
class SelfFreeing : public Thread {
public:
    SelfFreeing() : Thread("free") {}
    bool run(ThreadRC&) override { return true; }
    void destroyObject() override
    {
        // Counted before the delete, in a static member, because the object is gone afterwards.
        ++s_disposed;
        delete this;
    }
    static std::atomic<int> s_disposed;
};
std::atomic<int> SelfFreeing::s_disposed(0);

// Starts n self-freeing threads, at most 32 of them undisposed at a time;
// each must be disposed exactly once.
void startSelfFreeing(int n, const std::function<void(SelfFreeing*)>& launch)
{
    SelfFreeing::s_disposed = 0;
    for (int i = 0; i < n; ++i) {
        // With i at 32 and nothing disposed yet, 32 < 32 is false and the loop waits. This limits
        // how many threads exist at once.
        ASSERT_TRUE(eventually([&] { return i - SelfFreeing::s_disposed < 32; })) << i;
        launch(new SelfFreeing);
    }
    // Waits with >= so that one disposal too many still ends the wait. The short sleep then lets a
    // late extra one arrive before the exact comparison.
    EXPECT_TRUE(eventually([&] { return SelfFreeing::s_disposed >= n; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(n, SelfFreeing::s_disposed.load());
}

TEST(ThreadRace, DetachedStartsDisposeEachObjectOnce)
{
    // A detached thread may have freed the object by the time start returns, so the lambda must
    // not touch t afterwards.
    startSelfFreeing(1000, [](SelfFreeing* t) { ASSERT_TRUE(t->start(Thread::Detached)); });
}

TEST(ThreadRace, StartAndForgetDisposeEachObjectOnce)
{
    startSelfFreeing(1000, [](SelfFreeing* t) {
        // Without Detached the object stays until forget, so t is still valid for that call. The
        // thread may end before, during or after it, and either side may have to dispose.
        ASSERT_TRUE(t->start(Thread::Normal));
        t->forget();
    });
}

// Crash reports of a child whose thread lets an exception escape.
struct EscapeRow {
    std::function<void()> raise;
    const char* detail;
    // A function rather than a value, because the reports for foreign exceptions carry the file
    // and line of the catching code, which are known only once the child's output has been read.
    std::function<kub::exception(const char* file, int line)> reason;
};

// Builds the exception expected in the report when the one thrown was not a kub::exception, with
// its text as the reason.
kub::exception crashReason(const char* file, int line, const char* text)
{
    kub::exception e(file, line, Basis__ERR_BASE_CRASH(), nullptr);
    e << kub::msgarg_text("reason", text);
    return e;
}

TEST(ThreadCrash, EscapingExceptionsEndTheProcessWithTheirReport)
{
    const kub::bad_alloc noMemory("m.cpp", 4, true);
    const kub::logic_error library("r.cpp", 3, Synchronization__ERR_SYS_SEM_WAIT());
    const EscapeRow rows[] = {
        {[&] { throw noMemory; }, "Unhandled bad_alloc", [&](const char*, int) -> kub::exception { return noMemory; }},
        {[&] { throw library; }, nullptr, [&](const char*, int) -> kub::exception { return library; }},
        {[] { throw std::runtime_error("boom"); }, nullptr,
         [](const char* f, int l) { return crashReason(f, l, "boom"); }},
        {[] { throw 17; }, nullptr, [](const char* f, int l) { return crashReason(f, l, "Unhandled unknown exception"); }},
    };
    for (const EscapeRow& r : rows) {
        // Runs in a child process, since the escaping exception kills it. If the process survived,
        // the child would return 0 and the signal check would fail.
        const StderrRun run = RunCapturingStderr([&]() -> int {
            PrepareCrashingChild(Basis::DebugConfiguration::DBR_ON);
            FnThread t("crash", [&](FnThread&, ThreadRC&) -> bool {
                r.raise();
                return true;
            });
            t.start(Thread::Normal);
            ThreadRC rc;
            t.join(rc);
            return 0;
        });
        EXPECT_EQ(SIGABRT, run.signal);
        const std::string text = CrashText(run.err);
        // The position is read out of the report and used to build the expected text, so the test
        // does not depend on a fixed line in Thread.cpp.
        const CrashPosition at(text);
        ASSERT_TRUE(at.found) << text;
        EXPECT_NE(std::string::npos, at.file.find("runtime/Execution/Thread.cpp")) << at.file;
        const kub::exception reason = r.reason(at.file.c_str(), at.line);
        EXPECT_EQ("\n" + CrashReportText(at.file.c_str(), at.line, r.detail, reason), text);
        reason.mark_processed();
    }
}

TEST(ThreadCrash, DestroyingAnObjectWithALiveHandle)
{
    const StderrRun run = RunCapturingStderr([]() -> int {
        PrepareCrashingChild(Basis::DebugConfiguration::DBR_ON);
        FnThread* t = new FnThread("live", FnThread::quick);
        t->start(Thread::Normal);
        // The thread has ended but was neither joined nor forgotten, so the object still holds its
        // handle when it is deleted.
        eventually([&] { return !t->isAlive(); });
        // The parent cannot know the handle, so the child prints it ahead of the report, and the
        // parent uses it to rebuild the expected argument.
        const std::string head = "HANDLE " + std::to_string(t->pthreadID.load()) + "\n";
        if (::write(2, head.data(), head.size()) < 0)
            return 1;
        delete t;
        return 0;
    });
    EXPECT_EQ(SIGABRT, run.signal);
    const std::string text = CrashText(run.err);
    unsigned long handle = 0;
    ASSERT_EQ(1, std::sscanf(text.c_str(), "HANDLE %lu", &handle)) << text;
    const CrashPosition at(text);
    ASSERT_TRUE(at.found) << text;
    Diagnose::AssertError expected(at.file.c_str(), at.line, "Thread handle is not null $(hnd)", "m_thrHnd == 0",
                                   nullptr);
    expected << kub::msgarg_ptr("hnd", reinterpret_cast<const void*>(handle));
    EXPECT_EQ("HANDLE " + std::to_string(handle) + "\n\n" + CrashReportText(at.file.c_str(), at.line, nullptr, expected),
              text);
    expected.mark_processed();
}


TEST(ThreadCrash, EntryOnAThreadThatHasAContextIsRefused)
{
    const StderrRun run = RunCapturingStderr([]() -> int {
        PrepareCrashingChild(Basis::DebugConfiguration::DBR_ON);
        FnThread t("entry", FnThread::quick);
        std::thread([&] {
            // Asking for self gives this plain std::thread a context of its own, which is what the
            // entry function then refuses.
            const Execution::Context* me = &Execution::Context::self();
            // The thread is cast to its Context base before printing, because a base can have
            // another address than the whole object and the report is compared by address.
            const std::string head = "SELF " + std::to_string(uintptr_t(me)) + " THREAD " +
                                     std::to_string(uintptr_t(static_cast<Execution::Context*>(&t))) + "\n";
            if (::write(2, head.data(), head.size()) < 0)
                return;
            Thread::staticMain(&t);
        }).join();
        return 0;
    });
    EXPECT_EQ(SIGABRT, run.signal);
    const std::string text = CrashText(run.err);
    unsigned long self = 0, thread = 0;
    ASSERT_EQ(2, std::sscanf(text.c_str(), "SELF %lu THREAD %lu", &self, &thread)) << text;
    const CrashPosition at(text);
    ASSERT_TRUE(at.found) << text;
    Diagnose::AssertError expected(
        at.file.c_str(), at.line, "Context self should be NULL but is $self$ for thread $thread$ state: $state$ ",
        "me == NULL && (prevState == &ContextState::Starting || prevState == &ContextState::Suspended)", nullptr);
    expected << kub::msgarg_ptr("self", reinterpret_cast<const void*>(self))
             << kub::msgarg_ptr("thread", reinterpret_cast<const void*>(thread))
             << kub::msgarg_text("state", "Initialized");
    // Everything up to and including the first newline is the child's own line; the report follows
    // after an empty line.
    const std::string head = text.substr(0, text.find('\n') + 1);
    EXPECT_EQ(head + "\n" + CrashReportText(at.file.c_str(), at.line, nullptr, expected), text);
    expected.mark_processed();
}

}  // namespace
