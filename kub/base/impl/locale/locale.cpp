// The classic locale, the global locale and the start-up that builds them.
//
// The classic body is built by the first use of either handle, normally the
// static initialiser at the end of this unit; an earlier use from another
// unit's initialiser builds it on demand, so no initialiser order is needed.
#include <clocale>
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

// The stream-buffer iterator arrives with the output stream header; until
// then the classic body has no num_put (slots 11 and 24 stay null).
#if __has_include("kub/ostream")
#include "kub/ostream"
#define KUB_CLASSIC_NUM_PUT 1
#endif

namespace kub {

namespace {

const int kClassicSlots = 28;

impl::Locale* p_locale = nullptr;

// One facet in its own storage from ma, owned by holder until the body
// takes it.
template <class F, class... Args>
void buildFacet(auto_ptr<locale::facet>& holder, allocator& ma, Args&... args)
{
    void* storage = ma.allocate(sizeof(F));
    F* f;
    try {
        f = new (storage) F(args...);
    } catch (...) {
        ma.deallocate(storage);
        throw;
    }
    impl::auto_ptr_ref<locale::facet, default_deleter> ref = {f, &ma};
    holder = ref;
}

impl::Locale* buildClassicBody(allocator& ma)
{
    // Destroyed in reverse order of construction should anything fail.
    auto_ptr<locale::facet> held[kClassicSlots];
    size_t refs = 1;
    buildFacet<collate<char> >(held[1], ma);
    buildFacet<ctype<char> >(held[2], ma, refs);
    buildFacet<codecvt<char, char, __mbstate_t> >(held[3], ma);
    buildFacet<moneypunct<char, true> >(held[4], ma, refs);
    buildFacet<moneypunct<char, false> >(held[5], ma, refs);
    buildFacet<numpunct<char> >(held[6], ma);
    buildFacet<messages<char> >(held[7], ma, refs, ma);
    size_t none = 0;
    buildFacet<money_get<char, istreambuf_iterator<char, char_traits<char> > > >(held[8], ma, none, ma);
    buildFacet<money_put<char, ostreambuf_iterator<char, char_traits<char> > > >(held[9], ma, none, ma);
#ifdef KUB_CLASSIC_NUM_PUT
    buildFacet<num_get<char, istreambuf_iterator<char, char_traits<char> > > >(held[10], ma, none, ma);
    buildFacet<num_put<char, ostreambuf_iterator<char, char_traits<char> > > >(held[11], ma, none, ma);
    buildFacet<time_get<char, istreambuf_iterator<char, char_traits<char> > > >(held[12], ma, none, ma);
    buildFacet<time_put<char, ostreambuf_iterator<char, char_traits<char> > > >(held[13], ma, none, ma);
#endif
    buildFacet<collate<wchar_t> >(held[14], ma);
    buildFacet<ctype<wchar_t> >(held[15], ma);
    buildFacet<codecvt<wchar_t, char, __mbstate_t> >(held[16], ma);
    buildFacet<moneypunct<wchar_t, true> >(held[17], ma, refs);
    buildFacet<moneypunct<wchar_t, false> >(held[18], ma, refs);
    buildFacet<numpunct<wchar_t> >(held[19], ma);
    buildFacet<messages<wchar_t> >(held[20], ma, refs, ma);
    buildFacet<money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[21], ma, none, ma);
    buildFacet<money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[22], ma, none, ma);
#ifdef KUB_CLASSIC_NUM_PUT
    buildFacet<num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[23], ma, none, ma);
    buildFacet<num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[24], ma, none, ma);
    buildFacet<time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[25], ma, none, ma);
    buildFacet<time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > > >(held[26], ma, none, ma);
#endif

    locale::facet* classic_facets[kClassicSlots];
    for (int k = 0; k < kClassicSlots; ++k)
        classic_facets[k] = held[k].get();

    void* storage = ma.allocate(sizeof(impl::Locale));
    impl::Locale* body = nullptr;
    try {
        body = new (storage) impl::Locale(size_t(kClassicSlots), "C", ma);
        body->assign_facets(classic_facets, classic_facets + kClassicSlots);
    } catch (...) {
        if (body != nullptr)
            body->~Locale();
        ma.deallocate(storage);
        throw;
    }
    for (int k = 0; k < kClassicSlots; ++k) {
        impl::auto_ptr_ref<locale::facet, default_deleter> let_go = held[k];
        (void)let_go;
    }
    return body;
}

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
    static locale KubCLASSIC_LOCALE(kubGetCLocalePtr());
    return KubCLASSIC_LOCALE;
}

locale& getGlobalLocale()
{
    static locale KubGLOBAL_LOCALE(kubGetCLocalePtr());
    return KubGLOBAL_LOCALE;
}

}  // namespace impl

locale::locale() noexcept : impl_(impl::getGlobalLocale().impl_) {}

const locale& locale::classic() { return impl::getClassicLocale(); }

locale locale::global(const locale& loc)
{
    locale& current = impl::getGlobalLocale();
    const locale previous(current);
    if (current.impl_ == loc.impl_)
        return previous;
    current.impl_ = loc.impl_;
    const basic_string<char>& name = loc.impl_->name;
    // The C library has no nameless locales; its answer is not checked.
    if (!(name.size() == 1 && name[0] == '*'))
        setlocale(LC_ALL, name.c_str());
    return previous;
}

const locale::facet* locale::useFacet_(const id& i) const
{
    const facet* f = impl_->slot(i.index_);
    if (f == nullptr)
        impl::Locale::throwBadCast("kub/base/impl/locale/locale", 448);
    return f;
}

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
[[maybe_unused]] locale* kubGlobalLocaleInitialitzer = &impl::getGlobalLocale();
ios_base::Init Ios_Init;

}  // namespace

}  // namespace kub
