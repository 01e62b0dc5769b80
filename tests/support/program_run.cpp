/*
 * Starts a program with fork and execv, reads its output and error pipes together and then reaps
 * it. Polling both pipes keeps a child that fills one of them from blocking for good while the
 * parent waits on the other. A result with exited false and status -1 also stands for a pipe or
 * fork that failed.
 */
#include "program_run.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

std::string BuiltProgramPath(const std::string& name) { return std::string(MERVAK_BINARY_DIR) + "/" + name; }

std::string ToolProgramPath() { return BuiltProgramPath("tests/mervak_cons_test"); }

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args, unsigned seconds,
                      const std::function<bool()>& inChild)
{
    ProgramRun run;
    std::vector<std::string> words;
    // With an emulator set, execv starts the emulator, and the program's path becomes its first
    // argument.
    if (std::strlen(MERVAK_TEST_EMULATOR) != 0)
        words.push_back(MERVAK_TEST_EMULATOR);
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of words, so words must not change from here on; execv
    // needs the closing null.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0)
        return run;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        // A pending alarm survives execv, so the limit covers the program as well as inChild.
        alarm(seconds);
        if (inChild && !inChild())
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // A pipe ends only when no write end is open, the parent's copies included.
    close(out[1]);
    close(err[1]);
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buf, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}
