// Starts every body in a forked child, all released at once when the last is
// forked, and tells how each stands after a while: still running (it is then
// killed and reaped), ended by exit with the body's result as status, or
// ended by a signal. For calls that must keep waiting, side by side, so that
// a table of such calls costs the test one wait and not one per row, and for
// processes that work on one thing at once.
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

// How long a child that should end may take before it counts as stuck: far
// more than any body needs, even emulated on busy cores. A child that
// outlives its parent ends by SIGALRM a minute after that.
const unsigned kChildrenBoundSeconds = 300;

// Each body's result becomes its child's exit status (low 8 bits). The
// children whose entry in `awaited` is true are waited for until they end
// (up to kChildrenBoundSeconds); the others are looked at once those have
// ended and at least `milliseconds` after the start. A body must leave
// descriptors it did not open alone: its end is seen by a pipe it holds.
std::vector<ChildState> RunChildrenAtOnce(const std::vector<std::function<int()> >& bodies,
                                          unsigned milliseconds, const std::vector<bool>& awaited = {});

#endif
