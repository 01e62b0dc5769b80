/*
 * Checks the exact text that the trace functions write: prefixes, saved source locations,
 * truncation, thread numbers, time stamps and indentation, and the behaviour of locks and hooks. A
 * test writes lines to a CapturedStream, a real file or the CaptureOutput function and compares
 * the result character by character. Hooks are plain function pointers, so the lambdas used for
 * them capture nothing and reach test data through statics or namespace variables, which a test
 * sets or clears before use. The indentation tests go through component handles and read the
 * stored values straight from the CTRCADM entries.
 */
#include "dptrc_fixture.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <pthread.h>
#include <regex>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace {

// Turns its variable arguments into the va_list that DpITrc takes, so a test can pick encoding and
// flags itself, even values that DpITrc rejects.
void RawLine(FILE* hdl, int encoding, unsigned flags, const QOR_UC* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    DpITrc(hdl, encoding, flags, fmt, args);
    va_end(args);
}

// Shared by the tests that install CaptureOutput. Its address is also the info argument, and a
// test clears it first because text is only ever appended.
std::string Captured;
// Appends exactly length characters, so the text needs no terminating NUL. The info check proves
// that the pointer given to CTrcSetOutputMethod comes back unchanged.
int CaptureOutput(const QOR_UC* text, int length, void* info)
{
    EXPECT_EQ(&Captured, info);
    Captured.append(text, static_cast<std::size_t>(length));
    return 0;
}

using DpTrcLines = DpTrcTest;

// One saved location serves three lines here. The first format ends in a newline and the others
// don't, yet each line gets its location and then exactly one newline.
TEST_F(DpTrcLines, ErrorLineEndsWithTheSavedLocationAndOneNewline)
{
    CapturedStream out;
    DpLock();
    CTrcSaveLocation("/a/b/rngxx.c", 307);
    // The name is padded to 12 characters and the line number follows directly: "rngxx.c" has 7,
    // so 5 blanks come before 307. In the written line one more blank separates the two.
    EXPECT_STREQ("rngxx.c     307", savloc);
    DpTrcErr(out.fp(), "bad value %d\n", 7);
    DpTrcWarnNoThr(out.fp(), "careful");
    DpTrcErrNoThrA7(out.fp(), "seven %s", "bit");
    DpUnlock();
    EXPECT_EQ(ThreadTag() + "*** ERROR => bad value 7 [rngxx.c      307]\n"
                            "*** WARNING => careful [rngxx.c      307]\n"
                            "*** ERROR => seven bit [rngxx.c      307]\n",
              out.text());
}

// With no directory to strip, the name is only cut to 12 characters. savloc keeps all 8 digits of
// the number, while the written line has room for 5, so 12345678 appears as 12345.
TEST_F(DpTrcLines, LocationWithoutDirectoryKeepsTheWholeNameCutAtTwelve)
{
    CTrcSaveLocation("averyverylongname.cpp", 12345678);
    EXPECT_STREQ("averyverylon12345678", savloc);
    CapturedStream out;
    DpTrcErrNoThr(out.fp(), "x");
    EXPECT_EQ("*** ERROR => x [averyverylon 12345]\n", out.text());
}

TEST_F(DpTrcLines, OverlongErrorFormatIsCutWithAMessage)
{
    CapturedStream out;
    CTrcSaveLocation("f.c", 1);
    // At 1,100 characters the format is over the 1,024 that are kept. The message comes as a line
    // of its own, before the shortened text. The spare argument 0 matches no conversion and is
    // ignored.
    std::string fmt(1100, 'a');
    DpTrcErrNoThr(out.fp(), fmt.c_str(), 0);
    EXPECT_EQ("*** ERROR => Dptrc fmt string truncated\n*** ERROR => " + std::string(1024, 'a') +
                  " [f.c          1]\n",
              out.text());
}

TEST_F(DpTrcLines, SystemErrorLineNamesErrno)
{
    CapturedStream out;
    CTrcSaveLocation("s.c", 9);
    // Set right before the call, since a library call in between could change it. The newline in
    // the format is dropped so that the error text and the location can follow on the same line.
    errno = ENOENT;
    DpSysErrNoThr(out.fp(), "open %s\n", "x");
    EXPECT_EQ(std::string("*** ERROR => open x (2: ") + std::strerror(ENOENT) + ") [s.c          9]\n",
              out.text());
    // Tracing must leave errno as it was, so that a caller can still examine it after writing the
    // line.
    EXPECT_EQ(ENOENT, errno);
}

// Three hook results are run through: text with success, a failure code, and success with no text.
// The hook runs before the line is written, which is why the failure warning stands ahead of "e2"
// while "ctx info" follows "e1".
TEST_F(DpTrcLines, ContextHookAddsALineOrReportsItsFailure)
{
    CapturedStream out;
    CTrcSaveLocation("c.c", 5);
    // Both are static because the hook is a lambda without captures; changing them between calls
    // changes what the hook returns.
    static int rc;
    static const char* text;
    CTrcSetContextInfoHook(
        [](int kind, QOR_UC* buf, int* len) {
            EXPECT_EQ(1, kind);
            // The length works both ways: it comes in as the room in buf and must go out as the
            // number of characters stored. The text is copied without a NUL, so only this length
            // marks its end.
            EXPECT_EQ(511, *len);
            *len = static_cast<int>(std::strlen(text));
            std::memcpy(buf, text, *len);
            return rc;
        },
        nullptr, 0);
    rc = 0;
    text = "ctx info";
    DpTrcErrNoThr(out.fp(), "e1");
    // A nonzero result drops the hook's text even though buf was filled: "ctx info" doesn't appear
    // after "e2".
    rc = 4;
    DpTrcErrNoThr(out.fp(), "e2");
    rc = 0;
    // Length 0 with success adds nothing, not even an empty line.
    text = "";
    DpTrcErrNoThr(out.fp(), "e3");
    EXPECT_EQ("*** ERROR => e1 [c.c          5]\nctx info\n"
              "\n*** WARNING =>  contextinfo_hook_func failed 4\n"
              "*** ERROR => e2 [c.c          5]\n"
              "*** ERROR => e3 [c.c          5]\n",
              out.text());
}

