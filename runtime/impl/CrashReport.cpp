/*
 * Composes the text of a crash report on a kub::ostream and can send a copy to standard error
 * through a stream built for that one report. When the position is known, the report gives the
 * position and the reason, and writeRootCauses then walks the other exceptions registered on the
 * thread. In either case writeUncaught may add an exception that is still being unwound. The
 * standard-error copy holds one process-wide lock while it writes.
 */
#include "runtime/impl/CrashReport.h"

#include "runtime/Diagnose/AssertError.h"
#include "runtime/Diagnose/PendingException.h"
#include "runtime/Synchronization/LockedScope.h"
#include "runtime/Synchronization/SystemMutex.h"

namespace Diagnose {

// The stream keeps the address of m_cerrBuf, so the buffer must stay declared before m_cerr: it is
// then built first and destroyed last.
CrashDumpCerr::CrashDumpCerr() : m_cerrBuf(kub::std_streambuf::std_err), m_cerr(&m_cerrBuf, kub::impl::_S_goodbit) {}

CrashDumpCerr::~CrashDumpCerr() {}

}  // namespace Diagnose

namespace Basis {
namespace impl {

namespace {

void lineEnd(kub::ostream& out) { kub::endl(out); }

void writeRootCauses(kub::ostream& out, const kub::exception& reason)
{
    for (const kub::exception* exc = kub::exception::get_first_registered(); exc != nullptr;
         exc = exc->get_next_registered()) {
        // The reason itself may be on the list; it is recognised by its address and skipped, as
        // its text has already been written.
        if (exc != &reason) {
            out << "Possible root cause: ";
            lineEnd(out);
            out << *exc;
        }
        // An element that is its own successor would keep this loop running for ever. The check
        // comes after the output, so the element's text is out before the assertion fires.
        if (exc == exc->get_next_registered())
            Diagnose::AssertError::triggerAssert("exc != exc->get_next_registered()", __FILE__, __LINE__);
    }
}

void writeUncaught(kub::ostream& out, const kub::exception& reason)
{
    if (!kub::uncaught_exception())
        return;
    const kub::exception* last = kub::exception::get_first_registered();
    // The reason is itself the latest registered exception and has nothing to add here.
    if (last == &reason)
        return;
    out << "Uncaught exception detected (possibly root cause):";
    lineEnd(out);
    // With nothing registered, the exception in flight can only be described by the
    // pending-exception dump.
    if (last != nullptr)
        out << *last;
    else
        Diagnose::PendingException::dumpPendingException(out, nullptr);
}

}  // namespace

void writeCrashReport(kub::ostream& out, const char* file, int line, const char* detail, const kub::exception& reason)
{
    // For such a reason, file and line are ignored, and neither its text nor the list of root
    // causes is written.
    if (reason.is_identified_by(kub__ERR_KUB_UNHANDLED_EXC())) {
        out << "Crash at unknown position";
        lineEnd(out);
        if (detail != nullptr) {
            out << "Detail: " << detail;
            lineEnd(out);
        }
    } else {
        // A null text would put the stream into its bad state and lose the
        // rest of the report.
        out << "Crash at " << (file != nullptr ? file : "(null)") << ":" << line;
        lineEnd(out);
        out << "Reason:";
        if (detail != nullptr)
            out << " " << detail;
        lineEnd(out);
        out << reason;
        writeRootCauses(out, reason);
    }
    writeUncaught(out, reason);
}

void writeCrashReportToStdErr(const char* file, int line, const char* detail, const kub::exception& reason) noexcept
{
    // Made on first use and kept until exit: crashes may come from any thread.
    static Synchronization::SystemMutex crashOutputLock;
    Diagnose::CrashDumpCerr cerr;
    Synchronization::LockedScope<Synchronization::SystemMutex, false> lock(crashOutputLock);
    kub::ostream& out = cerr.cErr();
    lineEnd(out);
    writeCrashReport(out, file, line, detail, reason);
    // Flushes while the lock is still in scope, so that no buffered text of this report can end up
    // inside another thread's.
    out.flush();
}

}  // namespace impl
}  // namespace Basis
