// Shared pieces of the trace's fork tests: a fork beside another thread's
// hold of the trace lock that waits on a full pipe, and the stream of the
// application's that no fork or forked child may touch.
#pragma once

#include "dptrc_fixture.h"

#include "support/fork_child.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>

// A child drops what a stream holds unwritten through __fpurge, and a fork
// writes a stream out under its stdio lock, taken with ftrylockfile. The
// wrappers of both (dptrc_fork_test.cpp) leave this stream of the
// application's alone, as it may be closed, and record that it was asked for:
// purged by a child, or locked, which counts as busy.
extern FILE* app_stream;
extern bool app_stream_purged;
extern bool app_stream_locked;

// The exit status, or 128 and the signal for a child killed by one; -1
// for no child (a fork that failed).
inline long StatusOf(pid_t pid)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline long MsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

inline std::string NoFile()
{
    return " (" + std::to_string(ENOENT) + ": " + std::strerror(ENOENT) + ")";
}

// The application's buffer for a stream, larger than a pipe's 4 KB: glibc
// takes a size only together with a buffer.
inline void GiveALargeBuffer(FILE* fp)
{
    static char buffer[16384];
    setvbuf(fp, buffer, _IOFBF, sizeof buffer);
}

// A fork beside another thread's hold of the trace lock that waits on a full
// pipe: `hold` runs in that thread inside DpLock, and its last write puts
// more than the pipe's 4 KB to the pipe's stream, which nobody reads until
// the fork has returned. The fork gives up waiting for the lock; its child
// ends with `child`'s result as status.
struct HoldOnAFullPipe {
    std::function<void(FILE*)> before;   // in this thread, before the hold
    std::function<void(FILE*)> hold;
    std::function<int(FILE*)> child;
};

struct ForkBesideAHold {
    long pipe_size;   // 4096, as the pipe was asked to be
    long waited;      // 1 when the hold had not ended as fork returned
    long status;      // the child's
    long took_ms;     // how long fork took
};

// All the pipe got is written to `piped_to`.
inline ForkBesideAHold ForkBesideAHoldOnAFullPipe(const HoldOnAFullPipe& h, const std::string& piped_to)
{
    ForkBesideAHold seen = {-1, -1, -1, -1};
    int p[2];
    if (pipe(p) != 0)
        return seen;
    seen.pipe_size = fcntl(p[1], F_SETPIPE_SZ, 4096);
    FILE* fp = fdopen(p[1], "w");
    if (h.before)
        h.before(fp);
    std::atomic<bool> ended(false);
    std::thread holder([&] {
        DpLock();
        h.hold(fp);
        DpUnlock();
        ended = true;
    });
    int queued = 0;
    while (ioctl(p[0], FIONREAD, &queued) == 0 && queued < 4096)
        usleep(1000);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(h.child(fp));
    seen.took_ms = MsSince(start);
    seen.waited = !ended;
    std::string got;
    std::thread reader([&] { got = ReadToEnd(p[0]); });
    holder.join();
    std::fclose(fp);
    seen.status = StatusOf(pid);
    reader.join();
    close(p[0]);
    FILE* out = std::fopen(piped_to.c_str(), "w");
    std::fwrite(got.data(), 1, got.size(), out);
    std::fclose(out);
    return seen;
}

// A child that ends as exit does, writing what its streams hold.
inline int FlushAll(FILE*)
{
    std::fflush(nullptr);
    return 0;
}
