// mervak_cons run as a program against damaged stores and hostile input:
// each command either succeeds and its value reads back, or exits 1 with its
// failure line and leaves the files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"
#include "Interfaces/tools/Configuration.h"
#include "support/program_run.h"
#include "support/temp_profile.h"
#include "tool_testutil.h"

namespace {

using MERVAK::TraceSharedMemory;

const size_t kHeaderSize = 176;  // a record is its header and its payload

using tooltest::readFile;
using tooltest::writeFile;

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class MervakConsDamage : public ::testing::Test {
protected:
    MervakConsDamage() : profile_("dmg") {}

    ProgramRun run(std::vector<std::string> args, unsigned seconds = 120) const
    {
        args.insert(args.begin(), {"-H", profile_.host()});
        return RunProgram(ToolProgramPath(), args, seconds);
    }

    std::string file(const char* name) const { return profile_.path() + "/" + name; }
    std::string data() const { return file("DOLS_KVX.DAT"); }

    // Two records of the flags: "a", marked deleted, then "c:a".
    std::string storeTwoValues() const
    {
        EXPECT_EQ(0, run({"CONFIG", "TRACE", "SQL", "ON"}).status);
        EXPECT_EQ(0, run({"CONFIG", "TRACE", "SHORT", "ON"}).status);
        return readFile(data());
    }

    // The flags as the store gives them, or "(refused)".
    std::string flags() const
    {
        char buffer[1024];
        char error[512] = "";
        if (MERVAK::Configuration::getTraceFlags(nullptr, "MERVAK", profile_.host().c_str(), buffer, sizeof(buffer),
                                                 error, sizeof(error)) != 0)
            return "(refused)";
        return buffer;
    }

    TempProfileHost profile_;
};

// A record the store refuses (its checksum fails, the key file is damaged)
// is not an empty value: the command fails and nothing is written over it.
TEST_F(MervakConsDamage, RefusedReadsFailTheCommand)
{
    const std::string intact = storeTwoValues();
    const size_t last = kHeaderSize + 1;  // the first record holds "a"
    ASSERT_EQ(last + kHeaderSize + 3, intact.size());
    const struct {
        const char* what;
        size_t offset;  // a byte of the data file to flip, or npos
        const char* keyFile;  // contents of a key file, or null
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } rows[] = {
        {"payload", intact.size() - 1, nullptr, {"CONFIG", "TRACE", "DEBUG", "ON"}, "",
         "Error getting trace flags (error getuser).\n"},
        {"checksum", last + 156, nullptr, {"TRACE", "SQL", "OFF"}, "", "Error getting trace flags (error getuser).\n"},
        {"environment", last + 100, nullptr, {"-p", std::to_string(getpid()), "TRACE", "DEBUG", "ON"}, "",
         "Error getting configuration default (error getuser).\n"},
        {"key file", std::string::npos, "junk\n", {"CONFIG", "TRACE", "DEBUG", "ON"}, "",
         "Error getting trace flags (error getuser).\n"},
    };
    for (const auto& row : rows) {
        std::string damaged = intact;
        if (row.offset != std::string::npos)
            damaged[row.offset] = char(damaged[row.offset] ^ 0x20);
        writeFile(data(), damaged);
        if (row.keyFile != nullptr)
            writeFile(file("DOLS_KVX.KEY"), row.keyFile);
        const ProgramRun r = run(row.args);
        EXPECT_EQ(1, r.status) << row.what;
        EXPECT_EQ(row.out, r.out) << row.what;
        EXPECT_EQ(row.err, r.err) << row.what;
        EXPECT_EQ(damaged, readFile(data())) << row.what;
        std::remove(file("DOLS_KVX.KEY").c_str());
    }
    // A listing reports the refusal the same way, after the lines before it.
    std::string damaged = intact;
    damaged[intact.size() - 1] ^= 0x20;
    writeFile(data(), damaged);
    const ProgramRun r = run({"SHOW", "CONFIG"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.out.find("\nConfiguration:\n  Trace file name    : ")) << r.out;
    EXPECT_EQ("Error getting trace flags (error getuser).\n", r.err);
    EXPECT_EQ(damaged, readFile(data()));
}

TEST_F(MervakConsDamage, ALockFileOfTheWrongLengthFailsTheWrite)
{
    const std::string intact = storeTwoValues();
    writeFile(file("DOLS_KVX.LCK"), "junk\n");
    const ProgramRun r = run({"CONFIG", "TRACE", "DEBUG", "ON"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Error setting trace flags (error putuser).\nLockfile at \"" + file("DOLS_KVX.LCK") +
                  "\" has unexpected length 5 instead of 70.\n",
              r.err);
    EXPECT_EQ(intact, readFile(data()));
    std::remove(file("DOLS_KVX.LCK").c_str());
    EXPECT_EQ("c:a", flags());
}

// A writer killed inside its record leaves a torn tail: every cut of the last
// record. The record before it was complete and marked deleted, so the key
// has no live value; the next change starts from nothing and reads back.
TEST_F(MervakConsDamage, EveryCutOfTheLastRecord)
{
    const std::string intact = storeTwoValues();
    const size_t last = kHeaderSize + 1;
    for (size_t cut = last; cut < intact.size(); ++cut) {
        writeFile(data(), intact.substr(0, cut));
        const ProgramRun r = run({"CONFIG", "TRACE", "DEBUG", "ON"});
        if (r.status == 0) {
            EXPECT_EQ("", r.err) << cut;
            EXPECT_EQ("d", flags()) << cut;
        } else {
            EXPECT_EQ(1, r.status) << cut;
            EXPECT_EQ("Error getting trace flags (error getuser).\n", r.err) << cut;
            EXPECT_EQ(intact.substr(0, cut), readFile(data())) << cut;
        }
    }
}

// A writer killed while appending a trace file name that holds the record
// preamble text: the text in the cut tail starts no record, so the next
// change cuts the tail back like any other and its value reads back.
TEST_F(MervakConsDamage, CutNameHoldingThePreambleTextIsCutBack)
{
    ASSERT_EQ(0, run({"CONFIG", "TRACE", "SQL", "ON"}).status);
    const std::string before = readFile(data());
    const std::string name = "/t/NUvoDOLsData-%p.prt";
    ASSERT_EQ(0, run({"CONFIG", "TRACE", "FILENAME", name}).status);
    const std::string intact = readFile(data());
    ASSERT_EQ(before.size() + kHeaderSize + name.size(), intact.size());
    for (size_t cut : {1, 3, 7}) {
        writeFile(data(), intact.substr(0, intact.size() - cut));
        const ProgramRun r = run({"CONFIG", "TRACE", "FILENAME", "/t/other-%p.prt"});
        EXPECT_EQ(0, r.status) << cut;
        EXPECT_EQ("", r.err) << cut;
        EXPECT_EQ(before.size() + kHeaderSize + 15, readFile(data()).size()) << cut;
        const ProgramRun show = run({"SHOW", "CONFIG"});
        EXPECT_EQ(0, show.status) << cut;
        EXPECT_NE(std::string::npos, show.out.find("  Trace file name    : /t/other-%p.prt\n")) << show.out;
        EXPECT_EQ("a", flags()) << cut;
    }
}

TEST_F(MervakConsDamage, NumbersThatDoNotFitAreRefused)
{
    const std::string syntax = "Error: Syntax error, found ";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"-p", "99999999999", "TRACE", "SQL", "ON"}, "Error: Invalid process id specified as argument to -p option.\n"},
        {{"-p", "2147483648", "TRACE", "SQL", "ON"}, "Error: Invalid process id specified as argument to -p option.\n"},
        {{"CONFIG", "TRACE", "SIZE", "5G"}, syntax + "5G, expected UNLIMITED or a number > 8192.\n"},
        {{"CONFIG", "TRACE", "SIZE", "2G"}, syntax + "2G, expected UNLIMITED or a number > 8192.\n"},
        {{"CONFIG", "TRACE", "SIZE", "4194304K"}, syntax + "4194304K, expected UNLIMITED or a number > 8192.\n"},
        {{"CONFIG", "TRACE", "SIZE", "99999999999"}, syntax + "99999999999, expected UNLIMITED or a number > 8192.\n"},
        {{"CONFIG", "TRACE", "PACKET", "99999999999"}, syntax + "99999999999, expected one of ON, OFF, <size>.\n"},
        {{"CONFIG", "TRACE", "PACKET", "0x100000000"}, syntax + "0x100000000, expected one of ON, OFF, <size>.\n"},
        {{"TRACE", "PACKET", "99999999999"}, syntax + "99999999999, expected one of ON, OFF, <size>.\n"},
        {{"TRACE", "SIZE", "99999999999"}, syntax + "99999999999, expected UNLIMITED or a number > 8192.\n"},
        {{"CONFIG", "TRACE", "STOP", "ON", "ERROR", "5", "COUNT", "99999999999"},
         syntax + "99999999999, expected a positive number.\n"},
        {{"TRACE", "STOP", "ON", "ERROR", "-99999999999"}, syntax + "-99999999999, expected an error code.\n"},
    };
    for (const auto& row : rows) {
        const ProgramRun r = run(row.args);
        EXPECT_EQ(1, r.status) << row.args.back();
        EXPECT_EQ("", r.out) << row.args.back();
        EXPECT_EQ(row.err, r.err) << row.args.back();
    }
    EXPECT_FALSE(exists(data()));
    EXPECT_FALSE(exists(file("MERVAK.shm")));
    // The largest that fit are taken.
    EXPECT_EQ(0, run({"CONFIG", "TRACE", "SIZE", "1G"}).status);
    EXPECT_EQ(0, run({"-p", "2147483647", "TRACE", "PACKET", "2147483647"}).status);
    EXPECT_EQ("s1073741824", flags());
}

