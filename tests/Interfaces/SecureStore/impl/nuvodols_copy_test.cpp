// Get and put: record layout byte by byte, round trips plain and encrypted,
// HMAC tamper detection, key and value rules, removal, the lock, key sources,
// and data files cut anywhere.
#include "Interfaces/SecureStore/impl/nuvodols_copy.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <stdlib.h>

#include <chrono>
#include <string>

#include "Interfaces/SecureStore/impl/nuvodols_keys.h"
#include "Interfaces/SecureStore/impl/nuvodols_ops.h"
#include "kernel/krn/ha/haxxhmac.h"
#include "kernel/krn/ha/haxxsha1.h"
#include "kernel/krn/nuvo/nuvocipher.h"
#include "store_testutil.h"

namespace {

using storetest::Bytes;
using storetest::FailingSystemAllocation;
using storetest::GetResult;
using storetest::PutResult;
using storetest::StoreDir;
using storetest::get;
using storetest::putResult;
using storetest::putText;
using storetest::recordHmac;
using storetest::bytesOf;
using storetest::exists;
using storetest::readFile;
using storetest::writeFile;

// Sends a binary value through the put request. The outcome is copied out by putResult before the
// release, because the request owns the texts it hands out.
PutResult putBinary(const char* key, const Bytes& value, bool plain)
{
    TOVI_NUvoDOLsPutRecordAPI* api = TOVI_NUvoDOLsPutRecordAPIGet();
    api->in_pKey = key;
    api->in_isBinary = 1;
    // An empty vector may have a null data pointer. The literal supplies a non-null address with
    // length 0, so that an empty value is not presented as a missing one.
    api->in_pValueX = value.data() ? value.data() : reinterpret_cast<const QOR_RAW*>("");
    api->in_pValueXLen = value.size();
    api->in_storePlaintext = plain;
    TOVI_NUvoDOLsPutRecord(api);
    const PutResult r = putResult(api);
    TOVI_NUvoDOLsPutRecordAPIRelease(api);
    return r;
}

// A null value in a put request asks for removal, whereas an empty string is stored as a value of
// length 0.
PutResult removeKey(const char* key)
{
    return putText(key, nullptr);
}

// Reads four bytes, most significant first: 00 00 00 B6 gives 182. The caller must make sure that
// at + 3 lies inside the buffer.
uint32_t be32(const Bytes& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Gives the 24-byte form of a text field in the record header, filled up with blanks. The resize
// would also cut a longer text to 24.
std::string field(const char* text)
{
    std::string f = text;
    f.resize(24, ' ');
    return f;
}

// Builds a key file by hand: 11 characters of identifier, one byte 1, then the key, filled with
// blanks to 92 bytes. A 24-byte key ends at offset 36, which leaves 56 blanks.
void writeKeyFile(const StoreDir& store, const Bytes& key)
{
    Bytes k = bytesOf("NUvoDOLsKey");
    k.push_back(1);
    k.insert(k.end(), key.begin(), key.end());
    k.resize(92, ' ');
    writeFile(store.key(), k);
}

// Runs each test in its own store directory with the store's memory check switched on. The
// directory is a member, so it exists before SetUp and outlives TearDown.
class NuvodolsCopy : public ::testing::Test {
protected:
    void SetUp() override { nuvodols_activateMemoryCheck(1); }
    void TearDown() override
    {
        // The state has to be read while the check is still active, hence before the switch-off
        // below.
        EXPECT_EQ(nuvodols_checkMemoryState(), 0) << "a block of the store was leaked or misused";
        nuvodols_activateMemoryCheck(0);
    }
    StoreDir store;
};

// A store that was never written is not an error of its own kind: the caller gets the same code as
// for a missing key, and the text alone tells that the file could not be opened.
TEST_F(NuvodolsCopy, GetWithoutDataFileIsNotFoundAndNamesTheFile)
{
    const GetResult r = get("KVX/MERVAK/TRACEFLAGS");
    EXPECT_EQ(r.rc, NUVO_DOLS_RC_RECORD_NOT_FOUND);
    EXPECT_EQ(r.text, "Data file \"" + store.data() + "\" cannot be opened for read");
}

TEST_F(NuvodolsCopy, PlainTextRecordHasTheExactLayout)
{
    // Taken before the put, so that the time stamp in the record must lie between this value and
    // the time read after it.
    const time_t before = time(nullptr);
    ASSERT_EQ(putText("KVX/MERVAK/TRACEFLAGS", "SQL=ON").rc, NUVO_DOLS_RC_OK);
    const Bytes rec = readFile(store.data());
    // The header takes 176 bytes and the six characters of the value follow without a terminator,
    // 182 in all. The length field at offset 12 counts header and value together.
    ASSERT_EQ(rec.size(), 176u + 6);
    EXPECT_EQ(std::string(rec.begin(), rec.begin() + 12), "NUvoDOLsData");
    EXPECT_EQ(be32(rec, 12), 182u);
    EXPECT_EQ(rec[16], 1);
    EXPECT_EQ(Bytes(rec.begin() + 17, rec.begin() + 24), Bytes(7, 0));
    std::string key = "KVX/MERVAK/TRACEFLAGS";
    key.resize(64, ' ');
    EXPECT_EQ(std::string(rec.begin() + 24, rec.begin() + 88), key);
    // The stamp is eight bytes, high word first; both halves are joined before comparing it with
    // time_t seconds.
    const int64_t stamp = (int64_t(be32(rec, 88)) << 32) | be32(rec, 92);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, time(nullptr));
    EXPECT_EQ(std::string(rec.begin() + 96, rec.begin() + 120),
              field(std::string(getpwuid(getuid())->pw_name).substr(0, 24).c_str()));
    struct utsname u;
    uname(&u);
    // The host name is cut to 23 characters, one less than the user name above, so the last byte
    // of its 24-byte field is a blank even for a long name.
    EXPECT_EQ(std::string(rec.begin() + 120, rec.begin() + 144), field(std::string(u.nodename).substr(0, 23).c_str()));
    EXPECT_EQ(rec[144], 0);  // live
    EXPECT_EQ(rec[145], 1);  // plaintext
    EXPECT_EQ(rec[146], 0);  // text
    EXPECT_EQ(Bytes(rec.begin() + 147, rec.begin() + 156), Bytes(9, 0));
    // The checksum sits in the last 20 bytes of the header, directly before the value, and is
    // compared with one computed by the test helper.
    EXPECT_EQ(Bytes(rec.begin() + 156, rec.begin() + 176), recordHmac(rec));
    EXPECT_EQ(std::string(rec.begin() + 176, rec.end()), "SQL=ON");
    EXPECT_FALSE(exists(store.lock()));
}

TEST_F(NuvodolsCopy, SecondPutMarksTheFirstDeletedAndWins)
{
    ASSERT_EQ(putText("KVX/MERVAK/TRACEFLAGS", "first").rc, NUVO_DOLS_RC_OK);
    ASSERT_EQ(putText("KVX/OTHER", "other").rc, NUVO_DOLS_RC_OK);
    ASSERT_EQ(putText("KVX/MERVAK/TRACEFLAGS", "second").rc, NUVO_DOLS_RC_OK);
    const Bytes file = readFile(store.data());
    // The records start at 0, 181 and 362: 176 + 5 for "first", then 176 + 5 for "other". The flag
    // at offset 144 of each is checked below. A put appends and marks the earlier record of the
    // same key, leaving the one with another key alone.
    ASSERT_EQ(file.size(), 3 * 176u + 5 + 5 + 6);
    EXPECT_EQ(file[144], 1);
    EXPECT_EQ(file[181 + 144], 0);
    EXPECT_EQ(file[362 + 144], 0);
    EXPECT_EQ(get("KVX/MERVAK/TRACEFLAGS").value, bytesOf("second"));
    EXPECT_EQ(get("KVX/OTHER").value, bytesOf("other"));
}

TEST_F(NuvodolsCopy, RoundTripsPlainAndEncrypted)
{
    Bytes binary;
    // Every byte value occurs, zero included, so a binary value cut at a terminator would not come
    // back whole.
    for (int i = 0; i < 256; ++i)
        binary.push_back(static_cast<unsigned char>(i));
    // Encrypted binary data that is not DER may have 128 bytes at most, so the 256 bytes are cut
    // to 100 for that row.
    Bytes shortBinary(binary.begin(), binary.begin() + 100);
    // The lengths 96 and 97 lie on either side of a block boundary: 32 bytes of payload header
    // plus 96 fill one block of 128 exactly, and one more character needs a second block. Empty
    // values are stored too, and must not turn into removals.
    struct Row {
        const char* key;
        bool binary;
        bool plain;
        Bytes value;
    } rows[] = {
        {"A/TEXT_PLAIN", false, true, bytesOf("hello \xC3\xA4 world")},
        {"A/TEXT_SECRET", false, false, bytesOf("s3cret")},
        {"A/TEXT_SECRET_96", false, false, Bytes(96, 'x')},
        {"A/TEXT_SECRET_97", false, false, Bytes(97, 'y')},
        {"A/TEXT_EMPTY", false, true, Bytes()},
        {"A/BIN_PLAIN", true, true, binary},
        {"A/BIN_SECRET", true, false, shortBinary},
        {"A/BIN_SECRET_EMPTY", true, false, Bytes()},
    };
    for (const Row& r : rows) {
        const std::string text(r.value.begin(), r.value.end());
        const PutResult p = r.binary ? putBinary(r.key, r.value, r.plain) : putText(r.key, text.c_str(), r.plain);
        ASSERT_EQ(p.rc, NUVO_DOLS_RC_OK) << r.key << ": " << p.text;
    }
    // Reading starts after the last put, so all the records share one file and each get has to
    // find its own by key.
    for (const Row& r : rows) {
        const GetResult g = get(r.key);
        ASSERT_EQ(g.rc, NUVO_DOLS_RC_OK) << r.key << ": " << g.text;
        EXPECT_EQ(g.value, r.value) << r.key;
        EXPECT_EQ(g.binary, r.binary) << r.key;
        EXPECT_EQ(g.plain, r.plain) << r.key;
        // No key file exists here, so the default key is reported, for plaintext records as well.
        EXPECT_EQ(g.source, NUVODOLS_KEYSOURCE_DEFAULT) << r.key;
    }
}

TEST_F(NuvodolsCopy, EncryptedPayloadIsAChecksummedBlockUnderThePayloadCipher)
{
    const Bytes key = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
                       0xDD, 0xEE, 0xF0, 0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x89};
    writeKeyFile(store, key);
    // The payload is 32 bytes of header plus the value, rounded up to a multiple of 128. For 97
    // that is 129, hence 256; for 128 it is 160, again 256. An empty value still takes a whole
    // block.
    struct Row {
        size_t length;
        size_t blocks;
    } rows[] = {{0, 128}, {96, 128}, {97, 256}, {128, 256}};
    for (const Row& r : rows) {
        // A new StoreDir becomes the store the calls work on, as the put below writes to its data
        // file. It needs its own key file, and its data file then holds a single record.
        StoreDir fresh;
        writeKeyFile(fresh, key);
        const std::string value(r.length, 'v');
        ASSERT_EQ(putText("A/SECRET", value.c_str(), false).rc, NUVO_DOLS_RC_OK);
        const Bytes rec = readFile(fresh.data());
        ASSERT_EQ(rec.size(), 176 + r.blocks) << r.length;
        EXPECT_EQ(rec[145], 0);
        // The record checksum covers the encrypted bytes as they stand in the file, so it can be
        // verified without the key.
        EXPECT_EQ(Bytes(rec.begin() + 156, rec.begin() + 176), recordHmac(rec));
        Bytes plain(rec.begin() + 176, rec.end());
        // Decrypts the copy in place; the offsets used from here on count from the start of the
        // payload, not of the record.
        NUvoPDecrypt(key.data(), 24, plain.data(), static_cast<uint16_t>(plain.size()), nullptr);
        EXPECT_EQ(be32(plain, 8), r.length);
        EXPECT_EQ(std::string(plain.begin() + 32, plain.begin() + 32 + r.length), value);
        haSHA1Context sha;
        haSHA1Reset(&sha);
        // The sum covers bytes 0 to 11 and everything from 32 to the end, padding included. It
        // leaves out its own 20 bytes at 12 to 31, which could not be part of their own input.
        haSHA1Input(&sha, plain.data(), 12);
        haSHA1Input(&sha, plain.data() + 32, static_cast<unsigned>(plain.size() - 32));
        Bytes sum(20);
        haSHA1Result(&sha, sum.data());
        EXPECT_EQ(Bytes(plain.begin() + 12, plain.begin() + 32), sum) << r.length;
        const GetResult g = get("A/SECRET");
        EXPECT_EQ(g.value, bytesOf(value));
        EXPECT_EQ(g.source, NUVODOLS_KEYSOURCE_FILE);
    }
}

