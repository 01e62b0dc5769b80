// Starts every body in a forked child at once, lets them run for a while and
// then tells how each stands: still running (it is then killed and reaped),
// ended by exit with the body's result as status, or ended by a signal. For
// calls that must keep waiting, side by side, so that a table of such calls
// costs the test one wait and not one per row. A child that outlives its
// parent ends by SIGALRM after a minute.
#ifndef TESTS_SUPPORT_CHILDREN_AT_ONCE_H
#define TESTS_SUPPORT_CHILDREN_AT_ONCE_H

#include <functional>
#include <string>
#include <vector>

struct ChildState {
    bool running = false;  // still running when looked at
    bool exited = false;   // ended by exit
    int status = -1;       // exit status when exited
    int signal = 0;        // the signal that ended it otherwise
    std::string describe() const;
};

// Each body's result becomes its child's exit status (low 8 bits). The
// children are looked at `milliseconds` after the last one was started.
std::vector<ChildState> RunChildrenAtOnce(const std::vector<std::function<int()> >& bodies,
                                          unsigned milliseconds);

#endif
