// The usage history of the tool: every successful changing command reports
// its time stamp, process id, user and text here.
//
// In this system the history is not stored anywhere: logAction and
// createEmptyHistory do nothing, and getHistory succeeds (0) leaving its
// target and entry count untouched. The display (SHOW HISTORY) expects
// HISTORY_ENTRIES slots of HISTORY_ENTRY_SIZE bytes, each a NUL-terminated
// line that starts with a 26-character time stamp; a slot whose byte at
// HISTORY_EMPTY_MARK_POS is '-' is empty.
#ifndef MERVAK_TOOLS_CONSOLEHISTORY_H
#define MERVAK_TOOLS_CONSOLEHISTORY_H

namespace MERVAK {

class ConsoleHistory {
public:
    static const int HISTORY_ENTRIES = 100;
    static const int HISTORY_ENTRY_SIZE = 120;
    static const int HISTORY_EMPTY_MARK_POS = 27;
    static const int TIMESTAMP_LENGTH = 26;

    explicit ConsoleHistory(const char* component);
    ~ConsoleHistory();

    void logAction(const char* timestamp, int pid, const char* user, const char* action);
    void createEmptyHistory(const char* filename);
    int getHistory(char* target, int size, int& entries);

    const char* component() const { return m_component; }

private:
    ConsoleHistory(const ConsoleHistory&) = delete;
    ConsoleHistory& operator=(const ConsoleHistory&) = delete;

    char m_component[64];
};

// Writes the local date and time as "YYYY-MM-DD hh:mm:ss.ffffff" into dest
// (at least TIMESTAMP_LENGTH + 1 bytes).
void currentTimeStamp(char* dest);

// Orders two history slots by their time stamps (the first 26 bytes, as
// unsigned bytes): -1, 0 or 1. For qsort.
int datcmp(const void* a, const void* b);

}  // namespace MERVAK

#endif