TEST_F(NuvodolsCopy, DefaultKeyRecordStaysReadableAfterANewKeyFile)
{
    // No key file exists yet, so this record is encrypted under the default key.
    ASSERT_EQ(putText("A/OLD", "written under the default key", false).rc, NUVO_DOLS_RC_OK);
    writeKeyFile(store, Bytes(24, 0x5A));
    const GetResult old = get("A/OLD");
    // The get must still open the record although a key file is now present, and it reports the
    // key that fitted, not the one in the file.
    EXPECT_EQ(old.rc, NUVO_DOLS_RC_OK);
    EXPECT_EQ(old.value, bytesOf("written under the default key"));
    EXPECT_EQ(old.source, NUVODOLS_KEYSOURCE_DEFAULT);

    ASSERT_EQ(putText("A/NEW", "under the file key", false).rc, NUVO_DOLS_RC_OK);
    // Now neither the file's key nor the default key fits. The record itself is undamaged, so the
    // answer must be the wrong key and not corruption.
    writeKeyFile(store, Bytes(24, 0xA5));
    const GetResult lost = get("A/NEW");
    EXPECT_EQ(lost.rc, NUVO_DOLS_RC_INCORRECT_KEY);
    EXPECT_EQ(lost.text,
              "Record \"A/NEW\" was inserted with an encryption key that was different from the current one; when you "
              "still know the old one, you can try the \"migrate\" operation of the \"nuvodolx\" utility");
}

