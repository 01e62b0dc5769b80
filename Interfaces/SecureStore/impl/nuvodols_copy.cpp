// The record store's interface frame, get and put.
#include "Interfaces/SecureStore/impl/nuvodols_copy.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Interfaces/SecureStore/impl/nuvodols_ops.h"
#include "Interfaces/SecureStore/impl/nuvodols_memory.h"
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"

// Reads, replaces and removes records of the store's data file. A request block is allocated
// zeroed, filled by the caller, run once between nuvodols_APIFunctionEntry and
// nuvodols_APIFunctionExit, and given back to its release function, which wipes returned values.
// Both operations walk the file through nuvodols_genericLooper with a callback. A get stops at the
// first live record of its key and takes no lock, so it repeats reads that look corrupted. A put
// holds the lock, collects the key's live records in this struct, appends the new record at the
// end of the file and then flags the old ones, so a failed append leaves the old value live.
struct nuvodolsPutRecordComm {
    QOR_A7 inRecordIdentifierA7[64];
    const nuvodolsApplPayload* inPayload;
    // Borrowed from the stack of TOVI_NUvoDOLsPutRecord, which wipes it after the walk.
    const QOR_RAW* inpEncryptionKey;
    // Lets a removal that flagged nothing be answered as record not found.
    QOR_BOOL outHasDeletedAtLeastOneRecord;
    // Offsets of the live records of the key, marked deleted after the append.
    long* pLivePositions;
    // Entries in use; liveCapacity is the room allocated, 0 before the first record is remembered.
    size_t liveCount;
    size_t liveCapacity;
};

namespace {

// Static and writable, as pErrorText points to writable text; nuvodols_ProcessingInfoFree must not
// free it.
QOR_UC lowMemoryText[] =
    "A low-memory situation has occurred, therefore no call-specific error text is available; information about the "
    "incident are recorded in the developer trace";
// The records of a call whose own record cannot be had, one per result from
// -9 to 3, filled as they are handed out: the result is what the call did,
// only its error text is lost.
const size_t kStaticInfos = NUVO_DOLS_RC_CONCURRENT_UPDATE - NUVO_DOLS_RC_LOW_MEMORY + 1;
// One slot per result, so two calls that share a slot would write the same contents to it.
NUvoProcessingInfo processingInfoLowMemoryStatic[kStaticInfos];

NUvoProcessingInfo* staticProcessingInfo(nuvo_dols_rc rc)
{
    // A result outside the range would index beyond the array. Within it, -9 uses slot 0, 0 uses
    // slot 9 and 3 uses slot 12.
    if (rc < NUVO_DOLS_RC_LOW_MEMORY || rc > NUVO_DOLS_RC_CONCURRENT_UPDATE)
        rc = NUVO_DOLS_RC_LOW_MEMORY;
    NUvoProcessingInfo* info = &processingInfoLowMemoryStatic[rc - NUVO_DOLS_RC_LOW_MEMORY];
    *info = {rc, lowMemoryText};
    return info;
}

// Tells by address whether a record belongs to the static array and so must not be freed.
bool isStaticProcessingInfo(const NUvoProcessingInfo* pInfo)
{
    return pInfo >= processingInfoLowMemoryStatic && pInfo < processingInfoLowMemoryStatic + kStaticInfos;
}

// Lower-case letters are not in it, so keys that hold them are refused on a put.
const char kKeyAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_/0123456789";
// Five reads with four waits between them: a get on a file that stays corrupted waits 4 x 0.6 s =
// 2.4 s before it gives up. The trace text in TOVI_NUvoDOLsGetRecord spells out the 600ms and has
// to follow a change of the wait.
const int kGetAttempts = 5;
const useconds_t kRetryWaitMicros = 600000;


// Grows the list to 4, 8, 16 and so on entries. When memory runs out it returns false and leaves
// the old list as it was, still owned by the struct and freed at the end of
// TOVI_NUvoDOLsPutRecord.
bool rememberLive(nuvodolsPutRecordComm* put, long position)
{
    if (put->liveCount == put->liveCapacity) {
        const size_t capacity = put->liveCapacity ? 2 * put->liveCapacity : 4;
        long* grown = static_cast<long*>(nuvodols_alloc(0, capacity * sizeof(long), 0, __FILE__, __LINE__));
        if (grown == nullptr)
            return false;
        if (put->liveCount)
            memcpy(grown, put->pLivePositions, put->liveCount * sizeof(long));
        if (put->pLivePositions)
            NUVODOLS_FREE(put->pLivePositions);
        put->pLivePositions = grown;
        put->liveCapacity = capacity;
    }
    put->pLivePositions[put->liveCount++] = position;
    return true;
}

// A record appended behind the torn tail of a killed writer would never be
// found: the file is cut back to its last whole record, where the walk left
// the stream.
nuvo_dols_rc nuvodols_cutTornTail(FILE* pFile)
{
    // The position behind the last whole record. If that is 500 and the file has 530 bytes, the
    // last 30 are cut off; at equal sizes nothing is changed. A failing fstat also leads to the
    // truncation, which then does nothing to a file that ends here.
    const long end = ftell(pFile);
    struct stat st;
    if (end >= 0 && fstat(fileno(pFile), &st) == 0 && st.st_size == end)
        return NUVO_DOLS_RC_OK;
    if (end < 0 || ftruncate(fileno(pFile), end) != 0) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "EOF at writing record data");
        return NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    NUVODOLS_TRACE(NUVODOLS_TRC1, "Incomplete record at file position %lu removed", static_cast<unsigned long>(end));
    return NUVO_DOLS_RC_OK;
}

