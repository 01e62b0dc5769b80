// Damaged and hostile stores: a data file cut or flipped anywhere in its last
// record, damaged key and lock files, things that are no regular file in
// place of the store's files, the results a get gives for each kind of
// trouble, and the modes of new files whatever the umask. Every operation
// either succeeds and its value reads back, or fails with its code and
// leaves the files as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Interfaces/SecureStore/impl/nuvodols_copy.h"
#include "Interfaces/SecureStore/impl/nuvodols_ops.h"
#include "store_testutil.h"
#include "support/fd_capture.h"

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
using storetest::writeFile;

// rc of a row that only the invariant judges.
const int kAnyRc = 99;

// A store whose last record (A/K = "value") follows A/OTHER and an older,
// deleted A/K; 360 bytes of whole records before the last one.
class DamagedStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(putText("A/K", "old").rc, NUVO_DOLS_RC_OK);
        ASSERT_EQ(putText("A/OTHER", "other").rc, NUVO_DOLS_RC_OK);
        ASSERT_EQ(putText("A/K", "value").rc, NUVO_DOLS_RC_OK);
        good_ = readFile(store_.data());
        ASSERT_EQ(good_.size(), kLastAt + kLastLength);
    }

    // Runs a get of each key and a put of an existing and of a new key on
    // `damaged`. A get changes nothing; a put either succeeds and reads back
    // (and what was whole before it stays readable), or fails and leaves the
    // file as it was. `putAppendsAt` is where a successful put must have
    // written its record (the torn tail cut off); 0 when not checked.
    void check(const Bytes& damaged, int getK, int put, const std::string& row,
               size_t putAppendsAt = 0)
    {
        writeFile(store_.data(), damaged);
        const GetResult k = get("A/K");
        if (getK != kAnyRc) {
            EXPECT_EQ(static_cast<int>(k.rc), getK) << row << ": " << k.text;
        }
        if (k.rc == NUVO_DOLS_RC_OK) {
            EXPECT_EQ(k.value, bytesOf("value")) << row;
        }
        EXPECT_EQ(get("A/OTHER").value, bytesOf("other")) << row;
        EXPECT_EQ(readFile(store_.data()), damaged) << row << ": a get changed the file";
        for (const char* key : {"A/K", "A/NEW"}) {
            writeFile(store_.data(), damaged);
            const PutResult p = putText(key, "after");
            if (put != kAnyRc) {
                EXPECT_EQ(static_cast<int>(p.rc), put) << row << ", put " << key << ": " << p.text;
            }
            if (p.rc == NUVO_DOLS_RC_OK) {
                EXPECT_EQ(get(key).value, bytesOf("after")) << row << ", put " << key;
                EXPECT_EQ(get("A/OTHER").value, bytesOf("other")) << row << ", put " << key;
                if (putAppendsAt != 0) {
                    EXPECT_EQ(readFile(store_.data()).size(), putAppendsAt + 176 + 5) << row << ", put " << key;
                }
            } else {
                EXPECT_EQ(readFile(store_.data()), damaged) << row << ", put " << key << " failed and changed the file";
            }
            EXPECT_FALSE(exists(store_.lock())) << row << ", put " << key;
        }
    }

    static const size_t kLastAt = 360;
    static const size_t kLastLength = 181;
    StoreDir store_;
    Bytes good_;
};

TEST_F(DamagedStore, CutAtEveryLengthOfTheLastRecordEndsTheDataThere)
{
    for (size_t cut = 1; cut < kLastLength; ++cut) {
        const Bytes damaged(good_.begin(), good_.begin() + kLastAt + cut);
        // The cut record's key had only its deleted predecessor left.
        check(damaged, NUVO_DOLS_RC_RECORD_NOT_FOUND, NUVO_DOLS_RC_OK, "cut " + std::to_string(cut), kLastAt);
    }
}

