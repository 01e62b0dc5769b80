// Diagnose::PendingException: writes what is pending on the calling thread,
// for crash reports and the exit lines of traced functions.
//
// dumpPendingException writes nothing and answers false when no exception is
// registered on the thread and none is being unwound. Otherwise it writes the
// header line (when not null), the long text of the most recently registered
// exception (when there is one) and always the two lines "Unknown pending
// exception" and "Throw location of the exception unknown": the type and
// throw location of an exception in flight cannot be told on this platform.
// Every line end flushes the stream. It never throws.
#ifndef RUNTIME_DIAGNOSE_PENDINGEXCEPTION_H
#define RUNTIME_DIAGNOSE_PENDINGEXCEPTION_H

#include "kub/ostream"

namespace Diagnose {

class PendingException {
public:
    static bool dumpPendingException(kub::ostream& stream, const char* header) noexcept;
};

}  // namespace Diagnose

#endif
