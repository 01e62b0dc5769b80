/*
 * Wraps system calls so that callers need not handle interrupted calls themselves. Most wrappers
 * put the real call into a lambda and hand it to one of three retry classes, which run it again or
 * return its result; the class chosen decides which errors are repeated. The helpers at a higher
 * level build on these wrappers: the full transfers loop over the single ones, sleep waits through
 * select, and the page allocator goes through mmap and munmap. Error numbers are turned into text
 * at the end.
 */
#include "runtime/System/UX.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/System/SystemPageSize.h"
#include "runtime/System/UXRetry.h"

namespace System {
namespace UX {

namespace impl {

namespace {
// The leading :: matters: a plain sleep would find the UX wrapper, which waits through select.
void pauseBriefly() { ::sleep(0); }
}  // namespace

PauseFunction s_pause = pauseBriefly;

}  // namespace impl

using impl::GeneralCall;
using impl::InterruptCall;
using impl::TransferCall;

// --- transfers ---------------------------------------------------------------

ssize_t read(int fd, void* buf, size_t nbyte)
{
    // The lambda can run several times and refers to the same arguments on each run. The ::
    // selects the system call; without it the wrapper would call itself. Both hold for the other
    // wrappers built this way.
    return TransferCall::run([&] { return ::read(fd, buf, nbyte); });
}

ssize_t write(int fd, const void* buf, size_t nbyte)
{
    return TransferCall::run([&] { return ::write(fd, buf, nbyte); });
}

ssize_t readv(int fd, const struct iovec* vector, int count)
{
    return TransferCall::run([&] { return ::readv(fd, vector, count); });
}

ssize_t writev(int fd, const struct iovec* vector, int count)
{
    return TransferCall::run([&] { return ::writev(fd, vector, count); });
}

ssize_t pread(int fd, void* buf, size_t nbyte, int64_t offset)
{
    return TransferCall::run([&] { return ::pread64(fd, buf, nbyte, offset); });
}

ssize_t pwrite(int fd, const void* buf, size_t nbyte, int64_t offset)
{
    return TransferCall::run([&] { return ::pwrite64(fd, buf, nbyte, offset); });
}

ssize_t readFull(int fd, void* buf, size_t nbyte)
{
    char* p = static_cast<char*>(buf);
    // The lambda gets the count already moved and asks only for the rest: if 60 of 100 bytes have
    // arrived, the next call reads 40 bytes to p + 60. It goes through the read wrapper, so each
    // piece has its own retries.
    return impl::transferFull([&](size_t done) { return read(fd, p + done, nbyte - done); }, nbyte);
}

ssize_t writeFull(int fd, const void* buf, size_t nbyte)
{
    const char* p = static_cast<const char*>(buf);
    return impl::transferFull([&](size_t done) { return write(fd, p + done, nbyte - done); }, nbyte);
}

ssize_t preadFull(int fd, void* buf, size_t nbyte, int64_t offset)
{
    char* p = static_cast<char*>(buf);
    // The file offset must advance together with the buffer, since pread does not move the
    // descriptor's position: with offset 4096 and 60 bytes done, the next piece is read from 4156.
    return impl::transferFull([&](size_t done) { return pread(fd, p + done, nbyte - done, offset + done); },
                              nbyte);
}

ssize_t pwriteFull(int fd, const void* buf, size_t nbyte, int64_t offset)
{
    const char* p = static_cast<const char*>(buf);
    // As in preadFull, buffer and file offset advance by the same count; leaving out either would
    // repeat or misplace data after a short write.
    return impl::transferFull([&](size_t done) { return pwrite(fd, p + done, nbyte - done, offset + done); },
                              nbyte);
}

// --- descriptors and files ---------------------------------------------------

int open(const char* path, int flags, mode_t mode)
{
    // A mode given without O_CREAT is dropped here and does not reach the system call.
    if (flags & O_CREAT)
        return GeneralCall<int>::run([&] { return ::open64(path, flags, mode); });
    return GeneralCall<int>::run([&] { return ::open64(path, flags); });
}

int close(int fd) { return GeneralCall<int>::run([&] { return ::close(fd); }); }
int dup2(int fd, int fd2) { return GeneralCall<int>::run([&] { return ::dup2(fd, fd2); }); }
int pipe(int fds[2]) { return GeneralCall<int>::run([&] { return ::pipe(fds); }); }
int fsync(int fd) { return GeneralCall<int>::run([&] { return ::fsync(fd); }); }
int fdatasync(int fd) { return GeneralCall<int>::run([&] { return ::fdatasync(fd); }); }
int fchmod(int fd, mode_t mode) { return GeneralCall<int>::run([&] { return ::fchmod(fd, mode); }); }

int fchown(int fd, uid_t owner, gid_t group)
{
    return GeneralCall<int>::run([&] { return ::fchown(fd, owner, group); });
}

int poll(struct pollfd* fds, nfds_t nfds, int timeout)
{
    return GeneralCall<int>::run([&] { return ::poll(fds, nfds, timeout); });
}

int munmap(void* addr, size_t length) { return GeneralCall<int>::run([&] { return ::munmap(addr, length); }); }

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return GeneralCall<int>::run([&] { return ::fcntl(fd, cmd, arg); });
}

int64_t lseek(int fd, int64_t offset, int whence)
{
    // The result is kept in 64 bits, so only -1 counts as a failure; in 32 bits the valid position
    // 4294967295 would look the same.
    return GeneralCall<int64_t>::run([&] { return int64_t(::lseek64(fd, offset, whence)); });
}

int ftrunc(int fd, uint64_t length)
{
    // A length of 2^63 or more becomes negative in the cast, and the system refuses it with
    // EINVAL.
    return GeneralCall<int>::run([&] { return ::ftruncate64(fd, off64_t(length)); });
}

int truncate(const char* path, uint64_t length)
{
    return GeneralCall<int>::run([&] { return ::truncate64(path, off64_t(length)); });
}

// The 64-bit forms are needed in a 32-bit process, where plain stat fails with EOVERFLOW for a
// file whose size does not fit its fields.
int stat(const char* path, struct stat64* buf) { return GeneralCall<int>::run([&] { return ::stat64(path, buf); }); }
int lstat(const char* path, struct stat64* buf) { return GeneralCall<int>::run([&] { return ::lstat64(path, buf); }); }
int fstat(int fd, struct stat64* buf) { return GeneralCall<int>::run([&] { return ::fstat64(fd, buf); }); }

int statvfs(const char* path, struct statvfs64* buf)
{
    return GeneralCall<int>::run([&] { return ::statvfs64(path, buf); });
}

int access(const char* path, int amode) { return GeneralCall<int>::run([&] { return ::access(path, amode); }); }
int chdir(const char* path) { return GeneralCall<int>::run([&] { return ::chdir(path); }); }
int chmod(const char* path, mode_t mode) { return GeneralCall<int>::run([&] { return ::chmod(path, mode); }); }

int chown(const char* path, uid_t owner, gid_t group)
{
    return GeneralCall<int>::run([&] { return ::chown(path, owner, group); });
}

int mkdir(const char* path, mode_t mode) { return GeneralCall<int>::run([&] { return ::mkdir(path, mode); }); }
int mkfifo(const char* path, mode_t mode) { return GeneralCall<int>::run([&] { return ::mkfifo(path, mode); }); }
int rename(const char* from, const char* to) { return GeneralCall<int>::run([&] { return ::rename(from, to); }); }
int rmdir(const char* path) { return GeneralCall<int>::run([&] { return ::rmdir(path); }); }
int unlink(const char* path) { return GeneralCall<int>::run([&] { return ::unlink(path); }); }
int mkstemp(char* templ) { return GeneralCall<int>::run([&] { return ::mkstemp64(templ); }); }

// --- directories ---------------------------------------------------------------

// opendir, getcwd and readdir report failure by null, never by the all-ones
// address, so their wrappers never repeat a call.
DIR* opendir(const char* path) { return GeneralCall<DIR*>::run([&] { return ::opendir(path); }); }
int closedir(DIR* dir) { return GeneralCall<int>::run([&] { return ::closedir(dir); }); }

// Null stands for the end of the directory as well as for a failure, so the result alone does not
// tell them apart.
struct dirent64* readdir(DIR* dir)
{
    return GeneralCall<struct dirent64*>::run([&] { return ::readdir64(dir); });
}

int readdir_r(DIR* dir, struct dirent64* entry, struct dirent64** result)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GeneralCall<int>::run([&] { return ::readdir64_r(dir, entry, result); });
#pragma GCC diagnostic pop
}

