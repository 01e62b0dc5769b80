/*
 * Picks bucket counts from an ascending table of primes and implements the hash table parts that
 * do not depend on the element type. To grow, a table asks next_hash_size for its new count,
 * relinks its nodes into a fresh bucket vector by their stored hash, and swaps the vectors. Nodes
 * are never copied, so pointers to them stay valid.
 */
#include "kub/hashtable"

#include "kub/new"

namespace kub {

namespace {

const char kHashtableFile[] = "kub/impl/hashtable";
const int kCreateNodeLine = 64;

const size_t kPrimeCount = 28;
const size_t kPrimes[kPrimeCount] = {
    53ul,        97ul,        193ul,       389ul,       769ul,        1543ul,       3079ul,
    6151ul,      12289ul,     24593ul,     49157ul,     98317ul,      196613ul,     393241ul,
    786433ul,    1572869ul,   3145739ul,   6291469ul,   12582917ul,   25165843ul,   50331653ul,
    100663319ul, 201326611ul, 402653189ul, 805306457ul, 1610612741ul, 3221225473ul, 4294967291ul};

// The first prime >= n, or the end of the table.
const size_t* firstNotBelow(size_t n)
{
    // Lower-bound binary search: n = 100 ends at 193, n = 97 at 97 itself.
    const size_t* first = kPrimes;
    size_t count = kPrimeCount;
    while (count > 0) {
        const size_t half = count / 2;
        if (first[half] < n) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

// The hash-size module's start-up touch of both look-ups.
const bool kHashSizesReady = (next_hash_size(0), lower_hash_size(0), true);

}  // namespace

// Beyond the table the result stays at the last prime, which is then below n.
size_t next_hash_size(size_t n)
{
    const size_t* p = firstNotBelow(n);
    return p == kPrimes + kPrimeCount ? kPrimes[kPrimeCount - 1] : *p;
}

// The largest prime strictly below n: 97 gives 53, as does any n up to 53.
size_t lower_hash_size(size_t n)
{
    const size_t* p = firstNotBelow(n);
    return p == kPrimes ? kPrimes[0] : p[-1];
}

namespace impl {

void hashtable_base::resize_(size_t count)
{
    const size_t old_n = buckets_.size();
    if (count <= old_n)
        return;
    const size_t n = next_hash_size(count);
    if (n <= old_n)
        return;
    // Allocated before any node moves, so an exception here leaves the old buckets intact.
    vector<hashtable_node_base*> fresh(buckets_.get_allocator());
    fresh.resize(n, nullptr);
    for (size_t i = 0; i < old_n; ++i) {
        while (hashtable_node_base* first = buckets_[i]) {
            buckets_[i] = first->next_;
            hashtable_node_base*& head = fresh[first->hash_idx_ % n];
            first->next_ = head;
            head = first;
        }
    }
    buckets_.swap(fresh);
}

void* hashtable_base::allocateNode_(size_t bytes)
{
    void* p = p_sba_->allocateNoThrow(bytes);
    if (p == nullptr)
        throw_kub_bad_allocation(kHashtableFile, kCreateNodeLine);
    return p;
}

hashtable_node_base* hashtable_base::firstFrom_(size_t i) const
{
    for (; i < buckets_.size(); ++i) {
        if (buckets_[i] != nullptr)
            return buckets_[i];
    }
    return nullptr;
}

}  // namespace impl
}  // namespace kub
