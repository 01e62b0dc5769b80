// The hash dispatcher, the digest text forms and the algorithm name parser.
#include "kernel/krn/ha/haxx.h"

#include <string.h>

namespace {

// Runs six digest algorithms through one context by switching on an algorithm id, turns a finished
// digest into hexadecimal or base64 text, and maps between names and ids. The kAlgorithms table
// supplies block size, digest size and display name, and a missing entry is what makes an id
// unknown. haInit has to come first, because the later steps dispatch on the alg it stores, and
// the text forms read the digest that haFinal leaves. haHashAll chains these steps and stops at
// the first result other than haSuccess. The name parser works on a length-bounded string and
// touches no context.
struct AlgInfo {
    haHashAlgorithm_et alg;
    uint32_t blocksize;
    uint32_t hashsize;
    const char* name;
};

const AlgInfo kAlgorithms[] = {
    {HA_ALG_MD5, 64, 16, "MD5"},         {HA_ALG_SHA1, 64, 20, "SHA1"},
    {HA_ALG_SHA256, 64, 32, "SHA256"},   {HA_ALG_SHA512, 128, 64, "SHA512"},
    {HA_ALG_SHA384, 128, 48, "SHA384"},  {HA_ALG_CRC32, 4, 4, "CRC32"},
};

// Null for HA_ALG_INVALID or an unlisted value. haInit and haFinal rely on this check before their
// switch, whose default branch then stands for CRC32 alone.
const AlgInfo* find(haHashAlgorithm_et alg)
{
    for (const AlgInfo& a : kAlgorithms)
        if (a.alg == alg)
            return &a;
    return nullptr;
}

const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

int haInit(haxx_CTX* p_context, haHashAlgorithm_et p_alg)
{
    if (p_context == nullptr)
        return haNull;
    // Clearing comes before the algorithm check, so a failed call leaves alg at HA_ALG_INVALID (0)
    // and a later haFinal answers haAlgorithmUnknown. Any earlier digest, text form and hmacKey0
    // are wiped too.
    memset(p_context, 0, sizeof *p_context);
    const AlgInfo* info = find(p_alg);
    if (info == nullptr)
        return haAlgorithmUnknown;
    p_context->blocksize = info->blocksize;
    p_context->hashsize = info->hashsize;
    switch (p_alg) {
    case HA_ALG_MD5: haMD5Init(&p_context->alg_ctx.md5); break;
    case HA_ALG_SHA1: haSHA1Reset(&p_context->alg_ctx.sha1); break;
    case HA_ALG_SHA256: haSHA256Reset(&p_context->alg_ctx.sha256); break;
    case HA_ALG_SHA384: haSHA384Reset(&p_context->alg_ctx.sha384); break;
    case HA_ALG_SHA512: haSHA512Reset(&p_context->alg_ctx.sha512); break;
    default: haCRC32Init(&p_context->alg_ctx.crc32); break;
    }
    p_context->alg = p_alg;
    return haSuccess;
}

int haUpdate(haxx_CTX* p_context, const unsigned char* p_msg_blob, unsigned int p_msg_blob_len)
{
    // Tested before the pointers, so a zero length succeeds even with a null blob or a null
    // context.
    if (p_msg_blob_len == 0)
        return haSuccess;
    if (p_context == nullptr || p_msg_blob == nullptr)
        return haNull;
    // The SHA functions report their own result code, which is passed on; the MD5 and CRC32 calls
    // yield none here, so these branches answer haSuccess.
    switch (p_context->alg) {
    case HA_ALG_MD5:
        haMD5Update(&p_context->alg_ctx.md5, p_msg_blob, p_msg_blob_len);
        return haSuccess;
    case HA_ALG_SHA1: return haSHA1Input(&p_context->alg_ctx.sha1, p_msg_blob, p_msg_blob_len);
    case HA_ALG_SHA256: return haSHA256Input(&p_context->alg_ctx.sha256, p_msg_blob, p_msg_blob_len);
    case HA_ALG_SHA384: return haSHA384Input(&p_context->alg_ctx.sha384, p_msg_blob, p_msg_blob_len);
    case HA_ALG_SHA512: return haSHA512Input(&p_context->alg_ctx.sha512, p_msg_blob, p_msg_blob_len);
    case HA_ALG_CRC32:
        haCRC32Update(&p_context->alg_ctx.crc32, p_msg_blob, p_msg_blob_len);
        return haSuccess;
    default: return haAlgorithmUnknown;
    }
}

int haFinal(haxx_CTX* p_context)
{
    if (p_context == nullptr)
        return haNull;
    const AlgInfo* info = find(p_context->alg);
    if (info == nullptr)
        return haAlgorithmUnknown;
    int rc = haSuccess;
    switch (p_context->alg) {
    case HA_ALG_MD5: haMD5Final(p_context->digest.md5, &p_context->alg_ctx.md5); break;
    case HA_ALG_SHA1: rc = haSHA1Result(&p_context->alg_ctx.sha1, p_context->digest.sha1); break;
    case HA_ALG_SHA256: rc = haSHA256Result(&p_context->alg_ctx.sha256, p_context->digest.sha256); break;
    case HA_ALG_SHA384: rc = haSHA384Result(&p_context->alg_ctx.sha384, p_context->digest.sha384); break;
    case HA_ALG_SHA512: rc = haSHA512Result(&p_context->alg_ctx.sha512, p_context->digest.sha512); break;
    default: haCRC32Final(&p_context->alg_ctx.crc32, p_context->digest.crc32); break;
    }
    // Both sizes are put back from the table even when rc reports an error. haBase64EncodeDigest
    // takes its length from the hashsize field, so a value changed since haInit is corrected here.
    p_context->blocksize = info->blocksize;
    p_context->hashsize = info->hashsize;
    return rc;
}

// The text flags count only when they equal exactly 1; another non-zero value leaves that form
// out. With p_in_len 0 the result is the digest of no data, and p_in may be null.
int haHashAll(haxx_CTX* p_context, const unsigned char* p_in, unsigned int p_in_len,
              haHashAlgorithm_et p_alg, int p_hex_output, int p_base64_output)
{
    int rc = haInit(p_context, p_alg);
    if (rc == haSuccess)
        rc = haUpdate(p_context, p_in, p_in_len);
    if (rc == haSuccess)
        rc = haFinal(p_context);
    if (rc == haSuccess && p_hex_output == 1)
        rc = haHexEncodeDigest(p_context);
    if (rc == haSuccess && p_base64_output == 1)
        rc = haBase64EncodeDigest(p_context);
    return rc;
}

int haHexEncodeDigest(haxx_CTX* p_context)
{
    if (p_context == nullptr)
        return haNull;
    const AlgInfo* info = find(p_context->alg);
    if (info == nullptr)
        return haAlgorithmUnknown;
    // The length comes from the table, not from the context's hashsize field. The largest digest,
    // 64 bytes, gives 128 digits, which with the terminator added below fill the 129-character
    // buffer exactly.
    const unsigned int n = haHexEncodeBlob(p_context->digest.generic, info->hashsize,
                                           p_context->hex_encoded_digest, 0);
    p_context->hex_encoded_digest[n] = '\0';
    p_context->hex_encoded_len = n;
    return haSuccess;
}

int haBase64EncodeDigest(haxx_CTX* p_context)
{
    if (p_context == nullptr)
        return haNull;
    // The zero fill also provides the terminator, since the encoder writes none: 64 bytes become
    // 88 characters and the 89th stays zero. On failure the text is left empty with length 0
    // unless the encoder had already written.
    memset(p_context->base64_encoded_digest, 0, sizeof p_context->base64_encoded_digest);
    p_context->base64_encoded_len = 0;
    // hashsize is a plain field the caller can touch; never read past the digest.
    if (p_context->hashsize > sizeof p_context->digest)
        return haBase64EncodingError;
    unsigned int len = 0;
    if (haEncBase64UC(p_context->digest.generic, p_context->hashsize, ALPHABET_UC_BASE64, 0,
                      nullptr, p_context->base64_encoded_digest,
                      sizeof p_context->base64_encoded_digest, &len) != 0)
        return haBase64EncodingError;
    p_context->base64_encoded_len = len;
    return haSuccess;
}

unsigned int haHexEncodeBlob(const unsigned char* p_src, unsigned int p_len, QOR_UC* p_dst,
                             unsigned int p_spacing)
{
    if (p_src == nullptr || p_dst == nullptr)
        return 0;
    unsigned int w = 0;
    for (unsigned int i = 0; i < p_len; ++i) {
        p_dst[w++] = kHexDigits[p_src[i] >> 4];
        p_dst[w++] = kHexDigits[p_src[i] & 0x0F];
        // Counting from i + 1 puts the blank behind a full group: 3 bytes with p_spacing 2 give
        // "AABB CC", 7 characters.
        if (p_spacing != 0 && (i + 1) % p_spacing == 0)
            p_dst[w++] = ' ';
    }
    return w;
}

namespace {

// Only s is folded to upper case, so word must be given in upper case. The length test comes first
// and keeps the loop inside s.
bool starts_ci(const char* s, unsigned int len, const char* word)
{
    const unsigned int n = static_cast<unsigned int>(strlen(word));
    if (len < n)
        return false;
    for (unsigned int i = 0; i < n; ++i) {
        const char c = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 'a' + 'A') : s[i];
        if (c != word[i])
            return false;
    }
    return true;
}

bool all_of(const char* s, unsigned int len, const char* allowed)
{
    // strchr also finds the terminator of allowed, so a zero byte in s has to be refused
    // separately. An empty range passes, which lets "SHA1" through with nothing before its ending.
    for (unsigned int i = 0; i < len; ++i)
        if (s[i] == '\0' || strchr(allowed, s[i]) == nullptr)
            return false;
    return true;
}

// "SHA" [-] digits: the digits end in one of the endings below and every digit
// before that ending is one of 1, 2, 3, 5 (so "SHA2256" and "SHA11" pass).
haHashAlgorithm_et parse_sha(const char* s, unsigned int len)
{
    static const struct {
        const char* ending;
        haHashAlgorithm_et alg;
    } kEndings[] = {{"256", HA_ALG_SHA256}, {"384", HA_ALG_SHA384}, {"512", HA_ALG_SHA512}, {"1", HA_ALG_SHA1}};
    if (len != 0 && s[0] == '-') {
        ++s;
        --len;
    }
    if (len == 0 || !all_of(s, len, "0123456789"))
        return HA_ALG_INVALID;
    // The first matching ending decides. For "4256" the ending "256" matches, but the leading 4 is
    // not among the permitted digits, so the name is refused. No ending is the tail of another, so
    // their order does not matter.
    for (const auto& e : kEndings) {
        const unsigned int n = static_cast<unsigned int>(strlen(e.ending));
        if (len >= n && memcmp(s + len - n, e.ending, n) == 0)
            return all_of(s, len - n, "1235") ? e.alg : HA_ALG_INVALID;
    }
    return HA_ALG_INVALID;
}

// "CRC" [-] then any number of '3' before "32".
haHashAlgorithm_et parse_crc(const char* s, unsigned int len)
{
    if (len != 0 && s[0] == '-') {
        ++s;
        --len;
    }
    // The length test must stay first: with fewer than 2 characters, len - 2 would wrap around and
    // memcmp would read before the text.
    if (len < 2 || memcmp(s + len - 2, "32", 2) != 0 || !all_of(s, len - 2, "3"))
        return HA_ALG_INVALID;
    return HA_ALG_CRC32;
}

} // namespace

haHashAlgorithm_et haGetAlgorithm(const QOR_UC* p_alg_name, unsigned int i_alg_name_len)
{
    if (p_alg_name == nullptr || i_alg_name_len < 3)
        return HA_ALG_INVALID;
    // MD5 requires the exact length, so trailing characters make the name invalid, whereas SHA and
    // CRC names leave their remainder to the parsers below.
    if ((i_alg_name_len == 3 && starts_ci(p_alg_name, 3, "MD5")) ||
        (i_alg_name_len == 4 && starts_ci(p_alg_name, 4, "MD-5")))
        return HA_ALG_MD5;
    if (starts_ci(p_alg_name, i_alg_name_len, "SHA"))
        return parse_sha(p_alg_name + 3, i_alg_name_len - 3);
    if (starts_ci(p_alg_name, i_alg_name_len, "CRC"))
        return parse_crc(p_alg_name + 3, i_alg_name_len - 3);
    return HA_ALG_INVALID;
}

const QOR_UC* haGetAlgorithmName(haHashAlgorithm_et alg)
{
    const AlgInfo* info = find(alg);
    return info != nullptr ? info->name : nullptr;
}
