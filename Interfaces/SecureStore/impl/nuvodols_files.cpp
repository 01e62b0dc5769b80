// The record walk, key file, lock file, backup check and environment
// information of the record store.
#include "Interfaces/SecureStore/impl/nuvodols_files.h"

#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include "Interfaces/SecureStore/impl/nuvodols_keys.h"
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"
#include "kernel/flat/qorstr.h"
#include "kernel/krn/ha/haxxhmac.h"
#include "kernel/krn/nuvo/nuvocipher.h"

const QOR_RAW nuvodolsDefaultGlobalKey[24] = {0};

void nuvodols_putUInt32BE(QOR_RAW* p, uint32_t v)
{
    p[0] = static_cast<QOR_RAW>(v >> 24);
    p[1] = static_cast<QOR_RAW>(v >> 16);
    p[2] = static_cast<QOR_RAW>(v >> 8);
    p[3] = static_cast<QOR_RAW>(v);
}

uint32_t nuvodols_getUInt32BE(const QOR_RAW* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
        (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

nuvo_dols_rc nuvodols_genericLooper(FILE* pFile, nuvodolsLooperCallbackComm* pCallbackComm,
                                    nuvodolsLooperCallback callback)
{
    for (;;) {
        const long p = ftell(pFile);
        nuvodolsRecordHeader header;
        nuvodolsDataHeader dataHeader;
        QOR_BOOL exitLoop = 0;
        nuvo_dols_rc rc = NUVO_DOLS_RC_OK;
        if (fread(&header, 1, sizeof header, pFile) < sizeof header) {
            callback(pFile, nullptr, 0, 1, pCallbackComm, &exitLoop, &rc);
            return rc;
        }
        if (memcmp(header.preamble, nuvodolsDataPreamble, sizeof header.preamble) != 0) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR,
                           "Record at file position %lu does not start with preamble; maybe file is no NUvoDOLs file",
                           static_cast<unsigned long>(p));
            return NUVO_DOLS_RC_FILE_CORRUPTION;
        }
        const uint32_t recordLength = nuvodols_getUInt32BE(header.recordLength);
        if (recordLength > NUVODOLS_MAX_RECORD_LENGTH) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR,
                           "Record length read at file position %lu (%lu) exceeds the maximum expected record length "
                           "(%lu)",
                           static_cast<unsigned long>(p), static_cast<unsigned long>(recordLength),
                           static_cast<unsigned long>(NUVODOLS_MAX_RECORD_LENGTH));
            return NUVO_DOLS_RC_FILE_CORRUPTION;
        }
        if (recordLength < NUVODOLS_RECORD_OVERHEAD) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR,
                           "Record length read at file position %lu (%lu) is below the minimum record length (%lu)",
                           static_cast<unsigned long>(p), static_cast<unsigned long>(recordLength),
                           static_cast<unsigned long>(NUVODOLS_RECORD_OVERHEAD));
            return NUVO_DOLS_RC_FILE_CORRUPTION;
        }
        if (header.recordType != 1) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Record type indicator %d read from header at file position %lu not supported",
                           header.recordType, static_cast<unsigned long>(p));
            return NUVO_DOLS_RC_FILE_CORRUPTION;
        }
        if (fread(&dataHeader, 1, sizeof dataHeader, pFile) < sizeof dataHeader) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Premature end of file when reading data header");
            return NUVO_DOLS_RC_FILE_CORRUPTION;
        }
        const long end = p + static_cast<long>(recordLength);
        callback(pFile, &dataHeader, static_cast<size_tR>(end - ftell(pFile)), 0, pCallbackComm, &exitLoop, &rc);
        if (rc != NUVO_DOLS_RC_OK || exitLoop)
            return rc;
        const long now = ftell(pFile);
        if (now != end && fseek(pFile, end - now, SEEK_CUR) != 0) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Premature end of file when reading data header");
            return NUVO_DOLS_RC_FILE_CORRUPTION;
        }
    }
}

