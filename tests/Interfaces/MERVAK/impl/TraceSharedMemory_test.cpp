// The shared trace file: creation and validation of the file, slot claims
// with the liveness test, writer changes of the header, and what a client
// process sees of them.
#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/MERVAK/impl/ErrorDefinitions.h"
#include "kub/exception"
#include "support/temp_profile.h"

namespace {

using MERVAK::TraceSharedMemory;

const size_t kFileSize = 26656;

class TraceSharedMemoryTest : public ::testing::Test {
protected:
    TraceSharedMemoryTest() : profile_("shm") {}

    std::string file() const { return profile_.path() + "/MERVAK.shm"; }

    void attach(TraceSharedMemory& m) { m.attach("MERVAK", profile_.host().c_str()); }

    std::vector<unsigned char> contents() const
    {
        std::vector<unsigned char> bytes;
        FILE* f = std::fopen(file().c_str(), "rb");
        if (f == nullptr)
            return bytes;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
        return bytes;
    }

    void writeFile(const std::vector<unsigned char>& bytes) const
    {
        FILE* f = std::fopen(file().c_str(), "wb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }

    static int32_t word(const std::vector<unsigned char>& bytes, size_t offset)
    {
        int32_t v;
        std::memcpy(&v, &bytes[offset], 4);
        return v;
    }

    // A process id that belonged to a process that has ended.
    static pid_t goneProcess()
    {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        int status = 0;
        waitpid(child, &status, 0);
        return child;
    }

    TempProfileHost profile_;
};

TEST_F(TraceSharedMemoryTest, FirstAttachCreatesTheZeroedFileAndInitialisesTheHeader)
{
    TraceSharedMemory m;
    attach(m);
    const std::vector<unsigned char> bytes = contents();
    ASSERT_EQ(kFileSize, bytes.size());
    EXPECT_EQ(0, word(bytes, 0));      // updateCount
    EXPECT_EQ(26656, word(bytes, 4));  // totalSize
    EXPECT_EQ(1, word(bytes, 8));      // version
    EXPECT_EQ(0, word(bytes, 12));     // globalReRead
    EXPECT_EQ(1, word(bytes, 16));     // initialized
    for (size_t i = 20; i < bytes.size(); ++i)
        ASSERT_EQ(0, bytes[i]) << "byte " << i;
    struct stat st;
    ASSERT_EQ(0, stat(file().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_EQ(1, m.getVersion());
    EXPECT_EQ(kFileSize, TraceSharedMemory::getTotalSize());
}

TEST_F(TraceSharedMemoryTest, FileOfAnotherSizeIsRecreatedAndAValidOneKeepsItsMode)
{
    {
        TraceSharedMemory m;
        attach(m);  // makes the directory
    }
    for (size_t size : {kFileSize - 1, kFileSize + 1}) {
        writeFile(std::vector<unsigned char>(size, 0x5A));
        TraceSharedMemory m;
        attach(m);
        const std::vector<unsigned char> bytes = contents();
        ASSERT_EQ(kFileSize, bytes.size()) << size;
        EXPECT_EQ(0, word(bytes, 0)) << size;
        EXPECT_EQ(0, bytes[256]) << size;
    }
    ASSERT_EQ(0, chmod(file().c_str(), 0644));
    TraceSharedMemory m;
    attach(m);
    struct stat st;
    ASSERT_EQ(0, stat(file().c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777u);
}

TEST_F(TraceSharedMemoryTest, UninitialisedHeaderKeepsSlotsAndCounter)
{
    {
        TraceSharedMemory m;
        attach(m);
        ASSERT_TRUE(m.setProcessTraceFlags(4242, "c:a"));
    }
    std::vector<unsigned char> bytes = contents();
    const int32_t zero = 0;
    std::memcpy(&bytes[8], &zero, 4);  // version
    std::memcpy(&bytes[4], &zero, 4);  // totalSize
    writeFile(bytes);
    TraceSharedMemory m;
    attach(m);
    EXPECT_EQ(1, m.getVersion());
    EXPECT_EQ(1, m.getGlobalUpdateCount());
    char flags[256];
    ASSERT_TRUE(m.getCurrentFlags(4242, flags));
    EXPECT_STREQ("c:a", flags);
    EXPECT_EQ(26656, word(contents(), 4));
}

TEST_F(TraceSharedMemoryTest, AttachingTwiceFailsWith200303)
{
    TraceSharedMemory m;
    attach(m);
    try {
        attach(m);
        FAIL() << "no exception";
    } catch (const kub::exception& e) {
        EXPECT_TRUE(e.is_identified_by(MERVAK__ERR_MERVAK_TRACESHM_ALREADY_ATTACHED()));
        e.mark_processed();
    }
    EXPECT_TRUE(m.setProcessTraceFlags(7, "c"));  // still attached
}

TEST_F(TraceSharedMemoryTest, AnotherUsersDirectoryIsRefusedAndLeavesTheObjectDetached)
{
    TraceSharedMemory m;
    EXPECT_THROW(m.attach("MERVAK", profile_.host().c_str(), "someoneelse"), kub::exception);
    EXPECT_FALSE(m.setProcessTraceFlags(7, "c"));
    attach(m);
    EXPECT_TRUE(m.setProcessTraceFlags(7, "c"));
}

TEST_F(TraceSharedMemoryTest, FlagTextLimitAndDetachedObject)
{
    TraceSharedMemory detached;
    char flags[256] = "untouched";
    EXPECT_FALSE(detached.setProcessTraceFlags(7, "c"));
    EXPECT_FALSE(detached.getCurrentFlags(7, flags));
    EXPECT_STREQ("untouched", flags);
    EXPECT_EQ(nullptr, detached.getAllParts());
    EXPECT_EQ(nullptr, detached.getPart(7, true));
    EXPECT_EQ(0, detached.getGlobalUpdateCount());
    EXPECT_FALSE(detached.isGlobalReReadSet());
    detached.setRefreshConfiguration();
    detached.commitChange();
    EXPECT_EQ(nullptr, detached.getFlagsIfChanged());

    TraceSharedMemory m;
    attach(m);
    const std::string longest(255, 'd');
    EXPECT_TRUE(m.setProcessTraceFlags(7, longest.c_str()));
    const std::vector<unsigned char> before = contents();
    EXPECT_FALSE(m.setProcessTraceFlags(7, std::string(256, 'x').c_str()));
    EXPECT_FALSE(m.setProcessTraceFlags(8, nullptr));
    EXPECT_EQ(before, contents());
    ASSERT_TRUE(m.getCurrentFlags(7, flags));
    EXPECT_EQ(longest, flags);
    EXPECT_EQ(nullptr, m.getPart(0, true));
}

TEST_F(TraceSharedMemoryTest, SlotClaimsTakeTheLowestFreeOrDeadSlotAndNeverALiveOne)
{
    TraceSharedMemory m;
    attach(m);
    TraceSharedMemory::Part* parts = m.getAllParts();
    // Two live processes of our own to claim slots for.
    pid_t live[2];
    for (pid_t& p : live) {
        p = fork();
        if (p == 0) {
            pause();
            _exit(0);
        }
    }
    const pid_t gone = goneProcess();
    parts[0].processID = getpid();  // alive
    parts[1].processID = gone;      // ended
    std::strcpy(parts[1].flags, "old");
    parts[1].readCount = 17;
    EXPECT_EQ(&parts[1], m.createPart(live[0]));
    EXPECT_EQ(live[0], parts[1].processID);
    EXPECT_STREQ("old", parts[1].flags);  // kept until written
    EXPECT_EQ(17, parts[1].readCount);
    EXPECT_TRUE(m.setProcessTraceFlags(live[1], "d"));
    EXPECT_EQ(live[1], parts[2].processID);
    EXPECT_TRUE(m.setProcessTraceFlags(live[0], "c"));  // its own slot again
    EXPECT_STREQ("c", parts[1].flags);
    EXPECT_EQ(0, parts[3].processID);

    char flags[256];
    EXPECT_FALSE(m.getCurrentFlags(live[0] + 100000, flags));  // never claims
    EXPECT_EQ(0, parts[3].processID);
    for (pid_t p : live) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    // Both ended now: their slots are free for the next process.
    EXPECT_EQ(&parts[1], m.createPart(live[0] + 100000));
}

TEST_F(TraceSharedMemoryTest, NoSlotWhenAllHundredBelongToLiveProcesses)
{
    TraceSharedMemory m;
    attach(m);
    TraceSharedMemory::Part* parts = m.getAllParts();
    for (int i = 0; i < TraceSharedMemory::PART_COUNT; ++i)
        parts[i].processID = getpid();
    const int32_t count = m.getGlobalUpdateCount();
    EXPECT_FALSE(m.setProcessTraceFlags(6001, "c"));
    EXPECT_EQ(count, m.getGlobalUpdateCount());
}

TEST_F(TraceSharedMemoryTest, WriterChangesCountUpdatesAndSwitchTheGlobalReRead)
{
    TraceSharedMemory m;
    attach(m);
    m.setRefreshConfiguration();
    EXPECT_TRUE(m.isGlobalReReadSet());
    EXPECT_EQ(1, m.getGlobalUpdateCount());
    ASSERT_TRUE(m.setProcessTraceFlags(7001, "a"));
    EXPECT_FALSE(m.isGlobalReReadSet());
    EXPECT_EQ(2, m.getGlobalUpdateCount());
    m.setRefreshConfiguration(7001);
    char flags[256];
    ASSERT_TRUE(m.getCurrentFlags(7001, flags));
    EXPECT_STREQ("R", flags);
    EXPECT_EQ(3, m.getGlobalUpdateCount());

    // A second object on the same file sees the same header.
    TraceSharedMemory other;
    attach(other);
    EXPECT_EQ(3, other.getGlobalUpdateCount());
}

TEST_F(TraceSharedMemoryTest, ClientSeesEachChangeOnce)
{
    TraceSharedMemory writer;
    attach(writer);
    TraceSharedMemory client;
    attach(client);
    EXPECT_FALSE(client.isUpdateNeeded());  // count 0, copy 0
    EXPECT_EQ(nullptr, client.getPart());
    writer.setRefreshConfiguration();
    EXPECT_TRUE(client.isUpdateNeeded());
    EXPECT_TRUE(client.checkForConfigurationReRead());
    EXPECT_FALSE(client.checkForConfigurationReRead());
    EXPECT_FALSE(client.isUpdateNeeded());
    client.commitChange();  // no own slot: the copy alone

    ASSERT_TRUE(writer.setProcessTraceFlags(getpid(), "c:p64"));
    ASSERT_NE(nullptr, client.getPart());
    EXPECT_TRUE(client.isUpdateNeeded());
    EXPECT_FALSE(client.checkForConfigurationReRead());  // the global flag is off again
    const char* changed = client.getFlagsIfChanged();
    ASSERT_NE(nullptr, changed);
    EXPECT_STREQ("c:p64", changed);
    EXPECT_EQ(nullptr, client.getFlagsIfChanged());
    EXPECT_FALSE(client.isUpdateNeeded());
    EXPECT_EQ(writer.getGlobalUpdateCount(), client.getPart()->readCount);

    writer.setRefreshConfiguration();
    EXPECT_TRUE(client.checkForConfigurationReRead());
    EXPECT_EQ(writer.getGlobalUpdateCount(), client.getPart()->readCount);
}

}  // namespace

namespace {

// The names in a directory, "." and ".." left out.
std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const struct dirent64* e = readdir64(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

}  // namespace

// Processes that find no file at once: one complete file is put in place, no
// process maps one still being sized (SIGBUS) and no update is wiped by a
// late creator. Rounds bounded to keep the run short under emulation.
TEST_F(TraceSharedMemoryTest, ProcessesAttachingAMissingFileAtOnceCountEveryUpdate)
{
    const int kProcesses = 32;
    const int kRounds = 20;
    {
        TraceSharedMemory m;
        attach(m);  // makes the directory
    }
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(0, std::remove(file().c_str()));
        int gate[2];
        ASSERT_EQ(0, pipe(gate));
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(gate[1]);
                char c;
                // All start when the gate closes.
                while (read(gate[0], &c, 1) > 0) {
                }
                try {
                    TraceSharedMemory m;
                    attach(m);
                    m.setRefreshConfiguration();
                } catch (const kub::exception& e) {
                    e.mark_processed();
                    _exit(2);
                }
                _exit(0);
            }
            children.push_back(child);
        }
        close(gate[0]);
        close(gate[1]);
        int clean = 0;
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                ++clean;
            else
                ADD_FAILURE() << "round " << round << ": status " << status;
        }
        EXPECT_EQ(kProcesses, clean);
        TraceSharedMemory m;
        attach(m);
        ASSERT_EQ(kProcesses, m.getGlobalUpdateCount()) << "round " << round;
        EXPECT_EQ(std::vector<std::string>{"MERVAK.shm"}, namesIn(profile_.path()));
    }
}
