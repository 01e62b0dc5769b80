// Crash reports: their text for each kind of reason, the copy on standard
// error that only the debug break enables, the signals that end the process,
// and the debug-break stop.
#include <gtest/gtest.h>

#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "kub/exception"
#include "kub/ext/message_argument"
#include "kub/sstream"
#include "kub/stdexcept"
#include "runtime/Diagnose/AssertError.h"
#include "runtime/Diagnose/PendingException.h"
#include "runtime/System/Environment.h"
#include "runtime/impl/Crash.h"
#include "runtime/impl/CrashReport.h"
#include "runtime/impl/DebugBreak.h"
#include "runtime/impl/RuntimeErrors.h"
#include "support/crash_text.h"
#include "support/stderr_child.h"

namespace {

using Basis::DebugConfiguration;

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }

// The copy goes by length, not up to a zero byte, so a stray zero inside the text would show up in
// a comparison.
std::string textOf(const kub::ostringstream& os)
{
    const kub::string s = os.str();
    return std::string(s.data(), s.length());
}

// Expected reports take their body from this stream output, so those tests check the frame around
// the body and not its wording. Tests with a literal body check the wording.
std::string longText(const kub::exception& e)
{
    kub::ostringstream os(heap());
    os << e;
    return textOf(os);
}

std::string report(const char* file, int line, const char* detail, const kub::exception& reason)
{
    return CrashReportText(file, line, detail, reason);
}

std::string crashText(const std::string& err) { return CrashText(err); }

std::string crashText(const StderrRun& run) { return CrashText(run.err); }

// Called only in child processes. The option is process-wide, so setting it in the parent would
// carry over into later tests.
void setDebugBreak(DebugConfiguration::DebugBreakOption option) { PrepareCrashingChild(option); }

// Writes a report from a destructor that runs while an exception unwinds.
struct ReportWhileUnwinding {
    const kub::exception& reason;
    // A reference, because the guard is gone by the time the test looks at the text.
    std::string& out;
    // Destructors are the code that runs between a throw and its handler, so the report is made
    // here to find an exception still pending.
    ~ReportWhileUnwinding() { out = report("u.cpp", 3, nullptr, reason); }
};

TEST(CrashReport, Text)
{
    const kub::logic_error reason("a/b.cpp", 12, Synchronization__ERR_SYS_SEM_WAIT());
    const std::string body = longText(reason);
    struct Row {
        const char* file;
        int line;
        const char* detail;
        std::string expected;
    };
    // Null and empty details differ by one blank: null gives "Reason:" and the line end, while ""
    // gives "Reason: " with nothing after it. The line number is printed as passed, even when it
    // is zero or negative.
    const Row rows[] = {
        {"a/b.cpp", 12, nullptr, "Crash at a/b.cpp:12\nReason:\n" + body},
        {"x.cpp", -5, "Unhandled bad_alloc", "Crash at x.cpp:-5\nReason: Unhandled bad_alloc\n" + body},
        {"x.cpp", 0, "", "Crash at x.cpp:0\nReason: \n" + body},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, report(r.file, r.line, r.detail, reason)) << r.file;
}

TEST(CrashReport, NullFileShowsAsNullAndKeepsTheRest)
{
    const kub::logic_error reason("a/b.cpp", 12, Synchronization__ERR_SYS_SEM_WAIT());
    // Written out in full to check the number, the position and the message. The $sysrc$ and
    // $sysmsg$ marks stay in the text because the exception was given no arguments to fill them.
    const std::string body =
        "exception  1: no.2010014  (a/b.cpp:12)\n"
        "    Error in SystemSemaphore wait: rc=$sysrc$: $sysmsg$\n"
        "NO exception throw location recorded. Stack generation system error.\n";
    EXPECT_EQ("Crash at (null):7\nReason: d\n" + body, report(nullptr, 7, "d", reason));
    // INT_MIN has no positive counterpart in int, so code that printed a minus sign and then the
    // negated value would overflow here.
    EXPECT_EQ("Crash at (null):-2147483648\nReason:\n" + body, report(nullptr, INT_MIN, nullptr, reason));

    // The return type is spelled out because crashImpl does not come back and the body has no
    // return statement; the type would otherwise be deduced as void.
    const StderrRun run = RunCapturingStderr([&]() -> int {
        setDebugBreak(DebugConfiguration::DBR_ON);
        Basis::crashImpl(nullptr, 9, "why", reason);
    });
    EXPECT_EQ(SIGABRT, run.signal);
    // On standard error the report is preceded by an empty line, which the text function itself
    // does not produce.
    EXPECT_EQ("\nCrash at (null):9\nReason: why\n" + body, crashText(run));
}

