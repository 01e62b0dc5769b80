// The secure record store: named records (a key such as KVX/MERVAK/TRACEFLAGS
// and a text or binary value) in a data file of appended, HMAC-protected
// records, optionally with an encrypted payload, guarded by a lock file while
// one writer changes it.
//
// Calling pattern of every operation: the request comes from its ...APIGet
// function (null when memory is short), the caller fills its in_ fields, calls
// the operation, reads the out_ fields and out_pProcessingInfo (rc and the
// collected error text, newest message first), and gives the request back with
// its ...APIRelease function, which frees everything the operation returned.
// When memory runs short the processing info is a static record with a fixed
// low-memory text: rc -9 when the operation's own work ran out of memory,
// otherwise the operation's rc (only its record could not be had).
// Nothing here throws; one call at a time per process.
#ifndef INTERFACES_SECURESTORE_IMPL_NUVODOLS_COPY_H
#define INTERFACES_SECURESTORE_IMPL_NUVODOLS_COPY_H

#include <time.h>

#include "kernel/flat/qortypes.h"

typedef enum nuvo_dols_rc_e {
    NUVO_DOLS_RC_OK = 0,
    NUVO_DOLS_RC_RECORD_NOT_FOUND = 1,
    NUVO_DOLS_RC_VALUE_TOO_LONG = 2,
    NUVO_DOLS_RC_CONCURRENT_UPDATE = 3,
    NUVO_DOLS_RC_RECORD_KEY_FORMAT = -1,
    NUVO_DOLS_RC_ENVIRONMENT = -2,
    NUVO_DOLS_RC_NO_WRITE_PERMISSION = -3,
    NUVO_DOLS_RC_UTF8_CONVERSION = -4,
    NUVO_DOLS_RC_INCORRECT_KEY = -5,
    NUVO_DOLS_RC_FILE_CORRUPTION = -6,
    NUVO_DOLS_RC_NUVODOLX_USAGE = -7,
    NUVO_DOLS_RC_SEE_TRACE_FILE = -8,
    NUVO_DOLS_RC_LOW_MEMORY = -9
} nuvo_dols_rc;
typedef nuvo_dols_rc NUVO_DOLS_RC;

typedef struct NUvoProcessingInfo {
    nuvo_dols_rc rc;
    QOR_UC* pErrorText;
} NUvoProcessingInfo;

// Frees the error text and the record; the static low-memory records stay.
void nuvodols_ProcessingInfoFree(NUvoProcessingInfo* pInfo);

// Explicit configuration: system name, data and key directory, used for every
// later call of the process. A null system name leaves no explicit value, so
// the profile and the environment decide again.
void TOVI_NUvoDOLsSetConfiguration(const QOR_UC* pQORSYSTEMNAME, const QOR_UC* pDatapath,
                                   const QOR_UC* pKeypath);
// From now on QORSYSTEMNAME, NUVO_DOLS_DATAPATH and NUVO_DOLS_KEYPATH are not read.
void nuvodols_disableEnvironmentEvaluation();

typedef enum nuvodolsKeySource_e {
    NUVODOLS_KEYSOURCE_FILE = 1,
    NUVODOLS_KEYSOURCE_DEFAULT = 2,
    NUVODOLS_KEYSOURCE_EXPLICIT = 3
} nuvodolsKeySource;

struct nuvodolsEnvironmentInfo;
struct nuvodolsGetRecordOpaqueAPI;
struct nuvodolsPutRecordOpaqueAPI;

typedef struct TOVI_NUvoDOLsGetRecordAPI {
    const QOR_UC* in_pKey;
    NUvoProcessingInfo* out_pProcessingInfo;
    QOR_UC* out_pValue;
    QOR_BOOL out_isStoredAsPlaintext;
    nuvodolsGetRecordOpaqueAPI* internalOpaque;
    QOR_BOOL out_isBinary;
    QOR_RAW* out_pValueX;
    size_tR out_pValueXLen;
} TOVI_NUvoDOLsGetRecordAPI;

