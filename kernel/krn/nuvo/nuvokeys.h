/* The built-in key material of the record store's cipher unit, held only in
 * enciphered form and unwrapped at each use (never cached):
 * - the payload key (24 bytes) by nuvotd__t_decryptoC under the first 16 bytes
 *   of nuvo_payload_unwrap_key, length 24;
 * - the default-v1 key (8 bytes) by nuvodbv1__decode_block_v1 under
 *   nuvo_default_v1_unwrap_key.
 * These are a deployment setting: data written under one set of values can be
 * read only under the same set. Internal to kernel/krn/nuvo and its tests. */
#ifndef KERNEL_KRN_NUVO_NUVOKEYS_H
#define KERNEL_KRN_NUVO_NUVOKEYS_H

extern const unsigned char nuvo_payload_key_wrapped[24];
extern const unsigned char nuvo_payload_unwrap_key[24];
extern const unsigned char nuvo_default_v1_key_wrapped[8];
extern const unsigned char nuvo_default_v1_unwrap_key[8];

#endif