// A writer killed while appending a value that holds the record preamble
// text: the text in the cut value starts no record, and the next put cuts
// the tail back like any other.
TEST_F(DamagedStore, CutValueHoldingThePreambleTextEndsTheDataThere)
{
    const std::string value = "/t/NUvoDOLsData-%p.prt";
    ASSERT_EQ(putText("A/T", value.c_str()).rc, NUVO_DOLS_RC_OK);
    const Bytes withValue = readFile(store_.data());
    ASSERT_EQ(withValue.size(), good_.size() + 176 + value.size());
    // Every cut that leaves the text whole.
    for (size_t cut = 1; cut <= value.size() - value.find("NUvoDOLsData") - 12; ++cut) {
        const Bytes damaged(withValue.begin(), withValue.end() - static_cast<long>(cut));
        check(damaged, NUVO_DOLS_RC_OK, NUVO_DOLS_RC_OK, "preamble text, cut " + std::to_string(cut), good_.size());
        EXPECT_EQ(get("A/T").rc, NUVO_DOLS_RC_RECORD_NOT_FOUND) << "cut " << cut;
    }
}

TEST_F(DamagedStore, FlippedBytesOfTheLastRecord)
{
    struct Region {
        size_t from, to;
        nuvo_dols_rc getK, put;
        const char* what;
    } regions[] = {
        {0, 12, NUVO_DOLS_RC_FILE_CORRUPTION, NUVO_DOLS_RC_FILE_CORRUPTION, "preamble"},
        {12, 13, NUVO_DOLS_RC_FILE_CORRUPTION, NUVO_DOLS_RC_FILE_CORRUPTION, "length above the maximum"},
        // A whole record that claims to reach past the end is no torn tail.
        {13, 15, NUVO_DOLS_RC_FILE_CORRUPTION, NUVO_DOLS_RC_FILE_CORRUPTION, "length past the end"},
        {15, 16, NUVO_DOLS_RC_FILE_CORRUPTION, NUVO_DOLS_RC_FILE_CORRUPTION, "length one short"},
        {16, 17, NUVO_DOLS_RC_FILE_CORRUPTION, NUVO_DOLS_RC_FILE_CORRUPTION, "type"},
        {17, 24, NUVO_DOLS_RC_OK, NUVO_DOLS_RC_OK, "spare bytes outside the HMAC"},
        // The key field then names another record; its HMAC is checked only
        // when it is the one asked for.
        {24, 88, NUVO_DOLS_RC_RECORD_NOT_FOUND, NUVO_DOLS_RC_OK, "key field"},
        {88, 144, NUVO_DOLS_RC_FILE_CORRUPTION, NUVO_DOLS_RC_OK, "environment information"},
        {144, 145, NUVO_DOLS_RC_RECORD_NOT_FOUND, NUVO_DOLS_RC_OK, "deletion flag set"},
        {145, kLastLength, NUVO_DOLS_RC_FILE_CORRUPTION, NUVO_DOLS_RC_OK, "flags, HMAC and payload"},
    };
    for (const Region& r : regions) {
        for (size_t at = r.from; at < r.to; ++at) {
            Bytes damaged = good_;
            damaged[kLastAt + at] ^= 0x01;
            check(damaged, r.getK, r.put, std::string(r.what) + " ^0x01 at " + std::to_string(at));
            damaged = good_;
            damaged[kLastAt + at] ^= 0xFF;
            check(damaged, kAnyRc, kAnyRc, std::string(r.what) + " ^0xFF at " + std::to_string(at));
        }
    }
}

TEST_F(DamagedStore, DeletionFlagOfAnyOtherValueIsDamageThatAPutReplaces)
{
    Bytes damaged = good_;
    damaged[kLastAt + 144] = 0x80;
    writeFile(store_.data(), damaged);
    EXPECT_EQ(get("A/K").text, "Checksum over data header and payload incorrect");
    ASSERT_EQ(putText("A/K", "after").rc, NUVO_DOLS_RC_OK);
    EXPECT_EQ(readFile(store_.data())[kLastAt + 144], 1);
    EXPECT_EQ(get("A/K").value, bytesOf("after"));
}