typedef struct TOVI_NUvoDOLsPutRecordAPI {
    const QOR_UC* in_pKey;
    const QOR_UC* in_pValue;
    QOR_BOOL in_storePlaintext;
    NUvoProcessingInfo* out_pProcessingInfo;
    nuvodolsPutRecordOpaqueAPI* internalOpaque;
    QOR_BOOL in_isBinary;
    const QOR_RAW* in_pValueX;
    size_tR in_pValueXLen;
} TOVI_NUvoDOLsPutRecordAPI;

TOVI_NUvoDOLsGetRecordAPI* TOVI_NUvoDOLsGetRecordAPIGet();
void TOVI_NUvoDOLsGetRecord(TOVI_NUvoDOLsGetRecordAPI* pAPI);
void TOVI_NUvoDOLsGetRecordAPIRelease(TOVI_NUvoDOLsGetRecordAPI* pAPI);

TOVI_NUvoDOLsPutRecordAPI* TOVI_NUvoDOLsPutRecordAPIGet();
void TOVI_NUvoDOLsPutRecord(TOVI_NUvoDOLsPutRecordAPI* pAPI);
void TOVI_NUvoDOLsPutRecordAPIRelease(TOVI_NUvoDOLsPutRecordAPI* pAPI);

// Maintenance: list, key conversion and forced lock removal.
typedef enum NUvoDOLsListRecordStatus_e {
    NUVO_DOLS_RECORD_STATUS_OK_TEXT_PLAIN = 1,
    NUVO_DOLS_RECORD_STATUS_OK_TEXT_ENCRYPTED = 2,
    NUVO_DOLS_RECORD_STATUS_OK_BINARY_PLAIN = 3,
    NUVO_DOLS_RECORD_STATUS_OK_BINARY_ENCRYPTED = 4,
    NUVO_DOLS_RECORD_STATUS_WRONG_KEY = 5,
    NUVO_DOLS_RECORD_STATUS_ERROR = 6
} NUvoDOLsListRecordStatus;

typedef struct NUvoDOLsListRecordLine {
    QOR_UC* pKey;
    NUvoDOLsListRecordStatus status;
    time_t lastUpdated;
} NUvoDOLsListRecordLine;

typedef struct NUvoDOLsListRecordsAPI {
    NUvoProcessingInfo* out_pProcessingInfo;
    QOR_UC* out_pDatafile;
    QOR_UC* out_pKeyfile;
    size_tR out_numberActiveRecords;
    size_tR out_numberDeletedRecords;
    NUvoDOLsListRecordLine* out_pRecords;
} NUvoDOLsListRecordsAPI;

typedef struct NUvoDOLsConvertAPI {
    const QOR_RAW* in_pOldKey;
    const QOR_RAW* in_pNewKey;
    NUvoProcessingInfo* out_pProcessingInfo;
    int out_numberRecordsPlain;
    int out_numberRecordsSecureReadable;
    int out_numberRecordsSecureNotReadable;
} NUvoDOLsConvertAPI;

typedef struct NUvoDOLsRemoveLockAPI {
    NUvoProcessingInfo* out_pProcessingInfo;
} NUvoDOLsRemoveLockAPI;

NUvoDOLsListRecordsAPI* NUvoDOLsListRecordsAPIGet();
void NUvoDOLsListRecords(NUvoDOLsListRecordsAPI* pAPI);
void NUvoDOLsListRecordsAPIRelease(NUvoDOLsListRecordsAPI* pAPI);

NUvoDOLsConvertAPI* NUvoDOLsConvertAPIGet();
void NUvoDOLsConvert(NUvoDOLsConvertAPI* pAPI);
void NUvoDOLsConvertAPIRelease(NUvoDOLsConvertAPI* pAPI);

NUvoDOLsRemoveLockAPI* NUvoDOLsRemoveLockAPIGet();
void NUvoDOLsRemoveLock(NUvoDOLsRemoveLockAPI* pAPI);
void NUvoDOLsRemoveLockAPIRelease(NUvoDOLsRemoveLockAPI* pAPI);

const QOR_UC* getNUvoDOLsVersion();

#endif
