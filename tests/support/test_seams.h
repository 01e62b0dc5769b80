// Link-time seams that every test executable and the tool's test build carry
// (linked with --wrap for getpwuid, getpwuid_r, link, linkat, stat, lstat,
// fstat, fstatat, chmod, open, close and kill; the shipped tool has none of
// them).
//
// The home: getpwuid and getpwuid_r answer the real password entry, but with
// pw_dir set to the test home, so that nothing a test runs reaches the user's
// real home. The test home is $MERVAK_TEST_HOME, read at each call; before
// main the seam sets it, when unset, to <build dir>/test-home (created 0700),
// so that every program a test starts inherits the same home.
//
// link: when $MERVAK_TEST_LINK_ERRNO holds a number n > 0, link answers as
// the kernel does on a file system without hard links: -1 with errno n for a
// link to a free name, EEXIST when the new name exists, and the lookup's
// error when the old name or the new one's folder is missing; else it is the
// real link. Such a file system is another one: meanwhile stat, lstat, fstat
// and fstatat answer every file on another device (st_dev) than they do
// otherwise, so that what keys an answer to a file system sees the change,
// unless $MERVAK_TEST_LINK_KEEPS_DEVICE is set too (a file system that
// stopped taking links, as one remounted or a server changed).
#ifndef TESTS_SUPPORT_TEST_SEAMS_H
#define TESTS_SUPPORT_TEST_SEAMS_H

#include <sys/types.h>

#include <functional>
#include <string>

// How the password database answers in this process (tests of a missing or
// failing entry); the answer holds until changed.
enum class TestPasswdAnswer {
    Real,     // the real entry, with the test home
    Missing,  // no entry: getpwuid_r answers 0 and a null result
    Failing,  // getpwuid_r answers the error given to TestSeamSetPasswdAnswer
};
void TestSeamSetPasswdAnswer(TestPasswdAnswer answer, int error = 0);

// The home the seam answers now.
const char* TestSeamHome();

// Sets a variable of the seams while it lives (unsets it for null), in this
// process and in the children it starts meanwhile; the value before comes
// back when it goes.
class SeamVariable {
public:
    SeamVariable(const char* name, const char* value);
    ~SeamVariable();
    SeamVariable(const SeamVariable&) = delete;
    SeamVariable& operator=(const SeamVariable&) = delete;

private:
    std::string name_;
    bool hadBefore_;
    std::string before_;
};

// While it lives, link answers as on a file system refusing hard links with
// errno `error` (0: the real link), shown on a device of its own unless
// `keepsDevice`.
class LinkRefused {
public:
    explicit LinkRefused(int error, bool keepsDevice = false);

private:
    SeamVariable error_;
    SeamVariable keepsDevice_;
};

// The same in the calling thread alone, before what the variables say;
// threads of one process so see folders on file systems of two kinds.
class LinkRefusedInThisThread {
public:
    explicit LinkRefusedInThisThread(int error);
    ~LinkRefusedInThisThread();
    LinkRefusedInThisThread(const LinkRefusedInThisThread&) = delete;
    LinkRefusedInThisThread& operator=(const LinkRefusedInThisThread&) = delete;

private:
    int before_;
};

// While it lives, linkat of a descriptor (AT_EMPTY_PATH with "") answers
// ENOENT, as older kernels do for a process without CAP_DAC_READ_SEARCH.
class DescriptorLinkRefused {
public:
    DescriptorLinkRefused();

private:
    SeamVariable refused_;
};

// Runs `action` once, in this process, just before the next link or chmod
// (`call`) by name, with the name the call is about to use (link's old one):
// another process's work in the window between a check and the call.
void TestSeamBeforeNextCall(const char* call, const std::function<void(const char* name)>& action);

// The answers of file systems without hard links: EPERM (as on vfat),
// EOPNOTSUPP, ENOSYS.
extern const int kLinkRefusals[3];

// linkat is refused by the same variable, as the kernel refuses it on such a
// file system: the old name (or, with AT_EMPTY_PATH and "", the descriptor)
// is looked up first, then the new one: the lookup's error, EEXIST when the
// new name exists, the number asked for when it is free.

// MERVAK_TEST_NO_PROC, when set, makes every name below /proc missing
// (ENOENT) for every call of the seams that takes a name (stat, lstat,
// fstatat, link, linkat, chmod, open), as where /proc is not mounted: for
// programs that cannot start without /proc (a sanitizer's runtime reads its
// maps), in place of hiding it.
extern const char kNoProcVariable[];

// MERVAK_TEST_CLOSE_OUTPUT_ERRNO, when it holds a number n > 0, makes close
// of descriptor 1 answer -1 with errno n after the descriptor is closed, as
// the kernel answers a write-back that failed at close (EIO, ENOSPC, EDQUOT).
extern const char kCloseOutputErrnoVariable[];

// MERVAK_TEST_OPENS_REPORT_FD, when it holds a descriptor number n > 0,
// makes every open that succeeds write "<descriptor> <name>\n" to n: which
// number each file got.
extern const char kOpensReportVariable[];

// While it lives, the liveness test kill(pid, 0) for process `pid` answers
// `error` as the kernel would: 0 (it lives), EPERM (it lives but belongs to
// another user) or ESRCH (it is gone), in this process and in the programs
// it starts meanwhile. Signals and other processes reach the real kill.
class ProcessAnswered {
public:
    ProcessAnswered(pid_t pid, int error);

private:
    SeamVariable answers_;
};

#endif
