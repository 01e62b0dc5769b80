// The 64-bit SHA core shared by SHA-512 and SHA-384 (internal).
#ifndef KERNEL_KRN_HA_HAXXSHA64_H
#define KERNEL_KRN_HA_HAXXSHA64_H

#include "kernel/krn/ha/haxxfrm.h"
#include "kernel/krn/ha/haxxsha5.h"

void haSHA512ProcessMessageBlock(uint64_t* H, const unsigned char* block);

typedef haShaFrame<uint64_t, haSHA512Context, haSHA512ProcessMessageBlock> haSha64Frame;

#endif
