// The record walk over good and broken data files, the key file, the lock
// file, the backup check and the environment information.
#include "Interfaces/SecureStore/impl/nuvodols_files.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store_testutil.h"

namespace {

using storetest::Bytes;
using storetest::StoreDir;
using storetest::bytesOf;
using storetest::exists;
using storetest::readFile;
using storetest::takeErrorText;
using storetest::writeFile;

void appendBE32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>(v >> s));
}

// A record as the walk sees it: the key field and payload, nothing verified.
Bytes rawRecord(const std::string& key, const Bytes& payload, uint32_t length = 0, unsigned char type = 1)
{
    Bytes r = bytesOf("NUvoDOLsData");
    appendBE32(r, length ? length : static_cast<uint32_t>(176 + payload.size()));
    r.push_back(type);
    r.resize(24, 0);
    std::string field = key;
    field.resize(64, ' ');
    r.insert(r.end(), field.begin(), field.end());
    r.resize(176, 0);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

// A record whose HMAC matches, as a put writes it.
Bytes validRecord(const std::string& key, const Bytes& payload)
{
    Bytes r = rawRecord(key, payload);
    const Bytes hmac = storetest::recordHmac(r);
    std::copy(hmac.begin(), hmac.end(), r.begin() + 156);
    return r;
}

struct Walk {
    std::vector<std::string> keys;
    std::vector<size_t> lengths;
    int ends = 0;
    long endPosition = -1;  // of the stream at the end call
};

void collect(FILE* f, nuvodolsDataHeader* h, size_tR len, QOR_BOOL atEnd, nuvodolsLooperCallbackComm* comm, QOR_BOOL*,
             nuvo_dols_rc*)
{
    Walk* w = reinterpret_cast<Walk*>(comm->list);
    if (atEnd) {
        ++w->ends;
        w->endPosition = ftell(f);
        return;
    }
    w->keys.emplace_back(h->recordIdentifierA7, 64);
    w->lengths.push_back(len);
}

nuvo_dols_rc walk(const std::string& name, Walk& w)
{
    FILE* f = fopen(name.c_str(), "rb");
    nuvodolsLooperCallbackComm comm;
    comm.list = reinterpret_cast<nuvodolsListComm*>(&w);
    const nuvo_dols_rc rc = nuvodols_genericLooper(f, &comm, collect);
    fclose(f);
    return rc;
}

TEST(NuvodolsLooper, VisitsEveryRecordThenTheEnd)
{
    StoreDir store;
    Bytes file = rawRecord("A/ONE", Bytes(5, 'x'));
    const Bytes second = rawRecord("A/TWO", Bytes());
    file.insert(file.end(), second.begin(), second.end());
    writeFile(store.data(), file);
    Walk w;
    EXPECT_EQ(walk(store.data(), w), NUVO_DOLS_RC_OK);
    ASSERT_EQ(w.keys.size(), 2u);
    EXPECT_EQ(w.keys[0].substr(0, 6), "A/ONE ");
    EXPECT_EQ(w.keys[1].substr(0, 6), "A/TWO ");
    EXPECT_EQ(w.lengths, (std::vector<size_t>{5, 0}));
    EXPECT_EQ(w.ends, 1);
    EXPECT_EQ(w.endPosition, static_cast<long>(file.size()));
    EXPECT_EQ(takeErrorText(), "");
}

TEST(NuvodolsLooper, BrokenFilesAreCorruptWithTheirReason)
{
    Bytes badPreamble = rawRecord("A/B", Bytes());
    badPreamble[0] = 'n';
    // A record cut short with a whole record behind it is no torn tail.
    Bytes cutBeforeAnother = rawRecord("A/B", Bytes(), 1000);
    cutBeforeAnother.resize(300);
    const Bytes another = validRecord("A/C", Bytes(3, 'c'));
    cutBeforeAnother.insert(cutBeforeAnother.end(), another.begin(), another.end());
    // Also when a later put has marked that record deleted.
    Bytes cutBeforeDeleted = cutBeforeAnother;
    cutBeforeDeleted[300 + 144] = 1;
    struct Row {
        const char* name;
        Bytes file;
        const char* text;
    } rows[] = {
        {"preamble", badPreamble,
         "Record at file position 179 does not start with preamble; maybe file is no NUvoDOLs file"},
        {"length above maximum", rawRecord("A/B", Bytes(), 98641),
         "Record length read at file position 179 (98641) exceeds the maximum expected record length (98640)"},
        {"length below header", rawRecord("A/B", Bytes(), 100), nullptr},
        {"type", rawRecord("A/B", Bytes(), 0, 2),
         "Record type indicator 2 read from header at file position 179 not supported"},
        {"cut before another record", cutBeforeAnother, "Premature end of file when reading data header"},
        {"cut before a deleted record", cutBeforeDeleted, "Premature end of file when reading data header"},
        {"tail that starts no record", bytesOf("NUvoXX"),
         "Record at file position 179 does not start with preamble; maybe file is no NUvoDOLs file"},
    };
    for (const Row& r : rows) {
        StoreDir store;
        Bytes file = rawRecord("A/FIRST", Bytes(3, 'y'));
        file.insert(file.end(), r.file.begin(), r.file.end());
        writeFile(store.data(), file);
        Walk w;
        EXPECT_EQ(walk(store.data(), w), NUVO_DOLS_RC_FILE_CORRUPTION) << r.name;
        const std::string text = takeErrorText();
        if (r.text)
            EXPECT_EQ(text, r.text) << r.name;
        else
            EXPECT_NE(text, "") << r.name;
        EXPECT_EQ(w.keys.size(), 1u) << r.name;
        EXPECT_EQ(w.ends, 0) << r.name;
    }
}

// Every cut of the last record is a torn tail that ends the walk at the last
// whole record, also where the cut value holds what looks like a record
// start: a record inside counts only when it is whole and valid.
TEST(NuvodolsLooper, TornTailEndsTheWalkAtTheLastWholeRecord)
{
    const Bytes first = rawRecord("A/FIRST", Bytes(3, 'y'));
    // A last record whose value holds `inner`, and its first cut that keeps
    // `inner` whole in the tail.
    const auto holding = [](const Bytes& inner) {
        Bytes value = bytesOf("x=");
        value.insert(value.end(), inner.begin(), inner.end());
        value.insert(value.end(), 8, 'z');
        return validRecord("A/LAST", value);
    };
    const auto keepingWhole = [](const Bytes& inner) { return 176 + 2 + inner.size(); };
    const Bytes preambleText = bytesOf("/t/NUvoDOLsData-%p.prt");
    const Bytes preambleTwice = bytesOf("NUvoDOLsDataNUvoDOLsData");
    const Bytes wrongHmac = rawRecord("A/INNER", Bytes(4, 'i'));
    Bytes longer = validRecord("A/INNER", Bytes(4, 'i'));
    longer[15] += 1;  // its length takes in one byte the HMAC did not cover
    struct Row {
        const char* name;
        Bytes last;
        size_t firstCut;
    } rows[] = {
        {"plain value", rawRecord("A/LAST", Bytes(40, 'z')), 1},
        {"preamble text", holding(preambleText), keepingWhole(preambleText)},
        {"preamble text twice", holding(preambleTwice), keepingWhole(preambleTwice)},
        {"record with a wrong HMAC", holding(wrongHmac), keepingWhole(wrongHmac)},
        {"record one byte longer than written", holding(longer), keepingWhole(longer)},
    };
    StoreDir store;
    for (const Row& r : rows) {
        for (size_t cut = r.firstCut; cut < r.last.size(); ++cut) {
            Bytes file = first;
            file.insert(file.end(), r.last.begin(), r.last.begin() + cut);
            writeFile(store.data(), file);
            Walk w;
            EXPECT_EQ(walk(store.data(), w), NUVO_DOLS_RC_OK) << r.name << ", cut " << cut;
            EXPECT_EQ(takeErrorText(), "") << r.name << ", cut " << cut;
            ASSERT_EQ(w.keys.size(), 1u) << r.name << ", cut " << cut;
            EXPECT_EQ(w.ends, 1) << r.name << ", cut " << cut;
            EXPECT_EQ(w.endPosition, 179) << r.name << ", cut " << cut;
            EXPECT_EQ(readFile(store.data()), file) << "a walk never changes the file";
        }
    }
}

// Appends `bytes` to the data file through a descriptor of its own the
// first time the walk meets a record: a put of another process.
struct AppendingWalk : Walk {
    std::string name;
    Bytes bytes;
};

void appendOnFirst(FILE* f, nuvodolsDataHeader* h, size_tR len, QOR_BOOL atEnd, nuvodolsLooperCallbackComm* comm,
                   QOR_BOOL* exitLoop, nuvo_dols_rc* rc)
{
    AppendingWalk* w = reinterpret_cast<AppendingWalk*>(comm->list);
    if (!atEnd && w->keys.empty()) {
        FILE* out = fopen(w->name.c_str(), "ab");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(fwrite(w->bytes.data(), 1, w->bytes.size(), out), w->bytes.size());
        fclose(out);
    }
    collect(f, h, len, atEnd, comm, exitLoop, rc);
}

// A put appends its record and then marks the old one deleted: a walk that
// began before the append goes on to the end the file has now.
TEST(NuvodolsLooper, RecordsAppendedDuringTheWalkAreVisited)
{
    const Bytes first = rawRecord("A/FIRST", Bytes(3, 'y'));
    const Bytes second = rawRecord("A/SECOND", Bytes(300, 's'));
    const Bytes third = rawRecord("A/THIRD", Bytes(2, 't'));
    struct Row {
        const char* name;
        size_t before;  // bytes of `second` in the file when the walk begins
        bool thirdToo;
        std::vector<std::string> keys;
    } rows[] = {
        {"a whole record", 0, false, {"A/FIRST", "A/SECOND"}},
        {"two whole records", 0, true, {"A/FIRST", "A/SECOND", "A/THIRD"}},
        {"the rest of a cut header", 10, false, {"A/FIRST", "A/SECOND"}},
        {"the rest of a cut data header", 100, false, {"A/FIRST", "A/SECOND"}},
        {"the rest of a cut payload", 400, true, {"A/FIRST", "A/SECOND", "A/THIRD"}},
    };
    for (const Row& r : rows) {
        StoreDir store;
        Bytes file = first;
        file.insert(file.end(), second.begin(), second.begin() + r.before);
        writeFile(store.data(), file);
        AppendingWalk w;
        w.name = store.data();
        w.bytes.assign(second.begin() + r.before, second.end());
        if (r.thirdToo)
            w.bytes.insert(w.bytes.end(), third.begin(), third.end());
        FILE* f = fopen(store.data().c_str(), "rb");
        nuvodolsLooperCallbackComm comm;
        comm.list = reinterpret_cast<nuvodolsListComm*>(&w);
        EXPECT_EQ(nuvodols_genericLooper(f, &comm, appendOnFirst), NUVO_DOLS_RC_OK) << r.name;
        fclose(f);
        EXPECT_EQ(takeErrorText(), "") << r.name;
        std::vector<std::string> keys;
        for (const std::string& k : w.keys)
            keys.push_back(k.substr(0, k.find(' ')));
        EXPECT_EQ(keys, r.keys) << r.name;
        EXPECT_EQ(w.lengths.size() < 2 ? 0 : w.lengths[1], 300u) << r.name;
        EXPECT_EQ(w.ends, 1) << r.name;
        EXPECT_EQ(w.endPosition, static_cast<long>(readFile(store.data()).size())) << r.name;
    }
}

TEST(NuvodolsLooper, MaximumRecordLengthIsAccepted)
{
    StoreDir store;
    writeFile(store.data(), rawRecord("A/B", Bytes(98640 - 176, 'z')));
    Walk w;
    EXPECT_EQ(walk(store.data(), w), NUVO_DOLS_RC_OK);
    EXPECT_EQ(w.lengths, std::vector<size_t>{98640 - 176});
}

Bytes keyFile(unsigned char type, const char* preamble = "NUvoDOLsKey")
{
    Bytes k = bytesOf(preamble);
    k.push_back(type);
    for (int i = 0; i < 24; ++i)
        k.push_back(static_cast<unsigned char>(0xA0 + i));
    k.resize(92, ' ');
    return k;
}

TEST(NuvodolsKeyFile, LengthAndTypeDecideTheKey)
{
    Bytes fileKey;
    for (int i = 0; i < 24; ++i)
        fileKey.push_back(static_cast<unsigned char>(0xA0 + i));
    const Bytes zero(24, 0);
    const Bytes good = keyFile(1);
    struct Row {
        const char* name;
        bool present;
        Bytes content;
        nuvo_dols_rc rc;
        Bytes key;
        const char* text;  // error text after the store directory's name
    } rows[] = {
        {"missing", false, Bytes(), NUVO_DOLS_RC_OK, zero, ""},
        {"empty", true, Bytes(), NUVO_DOLS_RC_OK, zero, ""},
        {"50 bytes", true, Bytes(good.begin(), good.begin() + 50), NUVO_DOLS_RC_FILE_CORRUPTION, Bytes(),
         "has content that is shorter than the expected length"},
        {"type 2", true, keyFile(2), NUVO_DOLS_RC_FILE_CORRUPTION, Bytes(), "has wrong type code"},
        {"wrong preamble", true, keyFile(1, "XXXXXXXXXXX"), NUVO_DOLS_RC_OK, fileKey, ""},
        {"good", true, keyFile(1), NUVO_DOLS_RC_OK, fileKey, ""},
    };
    for (const Row& r : rows) {
        StoreDir store;
        if (r.present)
            writeFile(store.key(), r.content);
        Bytes key(24, 0x55);
        EXPECT_EQ(nuvodols_getKeyFromKeyfile(key.data()), r.rc) << r.name;
        if (r.rc == NUVO_DOLS_RC_OK) {
            EXPECT_EQ(key, r.key) << r.name;
        }
        const std::string text = takeErrorText();
        if (*r.text)
            EXPECT_EQ(text, "Key file \"" + store.key() + "\" " + r.text) << r.name;
        else
            EXPECT_EQ(text, "") << r.name;
    }
}

TEST(NuvodolsLock, SetWritesTheRecordAndASecondWriterIsTold)
{
    StoreDir store;
    const time_t before = time(nullptr);
    ASSERT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK);
    const Bytes lock = readFile(store.lock());
    ASSERT_EQ(lock.size(), 70u);
    EXPECT_EQ(std::string(lock.begin(), lock.begin() + 12), "NUvoDOLsLock");
    EXPECT_EQ(lock[12], 1);
    EXPECT_EQ(lock[13], 1);
    int64_t stamp = 0;
    for (int i = 0; i < 8; ++i)
        stamp = (stamp << 8) | lock[14 + i];
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, time(nullptr));

    EXPECT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_CONCURRENT_UPDATE);
    EXPECT_NE(takeErrorText().find("Update of the secure storage is locked for update by user \""), std::string::npos);
    EXPECT_TRUE(exists(store.lock()));
    EXPECT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK);
    EXPECT_FALSE(exists(store.lock()));
    EXPECT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_NO_WRITE_PERMISSION);
    EXPECT_EQ(takeErrorText(), "Unable to remove lock file \"" + store.lock() + "\"; error code 2");
}