TEST_F(DpTrcLines, ContextHookOptionsOtherThanZeroAreRefused)
{
    CapturedStream out;
    Captured.clear();
    CTrcSetOutputMethod(CaptureOutput, &Captured);
    // The refusal shows twice: in the result 1 and in a message that goes through the installed
    // output function.
    EXPECT_EQ(1, CTrcSetContextInfoHook(nullptr, nullptr, 3));
    EXPECT_EQ("CTrcSetInfoOutputFunc: option 3 not supported.\n", Captured);
}

// Pins the limit from three sides. 9,000 characters are cut to 8,191 and flagged; exactly 8,191
// are flagged as well, because a full buffer counts as truncated; 8,190 is the longest text that
// passes unmarked.
TEST_F(DpTrcLines, TextBeyondTheLineBufferIsCutAndFlagged)
{
    CapturedStream out;
    std::string big(9000, 'z');
    DpTrcNoTiNoThr(out.fp(), "%s", big.c_str());
    EXPECT_EQ(std::string(8191, 'z') + "\n*** WARNING => data was truncated\n", out.text());

    CapturedStream exact;
    DpTrcNoTiNoThr(exact.fp(), "%s", std::string(8191, 'y').c_str());   // fills it exactly
    EXPECT_NE(std::string::npos, exact.text().find("data was truncated"));
    CapturedStream fits;
    DpTrcNoTiNoThr(fits.fp(), "%s", std::string(8190, 'y').c_str());
    EXPECT_EQ(std::string(8190, 'y'), fits.text());
}

// Prefix, text and location share one buffer of 8,191 characters, so a text that fills it leaves
// no room for what normally follows.
TEST_F(DpTrcLines, ErrorTextsMayFillTheLineBufferTooAndThenLoseTheLocation)
{
    const std::string big(9000, 'z');
    CTrcSaveLocation("/x/err.c", 12);
    // 13 is the length of "*** ERROR => ", which leaves 8,178 characters for the text. The warning
    // prefix has 15, which leaves 8,176.
    const std::string cut = std::string(8191 - 13, 'z') + "\n*** WARNING => data was truncated\n";
    CapturedStream err;
    DpTrcErrNoThr(err.fp(), "%s", big.c_str());
    EXPECT_EQ("*** ERROR => " + cut, err.text());
    CapturedStream warn;
    DpTrcWarnNoThr(warn.fp(), "%s", big.c_str());
    EXPECT_EQ("*** WARNING => " + std::string(8191 - 15, 'z') + "\n*** WARNING => data was truncated\n",
              warn.text());
    CapturedStream sys;
    errno = ENOENT;
    // The errno text comes after the message, so it is lost together with the location and the
    // result equals that of the plain error line.
    DpSysErrNoThr(sys.fp(), "%s", big.c_str());
    EXPECT_EQ("*** ERROR => " + cut, sys.text());

    // Room left behind the text takes as much of the location as fits.
    CapturedStream near;
    // The text leaves 5 free characters, and " [err" takes just these. The rest of the location
    // and the closing newline are missing, and no truncation warning is written.
    DpTrcErrNoThr(near.fp(), "%s", std::string(8191 - 13 - 5, 'y').c_str());
    EXPECT_EQ("*** ERROR => " + std::string(8191 - 13 - 5, 'y') + " [err", near.text());
}

TEST_F(DpTrcLines, IllegalEncodingWritesOnlyTheMessage)
{
    CapturedStream out;
    // Both an unknown encoding and CTRC_ENC_NONE are refused. The message names the value, and
    // "text" must not appear at all.
    RawLine(out.fp(), 5, 0, "text");
    RawLine(out.fp(), CTRC_ENC_NONE, 0, "text");
    EXPECT_EQ("*** ERROR => Illegal encoding(5) for Trace [dptrc.cpp 1]\n"
              "*** ERROR => Illegal encoding(0) for Trace [dptrc.cpp 1]\n",
              out.text());
}

// The number goes in front of each line of a text, not only the first. The final newline opens no
// further line, so no number follows "two"; the NoThr call after it starts without one.
TEST_F(DpTrcLines, ThreadNumberIsRepeatedAfterInnerNewlines)
{
    CapturedStream out;
    DpTrcNoTi(out.fp(), "one\ntwo\n");
    DpTrcNoTiNoThrA7(out.fp(), "%d-%s\n", 7, "a7");
    EXPECT_EQ(ThreadTag() + "one\n" + ThreadTag() + "two\n7-a7\n", out.text());
}

TEST_F(DpTrcLines, OutputFunctionReceivesEveryWrite)
{
    Captured.clear();
    CTrcSetOutputMethod(CaptureOutput, &Captured);
    EXPECT_EQ(CaptureOutput, CTrcGetOutputFunc());
    // The stream may be null here because the installed function takes the text.
    DpTrcNoTiNoThr(nullptr, "to the function %d\n", 1);
    EXPECT_EQ("to the function 1\n", Captured);
}

TEST_F(DpTrcLines, StaleComponentHandleIsReportedAndNeverUsedAsAStream)
{
    Captured.clear();
    CTrcSetOutputMethod(CaptureOutput, &Captured);
    // A pointer into the component table, past the entries in use. With next_free_comp at 1, as
    // the report shows, this is entry 4: it looks like a handle but belongs to no component.
    FILE* stale = reinterpret_cast<FILE*>(&ctrcadm[next_free_comp + 3]);
    DpTrcNoTiNoThr(stale, "after\n");
    // Position 0 means that the report comes first. The 6 characters of "after\n" must be the very
    // end of the output, so the line itself is still written after the report.
    EXPECT_EQ(0u, Captured.find("ERROR => CTRC_IS_HANDLE2 != CTRC_IS_HANDLE\n         hdl"));
    EXPECT_NE(std::string::npos, Captured.find("next_free_comp           =1\n"));
    EXPECT_EQ(Captured.size() - 6, Captured.rfind("after\n"));
}

