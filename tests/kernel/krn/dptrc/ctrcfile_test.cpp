/*
 * Drives the trace module and checks return values, its global state and the text that ends up in
 * real files. A test usually opens the process trace first, which sets ctrc_fp and ct_level;
 * components registered after that get handles typed as FILE* that write through this stream,
 * while a thread trace file has a stream of its own. Tests read and overwrite ct_level,
 * next_free_comp and the records behind the handles directly, to reach states quickly. Where
 * messages are expected on standard error, the body runs through RunCapturingStderr and reports
 * the failed step by its return value.
 */
#include "dptrc_fixture.h"

#include "support/stderr_child.h"

#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using CTrcFiles = DpTrcTest;

const std::string kRule(51, '-');

// Handles of components and thread files point to CTRCADM records and not to real streams. Use
// this only on such handles, not on ctrc_fp or stdout.
CTRCADM* Adm(FILE* hdl)
{
    return reinterpret_cast<CTRCADM*>(hdl);
}

TEST_F(CTrcFiles, HeaderNamesTheBaseNameAndLevel)
{
    std::string path = OpenTrace("dev_w0", 2);
    EXPECT_EQ("\n" + kRule + "\ntrc file: \"dev_w0\", trc level: 2, release: \"1.0.0\"\n" + kRule +
                  "\n",
              ReadFile(path));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The umask can only be read by setting it, so it is put back at once. With 022 a new file
    // gets 0644, with 077 it gets 0600.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(0644u & ~mask, st.st_mode & 0777u);

    // A second open leaves the level and the process stream alone.
    std::string second = Path("other");
    // The stream of a second open belongs to the caller, and ctrc_fp does not refer to it, so the
    // test closes it itself.
    FILE* fp = CTrcInit(second.c_str(), 1, 5);
    EXPECT_NE(fp, ctrc_fp);
    EXPECT_EQ(2, ct_level);
    std::fclose(fp);
}

TEST_F(CTrcFiles, AppendModeKeepsEarlierText)
{
    std::string path = OpenTrace("app", 2);
    DpTrcNoTiNoThr(ctrc_fp, "first\n");
    // Closing resets ctrc_fp, which lets the next CTrcInit set up the process stream again.
    CTrcFileClose(ctrc_fp);
    EXPECT_EQ(nullptr, ctrc_fp);
    ASSERT_NE(nullptr, CTrcInit(path.c_str(), 0, 2));
    std::string text = ReadFile(path);
    // The header starts with an empty line, hence the two line ends between the old text and the
    // rule.
    EXPECT_NE(std::string::npos, text.find("first\n\n" + kRule));
}

TEST_F(CTrcFiles, UnopenableFileFallsBackToStandardError)
{
    std::string missing = Path("no/such/dir/f");
    StderrRun run = RunCapturingStderr([&missing] {
        FILE* fp = CTrcInit(missing.c_str(), 1, 2);
        return fp == stderr && ctrc_fp == stderr ? 0 : 1;
    });
    EXPECT_EQ(0, run.status);
    // Position 0 means that the error comes first; the header follows it on standard error, so the
    // trace goes on there.
    EXPECT_EQ(0u, run.err.find("*** ERROR => CTrcOpen: fopen " + missing + "\n\n" + kRule));
}

TEST_F(CTrcFiles, ComponentsAreUpperCasedWithTheirFirstLevel)
{
    OpenTrace("comps", 1);
    FILE *m = nullptr, *t = nullptr;
    // With the process at level 1, 'm' starts at 3 and 't' at 1.
    ASSERT_EQ(0, CTrcNewComp('m', &m, nullptr));
    ASSERT_EQ(0, CTrcNewComp('t', &t, nullptr));
    EXPECT_EQ('M', Adm(m)->compid);
    EXPECT_EQ(3, Adm(m)->level);
    EXPECT_EQ('T', Adm(t)->compid);
    EXPECT_EQ(1, Adm(t)->level);
    // Numbering starts at 1, so two components leave 3 as the next free number.
    EXPECT_EQ(3, next_free_comp);
    EXPECT_EQ(1, CTrcCompLev(t, "x"));
}

struct ActRow {
    std::vector<int> levels;   // of the components t, m and x, in that order
    const char* text;
};

