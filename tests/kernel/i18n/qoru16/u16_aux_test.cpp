/*
 * Checks the trace and error reports of the 16-bit text layer by catching what they send to the
 * trace sink. The fixture points the global sink at a function that appends to g_sunk, one element
 * for a sink call, and a test then compares the number and text of the elements. Level, sink and
 * command line are global state, so the fixture saves or clears them around a test. Tests that
 * provoke several reports empty g_sunk in between, or the counts would add up.
 */
#include "kernel/i18n/qoru16/u16_aux.h"

#include "u16_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> g_sunk;

void captureSink(const char* buffer, int n)
{
    // The length decides how much is kept, so the tests see exactly what the sink was told to
    // write.
    g_sunk.emplace_back(buffer, static_cast<std::size_t>(n));
}

// Closes a message whose last argument to u16_traceMsg is 1. It has 50 characters, 51 with the
// newline before it.
const std::string kMarker = "--- Unicode interface ------ End of message ------";

// Every test runs with the capturing sink and restores the settings after.
class U16Diag : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLevel_ = u16_trace_level;
        savedFunc_ = u16_trace_func;
        savedTraced_ = u16_cmdline_traced;
        u16_trace_func = captureSink;
        // Marks the command line as already shown; otherwise the first message of a test would
        // carry it and its body would not match.
        u16_cmdline_traced = 1;
        g_sunk.clear();
    }
    void TearDown() override
    {
        u16_trace_level = savedLevel_;
        u16_trace_func = savedFunc_;
        u16_cmdline_traced = savedTraced_;
        // The text of the command line is emptied, not put back, as SetUp does not save it.
        u16_set_cmdline("");
    }
    // The text of a message after its header line.
    static std::string body(const std::string& msg)
    {
        // The header ends at the first newline, so later newlines stay part of the body.
        const std::size_t nl = msg.find('\n');
        return nl == std::string::npos ? std::string() : msg.substr(nl + 1);
    }

private:
    NlsuiTraceLevel savedLevel_;
    TRACE_FUNC_T savedFunc_;
    int savedTraced_;
};

