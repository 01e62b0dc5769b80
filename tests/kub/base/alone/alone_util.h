// What the units of this directory share. Each unit includes its facet
// header before anything of the library, and this header after it: the facet
// header alone has to declare everything the unit's facets need.
#ifndef TESTS_KUB_BASE_ALONE_ALONE_UTIL_H
#define TESTS_KUB_BASE_ALONE_ALONE_UTIL_H

#include <string>

#include "kub/locale"
#include "kub/memory"
#include "support/owned_facet.h"

namespace alone {

using test_support::Make;

inline kub::allocator& Malloc() { return kub_extern::getKubMallocAllocator(); }

template <class CharT>
std::basic_string<CharT> Std(const kub::basic_string<CharT>& s)
{
    return std::basic_string<CharT>(s.c_str(), s.size());
}

// The text a facet member writes into its out-parameter.
template <class CharT, class Facet>
std::basic_string<CharT> Text(const Facet& f, void (Facet::*member)(kub::basic_string<CharT>&) const)
{
    kub::basic_string<CharT> s(Malloc());
    (f.*member)(s);
    return Std(s);
}

}  // namespace alone

#endif