TEST_F(DpTrcLines, PatternWatchReportsAndCallsTheHook)
{
    static std::vector<std::string> calls;
    calls.clear();
    // Patterns match anywhere in a line and * stands for any run of characters: "ab*d" finds
    // "abcd" inside "xxabcd". A null hook is allowed; such a pattern is only reported.
    ASSERT_EQ(0, DpTrcAddPattern("ab*d", [](FILE*, const QOR_UC* p) { calls.push_back(p); }));
    ASSERT_EQ(0, DpTrcAddPattern("zzz", nullptr));
    CapturedStream out;
    DpTrcNoTiNoThr(out.fp(), "xxabcd\n");
    // The report starts with its own newline, so a blank line appears when the traced text already
    // ended in one.
    EXPECT_EQ("xxabcd\n\nDpTrc: found match for pattern >ab*d< in output\n", out.text());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("ab*d", calls[0]);
}

TEST_F(DpTrcLines, PatternTableHoldsThirtyTwoAndStaysDense)
{
    // "dup" is used for i = 1, 4, ... 31, which is 11 of the 32 entries, so removing it leaves 21.
    // The other names are temporaries that die with the statement; reading back "p0" and "p2"
    // later requires the table to hold its own copies.
    for (int i = 0; i < CTRC_MAX_PATTERNS; ++i)
        ASSERT_EQ(0, DpTrcAddPattern(i % 3 == 1 ? "dup" : ("p" + std::to_string(i)).c_str(),
                                     nullptr));
    EXPECT_EQ(-1, DpTrcAddPattern("one too many", nullptr));
    const QOR_UC* got[40];
    EXPECT_EQ(32u, DpTrcGetPatterns(got, 40));
    EXPECT_EQ(0, DpTrcRmPattern("dup"));
    // The result is the number of patterns in the table, not the number stored: 21 is returned
    // though got is offered with room for 2.
    EXPECT_EQ(21u, DpTrcGetPatterns(got, 2));
    EXPECT_STREQ("p0", got[0]);
    EXPECT_STREQ("p2", got[1]);
    DpTrcRmAllPattern();
    EXPECT_EQ(0u, DpTrcGetPatterns(got, 40));

    // Equal neighbours are all removed.
    DpTrcAddPattern("a", nullptr);
    DpTrcAddPattern("b", nullptr);
    DpTrcAddPattern("b", nullptr);
    DpTrcAddPattern("c", nullptr);
    // When the first "b" goes, the second moves into its place. A removal loop that stepped on
    // without looking at that slot again would leave it behind.
    DpTrcRmPattern("b");
    ASSERT_EQ(2u, DpTrcGetPatterns(got, 40));
    EXPECT_STREQ("a", got[0]);
    EXPECT_STREQ("c", got[1]);
}

struct LongWatchRow {
    int blanks;           // before "needle"
    const char* pattern;
    std::size_t written;  // characters of the text that reach the stream
    // The truncation warning is expected between the text and any match report.
    bool cut;
    // A match report for the pattern is expected.
    bool found;
};

// The watch sees the line as the buffer holds it: up to its 8,191
// characters, and no further.
TEST_F(DpTrcLines, PatternWatchOnLinesNearTheBufferEnd)
{
    // "needle" has 6 characters. After 8,184 blanks it ends at 8,190 and fits; after 8,185 it ends
    // at 8,191, whole but flagged; after 8,186 its last "e" is cut off. Then "needle" and "n*le"
    // no longer match, while "needl" still does.
    const LongWatchRow rows[] = {
        {8184, "needle", 8190, false, true}, {8185, "needle", 8191, true, true},
        {8186, "needle", 8191, true, false}, {8184, "*needle", 8190, false, true},
        {8185, "?*e", 8191, true, true},     {8186, "n*le", 8191, true, false},
        {8186, "needl", 8191, true, true},
    };
    const std::string warning = "\n*** WARNING => data was truncated\n";
    for (const LongWatchRow& r : rows) {
        DpTrcRmAllPattern();
        ASSERT_EQ(0, DpTrcAddPattern(r.pattern, nullptr));
        const std::string text = std::string(static_cast<std::size_t>(r.blanks), ' ') + "needle";
        CapturedStream out;
        DpTrcNoTiNoThr(out.fp(), "%s", text.c_str());
        const std::string found =
            std::string("\nDpTrc: found match for pattern >") + r.pattern + "< in output\n";
        EXPECT_EQ(text.substr(0, r.written) + (r.cut ? warning : "") + (r.found ? found : ""), out.text())
            << r.blanks << " " << r.pattern;
    }
}

// The limit reads -1 with no watch set, and a negative limit is stored as 0, which keeps the hook
// silent. A positive limit below the file size triggers both the report and the hook.
TEST_F(DpTrcLines, FileSizeWatchNeedsAPositiveLimit)
{
    EXPECT_EQ(-1, DpTrcGetFileSize());
    static long reported;
    reported = -1;
    auto hook = [](FILE*, long size) { reported = size; };
    DpTrcSetFileSizeHook(-5, hook);
    EXPECT_EQ(0, DpTrcGetFileSize());
    std::string path = Path("size.trc");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    DpTrcNoTiNoThr(f, "0123456789\n");
    EXPECT_EQ(-1, reported);   // 0 disables the watch

    DpTrcSetFileSizeHook(5, hook);
    // Size checks are spaced out in time, so the last times are reset to make the next line due
    // for one.
    CTrcIResetLastTimes();
    DpTrcNoTiNoThr(f, "0123456789\n");
    // Two lines of 11 characters each: the size includes the line that has just been written.
    EXPECT_EQ(22, reported);
    std::fclose(f);
    EXPECT_NE(std::string::npos, ReadFile(path).find("\nDpTrc: maximum file size reached: 22\n"));
    DpTrcRmFileSizeHook();
    EXPECT_EQ(-1, DpTrcGetFileSize());
}

