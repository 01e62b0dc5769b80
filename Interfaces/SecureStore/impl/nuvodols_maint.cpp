// Store maintenance: listing, key conversion (which also drops deleted
// records) and forced removal of a lock left behind.
#include <string.h>
#include <sys/stat.h>

#include "Interfaces/SecureStore/impl/nuvodols_copy.h"
#include "Interfaces/SecureStore/impl/nuvodols_ops.h"
#include "Interfaces/SecureStore/impl/nuvodols_memory.h"
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"

// Serves three maintenance requests, each as a get, a call and a release on one request block that
// also carries the results. Listing walks the data file twice with the same callback: the first
// walk counts so that the line array can be sized, the second fills it by test-reading live
// records. Conversion runs under the store lock: it backs up the files, rewrites the data file
// from its backup through a second callback, and replaces the key file only after the data is
// written. Forced lock removal first tries to take the lock, and the outcome tells whether one was
// there.
struct nuvodolsListComm {
    NUvoDOLsListRecordsAPI* pAPI;
    QOR_BOOL countOnly;
    size_tR capacity;  // lines allocated for live records
};

// State of one conversion walk. The keys and counters are borrowed from the request and from
// convertLocked's stack, so the block must not outlive that walk.
struct nuvodolsConvertComm {
    FILE* pTempFile;
    const QOR_RAW* pOldKey;
    const QOR_RAW* pCurrentKey;
    const QOR_RAW* pNewKey;
    int* pNumberRecordsPlain;
    int* pNumberRecordsSecureReadable;
    int* pNumberRecordsSecureNotReadable;
};

