/*
 * Forks a child with descriptors 1 and 2 on packet sockets and 0 on a pipe, polls the parent's
 * ends until both have ended, and only then reaps the child. Draining comes before waiting because
 * a child blocked on a full socket would never exit. The two query methods filter the collected
 * writes by descriptor number afterwards.
 */
#include "fd_capture.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void closeBoth(int fds[2])
{
    close(fds[0]);
    close(fds[1]);
}

}  // namespace

std::vector<std::string> FdCapture::writesTo(int fd) const
{
    std::vector<std::string> out;
    for (const CapturedWrite& w : writes)
        if (w.fd == fd)
            out.push_back(w.bytes);
    return out;
}

std::string FdCapture::textOf(int fd) const
{
    std::string out;
    for (const CapturedWrite& w : writes)
        if (w.fd == fd)
            out += w.bytes;
    return out;
}

FdCapture CaptureChildWrites(const std::function<void()>& body, const std::string& input, bool merge,
                             unsigned seconds)
{
    FdCapture cap;
    int out[2], err[2], in[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out) != 0 || socketpair(AF_UNIX, SOCK_SEQPACKET, 0, err) != 0 ||
        pipe(in) != 0) {
        cap.how = "socketpair or pipe failed";
        return cap;
    }
    pid_t pid = fork();
    if (pid < 0) {
        cap.how = "fork failed";
        return cap;
    }
    if (pid == 0) {
        alarm(seconds);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(merge ? out[1] : err[1], 2);
        closeBoth(out);
        closeBoth(err);
        closeBoth(in);
        body();
        _exit(0);
    }
    // While the parent held these ends, recv would never report the end of the child's output.
    close(out[1]);
    close(err[1]);
    close(in[0]);
    // Small inputs only: the pipe takes them without a reader.
    if (!input.empty() && write(in[1], input.data(), input.size()) != ssize_t(input.size()))
        cap.how = "input not written";
    // Closing gives the child end of file after the input, or at once when the input is empty.
    close(in[1]);

    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_count = 2;
    static char buf[1 << 17];
    while (open_count > 0) {
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
            if (n > 0) {
                // One recv takes one message. Index 0 becomes descriptor 1 and index 1 becomes
                // descriptor 2.
                cap.writes.push_back(CapturedWrite{i + 1, std::string(buf, size_t(n))});
            } else if (n == 0 || errno != EINTR) {
                close(p[i].fd);
                // poll ignores an entry whose descriptor is negative.
                p[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that exits with 0 still leaves completed false when how already tells of unwritten
    // input.
    if (WIFSIGNALED(status))
        cap.how = "child killed by signal " + std::to_string(WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        cap.how = "child exited with status " + std::to_string(WEXITSTATUS(status));
    else if (cap.how.empty())
        cap.completed = true;
    return cap;
}
