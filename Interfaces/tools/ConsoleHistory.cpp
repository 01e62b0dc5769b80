/*
 * Supplies the time stamp text and the sort order that the history report relies on, while the
 * history object itself keeps only its component name.
 */
#include "Interfaces/tools/ConsoleHistory.h"

#include <cstring>

#include "runtime/System/SysTime.h"
#include "runtime/impl/BasisString.h"

namespace MERVAK {

ConsoleHistory::ConsoleHistory(const char* component)
{
    Basis::strncpy(m_component, component, sizeof(m_component));
}

ConsoleHistory::~ConsoleHistory() {}

void ConsoleHistory::logAction(const char*, int, const char*, const char*) {}

void ConsoleHistory::createEmptyHistory(const char*) {}

int ConsoleHistory::getHistory(char*, int, int&) { return 0; }

void currentTimeStamp(char* dest)
{
    // A well-formed 26-character text goes in first and the formatted time then replaces it; the
    // size of 27 leaves room for the NUL.
    Basis::strncpy(dest, "0000-00-00 00:00:00.000000", ConsoleHistory::TIMESTAMP_LENGTH + 1);
    System::DateTime now;
    System::DateTime::getLocalDateTime(now);
    // The six-digit fraction is the milliseconds field.
    Basis::snprintf(dest, ConsoleHistory::TIMESTAMP_LENGTH + 1, "%04d-%02d-%02d %02d:%02d:%02d.%06d", now.Year,
                    now.Month, now.Day, now.Hour, now.Minute, now.Second, now.Milliseconds % 1000000);
}

int datcmp(const void* a, const void* b)
{
    // Fixed-width, zero-padded fields running from year to fraction make byte order the same as
    // time order.
    const int rc = std::memcmp(a, b, ConsoleHistory::TIMESTAMP_LENGTH);
    return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

}  // namespace MERVAK
