// The runtime's fatal report of a failing system call: a Diagnose::AssertError
// with the operation's definition, the condition text of the check ("0" or
// null attaches none) and the system error rc as "sysrc" and "sysmsg", thrown
// the kub::tThrow way. Ends the process unless the thread's assertion handler
// throws.
#ifndef RUNTIME_IMPL_RAISESYSTEMERROR_H
#define RUNTIME_IMPL_RAISESYSTEMERROR_H

#include "kub/error_code"

namespace Diagnose {
namespace impl {

[[noreturn]] void raiseSystemError(const char* file, int line, const kub::error_code& error, const char* condition,
                                   int rc);

}  // namespace impl
}  // namespace Diagnose

#endif