namespace {

// Copies configuration text for the request, which lives on after the configuration is released.
// The text must not be null; null comes back when memory is short.
QOR_UC* copyText(const QOR_UC* text)
{
    QOR_UC* copy = NUVODOLS_ALLOC_U(strlen(text) + 1);
    if (copy != nullptr)
        strcpy(copy, text);
    return copy;
}

// Turns the result of a test read into a list status. The header flags count only after a
// successful read, so an encrypted text record that no key opens gives WRONG_KEY, not
// OK_TEXT_ENCRYPTED.
NUvoDOLsListRecordStatus statusOf(nuvo_dols_rc rc, const nuvodolsDataHeader* h)
{
    if (rc == NUVO_DOLS_RC_INCORRECT_KEY)
        return NUVO_DOLS_RECORD_STATUS_WRONG_KEY;
    if (rc != NUVO_DOLS_RC_OK)
        return NUVO_DOLS_RECORD_STATUS_ERROR;
    if (h->isStoredAsPlaintext)
        return h->isBinaryData ? NUVO_DOLS_RECORD_STATUS_OK_BINARY_PLAIN : NUVO_DOLS_RECORD_STATUS_OK_TEXT_PLAIN;
    return h->isBinaryData ? NUVO_DOLS_RECORD_STATUS_OK_BINARY_ENCRYPTED : NUVO_DOLS_RECORD_STATUS_OK_TEXT_ENCRYPTED;
}

// Serves both walks of NUvoDOLsListRecords. out_numberActiveRecords is a plain counter in the
// first and the index of the next free line in the second, so it must be reset between them.
void nuvodols_listCallback(FILE* pFile, nuvodolsDataHeader* pDataHeader, size_tR dataLength, QOR_BOOL atEndOfFile,
                           nuvodolsLooperCallbackComm* pCallbackComm, QOR_BOOL* /*pExitLoop*/, nuvo_dols_rc* pRc)
{
    nuvodolsListComm* list = pCallbackComm->list;
    NUvoDOLsListRecordsAPI* api = list->pAPI;
    if (atEndOfFile)
        return;
    if (pDataHeader->isDeleted == 1) {
        ++api->out_numberDeletedRecords;
        return;
    }
    if (list->countOnly) {
        ++api->out_numberActiveRecords;
        return;
    }
    // A record appended since the counting walk has no line.
    if (api->out_numberActiveRecords >= list->capacity)
        return;
    NUvoDOLsListRecordLine* line = &api->out_pRecords[api->out_numberActiveRecords];
    line->pKey = NUVODOLS_ALLOC_U(NUVODOLS_RECORD_KEY_LENGTH + 1);
    if (line->pKey == nullptr) {
        *pRc = NUVO_DOLS_RC_LOW_MEMORY;
        return;
    }
    nuvodols_recordKeyText(line->pKey, pDataHeader->recordIdentifierA7);
    // Reads the four big-endian bytes from offset 4 as a signed 32-bit time: 00 00 00 3C gives 60,
    // FF FF FF FF gives -1.
    line->lastUpdated =
        static_cast<time_t>(static_cast<int32_t>(nuvodols_getUInt32BE(pDataHeader->environmentInfo.timestampBytes + 4)));
    // Counted before the key is read, so that the release function, which stops at this count,
    // frees the line's key text even when a later step fails.
    ++api->out_numberActiveRecords;

    QOR_RAW globalKey[NUVODOLS_KEY_LENGTH];
    const nuvo_dols_rc keyRc = nuvodols_getKeyFromKeyfile(globalKey);
    if (keyRc != NUVO_DOLS_RC_OK) {
        *pRc = keyRc;
        return;
    }
    nuvodolsGetRecordComm get;
    // Zeroed so that the cleanup below finds defined pointers even when the callback stores no
    // value or environment info.
    memset(&get, 0, sizeof get);
    memcpy(get.inRecordIdentifierA7, pDataHeader->recordIdentifierA7, sizeof get.inRecordIdentifierA7);
    get.inpEncryptionKey = globalKey;
    nuvodolsLooperCallbackComm comm;
    comm.getRecord = &get;
    QOR_BOOL exitLoop = 0;
    nuvo_dols_rc rc = NUVO_DOLS_RC_OK;
    // Runs the get callback directly on the current record, with its own exit flag and result
    // code. An unreadable record thus becomes a status of its line and does not fail the listing.
    // The decoded value only proves readability and is dropped.
    nuvodols_getRecordCallback(pFile, pDataHeader, dataLength, 0, &comm, &exitLoop, &rc);
    explicit_bzero(globalKey, sizeof globalKey);
    line->status = statusOf(rc, pDataHeader);
    nuvodols_freeApplPayload(&get.outPayload);
    if (get.outpEnvironmentInfo != nullptr)
        NUVODOLS_FREE(get.outpEnvironmentInfo);
}

// Rewrites one live record into the output file; a deleted one is skipped and so disappears. A
// readable value is decoded and encoded again, while a record that no key opens keeps its payload
// unchanged and stays readable for a holder of its key.
void nuvodols_convertCallback(FILE* pFile, nuvodolsDataHeader* pDataHeader, size_tR dataLength, QOR_BOOL atEndOfFile,
                              nuvodolsLooperCallbackComm* pCallbackComm, QOR_BOOL* /*pExitLoop*/, nuvo_dols_rc* pRc)
{
    if (atEndOfFile || pDataHeader->isDeleted == 1)
        return;
    nuvodolsConvertComm* conv = pCallbackComm->convert;
    QOR_RAW* payload = nullptr;
    nuvo_dols_rc rc = nuvodols_readPayload(pFile, dataLength, &payload);
    // Checked before anything is written, because nuvodols_appendRecord computes a fresh HMAC: a
    // damaged record passed on would come out looking valid.
    if (rc == NUVO_DOLS_RC_OK)
        rc = nuvodols_verifyRecord(pDataHeader, payload, dataLength);
    if (rc != NUVO_DOLS_RC_OK) {
        if (payload != nullptr)
            NUVODOLS_FREE(payload);
        *pRc = rc;
        return;
    }
    nuvodolsApplPayload value;
    nuvodolsKeySource source = NUVODOLS_KEYSOURCE_DEFAULT;
    rc = nuvodols_getPayloadApplicationDataFromRecordData(payload, dataLength, pDataHeader->recordIdentifierA7,
                                                           pDataHeader->isStoredAsPlaintext, pDataHeader->isBinaryData,
                                                           conv->pCurrentKey, conv->pOldKey, conv->pNewKey, &value,
                                                           &source);
    QOR_RAW* newPayload = payload;
    size_tR newLength = dataLength;
    // Counted, but no error of the walk; convertLocked judges the totals. With 4 readable records
    // and 1 unreadable one the conversion still succeeds, and the unreadable one is appended from
    // the original payload.
    if (rc == NUVO_DOLS_RC_INCORRECT_KEY) {
        ++*conv->pNumberRecordsSecureNotReadable;
        rc = NUVO_DOLS_RC_OK;
    } else if (rc != NUVO_DOLS_RC_OK) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "During conversion an error has occurred when reading the source record");
    } else {
        // Without a new key, a record that opened only with the default or the old key moves to
        // the current key.
        rc = nuvodols_getPayloadRecordDataFromApplicationData(
            &value, conv->pNewKey != nullptr ? conv->pNewKey : conv->pCurrentKey, &newPayload, &newLength);
        nuvodols_freeApplPayload(&value);
        if (rc == NUVO_DOLS_RC_OK)
            ++*(pDataHeader->isStoredAsPlaintext ? conv->pNumberRecordsPlain : conv->pNumberRecordsSecureReadable);
    }
    if (rc == NUVO_DOLS_RC_OK)
        rc = nuvodols_appendRecord(conv->pTempFile, pDataHeader, newPayload, newLength,
                                   "EOF at writing record data to temporary file");
    // Only a re-encoded payload is a second block; the comparison keeps an unchanged one from
    // being freed twice.
    if (newPayload != payload && newPayload != nullptr) {
        explicit_bzero(newPayload, newLength);
        NUVODOLS_FREE(newPayload);
    }
    explicit_bzero(payload, dataLength);
    NUVODOLS_FREE(payload);
    *pRc = rc;
}