TEST(CrashReport, UnhandledExceptionHasNoPosition)
{
    // This error code selects another layout: file, line and the exception's own text are dropped
    // even when given, as "c.cpp" and 4 are here, and a detail is labelled "Detail:" instead of
    // "Reason:".
    const kub::exception reason("c.cpp", 4, kub__ERR_KUB_UNHANDLED_EXC());
    EXPECT_EQ("Crash at unknown position\n", report("c.cpp", 4, nullptr, reason));
    EXPECT_EQ("Crash at unknown position\nDetail: in scope\n", report(nullptr, 0, "in scope", reason));
}

TEST(CrashReport, WhileUnwindingNamesTheUncaughtException)
{
    const kub::logic_error reason("r.cpp", 1, Synchronization__ERR_SYS_SEM_WAIT());
    std::string text;
    try {
        // The guard must exist before the throw. Unwinding then destroys it before the handler is
        // entered, while the exception still counts as uncaught.
        ReportWhileUnwinding guard{reason, text};
        throw 1;
    } catch (int) {
    }
    // The pending exception is appended after the complete report. The thrown int supplies neither
    // a text nor a location, so both lines say unknown.
    EXPECT_EQ("Crash at u.cpp:3\nReason:\n" + longText(reason) +
                  "Uncaught exception detected (possibly root cause):\n"
                  "Unknown pending exception\nThrow location of the exception unknown\n",
              text);
}

TEST(PendingException, WritesOnlyWhatIsPending)
{
    kub::ostringstream idle(heap());
    // With nothing pending the function returns false and writes nothing, not even the header it
    // was given.
    EXPECT_FALSE(Diagnose::PendingException::dumpPendingException(idle, "Header"));
    EXPECT_EQ("", textOf(idle));

    struct Dump {
        const char* header;
        std::string& out;
        bool& written;
        // Runs during unwinding, when the exception is pending. Both results leave through
        // references, since the object does not outlive the try block.
        ~Dump()
        {
            kub::ostringstream os(heap());
            written = Diagnose::PendingException::dumpPendingException(os, header);
            out = textOf(os);
        }
    };
    struct Row {
        const char* header;
        const char* expected;
    };
    // A null header leaves out the header line altogether; otherwise the header gets a line of its
    // own before the same two lines.
    const Row rows[] = {
        {nullptr, "Unknown pending exception\nThrow location of the exception unknown\n"},
        {"Pending:", "Pending:\nUnknown pending exception\nThrow location of the exception unknown\n"},
    };
    for (const Row& r : rows) {
        std::string text;
        bool written = false;
        try {
            Dump dump{r.header, text, written};
            // The text "x" is not expected in the output: a standard exception is also described
            // as unknown.
            throw std::runtime_error("x");
        } catch (const std::exception&) {
        }
        EXPECT_TRUE(written);
        EXPECT_EQ(r.expected, text);
    }
}

TEST(Crash, ReportReachesStandardErrorOnlyWithTheDebugBreak)
{
    const kub::logic_error reason("k.cpp", 9, Synchronization__ERR_SYS_CONDVAR_WAIT());
    // Built in the parent, whatever the debug-break setting is: making the text does not depend on
    // it, only writing it to standard error does.
    const std::string expected = "\n" + report("k.cpp", 9, "why", reason);
    struct Row {
        DebugConfiguration::DebugBreakOption option;
        bool written;
    };
    // The option decides only whether the text appears. Each row must still end with SIGABRT, so
    // DBR_OFF makes a crash silent but not harmless to the process.
    const Row rows[] = {
        {DebugConfiguration::DBR_OFF, false},
        {DebugConfiguration::DBR_ON, true},
        {DebugConfiguration::DBR_ABORT, true},
        {DebugConfiguration::DBR_ON_NOSTOP, true},
    };
    for (const Row& r : rows) {
        const StderrRun run = RunCapturingStderr([&]() -> int {
            setDebugBreak(r.option);
            Basis::crashImpl("k.cpp", 9, "why", reason);
        });
        EXPECT_FALSE(run.exited);
        EXPECT_EQ(SIGABRT, run.signal);
        EXPECT_EQ(r.written ? expected : "", crashText(run)) << r.option;
    }
}

