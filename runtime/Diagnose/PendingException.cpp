/*
 * Reports the calling thread's pending exception by combining the library's register with the
 * language's unwinding state.
 */
#include "runtime/Diagnose/PendingException.h"

#include "kub/exception"

namespace Diagnose {

bool PendingException::dumpPendingException(kub::ostream& stream, const char* header) noexcept
{
    const kub::exception* registered = kub::exception::get_first_registered();
    // Either sign is enough: an exception of a foreign type can be in flight without a registered
    // entry.
    if (registered == nullptr && !kub::uncaught_exception())
        return false;
    if (header != nullptr)
        kub::endl(stream << header);
    if (registered != nullptr)
        stream << *registered;
    kub::endl(stream << "Unknown pending exception");
    kub::endl(stream << "Throw location of the exception unknown");
    return true;
}

}  // namespace Diagnose
