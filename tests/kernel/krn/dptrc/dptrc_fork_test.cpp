// Fork beside the trace: the trace lock held or not, hooks that fork, the
// ways a program's processes leave, and forks under load.
#include "dptrc_fork_fixture.h"

#include "kernel/flat/contloct.h"
#include "support/program_run.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Counts, in the calling thread, the unlocks the system refused (of a mutex
// another thread holds).
extern "C" int __real_pthread_mutex_unlock(pthread_mutex_t* mutex);
namespace {
thread_local int refused_unlocks_here = 0;
}
extern "C" int __wrap_pthread_mutex_unlock(pthread_mutex_t* mutex)
{
    const int rc = __real_pthread_mutex_unlock(mutex);
    if (rc == EPERM)
        ++refused_unlocks_here;
    return rc;
}

// The mutex a thread last locked, and the one that a thread the test watches
// waits for now: a test waits for that thread to be blocked, not for time.
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
namespace {
thread_local pthread_mutex_t* last_locked_here = nullptr;
thread_local bool watched_here = false;
std::atomic<pthread_mutex_t*> watched_waits_for(nullptr);
}
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (watched_here)
        watched_waits_for = mutex;
    const int rc = __real_pthread_mutex_lock(mutex);
    if (watched_here)
        watched_waits_for = nullptr;
    if (rc == 0)
        last_locked_here = mutex;
    return rc;
}

// The stream of dptrc_fork_fixture.h that these two wrappers leave alone.
FILE* app_stream = nullptr;
bool app_stream_purged = false;
bool app_stream_locked = false;

extern "C" void __real___fpurge(FILE* fp);
extern "C" void __wrap___fpurge(FILE* fp)
{
    if (fp != nullptr && fp == app_stream) {
        app_stream_purged = true;
        return;
    }
    __real___fpurge(fp);
}

extern "C" int __real_ftrylockfile(FILE* fp);
extern "C" int __wrap_ftrylockfile(FILE* fp)
{
    if (fp != nullptr && fp == app_stream) {
        app_stream_locked = true;
        return 1;
    }
    return __real_ftrylockfile(fp);
}

namespace {

using DpTrcFork = DpTrcTest;

void LockedLine(FILE* fp, const char* text)
{
    DpLock();
    DpTrcNoTiNoThr(fp, "%s\n", text);
    DpUnlock();
}

// A line from a thread of its own: hangs when the lock was left held.
void LineFromThread(FILE* fp, const char* text)
{
    std::thread([fp, text] { LockedLine(fp, text); }).join();
}

pthread_mutex_t app_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> hook_waits(false);

// Waits for the application's lock, which the forking thread holds.
void WaitForTheAppLock()
{
    hook_waits = true;
    pthread_mutex_lock(&app_lock);
    pthread_mutex_unlock(&app_lock);
}

std::atomic<bool> first_param_read(true);

// The time conversion reads its mode through this hook: the first read waits.
const char* ParamWaitingOnce(const char*)
{
    if (first_param_read.exchange(false))
        WaitForTheAppLock();
    return nullptr;
}

// What another thread does under the trace lock while the thread that holds
// the application's lock forks.
enum class Holder {
    PatternHook,              // a pattern hook waits for that lock
    PatternHookNestedTwice,   // the same with the trace lock taken twice
    PerrnoThenContextHook,    // perrno's text buffered, an error line's context hook waits
    TimeConversion,           // the mode read of a time line's conversion waits
};

void HolderBody(Holder holder, FILE* fp)
{
    const int depth = holder == Holder::PatternHookNestedTwice ? 2 : 1;
    for (int i = 0; i < depth; ++i)
        DpLock();
    switch (holder) {
    case Holder::PatternHook:
    case Holder::PatternHookNestedTwice:
        DpTrcAddPattern("wait here", [](FILE* hdl, const QOR_UC*) {
            WaitForTheAppLock();
            DpTrcNoTiNoThr(hdl, "hook has the lock\n");
        });
        DpTrcNoTiNoThr(fp, "wait here\n");
        break;
    case Holder::PerrnoThenContextHook:
        CTrcSetContextInfoHook(
            [](int, QOR_UC*, int* len) {
                WaitForTheAppLock();
                *len = 0;
                return 0;
            },
            nullptr, 0);
        DpTrcNoTiNoThr(fp, "open of cfg failed");
        errno = ENOENT;
        perrno(fp);
        CTrcSaveLocation("cfg.c", 7);
        DpTrcErrNoThr(fp, "no configuration");
        break;
    case Holder::TimeConversion:
        ContLoct_Init(ParamWaitingOnce);
        DpTrcTimeNoThr(fp);
        break;
    }
    for (int i = 0; i < depth; ++i)
        DpUnlock();
}

// The thread holding the application's lock forks while `holder` runs in
// another thread. Fork gives up the trace lock after its bounded wait; the
// child writes a line and a time line, and holds the lock no more then.
// Returns fork's result, the child's status (the lock's depth at its end),
// the unlocks the forking thread got refused meanwhile and how long fork
// took in milliseconds.
std::vector<long> ForkWhileAnotherThreadHoldsTheLock(const std::string& path, Holder holder)
{
    static FILE* fp;
    fp = std::fopen(path.c_str(), "w");
    ct_time_res = 10;
    CTrcIResetLastTimes();
    pthread_mutex_lock(&app_lock);
    std::thread waiter(HolderBody, holder, fp);
    while (!hook_waits)
        usleep(1000);
    const int refused_before = refused_unlocks_here;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // A thread of its own would show a hold left over, but emulators
        // cannot start threads in a child forked beside other threads.
        alarm(10);
        LockedLine(fp, "child");
        DpLock();
        DpTrcTimeNoThr(fp);
        DpUnlock();
        _exit(CTrcILockDepth());
    }
    const long took = MsSince(start);
    const long refused = refused_unlocks_here - refused_before;
    const long status = StatusOf(pid);
    pthread_mutex_unlock(&app_lock);
    waiter.join();
    LineFromThread(fp, "parent thread");
    std::fclose(fp);
    return {pid > 0, status, refused, took};
}

