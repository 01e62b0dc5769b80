// The standard-descriptor buffer through a scripted read/write seam, and the
// real standard streams in a forked child.
#include "kub/std_streambuf"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fd_capture.h"

namespace {

// What the next calls of the seam do: kEintr and kError fail, 0 accepts
// everything, k > 0 accepts at most k bytes. Calls beyond the plan accept all.
const long kEintr = -1;
const long kError = -2;

// One global instance holds the state because the scripted functions get no context argument. The
// fixture and the row loops assign a fresh Script() so that no plan, count or recorded write
// carries over from one case to the next.
struct Script {
    std::vector<long> plan;
    size_t calls = 0;
    std::vector<std::string> writes;  // the bytes each write accepted
    // Holds the size asked for, not the size returned; a read that fails by plan leaves no entry.
    std::vector<size_t> read_sizes;
    std::string input;
    // Null means no prefix at all, while an empty string still puts a tab before each line.
    const char* prefix = nullptr;
    bool prefix_fills_buffer = false;

    // The count goes up past the end of the plan too, so it covers all scripted reads and writes.
    // With the plan {2, 2} the third call returns 0 and leaves calls at 3.
    long next() { return calls < plan.size() ? plan[calls++] : (++calls, 0); }
};

Script g_script;

// A failing step returns before anything is recorded, so writes lists accepted bytes only. The
// errno value is what separates an interrupt, which the buffer repeats, from an error, which it
// reports.
ssize_t scriptedWrite(int, const void* buf, size_t n)
{
    const long step = g_script.next();
    if (step == kEintr || step == kError) {
        errno = step == kEintr ? EINTR : EIO;
        return -1;
    }
    // A step of 2 against 6 bytes accepts 2; a step of 0, or one larger than n, accepts all n.
    const size_t k = step > 0 && size_t(step) < n ? size_t(step) : n;
    g_script.writes.push_back(std::string(static_cast<const char*>(buf), k));
    return ssize_t(k);
}

ssize_t scriptedRead(int, void* buf, size_t n)
{
    const long step = g_script.next();
    if (step == kEintr || step == kError) {
        errno = step == kEintr ? EINTR : EIO;
        return -1;
    }
    g_script.read_sizes.push_back(n);
    // With the input used up k becomes 0, and a read that returns 0 means end of input to the
    // caller.
    size_t k = g_script.input.size() < n ? g_script.input.size() : n;
    if (step > 0 && size_t(step) < k)
        k = size_t(step);
    std::memcpy(buf, g_script.input.data(), k);
    // The bytes leave the script once delivered, so whatever the buffer then discards cannot be
    // read again.
    g_script.input.erase(0, k);
    return ssize_t(k);
}

const char* scriptedPrefix(char* buf, size_t)
{
    if (g_script.prefix_fills_buffer) {
        // All 128 bytes are filled and no terminator is written, so the caller has to bound the
        // length itself.
        std::memset(buf, 'p', 128);
        return buf;
    }
    return g_script.prefix;
}

// Every test in this fixture runs with the scripted seam installed. The buffers are locals of the
// test bodies, so they are gone before TearDown puts the previous seam back.
class StdBufTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_script = Script();
        kub::impl::StdIoSeam s = {scriptedRead, scriptedWrite, scriptedPrefix};
        saved_ = kub::impl::setStdIoSeam(s);
    }
    void TearDown() override { kub::impl::setStdIoSeam(saved_); }

    static std::vector<size_t> sizes()
    {
        std::vector<size_t> out;
        for (const std::string& w : g_script.writes)
            out.push_back(w.size());
        return out;
    }
    // Joins the accepted bytes in order, for checks that care about the content and not about how
    // it was split into writes.
    static std::string text()
    {
        std::string out;
        for (const std::string& w : g_script.writes)
            out += w;
        return out;
    }

    kub::impl::StdIoSeam saved_;
};

