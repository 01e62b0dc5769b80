// What the by-name facets share: getting a facet's category object from the
// catalog, or the error that says why there is none.
//
// acquireByName(name, acquire, word, file, line) returns one use of the
// category object for name, which the facet gives back with the catalog's
// release of that category. A null name raises the null-name error, a failed
// acquisition the creation error for word and the name as the catalog
// resolved it; both name file and line. It is called inside a constructor,
// after the base is built, so that the base is destroyed when it raises.
//
// assignDecoded(out, obj, s) makes out the whole of s decoded with the
// character set of obj's locale, as the C library's mbstowcs decodes it, up
// to s's NUL whatever that decodes to (U+2800 in ISO_11548-1, which mbstowcs
// counts): out is sized by what decoding yields, which may be more
// characters than s has bytes (one TSCII byte gives up to four).
#ifndef KUB_BASE_IMPL_LOCALE_FACETS_BYNAME_H
#define KUB_BASE_IMPL_LOCALE_FACETS_BYNAME_H

#include "kub/base/impl/locale/locale_catalog.h"
#include "kub/locale"

namespace kub {
namespace impl {

template <class Category>
Category* acquireByName(const char* name, Category* (*acquire)(const char*&, char*, KubLocale_name_hint*, int*),
                        const char* word, const char* file, int line)
{
    if (name == nullptr)
        locale::throwOnNullName(file, line);
    char buf[256];
    int err_code = 0;
    Category* cat = acquire(name, buf, nullptr, &err_code);
    if (cat == nullptr)
        locale::throwOnCreationFailure(file, line, err_code, name, word);
    return cat;
}

template <class Category>
void assignDecoded(basic_string<wchar_t>& out, Category* obj, const char* s)
{
    // Formats and most messages fit the stack: decoded and counted in one
    // pass; a longer text is decoded again into a string of its size.
    wchar_t local[128];
    const size_t n = KubWLocale_decode(obj, s, local, 128);
    if (n < 128) {
        out.assign(local, n);
        return;
    }
    out.assign(n, L'\0');
    KubWLocale_decode(obj, s, out.nc_str(), n + 1);
}

}  // namespace impl
}  // namespace kub

#endif
