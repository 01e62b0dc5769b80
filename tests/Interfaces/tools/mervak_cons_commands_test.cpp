// mervak_cons run as a program against a profile directory of its own (-H):
// what CONFIG, TRACE, PROFILE and SHOW commands store, print and return.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "Interfaces/tools/Configuration.h"
#include "support/fork_child.h"
#include "support/own_test_home.h"
#include "support/process_ids.h"
#include "support/proc_hidden.h"
#include "support/program_run.h"
#include "support/temp_profile.h"
#include "support/test_seams.h"
#include "support/unprivileged_home.h"

namespace {

using MERVAK::TraceSharedMemory;

// The test process: a live process of the test's own for -p.
std::string ownPid() { return std::to_string(getpid()); }

// The line SHOW TRACESETTINGS prints for the slot of `pid` with read count
// 0: the id right-aligned in five columns (more when it needs them), the
// read count as blanks.
std::string slotLine(pid_t pid, const std::string& flags)
{
    const std::string id = std::to_string(pid);
    return "    " + std::string(id.size() < 5 ? 5 - id.size() : 0, ' ') + id + std::string(16, ' ') + flags + "\n";
}

class MervakConsCommands : public ::testing::Test {
protected:
    MervakConsCommands() : profile_("cons") {}

    ProgramRun run(std::vector<std::string> args, const std::function<bool()>& inChild = nullptr)
    {
        args.insert(args.begin(), {"-H", profile_.host()});
        return RunProgram(ToolProgramPath(), args, 120, inChild);
    }

    // Runs a command that must succeed silently.
    void quiet(const std::vector<std::string>& args)
    {
        const ProgramRun r = run(args);
        std::string where;
        for (const std::string& a : args)
            where += "[" + a + "]";
        EXPECT_TRUE(r.exited) << where;
        EXPECT_EQ(0, r.status) << where;
        EXPECT_EQ("", r.out) << where;
        EXPECT_EQ("", r.err) << where;
    }

    std::string flags()
    {
        char buffer[1024];
        char error[512] = "";
        EXPECT_EQ(0, MERVAK::Configuration::getTraceFlags(nullptr, "MERVAK", profile_.host().c_str(), buffer,
                                                          sizeof(buffer), error, sizeof(error)));
        return buffer;
    }

    void attach(TraceSharedMemory& m) { m.attach("MERVAK", profile_.host().c_str()); }

    std::string slot(int pid)
    {
        TraceSharedMemory m;
        attach(m);
        char text[256];
        return m.getCurrentFlags(pid, text) ? text : "(no slot)";
    }

