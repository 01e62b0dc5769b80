// Payload coding of the record store: plain values as bytes, encrypted values
// as a checksummed, randomly padded buffer under the payload cipher.
#include <string.h>

#include "Interfaces/SecureStore/impl/nuvodols_ops.h"
#include "Interfaces/SecureStore/impl/nuvodols_memory.h"
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"
#include "kernel/flat/qorstr.h"
#include "kernel/krn/ha/haxxsha1.h"
#include "kernel/krn/nuvo/nuvocipher.h"
#include "kernel/sec/rng/rngxx.h"

namespace {

// This is 32 bytes: the 12 checksummed ones and the 20 of the SHA-1. The literals 31 and 129 in
// the size calculation of the encrypting function below depend on it, so a header of another size
// has to change them as well.
const size_t kHeader = sizeof(nuvodolsEncryptedHeader);

// SHA-1 of bytes 0 to 11 and everything after the header (value and padding).
void encryptedChecksum(const QOR_RAW* buffer, size_tR total, QOR_RAW out[20])
{
    haSHA1Context ctx;
    haSHA1Reset(&ctx);
    // The checksum field stays out of its own sum. The writer can therefore store the sum in the
    // same buffer afterwards, and the reader can recompute it without blanking the field.
    haSHA1Input(&ctx, buffer, offsetof(nuvodolsEncryptedHeader, sha1Checksum));
    if (total > kHeader)
        haSHA1Input(&ctx, buffer + kHeader, static_cast<unsigned int>(total - kHeader));
    haSHA1Result(&ctx, out);
}

// Decides whether a decryption used the right key, since the cipher call itself gives no verdict.
// A wrong key leaves noise, whose length field or SHA-1 then does not match.
bool nuvodols_checkEncryptedPayloadIsCorrect(const QOR_RAW* buffer, size_tR n)
{
    if (n < kHeader)
        return false;
    // The size test above must come first, as n - kHeader would wrap for a shorter buffer. With n
    // = 128 a length up to 96 is accepted; a larger one is refused before hashing.
    const uint32_t length = nuvodols_getUInt32BE(buffer + offsetof(nuvodolsEncryptedHeader, encryptedPayloadLengthBytes));
    if (length > n - kHeader)
        return false;
    QOR_RAW sum[20];
    encryptedChecksum(buffer, n, sum);
    return memcmp(sum, buffer + offsetof(nuvodolsEncryptedHeader, sha1Checksum), sizeof sum) == 0;
}

// A terminated text of n bytes (UTF-8 is a byte copy in this build).
QOR_UC* nuvodols_getCHARforUTF8(const QOR_RAW* p, size_tR n)
{
    QOR_UC* text = NUVODOLS_ALLOC_U(n + 1);
    if (text == nullptr)
        return nullptr;
    // The converter advances out past what it wrote, so the terminator lands behind the last
    // character, for which the extra byte was allocated. The start stays in text for the caller.
    QOR_UC* out = text;
    NUvoDOLsUtf8nToUcn(&out, text + n, &p, p + n, 0, nullptr);
    *out = '\0';
    return text;
}

// Value bytes into the result; dumped only when they were stored in plain.
nuvo_dols_rc setValue(const QOR_RAW* p, size_tR n, QOR_BOOL isBinary, nuvodolsApplPayload* pOut, bool dump)
{
    // On low memory this returns before touching pOut. A structure that was zeroed beforehand then
    // still holds null values and can be passed to nuvodols_freeApplPayload.
    if (isBinary) {
        QOR_RAW* copy = NUVODOLS_ALLOC_R(n);
        if (copy == nullptr)
            return NUVO_DOLS_RC_LOW_MEMORY;
        memcpy(copy, p, n);
        pOut->value.binary.pValueX = copy;
        pOut->value.binary.length = n;
        if (dump) {
            NUVODOLS_TRACE(NUVODOLS_TRC3, "Payload value::");
            NUVODOLS_HEXTRACE(copy, static_cast<unsigned>(n), 0);
        }
    } else {
        QOR_UC* text = nuvodols_getCHARforUTF8(p, n);
        if (text == nullptr)
            return NUVO_DOLS_RC_LOW_MEMORY;
        pOut->value.text.pValueC = text;
        if (dump) {
            NUVODOLS_TRACE(NUVODOLS_TRC3, "Payload value converted from UTF-8::");
            NUVODOLS_HEXTRACE(reinterpret_cast<const QOR_RAW*>(text), static_cast<unsigned>(n), 0);
        }
    }
    // The flag selects the union-like member that nuvodols_freeApplPayload releases, so it has to
    // agree with the pointer stored above.
    pOut->isBinary = isBinary ? 1 : 0;
    return NUVO_DOLS_RC_OK;
}

bool decryptAndCheck(const QOR_RAW* pPayload, QOR_RAW* work, size_tR n, const QOR_RAW* key)
{
    // Decryption works in place and a failed attempt leaves noise in work, so each attempt starts
    // from a fresh copy of the stored bytes.
    memcpy(work, pPayload, n);
    NUvoPDecrypt(key, NUVODOLS_KEY_LENGTH, work, static_cast<uint16_t>(n), nullptr);
    return nuvodols_checkEncryptedPayloadIsCorrect(work, n);
}

}  // namespace

