// The debug-break setting and the stop that lets a debugger attach.
//
// The setting comes from the first of KVX_DEBUG_BREAK, VOSK_DEBUG_BREAK and
// GALP_DEBUG_BREAK that is set (even when empty), read once: by the static
// initialiser of the crash unit, or by the first query that finds it unread.
// Only the first character of the value counts (getDebugBreakOption). When it
// is active, crash reports also go to standard error and dbgBreak stops (or,
// set to abort, aborts) the process.
//
// dbgBreak() (an unmangled name, for code and debuggers) flushes the trace;
// with the debug break active it writes
//   DEBUGBREAK: Process <argv0> with PID <pid> stopped on breakpoint, you can attach debugger now.
// (set to abort: "... stopped on breakpoint. Aborting (KVX_DEBUG_BREAK set to
// abort).") to standard error and then stops the process with SIGSTOP (it
// returns once continued) or aborts it with SIGABRT.
//
// The statics are plain variables: they are written at start-up and by the
// setters, which callers must not race with each other.
#ifndef RUNTIME_IMPL_DEBUGBREAK_H
#define RUNTIME_IMPL_DEBUGBREAK_H

#include <stdint.h>

namespace Basis {

class DebugConfiguration {
public:
    enum DebugBreakOption : int32_t { DBR_OFF = 0, DBR_ON = 1, DBR_ABORT = 2, DBR_ON_NOSTOP = 3 };

    // Stores the option (every option counts as active but DBR_OFF).
    static void setDebugBreakOption(DebugBreakOption eDbgOption);
    // The option a configuration text names; the stored option for a null,
    // empty or unknown text.
    static DebugBreakOption getDebugBreakOption(const char* config);
    static bool setHandleDebuggerActive(bool on);

    static bool s_IsInitialized;
    static DebugBreakOption s_DebugBreakOption;
    static bool s_HandleDebuggerActive;

private:
    friend class DebugInitializer;
    friend bool getDebugBreakActive();
    friend bool getDebugBreakAborts();
    friend void setDebugBreakActive(bool setting);

    static void init();
    static void initOnce_();
    static void updateErrorMode();
};

static_assert(sizeof(DebugConfiguration::DebugBreakOption) == 4, "the option is a 4-byte value");

// Reads the setting before main unless something read it first.
class DebugInitializer {
public:
    DebugInitializer();
};

bool getDebugBreakActive();
bool getDebugBreakAborts();
// true keeps DBR_ABORT and stores DBR_ON otherwise; false stores DBR_OFF
// without reading the environment, so a later first query may override it.
void setDebugBreakActive(bool setting);

namespace impl {

class DebugBreakHelper {
public:
    enum DebugBreakState { BREAK_STOP_INT3 = 0, BREAK_STOP_ABORT = 1, BREAK_CONTINUE = 2 };

    static DebugBreakState debugBreakPrepare() noexcept;
    static void stopProcessOnDebugBreak();
    static void abortProcessOnDebugBreak();
};

}  // namespace impl

}  // namespace Basis

extern "C" void dbgBreak();

#endif
