// mervak_cons run as several programs at once against one profile directory:
// every change a tool reports successful is there afterwards, whether it
// changes the configuration record, asks every process to re-read, or
// changes a process's slot; and the lock that orders them waits a bounded
// time and then fails the command with its line.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"
#include "Interfaces/SecureStore/impl/store_testutil.h"
#include "Interfaces/tools/Configuration.h"
#include "Interfaces/tools/TraceFlags.h"
#include "support/program_run.h"
#include "support/temp_profile.h"
#include "support/test_seams.h"

namespace {

using MERVAK::TraceFlags;
using MERVAK::TraceSharedMemory;

// What the tools of changeAtOnce change.
enum Target { CONFIG_RECORD, CONFIG_AND_REFRESH, PROCESS_SLOT };

class MervakConsConcurrency : public ::testing::Test {
protected:
    MervakConsConcurrency() : profile_("conc") {}

    std::vector<std::string> withHost(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"-H", profile_.host()});
        return args;
    }

    ProgramRun run(const std::vector<std::string>& args) const
    {
        return RunProgram(ToolProgramPath(), withHost(args));
    }

    // Starts every command at once and waits for all of them. The children
    // are forked by this one thread (a fork beside other threads may hang
    // under user-mode emulation) and write into files of their own.
    std::vector<ProgramRun> runAtOnce(const std::vector<std::vector<std::string> >& commands) const
    {
        char dir[] = "/tmp/mervak_cons_runs_XXXXXX";
        std::vector<ProgramRun> results(commands.size());
        if (mkdtemp(dir) == nullptr) {
            ADD_FAILURE() << "mkdtemp";
            return results;
        }
        const auto output = [&dir](size_t i, int fd) { return std::string(dir) + "/" + std::to_string(i) + "." +
                                                              std::to_string(fd); };
        std::vector<pid_t> children;
        for (size_t i = 0; i < commands.size(); ++i) {
            std::vector<std::string> words;
            if (std::strlen(MERVAK_TEST_EMULATOR) != 0)
                words.push_back(MERVAK_TEST_EMULATOR);
            words.push_back(ToolProgramPath());
            const std::vector<std::string> args = withHost(commands[i]);
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(&w[0]);
            argv.push_back(nullptr);
            const std::string out = output(i, 1);
            const std::string err = output(i, 2);
            const pid_t child = fork();
            if (child == 0) {
                const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
                    _exit(126);
                alarm(120);
                execv(argv[0], argv.data());
                _exit(127);
            }
            children.push_back(child);
        }
        for (size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            if (children[i] < 0 || waitpid(children[i], &status, 0) < 0)
                continue;
            results[i].exited = WIFEXITED(status);
            results[i].status = results[i].exited ? WEXITSTATUS(status) : -1;
            results[i].out = readAndRemove(output(i, 1));
            results[i].err = readAndRemove(output(i, 2));
        }
        rmdir(dir);
        return results;
    }

    static std::string readAndRemove(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        return text;
    }

    std::string flags() const
    {
        char buffer[1024];
        char error[512] = "";
        EXPECT_EQ(0, MERVAK::Configuration::getTraceFlags(nullptr, "MERVAK", profile_.host().c_str(), buffer,
                                                          sizeof(buffer), error, sizeof(error)))
            << error;
        return buffer;
    }

    void setFlags(const char* text) const
    {
        char error[512] = "";
        ASSERT_EQ(0, MERVAK::Configuration::setTraceFlags(nullptr, "MERVAK", profile_.host().c_str(), text, error,
                                                          sizeof(error)))
            << error;
    }

    void attach(TraceSharedMemory& m) const { m.attach("MERVAK", profile_.host().c_str()); }

    int updates() const
    {
        TraceSharedMemory m;
        attach(m);
        return int(m.getGlobalUpdateCount());
    }

    // Rounds of seven tools at once, each switching a different setting on,
    // each given the options words first; every round starts from all-off
    // settings.
    void changeAtOnce(Target target, int rounds, const std::vector<std::string>& options,
                      const std::function<void()>& reset, const std::function<std::string()>& read) const;

    TempProfileHost profile_;
};

// Seven different settings, each switched by one tool.
struct Change {
    std::vector<std::string> words;
    std::function<bool(const TraceFlags&)> present;
};

