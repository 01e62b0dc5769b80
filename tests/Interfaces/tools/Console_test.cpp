// Command-line grammar of the console: options, keywords with their minimum
// abbreviations, argument forms, and every syntax message.
#include "Interfaces/tools/Console.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/stderr_child.h"
#include "tool_testutil.h"

namespace {

using MERVAK::Console;
using tooltest::joined;

// INT_MIN cannot be mistaken for a real expectation, while -1 and -10 are used as such in the
// rows.
const int kAny = INT_MIN;  // field not checked

// Turns a list of words into the argc and argv a main function would get. The pointers lead into
// the object's own strings, so the words must not change after construction, and a copied Argv
// would still point at the strings of the original.
struct Argv {
    explicit Argv(const std::vector<std::string>& args) : words(args)
    {
        // The program name takes index 0, so the first word of a row is argv[1]. It has to go in
        // before the pointers are taken, because inserting moves the strings.
        words.insert(words.begin(), "mervak_cons");
        // By reference, as a pointer into a loop copy would dangle. An empty word works as well:
        // its first element is the terminator.
        for (std::string& w : words)
            ptrs.push_back(&w[0]);
        // Ends the array as the language promises for main; argc does not count this entry.
        ptrs.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
    char** argv() { return ptrs.data(); }

    std::vector<std::string> words;
    std::vector<char*> ptrs;
};

// One command line that must parse, with the fields it must leave behind. A row puts kAny in each
// field it makes no claim about.
struct ParseRow {
    std::vector<std::string> args;
    Console::Command command;
    int on;
    int size;
    int stop;
    int errorcode;
    int errorcount;
};

// Compares one field unless the row leaves it open. The field name and the command line go into
// the message, because the failing source line is the same for all rows.
void checkField(const char* name, int expected, int actual, const std::string& where)
{
    if (expected != kAny) {
        EXPECT_EQ(expected, actual) << name << " for " << where;
    }
}

// The accepted grammar: each row is parsed by a console of its own, must return 0 and must select
// the given command.
TEST(ConsoleParse, CommandsAndArguments)
{
    // The shortest forms tell neighbours apart: d is DEBUG but di is DISTRIBUTION, and sh, si, sq
    // and st need their second letter. Units count after CONFIG only: CONFIG TRACE PACKET 64K
    // gives 65536, TRACE PACKET 64K gives 64. PACKET ON brings the size 1000, and an unlimited
    // file size is -1. STOP accepts a bare O for ON, and an error code may have a tail, so 5x
    // reads as 5. Once -h is met, the unknown -x behind it is no longer reported.
    const ParseRow rows[] = {
        {{"c", "t", "sh", "on"}, Console::C_CONFIG_TRACE_SHORT, 1, kAny, kAny, kAny, kAny},
        {{"CONFIG", "TRACE", "SHORT", "OFF"}, Console::C_CONFIG_TRACE_SHORT, 0, kAny, kAny, kAny, kAny},
        {{"config", "Trace", "dEbUg", "oN"}, Console::C_CONFIG_TRACE_LONG, 1, kAny, kAny, kAny, kAny},
        {{"c", "t", "d", "of"}, Console::C_CONFIG_TRACE_LONG, 0, kAny, kAny, kAny, kAny},
        {{"c", "t", "sq", "on"}, Console::C_CONFIG_TRACE_SQL, 1, kAny, kAny, kAny, kAny},
        {{"c", "t", "di", "on"}, Console::C_CONFIG_TRACE_DISTRIBUTION, 1, kAny, kAny, kAny, kAny},
        {{"c", "t", "t", "on"}, Console::C_CONFIG_TRACE_TIMESTAMP, 1, kAny, kAny, kAny, kAny},
        {{"c", "t", "co", "off"}, Console::C_CONFIG_TRACE_COMPRESS, 0, kAny, kAny, kAny, kAny},
        {{"c", "t", "ap", "on"}, Console::C_CONFIG_TRACE_API, 1, kAny, kAny, kAny, kAny},
        {{"c", "t", "pa", "on"}, Console::C_CONFIG_TRACE_PACKET, 1, 1000, kAny, kAny, kAny},
        {{"c", "t", "pa", "64K"}, Console::C_CONFIG_TRACE_PACKET, 1, 65536, kAny, kAny, kAny},
        {{"c", "t", "pa", "0x10"}, Console::C_CONFIG_TRACE_PACKET, 1, 16, kAny, kAny, kAny},
        {{"c", "t", "si", "8192"}, Console::C_CONFIG_TRACE_SIZE, kAny, 8192, kAny, kAny, kAny},
        {{"c", "t", "si", "8k"}, Console::C_CONFIG_TRACE_SIZE, kAny, 8192, kAny, kAny, kAny},
        {{"c", "t", "si", "1 m"}, Console::C_CONFIG_TRACE_SIZE, kAny, 1048576, kAny, kAny, kAny},
        {{"c", "t", "si", "u"}, Console::C_CONFIG_TRACE_SIZE, kAny, -1, kAny, kAny, kAny},
        {{"c", "t", "si", "UNLIMITED"}, Console::C_CONFIG_TRACE_SIZE, kAny, -1, kAny, kAny, kAny},
        {{"c", "t", "f", "/tmp/x%p.prt"}, Console::C_CONFIG_TRACE_FILENAME, kAny, kAny, kAny, kAny, kAny},
        {{"c", "t", "st", "on", "error", "-10", "count", "3"}, Console::C_CONFIG_TRACE_STOP_ON_ERROR, kAny, kAny, 1,
         -10, 3},
        {{"c", "t", "st", "o", "e", "off"}, Console::C_CONFIG_TRACE_STOP_ON_ERROR, kAny, kAny, 0, 0, 0},
        {{"t", "r"}, Console::C_TRACE_REFRESH, kAny, kAny, kAny, kAny, kAny},
        {{"t", "sh", "on"}, Console::C_TRACE_SHORT, 1, kAny, kAny, kAny, kAny},
        {{"TRACE", "D", "ON"}, Console::C_TRACE_LONG, 1, kAny, kAny, kAny, kAny},
        {{"TRACE", "DI", "ON"}, Console::C_TRACE_DISTRIBUTION, 1, kAny, kAny, kAny, kAny},
        {{"t", "sq", "off"}, Console::C_TRACE_SQL, 0, kAny, kAny, kAny, kAny},
        {{"t", "pa", "64K"}, Console::C_TRACE_PACKET, 1, 64, kAny, kAny, kAny},
        {{"t", "pa", "off"}, Console::C_TRACE_PACKET, 0, kAny, kAny, kAny, kAny},
        {{"t", "si", "9000"}, Console::C_TRACE_SIZE, kAny, 9000, kAny, kAny, kAny},
        {{"TRACE", "O"}, Console::C_TRACE_OFF, kAny, kAny, kAny, kAny, kAny},
        {{"TRACE", "STOP", "O", "E", "100"}, Console::C_TRACE_STOP_ON_ERROR, kAny, kAny, 1, 100, 0},
        {{"t", "st", "on", "error", "5x", "c", "2"}, Console::C_TRACE_STOP_ON_ERROR, kAny, kAny, 1, 5, 2},
        {{"s", "c"}, Console::C_SHOW_CONFIG, kAny, kAny, kAny, kAny, kAny},
        {{"show", "config", "more", "words"}, Console::C_SHOW_CONFIG, kAny, kAny, kAny, kAny, kAny},
        {{"s", "t"}, Console::C_SHOW_TRACESETTINGS, kAny, kAny, kAny, kAny, kAny},
        {{"s", "f"}, Console::C_SHOW_TRACEFILE, kAny, kAny, kAny, kAny, kAny},
        {{"s", "a"}, Console::C_SHOW_ALL, kAny, kAny, kAny, kAny, kAny},
        {{"s", "h"}, Console::C_SHOW_HISTORY, kAny, kAny, kAny, kAny, kAny},
        {{"s", "p"}, Console::C_SHOW_PROFILE, kAny, kAny, kAny, kAny, kAny},
        {{"s", "p", "d"}, Console::C_SHOW_PROFILE_DETAIL, kAny, kAny, kAny, kAny, kAny},
        {{"p", "r"}, Console::C_PROFILE_RESET, kAny, kAny, kAny, kAny, kAny},
        {{"p", "c", "on"}, Console::C_PROFILE_COLLECT_ON, kAny, kAny, kAny, kAny, kAny},
        {{"PROFILE", "COLLECT", "OFF"}, Console::C_PROFILE_COLLECT_OFF, kAny, kAny, kAny, kAny, kAny},
        {{"p", "f", "./prof-%p.prt"}, Console::C_PROFILE_FILENAME, kAny, kAny, kAny, kAny, kAny},
        {{"-v"}, Console::C_NONE, kAny, kAny, kAny, kAny, kAny},
        {{"-h"}, Console::C_HELP, kAny, kAny, kAny, kAny, kAny},
        {{"-v", "-h", "-x", "garbage"}, Console::C_HELP, kAny, kAny, kAny, kAny, kAny},
    };
    for (const ParseRow& row : rows) {
        Argv a(row.args);
        // A new console for each row, so that a field left over from the row before cannot make a
        // check pass.
        Console c;
        const std::string where = joined(row.args);
        // Stops at the first line that fails to parse, since the fields mean nothing after that.
        ASSERT_EQ(0, c.parseArguments(a.argc(), a.argv())) << where;
        EXPECT_EQ(row.command, c.m_command) << where;
        checkField("m_on", row.on, c.m_on, where);
        checkField("m_size", row.size, c.m_size, where);
        checkField("m_stop_on_error", row.stop, c.m_stop_on_error, where);
        checkField("m_errorcode", row.errorcode, c.m_errorcode, where);
        checkField("m_errorcount", row.errorcount, c.m_errorcount, where);
    }
}

TEST(ConsoleParse, FileNameIsTheCommandLineWordItself)
{
    Argv a({"CONFIG", "TRACE", "FILENAME", "Mixed Case %p"});
    Console c;
    ASSERT_EQ(0, c.parseArguments(a.argc(), a.argv()));
    // The name is word 4, counted with the program name at 0. Capitals, the blank and %p must come
    // through unchanged, although the keywords before it match in either case.
    EXPECT_EQ(a.argv()[4], c.m_filename);
}

TEST(ConsoleParse, OptionsTakeTheirValuesAndTheLastOneWins)
{
    // Options stand before the command, and -p and -u occur twice: 12 is replaced by 77 and ann by
    // bob. The flags -f and -v take no value, so the word after each is read as the next option or
    // as the command.
    Argv a({"-p", "12", "-f", "-u", "ann", "-H", "vh1", "-p", "77", "-u", "bob", "-v", "s", "c"});
    Console c;
    ASSERT_EQ(0, c.parseArguments(a.argc(), a.argv()));
    EXPECT_EQ(Console::C_SHOW_CONFIG, c.m_command);
    EXPECT_TRUE(c.m_pidpresent);
    EXPECT_EQ(77, c.m_pid);
    EXPECT_TRUE(c.m_force);
    EXPECT_TRUE(c.m_verbose);
    EXPECT_STREQ("bob", c.m_user);
    EXPECT_STREQ("vh1", c.m_virtualhost.c_str());

    // The state before any parsing, which shows that the values above came from the command line.
    // The user starts as null, not as an empty string.
    Console fresh;
    EXPECT_EQ(Console::C_NONE, fresh.m_command);
    EXPECT_FALSE(fresh.m_pidpresent || fresh.m_verbose || fresh.m_force || fresh.m_modification || fresh.m_on);
    EXPECT_EQ(nullptr, fresh.m_user);
    EXPECT_TRUE(fresh.m_virtualhost.empty() && fresh.m_commandstring.empty());
    EXPECT_STREQ("mervak", fresh.m_history.component());
}

// Empty words are the current user and the node's folder, also after
// other values.
TEST(ConsoleParse, EmptyUserAndHostWordsNameTheCurrentUserAndTheNode)
{
    // An empty word still counts as the argument of its option, whereas -u with nothing after it
    // is a syntax error. Here the empty values come last and must replace bob and vh1.
    Argv a({"-u", "bob", "-H", "vh1", "-u", "", "-H", "", "s", "c"});
    Console c;
    ASSERT_EQ(0, c.parseArguments(a.argc(), a.argv()));
    // Empty but not null: null is the value of a console that was given no -u.
    EXPECT_STREQ("", c.m_user);
    EXPECT_FALSE(c.otherUser());
    EXPECT_TRUE(c.m_virtualhost.empty());
    // Parsed into the same console, so the answer of otherUser() must follow the latest command
    // line and not stay at the earlier false.
    Argv other({"-u", "bob", "s", "c"});
    ASSERT_EQ(0, c.parseArguments(other.argc(), other.argv()));
    EXPECT_TRUE(c.otherUser());
}

// A command line that must be refused, with the complete text expected on stderr, line end
// included.
struct ErrorRow {
    std::vector<std::string> args;
    const char* message;
};

// Each refused line must print exactly its one message and return 1. The messages go to stderr, so
// the parsing is done in a child process whose output is captured and then cut up row by row.
TEST(ConsoleParse, SyntaxErrorsPrintOneLineAndFail)
{
    // A missing word and a wrong word give different messages, so many positions appear twice, and
    // the wrong word is quoted as typed. One-letter options cannot be joined, hence -vf is
    // unknown. A lone O fails where ON and OFF are both possible. A process id must be a positive
    // number with nothing behind it, which rules out 0, -5, 12x and the empty word. The size limit
    // is inclusive: 8191 is refused here, while 8192 is accepted in the table of valid commands.
    const ErrorRow rows[] = {
        {{"-x"}, "Error: Unknown option -x given.\n"},
        {{"-vf", "s", "c"}, "Error: Unknown option -vf given.\n"},
        {{"-"}, "Error: Unknown option - given.\n"},
        {{"-p"}, "Error: Option -p requires an argument.\n"},
        {{"-v", "-H"}, "Error: Option -H requires an argument.\n"},
        {{"-u"}, "Error: Option -u requires an argument.\n"},
        {{"-p", "0", "s", "c"}, "Error: Invalid process id specified as argument to -p option.\n"},
        {{"-p", "-5", "s", "c"}, "Error: Invalid process id specified as argument to -p option.\n"},
        {{"-p", "12x", "s", "c"}, "Error: Invalid process id specified as argument to -p option.\n"},
        {{"-p", "", "s", "c"}, "Error: Invalid process id specified as argument to -p option.\n"},
        {{"x"}, "Error: Syntax error, found x, expected one of CONFIG,TRACE,PROFILE,SHOW.\n"},
        {{"configx"}, "Error: Syntax error, found configx, expected one of CONFIG,TRACE,PROFILE,SHOW.\n"},
        {{"c"}, "Error: Unexpected end of command, expected TRACE.\n"},
        {{"c", "s"}, "Error: Syntax error, found s, expected TRACE.\n"},
        {{"c", "t"},
         "Error: Unexpected end of command, expected one of SHORT,DEBUG,PROFILE,PACKET,DISTRIBUTION,SIZE,FILENAME,SQL.\n"},
        {{"c", "t", "s", "on"},
         "Error: Syntax error, found s, expected one of SHORT,DEBUG,PROFILE,PACKET,DISTRIBUTION,SIZE,FILENAME,SQL,STOP.\n"},
        {{"CONFIG", "TRACE", "SHORTX", "ON"},
         "Error: Syntax error, found SHORTX, expected one of SHORT,DEBUG,PROFILE,PACKET,DISTRIBUTION,SIZE,FILENAME,SQL,"
         "STOP.\n"},
        {{"c", "t", "profile", "on"},
         "Error: Syntax error, found profile, expected one of SHORT,DEBUG,PROFILE,PACKET,DISTRIBUTION,SIZE,FILENAME,"
         "SQL,STOP.\n"},
        {{"t"}, "Error: Unexpected end of command, expected one of SHORT,SQL,PACKET,DISTRIBUTION,DEBUG,REFRESH,OFF.\n"},
        {{"t", "s", "on"},
         "Error: Syntax error, found s, expected one of SHORT,DEBUG,PACKET,DISTRIBUTION,REFRESH,OFF,SQL,STOP.\n"},
        {{"t", "timestamp", "on"},
         "Error: Syntax error, found timestamp, expected one of SHORT,DEBUG,PACKET,DISTRIBUTION,REFRESH,OFF,SQL,STOP.\n"},
        {{"TRACE", "SHORT"}, "Error: Unexpected end of command, expected one of ON, OFF.\n"},
        {{"TRACE", "SHORT", "O"}, "Error: Syntax error, found O, expected one of ON, OFF.\n"},
        {{"c", "t", "pa"}, "Error: Unexpected end of command, expected one of ON, OFF, <size>.\n"},
        {{"c", "t", "pa", "0"}, "Error: Syntax error, found 0, expected one of ON, OFF, <size>.\n"},
        {{"t", "pa", "0"}, "Error: Syntax error, found 0, expected one of ON, OFF, <size>.\n"},
        {{"c", "t", "pa", "10x"}, "Error: Syntax error, found 10x, expected one of ON, OFF, <size>.\n"},
        {{"c", "t", "si"}, "Error: Unexpected end of command, expected one of UNLIMITED, <size>.\n"},
        {{"c", "t", "si", "8191"}, "Error: Syntax error, found 8191, expected UNLIMITED or a number > 8192.\n"},
        {{"c", "t", "si", "2G"}, "Error: Syntax error, found 2G, expected UNLIMITED or a number > 8192.\n"},
        {{"t", "si", "8k"}, "Error: Syntax error, found 8k, expected UNLIMITED or a number > 8192.\n"},
        {{"c", "t", "f"}, "Error: Unexpected end of command, expected <filename>.\n"},
        {{"t", "st"}, "Error: Unexpected end of command, expected ON.\n"},
        {{"t", "st", "x"}, "Error: Syntax error, found x, expected ON.\n"},
        {{"t", "st", "on"}, "Error: Unexpected end of command, expected ERROR.\n"},
        {{"TRACE", "STOP", "ON", "X", "5"}, "Error: Syntax error, found X, expected ERROR.\n"},
        {{"t", "st", "on", "error"}, "Error: Unexpected end of command, expected <errorcode> or OFF.\n"},
        {{"t", "st", "on", "error", "0"}, "Error: Syntax error, found 0, expected an error code.\n"},
        {{"t", "st", "on", "error", "abc"}, "Error: Syntax error, found abc, expected an error code.\n"},
        {{"t", "st", "on", "error", "5", "x"}, "Error: Syntax error, found x, expected COUNT.\n"},
        {{"TRACE", "STOP", "ON", "ERROR", "5", "COUNT"}, "Error: Unexpected end of command, expected <errorcount>.\n"},
        {{"t", "st", "on", "error", "5", "count", "0"}, "Error: Syntax error, found 0, expected a positive number.\n"},
        {{"t", "st", "on", "error", "5", "count", "-2"}, "Error: Syntax error, found -2, expected a positive number.\n"},
        {{"s"}, "Error: Unexpected end of command, expected one of CONFIG,TRACESETTINGS,ALL.\n"},
        {{"s", "x"}, "Error: Syntax error, found x, expected one of CONFIG,TRACESETTINGS,ALL.\n"},
        {{"s", "p", "x"}, "Error: Syntax error, found x, expected DETAILS.\n"},
        {{"p"}, "Error: Unexpected end of command, expected one of RESET,COLLECT,FILENAME.\n"},
        {{"p", "x"}, "Error: Syntax error, found x, expected one of RESET,COLLECT,FILENAME.\n"},
        {{"p", "c"}, "Error: Unexpected end of command, expected one of ON, OFF.\n"},
        {{"p", "c", "o"}, "Error: Syntax error, found o, expected one of ON, OFF.\n"},
        {{"p", "f"}, "Error: Unexpected end of command, expected <filename>.\n"},
    };
    // One child parses every row; after each, it writes a marker line with
    // the result, so that the captured text splits into one piece per row.
    const size_t count = sizeof(rows) / sizeof(rows[0]);
    // Captures by reference are enough, as the rows outlive the call. The value returned by the
    // lambda is the child's exit status, checked below.
    const StderrRun run = RunCapturingStderr([&rows, count] {
        for (size_t i = 0; i < count; ++i) {
            Argv a(rows[i].args);
            Console c;
            // The parser runs while this string is being built, so its message is out before the
            // marker is written. Byte 1 serves as the mark because no message contains it.
            const std::string marker = "\x01" + std::to_string(c.parseArguments(a.argc(), a.argv())) + "\n";
            // A partly written marker would shift the pieces of all later rows, so the child gives
            // up with status 2 instead.
            if (write(2, marker.data(), marker.size()) != ssize_t(marker.size()))
                return 2;
        }
        return 0;
    });
    // A child that died without exiting has no usable status, so this comes before the status
    // check.
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(0, run.status);
    // Start of the piece that belongs to the current row; it moves past one marker line per round.
    size_t begin = 0;
    for (const ErrorRow& row : rows) {
        const size_t mark = run.err.find('\x01', begin);
        // Without a mark there is nothing to cut, and the positions computed from it would be
        // meaningless.
        ASSERT_NE(std::string::npos, mark) << joined(row.args);
        const size_t lineEnd = run.err.find('\n', mark);
        // The piece is everything printed since the last marker, so a second line or a missing
        // message fails here as well.
        EXPECT_EQ(row.message, run.err.substr(begin, mark - begin)) << joined(row.args);
        // The digits between the mark and its line end are the return value: for byte 1, '1',
        // newline the length is 2 - 0 - 1 = 1.
        EXPECT_EQ("1", run.err.substr(mark + 1, lineEnd - mark - 1)) << joined(row.args);
        begin = lineEnd + 1;
    }
    // Nothing may follow the last marker.
    EXPECT_EQ(run.err.size(), begin);
}

// A word matches if it is a beginning of the keyword, is at least as long as the minimum and no
// longer than the keyword itself.
TEST(ConsoleParse, KeywordMatchIsCaseInsensitiveAndBoundedByBothLengths)
{
    // For SHORT with minimum 2, sh matches, s is too short, SHORTX too long, and shx differs at
    // its third letter. An empty word fails even with minimum 0, and a null word is simply no
    // match. The last row shows that case is folded for ASCII letters only: 0xe9 and 0xc9 are a
    // small and a capital letter in Latin-1, yet stay different.
    struct Row {
        const char* check;
        const char* match;
        int minimum;
        bool matches;
    } rows[] = {
        {"sh", "SHORT", 2, true},      {"SHORT", "SHORT", 2, true}, {"sHoRt", "SHORT", 5, true},
        {"s", "SHORT", 2, false},      {"SHORTX", "SHORT", 2, false}, {"shx", "SHORT", 2, false},
        {"", "SHORT", 0, false},       {nullptr, "SHORT", 1, false}, {"sho", "SHORT", 4, false},
        {"\xe9", "\xc9", 1, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.matches, MERVAK::Console_matchCommand(r.check, r.match, r.minimum))
            << (r.check ? r.check : "(null)") << " vs " << r.match << "/" << r.minimum;
}

// A size is a number, optional blanks, an optional unit K, M or G in either case, and an optional
// B that needs a unit before it. Blanks may surround the whole, and text that does not fit gives
// -1.
TEST(ConsoleParse, SizesWithUnits)
{
    // 64K is 64 * 1024 = 65536. The product is kept to 32 bits: 2G is 2^31 and comes out as the
    // lowest int, 4G is 2^32 and comes out as 0. A number too large in itself stops at the int
    // limits instead. A leading 0 means octal, so 010 is 8, and 08 fails at its second digit. A
    // missing number counts as 0, with or without a unit, but a lone sign or a bare 0x is an
    // error.
    struct Row {
        const char* text;
        int value;
    } rows[] = {
        {"64K", 65536},   {"1 m", 1048576}, {"8kB", 8192},    {"8Kb", 8192},       {"10x", -1},
        {"10b", -1},      {"1kbb", -1},     {"1k b", -1},     {"1g", 1 << 30},     {"2G", int(0x80000000u)},
        {"4G", 0},        {"0x10", 16},     {"010", 8},       {"08", -1},          {" +7 ", 7},
        {"-3k", -3072},   {"", 0},          {"  ", 0},        {"k", 0},            {"-", -1},
        {"0x", -1},       {"99999999999", 2147483647},       {"-99999999999", int(0x80000000u)},
        {"12 k \t", 12288}, {"1.5k", -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.value, MERVAK::strtosize(r.text, int(std::strlen(r.text)))) << "[" << r.text << "]";
}

TEST(ConsoleParse, SizeNumberAgreesWithLibcStrtolInBaseZero)
{
    // The number part of a size is read as strtol in base 0 reads it; where
    // strtol stops at the end of the text, both give the same value.
    const char* texts[] = {"0", "7", "-7", "+12", "0x7fffffff", "0X1F", "017", "2147483647", "2147483648",
                           "-2147483648", "-2147483649", "  \t\n42", "0x0", "00"};
    // The comparison covers signs, leading white space and the decimal, octal and hexadecimal
    // prefixes.
    for (const char* t : texts) {
        char* end = nullptr;
        const long expected = std::strtol(t, &end, 0);
        // Makes sure strtol used the whole text; where it stops early the two functions need not
        // agree, as strtosize goes on to look for a unit.
        ASSERT_EQ('\0', *end) << t;
        EXPECT_EQ(int(expected), MERVAK::strtosize(t, int(std::strlen(t)))) << t;
    }
}

// The length decides where reading ends, not the terminator, so a size can be read out of a longer
// text. With length 2, "12k" loses its unit and is 12; with length 3, "12kx" is 12 * 1024 = 12288.
// Length 0 gives 0, like an empty text.
TEST(ConsoleParse, SizeReadsNoFurtherThanItsLength)
{
    EXPECT_EQ(12, MERVAK::strtosize("12k", 2));
    EXPECT_EQ(12288, MERVAK::strtosize("12kx", 3));
    EXPECT_EQ(1, MERVAK::strtosize("19", 1));
    EXPECT_EQ(0, MERVAK::strtosize("5", 0));
}

}  // namespace