TEST_F(NuvodolsCopy, KeysOutsideTheRulesAreRefusedBeforeAnythingIsTouched)
{
    // Two characters of prefix plus 63 make 65, one above the limit; with 62 the key is exactly 64
    // long and allowed.
    const std::string key65 = "A/" + std::string(63, 'B');
    const std::string key64 = "A/" + std::string(62, 'B');
    // The index in the messages counts from 0 and names the first illegal character: 2 for the
    // hyphen in AB-C/D. The length rule holds for removals as well, so an overlong key is refused
    // there and not reported as missing.
    struct Row {
        std::string key;
        bool removal;
        nuvo_dols_rc rc;
        std::string text;
    } rows[] = {
        {"a/b", false, NUVO_DOLS_RC_RECORD_KEY_FORMAT,
         "Record key \"a/b\" contains illegal character at index 0. Allowed are only "
         "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ_/0123456789\""},
        {"AB-C/D", false, NUVO_DOLS_RC_RECORD_KEY_FORMAT,
         "Record key \"AB-C/D\" contains illegal character at index 2. Allowed are only "
         "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ_/0123456789\""},
        {"ABC", false, NUVO_DOLS_RC_RECORD_KEY_FORMAT,
         "Record key \"ABC\" either does not contain a \"/\" character at all or it contains it at the very first "
         "position. Valid record keys start with a non-initial namespace prefix, followed by the slash character, "
         "followed by other characters."},
        {"/ABC", false, NUVO_DOLS_RC_RECORD_KEY_FORMAT,
         "Record key \"/ABC\" either does not contain a \"/\" character at all or it contains it at the very first "
         "position. Valid record keys start with a non-initial namespace prefix, followed by the slash character, "
         "followed by other characters."},
        {key65, false, NUVO_DOLS_RC_RECORD_KEY_FORMAT,
         "Record key \"" + key65 + "\" is longer than the permitted length of 64 characters"},
        {key65, true, NUVO_DOLS_RC_RECORD_KEY_FORMAT,
         "Record key \"" + key65 + "\" is longer than the permitted length of 64 characters"},
        {key64, false, NUVO_DOLS_RC_OK, ""},
    };
    for (const Row& r : rows) {
        const PutResult p = r.removal ? removeKey(r.key.c_str()) : putText(r.key.c_str(), "v");
        EXPECT_EQ(p.rc, r.rc) << r.key;
        EXPECT_EQ(p.text, r.text) << r.key;
        // A refused key must not create the data file. The row with the valid key has to stay
        // last, since the file exists from then on.
        EXPECT_EQ(exists(store.data()), r.rc == NUVO_DOLS_RC_OK) << r.key;
    }
}

