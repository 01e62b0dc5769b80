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

// The bytes of the character at p (of a terminated text): a well-formed
// UTF-8 sequence, else the longest start of one that p holds, else one byte,
// as a decoder replacing bad bytes counts them. "C0 80" is the two-byte
// U+0000 some peers send.
size_t characterLength(const unsigned char* p)
{
    const unsigned char b = p[0];
    if (b == 0xC0 && p[1] == 0x80)
        return 2;
    if (b < 0xC2 || b > 0xF4)
        return 1;
    const size_t n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The second byte's range narrows for the leads of overlong forms,
    // surrogates and values above U+10FFFF; the terminator fits no range.
    const unsigned char low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < low || p[1] > high)
        return 1;
    size_t i = 2;
    while (i < n && (p[i] & 0xC0) == 0x80)
        ++i;
    return i;
}

// The most bytes of name up to limit that end between two characters.
size_t wholeCharacters(const char* name, size_t limit)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    size_t end = 0;
    while (p[end] != '\0') {
        const size_t next = end + characterLength(p + end);
        if (next > limit)
            break;
        end = next;
    }
    return end;
}

// The profile name becomes one directory below .kvx; a name that would reach
// another place ("..", ".", "a/b", or .kvx itself) is refused by its name, as
// no call was made that could fail.
void checkOneDirectoryName(const char* name)
{
    if (*name != '\0' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && strchr(name, '/') == nullptr)
        return;
    // A long name is cut so that the whole text fits where it is shown, and
    // between characters: the text must not end in half of one.
    const size_t limit = 160;
    const size_t shown = wholeCharacters(name, limit);
    char text[256];
    snprintf(text, sizeof text, "invalid profile directory name '%.*s%s'", int(shown), name,
             name[shown] != '\0' ? "..." : "");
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