    TempProfileHost profile_;
};

TEST_F(MervakConsCommands, ConfigCommandsChangeOneSettingEach)
{
    const struct {
        std::vector<std::string> args;
        const char* after;
    } steps[] = {
        {{"CONFIG", "TRACE", "SQL", "ON"}, "a"},
        {{"c", "t", "sh", "on"}, "c:a"},
        {{"c", "t", "sq", "off"}, "c"},
        {{"c", "t", "pa", "4096"}, "c:p4096"},
        {{"c", "t", "pa", "off"}, "c"},
        {{"c", "t", "si", "8192"}, "c:s8192"},
        {{"c", "t", "si", "unlimited"}, "c"},
        {{"c", "t", "st", "on", "error", "-10", "count", "3"}, "c:e-10/3"},
        {{"c", "t", "st", "on", "error", "off"}, "c"},
        {{"c", "t", "d", "on"}, "c:d"},
        {{"c", "t", "di", "on"}, "c:d:D"},
        {{"c", "t", "t", "on"}, "c:d:D:T"},
        {{"c", "t", "co", "on"}, "c:d:D:z:T"},
        {{"c", "t", "ap", "on"}, "c:A:d:D:z:T"},
        {{"p", "c", "on"}, "c:A:d:D:z:G2:T"},
        {{"t", "off"}, ""},
    };
    for (const auto& step : steps) {
        quiet(step.args);
        EXPECT_EQ(step.after, flags()) << step.args[0] << " " << step.args.back();
    }
}

TEST_F(MervakConsCommands, TraceWithoutProcessIdAlsoAsksEveryProcessToReRead)
{
    quiet({"TRACE", "SQL", "ON"});
    EXPECT_EQ("a", flags());
    TraceSharedMemory m;
    attach(m);
    EXPECT_TRUE(m.isGlobalReReadSet());
    EXPECT_EQ(1, m.getGlobalUpdateCount());
    quiet({"t", "r"});
    EXPECT_EQ(2, m.getGlobalUpdateCount());
    quiet({"t", "o"});
    EXPECT_EQ("", flags());
    EXPECT_EQ(3, m.getGlobalUpdateCount());
    EXPECT_TRUE(m.isGlobalReReadSet());
}

TEST_F(MervakConsCommands, TraceWithProcessIdChangesOnlyThatSlot)
{
    const std::string pid = ownPid();
    quiet({"c", "t", "sh", "on"});
    quiet({"-p", pid, "t", "sq", "on"});  // no slot yet: starts from the configuration
    EXPECT_EQ("c:a", slot(getpid()));
    EXPECT_EQ("c", flags());
    quiet({"-p", pid, "t", "r"});
    EXPECT_EQ("R", slot(getpid()));
    quiet({"-p", pid, "t", "d", "on"});  // "R" reads as all defaults
    EXPECT_EQ("d", slot(getpid()));
    quiet({"-p", pid, "t", "pa", "64K"});
    EXPECT_EQ("d:p64", slot(getpid()));
    quiet({"-p", pid, "t", "off"});
    EXPECT_EQ("", slot(getpid()));
    quiet({"-p", pid, "p", "r"});
    EXPECT_EQ("G1", slot(getpid()));
    EXPECT_EQ("c", flags());
    TraceSharedMemory m;
    attach(m);
    EXPECT_FALSE(m.isGlobalReReadSet());
}

TEST_F(MervakConsCommands, ListingsOfAFreshDirectory)
{
    // The default trace file lies in the working directory, the root too.
    char cwd[1024];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    const struct {
        std::string dir;
        std::string name;
    } places[] = {{cwd, std::string(cwd) + "/MERVAK-%p.txt"}, {"/", "/MERVAK-%p.txt"}};
    for (const auto& p : places) {
        const ProgramRun listed = run({"s", "c"}, [&p] { return chdir(p.dir.c_str()) == 0; });
        EXPECT_EQ(0, listed.status) << p.dir;
        EXPECT_EQ("\nConfiguration:\n  Trace file name    : " + p.name + "\n  Trace flags        : (none set)\n",
                  listed.out)
            << p.dir;
        EXPECT_EQ("", listed.err) << p.dir;
    }

    ProgramRun r = run({"s", "t"});
    EXPECT_EQ(0, r.status);
    const std::string settingsHead =
        "\nSettings:\n  Update count : 0\n  Total size   : 26656\n    equivalent to 100 process-specific parts.\n"
        "  Version flag : 1\n\n  Process  Update count  Flags\n  " +
        std::string(70, '-') + "\n";
    EXPECT_EQ(settingsHead, r.out);

    r = run({"s", "p"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Error getting profile file name ().\n", r.err);
}

TEST_F(MervakConsCommands, ListingsAfterChanges)
{
    quiet({"c", "t", "sh", "on"});
    quiet({"c", "t", "pa", "2048"});
    quiet({"c", "t", "f", "/tmp/mytrace-%p.prt"});
    quiet({"p", "f", "./prof-%p.prt"});
    quiet({"-p", ownPid(), "t", "sh", "on"});
    quiet({"t", "r"});
    ProgramRun r = run({"s", "a"});
    EXPECT_EQ(0, r.status);
    const std::string expected =
        "\nConfiguration:\n"
        "  Trace file name    : /tmp/mytrace-%p.prt\n"
        "  Trace flags        : c:p2048\n"
        "    Short trace        : enabled\n"
        "    Debug trace        : disabled\n"
        "    SQL trace          : disabled\n"
        "    Distribution trace : disabled\n"
        "    Time stamp prefix  : disabled\n"
        "    Packet trace       : enabled, size limit is 2048\n"
        "\nSettings:\n  Update count : 2\n  Total size   : 26656\n    equivalent to 100 process-specific parts.\n"
        "  Version flag : 1\n  Forced re-read of global configuration with last update.\n\n"
        "  Process  Update count  Flags\n  " +
        std::string(70, '-') + "\n" + slotLine(getpid(), "c:p2048");
    EXPECT_EQ(expected, r.out);
    EXPECT_EQ("", r.err);

    // The search path is the full name up to its last "/": empty in "/".
    char cwd[1024];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    const std::string searchPath = std::strcmp(cwd, "/") == 0 ? "" : cwd;
    r = run({"-v", "s", "p", "d"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("\nsearch path:" + searchPath + "\n\nsearch name pattern:prof-%p.prt\nno profile data found.\n", r.out);
}

// The slot lines of the listing: the process id and the read count each
// right-aligned in five columns (more when they need them), a read count of
// 0 as blanks, free slots left out. The numbers are written into the file:
// a listing asks no process about them.
TEST_F(MervakConsCommands, SlotLinesOfTheListing)
{
    const struct {
        int32_t pid;
        int32_t readCount;
        const char* flags;
        const char* line;
    } rows[] = {
        {123, 0, "c", "      123                c\n"},
        {99999, 17, "d:p64", "    99999            17  d:p64\n"},
        {4194304, 123456, "R", "    4194304         123456  R\n"},
    };
    std::string lines;
    {
        TraceSharedMemory m;
        attach(m);
        TraceSharedMemory::Part* parts = m.getAllParts();
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
            TraceSharedMemory::Part& part = parts[2 * i + 1];
            part.processID = rows[i].pid;
            part.readCount = rows[i].readCount;
            std::strcpy(part.flags, rows[i].flags);
            lines += rows[i].line;
        }
    }
    const ProgramRun r = run({"s", "t"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("\nSettings:\n  Update count : 0\n  Total size   : 26656\n    equivalent to 100 process-specific parts.\n"
              "  Version flag : 1\n\n  Process  Update count  Flags\n  " +
                  std::string(70, '-') + "\n" + lines,
              r.out);
    EXPECT_EQ("", r.err);
}

TEST_F(MervakConsCommands, FailureLines)
{
    const std::string longName(2000, 'n');
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } rows[] = {
        {{"-u", "other", "t", "r"}, "", "Change settings for other user not supported (use 'su' command).\n"},
        {{"-u", "other", "-p", ownPid(), "t", "sh", "on"}, "",
         "Change settings for other user not supported (use 'su' command).\n"},
        {{"-u", "other", "c", "t", "sq", "on"}, "",
         "Error getting trace flags (profile path error: Impersonation not supported, use sudo on this platform).\n"},
        {{"-u", "other", "t", "off"}, "",
         "Failed to write trace configuration (profile path error: Impersonation not supported, use sudo on this "
         "platform).\n"},
        {{"-u", "other", "s", "c"}, "\nConfiguration:\n",
         "Error getting trace file name (profile path error: Impersonation not supported, use sudo on this "
         "platform).\n"},
        {{"-u", "other", "s", "t"}, "", "Change settings for other user not supported (use 'su' command).\n"},
        {{"-u", "other", "s", "p"}, "",
         "Error getting profile file name (profile path error: Impersonation not supported, use sudo on this "
         "platform).\n"},
        {{"p", "f", longName}, "", "Error setting trace file name ()\n"},
        {{"c", "t", "f", longName}, "", "Error setting trace file name ()\n"},
        {{"-u", "other", "c", "t", "f", "x"}, "",
         "Error setting trace file name (profile path error: Impersonation not supported, use sudo on this "
         "platform)\n"},
    };
    for (const auto& row : rows) {
        const ProgramRun r = run(row.args);
        EXPECT_EQ(1, r.status) << row.args.back();
        EXPECT_EQ(row.out, r.out) << row.args.back();
        EXPECT_EQ(row.err, r.err) << row.args.back();
    }
    EXPECT_EQ("", flags());
}

// A name too long to be stored fails with its own line, whatever the state
// of the profile folder: the length is looked at first.
TEST_F(MervakConsCommands, AFileNameTooLongFailsAloneWhateverTheFolder)
{
    const std::string longName = "/" + std::string(1500, 'n');
    const std::string highName = "/" + std::string(600, '\xff');  // 1201 bytes stored
    // A file where the folder should be: the folder's error would also
    // print its path on standard output.
    const TempProfileHost blocked("blocked");
    mkdir((std::string(TestSeamHome()) + "/.kvx").c_str(), 0700);
    ASSERT_TRUE(bool(std::ofstream(blocked.path()).put('x')));
    const std::vector<std::vector<std::string> > hosts = {{"-H", ".."}, {"-H", "a/b"}, {"-H", blocked.host()},
                                                          {"-u", "other", "-H", blocked.host()}};
    for (const std::vector<std::string>& host : hosts) {
        for (const char* command : {"c t f", "p f"}) {
            for (const std::string& name : {longName, highName}) {
                std::vector<std::string> args = host;
                if (command[0] == 'c')
                    args.insert(args.end(), {"c", "t", "f", name});
                else
                    args.insert(args.end(), {"p", "f", name});
                const ProgramRun r = RunProgram(ToolProgramPath(), args);
                const std::string where = host.back() + " " + command + " " + std::to_string(name.size());
                EXPECT_EQ(1, r.status) << where;
                EXPECT_EQ("", r.out) << where;
                EXPECT_EQ("Error setting trace file name ()\n", r.err) << where;
            }
        }
    }
    std::remove(blocked.path().c_str());
}

// A name is taken when its stored form (UTF-8: two bytes for a byte of 0x80
// or above) fits the 1023 bytes that are read back: then the listings show
// it whole. One byte more is refused and the record keeps its value.
TEST_F(MervakConsCommands, FileNamesOfHighBytesReadBackWhole)
{
    std::string stored;  // 509 times U+00FF as UTF-8
    for (int i = 0; i < 509; ++i)
        stored += "\xc3\xbf";
    const std::string fits = "/tmp/" + std::string(509, '\xff');  // 1023 bytes stored
    const std::string over = "/tmp/x" + std::string(509, '\xff');  // 1024 bytes stored
    quiet({"c", "t", "f", fits});
    quiet({"p", "f", fits});
    for (const char* command : {"c t f", "p f"}) {
        const ProgramRun r =
            command[0] == 'c' ? run({"c", "t", "f", over}) : run({"p", "f", over});
        EXPECT_EQ(1, r.status) << command;
        EXPECT_EQ("", r.out) << command;
        EXPECT_EQ("Error setting trace file name ()\n", r.err) << command;
    }
    ProgramRun r = run({"s", "c"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("\nConfiguration:\n  Trace file name    : /tmp/" + stored + "\n  Trace flags        : (none set)\n",
              r.out);
    EXPECT_EQ("", r.err);
    r = run({"-v", "s", "p"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("\nsearch path:/tmp\n\nsearch name pattern:" + stored + "\nno profile data found.\n", r.out);
    EXPECT_EQ("", r.err);
}

// Every listing, the history and the usage fail with one line and exit 1
// when standard output cannot take them: a full device, or no standard
// output at all. Nothing they read is written meanwhile, and a command that
// prints nothing there succeeds without it.
TEST_F(MervakConsCommands, OutputThatCannotBeWrittenFailsTheCommand)
{
    quiet({"c", "t", "sh", "on"});
    quiet({"p", "f", "./prof-%p.prt"});
    quiet({"-p", ownPid(), "t", "sq", "on"});
    const std::string data = profile_.path() + "/DOLS_KVX.DAT";
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = bytes(data);
    const struct {
        const char* what;
        std::function<bool()> inChild;
    } outputs[] = {
        {"full", [] {
             const int fd = open("/dev/full", O_WRONLY);
             return fd >= 0 && dup2(fd, 1) == 1;
         }},
        {"closed", [] { return close(1) == 0; }},
    };
    const std::vector<std::vector<std::string> > listings = {
        {"SHOW", "CONFIG"}, {"SHOW", "TRACESETTINGS"}, {"SHOW", "ALL"}, {"SHOW", "PROFILE"},
        {"-v", "SHOW", "PROFILE", "DETAILS"}, {"SHOW", "HISTORY"}, {"-h"},
    };
    for (const auto& output : outputs) {
        for (const std::vector<std::string>& args : listings) {
            std::vector<std::string> all = {"-H", profile_.host()};
            all.insert(all.end(), args.begin(), args.end());
            const ProgramRun r = RunProgram(ToolProgramPath(), all, 120, output.inChild);
            const std::string where = std::string(output.what) + " " + args.back();
            EXPECT_TRUE(r.exited) << where;
            EXPECT_EQ(1, r.status) << where;
            EXPECT_EQ("Error: Cannot write to standard output.\n", r.err) << where;
        }
        // A failed command says only why it failed.
        const ProgramRun r = RunProgram(ToolProgramPath(), {"-H", profile_.host(), "-u", "other", "SHOW", "CONFIG"},
                                        120, output.inChild);
        EXPECT_EQ(1, r.status) << output.what;
        EXPECT_EQ("Error getting trace file name (profile path error: Impersonation not supported, use sudo on this "
                  "platform).\n",
                  r.err)
            << output.what;
    }
    EXPECT_EQ(before, bytes(data));
    EXPECT_EQ("c:a", slot(getpid()));
    for (const auto& output : outputs) {
        const ProgramRun r = RunProgram(ToolProgramPath(), {"-H", profile_.host(), "CONFIG", "TRACE", "DEBUG", "ON"},
                                        120, output.inChild);
        EXPECT_EQ(0, r.status) << output.what;
        EXPECT_EQ("", r.err) << output.what;
    }
    EXPECT_EQ("c:d", flags());
}

// The folders the tool makes are 0700 and the shared file 0600 whatever the
// umask, also for a user who is not root (root ignores modes: a folder of
// 0300 would not stop it), and the commands that take the folder's lock,
// read the store and reach the shared file work there.
TEST(MervakConsFolders, PrivateWhateverTheUmaskForAUserWhoIsNotRoot)
{
    for (const mode_t mask : {0477, 077, 022}) {
        const std::string where = "umask 0" + std::to_string(mask / 64) + std::to_string(mask / 8 % 8) +
                                  std::to_string(mask % 8);
        UnprivilegedHome home;
        ASSERT_NE("", home.path()) << where;
        const std::string tool = home.copyOf(ToolProgramPath());
        ASSERT_NE("", tool) << where;
        ProgramRun r;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"CONFIG", "TRACE", "SQL", "ON"}, std::vector<std::string>{"TRACE", "REFRESH"},
              std::vector<std::string>{"CONFIG", "TRACE", "SHORT", "ON"}, std::vector<std::string>{"SHOW", "CONFIG"}}) {
            std::vector<std::string> all = {"-H", "h"};
            all.insert(all.end(), args.begin(), args.end());
            r = RunProgram(tool, all, 120, [&] { return home.enterInChild(mask); });
            EXPECT_TRUE(r.exited && r.status == 0) << where << " " << args[1] << ": " << r.status << " " << r.err;
            EXPECT_EQ("", r.err) << where << " " << args[1];
        }
        EXPECT_EQ("\nConfiguration:\n  Trace file name    : " + home.path() +
                      "/MERVAK-%p.txt\n"
                      "  Trace flags        : c:a\n"
                      "    Short trace        : enabled\n"
                      "    Debug trace        : disabled\n"
                      "    SQL trace          : enabled\n"
                      "    Distribution trace : disabled\n"
                      "    Time stamp prefix  : disabled\n"
                      "    Packet trace       : disabled\n",
                  r.out)
            << where;
        const struct {
            std::string path;
            mode_t mode;  // type and permissions
        } made[] = {
            {home.path() + "/.kvx", S_IFDIR | 0700},
            {home.path() + "/.kvx/h", S_IFDIR | 0700},
            {home.path() + "/.kvx/h/MERVAK.shm", S_IFREG | 0600},
        };
        for (const auto& m : made) {
            struct stat st = {};
            EXPECT_EQ(0, lstat(m.path.c_str(), &st)) << where << ": " << m.path;
            EXPECT_EQ(m.mode, st.st_mode & (S_IFMT | 07777)) << where << ": " << m.path;
        }
    }
}

// Where /proc is not mounted (a chroot, a minimal container) every command
// works, as root and as a user who is not root under a umask that takes the
// owner's read bit: the folders are 0700, the shared file 0600 and whole.
// Each run hides /proc in a mount namespace of its own (support/proc_hidden.h
// says how sanitized builds differ). A process that may not make one (no
// CAP_SYS_ADMIN, a container's policy) skips, in CI too; any other failure
// to hide /proc fails.
TEST(MervakConsWithoutProc, EveryCommandAsRootAndAsAnotherUser)
{
    const ChildRun probe = RunInChild([]() -> std::vector<long> {
        std::string step;
        return {HideProcInThisProcess(&step)};
    });
    ASSERT_TRUE(probe.completed) << probe.how;
    if (probe.values != std::vector<long>{0}) {
        const int err = int(probe.values[0]);
        if (HidingProcRefused(err))
            GTEST_SKIP() << "this process may not make a mount namespace to hide /proc in: " << strerror(err);
        FAIL() << "cannot hide /proc: " << strerror(err);
    }
    const std::vector<std::vector<std::string>> commands = {
        {"CONFIG", "TRACE", "SHORT", "ON"},
        {"CONFIG", "TRACE", "DEBUG", "ON"},
        {"CONFIG", "TRACE", "PACKET", "500"},
        {"CONFIG", "TRACE", "SQL", "ON"},
        {"CONFIG", "TRACE", "DISTRIBUTION", "ON"},
        {"CONFIG", "TRACE", "TIMESTAMP", "ON"},
        {"CONFIG", "TRACE", "SIZE", "9000"},
        {"CONFIG", "TRACE", "STOP", "ON", "ERROR", "17", "COUNT", "2"},
        {"CONFIG", "TRACE", "FILENAME", "trace-%p.txt"},
        {"TRACE", "SHORT", "ON"},
        {"-p", ownPid(), "TRACE", "SQL", "ON"},
        {"TRACE", "REFRESH"},
        {"TRACE", "OFF"},
        {"PROFILE", "RESET"},
        {"PROFILE", "COLLECT", "ON"},
        {"PROFILE", "COLLECT", "OFF"},
        {"PROFILE", "FILENAME", "profile-%p.txt"},
        {"SHOW", "CONFIG"},
        {"SHOW", "TRACESETTINGS"},
        {"SHOW", "ALL"},
        {"SHOW", "HISTORY"},
    };
    for (const bool asRoot : {true, false}) {
        if (asRoot && geteuid() != 0)
            continue;
        const std::string who = asRoot ? "root" : "another user";
        UnprivilegedHome home;
        ASSERT_NE("", home.path()) << who;
        const std::string tool = home.copyOf(ToolProgramPath());
        ASSERT_NE("", tool) << who;
        for (const std::vector<std::string>& args : commands) {
            std::string where = who;
            for (const std::string& a : args)
                where += " " + a;
            std::vector<std::string> all = {"-H", "h"};
            all.insert(all.end(), args.begin(), args.end());
            std::string step;
            const ProgramRun r = RunProgram(tool, all, 120, [&] {
                return HideProcInThisProcess(&step) == 0 && home.enterInChild(0477, asRoot);
            });
            EXPECT_TRUE(r.exited && r.status == 0) << where << ": " << r.status << " " << r.err;
            EXPECT_EQ("", r.err) << where;
        }
        const struct {
            std::string path;
            mode_t mode;  // type and permissions
            off_t size;   // -1: any
        } made[] = {
            {home.path() + "/.kvx", S_IFDIR | 0700, -1},
            {home.path() + "/.kvx/h", S_IFDIR | 0700, -1},
            {home.path() + "/.kvx/h/MERVAK.shm", S_IFREG | 0600, 26656},
        };
        for (const auto& m : made) {
            struct stat st = {};
            EXPECT_EQ(0, lstat(m.path.c_str(), &st)) << who << ": " << m.path;
            EXPECT_EQ(m.mode, st.st_mode & (S_IFMT | 07777)) << who << ": " << m.path;
            if (m.size >= 0) {
                EXPECT_EQ(m.size, st.st_size) << who << ": " << m.path;
            }
        }
        for (const std::string& name : DirectoryNames(home.path() + "/.kvx/h"))
            EXPECT_NE(0, name.compare(0, 11, "MERVAK.shm.")) << who << ": " << name;
    }
}

// On a file system without hard links (link answers EPERM as on vfat,
// EOPNOTSUPP or ENOSYS) the shared trace file is created under its own name:
// the commands that reach it work as anywhere else and leave no temporary.
TEST_F(MervakConsCommands, SharedFileCommandsWorkWithoutHardLinks)
{
    const std::string shm = profile_.path() + "/MERVAK.shm";
    for (int code : kLinkRefusals) {
        const LinkRefused refused(code);
        std::remove(shm.c_str());
        quiet({"TRACE", "REFRESH"});
        quiet({"-p", ownPid(), "TRACE", "SQL", "ON"});
        const ProgramRun r = run({"SHOW", "TRACESETTINGS"});
        EXPECT_EQ(0, r.status) << code;
        EXPECT_EQ("\nSettings:\n  Update count : 2\n  Total size   : 26656\n    equivalent to 100 process-specific "
                  "parts.\n  Version flag : 1\n\n  Process  Update count  Flags\n  " +
                      std::string(70, '-') + "\n" + slotLine(getpid(), "a"),
                  r.out)
            << code;
        EXPECT_EQ("", r.err) << code;
        struct stat st = {};
        EXPECT_EQ(0, lstat(shm.c_str(), &st)) << code;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << code;
        EXPECT_EQ(off_t(TraceSharedMemory::getTotalSize()), st.st_size) << code;
        EXPECT_EQ(0600u, st.st_mode & 07777u) << code;
        for (const std::string& name : DirectoryNames(profile_.path()))
            EXPECT_NE(0, name.compare(0, 11, "MERVAK.shm.")) << code << ": " << name;
    }
}

// Any other failure of link ends the command with the whole text: the path,
// the code and its words, then the failed call; nothing is left behind.
TEST_F(MervakConsCommands, OtherLinkFailuresAreReportedWhole)
{
    const std::string shm = profile_.path() + "/MERVAK.shm";
    ASSERT_EQ(0, run({"SHOW", "CONFIG"}).status);  // makes the profile directory
    const LinkRefused refused(EIO);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"TRACE", "REFRESH"},
                                                 std::vector<std::string>{"SHOW", "TRACESETTINGS"},
                                                 std::vector<std::string>{"-p", ownPid(), "TRACE", "SQL", "ON"}}) {
        const ProgramRun r = run(args);
        EXPECT_EQ(1, r.status) << args[1];
        EXPECT_EQ("", r.out) << args[1];
        EXPECT_EQ("Error opening shared memory: Cannot open shared memory file " + shm +
                      ", rc=5:Input/output error; $call$=linkat, aborting.\n",
                  r.err)
            << args[1];
    }
    for (const std::string& name : DirectoryNames(profile_.path()))
        EXPECT_NE(0, name.compare(0, 10, "MERVAK.shm")) << name;
}

// An empty user word is the current user and an empty host word the node's
// folder, to every step of every command: each command run with them prints
// and stores what it does without them.
TEST(MervakConsEmptyWords, AreTheCurrentUserOnTheNode)
{
    // Two live processes of the test's own, so that the second claim finds
    // the first one's slot taken.
    const LiveChild other;
    ASSERT_GT(other.pid(), 0);
    const pid_t pids[] = {getpid(), other.pid()};
    const std::vector<std::vector<std::string> > commands = {
        {"CONFIG", "TRACE", "SQL", "ON"},
        {"TRACE", "SHORT", "ON"},
        {"TRACE", "STOP", "ON", "ERROR", "5"},
        {"-p", std::to_string(pids[0]), "TRACE", "DEBUG", "ON"},
        {"-p", std::to_string(pids[1]), "TRACE", "REFRESH"},
        {"PROFILE", "COLLECT", "ON"},
        {"CONFIG", "TRACE", "FILENAME", "/tmp/t-%p.prt"},
        {"PROFILE", "FILENAME", "./p-%p.prt"},
        {"SHOW", "ALL"},
        {"-v", "SHOW", "PROFILE"},
        {"TRACE", "OFF"},
        {"SHOW", "ALL"},
    };
    const std::vector<std::vector<std::string> > words = {{}, {"-u", ""}, {"-H", ""}, {"-u", "", "-H", ""}};
    OwnTestHome home;
    ASSERT_NE("", home.path());
    std::vector<std::string> seen;
    for (const std::vector<std::string>& w : words) {
        OwnTestHome::remove(home.node());
        std::string all;
        for (const std::vector<std::string>& c : commands) {
            std::vector<std::string> args = w;
            args.insert(args.end(), c.begin(), c.end());
            const ProgramRun r = RunProgram(ToolProgramPath(), args);
            std::string where;
            for (const std::string& a : args)
                where += "[" + a + "]";
            EXPECT_TRUE(r.exited && r.status == 0) << where << ": " << r.status << " " << r.err;
            EXPECT_EQ("", r.err) << where;
            all += c.back() + "\n" + r.out;
        }
        char value[1024];
        char error[512] = "";
        EXPECT_EQ(0, MERVAK::Configuration::getTraceFlags(nullptr, "MERVAK", "", value, sizeof(value), error, 512));
        all += std::string("flags ") + value + "\n";
        EXPECT_EQ(0, MERVAK::Configuration::getTraceFileName(nullptr, "MERVAK", "", value, sizeof(value), error, 512));
        all += std::string("trace file ") + value + "\n";
        TraceSharedMemory m;
        m.attach("MERVAK", "");
        for (const pid_t pid : pids) {
            char text[256];
            all += "slot " + std::to_string(pid) + " " + (m.getCurrentFlags(pid, text) ? text : "(none)") + "\n";
        }
        all += "updates " + std::to_string(m.getGlobalUpdateCount()) + "\n";
        for (const std::string& name : DirectoryNames(home.node()))
            all += name + "\n";
        seen.push_back(all);
    }
    // The runs without the words, as the listings show them.
    EXPECT_NE(std::string::npos, seen[0].find("  Trace flags        : c:a:G2:e5\n")) << seen[0];
    EXPECT_NE(std::string::npos, seen[0].find("flags \ntrace file /tmp/t-%p.prt\nslot " + std::to_string(pids[0]) +
                                              " c:d:a:e5\nslot " + std::to_string(pids[1]) +
                                              " R\nupdates 6\nDOLS_KVX.DAT\nMERVAK.shm\n"))
        << seen[0];
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_EQ(seen[0], seen[i]) << words[i].size() << " words";
}

}  // namespace
