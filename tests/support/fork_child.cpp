#include "fork_child.h"

#include <errno.h>
#include <sys/wait.h>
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

ChildRun RunInChild(const std::function<std::vector<long>()>& body, unsigned seconds)
{
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0) {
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
        std::vector<long> values = body();
        size_t count = values.size();
        bool ok = writeAll(fds[1], &count, sizeof count)
                  && writeAll(fds[1], values.data(), count * sizeof(long));
        _exit(ok ? 0 : 3);
    }
    close(fds[1]);
    std::string bytes;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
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
