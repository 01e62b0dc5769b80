// The classic locale, the global locale and the start-up that builds them;
// the locales made from names and from other locales, and their names.
//
// The classic body is built by the first use of either handle, normally the
// static initialiser at the end of this unit; an earlier use from another
// unit's initialiser builds it on demand, so no initialiser order is needed.
#include <clocale>
#include <cstring>
#include <new>

#include "kub/base/codecvt"
#include "kub/base/collate"
#include "kub/base/ctype"
#include "kub/base/impl/locale/facets_byname.h"
#include "kub/base/impl/locale/locale_impl.h"
#include "kub/base/message_facets"
#include "kub/base/money_get"
#include "kub/base/money_put"
#include "kub/base/moneypunct"
#include "kub/base/num_get"
#include "kub/base/num_put"
#include "kub/base/numpunct"
#include "kub/base/time_facets"
#include "kub/ext/hnd/auto_ptr"
#include "kub/ios"
#include "kub/ostream"

namespace kub {

namespace {

// In buildClassicBody, slots 1 to 13 hold the char facets and 14 to 26 the wchar_t ones in the
// same order, so a wide facet sits 13 above its narrow one: ctype<char> is in 2, ctype<wchar_t> in
// 15. Slots 0 and 27 stay empty. useFacet_ finds a facet by the index_ of its id, so a facet's
// slot here has to agree with that index.
const int kClassicSlots = 28;

// Initialised with a constant, so it is null before any unit's dynamic initialiser runs. A body
// built early by another unit's initialiser is therefore not overwritten when this unit starts up.
impl::Locale* p_locale = nullptr;

// Works in three stages: the facets are made under the ownership of held, the body is filled from
// plain pointers to them, and held lets go only once nothing more can fail. The slots are fixed by
// the index into held, not by the order of the calls.
impl::Locale* buildClassicBody(allocator& ma)
{
    // Destroyed in reverse order of construction should anything fail.
    auto_ptr<locale::facet> held[kClassicSlots];
    size_t refs = 1;
    impl::Locale::buildFacet<collate<char> >(held[1], ma);
    impl::Locale::buildFacet<ctype<char> >(held[2], ma, refs);
    impl::Locale::buildFacet<codecvt<char, char, __mbstate_t> >(held[3], ma);
    impl::Locale::buildFacet<moneypunct<char, true> >(held[4], ma, refs);
    impl::Locale::buildFacet<moneypunct<char, false> >(held[5], ma, refs);
    impl::Locale::buildFacet<numpunct<char> >(held[6], ma);
    impl::Locale::buildFacet<messages<char> >(held[7], ma, refs, ma);
    size_t none = 0;
    impl::Locale::buildFacet<money_get<char, istreambuf_iterator<char, char_traits<char> > > >(held[8], ma, none, ma);
    impl::Locale::buildFacet<money_put<char, ostreambuf_iterator<char, char_traits<char> > > >(held[9], ma, none, ma);
    impl::Locale::buildFacet<num_get<char, istreambuf_iterator<char, char_traits<char> > > >(held[10], ma, none, ma);
    impl::Locale::buildFacet<num_put<char, ostreambuf_iterator<char, char_traits<char> > > >(held[11], ma, none, ma);
    impl::Locale::buildFacet<time_get<char, istreambuf_iterator<char, char_traits<char> > > >(held[12], ma, none, ma);
    impl::Locale::buildFacet<time_put<char, ostreambuf_iterator<char, char_traits<char> > > >(held[13], ma, none, ma);
    impl::Locale::buildFacet<collate<wchar_t> >(held[14], ma);
    impl::Locale::buildFacet<ctype<wchar_t> >(held[15], ma);
    impl::Locale::buildFacet<codecvt<wchar_t, char, __mbstate_t> >(held[16], ma);
    impl::Locale::buildFacet<moneypunct<wchar_t, true> >(held[17], ma, refs);
    impl::Locale::buildFacet<moneypunct<wchar_t, false> >(held[18], ma, refs);
    impl::Locale::buildFacet<numpunct<wchar_t> >(held[19], ma);
    impl::Locale::buildFacet<messages<wchar_t> >(held[20], ma, refs, ma);
    impl::Locale::buildFacet<money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[21], ma, none, ma);
    impl::Locale::buildFacet<money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[22], ma, none, ma);
    impl::Locale::buildFacet<num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[23], ma, none, ma);
    impl::Locale::buildFacet<num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[24], ma, none, ma);
    impl::Locale::buildFacet<time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[25], ma, none, ma);
    impl::Locale::buildFacet<time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[26], ma, none, ma);

    // Plain copies of the pointers: held still owns the facets while the body is allocated and
    // filled. The two unused slots yield null here.
    locale::facet* classic_facets[kClassicSlots];
    for (int k = 0; k < kClassicSlots; ++k)
        classic_facets[k] = held[k].get();

    void* storage = ma.allocate(sizeof(impl::Locale));
    impl::Locale* body = nullptr;
    try {
        body = new (storage) impl::Locale(size_t(kClassicSlots), "C", ma);
        body->assign_facets(classic_facets, classic_facets + kClassicSlots);
    } catch (...) {
        // body is still null when the constructor itself threw; then there is only storage to give
        // back. If assign_facets threw, the finished body has to be destroyed first. The facets go
        // afterwards, when the rethrow unwinds held.
        if (body != nullptr)
            body->~Locale();
        ma.deallocate(storage);
        throw;
    }
    // Converting an auto_ptr to an auto_ptr_ref takes the facet out of it, and the reference
    // itself destroys nothing. Without this loop held would destroy, on return, the facets the new
    // body points to.
    for (int k = 0; k < kClassicSlots; ++k) {
        impl::auto_ptr_ref<locale::facet, default_deleter> let_go = held[k];
        (void)let_go;
    }
    return body;
}

