// Trace streams: when a stream is on, how its text leaves in chunks, the
// output handler's installation and removal, and entry and exit lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "kub/memory"
#include "runtime/Diagnose/TraceStream.h"
#include "runtime/impl/Crash.h"
#include "runtime/impl/CrashReport.h"
#include "runtime/impl/DebugBreak.h"
#include "runtime/impl/RuntimeErrors.h"
#include "support/stderr_child.h"
#include "support/trace_capture.h"

namespace {

using Diagnose::TRACE_BASIS;
using Diagnose::TraceBaseOutputHandler;
using Diagnose::TraceOutputHandlerHandle;
using Diagnose::TraceStream;

// The returned handle is what gets installed, and installing empties it. The typed pointer left in
// raw is how a test still reaches the handler afterwards.
template <class H>
TraceOutputHandlerHandle make(H*& raw)
{
    return MakeTraceHandler(raw);
}

// A handler without the output interface.
class MuteHandler : public TraceBaseOutputHandler {
public:
    explicit MuteHandler(kub::allocator& a) : TraceBaseOutputHandler(a) {}
    void flush() override {}
    void shutdown() override {}
};

// A recording handler with TRACE_BASIS at level 5 for one test.
class TraceStreamTest : public ::testing::Test {
protected:
    std::vector<std::string> texts() { return capture_.texts(); }

