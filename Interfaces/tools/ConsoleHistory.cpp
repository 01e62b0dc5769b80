#include "Interfaces/tools/ConsoleHistory.h"

#include <cstring>

namespace MERVAK {

ConsoleHistory::ConsoleHistory(const char* component)
{
    // At most 63 characters, always terminated.
    const size_t n = component == nullptr ? 0 : strnlen(component, sizeof(m_component) - 1);
    std::memcpy(m_component, component == nullptr ? "" : component, n);
    m_component[n] = '\0';
}

ConsoleHistory::~ConsoleHistory() {}

void ConsoleHistory::logAction(const char*, int, const char*, const char*) {}

void ConsoleHistory::createEmptyHistory(const char*) {}

int ConsoleHistory::getHistory(char*, int, int&) { return 0; }

}  // namespace MERVAK
