// mervak_cons run as a program, at the edges of its start and end: a close
// of standard output that fails, standard descriptors it was started
// without, and a changing command that another process's hold of the
// profile lock keeps waiting, with -u "" as without -u.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/tools/ProfileLock.h"
#include "support/program_run.h"
#include "support/temp_profile.h"
#include "support/test_seams.h"
#include "tool_testutil.h"

namespace {

using tooltest::joined;

const char kOutputLost[] = "Error: Cannot write to standard output.\n";

class MervakConsOutput : public ::testing::Test {
protected:
    MervakConsOutput() : profile_("output") {}

    std::vector<std::string> withHost(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"-H", profile_.host()});
        return args;
    }

    ProgramRun run(const std::vector<std::string>& args, const std::function<bool()>& inChild = nullptr) const
    {
        return RunProgram(ToolProgramPath(), withHost(args), 120, inChild);
    }

    std::string flags() const { return tooltest::storedFlags(profile_.host()); }
    void setFlags(const char* text) const { tooltest::storeFlags(profile_.host(), text); }

    TempProfileHost profile_;
};

// A failed close of standard output (a write-back refused at close, as on
// a network file system) fails the command as a failed write does: exit 1
// and the line, once everything else was done. A command that failed says
// only why it failed.
TEST_F(MervakConsOutput, AFailedCloseOfStandardOutputFailsTheCommand)
{
    const std::string listing = run({"SHOW", "CONFIG"}).out;
    ASSERT_EQ(0u, listing.find("\nConfiguration:\n")) << listing;
    struct Row {
        std::vector<std::string> args;
        int error;  // of the close; 0: the real close
        int status;
        std::string out;
        std::string err;
        std::string flags;  // afterwards, from ""
    } rows[] = {
        {{"SHOW", "CONFIG"}, 0, 0, listing, "", ""},
        {{"SHOW", "CONFIG"}, EIO, 1, listing, kOutputLost, ""},
        {{"-u", "", "SHOW", "CONFIG"}, EDQUOT, 1, listing, kOutputLost, ""},
        {{"CONFIG", "TRACE", "SQL", "ON"}, ENOSPC, 1, "", kOutputLost, "a"},
        {{"-u", "other", "SHOW", "CONFIG"}, EIO, 1, "\nConfiguration:\n",
         "Error getting trace file name (profile path error: Impersonation not supported, use sudo on this "
         "platform).\n",
         ""},
    };
    for (const Row& r : rows) {
        setFlags("");
        const std::string value = std::to_string(r.error);
        const ProgramRun got = run(r.args, [&value] { return setenv(kCloseOutputErrnoVariable, value.c_str(), 1) == 0; });
        EXPECT_TRUE(got.exited) << joined(r.args);
        EXPECT_EQ(r.status, got.status) << joined(r.args) << " " << r.error;
        EXPECT_EQ(r.out, got.out) << joined(r.args) << " " << r.error;
        EXPECT_EQ(r.err, got.err) << joined(r.args) << " " << r.error;
        EXPECT_EQ(r.flags, flags()) << joined(r.args) << " " << r.error;
    }
}

// The opens of a tool run, from the seam's report: (descriptor, name).
std::vector<std::pair<int, std::string> > readOpens(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::pair<int, std::string> > opens;
    int fd = -1;
    std::string name;
    while (in >> fd && std::getline(in >> std::ws, name))
        opens.push_back({fd, name});
    return opens;
}

