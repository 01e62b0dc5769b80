// Construction, command-line grammar, dispatch and usage of the console.
#include "Interfaces/tools/Console.h"

#include <errno.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/tools/BuildInfo.h"
#include "kub/std_streambuf"

namespace MERVAK {

namespace {

typedef kub::basic_ostream<char, kub::char_traits<char> > ostream_t;

// How the words after a command's last keyword are read. The CONFIG forms of
// packet and size read numbers with units, the TRACE forms plain decimals.
enum ArgumentForm {
    ARG_NONE,
    ARG_ON_OFF,
    ARG_PACKET_UNITS,
    ARG_PACKET_DECIMAL,
    ARG_SIZE_UNITS,
    ARG_SIZE_DECIMAL,
    ARG_FILENAME,
    ARG_STOP,
    ARG_DETAILS
};

// Declared ahead because Keyword and Position point at each other. Together the tables form a tree
// that CommandParser::parse walks one word at a time. For "C T SH ON", "C" selects CONFIG, "T"
// selects TRACE, and "SH" selects SHORT, whose next is null, so the walk ends there and "ON" is
// read by SHORT's argument form.
struct Position;

// A keyword either leads to a further word position (next) or completes the
// command with its code, followed by the words of its argument form.
struct Keyword {
    const char* word;
    // The shortest abbreviation accepted, in characters. Candidates of one position that begin
    // alike need values that keep them apart, or their order in the table decides.
    int minimum;
    // Stored in the console only when next is null, so the C_NONE of an inner keyword never
    // reaches m_command.
    Console::Command code;
    ArgumentForm form;
    const Position* next;
};

// One word position: the candidates in the order they are tried, and the
// "expected" texts of the two messages (atEnd null: the word may be missing).
struct Position {
    const Keyword* keywords;
    size_t count;
    const char* atEnd;
    const char* onMismatch;
};

// The count comes from sizeof, so table must be the array itself and not a pointer to it. Each
// table has to be defined before the position built from it, which is why the grammar stands
// innermost words first.
#define MERVAK_POSITION(table, atEnd, onMismatch) \
    { table, sizeof(table) / sizeof(table[0]), atEnd, onMismatch }

// SHORT, SQL, SIZE and STOP need two letters, so a lone "S" matches none of them. DEBUG takes a
// single "D" because DISTRIBUTION asks for at least "DI". A new keyword needs its minimum checked
// against its neighbours in this way.
const Keyword kConfigTraceItems[] = {
    {"SHORT", 2, Console::C_CONFIG_TRACE_SHORT, ARG_ON_OFF, nullptr},
    {"DEBUG", 1, Console::C_CONFIG_TRACE_LONG, ARG_ON_OFF, nullptr},
    {"SQL", 2, Console::C_CONFIG_TRACE_SQL, ARG_ON_OFF, nullptr},
    {"PACKET", 2, Console::C_CONFIG_TRACE_PACKET, ARG_PACKET_UNITS, nullptr},
    {"DISTRIBUTION", 2, Console::C_CONFIG_TRACE_DISTRIBUTION, ARG_ON_OFF, nullptr},
    {"TIMESTAMP", 1, Console::C_CONFIG_TRACE_TIMESTAMP, ARG_ON_OFF, nullptr},
    {"SIZE", 2, Console::C_CONFIG_TRACE_SIZE, ARG_SIZE_UNITS, nullptr},
    {"FILENAME", 1, Console::C_CONFIG_TRACE_FILENAME, ARG_FILENAME, nullptr},
    {"COMPRESS", 1, Console::C_CONFIG_TRACE_COMPRESS, ARG_ON_OFF, nullptr},
    {"STOP", 2, Console::C_CONFIG_TRACE_STOP_ON_ERROR, ARG_STOP, nullptr},
    {"API", 2, Console::C_CONFIG_TRACE_API, ARG_ON_OFF, nullptr},
};
// The expected-lists are the tool's fixed texts; they do not name every
// keyword accepted at the position.
const Position kConfigTraceItem = MERVAK_POSITION(kConfigTraceItems,
    "one of SHORT,DEBUG,PROFILE,PACKET,DISTRIBUTION,SIZE,FILENAME,SQL",
    "one of SHORT,DEBUG,PROFILE,PACKET,DISTRIBUTION,SIZE,FILENAME,SQL,STOP");

const Keyword kConfigWords[] = {
    {"TRACE", 1, Console::C_NONE, ARG_NONE, &kConfigTraceItem},
};
const Position kConfigWord = MERVAK_POSITION(kConfigWords, "TRACE", "TRACE");

// "O" is enough for OFF here because no ON competes with it, unlike in kOnOff, where both words
// need two letters.
const Keyword kTraceItems[] = {
    {"REFRESH", 1, Console::C_TRACE_REFRESH, ARG_NONE, nullptr},
    {"SHORT", 2, Console::C_TRACE_SHORT, ARG_ON_OFF, nullptr},
    {"DEBUG", 1, Console::C_TRACE_LONG, ARG_ON_OFF, nullptr},
    {"PACKET", 2, Console::C_TRACE_PACKET, ARG_PACKET_DECIMAL, nullptr},
    {"DISTRIBUTION", 2, Console::C_TRACE_DISTRIBUTION, ARG_ON_OFF, nullptr},
    {"SQL", 2, Console::C_TRACE_SQL, ARG_ON_OFF, nullptr},
    {"SIZE", 2, Console::C_TRACE_SIZE, ARG_SIZE_DECIMAL, nullptr},
    {"OFF", 1, Console::C_TRACE_OFF, ARG_NONE, nullptr},
    {"STOP", 2, Console::C_TRACE_STOP_ON_ERROR, ARG_STOP, nullptr},
};
const Position kTraceItem = MERVAK_POSITION(kTraceItems, "one of SHORT,SQL,PACKET,DISTRIBUTION,DEBUG,REFRESH,OFF",
                                            "one of SHORT,DEBUG,PACKET,DISTRIBUTION,REFRESH,OFF,SQL,STOP");

// The six words differ in their first letter, so one letter selects each of them. Another word
// beginning with C, T, F, A, H or P would need a longer minimum.
const Keyword kShowItems[] = {
    {"CONFIG", 1, Console::C_SHOW_CONFIG, ARG_NONE, nullptr},
    {"TRACESETTINGS", 1, Console::C_SHOW_TRACESETTINGS, ARG_NONE, nullptr},
    {"FILE", 1, Console::C_SHOW_TRACEFILE, ARG_NONE, nullptr},
    {"ALL", 1, Console::C_SHOW_ALL, ARG_NONE, nullptr},
    {"HISTORY", 1, Console::C_SHOW_HISTORY, ARG_NONE, nullptr},
    {"PROFILE", 1, Console::C_SHOW_PROFILE, ARG_DETAILS, nullptr},
};
const Position kShowItem = MERVAK_POSITION(kShowItems, "one of CONFIG,TRACESETTINGS,ALL",
                                           "one of CONFIG,TRACESETTINGS,ALL");

// ON and OFF share their first letter: "OF" is taken as OFF, while "O" is a syntax error.
const Keyword kCollectItems[] = {
    {"ON", 2, Console::C_PROFILE_COLLECT_ON, ARG_NONE, nullptr},
    {"OFF", 2, Console::C_PROFILE_COLLECT_OFF, ARG_NONE, nullptr},
};
const Position kCollectItem = MERVAK_POSITION(kCollectItems, "one of ON, OFF", "one of ON, OFF");

const Keyword kProfileItems[] = {
    {"RESET", 1, Console::C_PROFILE_RESET, ARG_NONE, nullptr},
    {"COLLECT", 1, Console::C_NONE, ARG_NONE, &kCollectItem},
    {"FILENAME", 1, Console::C_PROFILE_FILENAME, ARG_FILENAME, nullptr},
};
const Position kProfileItem = MERVAK_POSITION(kProfileItems, "one of RESET,COLLECT,FILENAME",
                                              "one of RESET,COLLECT,FILENAME");

const Keyword kCommandWords[] = {
    {"CONFIG", 1, Console::C_NONE, ARG_NONE, &kConfigWord},
    {"TRACE", 1, Console::C_NONE, ARG_NONE, &kTraceItem},
    {"SHOW", 1, Console::C_NONE, ARG_NONE, &kShowItem},
    {"PROFILE", 1, Console::C_NONE, ARG_NONE, &kProfileItem},
};
// The command word is never missing: the options end at the first other word.
const Position kCommandWord = MERVAK_POSITION(kCommandWords, nullptr, "one of CONFIG,TRACE,PROFILE,SHOW");

// Words of the argument forms. The first candidate of kOnOff is ON.
const Keyword kOnOff[] = {
    {"ON", 2, Console::C_NONE, ARG_NONE, nullptr},
    {"OFF", 2, Console::C_NONE, ARG_NONE, nullptr},
};
const Position kOnOffWord = MERVAK_POSITION(kOnOff, "one of ON, OFF", "one of ON, OFF");
// One letter is enough in the STOP phrase because each of its positions has a single candidate:
// "STOP O E 100" reads as STOP ON ERROR 100.
const Keyword kStopOn[] = {{"ON", 1, Console::C_NONE, ARG_NONE, nullptr}};
const Position kStopOnWord = MERVAK_POSITION(kStopOn, "ON", "ON");
const Keyword kStopError[] = {{"ERROR", 1, Console::C_NONE, ARG_NONE, nullptr}};
const Position kStopErrorWord = MERVAK_POSITION(kStopError, "ERROR", "ERROR");
const Keyword kStopCount[] = {{"COUNT", 1, Console::C_NONE, ARG_NONE, nullptr}};
// atEnd is null because COUNT may be missing. CommandParser::stop tests for the word before it
// calls select with this position.
const Position kStopCountWord = MERVAK_POSITION(kStopCount, nullptr, "COUNT");
const Keyword kDetails[] = {{"DETAILS", 1, Console::C_SHOW_PROFILE_DETAIL, ARG_NONE, nullptr}};
const Position kDetailsWord = MERVAK_POSITION(kDetails, nullptr, "DETAILS");

#undef MERVAK_POSITION

// A number argument: its keywords, tried first, the smallest number, and the
// "expected" texts when the word is missing and when it does not fit.
struct NumberForm {
    const Keyword* keywords;
    size_t count;
    // Inclusive: a number equal to it is accepted. It applies to numbers alone, since a keyword is
    // matched before any number is read.
    int minimum;
    const char* atEnd;
    const char* onMismatch;
};

const char* const kPacketExpected = "one of ON, OFF, <size>";
// The size stored for PACKET ON. The usage text quotes the same number, so the two have to change
// together.
const int kDefaultPacketSize = 1000;
// A minimum of 1 refuses 0 and negative sizes, so switching the packet trace off takes the word
// OFF.
const NumberForm kPacketForm = {kOnOff, 2, 1, kPacketExpected, kPacketExpected};
const Keyword kSizeWords[] = {{"UNLIMITED", 1, Console::C_NONE, ARG_NONE, nullptr}};
// With the minimum at 8192, the -1 that CommandParser::size stores for UNLIMITED can't collide
// with a number the user typed.
const NumberForm kSizeForm = {kSizeWords, 1, 8192, "one of UNLIMITED, <size>", "UNLIMITED or a number > 8192"};

// strtol in base 10 into *value; false when there is no number or it does not
// fit 32 bits. *end, when asked for, is the position after the digits.
bool readDecimal(const char* w, int* value, const char** end)
{
    char* stop = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would otherwise make a good number fail.
    errno = 0;
    // The 64-bit result keeps a number such as 3000000000 whole, so the range test below can
    // refuse it. With strtol the outcome would depend on the width of long on the platform.
    const long long n = std::strtoll(w, &stop, 10);
    // Handed out before the checks, so it is set on failure too. For "12ab" it points at "ab" and
    // the value is 12, which is a success here: a caller that wants nothing after the digits has
    // to test *end itself.
    if (end != nullptr)
        *end = stop;
    // On this return *value keeps what the caller had put there.
    if (stop == w || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
        return false;
    *value = int(n);
    return true;
}

// Declared here because CommandParser::number needs it before its definition further down. Both
// stand in the unnamed namespace of the same source file, so they are one function.
int readSize(const char* str, int len, bool* fits);

// The constant result 1 lets a parsing method report and fail in one return statement, as
// print_syntax_error also allows.
int printEndOfCommand(ostream_t& err, const char* expected)
{
    err << "Error: Unexpected end of command, expected " << expected << "." << kub::endl;
    return 1;
}

// Reads the command words from position k on into the console's fields.
class CommandParser {
public:
    // The parser keeps references and the argv pointer without copying, so it has to be used while
    // the console and the arguments are alive. parseArguments creates it for a single call.
    CommandParser(Console& console, int argc, char** argv)
        : m_console(console), m_argc(argc), m_argv(argv), m_err(kub::getStandardError())
    {
    }

    // Returns 0 when the command is complete and 1 after a message. Each round consumes one
    // keyword, and the loop ends because every next leads to a deeper table with no way back.
    // Words after those the argument form reads are not looked at.
    int parse(int k)
    {
        const Position* pos = &kCommandWord;
        for (int j = k;; ++j) {
            const Keyword* kw = select(j, *pos);
            if (kw == nullptr)
                return 1;
            if (kw->next == nullptr) {
                // Set before the arguments are read, so m_command can name a command whose
                // argument then failed. The return value decides whether the console may run it.
                m_console.m_command = kw->code;
                return arguments(kw->form, j + 1);
            }
            pos = kw->next;
        }
    }

private:
    // Null past the last argument, which lets the callers probe j + 1 and beyond without checking
    // argc themselves.
    const char* word(int j) const { return j < m_argc ? m_argv[j] : nullptr; }

    // The keyword that the word at j matches, or null after the message.
    // With a missing optional word the result is null and nothing is printed;
    // callers test for that word first.
    const Keyword* select(int j, const Position& pos)
    {
        const char* w = word(j);
        if (w == nullptr) {
            // atEnd goes to the stream unchecked, so a position with a null atEnd may be used only
            // when its word is known to exist. arguments checks before DETAILS, stop before COUNT,
            // and parseArguments starts the parser only when a command word is left.
            printEndOfCommand(m_err, pos.atEnd);
            return nullptr;
        }
        for (size_t i = 0; i < pos.count; ++i) {
            if (Console_matchCommand(w, pos.keywords[i].word, pos.keywords[i].minimum))
                return &pos.keywords[i];
        }
        print_syntax_error(m_err, pos.onMismatch, w);
        return nullptr;
    }

    // A number with units (strtosize's rules) or a decimal (anything after
    // its digits ignored); false when there is none that fits 32 bits.
    static bool number(const char* w, bool units, int* value)
    {
        // The two forms read the same text differently. With units "16K" is 16384, while the
        // decimal form stops at the "K" and gives 16, so CONFIG TRACE SIZE 16K passes the minimum
        // of 8192 and TRACE SIZE 16K does not.
        if (!units)
            return readDecimal(w, value, nullptr);
        bool fits = false;
        *value = readSize(w, int(std::strlen(w)), &fits);
        return fits;
    }

    // Reads what follows the last keyword, starting at position j, into the console's fields.
    // Returns 0 when the form is satisfied and 1 after a message, which parse passes on as its own
    // result.
    int arguments(ArgumentForm form, int j)
    {
        switch (form) {
        case ARG_NONE:
            return 0;
        case ARG_ON_OFF:
            return onOff(j);
        case ARG_PACKET_UNITS:
        case ARG_PACKET_DECIMAL:
            return packet(j, form == ARG_PACKET_UNITS);
        case ARG_SIZE_UNITS:
        case ARG_SIZE_DECIMAL:
            return size(j, form == ARG_SIZE_UNITS);
        case ARG_FILENAME:
            if (word(j) == nullptr)
                return printEndOfCommand(m_err, "<filename>");
            // The pointer into argv is stored, not a copy, so argv has to outlive the use of
            // m_filename.
            m_console.m_filename = word(j);
            return 0;
        case ARG_STOP:
            return stop(j);
        case ARG_DETAILS:
            // DETAILS is optional, so the absence of a word is a success and leaves
            // C_SHOW_PROFILE, which parse has already stored. Any other word there is a syntax
            // error.
            if (word(j) == nullptr)
                return 0;
            if (select(j, kDetailsWord) == nullptr)
                return 1;
            m_console.m_command = Console::C_SHOW_PROFILE_DETAIL;
            return 0;
        }
        // Reached only for a value outside the enumeration, since each form returns from its own
        // case.
        return 1;
    }

    int onOff(int j)
    {
        const Keyword* kw = select(j, kOnOffWord);
        if (kw == nullptr)
            return 1;
        // Compares addresses inside kOnOff, so ON has to stay its first entry. packet depends in
        // the same way on OFF being the second.
        m_console.m_on = (kw == &kOnOff[0]);
        return 0;
    }

    // The argument of PACKET and SIZE: the first of the form's keywords that
    // matches (in *kw), or else a number of at least the form's minimum (in
    // *value, *kw null); 1 after the message.
    int keywordOrNumber(int j, bool units, const NumberForm& form, const Keyword** kw, int* value)
    {
        const char* w = word(j);
        if (w == nullptr)
            return printEndOfCommand(m_err, form.atEnd);
        // Keywords go before numbers because they are not numeric text: ON would otherwise fail in
        // number and be reported as an error.
        for (size_t i = 0; i < form.count; ++i) {
            if (Console_matchCommand(w, form.keywords[i].word, form.keywords[i].minimum)) {
                *kw = &form.keywords[i];
                return 0;
            }
        }
        *kw = nullptr;
        // The order matters: *value is compared only after number has succeeded, since readDecimal
        // leaves it unset on failure.
        if (!number(w, units, value) || *value < form.minimum)
            return print_syntax_error(m_err, form.onMismatch, w);
        return 0;
    }

    int packet(int j, bool units)
    {
        const Keyword* kw = nullptr;
        int n = 0;
        if (keywordOrNumber(j, units, kPacketForm, &kw, &n) != 0)
            return 1;
        // OFF leaves the size alone: it is not used then.
        m_console.m_on = kw != &kOnOff[1];
        if (kw != &kOnOff[1])
            m_console.m_size = kw == nullptr ? n : kDefaultPacketSize;
        return 0;
    }

    int size(int j, bool units)
    {
        const Keyword* kw = nullptr;
        int n = 0;
        if (keywordOrNumber(j, units, kSizeForm, &kw, &n) != 0)
            return 1;
        // -1 stands for UNLIMITED.
        m_console.m_size = kw == nullptr ? n : -1;
        return 0;
    }

    // Reads ON ERROR, then OFF or an error code, then optionally COUNT and a number. The fields
    // are filled as the words are read, so a mistake in the COUNT part returns 1 with the error
    // code already stored.
    int stop(int j)
    {
        // The || stops at the first word that fails, so just one message is printed.
        if (select(j, kStopOnWord) == nullptr || select(j + 1, kStopErrorWord) == nullptr)
            return 1;
        const char* code = word(j + 2);
        if (code == nullptr)
            return printEndOfCommand(m_err, "<errorcode> or OFF");
        // Tested before the number, and "O" is enough here. The stored error code and count are
        // left alone, and a COUNT after OFF is not read.
        if (Console_matchCommand(code, "OFF", 1)) {
            m_console.m_stop_on_error = false;
            return 0;
        }
        int value = 0;
        // Negative codes are accepted, and 0 is refused. Digits followed by other text count as
        // the number, as in the other decimal arguments.
        if (!readDecimal(code, &value, nullptr) || value == 0)
            return print_syntax_error(m_err, "an error code", code);
        m_console.m_stop_on_error = true;
        m_console.m_errorcode = value;
        // Without COUNT, m_errorcount stays as it was, which is 0 from the constructor.
        if (word(j + 3) == nullptr)
            return 0;
        if (select(j + 3, kStopCountWord) == nullptr)
            return 1;
        const char* count = word(j + 4);
        if (count == nullptr)
            return printEndOfCommand(m_err, "<errorcount>");
        int n = 0;
        if (!readDecimal(count, &n, nullptr) || n <= 0)
            return print_syntax_error(m_err, "a positive number", count);
        m_console.m_errorcount = n;
        return 0;
    }

    Console& m_console;
    const int m_argc;
    char** const m_argv;
    ostream_t& m_err;
};

// Line 2, the release text, is written between the two parts.
const char* const kUsageHead = "Usage: mervak_cons [options] command";
const char* const kUsageBody[] = {
    "Options:",
    "  -h           This help screen.",
    "  -v           Verbose operation.",
    "  -p <pid>     Execute command only for the specified process id.",
    "  -f           Force tool execution, even if a lock file of another",
    "               instance is found.",
    "  -u <user>    Perform the operation for another user.",
    "  -H <host>    Assume virtual host name <host>.",
    "Options must be separate, collating them is not supported.",
    "",
    "Commands for MERVAK tracing:",
    "  [CONFIG] TRACE SHORT ON|OFF",
    "    Enables/disables a method call trace.",
    "  [CONFIG] TRACE DEBUG ON|OFF",
    "    Enables/disables method arguments and a detailed debug trace.",
    "  [CONFIG] TRACE PACKET ON|OFF|<size>",
    "    Enables/disables packet trace, limiting the size of the traced",
    "    object to the specified number of bytes, or 1000 if no size is",
    "    specified.",
    "  [CONFIG] TRACE SQL ON|OFF",
    "    Enables/disables a high level SQL trace. Includes DISTRIBUTION",
    "    information automatically.",
    "  [CONFIG] TRACE DISTRIBUTION ON|OFF",
    "    Enables/disables a distribution trace",
    "  [CONFIG] TRACE TIMESTAMP ON|OFF",
    "    Enables/disables a timestamp prefix on each line that is traced.",
    "  [CONFIG] TRACE SIZE <size>",
    "    Limits the size of the trace file to <size> bytes, at least",
    "    8192 bytes are required.",
    "  [CONFIG] TRACE STOP ON ERROR <error>|OFF [COUNT <number>]",
    "    Stops tracing after the error <error> has happened <number>",
    "    times (default is 1), or switches the trace stop feature off.",
    "  CONFIG TRACE FILENAME <filename>",
    "    Sets the name of the trace file name. A '%p' in the name is",
    "    replaced by the process id.",
    "  TRACE REFRESH",
    "    Refreshes the trace settings from the configuration.",
    "  TRACE OFF ",
    "    Switches all trace off.",
    "  PROFILE [RESET|COLLECT ON|COLLECT OFF]",
    "    Resets/Collects profile counter values from a running",
    "    mervak application.",
    "  PROFILE FILENAME <filename>",
    "    Sets the name of the profile file name. A '%p' in the name is",
    "    replaced by the process id.",
    "  SHOW CONFIG",
    "    Displays the configuration.",
    "  SHOW TRACESETTINGS",
    "    Displays the dynamic trace options.",
    "  SHOW ALL",
    "    Displays configuration and dynamic trace options.",
    "  SHOW PROFILE [DETAILS]",
    "    Displays the application profile retrieved by         ",
    "    PROFILE COLLECT ON in a aggregated/detailed format.",
    "  SHOW HISTORY",
    "    Displays an usage history of this tool.",
    "",
    "All commands are case-insensitive, commands can be abbreviated.",
    "If a process id is specified, the options are valid for the",
    "specified process only, and are not used for new processes.",
    "CONFIG commands affect the configuration only, but not running",
    "processes (until a TRACE REFRESH).",
};
// The 62 lines here, the heading and the release text make 64. Adding or removing a usage line
// means changing both numbers in this check.
static_assert(sizeof(kUsageBody) / sizeof(kUsageBody[0]) == 62, "the usage has 64 lines");

}  // namespace

// The starting values mean "not given": m_command stays C_NONE until a command is parsed, which
// run reports as an error, m_user and m_filename stay null, and m_pid counts only once
// m_pidpresent is true.
Console::Console()
    : m_command(C_NONE),
      m_verbose(false),
      m_force(false),
      m_pidpresent(false),
      m_pid(0),
      m_on(false),
      m_size(0),
      m_filename(nullptr),
      m_user(nullptr),
      m_stop_on_error(false),
      m_errorcode(0),
      m_errorcount(0),
      m_history("mervak"),
      m_commandstring(clientlib_allocator()),
      m_modification(false),
      m_virtualhost(clientlib_allocator())
{
}

Console::~Console() {}

// Reads the options first and leaves the rest to CommandParser. Returns 0 when run may follow and
// 1 after a message. An option given twice keeps the later value.
int Console::parseArguments(int argc, char** argv)
{
    ostream_t& err = kub::getStandardError();
    if (argc == 1) {
        usage(err);
        return 1;
    }
    int i = 1;
    // The first word without a leading "-" ends the options, so they have to stand before the
    // command. A lone "-" still counts as an option and is reported as unknown.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* option = argv[i];
        // Returns at once, so nothing after -h is read or checked, and earlier options have
        // already been stored.
        if (std::strcmp(option, "-h") == 0) {
            m_command = C_HELP;
            return 0;
        }
        if (std::strcmp(option, "-v") == 0) {
            m_verbose = true;
            continue;
        }
        if (std::strcmp(option, "-f") == 0) {
            m_force = true;
            continue;
        }
        const bool takesArgument =
            std::strcmp(option, "-p") == 0 || std::strcmp(option, "-H") == 0 || std::strcmp(option, "-u") == 0;
        if (!takesArgument) {
            err << "Error: Unknown option " << option << " given." << kub::endl;
            return 1;
        }
        if (i + 1 >= argc) {
            err << "Error: Option " << option << " requires an argument." << kub::endl;
            return 1;
        }
        // The next word is taken whatever it looks like: "-u -v" sets the user to "-v" and does
        // not switch verbose on. Advancing i here keeps the loop from reading the argument as an
        // option.
        const char* argument = argv[++i];
        // One character is enough to decide, since the comparisons above have left only -p, -H and
        // -u.
        switch (option[1]) {
        case 'p': {
            const char* end = nullptr;
            int pid = 0;
            // Stricter than the numbers in commands: the text has to end after the digits, so
            // "12x" is refused where TRACE PACKET would read 12.
            if (!readDecimal(argument, &pid, &end) || *end != '\0' || pid < 1) {
                err << "Error: Invalid process id specified as argument to -p option." << kub::endl;
                return 1;
            }
            m_pid = pid;
            m_pidpresent = true;
            break;
        }
        case 'H':
            // An empty host is the node's own directory, as without -H.
            m_virtualhost.assign(argument);
            break;
        default:
            // The -u case. The pointer refers to argv, as m_filename does.
            m_user = argument;
            break;
        }
    }
    // Options without a command are accepted here with m_command still C_NONE, and it is run that
    // then prints the error.
    if (i >= argc)
        return 0;
    return CommandParser(*this, argc, argv).parse(i);
}

// Dispatches the command that parseArguments stored, so it has to be called after that returned 0.
// The result is 0 on success and otherwise 1 or the handler's own code.
int Console::run()
{
    int rc = 1;
    switch (m_command) {
    case C_NONE:
        kub::getStandardError() << "Error: No command given, use the -h option for an overview " << kub::endl
                                << "on commands and options." << kub::endl;
        return 1;
    case C_HELP:
        usage(kub::getStandardOutput());
        return 0;
    case C_CONFIG_TRACE_SHORT: rc = configTraceShort(); break;
    case C_CONFIG_TRACE_LONG: rc = configTraceLong(); break;
    case C_CONFIG_TRACE_PACKET: rc = configTracePacket(); break;
    case C_CONFIG_TRACE_SQL: rc = configTraceSQL(); break;
    case C_CONFIG_TRACE_TIMESTAMP: rc = configTraceTimestamp(); break;
    case C_CONFIG_TRACE_SIZE: rc = configTraceSize(); break;
    case C_CONFIG_TRACE_FILENAME: rc = configTraceFilename(); break;
    case C_CONFIG_TRACE_STOP_ON_ERROR: rc = configTraceStopOnError(); break;
    case C_CONFIG_TRACE_COMPRESS: rc = configTraceCompress(); break;
    case C_CONFIG_TRACE_API: rc = configTraceApi(); break;
    case C_CONFIG_TRACE_DISTRIBUTION: rc = configTraceDistribution(); break;
    case C_TRACE_SHORT: rc = traceShort(); break;
    case C_TRACE_LONG: rc = traceLong(); break;
    case C_TRACE_PACKET: rc = tracePacket(); break;
    case C_TRACE_SQL: rc = traceSQL(); break;
    case C_TRACE_TIMESTAMP: rc = traceTimestamp(); break;
    case C_TRACE_SIZE: rc = traceSize(); break;
    case C_TRACE_REFRESH: rc = traceRefresh(); break;
    case C_TRACE_OFF: rc = traceOff(); break;
    case C_TRACE_STOP_ON_ERROR: rc = traceStopOnError(); break;
    case C_TRACE_API: rc = traceApi(); break;
    case C_TRACE_DISTRIBUTION: rc = traceDistribution(); break;
    case C_PROFILE_RESET: rc = traceProfile(TraceSharedMemory::PROFILE_RESET); break;
    case C_PROFILE_COLLECT_ON: rc = traceProfile(TraceSharedMemory::PROFILE_COLLECT); break;
    // COLLECT OFF goes through the same handler as RESET and COLLECT ON. The three differ only in
    // the state they pass to it.
    case C_PROFILE_COLLECT_OFF: rc = traceProfile(TraceSharedMemory::PROFILE_NOTSET); break;
    case C_PROFILE_FILENAME: rc = configProfileFilename(); break;
    case C_SHOW_CONFIG: rc = showConfig(); break;
    case C_SHOW_TRACESETTINGS: rc = showTracesettings(); break;
    case C_SHOW_PROFILE: rc = showProfile(false); break;
    case C_SHOW_PROFILE_DETAIL: rc = showProfile(true); break;
    case C_SHOW_ALL:
        rc = showConfig();
        // The dynamic settings are shown only if the configuration could be, so the result is that
        // of the first part that failed.
        if (rc == 0)
            rc = showTracesettings();
        break;
    case C_SHOW_HISTORY: rc = showHistory(); break;
    default:
        // Codes without a handler, SHOW FILE among them: no message.
        return 1;
    }
    // Marked whatever rc is, while logAction below runs only after a success, so a command that
    // failed is not logged here. Help, a missing command and codes without a handler have returned
    // before this point.
    if (changesSettings())
        m_modification = true;
    if (rc != 0)
        return rc;
    if (m_modification)
        logAction();
    return 0;
}

// The stream is the caller's choice: help that was asked for goes to standard output, and the text
// shown for a call without arguments goes to standard error.
void Console::usage(ostream_t& out)
{
    out << kUsageHead << kub::endl << BuildInfo::VERSION << kub::endl;
    for (const char* line : kUsageBody)
        out << line << kub::endl;
}

int print_syntax_error(ostream_t& stream, const char* expected, const char* arg)
{
    stream << "Error: Syntax error, found " << arg << ", expected " << expected << "." << kub::endl;
    return 1;
}

// True when check is a beginning of match, ignoring case, with at least necessaryprefix
// characters. Against DISTRIBUTION with 2, "dist" matches, "d" is too short and "distx" differs.
// An empty word matches nothing, even with a minimum of 0.
bool Console_matchCommand(const char* check, const char* match, int necessaryprefix)
{
    if (check == nullptr || *check == '\0')
        return false;
    const size_t n = std::strlen(check);
    // A negative minimum is raised to 0 before the cast, which would otherwise turn it into a huge
    // size and refuse every word. The upper bound keeps the loop inside match.
    if (n < size_t(necessaryprefix < 0 ? 0 : necessaryprefix) || n > std::strlen(match))
        return false;
    for (size_t i = 0; i < n; ++i) {
        // toupper is defined only for EOF and values of unsigned char, so a byte of 0x80 or above
        // in a signed char has to be cast first.
        if (std::toupper(static_cast<unsigned char>(check[i])) != std::toupper(static_cast<unsigned char>(match[i])))
            return false;
    }
    return true;
}

namespace {

// White space of the C locale, as strtol skips it.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Larger than any base in use, so the test digitValue(c) < base also ends the number at a
    // character that is no digit at all.
    return 36;
}

// strtol in base 0 on a counted text (a NUL also ends it): the 32-bit value,
// clamped on overflow (*fits false then), and in *end the position after the
// number, or 0 when there is no number.
long readNumber(const char* s, int len, int* end, bool* fits)
{
    int i = 0;
    while (i < len && s[i] != '\0' && isBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < len && s[i] == '0') {
        base = 8;
        // The prefix counts only when a hexadecimal digit follows. "0x1F" gives 31, but in "0x"
        // the base stays 8, the "0" is the whole number and *end is at the "x". A leading 0 is not
        // skipped otherwise, so that "0" alone still has a digit; "010" gives 8.
        if (i + 2 < len && (s[i + 1] == 'x' || s[i + 1] == 'X') && digitValue(s[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    // The largest magnitude for each sign: the negative side reaches one further, to -2147483648.
    const unsigned long limit = negative ? 0x80000000ul : 0x7FFFFFFFul;
    unsigned long value = 0;
    bool overflow = false;
    const int first = i;
    for (; i < len && digitValue(s[i]) < base; ++i) {
        const unsigned long d = static_cast<unsigned long>(digitValue(s[i]));
        // The test is rearranged so that it can't overflow itself. With value 214748364 in base
        // 10, a 7 passes because (2147483647 - 7) / 10 is 214748364, and an 8 fails because the
        // quotient is one less. The loop runs on after an overflow, so that *end lies behind all
        // the digits.
        if (value > (limit - d) / static_cast<unsigned long>(base))
            overflow = true;
        else
            value = value * static_cast<unsigned long>(base) + d;
    }
    *fits = !overflow;
    // Blanks and a sign may have been skipped by now, but without a digit the position goes back
    // to the start, as strtol does.
    if (i == first) {
        *end = 0;
        return 0;
    }
    *end = i;
    if (overflow)
        return negative ? long(-2147483647 - 1) : long(2147483647);
    // Negated as unsigned, because where long has 32 bits the magnitude 2147483648 can't be held
    // as a positive long.
    return negative ? long(0ul - value) : long(value);
}

// strtosize with the answer whether the size fits 32 bits: false also for
// a number that does not fit and for a unit that shifts bits out or into the
// sign (2G, 5G), and for anything else after the number (result -1).
int readSize(const char* str, int len, bool* fits)
{
    *fits = false;
    if (str == nullptr || len < 0)
        return -1;
    int i = 0;
    bool numberFits = false;
    const long number = readNumber(str, len, &i, &numberFits);
    // Held unsigned so that shifting a negative number or shifting into the top bit is well
    // defined: "-1K" becomes 0xFFFFFC00, which is -1024 again on return.
    uint32_t value = static_cast<uint32_t>(number);
    int shift = 0;
    // The text ends at len or at a NUL, whichever comes first, so each read of str[i] below is
    // guarded by this test.
    auto atEnd = [str, len](int k) { return k >= len || str[k] == '\0'; };
    while (!atEnd(i) && isBlank(str[i]))
        ++i;
    // With nothing after the number it is a plain byte count and shift stays 0. Text without any
    // number reads as 0, which the minimums of kPacketForm and kSizeForm refuse.
    if (!atEnd(i)) {
        switch (str[i]) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        default: return -1;
        }
        value <<= shift;
        ++i;
        // The B is accepted only after a unit letter: "64KB" and "64 kb" give 65536, while "64B"
        // has already returned -1.
        if (!atEnd(i) && (str[i] == 'b' || str[i] == 'B'))
            ++i;
        while (!atEnd(i) && isBlank(str[i]))
            ++i;
        if (!atEnd(i))
            return -1;
    }
    // Computed again in 64 bits to see what the 32-bit shift lost. The magnitude is at most 2^31
    // times 2^30, which fits. For "5G" the exact value is 5368709120, so *fits is false, while
    // value has wrapped to 1073741824.
    const long long exact = static_cast<long long>(number) * (1LL << shift);
    *fits = numberFits && exact >= INT32_MIN && exact <= INT32_MAX;
    return static_cast<int>(value);
}

}  // namespace

// Gives the value alone and drops the answer whether it fits, so "5G" returns 1073741824 here. A
// result of -1 means a null text, a negative length or unreadable text, but also the text "-1".
// Code that has to tell these apart needs readSize.
int strtosize(const char* str, int len)
{
    bool fits = false;
    return readSize(str, len, &fits);
}

}  // namespace MERVAK