// Called for a record, it only notes the position of a live match; called at end of file, it does
// all the writing. That split keeps the stream where the walk expects it and makes sure that the
// list is complete before anything is changed.
void nuvodols_putRecordCallback(FILE* pFile, nuvodolsDataHeader* pDataHeader, size_tR /*dataLength*/,
                                QOR_BOOL atEndOfFile, nuvodolsLooperCallbackComm* pCallbackComm,
                                QOR_BOOL* /*pExitLoop*/, nuvo_dols_rc* pRc)
{
    nuvodolsPutRecordComm* put = pCallbackComm->putRecord;
    if (!atEndOfFile) {
        // Live as a get sees it: a damaged flag must not hide the record from the
        // put and then stand before its successor.
        if (pDataHeader->isDeleted != 1 &&
            memcmp(pDataHeader->recordIdentifierA7, put->inRecordIdentifierA7, NUVODOLS_RECORD_KEY_LENGTH) == 0 &&
            !rememberLive(put, ftell(pFile) - static_cast<long>(sizeof(nuvodolsDataHeader)))) {
            *pRc = NUVO_DOLS_RC_LOW_MEMORY;
        }
        // No exit is requested, even after a match: more live records of the key may follow, and
        // the write needs the end-of-file call.
        return;
    }
    // A removal skips the append and goes straight to the flags.
    const nuvodolsApplPayload* in = put->inPayload;
    if (!in->isRemoval) {
        *pRc = nuvodols_cutTornTail(pFile);
        if (*pRc != NUVO_DOLS_RC_OK)
            return;
        // Filled from the value by the call below; this function wipes and frees the block after
        // the append has copied it.
        QOR_RAW* payload = nullptr;
        size_tR length = 0;
        *pRc = nuvodols_getPayloadRecordDataFromApplicationData(in, put->inpEncryptionKey, &payload, &length);
        if (*pRc != NUVO_DOLS_RC_OK)
            return;
        nuvodolsDataHeader header;
        // Zeroing makes the new record live (isDeleted 0) and gives defined contents to whatever
        // is not set below, as the header goes to the file whole.
        memset(&header, 0, sizeof header);
        memcpy(header.recordIdentifierA7, put->inRecordIdentifierA7, sizeof header.recordIdentifierA7);
        nuvodols_getEnvironmentInfo(&header.environmentInfo);
        header.isStoredAsPlaintext = in->isPlaintext ? 1 : 0;
        header.isBinaryData = in->isBinary ? 1 : 0;
        *pRc = nuvodols_appendRecord(pFile, &header, payload, length, "EOF at writing record data");
        explicit_bzero(payload, length);
        NUVODOLS_FREE(payload);
        if (*pRc != NUVO_DOLS_RC_OK)
            return;
    }
    static const QOR_BOOL deleted = 1;
    // Reached only once the new record is written and flushed, or for a removal. An error stops at
    // the record concerned: those before it stay flagged, those after it stay live.
    for (size_t i = 0; i < put->liveCount; ++i) {
        // Remembered positions are those of the data header, so the offset of the flag within it
        // gives the byte to overwrite; the rest of the old record stays as it is.
        const long flag = put->pLivePositions[i] + static_cast<long>(offsetof(nuvodolsDataHeader, isDeleted));
        if (fseek(pFile, flag, SEEK_SET) != 0 || fwrite(&deleted, 1, 1, pFile) != 1 || fflush(pFile) != 0) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "EOF when updating the deletion indicator");
            *pRc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
            return;
        }
        // Set only after the flush succeeded.
        put->outHasDeletedAtLeastOneRecord = 1;
    }
}