// Both handles get their body here, so whichever is used first builds it and the other shares it.
// If building throws, p_locale stays null and the next call tries again.
impl::Locale* kubGetCLocalePtr()
{
    if (p_locale == nullptr)
        p_locale = buildClassicBody(impl::Locale::locale_allocator());
    return p_locale;
}

}  // namespace

namespace impl {

locale& getClassicLocale()
{
    // A function-local static is constructed on the first call, which is what lets other units'
    // initialisers call this before this unit's own have run.
    static locale KubCLASSIC_LOCALE(kubGetCLocalePtr());
    return KubCLASSIC_LOCALE;
}

locale& getGlobalLocale()
{
    // Starts on the classic body; locale::global later changes the body this handle refers to,
    // while the reference returned here stays the same.
    static locale KubGLOBAL_LOCALE(kubGetCLocalePtr());
    return KubGLOBAL_LOCALE;
}

}  // namespace impl

// A default-constructed locale takes the global body of this moment; a later locale::global call
// replaces the handle's impl_ and not the one taken here.
locale::locale() noexcept : impl_(impl::getGlobalLocale().impl_) {}

const locale& locale::classic() { return impl::getClassicLocale(); }

namespace {

const char kLocaleFile[] = "kub/base/impl/locale/locale";
const int kCategoryBits = locale::all;

bool sameName(const char* a, const char* b) { return strcmp(a, b) == 0; }

// Each name is compared with to alone, so the order of the six does not matter. Callers rely on
// that: CategoryNames passes numeric before time, kubLocaleCombineNames the other way round.
bool allNamed(const char* to, const char* a, const char* b, const char* c, const char* d, const char* e,
              const char* f)
{
    return sameName(a, to) && sameName(b, to) && sameName(c, to) && sameName(d, to) && sameName(e, to) &&
           sameName(f, to);
}

// "*" is the name of a locale that has none, such as one combined from a nameless locale.
bool isNamelessName(const basic_string<char>& name) { return name.size() == 1 && name[0] == '*'; }

// Owns a body under construction; an exception before release() destroys it.
// A builder that makes facets of its own says so (destroyFacetsMade): those
// the body holds are then destroyed with it, which gives back their category
// objects too, as nothing else will ever reach them.
class ImplLocaleCreator {
public:
    // A copy of src in storage from ma.
    ImplLocaleCreator(const impl::Locale& src, allocator& ma) : p_ma_(&ma), p_loc_(nullptr), p_src_(&src)
    {
        // If the copy throws, this object was never completed and its destructor will not run, so
        // the storage has to be given back here.
        void* storage = ma.allocate(sizeof(impl::Locale));
        try {
            p_loc_ = new (storage) impl::Locale(src, ma);
        } catch (...) {
            ma.deallocate(storage);
            throw;
        }
    }
    ~ImplLocaleCreator()
    {
        if (p_loc_ == nullptr)
            return;
        // Must precede ~Locale, because the facets and their allocator are found through the body.
        // Without a call to destroyFacetsMade the facets are not destroyed from here, only the
        // body is.
        if (p_classic_ != nullptr)
            destroyFacetsMade_();
        p_loc_->~Locale();
        p_ma_->deallocate(p_loc_);
    }
    ImplLocaleCreator(const ImplLocaleCreator&) = delete;
    ImplLocaleCreator& operator=(const ImplLocaleCreator&) = delete;

