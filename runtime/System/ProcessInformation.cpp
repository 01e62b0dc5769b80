/*
 * Forwards the process ID query to the UX system-call wrappers.
 */
#include "runtime/System/ProcessInformation.h"

#include "runtime/System/UX.h"

namespace System {

int ProcessInformation::getProcessID() { return UX::getpid(); }

}  // namespace System
