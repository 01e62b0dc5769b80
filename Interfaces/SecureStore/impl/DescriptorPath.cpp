#include "Interfaces/SecureStore/impl/DescriptorPath.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SecureStore {
namespace {

// The name under /proc of what a descriptor holds; false, with errno set,
// when there is no such name (no /proc).
bool selfName(int fd, char (&text)[32])
{
    snprintf(text, sizeof text, "/proc/self/fd/%d", fd);
    struct stat st;
    return lstat(text, &st) == 0;
}

// Whether `name` is still the file `fd` holds: 0, else the errno to answer;
// ESTALE, with *pCall set to `step`, when it is another.
int stillTheFile(int fd, const char* name, const char* step, const char** pCall)
{
    struct stat held, named;
    if (fstat(fd, &held) != 0) {
        *pCall = "fstat";
        return errno;
    }
    if (lstat(name, &named) != 0) {
        *pCall = "lstat";
        return errno;
    }
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        *pCall = step;
        return ESTALE;
    }
    return 0;
}

}  // namespace

int descriptorPathChmod(int fd, const char* name, mode_t mode, const char** pCall)
{
    char self[32];
    *pCall = "chmod";
    if (selfName(fd, self))
        return chmod(self, mode) == 0 ? 0 : errno;
    // chmod follows a link put in place between the checks; the one after
    // tells it, and what was changed then is the user's own (no one else
    // may change a mode) while root never comes here (it opens the file).
    int rc = stillTheFile(fd, name, "chmod", pCall);
    if (rc != 0)
        return rc;
    if (chmod(name, mode) != 0) {
        *pCall = "chmod";
        return errno;
    }
    return stillTheFile(fd, name, "chmod", pCall);
}

int descriptorPathLink(int fd, const char* name, const char* to, const char** pCall)
{
    char self[32];
    *pCall = "linkat";
    if (selfName(fd, self))
        return linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    if (linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0)
        return 0;
    // ENOENT: the kernel does not let the process link a descriptor; any
    // other answer is the file system's (EEXIST, a refusal of hard links)
    // and holds for a link by name too.
    if (errno != ENOENT)
        return errno;
    int rc = stillTheFile(fd, name, "link", pCall);
    if (rc != 0)
        return rc;
    *pCall = "link";
    if (link(name, to) != 0)
        return errno;
    // The name may have been turned elsewhere between the check and the
    // link: then what was put in place goes again.
    rc = stillTheFile(fd, to, "link", pCall);
    if (rc == ESTALE)
        unlink(to);
    return rc;
}

}  // namespace SecureStore
