// The record store's files: where they are (configuration), their layouts
// byte by byte, the record walk every operation uses, and the key-file, lock,
// backup and environment-information routines.
//
// Layouts are arrays of bytes only (no padding); integers in them are
// big-endian, text fields blank-padded without terminator. Every routine
// returns a nuvo_dols_rc and reports a failure also as an error trace, which
// becomes the call's error text; the lock and the backup check keep theirs
// as the call's obstacle as well, with the file (nuvodols_trace.h). Nothing
// waits or retries here.
#ifndef INTERFACES_SECURESTORE_IMPL_NUVODOLS_FILES_H
#define INTERFACES_SECURESTORE_IMPL_NUVODOLS_FILES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "Interfaces/SecureStore/impl/nuvodols_copy.h"

#define nuvodolsDataPreamble "NUvoDOLsData"
#define nuvodolsKeyPreamble "NUvoDOLsKey"
#define nuvodolsLockPreamble "NUvoDOLsLock"

const size_t NUVODOLS_KEY_LENGTH = 24;
const size_t NUVODOLS_RECORD_KEY_LENGTH = 64;
const uint32_t NUVODOLS_MAX_RECORD_LENGTH = 98640;
const size_t NUVODOLS_HMAC_COVERED_HEADER = 132;  // data header bytes before the HMAC

struct nuvodolsEnvironmentInfo {
    QOR_RAW timestampBytes[8];    // signed 64-bit seconds since 1970, big-endian
    QOR_UC usernameUTF8[24];
    QOR_UC hostnameUTF8[24];
};

struct nuvodolsRecordHeader {
    QOR_A7 preamble[12];
    QOR_RAW recordLength[4];      // header, data header and payload
    QOR_RAW recordType;
    QOR_RAW spareBytes[7];
};

struct nuvodolsDataHeader {
    QOR_A7 recordIdentifierA7[64];
    nuvodolsEnvironmentInfo environmentInfo;
    QOR_BOOL isDeleted;
    QOR_BOOL isStoredAsPlaintext;
    QOR_BOOL isBinaryData;
    QOR_RAW spareBytes[9];
    QOR_RAW hmacSHA1DataHeaderAndPayload[20];
};

struct nuvodolsKeyfileRecord {
    QOR_A7 preamble[11];
    QOR_RAW type;
    QOR_RAW key[24];
    nuvodolsEnvironmentInfo environmentInfo;
};

struct nuvodolsLockfileRecord {
    QOR_A7 preamble[12];
    QOR_RAW lockFileType;
    QOR_RAW lockType;             // 1 update, 0 read
    nuvodolsEnvironmentInfo environmentInfo;
};

struct nuvodolsEncryptedHeader {
    QOR_RAW randomBytes[8];
    QOR_RAW encryptedPayloadLengthBytes[4];
    QOR_RAW sha1Checksum[20];
};

static_assert(sizeof(nuvodolsEnvironmentInfo) == 56, "environment information is 56 bytes");
static_assert(sizeof(nuvodolsRecordHeader) == 24, "record header is 24 bytes");
static_assert(sizeof(nuvodolsDataHeader) == 152, "data header is 152 bytes");
static_assert(offsetof(nuvodolsDataHeader, isDeleted) == 120, "deletion flag at record offset 144");
static_assert(offsetof(nuvodolsDataHeader, hmacSHA1DataHeaderAndPayload) == NUVODOLS_HMAC_COVERED_HEADER,
              "the HMAC follows the bytes it covers");
static_assert(sizeof(nuvodolsKeyfileRecord) == 92, "key file is 92 bytes");
static_assert(sizeof(nuvodolsLockfileRecord) == 70, "lock file is 70 bytes");
static_assert(sizeof(nuvodolsEncryptedHeader) == 32, "encrypted header is 32 bytes");

const size_t NUVODOLS_RECORD_OVERHEAD = sizeof(nuvodolsRecordHeader) + sizeof(nuvodolsDataHeader);

void nuvodols_putUInt32BE(QOR_RAW* p, uint32_t v);
uint32_t nuvodols_getUInt32BE(const QOR_RAW* p);

struct nuvodolsConfiguration {
    QOR_UC* pDataFile;
    QOR_UC* pDataFileBackup;
    QOR_UC* pKeyFile;
    QOR_UC* pKeyFileBackup;
    QOR_UC* pLockFile;
};

// Profile parameter lookup: there is no profile in this system, so always null.
const QOR_UC* TOVI_qorgparam(const QOR_UC* pName);

// The configuration: the one cached for the running interface call, else a
// new one that belongs to the caller. 0, -2 (incomplete) or -9.
nuvo_dols_rc nuvodols_getConfiguration(nuvodolsConfiguration** ppConfig);
// Frees a configuration; the cached one only when force is set. Null ignored.
void nuvodols_releaseConfiguration(nuvodolsConfiguration* pConfig, QOR_BOOL force);
// The interface frame caches one configuration per call (null when it failed).
void nuvodols_cacheConfiguration();
void nuvodols_dropCachedConfiguration();