Bytes foreignLock(unsigned char lockType)
{
    Bytes l = bytesOf("NUvoDOLsLock");
    l.push_back(1);
    l.push_back(lockType);
    const Bytes stamp = {0xFF, 0xFF, 0xFF, 0xFF, 0x49, 0x96, 0x02, 0xD2};  // low half: 2009-02-13 23:31:30 UTC
    l.insert(l.end(), stamp.begin(), stamp.end());
    std::string user = "someone", host = "far.host";
    user.resize(24, ' ');
    host.resize(24, ' ');
    l.insert(l.end(), user.begin(), user.end());
    l.insert(l.end(), host.begin(), host.end());
    return l;
}

// In a folder taking hard links, where a lock is never seen before it is
// whole (the link-less forms follow below).
TEST(NuvodolsLock, ExistingLockFilesAreJudgedByTheirContent)
{
    Bytes badPreamble = foreignLock(1);
    badPreamble[3] = 'x';
    Bytes badType = foreignLock(1);
    badType[12] = 2;
    struct Row {
        const char* name;
        Bytes content;
        nuvo_dols_rc rc;
        std::string text;  // after "Lockfile at \"<name>\" " for -6
    } rows[] = {
        {"update", foreignLock(1), NUVO_DOLS_RC_CONCURRENT_UPDATE,
         "Update of the secure storage is locked for update by user \"someone\" from host \"far.host\" since "
         "\"2009-02-13  23:31:30  UTC\""},
        {"read", foreignLock(0), NUVO_DOLS_RC_CONCURRENT_UPDATE,
         "Update of the secure storage is locked for read by user \"someone\" from host \"far.host\" since "
         "\"2009-02-13  23:31:30  UTC\""},
        {"10 bytes", Bytes(10, 'L'), NUVO_DOLS_RC_FILE_CORRUPTION, "has unexpected length 10 instead of 70"},
        {"preamble", badPreamble, NUVO_DOLS_RC_FILE_CORRUPTION, "has unexpected content"},
        {"file type", badType, NUVO_DOLS_RC_FILE_CORRUPTION, "has unexpected content"},
    };
    for (const Row& r : rows) {
        StoreDir store(storetest::kLinksTaken);
        writeFile(store.lock(), r.content);
        EXPECT_EQ(nuvodols_lockSet(), r.rc) << r.name;
        const std::string expected =
            r.rc == NUVO_DOLS_RC_FILE_CORRUPTION ? "Lockfile at \"" + store.lock() + "\" " + r.text : r.text;
        EXPECT_EQ(takeErrorText(), expected) << r.name;
        EXPECT_EQ(readFile(store.lock()), r.content) << r.name;
        EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>{"DOLS_KVX.LCK"}) << r.name;
    }
}

