// Whether the tests run in the project's CI, which .ci/run marks with
// MERVAK_CI=1 (not the CI=true that hosted services set for every job,
// whatever the job installed). There ./dev has installed every tool the tests
// use, so a test that finds one missing fails rather than skips. Privilege is
// not among them: a CI job may run without root or without CAP_SYS_ADMIN, and
// a test that needs what the machine does not give skips with its reason
// there too.
#ifndef TESTS_SUPPORT_CI_RUN_H
#define TESTS_SUPPORT_CI_RUN_H

#include <cstdlib>
#include <cstring>

const char kCiVariable[] = "MERVAK_CI";

inline bool InProjectCi()
{
    const char* value = std::getenv(kCiVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

#endif