TEST_F(CTrcFiles, ComponentTextSummarisesTheLevels)
{
    // In rows without negative levels, a capital letter stands for a level above 1 and a small one
    // for level 1. If a component is at 0, the active ones are listed: {1, 3, 0} gives "tM".
    // Otherwise the larger group is named and the exceptions follow, with "All" winning a tie: {1,
    // 3} gives "All, t", but {1, 3, 1} has two at level 1 and gives "all, M".
    OpenTrace("act", 1);
    // A negative level shows by its stored character but counts neither as
    // level 1 nor as above it.
    const ActRow rows[] = {
        {{1, 3}, "All, t"},        {{3, 3}, "All"},          {{0, 3}, "M"},
        {{1, 1}, "all"},           {{0, 0}, ""},             {{1, 3, 1}, "all, M"},
        {{3, 3, 1}, "All, x"},     {{1, 3, 0}, "tM"},        {{1, INT_MAX}, "All, t"},
        {{-1, 3}, "All, "},        {{-1, 1}, "all, "},       {{-1, 0}, "T"},
        {{-1, -7}, "All, "},       {{1, 3, -2}, "All, t"},   {{1, 1, -2}, "all, "},
        {{3, 3, -1}, "All, "},     {{0, INT_MIN}, "M"},      {{INT_MIN, INT_MAX, 1}, "All, x"},
        {{1, 1, -1, 3}, "all, Y"},
    };
    // The fourth id is used by the last row alone.
    const char ids[] = "tmxy";
    for (const ActRow& r : rows) {
        // Going back to the first number discards the components of the previous row.
        next_free_comp = 1;
        std::string shown;
        for (std::size_t i = 0; i < r.levels.size(); ++i) {
            FILE* h = nullptr;
            ASSERT_EQ(0, CTrcNewComp(ids[i], &h, nullptr));
            Adm(h)->level = r.levels[i];
            shown += std::to_string(r.levels[i]) + " ";
        }
        char buf[2010];
        EXPECT_STREQ(r.text, CTrcActComps(buf, sizeof buf)) << shown;
    }
    // A buffer of 2000 is refused however short the text would be, and the refusal is a string,
    // not a null pointer.
    char small[2000];
    EXPECT_STREQ("illegal parameter", CTrcActComps(small, 2000));
}

TEST_F(CTrcFiles, NoComponentsReadsAll)
{
    OpenTrace("none", 1);
    char buf[2010];
    EXPECT_STREQ("all", CTrcActComps(buf, sizeof buf));
}

// The steps build on each other: every call starts from the levels the one before it left.
TEST_F(CTrcFiles, SwitchSetsLevelsByTheComponentString)
{
    std::string path = OpenTrace("switch", 1);
    FILE *t, *m;
    CTrcNewComp('t', &t, nullptr);
    CTrcNewComp('m', &m, nullptr);
    QOR_CHAR* last = nullptr;
    QOR_INT last_level = -9;

    char all[] = "All";
    // The refused call changes no level but still reports the components and the level that were
    // active.
    EXPECT_EQ(-1, CTrcSwitch(all, 1, 2, &last, &last_level));
    EXPECT_EQ(1, Adm(t)->level);
    EXPECT_EQ(3, Adm(m)->level);
    EXPECT_STREQ("All, t", last);
    EXPECT_EQ(1, last_level);

    Adm(t)->level = 0;
    char allT[] = "AllT";
    // Components get the second argument and ct_level the third. Null is accepted for both output
    // pointers.
    EXPECT_EQ(0, CTrcSwitch(allT, 3, 2, nullptr, nullptr));
    EXPECT_EQ(3, Adm(t)->level);
    EXPECT_EQ(3, Adm(m)->level);
    EXPECT_EQ(2, ct_level);

    char lower_t[] = "t";
    // A third argument of -1 leaves ct_level as it is. The small letter takes 't' down to 0 and
    // does not touch 'm'.
    EXPECT_EQ(0, CTrcSwitch(lower_t, 2, -1, nullptr, nullptr));
    EXPECT_EQ(0, Adm(t)->level);
    EXPECT_EQ(3, Adm(m)->level);
    EXPECT_EQ(2, ct_level);

    char upper_t[] = "T";
    // With 0x80 added, 'm', which the string does not name, falls from 3 to 0, while 't' rises to
    // 2.
    EXPECT_EQ(0, CTrcSwitch(upper_t, 0x80 | 3, 2, nullptr, nullptr));
    EXPECT_EQ(2, Adm(t)->level);
    EXPECT_EQ(0, Adm(m)->level);
    EXPECT_EQ(2, ct_level);   // the highest component level

    EXPECT_NE(std::string::npos,
              ReadFile(path).find("*\n*  ACTIVE TRACE LEVEL           2\n"
                                  "*  ACTIVE TRACE COMPONENTS      T\n*\n"));
    // Without a process stream, both switching and printing fail.
    CTrcFileClose(ctrc_fp);
    EXPECT_EQ(-1, CTrcSwitch(upper_t, 3, 2, nullptr, nullptr));
    EXPECT_EQ(-1, CTrcPrintAct());
}

