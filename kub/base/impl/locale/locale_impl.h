// kub::impl::Locale: the body behind a kub::locale handle, a slot table of
// facet pointers indexed by facet identifier, plus the locale's name ("C",
// a platform or composite name, or "*" for a nameless locale).
//
// Bodies are filled while private to their builder and read-only once a
// handle on them is handed out. A body never owns its facets: destroying it
// frees only its name and its slot storage.
#ifndef KUB_BASE_IMPL_LOCALE_LOCALE_IMPL_H
#define KUB_BASE_IMPL_LOCALE_LOCALE_IMPL_H

#include "kub/locale"

namespace kub {
namespace impl {

class Locale : public non_copyable {
public:
    typedef locale::facet facet;

    // n null slots, storage for exactly n.
    Locale(size_t n, const char* name, allocator& a);
    // No slots, room for 27; a null name gives the empty name.
    Locale(const char* name, allocator& a);
    // The same facet pointers and name, all storage from a.
    Locale(const Locale& other, allocator& a);
    ~Locale();

    // The slot table becomes a copy of [first, last).
    void assign_facets(facet** first, facet** last);
    // f into the slot of i's index, growing the table; null for a null f or
    // an index of 0. An earlier facet in the slot is overwritten, not freed.
    facet* insert(facet* f, const locale::id& i);
    // Copies the slot of i from other, when other has one.
    void insert(Locale* other, const locale::id& i);

    size_t size() const { return size_t(facets_vec_.finish_ - facets_vec_.start_); }
    size_t capacity() const { return size_t(facets_vec_.buffer_end_ - facets_vec_.start_); }
    facet* slot(size_t k) const { return k < size() ? facets_vec_.start_[k] : nullptr; }

    static allocator& locale_allocator();
    [[noreturn]] static void throwBadCast(const char* file, int line);

    // The layout of the library's vector of pointers.
    struct FacetVector {
        facet** start_;
        facet** finish_;
        facet** buffer_end_;
        allocator* p_ma_;
    };

    FacetVector facets_vec_;
    basic_string<char> name;

private:
    // Storage for exactly n pointers from the table's allocator.
    facet** allocateSlots_(size_t n);
};

void set_nameless(basic_string<char>& s);
Locale* copy_nameless_Locale(Locale* src, allocator& a);

// Neither is called by the system; kept as the hooks a host may use.
locale::facet* getKubFacet(locale::facet* f);
void releaseKubFacet(locale::facet*& f, allocator& a);

// A one-word spin lock: 0 free, -1 held. A waiter yields after its 1st,
// 1025th, 2049th ... failed attempt and spins in between.
struct SpinLockScope {
    static const int spin_lock_free = 0;
    static const int spin_lock_used = -1;
    static const unsigned spin_count = 1023;

    static void check_iteration(unsigned failures)
    {
        if ((failures & spin_count) == 0)
            yield_task();
    }
    static void yield_task();

    // Holds the lock for its lifetime, also when an exception leaves the scope.
    class Exclusive {
    public:
        explicit Exclusive(volatile int* locker) : pLocker_(locker)
        {
            for (unsigned failures = 0;
                 !__sync_bool_compare_and_swap(pLocker_, spin_lock_free, spin_lock_used); ++failures)
                check_iteration(failures);
        }
        ~Exclusive() { __sync_fetch_and_add(pLocker_, 1); }
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;

    private:
        volatile int* pLocker_;
    };
};

}  // namespace impl
}  // namespace kub

#endif
