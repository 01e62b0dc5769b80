// The store's trace: callback lines, level mapping, the collected error text,
// masked hex dumps, and its allocations beside the allocator's low-memory
// flag.
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "Interfaces/SecureStore/impl/nuvodols_memory.h"
#include "store_testutil.h"

namespace {

using storetest::FailingSystemAllocation;
using storetest::TraceCapture;
using storetest::takeErrorText;

// The collected error text and the memory flags outlive a single call, so both are reset before a
// test runs; otherwise a message or a low-memory state from one test would show in the next.
class NuvodolsTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        nuvodols_freeErrorText();
        nuvodols_clearMemoryFlags();
    }
    void TearDown() override
    {
        nuvodols_freeErrorText();
        // Undone here and not in the test that turns it on, because a failed ASSERT leaves the
        // test body early while TearDown still runs.
        nuvodols_activateMemoryCheck(0);
    }
};

TEST_F(NuvodolsTrace, ErrorLevelsAreCollectedWithoutACallback)
{
    // Besides the error level, the RETURNED level and values outside the named ones (7 and -1) are
    // collected; plain levels 1 to 3 are not.
    struct Row {
        TraceLevel level;
        bool collected;
    } rows[] = {
        {NUVODOLS_TRCERR, true}, {NUVODOLS_TRC1, false}, {NUVODOLS_TRC2, false},
        {NUVODOLS_TRC3, false},  {NUVODOLS_TRC2_RETURNED, true}, {static_cast<TraceLevel>(7), true},
        {static_cast<TraceLevel>(-1), true},
    };
    for (const Row& r : rows) {
        nuvodols_trace(r.level, "message %d", 42);
        // Taking the text also frees it, so a row that expects nothing does not see the message of
        // the row before.
        EXPECT_EQ(takeErrorText(), r.collected ? "message 42" : "") << "level " << r.level;
    }
}

TEST_F(NuvodolsTrace, CallbackSeesMappedLevelWithinItsMaximum)
{
    struct Row {
        TraceLevel level;
        int maxLevel;
        // The mapped level is what counts against the maximum: RETURNED is shown as 2 and needs a
        // maximum of 2, while 7 is shown as 0 and passes even a maximum of 0.
        int shownAs;  // -1: not shown
    } rows[] = {
        {NUVODOLS_TRCERR, 0, 0},   {NUVODOLS_TRC1, 0, -1},         {NUVODOLS_TRC1, 1, 1},
        {NUVODOLS_TRC3, 2, -1},    {NUVODOLS_TRC3, 3, 3},          {NUVODOLS_TRC2_RETURNED, 1, -1},
        {NUVODOLS_TRC2_RETURNED, 2, 2}, {static_cast<TraceLevel>(7), 0, 0},
    };
    for (const Row& r : rows) {
        TraceCapture capture(r.maxLevel);
        // Source name and line are globals that have to be set before the trace call, which puts
        // them in the suffix "[Interfaces/x.cpp 17]".
        nuvodols_g_trace_source_name = "Interfaces/x.cpp";
        nuvodols_g_trace_line_number = 17;
        nuvodols_trace(r.level, "text");
        takeErrorText();
        if (r.shownAs < 0) {
            EXPECT_TRUE(TraceCapture::lines().empty()) << "level " << r.level;
        } else {
            // ASSERT, since the next lines index element 0 and must not run on an empty vector.
            ASSERT_EQ(TraceCapture::lines().size(), 1u) << "level " << r.level;
            EXPECT_EQ(TraceCapture::lines()[0].first, r.shownAs);
            EXPECT_EQ(TraceCapture::lines()[0].second, "NUvoDOLs: text [Interfaces/x.cpp 17]");
        }
    }
}

