#include "Interfaces/tools/ConsoleHistory.h"

#include <cstdio>
#include <cstring>

namespace MERVAK {

ConsoleHistory::ConsoleHistory(const char* component)
{
    // At most 63 characters, always terminated.
    std::snprintf(m_component, sizeof(m_component), "%s", component == nullptr ? "" : component);
}

ConsoleHistory::~ConsoleHistory() {}

void ConsoleHistory::logAction(const char*, int, const char*, const char*) {}

void ConsoleHistory::createEmptyHistory(const char*) {}

int ConsoleHistory::getHistory(char*, int, int&) { return 0; }

int datcmp(const void* a, const void* b)
{
    const int rc = std::memcmp(a, b, ConsoleHistory::TIMESTAMP_LENGTH);
    return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

}  // namespace MERVAK
