// Writers in several processes at once: forked children put records into one
// store while others hold the lock, take the lock in a tight race, or are
// killed with SIGKILL at random moments. Afterwards every file is read back
// from its bytes, each record's HMAC checked, and every value a writer was
// told it had stored must be there.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Interfaces/SecureStore/impl/nuvodols_copy.h"
#include "Interfaces/SecureStore/impl/nuvodols_ops.h"
#include "store_testutil.h"

namespace {

using storetest::Bytes;
using storetest::GetResult;
using storetest::PutResult;
using storetest::StoreDir;
using storetest::bytesOf;
using storetest::exists;
using storetest::get;
using storetest::putText;
using storetest::readFile;

struct FileRecord {
    std::string key;
    std::string value;
    bool deleted;
    bool hmacOk;
};

// The whole records of a data file, read from its bytes alone; *pTail gets
// the number of bytes behind the last whole record.
std::vector<FileRecord> recordsOf(const Bytes& file, size_t* pTail)
{
    std::vector<FileRecord> records;
    size_t at = 0;
    for (;;) {
        if (file.size() - at < 24)
            break;
        const size_t length = (size_t(file[at + 12]) << 24) | (size_t(file[at + 13]) << 16) |
            (size_t(file[at + 14]) << 8) | file[at + 15];
        if (std::string(file.begin() + at, file.begin() + at + 12) != "NUvoDOLsData" || length < 176 ||
            at + length > file.size())
            break;
        Bytes record(file.begin() + at, file.begin() + at + length);
        FileRecord r;
        r.key.assign(record.begin() + 24, record.begin() + 88);
        r.key.erase(r.key.find_last_not_of(' ') + 1);
        r.value.assign(record.begin() + 176, record.end());
        r.deleted = record[144] == 1;
        record[144] = 0;  // the HMAC covers the flag as written
        r.hmacOk = storetest::recordHmac(record) == Bytes(record.begin() + 156, record.begin() + 176);
        records.push_back(r);
        at += length;
    }
    *pTail = file.size() - at;
    return records;
}

// Everything the children wrote to a pipe until the last of them closed it,
// after what was read from it before (`all`).
std::vector<std::string> linesFrom(int fd, std::string all = std::string())
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        all.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::string> lines;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One line, one write: lines of several writers on one pipe do not mix.
void report(int fd, const std::string& line)
{
    const std::string l = line + "\n";
    if (write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
        _exit(5);
}

// Holds forked children back until all are forked, then lets them go at once.
class StartGate {
public:
    StartGate()
    {
        if (pipe(fds_) != 0)
            fds_[0] = fds_[1] = -1;
    }
    bool valid() const { return fds_[0] >= 0; }
    // In a child: returns when the parent opens the gate.
    void pass() const
    {
        close(fds_[1]);
        char go;
        if (read(fds_[0], &go, 1) < 0)
            _exit(4);
    }
    void open()
    {
        close(fds_[0]);
        close(fds_[1]);
    }

private:
    int fds_[2];
};

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The size of a file; -1 when it cannot be had.
long sizeOf(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// A forked writer of the store whose data file is `data`: waits for the
// start, then puts `count` values of `key` ("<tag>-<n>" followed by
// `padding` dots), trying again while another writer holds the lock. It
// gives up on a put only when the store has not grown for a minute: under
// any load, others' puts show that the lock still changes hands. Reports
// "<key> <tag>-<n>" per success, "! <rc> <text>" for any other result.
pid_t startWriter(const StartGate& gate, int reportFd, const std::string& data, const std::string& key,
                  const std::string& tag, int count, size_t padding)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    gate.pass();
    srand(static_cast<unsigned>(getpid()));
    const double kPatience = 60;
    for (int n = 0; n < count; ++n) {
        const std::string name = tag + "-" + std::to_string(n);
        const std::string value = name + std::string(padding, '.');
        long size = sizeOf(data);
        double deadline = now() + kPatience;
        PutResult p;
        while ((p = putText(key.c_str(), value.c_str())).rc == NUVO_DOLS_RC_CONCURRENT_UPDATE && now() < deadline) {
            usleep(static_cast<useconds_t>(10000 + rand() % 50000));
            const long grown = sizeOf(data);
            if (grown != size) {
                size = grown;
                deadline = now() + kPatience;
            }
        }
        if (p.rc != NUVO_DOLS_RC_OK) {
            report(reportFd, "! " + std::to_string(p.rc) + " " + p.text);
            _exit(0);
        }
        report(reportFd, key + " " + name);
    }
    _exit(0);
}

void waitForAll(const std::vector<pid_t>& children)
{
    for (pid_t pid : children) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid << " status " << status;
    }
}

// Children held at one gate, reporting lines through one pipe.
struct ChildGroup {
    StartGate gate;
    int reports[2] = {-1, -1};
    std::vector<pid_t> children;