nuvo_dols_rc nuvodols_getKeyFromKeyfile(QOR_RAW* pGlobalKey)
{
    nuvodolsConfiguration* config = nullptr;
    nuvo_dols_rc rc = nuvodols_getConfiguration(&config);
    if (rc != NUVO_DOLS_RC_OK)
        return rc;
    FILE* f = fopen(config->pKeyFile, "rb");
    if (f == nullptr) {
        memcpy(pGlobalKey, nuvodolsDefaultGlobalKey, NUVODOLS_KEY_LENGTH);
        NUVODOLS_TRACE(NUVODOLS_TRC2, "Key file \"%s\" not found, using default key", config->pKeyFile);
        nuvodols_releaseConfiguration(config, 0);
        return NUVO_DOLS_RC_OK;
    }
    nuvodolsKeyfileRecord record;
    const size_t n = fread(&record, 1, sizeof record, f);
    fclose(f);
    if (n == 0) {
        memcpy(pGlobalKey, nuvodolsDefaultGlobalKey, NUVODOLS_KEY_LENGTH);
        NUVODOLS_TRACE(NUVODOLS_TRC2, "Key file \"%s\" empty; using default key", config->pKeyFile);
    } else if (n < sizeof record) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Key file \"%s\" has content that is shorter than the expected length",
                       config->pKeyFile);
        rc = NUVO_DOLS_RC_FILE_CORRUPTION;
    } else if (record.type != 1) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Key file \"%s\" has wrong type code", config->pKeyFile);
        rc = NUVO_DOLS_RC_FILE_CORRUPTION;
    } else {
        NUVODOLS_TRACE(NUVODOLS_TRC3, "Key file content::");
        NUVODOLS_HEXTRACE(reinterpret_cast<const QOR_RAW*>(&record), sizeof record, 1, record.key,
                          record.key + sizeof record.key);
        memcpy(pGlobalKey, record.key, NUVODOLS_KEY_LENGTH);
        NUVODOLS_TRACE(NUVODOLS_TRC2, "Key read from key file \"%s\"", config->pKeyFile);
    }
    explicit_bzero(&record, sizeof record);
    nuvodols_releaseConfiguration(config, 0);
    return rc;
}

static bool nuvodols_fileExists(const QOR_UC* name)
{
    FILE* f = fopen(name, "rb");
    if (f == nullptr)
        return false;
    fclose(f);
    return true;
}

nuvo_dols_rc nuvodols_checkForExistingBackupFiles()
{
    nuvodolsConfiguration* config = nullptr;
    nuvo_dols_rc rc = nuvodols_getConfiguration(&config);
    if (rc != NUVO_DOLS_RC_OK)
        return rc;
    if (nuvodols_fileExists(config->pDataFileBackup)) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR,
                       "The data file backup at location \"%s\" exists. This indicates that a previous conversion "
                       "process terminated incompletely and the current data file might be corrupt. Review the "
                       "current status of the secure storage with the \"list\" command. If necessary, restore the "
                       "backup by renaming it to \"%s\" and check again. When you have the correct file restored as "
                       "data file, delete the backup file manually.",
                       config->pDataFileBackup, config->pDataFile);
        rc = NUVO_DOLS_RC_FILE_CORRUPTION;
    } else if (nuvodols_fileExists(config->pKeyFileBackup)) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR,
                       "The key file backup at location \"%s\" exists. This indicates that a previous conversion "
                       "process terminated incompletely and the current data file might be corrupt. Review the "
                       "current status of the secure storage with the \"list\" command. If necessary, restore the "
                       "backup by renaming it to \"%s\" and check again. When you have the correct file restored as "
                       "key file, delete the backup file manually.",
                       config->pKeyFileBackup, config->pKeyFile);
        rc = NUVO_DOLS_RC_FILE_CORRUPTION;
    }
    nuvodols_releaseConfiguration(config, 0);
    return rc;
}