TEST_F(NuvodolsCopy, ValueLimitsDependOnKindAndForm)
{
    // A DER sequence whose length field takes two bytes: 0x0100 is 256, plus four bytes of header
    // makes 260. Because the stated length matches the size, the value may exceed the 128 bytes
    // allowed for other encrypted binary data.
    Bytes der = {0x30, 0x82, 0x01, 0x00};
    der.resize(260, 0x42);
    // One byte too many: the stated length no longer matches, so the ordinary limit of 128 applies
    // and the message speaks of binary data.
    Bytes derPlusOne = der;
    derPlusOne.push_back(0x42);
    // Here 0x8000 plus the four header bytes is 32772, which matches the stated length but exceeds
    // 32768. The value is recognised as DER and refused with the limit for that form.
    Bytes bigDer = {0x30, 0x82, 0x80, 0x00};
    bigDer.resize(0x8004, 0x42);
    // The short length form, 5 + 2 = 7 bytes, lies far below 128 and passes under either limit.
    const Bytes shortDer = {0x30, 0x05, 1, 2, 3, 4, 5};
    const char* const plainText = "Record data for key \"A/V\" is longer than the permitted length of 32768 characters "
                                  "for plaintext character data";
    struct Row {
        const char* name;
        bool binary;
        bool plain;
        Bytes value;
        nuvo_dols_rc rc;
        const char* text;
    } rows[] = {
        {"plain text 32768", false, true, Bytes(32768, 't'), NUVO_DOLS_RC_OK, ""},
        {"plain text 32769", false, true, Bytes(32769, 't'), NUVO_DOLS_RC_VALUE_TOO_LONG, plainText},
        {"secret text 128", false, false, Bytes(128, 't'), NUVO_DOLS_RC_OK, ""},
        {"secret text 129", false, false, Bytes(129, 't'), NUVO_DOLS_RC_VALUE_TOO_LONG,
         "Record data for key \"A/V\" is longer than the permitted length of 128 characters for encrypted character "
         "data"},
        {"plain binary 32768", true, true, Bytes(32768, 0), NUVO_DOLS_RC_OK, ""},
        {"plain binary 32769", true, true, Bytes(32769, 0), NUVO_DOLS_RC_VALUE_TOO_LONG,
         "Record data for key \"A/V\" is longer than the permitted length of 32768 bytes for plaintext binary data"},
        {"secret binary 128", true, false, Bytes(128, 1), NUVO_DOLS_RC_OK, ""},
        {"secret binary 129", true, false, Bytes(129, 1), NUVO_DOLS_RC_VALUE_TOO_LONG,
         "Record data for key \"A/V\" is longer than the permitted length of 128 bytes for encrypted binary data"},
        {"secret DER 260", true, false, der, NUVO_DOLS_RC_OK, ""},
        {"secret DER 261", true, false, derPlusOne, NUVO_DOLS_RC_VALUE_TOO_LONG,
         "Record data for key \"A/V\" is longer than the permitted length of 128 bytes for encrypted binary data"},
        {"secret DER above 32768", true, false, bigDer, NUVO_DOLS_RC_VALUE_TOO_LONG,
         "Record data for key \"A/V\" is longer than the permitted length of 32768 bytes for encrypted PSE file"},
        {"secret short DER", true, false, shortDer, NUVO_DOLS_RC_OK, ""},
    };
    for (const Row& r : rows) {
        const std::string text(r.value.begin(), r.value.end());
        // Text rows go through c_str(), so their values must not contain zero bytes. All rows use
        // one key, each accepted value replacing the one before.
        const PutResult p = r.binary ? putBinary("A/V", r.value, r.plain) : putText("A/V", text.c_str(), r.plain);
        EXPECT_EQ(p.rc, r.rc) << r.name;
        EXPECT_EQ(p.text, r.text) << r.name;
        if (r.rc == NUVO_DOLS_RC_OK) {
            const GetResult g = get("A/V");
            EXPECT_EQ(g.value, r.value) << r.name;
        }
    }
}

TEST_F(NuvodolsCopy, RemovalMarksWithoutAppending)
{
    // No data file exists yet. Unlike the get on an empty store, the removal names the key in its
    // text, not the file.
    const PutResult none = removeKey("A/GONE");
    EXPECT_EQ(none.rc, NUVO_DOLS_RC_RECORD_NOT_FOUND);
    EXPECT_EQ(none.text, "Record with key \"A/GONE\" not found in secure storage");
    ASSERT_EQ(putText("A/GONE", "x").rc, NUVO_DOLS_RC_OK);
    const Bytes before = readFile(store.data());
    EXPECT_EQ(removeKey("A/GONE").rc, NUVO_DOLS_RC_OK);
    Bytes after = readFile(store.data());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[144], 1);
    // With the flag set back the file must equal its earlier copy, so nothing else changed, not
    // even the record checksum. That checksum therefore has to hold for both states of the flag.
    after[144] = 0;
    EXPECT_EQ(after, before);
    EXPECT_EQ(get("A/GONE").rc, NUVO_DOLS_RC_RECORD_NOT_FOUND);
    // A record already marked does not count as found, so removing a key twice fails the second
    // time.
    EXPECT_EQ(removeKey("A/GONE").rc, NUVO_DOLS_RC_RECORD_NOT_FOUND);
}

TEST_F(NuvodolsCopy, ForeignLockStopsTheWriterAndStays)
{
    ASSERT_EQ(putText("A/K", "one").rc, NUVO_DOLS_RC_OK);
    // The test takes the lock itself, in the same process. The put must still be refused: the lock
    // is not shared between calls of one process.
    ASSERT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK);
    const Bytes lock = readFile(store.lock());
    const Bytes data = readFile(store.data());
    const PutResult p = putText("A/K", "two");
    EXPECT_EQ(p.rc, NUVO_DOLS_RC_CONCURRENT_UPDATE);
    // The first 56 characters are fixed text; what follows depends on the holder and is left out
    // of the comparison.
    EXPECT_EQ(p.text.substr(0, 56), "Update of the secure storage is locked for update by use");
    EXPECT_EQ(readFile(store.lock()), lock);
    EXPECT_EQ(readFile(store.data()), data);
    EXPECT_EQ(removeKey("A/K").rc, NUVO_DOLS_RC_CONCURRENT_UPDATE);
    // Reading works while the lock is held, and it shows the value from before the refused update.
    EXPECT_EQ(get("A/K").value, bytesOf("one"));
    // The refused put and removal must not have cleared a lock they did not set, so the test
    // removes it.
    nuvodols_lockRemove();
}

