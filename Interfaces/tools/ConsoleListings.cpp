// The SHOW handlers of the console and the usage history report.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/tools/Configuration.h"
#include "Interfaces/tools/Console.h"
#include "Interfaces/tools/ConsoleHistory.h"
#include "Interfaces/tools/TraceFlags.h"
#include "kub/std_streambuf"
#include "runtime/impl/BasisString.h"

namespace MERVAK {

namespace {

// Passed as the section to each configuration lookup in the handlers below.
const char* const SECTION = "MERVAK";
const int NAME_SIZE = 1024;
const int ERROR_TEXT_SIZE = 512;

const char* enabled(bool on) { return on ? "enabled" : "disabled"; }

}  // namespace

// A failed lookup ends the report with 1 and a message on standard error; what was already
// written, such as the file name line when the flags lookup fails, stays on standard output.
int Console::showConfig()
{
    kub::ostream& out = kub::getStandardOutput();
    out << kub::endl << "Configuration:" << kub::endl;
    // Starts empty so that the test of name[0] below reads a defined byte even if the lookup
    // writes nothing.
    char name[NAME_SIZE] = "";
    char errortext[ERROR_TEXT_SIZE] = "";
    if (Configuration::getTraceFileName(m_user, SECTION, m_virtualhost.c_str(), name, NAME_SIZE, errortext,
                                        ERROR_TEXT_SIZE) != 0) {
        kub::getStandardError() << "Error getting trace file name (" << errortext << ")." << kub::endl;
        return 1;
    }
    char cwd[NAME_SIZE];
    // With no name configured, the default name in the current directory is shown instead. If
    // getcwd fails, for example because the path does not fit in 1024 bytes, the name stays empty
    // and the line is printed without a value.
    if (name[0] == '\0' && getcwd(cwd, sizeof(cwd)) != nullptr)
        Configuration::joinPath(cwd, "MERVAK-%p.txt", name, NAME_SIZE);
    out << "  Trace file name    : " << name << kub::endl;

    char flags[NAME_SIZE] = "";
    if (Configuration::getTraceFlags(m_user, SECTION, m_virtualhost.c_str(), flags, NAME_SIZE, errortext,
                                     ERROR_TEXT_SIZE) != 0) {
        kub::getStandardError() << "Error getting trace flags (" << errortext << ")." << kub::endl;
        return 1;
    }
    // The empty text means that all flags are off, so the single line is the whole answer and
    // still counts as success.
    if (flags[0] == '\0') {
        out << "  Trace flags        : " << "(none set)" << kub::endl;
        return 0;
    }
    // Parsed for display only. The raw text is printed as it is, so items the parser ignores still
    // show there. For "c:p" the lines below report the short trace as enabled and a packet size
    // limit of 1000, the default for a "p" without a value.
    const TraceFlags parsed(flags);
    out << "  Trace flags        : " << flags << kub::endl;
    out << "    Short trace        : " << enabled(parsed.m_call) << kub::endl;
    out << "    Debug trace        : " << enabled(parsed.m_debug) << kub::endl;
    out << "    SQL trace          : " << enabled(parsed.m_sql) << kub::endl;
    out << "    Distribution trace : " << enabled(parsed.m_distribution) << kub::endl;
    out << "    Time stamp prefix  : " << enabled(parsed.m_timestamp) << kub::endl;
    // The size is shown only with the packet trace on, because the field holds its default of 1000
    // even when the trace is off.
    if (parsed.m_packet)
        out << "    Packet trace       : enabled, size limit is " << parsed.m_packetsize << kub::endl;
    else
        out << "    Packet trace       : disabled" << kub::endl;
    return 0;
}

// Prints the global fields of the shared trace memory first, then one table row for each slot that
// has a process id.
int Console::showTracesettings()
{
    TraceSharedMemory memory;
    if (attachToSharedMemory(memory) != 0)
        return 1;
    kub::ostream& out = kub::getStandardOutput();
    out << kub::endl << "Settings:" << kub::endl;
    out << "  Update count : " << memory.getGlobalUpdateCount() << kub::endl;
    out << "  Total size   : " << TraceSharedMemory::getTotalSize() << kub::endl;
    out << "    equivalent to " << TraceSharedMemory::PART_COUNT << " process-specific parts." << kub::endl;
    out << "  Version flag : " << memory.getVersion() << kub::endl;
    if (memory.isGlobalReReadSet())
        out << "  Forced re-read of global configuration with last update." << kub::endl;
    out << kub::endl;
    out << "  Process  Update count  Flags" << kub::endl;
    char rule[71];
    std::memset(rule, '-', 70);
    rule[70] = '\0';
    out << "  " << rule << kub::endl;
    const TraceSharedMemory::Part* parts = memory.getAllParts();
    for (int i = 0; i < TraceSharedMemory::PART_COUNT; ++i) {
        // Slots with process id 0 get no row, so the table may consist of its heading alone.
        if (parts[i].processID == 0)
            continue;
        // The slot lies in a file anyone of the user may have written.
        char flags[TraceSharedMemory::FLAGS_SIZE];
        // The length is bounded first and then exactly that many bytes are copied, so the copy
        // ends inside the local buffer even if the slot has no NUL or changes in between. A text
        // that fills the whole slot loses its last byte to the terminator.
        const size_t n = strnlen(parts[i].flags, TraceSharedMemory::FLAGS_SIZE - 1);
        std::memcpy(flags, parts[i].flags, n);
        flags[n] = '\0';
        // The extra 64 bytes hold the blanks and the two numbers printed around the flags text.
        char line[TraceSharedMemory::FLAGS_SIZE + 64];
        Basis::snprintf(line, sizeof(line), "    %5.d         %5.d  %s", parts[i].processID, parts[i].readCount, flags);
        out << line << kub::endl;
    }
    return 0;
}

// The unnamed argument has no effect. Once the file name lookup succeeds the answer is "no profile
// data found." and 0; verbose mode only adds where and for what name a search would look.
int Console::showProfile(bool)
{
    char name[NAME_SIZE] = "";
    char errortext[ERROR_TEXT_SIZE] = "";
    if (Configuration::getFullProfileFileName(m_user, SECTION, m_virtualhost.c_str(), name, NAME_SIZE, errortext,
                                              ERROR_TEXT_SIZE) != 0) {
        kub::getStandardError() << "Error getting profile file name (" << errortext << ")." << kub::endl;
        return 1;
    }
    kub::ostream& out = kub::getStandardOutput();
    if (m_verbose) {
        // The name is cut in place at its last slash, so both halves live in the same buffer:
        // "/a/b/x" gives the path "/a/b" and the pattern "x". Without a slash the path is printed
        // empty and the pattern is the whole name.
        char* const slash = std::strrchr(name, '/');
        const char* pattern = name;
        if (slash != nullptr) {
            *slash = '\0';
            pattern = slash + 1;
        }
        out << kub::endl << "search path:" << (slash != nullptr ? name : "") << kub::endl;
        out << kub::endl << "search name pattern:" << pattern << kub::endl;
    }
    out << "no profile data found." << kub::endl;
    return 0;
}


// The time stamp is taken when this is called, not when the command started, and goes to the
// history with the process id, user and command text.
void Console::logAction()
{
    char timestamp[ConsoleHistory::TIMESTAMP_LENGTH + 1];
    currentTimeStamp(timestamp);
    m_history.logAction(timestamp, m_pid, m_user, m_commandstring.c_str());
}

// Works on a private copy of all slots: fetch, sort, then print those not marked empty. The buffer
// comes from the client allocator and is freed by hand, so each way out after the allocation needs
// its own deallocate.
int Console::showHistory()
{
    // 100 slots of 120 bytes make 12,000 bytes.
    const int size = ConsoleHistory::HISTORY_ENTRIES * ConsoleHistory::HISTORY_ENTRY_SIZE;
    kub::allocator& alloc = clientlib_allocator();
    char* const history = static_cast<char*>(alloc.allocate(size_t(size)));
    // Cleared because the sort and the loop below read every slot, including any that getHistory
    // did not write.
    std::memset(history, 0, size_t(size));
    kub::ostream& out = kub::getStandardOutput();
    int entries = 0;
    const int rc = m_history.getHistory(history, size, entries);
    if (rc != 0) {
        out << "Command history is empty." << kub::endl;
        alloc.deallocate(history);
        return rc;
    }
    // Moves whole slots, oldest time stamp first. Slots with equal stamps may end up in either
    // order, since qsort is not stable.
    std::qsort(history, ConsoleHistory::HISTORY_ENTRIES, ConsoleHistory::HISTORY_ENTRY_SIZE, datcmp);
    bool printed = false;
    for (int i = 0; i < ConsoleHistory::HISTORY_ENTRIES; ++i) {
        char* const entry = history + i * ConsoleHistory::HISTORY_ENTRY_SIZE;
        if (entry[ConsoleHistory::HISTORY_EMPTY_MARK_POS] == '-')
            continue;
        // The heading waits for the first slot that is printed, so a history of nothing but empty
        // slots shows only the message after the loop.
        if (!printed) {
            out << "DATE                       USER                PROCESS     COMMAND" << kub::endl;
            char rule[ConsoleHistory::HISTORY_ENTRY_SIZE + 1];
            std::memset(rule, '-', ConsoleHistory::HISTORY_ENTRY_SIZE);
            rule[ConsoleHistory::HISTORY_ENTRY_SIZE] = '\0';
            out << rule << kub::endl;
            printed = true;
        }
        // A slot is a NUL-terminated line; one that fills its slot is cut there.
        out.write(entry, int(strnlen(entry, ConsoleHistory::HISTORY_ENTRY_SIZE)));
        out << kub::endl;
    }
    if (!printed)
        out << "Command history is empty." << kub::endl;
    alloc.deallocate(history);
    return 0;
}

}  // namespace MERVAK
