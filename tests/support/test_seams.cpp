#include "test_seams.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

extern "C" {
int __real_getpwuid_r(uid_t uid, struct passwd* pwd, char* buf, size_t buflen, struct passwd** result);
struct passwd* __real_getpwuid(uid_t uid);
int __real_link(const char* from, const char* to);
int __wrap_getpwuid_r(uid_t uid, struct passwd* pwd, char* buf, size_t buflen, struct passwd** result);
struct passwd* __wrap_getpwuid(uid_t uid);
int __wrap_link(const char* from, const char* to);
}

namespace {

const char kHomeVariable[] = "MERVAK_TEST_HOME";
const char kLinkErrnoVariable[] = "MERVAK_TEST_LINK_ERRNO";
const char kKeepsDeviceVariable[] = "MERVAK_TEST_LINK_KEEPS_DEVICE";
const char kNoDescriptorLinkVariable[] = "MERVAK_TEST_NO_DESCRIPTOR_LINK";

const char kDefaultHome[] = MERVAK_BINARY_DIR "/test-home";

std::atomic<TestPasswdAnswer> passwdAnswer{TestPasswdAnswer::Real};
std::atomic<int> passwdError{0};

// The refusal of LinkRefusedInThisThread; -1: none, the variables decide.
thread_local int threadRefusal = -1;

// The action of TestSeamBeforeNextCall and the call it waits for.
std::function<void(const char*)> beforeCall;
std::string beforeCallName;

// Runs before main, so that children started by a test inherit the home
// even when the test itself never asked for it.
__attribute__((constructor)) void exportTestHome()
{
    if (getenv(kHomeVariable) != nullptr)
        return;
    mkdir(kDefaultHome, 0700);
    setenv(kHomeVariable, kDefaultHome, 1);
}

// The end of the last string of the entry that lies in buf: the home goes
// after it.
char* endOfStrings(const struct passwd* pw, char* buf, size_t buflen)
{
    char* end = buf;
    const char* fields[] = {pw->pw_name, pw->pw_passwd, pw->pw_gecos, pw->pw_dir, pw->pw_shell};
    for (const char* f : fields) {
        if (f == nullptr || f < buf || f >= buf + buflen)
            continue;
        char* after = const_cast<char*>(f) + strlen(f) + 1;
        if (after > end)
            end = after;
    }
    return end;
}

}  // namespace

void TestSeamSetPasswdAnswer(TestPasswdAnswer answer, int error)
{
    passwdError = error;
    passwdAnswer = answer;
}

const char* TestSeamHome()
{
    const char* home = getenv(kHomeVariable);
    return home != nullptr ? home : kDefaultHome;
}

const int kLinkRefusals[3] = {EPERM, EOPNOTSUPP, ENOSYS};
const char kNoProcVariable[] = "MERVAK_TEST_NO_PROC";
const char kCloseOutputErrnoVariable[] = "MERVAK_TEST_CLOSE_OUTPUT_ERRNO";
const char kOpensReportVariable[] = "MERVAK_TEST_OPENS_REPORT_FD";

