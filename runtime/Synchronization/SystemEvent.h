// Synchronization::SystemEvent and SimpleSystemEvent: events on a runtime
// mutex and condition variable.
//
// Built with (autoReset, initSet). set() wakes one waiter of an auto-reset
// event and every waiter of a manual-reset one. A successful wait consumes
// the event: an auto-reset event is left clear, a manual-reset event stays
// set; waitReset and timedWaitReset always leave it clear. timeoutMs counts
// microseconds despite its name, 0 waits without limit, and timed waits
// answer true when the time ran out (a wait that times out leaves the event
// as it is); a timeout past the clock's reach waits as long as it reaches.
// SystemEvent's set and reset answer whether they changed it.
// Failures come only from the mutex and the condition variable.
#ifndef RUNTIME_SYNCHRONIZATION_SYSTEMEVENT_H
#define RUNTIME_SYNCHRONIZATION_SYSTEMEVENT_H

#include <stdint.h>

#include "runtime/Synchronization/SystemCondVariable.h"
#include "runtime/Synchronization/SystemMutex.h"

namespace Synchronization {

namespace impl {

class EventBase {
public:
    EventBase(const EventBase&) = delete;
    EventBase& operator=(const EventBase&) = delete;

protected:
    EventBase(bool autoReset, bool initSet) : m_IsSignaled(initSet ? 1 : 0), m_AutoReset(autoReset ? 0 : 1) {}

    // These expect m_Mutex held.
    bool setLocked_();
    bool resetLocked_();
    void waitLocked_(uint32_t after);
    bool timedWaitLocked_(uint64_t timeoutMs, uint32_t after);

    uint32_t m_IsSignaled;
    const uint32_t m_AutoReset;
    SystemMutex m_Mutex;
    SystemCondVariable m_CondVar;
};

}  // namespace impl

class SimpleSystemEvent : public impl::EventBase {
public:
    SimpleSystemEvent(bool autoReset, bool initSet) : EventBase(autoReset, initSet) {}

    void set();
    void reset();
    void wait();
    bool timedWait(uint64_t timeoutMs);
};

class SystemEvent : public impl::EventBase {
public:
    SystemEvent(bool autoReset, bool initSet) : EventBase(autoReset, initSet) {}

    bool set();
    bool reset();
    void wait();
    bool timedWait(uint64_t timeoutMs);
    void waitReset();
    bool timedWaitReset(uint64_t timeoutMs);
    bool isSet() const;
};

}  // namespace Synchronization

#endif