const Change kChanges[] = {
    {{"SHORT", "ON"}, [](const TraceFlags& f) { return f.m_call; }},
    {{"DEBUG", "ON"}, [](const TraceFlags& f) { return f.m_debug; }},
    {{"SQL", "ON"}, [](const TraceFlags& f) { return f.m_sql; }},
    {{"DISTRIBUTION", "ON"}, [](const TraceFlags& f) { return f.m_distribution; }},
    {{"PACKET", "4096"}, [](const TraceFlags& f) { return f.m_packet && f.m_packetsize == 4096; }},
    {{"SIZE", "9000"}, [](const TraceFlags& f) { return f.m_filesize == 9000; }},
    {{"STOP", "ON", "ERROR", "-7"}, [](const TraceFlags& f) { return f.m_stop_on_error && f.m_errorcode == -7; }},
};

void MervakConsConcurrency::changeAtOnce(Target target, int rounds, const std::vector<std::string>& options,
                                         const std::function<void()>& reset,
                                         const std::function<std::string()>& read) const
{
    std::vector<std::vector<std::string> > commands;
    for (const Change& c : kChanges) {
        std::vector<std::string> args = options;
        if (target == CONFIG_RECORD)
            args.insert(args.end(), {"CONFIG", "TRACE"});
        else if (target == CONFIG_AND_REFRESH)
            args.push_back("TRACE");
        else
            args.insert(args.end(), {"-p", std::to_string(getpid()), "TRACE"});
        args.insert(args.end(), c.words.begin(), c.words.end());
        commands.push_back(args);
    }
    int lost = 0;
    int succeeded = 0;
    for (int round = 0; round < rounds; ++round) {
        reset();
        const int before = updates();
        const std::vector<ProgramRun> results = runAtOnce(commands);
        const std::string after = read();
        const TraceFlags parsed(after.c_str());
        int ok = 0;
        for (size_t i = 0; i < results.size(); ++i) {
            ASSERT_TRUE(results[i].exited) << "round " << round << " tool " << i;
            if (results[i].status == 0) {
                ++ok;
                EXPECT_EQ("", results[i].err);
                if (!kChanges[i].present(parsed))
                    ++lost;
            } else {
                // Only a tool that did not get its turn fails, with its line.
                EXPECT_EQ(1, results[i].status);
                EXPECT_NE(std::string::npos, results[i].err.find("'flock' failed, rc=11:")) << results[i].err;
            }
        }
        succeeded += ok;
        // Without -p every success also asked all processes to re-read once;
        // with -p each changed the slot once.
        if (target != CONFIG_RECORD) {
            EXPECT_EQ(before + ok, updates()) << "round " << round;
        }
    }
    EXPECT_EQ(0, lost);
    EXPECT_GT(succeeded, 0);
}

// Each target with and without an empty user word, which is the current
// user: those tools take their turns as well. The rounds are bounded to keep
// the run short under emulation; the rows run side by side when the tests are
// sharded.
struct SevenAtOnce {
    const char* name;
    Target target;
    bool emptyUser;
    int rounds;
};

class MervakConsSevenAtOnce : public MervakConsConcurrency, public ::testing::WithParamInterface<SevenAtOnce> {};

TEST_P(MervakConsSevenAtOnce, ToolsChangingDifferentSettingsLoseNothing)
{
    const SevenAtOnce& row = GetParam();
    const std::vector<std::string> options =
        row.emptyUser ? std::vector<std::string>{"-u", ""} : std::vector<std::string>{};
    if (row.target != PROCESS_SLOT) {
        changeAtOnce(row.target, row.rounds, options, [this] { setFlags(""); }, [this] { return flags(); });
        return;
    }
    const auto resetSlot = [this] {
        TraceSharedMemory m;
        attach(m);
        ASSERT_TRUE(m.setProcessTraceFlags(getpid(), ""));
    };
    const auto readSlot = [this] {
        TraceSharedMemory m;
        attach(m);
        char text[TraceSharedMemory::FLAGS_SIZE] = "";
        EXPECT_TRUE(m.getCurrentFlags(getpid(), text));
        return std::string(text);
    };
    changeAtOnce(PROCESS_SLOT, row.rounds, options, resetSlot, readSlot);
}

INSTANTIATE_TEST_SUITE_P(Targets, MervakConsSevenAtOnce,
                         ::testing::Values(SevenAtOnce{"Record", CONFIG_RECORD, false, 20},
                                           SevenAtOnce{"RecordEmptyUser", CONFIG_RECORD, true, 10},
                                           SevenAtOnce{"RecordAndRefresh", CONFIG_AND_REFRESH, false, 2},
                                           SevenAtOnce{"RecordAndRefreshEmptyUser", CONFIG_AND_REFRESH, true, 2},
                                           SevenAtOnce{"ProcessSlot", PROCESS_SLOT, false, 2},
                                           SevenAtOnce{"ProcessSlotEmptyUser", PROCESS_SLOT, true, 2}),
                         [](const ::testing::TestParamInfo<SevenAtOnce>& info) { return info.param.name; });