char* getcwd(char* buf, size_t size) { return GeneralCall<char*>::run([&] { return ::getcwd(buf, size); }); }

// --- processes and identities ------------------------------------------------

pid_t fork() { return GeneralCall<pid_t>::run([] { return ::fork(); }); }
pid_t vfork() { return fork(); }

pid_t waitpid(pid_t pid, int* status, int options)
{
    // A signal handled during the wait does not end it, because EINTR repeats the call. The 0 that
    // WNOHANG gives while no child has changed state is not a failure and comes back at once.
    return GeneralCall<pid_t>::run([&] { return ::waitpid(pid, status, options); });
}

// A successful exec does not return, so a result that reaches the caller means failure; the same
// holds for execve and execvp.
int execv(const char* path, char* const argv[]) { return GeneralCall<int>::run([&] { return ::execv(path, argv); }); }

int execve(const char* path, char* const argv[], char* const envp[])
{
    return GeneralCall<int>::run([&] { return ::execve(path, argv, envp); });
}

int execvp(const char* file, char* const argv[]) { return GeneralCall<int>::run([&] { return ::execvp(file, argv); }); }
int kill(pid_t pid, int sig) { return GeneralCall<int>::run([&] { return ::kill(pid, sig); }); }
pid_t getsid(pid_t pid) { return GeneralCall<pid_t>::run([&] { return ::getsid(pid); }); }
pid_t getpid() { return GeneralCall<pid_t>::run([] { return ::getpid(); }); }
pid_t getppid() { return GeneralCall<pid_t>::run([] { return ::getppid(); }); }
uid_t getuid() { return GeneralCall<uid_t>::run([] { return ::getuid(); }); }
uid_t geteuid() { return GeneralCall<uid_t>::run([] { return ::geteuid(); }); }
gid_t getgid() { return GeneralCall<gid_t>::run([] { return ::getgid(); }); }
gid_t getegid() { return GeneralCall<gid_t>::run([] { return ::getegid(); }); }
int setuid(uid_t uid) { return GeneralCall<int>::run([&] { return ::setuid(uid); }); }
int setgid(gid_t gid) { return GeneralCall<int>::run([&] { return ::setgid(gid); }); }
int setreuid(uid_t ruid, uid_t euid) { return GeneralCall<int>::run([&] { return ::setreuid(ruid, euid); }); }
int setregid(gid_t rgid, gid_t egid) { return GeneralCall<int>::run([&] { return ::setregid(rgid, egid); }); }
// The previous mask is at most 0777 and so cannot look like a failure. That matters, as a second
// call would return the new mask and lose the old one.
mode_t umask(mode_t mask) { return GeneralCall<mode_t>::run([&] { return ::umask(mask); }); }