// A put refused by a file in its way hands out the store's line on it (the
// call's error text), the file, and whether the line names it: all but the
// holder's line do. Any other outcome hands out nothing, a second put with
// the same request included; the texts go with the request.
TEST_F(NuvodolsCopy, APutHandsOutTheFileInItsWay)
{
    ASSERT_EQ(putText("A/K", "one").rc, NUVO_DOLS_RC_OK);
    const Bytes data = readFile(store.data());
    // In lineNamesFile, 1 means that the line contains the file's name, 0 that a file is handed
    // out but the line does not name it, and -1 that nothing is handed out. The loop also uses it
    // to choose how the obstacle is made.
    struct Row {
        const char* what;
        const char* ext;  // the file made, none for null
        Bytes content;
        nuvo_dols_rc rc;
        int lineNamesFile;
        std::string line;  // %s: the file's name; the holder's line begins so
    } rows[] = {
        {"held", "LCK", Bytes(), NUVO_DOLS_RC_CONCURRENT_UPDATE, 0,
         "Update of the secure storage is locked for update by user \""},
        {"10 bytes", "LCK", Bytes(10, 'L'), NUVO_DOLS_RC_FILE_CORRUPTION, 1,
         "Lockfile at \"%s\" has unexpected length 10 instead of 70"},
        {"data backup", "DA_", bytesOf("b"), NUVO_DOLS_RC_FILE_CORRUPTION, 1,
         "The data file backup at location \"%s\" exists."},
        {"key backup", "KE_", bytesOf("b"), NUVO_DOLS_RC_FILE_CORRUPTION, 1,
         "The key file backup at location \"%s\" exists."},
        {"damaged data file", nullptr, Bytes(), NUVO_DOLS_RC_FILE_CORRUPTION, -1, ""},
        {"stored", nullptr, Bytes(), NUVO_DOLS_RC_OK, -1, ""},
    };
    for (const Row& r : rows) {
        const std::string path = r.ext != nullptr ? store.file(r.ext) : "";
        // Without an extension, a failing row stands for the damaged data file. The value 0 calls
        // for a real lock made by the store, since a hand-written one of the wrong length would
        // give a different error.
        if (r.ext == nullptr && r.rc != NUVO_DOLS_RC_OK)
            writeFile(store.data(), bytesOf("junk"));
        else if (r.lineNamesFile == 0)
            ASSERT_EQ(nuvodols_lockSet(), NUVO_DOLS_RC_OK) << r.what;
        else if (r.ext != nullptr)
            writeFile(path, r.content);
        const PutResult p = putText("A/K", "two");
        EXPECT_EQ(p.rc, r.rc) << r.what;
        EXPECT_EQ(p.lineNamesFile, r.lineNamesFile) << r.what;
        if (r.lineNamesFile >= 0) {
            // The directory is known only at run time, so the placeholder is replaced here. The
            // comparison then covers the length of the expected line, because the holder's line
            // goes on with details that vary.
            std::string line = r.line;
            const size_t at = line.find("%s");
            if (at != std::string::npos)
                line.replace(at, 2, path);
            EXPECT_EQ(p.obstacleLine.substr(0, line.size()), line) << r.what;
            EXPECT_EQ(p.obstacleLine, p.text) << r.what;
            EXPECT_EQ(p.obstacleFile, path) << r.what;
        } else {
            EXPECT_EQ(p.obstacleLine, "") << r.what;
        }
        // The obstacle must go and the data file must be put back before the next row, otherwise
        // the old obstacle would decide its result.
        if (r.ext != nullptr)
            std::remove(path.c_str());
        writeFile(store.data(), data);
    }
    // One request serves two puts. The first runs into a backup file and fills the obstacle
    // outputs; the second succeeds and must reset them, or the caller would see a file that is no
    // longer in the way.
    TOVI_NUvoDOLsPutRecordAPI* api = TOVI_NUvoDOLsPutRecordAPIGet();
    api->in_pKey = "A/K";
    api->in_pValue = "three";
    api->in_storePlaintext = 1;
    writeFile(store.file("DA_"), bytesOf("b"));
    TOVI_NUvoDOLsPutRecord(api);
    EXPECT_EQ(putResult(api).lineNamesFile, 1);
    std::remove(store.file("DA_").c_str());
    // The processing info is the caller's to free before a request is used again.
    nuvodols_ProcessingInfoFree(api->out_pProcessingInfo);
    TOVI_NUvoDOLsPutRecord(api);
    const PutResult again = putResult(api);
    EXPECT_EQ(again.rc, NUVO_DOLS_RC_OK);
    EXPECT_EQ(again.lineNamesFile, -1);
    TOVI_NUvoDOLsPutRecordAPIRelease(api);
    EXPECT_EQ(get("A/K").value, bytesOf("three"));
}

TEST_F(NuvodolsCopy, ForgetLockRemovalLeavesTheLockBehind)
{
    TOVI_NUvoDOLsPutRecordAPI* api = TOVI_NUvoDOLsPutRecordAPIGet();
    api->in_pKey = "A/K";
    api->in_pValue = "v";
    api->in_storePlaintext = 1;
    api->internalOpaque->in_forgetLockRemoval = 1;
    TOVI_NUvoDOLsPutRecord(api);
    // The put reports success although its lock stays. The rc is read before the release, as the
    // processing info belongs to the request.
    EXPECT_EQ(api->out_pProcessingInfo->rc, NUVO_DOLS_RC_OK);
    TOVI_NUvoDOLsPutRecordAPIRelease(api);
    EXPECT_TRUE(exists(store.lock()));
}