// Two stamps asked for close together: runs until both calls fell into one
// second and took less than a twentieth of a second (a second boundary, or a
// loaded machine stretching the gap past the resolution, makes a second
// stamp legitimate).
template <class Body>
std::string WithinOneSecond(Body body)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        timeval before, after;
        gettimeofday(&before, nullptr);
        std::string text = body();
        gettimeofday(&after, nullptr);
        const long long elapsed_us =
            (after.tv_sec - before.tv_sec) * 1000000LL + (after.tv_usec - before.tv_usec);
        if (after.tv_sec == before.tv_sec && elapsed_us < 50000)
            return text;
    }
    // Matches neither of the patterns used below, so a machine that is never quick enough shows up
    // as a failed test with this text.
    return "<no quiet second>";
}

TEST_F(DpTrcLines, TimeStampsAtMostOncePerSecondWithoutMilliseconds)
{
    ct_time_res = 1;
    std::string text = WithinOneSecond([] {
        CapturedStream out;
        CTrcIResetLastTimes();
        DpTrcTimeNoThr(out.fp());
        DpTrcTimeNoThr(out.fp());
        return out.text();
    });
    // regex_match has to cover the whole text, so a second stamp after the first would fail the
    // test.
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n")))
        << text;
}

TEST_F(DpTrcLines, FinerResolutionKeepsATenthOfASecondApart)
{
    // At this resolution the stamp also carries three digits of milliseconds. DpTrcTime, unlike
    // DpTrcTimeNoThr above, puts the thread number in front.
    ct_time_res = 100;
    std::string text = WithinOneSecond([] {
        CapturedStream out;
        CTrcIResetLastTimes();
        DpTrcTime(out.fp());
        DpTrcTime(out.fp());   // well within 100,000 microseconds
        return out.text();
    });
    EXPECT_TRUE(std::regex_match(
        text, std::regex("\\[Thr +[0-9]+\\] [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                         "[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} [0-9]{4}\n")))
        << text;

    // Resolution 0 turns time stamps off altogether.
    ct_time_res = 0;
    CapturedStream none;
    DpTrcTime(none.fp());
    EXPECT_EQ("", none.text());
}

TEST_F(DpTrcLines, LockCountsAndSettings)
{
    DpLock();
    EXPECT_EQ(1, DpTrcGetRecursionCount());
    DpLock();
    DpUnlock();
    // This count isn't the number of open holds: one of the two holds is still open here, and 0 is
    // expected. The second DpUnlock is needed to release it.
    EXPECT_EQ(0, DpTrcGetRecursionCount());
    DpUnlock();
    EXPECT_EQ(0, CTrcInitLib());
    CTrcSetTraceLevelFct(3);
    EXPECT_EQ(3, CTrcGetTraceLevelFct());
    CapturedStream out;
    CTrcSetFpTf(out.fp());
    EXPECT_EQ(out.fp(), CTrcGetFpTf());
    EXPECT_EQ(out.fp(), CTrcFp(out.fp()));
    // A null stream gives stderr, not the stream set through CTrcSetFpTf just before.
    EXPECT_EQ(stderr, CTrcFp(nullptr));
    EXPECT_EQ(3, CTrcCompLev(out.fp(), "x"));
    EXPECT_EQ(0, CTrcSignal(out.fp(), 2));
}

// An unlock without a hold of the caller's is reported into the trace and
// ends no hold: while another thread holds the lock, the report follows
// that hold's line. With an output function the report goes to it.
TEST_F(DpTrcLines, UnlockWithoutAHoldIsReportedAndEndsNoHold)
{
    const std::string report = "*** ERROR => DpUnlock: the trace lock is not held by this thread\n";
    const std::string path = OpenTrace("unlock.trc", 2);
    // Whatever opening the trace wrote lies before this offset, so the comparison covers only the
    // lines of this test.
    const std::size_t start = ReadFile(path).size();
    DpUnlock();
    EXPECT_EQ(0, CTrcILockDepth());
    // Handshake between the two threads: 1 says that the holder has the lock, 2 lets it write its
    // line and release.
    std::atomic<int> step(0);
    std::thread holder([&] {
        DpLock();
        step = 1;
        while (step != 2)
            usleep(1000);
        DpTrcNoTiNoThr(ctrc_fp, "holder line\n");
        DpUnlock();
    });
    while (step != 1)
        usleep(1000);
    // Must come before DpUnlock. The report waits for the holder's lock, and the holder waits for
    // this step; the other way round, both would wait forever.
    step = 2;
    DpUnlock();
    holder.join();
    EXPECT_EQ(0, CTrcILockDepth());
    // The order is fixed whichever thread runs first after step 2, because the second report can't
    // be written until the holder has released the lock.
    EXPECT_EQ(report + "holder line\n" + report, ReadFile(path).substr(start));

    Captured.clear();
    CTrcSetOutputMethod(CaptureOutput, &Captured);
    DpUnlock();
    CTrcSetOutputMethod(nullptr, nullptr);
    EXPECT_EQ(report, Captured);
}

// ------------------------------------------------------------ texts with a NUL

struct NulRow {
    const char* what;
    int encoding;
    // Writes the row's line. The functions below take the encoding as an argument so that one
    // function serves both the 7-bit and the plain row.
    void (*line)(FILE* hdl, int encoding);
    std::string expected;   // with "<tag>" for the thread number
};

// The format yields "A", a NUL from %c and 30 blanks, because %30s pads the empty string. In 7-bit
// encoding the text ends at the NUL and only "A" is written; otherwise all 32 characters are.
void PlainNul(FILE* hdl, int encoding)
{
    RawLine(hdl, encoding, 0, "A%c%30s", 0, "");
}

// The inner newline stands behind the NUL, so the second thread number appears only in the
// encoding that writes past the NUL.
void ThreadNul(FILE* hdl, int encoding)
{
    RawLine(hdl, encoding, DPTRC_THREAD_NO, "A%cB\n%30s\n", 0, "");
}

void ErrorNul(FILE* hdl, int encoding)
{
    if (encoding == CTRC_ENC_A7)
        DpTrcErrNoThrA7(hdl, "A%c%30s", 0, "");
    else
        DpTrcErrNoThr(hdl, "A%c%30s", 0, "");
}

void SysErrNul(FILE* hdl, int encoding)
{
    // Fixes the number and text that the system error line adds, so they match success in the
    // test.
    errno = 0;
    if (encoding == CTRC_ENC_A7)
        DpSysErrNoThrA7(hdl, "A%c%30s", 0, "");
    else
        DpSysErrNoThr(hdl, "A%c%30s", 0, "");
}

// Replaces only the first placeholder. The plain thread row needs a second number and therefore
// adds it with ThreadTag() directly.
std::string WithTag(std::string s)
{
    const std::size_t at = s.find("<tag>");
    if (at != std::string::npos)
        s.replace(at, 5, ThreadTag());
    return s;
}

TEST_F(DpTrcLines, TextWithANulWritesOnlyWhatItsOwnCallFormatted)
{
    // Built from a count and a character, since a string made from a literal would end at the NUL.
    const std::string nul(1, '\0');
    const std::string blanks(30, ' ');
    const std::string loc = " [nul.c        3]\n";
    const std::string success = std::string(" (0: ") + std::strerror(0) + ")";
    const NulRow rows[] = {
        {"plain 7-bit", CTRC_ENC_A7, PlainNul, "A"},
        {"plain", CTRC_ENC_UC, PlainNul, "A" + nul + blanks},
        {"thread 7-bit", CTRC_ENC_A7, ThreadNul, "<tag>A"},
        {"thread", CTRC_ENC_UC, ThreadNul, "<tag>A" + nul + "B\n" + ThreadTag() + blanks + "\n"},
        {"error 7-bit", CTRC_ENC_A7, ErrorNul, "*** ERROR => A" + loc},
        {"error", CTRC_ENC_UC, ErrorNul, "*** ERROR => A" + nul + blanks + loc},
        {"system error 7-bit", CTRC_ENC_A7, SysErrNul, "*** ERROR => A" + success + loc},
        {"system error", CTRC_ENC_UC, SysErrNul, "*** ERROR => A" + nul + blanks + success + loc},
    };
    CTrcSaveLocation("nul.c", 3);
    for (const NulRow& r : rows) {
        // Before each row a longer line goes to another stream, once in each encoding, so that
        // internal buffers hold foreign text. Anything written from behind the row's own NUL would
        // then show up in out.
        for (int secret_encoding : {CTRC_ENC_A7, CTRC_ENC_UC}) {
            CapturedStream other, out;
            RawLine(other.fp(), secret_encoding, 0, "password=hunter2 for user root, %s\n",
                    "and some more text to fill the buffers well beyond this line");
            r.line(out.fp(), r.encoding);
            EXPECT_EQ(WithTag(r.expected), out.text()) << r.what;
            EXPECT_EQ(std::string::npos, out.text().find("hunter2")) << r.what;
        }
    }
    CapturedStream closing;
    DpTrcNoTi(closing.fp(), "\n");   // the last line closed again for later tests
}

// ------------------------------------------------------------ threads

// A pattern hook runs under the trace lock in one thread while two others
// trace: the hook's lines follow the line that called it, nothing between.
TEST_F(DpTrcLines, HookInOneThreadWhileOthersTrace)
{
    static FILE* fp;
    const std::string path = Path("threads.trc");
    fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, fp);
    // The hook's own lines don't contain "slow", and the pause between them gives the other
    // threads time to push in a line if the lock were not held throughout.
    ASSERT_EQ(0, DpTrcAddPattern("slow", [](FILE* hdl, const QOR_UC*) {
                  DpTrcNoTiNoThr(hdl, "hook in\n");
                  usleep(300);
                  DpTrcNoTiNoThr(hdl, "hook out\n");
              }));
    const int kSlow = 30, kFast = 200;
    auto writer = [](char name, int count) {
        for (int i = 0; i < count; ++i) {
            // The writers take the lock as well. Their lines contain no "slow", so they never
            // start the hook themselves.
            DpLock();
            DpTrcNoTiNoThr(fp, "%c %d\n", name, i);
            DpUnlock();
        }
    };
    std::thread a(writer, 'a', kFast), b(writer, 'b', kFast);
    for (int i = 0; i < kSlow; ++i) {
        DpLock();
        DpTrcNoTiNoThr(fp, "slow %d\n", i);
        DpUnlock();
    }
    a.join();
    b.join();
    std::fclose(fp);

    const std::vector<std::string> lines = SplitLines(ReadFile(path));
    // Each thread's lines must arrive in their own order, while the order between threads is free.
    // One counter per thread checks just that.
    int next_a = 0, next_b = 0, next_slow = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l == "a " + std::to_string(next_a)) {
            ++next_a;
        } else if (l == "b " + std::to_string(next_b)) {
            ++next_b;
        } else if (l == "slow " + std::to_string(next_slow)) {
            ++next_slow;
            // A "slow" line brings four more: a blank one, the report and the two hook lines. The
            // assertion keeps the indexes below inside the vector.
            ASSERT_LT(i + 4, lines.size());
            EXPECT_EQ("", lines[i + 1]) << i;
            EXPECT_EQ("DpTrc: found match for pattern >slow< in output", lines[i + 2]) << i;
            EXPECT_EQ("hook in", lines[i + 3]) << i;
            EXPECT_EQ("hook out", lines[i + 4]) << i;
            // Skips the four lines just checked; the loop's own step then moves past the "slow"
            // line.
            i += 4;
        } else {
            ADD_FAILURE() << "line " << i << ": " << l;
            break;
        }
    }
    // The loop shows only that the lines found are in order; the totals show that none were lost.
    EXPECT_EQ(kFast, next_a);
    EXPECT_EQ(kFast, next_b);
    EXPECT_EQ(kSlow, next_slow);
}