// Where link is refused the lock is created in place: it works as before,
// and nothing but the lock itself is left in the directory meanwhile.
TEST(NuvodolsLock, WithoutHardLinksTheLockIsCreatedInPlace)
{
    for (int refusal : kLinkRefusals) {
        const std::string row = "link errno " + std::to_string(refusal);
        StoreDir store(refusal);
        ASSERT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK) << row << ": " << takeErrorText();
        const Bytes lock = readFile(store.lock());
        ASSERT_EQ(lock.size(), 70u) << row;
        EXPECT_EQ(std::string(lock.begin(), lock.begin() + 14), std::string("NUvoDOLsLock\1\1", 14)) << row;
        struct stat st;
        ASSERT_EQ(stat(store.lock().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << row;
        EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>{"DOLS_KVX.LCK"}) << row;

        EXPECT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_CONCURRENT_UPDATE) << row;
        EXPECT_EQ(takeErrorText().find("Update of the secure storage is locked for update by user \""), 0u) << row;
        EXPECT_EQ(readFile(store.lock()), lock) << row;
        EXPECT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK) << row;

        EXPECT_EQ(storetest::putText("A/K", "v").rc, NUVO_DOLS_RC_OK) << row;
        EXPECT_EQ(storetest::get("A/K").value, bytesOf("v")) << row;
        EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>{"DOLS_KVX.DAT"}) << row;
    }
}