TEST_F(U16Diag, StandardErrorSinkAddsANewline)
{
    testing::internal::CaptureStderr();
    // The length 2 wins over the terminator: the c is dropped and the newline follows the b.
    u16_trace_to_stderr("abc", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ab\n");
}

TEST_F(U16Diag, HeaderNamesFileLinePidAndTime)
{
    u16_traceMsg("hello", "dir/file.cpp", 42, 0);
    ASSERT_EQ(g_sunk.size(), 1u);
    const std::regex header("--- Unicode interface \\[dir/file\\.cpp line 42\\] pid = " +
                            std::to_string(getpid()) + " time = [0-9]+:\nhello");
    // The whole message has to match, which also proves that no end marker follows when the last
    // argument is 0.
    EXPECT_TRUE(std::regex_match(g_sunk[0], header)) << g_sunk[0];

    g_sunk.clear();
    u16_traceMsg("m", std::string(70, 'f').c_str(), 1, 1);
    ASSERT_EQ(g_sunk.size(), 1u);
    // The closing text right after the 60th f shows that a file name of 70 characters keeps its
    // first 60.
    EXPECT_NE(g_sunk[0].find("[" + std::string(60, 'f') + " line 1]"), std::string::npos);
    EXPECT_EQ(body(g_sunk[0]), "m\n" + kMarker);
}

TEST_F(U16Diag, LongMessageIsCutToTheBuffer)
{
    const std::string longMsg(2000, 'x');
    u16_traceMsg(longMsg.c_str(), "f", 1, 0);
    u16_traceMsg(longMsg.c_str(), "f", 1, 1);
    ASSERT_EQ(g_sunk.size(), 2u);
    EXPECT_EQ(g_sunk[0].size(), 1021u);
    // The text is cut earlier when a marker follows, so that the marker stays whole: 969
    // characters, then newline and marker, 1020 in all against 1021 without it.
    EXPECT_EQ(g_sunk[1].size(), 969u + 51u);
    EXPECT_EQ(g_sunk[1].substr(g_sunk[1].size() - 51), "\n" + kMarker);
}

TEST_F(U16Diag, OnlyTheFirstMessageShowsTheCommandLine)
{
    // Zero arms the command line again, since SetUp has switched it off. The first message then
    // uses it up, and the second has only its own text.
    u16_cmdline_traced = 0;
    u16_set_cmdline("prog -x");
    u16_traceMsg("one", "f", 1, 0);
    u16_traceMsg("two", "f", 1, 0);
    ASSERT_EQ(g_sunk.size(), 2u);
    EXPECT_EQ(body(g_sunk[0]), "Cmdline : prog -x\n\none");
    EXPECT_EQ(body(g_sunk[1]), "two");

    g_sunk.clear();
    u16_cmdline_traced = 0;
    u16_set_cmdline("");
    u16_traceMsg("one", "f", 1, 0);
    EXPECT_EQ(body(g_sunk.at(0)), "Cmdline : \n\none");
}

TEST_F(U16Diag, CommandLineKeepsAtMost256Characters)
{
    // The 300 characters are cut to 256, and a terminator still follows them, as the comparison
    // reads up to it.
    u16_set_cmdline(std::string(300, 'c').c_str());
    EXPECT_EQ(std::string(u16_cmdline), std::string(256, 'c'));
}

TEST_F(U16Diag, SetTraceNotices)
{
    struct Row {
        NlsuiTraceLevel from, to;
        const char* notice; // null: nothing traced
    };
    // Going to none is silent from low and medium but announced from high. A value outside the
    // named levels is stored as it is and announced with an empty name.
    const Row rows[] = {
        {medium, none, nullptr},
        {low, none, nullptr},
        {medium, high, "U16 trace level set to high"},
        {high, none, "U16 trace level set to none"},
        {none, low, "U16 trace level set to low"},
        {none, medium, "U16 trace level set to medium"},
        {medium, static_cast<NlsuiTraceLevel>(7), "U16 trace level set to "},
    };
    for (const Row& r : rows) {
        g_sunk.clear();
        u16_trace_level = r.from;
        // A null function keeps the current sink, which is why the notice still arrives in g_sunk.
        u16_set_trace(nullptr, r.to);
        EXPECT_EQ(u16_trace_level, r.to);
        if (r.notice == nullptr) {
            EXPECT_TRUE(g_sunk.empty()) << r.from << "->" << r.to;
            continue;
        }
        ASSERT_EQ(g_sunk.size(), 1u) << r.from << "->" << r.to;
        // The header carries the source position of the notice, so the number here must match the
        // line that the notice reports.
        EXPECT_NE(g_sunk[0].find("u16_aux.cpp line 113]"), std::string::npos);
        EXPECT_EQ(body(g_sunk[0]), std::string(r.notice) + "\n" + kMarker);
    }
}

TEST_F(U16Diag, SetTraceSwitchesTheSinkBeforeTheNotice)
{
    // With the standard error sink in place first, the notice can reach g_sunk only if the new
    // sink is set before it is sent.
    u16_trace_func = u16_trace_to_stderr;
    u16_trace_level = medium;
    u16_set_trace(captureSink, high);
    ASSERT_EQ(g_sunk.size(), 1u);
    EXPECT_EQ(u16_trace_func, &captureSink);
}

TEST_F(U16Diag, RawDumpLines)
{
    // The 17 bytes are one more than a line holds, so the last one shows the padding: 16 places of
    // three columns make 48, of which " 7e" takes 3 and spaces 45. In the text column a space
    // prints as a dot, which keeps it apart from the padding.
    const std::string bytes("Hello, World!\x00\x7f\x80~", 17);
    u16_rawDump(reinterpret_cast<const QOR_RAW*>(bytes.data()), 17);
    ASSERT_EQ(g_sunk.size(), 2u);
    EXPECT_EQ(g_sunk[0], " 48 65 6c 6c 6f 2c 20 57 6f 72 6c 64 21 00 7f 80 |Hello,.World!...|");
    EXPECT_EQ(g_sunk[1], " 7e" + std::string(45, ' ') + " |~" + std::string(15, ' ') + "|");

    g_sunk.clear();
    u16_rawDump(reinterpret_cast<const QOR_RAW*>(bytes.data()), 0);
    EXPECT_TRUE(g_sunk.empty());
}

TEST_F(U16Diag, CharDumpLines)
{
    // A line holds 8 units of five columns, so the ninth leaves 40 - 5 = 35 columns to fill.
    // Unlike in the byte dump, a space and 0x7F appear as themselves, while 0x1F and units from
    // 0x80 up become dots.
    const CHAR_T units[9] = {0x41, 0x20, 0x7F, 0x80, 0x20AC, 0x1F, 0x7E, 0x61, 0xFFFF};
    u16_charDump(units, 9);
    ASSERT_EQ(g_sunk.size(), 2u);
    EXPECT_EQ(g_sunk[0], " 0041 0020 007f 0080 20ac 001f 007e 0061  |A \x7f...~a|");
    EXPECT_EQ(g_sunk[1], " ffff" + std::string(35, ' ') + "  |." + std::string(7, ' ') + "|");
}

TEST_F(U16Diag, RawStrDumpShowsAtMost80Bytes)
{
    const std::string text(100, 'z');
    u16_rawStrDump(reinterpret_cast<const QOR_RAW*>(text.c_str()));
    // Of the 100 bytes 80 are shown, at 16 to a line.
    EXPECT_EQ(g_sunk.size(), 5u);
    g_sunk.clear();
    u16_rawStrDump(reinterpret_cast<const QOR_RAW*>("ab"));
    ASSERT_EQ(g_sunk.size(), 1u);
    EXPECT_EQ(g_sunk[0].substr(0, 7), " 61 62 ");
}

TEST_F(U16Diag, RawAndCharDumpShowsTheRecordAndTheLast80Units)
{
    // The first byte is the count of the bytes that follow, so 0x55 lies outside the record and
    // must not be dumped.
    const QOR_RAW record[] = {2, 0xC3, 0x28, 0x55};
    Units many(100, u'q');
    many[20] = u'Q';
    u16_rawAndCharDump(record, many.data(), many.data() + 100);
    // One line for the record, one caption, and 80 units at 8 to a line. The third argument points
    // past the last unit, so the dump covers units 20 to 99.
    ASSERT_EQ(g_sunk.size(), 1u + 1u + 10u);
    EXPECT_EQ(g_sunk[0].substr(0, 7), " c3 28 ");
    // The 16 hex places take 48 columns and a space follows, so the text column starts at 49.
    EXPECT_EQ(g_sunk[0].substr(49), "|.(" + std::string(14, ' ') + "|");
    EXPECT_EQ(g_sunk[1], "Characters previously read:");
    EXPECT_EQ(g_sunk[2].substr(0, 5), " 0051"); // unit 20 is the first of the last 80
}

TEST_F(U16Diag, FileDumpOnlyWhenTheVariableAsksForIt)
{
    struct Row {
        const char* value; // null: unset
        bool dumps;
    };
    // Only an unset or empty variable and exactly "0" turn the dump off; "00" is not read as a
    // number and turns it on.
    const Row rows[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"00", true}};
    for (const Row& r : rows) {
        if (r.value == nullptr)
            unsetenv("NLSUI_FILE_TRACE");
        else
            setenv("NLSUI_FILE_TRACE", r.value, 1);
        FILE* f = std::tmpfile();
        std::fputs(std::string(100, 'a').c_str(), f);
        // Writing left the position at 100; the dump reads from the current position, so it must
        // go back to the start.
        std::rewind(f);
        g_sunk.clear();
        u16_rawFileDumpOpt(f);
        EXPECT_EQ(g_sunk.size(), r.dumps ? 5u : 0u) << (r.value ? r.value : "(unset)");
        // A dump leaves the file where its reading stopped, at 80 of the 100 bytes; without one
        // the position does not move.
        EXPECT_EQ(std::ftell(f), r.dumps ? 80 : 0);
        std::fclose(f);
    }
    unsetenv("NLSUI_FILE_TRACE");
}