// The area holds 1024 bytes and is written when the next byte finds it full. For 600 bytes of line
// plus 500 of 'b', byte 1025 triggers a write of the 600-byte line only; the 424 'b' already
// stored stay and grow to 500 for the flush. With no newline in the area, all 1024 bytes go out.
TEST_F(StdBufTest, StandardOutputWritesWholeLinesAtFlushOrWhenFull)
{
    struct Row {
        const char* name;
        std::string text;
        bool flush;
        std::vector<size_t> sizes;
    };
    const std::string first_line = std::string(599, 'a') + "\n";
    const std::vector<Row> rows = {
        {"nothing without a flush", "abc", false, {}},
        {"endl: one write", "abc\n", true, {4}},
        {"1500 bytes: full area then rest", std::string(1500, 'x'), true, {1024, 476}},
        {"full area writes its complete line only", first_line + std::string(500, 'b'), false, {600}},
        {"then the flush writes the rest", first_line + std::string(500, 'b'), true, {600, 500}},
        {"exactly full area waits", std::string(1024, 'x'), false, {}},
        {"two lines, one flush", "ab\ncd\n", true, {3, 3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_script = Script();
        kub::std_streambuf buf(kub::std_streambuf::std_out);
        kub::ostream os(&buf, kub::impl::_S_goodbit);
        os.write(r.text.data(), int(r.text.size()));
        if (r.flush)
            os.flush();
        EXPECT_EQ(sizes(), r.sizes);
        // Without a flush only part of the text has been written, so the check is that this part
        // is a true beginning of the input.
        EXPECT_EQ(text(), r.text.substr(0, text().size()));
        EXPECT_TRUE(os.good());
    }
}

TEST_F(StdBufTest, EndlWritesTheLineWithOneWrite)
{
    kub::std_streambuf buf(kub::std_streambuf::std_out);
    kub::ostream os(&buf, kub::impl::_S_goodbit);
    os << "abc";
    EXPECT_TRUE(g_script.writes.empty());
    os << kub::endl;
    EXPECT_EQ(g_script.writes, std::vector<std::string>({"abc\n"}));
}

// Only the unfinished line is dropped: in "x\ny\0z\n" the y goes, but the x line before it stays.
// The NUL itself is never written.
TEST_F(StdBufTest, NulDropsTheTextOfItsLineBeforeIt)
{
    struct Row {
        std::string in;
        std::string out;
    };
    // The explicit lengths are needed, since a string built from the bare literal would end at the
    // first NUL.
    const std::vector<Row> rows = {
        {std::string("ab\0cd\n", 6), "cd\n"},
        {std::string("ab\0cd", 5), "cd"},
        {std::string("x\ny\0z\n", 6), "x\nz\n"},
        {std::string("\0", 1), ""},
    };
    for (const Row& r : rows) {
        g_script = Script();
        kub::std_streambuf buf(kub::std_streambuf::std_out);
        kub::ostream os(&buf, kub::impl::_S_goodbit);
        os.write(r.in.data(), int(r.in.size())).flush();
        EXPECT_EQ(text(), r.out);
    }
}

// In this mode the newline does not split the output and the NUL erases nothing, so all six bytes
// arrive in a single write.
TEST_F(StdBufTest, BinaryModeWritesBytesAsTheyAre)
{
    kub::std_streambuf buf(kub::std_streambuf::std_out);
    buf.binary();
    kub::ostream os(&buf, kub::impl::_S_goodbit);
    const std::string in("ab\0c\nd", 6);
    os.write(in.data(), int(in.size())).flush();
    EXPECT_EQ(g_script.writes, std::vector<std::string>({in}));
}

// The third byte of "hello" pushes out "he" and the fifth pushes out "ll"; the o stays pending
// until the flush.
TEST_F(StdBufTest, StandardErrorWritesAtMostTwoBytesAsTheNextArrives)
{
    kub::std_streambuf buf(kub::std_streambuf::std_err);
    kub::ostream os(&buf, kub::impl::_S_goodbit);
    os << "hello";
    EXPECT_EQ(g_script.writes, std::vector<std::string>({"he", "ll"}));
    os.flush();
    EXPECT_EQ(g_script.writes, std::vector<std::string>({"he", "ll", "o"}));
    g_script = Script();
    os << "a\nbc" << kub::flush;
    EXPECT_EQ(text(), "a\nbc");
    for (const std::string& w : g_script.writes)
        EXPECT_LE(w.size(), 2u);
}

// The buffer has to remember across writes whether the current line has already had its prefix.
TEST_F(StdBufTest, PrefixLeadsEveryLineOnce)
{
    g_script.prefix = "P1";
    kub::std_streambuf buf(kub::std_streambuf::std_out);
    kub::ostream os(&buf, kub::impl::_S_goodbit);
    os << "one\ntwo\n" << "three" << kub::flush;
    EXPECT_EQ(text(), "P1\tone\nP1\ttwo\nP1\tthree");
    // Only the recorded writes are cleared; a fresh Script() would also remove the prefix.
    g_script.writes.clear();
    os << kub::endl;
    EXPECT_EQ(text(), "\n") << "the rest of a started line gets no second prefix";

    g_script.writes.clear();
    // The line is longer than the 1024-byte area and so goes out in pieces, of which only the
    // first may carry the prefix.
    const std::string longline(1500, 'x');
    os << longline.c_str() << kub::endl;
    EXPECT_EQ(text(), "P1\t" + longline + "\n");
}

// Of the 128 unterminated bytes the buffer uses 127, then adds its tab.
TEST_F(StdBufTest, PrefixTextIsBoundedAndMayBeEmpty)
{
    {
        g_script.prefix_fills_buffer = true;
        kub::std_streambuf buf(kub::std_streambuf::std_out);
        kub::ostream os(&buf, kub::impl::_S_goodbit);
        os << "a" << kub::endl;
        EXPECT_EQ(text(), std::string(127, 'p') + "\ta\n");
    }
    g_script = Script();
    g_script.prefix = "";
    kub::std_streambuf buf(kub::std_streambuf::std_out);
    kub::ostream os(&buf, kub::impl::_S_goodbit);
    os << "a" << kub::endl;
    EXPECT_EQ(text(), "\ta\n");
}

// After a short write the buffer goes on from the first byte not accepted. For "abcdef" with the
// plan {2, 2} the writes are ab, cd and, beyond the plan, ef. A prefix and its tab are resumed in
// the same way, as P and then 1 with the tab, before the line itself starts.
TEST_F(StdBufTest, InterruptedAndShortWritesLoseNothing)
{
    struct Row {
        const char* name;
        std::vector<long> plan;
        std::string in;
        const char* prefix;
        std::vector<std::string> writes;
    };
    const std::vector<Row> rows = {
        {"EINTR is repeated", {kEintr, kEintr}, "abc\n", nullptr, {"abc\n"}},
        {"short sync write", {2, 2}, "abcdef", nullptr, {"ab", "cd", "ef"}},
        {"short line write", {1}, "abc\nde", nullptr, {"a", "bc\n", "de"}},
        {"short prefix write", {1}, "abc\n", "P1", {"P", "1\t", "abc\n"}},
        {"EINTR inside a short run", {2, kEintr, 0}, "abcdef", nullptr, {"ab", "cdef"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_script = Script();
        g_script.plan = r.plan;
        g_script.prefix = r.prefix;
        kub::std_streambuf buf(kub::std_streambuf::std_out);
        kub::ostream os(&buf, kub::impl::_S_goodbit);
        os << r.in.c_str() << kub::flush;
        EXPECT_EQ(g_script.writes, r.writes);
        EXPECT_TRUE(os.good());
    }
}

// A short write on a full area is not repeated at once, because 100 freed bytes already make room
// for the y. The 924 bytes left plus that y give the 925 of the flush.
TEST_F(StdBufTest, ShortWriteOfAFullAreaKeepsTheRestPending)
{
    g_script.plan = {100};
    kub::std_streambuf buf(kub::std_streambuf::std_out);
    kub::ostream os(&buf, kub::impl::_S_goodbit);
    const std::string in = std::string(1024, 'x') + "y";
    os << in.c_str();
    EXPECT_EQ(sizes(), std::vector<size_t>({100}));
    os.flush();
    EXPECT_EQ(sizes(), std::vector<size_t>({100, 925}));
    EXPECT_EQ(text(), in);
}

// A failed write must leave the unwritten bytes in the buffer, and a prefix that failed must still
// count as unwritten. For {2, kError} with "abcdef", ab is out before the error and the second
// flush delivers cdef.
TEST_F(StdBufTest, WriteErrorSetsBadbitAndKeepsWhatWasNotWritten)
{
    struct Row {
        const char* name;
        std::vector<long> plan;
        std::string in;
        const char* prefix;
        std::vector<std::string> before;
    };
    const std::vector<Row> rows = {
        {"sync fails", {kError}, "abc", nullptr, {}},
        {"sync fails midway", {2, kError}, "abcdef", nullptr, {"ab"}},
        {"line write fails after one line", {0, kError}, "ab\ncd\nef", nullptr, {"ab\n"}},
        {"prefix fails", {kError}, "ab\n", "P", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_script = Script();
        g_script.plan = r.plan;
        g_script.prefix = r.prefix;
        kub::std_streambuf buf(kub::std_streambuf::std_out);
        kub::ostream os(&buf, kub::impl::_S_goodbit);
        os << r.in.c_str() << kub::flush;
        EXPECT_EQ(os.rdstate(), kub::impl::_S_badbit);
        EXPECT_EQ(g_script.writes, r.before);
        // Clearing removes badbit, so good() below reports on the second flush alone. The plan is
        // used up by then, so that flush succeeds.
        os.clear();
        os.flush();
        EXPECT_TRUE(os.good());
        std::string prefixed = r.in;
        if (r.prefix != nullptr)
            prefixed = std::string(r.prefix) + "\t" + r.in;
        EXPECT_EQ(text(), prefixed) << "every byte exactly once";
    }
}

// No flush is involved: a and b fill the two-byte area, and the c forces the write that fails.
TEST_F(StdBufTest, OverflowErrorSetsBadbit)
{
    g_script.plan = {kError};
    kub::std_streambuf buf(kub::std_streambuf::std_err);
    kub::ostream os(&buf, kub::impl::_S_goodbit);
    os << "abc";
    EXPECT_EQ(os.rdstate(), kub::impl::_S_badbit);
}

// The interrupted read is repeated and leaves no size behind. The next one delivers 5 of the 8
// bytes wanted and the last returns 0, which sets eofbit and failbit; hence two recorded sizes
// from three calls.
TEST_F(StdBufTest, InputReadsBlocksAndRetriesInterrupts)
{
    g_script.input = "hello";
    g_script.plan = {kEintr};
    kub::std_streambuf buf(kub::std_streambuf::std_in);
    kub::istream is(&buf, kub::impl::_S_goodbit);
    char b[8] = {};
    is.read(b, 8);
    EXPECT_EQ(is.gcount(), 5);
    EXPECT_EQ(std::string(b, 5), "hello");
    EXPECT_EQ(is.rdstate(), kub::impl::_S_eofbit | kub::impl::_S_failbit);
    EXPECT_EQ(g_script.read_sizes, std::vector<size_t>({1024, 1024}));
}

// Pending output goes out one write per line, then the unfinished rest. A caller that wants this
// text must call destroy() or flush, since the destructor alone writes nothing.
TEST_F(StdBufTest, DestroyWritesWhatIsPendingAndForgetsUnreadInput)
{
    {
        kub::std_streambuf buf(kub::std_streambuf::std_out);
        kub::ostream os(&buf, kub::impl::_S_goodbit);
        os << "done\nhalf";
        EXPECT_TRUE(g_script.writes.empty());
        buf.destroy();
        EXPECT_EQ(g_script.writes, std::vector<std::string>({"done\n", "half"}));
        buf.destroy();
        EXPECT_EQ(2u, g_script.writes.size()) << "nothing left the second time";
    }
    EXPECT_EQ(2u, g_script.writes.size()) << "the destructor writes nothing";

    g_script = Script();
    g_script.input = "abc";
    kub::std_streambuf in(kub::std_streambuf::std_in);
    // This single read takes all of "abc" from the script, so b and c exist only in the buffer
    // when destroy() drops them.
    EXPECT_EQ('a', in.sbumpc());
    EXPECT_EQ(2, in.in_avail());
    in.destroy();
    EXPECT_EQ(g_script.read_sizes.size(), 1u);
    EXPECT_EQ(-1, in.sgetc()) << "the unread bc are gone; the next read meets the end";
    EXPECT_TRUE(g_script.writes.empty());
}

// Calls in the wrong direction are refused before they reach the seam, which the call count of 0
// proves. Syncing an input buffer still succeeds.
TEST_F(StdBufTest, WrongDirectionGivesEof)
{
    kub::std_streambuf in(kub::std_streambuf::std_in);
    kub::std_streambuf out(kub::std_streambuf::std_out);
    EXPECT_EQ(in.sputc('a'), -1);
    EXPECT_EQ(in.pubsync(), 0);
    EXPECT_EQ(out.sgetc(), -1);
    EXPECT_EQ(out.in_avail(), -1);
    EXPECT_TRUE(g_script.writes.empty());
    EXPECT_EQ(g_script.calls, 0u);
}

// Neither an error nor the end of input is remembered: once the script has input again, the next
// sgetc() reads it.
TEST_F(StdBufTest, ReadErrorAndEndOfInputGiveEof)
{
    g_script.plan = {kError};
    kub::std_streambuf buf(kub::std_streambuf::std_in);
    EXPECT_EQ(buf.sgetc(), -1);
    EXPECT_EQ(buf.sgetc(), -1) << "end of input";
    g_script.input = "\xff";
    // The byte 0xff must come back as 255, because as a signed char it would be -1 and look like
    // the end of input. sgetc() does not consume it, so one byte stays available.
    EXPECT_EQ(buf.sgetc(), 255);
    EXPECT_EQ(buf.in_avail(), 1);
}

// The named objects and the getter functions must lead to the same stream, or text sent through
// one could overtake text still pending in another.
TEST(StandardStreams, AreBuiltOnceAndInputIsTiedToOutput)
{
    kub::istream& in = kub::getStandardInput();
    kub::ostream& out = kub::getStandardOutput();
    kub::ostream& err = kub::getStandardError();
    EXPECT_EQ(&out, &kub::getStandardOutput());
    EXPECT_EQ(&out, kub::getGlbCout());
    EXPECT_EQ(&static_cast<kub::ostream&>(kub::cout), &out);
    EXPECT_EQ(&static_cast<kub::istream&>(kub::cin), &in);
    EXPECT_EQ(&kub::impl::StdErr::stream(), &err);
    EXPECT_EQ(in.tie(), &out);
    EXPECT_EQ(out.tie(), nullptr);
    EXPECT_EQ(err.tie(), nullptr);
    EXPECT_EQ(out.flags(), kub::impl::_S_skipws | kub::impl::_S_dec);
    EXPECT_TRUE(out.good() && err.good() && in.good());
}

// The real descriptors, in a child.
TEST(StandardStreamsInChild, WritePatterns)
{
    struct Row {
        const char* name;
        std::function<void()> body;
        std::vector<std::string> out;
        std::vector<std::string> err;
    };
    const std::string k1500(1500, 'x');
    const std::vector<Row> rows = {
        {"nothing flushes at exit", [] { kub::getStandardOutput() << "abc"; }, {}, {}},
        {"abc then endl", [] { kub::getStandardOutput() << "abc" << kub::endl; }, {"abc\n"}, {}},
        {"1500 bytes", [&] { kub::getStandardOutput() << k1500.c_str() << kub::flush; },
         {std::string(1024, 'x'), std::string(476, 'x')}, {}},
        {"standard error without a flush", [] { kub::getStandardError() << "hello"; }, {}, {"he", "ll"}},
        {"a NUL erases the pending line",
         [] { kub::getStandardOutput().write("ab\0cd\n", 6).flush(); }, {"cd\n"}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FdCapture cap = CaptureChildWrites(r.body);
        ASSERT_TRUE(cap.completed) << cap.how;
        EXPECT_EQ(cap.writesTo(1), r.out);
        EXPECT_EQ(cap.writesTo(2), r.err);
    }
}

// The tie makes the read flush standard output. Without it "abc" would never appear, as it has no
// newline, no flush follows and exit writes nothing.
TEST(StandardStreamsInChild, ReadingInputFlushesOutputFirst)
{
    FdCapture cap = CaptureChildWrites(
        [] {
            kub::getStandardOutput() << "abc";
            char b[3];
            kub::getStandardInput().read(b, 3);
            kub::getStandardError().write(b, 3).flush();
        },
        "xyz");
    ASSERT_TRUE(cap.completed) << cap.how;
    EXPECT_EQ(cap.writesTo(1), std::vector<std::string>({"abc"}));
    EXPECT_EQ(cap.textOf(2), "xyz");
}

// Both streams' text shows up under descriptor 1 here, which makes their order visible. The
// finished line stays pending until its own flush, so msg comes first.
TEST(StandardStreamsInChild, ErrorIsNotTiedToOutput)
{
    FdCapture cap = CaptureChildWrites(
        [] {
            kub::getStandardOutput() << "line\n";
            kub::getStandardError() << "msg" << kub::flush;
            kub::getStandardOutput() << kub::flush;
        },
        std::string(), true);
    ASSERT_TRUE(cap.completed) << cap.how;
    EXPECT_EQ(cap.textOf(1), "msgline\n");
}

// Passes at most 7 bytes to the real descriptor, so longer runs become short writes.
ssize_t g_limit_real_write(int fd, const void* buf, size_t n)
{
    return ::write(fd, buf, n < 7 ? n : 7);
}

// The text is 2594 bytes, more than the 1024-byte area, so short writes occur both when the area
// fills and at the flush.
TEST(StandardStreamsInChild, ShortWritesThroughTheSeamLoseNothing)
{
    std::string expected;
    for (int i = 0; i < 300; ++i)
        expected += "line " + std::to_string(i) + "\n";
    expected += "tail";
    FdCapture cap = CaptureChildWrites([&] {
        // Starting from the default seam keeps its other functions and replaces only the write.
        // The change is made in the forked child, so the parent needs no restore.
        kub::impl::StdIoSeam s = kub::impl::defaultStdIoSeam();
        s.write = g_limit_real_write;
        kub::impl::setStdIoSeam(s);
        kub::getStandardOutput() << expected.c_str() << kub::flush;
        kub::getStandardError() << expected.c_str() << kub::flush;
    });
    ASSERT_TRUE(cap.completed) << cap.how;
    EXPECT_EQ(cap.textOf(1), expected);
    EXPECT_EQ(cap.textOf(2), expected);
    for (const CapturedWrite& w : cap.writes)
        EXPECT_LE(w.bytes.size(), 7u);
}

}  // namespace
