// Locale bodies, facet identifiers, the locale errors, and the filling of a
// body category by category from a platform locale name.
#include "kub/base/impl/locale/locale_impl.h"

#include <unistd.h>

#include <cstring>

#include "kub/base/codecvt"
#include "kub/base/collate"
#include "kub/base/ctype"
#include "kub/base/impl/locale/locale_catalog.h"
#include "kub/base/impl/locale/locale_errors.h"
#include "kub/base/message_facets"
#include "kub/base/money_get"
#include "kub/base/money_put"
#include "kub/base/moneypunct"
#include "kub/base/num_get"
#include "kub/base/num_put"
#include "kub/base/numpunct"
#include "kub/base/time_facets"
#include "kub/import"
#include "kub/ostream"

namespace kub {

namespace {

const char kLocaleImplFile[] = "kub/base/impl/locale/locale_impl";

// Hands out user identifiers 28, 29, ...; never reuses one.
size_t kubGetLocaleIndex(locale::id& i)
{
    // Zero means no identifier yet; one that is already set is kept, so a facet class stays in the
    // same slot in every body.
    if (i.index_ != 0)
        return i.index_;
    static volatile size_t s_index = locale::id::s_max_;
    // This plain read is only a first guess; the compare-and-swap below confirms or corrects it.
    size_t v = s_index;
    for (;;) {
        // The swap returns the value it found. If two threads both read 27, one stores 28 and
        // takes 28; the other finds 28, tries again with it and takes 29.
        const size_t found = __sync_val_compare_and_swap(&s_index, v, v + 1);
        if (found == v)
            break;
        v = found;
    }
    i.index_ = v + 1;
    return v + 1;
}

}  // namespace

// The fixed identifiers of the standard facet classes.
const locale::id ctype<char>::id = {2};
// An identifier is the facet's slot in a body's vector, so two facet classes must not share one.
// The wide classes here lie 13 above the narrow ones: 2 and 15, 6 and 19, 11 and 24.
const locale::id ctype<wchar_t>::id = {15};
template <>
const locale::id numpunct<char>::id = {6};
template <>
const locale::id numpunct<wchar_t>::id = {19};
template <>
locale::id num_put<char, ostreambuf_iterator<char, char_traits<char> > >::id = {11};
template <>
locale::id num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id = {24};

namespace impl {

// The pointer only selects the overload and is never read, so a null pointer of the right type
// will do.
locale::id& getFacetId(const num_put<char, ostreambuf_iterator<char, char_traits<char> > >*)
{
    return num_put<char, ostreambuf_iterator<char, char_traits<char> > >::id;
}

locale::id& getFacetId(const num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >*)
{
    return num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id;
}

locale::id& getFacetId(const num_get<char, istreambuf_iterator<char, char_traits<char> > >*)
{
    return num_get<char, istreambuf_iterator<char, char_traits<char> > >::id;
}

locale::id& getFacetId(const num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >*)
{
    return num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id;
}

}  // namespace impl

locale::facet::~facet() {}

namespace impl {

Locale::Locale(size_t n, const char* name_text, allocator& a) : facets_vec_(a), name(name_text, a)
{
    facets_vec_.resize(n, nullptr);
}

// A null name is stored as an empty one. Growing to s_max_ and clearing leaves no slots but keeps
// the storage, so later inserts below s_max_ need no new allocation.
Locale::Locale(const char* name_text, allocator& a)
    : facets_vec_(a), name(name_text != nullptr ? name_text : "", a)
{
    facets_vec_.resize(locale::id::s_max_, nullptr);
    facets_vec_.clear();
}

// Copies the facet pointers, not the facets: both bodies then refer to the same objects, and no
// count is raised.
Locale::Locale(const Locale& other, allocator& a) : non_copyable(), facets_vec_(a), name(other.name, a)
{
    const size_t n = other.size();
    facets_vec_.resize(n, nullptr);
    if (n != 0)
        memcpy(facets_vec_.begin(), other.facets_vec_.begin(), n * sizeof(facet*));
}

// Replaces the whole table; the facets that were in it are neither released nor destroyed here.
void Locale::assign_facets(facet** first, facet** last)
{
    const size_t n = size_t(last - first);
    if (n > capacity()) {
        // Exactly n, not the vector's doubling; the old storage goes with fresh.
        vector<facet*> fresh(facetAllocator_());
        // The new storage is obtained before the swap, so a failed allocation leaves the body as
        // it was.
        fresh.resize(n, nullptr);
        facets_vec_.swap(fresh);
    }
    facets_vec_.resize(n, nullptr);
    // The range may lie in this body's own storage, hence memmove. Such a range is never longer
    // than the capacity, so the branch above cannot have freed it.
    if (n != 0)
        memmove(facets_vec_.begin(), first, n * sizeof(facet*));
}

// Returns f when it was stored, or null when f is null or the identifier is still 0. A facet
// already in the slot is overwritten without being released.
locale::facet* Locale::insert(facet* f, const locale::id& i)
{
    const size_t k = i.index_;
    if (f == nullptr || k == 0)
        return nullptr;
    if (k >= size()) {
        // k + 1 slots wrap to none at the top of size_t.
        if (k + 1 == 0)
            impl::throwBadAllocation(k);
        // Slots that are skipped stay null: identifier 28 in a body of 27 slots makes 29, with
        // slot 27 empty.
        facets_vec_.resize(k + 1, nullptr);
    }
    facets_vec_[k] = f;
    return f;
}

// Shares one facet between the two bodies. If the other body has no such slot, or a null one, this
// body keeps what it had.
void Locale::insert(Locale* other, const locale::id& i)
{
    if (i.index_ != 0 && i.index_ < other->size())
        insert(other->facets_vec_[i.index_], i);
}

namespace {

typedef istreambuf_iterator<char, char_traits<char> > InChar;
typedef ostreambuf_iterator<char, char_traits<char> > OutChar;
typedef istreambuf_iterator<wchar_t, char_traits<wchar_t> > InWide;
typedef ostreambuf_iterator<wchar_t, char_traits<wchar_t> > OutWide;

// Yields the address and not the value, so the tables below are constant and do not depend on when
// the identifiers themselves are set.
template <class F>
constexpr const locale::id* idOf()
{
    return &F::id;
}

// The classic facets of each category, in the order they are copied.
const locale::id* const kCtypeIds[] = {idOf<ctype<char> >(), idOf<codecvt<char, char, __mbstate_t> >(),
                                       idOf<ctype<wchar_t> >(), idOf<codecvt<wchar_t, char, __mbstate_t> >()};
// Kept apart from the numpunct identifiers because a named locale takes these stream facets from
// the classic body and builds only its own numpunct.
const locale::id* const kNumericStreamIds[] = {
    idOf<num_put<char, OutChar> >(), idOf<num_get<char, InChar> >(),
    idOf<num_get<wchar_t, InWide> >(), idOf<num_put<wchar_t, OutWide> >()};
const locale::id* const kNumpunctIds[] = {idOf<numpunct<char> >(), idOf<numpunct<wchar_t> >()};
// insert_time_facets builds its four facets in this order and pairs them with these entries by
// position; change both together.
const locale::id* const kTimeIds[] = {idOf<time_get<char, InChar> >(), idOf<time_put<char, OutChar> >(),
                                      idOf<time_get<wchar_t, InWide> >(),
                                      idOf<time_put<wchar_t, OutWide> >()};
const locale::id* const kCollateIds[] = {idOf<collate<char> >(), idOf<collate<wchar_t> >()};
const locale::id* const kMoneyStreamIds[] = {
    idOf<money_get<char, InChar> >(), idOf<money_put<char, OutChar> >(),
    idOf<money_get<wchar_t, InWide> >(), idOf<money_put<wchar_t, OutWide> >()};
// The order must match the make list of kMonetary. The two char entries come first because a
// partial result keeps the first two facets.
const locale::id* const kMoneypunctIds[] = {idOf<moneypunct<char, false> >(), idOf<moneypunct<char, true> >(),
                                            idOf<moneypunct<wchar_t, false> >(),
                                            idOf<moneypunct<wchar_t, true> >()};
const locale::id* const kMessagesIds[] = {idOf<messages<char> >(), idOf<messages<wchar_t> >()};

template <size_t N>
void copyIds(Locale* to, Locale* from, const locale::id* const (&ids)[N])
{
    for (size_t k = 0; k < N; ++k)
        to->insert(from, *ids[k]);
}

// Resolves an empty name to the category's default; true when the category
// takes the classic facets.
bool isClassicName(const char*& name, char* buf, const char* (*default_name)(char*))
{
    // The resolved name is written back through the reference, so the acquisition that follows
    // uses the same default that was tested here.
    if (name == nullptr || *name == '\0')
        name = default_name(buf);
    // Only the whole name "C", or a default that is missing or empty, counts as classic. A
    // composite name goes on to the catalog even if its part for this category is "C".
    return name == nullptr || *name == '\0' || strcmp(name, "C") == 0;
}

}  // namespace

template <size_t N>
void Locale::insertClassic_(const locale::id* const (&ids)[N])
{
    copyIds(this, locale::classic().impl_, ids);
}

// cat is a bit mask: numeric | time copies the numpunct, number stream and time facets and nothing
// else. A facet missing in the source leaves the target's slot alone.
void copyCategories(Locale* to, Locale* from, int cat)
{
    if (cat & locale::collate)
        copyIds(to, from, kCollateIds);
    if (cat & locale::ctype)
        copyIds(to, from, kCtypeIds);
    if (cat & locale::monetary) {
        copyIds(to, from, kMoneypunctIds);
        copyIds(to, from, kMoneyStreamIds);
    }
    if (cat & locale::numeric) {
        copyIds(to, from, kNumpunctIds);
        copyIds(to, from, kNumericStreamIds);
    }
    if (cat & locale::time)
        copyIds(to, from, kTimeIds);
    if (cat & locale::messages)
        copyIds(to, from, kMessagesIds);
}

namespace {

// Owns one acquired category object until a facet takes it over (release());
// an exception in between gives it back to the catalog.
template <class T>
class KubLocExpGuard {
public:
    typedef void (*releaser_t)(T*);