TEST_F(U16Diag, AlignCheckReportsOddAddressesOnly)
{
    // The alignment makes buf even and buf + 1 odd for certain. The x only fills the even place,
    // so the reported text starts at a.
    alignas(4) char buf[64] = "xabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    EXPECT_EQ(dbgAlignCheckStringU16(buf), reinterpret_cast<CHAR_T*>(buf));
    EXPECT_TRUE(g_sunk.empty());
    EXPECT_EQ(dbgAlignCheckStringU16(buf + 1), reinterpret_cast<CHAR_T*>(buf + 1));
    ASSERT_EQ(g_sunk.size(), 1u);
    EXPECT_NE(g_sunk[0].find("[<unknown> line 0]"), std::string::npos);
    // The text is shown as bytes and cut to 40 of its 46 characters: 26 letters, 10 digits and
    // ABCD.
    EXPECT_EQ(body(g_sunk[0]),
              "dbgAlignCheckStringU16(): ERROR: The following string is unaligned:\n"
              "abcdefghijklmnopqrstuvwxyz0123456789ABCD\n" + kMarker);
}

// Each fixed report with the lowest level at which it traces (none: always).
struct Report {
    const char* name;
    NlsuiTraceLevel minLevel;
    std::function<void()> call;
};

TEST_F(U16Diag, ReportsTraceOnlyAtTheirLevel)
{
    // Static, so that the lambdas below can use them without a capture.
    static const Units fmt = units(u"y");
    static char func[] = "f";
    const Report reports[] = {
        {"unknownFormatStr", medium, [] { u16_unknownFormatStr(fmt.data(), 'y', "f", 1); }},
        {"array_short", low, [] { u16_array_short("MAX", "fn", "arr", "f", 1); }},
        {"malloc_error", low, [] { u16_malloc_error("fn", "f", 1); }},
        {"utf8conv_error", low, [] { u16_utf8conv_error(nullptr, "\xff", 0, "f", 1, func); }},
        {"internalErrorMsg", low, [] { u16_internalErrorMsg("f", 1); }},
        {"traceFopen", none, [] { u16_traceFopen("/p", 3, "fopenU16", "f", 1); }},
    };
    for (const Report& r : reports) {
        for (NlsuiTraceLevel level : {none, low, medium, high}) {
            g_sunk.clear();
            u16_trace_level = level;
            // u16_malloc_error writes to standard error as well; the capture keeps that out of the
            // test output, and its text is dropped.
            testing::internal::CaptureStderr();
            r.call();
            testing::internal::GetCapturedStderr();
            // Relies on the levels being ordered from none up to high.
            EXPECT_EQ(!g_sunk.empty(), level >= r.minLevel) << r.name << " at " << level;
        }
    }
}