// What lies where the shared trace file belongs is refused with the path,
// the system's code and its text, and no command hangs on a FIFO.
TEST_F(MervakConsDamage, SharedFileThatIsNoRegularFileIsRefused)
{
    ASSERT_EQ(0, run({"SHOW", "CONFIG"}).status);  // makes the profile directory
    const std::string shm = file("MERVAK.shm");
    const struct {
        const char* what;
        int (*make)(const std::string&);
        std::string code;
    } rows[] = {
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, "22:Invalid argument"},
        {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0700); }, "21:Is a directory"},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(0, row.make(shm)) << row.what;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"TRACE", "REFRESH"}, std::vector<std::string>{"SHOW", "TRACESETTINGS"},
              std::vector<std::string>{"-p", std::to_string(getpid()), "TRACE", "SQL", "ON"}}) {
            // A hang would end by the time limit, not by an exit.
            const ProgramRun r = run(args, 20);
            EXPECT_TRUE(r.exited) << row.what;
            EXPECT_EQ(1, r.status) << row.what;
            EXPECT_EQ("", r.out) << row.what;
            EXPECT_EQ("Error opening shared memory: Cannot open shared memory file " + shm + ", rc=" + row.code +
                          ", aborting.\n",
                      r.err)
                << row.what;
        }
        std::remove(shm.c_str());
    }
}