// ------------------------------------------------------------ indentation

struct IndentRow {
    // The value handed to the indent functions.
    QOR_INT set;
    // What the component's indent field must hold afterwards.
    int stored;
    // Blanks expected between the component prefix and the text.
    int written;
};

// Opens a trace file with two components, x_ and y_. Having two lets a test tell the functions
// that change one handle from those that change every component. Lines() writes through a handle
// and returns what reached the file, for comparison with Expected().
class DpTrcIndent : public DpTrcTest {
protected:
    void SetUp() override
    {
        DpTrcTest::SetUp();
        path_ = OpenTrace("indent", 2);
        ASSERT_EQ(0, CTrcNewComp('x', &x_, nullptr));
        ASSERT_EQ(0, CTrcNewComp('y', &y_, nullptr));
        Adm(x_)->level = 2;
        Adm(y_)->level = 2;
        CTrcSaveLocation("ind.c", 4);
    }
    // A component handle is a FILE pointer in type only and really addresses a CTRCADM entry. Use
    // it just for handles from CTrcNewComp, not for real streams such as stderr.
    static CTRCADM* Adm(FILE* hdl) { return reinterpret_cast<CTRCADM*>(hdl); }
    // A plain and an error line of component `hdl` as they reach the file.
    std::string Lines(FILE* hdl)
    {
        // The size before writing marks where the new lines start, so earlier rows don't appear in
        // the result.
        const std::size_t start = ReadFile(path_).size();
        DpTrcNoTiNoThr(hdl, "t\n");
        DpTrcErrNoThr(hdl, "e");
        return ReadFile(path_).substr(start);
    }
    // Expects the component letter in the form it is written, a capital, then two blanks and the
    // indentation. The error line carries the same prefix ahead of its "*** ERROR".
    std::string Expected(char comp, int blanks) const
    {
        const std::string prefix = std::string(1, comp) + "  " + std::string(blanks, ' ');
        return prefix + "t\n" + prefix + "*** ERROR => e [ind.c        4]\n";
    }
    std::string path_;
    FILE* x_ = nullptr;
    FILE* y_ = nullptr;
};