TEST_F(NuvodolsCopy, BackupFileBlocksPut)
{
    // An empty backup is enough: its existence counts, not its content. The put must stop before
    // it creates a data file and must take its own lock away again.
    writeFile(store.file("DA_"), Bytes());
    const PutResult p = putText("A/K", "v");
    EXPECT_EQ(p.rc, NUVO_DOLS_RC_FILE_CORRUPTION);
    EXPECT_FALSE(exists(store.data()));
    EXPECT_FALSE(exists(store.lock()));
}

TEST_F(NuvodolsCopy, TamperedRecordFailsItsChecksum)
{
    ASSERT_EQ(putText("A/K", "value").rc, NUVO_DOLS_RC_OK);
    const Bytes good = readFile(store.data());
    // One position for each part of the record: key, time stamp, user, host, both form flags, the
    // zero bytes, the checksum itself, and the first and last byte of the five-byte value. The
    // deletion flag at 144 is left out, because its change is legitimate.
    const size_t positions[] = {30, 90, 100, 130, 145, 146, 150, 160, 176, 180};
    for (size_t at : positions) {
        Bytes bad = good;
        // Flips a single bit in a fresh copy, so that each position is tried alone.
        bad[at] ^= 0x01;
        writeFile(store.data(), bad);
        const GetResult g = get("A/K");
        if (at < 88) {
            // A changed key field names another record: the wanted one is gone.
            EXPECT_EQ(g.rc, NUVO_DOLS_RC_RECORD_NOT_FOUND) << at;
        } else {
            EXPECT_EQ(g.rc, NUVO_DOLS_RC_FILE_CORRUPTION) << at;
            EXPECT_EQ(g.text, "Checksum over data header and payload incorrect") << at;
        }
    }
}

