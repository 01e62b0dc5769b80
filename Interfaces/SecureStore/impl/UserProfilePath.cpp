// The profile directory below the effective user's home directory.
#include "Interfaces/SecureStore/impl/UserProfilePath.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "Interfaces/SecureStore/impl/DescriptorPath.h"
#include "Interfaces/SecureStore/impl/ErrorRegistry.h"
#include "kub/exception"
#include "kub/ext/message_argument"
#include "kub/ostream"
#include "kub/std_streambuf"
#include "runtime/Diagnose/SystemError.h"

namespace SecureStore {
namespace UserProfile {
namespace {

const char kOverrideVariable[] = "KVX_USE_IDENT";

bool ident_is_valid(const char* ident)
{
    if (ident == nullptr || *ident == '\0')
        return false;
    for (const char* p = ident; *p != '\0'; ++p)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '-')
            return false;
    return true;
}

// The override identifier, when allowed and valid; else null.
const char* overrideIdent(bool allowOverrideByEnvironment)
{
    if (!allowOverrideByEnvironment)
        return nullptr;
    const char* ident = getenv(kOverrideVariable);
    return ident_is_valid(ident) ? ident : nullptr;
}

[[noreturn]] void throwSysCallFailed(const char* call, int rc)
{
    if (rc == 0)
        rc = Diagnose::getSystemError();
    kub::exception e(__FILE__, __LINE__, SecureStore__ERR_SECSTORE_SYSTEM_CALL_FAILED());
    e << kub::msgarg_sysrc(rc) << kub::msgarg_text("call", call);
    kub::tThrow(e);
}

[[noreturn]] void throwImpersonationRefused()
{
    kub::tThrow(kub::exception(__FILE__, __LINE__, SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION()));
}

// The umask must not open or narrow the directory of the user's secrets. The
// mode is set on what was opened, not by name: whoever may rename entries in
// the parent could otherwise swap the new directory for a link to something
// else between mkdir and the change. A directory just made is ours and no
// link; anything else in its place is refused (the open answers ENOTDIR for
// a file or a link). A umask taking the owner's read bit leaves the owner
// unable to open it for reading: then a descriptor asking for no access is
// changed by its name under /proc, or, without /proc, by the name checked.
void makePrivate(const kub::string& path)
{
    const char* call = "open";
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool readable = fd >= 0;
    if (!readable && errno == EACCES)
        fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throwSysCallFailed(call, errno);
    struct stat st;
    call = "fstat";
    int rc = fstat(fd, &st) == 0 ? 0 : errno;
    if (rc == 0 && st.st_uid != geteuid()) {
        call = readable ? "fchmod" : "chmod";
        rc = EPERM;  // what a change of mode answers any user but root
    } else if (rc == 0 && readable) {
        call = "fchmod";
        rc = fchmod(fd, 0700) == 0 ? 0 : errno;
    } else if (rc == 0) {
        rc = descriptorPathChmod(fd, path.c_str(), 0700, &call);
    }
    close(fd);
    if (rc != 0)
        throwSysCallFailed(call, rc);
}

void checkDirectory(kub::string& path, bool retried = false)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        kub::ostream& out = kub::getStandardOutput();
        out << path.c_str();
        kub::endl(out);
        kub::exception e(__FILE__, __LINE__, SecureStore__ERR_SECSTORE_DIRECTORY_UNAVAILABLE());
        e << kub::msgarg_text("dir", path.c_str());
        kub::tThrow(e);
    }
    if (errno != ENOENT)
        throwSysCallFailed("stat", errno);
    if (mkdir(path.c_str(), 0700) != 0) {
        // Another process made it between the stat and the mkdir: what it
        // made is judged like any directory found in place.
        if (errno == EEXIST && !retried) {
            checkDirectory(path, true);
            return;
        }
        throwSysCallFailed("mkdir", errno);
    }
    makePrivate(path);
}

// The profile name becomes one directory below .kvx; a name that would reach
// another place ("..", ".", "a/b", or .kvx itself) is refused by its name, as
// no call was made that could fail.
void checkOneDirectoryName(const char* name)
{
    if (*name != '\0' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && strchr(name, '/') == nullptr)
        return;
    // A long name is cut so that the whole text fits where it is shown.
    const int shown = 160;
    char text[256];
    snprintf(text, sizeof text, "invalid profile directory name '%.*s%s'", shown, name,
             strlen(name) > size_t(shown) ? "..." : "");
    kub::exception e(__FILE__, __LINE__, SecureStore__ERR_SECSTORE_SECURESTORE_CALL_FAILED());
    e << kub::msgarg_text("msg", text);
    kub::tThrow(e);
}

}  // namespace

void getUserProfilePath(kub::string& path, const kub::string& virtualhost, bool allowOverrideByEnvironment)
{
    const char* ident = overrideIdent(allowOverrideByEnvironment);
    errno = 0;
    const struct passwd* pw = getpwuid(geteuid());
    if (pw == nullptr)
        throwSysCallFailed("getpwuid", 0);
    path.assign(pw->pw_dir);
    path.append("/.kvx");

    struct utsname node;
    memset(&node, 0, sizeof node);
    uname(&node);
    const char* name = ident != nullptr ? ident : virtualhost.size() != 0 ? virtualhost.c_str() : node.nodename;
    checkOneDirectoryName(name);
    checkDirectory(path);
    path.append("/");
    path.append(name);
    checkDirectory(path);
}

void openUserProfilePath(kub::string& /*path*/, const kub::string& /*user*/, const kub::string& /*virtualhost*/,
                         bool allowOverrideByEnvironment)
{
    overrideIdent(allowOverrideByEnvironment);
    throwImpersonationRefused();
}

void closeUserProfilePath(const kub::string& /*user*/, const kub::string& /*virtualhost*/,
                          bool allowOverrideByEnvironment)
{
    overrideIdent(allowOverrideByEnvironment);
    throwImpersonationRefused();
}

void setOwner(const kub::string& /*path*/, const kub::string& /*account*/)
{
    throwImpersonationRefused();
}

}  // namespace UserProfile
}  // namespace SecureStore