TEST_F(DpTrcIndent, SetIndentationIsWrittenAsAtMostThirtyOneBlanks)
{
    // One indent step is written as two blanks: 15 gives 30, while 16 would give 32 and is held at
    // 31. The stored value isn't limited that way, only negative values become 0.
    const IndentRow rows[] = {
        {0, 0, 0},           {1, 1, 2},         {15, 15, 30},      {16, 16, 31},       {20, 20, 31},
        {1 << 30, 1 << 30, 31}, {INT_MAX, INT_MAX, 31}, {-1, 0, 0}, {INT_MIN, 0, 0},
    };
    for (const IndentRow& r : rows) {
        CTrcSetHdlIndent(x_, r.set);
        EXPECT_EQ(r.stored, Adm(x_)->indent) << r.set;
        EXPECT_EQ(Expected('X', r.written), Lines(x_)) << r.set;
        CTrcSetGlobalIndent(r.set);
        EXPECT_EQ(r.stored, Adm(y_)->indent) << r.set;
        EXPECT_EQ(Expected('Y', r.written), Lines(y_)) << r.set;
    }
    // Set after the global calls, which also changed x_. The value 2 must then survive both calls
    // with stderr.
    CTrcSetHdlIndent(x_, 2);
    CTrcSetHdlIndent(stderr, 3);   // not a component: ignored
    CTrcChangeHdlIndent(stderr, 3);
    EXPECT_EQ(2, Adm(x_)->indent);
}

struct ChangeRow {
    // Starting indent, set before the change is applied.
    QOR_INT from;
    QOR_INT delta;
    // Sum of from and delta, held between 0 and INT_MAX.
    int stored;
    int written;   // blanks
};

// Applies each change twice, once to x_ alone and once to all components, and expects the same
// stored result from both.
TEST_F(DpTrcIndent, ChangesSaturateInsteadOfWrapping)
{
    // (1 << 30) + (1 << 30) is one more than INT_MAX and has to stop there; INT_MAX + INT_MIN is
    // -1 and 5 - 10 is -5, and both become 0. In the normal range 3 + 4 gives 7, written as 14
    // blanks.
    const ChangeRow rows[] = {
        {INT_MAX, 1, INT_MAX, 31},     {INT_MAX, INT_MAX, INT_MAX, 31}, {1 << 30, 1 << 30, INT_MAX, 31},
        {INT_MAX - 1, 1, INT_MAX, 31}, {INT_MAX, INT_MIN, 0, 0},        {5, -10, 0, 0},
        {0, INT_MIN, 0, 0},            {3, 4, 7, 14},                   {INT_MAX, -INT_MAX, 0, 0},
        {10, 5, 15, 30},               {10, 6, 16, 31},
    };
    for (const ChangeRow& r : rows) {
        CTrcSetHdlIndent(x_, r.from);
        CTrcChangeHdlIndent(x_, r.delta);
        EXPECT_EQ(r.stored, Adm(x_)->indent) << r.from << " + " << r.delta;
        // Puts both components back to the starting value, since the handle change above has
        // already moved x_.
        CTrcSetGlobalIndent(r.from);
        CTrcChangeGlobalIndent(r.delta);
        EXPECT_EQ(r.stored, Adm(x_)->indent) << r.from << " + " << r.delta;
        EXPECT_EQ(r.stored, Adm(y_)->indent) << r.from << " + " << r.delta;
        EXPECT_EQ(Expected('Y', r.written), Lines(y_)) << r.from << " + " << r.delta;
    }
}

// ------------------------------------------------------------ hooks that trace

TEST_F(DpTrcLines, ContextHookThatWritesLinesIsNotCalledAgainFromThem)
{
    static CapturedStream* out;
    static int calls;
    CapturedStream stream;
    out = &stream;
    calls = 0;
    CTrcSaveLocation("c.c", 5);
    CTrcSetContextInfoHook(
        [](int, QOR_UC* buf, int* len) {
            ++calls;
            // An error line would normally call the context hook, so this one would recurse
            // without end if the hook weren't held off while it runs.
            DpTrcErrNoThr(out->fp(), "inner");
            DpTrcNoTiNoThr(out->fp(), "plain\n");
            *len = 3;
            std::memcpy(buf, "ctx", 3);
            return 0;
        },
        nullptr, 0);
    DpLock();
    DpTrcErrNoThr(out->fp(), "outer");
    DpUnlock();
    EXPECT_EQ(1, calls);
    // The inner lines come first because the hook runs before its caller's line is written.
    // "outer" must come through whole although two other lines were formatted in between.
    EXPECT_EQ("*** ERROR => inner [c.c          5]\n"
              "plain\n"
              "*** ERROR => outer [c.c          5]\nctx\n",
              stream.text());
    // The next line calls the hook again.
    DpTrcErrNoThr(out->fp(), "next");
    // The block on the hook lasts only as long as the hook itself runs.
    EXPECT_EQ(2, calls);
}