TEST(Crash, SegmentationFaultWhenAbortReturns)
{
    // With SIGABRT ignored, the abort signal no longer ends the process. A crash must still not
    // return to its caller, so the child is expected to die from a segmentation fault instead.
    const StderrRun run = RunCapturingStderr([]() -> int {
        ::signal(SIGABRT, SIG_IGN);
        // A sanitizer's own handler would turn the fault into a report.
        ::signal(SIGSEGV, SIG_DFL);
        setDebugBreak(DebugConfiguration::DBR_OFF);
        Basis::crashImpl("s.cpp", 1, "plain text reason");
    });
    EXPECT_EQ(SIGSEGV, run.signal);
    EXPECT_EQ("", crashText(run));
}

TEST(Crash, ReasonsThatAreNotLibraryExceptions)
{
    // These are the exceptions crashImpl is expected to build itself when it gets a plain text or
    // a standard exception: the text or what() becomes the $reason$ argument, and the crash
    // position becomes the position of the exception.
    kub::exception text("t.cpp", 5, Basis__ERR_BASE_CRASH(), nullptr);
    text << kub::msgarg_text("reason", "Unhandled unknown exception");
    kub::exception standard("t.cpp", 5, Basis__ERR_BASE_CRASH(), nullptr);
    standard << kub::msgarg_text("reason", "bad thing");
    kub::exception detailed("t.cpp", 5, Basis__ERR_BASE_CRASH_DETAIL(), nullptr);
    detailed << kub::msgarg_text("reason", "bad thing") << kub::msgarg_text("detail", "in run");
    struct Row {
        std::function<void()> crash;
        std::string expected;
    };
    // The third row passes a detail to crashImpl, yet its expected report has a null one. For a
    // standard exception the detail moves into the message through the template "$reason$
    // ($detail$)" and does not appear on the "Reason:" line.
    const Row rows[] = {
        {[] { Basis::crashImpl("t.cpp", 5, "Unhandled unknown exception"); }, report("t.cpp", 5, nullptr, text)},
        {[] { Basis::crashImpl("t.cpp", 5, std::runtime_error("bad thing")); }, report("t.cpp", 5, nullptr, standard)},
        {[] { Basis::crashImpl("t.cpp", 5, "in run", std::runtime_error("bad thing")); },
         report("t.cpp", 5, nullptr, detailed)},
    };
    // Checks the expected text itself. Otherwise arguments missing from both sides would still
    // compare equal.
    EXPECT_NE(std::string::npos, rows[2].expected.find("bad thing (in run)"));
    for (const Row& r : rows) {
        const StderrRun run = RunCapturingStderr([&] {
            setDebugBreak(DebugConfiguration::DBR_ON);
            r.crash();
            return 0;
        });
        EXPECT_EQ(SIGABRT, run.signal);
        EXPECT_EQ("\n" + r.expected, crashText(run));
    }
}

TEST(Crash, AssertionWithoutHandlerEndsTheProcess)
{
    const Diagnose::AssertError expected("a/x.cpp", 77, kub__ERR_KUB_ASSERT_ERROR(), "n > 0", nullptr);
    const std::string text = "\n" + report("a/x.cpp", 77, nullptr, expected);
    // Makes sure that the condition text reaches the message before the same text serves as the
    // expected value below.
    EXPECT_NE(std::string::npos, text.find("Assertion failed: n > 0"));
    // No handler is set, so the assertion becomes a crash. As with other crashes, the option
    // controls the text and not the ending.
    for (DebugConfiguration::DebugBreakOption option : {DebugConfiguration::DBR_OFF, DebugConfiguration::DBR_ON}) {
        const StderrRun run = RunCapturingStderr([&]() -> int {
            setDebugBreak(option);
            Diagnose::AssertError::triggerAssert("n > 0", "a/x.cpp", 77);
        });
        EXPECT_EQ(SIGABRT, run.signal);
        EXPECT_EQ(option == DebugConfiguration::DBR_OFF ? "" : text, crashText(run));
    }
}

// A handler that raises an assertion of its own, saying on standard error
// each time it is called.
void assertingHandler(const Diagnose::AssertError&)
{
    // A direct write is not buffered, so the line is out before the process aborts. The count
    // leaves off the terminating zero, and exit code 3 keeps a failed write apart from an ending
    // by signal.
    static const char called[] = "handler called\n";
    if (::write(2, called, sizeof called - 1) < 0)
        ::_exit(3);
    // Raised while the first assertion is still being handled. If this called the handler again,
    // the two would recurse without end.
    Diagnose::AssertError::triggerAssert("inner", "h/in.cpp", 5);
}