TEST_F(DamagedStore, DamagedKeyFileFailsEveryCallAndChangesNothing)
{
    Bytes wrongType = bytesOf("NUvoDOLsKey");
    wrongType.push_back(2);
    wrongType.resize(92, 'k');
    const std::string shortText = "Key file \"" + store_.key() + "\" has content that is shorter than the expected length";
    struct Row {
        const char* name;
        Bytes key;
        std::string text;
    } rows[] = {
        {"1 byte", Bytes(1, 'k'), shortText},
        {"50 bytes", Bytes(50, 'k'), shortText},
        {"91 bytes", Bytes(91, 'k'), shortText},
        {"type 2", wrongType, "Key file \"" + store_.key() + "\" has wrong type code"},
    };
    for (const Row& r : rows) {
        writeFile(store_.key(), r.key);
        const GetResult g = get("A/K");
        EXPECT_EQ(g.rc, NUVO_DOLS_RC_FILE_CORRUPTION) << r.name;
        EXPECT_EQ(g.text, r.text) << r.name;
        const PutResult p = putText("A/K", "after");
        EXPECT_EQ(p.rc, NUVO_DOLS_RC_FILE_CORRUPTION) << r.name;
        EXPECT_EQ(p.text, r.text) << r.name;
        EXPECT_EQ(readFile(store_.data()), good_) << r.name;
        EXPECT_EQ(readFile(store_.key()), r.key) << r.name;
        EXPECT_FALSE(exists(store_.lock())) << r.name;
    }
}

TEST_F(DamagedStore, LockFileOfAnotherFormStopsWritersAndStays)
{
    Bytes foreignPreamble = bytesOf("NUvoDOLsLocX");
    foreignPreamble.resize(70, 1);
    const std::string at = "Lockfile at \"" + store_.lock() + "\" has unexpected ";
    struct Row {
        Bytes lock;
        std::string text;
    } rows[] = {
        {Bytes(), at + "length 0 instead of 70"},
        {Bytes(10, 'L'), at + "length 10 instead of 70"},
        {Bytes(69, 'L'), at + "length 69 instead of 70"},
        {Bytes(71, 'L'), at + "length 71 instead of 70"},
        {Bytes(700, 'L'), at + "length 700 instead of 70"},
        {foreignPreamble, at + "content"},
    };
    for (const Row& r : rows) {
        writeFile(store_.lock(), r.lock);
        const PutResult p = putText("A/K", "after");
        EXPECT_EQ(p.rc, NUVO_DOLS_RC_FILE_CORRUPTION) << r.text;
        EXPECT_EQ(p.text, r.text);
        EXPECT_EQ(readFile(store_.data()), good_) << r.text;
        EXPECT_EQ(readFile(store_.lock()), r.lock) << r.text;
        EXPECT_EQ(get("A/K").value, bytesOf("value")) << "readers take no lock";
    }
}

