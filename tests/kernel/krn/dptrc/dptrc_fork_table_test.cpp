// The trace across fork where it depends on which streams the current hold
// of the trace lock noted: a fork that gives up waiting for the lock leaves
// its child to drop exactly those, so a stream noted too late, too long or
// not at all shows as text written twice or lost. Each case that forks runs
// in a child of its own with a time limit; a fork that gives up there waits
// its half second beside a thread whose hold waits on a full pipe.
#include "dptrc_fork_fixture.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <poll.h>
#include <stdio_ext.h>
#include <thread>
#include <vector>

namespace {

using DpTrcForkTable = DpTrcTest;

// Longer than the pipe of 4 KB that it goes to.
std::string LongLine()
{
    return std::string(5000, 'b') + "\n";
}

void WriteLongLine(FILE* fp)
{
    DpTrcNoTiNoThr(fp, "%s", LongLine().c_str());
}

// A text with each run of more than eight equal characters as "<count c>",
// so that a text that differs in the length of a run reads short.
std::string Runs(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && text[end] == text[i])
            ++end;
        if (end - i > 8)
            out += "<" + std::to_string(end - i) + " " + text[i] + ">";
        else
            out.append(text, i, end - i);
        i = end;
    }
    return out;
}

// ------------------------------------------------------------ the gate

// Threads that let go of the trace lock and take it again at once would win
// it from a waiting fork over and over: the mutex is not fair. Every fork
// gets the lock all the same, which its child shows: the application's text
// in the process trace file was written out before the copy.
TEST_F(DpTrcForkTable, ForksGetTheLockFromThreadsThatKeepRetakingIt)
{
    const int kWriters = 8, kForks = 20;
    const ChildRun run = RunInChild(
        [&] {
            CTrcInit(Path("trace.trc").c_str(), 1, 2);
            static FILE* sink;
            sink = std::fopen("/dev/null", "w");
            static std::atomic<bool> stop;
            static std::atomic<int> writing;
            std::vector<std::thread> writers;
            for (int i = 0; i < kWriters; ++i)
                writers.emplace_back([] {
                    for (bool first = true; !stop; first = false) {
                        DpLock();
                        DpTrcNoTiNoThr(sink, "busy\n");
                        DpUnlock();
                        if (first)
                            ++writing;
                    }
                });
            while (writing < kWriters)
                usleep(1000);
            long left_in_child = 0;
            for (int k = 0; k < kForks; ++k) {
                std::fprintf(ctrc_fp, "app text %d\n", k);
                const pid_t pid = fork();
                if (pid == 0)
                    _exit(__fpending(ctrc_fp) == 0 ? 0 : 1);
                left_in_child += StatusOf(pid);
            }
            stop = true;
            for (std::thread& w : writers)
                w.join();
            std::fclose(sink);
            return std::vector<long>{left_in_child};
        },
        20);
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{0}), run.values);
    std::string app;
    for (int k = 0; k < kForks; ++k)
        app += "app text " + std::to_string(k) + "\n";
    const std::string text = ReadFile(Path("trace.trc"));
    ASSERT_LE(app.size(), text.size());
    EXPECT_EQ(app, text.substr(text.size() - app.size()));
}

// ------------------------------------------------------------ ended holds

// The application's text waits in the process trace file, which no hold
// writes now; a fork that gives up beside another thread's hold (on a pipe
// of its own) must leave it in its child, as stdio does. A child that drops
// it would as well drop a stream the application closed after the DpUnlock
// that ended its hold: `closed`, when not null, is closed so before the fork,
// once the pipe's stream is open (which could take its address otherwise).
// Returns what the child found unwritten there, or kDroppedTheClosedStream
// when it dropped `closed`.
const int kDroppedTheClosedStream = 99;

long KeptBesideAnotherHold(const std::string& piped_to, FILE* closed)
{
    std::fputs("app text", ctrc_fp);
    return ForkBesideAHoldOnAFullPipe({[closed](FILE*) {
                                           if (closed == nullptr)
                                               return;
                                           app_stream = closed;
                                           std::fclose(closed);
                                       },
                                       WriteLongLine,
                                       [](FILE*) {
                                           return app_stream_purged ? kDroppedTheClosedStream
                                                                    : static_cast<int>(__fpending(ctrc_fp));
                                       }},
                                      piped_to)
        .status;
}

pid_t hook_child = -1;

// A fork that took the trace lock wrote out the process trace file and so
// noted it in the forking thread's hold. That hold ends in both processes
// with the DpUnlock that ends the hold the fork came in (a pattern hook's),
// or with the fork itself when it came from outside any: no later hold may
// find the stream still noted, in either process. So it is with the hook's
// own stream, of the application's, which both processes close after that
// DpUnlock.
enum class FirstFork { FromAPatternHook, FromOutsideAfterPerrno, FromAPatternHookOnAStreamClosedAfter };

