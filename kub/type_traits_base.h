// Abbreviated type names: a long template name is shown as its prefix, "..."
// and its suffix, as in "basic_string<...>".
//
// Contract: init_ writes at most tgt_sz bytes including the NUL; when the
// whole "prefix...suffix" does not fit, both parts give up characters in
// proportion to their lengths (the prefix from its end, the suffix from its
// beginning).
#ifndef KUB_TYPE_TRAITS_BASE_H
#define KUB_TYPE_TRAITS_BASE_H

#include <stddef.h>

namespace kub {

template <int N>
struct type_traits_base;

template <>
struct type_traits_base<0> {
    static void init_(char* p_tgt, size_t tgt_sz, const char* p_pref, const char* p_suff);
};

}  // namespace kub

#endif
