// The record HMAC key setting, held only in obscured form: the key is the
// default-v1 encoding of these bytes, made at each use and wiped after it.
// Every reader and writer of a store must use the same value.
#include "Interfaces/SecureStore/impl/nuvodols_keys.h"

const QOR_RAW nuvodolsHmacKeyObscured[16] = {
    0x27, 0x53, 0xd7, 0xbd, 0xbb, 0xba, 0xf0, 0x32,
    0x9c, 0x7f, 0x19, 0x29, 0xf5, 0x71, 0x62, 0xfe,
};