// A child run whose body forked beside a holder of the trace lock hands
// over `want` and then how long fork took: its half second of waiting, the
// rest room for a loaded machine.
template <class What>
void ExpectForkGaveUpWaiting(const ChildRun& run, const std::vector<long>& want, const What& what)
{
    ASSERT_TRUE(run.completed) << what << ": " << run.how;
    ASSERT_EQ(want.size() + 1, run.values.size()) << what;
    EXPECT_EQ(want, std::vector<long>(run.values.begin(), run.values.end() - 1)) << what;
    EXPECT_LE(490, run.values.back()) << what;
    EXPECT_GT(5000, run.values.back()) << what;
}

// Time lines, in the form with milliseconds, as "<stamp>".
std::string StampsMarked(const std::string& text)
{
    static const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                  "[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} [0-9]{4}\n");
    return std::regex_replace(text, stamp, "<stamp>\n");
}

// `text` with the one place where `piece` stands cut out; "<not once>"
// when it stands there more often or not at all.
std::string CutOnce(const std::string& text, const std::string& piece)
{
    const std::size_t at = text.find(piece);
    if (at == std::string::npos || text.find(piece, at + 1) != std::string::npos)
        return "<not once>";
    return text.substr(0, at) + text.substr(at + piece.size());
}

// Fork does not wait out the holder, and every byte of both processes is
// in the file once: the child neither takes the holder's holds, nor writes
// the holder's buffered text, nor finds the holder's time conversion
// running (it would write no time line). Where its lines land is not told.
TEST_F(DpTrcFork, ForkWhileAnotherThreadHoldsTheLockReturnsAndTheChildTraces)
{
    const std::string child = "child\n<stamp>\n";
    const std::string matched = "wait here\n\nDpTrc: found match for pattern >wait here< in output\n";
    const std::string no_file = NoFile();
    const struct Row {
        Holder holder;
        std::string parent;
    } rows[] = {
        {Holder::PatternHook, matched + "hook has the lock\nparent thread\n"},
        {Holder::PatternHookNestedTwice, matched + "hook has the lock\nparent thread\n"},
        {Holder::PerrnoThenContextHook,
         "open of cfg failed" + no_file + "<stamp>\n*** ERROR => no configuration [cfg.c        7]\nparent thread\n"},
        {Holder::TimeConversion, "<stamp>\nparent thread\n"},
    };
    for (const Row& r : rows) {
        const int n = static_cast<int>(r.holder);
        const std::string path = Path(("fork_held_" + std::to_string(n) + ".trc").c_str());
        const ChildRun run = RunInChild([&] { return ForkWhileAnotherThreadHoldsTheLock(path, r.holder); }, 20);
        // The parent lets go of no lock it did not get.
        ExpectForkGaveUpWaiting(run, {1, 0, 0}, n);
        EXPECT_EQ(r.parent, CutOnce(StampsMarked(ReadFile(path)), child)) << n;
    }
}

// A thread's trace line of `length` characters goes into a pipe of 4 KB that
// nobody reads yet: its first 4,096 bytes fill the pipe, the rest waits in
// the stream while the thread holds the trace lock. Another thread forks; the
// child ends, flushing its streams as exit does, after a line of its own when
// `child_writes`. Then a reader takes all the pipe gives into `out_path`.
// Returns the pipe's size, whether the line still waited when fork returned,
// the child's status and how long fork took in milliseconds. In the same
// hold, before that line, the thread writes `others` streams of its own,
// each in several pieces, with the heap refused to the trace when `refuse`.
struct PipeRun {
    int length;
    bool child_writes;
    int others;
    bool refuse;
};

