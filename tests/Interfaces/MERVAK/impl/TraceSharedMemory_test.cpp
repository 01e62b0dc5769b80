// The shared trace file: creation and validation of the file (also where
// link is refused, with creators racing or killed, and with its temporary
// turned elsewhere), the attach's failures, slot claims with the liveness
// test, writer changes of the header, and what a client process sees of them.
#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/MERVAK/impl/ErrorDefinitions.h"
#include "kub/exception"
#include "support/fork_child.h"
#include "support/process_ids.h"
#include "support/temp_profile.h"
#include "support/test_seams.h"
#include "support/unprivileged_home.h"
#include "temporary_seam.h"

namespace {

using MERVAK::TraceSharedMemory;

const size_t kFileSize = 26656;

// The bytes of a file; empty when it cannot be read.
std::string readAll(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(char(c));
        std::fclose(f);
    }
    return bytes;
}

class TraceSharedMemoryTest : public ::testing::Test {
protected:
    TraceSharedMemoryTest() : profile_("shm") {}

    std::string file() const { return profile_.path() + "/MERVAK.shm"; }

    void attach(TraceSharedMemory& m) { m.attach("MERVAK", profile_.host().c_str()); }

    std::vector<unsigned char> contents() const
    {
        const std::string bytes = readAll(file());
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }

    void writeFile(const std::vector<unsigned char>& bytes) const
    {
        FILE* f = std::fopen(file().c_str(), "wb");
        ASSERT_NE(nullptr, f);
        if (!bytes.empty()) {
            ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
        }
        std::fclose(f);
    }

    static int32_t word(const std::vector<unsigned char>& bytes, size_t offset)
    {
        int32_t v;
        std::memcpy(&v, &bytes[offset], 4);
        return v;
    }

