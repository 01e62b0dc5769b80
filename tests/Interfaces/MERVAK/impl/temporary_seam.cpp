/*
 * Holds the armed action, its remaining count and a forced errno in file-wide state, which the
 * link-time wrappers of mkostemp and fchmod consult on each call before or after handing on to
 * libc. A failed mkostemp uses up no run.
 */
#include "temporary_seam.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/types.h>

namespace {

std::function<void(const char*)> s_action;
int s_times = 0;
int s_modeChangeError = 0;

}  // namespace

void ArmAfterTemporaryMade(const std::function<void(const char* name)>& action, int times)
{
    s_action = action;
    s_times = times;
}

void DisarmAfterTemporaryMade()
{
    s_action = nullptr;
    s_times = 0;
}

extern "C" int __real_mkostemp(char* name, int flags);

extern "C" int __wrap_mkostemp(char* name, int flags)
{
    const int fd = __real_mkostemp(name, flags);
    if (fd >= 0 && s_times > 0) {
        if (--s_times == 0) {
            // The last run calls a local copy with the seam already cleared, so an action that
            // arms a new one is not undone afterwards.
            const std::function<void(const char*)> action = s_action;
            s_action = nullptr;
            action(name);
        } else {
            s_action(name);
        }
    }
    return fd;
}

ModeChangeRefused::ModeChangeRefused(int error) { s_modeChangeError = error; }

ModeChangeRefused::~ModeChangeRefused() { s_modeChangeError = 0; }

extern "C" int __real_fchmod(int fd, mode_t mode);

extern "C" int __wrap_fchmod(int fd, mode_t mode)
{
    if (s_modeChangeError != 0) {
        errno = s_modeChangeError;
        return -1;
    }
    return __real_fchmod(fd, mode);
}