// Each text is used as a trace format with the file name as its single argument, so it must hold
// exactly one %s.
struct ProbeTexts {
    const char* isText;
    const char* cannotWrite;
    const char* cannotCreate;
};

const ProbeTexts kDataProbe = {"Data file is \"%s\"", "Data file \"%s\" cannot be opened for write",
                               "Data file \"%s\" does not exist and cannot be created"};
const ProbeTexts kKeyProbe = {"Key file is \"%s\"", "Key file \"%s\" cannot be opened for write",
                              "Key file \"%s\" does not exist and cannot be created"};

bool fileExists(const QOR_UC* name)
{
    struct stat st;
    return stat(name, &st) == 0;
}

// Proves that a file can be written (or created, and removes it again).
nuvo_dols_rc probeFile(const QOR_UC* name, const ProbeTexts& texts, bool* pExists)
{
    NUVODOLS_TRACE(NUVODOLS_TRC2, texts.isText, name);
    *pExists = fileExists(name);
    if (*pExists) {
        NUVODOLS_TRACE(NUVODOLS_TRC2, "File exists already");
        // Mode r+b demands write access but keeps the content; wb would empty the existing file.
        FILE* f = nuvodols_openFile(name, "r+b");
        if (f == nullptr) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, texts.cannotWrite, name);
            return NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        }
        NUVODOLS_TRACE(NUVODOLS_TRC2, "File can be opened for update; closing again");
        fclose(f);
        return NUVO_DOLS_RC_OK;
    }
    NUVODOLS_TRACE(NUVODOLS_TRC2, "Open for read failed");
    // A missing file can only be tested by creating it. The empty file is removed, or the next run
    // would take it for an existing one.
    FILE* f = nuvodols_openFile(name, "wb");
    if (f == nullptr) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, texts.cannotCreate, name);
        return NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    NUVODOLS_TRACE(NUVODOLS_TRC2, "Open for write to create successful; will remove again to restore previous state");
    fclose(f);
    remove(name);
    return NUVO_DOLS_RC_OK;
}

// Byte copy in pieces of 1024; a partial copy is removed.
bool copyFile(const QOR_UC* from, const QOR_UC* to)
{
    FILE* in = nuvodols_openFile(from, "rb");
    if (in == nullptr)
        return false;
    FILE* out = nuvodols_openFile(to, "wb");
    if (out == nullptr) {
        fclose(in);
        return false;
    }
    QOR_RAW piece[1024];
    bool ok = true;
    size_t n;
    // A 2500-byte file passes as pieces of 1024, 1024 and 452. fread returns 0 at the end and on
    // failure alike, hence the ferror test after the loop.
    while (ok && (n = fread(piece, 1, sizeof piece, in)) > 0)
        ok = fwrite(piece, 1, n, out) == n;
    ok = ok && !ferror(in);
    fclose(in);
    // The close stands first so that it runs even after an earlier failure; it can itself fail
    // when buffered bytes cannot be written.
    ok = fclose(out) == 0 && ok;
    // The key file is copied through here too, so the buffer may hold key bytes.
    explicit_bzero(piece, sizeof piece);
    if (!ok)
        remove(to);
    return ok;
}

