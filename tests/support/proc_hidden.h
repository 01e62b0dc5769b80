// Runs programs as on a system without /proc (a chroot, a minimal container).
// In a child process about to start a program: a private mount namespace in
// which an empty tmpfs lies over /proc. A sanitizer's runtime cannot start
// without /proc (it reads its maps there), so sanitized builds keep /proc
// mounted in the namespace and have the test seam hide it from the code
// under test instead (MERVAK_TEST_NO_PROC, support/test_seams.h).
#ifndef TESTS_SUPPORT_PROC_HIDDEN_H
#define TESTS_SUPPORT_PROC_HIDDEN_H

#include <string>

// 0, or the errno of the step that failed; `*step` names that step.
int HideProcInThisProcess(std::string* step);

// Whether `err` from HideProcInThisProcess means the machine does not give
// this process the privilege (no CAP_SYS_ADMIN, a container's policy), as
// against a fault of the test or the kernel.
bool HidingProcRefused(int err);

// Whether /proc is really hidden in this build (false: only the seam hides it).
bool ProcHiddenByMount();

#endif