TEST_F(NuvodolsCopy, CorruptFileIsReadFiveTimes)
{
    ASSERT_EQ(putText("A/K", "value").rc, NUVO_DOLS_RC_OK);
    Bytes bad = readFile(store.data());
    // The last byte of the value: 176 + 4.
    bad[180] ^= 1;
    writeFile(store.data(), bad);
    const auto start = std::chrono::steady_clock::now();
    // With false as second argument the text keeps the lines about waiting, which the exact
    // comparison below needs. Calls with the default get the checksum line alone.
    const GetResult g = get("A/K", false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(g.rc, NUVO_DOLS_RC_FILE_CORRUPTION);
    // Five reads have four waits between them, and 4 x 600 ms is 2.4 s.
    EXPECT_GE(seconds, 2.4);
    // The text is chained with the newest line first, so the wait cycles count down from 4 to 1
    // and the first failure stands last.
    EXPECT_EQ(g.text,
              "Checksum over data header and payload incorrect <-- Waiting cycle number 4 for 600ms, then retrying "
              "<-- Checksum over data header and payload incorrect <-- Waiting cycle number 3 for 600ms, then "
              "retrying <-- Checksum over data header and payload incorrect <-- Waiting cycle number 2 for 600ms, "
              "then retrying <-- Checksum over data header and payload incorrect <-- Waiting cycle number 1 for "
              "600ms, then retrying <-- Checksum over data header and payload incorrect");
}

TEST_F(NuvodolsCopy, HostileEncryptedPayloadsAreRejected)
{
    ASSERT_EQ(putText("A/K", "v").rc, NUVO_DOLS_RC_OK);
    const Bytes plain = readFile(store.data());
    // An empty payload and a full block of arbitrary bytes both count as the wrong key. A length
    // of 100 cannot come from whole blocks of 128, so it is corruption whatever the key is.
    struct Row {
        const char* name;
        size_t payload;
        nuvo_dols_rc rc;
    } rows[] = {
        {"empty", 0, NUVO_DOLS_RC_INCORRECT_KEY},
        {"not a block multiple", 100, NUVO_DOLS_RC_FILE_CORRUPTION},
        {"random block", 128, NUVO_DOLS_RC_INCORRECT_KEY},
    };
    for (const Row& r : rows) {
        // Reuses the header of a real record, then adjusts length, form flag and checksum. Without
        // that the record would already fail its outer checks and the payload would never be
        // looked at.
        Bytes rec(plain.begin(), plain.begin() + 176);
        for (size_t i = 0; i < r.payload; ++i)
            rec.push_back(static_cast<unsigned char>(i * 37));
        const uint32_t len = static_cast<uint32_t>(rec.size());
        rec[12] = static_cast<unsigned char>(len >> 24);
        rec[13] = static_cast<unsigned char>(len >> 16);
        rec[14] = static_cast<unsigned char>(len >> 8);
        rec[15] = static_cast<unsigned char>(len);
        rec[145] = 0;  // encrypted
        // The checksum has to be computed last, after the length and the flag have their final
        // values.
        const Bytes mac = recordHmac(rec);
        std::copy(mac.begin(), mac.end(), rec.begin() + 156);
        writeFile(store.data(), rec);
        EXPECT_EQ(get("A/K").rc, r.rc) << r.name;
    }
}

// Every allocation of a put and a get fails in turn: a call reports -9 only
// when its own work failed for it (a trace line without memory is dropped),
// and a put reports success exactly when its value was stored.
TEST_F(NuvodolsCopy, EveryFailedAllocationLeavesTheCallsOwnResult)
{
    ASSERT_EQ(putText("A/K", "first").rc, NUVO_DOLS_RC_OK);
    const std::string lowMemory =
        "A low-memory situation has occurred, therefore no call-specific error text is available; information about "
        "the incident are recorded in the developer trace";
    // The value the store must currently return; it moves on only when a put has really stored
    // something.
    std::string current = "first";
    int stored = 0, refused = 0;
    bool putDone = false, getDone = false;
    // Round k lets the k-th system allocation of each call fail. The loop ends once both calls
    // finish with fewer than k allocations, so every point of failure has been tried; the bound of
    // 1000 stops a sweep that never gets there.
    for (int k = 1; !putDone || !getDone; ++k) {
        ASSERT_LT(k, 1000);
        const Bytes before = readFile(store.data());
        const std::string value = "v" + std::to_string(k);
        // The request is made before the failure is armed, so the countdown covers the put alone.
        // The inner block ends it before the checks, which allocate too.
        TOVI_NUvoDOLsPutRecordAPI* putApi = TOVI_NUvoDOLsPutRecordAPIGet();
        putApi->in_pKey = "A/K";
        putApi->in_pValue = value.c_str();
        {
            FailingSystemAllocation fail(k);
            TOVI_NUvoDOLsPutRecord(putApi);
        }
        // A countdown still above zero means that the call ended before its k-th allocation, so
        // nothing failed in it.
        putDone = FailingSystemAllocation::countdown() > 0;
        const NUvoProcessingInfo* info = putApi->out_pProcessingInfo;
        // Copied because the info goes with the request, while the rc is needed after the release.
        const nuvo_dols_rc putRc = info->rc;
        if (putRc != NUVO_DOLS_RC_OK) {
            EXPECT_EQ(putRc, NUVO_DOLS_RC_LOW_MEMORY) << "k " << k;
            EXPECT_STREQ(info->pErrorText, lowMemory.c_str()) << "k " << k;
        } else if (info->pErrorText != nullptr) {
            // Only the record of the result could not be had.
            EXPECT_STREQ(info->pErrorText, lowMemory.c_str()) << "k " << k;
        }
        TOVI_NUvoDOLsPutRecordAPIRelease(putApi);
        EXPECT_EQ(nuvodols_checkMemoryState(), 0) << "k " << k;
        EXPECT_FALSE(exists(store.lock())) << "k " << k;
        // The request leaves the plaintext setting at its default, so a short value is stored
        // encrypted: 176 bytes of header plus one block of 128. Any other growth would be a record
        // written in part.
        const Bytes after = readFile(store.data());
        // Nothing or one whole record was appended.
        EXPECT_TRUE(after.size() == before.size() || after.size() == before.size() + 176 + 128) << "k " << k;
        const GetResult now = get("A/K");
        ASSERT_EQ(now.rc, NUVO_DOLS_RC_OK) << "k " << k;
        const bool written = now.value == bytesOf(value);
        // Holds in both directions: no success without the value stored, and no error reported for
        // a value that did get stored.
        EXPECT_EQ(written, putRc == NUVO_DOLS_RC_OK) << "k " << k;
        if (written) {
            current = value;
        } else {
            // A refused put must leave the previous record readable, so the old one may not be
            // marked deleted unless the new one is in place.
            EXPECT_EQ(now.value, bytesOf(current)) << "k " << k;
        }
        ++(written ? stored : refused);

        TOVI_NUvoDOLsGetRecordAPI* getApi = TOVI_NUvoDOLsGetRecordAPIGet();
        getApi->in_pKey = "A/K";
        {
            // The get goes through the same sweep with the same k, independently of how the put
            // ended.
            FailingSystemAllocation fail(k);
            TOVI_NUvoDOLsGetRecord(getApi);
        }
        getDone = FailingSystemAllocation::countdown() > 0;
        if (getApi->out_pProcessingInfo->rc != NUVO_DOLS_RC_OK) {
            EXPECT_EQ(getApi->out_pProcessingInfo->rc, NUVO_DOLS_RC_LOW_MEMORY) << "k " << k;
            EXPECT_STREQ(getApi->out_pProcessingInfo->pErrorText, lowMemory.c_str()) << "k " << k;
        } else {
            ASSERT_NE(getApi->out_pValue, nullptr) << "k " << k;
            EXPECT_EQ(getApi->out_pValue, current) << "k " << k;
        }
        TOVI_NUvoDOLsGetRecordAPIRelease(getApi);
        EXPECT_EQ(nuvodols_checkMemoryState(), 0) << "k " << k;
    }
    // Both outcomes were met: the sweep reached the store's own allocations.
    EXPECT_GT(stored, 0);
    EXPECT_GT(refused, 0);
}

// The exit frame when memory runs short: a call whose own work ran out of
// memory ends in -9; one whose record alone cannot be had keeps its result.
// Static records are never freed.
TEST_F(NuvodolsCopy, ExitWithoutMemoryKeepsTheResultOfTheWork)
{
    const std::string lowMemory =
        "A low-memory situation has occurred, therefore no call-specific error text is available; information about "
        "the incident are recorded in the developer trace";
    // The rows pair a result with the point at which memory fails. Static texts replace collected
    // ones, and a store allocation that failed earlier turns even success into the low-memory
    // code. The last row uses 7, a code that is shown as low memory when its record cannot be
    // allocated.
    struct Row {
        nuvo_dols_rc rc;
        bool workRanOut;  // a store allocation failed before the exit
        bool errorText;   // the call collected an error text
        int failing;      // the allocation of the exit that fails, from 1; 0: none
        nuvo_dols_rc shown;
        bool staticText;
    } rows[] = {
        {NUVO_DOLS_RC_OK, false, false, 0, NUVO_DOLS_RC_OK, false},
        {NUVO_DOLS_RC_OK, false, false, 1, NUVO_DOLS_RC_OK, true},
        {NUVO_DOLS_RC_OK, false, true, 2, NUVO_DOLS_RC_OK, true},      // the copy of the text
        {NUVO_DOLS_RC_RECORD_NOT_FOUND, false, true, 1, NUVO_DOLS_RC_RECORD_NOT_FOUND, true},
        {NUVO_DOLS_RC_CONCURRENT_UPDATE, false, true, 2, NUVO_DOLS_RC_CONCURRENT_UPDATE, true},
        {NUVO_DOLS_RC_FILE_CORRUPTION, false, false, 1, NUVO_DOLS_RC_FILE_CORRUPTION, true},
        {NUVO_DOLS_RC_LOW_MEMORY, true, false, 0, NUVO_DOLS_RC_LOW_MEMORY, true},
        {NUVO_DOLS_RC_OK, true, false, 0, NUVO_DOLS_RC_LOW_MEMORY, true},
        {NUVO_DOLS_RC_FILE_CORRUPTION, true, true, 0, NUVO_DOLS_RC_LOW_MEMORY, true},
        {static_cast<nuvo_dols_rc>(7), false, false, 1, NUVO_DOLS_RC_LOW_MEMORY, true},
    };
    for (const Row& r : rows) {
        // The mark of a failed store allocation outlives the call that met it, so each row has to
        // clear what the row before left.
        nuvodols_clearMemoryFlags();
        // A trace line at error level is what the exit later hands out as the error text.
        if (r.errorText)
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "what went wrong");
        if (r.workRanOut) {
            // No system can supply the largest size_t value, so the allocation is sure to fail and
            // leaves the mark that the exit looks at.
            EXPECT_EQ(nuvodols_alloc(0, static_cast<size_tR>(-1), 0, "f", 1), nullptr);
        }
        NUvoProcessingInfo* info = nullptr;
        // With failing 1 the countdown is 1, the first block; with failing 2 it is 3, the first
        // system allocation of the second block, which holds the copy of the text.
        if (r.failing == 0) {
            nuvodols_APIFunctionExit("F", r.rc, &info);
        } else {
            // Two system allocations per block while the check is on.
            FailingSystemAllocation fail(2 * r.failing - 1);
            nuvodols_APIFunctionExit("F", r.rc, &info);
        }
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->rc, r.shown) << r.rc << " " << r.failing;
        // Copied before the info is freed; a null text is compared as an empty one.
        const std::string text = info->pErrorText ? info->pErrorText : "";
        EXPECT_EQ(text, r.staticText ? lowMemory : r.errorText ? "what went wrong" : "") << r.rc << " " << r.failing;
        nuvodols_ProcessingInfoFree(info);
        EXPECT_EQ(nuvodols_checkMemoryState(), 0) << r.rc << " " << r.failing;
        // The exit must also use up the collected text, or the next row would start with it.
        EXPECT_EQ(nuvodols_errorText(), nullptr);
    }
}

