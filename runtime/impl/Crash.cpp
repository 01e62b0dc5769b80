/*
 * Reports a fatal failure and then kills the process. The forms that take a standard exception or
 * a text wrap it in a kub::exception, and the bad_alloc forms cast to that base, so that every
 * path ends in the form with a detail and a kub::exception. That form makes sure a reason is
 * registered on the thread, writes the report to the trace, copies it to standard error if the
 * debug break is active, and hands over to killProcess.
 */
#include "runtime/impl/Crash.h"

#include <signal.h>

#include "kub/ext/message_argument"
#include "runtime/Diagnose/TraceStream.h"
#include "runtime/impl/CrashReport.h"
#include "runtime/impl/DebugBreak.h"
#include "runtime/impl/RuntimeErrors.h"

namespace Basis {

namespace {

// Compares addresses, not contents, so an equal copy of a registered exception does not count as
// registered.
bool isRegistered(const kub::exception& reason)
{
    for (const kub::exception* e = kub::exception::get_first_registered(); e != nullptr; e = e->get_next_registered())
        if (e == &reason)
            return true;
    return false;
}

// raise returns when a signal is ignored or its handler returns; the loop keeps the noreturn
// promise even then.
[[noreturn]] void killProcess()
{
    for (;;) {
        ::raise(SIGABRT);
        ::raise(SIGSEGV);
    }
}

}  // namespace

void crashImpl(const char* file, int line, const char* detail, const kub::exception& reason)
{
    // Never closed: every line of the report is flushed as it is written.
    Diagnose::TraceStream trace(Diagnose::TRACE_BASIS, Diagnose::Trace_Error, __FILE__, __LINE__);
    // Kept registered for good: the process does not come back from here.
    kub::auto_object<kub::exception> registeredCopy;
    if (!isRegistered(reason))
        reason.copy(registeredCopy)->register_on_thread();
    impl::writeCrashReport(trace, file, line, detail, reason);
    // The trace report is complete before this query, which may itself still have to read the
    // environment.
    if (getDebugBreakActive())
        impl::writeCrashReportToStdErr(file, line, detail, reason);
    killProcess();
}

void crashImpl(const char* file, int line, const kub::exception& reason) { crashImpl(file, line, nullptr, reason); }

void crashImpl(const char* file, int line, const char* detail, const kub::bad_alloc& reason)
{
    // Without the cast, overload resolution would choose this same function again and recurse
    // without end.
    crashImpl(file, line, detail, static_cast<const kub::exception&>(reason));
}

void crashImpl(const char* file, int line, const kub::bad_alloc& reason)
{
    crashImpl(file, line, nullptr, static_cast<const kub::exception&>(reason));
}

// Must not be inlined: __builtin_return_address(0) would then give the return address of the
// enclosing function instead of the place that called crashImpl.
__attribute__((noinline)) void crashImpl(const char* file, int line, const char* detail, const std::exception& reason)
{
    kub::exception e(file, line, Basis__ERR_BASE_CRASH_DETAIL(), __builtin_return_address(0));
    e << kub::msgarg_text("reason", reason.what()) << kub::msgarg_text("detail", detail);
    // The detail is already an argument of e, so the form without a detail is called and it is not
    // printed twice. The local e stays alive because this call never returns.
    crashImpl(file, line, e);
}

__attribute__((noinline)) void crashImpl(const char* file, int line, const std::exception& reason)
{
    kub::exception e(file, line, Basis__ERR_BASE_CRASH(), __builtin_return_address(0));
    e << kub::msgarg_text("reason", reason.what());
    crashImpl(file, line, e);
}

__attribute__((noinline)) void crashImpl(const char* file, int line, const char* reason)
{
    kub::exception e(file, line, Basis__ERR_BASE_CRASH(), __builtin_return_address(0));
    e << kub::msgarg_text("reason", reason);
    crashImpl(file, line, e);
}

}  // namespace Basis