// A lock created in place is there before its record is: one shorter than
// the record is held by a writer filling it (or left by one killed doing so,
// until removed by hand), so a writer meeting it is told it is held, however
// link answers there: EEXIST for the lock's name, as the kernel does. The
// forced removal of a held lock clears it. Other forms stay damage.
TEST(NuvodolsLock, WithoutHardLinksAShortLockIsHeld)
{
    Bytes badPreamble = foreignLock(1);
    badPreamble[3] = 'x';
    const Bytes whole = foreignLock(1);
    const std::string filling = "Update of the secure storage is locked by a writer filling lockfile \"%s\"; a "
                                "lockfile left unfilled by a writer that ended stays until removed by hand";
    struct Row {
        const char* name;
        Bytes content;
        nuvo_dols_rc rc;
        std::string text;  // %s: the lock file's name
    } rows[] = {
        {"update", foreignLock(1), NUVO_DOLS_RC_CONCURRENT_UPDATE,
         "Update of the secure storage is locked for update by user \"someone\" from host \"far.host\" since "
         "\"2009-02-13  23:31:30  UTC\""},
        {"empty", Bytes(), NUVO_DOLS_RC_CONCURRENT_UPDATE, filling},
        {"preamble only", bytesOf("NUvoDOLsLock"), NUVO_DOLS_RC_CONCURRENT_UPDATE, filling},
        {"69 bytes", Bytes(whole.begin(), whole.end() - 1), NUVO_DOLS_RC_CONCURRENT_UPDATE,
         filling},
        {"71 bytes", Bytes(71, 'L'), NUVO_DOLS_RC_FILE_CORRUPTION,
         "Lockfile at \"%s\" has unexpected length 71 instead of 70"},
        {"preamble", badPreamble, NUVO_DOLS_RC_FILE_CORRUPTION, "Lockfile at \"%s\" has unexpected content"},
    };
    for (int refusal : kLinkRefusals) {
        for (const Row& r : rows) {
            const std::string row = std::string(r.name) + ", link errno " + std::to_string(refusal);
            StoreDir store(refusal);
            writeFile(store.lock(), r.content);
            EXPECT_EQ(nuvodols_lockSet(), r.rc) << row;
            std::string expected = r.text;
            const size_t at = expected.find("%s");
            if (at != std::string::npos)
                expected.replace(at, 2, store.lock());
            EXPECT_EQ(takeErrorText(), expected) << row;
            EXPECT_EQ(readFile(store.lock()), r.content) << row;
            EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>{"DOLS_KVX.LCK"}) << row;
            if (r.rc != NUVO_DOLS_RC_CONCURRENT_UPDATE)
                continue;
            NUvoDOLsRemoveLockAPI* api = NUvoDOLsRemoveLockAPIGet();
            NUvoDOLsRemoveLock(api);
            EXPECT_EQ(api->out_pProcessingInfo->rc, NUVO_DOLS_RC_OK) << row;
            NUvoDOLsRemoveLockAPIRelease(api);
            EXPECT_FALSE(exists(store.lock())) << row;
            EXPECT_EQ(storetest::putText("A/K", "v").rc, NUVO_DOLS_RC_OK) << row;
        }
    }
}

