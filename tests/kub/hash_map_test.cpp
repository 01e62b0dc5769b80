/*
 * Exercises the hash map through allocators that count or refuse requests, so that lookups and
 * memory ownership are checked together. Small key and hash types let the tests place keys in
 * chosen buckets and see which allocator holds a key's text. Many tests keep the map in an inner
 * scope and check the allocators after it closes, because only then must every block be back. The
 * last test works below the map, on the table's own node creation.
 */
#include "kub/hash_map"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kub/new"
#include "kub/string"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"

namespace {

using test_support::CountingAllocator;
using test_support::FailingAllocator;

// Nodes come from a separate small-size allocator, so a test sees where each
// block goes.
class SplitAllocator : public CountingAllocator {
public:
    // Keeps only a reference, so the node allocator has to be declared before this one and outlive
    // it. Bucket arrays are counted here and nodes in small.
    explicit SplitAllocator(CountingAllocator& small) : CountingAllocator("buckets"), small_(small) {}
    kub::allocator& smallSizeAllocator() override { return small_; }

private:
    CountingAllocator& small_;
};

// Hash that is the key itself, for placing keys in chosen buckets.
struct Identity {
    size_t operator()(int k) const { return static_cast<size_t>(k); }
};

typedef kub::hash_map<int, void*> IntMap;
typedef kub::hash_map<int, int, Identity> IdMap;

// A key that keeps its text in the memory of an allocator, like a string.
class TextKey {
public:
    // Every key owns one block and returns it to the allocator it came from, which therefore has
    // to outlive the key.
    TextKey(const char* s, kub::allocator& a) : alloc_(&a), text_(copy(s, a)) {}
    // The map uses this form to copy a key into its own allocator, whatever allocator the caller's
    // key came from.
    TextKey(const TextKey& o, kub::allocator& a) : alloc_(&a), text_(copy(o.text_, a)) {}
    TextKey& operator=(const TextKey&) = delete;
    ~TextKey() { alloc_->deallocate(text_); }
    bool operator==(const TextKey& o) const { return strcmp(text_, o.text_) == 0; }
    const char* text() const { return text_; }
    kub::allocator* alloc() const { return alloc_; }

private:
    // Runs while the key is still being constructed. If allocate throws, the key's destructor does
    // not run, so there is no block to give back.
    static char* copy(const char* s, kub::allocator& a)
    {
        char* p = static_cast<char*>(a.allocate(strlen(s) + 1));
        strcpy(p, s);
        return p;
    }
    kub::allocator* alloc_;
    char* text_;
};

// h = 5 * h + byte, as the locale catalog hashes its names.
struct TextHash {
    size_t operator()(const TextKey& k) const
    {
        uint32_t h = 0;
        // The cast keeps bytes from 0x80 up from being sign-extended. For "ab" the result is 5 *
        // 97 + 98 = 583, and longer texts wrap modulo 2^32.
        for (const char* p = k.text(); *p != '\0'; ++p)
            h = 5 * h + static_cast<unsigned char>(*p);
        return h;
    }
};

typedef kub::hash_map<TextKey, kub::pair<void*, unsigned>, TextHash> TextMap;

TEST(HashMap, EmptyMapHasNoBucketsAndFindsNothing)
{
    CountingAllocator a;
    IntMap m(a);
    EXPECT_EQ(0u, m.bucket_count());
    EXPECT_TRUE(m.find(5) == m.end());
    EXPECT_EQ(0u, m.erase(5));
    EXPECT_TRUE(m.begin() == m.end());
    // Construction, lookup and erasure on an empty map must all manage without memory; the bucket
    // array comes with the first insertion.
    EXPECT_EQ(0u, a.requests());
}

TEST(HashMap, InsertFindEraseAndIndex)
{
    CountingAllocator small("nodes");
    SplitAllocator a(small);
    {
        IntMap m(a);
        int target = 0;
        auto r = m.insert(7, &target);
        EXPECT_TRUE(r.second);
        EXPECT_EQ(53u, m.bucket_count());
        EXPECT_EQ(&target, m.find(7)->second);

        // A duplicate key leaves the stored value alone and returns an iterator to the existing
        // element.
        auto again = m.insert(7, nullptr);
        EXPECT_FALSE(again.second);
        EXPECT_TRUE(again.first == r.first);
        EXPECT_EQ(&target, again.first->second);
        EXPECT_EQ(1u, m.size());

        // Indexing a missing key inserts it with a null value, which is why the size goes up to 2.
        EXPECT_EQ(nullptr, m[8]);
        EXPECT_EQ(2u, m.size());
        m[8] = &target;
        EXPECT_EQ(&target, m.find(8)->second);

        EXPECT_EQ(1u, m.erase(7));
        EXPECT_EQ(0u, m.erase(7));
        EXPECT_TRUE(m.find(7) == m.end());
        EXPECT_EQ(1u, m.size());
        EXPECT_EQ(1u, small.live_blocks());
        // Erasing gives back the node but keeps the bucket array, the one block still held here.
        EXPECT_EQ(1u, a.live_blocks());
    }
    small.expect_all_returned();
    a.expect_all_returned();
}

TEST(HashMap, FiftyFourthKeyGrowsTheTableAndEveryKeyIsStillFound)
{
    CountingAllocator a;
    IntMap m(a);
    std::vector<int> keys;
    // The keys run from -100000 to 319707, so negative ones are hashed too.
    for (int i = 0; i < 54; ++i)
        keys.push_back(i * 7919 - 100000);
    for (int i = 0; i < 53; ++i)
        m.insert(keys[i], &keys[i]);
    // Growth waits until there would be more elements than buckets: 53 keys still fit in 53
    // buckets.
    EXPECT_EQ(53u, m.bucket_count());
    m.insert(keys[53], &keys[53]);
    EXPECT_EQ(97u, m.bucket_count());
    EXPECT_EQ(54u, m.size());
    // Iterates by reference because the address of each vector element is the value stored under
    // it. The vector must not grow after the insertions, or those pointers would dangle.
    for (int& k : keys)
        EXPECT_EQ(&k, m.find(k)->second) << k;
    size_t walked = 0;
    for (IntMap::iterator it = m.begin(); it != m.end(); ++it)
        ++walked;
    EXPECT_EQ(54u, walked);
}

// New nodes go to the head of their chain; growing takes each old chain from
// its head, so nodes sharing a bucket come out reversed.
TEST(HashMap, GrowthReversesNodesThatShareABucket)
{
    CountingAllocator a;
    IdMap m(a);
    const int same = 53 * 97;  // bucket 0 before and after growth
    m.insert(0, 0);
    m.insert(same, 1);
    EXPECT_EQ(same, m.begin()->first);
    // Together with the two keys above this makes 53 elements, the most the first table holds, and
    // none of these keys falls into bucket 0.
    for (int k = 1; k <= 51; ++k)
        m.insert(k, 0);
    EXPECT_EQ(53u, m.bucket_count());
    EXPECT_EQ(same, m.begin()->first);
    // The key is 10281, which lands in bucket 52 of 53 and 96 of 97, so it triggers the growth
    // without disturbing bucket 0. The comma makes the insertion happen before the count is read.
    EXPECT_EQ(97u, (m.insert(-1 + 2 * same, 0), m.bucket_count()));
    IdMap::iterator it = m.begin();
    EXPECT_EQ(0, it->first);
    ++it;
    EXPECT_EQ(same, it->first);
}

TEST(HashMap, KeysAreCopiedWithTheMapsAllocatorAndFreedOnErase)
{
    CountingAllocator caller("caller");
    CountingAllocator a("map");
    {
        TextMap m(a);
        TextKey key("C", caller);
        m.insert(key, kub::pair<void*, unsigned>(nullptr, 1));
        TextMap::iterator it = m.find(key);
        ASSERT_TRUE(it != m.end());
        EXPECT_EQ(&a, it->first.alloc());
        EXPECT_NE(key.text(), it->first.text());
        EXPECT_EQ(1u, it->second.second);
        // The temporary key dies at the end of this statement, so the later lookup succeeds only
        // if the map holds its own copy of the text.
        m.insert(TextKey("de_DE", caller), kub::pair<void*, unsigned>(nullptr, 2));
        EXPECT_EQ(1u, m.erase(key));
        EXPECT_EQ(2u, m.find(TextKey("de_DE", caller))->second.second);
    }
    a.expect_all_returned();
    caller.expect_all_returned();
}

// The locale catalog's map: names to {object, holders}.
struct StringHash {
    size_t operator()(const kub::string& k) const
    {
        uint32_t h = 0;
        for (size_t i = 0; i < k.size(); ++i)
            h = 5 * h + static_cast<unsigned char>(k.data()[i]);
        return h;
    }
};
struct StringEqual {
    bool operator()(const kub::string& a, const kub::string& b) const { return a.compare(b) == 0; }
};
typedef kub::hash_map<kub::string, kub::pair<void*, unsigned>, StringHash, StringEqual> NameMap;

TEST(HashMap, StringKeysLiveInTheMapsAllocator)
{
    CountingAllocator caller("caller");
    CountingAllocator a("map");
    // Has to be too long for the string's inline storage, otherwise the key would take no block
    // and the count of three below would be off.
    const char* long_name = "de_DE.UTF-8@euro+some+modifiers+that+make+it+longer+than+inline";
    {
        NameMap m(a);
        kub::string key(long_name, caller);
        const size_t before = a.live_blocks();
        EXPECT_TRUE(m.insert(key, kub::pair<void*, unsigned>(nullptr, 1)).second);
        NameMap::iterator it = m.find(key);
        ASSERT_TRUE(it != m.end());
        EXPECT_EQ(&a, &it->first.get_allocator());
        EXPECT_STREQ(long_name, it->first.c_str());
        EXPECT_EQ(before + 3, a.live_blocks());  // buckets, node, key text
        EXPECT_EQ(1u, m.erase(key));
        EXPECT_EQ(before + 1, a.live_blocks());
    }
    a.expect_all_returned();
    caller.expect_all_returned();
}

TEST(HashMap, DestroyFreesNodesBucketsAndTheMap)
{
    CountingAllocator a;
    // The map itself sits in a block from the same allocator, so destroy has to run the destructor
    // and then return that block as well.
    TextMap* p = new (a.allocate(sizeof(TextMap))) TextMap(a);
    for (const char* name : {"C", "POSIX", "de_DE.UTF-8"})
        p->insert(TextKey(name, a), kub::pair<void*, unsigned>(nullptr, 1));
    kub::destroy(p, a);
    EXPECT_EQ(nullptr, p);
    a.expect_all_returned();
    // The first call set the pointer to null, and a second call on null must do nothing.
    kub::destroy(p, a);
    EXPECT_EQ(nullptr, p);
}

// The temporary keys use the map's allocator too, so each insertion adds a request for the
// temporary. The sequence is the same on every run, which lets the caller predict the number of a
// later request.
void fillMap(TextMap& m, kub::allocator& a, int fill)
{
    for (int i = 0; i < fill; ++i) {
        char name[16];
        snprintf(name, sizeof name, "loc%d", i);
        m.insert(TextKey(name, a), kub::pair<void*, unsigned>(nullptr, i));
    }
}

// Every allocation of an insertion (buckets when growing, node, key) fails
// once in turn: each raises bad_alloc, the elements stay as they were and
// nothing is lost.
TEST(HashMap, ShortageInAnyInsertionStepLeavesTheElements)
{
    // The probe key lives in a separate allocator so that its text does not shift the request
    // numbers.
    CountingAllocator other("other");
    const TextKey key("new", other);
    // Covers the first insertion, one that needs no growth, and one into a full table.
    for (int fill : {0, 10, 53}) {
        size_t base;
        size_t total;
        {
            CountingAllocator a;
            TextMap m(a);
            fillMap(m, a, fill);
            // A trial run finds how many requests come before the insertion under test. With 10
            // elements that is 1 bucket array, 10 temporaries, 10 nodes and 10 key texts, 31 in
            // all.
            base = a.requests();
            m.insert(key, kub::pair<void*, unsigned>(nullptr, 99));
            total = a.requests() - base;
        }
        // buckets when growing, node, key text
        EXPECT_EQ(fill % 53 == 0 ? 3u : 2u, total) << fill;
        for (size_t k = 1; k <= total; ++k) {
            // Request base + k is the k-th of the insertion itself; for 10 elements, 32 is the
            // node and 33 the key text.
            FailingAllocator a(base + k);
            {
                TextMap m(a);
                fillMap(m, a, fill);
                const size_t buckets = m.bucket_count();
                EXPECT_THROW(m.insert(key, kub::pair<void*, unsigned>(nullptr, 99)), kub::bad_alloc);
                EXPECT_EQ(size_t(fill), m.size());
                EXPECT_TRUE(m.find(key) == m.end());
                size_t walked = 0;
                for (TextMap::iterator it = m.begin(); it != m.end(); ++it)
                    ++walked;
                EXPECT_EQ(size_t(fill), walked);
                // Only the bucket array may have grown.
                EXPECT_GE(m.bucket_count(), buckets);
            }
            EXPECT_EQ(1u, a.failures());
            a.expect_all_returned();
        }
    }
}

TEST(HashMap, NodeShortageRaisesTheLibrarysOutOfMemoryError)
{
    // Refuses every node request from the first on, while the bucket array still comes from the
    // outer allocator and succeeds.
    FailingAllocator nodes(1, FailingAllocator::from_kth_on, "nodes");
    SplitAllocator a(nodes);
    IntMap m(a);
    try {
        m.insert(1, nullptr);
        FAIL() << "no exception";
    } catch (const kub::bad_alloc& e) {
        EXPECT_EQ(1000002, e.error_no());
        EXPECT_STREQ("kub/impl/hashtable", e.file().c_str());
    }
    EXPECT_EQ(0u, m.size());
}

// Node creation by itself: the node is linked in front of the given next
// with the full hash, counted, and built from the nodes' allocator; a
// throwing value constructor gives the block back uncounted.
TEST(Hashtable, CreateNodeLinksCountsAndUnwinds)
{
    CountingAllocator nodes("nodes");
    SplitAllocator a(nodes);
    {
        IntMap::table_type table(a);
        typedef IntMap::table_type::node Node;
        // Wraps a key in the callback that builds the value in the raw node memory, using the
        // allocator handed to it.
        auto make = [](int key) {
            return [key](void* where, kub::allocator& m) { new (where) IntMap::value_type(key, nullptr, m); };
        };
        Node* first = kub::impl::hashtableCreateNode<Node>(table, make(7), nullptr, 0xFFFFFFF0u);
        Node* second = kub::impl::hashtableCreateNode<Node>(table, make(8), first, 12u);
        EXPECT_EQ(2u, table.size());
        EXPECT_EQ(2u, nodes.live_blocks());
        EXPECT_EQ(0u, a.requests()) << "nodes come from the small-size allocator";
        EXPECT_EQ(first, second->next_);
        EXPECT_EQ(12u, second->hash_idx_);
        EXPECT_EQ(0xFFFFFFF0u, first->hash_idx_);
        EXPECT_EQ(8, second->value_.first);

        // Throws a plain int to show that the exception reaches the caller unchanged.
        auto throwing = [](void*, kub::allocator&) { throw 5; };
        EXPECT_THROW(kub::impl::hashtableCreateNode<Node>(table, throwing, nullptr, 1u), int);
        EXPECT_EQ(2u, table.size());
        EXPECT_EQ(2u, nodes.live_blocks());

        table.compatCheck_(table.end());
        // The nodes are linked only to each other and not to any bucket, so they have to be
        // deleted by hand before the table goes.
        table.delete_node_(second);
        table.delete_node_(first);
        EXPECT_EQ(0u, table.size());
    }
    EXPECT_TRUE(nodes.expect_all_returned());
}

}  // namespace