// Wrong key characters, a missing namespace or a value over its limit; 0 when
// the request may go on.
nuvo_dols_rc checkKeyAndValue(const QOR_UC* key, const nuvodolsApplPayload& payload)
{
    // strspn gives the index of the first character outside the alphabet, or the length when there
    // is none: "APP/key1" gives 4, the "k", and is refused, while "APP/KEY1" gives 8, its
    // terminator.
    const size_t bad = strspn(key, kKeyAlphabet);
    if (key[bad] != '\0') {
        NUVODOLS_TRACE(NUVODOLS_TRCERR,
                       "Record key \"%s\" contains illegal character at index %d. Allowed are only \"%s\"", key,
                       static_cast<int>(bad), kKeyAlphabet);
        return NUVO_DOLS_RC_RECORD_KEY_FORMAT;
    }
    // "KEY1" has no slash and "/KEY1" has no namespace, so both are refused; "APP/KEY1" passes.
    const char* slash = strchr(key, '/');
    if (slash == nullptr || slash == key) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR,
                       "Record key \"%s\" either does not contain a \"/\" character at all or it contains it at the "
                       "very first position. Valid record keys start with a non-initial namespace prefix, followed "
                       "by the slash character, followed by other characters.",
                       key);
        return NUVO_DOLS_RC_RECORD_KEY_FORMAT;
    }
    // Doubles as the error flag and as the format of the trace below, so each text needs one %s
    // for the key and then one %d for the limit.
    const char* tooLong = nullptr;
    size_t limit = 0;
    if (!payload.isBinary) {
        // Counts bytes. The pointer is not null here, because a null value means removal and
        // removals do not come to this check.
        const size_t length = strlen(payload.value.text.pValueC);
        if (payload.isPlaintext && length > NUVODOLS_MAX_PLAIN_LENGTH) {
            tooLong = "Record data for key \"%s\" is longer than the permitted length of %d characters for plaintext "
                      "character data";
            limit = NUVODOLS_MAX_PLAIN_LENGTH;
        } else if (!payload.isPlaintext && length > NUVODOLS_MAX_ENCRYPTED_LENGTH) {
            tooLong = "Record data for key \"%s\" is longer than the permitted length of %d characters for encrypted "
                      "character data";
            limit = NUVODOLS_MAX_ENCRYPTED_LENGTH;
        }
    } else {
        const QOR_RAW* v = payload.value.binary.pValueX;
        const size_t length = payload.value.binary.length;
        if (payload.isPlaintext) {
            if (length > NUVODOLS_MAX_PLAIN_LENGTH) {
                tooLong = "Record data for key \"%s\" is longer than the permitted length of %d bytes for plaintext "
                          "binary data";
                limit = NUVODOLS_MAX_PLAIN_LENGTH;
            }
        } else if (length != 0) {
            // A DER SEQUENCE whose length header accounts for exactly its size
            // (a security environment file) may be larger.
            bool der = false;
            // Looks at the header only, not at the contents. The total must be the encoded length
            // plus the header's own size; a value that misses it by one byte falls under the
            // ordinary limit.
            if (length >= 2 && v[0] == 0x30) {
                // Up to 0x7F the byte is the length itself; 0x81, 0x82 and 0x83 say that one, two
                // or three length bytes follow, high byte first. 30 82 01 F4 stands for 0x01F4 =
                // 500 bytes of contents, so the value must have 504. The length tests beside each
                // form keep the reads inside the value; a longer length form counts as no match.
                const QOR_RAW b1 = v[1];
                if (b1 <= 0x7F)
                    der = length == static_cast<size_t>(b1) + 2;
                else if (b1 == 0x81)
                    der = length == 2 || length == static_cast<size_t>(v[2]) + 3;
                else if (b1 == 0x82 && length >= 4)
                    der = length == ((static_cast<size_t>(v[2]) << 8) | v[3]) + 4;
                else if (b1 == 0x83 && length >= 5)
                    der = length == ((static_cast<size_t>(v[2]) << 16) | (static_cast<size_t>(v[3]) << 8) | v[4]) + 5;
            }
            // The constant for plaintext is reused here as the larger limit of such files.
            if (der && length > NUVODOLS_MAX_PLAIN_LENGTH) {
                tooLong = "Record data for key \"%s\" is longer than the permitted length of %d bytes for encrypted "
                          "PSE file";
                limit = NUVODOLS_MAX_PLAIN_LENGTH;
            } else if (!der && length > NUVODOLS_MAX_ENCRYPTED_LENGTH) {
                tooLong = "Record data for key \"%s\" is longer than the permitted length of %d bytes for encrypted "
                          "binary data";
                limit = NUVODOLS_MAX_ENCRYPTED_LENGTH;
            }
        }
    }
    if (tooLong != nullptr) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, tooLong, key, static_cast<int>(limit));
        return NUVO_DOLS_RC_VALUE_TOO_LONG;
    }
    return NUVO_DOLS_RC_OK;
}