    // A process that attaches the file and asks for a re-read: it exits 0, or
    // 2 when the attach throws. It first closes `inherited` and waits until
    // `gate` reads end of file, each when given.
    pid_t startAttacher(int gate = -1, int inherited = -1)
    {
        const pid_t child = fork();
        if (child != 0)
            return child;
        if (inherited >= 0)
            close(inherited);
        char c;
        while (gate >= 0 && read(gate, &c, 1) > 0) {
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
    // Empty: what a creator killed before its write leaves behind.
    for (size_t size : {size_t(0), kFileSize - 1, kFileSize + 1}) {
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
        ASSERT_TRUE(m.setProcessTraceFlags(getpid(), "c:a"));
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
    ASSERT_TRUE(m.getCurrentFlags(getpid(), flags));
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
    EXPECT_TRUE(m.setProcessTraceFlags(getpid(), "c"));  // still attached
}

TEST_F(TraceSharedMemoryTest, AnotherUsersDirectoryIsRefusedAndLeavesTheObjectDetached)
{
    TraceSharedMemory m;
    EXPECT_THROW(m.attach("MERVAK", profile_.host().c_str(), "someoneelse"), kub::exception);
    EXPECT_FALSE(m.setProcessTraceFlags(getpid(), "c"));
    attach(m);
    EXPECT_TRUE(m.setProcessTraceFlags(getpid(), "c"));
}

TEST_F(TraceSharedMemoryTest, FlagTextLimitAndDetachedObject)
{
    TraceSharedMemory detached;
    char flags[256] = "untouched";
    const pid_t own = getpid();
    EXPECT_FALSE(detached.setProcessTraceFlags(own, "c"));
    EXPECT_FALSE(detached.getCurrentFlags(own, flags));
    EXPECT_STREQ("untouched", flags);
    EXPECT_EQ(nullptr, detached.getAllParts());
    EXPECT_EQ(nullptr, detached.getPart(own, true));
    EXPECT_EQ(0, detached.getGlobalUpdateCount());
    EXPECT_FALSE(detached.isGlobalReReadSet());
    detached.setRefreshConfiguration();
    detached.commitChange();
    EXPECT_EQ(nullptr, detached.getFlagsIfChanged());

    TraceSharedMemory m;
    attach(m);
    const std::string longest(255, 'd');
    EXPECT_TRUE(m.setProcessTraceFlags(own, longest.c_str()));
    const std::vector<unsigned char> before = contents();
    EXPECT_FALSE(m.setProcessTraceFlags(own, std::string(256, 'x').c_str()));
    EXPECT_FALSE(m.setProcessTraceFlags(own, nullptr));
    EXPECT_EQ(before, contents());
    ASSERT_TRUE(m.getCurrentFlags(own, flags));
    EXPECT_EQ(longest, flags);
    EXPECT_EQ(nullptr, m.getPart(0, true));
}

TEST_F(TraceSharedMemoryTest, SlotClaimsTakeTheLowestFreeOrDeadSlotAndNeverALiveOne)
{
    TraceSharedMemory m;
    attach(m);
    TraceSharedMemory::Part* parts = m.getAllParts();
    // Live processes of our own to claim slots for.
    LiveChild first;
    LiveChild second;
    LiveChild third;
    ASSERT_GT(first.pid(), 0);
    ASSERT_GT(second.pid(), 0);
    ASSERT_GT(third.pid(), 0);
    const pid_t gone = GoneProcessId();
    ASSERT_GT(gone, 0);
    parts[0].processID = getpid();  // alive
    parts[1].processID = gone;      // ended
    std::strcpy(parts[1].flags, "old");
    parts[1].readCount = 17;
    EXPECT_EQ(&parts[1], m.createPart(first.pid()));
    EXPECT_EQ(first.pid(), parts[1].processID);
    EXPECT_STREQ("old", parts[1].flags);  // kept until written
    EXPECT_EQ(17, parts[1].readCount);
    EXPECT_TRUE(m.setProcessTraceFlags(second.pid(), "d"));
    EXPECT_EQ(second.pid(), parts[2].processID);
    EXPECT_TRUE(m.setProcessTraceFlags(first.pid(), "c"));  // its own slot again
    EXPECT_STREQ("c", parts[1].flags);
    EXPECT_EQ(0, parts[3].processID);

    char flags[256];
    EXPECT_FALSE(m.getCurrentFlags(third.pid(), flags));  // never claims
    EXPECT_EQ(0, parts[3].processID);
    first.end();
    second.end();
    // Both ended now: their slots are free for the next process.
    EXPECT_EQ(&parts[1], m.createPart(third.pid()));
}

// What the liveness test answers for a slot's owner decides alone whether a
// claim takes the slot: only a process that is gone (ESRCH) gives it up; one
// of another user (EPERM) lives, though it may not be signalled.
TEST_F(TraceSharedMemoryTest, OnlyAnOwnerTheKernelCallsGoneGivesUpItsSlot)
{
    LiveChild owner;
    LiveChild newcomer;
    ASSERT_GT(owner.pid(), 0);
    ASSERT_GT(newcomer.pid(), 0);
    const struct {
        int answer;
        bool taken;
    } rows[] = {{0, false}, {EPERM, false}, {ESRCH, true}};
    for (const auto& row : rows) {
        std::remove(file().c_str());
        TraceSharedMemory m;
        attach(m);
        TraceSharedMemory::Part* parts = m.getAllParts();
        parts[0].processID = owner.pid();
        const ProcessAnswered answered(owner.pid(), row.answer);
        EXPECT_TRUE(m.setProcessTraceFlags(newcomer.pid(), "c")) << row.answer;
        EXPECT_EQ(row.taken ? newcomer.pid() : owner.pid(), parts[0].processID) << row.answer;
        EXPECT_EQ(row.taken ? 0 : newcomer.pid(), parts[1].processID) << row.answer;
    }
}

TEST_F(TraceSharedMemoryTest, NoSlotWhenAllHundredBelongToLiveProcesses)
{
    TraceSharedMemory m;
    attach(m);
    TraceSharedMemory::Part* parts = m.getAllParts();
    for (int i = 0; i < TraceSharedMemory::PART_COUNT; ++i)
        parts[i].processID = getpid();
    const int32_t count = m.getGlobalUpdateCount();
    const LiveChild newcomer;
    ASSERT_GT(newcomer.pid(), 0);
    EXPECT_FALSE(m.setProcessTraceFlags(newcomer.pid(), "c"));
    EXPECT_EQ(count, m.getGlobalUpdateCount());
}

// A slot write says why it did not happen, whatever the order of the
// causes, and changes nothing then; a write says SLOT_WRITTEN. "full": every
// slot held by a live process, the own one at slot 50.
TEST_F(TraceSharedMemoryTest, EachSlotWriteSaysItsCause)
{
    const LiveChild holder;
    const LiveChild newcomer;
    ASSERT_GT(holder.pid(), 0);
    ASSERT_GT(newcomer.pid(), 0);
    const std::string longest(255, 'd');
    const std::string tooLong(256, 'x');
    const pid_t own = getpid();
    const struct {
        const char* what;
        bool attached;
        bool full;
        pid_t pid;
        const char* text;
        TraceSharedMemory::SlotWrite cause;
    } rows[] = {
        {"detached", false, false, own, "c", TraceSharedMemory::SLOT_DETACHED},
        {"detached, null text", false, false, own, nullptr, TraceSharedMemory::SLOT_DETACHED},
        {"null text", true, false, own, nullptr, TraceSharedMemory::SLOT_TEXT_REFUSED},
        {"256 characters", true, false, own, tooLong.c_str(), TraceSharedMemory::SLOT_TEXT_REFUSED},
        {"256 characters, process id 0", true, false, 0, tooLong.c_str(), TraceSharedMemory::SLOT_TEXT_REFUSED},
        {"256 characters, all slots held", true, true, newcomer.pid(), tooLong.c_str(),
         TraceSharedMemory::SLOT_TEXT_REFUSED},
        {"process id 0", true, false, 0, "c", TraceSharedMemory::SLOT_NO_PROCESS},
        {"process id 0, all slots held", true, true, 0, "c", TraceSharedMemory::SLOT_NO_PROCESS},
        {"all slots held", true, true, newcomer.pid(), "c", TraceSharedMemory::SLOT_NONE_FREE},
        {"all slots held, own slot", true, true, own, "c", TraceSharedMemory::SLOT_WRITTEN},
        {"255 characters", true, false, own, longest.c_str(), TraceSharedMemory::SLOT_WRITTEN},
        {"empty text", true, false, own, "", TraceSharedMemory::SLOT_WRITTEN},
    };
    for (const auto& row : rows) {
        std::remove(file().c_str());
        {
            TraceSharedMemory m;
            attach(m);
            TraceSharedMemory::Part* parts = m.getAllParts();
            for (int i = 0; row.full && i < TraceSharedMemory::PART_COUNT; ++i)
                parts[i].processID = i == 50 ? own : holder.pid();
        }
        const std::vector<unsigned char> before = contents();
        TraceSharedMemory m;
        if (row.attached)
            attach(m);
        // Set to another cause first: the call sets it in every case.
        TraceSharedMemory::SlotWrite cause =
            row.cause == TraceSharedMemory::SLOT_WRITTEN ? TraceSharedMemory::SLOT_NONE_FREE
                                                         : TraceSharedMemory::SLOT_WRITTEN;
        const bool written = m.setProcessTraceFlags(row.pid, row.text, &cause);
        EXPECT_EQ(row.cause, cause) << row.what;
        EXPECT_EQ(row.cause == TraceSharedMemory::SLOT_WRITTEN, written) << row.what;
        if (!written) {
            EXPECT_EQ(before, contents()) << row.what;
            continue;
        }
        char flags[TraceSharedMemory::FLAGS_SIZE];
        ASSERT_TRUE(m.getCurrentFlags(row.pid, flags)) << row.what;
        EXPECT_STREQ(row.text, flags) << row.what;
        EXPECT_EQ(row.full ? &m.getAllParts()[50] : &m.getAllParts()[0], m.getPart(row.pid, false)) << row.what;
    }
}

TEST_F(TraceSharedMemoryTest, WriterChangesCountUpdatesAndSwitchTheGlobalReRead)
{
    TraceSharedMemory m;
    attach(m);
    m.setRefreshConfiguration();
    EXPECT_TRUE(m.isGlobalReReadSet());
    EXPECT_EQ(1, m.getGlobalUpdateCount());
    ASSERT_TRUE(m.setProcessTraceFlags(getpid(), "a"));
    EXPECT_FALSE(m.isGlobalReReadSet());
    EXPECT_EQ(2, m.getGlobalUpdateCount());
    m.setRefreshConfiguration(getpid());
    char flags[256];
    ASSERT_TRUE(m.getCurrentFlags(getpid(), flags));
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

// The attach's failure as the tool shows it: every message expanded, one
// after the other; "attached" when there is none.
std::string attachFailure(TraceSharedMemory& m, const std::string& component, const std::string& host)
{
    try {
        m.attach(component.c_str(), host.c_str());
        return "attached";
    } catch (const kub::exception& e) {
        std::string text;
        for (kub::message_iterator it = e.begin(); it != e.end(); ++it) {
            char buffer[1024];
            text.append(buffer, it->expand(buffer, sizeof buffer));
        }
        e.mark_processed();
        return text;
    }
}

}  // namespace


// Processes that find no file at once: one complete file is put in place, no
// process maps one still being sized (SIGBUS) and no update is wiped by a
// late creator, whether the file is linked into place (through its
// descriptor, or without /proc and a link of the descriptor by its checked
// name) or, without hard links, created under its own name. Rounds bounded
// to keep the run short under emulation.
TEST_F(TraceSharedMemoryTest, ProcessesAttachingAMissingFileAtOnceCountEveryUpdate)
{
    const int kProcesses = 32;
    const struct {
        int linkErrno;  // 0: link works
        bool byName;    // no /proc, no link of a descriptor
        int rounds;
    } rows[] = {{0, false, 20}, {0, true, 5}, {EPERM, false, 10}};
    {
        TraceSharedMemory m;
        attach(m);  // makes the directory
    }
    for (const auto& row : rows) {
        const LinkRefused refused(row.linkErrno);
        const SeamVariable noProc(kNoProcVariable, row.byName ? "1" : nullptr);
        std::unique_ptr<DescriptorLinkRefused> noDescriptorLink(row.byName ? new DescriptorLinkRefused : nullptr);
        const std::string where =
            row.linkErrno != 0 ? std::to_string(row.linkErrno) : row.byName ? "link by name" : "link";
        for (int round = 0; round < row.rounds; ++round) {
            ASSERT_EQ(0, std::remove(file().c_str()));
            int gate[2];
            ASSERT_EQ(0, pipe(gate));
            std::vector<pid_t> children;
            // All start when the gate closes.
            for (int i = 0; i < kProcesses; ++i) {
                const pid_t child = startAttacher(gate[0], gate[1]);
                ASSERT_GE(child, 0);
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
                    ADD_FAILURE() << where << " round " << round << ": status " << status;
            }
            EXPECT_EQ(kProcesses, clean);
            TraceSharedMemory m;
            attach(m);
            ASSERT_EQ(kProcesses, m.getGlobalUpdateCount()) << where << " round " << round;
            EXPECT_EQ(std::vector<std::string>{"MERVAK.shm"}, DirectoryNames(profile_.path())) << where;
        }
    }
}

// Without hard links (link answers EPERM as on vfat, EOPNOTSUPP or ENOSYS)
// the file is created under its own name: whole, mode 0600 whatever the
// umask, initialised, and no temporary stays behind; a file of the wrong
// size is replaced the same way. With link working the result is the same.
TEST_F(TraceSharedMemoryTest, WithoutHardLinksTheFileIsCreatedUnderItsOwnName)
{
    const mode_t umaskBefore = umask(0277);  // new files would be 0400
    for (int code : {0, EPERM, EOPNOTSUPP, ENOSYS}) {
        const LinkRefused refused(code);
        const std::string where = code != 0 ? std::to_string(code) : "link";
        std::remove(file().c_str());
        {
            TraceSharedMemory m;
            attach(m);
            m.setRefreshConfiguration();
        }
        std::vector<unsigned char> bytes = contents();
        ASSERT_EQ(kFileSize, bytes.size()) << where;
        EXPECT_EQ(1, word(bytes, 0)) << where;  // updateCount
        EXPECT_EQ(26656, word(bytes, 4)) << where;
        EXPECT_EQ(1, word(bytes, 8)) << where;
        struct stat st;
        ASSERT_EQ(0, lstat(file().c_str(), &st)) << where;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << where;
        EXPECT_EQ(0600u, st.st_mode & 07777u) << where;
        EXPECT_EQ(std::vector<std::string>{"MERVAK.shm"}, DirectoryNames(profile_.path())) << where;

        writeFile(std::vector<unsigned char>(100, 0x5A));
        {
            TraceSharedMemory m;
            attach(m);
            m.setRefreshConfiguration();
        }
        bytes = contents();
        ASSERT_EQ(kFileSize, bytes.size()) << where;
        EXPECT_EQ(1, word(bytes, 0)) << where;
        EXPECT_EQ(0, bytes[256]) << where;
        EXPECT_EQ(std::vector<std::string>{"MERVAK.shm"}, DirectoryNames(profile_.path())) << where;
    }
    umask(umaskBefore);
}

// A file its creator is still filling (created under its own name and held
// under its lock) is no damage: a second attach waits for it and then uses
// that very file, so its update lands there.
TEST_F(TraceSharedMemoryTest, ShortFileWhoseCreatorStillFillsItIsWaitedFor)
{
    {
        TraceSharedMemory m;
        attach(m);  // makes the directory
    }
    ASSERT_EQ(0, std::remove(file().c_str()));
    const int fd = open(file().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    ASSERT_EQ(1000, write(fd, std::vector<char>(1000, 0).data(), 1000));  // part of it so far
    struct stat created;
    ASSERT_EQ(0, fstat(fd, &created));

    const pid_t child = startAttacher(-1, fd);  // the lock stays with the test process alone
    ASSERT_GE(child, 0);
    usleep(300 * 1000);
    int status = 0;
    EXPECT_EQ(0, waitpid(child, &status, WNOHANG)) << "the attach did not wait";
    struct stat now;
    ASSERT_EQ(0, stat(file().c_str(), &now));
    EXPECT_EQ(created.st_ino, now.st_ino);
    EXPECT_EQ(1000, now.st_size);

    const std::vector<char> rest(kFileSize - 1000, 0);
    ASSERT_EQ(ssize_t(rest.size()), write(fd, rest.data(), rest.size()));
    ASSERT_EQ(0, close(fd));  // and with it the lock
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(0, stat(file().c_str(), &now));
    EXPECT_EQ(created.st_ino, now.st_ino);
    const std::vector<unsigned char> bytes = contents();
    ASSERT_EQ(kFileSize, bytes.size());
    EXPECT_EQ(1, word(bytes, 0));
    EXPECT_EQ(1, word(bytes, 8));
}

// Creators killed while they make the file, without hard links or linking
// it by its checked name (no /proc, no link of a descriptor): whatever they
// leave (an empty or short file, a temporary, a file linked but not yet
// checked) blocks no later attach, and every process that was not killed
// attaches.
TEST_F(TraceSharedMemoryTest, CreatorsKilledWhileMakingTheFileBlockNoLaterAttach)
{
    const int kProcesses = 16;
    const struct {
        bool byName;  // else link refused with EPERM
        int rounds;
    } rows[] = {{false, 10}, {true, 5}};
    {
        TraceSharedMemory m;
        attach(m);  // makes the directory
    }
    srand(unsigned(getpid()));
    for (const auto& row : rows) {
        const LinkRefused refused(row.byName ? 0 : EPERM);
        const SeamVariable noProc(kNoProcVariable, row.byName ? "1" : nullptr);
        std::unique_ptr<DescriptorLinkRefused> noDescriptorLink(row.byName ? new DescriptorLinkRefused : nullptr);
        for (int round = 0; round < row.rounds; ++round) {
            const std::string where = std::string(row.byName ? "by name, " : "") + "round " + std::to_string(round);
            for (const std::string& name : DirectoryNames(profile_.path()))
                ASSERT_EQ(0, std::remove((profile_.path() + "/" + name).c_str()));
            // Every other one is killed at a random point of its work, before the
            // next one starts.
            std::vector<pid_t> children;
            for (int i = 0; i < kProcesses; ++i) {
                const pid_t child = startAttacher();
                ASSERT_GE(child, 0);
                children.push_back(child);
                if (i % 2 == 0) {
                    usleep(useconds_t(rand() % 300));
                    kill(child, SIGKILL);
                }
            }
            int clean = 0;
            for (int i = 0; i < kProcesses; ++i) {
                int status = 0;
                waitpid(children[i], &status, 0);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    ++clean;
                else if (i % 2 != 0 || !WIFSIGNALED(status))
                    ADD_FAILURE() << where << ", process " << i << ": status " << status;
            }
            TraceSharedMemory m;
            ASSERT_EQ("attached", attachFailure(m, "MERVAK", profile_.host())) << where;
            EXPECT_LE(clean, m.getGlobalUpdateCount()) << where;
            EXPECT_GE(kProcesses, m.getGlobalUpdateCount()) << where;
            EXPECT_EQ(kFileSize, contents().size()) << where;
            // A killed creator may leave its temporary; nothing else is there.
            for (const std::string& name : DirectoryNames(profile_.path()))
                EXPECT_TRUE(name == "MERVAK.shm" || name.compare(0, 11, "MERVAK.shm.") == 0) << name;
        }
    }
}

// Whoever can rename entries of the folder may turn the temporary into a
// symlink to a file elsewhere between its creation and its mode check; the
// file is exactly as long as the shared file, so a symlink put in place
// would be taken as whole. Nothing outside the folder changes, and the
// attach still ends with a sound file of its own.
TEST_F(TraceSharedMemoryTest, SwappedTemporaryChangesNothingOutsideTheFolder)
{
    {
        TraceSharedMemory m;
        attach(m);  // makes the directory
    }
    char outsideDir[] = "/tmp/shm_outside_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(outsideDir));
    const std::string outside = std::string(outsideDir) + "/precious";
    const std::string precious(kFileSize, 'p');
    for (int code : {0, EPERM}) {
        const LinkRefused refused(code);
        const std::string where = code != 0 ? std::to_string(code) : "link";
        {
            FILE* f = std::fopen(outside.c_str(), "wb");
            ASSERT_NE(nullptr, f);
            ASSERT_EQ(kFileSize, std::fwrite(precious.data(), 1, kFileSize, f));
            std::fclose(f);
        }
        ASSERT_EQ(0, chmod(outside.c_str(), 0644));
        std::remove(file().c_str());
        ArmAfterTemporaryMade([&outside](const char* name) {
            const std::string swap = std::string(name) + ".swap";
            ASSERT_EQ(0, symlink(outside.c_str(), swap.c_str()));
            ASSERT_EQ(0, rename(swap.c_str(), name));
        });
        TraceSharedMemory m;
        EXPECT_EQ("attached", attachFailure(m, "MERVAK", profile_.host())) << where;
        DisarmAfterTemporaryMade();
        m.setRefreshConfiguration();
        struct stat st;
        ASSERT_EQ(0, stat(outside.c_str(), &st));
        EXPECT_EQ(0644u, st.st_mode & 07777u) << where;
        EXPECT_EQ(precious, readAll(outside)) << where;
        ASSERT_EQ(0, lstat(file().c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode)) << where;
        EXPECT_EQ(0600u, st.st_mode & 07777u) << where;
        EXPECT_EQ(off_t(kFileSize), st.st_size) << where;
        EXPECT_EQ(1, m.getGlobalUpdateCount()) << where;
        EXPECT_EQ(std::vector<std::string>{"MERVAK.shm"}, DirectoryNames(profile_.path())) << where;
    }
    std::remove(outside.c_str());
    rmdir(outsideDir);
}

// Without /proc the filled temporary is linked through its descriptor where
// the kernel lets the process (the seam answers ENOENT as older kernels do
// where it does not), else by its name checked before and after the link. A
// temporary swapped for a symlink to a file elsewhere (of the very size),
// before the check or in the window between the check and the link, never
// stays in place: the attach makes another, nothing outside the folder
// changes, and the file in place is the one made.
TEST(TraceSharedMemoryWithoutProc, TheFilledFileIsLinkedThroughItsDescriptorOrItsCheckedName)
{
    enum Swap { NONE, WHEN_MADE, BEFORE_THE_LINK };
    for (const bool asRoot : {true, false}) {
        if (asRoot && geteuid() != 0)
            continue;
        for (const bool descriptorLink : {true, false}) {
            for (const Swap swap : {NONE, WHEN_MADE, BEFORE_THE_LINK}) {
                const std::string where = std::string(asRoot ? "root" : "another user") +
                    (descriptorLink ? ", descriptor linked" : ", no descriptor link") +
                    (swap == WHEN_MADE ? ", swapped when made" : swap == BEFORE_THE_LINK ? ", swapped before the link" : "");
                UnprivilegedHome home;
                ASSERT_NE("", home.path()) << where;
                const std::string outside = home.path() + "/precious";
                const std::string shm = home.path() + "/.kvx/h/MERVAK.shm";
                const ChildRun run = RunInChild([&]() -> std::vector<long> {
                    if (!home.enterInChild(022, asRoot))
                        return {-1};
                    setenv(kNoProcVariable, "1", 1);
                    std::unique_ptr<DescriptorLinkRefused> refused(descriptorLink ? nullptr : new DescriptorLinkRefused);
                    {
                        FILE* f = std::fopen(outside.c_str(), "wb");
                        if (f == nullptr || std::fwrite(std::string(kFileSize, 'p').data(), 1, kFileSize, f) != kFileSize)
                            return {-2};
                        std::fclose(f);
                    }
                    const auto toOutside = [&outside](const char* name) {
                        const std::string swapped = std::string(name) + ".swap";
                        if (symlink(outside.c_str(), swapped.c_str()) != 0 || rename(swapped.c_str(), name) != 0)
                            _exit(3);
                    };
                    if (swap == WHEN_MADE)
                        ArmAfterTemporaryMade(toOutside);
                    if (swap == BEFORE_THE_LINK)
                        TestSeamBeforeNextCall("link", toOutside);
                    TraceSharedMemory m;
                    const std::string text = attachFailure(m, "MERVAK", "h");
                    DisarmAfterTemporaryMade();
                    m.setRefreshConfiguration();
                    struct stat st = {};
                    const int there = lstat(shm.c_str(), &st);
                    const std::string made = readAll(shm);
                    int32_t count = -1;
                    if (made.size() == kFileSize)
                        std::memcpy(&count, made.data(), 4);
                    return {text == "attached" ? 0L : 1L, there == 0 ? long(st.st_mode) : 0L, long(st.st_size),
                            long(count), readAll(outside) == std::string(kFileSize, 'p') ? 1L : 0L,
                            long(DirectoryNames(home.path() + "/.kvx/h").size())};
                });
                ASSERT_TRUE(run.completed) << where << ": " << run.how;
                EXPECT_EQ(run.values, (std::vector<long>{0, long(S_IFREG | 0600), long(kFileSize), 1, 1, 1})) << where;
            }
        }
    }
}

// A symlink the user put in the file's place for a file of their own is
// followed when that file is whole; one to a file of the wrong size is
// replaced by a file of its own, and the file it pointed to stays as it was.
TEST_F(TraceSharedMemoryTest, SymlinkOfTheUsersOwnIsFollowedWhenItsFileIsWhole)
{
    {
        TraceSharedMemory m;
        attach(m);  // makes the directory
    }
    const std::string target = profile_.path() + "/own.shm";
    for (size_t size : {kFileSize, size_t(100)}) {
        std::remove(file().c_str());
        {
            FILE* f = std::fopen(target.c_str(), "wb");
            ASSERT_NE(nullptr, f);
            ASSERT_EQ(size, std::fwrite(std::string(size, '\0').data(), 1, size, f));
            std::fclose(f);
        }
        ASSERT_EQ(0, symlink("own.shm", file().c_str()));
        {
            TraceSharedMemory m;
            attach(m);
            m.setRefreshConfiguration();
        }
        struct stat st;
        ASSERT_EQ(0, lstat(file().c_str(), &st)) << size;
        EXPECT_EQ(size == kFileSize, S_ISLNK(st.st_mode)) << size;
        const std::string own = readAll(target);
        ASSERT_EQ(size, own.size());
        int32_t count;
        std::memcpy(&count, own.data(), 4);
        EXPECT_EQ(size == kFileSize ? 1 : 0, count) << size;
        EXPECT_EQ(1, word(contents(), 0)) << size;
        std::remove(target.c_str());
    }
}

// Each way an attach can fail: the object stays detached, no temporary is
// left, and the text names the file and the system's error and, for a step
// after the open, the failed call, which follows as "; $call$=<call>".
TEST_F(TraceSharedMemoryTest, AttachFailuresAreSpelledOut)
{
    {
        TraceSharedMemory m;
        attach(m);  // makes the directory
    }
    const std::string dir = profile_.path();
    const std::string shm = file();
    const std::string longComponent(248, 'c');  // its temporary's name is too long
    const std::string notADirectory = profile_.host() + "_file";
    const std::string notADirectoryPath = dir.substr(0, dir.rfind('/') + 1) + notADirectory;
    int holder = -1;
    mode_t umaskBefore = 0;
    std::unique_ptr<ModeChangeRefused> modeChange;
    rlimit sizeLimit;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &sizeLimit));
    const struct {
        const char* what;
        std::string component;
        std::string host;
        int linkErrno;  // 0: link works
        std::function<void()> setUp;
        std::function<void()> tearDown;
        std::string text;
    } rows[] = {
        {"symlink loop", "MERVAK", profile_.host(), 0,
         [&] { ASSERT_EQ(0, symlink(shm.c_str(), shm.c_str())); }, [&] { std::remove(shm.c_str()); },
         "Cannot open shared memory file " + shm + ", rc=40:Too many levels of symbolic links"},
        {"directory", "MERVAK", profile_.host(), 0, [&] { ASSERT_EQ(0, mkdir(shm.c_str(), 0700)); },
         [&] { rmdir(shm.c_str()); }, "Cannot open shared memory file " + shm + ", rc=21:Is a directory"},
        {"temporary name too long", longComponent, profile_.host(), 0, [] {}, [] {},
         "Cannot open shared memory file " + dir + "/" + longComponent + ".shm, rc=36:File name too long"},
        {"write refused", "MERVAK", profile_.host(), 0,
         [&] {
             signal(SIGXFSZ, SIG_IGN);
             rlimit small = sizeLimit;
             small.rlim_cur = 4096;
             ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &sizeLimit);
             signal(SIGXFSZ, SIG_DFL);
         },
         "Cannot open shared memory file " + shm + ", rc=27:File too large; $call$=write"},
        {"mode change refused", "MERVAK", profile_.host(), 0,
         [&] {
             umaskBefore = umask(0277);  // the temporary is made 0400
             modeChange.reset(new ModeChangeRefused(EPERM));
         },
         [&] {
             modeChange.reset();
             umask(umaskBefore);
         },
         "Cannot open shared memory file " + shm + ", rc=1:Operation not permitted; $call$=fchmod"},
        {"link fails", "MERVAK", profile_.host(), EIO, [] {}, [] {},
         "Cannot open shared memory file " + shm + ", rc=5:Input/output error; $call$=linkat"},
        {"short file held past the wait", "MERVAK", profile_.host(), 0,
         [&] {
             holder = open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             ASSERT_GE(holder, 0);
             ASSERT_EQ(0, flock(holder, LOCK_EX));
         },
         [&] {
             close(holder);
             std::remove(shm.c_str());
         },
         "Cannot open shared memory file " + shm + ", rc=11:Resource temporarily unavailable; $call$=flock"},
        {"file replaced every round", "MERVAK", profile_.host(), 0,
         [&] {
             ArmAfterTemporaryMade(
                 [&](const char*) {
                     const int fd = open(shm.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                     if (fd >= 0) {
                         EXPECT_EQ(3, write(fd, "abc", 3));
                         close(fd);
                     }
                 },
                 1000);
         },
         [&] {
             DisarmAfterTemporaryMade();
             std::remove(shm.c_str());
         },
         "Cannot open shared memory file " + shm + ", rc=17:File exists"},
        {"host leaves its place", "MERVAK", "a/b", 0, [] {}, [] {},
         "Secure store call failed: invalid profile directory name 'a/b'"},
        {"profile directory is a file", "MERVAK", notADirectory, 0,
         [&] {
             FILE* f = std::fopen(notADirectoryPath.c_str(), "wb");
             ASSERT_NE(nullptr, f);
             std::fclose(f);
         },
         [&] { std::remove(notADirectoryPath.c_str()); },
         "File " + notADirectoryPath + " exists and is not a directory, cannot read or store profile data"},
    };
    ASSERT_EQ(0, std::remove(shm.c_str()));
    for (const auto& row : rows) {
        const LinkRefused refused(row.linkErrno);
        row.setUp();
        TraceSharedMemory m;
        const std::string text = attachFailure(m, row.component, row.host);
        row.tearDown();
        EXPECT_EQ(row.text, text) << row.what;
        EXPECT_FALSE(m.setProcessTraceFlags(getpid(), "c")) << row.what;  // detached
        EXPECT_EQ(std::vector<std::string>{}, DirectoryNames(dir)) << row.what;
        std::remove(shm.c_str());
    }
}
