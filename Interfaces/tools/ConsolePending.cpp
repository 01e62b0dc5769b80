// Handlers whose lower layers are not part of this build yet: each reports a
// clean failure instead of pretending to work.
#include "Interfaces/tools/Console.h"
#include "kub/std_streambuf"

namespace MERVAK {

namespace {
// The shared answer of the handlers below: the message goes to standard error, so standard output
// stays free of it, and 1 is the same failure value the SHOW handlers return.
int notAvailable()
{
    kub::getStandardError() << "Error: Command not available in this build." << kub::endl;
    return 1;
}
}  // namespace

// The configuration handlers fail before looking at any argument or state, so valid and invalid
// input get the same answer and no stored setting changes.
int Console::configTraceShort() { return notAvailable(); }
int Console::configTraceLong() { return notAvailable(); }
int Console::configTraceSQL() { return notAvailable(); }
int Console::configTraceDistribution() { return notAvailable(); }
int Console::configTraceTimestamp() { return notAvailable(); }
int Console::configTraceCompress() { return notAvailable(); }
int Console::configTraceApi() { return notAvailable(); }
int Console::configTracePacket() { return notAvailable(); }
int Console::configTraceSize() { return notAvailable(); }
int Console::configTraceStopOnError() { return notAvailable(); }
// The action is left unnamed because it plays no part in the result.
int Console::configTraceProfile(TraceSharedMemory::ProfileAction) { return notAvailable(); }
// The handlers for running processes behave alike: none of them attaches to the shared trace
// memory or writes a slot.
int Console::traceShort() { return notAvailable(); }
int Console::traceLong() { return notAvailable(); }
int Console::traceSQL() { return notAvailable(); }
int Console::traceDistribution() { return notAvailable(); }
int Console::traceTimestamp() { return notAvailable(); }
int Console::traceApi() { return notAvailable(); }
int Console::tracePacket() { return notAvailable(); }
int Console::traceSize() { return notAvailable(); }
int Console::traceStopOnError() { return notAvailable(); }
int Console::traceProfile(TraceSharedMemory::ProfileAction) { return notAvailable(); }
int Console::traceRefresh() { return notAvailable(); }
int Console::traceOff() { return notAvailable(); }
// No file name is read or stored on the way to the failure.
int Console::configTraceFilename() { return notAvailable(); }
int Console::configProfileFilename() { return notAvailable(); }
int Console::showConfig() { return notAvailable(); }
int Console::showTracesettings() { return notAvailable(); }
int Console::showProfile(bool) { return notAvailable(); }

}  // namespace MERVAK