// --- System V IPC ------------------------------------------------------------

int shmget(key_t key, size_t size, int flags) { return GeneralCall<int>::run([&] { return ::shmget(key, size, flags); }); }

int shmctl(int id, int cmd, struct shmid_ds* buf)
{
    return GeneralCall<int>::run([&] { return ::shmctl(id, cmd, buf); });
}

int shmdt(const void* addr) { return GeneralCall<int>::run([&] { return ::shmdt(addr); }); }

void* shmat(int id, const void* addr, int flags)
{
    // Failure is the all-ones address and not null, so callers must compare with (void*)-1.
    return GeneralCall<void*>::run([&] { return ::shmat(id, addr, flags); });
}

int semget(key_t key, int nsems, int flags) { return GeneralCall<int>::run([&] { return ::semget(key, nsems, flags); }); }
// The operations of one call take effect together or not at all, so repeating an interrupted call
// does not apply some of them twice.
int semop(int id, struct sembuf* ops, size_t nops) { return GeneralCall<int>::run([&] { return ::semop(id, ops, nops); }); }
// The union is passed on for every cmd, including those such as IPC_RMID that ignore it.
int semctl(int id, int num, int cmd, semun arg) { return GeneralCall<int>::run([&] { return ::semctl(id, num, cmd, arg); }); }
int msgget(key_t key, int flags) { return GeneralCall<int>::run([&] { return ::msgget(key, flags); }); }

int msgsnd(int id, const void* msg, size_t size, int flags)
{
    // With IPC_NOWAIT a full queue gives EAGAIN, which this class does not repeat, so the caller
    // sees it at once.
    return GeneralCall<int>::run([&] { return ::msgsnd(id, msg, size, flags); });
}

int msgctl(int id, int cmd, struct msqid_ds* buf) { return GeneralCall<int>::run([&] { return ::msgctl(id, cmd, buf); }); }

ssize_t msgrcv(int id, void* msg, size_t size, long type, int flags)
{
    return InterruptCall<ssize_t>::run([&] { return ::msgrcv(id, msg, size, type, flags); });
}

