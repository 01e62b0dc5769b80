// Expected and observed crash reports for tests that end a child process.
//
// CrashReportText is the report Basis::crashImpl writes for its arguments.
// CrashText is what a crashed child wrote to standard error, without the
// line an emulator adds. PrepareCrashingChild keeps a crashing child from
// leaving a core file and sets the debug break, which decides whether the
// report reaches standard error. CrashPosition reads the file and line of
// the first "Crash at <file>:<line>" line of a text.
#ifndef TESTS_SUPPORT_CRASH_TEXT_H
#define TESTS_SUPPORT_CRASH_TEXT_H

#include <string>

#include "kub/exception"
#include "runtime/impl/DebugBreak.h"

std::string CrashReportText(const char* file, int line, const char* detail, const kub::exception& reason);
std::string CrashText(const std::string& err);
void PrepareCrashingChild(Basis::DebugConfiguration::DebugBreakOption option);

struct CrashPosition {
    explicit CrashPosition(const std::string& text);
    bool found = false;
    std::string file;
    int line = 0;
};

#endif