TEST_F(U16Diag, ReportTexts)
{
    u16_trace_level = high;
    // Units are printed by their low byte: 0x0141 gives 0x41, an A. In the next text 0x0100 gives
    // 0, which ends the output after the a.
    const Units fmt = units(u"y and \u0141more");
    u16_unknownFormatStr(fmt.data(), 'y', "src.cpp", 9);
    const Units stop = {u'a', 0x0100, u'b', 0};
    u16_unknownFormatStr(stop.data(), '!', "src.cpp", 9);
    u16_array_short("MAX_PATH_LN", "mkdirU16", "cpath", "src.cpp", 9);
    u16_internalErrorMsg("src.cpp", 9);
    // The function name is cut to 10 characters, and the file number is printed in hex, 31 as
    // 0x1f.
    u16_traceFopen("/tmp/x", 31, "nlsui_traceFopen", "src.cpp", 9);
    // The path has 1 + 19 + 1 + 79 = 100 characters. Its last 80, the second slash and the e's,
    // are kept behind three dots.
    const std::string longPath = "/" + std::string(19, 'd') + "/" + std::string(79, 'e');
    u16_traceFopen(longPath.c_str(), 0, "openU16", "src.cpp", 9);
    ASSERT_EQ(g_sunk.size(), 6u);
    EXPECT_EQ(body(g_sunk[0]), "Error in format string at or near 'y':\ny and Amore\n" + kMarker);
    EXPECT_EQ(body(g_sunk[1]), "Error in format string at or near '!':\na\n" + kMarker);
    EXPECT_EQ(body(g_sunk[2]),
              "Function mkdirU16 :\nArray cpath length MAX_PATH_LN is too small.\n" + kMarker);
    EXPECT_EQ(body(g_sunk[3]), "Internal error\n" + kMarker);
    EXPECT_EQ(body(g_sunk[4]), "nlsui_trac \"/tmp/x\" (fileno 0x1f)\n" + kMarker);
    EXPECT_EQ(body(g_sunk[5]), "openU16 \".../" + std::string(79, 'e') + "\" (fileno 0x0)\n" + kMarker);
}

TEST_F(U16Diag, UnknownFormatMessageIsCutAt127)
{
    u16_trace_level = medium;
    const Units fmt(200, u'k');
    Units terminated = fmt;
    terminated.push_back(0);
    u16_unknownFormatStr(terminated.data(), 'k', "f", 1);
    ASSERT_EQ(g_sunk.size(), 1u);
    const std::string b = body(g_sunk[0]);
    // The limit covers the introduction too: its 39 characters with the newline leave room for 88
    // of the 200 k's. Newline and marker are added after the cut.
    EXPECT_EQ(b.size(), 127u + 1u + kMarker.size());
}

TEST_F(U16Diag, ArrayShortCutsItsNames)
{
    u16_trace_level = low;
    u16_array_short(std::string(40, 'c').c_str(), std::string(70, 'f').c_str(),
                    std::string(40, 'a').c_str(), "f", 1);
    ASSERT_EQ(g_sunk.size(), 1u);
    // The function name is limited to 64 characters, the array and the constant to 32.
    EXPECT_EQ(body(g_sunk[0]), "Function " + std::string(64, 'f') + " :\nArray " + std::string(32, 'a') +
                                   " length " + std::string(32, 'c') + " is too small.\n" + kMarker);
}