TEST_F(CTrcFiles, LevelHooksSeeTheSmallerOfBothLevels)
{
    OpenTrace("hooks", 1);
    // Static because a lambda used as a hook cannot capture; a static outlives the test, so it is
    // emptied first.
    static std::vector<int> seen;
    seen.clear();
    FILE* t;
    CTrcNewComp('t', &t, [](int level) { seen.push_back(level); });
    // Registering a component calls its hook once, here with min(1, 1) = 1.
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(1, seen[0]);
    ct_level = 5;
    Adm(t)->level = 3;
    // Writing the levels directly runs no hook, so it is called by hand: min(5, 3) = 3 now and
    // min(2, 3) = 2 below. A null argument still reaches the hook of 't'.
    CTrcCallHook(nullptr);
    EXPECT_EQ(3, seen.back());
    ct_level = 2;
    CTrcCallHook(Adm(t));
    EXPECT_EQ(2, seen.back());
}

TEST_F(CTrcFiles, ComponentsAfterTheLastAreRefused)
{
    OpenTrace("last", 1);
    // b starts as stdout to show that the refused call overwrites the handle with null.
    FILE *a = nullptr, *b = stdout;
    EXPECT_EQ(0, CTrcLastComp('a', &a, nullptr));
    EXPECT_NE(nullptr, a);
    EXPECT_EQ(-1, CTrcNewComp('b', &b, nullptr));
    EXPECT_EQ(nullptr, b);
}

TEST_F(CTrcFiles, ComponentLimitAndMissingTraceFile)
{
    // Three refusals give three messages. The third comes from CTrcThrOpen, which takes a
    // component number as well and fails at the same limit, but returns null where CTrcNewComp
    // hands out standard error. Number 1999 is the last one that works.
    StderrRun run = RunCapturingStderr([this] {
        FILE* h = nullptr;
        if (CTrcNewComp('a', &h, nullptr) != -1 || h != stderr)
            return 1;
        OpenTrace("limit", 1);
        next_free_comp = 2000;
        if (CTrcNewComp('a', &h, nullptr) != -1 || h != stderr)
            return 2;
        if (CTrcThrOpen(Path("thr").c_str(), 1, 2) != nullptr)
            return 3;
        next_free_comp = 1999;
        if (CTrcNewComp('a', &h, nullptr) != 0)
            return 4;
        return 0;
    });
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("*** ERROR => CTrcNewComp: not initialized\n"
              "*** ERROR => CTrcNewComp: too many comps\n"
              "*** ERROR => CTrcNewComp: too many comps\n",
              run.err);
}

