#include "process_ids.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void reap(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

LiveChild::LiveChild()
{
    const pid_t parent = getpid();
    pid_ = fork();
    running_ = pid_ > 0;
    if (pid_ != 0)
        return;
    // A test that dies before the destructor ran must not leave it behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    for (;;)
        pause();
}

void LiveChild::end()
{
    if (!running_)
        return;
    running_ = false;
    kill(pid_, SIGKILL);
    reap(pid_);
}

pid_t GoneProcessId()
{
    // A number taken again at once is rare; a few tries are plenty.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const pid_t child = fork();
        if (child < 0)
            return -1;
        if (child == 0)
            _exit(0);
        reap(child);
        if (kill(child, 0) != 0 && errno == ESRCH)
            return child;
    }
    return -1;
}
