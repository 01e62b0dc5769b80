/*
 * Gives the calling process its own mount namespace, then either covers /proc with a tmpfs or sets
 * kNoProcVariable, returning errno at the first step that fails.
 */
#include "proc_hidden.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>

#include "test_seams.h"

bool ProcHiddenByMount()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

bool HidingProcRefused(int err) { return err == EPERM || err == EACCES; }

int HideProcInThisProcess(std::string* step)
{
    *step = "unshare";
    if (unshare(CLONE_NEWNS) != 0)
        return errno;
    // Private first: the tmpfs must not reach the namespace the test runs in.
    *step = "mount private";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errno;
    // A sanitized build leaves only after the namespace steps, so it too needs the privilege for
    // them.
    if (!ProcHiddenByMount())
        return setenv(kNoProcVariable, "1", 1) == 0 ? 0 : errno;
    *step = "mount tmpfs on /proc";
    return mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") == 0 ? 0 : errno;
}
