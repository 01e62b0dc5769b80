// Serialises the commands that change settings among tools: each holds an
// advisory lock (flock) on the profile directory itself from its first step
// until it ends, so that a read-change-write of a configuration record or of
// a slot of the shared trace file never overwrites another tool's change.
// Client processes and readers take no part; the lock needs no file of its
// own, and the kernel drops it with the process, so a killed tool leaves
// nothing behind.
//
// Contract: acquire waits at most WAIT_MS for the lock and throws a
// kub::exception when it does not get it: the profile directory's own errors
// (91001, 91002), or 91001 with the call "flock" and the system error
// (EWOULDBLOCK after the wait). A held lock makes acquire do nothing; the
// destructor releases it.
#ifndef MERVAK_TOOLS_PROFILELOCK_H
#define MERVAK_TOOLS_PROFILELOCK_H

#include "kub/string"

namespace MERVAK {

class ProfileLock {
public:
    static const unsigned WAIT_MS = 10000;

    ProfileLock() : m_fd(-1) {}
    ~ProfileLock() { release(); }

    // The lock of the current user's profile directory of host virtualhost.
    void acquire(const kub::string& virtualhost);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    int m_fd;
};

}  // namespace MERVAK

#endif