void nuvodols_recordKeyText(QOR_UC out[65], const QOR_A7* pRecordIdentifierA7)
{
    // The identifier is a fixed field of 64 characters without a terminator of its own; the 65th
    // character of out is for that terminator.
    QOR_A7 field[64];
    TOVI_A7nToUcn(field, pRecordIdentifierA7, 64);
    strzcpy(out, field, 64);
}

// Wipes the value before giving its memory back, because it may be a decrypted secret. The length
// has to be read before the wipe, and the text form takes it from its terminator.
void nuvodols_freeApplPayload(nuvodolsApplPayload* pPayload)
{
    if (pPayload->isBinary) {
        if (pPayload->value.binary.pValueX != nullptr) {
            explicit_bzero(pPayload->value.binary.pValueX, pPayload->value.binary.length);
            NUVODOLS_FREE(pPayload->value.binary.pValueX);
        }
    } else if (pPayload->value.text.pValueC != nullptr) {
        explicit_bzero(pPayload->value.text.pValueC, strlen(pPayload->value.text.pValueC));
        NUVODOLS_FREE(pPayload->value.text.pValueC);
    }
    // Clears the pointers but keeps the isBinary and isPlaintext flags, so a second call finds
    // null and does nothing.
    memset(&pPayload->value, 0, sizeof pPayload->value);
}

// On success the caller owns *ppPayload; on failure it is null with length 0. pKey is used only
// for values that are not plaintext.
nuvo_dols_rc nuvodols_getPayloadRecordDataFromApplicationData(const nuvodolsApplPayload* pIn, const QOR_RAW* pKey,
                                                               QOR_RAW** ppPayload, size_tR* pLength)
{
    *ppPayload = nullptr;
    *pLength = 0;
    const QOR_RAW* value;
    size_tR length;
    if (pIn->isBinary) {
        value = pIn->value.binary.pValueX;
        length = pIn->value.binary.length;
    } else {
        value = reinterpret_cast<const QOR_RAW*>(pIn->value.text.pValueC);
        length = strlen(pIn->value.text.pValueC);
    }
    if (pIn->isPlaintext) {
        QOR_RAW* payload = NUVODOLS_ALLOC_R(length);
        if (payload == nullptr)
            return NUVO_DOLS_RC_LOW_MEMORY;
        memcpy(payload, value, length);
        NUVODOLS_TRACE(NUVODOLS_TRC3, pIn->isBinary ? "Payload value::" : "Payload value after UTF-8 encoding::");
        NUVODOLS_HEXTRACE(payload, static_cast<unsigned>(length), 0);
        *ppPayload = payload;
        *pLength = length;
        return NUVO_DOLS_RC_OK;
    }

    // Rounds header plus value up to whole blocks of 128. A length of 96 gives (127 / 128) * 128 +
    // 128 = 128 with no padding; 97 gives 256 with 127 bytes of padding.
    const size_tR total = ((length + 31) / NUVODOLS_ENCRYPTED_BLOCK) * NUVODOLS_ENCRYPTED_BLOCK +
        NUVODOLS_ENCRYPTED_BLOCK;
    // The total is at most length + 159, reached for example at 97 (256 bytes), and the allocation
    // is length + 161, so the padding fits.
    QOR_RAW* buffer = NUVODOLS_ALLOC_R(length + 129 + kHeader);
    if (buffer == nullptr)
        return NUVO_DOLS_RC_LOW_MEMORY;
    memcpy(buffer + kHeader, value, length);
    // Random bytes go in front of the length field and behind the value, so storing the same value
    // twice starts from different buffers.
    uint32_t rngRc = Rng_PseudoRandomConvenience(buffer, offsetof(nuvodolsEncryptedHeader, encryptedPayloadLengthBytes));
    if (rngRc == 0)
        rngRc = Rng_PseudoRandomConvenience(buffer + kHeader + length, static_cast<uint32_t>(total - kHeader - length));
    if (rngRc != 0) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Random number generator return code %d", static_cast<int>(rngRc));
        // The value was already copied in, so the whole allocation is wiped, not just the part up
        // to total.
        explicit_bzero(buffer, length + 129 + kHeader);
        NUVODOLS_FREE(buffer);
        return NUVO_DOLS_RC_SEE_TRACE_FILE;
    }
    nuvodols_putUInt32BE(buffer + offsetof(nuvodolsEncryptedHeader, encryptedPayloadLengthBytes),
                         static_cast<uint32_t>(length));
    // Has to come after the random bytes, the length and the value are in place, since the sum
    // covers them, and before encryption, which covers the sum.
    encryptedChecksum(buffer, total, buffer + offsetof(nuvodolsEncryptedHeader, sha1Checksum));
    NUVODOLS_TRACE(NUVODOLS_TRC3, "Payload before encryption::");
    // The mask hides the value's bytes; header and padding are shown.
    NUVODOLS_HEXTRACE(buffer, static_cast<unsigned>(total), 1, buffer + kHeader, buffer + kHeader + length);
    NUvoPEncrypt(pKey, NUVODOLS_KEY_LENGTH, buffer, static_cast<uint16_t>(total), nullptr);
    NUVODOLS_TRACE(NUVODOLS_TRC3, "Payload after encryption::");
    NUVODOLS_HEXTRACE(buffer, static_cast<unsigned>(total), 0);
    *ppPayload = buffer;
    *pLength = total;
    return NUVO_DOLS_RC_OK;
}

