// mervak_cons run as a program where a change cannot be made for a reason
// outside the tool: every slot of the shared trace file held by a live
// process, the store's lock file there, held by a writer or left by one
// killed inside its write, of the wrong form or unreadable, or a backup left
// by a key conversion. The command ends with exit status 1 and a line that
// says why (after its own line where the store refused a write), one line of
// printable text whatever the files hold, and leaves every file as it was: a
// lock or a backup is named, never removed, until it is removed by hand.
#include <gtest/gtest.h>
#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"
#include "Interfaces/tools/Configuration.h"
#include "support/own_test_home.h"
#include "support/process_ids.h"
#include "support/program_run.h"
#include "support/temp_profile.h"
#include "support/test_seams.h"
#include "support/unprivileged_home.h"
#include "tool_testutil.h"

namespace {

using MERVAK::TraceSharedMemory;

const std::string kPutRefused = "Error setting trace flags (error putuser).\n";

using tooltest::readFile;
using tooltest::writeFile;

// A lock record as a writer leaves it: update lock, stamp, user and host.
std::string lockRecord(uint32_t stamp, std::string user, std::string host)
{
    std::string record = std::string("NUvoDOLsLock\1\1", 14) + std::string(4, '\0');
    for (int shift = 24; shift >= 0; shift -= 8)
        record += char(stamp >> shift);
    user.resize(24, ' ');
    host.resize(24, ' ');
    return record + user + host;
}

// The line that names the lock: whose it is and since when, as the store
// tells it, and the lock file.
std::string lockLine(const std::string& user, const std::string& host, time_t since, const std::string& lock)
{
    struct tm t;
    char when[64] = "";
    if (gmtime_r(&since, &t) != nullptr)
        strftime(when, sizeof when, "%Y-%m-%d  %H:%M:%S  UTC", &t);
    return "Update of the secure storage is locked for update by user \"" + user + "\" from host \"" + host +
           "\" since \"" + when + "\" (lockfile \"" + lock + "\").\n";
}

// The stamp of a lock record (its low 32 bits, as the store reads it).
time_t lockStamp(const std::string& record)
{
    uint32_t stamp = 0;
    for (size_t i = 18; i < 22 && i < record.size(); ++i)
        stamp = stamp << 8 | static_cast<unsigned char>(record[i]);
    return time_t(int32_t(stamp));
}

// The user and host a writer of this process writes into its lock.
std::string ownUser()
{
    const struct passwd* pw = getpwuid(getuid());
    return pw != nullptr ? std::string(pw->pw_name).substr(0, 24) : "<Determination failed>";
}

std::string ownHost()
{
    struct utsname node;
    return uname(&node) == 0 ? std::string(node.nodename).substr(0, 23) : "<Determination failed>";
}

// In a child: no core file, and a file-size limit at `bytes`, so that the
// first write past them raises SIGXFSZ.
bool limitFileSize(rlim_t bytes)
{
    const struct rlimit core = {0, 0};
    const struct rlimit size = {bytes, bytes};
    return setrlimit(RLIMIT_CORE, &core) == 0 && setrlimit(RLIMIT_FSIZE, &size) == 0;
}

// A writer of the store stopped inside its write: a forked child changes
// the flags record under a file-size limit at the data file's size, so
// that the append raises SIGXFSZ, whose handler stops it there, its lock
// taken. -1 when it did not stop so.
pid_t stoppedWriter(const std::string& host, rlim_t dataSize)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        struct sigaction stop = {};
        stop.sa_handler = [](int) { raise(SIGSTOP); };
        if (sigaction(SIGXFSZ, &stop, nullptr) != 0 || !limitFileSize(dataSize))
            _exit(2);
        char error[512] = "";
        MERVAK::Configuration::setTraceFlags(nullptr, "MERVAK", host.c_str(), "c", error, sizeof error);
        _exit(3);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (child > 0 && WIFSTOPPED(status))
        return child;
    ADD_FAILURE() << "the writer did not stop in its write: " << status;
    return -1;
}