    // classic: the classic body, whose facets are shared, never made here.
    void destroyFacetsMade(const impl::Locale* classic) { p_classic_ = classic; }
    impl::Locale* get() const { return p_loc_; }
    operator impl::Locale*() const { return p_loc_; }
    impl::Locale* operator->() const { return p_loc_; }
    // Clearing p_loc_ turns the destructor into a no-op; the caller then owns the body. It is the
    // last step of each constructor that uses this class.
    impl::Locale* release()
    {
        impl::Locale* p = p_loc_;
        p_loc_ = nullptr;
        return p;
    }

private:
    // Every facet that came neither from the copied body nor from the classic
    // locale was made by this construction, from the body's allocator.
    void destroyFacetsMade_()
    {
        // The comparison goes slot by slot, as a shared facet has the same index in each body.
        // Both the source and the classic body are read here, so they must outlive this object.
        allocator& fa = p_loc_->facets_vec_.get_allocator();
        for (size_t k = 0; k < p_loc_->size(); ++k) {
            locale::facet* f = p_loc_->slot(k);
            if (f == nullptr || f == p_src_->slot(k) || f == p_classic_->slot(k))
                continue;
            // Pairs the facet with the allocator it came from; doomed takes it over and destroys
            // it at the end of this pass through the loop.
            const impl::auto_ptr_ref<locale::facet, default_deleter> ref = {f, &fa};
            auto_ptr<locale::facet> doomed(ref);
        }
    }

    allocator* p_ma_;
    impl::Locale* p_loc_;
    const impl::Locale* p_src_;
    const impl::Locale* p_classic_ = nullptr;
};

// The six category names of a construction, each with its own buffer for a
// name the catalog resolves to.
struct CategoryNames {
    // All six start as the caller's pointer, not a copy, so that string must outlive this object.
    // An insertion may redirect a name to its buffer in here, so a copy of this struct could point
    // into the buffers of the original.
    explicit CategoryNames(const char* name)
        : ctype(name), numeric(name), time(name), collate(name), monetary(name), messages(name)
    {
    }

    // Fills the categories of cat in the fixed order ctype, numeric, time,
    // collate, monetary, messages.
    void insert(impl::Locale* body, int cat)
    {
        // The hint one category returns is handed to the next selected one. With ctype and time
        // selected, time gets the hint from ctype; the first selected category gets null.
        KubLocale_name_hint* hint = nullptr;
        if (cat & locale::ctype)
            hint = body->insert_ctype_facets(ctype, ctype_buf, hint);
        if (cat & locale::numeric)
            hint = body->insert_numeric_facets(numeric, numeric_buf, hint);
        if (cat & locale::time)
            hint = body->insert_time_facets(time, time_buf, hint);
        if (cat & locale::collate)
            hint = body->insert_collate_facets(collate, collate_buf, hint);
        if (cat & locale::monetary)
            hint = body->insert_monetary_facets(monetary, monetary_buf, hint);
        if (cat & locale::messages)
            body->insert_messages_facets(messages, messages_buf, hint);
    }

    bool allEqual(const char* to) const { return allNamed(to, ctype, numeric, time, collate, monetary, messages); }

    const char* ctype;
    const char* numeric;
    const char* time;
    const char* collate;
    const char* monetary;
    const char* messages;
    char ctype_buf[256];
    char numeric_buf[256];
    char time_buf[256];
    char collate_buf[256];
    char monetary_buf[256];
    char messages_buf[256];
};

}  // namespace

