/*
 * Renders crash reports to std::string, prepares a child process that is meant to crash, and picks
 * the position out of the text it leaves.
 */
#include "support/crash_text.h"

#include <sys/resource.h>

#include <cstdlib>

#include "kub/sstream"
#include "runtime/impl/CrashReport.h"

std::string CrashReportText(const char* file, int line, const char* detail, const kub::exception& reason)
{
    kub::ostringstream os(kub_extern::getKubMallocAllocator());
    Basis::impl::writeCrashReport(os, file, line, detail, reason);
    const kub::string s = os.str();
    return std::string(s.data(), s.length());
}

std::string CrashText(const std::string& err)
{
    // Under qemu user emulation the emulator adds its own line about the signal; the text is cut
    // there.
    const size_t at = err.find("qemu: uncaught target signal");
    return at == std::string::npos ? err : err.substr(0, at);
}

void PrepareCrashingChild(Basis::DebugConfiguration::DebugBreakOption option)
{
    const rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    Basis::DebugConfiguration::s_IsInitialized = true;
    Basis::DebugConfiguration::s_DebugBreakOption = option;
}

CrashPosition::CrashPosition(const std::string& text)
{
    const std::string head = "Crash at ";
    const size_t at = text.find(head);
    if (at == std::string::npos)
        return;
    const size_t end = text.find('\n', at);
    const size_t colon = text.rfind(':', end);
    if (end == std::string::npos || colon == std::string::npos || colon < at)
        return;
    file = text.substr(at + head.size(), colon - at - head.size());
    line = std::atoi(text.substr(colon + 1, end - colon - 1).c_str());
    found = true;
}
