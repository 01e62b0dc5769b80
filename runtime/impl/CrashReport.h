// The text of a crash report, and the private standard-error stream that
// takes its copy.
//
// writeCrashReport puts the report on any stream; every line end is a newline
// and a flush. For a reason identified by ERR_KUB_UNHANDLED_EXC:
//   Crash at unknown position
//   Detail: <detail>                      (only with a detail)
// otherwise:
//   Crash at <file>:<line>
//   Reason:[ <detail>]
//   <long text of reason>
//   Possible root cause:                  (per other exception registered on
//   <its long text>                        the thread, most recent first)
// and then, only while an exception is being unwound and the most recently
// registered exception is not the reason:
//   Uncaught exception detected (possibly root cause):
//   <its long text, or the pending-exception lines when none is registered>
// A null file shows as "(null)".
#ifndef RUNTIME_IMPL_CRASHREPORT_H
#define RUNTIME_IMPL_CRASHREPORT_H

#include "kub/exception"
#include "kub/ostream"
#include "kub/std_streambuf"

namespace Diagnose {

// Standard error through a buffer of its own, so a report needs neither the
// process's standard-error stream nor its state. Lives on the stack.
class CrashDumpCerr {
public:
    CrashDumpCerr();
    ~CrashDumpCerr();
    CrashDumpCerr(const CrashDumpCerr&) = delete;
    CrashDumpCerr& operator=(const CrashDumpCerr&) = delete;

    kub::ostream& cErr() { return m_cerr; }

private:
    kub::std_streambuf m_cerrBuf;
    kub::ostream m_cerr;
};

}  // namespace Diagnose

namespace Basis {
namespace impl {

void writeCrashReport(kub::ostream& out, const char* file, int line, const char* detail,
                      const kub::exception& reason);

// The standard-error copy: a line end of its own first, then the report,
// serialised with other threads' copies. Ends the process should anything
// escape.
void writeCrashReportToStdErr(const char* file, int line, const char* detail, const kub::exception& reason) noexcept;

}  // namespace impl
}  // namespace Basis

#endif
