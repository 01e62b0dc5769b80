// Helpers of the record store tests: a private store directory per test, the
// store's trace lines, whole files as bytes, a failing system allocation, put
// and get of one record, the store's listing, records appended in bulk, and a
// record's HMAC computed from its bytes. The names in a directory and link
// refused come from tests/support.
#ifndef TESTS_INTERFACES_SECURESTORE_IMPL_STORE_TESTUTIL_H
#define TESTS_INTERFACES_SECURESTORE_IMPL_STORE_TESTUTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/SecureStore/impl/nuvodols_copy.h"
#include "Interfaces/SecureStore/impl/nuvodols_files.h"
#include "Interfaces/SecureStore/impl/nuvodols_keys.h"
#include "Interfaces/SecureStore/impl/nuvodols_ops.h"
#include "Interfaces/SecureStore/impl/nuvodols_memory.h"
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"
#include "kernel/krn/ha/haxxhmac.h"
#include "kernel/krn/nuvo/nuvocipher.h"
#include "support/temp_profile.h"
#include "support/test_seams.h"

namespace storetest {

typedef std::vector<unsigned char> Bytes;

inline Bytes readFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& name, const Bytes& content)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

inline bool exists(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

// Fails the k-th system allocation of the store while it lives.
struct FailingSystemAllocation {
    explicit FailingSystemAllocation(int k)
    {
        countdown() = k;
        nuvodols_systemAllocation = &FailingSystemAllocation::allocate;
    }
    ~FailingSystemAllocation() { nuvodols_systemAllocation = &malloc; }
    static int& countdown()
    {
        static int n = 0;
        return n;
    }
    static void* allocate(size_t n) { return --countdown() == 0 ? nullptr : malloc(n); }
};

// Appends `count` plain records to a data file, as puts write them: the keys
// <keyPrefix>0, <keyPrefix>1, ..., each with `value`.
inline void appendRecords(const std::string& dataFile, int count, const std::string& keyPrefix, const char* value)
{
    FILE* f = fopen(dataFile.c_str(), "ab");
    ASSERT_NE(f, nullptr) << dataFile;
    for (int i = 0; i < count; ++i) {
        nuvodolsDataHeader header;
        memset(&header, 0, sizeof header);
        nuvodols_recordKeyField(header.recordIdentifierA7, (keyPrefix + std::to_string(i)).c_str());
        nuvodols_getEnvironmentInfo(&header.environmentInfo);
        header.isStoredAsPlaintext = 1;
        ASSERT_EQ(nuvodols_appendRecord(f, &header, reinterpret_cast<const QOR_RAW*>(value), strlen(value), "fill"),
                  NUVO_DOLS_RC_OK);
    }
    ASSERT_EQ(fclose(f), 0);
}

inline Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Whether `dir` takes hard links, asked by linking a file of its own there.
inline bool takesLinks(const std::string& dir)
{
    const LinkRefused real(0);
    const std::string from = dir + "/links.from", to = dir + "/links.to";
    writeFile(from, Bytes(1, 'x'));
    const bool taken = link(from.c_str(), to.c_str()) == 0;
    unlink(to.c_str());
    unlink(from.c_str());
    return taken;
}

// The folder the store tests make their folders in: the first of /tmp and
// the build tree that takes hard links (and keeps modes), asked once; a test
// that needs a folder without them has the link seam say so.
inline const std::string& linkingBase()
{
    static const std::string base = [] {
        for (const char* dir : {"/tmp", MERVAK_BINARY_DIR}) {
            if (takesLinks(dir))
                return std::string(dir);
        }
        ADD_FAILURE() << "neither /tmp nor " << MERVAK_BINARY_DIR << " takes hard links";
        return std::string("/tmp");
    }();
    return base;
}

// How a store folder answers link: as the run says (a folder taking links,
// or, in the run with MERVAK_TEST_STORE_LINKLESS set, one without), or as a
// test needs it: kLinksTaken, or the refusal of a link-less file system
// (EPERM, EOPNOTSUPP, ENOSYS; support/test_seams.h).
const int kLinksAsTheRunSays = -1;
const int kLinksTaken = 0;

inline int linksOfTheRun()
{
    return getenv("MERVAK_TEST_STORE_LINKLESS") != nullptr ? EPERM : kLinksTaken;
}

// A fresh directory, set as data and key directory of the store "KVX", on a
// file system that answers link as `links` says while it lives; removed with
// everything in it when the test ends.
class StoreDir {
public:
    explicit StoreDir(int links = kLinksAsTheRunSays)
        : links_(links == kLinksAsTheRunSays ? linksOfTheRun() : links)
    {
        std::string templ = linkingBase() + "/storetest.XXXXXX";
        dir_ = mkdtemp(&templ[0]);
        TOVI_NUvoDOLsSetConfiguration("KVX", dir_.c_str(), dir_.c_str());
    }
    ~StoreDir()
    {
        const std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }
    // The refusal link answers here; 0 when it takes links.
    int links() const { return links_.refusal; }
    StoreDir(const StoreDir&) = delete;
    StoreDir& operator=(const StoreDir&) = delete;

    const std::string& dir() const { return dir_; }
    std::string file(const char* ext) const { return dir_ + "/DOLS_KVX." + ext; }
    std::string data() const { return file("DAT"); }
    std::string key() const { return file("KEY"); }
    std::string lock() const { return file("LCK"); }

private:
    struct Links {
        explicit Links(int r) : refusal(r), seam(r) {}
        int refusal;
        LinkRefused seam;
    } links_;
    std::string dir_;
};

// The store's trace lines while it lives; the callback is removed at the end.
class TraceCapture {
public:
    explicit TraceCapture(int maxLevel = 3)
    {
        lines().clear();
        NUvoDOLsSetTraceCallback(&TraceCapture::record, maxLevel);
    }
    ~TraceCapture() { NUvoDOLsSetTraceCallback(nullptr, 0); }

    static std::vector<std::pair<int, std::string> >& lines()
    {
        static std::vector<std::pair<int, std::string> > all;
        return all;
    }

private:
    static void record(int level, const QOR_UC* text) { lines().emplace_back(level, text); }
};

// The error text the running call collected, then emptied as an exit would.
inline std::string takeErrorText()
{
    const QOR_UC* t = nuvodols_errorText();
    std::string s = t ? t : "";
    nuvodols_freeErrorText();
    return s;
}

struct PutResult {
    nuvo_dols_rc rc;
    std::string text;
    // The file in the put's way as the request hands it out; lineNamesFile
    // is -1 when it hands out none.
    std::string obstacleLine;
    std::string obstacleFile;
    int lineNamesFile = -1;
};

// The outcome of the put a request made.
inline PutResult putResult(const TOVI_NUvoDOLsPutRecordAPI* api)
{
    PutResult r;
    r.rc = api->out_pProcessingInfo->rc;
    r.text = api->out_pProcessingInfo->pErrorText ? api->out_pProcessingInfo->pErrorText : "";
    const nuvodolsObstacle& o = api->internalOpaque->out_obstacle;
    if (o.pLine != nullptr) {
        r.obstacleLine = o.pLine;
        r.obstacleFile = o.pFile != nullptr ? o.pFile : "(null)";
        r.lineNamesFile = o.lineNamesFile;
    }
    return r;
}

inline PutResult putText(const char* key, const char* value, bool plain = true)
{
    TOVI_NUvoDOLsPutRecordAPI* api = TOVI_NUvoDOLsPutRecordAPIGet();
    api->in_pKey = key;
    api->in_pValue = value;
    api->in_storePlaintext = plain;
    TOVI_NUvoDOLsPutRecord(api);
    const PutResult r = putResult(api);
    TOVI_NUvoDOLsPutRecordAPIRelease(api);
    return r;
}

struct GetResult {
    nuvo_dols_rc rc;
    std::string text;
    bool binary = false;
    bool plain = false;
    Bytes value;
    nuvodolsKeySource source = NUVODOLS_KEYSOURCE_DEFAULT;
};

// A get; noRepeat spares the waits of a file that stays corrupt.
inline GetResult get(const char* key, bool noRepeat = true)
{
    TOVI_NUvoDOLsGetRecordAPI* api = TOVI_NUvoDOLsGetRecordAPIGet();
    api->in_pKey = key;
    api->internalOpaque->in_noRepeatForCorruptFile = noRepeat;
    TOVI_NUvoDOLsGetRecord(api);
    GetResult r;
    r.rc = api->out_pProcessingInfo->rc;
    r.text = api->out_pProcessingInfo->pErrorText ? api->out_pProcessingInfo->pErrorText : "";
    if (r.rc == NUVO_DOLS_RC_OK) {
        r.binary = api->out_isBinary;
        r.plain = api->out_isStoredAsPlaintext;
        r.value = r.binary ? Bytes(api->out_pValueX, api->out_pValueX + api->out_pValueXLen)
                           : bytesOf(api->out_pValue);
        r.source = api->internalOpaque->out_keySource;
        EXPECT_NE(api->internalOpaque->out_pEnvironmentInfo, nullptr);
    }
    TOVI_NUvoDOLsGetRecordAPIRelease(api);
    return r;
}

// What a listing of the store answers.
struct ListLine {
    std::string key;
    NUvoDOLsListRecordStatus status;
    bool operator==(const ListLine& o) const { return key == o.key && status == o.status; }
};

inline std::ostream& operator<<(std::ostream& os, const ListLine& l)
{
    return os << l.key << ":" << l.status;
}

struct Listing {
    nuvo_dols_rc rc;
    std::string datafile, keyfile;
    size_t active, deleted;
    std::vector<ListLine> lines;
    std::vector<time_t> times;
};

inline Listing list()
{
    NUvoDOLsListRecordsAPI* api = NUvoDOLsListRecordsAPIGet();
    NUvoDOLsListRecords(api);
    Listing l;
    l.rc = api->out_pProcessingInfo->rc;
    l.datafile = api->out_pDatafile ? api->out_pDatafile : "";
    l.keyfile = api->out_pKeyfile ? api->out_pKeyfile : "";
    l.active = api->out_numberActiveRecords;
    l.deleted = api->out_numberDeletedRecords;
    for (size_t i = 0; i < l.active; ++i) {
        l.lines.push_back({api->out_pRecords[i].pKey, api->out_pRecords[i].status});
        l.times.push_back(api->out_pRecords[i].lastUpdated);
    }
    NUvoDOLsListRecordsAPIRelease(api);
    return l;
}

// The HMAC of a record from its bytes, under the key setting unwrapped here.
inline Bytes recordHmac(const Bytes& record)
{
    unsigned char key[16];
    memcpy(key, nuvodolsHmacKeyObscured, 16);
    nuvoedv1_encode_default_v1(key, 16);
    Bytes covered(record.begin() + 24, record.begin() + 156);
    covered.insert(covered.end(), record.begin() + 176, record.end());
    Bytes out(20);
    haHMACAll_SHA1(covered.data(), static_cast<unsigned>(covered.size()), key, 16, out.data());
    return out;
}

}  // namespace storetest

#endif
