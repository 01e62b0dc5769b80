// The console object of mervak_cons: main builds one, parseArguments turns
// the command line (options, then one command of case-insensitive, abbreviable
// keywords) into a command code and its arguments in the fields below, and
// run calls the one handler for that code.
//
// Contract: parseArguments returns 0 when the command line is complete and
// valid, 1 after it has printed one error line (or the usage) on standard
// error. run returns the handler's result: 0 on success, 1 on failure, every
// failure having printed one line on standard error, a write the store's lock
// refused a second that names the lock, and a code without a handler (SHOW
// FILE) none. The usage after -h goes to standard output.
#ifndef MERVAK_TOOLS_CONSOLE_H
#define MERVAK_TOOLS_CONSOLE_H

#include "Interfaces/MERVAK/impl/ClientTypes.h"
#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"
#include "Interfaces/tools/ConsoleHistory.h"
#include "Interfaces/tools/ProfileLock.h"
#include "kub/ostream"
#include "kub/string"

namespace MERVAK {

struct TraceFlags;

class Console {
public:
    // Values are fixed.
    enum Command {
        C_NONE = 0,
        C_HELP = 1,
        C_CONFIG_TRACE_SHORT = 2,
        C_CONFIG_TRACE_LONG = 3,
        C_CONFIG_TRACE_PROFILE = 4,
        C_CONFIG_TRACE_PACKET = 5,
        C_CONFIG_TRACE_SQL = 6,
        C_CONFIG_TRACE_TIMESTAMP = 7,
        C_CONFIG_TRACE_SIZE = 8,
        C_CONFIG_TRACE_FILENAME = 9,
        C_CONFIG_TRACE_STOP_ON_ERROR = 10,
        C_CONFIG_TRACE_COMPRESS = 11,
        C_CONFIG_TRACE_API = 12,
        C_CONFIG_TRACE_DISTRIBUTION = 13,
        C_TRACE_SHORT = 14,
        C_TRACE_LONG = 15,
        C_TRACE_PROFILE = 16,
        C_TRACE_PACKET = 17,
        C_TRACE_SQL = 18,
        C_TRACE_TIMESTAMP = 19,
        C_TRACE_SIZE = 20,
        C_TRACE_REFRESH = 21,
        C_TRACE_OFF = 22,
        C_TRACE_STOP_ON_ERROR = 23,
        C_TRACE_COMPRESS = 24,
        C_TRACE_API = 25,
        C_TRACE_DISTRIBUTION = 26,
        C_PROFILE_RESET = 27,
        C_PROFILE_COLLECT_ON = 28,
        C_PROFILE_COLLECT_OFF = 29,
        C_PROFILE_FILENAME = 30,
        C_SHOW_CONFIG = 31,
        C_SHOW_TRACESETTINGS = 32,
        C_SHOW_TRACEFILE = 33,
        C_SHOW_PROFILE = 34,
        C_SHOW_PROFILE_DETAIL = 35,
        C_SHOW_ALL = 36,
        C_SHOW_HISTORY = 37,
        C_READSHM = 38,
        C_WRITESHM = 39
    };

    Console();
    ~Console();

    int parseArguments(int argc, char** argv);
    int run();
    void usage(kub::basic_ostream<char, kub::char_traits<char> >& out);

    // CONFIG handlers.
    int configTraceShort();
    int configTraceLong();
    int configTraceSQL();
    int configTraceDistribution();
    int configTraceTimestamp();
    int configTraceCompress();
    int configTraceApi();
    int configTracePacket();
    int configTraceSize();
    int configTraceStopOnError();
    int configTraceProfile(TraceSharedMemory::ProfileAction type);
    // TRACE and PROFILE handlers.
    int traceShort();
    int traceLong();
    int traceSQL();
    int traceDistribution();
    int traceTimestamp();
    int traceApi();
    int tracePacket();
    int traceSize();
    int traceStopOnError();
    int traceProfile(TraceSharedMemory::ProfileAction type);
    int traceRefresh();
    int traceOff();
    int configTraceFilename();
    int configProfileFilename();
    // Attaches the current user's shared trace file; 1 after a message.
    int attachToSharedMemory(TraceSharedMemory& sharedMemory);
    // The flags of process m_pid: its slot, or the configuration without one.
    int getCurrentFlags(TraceSharedMemory& sharedMemory, TraceFlags& flags);
    // Writes the flags into the slot of process m_pid; 1 after the line that
    // no slot is free.
    int setTraceFlags(TraceSharedMemory& sharedMemory, TraceFlags& traceflags);
    // SHOW handlers.
    int showConfig();
    int showTracesettings();
    int showProfile(bool showDetails);
    int showHistory();

    void logAction();

    // Whether the command changes settings (CONFIG, TRACE, PROFILE).
    bool changesSettings() const { return m_command >= C_CONFIG_TRACE_SHORT && m_command <= C_PROFILE_FILENAME; }
    // The first step of a changing command: takes the lock that serialises
    // such commands among tools (none for another user, whose every step
    // fails on its own); 0, or 1 with the profile path error in errortext
    // (512 bytes).
    int lockProfile(char* errortext);
    // Whether -u named another user: an empty name is the current user, to
    // the store as to the tool.
    bool otherUser() const { return m_user != nullptr && *m_user != '\0'; }

    Command m_command;
    MERVAK_Bool m_verbose;
    MERVAK_Bool m_force;
    MERVAK_Bool m_pidpresent;
    MERVAK_Int4 m_pid;
    MERVAK_Bool m_on;
    MERVAK_Int4 m_size;  // -1: unlimited
    const char* m_filename;
    const char* m_user;
    MERVAK_Bool m_stop_on_error;
    MERVAK_Int4 m_errorcode;
    MERVAK_Int4 m_errorcount;
    ConsoleHistory m_history;
    kub::string m_commandstring;
    MERVAK_Bool m_modification;
    kub::string m_virtualhost;

private:
    ProfileLock m_profileLock;

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
};

static_assert(sizeof(Console::Command) == 4, "the command code is a 32-bit value");

// Writes "Error: Syntax error, found <arg>, expected <expected>." and returns 1.
int print_syntax_error(kub::basic_ostream<char, kub::char_traits<char> >& stream, const char* expected,
                       const char* arg);

// Whether the word check is the keyword match, case-insensitively, shortened
// to no fewer than necessaryprefix characters and never lengthened.
bool Console_matchCommand(const char* check, const char* match, int necessaryprefix);

// A number read like strtol in base 0, optionally followed by white space,
// one unit letter K, M or G (shift by 10, 20 or 30 bits on the 32-bit value),
// one b or B right after the unit, and white space; -1 for anything else after
// the number. Reads at most len characters of str.
int strtosize(const char* str, int len);

}  // namespace MERVAK

#endif
