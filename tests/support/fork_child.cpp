#include "fork_child.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string ReadToEnd(int fd)
{
    std::string bytes;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buf, static_cast<size_t>(n));
    }
}

// The write end of the result pipe in the child that runs the body, and the
// end of that child's time. The test reads the pipe to its end, so a process
// the body forks must not hold it: each one closes it at once and gets an
// alarm for what is left of the time (a forked child inherits no alarm).
// Programs the body starts by exec lose the pipe by FD_CLOEXEC.
static int resultFd = -1;
static struct timespec runEnds;
static bool forkBoundRegistered = false;

static void boundForkedChild()
{
    if (resultFd >= 0) {
        close(resultFd);
        resultFd = -1;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long left = runEnds.tv_sec - now.tv_sec + (runEnds.tv_nsec > now.tv_nsec ? 1 : 0);
    alarm(left > 0 ? static_cast<unsigned>(left) : 1);
}

ChildRun RunInChild(const std::function<std::vector<long>()>& body, unsigned seconds)
{
    ChildRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.how = "pipe failed";
        return run;
    }
    pid_t pid = fork();
    if (pid < 0) {
        run.how = "fork failed";
        return run;
    }
    if (pid == 0) {
        close(fds[0]);
        alarm(seconds);
        resultFd = fds[1];
        clock_gettime(CLOCK_MONOTONIC, &runEnds);
        runEnds.tv_sec += seconds;
        // Registered once per process: a nested run's child inherits it.
        if (!forkBoundRegistered && pthread_atfork(nullptr, nullptr, boundForkedChild) == 0)
            forkBoundRegistered = true;
        std::vector<long> values = body();
        size_t count = values.size();
        bool ok = writeAll(fds[1], &count, sizeof count)
                  && writeAll(fds[1], values.data(), count * sizeof(long));
        _exit(ok ? 0 : 3);
    }
    close(fds[1]);
    const std::string bytes = ReadToEnd(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        run.how = "child killed by signal " + std::to_string(WTERMSIG(status));
        return run;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.how = "child exited with status " + std::to_string(WEXITSTATUS(status));
        return run;
    }
    size_t count = 0;
    if (bytes.size() < sizeof count) {
        run.how = "child handed over nothing";
        return run;
    }
    bytes.copy(reinterpret_cast<char*>(&count), sizeof count);
    if (bytes.size() != sizeof count + count * sizeof(long)) {
        run.how = "child handed over a short list";
        return run;
    }
    run.values.resize(count);
    bytes.copy(reinterpret_cast<char*>(run.values.data()), count * sizeof(long), sizeof count);
    run.completed = true;
    return run;
}
