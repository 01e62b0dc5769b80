// Seams in the test binary around a temporary file. One lies between the
// creation of a temporary (mkostemp, wrapped at link time) and what its
// creator does next: a test
// arms it with an action that gets the name just made, to stand in for
// another user renaming entries of the folder. The action runs for the next
// `times` temporaries and is then dropped; unarmed, mkostemp is libc's.
#ifndef TESTS_INTERFACES_MERVAK_IMPL_TEMPORARY_SEAM_H
#define TESTS_INTERFACES_MERVAK_IMPL_TEMPORARY_SEAM_H

#include <functional>

void ArmAfterTemporaryMade(const std::function<void(const char* name)>& action, int times = 1);
void DisarmAfterTemporaryMade();

// While it lives, fchmod (wrapped too) fails with errno `error`, as on a
// file system that refuses mode changes.
class ModeChangeRefused {
public:
    explicit ModeChangeRefused(int error);
    ~ModeChangeRefused();
    ModeChangeRefused(const ModeChangeRefused&) = delete;
    ModeChangeRefused& operator=(const ModeChangeRefused&) = delete;
};

#endif
