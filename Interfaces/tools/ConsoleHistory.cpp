#include "Interfaces/tools/ConsoleHistory.h"

#include <cstring>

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

int datcmp(const void* a, const void* b)
{
    const int rc = std::memcmp(a, b, ConsoleHistory::TIMESTAMP_LENGTH);
    return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
}

}  // namespace MERVAK
