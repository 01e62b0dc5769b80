// Rules about file modes, which root ignores, tested as a user who is not
// root: a child process that drops to such a user (when the test runs as
// root) in a home of its own that this user owns. The home lies outside the
// build tree, which that user may not reach, and so do the copies of
// programs made for it. The destructor removes everything.
#ifndef TESTS_SUPPORT_UNPRIVILEGED_HOME_H
#define TESTS_SUPPORT_UNPRIVILEGED_HOME_H

#include <sys/types.h>

#include <string>

// The user and group root drops to.
const uid_t kUnprivilegedId = 65534;

class UnprivilegedHome {
public:
    UnprivilegedHome();
    ~UnprivilegedHome();
    UnprivilegedHome(const UnprivilegedHome&) = delete;
    UnprivilegedHome& operator=(const UnprivilegedHome&) = delete;

    // The home, mode 0700; empty when it could not be made.
    const std::string& path() const { return home_; }
    // A copy of a program beside the home that the user may run; empty
    // when it could not be made.
    std::string copyOf(const std::string& program) const;
    // In a child process only: takes umask `mask`, makes this home the one
    // the test seam answers and the working directory, and, when running as
    // root, becomes kUnprivilegedId (user and group, no other groups). True
    // when the process then runs as a user who is not root. With `asRoot`
    // it stays root instead (true when it is).
    bool enterInChild(mode_t mask, bool asRoot = false) const;

private:
    std::string base_;
    std::string home_;
};

#endif
