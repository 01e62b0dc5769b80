#include "dptrc_fixture.h"

#include <cerrno>
#include <cstring>
#include <regex>
#include <sys/time.h>
#include <vector>

namespace {

void RawLine(FILE* hdl, int encoding, unsigned flags, const QOR_UC* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    DpITrc(hdl, encoding, flags, fmt, args);
    va_end(args);
}

std::string Captured;
int CaptureOutput(const QOR_UC* text, int length, void* info)
{
    EXPECT_EQ(&Captured, info);
    Captured.append(text, static_cast<std::size_t>(length));
    return 0;
}

using DpTrcLines = DpTrcTest;

TEST_F(DpTrcLines, ErrorLineEndsWithTheSavedLocationAndOneNewline)
{
    CapturedStream out;
    DpLock();
    CTrcSaveLocation("/a/b/rngxx.c", 307);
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
    errno = ENOENT;
    DpSysErrNoThr(out.fp(), "open %s\n", "x");
    EXPECT_EQ(std::string("*** ERROR => open x (2: ") + std::strerror(ENOENT) + ") [s.c          9]\n",
              out.text());
    EXPECT_EQ(ENOENT, errno);
}

TEST_F(DpTrcLines, ContextHookAddsALineOrReportsItsFailure)
{
    CapturedStream out;
    CTrcSaveLocation("c.c", 5);
    static int rc;
    static const char* text;
    CTrcSetContextInfoHook(
        [](int kind, QOR_UC* buf, int* len) {
            EXPECT_EQ(1, kind);
            EXPECT_EQ(511, *len);
            *len = static_cast<int>(std::strlen(text));
            std::memcpy(buf, text, *len);
            return rc;
        },
        nullptr, 0);
    rc = 0;
    text = "ctx info";
    DpTrcErrNoThr(out.fp(), "e1");
    rc = 4;
    DpTrcErrNoThr(out.fp(), "e2");
    rc = 0;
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
    EXPECT_EQ(1, CTrcSetContextInfoHook(nullptr, nullptr, 3));
    EXPECT_EQ("CTrcSetInfoOutputFunc: option 3 not supported.\n", Captured);
}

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

TEST_F(DpTrcLines, ErrorTextsMayFillTheLineBufferTooAndThenLoseTheLocation)
{
    const std::string big(9000, 'z');
    CTrcSaveLocation("/x/err.c", 12);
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
    DpSysErrNoThr(sys.fp(), "%s", big.c_str());
    EXPECT_EQ("*** ERROR => " + cut, sys.text());

    // Room left behind the text takes as much of the location as fits.
    CapturedStream near;
    DpTrcErrNoThr(near.fp(), "%s", std::string(8191 - 13 - 5, 'y').c_str());
    EXPECT_EQ("*** ERROR => " + std::string(8191 - 13 - 5, 'y') + " [err", near.text());
}

TEST_F(DpTrcLines, IllegalEncodingWritesOnlyTheMessage)
{
    CapturedStream out;
    RawLine(out.fp(), 5, 0, "text");
    RawLine(out.fp(), CTRC_ENC_NONE, 0, "text");
    EXPECT_EQ("*** ERROR => Illegal encoding(5) for Trace [dptrc.cpp 1]\n"
              "*** ERROR => Illegal encoding(0) for Trace [dptrc.cpp 1]\n",
              out.text());
}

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
    DpTrcNoTiNoThr(nullptr, "to the function %d\n", 1);
    EXPECT_EQ("to the function 1\n", Captured);
}

TEST_F(DpTrcLines, StaleComponentHandleIsReportedAndNeverUsedAsAStream)
{
    Captured.clear();
    CTrcSetOutputMethod(CaptureOutput, &Captured);
    FILE* stale = reinterpret_cast<FILE*>(&ctrcadm[next_free_comp + 3]);
    DpTrcNoTiNoThr(stale, "after\n");
    EXPECT_EQ(0u, Captured.find("ERROR => CTRC_IS_HANDLE2 != CTRC_IS_HANDLE\n         hdl"));
    EXPECT_NE(std::string::npos, Captured.find("next_free_comp           =1\n"));
    EXPECT_EQ(Captured.size() - 6, Captured.rfind("after\n"));
}

