// Locale bodies, facet identifiers and the locale errors.
#include "kub/base/impl/locale/locale_impl.h"

#include <unistd.h>

#include <cstring>

#include "kub/base/ctype"
#include "kub/base/impl/locale/locale_errors.h"
#include "kub/base/num_get"
#include "kub/base/num_put"
#include "kub/base/numpunct"
#include "kub/import"

namespace kub {

namespace {

const char kLocaleImplFile[] = "kub/base/impl/locale/locale_impl";

// Hands out user identifiers 28, 29, ...; never reuses one.
size_t kubGetLocaleIndex(locale::id& i)
{
    if (i.index_ != 0)
        return i.index_;
    static volatile size_t s_index = locale::id::s_max_;
    size_t v = s_index;
    for (;;) {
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

Locale::facet** Locale::allocateSlots_(size_t n)
{
    return allocate_raw_chunk<facet*>(n, *facets_vec_.p_ma_);
}

Locale::Locale(size_t n, const char* name_text, allocator& a) : facets_vec_(), name(name_text, a)
{
    facets_vec_.p_ma_ = &a;
    facets_vec_.start_ = allocateSlots_(n);
    facets_vec_.finish_ = facets_vec_.buffer_end_ = facets_vec_.start_ + n;
    for (size_t k = 0; k < n; ++k)
        facets_vec_.start_[k] = nullptr;
}

Locale::Locale(const char* name_text, allocator& a) : facets_vec_(), name(name_text, a)
{
    facets_vec_.p_ma_ = &a;
    facets_vec_.start_ = facets_vec_.finish_ = allocateSlots_(locale::id::s_max_);
    facets_vec_.buffer_end_ = facets_vec_.start_ + locale::id::s_max_;
}

Locale::Locale(const Locale& other, allocator& a) : non_copyable(), facets_vec_(), name(other.name, a)
{
    const size_t n = other.size();
    facets_vec_.p_ma_ = &a;
    facets_vec_.start_ = allocateSlots_(n);
    facets_vec_.finish_ = facets_vec_.buffer_end_ = facets_vec_.start_ + n;
    if (n != 0)
        memcpy(facets_vec_.start_, other.facets_vec_.start_, n * sizeof(facet*));
}

Locale::~Locale()
{
    if (facets_vec_.start_ != nullptr)
        facets_vec_.p_ma_->deallocate(facets_vec_.start_);
}

void Locale::assign_facets(facet** first, facet** last)
{
    const size_t n = size_t(last - first);
    if (n > capacity()) {
        facet** fresh = allocateSlots_(n);
        if (facets_vec_.start_ != nullptr)
            facets_vec_.p_ma_->deallocate(facets_vec_.start_);
        facets_vec_.start_ = fresh;
        facets_vec_.buffer_end_ = fresh + n;
    }
    if (n != 0)
        memmove(facets_vec_.start_, first, n * sizeof(facet*));
    facets_vec_.finish_ = facets_vec_.start_ + n;
}

locale::facet* Locale::insert(facet* f, const locale::id& i)
{
    const size_t k = i.index_;
    if (f == nullptr || k == 0)
        return nullptr;
    const size_t n = size();
    if (k >= n) {
        const size_t added = k + 1 - n;
        if (added > capacity() - n) {
            // The old table stays when the new storage cannot be had.
            const size_t room = n + (added > n ? added : n);
            facet** fresh = allocateSlots_(room);
            if (n != 0)
                memcpy(fresh, facets_vec_.start_, n * sizeof(facet*));
            if (facets_vec_.start_ != nullptr)
                facets_vec_.p_ma_->deallocate(facets_vec_.start_);
            facets_vec_.start_ = fresh;
            facets_vec_.buffer_end_ = fresh + room;
        }
        for (size_t s = n; s <= k; ++s)
            facets_vec_.start_[s] = nullptr;
        facets_vec_.finish_ = facets_vec_.start_ + k + 1;
    }
    facets_vec_.start_[k] = f;
    return f;
}

void Locale::insert(Locale* other, const locale::id& i)
{
    if (i.index_ != 0 && i.index_ < other->size())
        insert(other->facets_vec_.start_[i.index_], i);
}

allocator& Locale::locale_allocator()
{
    static allocator& a = kub_extern::get_import() != nullptr ? kub_extern::get_import()->locale_allocator()
                                                              : kub_extern::getKubMallocAllocator();
    return a;
}

void Locale::throwBadCast(const char* file, int line)
{
    raiseRuntimeText(file, line, kub__ERR_KUB_LOCALE_ERROR().error_no(), "Bad cast");
}

void set_nameless(basic_string<char>& s) { s = "*"; }

Locale* copy_nameless_Locale(Locale* src, allocator& a)
{
    if (src == nullptr)
        raiseNullPointer(kLocaleImplFile, 776);
    void* storage = a.allocate(sizeof(Locale));
    Locale* copy;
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

void releaseKubFacet(locale::facet*&, allocator&) {}

void SpinLockScope::yield_task() { sleep(0); }

}  // namespace impl

const basic_string<char>& locale::name() const { return impl_->name; }

void locale::get_name(basic_string<char>& out) const
{
    if (&out != &impl_->name)
        out = impl_->name;
}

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
    if (f == nullptr)
        return;
    kubGetLocaleIndex(i);
    impl_->insert(f, i);
}

impl::Locale* locale::copyNameLessLocale_(impl::Locale* src)
{
    return impl::copy_nameless_Locale(src, impl::Locale::locale_allocator());
}

void locale::throwOnNullName(const char* file, int line)
{
    impl::raiseRuntimeText(file, line, kub__ERR_KUB_NULL_POINTER().error_no(), "Invalid null locale name");
}

void locale::throwOnCreationFailure(const char* fn, int ln, int err_code, const char* name, const char* facet)
{
    if (err_code == 4)
        impl::raiseBadAlloc(fn, ln);
    if (name == nullptr)
        name = "";
    if (facet == nullptr)
        facet = "";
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
    text += body_name.empty() ? "system" : body_name.c_str();
    text += " locale";
    impl::raiseLocaleError(fn, ln, text.c_str());
}

}  // namespace kub
