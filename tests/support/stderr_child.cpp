/*
 * Forks, runs the body with descriptor 2 on a pipe, reads that pipe until it ends and then reaps
 * the child.
 */
#include "stderr_child.h"

#include <errno.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

StderrRun RunCapturingStderr(const std::function<int()>& body, unsigned seconds)
{
    StderrRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    // Text still buffered at the fork would be copied into the child, whose own flush would write
    // it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        close(fds[1]);
        alarm(seconds);
        int rc = body();
        // _exit writes out no stdio buffers, so they are flushed first.
        fflush(nullptr);
        _exit(rc);
    }
    close(fds[1]);
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.err.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}