std::vector<long> ForkWhileALineWaitsOnAFullPipe(const std::string& out_path, const PipeRun& r)
{
    std::vector<FILE*> others;
    for (int i = 0; i < r.others; ++i)
        others.push_back(std::tmpfile());
    const ForkBesideAHold seen = ForkBesideAHoldOnAFullPipe(
        {[&](FILE*) { refused_from = r.refuse ? 1 : 0; },
         [&](FILE* fp) {
             for (FILE* other : others)
                 DpTrcNoTi(other, "first\nsecond\n");
             DpTrcNoTiNoThr(fp, "%s\n", std::string(static_cast<std::size_t>(r.length), 'b').c_str());
         },
         [&](FILE* fp) {
             refused_from = 0;
             if (r.child_writes)
                 LockedLine(fp, "child");
             return FlushAll(fp);
         }},
        out_path);
    refused_from = 0;
    for (FILE* other : others)
        std::fclose(other);
    return {seen.pipe_size, seen.waited, seen.status, seen.took_ms};
}

TEST_F(DpTrcFork, ForkWhileALineWaitsOnAFullPipeLeavesItsTailToTheParent)
{
    // Nine and more streams in one hold; forty with no heap for the table.
    const PipeRun rows[] = {{5000, false, 0, false}, {5000, true, 0, false}, {8000, true, 0, false},
                            {5000, true, 8, false},  {5000, true, 11, false}, {5000, true, 39, true}};
    for (const PipeRun& r : rows) {
        const std::string what = std::to_string(r.length) + (r.child_writes ? " and a child line" : "") +
                                 " after " + std::to_string(r.others) + " streams" +
                                 (r.refuse ? " without heap" : "");
        const std::string path = Path("pipe.out");
        const ChildRun run = RunInChild([&] { return ForkWhileALineWaitsOnAFullPipe(path, r); }, 20);
        ExpectForkGaveUpWaiting(run, {4096, 1, 0}, what);
        // The child's line may land inside the parent's: two processes.
        std::string got = ReadFile(path);
        if (r.child_writes) {
            const std::size_t at = got.find("child\n");
            ASSERT_NE(std::string::npos, at) << what;
            got.erase(at, 6);
        }
        const std::string line = std::string(static_cast<std::size_t>(r.length), 'b') + "\n";
        EXPECT_TRUE(got == line) << what << ": " << got.size() << " bytes";
    }
}

// perrno leaves its text buffered for the rest of the line. A fork from
// outside any trace call gets the trace lock at once and writes that text
// out first, in the process trace file and in a thread's own: each byte
// once, whichever process writes what.
TEST_F(DpTrcFork, ForkOutsideATraceCallLeavesBufferedTextToNeitherProcess)
{
    const std::string expected = "open of cfg failed" + NoFile() + "\n";
    for (bool thread_file : {false, true}) {
        const std::string path = Path(thread_file ? "thread.trc" : "process.trc");
        const ChildRun run = RunInChild(
            [&] {
                FILE* hdl = CTrcInit(Path("process.trc").c_str(), 1, 2);
                if (thread_file)
                    hdl = CTrcThrOpen(path.c_str(), 1, 2);
                DpLock();
                DpTrcNoTiNoThr(hdl, "open of cfg failed");
                errno = ENOENT;
                perrno(hdl);
                DpUnlock();
                const pid_t pid = fork();
                if (pid == 0) {
                    alarm(10);
                    LockedLine(hdl, "child");
                    _exit(0);
                }
                const long status = StatusOf(pid);
                LockedLine(hdl, "");
                if (thread_file)
                    CTrcThrClose(hdl);
                CTrcFileClose(ctrc_fp);
                return std::vector<long>{status};
            },
            20);
        ASSERT_TRUE(run.completed) << thread_file << ": " << run.how;
        EXPECT_EQ((std::vector<long>{0}), run.values) << thread_file;
        const std::string text = ReadFile(path);
        const std::size_t from = text.find("open of cfg failed");
        ASSERT_NE(std::string::npos, from) << text;
        EXPECT_EQ(expected, CutOnce(text.substr(from), "child\n")) << thread_file;
    }
}

// Fork from inside a hook: the forking thread holds the trace lock, so fork
// takes it at once and the child holds it as often, down to the hook's
// caller. The parent waits in the hook until the child, which finishes the
// line, writes a line of its own and one from a new thread, has ended.
FILE* fork_fp;
std::vector<long> fork_status;