SeamVariable::SeamVariable(const char* name, const char* value) : name_(name)
{
    const char* before = getenv(name);
    hadBefore_ = before != nullptr;
    if (hadBefore_)
        before_ = before;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

SeamVariable::~SeamVariable()
{
    if (hadBefore_)
        setenv(name_.c_str(), before_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

LinkRefused::LinkRefused(int error, bool keepsDevice)
    : error_(kLinkErrnoVariable, error != 0 ? std::to_string(error).c_str() : nullptr),
      keepsDevice_(kKeepsDeviceVariable, keepsDevice ? "1" : nullptr)
{
}

LinkRefusedInThisThread::LinkRefusedInThisThread(int error) : before_(threadRefusal) { threadRefusal = error; }

LinkRefusedInThisThread::~LinkRefusedInThisThread() { threadRefusal = before_; }

DescriptorLinkRefused::DescriptorLinkRefused() : refused_(kNoDescriptorLinkVariable, "1") {}

void TestSeamBeforeNextCall(const char* call, const std::function<void(const char* name)>& action)
{
    beforeCallName = call;
    beforeCall = action;
}

int __wrap_getpwuid_r(uid_t uid, struct passwd* pwd, char* buf, size_t buflen, struct passwd** result)
{
    *result = nullptr;
    switch (passwdAnswer.load()) {
    case TestPasswdAnswer::Missing:
        return 0;
    case TestPasswdAnswer::Failing:
        return passwdError;
    case TestPasswdAnswer::Real:
        break;
    }
    const int rc = __real_getpwuid_r(uid, pwd, buf, buflen, result);
    if (rc != 0 || *result == nullptr)
        return rc;
    const char* home = TestSeamHome();
    const size_t need = strlen(home) + 1;
    char* end = endOfStrings(pwd, buf, buflen);
    if (static_cast<size_t>(buf + buflen - end) < need) {
        *result = nullptr;
        return ERANGE;
    }
    memcpy(end, home, need);
    pwd->pw_dir = end;
    return 0;
}

struct passwd* __wrap_getpwuid(uid_t uid)
{
    // The getpwuid linked into every program here is the kernel layer's,
    // which looks up through the wrapped getpwuid_r: its entry already has
    // the test home and the answer asked for.
    return __real_getpwuid(uid);
}

extern "C" {
int __real_linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
int __wrap_linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
}

namespace {

// The number n > 0 that the variable holds whole; else 0.
int positiveNumberIn(const char* variable)
{
    const char* value = getenv(variable);
    if (value == nullptr)
        return 0;
    char* end = nullptr;
    const long n = strtol(value, &end, 10);
    return end != value && *end == '\0' && n > 0 ? static_cast<int>(n) : 0;
}

// The refusal asked for in this thread, else by MERVAK_TEST_LINK_ERRNO; 0
// when none is.
int linkRefusalAsked()
{
    return threadRefusal >= 0 ? threadRefusal : positiveNumberIn(kLinkErrnoVariable);
}

// A name below /proc while MERVAK_TEST_NO_PROC is set: ENOENT, as where
// /proc is not mounted.
bool procHidden(const char* path)
{
    if (getenv(kNoProcVariable) == nullptr || strncmp(path, "/proc/", 6) != 0)
        return false;
    errno = ENOENT;
    return true;
}

// A refused link as the kernel answers it: it looks the new name up before
// it asks the file system, so only a free name in an existing folder meets
// the refusal. Always -1.
int refusedLink(int toDir, const char* to, int refusal)
{
    struct stat st;
    if (fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    const char* slash = strrchr(to, '/');
    const std::string folder = slash == nullptr ? "." : slash == to ? "/" : std::string(to, slash);
    if (fstatat(toDir, folder.c_str(), &st, 0) != 0)
        return -1;
    errno = refusal;
    return -1;
}

// Runs the action waiting for `call`, once.
void beforeNamedCall(const char* call, const char* name)
{
    if (!beforeCall || beforeCallName != call)
        return;
    std::function<void(const char*)> action;
    action.swap(beforeCall);
    action(name);
}

}  // namespace

// The old name is looked up before the new one, as the kernel does.
int __wrap_link(const char* from, const char* to)
{
    if (procHidden(from) || procHidden(to))
        return -1;
    beforeNamedCall("link", from);
    const int refusal = linkRefusalAsked();
    if (refusal == 0)
        return __real_link(from, to);
    struct stat st;
    if (lstat(from, &st) != 0)
        return -1;
    return refusedLink(AT_FDCWD, to, refusal);
}

int __wrap_linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (procHidden(from) || procHidden(to))
        return -1;
    const bool ofDescriptor = (flags & AT_EMPTY_PATH) != 0 && *from == '\0';
    if (ofDescriptor && getenv(kNoDescriptorLinkVariable) != nullptr) {
        errno = ENOENT;
        return -1;
    }
    const int refusal = linkRefusalAsked();
    if (refusal == 0)
        return __real_linkat(fromDir, from, toDir, to, flags);
    struct stat st;
    const int found = ofDescriptor
        ? fstat(fromDir, &st)
        : fstatat(fromDir, from, &st, (flags & AT_SYMLINK_FOLLOW) != 0 ? 0 : AT_SYMLINK_NOFOLLOW);
    if (found != 0)
        return -1;
    return refusedLink(toDir, to, refusal);
}

extern "C" {
int __real_stat(const char* path, struct stat* st);
int __real_lstat(const char* path, struct stat* st);
int __real_fstat(int fd, struct stat* st);
int __real_fstatat(int dir, const char* path, struct stat* st, int flags);
int __wrap_stat(const char* path, struct stat* st);
int __wrap_lstat(const char* path, struct stat* st);
int __wrap_fstat(int fd, struct stat* st);
int __wrap_fstatat(int dir, const char* path, struct stat* st, int flags);
}

namespace {

// A file system without hard links is another file system than the one
// that takes them: while link is refused, every file lies on another device.
const dev_t kLinkLessDevice = dev_t(0x4c4c) << 32;

int onItsDevice(int rc, struct stat* st)
{
    if (rc == 0 && linkRefusalAsked() != 0 && (threadRefusal > 0 || getenv(kKeepsDeviceVariable) == nullptr))
        st->st_dev ^= kLinkLessDevice;
    return rc;
}

}  // namespace

int __wrap_stat(const char* path, struct stat* st)
{
    return procHidden(path) ? -1 : onItsDevice(__real_stat(path, st), st);
}
int __wrap_lstat(const char* path, struct stat* st)
{
    return procHidden(path) ? -1 : onItsDevice(__real_lstat(path, st), st);
}
int __wrap_fstat(int fd, struct stat* st) { return onItsDevice(__real_fstat(fd, st), st); }
int __wrap_fstatat(int dir, const char* path, struct stat* st, int flags)
{
    return procHidden(path) ? -1 : onItsDevice(__real_fstatat(dir, path, st, flags), st);
}

extern "C" {
int __real_chmod(const char* path, mode_t mode);
int __real_open(const char* path, int flags, ...);
int __wrap_chmod(const char* path, mode_t mode);
int __wrap_open(const char* path, int flags, ...);
}

int __wrap_chmod(const char* path, mode_t mode)
{
    if (procHidden(path))
        return -1;
    beforeNamedCall("chmod", path);
    return __real_chmod(path, mode);
}

int __wrap_open(const char* path, int flags, ...)
{
    if (procHidden(path))
        return -1;
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const int fd = __real_open(path, flags, mode);
    const int report = positiveNumberIn(kOpensReportVariable);
    if (fd >= 0 && report > 0) {
        const int saved = errno;
        char line[PATH_MAX + 16];
        const int n = snprintf(line, sizeof line, "%d %s\n", fd, path);
        const ssize_t written = write(report, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
        (void)written;  // a lost line shows as a missing one
        errno = saved;
    }
    return fd;
}

extern "C" {
int __real_close(int fd);
int __wrap_close(int fd);
}

int __wrap_close(int fd)
{
    const int rc = __real_close(fd);
    const int refusal = fd == 1 && rc == 0 ? positiveNumberIn(kCloseOutputErrnoVariable) : 0;
    if (refusal == 0)
        return rc;
    errno = refusal;
    return -1;
}

extern "C" {
int __real_kill(pid_t pid, int sig);
int __wrap_kill(pid_t pid, int sig);
}

namespace {

// "pid:error" entries, separated by ",": the answers of ProcessAnswered.
const char kProcessAnswersVariable[] = "MERVAK_TEST_PROCESS_ANSWERS";

std::string withAnswer(pid_t pid, int error)
{
    const char* before = getenv(kProcessAnswersVariable);
    std::string answers = before != nullptr ? before : "";
    if (!answers.empty())
        answers += ",";
    return answers + std::to_string(pid) + ":" + std::to_string(error);
}

// The answer asked for `pid` (the latest entry for it wins); false when none is.
bool answerAsked(pid_t pid, int* error)
{
    const char* at = getenv(kProcessAnswersVariable);
    bool found = false;
    while (at != nullptr && *at != '\0') {
        char* end = nullptr;
        const long entry = strtol(at, &end, 10);
        if (*end != ':')
            break;
        const long answer = strtol(end + 1, &end, 10);
        if (entry == pid) {
            *error = static_cast<int>(answer);
            found = true;
        }
        at = *end == ',' ? end + 1 : nullptr;
    }
    return found;
}

}  // namespace

ProcessAnswered::ProcessAnswered(pid_t pid, int error) : answers_(kProcessAnswersVariable, withAnswer(pid, error).c_str())
{
}

int __wrap_kill(pid_t pid, int sig)
{
    int error = 0;
    if (sig != 0 || !answerAsked(pid, &error))
        return __real_kill(pid, sig);
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}