// --- waiting and memory ------------------------------------------------------

// Linux leaves the time not yet waited in timeout, so a repeated call resumes.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout)
{
    return InterruptCall<int>::run([&] { return ::select(nfds, readfds, writefds, exceptfds, timeout); });
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    // Failure is MAP_FAILED, the all-ones address; a caller that tests for null would miss it.
    return InterruptCall<void*>::run([&] { return ::mmap64(addr, length, prot, flags, fd, off64_t(offset)); });
}

int mprotect(void* addr, size_t length, int prot) { return ::mprotect(addr, length, prot); }

int endmntent(FILE*) { return 0; }

// One interval holds at most INT32_MAX seconds (32-bit time_t), so a longer
// count is slept in pieces of that size.
int sleep(uint64_t msec)
{
    // The piece size below relies on this width; with another time_t the build stops here and the
    // limit has to be reconsidered.
    static_assert(sizeof(time_t) == 4, "time_t is glibc's 32-bit default on i386");
    // The cast must come before the multiplication, which would overflow in 32 bits. The limit is
    // a whole number of seconds, 2147483647000 ms.
    const uint64_t longestPiece = uint64_t(INT32_MAX) * 1000;
    // A count of 2147483648500 ms takes two rounds: 2147483647 s, then the remaining 1500 ms as 1
    // s and 500000 us. A count of 0 still makes one select call with an empty interval. The
    // interval is filled anew in each round because select changes it.
    for (;;) {
        const uint64_t piece = msec < longestPiece ? msec : longestPiece;
        struct timeval interval;
        interval.tv_sec = time_t(piece / 1000);
        interval.tv_usec = suseconds_t(piece % 1000 * 1000);
        const int rc = UX::select(0, nullptr, nullptr, nullptr, &interval);
        msec -= piece;
        // A failed select ends the wait, and whatever is left of msec is not slept.
        if (rc != 0 || msec == 0)
            return rc;
    }
}

namespace {
// With 4096-byte pages, 5000 leaves a rest of 904 and grows by 3192 to 8192. Multiples of the page
// size, 0 among them, stay as they are, so rounding twice changes nothing.
size_t roundUpToPages(size_t size)
{
    const size_t page = getSystemPageSize();
    const size_t rest = size % page;
    return rest == 0 ? size : size + (page - rest);
}
}  // namespace

void* allocSystemPagesUncached(size_t& sizeInBytes, bool shared)
{
    // Written back before mapping, so the caller's size is changed even when null is returned. A
    // request of 0 stays 0, which mmap refuses.
    sizeInBytes = roundUpToPages(sizeInBytes);
    // Anonymous memory has no file behind it, hence descriptor -1 and offset 0. Shared pages stay
    // common to parent and child after a fork; private ones are copied on write.
    void* p = UX::mmap(nullptr, sizeInBytes, PROT_READ | PROT_WRITE, (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_ANONYMOUS,
                   -1, 0);
    // Turns the all-ones failure address into null, the only failure value callers of this
    // function see.
    return p == MAP_FAILED ? nullptr : p;
}

bool freeSystemPagesUncached(void* startPageAddress, size_t sizeInBytes)
{
    // Rounds exactly as the allocation did, so the size first asked for and the size written back
    // both release the whole region.
    return UX::munmap(startPageAddress, roundUpToPages(sizeInBytes)) == 0;
}

// --- error texts ---------------------------------------------------------------

const char* translate_errno(int err, int forWhichSystemCall, char* buf, size_t bufSize)
{
    // The texts here are literals and leave buf untouched. Other error numbers fall out of the
    // switch and take the general path below.
    if (forWhichSystemCall == 1) {
        switch (err) {
        case ENOENT:
            return "ENOENT: identifier does not exist";
        case EEXIST:
            return "EEXIST: identifier already exists";
        case EINVAL:
            return "EINVAL: invalid parameter passed";
        case ENOSPC:
            return "ENOSPC: system imposed limit exceeded";
        }
    }
    return strerror(err, buf, bufSize);
}

const char* strerror(int err, char* buf, size_t bufSize)
{
    // Needs the GNU form of strerror_r, which returns the text; the POSIX form returns an int and
    // would not compile here. Use the returned pointer, as buf may not have been filled.
    const char* text = ::strerror_r(err, buf, bufSize);
    return text != nullptr ? text : "<unknown>";
}

}  // namespace UX
}  // namespace System
