// Seeded random operation sequences on kub strings and on std::basic_string
// twins: after every step each string holds its twin's text, and a position
// past the end throws in both. A small pool with copies and swaps keeps heap
// blocks shared, so copy on write is exercised all along. Left out on
// purpose: null pointers (kub reads them as empty texts) and the magnitude of
// compare (only its sign is compared).
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/counting_allocator.h"
#include "string_test_util.h"

using namespace string_test;
using test_support::CountingAllocator;

namespace {

// Applies one random edit at a time to a kub string and the same edit to its std::basic_string
// twin, then compares the whole pool. run() drives one_step(), which draws a target, a second
// string, an operation and its arguments from one seeded generator; calls that may throw go
// through both(). A kub string and its twin share an index and must hold equal text between steps.
// When both drawn indexes are equal, a string is its own source.
template <class CharT>
class Differential {
public:
    typedef kub::basic_string<CharT> K;
    typedef std::basic_string<CharT> S;
    static const size_t pool = 3;

    Differential(unsigned seed, kub::allocator& a, kub::allocator& b) : rng_(seed), a_(a), b_(b)
    {
        for (size_t i = 0; i < pool; ++i) {
            // Strings 0 and 1 are on allocator a_ and string 2 is on b_, so assignments, appends
            // and swaps also cross allocators.
            k_[i] = new K(i == 2 ? b_ : a_);
        }
    }
    ~Differential()
    {
        for (size_t i = 0; i < pool; ++i)
            delete k_[i];
    }

    void run(size_t steps)
    {
        for (step_ = 0; step_ < steps; ++step_) {
            one_step();
            // The whole pool is checked, not just the target: a write into a block that is still
            // shared would show up in another string.
            for (size_t i = 0; i < pool; ++i) {
                if (text_of(*k_[i]) != s_[i] || k_[i]->data()[k_[i]->size()] != CharT()) {
                    ADD_FAILURE() << "step " << step_ << " op " << op_ << ": string " << i << " differs";
                    return;
                }
            }
        }
    }

private:
    // The range is closed: pick(2) gives 0, 1 or 2. Callers that pass size - 1 must rule out an
    // empty string first, as 0 - 1 wraps to the largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n)(rng_); }
    // A position, now and then past the end.
    size_t pos(size_t size) { return pick(size + 2); }
    // A count: small, up to the size, or npos.
    size_t count(size_t size)
    {
        // One draw in six gives npos, one goes by the size and one goes up to 80; the other three
        // give 0 to 4, so half the counts are small.
        switch (pick(5)) {
        case 0:
            return K::npos;
        case 1:
            return pick(size + 3);
        case 2:
            return pick(80);
        default:
            return pick(4);
        }
    }
    // Only 'a' to 'z' come out, so a text holds no NUL and a call that takes c_str() sees all of
    // it.
    CharT ch() { return CharT('a' + pick(25)); }
    S text(size_t max)
    {
        S t;
        size_t n = pick(max);
        for (size_t i = 0; i < n; ++i)
            t.push_back(ch());
        return t;
    }

    // Runs the kub and std forms; both must throw out of range, or neither.
    template <class FK, class FS>
    void both(FK fk, FS fs)
    {
        bool kt = false, st = false;
        try {
            fk();
        } catch (const kub::exception& e) {
            e.mark_processed();
            kt = true;
            if (e.error_no() != outofrange_no)
                ADD_FAILURE() << "step " << step_ << " op " << op_ << ": error " << e.error_no();
        }
        try {
            fs();
        } catch (const std::out_of_range&) {
            st = true;
        }
        // When both throw, run() still compares the texts, so a refused kub edit must leave its
        // string as it was, like the std one.
        if (kt != st)
            ADD_FAILURE() << "step " << step_ << " op " << op_ << ": kub threw " << kt << ", std threw " << st;
    }