// One read of the data file; 0 with the value in the block, or the rc.
nuvo_dols_rc readAttempt(const QOR_UC* key, nuvodolsGetRecordComm* get, QOR_RAW* globalKey)
{
    NUVODOLS_TRACE(NUVODOLS_TRC3, "Trying to read");
    // Each attempt starts with empty results, so nothing of an earlier one can be taken for its
    // answer.
    memset(get, 0, sizeof *get);
    nuvodolsConfiguration* config = nullptr;
    // Inside an interface call this is normally the block cached on entry, which the releases with
    // force 0 below leave alone.
    nuvo_dols_rc rc = nuvodols_getConfiguration(&config);
    if (rc != NUVO_DOLS_RC_OK)
        return rc;
    FILE* f = nuvodols_openFile(config->pDataFile, "rb");
    if (f == nullptr) {
        // Only a missing file is an empty store; one that is there but cannot
        // be read must not pass for one without records.
        if (errno == ENOENT) {
            NUVODOLS_TRACE(NUVODOLS_TRC2_RETURNED, "Data file \"%s\" cannot be opened for read", config->pDataFile);
            rc = NUVO_DOLS_RC_RECORD_NOT_FOUND;
        } else {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Data file \"%s\" cannot be opened for read", config->pDataFile);
            rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        }
        nuvodols_releaseConfiguration(config, 0);
        return rc;
    }
    NUVODOLS_TRACE(NUVODOLS_TRC2, "Data file \"%s\" opened for read", config->pDataFile);
    // The paths are not needed once the file is open.
    nuvodols_releaseConfiguration(config, 0);
    nuvodols_recordKeyField(get->inRecordIdentifierA7, key);
    // Fetched before the walk, so a failure here ends the attempt without reading a record.
    rc = nuvodols_getKeyFromKeyfile(globalKey);
    if (rc == NUVO_DOLS_RC_OK) {
        // Points to the caller's buffer, which is wiped there after the last attempt.
        get->inpEncryptionKey = globalKey;
        nuvodolsLooperCallbackComm comm;
        comm.getRecord = get;
        rc = nuvodols_genericLooper(f, &comm, nuvodols_getRecordCallback);
        if (rc == NUVO_DOLS_RC_RECORD_NOT_FOUND)
            NUVODOLS_TRACE(NUVODOLS_TRC2_RETURNED, "Record with key \"%s\" not found in secure storage", key);
    }
    fclose(f);
    return rc;
}

}  // namespace

// Accepts null and the static records, so a release function can pass on whatever the call left.
void nuvodols_ProcessingInfoFree(NUvoProcessingInfo* pInfo)
{
    if (pInfo == nullptr || isStaticProcessingInfo(pInfo))
        return;
    if (pInfo->pErrorText != nullptr)
        NUVODOLS_FREE(pInfo->pErrorText);
    NUVODOLS_FREE(pInfo);
}

void nuvodols_APIFunctionEntry(const QOR_UC* pFunctionName)
{
    NUVODOLS_TRACE(NUVODOLS_TRC2, "Entering function \"%s\"", pFunctionName);
    // One configuration then serves the whole call, even if settings change meanwhile. A failure
    // is not reported here: the call's own nuvodols_getConfiguration meets it again and returns
    // it.
    nuvodols_cacheConfiguration();
}

void nuvodols_APIFunctionExit(const QOR_UC* pFunctionName, nuvo_dols_rc rc, NUvoProcessingInfo** ppProcessingInfo)
{
    // Set by the call's own work: that ran out of memory, whatever it returned.
    const bool workRanOut = nuvodols_isLowMemory();
    // The low-memory flag was read before the allocations below, so that running out of memory for
    // this report is not mistaken for a failure of the work itself.
    NUvoProcessingInfo* info = nullptr;
    if (!workRanOut) {
        info = NUVODOLS_ALLOC_OBJ(NUvoProcessingInfo);
        if (info != nullptr) {
            info->rc = rc;
            info->pErrorText = nullptr;
            const QOR_UC* text = nuvodols_errorText();
            if (text != nullptr) {
                // The text is copied because the collected one is freed below, while the report
                // stays with the request until its release.
                info->pErrorText = NUVODOLS_ALLOC_U(strlen(text) + 1);
                if (info->pErrorText == nullptr) {
                    // A report without its text is given up for a static one, whose text says that
                    // the details were lost.
                    NUVODOLS_FREE(info);
                    info = nullptr;
                } else {
                    strcpy(info->pErrorText, text);
                }
            }
        }
    }
    // If only the report could not be allocated, the static record still carries the real rc: a
    // put that succeeded is answered as success.
    if (info == nullptr)
        info = staticProcessingInfo(workRanOut ? NUVO_DOLS_RC_LOW_MEMORY : rc);
    // Has to follow the copy above; it also keeps this text out of the next call's report.
    nuvodols_freeErrorText();
    NUVODOLS_TRACE(NUVODOLS_TRC2, "Exiting function \"%s\" with return code %d (message: %s)", pFunctionName,
                   static_cast<int>(info->rc), info->pErrorText ? info->pErrorText : "<No message available>");
    // Ends what nuvodols_APIFunctionEntry began; configuration pointers taken from the cache
    // during the call are invalid from here on.
    nuvodols_dropCachedConfiguration();
    *ppProcessingInfo = info;
}

// Zeroed, because the release functions free whatever pointer is not null and a call fills only
// some of them.
void* nuvodols_newRequest(size_t size)
{
    void* p = nuvodols_alloc(0, size, 0, __FILE__, __LINE__);
    if (p != nullptr)
        memset(p, 0, size);
    return p;
}