void ForkInHook()
{
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        fork_status.push_back(-1);   // marks the child
        return;
    }
    fork_status.push_back(StatusOf(pid));
}

void AfterForkInHook()
{
    const bool child = !fork_status.empty() && fork_status.back() == -1;
    LockedLine(fork_fp, child ? "child after" : "parent after");
    LineFromThread(fork_fp, child ? "child thread" : "parent thread");
    if (child)
        _exit(0);
}

// perrno's text before the hook's line (in a hold of its own, on a stream
// of the application's), or written by the hook itself, reaches the file
// once: written out before the line's hook runs, or by the fork that took
// the lock.
enum class ForkingHook { Pattern, PatternAfterPerrno, Context, ContextAfterPerrno };

TEST_F(DpTrcFork, ForkFromInsideHooks)
{
    const std::string err = "*** ERROR => fork now [fork.c       1]\n";
    const std::string after = "child after\nchild thread\nparent after\nparent thread\n";
    const std::string no_file = NoFile();
    const std::string matched = "fork now\n\nDpTrc: found match for pattern >fork now< in output\n";
    const std::string context_after =
        err + "child after\nchild thread\n" + err + "parent after\nparent thread\n";
    struct Row {
        ForkingHook hook;
        std::string expected;
    } rows[] = {
        {ForkingHook::Pattern, matched + after},
        {ForkingHook::PatternAfterPerrno, matched + no_file + after},
        {ForkingHook::Context, context_after},
        {ForkingHook::ContextAfterPerrno, "open failed" + no_file + context_after},
    };
    for (const Row& r : rows) {
        const int n = static_cast<int>(r.hook);
        const bool context = r.hook == ForkingHook::Context || r.hook == ForkingHook::ContextAfterPerrno;
        const std::string path = Path(("fork_hook_" + std::to_string(n) + ".trc").c_str());
        const ChildRun run = RunInChild(
            [&] {
                fork_fp = std::fopen(path.c_str(), "w");
                fork_status.clear();
                CTrcSaveLocation("fork.c", 1);
                if (context)
                    CTrcSetContextInfoHook(
                        [](int, QOR_UC*, int* len) {
                            *len = 0;
                            ForkInHook();
                            return 0;
                        },
                        nullptr, 0);
                else if (r.hook == ForkingHook::Pattern)
                    DpTrcAddPattern("fork now", [](FILE*, const QOR_UC*) { ForkInHook(); });
                else
                    DpTrcAddPattern("fork now", [](FILE* hdl, const QOR_UC*) {
                        errno = ENOENT;
                        perrno(hdl);
                        ForkInHook();
                    });
                if (r.hook == ForkingHook::ContextAfterPerrno) {
                    DpLock();
                    DpTrcNoTiNoThr(fork_fp, "open failed");
                    errno = ENOENT;
                    perrno(fork_fp);
                    DpUnlock();
                }
                DpLock();
                if (context)
                    DpTrcErrNoThr(fork_fp, "fork now");
                else
                    DpTrcNoTiNoThr(fork_fp, "fork now\n");
                DpUnlock();
                AfterForkInHook();
                std::fclose(fork_fp);
                return fork_status;
            },
            20);
        ASSERT_TRUE(run.completed) << run.how;
        EXPECT_EQ((std::vector<long>{0}), run.values) << n;
        EXPECT_EQ(r.expected, ReadFile(path)) << n;
    }
}

// What the trace holds unwritten when a program forks from outside any
// trace call, and how its two processes leave: the daemon idiom (the parent
// leaves at once with _exit), its mirror, or both leave as exit does (their
// streams flushed). Each text reaches its file once.
enum class Pending {
    PerrnoText,          // perrno's text in the process trace file
    TextThroughCTrcFp,   // the application's text in a thread trace file
    PrintfOnStdout,      // printf's text, stdout made the process trace file
};
enum class Leave { ParentAtOnce, ChildAtOnce, BothFlushing };

// The program runs in a process of its own, so that its stdout can be a file;
// the test waits until the program and its child have both closed `done`.
// Returns the program's status.
std::vector<long> ForkAndLeave(const std::string& dir, Pending pending, Leave leave)
{
    const std::string path = dir + "/daemon.trc";
    const std::string thread_path = dir + "/daemon_thread.trc";
    const std::string out_path = dir + "/stdout.txt";
    int done[2];
    if (pipe(done) != 0)
        return {};
    const pid_t program = fork();
    if (program == 0) {
        alarm(10);
        close(done[0]);
        switch (pending) {
        case Pending::PerrnoText:
            CTrcInit(path.c_str(), 1, 2);
            DpLock();
            errno = ENOENT;
            perrno(ctrc_fp);
            DpUnlock();
            break;
        case Pending::TextThroughCTrcFp:
            CTrcInit(path.c_str(), 1, 2);
            std::fprintf(CTrcFp(CTrcThrOpen(thread_path.c_str(), 1, 2)), "app text");
            break;
        case Pending::PrintfOnStdout: {
            std::fflush(stdout);
            const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            close(fd);
            CTrcSetFp(stdout, 2);
            std::printf("app text");
            break;
        }
        }
        const pid_t child = fork();
        const bool at_once = child == 0 ? leave == Leave::ChildAtOnce : leave == Leave::ParentAtOnce;
        if (!at_once)
            std::fflush(nullptr);
        _exit(child < 0 ? 3 : 0);
    }
    close(done[1]);
    ReadToEnd(done[0]);
    close(done[0]);
    return {StatusOf(program)};
}

