// The SHOW handlers of the console and the usage history report.
#include <cstdlib>
#include <cstring>

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/tools/Console.h"
#include "Interfaces/tools/ConsoleHistory.h"
#include "kub/std_streambuf"

namespace MERVAK {

void Console::logAction()
{
    char timestamp[ConsoleHistory::TIMESTAMP_LENGTH + 1];
    currentTimeStamp(timestamp);
    m_history.logAction(timestamp, m_pid, m_user, m_commandstring.c_str());
}

int Console::showHistory()
{
    const int size = ConsoleHistory::HISTORY_ENTRIES * ConsoleHistory::HISTORY_ENTRY_SIZE;
    kub::allocator& alloc = clientlib_allocator();
    char* const history = static_cast<char*>(alloc.allocate(size_t(size)));
    std::memset(history, 0, size_t(size));
    kub::ostream& out = kub::getStandardOutput();
    int entries = 0;
    const int rc = m_history.getHistory(history, size, entries);
    if (rc != 0) {
        out << "Command history is empty." << kub::endl;
        alloc.deallocate(history);
        return rc;
    }
    std::qsort(history, ConsoleHistory::HISTORY_ENTRIES, ConsoleHistory::HISTORY_ENTRY_SIZE, datcmp);
    bool printed = false;
    for (int i = 0; i < ConsoleHistory::HISTORY_ENTRIES; ++i) {
        char* const entry = history + i * ConsoleHistory::HISTORY_ENTRY_SIZE;
        if (entry[ConsoleHistory::HISTORY_EMPTY_MARK_POS] == '-')
            continue;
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