TEST_F(NuvodolsCopy, DecryptedLengthAboveTheLimitIsCorruption)
{
    ASSERT_EQ(putText("A/K", "v").rc, NUVO_DOLS_RC_OK);
    Bytes rec = readFile(store.data());
    // Keeps the header and drops the stored value.
    rec.resize(176);
    // A well-formed encrypted payload whose stated value length is one above
    // the limit; only a hand-made file holds it.
    const uint32_t length = 32769;
    // The payload must really hold that length: 32 + 32769 is 32801, which needs 257 blocks of
    // 128, or 32896 bytes. That still fits the 16-bit length the cipher takes.
    Bytes payload(257 * 128, 0x33);
    payload[8] = static_cast<unsigned char>(length >> 24);
    payload[9] = static_cast<unsigned char>(length >> 16);
    payload[10] = static_cast<unsigned char>(length >> 8);
    payload[11] = static_cast<unsigned char>(length);
    haSHA1Context sha;
    haSHA1Reset(&sha);
    haSHA1Input(&sha, payload.data(), 12);
    haSHA1Input(&sha, payload.data() + 32, static_cast<unsigned>(payload.size() - 32));
    // Writes the sum into bytes 12 to 31, which the two inputs above left out. This has to happen
    // before the encryption, since the sum lies inside the encrypted part.
    haSHA1Result(&sha, payload.data() + 12);
    NUvoPEncrypt(nuvo_null_block, 24, payload.data(), static_cast<uint16_t>(payload.size()), nullptr);
    rec.insert(rec.end(), payload.begin(), payload.end());
    const uint32_t total = static_cast<uint32_t>(rec.size());
    rec[12] = static_cast<unsigned char>(total >> 24);
    rec[13] = static_cast<unsigned char>(total >> 16);
    rec[14] = static_cast<unsigned char>(total >> 8);
    rec[15] = static_cast<unsigned char>(total);
    rec[145] = 0;
    // Computed over the finished header and payload, so that the outer checksum holds and the get
    // reaches the length check.
    const Bytes mac = recordHmac(rec);
    std::copy(mac.begin(), mac.end(), rec.begin() + 156);
    writeFile(store.data(), rec);
    const GetResult g = get("A/K");
    EXPECT_EQ(g.rc, NUVO_DOLS_RC_FILE_CORRUPTION);
    // All checksums fit, so the length itself must be tested against the limit before it is used:
    // 32768 is the largest allowed, 32769 the first refused.
    EXPECT_EQ(g.text, "Read data length 32769 is bigger than the expected maximum value");
}

// Callers may release without a test for null; each of the three functions has to return without
// touching anything.
TEST_F(NuvodolsCopy, NullReleasesAreIgnored)
{
    TOVI_NUvoDOLsGetRecordAPIRelease(nullptr);
    TOVI_NUvoDOLsPutRecordAPIRelease(nullptr);
    nuvodols_ProcessingInfoFree(nullptr);
}

}  // namespace