nuvo_dols_rc nuvodols_appendRecord(FILE* pFile, nuvodolsDataHeader* pDataHeader, const QOR_RAW* pPayload,
                                   size_tR length, const char* pFailureText)
{
    // The overhead must equal the sizes of the two headers together, since the payload is copied
    // in at that offset right behind them. Building the record in one block lets it go out in a
    // single fwrite.
    const size_tR total = NUVODOLS_RECORD_OVERHEAD + length;
    QOR_RAW* record = NUVODOLS_ALLOC_R(total);
    if (record == nullptr)
        return NUVO_DOLS_RC_LOW_MEMORY;
    nuvodolsRecordHeader header;
    memset(&header, 0, sizeof header);
    memcpy(header.preamble, nuvodolsDataPreamble, sizeof header.preamble);
    nuvodols_putUInt32BE(header.recordLength, static_cast<uint32_t>(total));
    header.recordType = 1;
    // Writes the checksum into the caller's data header, so it has to run before that header is
    // copied into the record.
    nuvodols_recordHmac(pDataHeader, pPayload, length, pDataHeader->hmacSHA1DataHeaderAndPayload);
    memcpy(record, &header, sizeof header);
    memcpy(record + sizeof header, pDataHeader, sizeof *pDataHeader);
    if (length != 0)
        memcpy(record + NUVODOLS_RECORD_OVERHEAD, pPayload, length);

    nuvo_dols_rc rc = NUVO_DOLS_RC_OK;
    // Stays -1 until the old end is known; the cleanup truncates only with a real position.
    long end = -1;
    // The order matters: the end is taken after the seek and before the write. The flush is part
    // of the test because a full disk may show only when buffered bytes go out.
    if (fseek(pFile, 0, SEEK_END) != 0 || (end = ftell(pFile)) < 0 || fwrite(record, 1, total, pFile) != total ||
        fflush(pFile) != 0) {
        // A cut record would stop every later walk; give the file its old end back.
        if (end >= 0 && ftruncate(fileno(pFile), end) == 0)
            fseek(pFile, end, SEEK_SET);
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "%s", pFailureText);
        rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    } else {
        NUVODOLS_TRACE(NUVODOLS_TRC3, "Data written to file::");
        NUVODOLS_HEXTRACE(record, static_cast<unsigned>(total), 0);
    }
    // Done on success and failure alike, as the block holds a copy of the payload.
    explicit_bzero(record, total);
    NUVODOLS_FREE(record);
    return rc;
}

// A mismatch becomes NUVO_DOLS_RC_FILE_CORRUPTION, the one result for which TOVI_NUvoDOLsGetRecord
// reads again.
nuvo_dols_rc nuvodols_verifyRecord(const nuvodolsDataHeader* pDataHeader, const QOR_RAW* pPayload,
                                   size_tR dataLength)
{
    if (!nuvodols_recordHmacMatches(pDataHeader, pPayload, dataLength)) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Checksum over data header and payload incorrect");
        return NUVO_DOLS_RC_FILE_CORRUPTION;
    }
    NUVODOLS_TRACE(NUVODOLS_TRC3, "Checksum check OK");
    return NUVO_DOLS_RC_OK;
}