    bool ready() { return gate.valid() && pipe(reports) == 0; }
    // Lets every child started so far go; only they write the pipe now.
    void start()
    {
        close(reports[1]);
        gate.open();
    }
    // What the children report after `first`, until the last one closes
    // its end of the pipe.
    std::vector<std::string> linesAfter(const std::string& first = std::string())
    {
        std::vector<std::string> lines = linesFrom(reports[0], first);
        close(reports[0]);
        return lines;
    }
};

// Writers at once store every value they were told they stored, with hard
// links and without (the lock then created in place; link answering as the
// kernel does there, so that a writer meets locks being filled), and leave
// no file of the lock behind. The store's own reader agrees with the bytes.
TEST(NuvodolsWriters, WritersAtOnceLoseNoWriteWithAndWithoutHardLinks)
{
    const struct {
        int writers;
        int keys;
        int writes;       // each
        int linkRefusal;  // 0: link works
    } rows[] = {{32, 1, 10, 0}, {32, 4, 10, 0}, {8, 2, 30, EPERM}};
    for (const auto& row : rows) {
        const int kWriters = row.writers;
        const int keys = row.keys;
        SCOPED_TRACE("link errno " + std::to_string(row.linkRefusal));
        StoreDir store(row.linkRefusal);
        ChildGroup group;
        ASSERT_TRUE(group.ready());
        for (int w = 0; w < kWriters; ++w) {
            const pid_t pid = startWriter(group.gate, group.reports[1], store.data(), "A/K" + std::to_string(w % keys),
                                          "w" + std::to_string(w), row.writes, 0);
            ASSERT_GT(pid, 0);
            group.children.push_back(pid);
        }
        group.start();
        const std::vector<std::string> lines = group.linesAfter();
        waitForAll(group.children);

        std::multiset<std::string> acknowledged(lines.begin(), lines.end());
        for (const std::string& l : lines)
            EXPECT_NE(l[0], '!') << keys << " keys: " << l;
        EXPECT_EQ(lines.size(), size_t(kWriters * row.writes)) << keys << " keys";
        EXPECT_FALSE(exists(store.lock())) << keys << " keys";
        EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>{"DOLS_KVX.DAT"}) << keys << " keys";

        size_t tail = 0;
        const std::vector<FileRecord> records = recordsOf(readFile(store.data()), &tail);
        EXPECT_EQ(tail, 0u) << keys << " keys";
        std::multiset<std::string> stored;
        std::map<std::string, std::string> lastOf;
        std::map<std::string, int> liveOf;
        for (const FileRecord& r : records) {
            EXPECT_TRUE(r.hmacOk) << r.key << " " << r.value;
            stored.insert(r.key + " " + r.value);
            lastOf[r.key] = r.value;
            liveOf[r.key] += r.deleted ? 0 : 1;
        }
        EXPECT_EQ(stored, acknowledged) << keys << " keys: every write that succeeded, once";
        ASSERT_EQ(lastOf.size(), size_t(keys));
        for (const auto& kv : lastOf) {
            EXPECT_EQ(liveOf[kv.first], 1) << kv.first;
            EXPECT_EQ(get(kv.first.c_str()).value, bytesOf(kv.second)) << kv.first;
        }
        const storetest::Listing listed = storetest::list();
        EXPECT_EQ(listed.rc, NUVO_DOLS_RC_OK) << keys << " keys";
        EXPECT_EQ(listed.active, size_t(keys)) << keys << " keys";
        EXPECT_EQ(listed.deleted, records.size() - keys) << keys << " keys";
    }
}

