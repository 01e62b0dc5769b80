// Basis::crashImpl: the end of the process after a failure nobody can handle.
//
// The crash report (see CrashReport.h) goes to the trace topic TRACE_BASIS at
// Trace_Error and, when the debug break is active, to standard error; then
// the process is killed with SIGABRT, and with SIGSEGV should that return,
// for as long as it lives. A reason not registered on the thread has a copy
// registered first (never released). The forms with a standard exception or
// a text build a kub::exception first: ERR_BASE_CRASH ("$reason$") or, with
// a detail, ERR_BASE_CRASH_DETAIL ("$reason$ ($detail$)").
#ifndef RUNTIME_IMPL_CRASH_H
#define RUNTIME_IMPL_CRASH_H

#include <exception>

#include "kub/exception"
#include "kub/new"

namespace Basis {

[[noreturn]] void crashImpl(const char* file, int line, const char* detail, const kub::exception& reason);
[[noreturn]] void crashImpl(const char* file, int line, const kub::exception& reason);
[[noreturn]] void crashImpl(const char* file, int line, const char* detail, const kub::bad_alloc& reason);
[[noreturn]] void crashImpl(const char* file, int line, const kub::bad_alloc& reason);
[[noreturn]] void crashImpl(const char* file, int line, const char* detail, const std::exception& reason);
[[noreturn]] void crashImpl(const char* file, int line, const std::exception& reason);
[[noreturn]] void crashImpl(const char* file, int line, const char* reason);

}  // namespace Basis

#endif