// A host name is one directory below the profile root: one that would lead
// elsewhere is refused by its name before anything is made.
TEST_F(MervakConsDamage, HostNamesThatLeaveTheirPlaceAreRefused)
{
    const std::string root = profile_.path().substr(0, profile_.path().rfind('/'));
    const std::string home = root.substr(0, root.rfind('/'));
    const std::string own = profile_.host();
    const struct {
        std::string host;
        std::string mustNotExist;
    } rows[] = {
        {".", root + "/DOLS_KVX.DAT"},
        {"..", home + "/DOLS_KVX.DAT"},
        {"../" + own, home + "/" + own},
        {"/", root + "/DOLS_KVX.DAT"},
        {"a/b", root + "/a"},
        {own + "/sub", profile_.path()},
    };
    for (const auto& row : rows) {
        const ProgramRun r = RunProgram(ToolProgramPath(), {"-H", row.host, "CONFIG", "TRACE", "SQL", "ON"});
        EXPECT_EQ(1, r.status) << row.host;
        EXPECT_EQ("", r.out) << row.host;
        EXPECT_EQ("Error getting trace flags (profile path error: Secure store call failed: invalid profile directory "
                  "name '" + row.host + "').\n",
                  r.err)
            << row.host;
        EXPECT_FALSE(exists(row.mustNotExist)) << row.host;
    }
    // Every way to the folder says the same: the lock, the records, the
    // shared trace file.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } commands[] = {
        {{"-H", "..", "TRACE", "REFRESH"},
         "Error opening shared memory: Secure store call failed: invalid profile directory name '..', aborting.\n"},
        {{"-H", "..", "-p", std::to_string(getpid()), "TRACE", "SQL", "ON"},
         "Error opening shared memory: Secure store call failed: invalid profile directory name '..', aborting.\n"},
        {{"-H", "..", "TRACE", "OFF"},
         "Failed to write trace configuration (profile path error: Secure store call failed: invalid profile "
         "directory name '..').\n"},
        {{"-H", "..", "CONFIG", "TRACE", "FILENAME", "x"},
         "Error setting trace file name (profile path error: Secure store call failed: invalid profile directory "
         "name '..')\n"},
        {{"-H", "..", "SHOW", "CONFIG"},
         "Error getting trace file name (profile path error: Secure store call failed: invalid profile directory "
         "name '..').\n"},
        // A long name is cut so that the line still shows it.
        {{"-H", std::string(300, 'y') + "/", "CONFIG", "TRACE", "SQL", "ON"},
         "Error getting trace flags (profile path error: Secure store call failed: invalid profile directory name '" +
             std::string(160, 'y') + "...').\n"},
    };
    for (const auto& c : commands) {
        const ProgramRun r = RunProgram(ToolProgramPath(), c.args);
        EXPECT_EQ(1, r.status) << c.args[2];
        EXPECT_EQ(c.err, r.err) << c.args[2];
    }
    EXPECT_FALSE(exists(home + "/DOLS_KVX.DAT"));
    EXPECT_FALSE(exists(home + "/MERVAK.shm"));
}

TEST_F(MervakConsDamage, ProfileDirectoryErrorsAreExpanded)
{
    const std::string longHost(300, 'h');
    const ProgramRun r = RunProgram(ToolProgramPath(), {"-H", longHost, "TRACE", "REFRESH"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Error opening shared memory: System call 'stat' failed, rc=36:File name too long, aborting.\n", r.err);
}

}  // namespace