// One writer process lives on while its folder changes file system between
// its puts: from one that takes hard links to one that does not and back
// (the link seam switched in it, which shows the other file system on a
// device of its own). Beside it fresh writers, started in each phase on
// the folder as it is then, put too. Nobody meets a lock in a form it
// does not expect (-6): the long-lived writer asks again when its folder's
// file system changes, and every acknowledged value is stored.
TEST(NuvodolsWriters, AWriterWhoseFolderChangesFileSystemAsksAgain)
{
    StoreDir store(storetest::kLinksTaken);
    const int phases[] = {0, EPERM, 0, EOPNOTSUPP, 0};
    const int kPuts = 20;  // per writer and phase
    const int kFresh = 3;  // fresh writers per phase
    int control[2];
    ASSERT_EQ(pipe(control), 0);
    ChildGroup group;
    ASSERT_TRUE(group.ready());
    const pid_t lasting = fork();
    ASSERT_GE(lasting, 0);
    if (lasting == 0) {
        close(control[1]);
        int n = 0;
        for (int phase = 0; read(control[0], &phase, sizeof phase) == sizeof phase;) {
            // Only this process, and what the phase starts, sees the change.
            const LinkRefused refused(phase);
            for (int i = 0; i < kPuts; ++i, ++n) {
                const std::string value = "lasting-" + std::to_string(n);
                const double deadline = now() + 60;  // the phase's other writers end far sooner
                PutResult p;
                while ((p = putText("A/LASTING", value.c_str())).rc == NUVO_DOLS_RC_CONCURRENT_UPDATE &&
                       now() < deadline)
                    usleep(static_cast<useconds_t>(1000 + rand() % 5000));
                report(group.reports[1], p.rc == NUVO_DOLS_RC_OK ? "A/LASTING " + value
                                                                 : "! " + std::to_string(p.rc) + " " + p.text);
            }
            report(group.reports[1], "phase done");
        }
        _exit(0);
    }
    close(control[0]);
    group.children.push_back(lasting);
    std::vector<std::string> lines;
    std::string pending;
    int phaseNumber = 0;
    for (const int phase : phases) {
        const LinkRefused refused(phase);
        ASSERT_EQ(write(control[1], &phase, sizeof phase), ssize_t(sizeof phase));
        StartGate gate;
        std::vector<pid_t> fresh;
        for (int f = 0; f < kFresh; ++f) {
            const pid_t pid = startWriter(gate, group.reports[1], store.data(), "A/FRESH" + std::to_string(f),
                                          "p" + std::to_string(phaseNumber), kPuts, 0);
            ASSERT_GT(pid, 0);
            fresh.push_back(pid);
        }
        gate.open();
        waitForAll(fresh);
        // The lasting writer's end of its phase.
        for (char c; pending.find("phase done\n") == std::string::npos && read(group.reports[0], &c, 1) == 1;)
            pending += c;
        const size_t done = pending.find("phase done\n");
        ASSERT_NE(done, std::string::npos) << "phase " << phaseNumber;
        pending.erase(done, 11);
        ++phaseNumber;
    }
    close(control[1]);
    group.start();
    lines = group.linesAfter(pending);
    waitForAll(group.children);

    std::multiset<std::string> acknowledged;
    for (const std::string& l : lines) {
        EXPECT_NE(l[0], '!') << l;
        acknowledged.insert(l);
    }
    EXPECT_EQ(acknowledged.size(), size_t(phaseNumber * kPuts * (1 + kFresh)));
    size_t tail = 0;
    std::multiset<std::string> stored;
    for (const FileRecord& r : recordsOf(readFile(store.data()), &tail)) {
        EXPECT_TRUE(r.hmacOk) << r.key;
        stored.insert(r.key + " " + r.value);
    }
    EXPECT_EQ(tail, 0u);
    EXPECT_EQ(stored, acknowledged);
    EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>{"DOLS_KVX.DAT"});
}