// Names of the patterns whose hooks ran, in order of the calls.
std::vector<std::string> PatternCalls;

TEST_F(DpTrcLines, EveryPatternIsTestedAgainstTheLineThatWasWritten)
{
    static CapturedStream* out;
    CapturedStream stream;
    out = &stream;
    PatternCalls.clear();
    // The hook writes a line that holds the second pattern and its own.
    ASSERT_EQ(0, DpTrcAddPattern("alpha", [](FILE*, const QOR_UC* p) {
                  PatternCalls.push_back(p);
                  // Holds both "alpha" and "beta", yet neither is reported for it: lines written
                  // inside a pattern hook aren't watched. The caller's remaining patterns must
                  // still be tried on the caller's line.
                  DpTrcNoTiNoThr(out->fp(), "hook: alpha beta\n");
              }));
    ASSERT_EQ(0, DpTrcAddPattern("beta", [](FILE*, const QOR_UC* p) { PatternCalls.push_back(p); }));
    ASSERT_EQ(0, DpTrcAddPattern("gamma", [](FILE*, const QOR_UC* p) {
                  PatternCalls.push_back(p);
                  DpTrcNoTiNoThr(out->fp(), "hook: no match here\n");
              }));
    CTrcSaveLocation("p.c", 1);
    DpLock();
    DpTrcNoTiNoThr(out->fp(), "alpha only\n");
    DpTrcNoTiNoThr(out->fp(), "gamma then beta\n");
    DpTrcErrNoThr(out->fp(), "alpha error");
    DpUnlock();
    const std::string alpha = "\nDpTrc: found match for pattern >alpha< in output\n";
    const std::string beta = "\nDpTrc: found match for pattern >beta< in output\n";
    const std::string gamma = "\nDpTrc: found match for pattern >gamma< in output\n";
    // After "alpha only" no report for beta follows, although the hook's line contained it. For
    // "gamma then beta" the reports come in the order the patterns were added, not in the order of
    // the words.
    EXPECT_EQ("alpha only\n" + alpha + "hook: alpha beta\n" +
                  "gamma then beta\n" + beta + gamma + "hook: no match here\n" +
                  "*** ERROR => alpha error [p.c          1]\n" + alpha + "hook: alpha beta\n",
              stream.text());
    EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma", "alpha"}), PatternCalls);
}

// ------------------------------------------------------------ hooks that change what called them

void RemoveOwn(FILE*, const QOR_UC* pattern)
{
    DpTrcRmPattern(pattern);
}

// Removes through the pointer that the table gave out rather than the hook's argument, so the name
// to compare lies in the storage being changed. It returns at once because the pointers in got no
// longer fit the table after that.
void RemoveOwnThroughTheTable(FILE*, const QOR_UC* pattern)
{
    const QOR_UC* got[CTRC_MAX_PATTERNS];
    const unsigned n = DpTrcGetPatterns(got, CTRC_MAX_PATTERNS);
    for (unsigned i = 0; i < n; ++i)
        if (std::strcmp(got[i], pattern) == 0) {
            DpTrcRmPattern(got[i]);
            return;
        }
}

void RemoveBeta(FILE*, const QOR_UC*)
{
    DpTrcRmPattern("beta");
}

void RemoveAlpha(FILE*, const QOR_UC*)
{
    DpTrcRmPattern("alpha");
}

void RemoveAll(FILE*, const QOR_UC*)
{
    DpTrcRmAllPattern();
}

// Adds another "delta" on each call. The one added during the first line is reported on the
// second; the one added during the second isn't seen any more.
void AddDelta(FILE*, const QOR_UC*)
{
    DpTrcAddPattern("delta", nullptr);
}

struct PatternHookRow {
    const char* what;
    std::vector<std::pair<const char*, CTRC_PATTERN_HOOK>> patterns;
    std::vector<const char*> first;    // reported on the first line
    std::vector<const char*> second;   // and on the same line again
};

// Builds the expected reports in the order of the names; an empty list gives an empty string.
std::string Reported(const std::vector<const char*>& names)
{
    std::string s;
    for (const char* name : names)
        s += std::string("\nDpTrc: found match for pattern >") + name + "< in output\n";
    return s;
}