// Asking a folder whether it takes hard links needs memory too: a lock
// attempt that meets a lock and runs out of memory on the way answers -9 or
// that the lock is held (a failure within the trace), and leaves only that
// lock behind.
TEST(NuvodolsLock, MeetingALockWithoutMemoryLeavesOnlyThatLock)
{
    const Bytes held = foreignLock(1);
    bool done = false;
    for (int k = 1; !done; ++k) {
        ASSERT_LT(k, 100);
        StoreDir store;
        writeFile(store.lock(), held);
        nuvo_dols_rc rc;
        {
            storetest::FailingSystemAllocation fail(k);
            rc = nuvodols_lockSet();
        }
        done = storetest::FailingSystemAllocation::countdown() > 0;
        takeErrorText();
        nuvodols_clearMemoryFlags();
        EXPECT_TRUE(rc == NUVO_DOLS_RC_LOW_MEMORY || rc == NUVO_DOLS_RC_CONCURRENT_UPDATE) << "k " << k << ": " << rc;
        EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>{"DOLS_KVX.LCK"}) << "k " << k;
        EXPECT_EQ(readFile(store.lock()), held) << "k " << k;
        EXPECT_EQ(nuvodols_checkMemoryState(), 0) << "k " << k;
    }
}

// The names created in `dir` while `step` runs, in order.
std::vector<std::string> namesCreatedDuring(const std::string& dir, const std::function<void()>& step)
{
    std::vector<std::string> names;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return names;
    // Removals are watched too: the kernel folds an event into an equal one
    // still unread, so a name created again would count once.
    EXPECT_GE(inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_DELETE), 0);
    step();
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->mask & IN_CREATE)
                names.push_back(e->name);
            at += static_cast<ssize_t>(sizeof *e + e->len);
        }
    }
    close(fd);
    return names;
}