// A get tells "nothing stored" (1) from every kind of trouble.
TEST(NuvodolsGetResults, NothingStoredIsToldFromDamage)
{
    struct Row {
        const char* name;
        void (*damage)(const StoreDir&);
        nuvo_dols_rc rc;
        std::string (*text)(const StoreDir&);
    } rows[] = {
        {"no data file", [](const StoreDir& s) { remove(s.data().c_str()); }, NUVO_DOLS_RC_RECORD_NOT_FOUND,
         [](const StoreDir& s) { return "Data file \"" + s.data() + "\" cannot be opened for read"; }},
        {"no such record", [](const StoreDir&) { ASSERT_EQ(putText("A/K", nullptr).rc, NUVO_DOLS_RC_OK); },
         NUVO_DOLS_RC_RECORD_NOT_FOUND,
         [](const StoreDir&) { return std::string("Record with key \"A/K\" not found in secure storage"); }},
        {"checksum",
         [](const StoreDir& s) {
             Bytes b = readFile(s.data());
             b.back() ^= 1;
             writeFile(s.data(), b);
         },
         NUVO_DOLS_RC_FILE_CORRUPTION,
         [](const StoreDir&) { return std::string("Checksum over data header and payload incorrect"); }},
        {"key file", [](const StoreDir& s) { writeFile(s.key(), Bytes(9, 'k')); }, NUVO_DOLS_RC_FILE_CORRUPTION,
         [](const StoreDir& s) {
             return "Key file \"" + s.key() + "\" has content that is shorter than the expected length";
         }},
        {"directory as data file",
         [](const StoreDir& s) {
             remove(s.data().c_str());
             ASSERT_EQ(mkdir(s.data().c_str(), 0700), 0);
         },
         NUVO_DOLS_RC_NO_WRITE_PERMISSION,
         [](const StoreDir& s) { return "Data file \"" + s.data() + "\" cannot be opened for read"; }},
    };
    for (const Row& r : rows) {
        StoreDir store;
        ASSERT_EQ(putText("A/K", "v").rc, NUVO_DOLS_RC_OK);
        r.damage(store);
        const GetResult g = get("A/K");
        EXPECT_EQ(g.rc, r.rc) << r.name;
        EXPECT_EQ(g.text, r.text(store)) << r.name;
    }

    // Encrypted under a key the store no longer has.
    StoreDir store;
    Bytes key = bytesOf("NUvoDOLsKey");
    key.push_back(1);
    key.resize(92, 0x5A);
    writeFile(store.key(), key);
    ASSERT_EQ(putText("A/K", "secret", false).rc, NUVO_DOLS_RC_OK);
    key[12] ^= 0x10;  // not a parity bit of the cipher's key
    writeFile(store.key(), key);
    EXPECT_EQ(get("A/K").rc, NUVO_DOLS_RC_INCORRECT_KEY);
}

TEST(NuvodolsGetResults, UnreadableProfileDirectoryIsNoEmptyStore)
{
    StoreDir store;
    ASSERT_EQ(putText("A/K", "v").rc, NUVO_DOLS_RC_OK);
    // Root reads everything: the reader drops to an unprivileged account.
    const FdCapture run = CaptureChildWrites([&]() {
        if (geteuid() == 0) {
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(3);
        } else if (chmod(store.dir().c_str(), 0) != 0) {
            _exit(4);
        }
        const GetResult g = get("A/K");
        fprintf(stderr, "%d|%s", static_cast<int>(g.rc), g.text.c_str());
    });
    chmod(store.dir().c_str(), 0700);
    ASSERT_TRUE(run.completed) << run.how << run.textOf(2);
    EXPECT_EQ(run.textOf(2), "-3|Data file \"" + store.data() + "\" cannot be opened for read");
}

// Something that is no regular file where the store expects one: never a
// hang in the open, refused like a file that cannot be opened, left alone.
TEST(NuvodolsFileKinds, NoRegularFileIsRefusedWithoutWaiting)
{
    struct Row {
        const char* name;
        const char* ext;
        bool fifo;  // else a directory
        int getRc;
        int putRc;
        const char* putText;  // %s: the file's name
    } rows[] = {
        {"FIFO as data file", "DAT", true, NUVO_DOLS_RC_NO_WRITE_PERMISSION, NUVO_DOLS_RC_NO_WRITE_PERMISSION,
         "Data file \"%s\" cannot be opened for update/write"},
        {"directory as data file", "DAT", false, NUVO_DOLS_RC_NO_WRITE_PERMISSION, NUVO_DOLS_RC_NO_WRITE_PERMISSION,
         "Data file \"%s\" cannot be opened for update/write"},
        // A key file that cannot be opened means the default key.
        {"FIFO as key file", "KEY", true, NUVO_DOLS_RC_OK, NUVO_DOLS_RC_OK, ""},
        {"FIFO as lock file", "LCK", true, NUVO_DOLS_RC_OK, NUVO_DOLS_RC_NO_WRITE_PERMISSION,
         "Unable to open lockfile \"%s\" for write"},
        {"directory as lock file", "LCK", false, NUVO_DOLS_RC_OK, NUVO_DOLS_RC_NO_WRITE_PERMISSION,
         "Unable to open lockfile \"%s\" for write"},
        // Only a file can be a backup of one.
        {"FIFO as data backup", "DA_", true, NUVO_DOLS_RC_OK, NUVO_DOLS_RC_OK, ""},
    };
    for (const Row& r : rows) {
        StoreDir store;
        ASSERT_EQ(putText("A/K", "v").rc, NUVO_DOLS_RC_OK);
        const std::string name = store.file(r.ext);
        remove(name.c_str());
        ASSERT_EQ(r.fifo ? mkfifo(name.c_str(), 0600) : mkdir(name.c_str(), 0700), 0) << r.name;
        const FdCapture run = CaptureChildWrites(
            [&]() {
                const GetResult g = get("A/K");
                const PutResult p = putText("A/K", "w");
                fprintf(stderr, "%d|%d|%s", static_cast<int>(g.rc), static_cast<int>(p.rc), p.text.c_str());
            },
            std::string(), false, 30);
        ASSERT_TRUE(run.completed) << r.name << ": " << run.how;
        char text[512];
        snprintf(text, sizeof text, r.putText, name.c_str());
        EXPECT_EQ(run.textOf(2), std::to_string(r.getRc) + "|" + std::to_string(r.putRc) + "|" + text) << r.name;
        struct stat st;
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << r.name;
        EXPECT_TRUE(r.fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode)) << r.name;
        EXPECT_FALSE(exists(store.lock()) && r.ext != std::string("LCK")) << r.name;
    }
}