// `processes` children take the lock `attempts` times each, all at once.
// Each time a child holds it, `whileHeld` runs there (with the report pipe)
// before it lets go; a refusal must be 3 with an error text that starts with
// `heldText`. Adds up what the children took and how often they found the
// lock held; anything else is a failure of the calling test.
struct LockTally {
    int taken = 0;
    int held = 0;
};

LockTally takeLockAtOnce(int processes, int attempts, const std::string& heldText,
                         const std::function<void(int)>& whileHeld)
{
    LockTally tally;
    ChildGroup group;
    const bool ready = group.ready();
    EXPECT_TRUE(ready);
    if (!ready)
        return tally;
    const StartGate& gate = group.gate;
    const int* reports = group.reports;
    for (int c = 0; c < processes; ++c) {
        const pid_t pid = fork();
        EXPECT_GE(pid, 0);
        if (pid == 0) {
            gate.pass();
            LockTally mine;
            for (int i = 0; i < attempts; ++i) {
                const nuvo_dols_rc rc = nuvodols_lockSet();
                const std::string text = storetest::takeErrorText();
                mine.held += rc == NUVO_DOLS_RC_CONCURRENT_UPDATE;
                if (rc == NUVO_DOLS_RC_OK) {
                    ++mine.taken;
                    if (whileHeld)
                        whileHeld(reports[1]);
                    if (nuvodols_lockRemove() != NUVO_DOLS_RC_OK)
                        report(reports[1], "! remove " + storetest::takeErrorText());
                } else if (rc != NUVO_DOLS_RC_CONCURRENT_UPDATE || text.find(heldText) != 0) {
                    report(reports[1], "! " + std::to_string(rc) + " " + text);
                }
            }
            report(reports[1], "taken " + std::to_string(mine.taken) + " held " + std::to_string(mine.held));
            _exit(0);
        }
        group.children.push_back(pid);
    }
    group.start();
    const std::vector<std::string> lines = group.linesAfter();
    waitForAll(group.children);
    for (const std::string& l : lines) {
        LockTally one;
        EXPECT_EQ(sscanf(l.c_str(), "taken %d held %d", &one.taken, &one.held), 2) << l;
        tally.taken += one.taken;
        tally.held += one.held;
    }
    EXPECT_EQ(lines.size(), size_t(processes));
    return tally;
}

// Where the folder takes hard links (a link-less one fills its lock in
// place, tested below).
TEST(NuvodolsLock, ALockBeingTakenIsSeenWholeOrNotAtAll)
{
    StoreDir store(storetest::kLinksTaken);
    const LockTally tally =
        takeLockAtOnce(12, 40, "Update of the secure storage is locked for update by user \"", nullptr);
    EXPECT_GT(tally.taken, 0);
    EXPECT_FALSE(exists(store.lock()));
}

// Writers exclude each other through the lock, with hard links and, where
// link is refused, with the lock created in place: whoever holds the lock
// creates a marker file exclusively and removes it before letting go, so a
// second holder at the same time finds the marker. Nothing is left behind.
TEST(NuvodolsLock, HoldersExcludeEachOtherWithAndWithoutHardLinks)
{
    const int refusals[] = {0, EPERM, EOPNOTSUPP, ENOSYS};
    for (int refusal : refusals) {
        const std::string row = "link errno " + std::to_string(refusal);
        SCOPED_TRACE(row);
        StoreDir store(refusal);
        const std::string marker = store.dir() + "/HOLDER";
        // Where the lock is filled after its creation, its holder may not be named yet.
        const LockTally tally = takeLockAtOnce(8, 40, "Update of the secure storage is locked ", [&](int reportFd) {
            const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                report(reportFd, "! a second holder");
            usleep(200);
            if (fd >= 0) {
                close(fd);
                unlink(marker.c_str());
            }
        });
        // Both happened: holders, and writers told the lock was held.
        EXPECT_GT(tally.taken, 0);
        EXPECT_GT(tally.held, 0);
        EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>());
    }
}