// A file system is asked once whether it takes hard links: once it is
// known not to, its locks are created in place with no candidate file beside
// them, while one that takes them gets one per lock. When the folder's file
// system changes (the link seam switched: it shows a link-less file system
// on a device of its own), it is asked again, in both directions. Another
// folder is asked anew too: a short lock there, where links work, is damage.
TEST(NuvodolsLock, AFileSystemIsAskedOnceAndAgainWhenItChanges)
{
    StoreDir linking(storetest::kLinksTaken);
    writeFile(linking.lock(), Bytes(10, 'L'));
    StoreDir store(storetest::kLinksTaken);
    const struct {
        int refusal;
        size_t createdPerLock;
    } rows[] = {{0, 2}, {EPERM, 1}, {0, 2}, {ENOSYS, 1}, {0, 2}};
    for (const auto& r : rows) {
        const std::string row = "link errno " + std::to_string(r.refusal);
        const LinkRefused refused(r.refusal);
        ASSERT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK) << row << ": " << takeErrorText();
        ASSERT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK) << row;
        const int kLocks = 3;
        const std::vector<std::string> created = namesCreatedDuring(store.dir(), [&] {
            for (int i = 0; i < kLocks; ++i) {
                EXPECT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK) << row << ": " << takeErrorText();
                EXPECT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK) << row;
            }
        });
        EXPECT_EQ(created.size(), kLocks * r.createdPerLock) << row;
        EXPECT_EQ(std::count(created.begin(), created.end(), "DOLS_KVX.LCK"), kLocks) << row;
        EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>()) << row;
    }
    {
        // Asked in the link-less folder last; the linking one is asked anew.
        const LinkRefused refused(EPERM);
        ASSERT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK) << takeErrorText();
        ASSERT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK);
    }
    TOVI_NUvoDOLsSetConfiguration("KVX", linking.dir().c_str(), linking.dir().c_str());
    EXPECT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_FILE_CORRUPTION);
    EXPECT_EQ(takeErrorText(), "Lockfile at \"" + linking.lock() + "\" has unexpected length 10 instead of 70");
}

