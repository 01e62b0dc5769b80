/*
 * Builds an AssertError for a failed system call, attaches rc as a message argument and throws it
 * through kub::tThrow.
 */
#include "runtime/impl/RaiseSystemError.h"

#include "runtime/Diagnose/AssertError.h"
#include "runtime/Diagnose/SystemError.h"

namespace Diagnose {
namespace impl {

void raiseSystemError(const char* file, int line, const kub::error_code& error, const char* condition, int rc)
{
    AssertError e(file, line, error, condition, nullptr);
    e << kub::msgarg_sysrc(rc);
    kub::tThrow(e);
}

}  // namespace impl
}  // namespace Diagnose