TEST_F(DpTrcFork, ForkFromOutsideATraceCallLeavesEachTextOnceHoweverTheProcessesLeave)
{
    const std::string no_file = NoFile();
    const struct {
        Pending pending;
        std::string text;
    } texts[] = {{Pending::PerrnoText, no_file}, {Pending::TextThroughCTrcFp, "app text"},
                 {Pending::PrintfOnStdout, "app text"}};
    for (const auto& t : texts)
        for (Leave leave : {Leave::ParentAtOnce, Leave::ChildAtOnce, Leave::BothFlushing}) {
            const std::string what =
                "text " + std::to_string(static_cast<int>(t.pending)) + ", leave " + std::to_string(static_cast<int>(leave));
            const ChildRun run = RunInChild([&] { return ForkAndLeave(dir_, t.pending, leave); }, 20);
            ASSERT_TRUE(run.completed) << what << ": " << run.how;
            EXPECT_EQ((std::vector<long>{0}), run.values) << what;
            const std::string file = ReadFile(Path(t.pending == Pending::PerrnoText          ? "daemon.trc"
                                 : t.pending == Pending::TextThroughCTrcFp ? "daemon_thread.trc"
                                                                           : "stdout.txt"));
            // The text ends the file, after the header of a trace file.
            const std::string rest = CutOnce(file, t.text);
            EXPECT_EQ(file.substr(0, rest.size()), rest) << what << ": " << file;
        }
}

// Two threads fork at once. The first one's fork took the trace lock and is
// held up writing out a trace file on a full pipe; the second gives up
// waiting for the lock and its child drops what the streams of that hold
// hold unwritten: the pipe's, which the parent writes. The streams of an
// ended hold are not among them: a thread wrote a line to a stream of its
// own and closed it after DpUnlock, as the header allows. Nor is a thread
// file closed inside a hold, while that hold waits on the pipe itself, nor
// a stream perrno writes beside that hold, from a thread without DpLock: it
// waits for the trace lock before the second fork.
enum class Closed { AfterItsHold, InsideTheHold, PerrnoBesideTheHold };

std::vector<long> TwoForksAtOnce(const std::string& dir, Closed closed, std::string* got)
{
    int p[2];
    if (pipe(p) != 0)
        return {};
    fcntl(p[1], F_SETPIPE_SZ, 4096);
    static FILE* fp;
    fp = fdopen(p[1], "w");
    CTrcSetFp(fp, 2);
    const std::string filler(4096, 'f');
    if (write(p[1], filler.data(), filler.size()) != 4096)
        return {};
    std::atomic<bool> blocked(false), beside_returned(false);
    std::atomic<pthread_mutex_t*> trace_mutex(nullptr);
    std::atomic<int> first_fork(-1);
    std::thread blocker, beside;
    app_stream_purged = false;
    FILE* own = std::fopen((dir + "/own.trc").c_str(), "w");
    if (closed == Closed::AfterItsHold) {
        std::fprintf(CTrcFp(fp), "app text");
        std::thread([own] { LockedLine(own, "own line"); }).join();
        app_stream = own;
        std::fclose(own);
        blocker = std::thread([&] {
            blocked = true;
            const pid_t pid = fork();
            if (pid == 0) {
                std::fflush(nullptr);
                _exit(0);
            }
            first_fork = StatusOf(pid);
        });
        while (!blocked || CTrcILockDepth() == 0)
            usleep(1000);
    } else {
        blocker = std::thread([&] {
            DpLock();
            trace_mutex = last_locked_here;
            if (closed == Closed::InsideTheHold) {
                FILE* hdl = CTrcThrOpen((dir + "/thread.trc").c_str(), 1, 2);
                app_stream = CTrcFp(hdl);
                CTrcThrClose(hdl);
            }
            blocked = true;
            DpTrcNoTiNoThr(fp, "app text");
            DpUnlock();
            first_fork = 0;
        });
        while (!blocked)
            usleep(1000);
        if (closed == Closed::PerrnoBesideTheHold) {
            app_stream = own;
            beside = std::thread([own, &beside_returned] {
                watched_here = true;
                errno = ENOENT;
                perrno(own);
                beside_returned = true;
            });
            // perrno before the fork: it waits for the blocker's trace lock,
            // or it took none and is done.
            while (!beside_returned && watched_waits_for != trace_mutex)
                usleep(1000);
        }
    }
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        const bool purged = app_stream_purged;
        std::fflush(nullptr);
        _exit(purged ? 1 : 0);
    }
    std::thread reader([&] { *got = ReadToEnd(p[0]); });
    blocker.join();
    if (beside.joinable())
        beside.join();
    if (closed != Closed::AfterItsHold)
        std::fclose(own);
    const long status = StatusOf(pid);
    CTrcFileClose(fp);
    reader.join();
    app_stream = nullptr;
    return {first_fork, status};
}