// A folder that stops taking hard links on the device it had (a file
// system remounted, a server changed) still answers its kept "links taken":
// the refused link of the candidate is a failure, tried again in place. The
// lock answers OK only with its whole record there. The answer "refused"
// learnt here would outlive the folder for one made next with its inode, so
// each row ends by locking in another folder, which takes links.
TEST(NuvodolsLock, AFolderThatStopsTakingLinksOnItsDeviceIsLockedInPlace)
{
    for (int refusal : kLinkRefusals) {
        const std::string row = "link errno " + std::to_string(refusal);
        StoreDir store(storetest::kLinksTaken);
        const std::vector<std::string> asked = namesCreatedDuring(store.dir(), [&] {
            ASSERT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK) << row << ": " << takeErrorText();
            ASSERT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK) << row;
        });
        // A candidate beside the lock (and a probe of links where asked).
        ASSERT_GE(asked.size(), 2u) << row;
        {
            const LinkRefused refused(refusal, true);
            EXPECT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK) << row << ": " << takeErrorText();
            const Bytes lock = readFile(store.lock());
            ASSERT_EQ(lock.size(), 70u) << row;
            EXPECT_EQ(std::string(lock.begin(), lock.begin() + 14), std::string("NUvoDOLsLock\1\1", 14)) << row;
            EXPECT_EQ(DirectoryNames(store.dir()), std::vector<std::string>{"DOLS_KVX.LCK"}) << row;
            EXPECT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_CONCURRENT_UPDATE) << row;
            EXPECT_EQ(takeErrorText().find("Update of the secure storage is locked for update by user \""), 0u) << row;
            EXPECT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK) << row;
        }
        StoreDir other(storetest::kLinksTaken);
        EXPECT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK) << row << ": " << takeErrorText();
        EXPECT_EQ(nuvodols_lockRemove(), NUVO_DOLS_RC_OK) << row;
    }
}

// Two threads lock at once, one in a folder that takes hard links and one in
// a folder on a file system without them: each asks its folder once and keeps
// the answer, so that every lock in the first is a candidate linked into
// place (two names made) and every one in the second is made in place (one
// name), never the other's way.
TEST(NuvodolsLock, ThreadsLockingFoldersOfTwoKindsAtOnceKeepEachItsAnswer)
{
    StoreDir linking(storetest::kLinksTaken);
    StoreDir linkless(storetest::kLinksTaken);
    const int kLocks = 100;
    struct Locker {
        const StoreDir* store;
        int refusal;
        int placed;
        int whole;
    } lockers[] = {{&linking, 0, 0, 0}, {&linkless, EPERM, 0, 0}};
    std::vector<std::string> createdLinking, createdLinkless;
    createdLinking = namesCreatedDuring(linking.dir(), [&] {
        createdLinkless = namesCreatedDuring(linkless.dir(), [&] {
            std::vector<std::thread> threads;
            for (Locker& l : lockers) {
                threads.emplace_back([&l] {
                    const LinkRefusedInThisThread refused(l.refusal);
                    const std::string lock = l.store->lock();
                    for (int i = 0; i < kLocks; ++i) {
                        if (nuvodols_lockSetAt(lock.c_str()) == NUVO_DOLS_RC_OK)
                            ++l.placed;
                        struct stat st;
                        if (stat(lock.c_str(), &st) == 0 && st.st_size == 70)
                            ++l.whole;
                        unlink(lock.c_str());
                    }
                });
            }
            for (std::thread& t : threads)
                t.join();
        });
    });
    for (const Locker& l : lockers) {
        EXPECT_EQ(l.placed, kLocks) << l.refusal;
        EXPECT_EQ(l.whole, kLocks) << l.refusal;
    }
    // The first lock of each also asks: a probe name beside the candidate,
    // or a candidate dropped when the probe is refused.
    EXPECT_EQ(createdLinking.size(), 2u * kLocks + 1);
    EXPECT_EQ(std::count(createdLinking.begin(), createdLinking.end(), "DOLS_KVX.LCK"), kLocks);
    EXPECT_EQ(createdLinkless.size(), kLocks + 1u);
    EXPECT_EQ(std::count(createdLinkless.begin(), createdLinkless.end(), "DOLS_KVX.LCK"), kLocks);
    EXPECT_EQ(DirectoryNames(linking.dir()), std::vector<std::string>());
    EXPECT_EQ(DirectoryNames(linkless.dir()), std::vector<std::string>());
}