// A component's text continues its own open line without a new prefix, so "abc" and "def" join.
// When another component writes while a line is open, that line is ended first, and each line of
// the new text gets its own prefix. The component's level decides here: at 2 the text is written
// although the process is at level 1.
TEST_F(CTrcFiles, ComponentLinesCarryPrefixIndentAndContinuation)
{
    std::string path = OpenTrace("lines", 1);
    FILE *x, *y;
    CTrcNewComp('x', &x, nullptr);
    CTrcNewComp('y', &y, nullptr);
    Adm(x)->level = 2;
    Adm(y)->level = 2;
    CTrcSetHdlIndent(x, 2);
    // Remembers the size of the header so that only the lines written below are compared.
    const std::size_t start = ReadFile(path).size();
    DpTrcNoTiNoThr(x, "abc");
    DpTrcNoTiNoThr(x, "def\n");
    DpTrcNoTiNoThr(x, "open");
    DpTrcNoTiNoThr(y, "y1\ny2\n");
    // Each indent step is two spaces, so indent 2 gave four. Indent 20 would give 40 and is held
    // at 31.
    CTrcSetHdlIndent(x, 20);
    DpTrcNoTiNoThr(x, "deep\n");
    Adm(y)->level = 1;
    DpTrcNoTiNoThr(y, "not written\n");
    EXPECT_EQ("X      abcdef\n"
              "X      open\n"
              "Y  y1\n"
              "Y  y2\n"
              "X  " + std::string(31, ' ') + "deep\n",
              ReadFile(path).substr(start));
}

TEST_F(CTrcFiles, IndentationChangesStayAtZeroOrAbove)
{
    OpenTrace("indent", 1);
    FILE *a, *b;
    CTrcNewComp('a', &a, nullptr);
    CTrcNewComp('b', &b, nullptr);
    CTrcSetGlobalIndent(3);
    CTrcChangeHdlIndent(a, -1);
    EXPECT_EQ(2, Adm(a)->indent);
    EXPECT_EQ(3, Adm(b)->indent);
    // Changes apply to each component's own value: a goes from 2 and b from 3, and both stop at 0
    // instead of turning negative.
    CTrcChangeGlobalIndent(-10);
    EXPECT_EQ(0, Adm(a)->indent);
    CTrcSetGlobalIndent(-4);
    EXPECT_EQ(0, Adm(b)->indent);
    CTrcSetHdlIndent(stdout, 5);   // not a component: ignored
}

TEST_F(CTrcFiles, ParametersOfComponentsAndTheProcessStream)
{
    std::string path = OpenTrace("params", 1);
    FILE* t;
    CTrcNewComp('t', &t, nullptr);
    int level = -1;
    // When setting, the level itself travels in the pointer argument; when reading, the argument
    // is the address to store it at.
    EXPECT_EQ(0, CTrcSetParam(t, CTP_LEVEL, reinterpret_cast<void*>(4)));
    EXPECT_EQ(4, Adm(t)->level);
    EXPECT_EQ(0, CTrcGetParam(t, CTP_LEVEL, &level));
    EXPECT_EQ(1, level);   // the smaller of ct_level and the component's
    EXPECT_EQ(0, CTrcSetParam(ctrc_fp, CTP_LEVEL, reinterpret_cast<void*>(3)));
    EXPECT_EQ(3, ct_level);
    // Reading accepts a stream that is no component and gives the process level; setting, tried
    // below, refuses it.
    EXPECT_EQ(0, CTrcGetParam(stdout, CTP_LEVEL, &level));
    EXPECT_EQ(3, level);

    EXPECT_EQ(-1, CTrcSetParam(stdout, CTP_LEVEL, nullptr));
    EXPECT_EQ(-1, CTrcSetParam(ctrc_fp, CTP_FILEP, nullptr));
    CTrcSaveLocation("x.c", 1);
    EXPECT_EQ(-1, CTrcSetParam(ctrc_fp, CTP_HOOKFUNC, nullptr));
    EXPECT_EQ(-1, CTrcSetParam(t, static_cast<CTRC_PAR>(7), nullptr));

    static int hooked;
    hooked = -1;
    CTRC_LEVEL_HOOK hook = [](int l) { hooked = l; };
    EXPECT_EQ(0, CTrcSetParam(t, CTP_HOOKFUNC, reinterpret_cast<void*>(hook)));
    // Setting a hook calls it at once with the smaller level, min(3, 4) = 3.
    EXPECT_EQ(3, hooked);
    CTRC_LEVEL_HOOK got = nullptr;
    EXPECT_EQ(0, CTrcGetParam(t, CTP_HOOKFUNC, &got));
    EXPECT_EQ(hook, got);
    EXPECT_EQ(-1, CTrcGetParam(ctrc_fp, CTP_HOOKFUNC, &got));
    FILE* fp = nullptr;
    EXPECT_EQ(0, CTrcGetParam(t, CTP_FILEP, &fp));
    // A component has no stream of its own and reports the process stream.
    EXPECT_EQ(ctrc_fp, fp);

    std::string text = ReadFile(path);
    EXPECT_NE(std::string::npos, text.find("T  *\nT  * SWITCH TRC-LEVEL to 4\nT  *\n"));
    EXPECT_NE(std::string::npos, text.find("\n*\n* SWITCH TRC-LEVEL to 3\n*\n"));
    EXPECT_NE(std::string::npos, text.find("CTrcSetParam: cannot set the filepointer.\n"));
    // The bracketed file names and numbers are compared as text, so a message that reports another
    // number fails the test.
    EXPECT_NE(std::string::npos,
              text.find("*** ERROR => CTrcSetParam: Wrong handle [ctrcfile.cpp 102]\n"));
    EXPECT_NE(std::string::npos, text.find("*** ERROR => CTrcGetParam: Wrong handle for "
                                           "CTP_HOOKFUNC [ctrcfile.cpp 103]\n"));
}