TEST_F(DpTrcForkTable, AHoldThatEndedLeavesNoStreamForALaterChildToDrop)
{
    for (FirstFork first : {FirstFork::FromAPatternHook, FirstFork::FromOutsideAfterPerrno,
                            FirstFork::FromAPatternHookOnAStreamClosedAfter}) {
        const int n = static_cast<int>(first);
        const ChildRun run = RunInChild(
            [&] {
                CTrcInit(Path("trace.trc").c_str(), 1, 2);
                pid_t child;
                FILE* hooked = nullptr;
                if (first == FirstFork::FromOutsideAfterPerrno) {
                    DpLock();
                    errno = ENOENT;
                    perrno(ctrc_fp);
                    DpUnlock();
                    child = fork();
                } else {
                    hooked = first == FirstFork::FromAPatternHook ? ctrc_fp : std::fopen(Path("own.trc").c_str(), "w");
                    DpTrcAddPattern("fork now", [](FILE*, const QOR_UC*) { hook_child = fork(); });
                    DpLock();
                    DpTrcNoTiNoThr(hooked, "fork now\n");
                    DpUnlock();
                    child = hook_child;
                }
                const long kept = KeptBesideAnotherHold(Path(child == 0 ? "child.out" : "parent.out"),
                                                        hooked != ctrc_fp ? hooked : nullptr);
                if (child == 0)
                    _exit(static_cast<int>(kept));
                return std::vector<long>{kept, StatusOf(child)};
            },
            20);
        ASSERT_TRUE(run.completed) << n << ": " << run.how;
        EXPECT_EQ((std::vector<long>{8, 8}), run.values) << n;
        EXPECT_EQ(Runs(LongLine()), Runs(ReadFile(Path("parent.out")))) << n;
        EXPECT_EQ(Runs(LongLine()), Runs(ReadFile(Path("child.out")))) << n;
        if (first == FirstFork::FromAPatternHookOnAStreamClosedAfter) {
            EXPECT_EQ("fork now\n\nDpTrc: found match for pattern >fork now< in output\n", ReadFile(Path("own.trc")));
        }
    }
}

// ------------------------------------------------------------ the hold's streams

// The hold writes its thread trace file, leaves perrno's text in a stream of
// the application's and closes the thread trace file before its line on the
// pipe: the application's stream stays noted, and the child of a fork that
// gives up drops its text, which the parent writes: once.
TEST_F(DpTrcForkTable, ATraceFileClosedInsideTheHoldLeavesTheHoldsOtherStreamsNoted)
{
    const ChildRun run = RunInChild(
        [&] {
            FILE* own = std::fopen(Path("own.trc").c_str(), "w");
            const std::string thread_path = Path("thread.trc");
            const long status = ForkBesideAHoldOnAFullPipe(
                {nullptr,
                 [&](FILE* pipe) {
                     FILE* hdl = CTrcThrOpen(thread_path.c_str(), 1, 2);
                     DpTrcNoTiNoThr(hdl, "thread line\n");
                     errno = ENOENT;
                     perrno(own);
                     CTrcThrClose(hdl);
                     WriteLongLine(pipe);
                 },
                 FlushAll},
                Path("pipe.out")).status;
            std::fclose(own);
            return std::vector<long>{status};
        },
        20);
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{0}), run.values);
    EXPECT_EQ(NoFile(), ReadFile(Path("own.trc")));
    EXPECT_EQ(Runs(LongLine()), Runs(ReadFile(Path("pipe.out"))));
}

// No heap for the trace while one hold writes 40 streams, more than the table
// of the hold's streams takes without: those it cannot take get their text
// past their buffer, so that no child finds it there. Each of 39 streams gets
// a line and perrno's text behind it, then the pipe a line shorter than its
// stream's buffer; the child of a fork that gives up ends as exit does.
// Every stream has its text once.
TEST_F(DpTrcForkTable, WithoutHeapForTheTableEveryStreamOfTheHoldHasItsTextOnce)
{
    const int kStreams = 39;
    static CapturedStream* streams;
    CapturedStream captured[kStreams];
    streams = captured;
    const ChildRun run = RunInChild(
        [&] {
            const long status = ForkBesideAHoldOnAFullPipe(
                {[](FILE* pipe) {
                     GiveALargeBuffer(pipe);
                     refused_from = 1;
                 },
                 [](FILE* pipe) {
                     for (int i = 0; i < kStreams; ++i) {
                         DpTrcNoTiNoThr(streams[i].fp(), "open of %d failed", i);
                         errno = ENOENT;
                         perrno(streams[i].fp());
                     }
                     WriteLongLine(pipe);
                 },
                 FlushAll},
                Path("pipe.out")).status;
            refused_from = 0;
            std::vector<long> values{status};
            for (int i = 0; i < kStreams; ++i)
                if (streams[i].text() != "open of " + std::to_string(i) + " failed" + NoFile())
                    values.push_back(i);
            return values;
        },
        20);
    ASSERT_TRUE(run.completed) << run.how;
    // The status, then the streams whose text is not there once: none.
    EXPECT_EQ((std::vector<long>{0}), run.values);
    EXPECT_EQ(Runs(LongLine()), Runs(ReadFile(Path("pipe.out"))));
}

