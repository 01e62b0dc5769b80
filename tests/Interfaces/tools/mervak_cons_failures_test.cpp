// mervak_cons run as a program where a change cannot be made for a reason
// outside the tool: every slot of the shared trace file held by a live
// process. The command ends with exit status 1 and a line that says why, and
// leaves every file as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"
#include "support/process_ids.h"
#include "support/program_run.h"
#include "support/temp_profile.h"
#include "tool_testutil.h"

namespace {

using MERVAK::TraceSharedMemory;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    const std::string line = "Error setting trace flags for process " + pid + " (no free slot left in shared memory).\n";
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

}  // namespace