TEST_F(CTrcFiles, ThreadTraceFileTakesTheComponentLines)
{
    std::string main_path = OpenTrace("proc", 2);
    std::string thr_path = Path("thread");
    FILE* h = CTrcThrOpen(thr_path.c_str(), 1, 3);
    ASSERT_NE(nullptr, h);
    // A compid of 0 marks a handle that is no lettered component.
    EXPECT_EQ(0, Adm(h)->compid);
    // INT_MAX is what a thread file reports until a level is set for it, whatever level it was
    // opened with.
    EXPECT_EQ(INT_MAX, CTrcThrGetTraceLevel(h));
    EXPECT_EQ(0, CTrcThrSetTraceLevel(h, 2));
    EXPECT_EQ(2, CTrcThrGetTraceLevel(h));
    FILE* fp = nullptr;
    CTrcGetParam(h, CTP_FILEP, &fp);
    EXPECT_NE(ctrc_fp, fp);
    DpTrcNoTiNoThr(h, "private\n");
    EXPECT_EQ(0, CTrcThrClose(h));
    // A handle already closed and a stream that never was one are both refused, each with a
    // message of its own in the process trace.
    EXPECT_EQ(-1, CTrcThrClose(h));
    EXPECT_EQ(-1, CTrcThrClose(stdout));
    CTrcThrResetTrace();
    EXPECT_NE(std::string::npos, ReadFile(thr_path).find("private\n"));
    std::string main_text = ReadFile(main_path);
    EXPECT_EQ(std::string::npos, main_text.find("private"));
    EXPECT_NE(std::string::npos, main_text.find("CTrcThrClose: illegal handle\n"));
    EXPECT_NE(std::string::npos, main_text.find("CTrcThrClose: wrong handle\n"));
    EXPECT_EQ(-1, CTrcThrGetTraceLevel(stdout));
    EXPECT_EQ(-1, CTrcThrSetTraceLevel(stdout, 1));
}

TEST_F(CTrcFiles, ThreadTraceBelowTheEntryLevelWritesNothing)
{
    OpenTrace("proc", 2);
    std::string thr_path = Path("quiet");
    // Level 1 is too low for this text, even though the process itself is at 2.
    FILE* h = CTrcThrOpen(thr_path.c_str(), 1, 1);
    ASSERT_NE(nullptr, h);
    DpTrcNoTiNoThr(h, "hidden\n");
    EXPECT_EQ(0, CTrcThrClose(h));
    EXPECT_EQ(std::string::npos, ReadFile(thr_path).find("hidden"));
}

TEST_F(CTrcFiles, HandleOfAnEndedThreadNoLongerReachesItsRecord)
{
    std::string main_path = OpenTrace("proc", 2);
    std::string thr_path = Path("ended");
    FILE* h = nullptr;
    // The join makes h safe to read and guarantees that the thread's exit work is done. The record
    // behind the handle remains readable, but its thr_adm is null, so closing fails as for a
    // closed handle.
    std::thread([&] { h = CTrcThrOpen(thr_path.c_str(), 1, 3); }).join();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(nullptr, Adm(h)->thr_adm);
    EXPECT_EQ(-1, CTrcThrClose(h));
    EXPECT_NE(std::string::npos, ReadFile(main_path).find("CTrcThrClose: illegal handle\n"));
}

