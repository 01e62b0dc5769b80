// Clearing of secrets (keys, pads, intermediate digests) in a way the compiler
// may not drop as a dead store. Internal to the ha family.
#ifndef KERNEL_KRN_HA_HAXXWIPE_H
#define KERNEL_KRN_HA_HAXXWIPE_H

#include <string.h>

static inline void ha_wipe(void* p, size_t n)
{
    explicit_bzero(p, n);
}

#endif