TEST_F(DpTrcFork, TwoForksAtOnceDropOnlyWhatTheInterruptedHoldWrote)
{
    for (Closed closed : {Closed::AfterItsHold, Closed::InsideTheHold, Closed::PerrnoBesideTheHold}) {
        const int n = static_cast<int>(closed);
        std::string got;
        const ChildRun run = RunInChild(
            [&] {
                std::vector<long> values = TwoForksAtOnce(dir_, closed, &got);
                FILE* out = std::fopen(Path("pipe.out").c_str(), "w");
                std::fwrite(got.data(), 1, got.size(), out);
                std::fclose(out);
                return values;
            },
            20);
        ASSERT_TRUE(run.completed) << n << ": " << run.how;
        // Both children ended well, the second without touching the closed stream.
        EXPECT_EQ((std::vector<long>{0, 0}), run.values) << n;
        EXPECT_EQ(std::string(4096, 'f') + "app text", ReadFile(Path("pipe.out"))) << n;
    }
}

// Forks while three threads trace: every fork returns, every child writes
// its line and ends, and every line of the file is whole.
TEST_F(DpTrcFork, ForksUnderTracingLoad)
{
    const std::string path = Path("fork_load.trc");
    const int kForks = 20, kLines = 300;
    const ChildRun run = RunInChild(
        [&] {
            static FILE* fp;
            fp = std::fopen(path.c_str(), "w");
            auto writer = [](char name) {
                for (int i = 0; i < kLines; ++i) {
                    DpLock();
                    DpTrcNoTiNoThr(fp, "%c %d\n", name, i);
                    DpUnlock();
                    usleep(100);
                }
            };
            std::thread a(writer, 'a'), b(writer, 'b'), c(writer, 'c');
            long ended = 0;
            for (int k = 0; k < kForks; ++k) {
                const pid_t pid = fork();
                if (pid == 0) {
                    alarm(10);
                    DpLock();
                    DpTrcNoTiNoThr(fp, "fork %d\n", k);
                    DpUnlock();
                    _exit(0);
                }
                const long status = StatusOf(pid);
                ended += pid > 0 && status == 0;
                usleep(2000);
            }
            a.join();
            b.join();
            c.join();
            std::fclose(fp);
            return std::vector<long>{ended};
        },
        60);
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{kForks}), run.values);
    int next[3] = {0, 0, 0}, next_fork = 0;
    for (const std::string& l : SplitLines(ReadFile(path))) {
        if (l == "fork " + std::to_string(next_fork)) {
            ++next_fork;
            continue;
        }
        const int t = l.empty() ? -1 : l[0] - 'a';
        if (t < 0 || t > 2 || l != std::string(1, l[0]) + " " + std::to_string(next[t])) {
            ADD_FAILURE() << "line: " << l;
            break;
        }
        ++next[t];
    }
    EXPECT_EQ(kForks, next_fork);
    for (int n : next)
        EXPECT_EQ(kLines, n);
}


// ------------------------------------------------------------ threads that leave their file open

// perrno's text waits in a thread trace file that no component entry reaches
// any more: its thread ended without CTrcThrClose, or the process file was
// closed. A fork writes it out all the same, so both processes leaving as
// exit does write it once. So it is in a thread file that the list of open
// ones had no room for (its block refused): that one is never buffered.
enum class Unreached { ThreadEnded, ProcessFileClosed, NoRoomInTheList };

// A thread file is opened unbuffered only when the list of open ones has no
// room for it; the others have their buffer from the header on.
bool Unbuffered(FILE* fp)
{
    return fp != nullptr && __fbufsize(fp) <= 1;
}