TEST_F(CTrcFiles, TruncateEmptiesTheFile)
{
    std::string path = OpenTrace("trunc", 2);
    EXPECT_EQ(0, CTrcFileTrunc(ctrc_fp));
    DpTrcNoTiNoThr(ctrc_fp, "new\n");
    // The header is gone and the new text starts at offset 0, so the write position was reset
    // along with the size.
    EXPECT_EQ("new\n", ReadFile(path));
    EXPECT_EQ(0, CTrcFileTrunc(nullptr));   // standard error stays
}

struct LoggingRow {
    const char* value;
    int rc;
    int active;
    unsigned long size;
    int global;
};

TEST(CTrcLogging, SettingsParseIntoSizeAndReset)
{
    // A 9 marks a field the call must leave alone: a refused setting changes nothing, and OFF does
    // not touch global_reset. K and M are powers of 1024, so 10 M is 10 * 1048576 = 10485760, and
    // 5000 M is 5242880000, above the 32-bit maximum of 4294967295. Case does not matter, blanks
    // separate as commas do, and text after the known parts is ignored.
    const LoggingRow rows[] = {
        {"on, 10 m", 0, 1, 10485760ul, 0},
        {"ON,10K,GLOBAL=ON", 0, 1, 10240ul, 1},
        {"ON, 10 G", -1, 9, 0, 9},
        {"OFF", 0, 0, 0, 9},
        {"ONE", -1, 9, 0, 9},
        {"ON", -1, 9, 0, 9},
        {"ON, M", -1, 9, 0, 9},
        {"ON, 10", -1, 9, 0, 9},
        {"ON 3 MB global=on extra", 0, 1, 3145728ul, 1},
        {"ON, 10 M, GLOBAL=OFF", 0, 1, 10485760ul, 0},
        {"ON, 5000 M", -1, 9, 0, 9},   // would wrap a 32-bit size
        {"", -1, 9, 0, 9},
    };
    for (const LoggingRow& r : rows) {
        ctrc_logging_info info = {9, 0, 9};
        EXPECT_EQ(r.rc, CTrcGetLoggingInfo(r.value, &info)) << r.value;
        EXPECT_EQ(r.active, info.active) << r.value;
        EXPECT_EQ(r.size, info.max_filesize) << r.value;
        EXPECT_EQ(r.global, info.global_reset) << r.value;
    }
    // Null for the result is allowed and still returns the verdict on the string.
    EXPECT_EQ(0, CTrcGetLoggingInfo("on, 1 k", nullptr));
}

TEST_F(CTrcFiles, ProgramHeaderLines)
{
    std::string path = OpenTrace("hdr", 2);
    FILE* m;
    CTrcNewComp('m', &m, nullptr);
    const std::size_t start = ReadFile(path).size();
    EXPECT_EQ(0, CTrcPrintPgmHeaderExt2(m, 7, 1, 2, 3, "S1", "ABC", "prof"));
    EXPECT_EQ(0, CTrcPrintPgmHeader(ctrc_fp, 7, 1, 2, 3));
    const std::string pid = std::to_string(getpid());
    // The four numbers appear as relno, patchlevel, patchno and intno, in argument order. The
    // short form leaves out sysno, sid and profile, and both end with an empty line. Only the pid
    // is computed; the systemid and make lines are fixed text and tie the test to that platform
    // and build.
    EXPECT_EQ("M sysno      S1\nM sid        ABC\nM systemid   387 (Intel x86 with Linux)\n"
              "M relno      7\nM patchlevel 1\nM patchno    2\nM intno      3\n"
              "M make       multithreaded, ASCII, optimized\nM profile    prof\n"
              "M pid        " + pid + "\nM \n"
              "systemid   387 (Intel x86 with Linux)\nrelno      7\npatchlevel 1\n"
              "patchno    2\nintno      3\nmake       multithreaded, ASCII, optimized\n"
              "pid        " + pid + "\n\n",
              ReadFile(path).substr(start));
    FILE* t;
    CTrcNewComp('t', &t, nullptr);
    EXPECT_EQ(-1, CTrcPrintPgmHeaderExt(t, 1, 1, 1, 1, "x", "y"));
}

}  // namespace