struct MatchRow {
    const char* string;
    const char* pattern;
    int found;
};

TEST(DpTrcPattern, SearchAnchorsOnlyLeadingWildcards)
{
    const MatchRow rows[] = {
        {"xxabcd", "ab*d", 1},  {"xabc", "?bc", 0},   {"abc", "?bc", 1},
        {"xxabc", "*bc", 1},    {"ab", "abc", 0},     {"a*c", "a\\*c", 1},
        {"abc", "a\\*c", 0},    {"abc", "ab\\", 0},   {"ABC", "abc", 0},
        {"abxd", "ab?d", 1},    {"abd", "ab**d", 1},  {"xyz", "a", 0},
        {"found it", "it", 1},  {"", "*", 1},
    };
    for (const MatchRow& r : rows)
        EXPECT_EQ(r.found, DpTrcStringMatch(r.string, r.pattern)) << r.string << " ~ " << r.pattern;
    EXPECT_EQ(1, DpTrcPatternMatch("ABC", "abc", 0, 1));
    EXPECT_EQ(0, DpTrcPatternMatch("abcd", "abc", 0, 0));
    EXPECT_EQ(1, DpTrcPatternMatch("abcd", "abc", 1, 0));
}

TEST_F(DpTrcLines, PatternWatchReportsAndCallsTheHook)
{
    static std::vector<std::string> calls;
    calls.clear();
    ASSERT_EQ(0, DpTrcAddPattern("ab*d", [](FILE*, const QOR_UC* p) { calls.push_back(p); }));
    ASSERT_EQ(0, DpTrcAddPattern("zzz", nullptr));
    CapturedStream out;
    DpTrcNoTiNoThr(out.fp(), "xxabcd\n");
    EXPECT_EQ("xxabcd\n\nDpTrc: found match for pattern >ab*d< in output\n", out.text());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("ab*d", calls[0]);
}

TEST_F(DpTrcLines, PatternTableHoldsThirtyTwoAndStaysDense)
{
    for (int i = 0; i < CTRC_MAX_PATTERNS; ++i)
        ASSERT_EQ(0, DpTrcAddPattern(i % 3 == 1 ? "dup" : ("p" + std::to_string(i)).c_str(),
                                     nullptr));
    EXPECT_EQ(-1, DpTrcAddPattern("one too many", nullptr));
    const QOR_UC* got[40];
    EXPECT_EQ(32u, DpTrcGetPatterns(got, 40));
    EXPECT_EQ(0, DpTrcRmPattern("dup"));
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
    DpTrcRmPattern("b");
    ASSERT_EQ(2u, DpTrcGetPatterns(got, 40));
    EXPECT_STREQ("a", got[0]);
    EXPECT_STREQ("c", got[1]);
}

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
    CTrcIResetLastTimes();
    DpTrcNoTiNoThr(f, "0123456789\n");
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
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n")))
        << text;
}

TEST_F(DpTrcLines, FinerResolutionKeepsATenthOfASecondApart)
{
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
    EXPECT_EQ(0, DpTrcGetRecursionCount());
    DpUnlock();
    EXPECT_EQ(0, CTrcInitLib());
    CTrcSetTraceLevelFct(3);
    EXPECT_EQ(3, CTrcGetTraceLevelFct());
    CapturedStream out;
    CTrcSetFpTf(out.fp());
    EXPECT_EQ(out.fp(), CTrcGetFpTf());
    EXPECT_EQ(out.fp(), CTrcFp(out.fp()));
    EXPECT_EQ(stderr, CTrcFp(nullptr));
    EXPECT_EQ(3, CTrcCompLev(out.fp(), "x"));
    EXPECT_EQ(0, CTrcSignal(out.fp(), 2));
}

}  // namespace
