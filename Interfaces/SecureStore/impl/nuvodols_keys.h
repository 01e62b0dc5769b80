// The record HMAC key setting of the record store (obscured form, 16 bytes).
#ifndef INTERFACES_SECURESTORE_IMPL_NUVODOLS_KEYS_H
#define INTERFACES_SECURESTORE_IMPL_NUVODOLS_KEYS_H

#include "kernel/flat/qortypes.h"

extern const QOR_RAW nuvodolsHmacKeyObscured[16];

#endif
