#include "children_at_once.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

void pauseFor(unsigned milliseconds)
{
    timespec rest;
    rest.tv_sec = time_t(milliseconds / 1000);
    rest.tv_nsec = long(milliseconds % 1000) * 1000000;
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

void decode(int status, ChildState& state)
{
    state.exited = WIFEXITED(status);
    state.status = state.exited ? WEXITSTATUS(status) : -1;
    state.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

std::vector<ChildState> RunChildrenAtOnce(const std::vector<std::function<int()> >& bodies, unsigned milliseconds)
{
    std::vector<ChildState> states(bodies.size());
    std::vector<pid_t> pids(bodies.size(), -1);
    for (size_t i = 0; i < bodies.size(); ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(60);
            _exit(bodies[i]() & 0xff);
        }
        pids[i] = pid;
    }
    pauseFor(milliseconds);
    for (size_t i = 0; i < pids.size(); ++i) {
        if (pids[i] < 0)
            continue;
        int status = 0;
        pid_t ended;
        while ((ended = waitpid(pids[i], &status, WNOHANG)) < 0 && errno == EINTR) {
        }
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