TEST_F(DpTrcFork, EveryOpenThreadFileIsWrittenOutReachedOrNot)
{
    const std::string no_file = NoFile();
    for (Unreached unreached : {Unreached::ThreadEnded, Unreached::ProcessFileClosed, Unreached::NoRoomInTheList}) {
        const int n = static_cast<int>(unreached);
        const std::string path = Path(("unreached_" + std::to_string(n) + ".trc").c_str());
        const ChildRun run = RunInChild(
            [&] {
                CTrcInit(Path("process.trc").c_str(), 1, 2);
                FILE* opened = nullptr;
                auto open_and_perrno = [&] {
                    FILE* hdl = CTrcThrOpen(path.c_str(), 1, 2);
                    opened = hdl;
                    DpLock();
                    errno = ENOENT;
                    perrno(hdl);
                    DpUnlock();
                };
                switch (unreached) {
                case Unreached::ThreadEnded:
                    std::thread(open_and_perrno).join();
                    break;
                case Unreached::ProcessFileClosed:
                    open_and_perrno();
                    CTrcFileClose(ctrc_fp);
                    break;
                case Unreached::NoRoomInTheList: {
                    // Fillers take what room the list has (blocks that earlier
                    // tests' files left behind included) until one comes back
                    // unbuffered: the list has no room left.
                    refused_from = 1;
                    for (int i = 0; i < 1000; ++i) {
                        const std::string filler = Path(("filler_" + std::to_string(i) + ".trc").c_str());
                        if (Unbuffered(CTrcFp(CTrcThrOpen(filler.c_str(), 1, 2))))
                            break;
                    }
                    open_and_perrno();
                    refused_from = 0;
                    if (!Unbuffered(CTrcFp(opened)))
                        return std::vector<long>{-1};
                    break;
                }
                }
                const pid_t pid = fork();
                if (pid == 0) {
                    alarm(10);
                    std::fflush(nullptr);
                    _exit(0);
                }
                const long status = StatusOf(pid);
                std::fflush(nullptr);
                return std::vector<long>{status};
            },
            20);
        ASSERT_TRUE(run.completed) << n << ": " << run.how;
        EXPECT_EQ((std::vector<long>{0}), run.values) << n;
        // The text ends the file, after its header.
        const std::string file = ReadFile(path);
        const std::string rest = CutOnce(file, no_file);
        EXPECT_EQ(file.substr(0, rest.size()), rest) << n << ": " << file;
        EXPECT_EQ(0u, rest.find("\n---")) << n << ": " << file;
    }
}

// ------------------------------------------------------------ a stream the hold's list cannot take

// A stream of the application's on a pipe of 4 KB that nobody reads yet
// holds 5,000 bytes of its text and perrno's text from an ended hold. Another
// hold writes sixteen streams, which fill the first block of its list, then a
// line to that stream with the heap refused, so that the list cannot take it:
// its old text blocks on the pipe. Another thread forks meanwhile and gives
// up waiting for the lock; its child leaves as exit does. Every text reaches
// the pipe once, and each of the sixteen streams holds its line once.
TEST_F(DpTrcFork, StreamTheListCannotTakeLeavesNothingToAChildWhileItsFlushBlocks)
{
    const std::string out_path = Path("pipe.out");
    const ChildRun run = RunInChild(
        [&] {
            std::vector<FILE*> others;
            for (int i = 0; i < 16; ++i)
                others.push_back(std::tmpfile());
            const ForkBesideAHold seen = ForkBesideAHoldOnAFullPipe(
                {[](FILE* fp) {
                     // A write of more than the pipe holds fills it and then waits.
                     GiveALargeBuffer(fp);
                     std::fputs(std::string(5000, 'a').c_str(), fp);
                     DpLock();
                     errno = ENOENT;
                     perrno(fp);
                     DpUnlock();
                 },
                 [&](FILE* fp) {
                     for (FILE* other : others)
                         DpTrcNoTiNoThr(other, "other\n");
                     refused_from = 1;
                     DpTrcNoTiNoThr(fp, "line\n");
                     refused_from = 0;
                 },
                 [](FILE* fp) {
                     refused_from = 0;
                     return FlushAll(fp);
                 }},
                out_path);
            long others_once = 0;
            for (FILE* other : others) {
                std::rewind(other);
                char line[16] = {};
                const std::size_t n = std::fread(line, 1, sizeof line, other);
                others_once += n == 6 && std::memcmp(line, "other\n", 6) == 0;
                std::fclose(other);
            }
            return std::vector<long>{seen.pipe_size, seen.waited, seen.status, others_once, seen.took_ms};
        },
        20);
    ExpectForkGaveUpWaiting(run, {4096, 1, 0, 16}, "no heap");
    EXPECT_EQ(std::string(5000, 'a') + NoFile() + "line\n", ReadFile(out_path));
}

// ------------------------------------------------------------ fork handlers of the application's

// The cases below run in a process of their own, which the test starts: the
// test process has traced long before. Each registers the application's
// handler before or after the program's first trace call.
using DpTrcForkHandlers = DpTrcTest;

