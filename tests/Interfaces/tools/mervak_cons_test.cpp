// The built mervak_cons run as a program: what it writes to standard output
// and standard error, and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

// Runs the command-line tool as a child process and compares its exit status and both output
// streams, byte for byte, with fixed expectations. One test walks a table of argument lists, from
// option handling through abbreviated command words to a plain display command; the other asks the
// shipped binary for its help alone. Both tests share this help text, so a change to the tool's
// wording has to be made here too, down to the trailing blanks some lines carry.
const char* const kUsage =
    "Usage: mervak_cons [options] command\n"
    "libMERVAK  1.0.0 Build 1\n"
    "Options:\n"
    "  -h           This help screen.\n"
    "  -v           Verbose operation.\n"
    "  -p <pid>     Execute command only for the specified process id.\n"
    "  -f           Force tool execution, even if a lock file of another\n"
    "               instance is found.\n"
    "  -u <user>    Perform the operation for another user.\n"
    "  -H <host>    Assume virtual host name <host>.\n"
    "Options must be separate, collating them is not supported.\n"
    "\n"
    "Commands for MERVAK tracing:\n"
    "  [CONFIG] TRACE SHORT ON|OFF\n"
    "    Enables/disables a method call trace.\n"
    "  [CONFIG] TRACE DEBUG ON|OFF\n"
    "    Enables/disables method arguments and a detailed debug trace.\n"
    "  [CONFIG] TRACE PACKET ON|OFF|<size>\n"
    "    Enables/disables packet trace, limiting the size of the traced\n"
    "    object to the specified number of bytes, or 1000 if no size is\n"
    "    specified.\n"
    "  [CONFIG] TRACE SQL ON|OFF\n"
    "    Enables/disables a high level SQL trace. Includes DISTRIBUTION\n"
    "    information automatically.\n"
    "  [CONFIG] TRACE DISTRIBUTION ON|OFF\n"
    "    Enables/disables a distribution trace\n"
    "  [CONFIG] TRACE TIMESTAMP ON|OFF\n"
    "    Enables/disables a timestamp prefix on each line that is traced.\n"
    "  [CONFIG] TRACE SIZE <size>\n"
    "    Limits the size of the trace file to <size> bytes, at least\n"
    "    8192 bytes are required.\n"
    "  [CONFIG] TRACE STOP ON ERROR <error>|OFF [COUNT <number>]\n"
    "    Stops tracing after the error <error> has happened <number>\n"
    "    times (default is 1), or switches the trace stop feature off.\n"
    "  CONFIG TRACE FILENAME <filename>\n"
    "    Sets the name of the trace file name. A '%p' in the name is\n"
    "    replaced by the process id.\n"
    "  TRACE REFRESH\n"
    "    Refreshes the trace settings from the configuration.\n"
    "  TRACE OFF \n"
    "    Switches all trace off.\n"
    "  PROFILE [RESET|COLLECT ON|COLLECT OFF]\n"
    "    Resets/Collects profile counter values from a running\n"
    "    mervak application.\n"
    "  PROFILE FILENAME <filename>\n"
    "    Sets the name of the profile file name. A '%p' in the name is\n"
    "    replaced by the process id.\n"
    "  SHOW CONFIG\n"
    "    Displays the configuration.\n"
    "  SHOW TRACESETTINGS\n"
    "    Displays the dynamic trace options.\n"
    "  SHOW ALL\n"
    "    Displays configuration and dynamic trace options.\n"
    "  SHOW PROFILE [DETAILS]\n"
    "    Displays the application profile retrieved by         \n"
    "    PROFILE COLLECT ON in a aggregated/detailed format.\n"
    "  SHOW HISTORY\n"
    "    Displays an usage history of this tool.\n"
    "\n"
    "All commands are case-insensitive, commands can be abbreviated.\n"
    "If a process id is specified, the options are valid for the\n"
    "specified process only, and are not used for new processes.\n"
    "CONFIG commands affect the configuration only, but not running\n"
    "processes (until a TRACE REFRESH).\n";

// The history records nothing: the display's two head lines over 100 empty slots.
const std::string kEmptyHistory = "DATE                       USER                PROCESS     COMMAND\n" +
                                  std::string(120, '-') + "\n" + std::string(100, '\n');

// One run of the tool and everything expected of it. The rows fill it by position, so the order of
// the fields matters.
struct Row {
    // Words passed after the program path, one element per argument; an empty list runs the tool
    // bare.
    std::vector<std::string> args;
    int status;
    // The complete text of the stream, not a fragment, so "" asserts that nothing at all was
    // written to it.
    std::string out;
    std::string err;
};

// The same help text goes to standard error with status 1 when no argument is given, but to
// standard output with status 0 when -h asks for it.
TEST(MervakConsProgram, UsageMessagesAndExitStatus)
{
    // Several rows pin down precedence or abbreviation. With -h present, the words after it are
    // not judged, so TRACE X still exits 0. The lone s after c t fits SHORT, SIZE, SQL and STOP,
    // and is refused with the list of choices, while st is enough for STOP and the parser gets as
    // far as the missing count. SHOW FILE fails with status 1 and no message, in full or as s f,
    // even with a surplus word.
    const Row rows[] = {
        {{}, 1, "", kUsage},
        {{"-h"}, 0, kUsage, ""},
        {{"-v", "-h", "TRACE", "X"}, 0, kUsage, ""},
        {{"-v"}, 1, "", "Error: No command given, use the -h option for an overview \non commands and options.\n"},
        {{"-x"}, 1, "", "Error: Unknown option -x given.\n"},
        {{"-p", "0", "t", "r"}, 1, "", "Error: Invalid process id specified as argument to -p option.\n"},
        {{"c", "t", "s", "on"}, 1, "",
         "Error: Syntax error, found s, expected one of SHORT,DEBUG,PROFILE,PACKET,DISTRIBUTION,SIZE,FILENAME,SQL,STOP."
         "\n"},
        {{"t", "st", "on", "error", "5", "count"}, 1, "", "Error: Unexpected end of command, expected <errorcount>.\n"},
        {{"SHOW", "FILE"}, 1, "", ""},
        {{"s", "f", "extra"}, 1, "", ""},
        {{"SHOW", "HISTORY"}, 0, kEmptyHistory, ""},
    };
    const std::string program = ToolProgramPath();
    for (const Row& row : rows) {
        // Labels a failure with its arguments, each in brackets so that their boundaries show: the
        // process id row gives [-p][0][t][r]. The row without arguments gives an empty label.
        std::string where;
        for (const std::string& a : row.args)
            where += "[" + a + "]";
        const ProgramRun run = RunProgram(program, row.args);
        // A run that did not exit normally ends the whole test here, leaving the later rows
        // untried; the mismatches below are only recorded, and the loop goes on.
        ASSERT_TRUE(run.exited) << where;
        EXPECT_EQ(row.status, run.status) << where;
        EXPECT_EQ(row.out, run.out) << where;
        EXPECT_EQ(row.err, run.err) << where;
    }
}

// The program users get, not only its test build: the help needs no home.
TEST(MervakConsProgram, ShippedProgramPrintsItsUsage)
{
    const ProgramRun run = RunProgram(BuiltProgramPath("mervak_cons"), {"-h"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(0, run.status);
    // One operand is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(kUsage, run.out);
    EXPECT_EQ("", run.err);
}

}  // namespace