void nuvodols_getRecordCallback(FILE* pFile, nuvodolsDataHeader* pDataHeader, size_tR dataLength,
                                QOR_BOOL atEndOfFile, nuvodolsLooperCallbackComm* pCallbackComm, QOR_BOOL* pExitLoop,
                                nuvo_dols_rc* pRc)
{
    nuvodolsGetRecordComm* get = pCallbackComm->getRecord;
    // The end is reached only when no live record of the key ended the walk earlier, so it means
    // not found.
    if (atEndOfFile) {
        *pRc = NUVO_DOLS_RC_RECORD_NOT_FOUND;
        return;
    }
    // Records of other keys and deleted ones are passed over with *pRc untouched. The first live
    // match wins, which is why a put flags all older live records. Just the value 1 counts as
    // deleted, the same test as in nuvodols_putRecordCallback.
    if (memcmp(pDataHeader->recordIdentifierA7, get->inRecordIdentifierA7, NUVODOLS_RECORD_KEY_LENGTH) != 0 ||
        pDataHeader->isDeleted == 1)
        return;
    QOR_RAW* payload = nullptr;
    // The payload is read for a matching record only.
    nuvo_dols_rc rc = nuvodols_readPayload(pFile, dataLength, &payload);
    if (rc == NUVO_DOLS_RC_OK) {
        NUVODOLS_TRACE(NUVODOLS_TRC3, "Read data header::");
        NUVODOLS_HEXTRACE(reinterpret_cast<const QOR_RAW*>(pDataHeader), sizeof *pDataHeader, 0);
        NUVODOLS_TRACE(NUVODOLS_TRC3, "Read payload::");
        NUVODOLS_HEXTRACE(payload, static_cast<unsigned>(dataLength), 0);
        // Must pass before the payload is decoded; a record caught half written is answered as
        // corruption and not as a wrong value.
        rc = nuvodols_verifyRecord(pDataHeader, payload, dataLength);
    }
    if (rc == NUVO_DOLS_RC_OK) {
        nuvodolsKeySource source = NUVODOLS_KEYSOURCE_DEFAULT;
        rc = nuvodols_getPayloadApplicationDataFromRecordData(
            payload, dataLength, pDataHeader->recordIdentifierA7, pDataHeader->isStoredAsPlaintext,
            pDataHeader->isBinaryData, get->inpEncryptionKey, nullptr, nullptr, &get->outPayload, &source);
        if (rc == NUVO_DOLS_RC_OK) {
            get->outKeySource = source;
            // A block of its own, since ownership passes through the get block to the request,
            // whose release frees it.
            get->outpEnvironmentInfo = NUVODOLS_ALLOC_OBJ(nuvodolsEnvironmentInfo);
            if (get->outpEnvironmentInfo == nullptr) {
                // The result is handed over whole or not at all: without the environment block the
                // decoded value is given up too, and the loop exit is not requested.
                nuvodols_freeApplPayload(&get->outPayload);
                rc = NUVO_DOLS_RC_LOW_MEMORY;
            } else {
                memcpy(get->outpEnvironmentInfo, &pDataHeader->environmentInfo, sizeof(nuvodolsEnvironmentInfo));
                *pExitLoop = 1;
            }
        }
    }
    // Runs on the failure paths too. This is the payload as read from the file; the decoded value
    // lives in get->outPayload.
    if (payload != nullptr) {
        explicit_bzero(payload, dataLength);
        NUVODOLS_FREE(payload);
    }
    *pRc = rc;
}

TOVI_NUvoDOLsGetRecordAPI* TOVI_NUvoDOLsGetRecordAPIGet()
{
    // Clears what an earlier request left, or nuvodols_APIFunctionExit would report this one as
    // out of memory.
    nuvodols_clearMemoryFlags();
    TOVI_NUvoDOLsGetRecordAPI* api =
        static_cast<TOVI_NUvoDOLsGetRecordAPI*>(nuvodols_newRequest(sizeof(TOVI_NUvoDOLsGetRecordAPI)));
    if (api == nullptr)
        return nullptr;
    api->internalOpaque =
        static_cast<nuvodolsGetRecordOpaqueAPI*>(nuvodols_newRequest(sizeof(nuvodolsGetRecordOpaqueAPI)));
    // A caller gets either both blocks or null, so the call functions use internalOpaque without a
    // test.
    if (api->internalOpaque == nullptr) {
        NUVODOLS_FREE(api);
        return nullptr;
    }
    api->internalOpaque->out_keySource = NUVODOLS_KEYSOURCE_DEFAULT;
    return api;
}

// Needs a request from TOVI_NUvoDOLsGetRecordAPIGet and serves it once: the result pointers are
// overwritten without freeing earlier ones. They are set only on success; the processing info is
// set in either case.
void TOVI_NUvoDOLsGetRecord(TOVI_NUvoDOLsGetRecordAPI* pAPI)
{
    const QOR_UC* function = "NUvoDOLsGetRecord";
    nuvodols_APIFunctionEntry(function);
    // A null key is searched for as an empty one.
    const QOR_UC* key = pAPI->in_pKey ? pAPI->in_pKey : "";
    nuvodolsGetRecordComm get;
    QOR_RAW globalKey[NUVODOLS_KEY_LENGTH];
    nuvo_dols_rc rc;
    for (int failures = 0;;) {
        rc = readAttempt(key, &get, globalKey);
        NUVODOLS_TRACE(NUVODOLS_TRC3, "Read attempt gave RC = %d", static_cast<int>(rc));
        // Other failures would not change by waiting. Corruption may be a writer caught in the
        // middle of its work, so it is tried again unless the request forbids it.
        if (rc != NUVO_DOLS_RC_FILE_CORRUPTION || pAPI->internalOpaque->in_noRepeatForCorruptFile)
            break;
        // Counts failed reads, so the fifth leaves without another wait.
        if (++failures == kGetAttempts) {
            NUVODOLS_TRACE(NUVODOLS_TRC2, "Waited long enough; exiting without success");
            break;
        }
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Waiting cycle number %d for 600ms, then retrying", failures);
        usleep(kRetryWaitMicros);
    }
    explicit_bzero(globalKey, sizeof globalKey);
    if (rc == NUVO_DOLS_RC_OK) {
        pAPI->out_isStoredAsPlaintext = get.outPayload.isPlaintext;
        pAPI->out_isBinary = get.outPayload.isBinary;
        // Only one of the two value pointers is set, and out_isBinary tells which; the release
        // frees whichever is not null.
        if (get.outPayload.isBinary) {
            pAPI->out_pValueX = get.outPayload.value.binary.pValueX;
            pAPI->out_pValueXLen = get.outPayload.value.binary.length;
        } else {
            pAPI->out_pValue = get.outPayload.value.text.pValueC;
        }
        pAPI->internalOpaque->out_pEnvironmentInfo = get.outpEnvironmentInfo;
        pAPI->internalOpaque->out_keySource = get.outKeySource;
    }
    nuvodols_APIFunctionExit(function, rc, &pAPI->out_pProcessingInfo);
}

