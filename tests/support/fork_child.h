// Runs a test body in a forked child and hands its numbers back to the test
// process. For state that must not reach the test process (a mode switch that
// only process exit undoes, a table the body empties) and for bodies that could
// hang: the child is killed after `seconds`. So is every process the body
// forks, at the same time at the latest, and none of them keeps the run
// waiting: a body whose fork is broken fails within its own limit.
#ifndef TESTS_SUPPORT_FORK_CHILD_H
#define TESTS_SUPPORT_FORK_CHILD_H

#include <functional>
#include <string>
#include <vector>

struct ChildRun {
    bool completed = false;     // exited with 0 after handing over every number
    std::string how;            // what happened otherwise
    std::vector<long> values;
};

// All that `fd` gives until its end or an error, read again when a signal
// interrupts it: a pipe ends once every holder of its write end closed it.
std::string ReadToEnd(int fd);

ChildRun RunInChild(const std::function<std::vector<long>()>& body, unsigned seconds = 120);

#endif
