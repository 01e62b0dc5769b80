// The category catalog: sharing by name and holder counts over the real
// adapter, and the generic acquisition and release over counting fakes
// (creation failures, names the platform reports differently, threads).
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kub/base/impl/locale/locale_catalog.h"
#include "platform_locales.h"

using namespace kub::impl;

namespace {

// Holders of `name` in a catalog, 0 when it has no entry.
unsigned Holders(CodeHashType* code_map, const char* name)
{
    // The table exists only while it has entries, so the null pointer has to be tested before
    // find. The map is read here without taking its lock word, so call this when no other thread
    // is using the map.
    if (code_map->first == nullptr)
        return 0;
    const kub::basic_string<char> key(name, kub_extern::getKubMallocAllocator());
    const Category_Map::iterator it = code_map->first->find(key);
    return it == code_map->first->end() ? 0 : it->second.second;
}

TEST(CategoryCatalog, SharesOneObjectPerNameAndDestroysWithTheLastRelease)
{
    NEED_PLATFORM_LOCALES();
    // The table belongs to the process, not to this test, so this holds only if whatever ran
    // earlier released each ctype it acquired.
    ASSERT_EQ(nullptr, ctypeHash()->first) << "no table before the first acquisition";
    char buf1[256], buf2[256];
    const char* name1 = kFrench;
    const char* name2 = kFrench;
    // -7 is a start value that none of the expected results equals, so an untouched err would
    // show.
    int err = -7;
    KubLocale_ctype* a = acquireCtype(name1, buf1, nullptr, &err);
    EXPECT_EQ(2, err) << "the adapter's code stays after a creation";
    KubLocale_ctype* b = acquireCtype(name2, buf2, nullptr, &err);
    EXPECT_EQ(0, err) << "no creation the second time";
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    // EXPECT_EQ on char pointers compares addresses, not text: the acquisition may redirect the
    // name pointer it is given, and here it must not.
    EXPECT_EQ(kFrench, name1) << "a plain name is used as it is";
    EXPECT_EQ(2u, Holders(ctypeHash(), kFrench));
    releaseCtype(a);
    EXPECT_EQ(1u, Holders(ctypeHash(), kFrench));
    // Where char is signed, '\xE9' is -23; the mask turns it into the table index 233. Reading
    // through b would touch a destroyed object if the first release had ended it.
    EXPECT_TRUE(KubLocale_ctype_table(b)['\xE9' & 0xFF] & _ISalpha) << "still alive for the other holder";
    releaseCtype(b);
    EXPECT_EQ(nullptr, ctypeHash()->first) << "the last entry took the table with it";
}

TEST(CategoryCatalog, EmptyNameIsTheDefaultAndSharesTheEntryOfC)
{
    // The empty name is resolved from LC_ALL, then the category's own variable, then LANG. None of
    // the three may name a locale, or the default would not be C.
    EnvScope env;
    env.set("LC_ALL", nullptr);
    env.set("LC_NUMERIC", nullptr);
    env.set("LANG", nullptr);
    char buf[256];
    const char* empty = "";
    const char* c = "C";
    int err = 0;
    KubLocale_numeric* a = acquireNumeric(empty, buf, nullptr, &err);
    KubLocale_numeric* b = acquireNumeric(c, buf, nullptr, &err);
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("C", empty);
    EXPECT_EQ(a, b);
    // The count is 2 because entries are keyed by the resolved name, not by the text the caller
    // passed.
    EXPECT_EQ(2u, Holders(numericHash(), "C"));
    releaseNumeric(a);
    releaseNumeric(b);
    EXPECT_EQ(nullptr, numericHash()->first);
}

TEST(CategoryCatalog, CompositeNames)
{
    char buf[256];
    // Each category takes its own part of a composite name. The numeric one takes "C", so the
    // parts a and c, which name no usable locale here, do no harm.
    const char* composite = "LC_CTYPE=a;LC_NUMERIC=C;LC_MESSAGES=c";
    int err = -7;
    KubLocale_numeric* n = acquireNumeric(composite, buf, nullptr, &err);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(buf, composite) << "the name used lies in buf";
    EXPECT_STREQ("C", composite);
    EXPECT_EQ(1u, Holders(numericHash(), "C"));
    releaseNumeric(n);

    const char* unknown_part = "LC_CTYPE=a;LC_NUMERIC=b;LC_MESSAGES=c";
    EXPECT_EQ(nullptr, acquireNumeric(unknown_part, buf, nullptr, &err));
    EXPECT_EQ(2, err);
    // The name pointer is redirected to the extracted part even though the creation failed.
    EXPECT_STREQ("b", unknown_part);
    EXPECT_EQ(nullptr, numericHash()->first) << "a failed creation leaves no table";

    const char* lacking = "LC_CTYPE=a;LC_MESSAGES=c";
    err = -7;
    // There is no LC_MONETARY part, so no creation is tried and err goes from -7 to 0. A null
    // result alone does not tell this from a failed creation, which gives 2 above.
    EXPECT_EQ(nullptr, acquireMonetary(lacking, buf, nullptr, &err));
    EXPECT_EQ(0, err);
    EXPECT_EQ(nullptr, monetaryHash()->first);
}

TEST(CategoryCatalog, CodecvtOnlyForC)
{
    char buf[256];
    const char* fr = "fr_FR";
    int err = 0;
    EXPECT_EQ(nullptr, acquireCodecvt(fr, buf, nullptr, &err));
    EXPECT_EQ(3, err);
    EXPECT_EQ(nullptr, codecvtHash()->first);
    const char* composite = "LC_NUMERIC=x;LC_CTYPE=C";
    KubLocale_codecvt* c = acquireCodecvt(composite, buf, nullptr, &err);
    // The object for C is the marker address 1, which must not be dereferenced. It is counted like
    // a real object and so needs its release.
    EXPECT_EQ(reinterpret_cast<KubLocale_codecvt*>(1), c) << "named by the ctype part";
    EXPECT_EQ(1u, Holders(codecvtHash(), "C"));
    releaseCodecvt(c);
    EXPECT_EQ(nullptr, codecvtHash()->first);
}

// A release is given just the object and asks it for its name. Here p answers "C", the key under
// which q is held, so a lookup by name alone would drop q's entry and leave p's behind. The object
// itself has to be compared too.
TEST(CategoryCatalog, ReleaseReachesTheObjectAcquiredUnderAnotherReportedName)
{
    // "POSIX" makes its own object, which the platform names "C".
    char buf[256];
    const char* posix = "POSIX";
    const char* c = "C";
    int err = 0;
    KubLocale_time* p = acquireTime(posix, buf, nullptr, &err);
    KubLocale_time* q = acquireTime(c, buf, nullptr, &err);
    ASSERT_NE(nullptr, p);
    ASSERT_NE(nullptr, q);
    ASSERT_NE(p, q);
    ASSERT_STREQ("C", KubLocale_time_name(p, nullptr));
    releaseTime(p);
    EXPECT_EQ(0u, Holders(timeHash(), "POSIX"));
    EXPECT_EQ(1u, Holders(timeHash(), "C")) << "the entry of C is not touched";
    releaseTime(q);
    EXPECT_EQ(nullptr, timeHash()->first);
}

TEST(CategoryCatalog, ReleaseOfNothingKnownDoesNothing)
{
    releaseCollate(nullptr);
    int err = 0;
    // Created directly, not through the catalog, so this test owns it. It must outlive both
    // releases that are handed it, and the destroy call at the end would be a second one if either
    // had destroyed it.
    KubLocale_collate* loose = KubLocale_collate_create("POSIX", nullptr, &err);
    releaseCollate(loose);  // the category has no table
    EXPECT_EQ(nullptr, collateHash()->first);
    char buf[256];
    const char* c = "C";
    KubLocale_collate* held = acquireCollate(c, buf, nullptr, &err);
    releaseCollate(loose);  // no entry holds this object
    EXPECT_EQ(1u, Holders(collateHash(), "C"));
    releaseCollate(held);
    KubLocale_collate_destroy(loose);
}

// Fakes counting creations and destructions; an object reports the name
// stored in it.
std::atomic<int> g_created{0};
std::atomic<int> g_destroyed{0};

// The names are copied in unchecked, so a test name may have at most 31 characters.
struct FakeObject {
    char reported[32];
};

// Hands the name back unchanged, so the fakes know no composite names and leave buf alone.
const char* FakeExtract(const char* name, char*, KubLocale_name_hint*, int*) { return name; }
const char* FakeDefault(char*) { return ""; }
// Sets err to 2 on success as well as on failure, which lets a test see that the creator's code is
// passed through. "bad" returns before the counter is raised.
void* FakeCreate(const char* name, KubLocale_name_hint*, int* err)
{
    *err = 2;
    if (strcmp(name, "bad") == 0)
        return nullptr;
    FakeObject* o = new FakeObject;
    // "alias" is reported under another name, as "POSIX" is reported as "C".
    strcpy(o->reported, strcmp(name, "alias") == 0 ? "x" : name);
    ++g_created;
    return o;
}
// The returned pointer lies inside the object, so it is valid only until FakeDestroy.
const char* FakeName(const void* obj, char*) { return static_cast<const FakeObject*>(obj)->reported; }
void FakeDestroy(void* obj)
{
    ++g_destroyed;
    delete static_cast<FakeObject*>(obj);
}

// Takes the name by value, so a redirected name does not reach the caller. The test of the empty
// name therefore calls acquireCategory itself.
void* Acquire(CodeHashType* map, const char* name, int* err)
{
    char buf[256];
    return acquireCategory(name, buf, nullptr, FakeExtract, FakeCreate, FakeDefault, map, err);
}
void Release(CodeHashType* map, void* obj) { releaseCategory(obj, FakeDestroy, FakeName, map); }

TEST(CategoryCatalog, GenericAcquireAndRelease)
{
    // A local map keeps the fake objects out of the process-wide tables used by the tests above.
    CodeHashType map;
    g_created = g_destroyed = 0;
    int err = -7;
    char buf[256];
    const char* empty = "";
    void* c = acquireCategory(empty, buf, nullptr, FakeExtract, FakeCreate, FakeDefault, &map, &err);
    EXPECT_STREQ("C", empty) << "an empty default becomes C";
    EXPECT_EQ(2, err) << "the creator's code stays";

    EXPECT_EQ(nullptr, Acquire(&map, "bad", &err));
    EXPECT_EQ(2, err);
    EXPECT_EQ(0u, Holders(&map, "bad"));

    void* x = Acquire(&map, "x", &err);
    void* alias = Acquire(&map, "alias", &err);
    // Three creations: C, x and alias. Although alias reports itself as "x", it is looked up under
    // the requested name and gets an entry of its own.
    EXPECT_EQ(3, g_created.load());
    Release(&map, alias);  // reported as "x", yet its own entry goes
    EXPECT_EQ(0u, Holders(&map, "alias"));
    EXPECT_EQ(1u, Holders(&map, "x"));
    EXPECT_EQ(1, g_destroyed.load());
    Release(&map, x);
    Release(&map, c);
    EXPECT_EQ(3, g_destroyed.load());
    EXPECT_EQ(nullptr, map.first);
}

// The main thread holds "shared" throughout, so its count stays at 1 or more and it is created
// once. Each "own" entry falls back to no holder every round and is created anew, which makes 1 +
// 4 * 500 = 2001 creations to be matched by destructions.
TEST(CategoryCatalog, ConcurrentHoldersEndWithOneDestructionEach)
{
    CodeHashType map;
    g_created = g_destroyed = 0;
    int err = 0;
    void* held = Acquire(&map, "shared", &err);
    const int threads = 4, rounds = 500;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it; map is captured by
        // reference and has to outlive the threads.
        pool.emplace_back([&map, t] {
            int e = 0;
            const std::string own = "own" + std::to_string(t);
            for (int i = 0; i < rounds; ++i) {
                void* a = Acquire(&map, "shared", &e);
                void* b = Acquire(&map, own.c_str(), &e);
                Release(&map, b);
                Release(&map, a);
            }
        });
    }
    // Joining comes before the checks, since Holders and the reads of map below take no lock.
    for (std::thread& th : pool)
        th.join();
    EXPECT_EQ(1u, Holders(&map, "shared"));
    Release(&map, held);
    EXPECT_EQ(nullptr, map.first);
    EXPECT_EQ(g_created.load(), g_destroyed.load());
    EXPECT_EQ(0, map.second) << "the lock word is free";
}

}  // namespace
