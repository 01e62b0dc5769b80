// HMAC and PBKDF2 over the hash dispatcher. Every buffer that held key
// material is cleared on every way out.
#include "kernel/krn/ha/haxxhmac.h"

#include <string.h>

#include "kernel/krn/ha/haxxwipe.h"

namespace {

// Computes keyed digests in two hash passes and derives keys from passwords on top of them.
// haHMACInit stores the block-sized key in the context and feeds it, xored with the inner pad, as
// the first block; haHMACUpdate adds the text; haHMACFinal reuses the same context for the outer
// pass. hmacKey0 therefore has to stay intact in the context from init to final. The one-shot
// functions run this chain in one call, while haPBKDF2 does the keyed start once and copies it for
// each HMAC it needs.
const unsigned char kInnerPad = 0x36;
const unsigned char kOuterPad = 0x5C;

// Clears the object it guards when the scope ends, whichever way it ends.
template <class T>
struct Wiped {
    T value;
    Wiped() { memset(&value, 0, sizeof value); }
    ~Wiped() { ha_wipe(&value, sizeof value); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
};

// Sized for the largest algorithms served here: SHA-384 and SHA-512 work on 128-byte blocks, and
// SHA-512 gives 64 bytes. An algorithm with a larger block or digest would overrun these buffers.
typedef unsigned char Block[128];
typedef unsigned char Digest[64];

// Runs haHMACAll on a local context that is wiped on return; out is written only on success. size
// has to be the digest length of alg, since it is not compared with hashsize.
unsigned int hmac_all_into(haHashAlgorithm_et alg, unsigned int size, const unsigned char* text,
                           unsigned int text_len, const unsigned char* key, unsigned int key_len,
                           unsigned char* out)
{
    if (out == nullptr)
        return haNull;
    Wiped<haxx_CTX> ctx;
    const unsigned int rc = haHMACAll(alg, text, text_len, key, key_len, 0, 0, &ctx.value);
    if (rc == haSuccess)
        memcpy(out, ctx.value.digest.generic, size);
    return rc;
}

} // namespace

// Hashes a long key in a context of its own, because haHMACInit has already started the caller's
// context for the message and passes a pKey0 that lies inside it.
unsigned int haIHMAC_DetermineKey0(haHashAlgorithm_et HashAlg, const unsigned char* pKey,
                                   unsigned int nKeyLen, unsigned char* pKey0)
{
    if (pKey0 == nullptr || (pKey == nullptr && nKeyLen != 0))
        return haNull;
    Wiped<haxx_CTX> key_ctx;
    haxx_CTX& c = key_ctx.value;
    int rc = haInit(&c, HashAlg);
    if (rc != haSuccess)
        return static_cast<unsigned int>(rc);
    const unsigned int block = c.blocksize;
    // A key of exactly one block is used unhashed. With SHA-256, 64 key bytes go in as they are,
    // while 65 become a 32-byte digest followed by 32 zero bytes.
    if (nKeyLen <= block) {
        memcpy(pKey0, pKey, nKeyLen);
        memset(pKey0 + nKeyLen, 0, block - nKeyLen);
        return haSuccess;
    }
    // Keeps block - hashsize below from wrapping to a huge fill length.
    if (c.hashsize > block)
        return haHashBiggerThanBlock;
    rc = haUpdate(&c, pKey, nKeyLen);
    if (rc == haSuccess)
        rc = haFinal(&c);
    if (rc != haSuccess)
        return static_cast<unsigned int>(rc);
    memcpy(pKey0, c.digest.generic, c.hashsize);
    memset(pKey0 + c.hashsize, 0, block - c.hashsize);
    return haSuccess;
}

unsigned int haHMACInit(haHashAlgorithm_et HashAlg, const unsigned char* pKey, unsigned int nKeyLen,
                        haxx_CTX* pHashContext)
{
    if (pKey == nullptr || pHashContext == nullptr || nKeyLen == 0)
        return haNull;
    int rc = haInit(pHashContext, HashAlg);
    if (rc != haSuccess)
        return static_cast<unsigned int>(rc);
    const unsigned int key_rc = haIHMAC_DetermineKey0(HashAlg, pKey, nKeyLen, pHashContext->hmacKey0);
    if (key_rc != haSuccess)
        return key_rc;
    Wiped<Block> ipad;
    const unsigned int block = pHashContext->blocksize;
    // Only the local copy is masked: hmacKey0 keeps the plain key because haHMACFinal derives the
    // outer pad from it.
    for (unsigned int i = 0; i < block; ++i)
        ipad.value[i] = pHashContext->hmacKey0[i] ^ kInnerPad;
    return static_cast<unsigned int>(haUpdate(pHashContext, ipad.value, block));
}

unsigned int haHMACUpdate(const unsigned char* pInputText, unsigned int nInputTextLen,
                          haxx_CTX* pHashContext)
{
    if (pInputText == nullptr || pHashContext == nullptr || nInputTextLen == 0)
        return haNull;
    return static_cast<unsigned int>(haUpdate(pHashContext, pInputText, nInputTextLen));
}

// Finishes the inner hash, then hashes the outer pad block followed by the inner digest in the
// same context, so the digest left there is the HMAC. The key is gone afterwards, on failure too,
// so another message needs a new haHMACInit.
unsigned int haHMACFinal(int bHexOutputRequested, int bBase64OutputRequested, haxx_CTX* pHashContext)
{
    if (pHashContext == nullptr)
        return haNull;
    haxx_CTX& c = *pHashContext;
    Wiped<Block> opad;
    Wiped<Digest> inner;
    // A failed HMAC is over as well: its key must not stay behind either.
    struct KeyWipe {
        haxx_CTX& c;
        ~KeyWipe() { ha_wipe(c.hmacKey0, sizeof c.hmacKey0); }
    } key_wipe{c};

    // haInit below starts the context again, so the algorithm, the sizes, the inner digest and the
    // outer pad are all taken out of it first.
    const haHashAlgorithm_et alg = c.alg;
    int rc = haFinal(&c);
    if (rc != haSuccess)
        return static_cast<unsigned int>(rc);
    const unsigned int block = c.blocksize;
    const unsigned int hash = c.hashsize;
    memcpy(inner.value, c.digest.generic, hash);
    for (unsigned int i = 0; i < block; ++i)
        opad.value[i] = c.hmacKey0[i] ^ kOuterPad;

    rc = haInit(&c, alg);
    if (rc == haSuccess)
        rc = haUpdate(&c, opad.value, block);
    if (rc == haSuccess)
        rc = haUpdate(&c, inner.value, hash);
    if (rc == haSuccess)
        rc = haFinal(&c);
    if (rc == haSuccess && bHexOutputRequested == 1)
        rc = haHexEncodeDigest(&c);
    if (rc == haSuccess && bBase64OutputRequested == 1)
        rc = haBase64EncodeDigest(&c);
    return static_cast<unsigned int>(rc);
}

unsigned int haHMACAll(haHashAlgorithm_et HashAlg, const unsigned char* pInputText,
                       unsigned int nInputTextLen, const unsigned char* pKey, unsigned int nKeyLen,
                       int bHexOutputRequested, int bBase64OutputRequested, haxx_CTX* pHashContext)
{
    // Checking everything up front means a call refused here leaves the context untouched; after
    // that, the first failing step ends the chain and its code is returned.
    if (pInputText == nullptr || nInputTextLen == 0 || pKey == nullptr || nKeyLen == 0 ||
        pHashContext == nullptr)
        return haNull;
    unsigned int rc = haHMACInit(HashAlg, pKey, nKeyLen, pHashContext);
    if (rc == haSuccess)
        rc = haHMACUpdate(pInputText, nInputTextLen, pHashContext);
    if (rc == haSuccess)
        rc = haHMACFinal(bHexOutputRequested, bBase64OutputRequested, pHashContext);
    return rc;
}

unsigned int haHMACAll_MD5(const unsigned char* pInputText, unsigned int nInputTextLen,
                           const unsigned char* pKey, unsigned int nKeyLen,
                           unsigned char pOutputHMAC_MD5[16])
{
    return hmac_all_into(HA_ALG_MD5, 16, pInputText, nInputTextLen, pKey, nKeyLen, pOutputHMAC_MD5);
}

unsigned int haHMACAll_SHA1(const unsigned char* pInputText, unsigned int nInputTextLen,
                            const unsigned char* pKey, unsigned int nKeyLen,
                            unsigned char pOutputHMAC_SHA1[20])
{
    return hmac_all_into(HA_ALG_SHA1, 20, pInputText, nInputTextLen, pKey, nKeyLen, pOutputHMAC_SHA1);
}

unsigned int haHMACAll_SHA256(const unsigned char* pInputText, unsigned int nInputTextLen,
                              const unsigned char* pKey, unsigned int nKeyLen,
                              unsigned char pOutputHMAC_SHA256[32])
{
    return hmac_all_into(HA_ALG_SHA256, 32, pInputText, nInputTextLen, pKey, nKeyLen,
                         pOutputHMAC_SHA256);
}

unsigned int haHMACAll_SHA384(const unsigned char* pInputText, unsigned int nInputTextLen,
                              const unsigned char* pKey, unsigned int nKeyLen,
                              unsigned char pOutputHMAC_SHA384[48])
{
    return hmac_all_into(HA_ALG_SHA384, 48, pInputText, nInputTextLen, pKey, nKeyLen,
                         pOutputHMAC_SHA384);
}

unsigned int haHMACAll_SHA512(const unsigned char* pInputText, unsigned int nInputTextLen,
                              const unsigned char* pKey, unsigned int nKeyLen,
                              unsigned char pOutputHMAC_SHA512[64])
{
    return hmac_all_into(HA_ALG_SHA512, 64, pInputText, nInputTextLen, pKey, nKeyLen,
                         pOutputHMAC_SHA512);
}

// Output block i is U1 ^ U2 ^ ... up to the iteration count, where U1 is the HMAC of the salt
// followed by i, and each later U is the HMAC of the one before, all keyed with the password. On
// failure, blocks finished earlier remain in pDerivedKey, so the output counts only with
// haSuccess.
unsigned int haPBKDF2(haHashAlgorithm_et HashAlg, const unsigned char* pPassword,
                      unsigned int nPasswordLen, const unsigned char* pSalt, unsigned int nSaltLen,
                      unsigned int nIterationCount, unsigned int nDerivedKeyLen,
                      unsigned char* pDerivedKey)
{
    haxx_CTX probe;
    const int init_rc = haInit(&probe, HashAlg);
    if (init_rc != haSuccess)
        return static_cast<unsigned int>(init_rc);
    const unsigned int h = probe.hashsize;
    // A length of 0 wraps here to a huge block count and is refused with it.
    const unsigned int blocks = (nDerivedKeyLen - 1) / h + 1;
    if (blocks > 65535)
        return haInputTooLong;
    // Bytes wanted from the final block. For 50 bytes with SHA-1, h is 20, blocks is 49 / 20 + 1 =
    // 3 and last is 50 - 40 = 10; for 40 bytes, blocks is 2 and last is a full 20.
    const unsigned int last = nDerivedKeyLen - (blocks - 1) * h;
    if (pDerivedKey == nullptr)
        return haNull;

    // The keyed start (key block and inner pad) is the same for every HMAC.
    Wiped<haxx_CTX> keyed;
    Wiped<haxx_CTX> work;
    Wiped<Digest> u;
    Wiped<Digest> t;
    unsigned int rc = haHMACInit(HashAlg, pPassword, nPasswordLen, &keyed.value);
    for (unsigned int i = 1; rc == haSuccess && i <= blocks; ++i) {
        // The block number goes in as four big-endian bytes and starts at 1, so the first block
        // hashes 0, 0, 0, 1 after the salt.
        const unsigned char index[4] = {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                                        static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        // The copy brings along the inner hash state after the pad block and hmacKey0. It is
        // needed before every HMAC, because haHMACFinal wipes the key in work; haxx_CTX must
        // therefore stay a type that can be duplicated in mid-message by plain assignment.
        work.value = keyed.value;
        rc = haHMACUpdate(pSalt, nSaltLen, &work.value);
        if (rc == haSuccess)
            rc = haHMACUpdate(index, sizeof index, &work.value);
        if (rc == haSuccess)
            rc = haHMACFinal(0, 0, &work.value);
        if (rc != haSuccess)
            break;
        memcpy(u.value, work.value.digest.generic, h);
        memcpy(t.value, u.value, h);
        // U1 is already in t, so counts of 0 and 1 both skip this loop.
        for (unsigned int j = 1; j < nIterationCount; ++j) {
            work.value = keyed.value;
            rc = haHMACUpdate(u.value, h, &work.value);
            if (rc == haSuccess)
                rc = haHMACFinal(0, 0, &work.value);
            // Leaves only the inner loop; the rc test below then skips the copy, and the outer
            // loop condition ends the work.
            if (rc != haSuccess)
                break;
            memcpy(u.value, work.value.digest.generic, h);
            for (unsigned int k = 0; k < h; ++k)
                t.value[k] ^= u.value[k];
        }
        if (rc == haSuccess)
            memcpy(pDerivedKey + (i - 1) * h, t.value, i == blocks ? last : h);
    }
    return rc;
}
