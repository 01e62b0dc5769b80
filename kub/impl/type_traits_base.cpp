/*
 * Joins a prefix, "..." and a suffix in a fixed buffer, cutting both parts in proportion to their
 * lengths when they do not fit.
 */
#include "kub/type_traits_base.h"

#include <stdint.h>
#include <string.h>

namespace kub {

namespace {

const char ellipsis[] = "...";
const size_t ellipsis_sz = sizeof ellipsis - 1;

size_t ceilShare(size_t part, size_t deficit, size_t whole)
{
    // Rounding up lets the two cuts together cover the whole deficit. The 64-bit product keeps a
    // 32-bit size_t from overflowing.
    const uint64_t share = (uint64_t(part) * deficit + whole - 1) / whole;
    return share < part ? static_cast<size_t>(share) : part;
}

}  // namespace

void type_traits_base<0>::init_(char* p_tgt, size_t tgt_sz, const char* p_pref, const char* p_suff)
{
    if (tgt_sz == 0)
        return;
    // Below "..." and its NUL there is no name left to show.
    if (tgt_sz <= ellipsis_sz) {
        memcpy(p_tgt, ellipsis, tgt_sz - 1);
        p_tgt[tgt_sz - 1] = '\0';
        return;
    }
    size_t pref_sz = strlen(p_pref);
    size_t suff_sz = strlen(p_suff);
    const size_t full_sz = pref_sz + suff_sz;
    if (full_sz + ellipsis_sz >= tgt_sz) {
        // Sizes 10 and 5 into 12 bytes: def_sz is 7, the cuts are 5 and 3, and 5 + 3 + 2
        // characters plus the NUL take 11.
        const size_t def_sz = full_sz + ellipsis_sz + 1 - tgt_sz;
        const size_t pref_cut = ceilShare(pref_sz, def_sz, full_sz);
        const size_t suff_cut = ceilShare(suff_sz, def_sz, full_sz);
        pref_sz -= pref_cut;
        // The suffix loses its head, the prefix its tail, so the outer ends of the name survive.
        p_suff += suff_cut;
        suff_sz -= suff_cut;
    }
    char* p = p_tgt;
    memcpy(p, p_pref, pref_sz);
    p += pref_sz;
    memcpy(p, ellipsis, ellipsis_sz);
    p += ellipsis_sz;
    memcpy(p, p_suff, suff_sz);
    p[suff_sz] = '\0';
}

}  // namespace kub