TEST_F(MervakConsConcurrency, ManyToolsCreatingTheSharedFileAtOnceCountEveryUpdate)
{
    // 32 tools find no shared trace file and ask every process to re-read,
    // which takes no turn: each update is counted once, whether the file is
    // linked into place or, without hard links, created under its own name.
    // In the first round they also make the profile directory at once.
    const std::vector<std::vector<std::string> > commands(32, std::vector<std::string>{"TRACE", "REFRESH"});
    for (int linkErrno : {0, EPERM}) {
        const LinkRefused refused(linkErrno);
        std::remove((profile_.path() + "/MERVAK.shm").c_str());
        for (const ProgramRun& r : runAtOnce(commands)) {
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(0, r.status) << r.err;
        }
        EXPECT_EQ(32, updates());
    }
}

// A listing beside a changing command sees the old or the new flags, never
// none: the change appends its record and then marks the old one deleted,
// and a reader must read on past what the file held when it began. Records
// of other keys make each read long enough to meet the changes.
TEST_F(MervakConsConcurrency, ShowConfigBesideChangesAlwaysListsTheFlags)
{
    const int kToggles = 24;
    setFlags("a");
    ASSERT_EQ(0, run({"CONFIG", "TRACE", "DEBUG", "ON"}).status);
    const std::string on = flags();
    ASSERT_EQ(0, run({"CONFIG", "TRACE", "DEBUG", "OFF"}).status);
    ASSERT_EQ("a", flags());
    ASSERT_NO_FATAL_FAILURE(
        storetest::appendRecords(profile_.path() + "/DOLS_KVX.DAT", 2000, "KVX/OTHER/R", "some other setting"));

    const pid_t toggler = fork();
    ASSERT_GE(toggler, 0);
    if (toggler == 0) {
        for (int i = 0; i < kToggles; ++i) {
            if (run({"CONFIG", "TRACE", "DEBUG", i % 2 == 0 ? "ON" : "OFF"}).status != 0)
                _exit(1);
        }
        _exit(0);
    }
    const std::string listed = "  Trace flags        : ";
    int shows = 0;
    int status = 0;
    for (;;) {
        const bool last = waitpid(toggler, &status, WNOHANG) == toggler;
        const ProgramRun r = run({"SHOW", "CONFIG"});
        ++shows;
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        const size_t at = r.out.find(listed);
        ASSERT_NE(std::string::npos, at) << r.out;
        const std::string line = r.out.substr(at + listed.size(), r.out.find('\n', at) - at - listed.size());
        EXPECT_TRUE(line == "a" || line == on) << "run " << shows << " lists \"" << line << "\"";
        if (last)
            break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a change failed";
    EXPECT_EQ("a", flags());
    printf("%d listings beside %d changes\n", shows, kToggles);
}

// Holds the lock that orders changing commands, as a running tool would.
class HeldLock {
public:
    explicit HeldLock(const std::string& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        EXPECT_EQ(0, flock(fd_, LOCK_EX | LOCK_NB));
    }
    ~HeldLock() { release(); }
    void release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

TEST_F(MervakConsConcurrency, ACommandWaitsForItsTurn)
{
    setFlags("c");
    // Another process holds the lock for a while and ends; its end frees it.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        HeldLock lock(profile_.path());
        const char c = 'x';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        usleep(1500 * 1000);
        _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    close(ready[0]);
    const ProgramRun r = run({"CONFIG", "TRACE", "SQL", "ON"});
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(0, status);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("c:a", flags());
}

TEST_F(MervakConsConcurrency, ACommandThatNeverGetsItsTurnFailsAndWritesNothing)
{
    setFlags("c");
    HeldLock lock(profile_.path());
    const ProgramRun r = run({"CONFIG", "TRACE", "SQL", "ON"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Error getting trace flags (profile path error: System call 'flock' failed, rc=11:Resource temporarily "
              "unavailable).\n",
              r.err);
    EXPECT_EQ("c", flags());
    // Listings change nothing and do not wait.
    EXPECT_EQ(0, run({"SHOW", "ALL"}).status);
}

}  // namespace
