/*
 * Implements events as a flag guarded by a mutex, with a condition variable for the sleepers. The
 * public methods lock the mutex first; set, reset and the timed waits then share the helpers that
 * expect it held. A waiter that finds the flag set writes its next value: m_AutoReset, which is 0
 * for an auto-reset event and 1 for a manual-reset one, or a plain 0 in the waitReset forms.
 */
#include "runtime/Synchronization/SystemEvent.h"

#include "runtime/Synchronization/LockedScope.h"
#include "runtime/impl/Timer.h"

namespace Synchronization {

namespace impl {

bool EventBase::setLocked_()
{
    if (m_IsSignaled != 0)
        return false;
    m_IsSignaled = 1;
    // Zero means auto-reset: the first waiter through clears the flag, so one wake-up is enough.
    if (m_AutoReset == 0)
        m_CondVar.signal();
    else
        m_CondVar.broadcast();
    return true;
}

bool EventBase::resetLocked_()
{
    if (m_IsSignaled == 0)
        return false;
    m_IsSignaled = 0;
    return true;
}

void EventBase::waitLocked_(uint32_t after)
{
    // The loop is needed because POSIX allows spurious wake-ups and another thread may consume the
    // event first.
    while (m_IsSignaled != 1)
        m_CondVar.wait(m_Mutex);
    m_IsSignaled = after;
}

bool EventBase::timedWaitLocked_(uint64_t timeoutMs, uint32_t after)
{
    if (timeoutMs == 0) {
        waitLocked_(after);
        return false;
    }
    // The end time stops at the clock's last value instead of wrapping; the
    // condition variable then waits as long as a deadline can reach.
    const uint64_t start = Basis::Timer::getMicroTimer();
    const uint64_t end = timeoutMs > UINT64_MAX - start ? UINT64_MAX : start + timeoutMs;
    for (;;) {
        if (m_IsSignaled == 1) {
            m_IsSignaled = after;
            return false;
        }
        const uint64_t now = Basis::Timer::getMicroTimer();
        // Leaving here keeps end - now above 0, which the condition variable would take as no
        // limit. With start 1000 and timeout 500, a wake-up at 1200 that finds the flag clear
        // waits 300 more.
        if (now >= end)
            return true;
        if (m_CondVar.timedWait(m_Mutex, end - now))
            return true;
    }
}

}  // namespace impl

void SimpleSystemEvent::set()
{
    SystemMutexScope lock(m_Mutex);
    setLocked_();
}

void SimpleSystemEvent::reset()
{
    SystemMutexScope lock(m_Mutex);
    resetLocked_();
}

void SimpleSystemEvent::wait()
{
    // One lock per pass, so the mutex is free between wake-ups.
    for (;;) {
        SystemMutexScope lock(m_Mutex);
        if (m_IsSignaled == 1) {
            m_IsSignaled = m_AutoReset;
            return;
        }
        m_CondVar.wait(m_Mutex);
    }
}

bool SimpleSystemEvent::timedWait(uint64_t timeoutMs)
{
    SystemMutexScope lock(m_Mutex);
    return timedWaitLocked_(timeoutMs, m_AutoReset);
}

bool SystemEvent::set()
{
    SystemMutexScope lock(m_Mutex);
    return setLocked_();
}

bool SystemEvent::reset()
{
    SystemMutexScope lock(m_Mutex);
    return resetLocked_();
}

void SystemEvent::wait()
{
    SystemMutexScope lock(m_Mutex);
    waitLocked_(m_AutoReset);
}

bool SystemEvent::timedWait(uint64_t timeoutMs)
{
    SystemMutexScope lock(m_Mutex);
    return timedWaitLocked_(timeoutMs, m_AutoReset);
}

void SystemEvent::waitReset()
{
    SystemMutexScope lock(m_Mutex);
    // Clears even a manual-reset event, so other waiters woken by the same broadcast may find it
    // clear and sleep again.
    waitLocked_(0);
}

bool SystemEvent::timedWaitReset(uint64_t timeoutMs)
{
    SystemMutexScope lock(m_Mutex);
    return timedWaitLocked_(timeoutMs, 0);
}

bool SystemEvent::isSet() const
{
    SystemMutex& mutex = const_cast<SystemMutex&>(m_Mutex);
    SystemMutexScope lock(mutex);
    return m_IsSignaled == 1;
}

}  // namespace Synchronization
