/*
 * Opens the profile directory and retries a non-blocking flock on it until that succeeds or the
 * deadline passes. The open descriptor is the lock: acquire stores it only after success, and
 * release closes it.
 */
#include "Interfaces/tools/ProfileLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/SecureStore/impl/ErrorRegistry.h"
#include "Interfaces/SecureStore/impl/UserProfilePath.h"
#include "kub/exception"
#include "kub/ext/message_argument"
#include "runtime/Diagnose/SystemError.h"

namespace MERVAK {

namespace {

// 5 ms between tries, so a full wait of 10,000 ms makes about 2,000 tries at most.
const long POLL_NS = 5 * 1000 * 1000;

// The monotonic clock keeps the wait the same length when the system time is set.
long long nowMs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

[[noreturn]] void throwLockFailed(int line, const char* call, int rc)
{
    kub::exception e(__FILE__, line, SecureStore__ERR_SECSTORE_SYSTEM_CALL_FAILED());
    e << kub::msgarg_sysrc(rc) << kub::msgarg_text("call", call);
    kub::tThrow(e);
}

}  // namespace

void ProfileLock::acquire(const kub::string& virtualhost)
{
    // A lock already held is kept even if virtualhost names another host.
    if (held())
        return;
    kub::string path(clientlib_allocator());
    SecureStore::UserProfile::getUserProfilePath(path, virtualhost, false);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throwLockFailed(__LINE__, "open", Diagnose::getSystemError());
    // Polled, not blocking: a tool that never gets its turn must end.
    const long long deadline = nowMs() + WAIT_MS;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because later calls, close among them, may change errno.
        const int rc = errno;
        if ((rc != EWOULDBLOCK && rc != EINTR) || nowMs() >= deadline) {
            ::close(fd);
            throwLockFailed(__LINE__, "flock", rc);
        }
        const struct timespec pause = {0, POLL_NS};
        nanosleep(&pause, nullptr);
    }
    m_fd = fd;
}

void ProfileLock::release()
{
    // Resetting to -1 makes a repeated release, such as the destructor's, do nothing.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace MERVAK