// Names the holder of an existing lock file; -6 when it is not one of ours.
static nuvo_dols_rc nuvodols_describeLock(const QOR_UC* name)
{
    FILE* f = fopen(name, "rb");
    if (f == nullptr) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Unable to open lockfile \"%s\" for write", name);
        return NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    nuvodolsLockfileRecord record;
    const size_t n = fread(&record, 1, sizeof record, f);
    fclose(f);
    if (n != sizeof record) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Lockfile at \"%s\" has unexpected length %d instead of %d", name,
                       static_cast<int>(n), static_cast<int>(sizeof record));
        return NUVO_DOLS_RC_FILE_CORRUPTION;
    }
    if (memcmp(record.preamble, nuvodolsLockPreamble, sizeof record.preamble) != 0 || record.lockFileType != 1) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Lockfile at \"%s\" has unexpected content", name);
        return NUVO_DOLS_RC_FILE_CORRUPTION;
    }
    QOR_UC user[sizeof record.environmentInfo.usernameUTF8 + 1];
    QOR_UC host[sizeof record.environmentInfo.hostnameUTF8 + 1];
    strzcpy(user, record.environmentInfo.usernameUTF8, sizeof record.environmentInfo.usernameUTF8);
    strzcpy(host, record.environmentInfo.hostnameUTF8, sizeof record.environmentInfo.hostnameUTF8);
    const time_t since = static_cast<time_t>(static_cast<int32_t>(nuvodols_getUInt32BE(record.environmentInfo.timestampBytes + 4)));
    char when[64] = "";
    const struct tm* t = gmtime(&since);
    if (t != nullptr)
        strftime(when, sizeof when, "%Y-%m-%d  %H:%M:%S  UTC", t);
    NUVODOLS_TRACE(NUVODOLS_TRCERR, "Update of the secure storage is locked for %s by user \"%s\" from host \"%s\" since \"%s\"",
                   record.lockType != 0 ? "update" : "read", user, host, when);
    return NUVO_DOLS_RC_CONCURRENT_UPDATE;
}

nuvo_dols_rc nuvodols_lockSet()
{
    nuvodolsConfiguration* config = nullptr;
    nuvo_dols_rc rc = nuvodols_getConfiguration(&config);
    if (rc != NUVO_DOLS_RC_OK)
        return rc;
    FILE* f = fopen(config->pLockFile, "wbx");
    if (f != nullptr) {
        nuvodolsLockfileRecord record;
        memcpy(record.preamble, nuvodolsLockPreamble, sizeof record.preamble);
        record.lockFileType = 1;
        record.lockType = 1;
        nuvodols_getEnvironmentInfo(&record.environmentInfo);
        const size_t n = fwrite(&record, 1, sizeof record, f);
        if (fclose(f) != 0 || n != sizeof record) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Unable to write content to lockfile \"%s\"", config->pLockFile);
            rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        }
    } else if (errno == EEXIST) {
        rc = nuvodols_describeLock(config->pLockFile);
    } else {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Unable to open lockfile \"%s\" for write", config->pLockFile);
        rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    nuvodols_releaseConfiguration(config, 0);
    return rc;
}

nuvo_dols_rc nuvodols_lockRemove()
{
    nuvodolsConfiguration* config = nullptr;
    nuvo_dols_rc rc = nuvodols_getConfiguration(&config);
    if (rc != NUVO_DOLS_RC_OK)
        return rc;
    if (remove(config->pLockFile) != 0) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Unable to remove lock file \"%s\"; error code %d", config->pLockFile, errno);
        rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    nuvodols_releaseConfiguration(config, 0);
    return rc;
}

int TOVI_NiMyHostName(QOR_UC* pHostName, int bufferLen)
{
    struct utsname u;
    if (bufferLen < 1 || uname(&u) != 0)
        return 1;
    strncpy(pHostName, u.nodename, static_cast<size_t>(bufferLen) - 1);
    pHostName[bufferLen - 1] = '\0';
    return 0;
}

