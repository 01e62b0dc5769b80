/*
 * Forks one child per body and holds them all at a shared gate pipe, which opens when its last
 * writing end is closed. Each child also keeps the writing end of a pipe of its own, so the parent
 * learns of its end by a hang-up, without reaping it. The parent first waits for the awaited
 * children, then sleeps out the rest of the given time, and last reaps each child or kills it.
 * Entry i of the pids, the states and the pipe pairs belongs to body i.
 */
#include "children_at_once.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

std::string ChildState::describe() const
{
    if (running)
        return "still running";
    if (exited)
        return "exited with " + std::to_string(status);
    if (signal != 0)
        return "killed by signal " + std::to_string(signal);
    return "not started";
}

namespace {

using Clock = std::chrono::steady_clock;

long msLeft(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? long(left) : 0;
}

void pauseUntil(Clock::time_point until)
{
    // The time left is worked out anew on each pass, so a sleep cut short by a signal is resumed;
    // 1500 ms becomes 1 s and 500000000 ns.
    for (long left; (left = msLeft(until)) > 0;) {
        timespec rest = {time_t(left / 1000), (left % 1000) * 1000000};
        nanosleep(&rest, nullptr);
    }
}

void closeBoth(int fds[2])
{
    close(fds[0]);
    close(fds[1]);
}

// Waits until every pipe in `ends` reports its writer gone or `until` comes.
void awaitHangUps(std::vector<pollfd>& ends, Clock::time_point until)
{
    size_t open = ends.size();
    while (open > 0) {
        const int n = poll(ends.data(), ends.size(), int(msLeft(until)));
        if (n == 0)
            return;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (pollfd& p : ends) {
            char c;
            // A result of 0 is end of file: no process holds the writing end any more. A byte that
            // was written leaves the pipe open and counted.
            if (p.fd >= 0 && p.revents != 0 && read(p.fd, &c, 1) <= 0) {
                close(p.fd);
                p.fd = -1;  // poll skips it from now on
                --open;
            }
        }
    }
}

void decode(int status, ChildState& state)
{
    state.exited = WIFEXITED(status);
    state.status = state.exited ? WEXITSTATUS(status) : -1;
    state.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

std::vector<ChildState> RunChildrenAtOnce(const std::vector<std::function<int()> >& bodies, unsigned milliseconds,
                                          const std::vector<bool>& awaited)
{
    std::vector<ChildState> states(bodies.size());
    std::vector<pid_t> pids(bodies.size(), -1);
    // Each child holds the writing end of a pipe of its own until it ends;
    // all wait at the gate until the last one is forked.
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0)
        return states;
    std::vector<int> ends(2 * bodies.size(), -1);
    for (size_t i = 0; i < bodies.size(); ++i)
        if (pipe2(&ends[2 * i], O_CLOEXEC) != 0)
            ends[2 * i] = ends[2 * i + 1] = -1;
    for (size_t i = 0; i < bodies.size(); ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(kChildrenBoundSeconds + 60);
            // The fork copied the pipe ends of all children. A copy kept here would hide a
            // sibling's end from the parent, so only this child's own writing end stays, index 3
            // for child 1.
            for (size_t j = 0; j < ends.size(); ++j)
                if (j != 2 * i + 1)
                    close(ends[j]);
            fcntl(ends[2 * i + 1], F_SETFD, 0);  // held through an exec too
            // The child's own copy would keep the gate shut: read returns 0 only when no writing
            // end is left.
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            close(gate[0]);
            // _exit leaves out the exit handlers and stdio buffers inherited from the parent.
            _exit(bodies[i]() & 0xff);
        }
        pids[i] = pid;
    }
    closeBoth(gate);
    const Clock::time_point start = Clock::now();
    std::vector<pollfd> hangUps;
    std::vector<size_t> of;  // the child of each entry of hangUps
    for (size_t i = 0; i < bodies.size(); ++i) {
        // The parent's copy has to go too, or the pipe would never hang up.
        close(ends[2 * i + 1]);
        if (i < awaited.size() && awaited[i] && pids[i] > 0 && ends[2 * i] >= 0) {
            hangUps.push_back({ends[2 * i], POLLIN, 0});
            of.push_back(i);
        } else {
            close(ends[2 * i]);
        }
    }
    awaitHangUps(hangUps, start + std::chrono::seconds(kChildrenBoundSeconds));
    // A child closes its files before it can be reaped: one whose pipe hung
    // up is waited for, not looked at.
    std::vector<bool> ending(bodies.size(), false);
    for (size_t k = 0; k < hangUps.size(); ++k) {
        if (hangUps[k].fd >= 0)
            close(hangUps[k].fd);
        else
            ending[of[k]] = true;
    }
    pauseUntil(start + std::chrono::milliseconds(milliseconds));
    for (size_t i = 0; i < pids.size(); ++i) {
        if (pids[i] < 0)
            continue;
        int status = 0;
        pid_t ended;
        while ((ended = waitpid(pids[i], &status, ending[i] ? 0 : WNOHANG)) < 0 && errno == EINTR) {
        }
        // With WNOHANG, 0 means that the child has not ended. It is reaped after the kill, and
        // that status is dropped, so the state says only "still running".
        if (ended == 0) {
            states[i].running = true;
            kill(pids[i], SIGKILL);
            while (waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
            }
            continue;
        }
        decode(status, states[i]);
    }
    return states;
}