mode_t modeOf(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void convertToKey(unsigned char fill)
{
    const Bytes key(24, fill);
    NUvoDOLsConvertAPI* api = NUvoDOLsConvertAPIGet();
    api->in_pNewKey = key.data();
    NUvoDOLsConvert(api);
    EXPECT_EQ(api->out_pProcessingInfo->rc, NUVO_DOLS_RC_OK);
    NUvoDOLsConvertAPIRelease(api);
}

TEST(NuvodolsFileModes, NewFilesArePrivateWhateverTheUmaskAndOldOnesKeepTheirs)
{
    const mode_t masks[] = {0, 022, 077, 0277};
    for (mode_t mask : masks) {
        StoreDir store;
        const mode_t old = umask(mask);
        TOVI_NUvoDOLsPutRecordAPI* api = TOVI_NUvoDOLsPutRecordAPIGet();
        api->in_pKey = "A/K";
        api->in_pValue = "v";
        api->in_storePlaintext = 1;
        api->internalOpaque->in_forgetLockRemoval = 1;
        TOVI_NUvoDOLsPutRecord(api);
        const nuvo_dols_rc rc = api->out_pProcessingInfo->rc;
        TOVI_NUvoDOLsPutRecordAPIRelease(api);
        const mode_t lockMode = modeOf(store.lock());
        nuvodols_lockRemove();
        convertToKey(0x11);
        umask(old);
        EXPECT_EQ(rc, NUVO_DOLS_RC_OK) << "umask " << mask;
        EXPECT_EQ(modeOf(store.data()), 0600u) << "umask " << mask;
        EXPECT_EQ(lockMode, 0600u) << "umask " << mask;
        EXPECT_EQ(modeOf(store.key()), 0600u) << "umask " << mask;
        EXPECT_EQ(get("A/K").value, bytesOf("v")) << "umask " << mask;
    }

    StoreDir store;
    ASSERT_EQ(putText("A/K", "v").rc, NUVO_DOLS_RC_OK);
    convertToKey(0x22);
    ASSERT_EQ(chmod(store.data().c_str(), 0640), 0);
    ASSERT_EQ(chmod(store.key().c_str(), 0644), 0);
    const mode_t old = umask(077);
    EXPECT_EQ(putText("A/K", "w").rc, NUVO_DOLS_RC_OK);
    convertToKey(0x33);
    umask(old);
    EXPECT_EQ(modeOf(store.data()), 0640u);
    EXPECT_EQ(modeOf(store.key()), 0644u);
    EXPECT_EQ(get("A/K").value, bytesOf("w"));
}

}  // namespace