TEST_F(NuvodolsTrace, LongMessageReachesTheCallbackWhole)
{
    TraceCapture capture(3);
    const std::string big(3000, 'q');
    nuvodols_g_trace_source_name = "src.cpp";
    nuvodols_g_trace_line_number = 5;
    // The "|9" behind the 3000 characters shows that arguments after the long one are still
    // formatted, and the suffix still follows.
    nuvodols_trace(NUVODOLS_TRC1, "%s|%d", big.c_str(), 9);
    ASSERT_EQ(TraceCapture::lines().size(), 1u);
    EXPECT_EQ(TraceCapture::lines()[0].second, "NUvoDOLs: " + big + "|9 [src.cpp 5]");
}

TEST_F(NuvodolsTrace, MessageWithTheEndMarkInsideIsKeptWhole)
{
    // The mark comes in through an argument; the " b" expected behind it shows that the message is
    // not cut at the mark.
    nuvodols_trace(NUVODOLS_TRCERR, "a %s b", "##DOLS_ENDMARK##");
    EXPECT_EQ(takeErrorText(), "a ##DOLS_ENDMARK## b");
}

TEST_F(NuvodolsTrace, ErrorTextPutsTheNewestFirstAndDropsARepeat)
{
    // "B" starts the text, level 2 adds nothing, "A" goes in front, and the second "A" equals the
    // newest entry and is dropped, although its level differs.
    nuvodols_trace(NUVODOLS_TRCERR, "B");
    nuvodols_trace(NUVODOLS_TRC2, "not an error");
    nuvodols_trace(NUVODOLS_TRC2_RETURNED, "A");
    nuvodols_trace(NUVODOLS_TRCERR, "A");
    EXPECT_EQ(takeErrorText(), "A <-- B");
}

TEST_F(NuvodolsTrace, ErrorTextGrowsPastItsFirstBuffer)
{
    const std::string part(700, 'e');
    nuvodols_trace(NUVODOLS_TRCERR, "1%s", part.c_str());
    nuvodols_trace(NUVODOLS_TRCERR, "2%s", part.c_str());
    nuvodols_trace(NUVODOLS_TRCERR, "3%s", part.c_str());
    // Three entries of 701 characters and two separators of 5 make 2113 characters.
    EXPECT_EQ(takeErrorText(), "3" + part + " <-- 2" + part + " <-- 1" + part);
}

TEST_F(NuvodolsTrace, HexDumpMasksItsRangesAndPadsTheLastLine)
{
    TraceCapture capture(3);
    unsigned char data[20];
    // Bytes 0x41 to 0x54 are the letters A to T: one full line of 16 and a second line of 4.
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<unsigned char>(0x41 + i);
    // 0x00 and 0x7F are not printable, so they keep their hex digits but appear as dots in the
    // text column.
    data[1] = 0x00;
    data[2] = 0x7F;
    // The 1 announces one pair of pointers. The end is exclusive: offsets 4 to 7 are masked in
    // both columns, and offset 8 shows as 49 and "I" again.
    nuvodols_hextrace(data, sizeof data, 1, data + 4, data + 8);
    ASSERT_EQ(TraceCapture::lines().size(), 2u);
    // The source suffix is cut off at " [", which cannot occur in the dump itself because the
    // highest byte, 0x54, lies below '['.
    EXPECT_EQ(TraceCapture::lines()[0].second.substr(0, TraceCapture::lines()[0].second.find(" [")),
              "NUvoDOLs:     00000000 41 00 7F 44 ** ** ** ** 49 4A 4B 4C 4D 4E 4F 50  A..D****IJKLMNOP");
    EXPECT_EQ(TraceCapture::lines()[1].second.substr(0, TraceCapture::lines()[1].second.find(" [")),
              "NUvoDOLs:     00000010 51 52 53 54                                      QRST            ");
    for (const auto& l : TraceCapture::lines())
        EXPECT_EQ(l.first, 3);
}