namespace impl {

// Names a body that takes the categories in cat from name2 and the rest from name1. With cat 0 the
// result is name1 even if the names differ; only a true mixture needs the long form.
void kubLocaleCombineNames(Locale* ploc, const char* name1, const char* name2, int cat)
{
    cat &= kCategoryBits;
    if (cat == 0 || sameName(name1, name2))
        ploc->name = name1;
    else if (cat == kCategoryBits)
        ploc->name = name2;
    else
        kubLocaleCombineNamesAux(ploc, name1, name2, name2, name2, name2, name2, name2, cat);
}

// Used when each category may have resolved to a name of its own. Selecting all categories is not
// enough for a short name here: the six must also agree, or the long form is written.
void kubLocaleCombineNames(Locale* ploc, const char* name, const char* ctype_name, const char* time_name,
                           const char* numeric_name, const char* collate_name, const char* monetary_name,
                           const char* messages_name, int cat)
{
    // Drops bits outside the six categories, so that the comparison with kCategoryBits below is
    // exact.
    cat &= kCategoryBits;
    const auto all_are = [&](const char* to) {
        return allNamed(to, ctype_name, time_name, numeric_name, collate_name, monetary_name, messages_name);
    };
    if (cat == 0 || all_are(name))
        ploc->name = name;
    else if (cat == kCategoryBits && all_are(ctype_name))
        ploc->name = ctype_name;
    else
        kubLocaleCombineNamesAux(ploc, name, ctype_name, time_name, numeric_name, collate_name, monetary_name,
                                 messages_name, cat);
}

// Writes the name as six key=value parts joined by ';'. With name "C", ctype_name "fr_FR" and only
// the ctype bit set, the text begins "LC_CTYPE=fr_FR;LC_TIME=C;", provided the extractors return
// simple names unchanged. An input may itself be such a combined name, which is why each part goes
// through the extractor of its category.
void kubLocaleCombineNamesAux(Locale* ploc, const char* name, const char* ctype_name, const char* time_name,
                              const char* numeric_name, const char* collate_name, const char* monetary_name,
                              const char* messages_name, int cat)
{
    typedef const char* (*Extract)(const char*, char*, KubLocale_name_hint*, int*);
    const struct {
        const char* key;
        int bit;
        const char* own;
        Extract extract;
    } parts[] = {
        {"LC_CTYPE=", locale::ctype, ctype_name, KubLocale_extract_ctype_name},
        {"LC_TIME=", locale::time, time_name, KubLocale_extract_time_name},
        {"LC_NUMERIC=", locale::numeric, numeric_name, KubLocale_extract_numeric_name},
        {"LC_COLLATE=", locale::collate, collate_name, KubLocale_extract_collate_name},
        {"LC_MONETARY=", locale::monetary, monetary_name, KubLocale_extract_monetary_name},
        {"LC_MESSAGES=", locale::messages, messages_name, KubLocale_extract_messages_name},
    };
    basic_string<char>& out = ploc->name;
    // The text is cleared before the inputs are read, so none of the names passed in may point
    // into ploc->name. The constructors pass names held by other bodies, by the caller or in
    // CategoryNames.
    out.clear();
    const size_t n = sizeof(parts) / sizeof(parts[0]);
    for (size_t k = 0; k < n; ++k) {
        char buf[256];
        out += parts[k].key;
        // A set bit picks the category's own name, a clear one the base name. The result may lie
        // in buf, so it is appended before the next pass reuses that space; a null result adds
        // nothing after the key.
        const char* part = parts[k].extract((cat & parts[k].bit) ? parts[k].own : name, buf, nullptr, nullptr);
        if (part != nullptr)
            out += part;
        if (k + 1 < n)
            out += ';';
    }
}

}  // namespace impl

