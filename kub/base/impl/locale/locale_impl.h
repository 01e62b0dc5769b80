// kub::impl::Locale: the body behind a kub::locale handle, a slot table of
// facet pointers indexed by facet identifier, plus the locale's name ("C",
// a platform or composite name, or "*" for a nameless locale).
//
// Bodies are filled while private to their builder and read-only once a
// handle on them is handed out. A body never owns its facets: destroying it
// frees only its name and its slot storage.
#ifndef KUB_BASE_IMPL_LOCALE_LOCALE_IMPL_H
#define KUB_BASE_IMPL_LOCALE_LOCALE_IMPL_H

#include "kub/base/impl/locale/c_locale.h"
#include "kub/ext/hnd/auto_ptr"
#include "kub/locale"
#include "kub/vector"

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

    // The slot table becomes a copy of [first, last).
    void assign_facets(facet** first, facet** last);
    // f into the slot of i's index, growing the table; null for a null f or
    // an index of 0. An earlier facet in the slot is overwritten, not freed.
    facet* insert(facet* f, const locale::id& i);
    // Copies the slot of i from other, when other has one.
    void insert(Locale* other, const locale::id& i);

    size_t size() const { return facets_vec_.size(); }
    size_t capacity() const { return facets_vec_.capacity(); }
    facet* slot(size_t k) const { return k < size() ? facets_vec_[k] : nullptr; }

    // Fill the slots of one category from name (empty: the environment's
    // default; "C": the classic facets; a composite name: its part). On
    // return name is the name the category was resolved to, possibly in buf
    // (256 characters). The hint goes from one call to the next. A failure
    // gives back every category object acquired and destroys every facet
    // made, and leaves the slots filled so far as they are.
    KubLocale_name_hint* insert_ctype_facets(const char*& name, char* buf, KubLocale_name_hint* hint);
    KubLocale_name_hint* insert_numeric_facets(const char*& name, char* buf, KubLocale_name_hint* hint);
    KubLocale_name_hint* insert_time_facets(const char*& name, char* buf, KubLocale_name_hint* hint);
    KubLocale_name_hint* insert_collate_facets(const char*& name, char* buf, KubLocale_name_hint* hint);
    KubLocale_name_hint* insert_monetary_facets(const char*& name, char* buf, KubLocale_name_hint* hint);
    KubLocale_name_hint* insert_messages_facets(const char*& name, char* buf, KubLocale_name_hint* hint);

    static allocator& locale_allocator();
    [[noreturn]] static void throwBadCast(const char* file, int line);

    // One facet in its own storage from ma, owned by holder until a body
    // takes it (the holder then lets go with release()). A member, so that
    // the facets' private constructors for the builders are reachable.
    template <class F, class... Args>
    static void buildFacet(auto_ptr<facet>& holder, allocator& ma, Args&&... args)
    {
        void* storage = ma.allocate(sizeof(F));
        F* f;
        try {
            f = new (storage) F(static_cast<Args&&>(args)...);
        } catch (...) {
            ma.deallocate(storage);
            throw;
        }
        impl::auto_ptr_ref<facet, default_deleter> ref = {f, &ma};
        holder = ref;
    }

    vector<facet*> facets_vec_;
    basic_string<char> name;

private:
    allocator& facetAllocator_() const { return facets_vec_.get_allocator(); }
    // Copies the slots of ids from the classic locale.
    template <size_t N>
    void insertClassic_(const locale::id* const (&ids)[N]);
};

// The name of a body whose categories in cat come from name2, the rest from
// name1.
void kubLocaleCombineNames(Locale* ploc, const char* name1, const char* name2, int cat);
// The name of a body whose categories in cat come from the six category
// names, the rest from name.
void kubLocaleCombineNames(Locale* ploc, const char* name, const char* ctype_name, const char* time_name,
                           const char* numeric_name, const char* collate_name, const char* monetary_name,
                           const char* messages_name, int cat);
// The composite name: "LC_CTYPE=...;LC_TIME=...;LC_NUMERIC=...;LC_COLLATE=...;
// LC_MONETARY=...;LC_MESSAGES=...", each part from the category's own name
// when its bit is in cat, else from name.
void kubLocaleCombineNamesAux(Locale* ploc, const char* name, const char* ctype_name, const char* time_name,
                              const char* numeric_name, const char* collate_name, const char* monetary_name,
                              const char* messages_name, int cat);

// Copies the facets of the categories in cat (locale::collate ...) from one
// body into another; a slot from lacks stays as it was.
void copyCategories(Locale* to, Locale* from, int cat);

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
