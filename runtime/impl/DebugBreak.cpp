/*
 * Keeps the debug-break option and carries out the stop or abort that dbgBreak asks for. The state
 * lives in static members of DebugConfiguration; the two queries reach it through initOnce_, which
 * runs init as long as s_IsInitialized is false, and a static DebugInitializer does the same at
 * start-up. dbgBreak lets debugBreakPrepare flush the trace, write the notice and pick a state,
 * and then raises the signal that belongs to that state.
 */
#include "runtime/impl/DebugBreak.h"

#include <signal.h>

#include "runtime/Diagnose/TraceStream.h"
#include "runtime/System/Environment.h"
#include "runtime/System/ProcessInformation.h"
#include "runtime/impl/CrashReport.h"

namespace Basis {

// Constant initialisers: the three values are in place before any constructor of a static object
// runs, so a query from another unit's start-up code works and its result is not reset later.
bool DebugConfiguration::s_IsInitialized = false;
DebugConfiguration::DebugBreakOption DebugConfiguration::s_DebugBreakOption = DebugConfiguration::DBR_OFF;
bool DebugConfiguration::s_HandleDebuggerActive = false;

namespace {

// The variables in the order asked; the first one set decides.
const char* const kDebugBreakVariables[] = {"KVX_DEBUG_BREAK", "VOSK_DEBUG_BREAK", "GALP_DEBUG_BREAK"};

}  // namespace

// Does not call initOnce_, so an option stored before the first read can still be replaced by
// init.
void DebugConfiguration::setDebugBreakOption(DebugBreakOption eDbgOption)
{
    if (s_DebugBreakOption != eDbgOption)
        s_DebugBreakOption = eDbgOption;
}

DebugConfiguration::DebugBreakOption DebugConfiguration::getDebugBreakOption(const char* config)
{
    if (config == nullptr)
        return s_DebugBreakOption;
    // "yes" gives DBR_ON and "abort" DBR_ABORT, but "no" gives DBR_ON_NOSTOP, which counts as
    // active. "on" and "off" both start with 'o' and keep the stored option, as does an empty
    // text, whose first character is the NUL.
    switch (config[0]) {
    case '0': case 'D': case 'F': case 'd': case 'f':
        return DBR_OFF;
    case '1': case 'E': case 'T': case 'Y': case 'e': case 't': case 'y':
        return DBR_ON;
    case 'A': case 'a':
        return DBR_ABORT;
    case 'N': case 'n':
        return DBR_ON_NOSTOP;
    default:
        return s_DebugBreakOption;
    }
}

bool DebugConfiguration::setHandleDebuggerActive(bool on)
{
    initOnce_();
    s_HandleDebuggerActive = on;
    // Returns the new value, not the previous one.
    return on;
}

void DebugConfiguration::init()
{
    for (const char* name : kDebugBreakVariables) {
        if (const char* value = System::Environment::getenv(name, nullptr)) {
            s_DebugBreakOption = getDebugBreakOption(value);
            // The search ends at the first variable that is set, even if its text names no option:
            // with an empty KVX_DEBUG_BREAK and VOSK_DEBUG_BREAK at "1", the stored option stays
            // as it was.
            break;
        }
    }
    updateErrorMode();
    // Nothing called from init may use the queries, which would enter init again while this flag
    // is still false.
    s_IsInitialized = true;
}

void DebugConfiguration::initOnce_()
{
    if (!s_IsInitialized)
        init();
}

// No error-mode switch exists on this platform.
void DebugConfiguration::updateErrorMode() {}

DebugInitializer::DebugInitializer() { DebugConfiguration::initOnce_(); }

bool getDebugBreakActive()
{
    DebugConfiguration::initOnce_();
    return DebugConfiguration::s_DebugBreakOption != DebugConfiguration::DBR_OFF;
}

bool getDebugBreakAborts()
{
    DebugConfiguration::initOnce_();
    return DebugConfiguration::s_DebugBreakOption == DebugConfiguration::DBR_ABORT;
}

void setDebugBreakActive(bool setting)
{
    if (!setting) {
        DebugConfiguration::s_DebugBreakOption = DebugConfiguration::DBR_OFF;
        return;
    }
    // The environment must be read before the test below, or an abort setting that has not been
    // read yet would be missed and DBR_ON stored.
    DebugConfiguration::initOnce_();
    if (DebugConfiguration::s_DebugBreakOption != DebugConfiguration::DBR_ABORT)
        DebugConfiguration::s_DebugBreakOption = DebugConfiguration::DBR_ON;
}

// Exists for the effect of its constructor alone; if a query came first, initOnce_ finds the flag
// set and does nothing.
DebugInitializer instance_DebugInitializer;

namespace impl {

DebugBreakHelper::DebugBreakState DebugBreakHelper::debugBreakPrepare() noexcept
{
    // Comes before the test, so the trace is flushed even when the debug break is off.
    Diagnose::TraceStream::flushTrace();
    if (!getDebugBreakActive())
        return BREAK_CONTINUE;
    // Asked once, so that the notice and the returned state agree.
    const bool aborts = getDebugBreakAborts();
    Diagnose::CrashDumpCerr cerr;
    kub::ostream& out = cerr.cErr();
    const int pid = System::ProcessInformation::getProcessID();
    out << "DEBUGBREAK: Process " << System::Environment::getExecutable(false) << " with PID " << pid
        << (aborts ? " stopped on breakpoint. Aborting (KVX_DEBUG_BREAK set to abort)."
                   : " stopped on breakpoint, you can attach debugger now.");
    kub::endl(out);
    out.flush();
    return aborts ? BREAK_STOP_ABORT : BREAK_STOP_INT3;
}

// SIGSTOP cannot be caught, blocked or ignored, so no handler can swallow the stop.
void DebugBreakHelper::stopProcessOnDebugBreak() { ::raise(SIGSTOP); }

void DebugBreakHelper::abortProcessOnDebugBreak() { ::raise(SIGABRT); }

}  // namespace impl

}  // namespace Basis

void dbgBreak()
{
    // The signal is raised only after debugBreakPrepare has returned, when the notice has been
    // flushed and its stream is gone.
    switch (Basis::impl::DebugBreakHelper::debugBreakPrepare()) {
    case Basis::impl::DebugBreakHelper::BREAK_STOP_INT3:
        Basis::impl::DebugBreakHelper::stopProcessOnDebugBreak();
        break;
    case Basis::impl::DebugBreakHelper::BREAK_STOP_ABORT:
        Basis::impl::DebugBreakHelper::abortProcessOnDebugBreak();
        break;
    case Basis::impl::DebugBreakHelper::BREAK_CONTINUE:
        break;
    }
}