void TOVI_NUvoDOLsGetRecordAPIRelease(TOVI_NUvoDOLsGetRecordAPI* pAPI)
{
    // Null is accepted, so the result of a failed TOVI_NUvoDOLsGetRecordAPIGet can be passed here.
    if (pAPI == nullptr)
        return;
    nuvodols_ProcessingInfoFree(pAPI->out_pProcessingInfo);
    if (pAPI->out_pValue != nullptr) {
        // Wiping needs the length, so it comes before the free; strlen relies on the text being
        // terminated, while the binary value brings its length along.
        explicit_bzero(pAPI->out_pValue, strlen(pAPI->out_pValue));
        NUVODOLS_FREE(pAPI->out_pValue);
    }
    if (pAPI->out_pValueX != nullptr) {
        explicit_bzero(pAPI->out_pValueX, pAPI->out_pValueXLen);
        NUVODOLS_FREE(pAPI->out_pValueX);
    }
    if (pAPI->internalOpaque != nullptr) {
        // Before internalOpaque itself, which holds the pointer.
        if (pAPI->internalOpaque->out_pEnvironmentInfo != nullptr)
            NUVODOLS_FREE(pAPI->internalOpaque->out_pEnvironmentInfo);
        NUVODOLS_FREE(pAPI->internalOpaque);
    }
    NUVODOLS_FREE(pAPI);
}

TOVI_NUvoDOLsPutRecordAPI* TOVI_NUvoDOLsPutRecordAPIGet()
{
    // As for a get: low-memory flags of earlier work must not colour this request's result.
    nuvodols_clearMemoryFlags();
    TOVI_NUvoDOLsPutRecordAPI* api =
        static_cast<TOVI_NUvoDOLsPutRecordAPI*>(nuvodols_newRequest(sizeof(TOVI_NUvoDOLsPutRecordAPI)));
    if (api == nullptr)
        return nullptr;
    api->internalOpaque =
        static_cast<nuvodolsPutRecordOpaqueAPI*>(nuvodols_newRequest(sizeof(nuvodolsPutRecordOpaqueAPI)));
    if (api->internalOpaque == nullptr) {
        NUVODOLS_FREE(api);
        return nullptr;
    }
    return api;
}

// Opens the data file for update, creating it only when it does not exist.
static FILE* nuvodols_openForUpdate(const QOR_UC* name)
{
    // "r+b" keeps the contents and fails on a missing file; "w+b" empties an existing one. So the
    // second is tried only on ENOENT, and any other error leaves the file alone. errno must still
    // be that of the failed open when it is tested.
    FILE* f = nuvodols_openFile(name, "r+b");
    if (f == nullptr && errno == ENOENT) {
        NUVODOLS_TRACE(NUVODOLS_TRC2, "Data file \"%s\" does not exist; creating new", name);
        f = nuvodols_openFile(name, "w+b");
    }
    if (f == nullptr)
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Data file \"%s\" cannot be opened for update/write", name);
    else
        NUVODOLS_TRACE(NUVODOLS_TRC2, "Data file \"%s\" opened for update", name);
    return f;
}