TEST(Crash, AssertionInsideTheHandlerEndsInTheReport)
{
    const StderrRun run = RunCapturingStderr([]() -> int {
        setDebugBreak(DebugConfiguration::DBR_ON);
        // Set in the child only, so the parent keeps running without this handler.
        Diagnose::AssertError::setAssertErrorHandler(assertingHandler);
        kub::tThrow(Diagnose::AssertError("o/out.cpp", 3, kub__ERR_KUB_ASSERT_ERROR(), "outer", nullptr));
        return 0;
    }, 60);
    // The handler ran once; the report is that of its own assertion.
    EXPECT_EQ(SIGABRT, run.signal);
    EXPECT_EQ("handler called\n"
              "\n"
              "Crash at h/in.cpp:5\n"
              "Reason:\n"
              "exception  1: no.1000000  (h/in.cpp:5)\n"
              "    Assertion failed: inner\n"
              "NO exception throw location recorded. Stack generation system error.\n",
              crashText(run));
}

// Runs dbgBreak in a child under the given setting; a child that stops is
// continued once, and then exits with 5.
struct BreakRun {
    pid_t pid = -1;
    bool stopped = false;
    // -1 means that the child did not exit by itself, and signal 0 that no signal ended it. The
    // abort row of the table relies on this -1.
    int exitStatus = -1;
    int signal = 0;
    std::string err;
};

BreakRun runDbgBreak(DebugConfiguration::DebugBreakOption option)
{
    BreakRun run;
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    run.pid = ::fork();
    if (run.pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 2);
        ::close(fds[1]);
        ::alarm(60);
        setDebugBreak(option);
        // Code 5 is reached only if dbgBreak returns, so it proves that execution went on. Leaving
        // by _exit also skips the exit handlers and buffered output that the child inherited from
        // the test process.
        dbgBreak();
        ::_exit(5);
    }
    ::close(fds[1]);
    // WUNTRACED makes the wait return for a stopped child too. Without it the parent would wait
    // for an end that cannot come, since nobody else continues the child.
    int status = 0;
    ::waitpid(run.pid, &status, WUNTRACED);
    // After SIGCONT a second wait fetches the real end. It overwrites status, so the checks below
    // work for children that stopped and for those that did not.
    if (WIFSTOPPED(status)) {
        run.stopped = WSTOPSIG(status) == SIGSTOP;
        ::kill(run.pid, SIGCONT);
        ::waitpid(run.pid, &status, 0);
    }
    if (WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    // Reading ends at end of file, which needs the parent's write end closed beforehand. The child
    // has already ended by now, so its whole output has to fit into the pipe's buffer.
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        run.err.append(buf, size_t(n));
    ::close(fds[0]);
    return run;
}

// The pid is that of the child, which wrote the line. The executable name can be taken from the
// parent, because a fork keeps the same program.
std::string breakLine(pid_t pid, const char* tail)
{
    return std::string("DEBUGBREAK: Process ") + System::Environment::getExecutable(false) + " with PID " +
           std::to_string(pid) + tail + "\n";
}

TEST(DebugBreak, StopsAbortsOrReturns)
{
    struct Row {
        DebugConfiguration::DebugBreakOption option;
        bool stopped;
        int exitStatus;
        int signal;
        const char* tail;
    };
    // DBR_ON_NOSTOP stops here exactly as DBR_ON does, with the same text. Only DBR_ABORT does not
    // return, which leaves the exit status at its initial -1.
    const Row rows[] = {
        {DebugConfiguration::DBR_OFF, false, 5, 0, nullptr},
        {DebugConfiguration::DBR_ON, true, 5, 0, " stopped on breakpoint, you can attach debugger now."},
        {DebugConfiguration::DBR_ON_NOSTOP, true, 5, 0, " stopped on breakpoint, you can attach debugger now."},
        {DebugConfiguration::DBR_ABORT, false, -1, SIGABRT,
         " stopped on breakpoint. Aborting (KVX_DEBUG_BREAK set to abort)."},
    };
    for (const Row& r : rows) {
        const BreakRun run = runDbgBreak(r.option);
        // Ends the test at once, because the pid is -1 when the pipe could not be made, and the
        // expected line below contains the pid.
        ASSERT_GT(run.pid, 0);
        EXPECT_EQ(r.stopped, run.stopped) << r.option;
        EXPECT_EQ(r.exitStatus, run.exitStatus) << r.option;
        EXPECT_EQ(r.signal, run.signal) << r.option;
        EXPECT_EQ(r.tail ? breakLine(run.pid, r.tail) : "", crashText(run.err)) << r.option;
    }
}

}  // namespace