// Every pattern still registered is tried on the line, whatever a hook
// removed; a pattern a hook adds is watched from the next line on.
TEST_F(DpTrcLines, PatternHooksThatRemoveOrAddPatterns)
{
    // In the row "a later one", alpha's hook removes beta before its turn, so only alpha and gamma
    // are reported. In "an earlier one", removing alpha moves the rest forward, and gamma must
    // still not be skipped.
    const PatternHookRow rows[] = {
        {"own, by its argument", {{"alpha", RemoveOwn}, {"beta", nullptr}}, {"alpha", "beta"}, {"beta"}},
        {"own, by the table's pointer",
         {{"alpha", RemoveOwnThroughTheTable}, {"beta", nullptr}},
         {"alpha", "beta"},
         {"beta"}},
        {"own and its equal",
         {{"alpha", RemoveOwn}, {"alpha", nullptr}, {"beta", nullptr}},
         {"alpha", "beta"},
         {"beta"}},
        {"a later one",
         {{"alpha", RemoveBeta}, {"beta", nullptr}, {"gamma", nullptr}},
         {"alpha", "gamma"},
         {"alpha", "gamma"}},
        {"an earlier one",
         {{"alpha", nullptr}, {"beta", RemoveAlpha}, {"gamma", nullptr}},
         {"alpha", "beta", "gamma"},
         {"beta", "gamma"}},
        {"all", {{"alpha", RemoveAll}, {"beta", nullptr}}, {"alpha"}, {}},
        {"adds one", {{"alpha", AddDelta}, {"beta", nullptr}}, {"alpha", "beta"},
         {"alpha", "beta", "delta"}},
    };
    const char line[] = "alpha beta gamma delta\n";
    for (const PatternHookRow& r : rows) {
        // A row can leave patterns behind, which would otherwise be reported for the next one.
        DpTrcRmAllPattern();
        for (const auto& p : r.patterns)
            ASSERT_EQ(0, DpTrcAddPattern(p.first, p.second)) << r.what;
        CapturedStream out;
        DpLock();
        DpTrcNoTiNoThr(out.fp(), "%s", line);
        DpTrcNoTiNoThr(out.fp(), "%s", line);
        DpUnlock();
        EXPECT_EQ(line + Reported(r.first) + line + Reported(r.second), out.text()) << r.what;
    }

    // A pointer from the table removes its pattern and the equal ones behind it.
    DpTrcRmAllPattern();
    for (const char* p : {"dup", "dup", "keep", "dup"})
        DpTrcAddPattern(p, nullptr);
    const QOR_UC* got[CTRC_MAX_PATTERNS];
    ASSERT_EQ(4u, DpTrcGetPatterns(got, CTRC_MAX_PATTERNS));
    // got[0] is the first "dup" itself. The one at the end must go too, so the comparison can't
    // depend on that entry staying unchanged during the removal.
    EXPECT_EQ(0, DpTrcRmPattern(got[0]));
    ASSERT_EQ(1u, DpTrcGetPatterns(got, CTRC_MAX_PATTERNS));
    EXPECT_STREQ("keep", got[0]);
}

// A hook saves its own location for its own error lines, as callers do; the
// line that called it still shows its caller's.
TEST_F(DpTrcLines, HooksThatSaveTheirOwnLocationLeaveTheCallers)
{
    static CapturedStream* out;
    CapturedStream stream;
    out = &stream;
    CTrcSetContextInfoHook(
        [](int, QOR_UC*, int* len) {
            // Replaces the saved location while the caller's line is still in the making; "outer"
            // must nevertheless show caller.c.
            CTrcSaveLocation("/lib/ctxhook.c", 77);
            DpTrcErrNoThr(out->fp(), "from context hook");
            *len = 0;
            return 0;
        },
        nullptr, 0);
    ASSERT_EQ(0, DpTrcAddPattern("watched", [](FILE* hdl, const QOR_UC*) {
                  CTrcSaveLocation("/lib/pathook.c", 88);
                  DpTrcErrNoThr(hdl, "from pattern hook");
              }));
    DpLock();
    CTrcSaveLocation("/app/caller.c", 12);
    DpTrcErrNoThr(out->fp(), "outer");
    DpTrcWarnNoThr(out->fp(), "watched");
    // The location is saved once for both lines and must be back in place after the hooks of each.
    EXPECT_STREQ("caller.c    12", savloc);
    DpUnlock();
    // The error line from the pattern hook has no context hook line before it: the context hook
    // isn't called for lines written inside a pattern hook.
    EXPECT_EQ("*** ERROR => from context hook [ctxhook.c    77]\n"
              "*** ERROR => outer [caller.c     12]\n"
              "*** ERROR => from context hook [ctxhook.c    77]\n"
              "*** WARNING => watched [caller.c     12]\n"
              "\nDpTrc: found match for pattern >watched< in output\n"
              "*** ERROR => from pattern hook [pathook.c    88]\n",
              stream.text());
}

// The hook's line makes the file larger still, which must not start the hook again. The reported
// 11 is the 10 digits and their newline, counted before the report is written.
TEST_F(DpTrcLines, FileSizeHookThatWritesALineIsCalledOnce)
{
    static FILE* file;
    static int calls;
    calls = 0;
    const std::string path = Path("size_hook.trc");
    file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file);
    DpTrcSetFileSizeHook(5, [](FILE* hdl, long size) {
        ++calls;
        EXPECT_EQ(file, hdl);
        DpTrcNoTiNoThr(hdl, "hook saw %ld\n", size);
    });
    // Makes the first line due for a size check; the time limit then keeps the second line from
    // starting one.
    CTrcIResetLastTimes();
    DpTrcNoTiNoThr(file, "0123456789\n");
    DpTrcNoTiNoThr(file, "again\n");   // within ten seconds: no check
    std::fclose(file);
    EXPECT_EQ(1, calls);
    EXPECT_EQ("0123456789\n\nDpTrc: maximum file size reached: 11\nhook saw 11\nagain\n", ReadFile(path));
}

TEST_F(DpTrcLines, LevelHookThatWritesLinesRunsOncePerCall)
{
    static std::vector<int> seen;
    seen.clear();
    const std::string path = OpenTrace("level_hook", 2);
    CTrcSetFpTf(ctrc_fp);
    // Taken before the component is created, so that output from its creation would be compared as
    // well.
    const std::size_t start = ReadFile(path).size();
    FILE* q;
    ASSERT_EQ(0, CTrcNewComp('q', &q, [](int level) {
                  seen.push_back(level);
                  DpTrcNoTiNoThr(ctrc_fp, "level hook %d\n", level);
              }));
    // The new level travels as a number inside the pointer argument.
    EXPECT_EQ(0, CTrcSetParam(q, CTP_LEVEL, reinterpret_cast<void*>(3)));
    // The hook's argument isn't the new level: 3 is set, yet the hook receives 1 before the switch
    // lines and 2 after them. The lines it writes itself cause no further calls.
    EXPECT_EQ((std::vector<int>{1, 2}), seen);
    EXPECT_EQ("Calling hook function for component 'Q'\nlevel hook 1\n"
              "Q  *\nQ  * SWITCH TRC-LEVEL to 3\nQ  *\n"
              "Calling hook function for component 'Q'\nlevel hook 2\n",
              ReadFile(path).substr(start));
}

}  // namespace
