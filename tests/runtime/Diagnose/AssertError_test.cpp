// Assertions of the runtime: the condition argument, the forms, the thread's
// handler and the end of the process without one.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "kub/ext/message_argument"
#include "runtime/Diagnose/AssertError.h"
#include "runtime/impl/RuntimeErrors.h"
#include "support/assert_capture.h"

namespace {

using Diagnose::AssertError;

typedef std::vector<std::pair<std::string, std::string> > Args;

// While the capture lives, an assertion on this thread arrives as a RaisedAssert exception, which
// carries number, message and arguments back to the caller.
RaisedAssert raise(const AssertError& e)
{
    AssertCapture capture;
    try {
        kub::tThrow(e);
    } catch (const RaisedAssert& r) {
        return r;
    }
}

TEST(AssertError, ConditionArgument)
{
    // Only a null condition and the exact texts "0" and "false" add no argument. A trailing space
    // or capitals make it an ordinary condition, and an empty string is kept as an empty argument.
    struct Row {
        const char* condition;
        Args args;
    } rows[] = {
        {nullptr, {}},
        {"0", {}},
        {"false", {}},
        {"0 ", {{"condition", "0 "}}},
        {"FALSE", {{"condition", "FALSE"}}},
        {"", {{"condition", ""}}},
        {"!rc", {{"condition", "!rc"}}},
    };
    for (const Row& r : rows) {
        const RaisedAssert raised = raise(AssertError(__FILE__, __LINE__, kub__ERR_KUB_ASSERT_ERROR(), r.condition, nullptr));
        EXPECT_EQ(1000000, raised.number);
        // Streaming a null char pointer is not allowed, hence the substitute text.
        EXPECT_EQ(r.args, raised.args) << (r.condition ? r.condition : "(null)");
    }
}

TEST(AssertError, Forms)
{
    AssertError coded(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCK(), "!rc", nullptr);
    // Arguments added after construction still fill the message. The condition, which this message
    // text does not name, is appended at the end as $condition$=!rc.
    coded << kub::msgarg_text("sysrc", "22") << kub::msgarg_text("sysmsg", "Invalid argument");
    const RaisedAssert c = raise(coded);
    EXPECT_EQ(2010003, c.number);
    EXPECT_EQ("Error in SystemMutex lock: rc=22: Invalid argument; $condition$=!rc", c.message);

    // Here the text names $condition$ itself, so the value is put in its place and nothing is
    // appended.
    const RaisedAssert numbered = raise(AssertError(__FILE__, __LINE__, 77, "Own $condition$", "a < b", nullptr));
    EXPECT_EQ(77, numbered.number);
    EXPECT_EQ("Own a < b", numbered.message);

    // A text without a number is reported under the general assertion number 1000000.
    const RaisedAssert plain = raise(AssertError(__FILE__, __LINE__, "Plain text", "x", nullptr));
    EXPECT_EQ(1000000, plain.number);
    EXPECT_EQ("Plain text; $condition$=x", plain.message);

    const RaisedAssert bare = raise(AssertError(__FILE__, __LINE__, Basis__ERR_BASE_CRASH(), nullptr));
    EXPECT_EQ(2100002, bare.number);
    EXPECT_TRUE(bare.args.empty());
}

TEST(AssertError, TriggerAssert)
{
    // One capture serves all three calls, since catching a RaisedAssert leaves the handler
    // installed.
    AssertCapture capture;
    try {
        AssertError::triggerAssert("m_count == 1", __FILE__, __LINE__);
    } catch (const RaisedAssert& r) {
        EXPECT_EQ(1000000, r.number);
        EXPECT_EQ("Assertion failed: m_count == 1", r.message);
    }
    try {
        AssertError::triggerAssertUnreachable(__FILE__, __LINE__);
    } catch (const RaisedAssert& r) {
        EXPECT_EQ(1000090, r.number);
        EXPECT_EQ("Reached unreachable code", r.message);
    }
    try {
        AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
    } catch (const RaisedAssert& r) {
        EXPECT_EQ(1000091, r.number);
    }
}

TEST(AssertErrorDeathTest, WithoutHandlerTheProcessAborts)
{
    // The statement runs in a child process, so the abort does not end the test program. The empty
    // pattern accepts any error output; only the signal is checked.
    EXPECT_EXIT(AssertError::triggerAssert("x", __FILE__, __LINE__), ::testing::KilledBySignal(SIGABRT), "");
    // The thread is joined first, so its capture has come and gone before the assertion is raised
    // on a thread that never had one.
    EXPECT_EXIT(
        {
            std::thread([] {
                AssertCapture capture;  // the handler of another thread does not help
            }).join();
            AssertError::triggerAssert("x", __FILE__, __LINE__);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