    // Must stay ahead of handler_: members are initialised in order of declaration, and the
    // initialiser of handler_ already calls capture_.
    RuntimeTraceCapture capture_{5};
    RecordingTraceHandler* handler_ = &capture_.handler();
};

TEST(TraceStreamOff, WritesNothing)
{
    // This test does without the fixture, so the topic is at its usual level 0 and the stream is
    // off. Such a stream is bad from the start: the insertion has no effect, and base name and
    // timestamp are left unset.
    TraceStream s(TRACE_BASIS, Diagnose::Trace_Error, "a/b.cpp", 3);
    EXPECT_FALSE(s.isTraceActive());
    EXPECT_TRUE(s.bad());
    EXPECT_EQ(nullptr, s.getBaseName());
    EXPECT_EQ(0u, s.getTimestamp());
    s << "never";
    EXPECT_EQ(0, s.getBufferIndex());
}

TEST_F(TraceStreamTest, InstallingAtDebugLevelSaysSo)
{
    // The chunk was written while the fixture installed its handler, before the body of the test
    // began. Tests that count chunks therefore call clear() first.
    ASSERT_EQ(1u, handler_->chunks().size());
    EXPECT_EQ("Tracing initialized\n", handler_->chunks()[0].text);
    EXPECT_EQ(Diagnose::Trace_Debug, handler_->chunks()[0].level);
    EXPECT_GE(handler_->flushes.load(), 1);
}

TEST_F(TraceStreamTest, LongMessageLeavesInChunksOf511)
{
    handler_->clear();
    // 1200 characters split into 511 + 511 + 178. The two full chunks leave during the insertion,
    // and the rest leaves with the closing newline when the stream is destroyed.
    const std::string text(1200, 'x');
    int index = -1;
    {
        TraceStream s(TRACE_BASIS, Diagnose::Trace_Debug, "dir/file.cpp", 9);
        EXPECT_TRUE(s.isTraceActive());
        s << text.c_str();
        // Read while the stream is open: two chunks have gone out as numbers 0 and 1, so the index
        // stands at 2, the number the last chunk will carry.
        index = s.getBufferIndex();
        EXPECT_EQ(2, index);
    }
    const std::vector<std::string> got = texts();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(std::string(511, 'x'), got[0]);
    EXPECT_EQ(std::string(511, 'x'), got[1]);
    EXPECT_EQ(std::string(178, 'x') + "\n", got[2]);
    EXPECT_EQ(0, handler_->chunks()[0].index);
    EXPECT_EQ(2, handler_->chunks()[2].index);
    EXPECT_EQ("file.cpp", handler_->chunks()[0].baseName);
}

TEST_F(TraceStreamTest, EndOfLineFlushesAndDestructionAddsANewline)
{
    handler_->clear();
    {
        TraceStream s(TRACE_BASIS, Diagnose::Trace_Info, "f.cpp", 1);
        s << "line " << 42;
        kub::endl(s);
        EXPECT_EQ(1, s.getBufferIndex());
    }
    EXPECT_EQ((std::vector<std::string>{"line 42\n", "\n"}), texts());
}

TEST_F(TraceStreamTest, BaseNames)
{
    // The name starts after the last slash. A backslash separates only in a path without any
    // slash, so "a/b\c.cpp" keeps "b\c.cpp" while "a\b\c.cpp" gives "c.cpp". A path ending in a
    // slash and a null path both give an empty name.
    const struct {
        const char* file;
        const char* base;
    } rows[] = {
        {"a/b/c.cpp", "c.cpp"}, {"a\\b\\c.cpp", "c.cpp"}, {"a\\b/c.cpp", "c.cpp"},
        {"a/b\\c.cpp", "b\\c.cpp"}, {"plain.cpp", "plain.cpp"}, {"dir/", ""}, {nullptr, ""},
    };
    for (const auto& r : rows) {
        // The fatal level keeps the stream on at level 5. A stream that is off would report a null
        // base name.
        TraceStream s(TRACE_BASIS, Diagnose::Trace_Fatal, r.file, 1);
        EXPECT_STREQ(r.base, s.getBaseName()) << (r.file ? r.file : "(null)");
    }
}

TEST_F(TraceStreamTest, LevelAndKeyDecide)
{
    // Level 7 would let the fatal level through, so it can only be the missing key that keeps this
    // stream off.
    Diagnose::TraceTopic unkeyed = {{7, nullptr, "no key", Diagnose::DiagTopic::Kind_Trace, nullptr, nullptr,
                                     nullptr, {}}};
    const struct {
        const Diagnose::TraceTopic* topic;
        Diagnose::TraceLevel level;
        bool on;
    } rows[] = {
        {&TRACE_BASIS, Diagnose::Trace_Debug, true},
        {&TRACE_BASIS, Diagnose::Trace_InterfaceFull, false},
        {&TRACE_BASIS, Diagnose::Trace_Fatal, true},
        {&unkeyed, Diagnose::Trace_Fatal, false},
    };
    for (const auto& r : rows) {
        TraceStream s(*r.topic, r.level, "x.cpp", 1);
        EXPECT_EQ(r.on, s.isTraceActive()) << r.level;
    }
}

TEST_F(TraceStreamTest, SetReturnsThePreviousHandler)
{
    RecordingTraceHandler* second = nullptr;
    TraceOutputHandlerHandle h = make(second);
    // Ownership moves both ways: the new handler leaves h, which is empty afterwards, and the one
    // it replaces comes back in the result.
    TraceOutputHandlerHandle previous = TraceBaseOutputHandler::setOutputHandler(h);
    EXPECT_EQ(handler_, previous.get());
    EXPECT_FALSE(h);
    EXPECT_EQ("Tracing initialized\n", second->chunks().at(0).text);
    // Puts the fixture's handler back, and the result shows that the second one was installed
    // until now.
    TraceOutputHandlerHandle back = TraceBaseOutputHandler::setOutputHandler(previous);
    EXPECT_EQ(second, back.get());
}

TEST_F(TraceStreamTest, RemovalWaitsForTheReader)
{
    std::atomic<int> step(0);
    std::thread reader([&] {
        // The handle counts as a reader of the installed handler until release(), and removal has
        // to wait for that.
        Container::SafePointerHandle<TraceBaseOutputHandler> held = TraceBaseOutputHandler::getOutputHandler();
        EXPECT_EQ(handler_, held.get());
        step = 1;
        // Leaves the main thread time to enter resetOutputHandler() while the hold is still in
        // place.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Stored before the release. A removal that did not wait would return during the sleep and
        // find 1 here instead of 2.
        step = 2;
        held.release();
    });
    while (step != 1)
        std::this_thread::yield();
    TraceOutputHandlerHandle removed = TraceBaseOutputHandler::resetOutputHandler();
    EXPECT_EQ(2, step.load());
    EXPECT_EQ(handler_, removed.get());
    reader.join();
    // With nothing installed, asking for the handler and removing it again both give an empty
    // handle.
    EXPECT_FALSE(TraceBaseOutputHandler::getOutputHandler());
    EXPECT_FALSE(TraceBaseOutputHandler::resetOutputHandler());
    TraceBaseOutputHandler::setOutputHandler(removed);
}

TEST_F(TraceStreamTest, HandlerWithoutOutputIsABadCast)
{
    MuteHandler* mute = nullptr;
    TraceOutputHandlerHandle h = make(mute);
    TraceOutputHandlerHandle previous = TraceBaseOutputHandler::setOutputHandler(h);
    bool caught = false;
    {
        TraceStream s(TRACE_BASIS, Diagnose::Trace_Error, "m.cpp", 1);
        // Four characters stay in the buffer, so the handler is not asked for its output interface
        // until the text is pushed out.
        s << "text";
        try {
            s.rdbuf()->pubsync();
        } catch (const std::bad_cast&) {
            caught = true;
        }
        // An active stream still writes when it is destroyed. Marking it bad first keeps it from
        // meeting the same failed cast outside the try block.
        s.setstate(kub::ios_base::badbit);
    }
    EXPECT_TRUE(caught);
    TraceOutputHandlerHandle back = TraceBaseOutputHandler::setOutputHandler(previous);
    EXPECT_EQ(mute, back.get());
}

TEST_F(TraceStreamTest, EntryAndExitLines)
{
    handler_->clear();
    {
        Diagnose::TraceEntryExit t;
        // Entry and exit share one stream here, because the exit below asks for no new timestamp.
        // That gives two chunks and no separate closing newline.
        t.traceEntry(TRACE_BASIS, Diagnose::Trace_Info, "doWork", "w.cpp", 5);
        t.traceExit(nullptr, 0, false);
    }
    std::vector<std::string> got = texts();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("Enter doWork\n", got[0]);
    // The time taken differs from run to run, so only the beginning and the six characters of
    // "usec)\n" at the end are compared.
    EXPECT_EQ(0u, got[1].find("Exit doWork("));
    EXPECT_EQ("usec)\n", got[1].substr(got[1].size() - 6));

    handler_->clear();
    // The exit has to be traced from a destructor: only while the stack is unwinding is an
    // exception pending, and that turns "Exit" into "ExcExit".
    struct Exiting {
        Diagnose::TraceEntryExit t;
        ~Exiting() { t.traceExit(nullptr, 0, false); }
    };
    try {
        Exiting e;
        e.t.traceEntry(TRACE_BASIS, Diagnose::Trace_Info, "failing", "w.cpp", 6);
        // An int carries neither a message nor a throw location, hence the two lines that say both
        // are unknown.
        throw 1;
    } catch (int) {
    }
    got = texts();
    ASSERT_EQ(5u, got.size());
    EXPECT_EQ("Enter failing\n", got[0]);
    EXPECT_EQ(0u, got[1].find("ExcExit failing("));
    EXPECT_EQ("usec)\n", got[1].substr(got[1].size() - 6));
    EXPECT_EQ("Unknown pending exception\n", got[2]);
    EXPECT_EQ("Throw location of the exception unknown\n", got[3]);
    EXPECT_EQ("\n", got[4]);
}

TEST_F(TraceStreamTest, ExitWithANewTimestampStartsAMessageOfItsOwn)
{
    struct Row {
        const char* file;
        int line;
        const char* base;
        int expectedLine;
    };
    const Row rows[] = {
        {"d/x.cpp", 9, "x.cpp", 9},
        {nullptr, 9, "w.cpp", 5},
        {"d/x.cpp", 0, "w.cpp", 5},
    };
    for (const Row& r : rows) {
        handler_->clear();
        {
            Diagnose::TraceEntryExit t;
            t.traceEntry(TRACE_BASIS, Diagnose::Trace_Info, "doWork", "v/w.cpp", 5);
            // The last argument asks for the new timestamp. The entry's stream is closed first, so
            // its newline arrives between the entry and the exit line.
            t.traceExit(r.file, r.line, true);
        }
        const std::vector<TraceChunk> got = handler_->chunks();
        ASSERT_EQ(3u, got.size());
        EXPECT_EQ("Enter doWork\n", got[0].text);
        // Closing the entry's stream ends its message.
        EXPECT_EQ("\n", got[1].text);
        EXPECT_EQ("w.cpp", got[1].baseName);
        EXPECT_EQ(0u, got[2].text.find("Exit doWork("));
        EXPECT_EQ("usec)\n", got[2].text.substr(got[2].text.size() - 6));
        EXPECT_EQ(Diagnose::Trace_Info, got[2].level);
        // The exit line does not continue the numbering of the entry's message, which had reached
        // chunk 1.
        EXPECT_EQ(0, got[2].index);
        EXPECT_EQ(r.base, got[2].baseName);
        EXPECT_EQ(r.expectedLine, got[2].line);
    }
}

// A handler whose flush, once armed, throws an E.
template <class E>
class ThrowingFlushHandler : public RecordingTraceHandler {
public:
    explicit ThrowingFlushHandler(kub::allocator& a) : RecordingTraceHandler(a) {}
    void flush() override
    {
        // Counted before the throw, so a test can tell that flush() was reached even when it
        // fails.
        ++flushes;
        if (armed)
            throw E();
    }
    // Off at first because installing a handler at this trace level flushes it, and that flush
    // must not throw.
    bool armed = false;
};

// Derives from the library's own exception type, the kind that shutdownTrace() keeps to itself.
struct LibraryFailure : kub::exception {
    LibraryFailure() : kub::exception("f.cpp", 1, Synchronization__ERR_SYS_SEM_WAIT()) {}
};

// Lies outside the library's hierarchy, so shutdownTrace() must let it through to the caller.
struct StandardFailure : std::runtime_error {
    StandardFailure() : std::runtime_error("flush failed") {}
};

TEST_F(TraceStreamTest, ShutdownFlushesAndSwallowsOnlyLibraryExceptions)
{
    const int before = handler_->flushes;
    Diagnose::TraceStreamSPI::shutdownTrace();
    EXPECT_EQ(before + 1, handler_->flushes.load());

    ThrowingFlushHandler<LibraryFailure>* library = nullptr;
    TraceOutputHandlerHandle h = make(library);
    TraceOutputHandlerHandle previous = TraceBaseOutputHandler::setOutputHandler(h);
    library->armed = true;
    // Taken after the installation, which has already flushed once or more, so the difference
    // below belongs to the shutdown alone.
    const int libraryFlushes = library->flushes;
    EXPECT_NO_THROW(Diagnose::TraceStreamSPI::shutdownTrace());
    EXPECT_EQ(libraryFlushes + 1, library->flushes.load());

    ThrowingFlushHandler<StandardFailure>* standard = nullptr;
    h = make(standard);
    library->armed = false;
    TraceOutputHandlerHandle back = TraceBaseOutputHandler::setOutputHandler(h);
    EXPECT_EQ(library, back.get());
    // Gives up the first throwing handler. Its raw pointer must not be used from here on, and the
    // handle is free to take the second one.
    back.reset();
    standard->armed = true;
    EXPECT_THROW(Diagnose::TraceStreamSPI::shutdownTrace(), StandardFailure);
    // The reader's hold ended with the exception: removal does not wait.
    back = TraceBaseOutputHandler::setOutputHandler(previous);
    EXPECT_EQ(standard, back.get());
}

TEST_F(TraceStreamTest, DbgBreakOffOnlyFlushesTheTrace)
{
    using Basis::DebugConfiguration;
    // These settings belong to the whole process, so both are saved here and put back at the end
    // for the tests that follow.
    const bool wasInitialized = DebugConfiguration::s_IsInitialized;
    const DebugConfiguration::DebugBreakOption was = DebugConfiguration::s_DebugBreakOption;
    DebugConfiguration::s_IsInitialized = true;
    DebugConfiguration::s_DebugBreakOption = DebugConfiguration::DBR_OFF;
    handler_->clear();
    const int before = handler_->flushes;
    // With the option off the call returns. Its trace is one flush more and no chunk.
    dbgBreak();
    EXPECT_EQ(before + 1, handler_->flushes.load());
    EXPECT_TRUE(handler_->chunks().empty());
    DebugConfiguration::s_DebugBreakOption = was;
    DebugConfiguration::s_IsInitialized = wasInitialized;
}

// Hands every chunk straight to standard error.
class StderrHandler : public TraceBaseOutputHandler, public Diagnose::TraceOutputHandler {
public:
    explicit StderrHandler(kub::allocator& a) : TraceBaseOutputHandler(a) {}
    void doOutput(TraceStream&, Diagnose::TraceLevel, const char* data) override
    {
        // The brackets make the chunk borders visible in the captured text, which otherwise would
        // be one run of characters.
        const std::string text = std::string("[") + data + "]";
        // Written directly, without a stream buffer whose contents could be lost when the process
        // aborts.
        if (::write(2, text.data(), text.size()) < 0)
            return;
    }
    void flush() override {}
    void shutdown() override {}
};

TEST(CrashTrace, ReportGoesToTheTraceLineByLine)
{
    const kub::logic_error reason("t/r.cpp", 8, Synchronization__ERR_SYS_SEM_WAIT());
    const StderrRun run = RunCapturingStderr([&]() -> int {
        // The child ends by abort, and a core limit of 0 keeps it from leaving a core file.
        const rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        Basis::DebugConfiguration::s_IsInitialized = true;
        Basis::DebugConfiguration::s_DebugBreakOption = Basis::DebugConfiguration::DBR_OFF;
        // High enough for the crash text, but below the debug level. Otherwise "Tracing
        // initialized" would come first, and the report is expected at position 0.
        TRACE_BASIS.m_Topic.setGlobalLevel(Diagnose::Trace_Error);
        StderrHandler* raw = nullptr;
        TraceOutputHandlerHandle h = make(raw);
        TraceBaseOutputHandler::setOutputHandler(h);
        // Does not return, which is why the lambda has no return statement although it is declared
        // to give an int.
        Basis::crashImpl("t/r.cpp", 8, reason);
    });
    EXPECT_EQ(SIGABRT, run.signal);
    // The brackets show three chunks: the position, the heading and the exception with its
    // message. The placeholders stay in the message because no arguments were added to the
    // exception.
    EXPECT_EQ(0u, run.err.find("[Crash at t/r.cpp:8\n][Reason:\n][exception  1: no.2010014  (t/r.cpp:8)\n"
                              "    Error in SystemSemaphore wait: rc=$sysrc$: $sysmsg$\n]")) << run.err;
}

}  // namespace