// A put appends the new record and only then marks the old one deleted; a
// reader that began before the append and reaches the old record after its
// mark must still find the new one. Each round a forked writer re-puts the
// key without pause while this process gets it, and is killed at the end.
TEST(NuvodolsReaders, AKeyBeingReplacedIsNeverMissing)
{
    const int kRounds = 3;
    const int kGets = 200;
    StoreDir store;
    ASSERT_NO_FATAL_FAILURE(storetest::appendRecords(store.data(), 2000, "A/FILL", "SQL=ON,TIMING=OFF"));
    ASSERT_EQ(putText("A/KEY", "v-start").rc, NUVO_DOLS_RC_OK);
    int missing = 0;
    for (int round = 0; round < kRounds; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            close(ready[0]);
            for (int n = 0;; ++n) {
                const nuvo_dols_rc rc = putText("A/KEY", ("v-" + std::to_string(n)).c_str()).rc;
                if (rc != NUVO_DOLS_RC_OK)
                    _exit(3);
                if (n == 0)
                    report(ready[1], "going");
            }
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1) << "round " << round;
        close(ready[0]);
        std::map<int, int> results;
        for (int i = 0; i < kGets; ++i) {
            const GetResult g = get("A/KEY");
            ++results[static_cast<int>(g.rc)];
            if (g.rc == NUVO_DOLS_RC_OK) {
                EXPECT_EQ(std::string(g.value.begin(), g.value.end()).find("v-"), 0u);
            }
        }
        int status = 0;
        const pid_t ended = waitpid(writer, &status, WNOHANG);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(ended, 0) << "round " << round << ": the writer stopped, status " << status;
        missing += results[NUVO_DOLS_RC_RECORD_NOT_FOUND];
        EXPECT_EQ(results[NUVO_DOLS_RC_OK], kGets) << "round " << round << ": " << results[1] << " not found, "
                                                    << results[-6] << " corrupt";
        // A writer killed while it held the lock leaves it behind.
        if (exists(store.lock())) {
            ASSERT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK);
        }
        storetest::takeErrorText();
    }
    EXPECT_EQ(missing, 0);
    size_t tail = 0;
    std::vector<FileRecord> records = recordsOf(readFile(store.data()), &tail);
    EXPECT_GT(records.size(), 2001u + kRounds) << "the writers were at work";
    for (const FileRecord& r : records)
        EXPECT_TRUE(r.hmacOk) << r.key;
}

// Removes every file of a store directory (lock candidates of killed writers
// included), so that one directory serves many trials.
void emptyDirectory(const std::string& dir)
{
    for (const std::string& name : DirectoryNames(dir))
        unlink((dir + "/" + name).c_str());
}