enum class Order { BeforeFirstTraceCall, AfterFirstTraceCall };

// Every child forked from now on ends by SIGALRM within ten seconds, hung
// or not: this handler, registered first, runs before the others of the
// application's in the child.
void BoundTheChildren()
{
    pthread_atfork(nullptr, nullptr, [] { alarm(10); });
}

FILE* handler_fp;

// A child handler writes a trace line, in a program with one thread.
void ChildHandlerThatTraces(const std::string& path, Order order)
{
    BoundTheChildren();
    handler_fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, handler_fp);
    if (order == Order::AfterFirstTraceCall)
        LockedLine(handler_fp, "first");
    pthread_atfork(nullptr, nullptr, [] { LockedLine(handler_fp, "child handler"); });
    if (order == Order::BeforeFirstTraceCall)
        LockedLine(handler_fp, "first");
    const pid_t pid = fork();
    if (pid == 0) {
        LockedLine(handler_fp, "child");
        _exit(CTrcILockDepth());
    }
    EXPECT_EQ(0, StatusOf(pid));
    LockedLine(handler_fp, "parent");
    EXPECT_EQ(0, CTrcILockDepth());
    std::fclose(handler_fp);
    EXPECT_EQ("first\nchild handler\nchild\nparent\n", ReadFile(path));
}

TEST_F(DpTrcForkHandlers, DISABLED_ChildHandlerThatTracesBefore)
{
    ChildHandlerThatTraces(Path("handler.trc"), Order::BeforeFirstTraceCall);
}

TEST_F(DpTrcForkHandlers, DISABLED_ChildHandlerThatTracesAfter)
{
    ChildHandlerThatTraces(Path("handler.trc"), Order::AfterFirstTraceCall);
}

// The usual guard of a library's lock: DpLock in prepare, DpUnlock in the
// parent and in the child. Each process then holds the lock as its threads
// took it: new threads trace in both. The child writes a stream of its own
// and closes it after DpUnlock; its next fork touches that stream no more,
// neither writing it out nor dropping it, and a thread of the grandchild
// traces too.
void LockInPrepareUnlockInBoth(const std::string& dir, Order order)
{
    BoundTheChildren();
    const std::string path = dir + "/trio.trc";
    handler_fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, handler_fp);
    if (order == Order::AfterFirstTraceCall)
        LockedLine(handler_fp, "first");
    pthread_atfork(DpLock, DpUnlock, DpUnlock);
    if (order == Order::BeforeFirstTraceCall)
        LockedLine(handler_fp, "first");
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* own = std::fopen((dir + "/own.trc").c_str(), "w");
        LockedLine(own, "own line");
        app_stream = own;
        std::fclose(own);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            LineFromThread(handler_fp, "grandchild thread");
            _exit(CTrcILockDepth());
        }
        const long status = StatusOf(grandchild);
        const bool touched = app_stream_locked || app_stream_purged;
        app_stream = nullptr;
        LineFromThread(handler_fp, "child thread");
        _exit(touched ? 100 : (status != 0 ? 101 : CTrcILockDepth()));
    }
    EXPECT_EQ(0, StatusOf(pid));
    LineFromThread(handler_fp, "parent thread");
    EXPECT_EQ(0, CTrcILockDepth());
    std::fclose(handler_fp);
    EXPECT_EQ("first\ngrandchild thread\nchild thread\nparent thread\n", ReadFile(path));
}

TEST_F(DpTrcForkHandlers, DISABLED_LockInPrepareUnlockInBothBefore)
{
    LockInPrepareUnlockInBoth(dir_, Order::BeforeFirstTraceCall);
}

TEST_F(DpTrcForkHandlers, DISABLED_LockInPrepareUnlockInBothAfter)
{
    LockInPrepareUnlockInBoth(dir_, Order::AfterFirstTraceCall);
}

// Each case in a fresh run of this test program: the trace's handlers are
// in place before main, so either order works.
TEST(DpTrcForkHandlersRun, InAProcessOfItsOwnInEitherOrder)
{
    for (const char* name : {"ChildHandlerThatTracesBefore", "ChildHandlerThatTracesAfter",
                             "LockInPrepareUnlockInBothBefore", "LockInPrepareUnlockInBothAfter"}) {
        const ProgramRun run = RunProgram(BuiltProgramPath("tests/test_kernel_krn_dptrc"),
                                          {"--gtest_also_run_disabled_tests",
                                           std::string("--gtest_filter=DpTrcForkHandlers.DISABLED_") + name},
                                          60);
        ASSERT_TRUE(run.exited) << name << ": " << run.out << run.err;
        EXPECT_EQ(0, run.status) << name << ": " << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("[  PASSED  ] 1 test.")) << name << ": " << run.out;
    }
}

}  // namespace