locale::locale(const char* name) : impl_(nullptr)
{
    if (name == nullptr)
        throwOnNullName(kLocaleFile, 171);
    // Only the exact spelling "C" takes this short way, sharing the classic body without
    // allocating or asking the catalog.
    if (sameName(name, "C")) {
        impl_ = impl::getClassicLocale().impl_;
        return;
    }
    allocator& ma = impl::Locale::locale_allocator();
    // Serves as the source for ImplLocaleCreator, which compares against it during clean-up. It is
    // declared before body so that it is destroyed after it.
    const impl::Locale empty(size_t(id::s_max_), name, ma);
    ImplLocaleCreator body(empty, ma);
    body.destroyFacetsMade(impl::getClassicLocale().impl_);
    CategoryNames names(name);
    names.insert(body, all);
    // When the catalog resolved all six categories to one name, that name replaces the requested
    // one; otherwise the body's name is left as it was.
    if (names.allEqual(names.ctype))
        body->name = names.ctype;
    impl_ = body.release();
}

locale::locale(const locale& other, const char* name, int cat) : impl_(nullptr)
{
    if (name == nullptr)
        throwOnNullName(kLocaleFile, 304);
    // "*" marks a nameless locale and cannot be asked for by name; it raises the same error as a
    // null name.
    if (sameName(name, "*"))
        throwOnNullName(kLocaleFile, 307);
    ImplLocaleCreator body(*other.impl_, impl::Locale::locale_allocator());
    body.destroyFacetsMade(impl::getClassicLocale().impl_);
    CategoryNames names(name);
    names.insert(body, cat);
    // Categories outside cat still carry the requested name in names, not the one of other. That
    // does no harm, since the long form takes those from other's name by their clear bits.
    impl::kubLocaleCombineNames(body, other.impl_->name.c_str(), names.ctype, names.time, names.numeric,
                                names.collate, names.monetary, names.messages, cat);
    impl_ = body.release();
}

locale::locale(const locale& base, const locale& other, int cat) : impl_(nullptr)
{
    // destroyFacetsMade is deliberately not called: this constructor makes no facets. Those copied
    // from other would match neither the base nor perhaps the classic body, and clean-up would
    // destroy facets that other still uses.
    ImplLocaleCreator body(*base.impl_, impl::Locale::locale_allocator());
    if (isNamelessName(base.impl_->name) || isNamelessName(other.impl_->name))
        impl::set_nameless(body->name);
    else
        impl::kubLocaleCombineNames(body, base.impl_->name.c_str(), other.impl_->name.c_str(), cat);
    impl::copyCategories(body, other.impl_, cat);
    impl_ = body.release();
}

locale locale::global(const locale& loc)
{
    locale& current = impl::getGlobalLocale();
    // Taken before the handle changes, as the caller gets the former global locale back.
    const locale previous(current);
    // The same body means nothing to change, and setlocale is not called either.
    if (current.impl_ == loc.impl_)
        return previous;
    current.impl_ = loc.impl_;
    const basic_string<char>& name = loc.impl_->name;
    // The C library has no nameless locales; its answer is not checked.
    if (!isNamelessName(name))
        setlocale(LC_ALL, name.c_str());
    return previous;
}

// Reports an empty slot through throwBadCast, so callers need not test for null. An id with index_
// 0 ends there for the classic body, whose slot 0 is empty.
const locale::facet* locale::useFacet_(const id& i) const
{
    const facet* f = impl_->slot(i.index_);
    if (f == nullptr)
        impl::Locale::throwBadCast("kub/base/impl/locale/locale", 448);
    return f;
}

// The category object is acquired in the initialiser list, after the base is built. If that
// raises, the base is destroyed but this class's destructor does not run, so nothing is released
// that was never acquired.
template <>
collate_byname<char>::collate_byname(const char* name, size_t, allocator& ma)
    : p_ma_(&ma),
      collate_(impl::acquireByName(name, impl::acquireCollate, "collate", "kub/base/impl/locale/locale", __LINE__))
{
}

namespace {

// Start-up, in this order: the classic handle (which builds the body), the
// global handle on the same body, then the stream library's Init object.
[[maybe_unused]] locale* kubClassicLocaleInitialitzer = &impl::getClassicLocale();
// Variables of one unit are initialised in the order of their definitions, so moving these three
// changes the start-up order. The pointers exist for the calls that initialise them.
[[maybe_unused]] locale* kubGlobalLocaleInitialitzer = &impl::getGlobalLocale();
ios_base::Init Ios_Init;

}  // namespace

}  // namespace kub
