// System-call wrappers of the runtime.
//
// Each wrapper takes the arguments of the call it is named after and returns
// its result; large-file forms use 64-bit offsets. A call that fails with the
// result type's all-ones value (-1, 4294967295, the all-ones address) is
// retried according to its class:
//   transfer  (read, write, readv, writev, pread, pwrite): repeated at once on
//             EINTR; after ENOMEM or EAGAIN paused (sleep(0)) and repeated, at
//             most 9,999 times;
//   general   (most others): repeated at once on EINTR; after errno 0 paused
//             and repeated, at most 9,999 times;
//   interrupt (select, msgrcv, mmap): repeated on EINTR only;
//   none      (mprotect): called once.
// Any other failure comes back at once with errno as the call left it. The
// wrappers never throw and never print.
//
// readFull/writeFull/preadFull/pwriteFull move the whole buffer: -1 on any
// failure (even after a partial transfer), else the count moved, which is
// short only when the call returned 0 (end of file).
#ifndef RUNTIME_SYSTEM_UX_H
#define RUNTIME_SYSTEM_UX_H

#include <dirent.h>
#include <mntent.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/select.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace System {
namespace UX {

// The fourth argument of semctl, which the platform leaves to its callers.
union semun {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
    struct seminfo* ipcInfo;
};

ssize_t read(int fd, void* buf, size_t nbyte);
ssize_t write(int fd, const void* buf, size_t nbyte);
ssize_t readv(int fd, const struct iovec* vector, int count);
ssize_t writev(int fd, const struct iovec* vector, int count);
ssize_t pread(int fd, void* buf, size_t nbyte, int64_t offset);
ssize_t pwrite(int fd, const void* buf, size_t nbyte, int64_t offset);

ssize_t readFull(int fd, void* buf, size_t nbyte);
ssize_t writeFull(int fd, const void* buf, size_t nbyte);
ssize_t preadFull(int fd, void* buf, size_t nbyte, int64_t offset);
ssize_t pwriteFull(int fd, const void* buf, size_t nbyte, int64_t offset);

int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
int dup2(int fd, int fd2);
int pipe(int fds[2]);
int fsync(int fd);
int fdatasync(int fd);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
int poll(struct pollfd* fds, nfds_t nfds, int timeout);
int munmap(void* addr, size_t length);
int fcntl(int fd, int cmd, ...);
int64_t lseek(int fd, int64_t offset, int whence);
int ftrunc(int fd, uint64_t length);
int truncate(const char* path, uint64_t length);

int stat(const char* path, struct stat64* buf);
int lstat(const char* path, struct stat64* buf);
int fstat(int fd, struct stat64* buf);
int statvfs(const char* path, struct statvfs64* buf);
int access(const char* path, int amode);
int chdir(const char* path);
int chmod(const char* path, mode_t mode);
int chown(const char* path, uid_t owner, gid_t group);
int mkdir(const char* path, mode_t mode);
int mkfifo(const char* path, mode_t mode);
int rename(const char* from, const char* to);
int rmdir(const char* path);
int unlink(const char* path);
int mkstemp(char* templ);

DIR* opendir(const char* path);
int closedir(DIR* dir);
struct dirent64* readdir(DIR* dir);
int readdir_r(DIR* dir, struct dirent64* entry, struct dirent64** result);
char* getcwd(char* buf, size_t size);

pid_t fork();
// Runs as fork: a child of vfork may not return from the function that called
// it, and every wrapper returns.
pid_t vfork();
pid_t waitpid(pid_t pid, int* status, int options);
int execv(const char* path, char* const argv[]);
int execve(const char* path, char* const argv[], char* const envp[]);
int execvp(const char* file, char* const argv[]);
int kill(pid_t pid, int sig);
pid_t getsid(pid_t pid);
pid_t getpid();
pid_t getppid();
uid_t getuid();
uid_t geteuid();
gid_t getgid();
gid_t getegid();
int setuid(uid_t uid);
int setgid(gid_t gid);
int setreuid(uid_t ruid, uid_t euid);
int setregid(gid_t rgid, gid_t egid);
mode_t umask(mode_t mask);

int shmget(key_t key, size_t size, int flags);
int shmctl(int id, int cmd, struct shmid_ds* buf);
int shmdt(const void* addr);
void* shmat(int id, const void* addr, int flags);
int semget(key_t key, int nsems, int flags);
int semop(int id, struct sembuf* ops, size_t nops);
int semctl(int id, int num, int cmd, semun arg);
int msgget(key_t key, int flags);
int msgsnd(int id, const void* msg, size_t size, int flags);
int msgctl(int id, int cmd, struct msqid_ds* buf);
ssize_t msgrcv(int id, void* msg, size_t size, long type, int flags);

int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout);
void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int mprotect(void* addr, size_t length, int prot);
int endmntent(FILE* stream);

// Waits msec milliseconds, a count past one interval's reach in several
// intervals; the result of the select wrapper (0 once all are slept).
int sleep(uint64_t msec);

// sizeInBytes is raised to a multiple of the page size and written back; then
// that much anonymous memory is mapped readable and writable. Null on failure.
void* allocSystemPagesUncached(size_t& sizeInBytes, bool shared);
bool freeSystemPagesUncached(void* startPageAddress, size_t sizeInBytes);

// forWhichSystemCall 1 gives the IPC texts of ENOENT, EEXIST, EINVAL and
// ENOSPC; everything else is strerror().
const char* translate_errno(int err, int forWhichSystemCall, char* buf, size_t bufSize);
// The platform's text (possibly not in buf), "<unknown>" when it has none.
const char* strerror(int err, char* buf, size_t bufSize);

}  // namespace UX
}  // namespace System

#endif