// The record walk and the per-operation blocks its callback receives.
struct nuvodolsGetRecordComm;
struct nuvodolsPutRecordComm;
struct nuvodolsConvertComm;
struct nuvodolsListComm;
union nuvodolsLooperCallbackComm {
    nuvodolsGetRecordComm* getRecord;
    nuvodolsPutRecordComm* putRecord;
    nuvodolsConvertComm* convert;
    nuvodolsListComm* list;
};
typedef void (*nuvodolsLooperCallback)(FILE* pFile, nuvodolsDataHeader* pDataHeader, size_tR dataLength,
                                       QOR_BOOL atEndOfFile, nuvodolsLooperCallbackComm* pCallbackComm,
                                       QOR_BOOL* pExitLoop, nuvo_dols_rc* pRc);

// Walks from the current position over the records up to the end of the
// file, also those appended while the walk runs; the callback runs once per
// record and once more at the end (no header, length 0) unless it stopped
// the walk. A torn tail (the start of a record its writer did not finish)
// is the end: at the end call the stream stands at the end of the last whole
// record. Callbacks read a payload only
// through nuvodols_readPayload, which keeps the walk's position.
nuvo_dols_rc nuvodols_genericLooper(FILE* pFile, nuvodolsLooperCallbackComm* pCallbackComm,
                                    nuvodolsLooperCallback callback);
// The payload that follows a data header just read; -6 on a short read, -9.
nuvo_dols_rc nuvodols_readPayload(FILE* pFile, size_tR dataLength, QOR_RAW** ppPayload);

// fopen for the store's files ("rb", "r+b", "wb", "w+b"): never blocks in the
// open, refuses anything but a regular file (errno EINVAL), and creates a
// missing file with mode 0600 whatever the umask; an existing file keeps its
// mode. Null with errno set on failure; ENOENT means the file is missing.
FILE* nuvodols_openFile(const QOR_UC* name, const char* mode);

// 24 bytes of payload key: the key file's, or 24 zero bytes (the default key).
nuvo_dols_rc nuvodols_getKeyFromKeyfile(QOR_RAW* pGlobalKey);
extern const QOR_RAW nuvodolsDefaultGlobalKey[24];

nuvo_dols_rc nuvodols_checkForExistingBackupFiles();
// One attempt, never waiting: 0 (the caller holds the lock), 3 (held by
// another, named in the error text), -6 (a lock file of another form), -3.
// Where the folder takes hard links the lock file appears with its whole
// record or not at all; where the file system refuses them (EPERM,
// EOPNOTSUPP, ENOSYS) it is created exclusively and filled after, and one
// shorter than its record is held.
nuvo_dols_rc nuvodols_lockSet();
// The same for the lock file `lockName`. What it learns of a folder's hard
// links is kept per thread: threads of one process may lock files in
// folders on file systems of two kinds at once.
nuvo_dols_rc nuvodols_lockSetAt(const QOR_UC* lockName);
nuvo_dols_rc nuvodols_lockRemove();

void nuvodols_getEnvironmentInfo(nuvodolsEnvironmentInfo* pEnvironmentInfo);
int TOVI_NiMyHostName(QOR_UC* pHostName, int bufferLen);

// HMAC-SHA1 of a record: the covered data header bytes, then the payload.
void nuvodols_recordHmac(const nuvodolsDataHeader* pDataHeader, const QOR_RAW* pPayload, size_tR payloadLength,
                         QOR_RAW out[20]);
// Whether the HMAC the data header holds is that of the header and payload.
bool nuvodols_recordHmacMatches(const nuvodolsDataHeader* pDataHeader, const QOR_RAW* pPayload,
                                size_tR payloadLength);

// Byte copies of this build; bytes of 0x80 and above become "#".
void TOVI_UcnToA7n(QOR_A7* dst, const QOR_UC* src, int n);
void TOVI_A7nToUcn(QOR_UC* dst, const QOR_A7* src, int n);
int NUvoDOLsUcnToUtf8n(QOR_RAW** ppOut, QOR_RAW* pOutEnd, const QOR_UC** ppIn, const QOR_UC* pInEnd, int flags,
                       QOR_BOOL* pOutFlag);
int NUvoDOLsUtf8nToUcn(QOR_UC** ppOut, QOR_UC* pOutEnd, const QOR_RAW** ppIn, const QOR_RAW* pInEnd, int flags,
                       QOR_BOOL* pOutFlag);

// The 64-byte key field of a record key: blank-padded, cut at 64, "#" for
// bytes of 0x80 and above.
void nuvodols_recordKeyField(QOR_A7 field[64], const QOR_UC* pKey);

#endif