TEST(NuvodolsBackups, EitherBackupBlocksWriters)
{
    StoreDir store;
    EXPECT_EQ(nuvodols_checkForExistingBackupFiles(), NUVO_DOLS_RC_OK);
    writeFile(store.file("KE_"), Bytes());
    EXPECT_EQ(nuvodols_checkForExistingBackupFiles(), NUVO_DOLS_RC_FILE_CORRUPTION);
    const std::string keyText = "The key file backup at location \"" + store.file("KE_") + "\" exists. This indicates";
    EXPECT_EQ(takeErrorText().substr(0, keyText.size()), keyText);
    writeFile(store.file("DA_"), Bytes());
    EXPECT_EQ(nuvodols_checkForExistingBackupFiles(), NUVO_DOLS_RC_FILE_CORRUPTION);
    const std::string text = takeErrorText();
    const std::string dataText = "The data file backup at location \"" + store.file("DA_") + "\" exists.";
    EXPECT_EQ(text.substr(0, dataText.size()), dataText);
    EXPECT_NE(text.find("restore the backup by renaming it to \"" + store.data() +
                        "\" and check again. When you have the correct file restored as data file, delete the "
                        "backup file manually."),
              std::string::npos);
}

TEST(NuvodolsEnvironment, InfoHoldsTimeUserAndHostInTheirFields)
{
    nuvodolsEnvironmentInfo info;
    const time_t before = time(nullptr);
    nuvodols_getEnvironmentInfo(&info);
    int64_t stamp = 0;
    for (int i = 0; i < 8; ++i)
        stamp = (stamp << 8) | info.timestampBytes[i];
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, time(nullptr));

    std::string user = getpwuid(getuid())->pw_name;
    user = user.substr(0, 24);
    user.resize(24, ' ');
    EXPECT_EQ(std::string(info.usernameUTF8, 24), user);
    struct utsname u;
    uname(&u);
    std::string host = std::string(u.nodename).substr(0, 23);
    host.resize(24, ' ');
    EXPECT_EQ(std::string(info.hostnameUTF8, 24), host);
}

TEST(NuvodolsEnvironment, HostNameIsCutToTheBuffer)
{
    struct utsname u;
    uname(&u);
    char buf[4];
    EXPECT_EQ(TOVI_NiMyHostName(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), std::string(u.nodename).substr(0, 3));
    EXPECT_EQ(TOVI_NiMyHostName(buf, 0), 1);
}

TEST(NuvodolsCharacters, HighBytesBecomeHashAndCopiesStopAtTheOutputEnd)
{
    QOR_A7 field[64];
    nuvodols_recordKeyField(field, "A/\xC3\xA4x");
    EXPECT_EQ(std::string(field, 64), "A/##x" + std::string(59, ' '));

    const QOR_UC in[] = "abcdef";
    QOR_RAW out[4];
    const QOR_UC* pin = in;
    QOR_RAW* pout = out;
    QOR_BOOL flag = 1;
    EXPECT_EQ(NUvoDOLsUcnToUtf8n(&pout, out + 4, &pin, in + 6, 0, &flag), 32);
    EXPECT_EQ(pout - out, 4);
    EXPECT_EQ(pin - in, 4);
    EXPECT_EQ(flag, 0);
    pin = in;
    pout = out;
    EXPECT_EQ(NUvoDOLsUcnToUtf8n(&pout, out + 4, &pin, in + 3, 0, nullptr), 0);
    EXPECT_EQ(memcmp(out, "abc", 3), 0);
}

}  // namespace