void nuvodols_getEnvironmentInfo(nuvodolsEnvironmentInfo* pEnvironmentInfo)
{
    static const char kUnknown[] = "<Determination failed>";
    const int64_t now = static_cast<int64_t>(time(nullptr));
    nuvodols_putUInt32BE(pEnvironmentInfo->timestampBytes, static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32));
    nuvodols_putUInt32BE(pEnvironmentInfo->timestampBytes + 4, static_cast<uint32_t>(now));

    const struct passwd* pw = getpwuid(getuid());
    strfcpy(pEnvironmentInfo->usernameUTF8, pw != nullptr ? pw->pw_name : kUnknown,
            sizeof pEnvironmentInfo->usernameUTF8);

    QOR_UC host[sizeof pEnvironmentInfo->hostnameUTF8];
    strfcpy(pEnvironmentInfo->hostnameUTF8,
            TOVI_NiMyHostName(host, static_cast<int>(sizeof host)) == 0 ? host : kUnknown,
            sizeof pEnvironmentInfo->hostnameUTF8);
}

void nuvodols_recordHmac(const nuvodolsDataHeader* pDataHeader, const QOR_RAW* pPayload, size_tR payloadLength,
                         QOR_RAW out[20])
{
    QOR_RAW key[sizeof nuvodolsHmacKeyObscured];
    memcpy(key, nuvodolsHmacKeyObscured, sizeof key);
    nuvoedv1_encode_default_v1(key, sizeof key);
    haxx_CTX ctx;
    haHMACInit(HA_ALG_SHA1, key, sizeof key, &ctx);
    haHMACUpdate(reinterpret_cast<const unsigned char*>(pDataHeader), NUVODOLS_HMAC_COVERED_HEADER, &ctx);
    if (payloadLength != 0)
        haHMACUpdate(pPayload, static_cast<unsigned int>(payloadLength), &ctx);
    haHMACFinal(0, 0, &ctx);
    memcpy(out, ctx.digest.sha1, 20);
    explicit_bzero(key, sizeof key);
    explicit_bzero(&ctx, sizeof ctx);
}

void TOVI_UcnToA7n(QOR_A7* dst, const QOR_UC* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = (static_cast<unsigned char>(src[i]) >= 0x80) ? '#' : src[i];
}

void TOVI_A7nToUcn(QOR_UC* dst, const QOR_A7* src, int n)
{
    TOVI_UcnToA7n(dst, src, n);
}

// Byte copy from input to output; 0 when the input is used up, 32 when the
// output end came first.
template <typename Out, typename In>
static int nuvodols_copyBytes(Out** ppOut, Out* pOutEnd, const In** ppIn, const In* pInEnd, QOR_BOOL* pOutFlag)
{
    if (pOutFlag != nullptr)
        *pOutFlag = 0;
    while (*ppIn < pInEnd) {
        if (*ppOut >= pOutEnd)
            return 32;
        **ppOut = static_cast<Out>(**ppIn);
        ++*ppOut;
        ++*ppIn;
    }
    return 0;
}

int NUvoDOLsUcnToUtf8n(QOR_RAW** ppOut, QOR_RAW* pOutEnd, const QOR_UC** ppIn, const QOR_UC* pInEnd, int /*flags*/,
                       QOR_BOOL* pOutFlag)
{
    return nuvodols_copyBytes(ppOut, pOutEnd, ppIn, pInEnd, pOutFlag);
}

int NUvoDOLsUtf8nToUcn(QOR_UC** ppOut, QOR_UC* pOutEnd, const QOR_RAW** ppIn, const QOR_RAW* pInEnd, int /*flags*/,
                       QOR_BOOL* pOutFlag)
{
    return nuvodols_copyBytes(ppOut, pOutEnd, ppIn, pInEnd, pOutFlag);
}

void nuvodols_recordKeyField(QOR_A7 field[64], const QOR_UC* pKey)
{
    strfcpy(field, pKey, static_cast<int>(NUVODOLS_RECORD_KEY_LENGTH));
    TOVI_UcnToA7n(field, field, static_cast<int>(NUVODOLS_RECORD_KEY_LENGTH));
}