TEST_F(NuvodolsTrace, HexDumpNeedsACallbackAtLevelThree)
{
    const unsigned char data[4] = {1, 2, 3, 4};
    {
        TraceCapture capture(2);
        nuvodols_hextrace(data, sizeof data, 0);
        EXPECT_TRUE(TraceCapture::lines().empty());
    }
    TraceCapture capture(3);
    // A length of 0 gives no line even at level 3, whereas a null pointer with a length gives one
    // line that says so.
    nuvodols_hextrace(data, 0, 0);
    EXPECT_TRUE(TraceCapture::lines().empty());
    nuvodols_hextrace(nullptr, 4, 0);
    ASSERT_EQ(TraceCapture::lines().size(), 1u);
    EXPECT_EQ(TraceCapture::lines()[0].second.substr(0, 45), "NUvoDOLs: Binary dump: Incoming data are NULL");
}

// Each allocation of a trace line fails in turn (format, message and its
// growth, callback line, error text and its growth): the line is dropped in
// part or whole, and the store's state is left as it was, with no
// low-memory flag to fail the running call.
TEST_F(NuvodolsTrace, ATraceLineWithoutMemoryIsDroppedQuietly)
{
    nuvodols_activateMemoryCheck(1);
    TraceCapture capture(3);
    nuvodols_g_trace_source_name = "s.cpp";
    nuvodols_g_trace_line_number = 4;
    const std::string big(1100, 'b');
    const std::string line = "NUvoDOLs: " + big + " [s.cpp 4]";
    bool done = false;
    // Round k makes the k-th allocation fail. If the trace call needed six, round 7 would leave
    // the countdown at 1 and end the loop; the limit of 100 stops a loop that never gets there.
    for (int k = 1; !done; ++k) {
        ASSERT_LT(k, 100);
        nuvodols_trace(NUVODOLS_TRCERR, "first");
        // "first" reached the callback as well, so its line is removed before the call under test.
        TraceCapture::lines().clear();
        {
            // The inner scope puts malloc back before the checks below, which allocate from the
            // store themselves.
            FailingSystemAllocation fail(k);
            nuvodols_trace(NUVODOLS_TRCERR, "%s", big.c_str());
        }
        // The countdown is static and can be read after the object is gone. Above 0 means the k-th
        // allocation was never asked for, so nothing failed.
        done = FailingSystemAllocation::countdown() > 0;
        EXPECT_EQ(nuvodols_isLowMemory(), 0) << "k " << k;
        const auto& lines = TraceCapture::lines();
        EXPECT_TRUE(lines.empty() || (lines.size() == 1 && lines[0].second == line)) << "k " << k;
        const std::string text = takeErrorText();
        // Whole, without the new message, or, when its buffer could not
        // grow, gone.
        EXPECT_TRUE(text == big + " <-- first" || text == "first" || text == "") << "k " << k << ": " << text;
        // Holds in both directions: the round without a failure must deliver everything, and each
        // round with one must lose the line or part of the text.
        EXPECT_EQ(done, lines.size() == 1 && text == big + " <-- first") << "k " << k;
        void* p = nuvodols_alloc(0, 4, 0, "f", 1);
        EXPECT_NE(p, nullptr) << "k " << k;
        nuvodols_free(p, "f", 2);
        EXPECT_EQ(nuvodols_checkMemoryState(), 0) << "k " << k;
    }
}

TEST_F(NuvodolsTrace, LowMemoryFlagBlocksAllocationAndTraceUntilCleared)
{
    // The largest size_t cannot be met, which raises the flag; after that even the one-byte
    // request below is refused.
    EXPECT_EQ(nuvodols_alloc(0, static_cast<size_tR>(-1), 0, "f", 1), nullptr);
    EXPECT_EQ(nuvodols_isLowMemory(), 1);
    EXPECT_EQ(nuvodols_alloc(0, 1, 0, "f", 2), nullptr);
    nuvodols_trace(NUVODOLS_TRCERR, "lost");
    // The flag is cleared before the text is read, so the empty result shows that "lost" was never
    // collected.
    nuvodols_clearMemoryFlags();
    EXPECT_EQ(takeErrorText(), "");
    void* p = nuvodols_alloc(0, 1, 0, "f", 3);
    EXPECT_NE(p, nullptr);
    nuvodols_free(p, "f", 4);
}

}  // namespace