TEST_F(U16Diag, MallocErrorAlwaysSetsEnomem)
{
    for (NlsuiTraceLevel level : {none, low}) {
        g_sunk.clear();
        u16_trace_level = level;
        // Cleared on both passes, so that the value left by the first cannot satisfy the second.
        errno = 0;
        testing::internal::CaptureStderr();
        u16_malloc_error(std::string(70, 'g').c_str(), "f", 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errno, ENOMEM);
        if (level == none) {
            EXPECT_EQ(err, "");
            EXPECT_TRUE(g_sunk.empty());
        } else {
            // The same text goes to standard error and to the sink, with the name cut to 64
            // characters.
            const std::string msg = std::string(64, 'g') + " : malloc : Out of memory.";
            EXPECT_EQ(err, msg + "\n");
            ASSERT_EQ(g_sunk.size(), 1u);
            EXPECT_EQ(body(g_sunk[0]), msg + "\n" + kMarker);
        }
    }
}

TEST_F(U16Diag, Utf8ErrorLocatesTheFaultyBytes)
{
    struct Row {
        std::string src;
        std::string fault; // the record's bytes, count first
        std::u16string decoded;
        bool where;
    };
    // The record ends early at a terminator, so the lone 0xE2 gives two bytes, 0xE2 and 0x00. A
    // four-byte lead such as 0xF0 is recorded alone. The last text is valid throughout, so no
    // fault is found, the count is 0 and the heading says so.
    const Row rows[] = {
        {"ab\xC3\x28z", std::string("\x02\xC3\x28", 3), u"ab", false},
        {"\xC3\xA9\xE2\x28\xA1", std::string("\x03\xE2\x28\xA1", 4), u"\u00e9", false},
        {"x\xE2", std::string("\x02\xE2\x00", 3), u"x", false},
        {"\xF0\x9F\x98\x80", std::string("\x01\xF0", 2), u"", false},
        {"\xE2\x82\xAC" "ok", std::string("\x00", 1), u"\u20acok", true},
    };
    char func[] = "Utf8sToU2s";
    u16_trace_level = low;
    for (const Row& r : rows) {
        g_sunk.clear();
        CHAR_T dest[16] = {};
        u16_utf8conv_error(dest, r.src.c_str(), 16, "conv.cpp", 5, func);
        ASSERT_GE(g_sunk.size(), 5u) << r.src;
        EXPECT_EQ(body(g_sunk[0]), std::string("Utf8sToU2s encountered invalid UTF-8") +
                                       (r.where ? " (but where?)" : ""));
        std::vector<std::string> expect;
        const std::string faultBytes = r.fault.substr(1);
        std::vector<std::string> saved;
        // The expected lines come from the dump functions, which also write to g_sunk. The real
        // messages are therefore moved aside first and moved back before the comparison.
        saved.swap(g_sunk);
        u16_rawDump(reinterpret_cast<const QOR_RAW*>(faultBytes.data()), static_cast<int>(faultBytes.size()));
        g_sunk.push_back("Characters previously read:");
        Units dec(r.decoded.begin(), r.decoded.end());
        u16_charDump(dec.data(), static_cast<int>(dec.size()));
        g_sunk.push_back("All bytes to process");
        u16_rawStrDump(reinterpret_cast<const QOR_RAW*>(r.src.c_str()));
        g_sunk.push_back(kMarker);
        expect.swap(g_sunk);
        g_sunk.swap(saved);
        // The heading was checked above, so the comparison starts at the second message.
        EXPECT_EQ(std::vector<std::string>(g_sunk.begin() + 1, g_sunk.end()), expect) << r.src;
        EXPECT_EQ(text(dest), r.decoded);
    }
}

TEST_F(U16Diag, Utf8ErrorStopsAtTheUnitLimit)
{
    char func[] = "f";
    u16_trace_level = low;
    CHAR_T dest[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    u16_utf8conv_error(dest, "abc\xFF", 2, "f", 1, func);
    ASSERT_FALSE(g_sunk.empty());
    // The limit of 2 units ends the search before it reaches 0xFF, so the place of the fault stays
    // unknown. Nothing is written after the b, not even a terminator.
    EXPECT_EQ(body(g_sunk[0]), "f encountered invalid UTF-8 (but where?)");
    EXPECT_EQ(dest[1], u'b');
    EXPECT_EQ(dest[2], 0x7777);
}

} // namespace