    KubLocExpGuard(T* p, releaser_t releaser) : ptr_(p), releaser_(releaser) {}
    ~KubLocExpGuard()
    {
        if (ptr_ != nullptr)
            releaser_(ptr_);
    }
    // A copy would give the same holding back twice and lower the catalog's count too far.
    KubLocExpGuard(const KubLocExpGuard&) = delete;
    KubLocExpGuard& operator=(const KubLocExpGuard&) = delete;

    T* get() const { return ptr_; }
    // Clearing the pointer is what stops the destructor from giving the object back once a facet
    // owns it.
    T* release()
    {
        T* p = ptr_;
        ptr_ = nullptr;
        return p;
    }

private:
    T* ptr_;
    releaser_t releaser_;
};

// F over the object obj owns (plus extra arguments); F then owns the object.
template <class F, class T, class... Args>
void adopt(auto_ptr<locale::facet>& held, allocator& ma, KubLocExpGuard<T>& obj, Args&... args)
{
    // The order matters: if building the facet throws, the guard still owns the object and returns
    // it to the catalog. Releasing first would lose that holding.
    Locale::buildFacet<F>(held, ma, obj.get(), args...);
    obj.release();
}

// F over a category object, allocated from and bound to ma.
template <class F, class T>
void adoptBound(auto_ptr<locale::facet>& held, allocator& ma, KubLocExpGuard<T>& obj)
{
    // The allocator is passed twice, once to allocate the facet and once as an argument of its
    // constructor; adoptPlain leaves out the second.
    adopt<F>(held, ma, obj, ma);
}

template <class F, class T>
void adoptPlain(auto_ptr<locale::facet>& held, allocator& ma, KubLocExpGuard<T>& obj)
{
    adopt<F>(held, ma, obj);
}

// The facet goes into the body, which from then on keeps it.
void insertHeld(Locale* body, auto_ptr<locale::facet>& held, const locale::id& i)
{
    // The holder lets go only after the insert, which may throw while the vector grows. An empty
    // holder is harmless, because insert ignores a null facet.
    body->insert(held.get(), i);
    held.release();
}

[[noreturn]] void creationFailure(int line, int err, const char* name, const char* word)
{
    locale::throwOnCreationFailure(kLocaleImplFile, line, err, name, word);
}

// A category whose every facet holds an object of its own, acquired in
// facet order: numeric, collate, monetary, messages.
template <class T, size_t N>
struct PerFacetCategory {
    T* (*acquire)(const char*&, char*, KubLocale_name_hint*, int*);
    void (*release)(T*);
    // Gives the hint taken from the first object, used for the later acquisitions.
    KubLocale_name_hint* (*hint_of)(T*);
    // One builder per facet, in the order of the identifier list that is passed along with this
    // record.
    void (*make[N])(auto_ptr<locale::facet>&, allocator&, KubLocExpGuard<T>&);
    int lines[N];
    const char* word;
    // A failed acquisition other than out of memory raises when this is N;
    // otherwise the facets before it are inserted, but only when at least
    // `kept` of them exist, and then only the first `kept`.
    size_t kept;
};

// Acquires and builds all the facets first and touches the body only in the last loop. An
// exception before that leaves the body unchanged, and the holders and the guard clean up.
template <class T, size_t N>
KubLocale_name_hint* insertPerFacet(Locale* body, const PerFacetCategory<T, N>& c,
                                    const locale::id* const (&ids)[N], const char*& name, char* buf,
                                    KubLocale_name_hint* hint)
{
    allocator& ma = body->facets_vec_.get_allocator();
    auto_ptr<locale::facet> held[N];
    size_t made = 0;
    for (; made < N; ++made) {
        int err = 0;
        // Each facet acquires for itself, so two numeric facets of one name normally share one
        // catalog object with a count of 2, and each can give its holding back on its own.
        KubLocExpGuard<T> obj(c.acquire(name, buf, hint, &err), c.release);
        if (obj.get() == nullptr) {
            // Numeric has kept == N, so any failure raises. The other categories raise only for
            // code 4, out of memory, and otherwise settle for fewer facets.
            if (c.kept == N || err == 4)
                creationFailure(c.lines[made], err, name, c.word);
            break;
        }
        // A hint from the caller is left in place; otherwise the first object supplies one, which
        // is also returned for the categories filled next.
        if (made == 0 && hint == nullptr)
            hint = c.hint_of(obj.get());
        c.make[made](held[made], ma, obj);
    }
    if (made < N) {
        // With N = 4 and kept = 2, a failure at the fourth facet inserts the first two and drops
        // the third with its holder. A failure at the second inserts none.
        if (made < c.kept)
            return hint;
        made = c.kept;
    }
    for (size_t k = 0; k < made; ++k)
        insertHeld(body, held[k], *ids[k]);
    return hint;
}

const PerFacetCategory<KubLocale_numeric, 2> kNumeric = {
    acquireNumeric,
    releaseNumeric,
    KubLocale_get_numeric_hint,
    {adoptPlain<numpunct_byname<char> >, adoptPlain<numpunct_byname<wchar_t> >},
    {294, 309},
    "numpunct",
    2};

const PerFacetCategory<KubLocale_collate, 2> kCollate = {
    acquireCollate,
    releaseCollate,
    KubLocale_get_collate_hint,
    {adoptBound<collate_byname<char> >, adoptBound<collate_byname<wchar_t> >},
    {402, 420},
    "collate",
    1};

// Keeping 2 means that a platform failure on a wide facet still leaves the body both char
// moneypunct facets.
const PerFacetCategory<KubLocale_monetary, 4> kMonetary = {
    acquireMonetary,
    releaseMonetary,
    KubLocale_get_monetary_hint,
    {adoptPlain<moneypunct_byname<char, false> >, adoptPlain<moneypunct_byname<char, true> >,
     adoptPlain<moneypunct_byname<wchar_t, false> >, adoptPlain<moneypunct_byname<wchar_t, true> >},
    {471, 489, 504, 518},
    "moneypunct",
    2};

const PerFacetCategory<KubLocale_messages, 2> kMessages = {
    acquireMessages,
    releaseMessages,
    KubLocale_get_messages_hint,
    {adoptBound<messages_byname<char> >, adoptBound<messages_byname<wchar_t> >},
    {569, 583},
    "messages",
    1};

}  // namespace

// Unlike the time, collate, monetary and messages categories, a ctype object that cannot be
// acquired raises for every error code. The four facets are collected in held and go into the body
// together at the end.
KubLocale_name_hint* Locale::insert_ctype_facets(const char*& name, char* buf, KubLocale_name_hint* hint)
{
    if (isClassicName(name, buf, KubLocale_ctype_default)) {
        insertClassic_(kCtypeIds);
        return hint;
    }
    allocator& ma = facetAllocator_();
    auto_ptr<facet> held[4];
    int err = 0;
    KubLocExpGuard<KubLocale_ctype> narrow(acquireCtype(name, buf, hint, &err), releaseCtype);
    if (narrow.get() == nullptr)
        creationFailure(216, err, name, "ctype");
    if (hint == nullptr)
        hint = KubLocale_get_ctype_hint(narrow.get());
    adopt<ctype_byname<char> >(held[0], ma, narrow);
    size_t refs = 0;
    // Built from the name and not from a catalog object, so there is no holding to guard.
    buildFacet<codecvt_byname<char, char, __mbstate_t> >(held[1], ma, name, refs);
    // A second acquisition, because the wide facet gives back a holding of its own, independent of
    // the narrow one.
    KubLocExpGuard<KubLocale_ctype> wide(acquireCtype(name, buf, hint, &err), releaseCtype);
    if (wide.get() == nullptr)
        creationFailure(232, err, name, "ctype");
    adopt<ctype_byname<wchar_t> >(held[2], ma, wide);
    // The platform converts wide characters for "C" only; other names have
    // no wide codecvt at all.
    KubLocExpGuard<KubLocale_codecvt> conv(acquireCodecvt(name, buf, hint, &err), releaseCodecvt);
    // Without a conversion object held[3] stays empty, and the loop below leaves that slot of the
    // body untouched.
    if (conv.get() != nullptr)
        adopt<codecvt_byname<wchar_t, char, __mbstate_t> >(held[3], ma, conv);
    for (size_t k = 0; k < 4; ++k)
        insertHeld(this, held[k], *kCtypeIds[k]);
    return hint;
}

KubLocale_name_hint* Locale::insert_numeric_facets(const char*& name, char* buf, KubLocale_name_hint* hint)
{
    // A named locale always has the stream facets, whatever its numeric name.
    insertClassic_(kNumericStreamIds);
    if (isClassicName(name, buf, KubLocale_numeric_default)) {
        insertClassic_(kNumpunctIds);
        return hint;
    }
    return insertPerFacet(this, kNumeric, kNumpunctIds, name, buf, hint);
}

KubLocale_name_hint* Locale::insert_time_facets(const char*& name, char* buf, KubLocale_name_hint* hint)
{
    if (isClassicName(name, buf, KubLocale_time_default)) {
        insertClassic_(kTimeIds);
        return hint;
    }
    int err = 0;
    // The facets copy the tables out of the object; it is given back at the end.
    KubLocExpGuard<KubLocale_time> times(acquireTime(name, buf, hint, &err), releaseTime);
    // Apart from running out of memory, a failure is not an error here: the body's time slots stay
    // as they were and the caller's hint is passed on.
    if (times.get() == nullptr) {
        if (err == 4)
            creationFailure(348, err, name, "time");
        return hint;
    }
    if (hint == nullptr)
        hint = KubLocale_get_time_hint(times.get());
    allocator& ma = facetAllocator_();
    KubLocale_time* t = times.get();
    auto_ptr<facet> held[4];
    // All four facets read the same object, so one acquisition is enough. The guard, not a facet,
    // owns it until the function ends.
    buildFacet<time_get_byname<char, InChar> >(held[0], ma, t, ma);
    buildFacet<time_put_byname<char, OutChar> >(held[1], ma, t, ma);
    buildFacet<time_get_byname<wchar_t, InWide> >(held[2], ma, t, ma);
    buildFacet<time_put_byname<wchar_t, OutWide> >(held[3], ma, t, ma);
    for (size_t k = 0; k < 4; ++k)
        insertHeld(this, held[k], *kTimeIds[k]);
    return hint;
}

KubLocale_name_hint* Locale::insert_collate_facets(const char*& name, char* buf, KubLocale_name_hint* hint)
{
    if (isClassicName(name, buf, KubLocale_collate_default)) {
        insertClassic_(kCollateIds);
        return hint;
    }
    // If only the wide collate fails, the char facet is still inserted; if the first one fails,
    // the collate slots stay unchanged.
    return insertPerFacet(this, kCollate, kCollateIds, name, buf, hint);
}

KubLocale_name_hint* Locale::insert_monetary_facets(const char*& name, char* buf, KubLocale_name_hint* hint)
{
    // A named locale always has the stream facets, whatever its monetary name.
    insertClassic_(kMoneyStreamIds);
    if (isClassicName(name, buf, KubLocale_monetary_default)) {
        insertClassic_(kMoneypunctIds);
        return hint;
    }
    return insertPerFacet(this, kMonetary, kMoneypunctIds, name, buf, hint);
}

KubLocale_name_hint* Locale::insert_messages_facets(const char*& name, char* buf, KubLocale_name_hint* hint)
{
    if (isClassicName(name, buf, KubLocale_messages_default)) {
        insertClassic_(kMessagesIds);
        return hint;
    }
    return insertPerFacet(this, kMessages, kMessagesIds, name, buf, hint);
}

allocator& Locale::locale_allocator()
{
    // Chosen once, on the first call, and used from then on, so memory is returned to the same
    // allocator it came from even if the import changes later.
    static allocator& a = kub_extern::get_import() != nullptr ? kub_extern::get_import()->locale_allocator()
                                                              : kub_extern::getKubMallocAllocator();
    return a;
}

void Locale::throwBadCast(const char* file, int line)
{
    raiseRuntimeText(file, line, kub__ERR_KUB_LOCALE_ERROR().error_no(), "Bad cast");
}

// The name "*" marks a body without a name; operator== relies on this exact text.
void set_nameless(basic_string<char>& s) { s = "*"; }

// The copy shares the facets of src and differs only in its name. Its storage comes from a.
Locale* copy_nameless_Locale(Locale* src, allocator& a)
{
    if (src == nullptr)
        raiseNullPointer(kLocaleImplFile, 776);
    void* storage = a.allocate(sizeof(Locale));
    Locale* copy;
    // Two separate steps, because the cleanup differs: if the constructor throws there is only raw
    // storage to return, while after it the body must be destroyed first.
    try {
        copy = new (storage) Locale(*src, a);
    } catch (...) {
        a.deallocate(storage);
        throw;
    }
    try {
        set_nameless(copy->name);
    } catch (...) {
        copy->~Locale();
        a.deallocate(storage);
        throw;
    }
    return copy;
}

locale::facet* getKubFacet(locale::facet* f) { return f; }

// Does nothing, as getKubFacet takes no count: facets are not reference counted through these two
// functions.
void releaseKubFacet(locale::facet*&, allocator&) {}

void SpinLockScope::yield_task() { sleep(0); }

}  // namespace impl

const basic_string<char>& locale::name() const { return impl_->name; }

void locale::get_name(basic_string<char>& out) const
{
    if (&out != &impl_->name)
        out = impl_->name;
}

// The shared body is tested first, so a nameless locale still equals itself and its copies that
// use the same body. Otherwise the names decide, and "*" matches nothing.
bool locale::operator==(const locale& other) const
{
    if (impl_ == other.impl_)
        return true;
    const basic_string<char>& a = impl_->name;
    const basic_string<char>& b = other.impl_->name;
    if (a.size() != b.size() || memcmp(a.c_str(), b.c_str(), a.size()) != 0)
        return false;
    // Two different nameless bodies are never the same locale.
    return !(a.size() == 1 && a[0] == '*');
}

const locale::facet* locale::getFacet_(const id& i) const { return impl_->slot(i.index_); }

void locale::insertFaset_(facet* f, id& i)
{
    // Tested before an identifier is handed out, so a null facet does not use one up.
    if (f == nullptr)
        return;
    // Must come before the insert, which refuses an identifier that is still 0.
    kubGetLocaleIndex(i);
    impl_->insert(f, i);
}

impl::Locale* locale::copyNameLessLocale_(impl::Locale* src)
{
    return impl::copy_nameless_Locale(src, impl::Locale::locale_allocator());
}

// Raises a runtime_error that carries the null-pointer error number, not a null_pointer exception.
void locale::throwOnNullName(const char* file, int line)
{
    impl::raiseRuntimeText(file, line, kub__ERR_KUB_NULL_POINTER().error_no(), "Invalid null locale name");
}

// Turns the adapter's code into an exception: 4 is out of memory, 3 and 1 say that platform
// support is missing, and the rest name the facet. Code 2 for "collate" and "xx" gives: Unable to
// create facet collate from name 'xx'.
void locale::throwOnCreationFailure(const char* fn, int ln, int err_code, const char* name, const char* facet)
{
    // Handled before the text is put together, since that would need more memory.
    if (err_code == 4)
        impl::raiseBadAlloc(fn, ln);
    if (name == nullptr)
        name = "";
    if (facet == nullptr)
        facet = "";
    // Used by the wordings for codes 3 and 1; the last wording quotes the name itself, so an empty
    // one appears as ''.
    const char* shown = *name != '\0' ? name : "system";
    basic_string<char> text(impl::Locale::locale_allocator());
    if (err_code == 3) {
        text += "No platform localization support, unable to create ";
        text += shown;
        text += " locale";
    } else if (err_code == 1) {
        text += "No platform localization support for ";
        text += facet;
        text += " facet category, unable to create facet for ";
        text += shown;
        text += " locale";
    } else {
        text += "Unable to create facet ";
        text += facet;
        text += " from name '";
        text += name;
        text += "'";
    }
    impl::raiseLocaleError(fn, ln, text.c_str());
}

void locale::throwOnCombineError(const char* fn, int ln, const locale& loc)
{
    const basic_string<char>& body_name = loc.impl_->name;
    basic_string<char> text("Unable to find facet in ", impl::Locale::locale_allocator());
    // A body with an empty name is reported as "system", a nameless one as "*".
    text += body_name.empty() ? "system" : body_name.c_str();
    text += " locale";
    impl::raiseLocaleError(fn, ln, text.c_str());
}

}  // namespace kub