// A standard descriptor closed at start is held by one that refuses every
// write, so that no file of the store, the shared trace file or the lock
// takes its number (a listing would land in it, a record in the output).
// Each command then does what it does with that descriptor unusable: a
// change succeeds and reads back, a listing without standard output fails.
TEST_F(MervakConsOutput, AStandardDescriptorClosedAtStartIsTakenByNoFile)
{
    const std::string report = profile_.path() + "/opens";
    const int kReportFd = 9;
    const std::vector<std::set<int> > closedSets = {{0}, {1}, {2}, {0, 1, 2}};
    const std::vector<std::string> change = {"TRACE", "SQL", "ON"};
    const std::vector<std::string> listing = {"SHOW", "ALL"};
    for (const std::set<int>& closed : closedSets) {
        for (const std::vector<std::string>* args : {&change, &listing}) {
            std::string where = joined(*args) + " closed";
            for (int fd : closed)
                where += " " + std::to_string(fd);
            setFlags("");  // makes the profile, where the report goes
            unlink(report.c_str());
            const ProgramRun got = run(*args, [&] {
                const int fd = open(report.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                if (fd < 0 || dup2(fd, kReportFd) != kReportFd)
                    return false;
                close(fd);
                for (int c : closed)
                    close(c);
                return setenv(kOpensReportVariable, std::to_string(kReportFd).c_str(), 1) == 0;
            });
            ASSERT_TRUE(got.exited) << where;
            const bool outputClosed = closed.count(1) != 0;
            const bool errorClosed = closed.count(2) != 0;
            const bool isListing = args == &listing;
            EXPECT_EQ(isListing && outputClosed ? 1 : 0, got.status) << where << ": " << got.err;
            EXPECT_EQ(isListing && outputClosed && !errorClosed ? kOutputLost : "", got.err) << where;
            if (isListing && !outputClosed) {
                EXPECT_EQ(0u, got.out.find("\nConfiguration:\n")) << where << ": " << got.out;
            }
            EXPECT_EQ(isListing ? "" : "a", flags()) << where;

            std::set<int> held;
            bool storeOpened = false;
            for (const auto& o : readOpens(report)) {
                if (o.first <= 2) {
                    EXPECT_EQ("/", o.second) << where << ": " << o.first;
                    held.insert(o.first);
                }
                storeOpened = storeOpened || o.second == profile_.path() + "/DOLS_KVX.DAT";
            }
            EXPECT_EQ(closed, held) << where;
            EXPECT_TRUE(storeOpened) << where << ": the report names the files opened";
        }
    }
}

// Another process holds the profile lock as a tool does while it changes a
// setting: a changing command waits for its turn, with an empty user (the
// current one) as without -u, and its change is made on what the holder
// left.
TEST_F(MervakConsOutput, AnEmptyUserWaitsForTheProfileLockAsTheCurrentUserDoes)
{
    for (const std::vector<std::string>& user : {std::vector<std::string>{}, std::vector<std::string>{"-u", ""}}) {
        std::vector<std::string> args = user;
        args.insert(args.end(), {"CONFIG", "TRACE", "SQL", "ON"});
        setFlags("");
        int ready[2], release[2], err[2];
        ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
        ASSERT_EQ(0, pipe2(release, O_CLOEXEC));
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            alarm(60);
            close(release[1]);  // its end, with the test's, ends the hold
            MERVAK::ProfileLock lock;
            lock.acquire(kub::string(profile_.host().c_str(), MERVAK::clientlib_allocator()));
            char c = 'x';
            if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 0)
                _exit(1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char c;
        ASSERT_EQ(1, read(ready[0], &c, 1)) << joined(args);
        close(ready[0]);
        ASSERT_EQ(0, pipe2(err, O_CLOEXEC));
        const pid_t tool = fork();
        ASSERT_GE(tool, 0);
        if (tool == 0) {
            close(release[1]);
            close(err[0]);
            const ProgramRun r = run(args);
            const ssize_t n = write(err[1], r.err.data(), r.err.size());
            _exit(r.exited && n == ssize_t(r.err.size()) ? r.status : 99);
        }
        close(err[1]);
        // Longer than a run takes when nothing holds it up.
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 30 && !ended; ++i) {
            const struct timespec pause = {0, 50 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            ended = waitpid(tool, &status, WNOHANG) == tool;
        }
        EXPECT_FALSE(ended) << joined(args) << " ended while the lock was held: " << status;
        setFlags("c");  // made while the lock is held, as the holder's would be
        close(release[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
        if (!ended)
            waitpid(tool, &status, 0);
        int holderStatus = 0;
        waitpid(holder, &holderStatus, 0);
        close(err[0]);
        EXPECT_EQ(0, holderStatus) << joined(args);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << joined(args) << ": " << status << " " << text;
        EXPECT_EQ("", text) << joined(args);
        EXPECT_EQ("c:a", flags()) << joined(args);
    }
}

}  // namespace
