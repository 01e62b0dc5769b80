// Runs a body in a forked child with its standard error captured, for
// behaviour that writes to standard error, ends the process, or changes
// process-wide state the test process must keep. The body's result is the
// child's exit status; the child is killed after `seconds`.
#ifndef TESTS_SUPPORT_STDERR_CHILD_H
#define TESTS_SUPPORT_STDERR_CHILD_H

#include <functional>
#include <string>

struct StderrRun {
    bool exited = false;   // ended by exit or return, not by a signal
    int status = -1;       // exit status when exited
    int signal = 0;        // the signal that ended it otherwise
    std::string err;       // everything the child wrote to standard error
};

StderrRun RunCapturingStderr(const std::function<int()>& body, unsigned seconds = 120);

#endif
