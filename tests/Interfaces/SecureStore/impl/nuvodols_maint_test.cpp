// Store maintenance: list with record states, key conversion with and
// without a new key, and forced lock removal.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "Interfaces/SecureStore/impl/nuvodols_keys.h"
#include "Interfaces/SecureStore/impl/nuvodols_ops.h"
#include "store_testutil.h"

namespace {

using storetest::Bytes;
using storetest::ListLine;
using storetest::Listing;
using storetest::StoreDir;
using storetest::bytesOf;
using storetest::exists;
using storetest::list;
using storetest::readFile;
using storetest::writeFile;

// Drives store maintenance through its C interface and checks both the reported results and the
// bytes left on disk. Each helper takes an API block, fills its inputs, makes the call, copies the
// results out and releases the block, so no test holds a pointer into a released one. The tests
// build a state with puts, swapped key files or flipped bytes, then list, convert or remove the
// lock in the fixture's store directory. The fixture keeps the memory check on around each test
// body, so a block that a call fails to release fails the test too.
nuvo_dols_rc put(const char* key, const char* value, bool plain = true)
{
    TOVI_NUvoDOLsPutRecordAPI* api = TOVI_NUvoDOLsPutRecordAPIGet();
    api->in_pKey = key;
    api->in_pValue = value;
    api->in_storePlaintext = plain;
    TOVI_NUvoDOLsPutRecord(api);
    const nuvo_dols_rc rc = api->out_pProcessingInfo->rc;
    TOVI_NUvoDOLsPutRecordAPIRelease(api);
    return rc;
}

nuvo_dols_rc putBinary(const char* key, const Bytes& value)
{
    TOVI_NUvoDOLsPutRecordAPI* api = TOVI_NUvoDOLsPutRecordAPIGet();
    api->in_pKey = key;
    api->in_isBinary = 1;
    api->in_pValueX = value.data();
    api->in_pValueXLen = value.size();
    api->in_storePlaintext = 1;
    TOVI_NUvoDOLsPutRecord(api);
    const nuvo_dols_rc rc = api->out_pProcessingInfo->rc;
    TOVI_NUvoDOLsPutRecordAPIRelease(api);
    return rc;
}

// A record without a value and one with an empty value both come back as "", so a test that
// expects a failure has to look at the code.
std::pair<nuvo_dols_rc, std::string> get(const char* key)
{
    TOVI_NUvoDOLsGetRecordAPI* api = TOVI_NUvoDOLsGetRecordAPIGet();
    api->in_pKey = key;
    api->internalOpaque->in_noRepeatForCorruptFile = 1;
    TOVI_NUvoDOLsGetRecord(api);
    std::pair<nuvo_dols_rc, std::string> r(api->out_pProcessingInfo->rc, api->out_pValue ? api->out_pValue : "");
    TOVI_NUvoDOLsGetRecordAPIRelease(api);
    return r;
}

// Puts a key file in place without touching the data file, so records encrypted earlier stay under
// their former key. The layout is 11 bytes of label, one byte of value 1, the key from offset 12,
// then blanks up to 92; a 24-byte key ends at offset 36 and is followed by 56 blanks.
void writeKeyFile(const StoreDir& store, const Bytes& key)
{
    Bytes k = bytesOf("NUvoDOLsKey");
    k.push_back(1);
    k.insert(k.end(), key.begin(), key.end());
    k.resize(92, ' ');
    writeFile(store.key(), k);
}

// What one conversion reported, copied so that it outlives the API block. The counts cover live
// records only: a replaced value does not appear in them.
struct Conversion {
    nuvo_dols_rc rc;
    std::string text;
    int plain, readable, notReadable;
};

// A null newKey asks for a conversion without a new key, and a null oldKey offers no extra key for
// reading. Only the pointers are passed, with no length, so the arrays must be full keys; the
// tests use 24 bytes.
Conversion convert(const Bytes* newKey, const Bytes* oldKey = nullptr)
{
    NUvoDOLsConvertAPI* api = NUvoDOLsConvertAPIGet();
    api->in_pNewKey = newKey ? newKey->data() : nullptr;
    api->in_pOldKey = oldKey ? oldKey->data() : nullptr;
    NUvoDOLsConvert(api);
    Conversion c{api->out_pProcessingInfo->rc,
                 api->out_pProcessingInfo->pErrorText ? api->out_pProcessingInfo->pErrorText : "",
                 api->out_numberRecordsPlain, api->out_numberRecordsSecureReadable,
                 api->out_numberRecordsSecureNotReadable};
    NUvoDOLsConvertAPIRelease(api);
    return c;
}

// The text matters on success too: it then describes the lock that was removed.
std::pair<nuvo_dols_rc, std::string> removeLock()
{
    NUvoDOLsRemoveLockAPI* api = NUvoDOLsRemoveLockAPIGet();
    NUvoDOLsRemoveLock(api);
    std::pair<nuvo_dols_rc, std::string> r(api->out_pProcessingInfo->rc, api->out_pProcessingInfo->pErrorText
                                                                            ? api->out_pProcessingInfo->pErrorText
                                                                            : "");
    NUvoDOLsRemoveLockAPIRelease(api);
    return r;
}

class NuvodolsMaintenance : public ::testing::Test {
protected:
    // The store member is constructed before this runs and destroyed after TearDown, so the check
    // spans the test body but not the directory's own setup and removal.
    void SetUp() override { nuvodols_activateMemoryCheck(1); }
    void TearDown() override
    {
        // Read before the check is switched off, while it still covers the blocks of the test.
        EXPECT_EQ(nuvodols_checkMemoryState(), 0) << "a block of the store was leaked or misused";
        nuvodols_activateMemoryCheck(0);
    }
    StoreDir store;
};

// A store without files is a valid empty one: the listing succeeds and still names the data and
// key files it looked for.
TEST_F(NuvodolsMaintenance, ListOfAMissingStoreIsEmpty)
{
    const Listing l = list();
    EXPECT_EQ(l.rc, NUVO_DOLS_RC_OK);
    EXPECT_EQ(l.datafile, store.data());
    EXPECT_EQ(l.keyfile, store.key());
    EXPECT_EQ(l.active, 0u);
    EXPECT_EQ(l.deleted, 0u);
}

// Expected lines follow the order of the records in the file. The first A/TWICE value is only
// counted as deleted.
TEST_F(NuvodolsMaintenance, ListShowsEveryLiveRecordWithItsState)
{
    ASSERT_EQ(put("A/TWICE", "1"), NUVO_DOLS_RC_OK);
    ASSERT_EQ(put("A/TWICE", "2"), NUVO_DOLS_RC_OK);
    ASSERT_EQ(put("A/SECRET", "s", false), NUVO_DOLS_RC_OK);
    ASSERT_EQ(putBinary("A/BIN", Bytes(3, 7)), NUVO_DOLS_RC_OK);
    ASSERT_EQ(put("A/TAMPERED", "t"), NUVO_DOLS_RC_OK);
    // A/SECRET was written before there was a key file and must stay readable under the default
    // key. A/LOST is written under 0x31, which the next key file replaces with 0x32, so no key at
    // hand fits it.
    writeKeyFile(store, Bytes(24, 0x31));
    ASSERT_EQ(put("A/LOST", "l", false), NUVO_DOLS_RC_OK);
    writeKeyFile(store, Bytes(24, 0x32));
    Bytes file = readFile(store.data());
    // The last record, A/LOST, takes a 176-byte header and 128 encrypted bytes; one byte before it
    // lies the single payload byte "t".
    file[file.size() - 128 - 176 - 1] ^= 1;  // payload of A/TAMPERED
    writeFile(store.data(), file);

    const time_t now = time(nullptr);
    const Listing l = list();
    EXPECT_EQ(l.rc, NUVO_DOLS_RC_OK);
    EXPECT_EQ(l.deleted, 1u);
    const std::vector<ListLine> expected = {
        {"A/TWICE", NUVO_DOLS_RECORD_STATUS_OK_TEXT_PLAIN},
        {"A/SECRET", NUVO_DOLS_RECORD_STATUS_OK_TEXT_ENCRYPTED},
        {"A/BIN", NUVO_DOLS_RECORD_STATUS_OK_BINARY_PLAIN},
        {"A/TAMPERED", NUVO_DOLS_RECORD_STATUS_ERROR},
        {"A/LOST", NUVO_DOLS_RECORD_STATUS_WRONG_KEY},
    };
    EXPECT_EQ(l.lines, expected);
    // The clock was read after the puts, so no record may be newer; ten minutes of slack allow for
    // a slow run.
    for (time_t t : l.times) {
        EXPECT_LE(t, now);
        EXPECT_GE(t, now - 600);
    }
}

TEST_F(NuvodolsMaintenance, ConvertWithoutNewKeyDropsDeletedRecords)
{
    ASSERT_EQ(put("A/K", "old"), NUVO_DOLS_RC_OK);
    ASSERT_EQ(put("A/K", "new"), NUVO_DOLS_RC_OK);
    ASSERT_EQ(put("A/S", "secret", false), NUVO_DOLS_RC_OK);
    const Conversion c = convert(nullptr);
    EXPECT_EQ(c.rc, NUVO_DOLS_RC_OK) << c.text;
    EXPECT_EQ(c.plain, 1);
    EXPECT_EQ(c.readable, 1);
    EXPECT_EQ(c.notReadable, 0);
    // Header and "new", then header and the encrypted "secret": 483 bytes. Had the deleted "old"
    // been kept, there would be 179 more.
    EXPECT_EQ(readFile(store.data()).size(), 176u + 3 + 176 + 128);
    EXPECT_EQ(get("A/K").second, "new");
    EXPECT_EQ(get("A/S").second, "secret");
    // No key file existed and no new key was given, so none may appear.
    EXPECT_FALSE(exists(store.key()));
    for (const char* ext : {"DA_", "KE_", "LCK"})
        EXPECT_FALSE(exists(store.file(ext))) << ext;
}

TEST_F(NuvodolsMaintenance, ConvertToANewKeyReencryptsAndWritesTheKeyFile)
{
    const Bytes newKey(24, 0x77);
    ASSERT_EQ(put("A/S", "secret", false), NUVO_DOLS_RC_OK);
    ASSERT_EQ(put("A/P", "plain"), NUVO_DOLS_RC_OK);
    const Bytes before = readFile(store.data());
    // A/S comes first and takes 176 + 128 = 304 bytes; what follows is the whole A/P record,
    // header included.
    const Bytes plainRecord(before.begin() + 176 + 128, before.end());
    const Conversion c = convert(&newKey);
    EXPECT_EQ(c.rc, NUVO_DOLS_RC_OK) << c.text;
    EXPECT_EQ(c.readable, 1);
    EXPECT_EQ(c.plain, 1);
    const Bytes key = readFile(store.key());
    ASSERT_EQ(key.size(), 92u);
    EXPECT_EQ(std::string(key.begin(), key.begin() + 11), "NUvoDOLsKey");
    EXPECT_EQ(key[11], 1);
    EXPECT_EQ(Bytes(key.begin() + 12, key.begin() + 36), newKey);
    EXPECT_EQ(get("A/S").second, "secret");
    const Bytes after = readFile(store.data());
    EXPECT_EQ(Bytes(after.begin() + 176 + 128, after.end()), plainRecord);  // a plain record keeps its bytes

    // The old key is gone from the key file; a record readable under neither
    // file key nor default key stays unreadable until converted with it.
    writeKeyFile(store, Bytes(24, 0x78));
    EXPECT_EQ(get("A/S").first, NUVO_DOLS_RC_INCORRECT_KEY);
    // The key file now holds 0x78, so the 0x77 that A/S needs is passed as the old key. The
    // conversion also writes 0x77 back to the key file, which is why the plain get below works.
    const Conversion migrated = convert(&newKey, &newKey);
    EXPECT_EQ(migrated.rc, NUVO_DOLS_RC_OK) << migrated.text;
    EXPECT_EQ(get("A/S").second, "secret");
}

// The record is under 0x41, the key file holds 0x42 and no old key is passed. Installing 0x43
// would gain nothing, so the key file must keep its bytes, and neither backups nor a lock may
// remain.
TEST_F(NuvodolsMaintenance, ConvertWithNothingReadableChangesNoKey)
{
    writeKeyFile(store, Bytes(24, 0x41));
    ASSERT_EQ(put("A/S", "secret", false), NUVO_DOLS_RC_OK);
    writeKeyFile(store, Bytes(24, 0x42));
    const Bytes keyBefore = readFile(store.key());
    const Bytes newKey(24, 0x43);
    const Conversion c = convert(&newKey);
    EXPECT_EQ(c.rc, NUVO_DOLS_RC_INCORRECT_KEY);
    EXPECT_EQ(c.notReadable, 1);
    EXPECT_NE(c.text.find("No encrypted record in the secure storage could be successfully converted to the new key"),
              std::string::npos);
    EXPECT_EQ(readFile(store.key()), keyBefore);
    for (const char* ext : {"DA_", "KE_", "LCK"})
        EXPECT_FALSE(exists(store.file(ext))) << ext;
}

// With no records there is nothing to rewrite, so no data file is created, yet the key is
// installed and serves the next encrypted put.
TEST_F(NuvodolsMaintenance, ConvertOfAnEmptyStoreWritesOnlyTheKey)
{
    const Bytes newKey(24, 0x55);
    const Conversion c = convert(&newKey);
    EXPECT_EQ(c.rc, NUVO_DOLS_RC_OK) << c.text;
    EXPECT_FALSE(exists(store.data()));
    EXPECT_EQ(readFile(store.key()).size(), 92u);
    ASSERT_EQ(put("A/S", "s", false), NUVO_DOLS_RC_OK);
    EXPECT_EQ(get("A/S").second, "s");
}

TEST_F(NuvodolsMaintenance, ConvertOfACorruptStoreLeavesTheBackups)
{
    ASSERT_EQ(put("A/K", "v"), NUVO_DOLS_RC_OK);
    Bytes file = readFile(store.data());
    // The first byte behind the 176-byte header, here the whole payload "v".
    file[176] ^= 1;
    writeFile(store.data(), file);
    const Conversion c = convert(nullptr);
    EXPECT_EQ(c.rc, NUVO_DOLS_RC_FILE_CORRUPTION);
    // The backup holds the damaged bytes exactly as they were before the conversion. The lock is
    // released all the same, so the put below fails for corruption and not for a held lock.
    EXPECT_EQ(readFile(store.file("DA_")), file);
    EXPECT_FALSE(exists(store.lock()));
    EXPECT_EQ(put("A/K", "w"), NUVO_DOLS_RC_FILE_CORRUPTION);
}

// Every allocation of a conversion to a new key fails in turn. Success means
// every value reads back under the new key and no backup is left; any other
// result leaves each file as it was or a backup that equals what it was.
TEST_F(NuvodolsMaintenance, ConvertReportsWhatItDidWhateverAllocationFails)
{
    const Bytes oldKey(24, 0x61), newKey(24, 0x62);
    writeKeyFile(store, oldKey);
    ASSERT_EQ(put("A/P", "plain"), NUVO_DOLS_RC_OK);
    ASSERT_EQ(put("A/S", "first", false), NUVO_DOLS_RC_OK);
    ASSERT_EQ(put("A/S", "secret", false), NUVO_DOLS_RC_OK);  // leaves a deleted record
    ASSERT_EQ(put("A/T", "other", false), NUVO_DOLS_RC_OK);
    const Bytes data = readFile(store.data()), key = readFile(store.key());
    const std::pair<const char*, const char*> values[] = {{"A/P", "plain"}, {"A/S", "secret"}, {"A/T", "other"}};
    int converted = 0, refused = 0;
    bool done = false;
    for (int k = 1; !done; ++k) {
        // Ends the loop should the countdown never outlast a conversion.
        ASSERT_LT(k, 2000);
        // The previous pass may have converted the files or left backups, so each pass starts
        // again from the same four file states.
        writeFile(store.data(), data);
        writeFile(store.key(), key);
        unlink(store.file("DA_").c_str());
        unlink(store.file("KE_").c_str());
        // Taken outside the failing scope, so k counts only allocations made by the conversion
        // itself.
        NUvoDOLsConvertAPI* api = NUvoDOLsConvertAPIGet();
        api->in_pNewKey = newKey.data();
        {
            storetest::FailingSystemAllocation fail(k);
            NUvoDOLsConvert(api);
        }
        // A countdown still above zero means the conversion made fewer than k allocations and
        // nothing failed. That pass is checked like the others and is the last.
        done = storetest::FailingSystemAllocation::countdown() > 0;
        const nuvo_dols_rc rc = api->out_pProcessingInfo->rc;
        NUvoDOLsConvertAPIRelease(api);
        // Comes after the release, so that nothing the API block still held can count as a leak.
        EXPECT_EQ(nuvodols_checkMemoryState(), 0) << "k " << k;
        EXPECT_FALSE(exists(store.lock())) << "k " << k;
        if (rc == NUVO_DOLS_RC_OK) {
            ++converted;
            const Bytes now = readFile(store.key());
            ASSERT_EQ(now.size(), 92u) << "k " << k;
            EXPECT_EQ(Bytes(now.begin() + 12, now.begin() + 36), newKey) << "k " << k;
            for (const auto& v : values)
                EXPECT_EQ(get(v.first), std::make_pair(NUVO_DOLS_RC_OK, std::string(v.second))) << "k " << k;
            EXPECT_FALSE(exists(store.file("DA_"))) << "k " << k;
            EXPECT_FALSE(exists(store.file("KE_"))) << "k " << k;
        } else {
            ++refused;
            EXPECT_EQ(rc, NUVO_DOLS_RC_LOW_MEMORY) << "k " << k;
            EXPECT_TRUE(readFile(store.data()) == data || readFile(store.file("DA_")) == data) << "k " << k;
            EXPECT_TRUE(readFile(store.key()) == key || readFile(store.file("KE_")) == key) << "k " << k;
        }
    }
    // Guards against a loop that only ever took one of the two branches.
    EXPECT_GT(converted, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(NuvodolsMaintenance, RemoveLockOnlyActsOnAHeldLock)
{
    const auto none = removeLock();
    EXPECT_EQ(none.first, NUVO_DOLS_RC_NUVODOLX_USAGE);
    EXPECT_EQ(none.second,
              "The secure storage is currently not locked, therefore the operation for forced removal of the lock has "
              "no effect");
    EXPECT_FALSE(exists(store.lock()));

    ASSERT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK);
    const auto held = removeLock();
    EXPECT_EQ(held.first, NUVO_DOLS_RC_OK);
    // The first 42 characters are the fixed start of the message; what follows depends on the
    // holder.
    EXPECT_EQ(held.second.substr(0, 42), "Update of the secure storage is locked for");
    EXPECT_FALSE(exists(store.lock()));

    // Ten bytes that are no valid lock: even the forced removal refuses them and leaves the file
    // in place.
    writeFile(store.lock(), Bytes(10, 'x'));
    EXPECT_EQ(removeLock().first, NUVO_DOLS_RC_FILE_CORRUPTION);
    EXPECT_TRUE(exists(store.lock()));
}

// The whole string is compared, so any change to the version text has to be made here as well.
TEST_F(NuvodolsMaintenance, VersionNamesTheModule)
{
    EXPECT_STREQ(getNUvoDOLsVersion(), "nuvodols_copy QOR");
}

}  // namespace