class MervakConsFailures : public ::testing::Test {
public:
    MervakConsFailures() : profile_("fail") {}

    const std::string& host() const { return profile_.host(); }
    const std::string& path() const { return profile_.path(); }

    ProgramRun run(std::vector<std::string> args, const std::function<bool()>& inChild = nullptr) const
    {
        args.insert(args.begin(), {"-H", host()});
        return RunProgram(ToolProgramPath(), args, 120, inChild);
    }

    // Runs a command that must fail with exactly the lines `err`.
    void fails(const std::vector<std::string>& args, const std::string& err) const
    {
        const ProgramRun r = run(args);
        const std::string where = tooltest::joined(args);
        EXPECT_TRUE(r.exited) << where;
        EXPECT_EQ(1, r.status) << where;
        EXPECT_EQ("", r.out) << where;
        EXPECT_EQ(err, r.err) << where;
    }

    std::string file(const char* name) const { return path() + "/" + name; }
    std::string lock() const { return file("DOLS_KVX.LCK"); }

private:
    TempProfileHost profile_;
};

// A process new to the shared trace file while all 100 slots are held by
// live processes (the test's own two): every slot write says there is no
// free slot, whichever command and options, and changes nothing.
TEST_F(MervakConsFailures, NoFreeSlotForANewProcessIsSaid)
{
    const LiveChild holder;
    const LiveChild newcomer;
    ASSERT_GT(holder.pid(), 0);
    ASSERT_GT(newcomer.pid(), 0);
    tooltest::storeFlags(host(), "c");
    {
        TraceSharedMemory m;
        m.attach("MERVAK", host().c_str());
        TraceSharedMemory::Part* parts = m.getAllParts();
        for (int i = 0; i < TraceSharedMemory::PART_COUNT; ++i)
            parts[i].processID = i % 2 == 0 ? getpid() : holder.pid();
    }
    const std::string shm = readFile(file("MERVAK.shm"));
    const std::string data = readFile(file("DOLS_KVX.DAT"));
    const std::string pid = std::to_string(newcomer.pid());
    const std::string line =
        "Error setting trace flags for process " + pid + " (no free slot left in shared memory).\n";
    const std::vector<std::string> commands[] = {
        {"-p", pid, "TRACE", "SHORT", "ON"},
        {"-p", pid, "t", "pa", "4096"},
        {"-p", pid, "t", "st", "on", "error", "-10", "count", "3"},
        {"-p", pid, "PROFILE", "COLLECT", "ON"},
        {"-p", pid, "TRACE", "OFF"},
        {"-p", pid, "TRACE", "REFRESH"},
        {"-u", "", "-p", pid, "t", "r"},
        {"-f", "-p", pid, "TRACE", "SQL", "OFF"},
        {"-v", "-u", "", "-f", "-p", pid, "TRACE", "OFF"},
    };
    for (const std::vector<std::string>& args : commands)
        fails(args, line);
    EXPECT_EQ(shm, readFile(file("MERVAK.shm")));
    EXPECT_EQ(data, readFile(file("DOLS_KVX.DAT")));
    // A slot whose process is gone is free again: the same command succeeds.
    {
        TraceSharedMemory m;
        m.attach("MERVAK", host().c_str());
        const pid_t gone = GoneProcessId();
        ASSERT_GT(gone, 0);
        m.getAllParts()[TraceSharedMemory::PART_COUNT - 1].processID = gone;
    }
    const ProgramRun r = run({"-p", pid, "TRACE", "REFRESH"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
}

// A writer of the store killed inside its write leaves its lock file whole.
// Every later change, -f and an empty user word included, fails with its
// line and the line that names the lock, and changes nothing, while the
// writer is stopped there as after it was killed; removed by hand, the lock
// is gone and the next change is kept.
TEST_F(MervakConsFailures, ALockLeftByAKilledWriterIsNamed)
{
    const struct {
        const char* what;
        // Ends a writer inside its append to a data file of `size` bytes.
        std::function<void(const MervakConsFailures& test, rlim_t size)> end;
    } deaths[] = {
        {"SIGKILL",
         [](const MervakConsFailures& test, rlim_t size) {
             const pid_t writer = stoppedWriter(test.host(), size);
             if (writer < 0)
                 return;
             // Held by a live writer, the lock reads the same.
             const std::string held = readFile(test.lock());
             test.fails({"CONFIG", "TRACE", "DEBUG", "ON"},
                        kPutRefused + lockLine(ownUser(), ownHost(), lockStamp(held), test.lock()));
             ::kill(writer, SIGKILL);
             int status = 0;
             while (waitpid(writer, &status, 0) < 0 && errno == EINTR) {
             }
             EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
         }},
#ifndef __SANITIZE_ADDRESS__
        // The sanitizer's runtime itself does not start under so small a
        // limit; the forked writer above covers that build.
        {"file-size limit",
         [](const MervakConsFailures& test, rlim_t size) {
             const ProgramRun r =
                 test.run({"CONFIG", "TRACE", "SHORT", "ON"}, [size] { return limitFileSize(size); });
             EXPECT_FALSE(r.exited) << r.status << " " << r.err;
         }},
#endif
    };
    tooltest::storeFlags(host(), "a");
    for (const auto& death : deaths) {
        const std::string data = readFile(file("DOLS_KVX.DAT"));
        const time_t before = time(nullptr);
        death.end(*this, data.size());
        const time_t after = time(nullptr);
        const std::string held = readFile(lock());
        ASSERT_EQ(70u, held.size()) << death.what;
        EXPECT_EQ(data, readFile(file("DOLS_KVX.DAT"))) << death.what;
        EXPECT_EQ((std::vector<std::string>{"DOLS_KVX.DAT", "DOLS_KVX.LCK"}), DirectoryNames(path()))
            << death.what;
        const time_t since = lockStamp(held);
        EXPECT_TRUE(before <= since && since <= after) << death.what << " " << since;
        const std::string named = lockLine(ownUser(), ownHost(), since, lock());
        const struct {
            std::vector<std::string> args;
            std::string line;
        } commands[] = {
            {{"CONFIG", "TRACE", "DEBUG", "ON"}, kPutRefused},
            {{"-f", "TRACE", "SQL", "OFF"}, kPutRefused},
            {{"-u", "", "-v", "PROFILE", "RESET"}, kPutRefused},
            {{"TRACE", "OFF"}, "Failed to write trace configuration (error putuser).\n"},
            {{"CONFIG", "TRACE", "FILENAME", "/tmp/t-%p.prt"}, "Error setting trace file name (error putuser)\n"},
            {{"-f", "-u", "", "PROFILE", "FILENAME", "./p-%p.prt"}, "Error setting trace file name (error putuser)\n"},
        };
        for (const auto& c : commands)
            fails(c.args, c.line + named);
        EXPECT_EQ(data, readFile(file("DOLS_KVX.DAT"))) << death.what;
        EXPECT_EQ(held, readFile(lock())) << death.what;

        ASSERT_EQ(0, std::remove(lock().c_str())) << death.what;
        const ProgramRun r = run({"CONFIG", "TRACE", "DEBUG", "ON"});
        EXPECT_EQ(0, r.status) << death.what << " " << r.err;
        EXPECT_EQ("d:a", tooltest::storedFlags(host())) << death.what;
        tooltest::storeFlags(host(), "a");
    }
}

// Locks another writer holds: whose and since when as its record says, the
// lock file of the folder the command works in (that of the node with an
// empty host word), and a lock still being filled where the file system
// takes no hard links, whose line names its file itself.
TEST_F(MervakConsFailures, LocksOfOtherWritersAreNamed)
{
    const std::string someone = lockRecord(1234567890u, "someone", "far.host");
    const std::string named = lockLine("someone", "far.host", 1234567890, lock());
    tooltest::storeFlags(host(), "a");
    writeFile(lock(), someone);
    fails({"CONFIG", "TRACE", "DEBUG", "ON"}, kPutRefused + named);
    fails({"-f", "-u", "", "TRACE", "OFF"}, "Failed to write trace configuration (error putuser).\n" + named);
    EXPECT_EQ(someone, readFile(lock()));
    {
        const LinkRefused refused(EPERM);
        writeFile(lock(), "");
        fails({"CONFIG", "TRACE", "DEBUG", "ON"},
              kPutRefused + "Update of the secure storage is locked by a writer filling lockfile \"" + lock() +
                  "\"; a lockfile left unfilled by a writer that ended stays until removed by hand.\n");
        EXPECT_EQ("", readFile(lock()));
    }
    std::remove(lock().c_str());
    EXPECT_EQ("a", tooltest::storedFlags(host()));

    OwnTestHome home;
    ASSERT_NE("", home.path());
    for (const std::vector<std::string>& node : {std::vector<std::string>{"-H", ""}, std::vector<std::string>{}}) {
        std::vector<std::string> args = node;
        args.insert(args.end(), {"CONFIG", "TRACE", "SQL", "ON"});
        ASSERT_EQ(0, RunProgram(ToolProgramPath(), args).status);
        const std::string nodeLock = home.node() + "/DOLS_KVX.LCK";
        writeFile(nodeLock, someone);
        args.back() = "OFF";
        const ProgramRun r = RunProgram(ToolProgramPath(), args);
        EXPECT_EQ(1, r.status) << tooltest::joined(args);
        EXPECT_EQ(kPutRefused + lockLine("someone", "far.host", 1234567890, nodeLock), r.err)
            << tooltest::joined(args);
        OwnTestHome::remove(home.node());
    }
}

// A lock record's fields and the lock file's path reach the terminal as
// one line of printable text: valid UTF-8 as it is; control bytes (escapes,
// carriage returns, newlines, DEL) and bytes that start no valid sequence
// (overlong forms, surrogates, values past U+10FFFF, cut sequences) as \xHH.
TEST_F(MervakConsFailures, ALockLineIsOnePrintableLine)
{
    const struct {
        const char* what;
        std::string user;
        std::string host;
        std::string shownUser;
        std::string shownHost;
    } rows[] = {
        {"screen cleared, turned red, split", "\x1b[2J\x1b[31mred\nline", "cr\rhost", "\\x1B[2J\\x1B[31mred\\x0Aline",
         "cr\\x0Dhost"},
        {"tab, DEL, the lowest and highest controls", "a\tb\x7f", "\x01x\x1f", "a\\x09b\\x7F", "\\x01x\\x1F"},
        {"valid UTF-8, U+10FFFF the last", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        {"no lead byte", "\xff\xfe\x80\xbf", "\xc0\x80\xc1\xbf\xf5\x80", "\\xFF\\xFE\\x80\\xBF",
         "\\xC0\\x80\\xC1\\xBF\\xF5\\x80"},
        {"overlong, surrogate, past U+10FFFF", "\xe0\x9f\xbf\xed\xa0\x80",
         "\xf0\x8f\xbf\xbf\xf4\x90\x80\x80",
         "\\xE0\\x9F\\xBF\\xED\\xA0\\x80", "\\xF0\\x8F\\xBF\\xBF\\xF4\\x90\\x80\\x80"},
        {"cut sequences", "a\xe2\x82", std::string("\xf0\x9f\x98") + "x\xc3\n", "a\\xE2\\x82",
         "\\xF0\\x9F\\x98x\\xC3\\x0A"},
    };
    tooltest::storeFlags(host(), "a");
    const std::string data = readFile(file("DOLS_KVX.DAT"));
    for (const auto& row : rows) {
        const std::string held = lockRecord(1234567890u, row.user, row.host);
        writeFile(lock(), held);
        const ProgramRun r = run({"CONFIG", "TRACE", "DEBUG", "ON"});
        EXPECT_EQ(1, r.status) << row.what;
        EXPECT_EQ(kPutRefused + lockLine(row.shownUser, row.shownHost, 1234567890, lock()), r.err) << row.what;
        EXPECT_EQ(held, readFile(lock())) << row.what;
    }
    std::remove(lock().c_str());
    EXPECT_EQ(data, readFile(file("DOLS_KVX.DAT")));

    // The path is filtered as well, in the holder's line, which does not
    // name it, and in a line that does: a host word with control bytes.
    const std::string odd = host() + "\x1b[31m\n\xff";
    const std::string folder = std::string(TestSeamHome()) + "/.kvx/" + odd;
    const std::string shown = std::string(TestSeamHome()) + "/.kvx/" + host() + "\\x1B[31m\\x0A\\xFF/DOLS_KVX.LCK";
    ASSERT_EQ(0, RunProgram(ToolProgramPath(), {"-H", odd, "CONFIG", "TRACE", "SQL", "ON"}).status);
    const struct {
        std::string lock;
        std::string line;
    } locks[] = {
        {lockRecord(1234567890u, "someone", "far.host"), lockLine("someone", "far.host", 1234567890, shown)},
        {"", "Lockfile at \"" + shown + "\" has unexpected length 0 instead of 70.\n"},
    };
    for (const auto& l : locks) {
        writeFile(folder + "/DOLS_KVX.LCK", l.lock);
        const ProgramRun r = RunProgram(ToolProgramPath(), {"-H", odd, "CONFIG", "TRACE", "SQL", "OFF"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(kPutRefused + l.line, r.err);
    }
    OwnTestHome::remove(folder);
}

// A file in the store's way other than a lock a writer holds blocks every
// change too: a lock file of the wrong length or content, something that is
// no file (a FIFO does not hang the command), a backup of either file left
// by a key conversion. After its own line each command names the file in the
// store's words, and changes nothing; removed by hand, the file is gone and
// the next change is kept.
TEST_F(MervakConsFailures, FilesInTheStoresWayAreNamed)
{
    const std::string record = lockRecord(1234567890u, "someone", "far.host");
    std::string wrongPreamble = record;
    wrongPreamble[11] = 'X';
    std::string typeTwo = record;
    typeTwo[12] = '\2';
    const std::string length = "Lockfile at \"" + lock() + "\" has unexpected length ";
    const std::string content = "Lockfile at \"" + lock() + "\" has unexpected content.\n";
    const std::string unopened = "Unable to open lockfile \"" + lock() + "\" for write.\n";
    const auto backup = [this](const char* kind, const char* backupName, const char* name) {
        return std::string("The ") + kind + " file backup at location \"" + file(backupName) +
               "\" exists. This indicates that a previous conversion process terminated incompletely and the "
               "current data file might be corrupt. Review the current status of the secure storage with the "
               "\"list\" command. If necessary, restore the backup by renaming it to \"" +
               file(name) + "\" and check again. When you have the correct file restored as " + kind +
               " file, delete the backup file manually.\n";
    };
    const auto bytes = [](const std::string& b) {
        return [b](const std::string& path) {
            writeFile(path, b);
            return true;
        };
    };
    const struct {
        const char* what;
        const char* name;
        std::function<bool(const std::string& path)> make;
        std::string line;
    } rows[] = {
        {"empty", "DOLS_KVX.LCK", bytes(""), length + "0 instead of 70.\n"},
        {"69 bytes", "DOLS_KVX.LCK", bytes(record.substr(0, 69)), length + "69 instead of 70.\n"},
        {"71 bytes", "DOLS_KVX.LCK", bytes(record + " "), length + "71 instead of 70.\n"},
        {"100 KB", "DOLS_KVX.LCK", bytes(std::string(102400, 'L')), length + "102400 instead of 70.\n"},
        {"wrong preamble", "DOLS_KVX.LCK", bytes(wrongPreamble), content},
        {"file type 2", "DOLS_KVX.LCK", bytes(typeTwo), content},
        {"a directory", "DOLS_KVX.LCK", [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; },
         unopened},
        {"a symlink to /dev/zero", "DOLS_KVX.LCK",
         [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }, unopened},
        {"a FIFO", "DOLS_KVX.LCK", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
         unopened},
        {"a data file backup", "DOLS_KVX.DA_", bytes("backup"), backup("data", "DOLS_KVX.DA_", "DOLS_KVX.DAT")},
        {"a key file backup", "DOLS_KVX.KE_", bytes("backup"), backup("key", "DOLS_KVX.KE_", "DOLS_KVX.KEY")},
    };
    const struct {
        std::vector<std::string> args;
        std::string line;
    } commands[] = {
        {{"CONFIG", "TRACE", "DEBUG", "ON"}, kPutRefused},
        {{"TRACE", "OFF"}, "Failed to write trace configuration (error putuser).\n"},
        {{"CONFIG", "TRACE", "FILENAME", "/tmp/t-%p.prt"}, "Error setting trace file name (error putuser)\n"},
    };
    tooltest::storeFlags(host(), "a");
    const std::string data = readFile(file("DOLS_KVX.DAT"));
    size_t turn = 0;
    for (const auto& row : rows) {
        const std::string path = file(row.name);
        ASSERT_TRUE(row.make(path)) << row.what;
        struct stat made = {};
        ASSERT_EQ(0, lstat(path.c_str(), &made)) << row.what;
        const bool regular = S_ISREG(made.st_mode);
        const std::string before = regular ? readFile(path) : "";
        const auto& c = commands[turn++ % (sizeof commands / sizeof commands[0])];
        const ProgramRun r = run(c.args);
        const std::string where = std::string(row.what) + " " + tooltest::joined(c.args);
        EXPECT_TRUE(r.exited) << where;
        EXPECT_EQ(1, r.status) << where;
        EXPECT_EQ("", r.out) << where;
        EXPECT_EQ(c.line + row.line, r.err) << where;
        struct stat after = {};
        EXPECT_EQ(0, lstat(path.c_str(), &after)) << where;
        EXPECT_EQ(made.st_mode, after.st_mode) << where;
        if (regular) {
            EXPECT_EQ(before, readFile(path)) << where;
        }
        EXPECT_EQ(data, readFile(file("DOLS_KVX.DAT"))) << where;
        EXPECT_EQ(0, S_ISDIR(made.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) << where;
    }
    const ProgramRun r = run({"CONFIG", "TRACE", "DEBUG", "ON"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("d:a", tooltest::storedFlags(host()));
}

// A lock file the user may not read, as a user who is not root: one of
// root's with mode 0600 (or, when the test does not run as root, the user's
// own with mode 0000) is named in the store's words, and stays.
TEST(MervakConsUnreadableLock, IsNamedForAUserWhoIsNotRoot)
{
    UnprivilegedHome home;
    ASSERT_NE("", home.path());
    const std::string tool = home.copyOf(ToolProgramPath());
    ASSERT_NE("", tool);
    const auto asUser = [&home] { return home.enterInChild(077); };
    std::vector<std::string> args = {"-H", "h", "CONFIG", "TRACE", "SQL", "ON"};
    ProgramRun r = RunProgram(tool, args, 120, asUser);
    ASSERT_EQ(0, r.status) << r.err;
    const std::string lockPath = home.path() + "/.kvx/h/DOLS_KVX.LCK";
    const std::string data = readFile(home.path() + "/.kvx/h/DOLS_KVX.DAT");
    const std::string held = lockRecord(1234567890u, "root", "far.host");
    writeFile(lockPath, held);
    ASSERT_EQ(0, chmod(lockPath.c_str(), geteuid() == 0 ? 0600 : 0));
    args.back() = "OFF";
    r = RunProgram(tool, args, 120, asUser);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kPutRefused + "Unable to open lockfile \"" + lockPath + "\" for write.\n", r.err);
    ASSERT_EQ(0, chmod(lockPath.c_str(), 0600));
    EXPECT_EQ(held, readFile(lockPath));
    EXPECT_EQ(data, readFile(home.path() + "/.kvx/h/DOLS_KVX.DAT"));
}

}  // namespace