// Replaces the key file with a single record, written as the struct lies in memory. Opening it
// empties the old file, so the backup must exist and the old key must no longer be needed from the
// file.
nuvo_dols_rc writeKeyFile(const QOR_UC* name, const QOR_RAW* newKey)
{
    FILE* f = nuvodols_openFile(name, "wb");
    if (f == nullptr) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Key file \"%s\" cannot be opened for write", name);
        return NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    nuvodolsKeyfileRecord record;
    memcpy(record.preamble, nuvodolsKeyPreamble, sizeof record.preamble);
    record.type = 1;
    memcpy(record.key, newKey, sizeof record.key);
    nuvodols_getEnvironmentInfo(&record.environmentInfo);
    const size_t n = fwrite(&record, 1, sizeof record, f);
    nuvo_dols_rc rc = NUVO_DOLS_RC_OK;
    if (fclose(f) != 0 || n != sizeof record) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Cannot write new key into key file \"%s\"", name);
        rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    } else {
        NUVODOLS_TRACE(NUVODOLS_TRC3, "Written key file::");
        NUVODOLS_HEXTRACE(reinterpret_cast<const QOR_RAW*>(&record), sizeof record, 1, record.key,
                          record.key + sizeof record.key);
    }
    explicit_bzero(&record, sizeof record);
    return rc;
}

// Steps of a conversion once the lock is held; the caller removes the lock.
nuvo_dols_rc convertLocked(NUvoDOLsConvertAPI* pAPI, const nuvodolsConfiguration* config)
{
    bool dataExists = false;
    bool keyExists = false;
    // The files are probed before anything changes, so a missing permission is reported while the
    // store is still as it was. The key file matters only when a new key is given.
    nuvo_dols_rc rc = probeFile(config->pDataFile, kDataProbe, &dataExists);
    if (rc == NUVO_DOLS_RC_OK && pAPI->in_pNewKey != nullptr)
        rc = probeFile(config->pKeyFile, kKeyProbe, &keyExists);
    if (rc != NUVO_DOLS_RC_OK)
        return rc;
    if (dataExists) {
        NUVODOLS_TRACE(NUVODOLS_TRC2, "Backup data file is \"%s\"", config->pDataFileBackup);
        if (!copyFile(config->pDataFile, config->pDataFileBackup)) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Data file backup \"%s\" cannot be created", config->pDataFileBackup);
            return NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        }
    }
    if (pAPI->in_pNewKey != nullptr && keyExists) {
        NUVODOLS_TRACE(NUVODOLS_TRC2, "Backup key file is \"%s\"", config->pKeyFileBackup);
        if (!copyFile(config->pKeyFile, config->pKeyFileBackup)) {
            // The data file is still unchanged, so its backup is not needed; left behind, it could
            // stop the next conversion at the backup check.
            remove(config->pDataFileBackup);
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Key file backup \"%s\" cannot be created", config->pKeyFileBackup);
            return NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        }
    }
    if (dataExists) {
        // This open empties the data file. Until the rewrite ends, the backup is the complete
        // copy, and the records are read from it.
        FILE* out = nuvodols_openFile(config->pDataFile, "wb");
        if (out == nullptr) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Data file \"%s\" cannot be opened for write", config->pDataFile);
            return NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        }
        QOR_RAW currentKey[NUVODOLS_KEY_LENGTH];
        rc = nuvodols_getKeyFromKeyfile(currentKey);
        FILE* in = rc == NUVO_DOLS_RC_OK ? nuvodols_openFile(config->pDataFileBackup, "rb") : nullptr;
        if (rc == NUVO_DOLS_RC_OK && in == nullptr) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Data file backup \"%s\" cannot be created", config->pDataFileBackup);
            rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        }
        if (in != nullptr) {
            nuvodolsConvertComm conv = {out,
                                        pAPI->in_pOldKey,
                                        currentKey,
                                        pAPI->in_pNewKey,
                                        &pAPI->out_numberRecordsPlain,
                                        &pAPI->out_numberRecordsSecureReadable,
                                        &pAPI->out_numberRecordsSecureNotReadable};
            nuvodolsLooperCallbackComm comm;
            comm.convert = &conv;
            rc = nuvodols_genericLooper(in, &comm, nuvodols_convertCallback);
            fclose(in);
        }
        explicit_bzero(currentKey, sizeof currentKey);
        // Buffered records may be written only at this close, so its failure counts, but it does
        // not replace an earlier error.
        if (fclose(out) != 0 && rc == NUVO_DOLS_RC_OK) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "EOF at writing record data to temporary file");
            rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        }
        if (rc != NUVO_DOLS_RC_OK)
            return rc;  // the backups stay for recovery by hand
    }
    if (pAPI->in_pNewKey != nullptr) {
        // A new key is refused when encrypted records exist and none could be opened: 0 readable
        // and 3 unreadable give INCORRECT_KEY and leave the key file alone, while 1 and 3 go
        // through. With only plain records, or none, both counts are 0 and the key is written.
        if (pAPI->out_numberRecordsSecureReadable == 0 && pAPI->out_numberRecordsSecureNotReadable > 0) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR,
                           "No encrypted record in the secure storage could be successfully converted to the new key "
                           "because none was readable with the current key, the default key or an externally "
                           "provided key; no update was executed");
            remove(config->pDataFileBackup);
            remove(config->pKeyFileBackup);
            return NUVO_DOLS_RC_INCORRECT_KEY;
        }
        // The key file comes last: replaced earlier, it would lose the key that the records still
        // need if their rewrite failed. When this write fails, the backups remain.
        rc = writeKeyFile(config->pKeyFile, pAPI->in_pNewKey);
        if (rc != NUVO_DOLS_RC_OK)
            return rc;
    }
    remove(config->pDataFileBackup);
    remove(config->pKeyFileBackup);
    return NUVO_DOLS_RC_OK;
}

}  // namespace