    void one_step()
    {
        size_t i = pick(pool - 1), j = pick(pool - 1);
        K& k = *k_[i];
        S& s = s_[i];
        K& kj = *k_[j];
        S& sj = s_[j];
        // Self-appends double a string, so a target of more than 400 units is first cut to 100 on
        // both sides.
        if (s.size() > 400) {
            k.erase(100);
            s.erase(100);
        }
        // There are 28 numbers for 26 cases: 26 and 27 both go to default, the searches.
        op_ = pick(27);
        switch (op_) {
        case 0: {
            S t = text(120);
            both([&] { k.assign(t.c_str()); }, [&] { s.assign(t.c_str()); });
            break;
        }
        case 1: {
            S copy = sj;
            k = kj;
            s = copy;
            break;
        }
        case 2: {
            size_t p = pos(sj.size()), n = count(sj.size());
            // kub gets the real operand, which may be k itself, while std gets a separate copy, so
            // the expected text does not depend on how std treats an overlapping source.
            both([&] { k.assign(kj, p, n); }, [&] { s.assign(S(sj), p, n); });
            break;
        }
        case 3: {
            size_t n = pick(60);
            CharT c = ch();
            both([&] { k.assign(n, c); }, [&] { s.assign(n, c); });
            break;
        }
        case 4: {
            S copy = sj;
            k.append(kj);
            s.append(copy);
            break;
        }
        case 5: {
            size_t p = pos(sj.size()), n = count(sj.size());
            both([&] { k.append(kj, p, n); }, [&] { s.append(S(sj), p, n); });
            break;
        }
        case 6: {
            S t = text(70);
            k.append(t.data(), t.size());
            s.append(t);
            break;
        }
        case 7: {
            if (s.empty())
                break;
            // off stays below the size and n within what is left, so the source lies wholly in the
            // text: for size 5 and off 3, n is 0 to 2.
            size_t off = pick(s.size() - 1), n = pick(s.size() - off);
            k.append(k.data() + off, n);
            s.append(S(s, off, n));
            break;
        }
        case 8: {
            size_t n = pick(30);
            CharT c = ch();
            k.append(n, c);
            s.append(n, c);
            break;
        }
        case 9: {
            CharT c = ch();
            k.push_back(c);
            s.push_back(c);
            break;
        }
        case 10: {
            size_t p = pos(s.size()), p2 = pos(sj.size()), n = count(sj.size());
            both([&] { k.insert(p, kj, p2, n); }, [&] { s.insert(p, S(sj), p2, n); });
            break;
        }
        case 11: {
            size_t p = pos(s.size());
            S t = text(30);
            both([&] { k.insert(p, t.c_str()); }, [&] { s.insert(p, t.c_str()); });
            break;
        }
        case 12: {
            size_t p = pos(s.size()), n = pick(20);
            CharT c = ch();
            both([&] { k.insert(p, n, c); }, [&] { s.insert(p, n, c); });
            break;
        }
        case 13: {
            if (s.empty())
                break;
            size_t p = pos(s.size()), off = pick(s.size() - 1), n = pick(s.size() - off);
            both([&] { k.insert(p, k.data() + off, n); }, [&] { s.insert(p, S(s, off, n)); });
            break;
        }
        case 14: {
            // p may equal the size, which inserts at the end, but never passes it, because the std
            // iterator form has no range error to compare with.
            size_t p = pick(s.size());
            CharT c = ch();
            const CharT* kp = static_cast<const K&>(k).data() + p;
            k.insert(kp, c);
            s.insert(s.begin() + p, c);
            break;
        }
        case 15: {
            size_t p = pos(s.size()), len = count(s.size()), p2 = pos(sj.size()), n = count(sj.size());
            both([&] { k.replace(p, len, kj, p2, n); }, [&] { s.replace(p, len, S(sj), p2, n); });
            break;
        }
        case 16: {
            size_t p = pos(s.size()), len = count(s.size());
            S t = text(40);
            both([&] { k.replace(p, len, t.data(), t.size()); }, [&] { s.replace(p, len, t); });
            break;
        }
        case 17: {
            size_t p = pos(s.size()), len = count(s.size()), n = pick(30);
            CharT c = ch();
            both([&] { k.replace(p, len, n, c); }, [&] { s.replace(p, len, n, c); });
            break;
        }
        case 18: {
            if (s.empty())
                break;
            size_t p = pos(s.size()), len = count(s.size()), off = pick(s.size() - 1), n = pick(s.size() - off);
            both([&] { k.replace(p, len, k.data() + off, n); }, [&] { s.replace(p, len, S(s, off, n)); });
            break;
        }
        case 19: {
            size_t p = pick(s.size()), e = p + pick(s.size() - p);
            S t = text(20);
            const CharT* kd = static_cast<const K&>(k).data();
            k.replace(kd + p, kd + e, t.data(), t.data() + t.size());
            s.replace(s.begin() + p, s.begin() + e, t);
            break;
        }
        case 20: {
            size_t p = pos(s.size()), n = count(s.size());
            both([&] { k.erase(p, n); }, [&] { s.erase(p, n); });
            break;
        }
        case 21: {
            size_t n = pick(s.size() + 40);
            CharT c = ch();
            k.resize(n, c);
            s.resize(n, c);
            break;
        }
        case 22: {
            k.swap(kj);
            s.swap(sj);
            break;
        }
        case 23: {
            size_t p = pos(sj.size()), n = count(sj.size());
            // The kub substr writes into its argument while the std one returns the part; with
            // equal indexes the source is also the destination.
            both([&] { kj.substr(k, p, n); }, [&] { s = S(sj).substr(p, n); });
            break;
        }
        case 24: {
            if (s.empty())
                break;
            size_t p = pick(s.size() - 1);
            CharT c = ch();
            // If k shares its block, it needs one of its own before this write, or the unit
            // changes in the other string too and run() reports it.
            k[p] = c;
            s[p] = c;
            break;
        }
        case 25: {
            size_t p = pos(s.size()), len = count(s.size()), p2 = pos(sj.size()), n = count(sj.size());
            // Both results stay 0 when both calls throw, so the sign check then passes. Otherwise
            // 1 against 3 agrees and 1 against 0 does not.
            int kr = 0, sr = 0;
            both([&] { kr = k.compare(p, len, kj, p2, n); }, [&] { sr = s.compare(p, len, sj, p2, n); });
            if ((kr > 0) != (sr > 0) || (kr < 0) != (sr < 0))
                ADD_FAILURE() << "step " << step_ << ": compare " << kr << " vs " << sr;
            break;
        }
        default: {
            S t = text(3);
            size_t p = pick(s.size() + 1);
            if (k.find(t.c_str(), p) != s.find(t, p) || k.rfind(t.c_str(), p) != s.rfind(t, p) ||
                k.find_first_of(t.c_str(), p) != s.find_first_of(t, p) ||
                k.find_last_not_of(t.c_str(), p) != s.find_last_not_of(t, p))
                ADD_FAILURE() << "step " << step_ << ": find differs";
            break;
        }
        }
    }

    std::mt19937 rng_;
    kub::allocator& a_;
    kub::allocator& b_;
    // Owned: made in the constructor, deleted in the destructor.
    K* k_[pool];
    S s_[pool];
    size_t step_ = 0;
    size_t op_ = 0;
};

TEST(StringDifferential, NarrowAgainstStdString)
{
    CountingAllocator a, b;
    {
        // The pool must be gone before the allocators are checked, since living strings may still
        // hold blocks.
        Differential<char> d(20240611, a, b);
        d.run(100000);
    }
    EXPECT_TRUE(a.expect_all_returned());
    EXPECT_TRUE(b.expect_all_returned());
}

TEST(StringDifferential, WideAgainstStdWstring)
{
    CountingAllocator a, b;
    {
        Differential<wchar_t> d(7, a, b);
        d.run(100000);
    }
    EXPECT_TRUE(a.expect_all_returned());
    EXPECT_TRUE(b.expect_all_returned());
}

}  // namespace
