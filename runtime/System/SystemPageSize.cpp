/*
 * Fetches the page size through a replaceable query and caches it in one atomic word.
 */
#include "runtime/System/SystemPageSize.h"

#include <unistd.h>

namespace System {

namespace impl {
PageSizeQuery s_pageSizeQuery = ::getpagesize;
uint32_t s_systemPageSize = 0;
}  // namespace impl

uint32_t getSystemPageSize()
{
    // Relaxed order suffices: no other data depends on it.
    uint32_t size = __atomic_load_n(&impl::s_systemPageSize, __ATOMIC_RELAXED);
    if (size == 0) {
        size = uint32_t(impl::s_pageSizeQuery());
        __atomic_store_n(&impl::s_systemPageSize, size, __ATOMIC_RELAXED);
    }
    return size;
}

}  // namespace System