// Each step runs only while rc is still OK, and the cleanup at the end goes by what was really
// obtained (file, configuration, lock, list), so there is a single way out.
void TOVI_NUvoDOLsPutRecord(TOVI_NUvoDOLsPutRecordAPI* pAPI)
{
    const QOR_UC* function = "NUvoDOLsPutRecord";
    nuvodolsPutRecordComm put;
    // Before anything can fail, since the cleanup looks at pLivePositions.
    memset(&put, 0, sizeof put);
    nuvodols_APIFunctionEntry(function);
    nuvodols_freeObstacle(&pAPI->internalOpaque->out_obstacle);
    const QOR_UC* key = pAPI->in_pKey ? pAPI->in_pKey : "";
    NUVODOLS_TRACE(NUVODOLS_TRC3, "Input data::\nKey      : %s\n", key);

    nuvodolsApplPayload payload;
    memset(&payload, 0, sizeof payload);
    if (pAPI->in_isBinary) {
        // A null value asks for removal. An empty text, or a binary value of length 0 behind a
        // non-null pointer, is stored as a record like any other.
        payload.isRemoval = pAPI->in_pValueX == nullptr;
        // The cast only fits the payload type; the value stays the caller's and is not freed here.
        payload.value.binary.pValueX = const_cast<QOR_RAW*>(pAPI->in_pValueX);
        payload.value.binary.length = pAPI->in_pValueXLen;
    } else {
        payload.isRemoval = pAPI->in_pValue == nullptr;
        payload.value.text.pValueC = const_cast<QOR_UC*>(pAPI->in_pValue);
    }
    if (!payload.isRemoval) {
        payload.isPlaintext = pAPI->in_storePlaintext ? 1 : 0;
        payload.isBinary = pAPI->in_isBinary ? 1 : 0;
    }

    nuvo_dols_rc rc = NUVO_DOLS_RC_OK;
    bool locked = false;
    // The length limit holds for removals too, but the alphabet and namespace rules do not: a
    // stored record whose key breaks those can still be removed.
    if (strlen(key) > NUVODOLS_RECORD_KEY_LENGTH) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Record key \"%s\" is longer than the permitted length of %d characters", key,
                       static_cast<int>(NUVODOLS_RECORD_KEY_LENGTH));
        rc = NUVO_DOLS_RC_RECORD_KEY_FORMAT;
    } else if (!payload.isRemoval) {
        rc = checkKeyAndValue(key, payload);
    }
    if (rc == NUVO_DOLS_RC_OK)
        rc = nuvodols_checkForExistingBackupFiles();
    // The lock is taken before the data file is opened or created, so that the walk, the append
    // and the flags fall under it. locked records that this call set it, and a lock that could not
    // be set is not removed below.
    if (rc == NUVO_DOLS_RC_OK) {
        rc = nuvodols_lockSet();
        locked = rc == NUVO_DOLS_RC_OK;
    }
    nuvodolsConfiguration* config = nullptr;
    if (rc == NUVO_DOLS_RC_OK)
        rc = nuvodols_getConfiguration(&config);
    FILE* f = nullptr;
    if (rc == NUVO_DOLS_RC_OK) {
        f = nuvodols_openForUpdate(config->pDataFile);
        if (f == nullptr)
            rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    QOR_RAW globalKey[NUVODOLS_KEY_LENGTH];
    if (rc == NUVO_DOLS_RC_OK) {
        nuvodols_recordKeyField(put.inRecordIdentifierA7, key);
        rc = nuvodols_getKeyFromKeyfile(globalKey);
    }
    if (rc == NUVO_DOLS_RC_OK) {
        put.inPayload = &payload;
        put.inpEncryptionKey = globalKey;
        nuvodolsLooperCallbackComm comm;
        comm.putRecord = &put;
        rc = nuvodols_genericLooper(f, &comm, nuvodols_putRecordCallback);
        // A removal without a match is an error to the caller, although the file was read without
        // trouble.
        if (rc == NUVO_DOLS_RC_OK && payload.isRemoval && !put.outHasDeletedAtLeastOneRecord) {
            NUVODOLS_TRACE(NUVODOLS_TRC2_RETURNED, "Record with key \"%s\" not found in secure storage", key);
            rc = NUVO_DOLS_RC_RECORD_NOT_FOUND;
        }
    }
    // Reached on failures as well, including those before the key was read.
    explicit_bzero(globalKey, sizeof globalKey);
    // fclose runs for any open file, whatever rc says, but its failure is reported only if nothing
    // failed earlier. The file is closed before the lock is removed, so buffered data is out
    // before another writer can start.
    if (f != nullptr && fclose(f) != 0 && rc == NUVO_DOLS_RC_OK) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "EOF at writing record data");
        rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    nuvodols_releaseConfiguration(config, 0);
    // With in_forgetLockRemoval set the lock stays behind when the call returns.
    if (locked && !pAPI->internalOpaque->in_forgetLockRemoval) {
        const nuvo_dols_rc unlock = nuvodols_lockRemove();
        // A failed unlock becomes the result only if the put itself went well; otherwise the first
        // error is kept.
        if (rc == NUVO_DOLS_RC_OK)
            rc = unlock;
    }
    if (put.pLivePositions != nullptr)
        NUVODOLS_FREE(put.pLivePositions);
    // Belongs to the request from here on: the release, or another put with the same request,
    // frees it.
    nuvodols_takeObstacle(&pAPI->internalOpaque->out_obstacle);
    nuvodols_APIFunctionExit(function, rc, &pAPI->out_pProcessingInfo);
}

void TOVI_NUvoDOLsPutRecordAPIRelease(TOVI_NUvoDOLsPutRecordAPI* pAPI)
{
    if (pAPI == nullptr)
        return;
    // Copes with requests that were never run: their pointers are still null from the zeroed
    // allocation.
    nuvodols_ProcessingInfoFree(pAPI->out_pProcessingInfo);
    if (pAPI->internalOpaque != nullptr) {
        nuvodols_freeObstacle(&pAPI->internalOpaque->out_obstacle);
        NUVODOLS_FREE(pAPI->internalOpaque);
    }
    NUVODOLS_FREE(pAPI);
}