// A writer killed at any moment of a put, with hard links and without
// (where a lock killed while being filled stays held and says so).
TEST(NuvodolsWriters, KilledWritersLoseNothingWrittenBefore)
{
    const struct {
        int linkRefusal;  // 0: link works
        int trials;
    } modes[] = {{0, 150}, {EPERM, 60}};
    for (const auto& mode : modes) {
        SCOPED_TRACE("link errno " + std::to_string(mode.linkRefusal));
        const int kTrials = mode.trials;
        const int kWriters = 1;
        StoreDir store(mode.linkRefusal);
        int locksLeft = 0, tornTails = 0;
        size_t acknowledged = 0;
        srand(12345);
        for (int trial = 0; trial < kTrials; ++trial) {
            emptyDirectory(store.dir());
            ASSERT_EQ(putText("A/BASE", "base").rc, NUVO_DOLS_RC_OK);
            ChildGroup group;
            ASSERT_TRUE(group.ready());
            for (int w = 0; w < kWriters; ++w) {
                // A long value, every other trial, widens the moments in which a
                // write can be cut.
                group.children.push_back(startWriter(group.gate, group.reports[1], store.data(), "A/W" + std::to_string(w),
                                                     "w" + std::to_string(w), 1000000, trial % 2 == 0 ? 0 : 24000));
            }
            group.start();
            // Once the writers are at work, a kill at any moment of a put.
            std::string first;
            char c;
            while (read(group.reports[0], &c, 1) == 1 && (first += c, c != '\n')) {
            }
            usleep(static_cast<useconds_t>(rand() % 8000));
            for (pid_t pid : group.children)
                kill(pid, SIGKILL);
            for (pid_t pid : group.children)
                waitpid(pid, nullptr, 0);
            const std::vector<std::string> lines = group.linesAfter(first);
            acknowledged += lines.size();

            std::map<std::string, int> lastAcknowledged;
            for (const std::string& l : lines) {
                ASSERT_NE(l[0], '!') << l;
                const size_t dash = l.find('-');
                lastAcknowledged[l.substr(0, l.find(' '))] = std::stoi(l.substr(dash + 1));
            }
            const std::string row = "trial " + std::to_string(trial);
            EXPECT_EQ(get("A/BASE").value, bytesOf("base")) << row;
            for (int w = 0; w < kWriters; ++w) {
                const std::string key = "A/W" + std::to_string(w);
                const GetResult g = get(key.c_str());
                const auto acked = lastAcknowledged.find(key);
                if (acked == lastAcknowledged.end()) {
                    // Nothing acknowledged: nothing, or the first write, done just before the kill.
                    EXPECT_TRUE(g.rc == NUVO_DOLS_RC_RECORD_NOT_FOUND || g.rc == NUVO_DOLS_RC_OK) << row << ": " << g.text;
                    if (g.rc == NUVO_DOLS_RC_OK) {
                        EXPECT_EQ(std::string(g.value.begin(), g.value.end()).find("w" + std::to_string(w) + "-0"), 0u)
                            << row;
                    }
                    continue;
                }
                ASSERT_EQ(g.rc, NUVO_DOLS_RC_OK) << row << " " << key << ": " << g.text;
                const std::string value(g.value.begin(), g.value.end());
                const int n = std::stoi(value.substr(value.find('-') + 1));
                EXPECT_TRUE(n == acked->second || n == acked->second + 1) << row << " " << key << " holds " << n
                                                                          << ", acknowledged " << acked->second;
            }
            size_t tail = 0;
            for (const FileRecord& r : recordsOf(readFile(store.data()), &tail))
                EXPECT_TRUE(r.hmacOk) << row << " " << r.key;
            tornTails += tail != 0;

            // The next write succeeds, unless a lock was left: it names its holder.
            PutResult next = putText("A/NEXT", row.c_str());
            if (next.rc == NUVO_DOLS_RC_CONCURRENT_UPDATE) {
                ++locksLeft;
                const bool named = next.text.find("Update of the secure storage is locked for update by user \"") == 0;
                const bool filling =
                    mode.linkRefusal != 0 &&
                    next.text.find("Update of the secure storage is locked by a writer filling lockfile \"") == 0;
                EXPECT_TRUE(named || filling) << row << ": " << next.text;
                ASSERT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK);
                storetest::takeErrorText();
                next = putText("A/NEXT", row.c_str());
            }
            ASSERT_EQ(next.rc, NUVO_DOLS_RC_OK) << row << ": " << next.text;
            EXPECT_EQ(get("A/NEXT").value, bytesOf(row));
            recordsOf(readFile(store.data()), &tail);
            EXPECT_EQ(tail, 0u) << row << ": the put cut the torn tail";
        }
        printf("link errno %d, %d trials, %zu writes acknowledged: %d left a lock, %d left a torn tail\n",
               mode.linkRefusal, kTrials, acknowledged, locksLeft, tornTails);
    }
}

}  // namespace