// The flags are cleared first because a low-memory state left by an earlier call would make this
// allocation fail at once. The walks and the release rely on the zeroed counters and pointers.
NUvoDOLsListRecordsAPI* NUvoDOLsListRecordsAPIGet()
{
    nuvodols_clearMemoryFlags();
    return static_cast<NUvoDOLsListRecordsAPI*>(nuvodols_newRequest(sizeof(NUvoDOLsListRecordsAPI)));
}

// Takes no lock, so the file may grow between the two walks. The result code leaves through the
// processing info; a failed call can leave partial results, which the release function frees.
void NUvoDOLsListRecords(NUvoDOLsListRecordsAPI* pAPI)
{
    const QOR_UC* function = "NUvoDOLsListRecords";
    nuvodols_APIFunctionEntry(function);
    nuvodolsConfiguration* config = nullptr;
    nuvo_dols_rc rc = nuvodols_getConfiguration(&config);
    if (rc == NUVO_DOLS_RC_OK) {
        pAPI->out_pDatafile = copyText(config->pDataFile);
        pAPI->out_pKeyfile = copyText(config->pKeyFile);
        if (pAPI->out_pDatafile == nullptr || pAPI->out_pKeyfile == nullptr)
            rc = NUVO_DOLS_RC_LOW_MEMORY;
    }
    FILE* f = nullptr;
    if (rc == NUVO_DOLS_RC_OK) {
        f = nuvodols_openFile(config->pDataFile, "rb");
        // rc stays OK here, so callers get zero counts and a null out_pRecords.
        if (f == nullptr)
            NUVODOLS_TRACE(NUVODOLS_TRC2, "Data file \"%s\" not existing; returning empty list", config->pDataFile);
    }
    if (f != nullptr) {
        nuvodolsListComm list = {pAPI, 1, 0};
        nuvodolsLooperCallbackComm comm;
        comm.list = &list;
        rc = nuvodols_genericLooper(f, &comm, nuvodols_listCallback);
        if (rc == NUVO_DOLS_RC_OK) {
            list.capacity = pAPI->out_numberActiveRecords;
            // One line more than counted, so that an empty store still asks for a whole line: 0
            // live records give 1 line, 3 give 4.
            pAPI->out_pRecords = static_cast<NUvoDOLsListRecordLine*>(
                nuvodols_newRequest((list.capacity + 1) * sizeof(NUvoDOLsListRecordLine)));
            if (pAPI->out_pRecords == nullptr)
                rc = NUVO_DOLS_RC_LOW_MEMORY;
        }
        if (rc == NUVO_DOLS_RC_OK) {
            // The second walk starts over, and so must the counters: 2 deleted records would
            // otherwise be reported as 4.
            fseek(f, 0, SEEK_SET);
            pAPI->out_numberActiveRecords = 0;
            pAPI->out_numberDeletedRecords = 0;
            list.countOnly = 0;
            rc = nuvodols_genericLooper(f, &comm, nuvodols_listCallback);
        }
        fclose(f);
    }
    nuvodols_releaseConfiguration(config, 0);
    nuvodols_APIFunctionExit(function, rc, &pAPI->out_pProcessingInfo);
}

