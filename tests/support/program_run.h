// Runs one of the project's built programs in a child process with the given
// arguments, and hands back everything it wrote to standard output and
// standard error and its exit status. The program's path is relative to the
// build tree; i386 programs are started through MERVAK_TEST_EMULATOR when the
// build set one. The child is killed after `seconds`. `inChild`, when given,
// runs in the child before the program starts (a umask, a drop of privileges);
// when it answers false the child exits with 126 instead.
#ifndef TESTS_SUPPORT_PROGRAM_RUN_H
#define TESTS_SUPPORT_PROGRAM_RUN_H

#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
    bool exited = false;  // ended by exit, not by a signal or the time limit
    int status = -1;      // exit status when exited
    std::string out;
    std::string err;
};

// The path of a program built in this build tree (MERVAK_BINARY_DIR).
std::string BuiltProgramPath(const std::string& name);

// The tool's test build: the shipped tool with the test seams, so that its
// runs take the test home (support/test_seams.h).
std::string ToolProgramPath();

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args, unsigned seconds = 120,
                      const std::function<bool()>& inChild = nullptr);

#endif