// Tries the current key, then the default key, then the migration and new keys where given.
// pCurrentKey must not be null. *pKeySource is written only when an encrypted record was read
// successfully, so callers must not rely on it otherwise.
nuvo_dols_rc nuvodols_getPayloadApplicationDataFromRecordData(const QOR_RAW* pPayload, size_tR length,
                                                               const QOR_A7* pRecordIdentifierA7,
                                                               QOR_BOOL isPlaintext, QOR_BOOL isBinary,
                                                               const QOR_RAW* pCurrentKey,
                                                               const QOR_RAW* pMigrationKey, const QOR_RAW* pNewKey,
                                                               nuvodolsApplPayload* pOut,
                                                               nuvodolsKeySource* pKeySource)
{
    memset(pOut, 0, sizeof *pOut);
    pOut->isPlaintext = isPlaintext ? 1 : 0;
    if (isPlaintext)
        return setValue(pPayload, length, isBinary, pOut, true);

    if (length % NUVODOLS_ENCRYPTED_BLOCK != 0) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Payload length of encrypted record is no multiple of 128");
        return NUVO_DOLS_RC_FILE_CORRUPTION;
    }
    QOR_RAW* work = NUVODOLS_ALLOC_R(length);
    if (work == nullptr)
        return NUVO_DOLS_RC_LOW_MEMORY;
    // A current key equal to the built-in default is reported as the default. Later attempts
    // overwrite source before they run, so it names the last key tried.
    nuvodolsKeySource source = memcmp(pCurrentKey, nuvodolsDefaultGlobalKey, NUVODOLS_KEY_LENGTH) == 0
        ? NUVODOLS_KEYSOURCE_DEFAULT
        : NUVODOLS_KEYSOURCE_FILE;
    bool ok = decryptAndCheck(pPayload, work, length, pCurrentKey);
    if (!ok) {
        NUVODOLS_TRACE(NUVODOLS_TRC3, "Decryption attempt with key from key file failed; trying default key");
        source = NUVODOLS_KEYSOURCE_DEFAULT;
        ok = decryptAndCheck(pPayload, work, length, nuvodolsDefaultGlobalKey);
    }
    if (!ok && pMigrationKey != nullptr) {
        NUVODOLS_TRACE(NUVODOLS_TRC3, "Decryption attempt failed, but explicit migration key given; trying this");
        source = NUVODOLS_KEYSOURCE_EXPLICIT;
        ok = decryptAndCheck(pPayload, work, length, pMigrationKey);
    }
    if (!ok && pNewKey != nullptr) {
        NUVODOLS_TRACE(NUVODOLS_TRC3, "Decryption attempt failed, trying with new key");
        source = NUVODOLS_KEYSOURCE_EXPLICIT;
        ok = decryptAndCheck(pPayload, work, length, pNewKey);
    }
    nuvo_dols_rc rc = NUVO_DOLS_RC_OK;
    if (!ok) {
        QOR_UC keyText[65];
        nuvodols_recordKeyText(keyText, pRecordIdentifierA7);
        NUVODOLS_TRACE(NUVODOLS_TRCERR,
                       "Record \"%s\" was inserted with an encryption key that was different from the current one; "
                       "when you still know the old one, you can try the \"migrate\" operation of the \"nuvodolx\" "
                       "utility",
                       keyText);
        rc = NUVO_DOLS_RC_INCORRECT_KEY;
    } else {
        const uint32_t valueLength =
            nuvodols_getUInt32BE(work + offsetof(nuvodolsEncryptedHeader, encryptedPayloadLengthBytes));
        // The check has already shown that the length fits the buffer; this second limit refuses a
        // value longer than the store accepts.
        if (valueLength > NUVODOLS_MAX_PLAIN_LENGTH) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Read data length %lu is bigger than the expected maximum value",
                           static_cast<unsigned long>(valueLength));
            rc = NUVO_DOLS_RC_FILE_CORRUPTION;
        } else {
            NUVODOLS_TRACE(NUVODOLS_TRC3, "Decrypted payload::");
            NUVODOLS_HEXTRACE(work, static_cast<unsigned>(length), 1, work + kHeader, work + kHeader + valueLength);
            rc = setValue(work + kHeader, valueLength, isBinary, pOut, false);
            if (rc == NUVO_DOLS_RC_OK)
                *pKeySource = source;
        }
    }
    // work holds the decrypted value or the noise of a failed attempt, and is wiped on success and
    // failure alike.
    explicit_bzero(work, length);
    NUVODOLS_FREE(work);
    return rc;
}