// Accepts null. The record count bounds the loop over the key texts, so callers must leave it as
// it was returned.
void NUvoDOLsListRecordsAPIRelease(NUvoDOLsListRecordsAPI* pAPI)
{
    if (pAPI == nullptr)
        return;
    nuvodols_ProcessingInfoFree(pAPI->out_pProcessingInfo);
    // The count can be above 0 without an array, when its allocation failed after the counting
    // walk.
    if (pAPI->out_pRecords != nullptr) {
        for (size_tR i = 0; i < pAPI->out_numberActiveRecords; ++i)
            if (pAPI->out_pRecords[i].pKey != nullptr)
                NUVODOLS_FREE(pAPI->out_pRecords[i].pKey);
        NUVODOLS_FREE(pAPI->out_pRecords);
    }
    if (pAPI->out_pDatafile != nullptr)
        NUVODOLS_FREE(pAPI->out_pDatafile);
    if (pAPI->out_pKeyfile != nullptr)
        NUVODOLS_FREE(pAPI->out_pKeyfile);
    NUVODOLS_FREE(pAPI);
}

// The conversion counters are only ever incremented, so they depend on the zeros this block starts
// with.
NUvoDOLsConvertAPI* NUvoDOLsConvertAPIGet()
{
    nuvodols_clearMemoryFlags();
    return static_cast<NUvoDOLsConvertAPI*>(nuvodols_newRequest(sizeof(NUvoDOLsConvertAPI)));
}

// Holds the lock around all work on the files. When lockSet fails, lockRemove is skipped as well,
// because the lock is then not this call's to remove.
void NUvoDOLsConvert(NUvoDOLsConvertAPI* pAPI)
{
    const QOR_UC* function = "NUvoDOLsConvert";
    nuvodols_APIFunctionEntry(function);
    nuvo_dols_rc rc = nuvodols_lockSet();
    if (rc == NUVO_DOLS_RC_OK) {
        nuvodolsConfiguration* config = nullptr;
        rc = nuvodols_getConfiguration(&config);
        // Must precede convertLocked, whose copies would overwrite backups kept from a failed
        // conversion.
        if (rc == NUVO_DOLS_RC_OK)
            rc = nuvodols_checkForExistingBackupFiles();
        if (rc == NUVO_DOLS_RC_OK)
            rc = convertLocked(pAPI, config);
        nuvodols_releaseConfiguration(config, 0);
        // Done after a failed conversion too; its own result is reported only when there is no
        // earlier error.
        const nuvo_dols_rc unlock = nuvodols_lockRemove();
        if (rc == NUVO_DOLS_RC_OK)
            rc = unlock;
    }
    nuvodols_APIFunctionExit(function, rc, &pAPI->out_pProcessingInfo);
}

void NUvoDOLsConvertAPIRelease(NUvoDOLsConvertAPI* pAPI)
{
    if (pAPI == nullptr)
        return;
    nuvodols_ProcessingInfoFree(pAPI->out_pProcessingInfo);
    NUVODOLS_FREE(pAPI);
}

NUvoDOLsRemoveLockAPI* NUvoDOLsRemoveLockAPIGet()
{
    nuvodols_clearMemoryFlags();
    return static_cast<NUvoDOLsRemoveLockAPI*>(nuvodols_newRequest(sizeof(NUvoDOLsRemoveLockAPI)));
}

// Success in taking the lock means none was there: the one just made is removed and the caller
// gets a usage error. CONCURRENT_UPDATE means a lock exists, and it is removed without asking
// whether its owner is still at work, so no writer may be active. Other failures are passed on.
void NUvoDOLsRemoveLock(NUvoDOLsRemoveLockAPI* pAPI)
{
    const QOR_UC* function = "NUvoDOLsRemoveLock";
    nuvodols_APIFunctionEntry(function);
    nuvo_dols_rc rc = nuvodols_lockSet();
    if (rc == NUVO_DOLS_RC_OK) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR,
                       "The secure storage is currently not locked, therefore the operation for forced removal of "
                       "the lock has no effect");
        nuvodols_lockRemove();
        rc = NUVO_DOLS_RC_NUVODOLX_USAGE;
    } else if (rc == NUVO_DOLS_RC_CONCURRENT_UPDATE) {
        rc = nuvodols_lockRemove();
    }
    nuvodols_APIFunctionExit(function, rc, &pAPI->out_pProcessingInfo);
}

void NUvoDOLsRemoveLockAPIRelease(NUvoDOLsRemoveLockAPI* pAPI)
{
    if (pAPI == nullptr)
        return;
    nuvodols_ProcessingInfoFree(pAPI->out_pProcessingInfo);
    NUVODOLS_FREE(pAPI);
}

// Static text; the caller must not free it.
const QOR_UC* getNUvoDOLsVersion()
{
    return "nuvodols_copy QOR";
}
