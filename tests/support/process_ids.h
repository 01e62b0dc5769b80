// Process ids for tests of code that asks whether a process lives. A fixed
// number is no process of the test's: on another machine, or in a fresh
// process-id namespace, it is free or belongs to anyone. A live process is
// the test process itself or a child it keeps (LiveChild); a gone one is a
// child it has reaped whose number nobody has taken since (GoneProcessId).
#ifndef TESTS_SUPPORT_PROCESS_IDS_H
#define TESTS_SUPPORT_PROCESS_IDS_H

#include <sys/types.h>

// A child that does nothing until it is ended, by end() or when the object
// goes (it is killed and reaped), or the thread that made it ends.
class LiveChild {
public:
    LiveChild();
    ~LiveChild() { end(); }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;

    // -1 when no child could be started. After end() the number of a gone
    // process, until another process takes it.
    pid_t pid() const { return pid_; }
    void end();

private:
    pid_t pid_;
    bool running_;
};

// The number of a child that has ended and been reaped, checked free (kill
// answers ESRCH) just before it is returned: use it at once. -1 when none
// could be had.
pid_t GoneProcessId();

#endif