// What the pipe's stream holds from an ended hold (the application's text,
// perrno's behind it) goes out before an error line's context hook runs: that
// flush is the hold's first write of the stream, and it waits on the full
// pipe. The child of a fork that gives up meanwhile drops it; it arrives once.
TEST_F(DpTrcForkTable, TextAnErrorLineFlushesBeforeItsContextHookArrivesOnce)
{
    const std::string app(5000, 'a');
    const ChildRun run = RunInChild(
        [&] {
            CTrcSetContextInfoHook(
                [](int, QOR_UC*, int* len) {
                    *len = 0;
                    return 0;
                },
                nullptr, 0);
            const long status = ForkBesideAHoldOnAFullPipe(
                {[&](FILE* pipe) {
                     GiveALargeBuffer(pipe);
                     std::fputs(app.c_str(), pipe);
                     DpLock();
                     errno = ENOENT;
                     perrno(pipe);
                     DpUnlock();
                 },
                 [](FILE* pipe) {
                     CTrcSaveLocation("cfg.c", 7);
                     DpTrcErrNoThr(pipe, "no configuration");
                 },
                 FlushAll},
                Path("pipe.out")).status;
            return std::vector<long>{status};
        },
        20);
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{0}), run.values);
    EXPECT_EQ(Runs(app + NoFile() + "*** ERROR => no configuration [cfg.c        7]\n"),
              Runs(ReadFile(Path("pipe.out"))));
}

// ------------------------------------------------------------ own locks

struct Write {
    std::string text;
    int depth;
};
std::vector<Write> writes;

int RecordWrite(const QOR_UC* text, int length, void*)
{
    writes.push_back({std::string(text, static_cast<std::size_t>(length)), CTrcILockDepth()});
    return 0;
}

// Called outside DpLock, each line function and perrno holds the trace lock
// itself for its write, so that the write belongs to a hold and its stream
// is forgotten when that hold ends.
TEST_F(DpTrcForkTable, EveryWriteOutsideDpLockHoldsTheLockOnce)
{
    CTrcSetOutputMethod(RecordWrite, nullptr);
    CTrcSaveLocation("cfg.c", 7);
    const struct {
        const char* what;
        std::function<void()> call;
        std::string text;
    } rows[] = {
        {"perrno", [] { errno = ENOENT; perrno(nullptr); }, NoFile()},
        {"error line", [] { DpTrcErrNoThr(nullptr, "no configuration"); },
         "*** ERROR => no configuration [cfg.c        7]\n"},
        {"system error line", [] { errno = ENOENT; DpSysErrNoThr(nullptr, "open failed"); },
         "*** ERROR => open failed" + NoFile() + " [cfg.c        7]\n"},
        {"plain line", [] { DpTrcNoTiNoThr(nullptr, "plain\n"); }, "plain\n"},
    };
    for (const auto& r : rows) {
        writes.clear();
        r.call();
        ASSERT_EQ(1u, writes.size()) << r.what;
        EXPECT_EQ(r.text, writes[0].text) << r.what;
        EXPECT_EQ(1, writes[0].depth) << r.what;
    }
}

// ------------------------------------------------------------ the run's limit

// A process the body forks that hangs, with no alarm of its own, neither
// keeps the run from returning when the body is done nor outlives the run's
// limit: it ends by an alarm then, and a pipe it holds closes.
TEST(RunInChildLimit, AProcessTheBodyForksThatHangsEndsByTheRunsLimit)
{
    int alive[2];
    ASSERT_EQ(0, pipe(alive));
    const ChildRun run = RunInChild(
        [&] {
            if (fork() == 0)
                for (;;)
                    pause();
            return std::vector<long>{7};
        },
        3);
    close(alive[1]);
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{7}), run.values);
    struct pollfd still = {alive[0], POLLIN, 0};
    EXPECT_EQ(0, poll(&still, 1, 0)) << "the forked process ended before the run returned";
    EXPECT_EQ("", ReadToEnd(alive[0]));
    close(alive[0]);
}

}  // namespace
