// Internals shared by the record store's operations: the value as the
// application sees it, payload coding, the per-operation walk blocks, the get
// callback (which list reuses) and the interface frame.
#ifndef INTERFACES_SECURESTORE_IMPL_NUVODOLS_OPS_H
#define INTERFACES_SECURESTORE_IMPL_NUVODOLS_OPS_H

#include "Interfaces/SecureStore/impl/nuvodols_files.h"
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"

const size_t NUVODOLS_MAX_PLAIN_LENGTH = 32768;
const size_t NUVODOLS_MAX_ENCRYPTED_LENGTH = 128;
const size_t NUVODOLS_ENCRYPTED_BLOCK = 128;

struct nuvodolsGetRecordOpaqueAPI {
    QOR_BOOL in_noRepeatForCorruptFile;
    nuvodolsEnvironmentInfo* out_pEnvironmentInfo;
    nuvodolsKeySource out_keySource;
};

struct nuvodolsPutRecordOpaqueAPI {
    QOR_BOOL in_forgetLockRemoval;
    // When a lock file or a backup refused the put: the store's line on it
    // and the file (null texts otherwise); freed with the request.
    nuvodolsObstacle out_obstacle;
};

struct nuvodolsApplPayload {
    QOR_BOOL isRemoval;
    QOR_BOOL isPlaintext;
    QOR_BOOL isBinary;
    union {
        struct {
            QOR_RAW* pValueX;
            size_tR length;
        } binary;
        struct {
            QOR_UC* pValueC;
        } text;
    } value;
};

// Wipes and frees a decoded value (text or binary); the payload is left empty.
void nuvodols_freeApplPayload(nuvodolsApplPayload* pPayload);

// Record payload of an application value under the 24-byte key; the caller
// frees *ppPayload. 0, -8 (random generator), -9.
nuvo_dols_rc nuvodols_getPayloadRecordDataFromApplicationData(const nuvodolsApplPayload* pIn, const QOR_RAW* pKey,
                                                               QOR_RAW** ppPayload, size_tR* pLength);

// Application value of a record payload: plain, or encrypted and readable with
// the current key, the default key, the migration key or the new key (the
// last two optional). 0, -5 (no key fits), -6, -9; nothing is returned on
// failure.
nuvo_dols_rc nuvodols_getPayloadApplicationDataFromRecordData(const QOR_RAW* pPayload, size_tR length,
                                                               const QOR_A7* pRecordIdentifierA7,
                                                               QOR_BOOL isPlaintext, QOR_BOOL isBinary,
                                                               const QOR_RAW* pCurrentKey,
                                                               const QOR_RAW* pMigrationKey, const QOR_RAW* pNewKey,
                                                               nuvodolsApplPayload* pOut,
                                                               nuvodolsKeySource* pKeySource);

// -6 unless the stored HMAC covers the data header and payload.
nuvo_dols_rc nuvodols_verifyRecord(const nuvodolsDataHeader* pDataHeader, const QOR_RAW* pPayload,
                                   size_tR dataLength);

struct nuvodolsGetRecordComm {
    QOR_A7 inRecordIdentifierA7[64];
    const QOR_RAW* inpEncryptionKey;
    nuvodolsApplPayload outPayload;
    nuvodolsEnvironmentInfo* outpEnvironmentInfo;
    nuvodolsKeySource outKeySource;
};

void nuvodols_getRecordCallback(FILE* pFile, nuvodolsDataHeader* pDataHeader, size_tR dataLength,
                                QOR_BOOL atEndOfFile, nuvodolsLooperCallbackComm* pCallbackComm, QOR_BOOL* pExitLoop,
                                nuvo_dols_rc* pRc);

// The frame of every interface operation: entry caches the configuration,
// exit hands out the processing info (the static low-memory record when memory
// is short), empties the error text and drops the configuration.
void nuvodols_APIFunctionEntry(const QOR_UC* pFunctionName);
void nuvodols_APIFunctionExit(const QOR_UC* pFunctionName, nuvo_dols_rc rc, NUvoProcessingInfo** ppProcessingInfo);

// Allocates a zeroed block for a request; the request functions clear the
// memory flags first.
void* nuvodols_newRequest(size_t size);

// Writes a whole record (header, data header, payload) at the end of the file
// with a fresh HMAC; on failure the file is cut back to its former end. -3.
nuvo_dols_rc nuvodols_appendRecord(FILE* pFile, nuvodolsDataHeader* pDataHeader, const QOR_RAW* pPayload,
                                   size_tR length, const char* pFailureText);

// The record key field as text: bytes above 0x7F as "#", trailing blanks dropped.
void nuvodols_recordKeyText(QOR_UC out[65], const QOR_A7* pRecordIdentifierA7);

#endif
