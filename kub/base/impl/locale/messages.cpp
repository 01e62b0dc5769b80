// The message facets: identifiers of the classic ones (their operations are
// inline in the facet header) and the by-name facets over the platform's
// catalogs.
#include "kub/base/message_facets"

#include <cstring>
#include <cwchar>
#include <new>
#include <typeinfo>

#include "kub/base/ctype"
#include "kub/base/impl/locale/facets_byname.h"
#include "kub/base/impl/locale/locale_catalog.h"
#include "kub/base/impl/locale/messages_impl.h"
#include "kub/stdexcept"

namespace kub {

// Opens, reads and closes platform message catalogs for the by-name facets, and fixes the slot
// indexes of the classic ones. A messages_byname forwards to its Messages body, which gets a
// descriptor from the platform on open and hands the caller an int number for it. Get and close
// turn the number back into the descriptor, so it works only with the body that issued it and only
// until its close. The counter behind the numbers is shared by all bodies.
template <>
const locale::id messages<char>::id = {7};
template <>
const locale::id messages<wchar_t>::id = {20};

namespace impl {

namespace {

const char kMessagesFile[] = "kub/base/impl/locale/messages";

}  // namespace

volatile int CatalogNlCatdMap::s_count_ = 0;

int CatalogNlCatdMap::insert(kub_nl_catd_type cat)
{
    // The entry goes in with 0 as a placeholder, which cannot be a real number because counting
    // starts at 1. A descriptor already numbered leaves the counter untouched.
    const pair<hash_map<kub_nl_catd_type, int>::iterator, bool> r = rv_map_.insert(cat, 0);
    if (!r.second && r.first->second != 0)
        return r.first->second;
    int last = s_count_;
    // A failed exchange loads the current count into last and the loop retries from there. With
    // the count at 4 and another thread taking 5 first, last becomes 5, the retry stores 6 and n
    // is 6.
    while (!__atomic_compare_exchange_n(&s_count_, &last, last + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
    const int n = last + 1;
    r.first->second = n;
    try {
        dr_map_[n] = cat;
    } catch (...) {
        // A number without its descriptor would be handed out again by the
        // next open of cat and then be unknown to every lookup.
        rv_map_.erase(cat);
        throw;
    }
    return n;
}

kub_nl_catd_type CatalogNlCatdMap::operator[](int key) const
{
    if (key < 0)
        return kub_nl_catd_type();
    const hash_map<int, kub_nl_catd_type>::iterator it = dr_map_.find(key);
    if (it == dr_map_.end())
        throwOutOfRange("kub/map", __LINE__, "key does not exist in the map");
    return it->second;
}

void CatalogNlCatdMap::erase(int key)
{
    const hash_map<int, kub_nl_catd_type>::iterator it = dr_map_.find(key);
    if (it == dr_map_.end())
        return;
    // The descriptor is read through the iterator, so the reverse entry has to go before
    // dr_map_.erase invalidates it.
    rv_map_.erase(it->second);
    dr_map_.erase(it);
}

CatalogLocaleMap::~CatalogLocaleMap() { destroy(p_map_, *const_cast<allocator*>(p_ma_)); }

void CatalogLocaleMap::insert(kub_nl_catd_type key, const locale& loc)
{
    const ctype<wchar_t>& ct = use_facet<ctype<wchar_t> >(loc);
    // typeid compares the exact dynamic class, so a locale whose ctype is derived from
    // ctype<wchar_t> is recorded. The map is built only when the first such locale arrives.
    if (typeid(ct) == typeid(ctype<wchar_t>))
        return;
    if (p_map_ == nullptr) {
        allocator& a = *const_cast<allocator*>(p_ma_);
        void* mem = a.allocate(sizeof(map_type));
        p_map_ = new (mem) map_type(a);
    }
    p_map_->insert(key, loc);
}

locale CatalogLocaleMap::lookup(kub_nl_catd_type key) const
{
    if (p_map_ != nullptr) {
        const map_type::iterator it = p_map_->find(key);
        if (it != p_map_->end())
            return it->second;
    }
    return locale::classic();
}

void CatalogLocaleMap::erase(kub_nl_catd_type key)
{
    if (p_map_ != nullptr)
        p_map_->erase(key);
}

Messages::Messages(bool is_wide, const char* name, allocator& ma)
    : p_ma_(&ma), message_obj_(nullptr), cat_map_(nullptr), nl_cat_(ma)
{
    if (name == nullptr)
        locale::throwOnNullName(kMessagesFile, __LINE__);
    char buf[256];
    int err_code = 0;
    message_obj_ = acquireMessages(name, buf, nullptr, &err_code);
    if (message_obj_ == nullptr)
        locale::throwOnCreationFailure(kMessagesFile, __LINE__, err_code, name, "messages");
    try {
        makeLocaleMap_(is_wide);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the acquired object has to
        // be released here.
        releaseMessages(message_obj_);
        throw;
    }
}

// If makeLocaleMap_ throws, the destructor does not run and msg is not released here; that use
// still belongs to the caller.
Messages::Messages(bool is_wide, KubLocale_messages* msg, allocator& ma)
    : p_ma_(&ma), message_obj_(msg), cat_map_(nullptr), nl_cat_(ma)
{
    makeLocaleMap_(is_wide);
}

void Messages::makeLocaleMap_(bool is_wide)
{
    if (!is_wide)
        return;
    allocator& a = *const_cast<allocator*>(p_ma_);
    cat_map_ = new (a.allocate(sizeof(CatalogLocaleMap))) CatalogLocaleMap(a);
}

Messages::~Messages()
{
    releaseMessages(message_obj_);
    if (cat_map_ != nullptr) {
        cat_map_->~CatalogLocaleMap();
        const_cast<allocator*>(p_ma_)->deallocate(cat_map_);
    }
}

int Messages::do_open(const basic_string<char>& filename, const locale& loc) const
{
    if (message_obj_ == nullptr)
        return -1;
    const kub_nl_catd_type d = KubLocale_catopen(message_obj_, filename.c_str());
    // The platform reports a failed open as descriptor -1. The caller gets the number -1, which
    // do_get answers with the default and do_close ignores.
    if (d == kub_nl_catd_type(-1))
        return -1;
    try {
        // The locale goes first because its insert can raise the bad-cast error, and no number has
        // been spent by then.
        if (cat_map_ != nullptr)
            cat_map_->insert(d, loc);
        return nl_cat_.insert(d);
    } catch (...) {
        // Nobody could ever close a catalog that got no number.
        if (cat_map_ != nullptr)
            cat_map_->erase(d);
        KubLocale_catclose(message_obj_, d);
        throw;
    }
}

void Messages::do_get(basic_string<char>& astr, int c, int set, int msgid, const basic_string<char>& dfault) const
{
    if (message_obj_ == nullptr || c < 0) {
        astr = dfault;
        return;
    }
    // An unknown number raises out_of_range in nl_cat_. For a missing message the platform returns
    // the default pointer it was given, so when astr and dfault are one string the assignment
    // would copy from its own buffer; the test below returns first.
    const char* s = KubLocale_catgets(message_obj_, nl_cat_[c], set, msgid, dfault.c_str());
    if (&astr == &dfault && s == dfault.c_str())
        return;
    astr = s;
}

void Messages::do_get(basic_string<wchar_t>& astr, int c, int set, int msgid,
                      const basic_string<wchar_t>& dfault) const
{
    if (message_obj_ == nullptr || c < 0) {
        astr = dfault;
        return;
    }
    const kub_nl_catd_type d = nl_cat_[c];
    // The copy in loc lasts to the end of the call and keeps the facet behind ct alive.
    const locale loc = cat_map_ != nullptr ? cat_map_->lookup(d) : locale::classic();
    const ctype<wchar_t>& ct = use_facet<ctype<wchar_t> >(loc);
    const char* s = KubLocale_catgets(message_obj_, d, set, msgid, "");
    if (s == nullptr) {
        astr = dfault;
        return;
    }
    if (*s == '\0') {
        // Empty: an empty message, or none at all; the second default tells.
        const char* t = KubLocale_catgets(message_obj_, d, set, msgid, "*");
        // An empty message comes back empty again and clears astr; a missing one now comes back as
        // "*" and gives dfault. A message whose text really is "*" was not empty in the first call
        // and does not get here.
        if (t == nullptr || strcmp(t, "*") == 0)
            astr = dfault;
        else
            astr.clear();
        return;
    }
    // A locale with a platform ctype decodes the text with its character
    // set; the classic one takes each byte as it is.
    const ctype_byname<wchar_t>* named = dynamic_cast<const ctype_byname<wchar_t>*>(&ct);
    if (named == nullptr) {
        astr.clear();
        wchar_t chunk[64];
        // One wide character per byte, through a fixed buffer: a text of 150 bytes goes in pieces
        // of 64, 64 and 22.
        for (const char* end = s + strlen(s); s != end;) {
            const char* next = end - s > 64 ? s + 64 : end;
            ct.widen(s, next, chunk);
            astr.append(chunk, size_t(next - s));
            s = next;
        }
        return;
    }
    assignDecoded(astr, named->ctype_, s);
}

void Messages::do_close(int thecat) const
{
    if (thecat < 0)
        return;
    // Both steps find the descriptor through nl_cat_, so the number is erased last. With a
    // messages object present, an unknown number raises out_of_range before anything is closed.
    if (message_obj_ != nullptr)
        KubLocale_catclose(message_obj_, nl_cat_[thecat]);
    if (cat_map_ != nullptr)
        cat_map_->erase(nl_cat_[thecat]);
    nl_cat_.erase(thecat);
}

namespace {

// A Messages body in a block of ma; the block goes back when it cannot be built.
template <class Source>
Messages* newMessages(bool is_wide, Source source, allocator& ma)
{
    void* mem = ma.allocate(sizeof(Messages));
    try {
        return new (mem) Messages(is_wide, source, ma);
    } catch (...) {
        ma.deallocate(mem);
        throw;
    }
}

}  // namespace

}  // namespace impl

template <class CharT>
messages_byname<CharT>::messages_byname(const char* name, size_t refs, allocator& ma)
    : messages<CharT>(refs, ma), impl_(impl::newMessages(sizeof(CharT) != 1, name, ma))
{
}

template <class CharT>
messages_byname<CharT>::messages_byname(KubLocale_messages* msg, allocator& ma)
    : messages<CharT>(0, ma), impl_(impl::newMessages(sizeof(CharT) != 1, msg, ma))
{
}

template <class CharT>
messages_byname<CharT>::~messages_byname()
{
    // The body was built by placement new, so destruction and deallocation are separate steps, and
    // the base's p_ma_ must be the allocator the block came from.
    impl_->~Messages();
    const_cast<allocator*>(this->p_ma_)->deallocate(impl_);
}

template <class CharT>
int messages_byname<CharT>::do_open(const basic_string<char>& filename, const locale& loc) const
{
    return impl_->do_open(filename, loc);
}

template <class CharT>
void messages_byname<CharT>::do_get(string_type& astr, int c, int set, int msgid, const string_type& dfault) const
{
    impl_->do_get(astr, c, set, msgid, dfault);
}

template <class CharT>
void messages_byname<CharT>::do_close(int c) const
{
    impl_->do_close(c);
}

// The members are defined in this file, so other translation units link to these two
// instantiations.
template class messages_byname<char>;
template class messages_byname<wchar_t>;

}  // namespace kub
