// The record walk, key file, lock file, backup check and environment
// information of the record store.
#include "Interfaces/SecureStore/impl/nuvodols_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include "Interfaces/SecureStore/impl/nuvodols_keys.h"
#include "Interfaces/SecureStore/impl/nuvodols_memory.h"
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

FILE* nuvodols_openFile(const QOR_UC* name, const char* mode)
{
    const bool update = mode[1] == '+';
    int flags = mode[0] == 'r' ? (update ? O_RDWR : O_RDONLY) : ((update ? O_RDWR : O_WRONLY) | O_TRUNC);
    // Without O_NONBLOCK a FIFO in place of a store file would hang the open;
    // a regular file is then used in blocking mode as usual.
    flags |= O_NONBLOCK | O_CLOEXEC;
    int fd = open(name, flags);
    for (int attempt = 0; fd < 0 && errno == ENOENT && mode[0] == 'w' && attempt < 2; ++attempt) {
        fd = open(name, flags | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            // 0600 whatever the umask: private, and writable by its owner.
            if (fchmod(fd, 0600) != 0) {
                const int e = errno;
                close(fd);
                unlink(name);
                errno = e;
                return nullptr;
            }
        } else if (errno == EEXIST) {
            fd = open(name, flags);  // created by another process meanwhile
        }
    }
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & ~(O_NONBLOCK | O_CLOEXEC)) != 0) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FILE* f = fdopen(fd, mode);
    if (f == nullptr) {
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

namespace {

// The walk in progress: where the stream stands, kept here so that no record
// costs a tell or a seek. A callback's payload read advances it.
struct nuvodolsWalk {
    FILE* file;
    long offset;
};
nuvodolsWalk* gpWalk = nullptr;

// Both headers of a record, read with one call.
struct nuvodolsRecordHeaders {
    nuvodolsRecordHeader header;
    nuvodolsDataHeader dataHeader;
};
static_assert(sizeof(nuvodolsRecordHeaders) == NUVODOLS_RECORD_OVERHEAD, "headers are contiguous");

bool nuvodols_skip(FILE* f, size_t n)
{
    if (n > 4096)
        return fseek(f, static_cast<long>(n), SEEK_CUR) == 0;
    QOR_RAW scratch[4096];
    return fread(scratch, 1, n, f) == n;
}

nuvo_dols_rc nuvodols_notARecord(long p)
{
    NUVODOLS_TRACE(NUVODOLS_TRCERR,
                   "Record at file position %lu does not start with preamble; maybe file is no NUvoDOLs file",
                   static_cast<unsigned long>(p));
    return NUVO_DOLS_RC_FILE_CORRUPTION;
}

// A whole, valid record somewhere in `n` bytes that end at the end of the
// file: its header stands whole, its length stays within the bytes and its
// HMAC matches. The preamble text alone proves nothing: a value may hold it.
bool nuvodols_holdsWholeRecord(const QOR_RAW* bytes, size_t n)
{
    const size_t preamble = sizeof(nuvodolsRecordHeader::preamble);
    for (const QOR_RAW* at = bytes; n >= NUVODOLS_RECORD_OVERHEAD;) {
        const QOR_RAW* found = static_cast<const QOR_RAW*>(memmem(at, n - NUVODOLS_RECORD_OVERHEAD + preamble,
                                                                 nuvodolsDataPreamble, preamble));
        if (found == nullptr)
            return false;
        n -= static_cast<size_t>(found - at);
        at = found;
        const uint32_t length = nuvodols_getUInt32BE(at + preamble);
        if (length >= NUVODOLS_RECORD_OVERHEAD && length <= NUVODOLS_MAX_RECORD_LENGTH && length <= n &&
            at[offsetof(nuvodolsRecordHeader, recordType)] == 1) {
            // The HMAC covers the deletion flag as written, before a later put set it.
            nuvodolsDataHeader header;
            memcpy(&header, at + sizeof(nuvodolsRecordHeader), sizeof header);
            if (header.isDeleted == 1)
                header.isDeleted = 0;
            const bool valid =
                nuvodols_recordHmacMatches(&header, at + NUVODOLS_RECORD_OVERHEAD, length - NUVODOLS_RECORD_OVERHEAD);
            explicit_bzero(&header, sizeof header);
            if (valid)
                return true;
        }
        ++at;
        --n;
    }
    return false;
}

// The bytes from the end of the whole records at `p` to the end of the file
// at `size` are a torn tail when they can be the start of one record that a
// writer did not finish: they then end the walk (0, the stream back at `p`).
// A record that is whole but states a longer length, or a cut record with a
// whole record behind it, is damage (-6): a later put must not cut it off.
nuvo_dols_rc nuvodols_judgeTail(FILE* f, long p, long size)
{
    const size_t available = static_cast<size_t>(size - p);
    QOR_RAW* tail = NUVODOLS_ALLOC_R(available);
    if (tail == nullptr)
        return NUVO_DOLS_RC_LOW_MEMORY;
    // A shorter read means the file shrank meanwhile: what is gone ends the walk.
    const size_t got = fseek(f, p, SEEK_SET) == 0 ? fread(tail, 1, available, f) : 0;
    nuvo_dols_rc rc = NUVO_DOLS_RC_OK;
    const size_t preamble = sizeof(nuvodolsRecordHeader::preamble);
    if (memcmp(tail, nuvodolsDataPreamble, got < preamble ? got : preamble) != 0) {
        rc = nuvodols_notARecord(p);
    } else if (got > sizeof(nuvodolsRecordHeader) &&
               nuvodols_holdsWholeRecord(tail + sizeof(nuvodolsRecordHeader), got - sizeof(nuvodolsRecordHeader))) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Premature end of file when reading data header");
        rc = NUVO_DOLS_RC_FILE_CORRUPTION;
    } else if (got >= NUVODOLS_RECORD_OVERHEAD) {
        const nuvodolsDataHeader* dataHeader =
            reinterpret_cast<const nuvodolsDataHeader*>(tail + sizeof(nuvodolsRecordHeader));
        if (nuvodols_recordHmacMatches(dataHeader, tail + NUVODOLS_RECORD_OVERHEAD, got - NUVODOLS_RECORD_OVERHEAD)) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Premature end of file when reading %d bytes of payload data",
                           static_cast<int>(nuvodols_getUInt32BE(tail + 12) - NUVODOLS_RECORD_OVERHEAD));
            rc = NUVO_DOLS_RC_FILE_CORRUPTION;
        }
    }
    explicit_bzero(tail, available);
    NUVODOLS_FREE(tail);
    if (rc == NUVO_DOLS_RC_OK) {
        NUVODOLS_TRACE(NUVODOLS_TRC2, "Incomplete record at file position %lu ends the data",
                       static_cast<unsigned long>(p));
        if (fseek(f, p, SEEK_SET) != 0) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Premature end of file when reading data header");
            rc = NUVO_DOLS_RC_FILE_CORRUPTION;
        }
    }
    return rc;
}

// A put appends its record before it flags the one it replaces: a walk that
// met the flag must also meet the new record, so it reads on to the end the
// file has now, not the one it had when the walk began. True when the file
// has grown past *pSize, which then holds the new size.
bool nuvodols_grown(FILE* f, long* pSize)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size <= *pSize)
        return false;
    *pSize = static_cast<long>(st.st_size);
    return true;
}

nuvo_dols_rc nuvodols_walk(nuvodolsWalk* walk, long size, nuvodolsLooperCallbackComm* pCallbackComm,
                           nuvodolsLooperCallback callback)
{
    FILE* const f = walk->file;
    for (;;) {
        const long p = walk->offset;
        nuvodolsRecordHeaders read;
        QOR_BOOL exitLoop = 0;
        nuvo_dols_rc rc = NUVO_DOLS_RC_OK;
        // Less than a record left: look again for what was appended meanwhile.
        if (size - p < static_cast<long>(sizeof read))
            nuvodols_grown(f, &size);
        const size_t want = size - p >= static_cast<long>(sizeof read) ? sizeof read : sizeof read.header;
        if (size - p < static_cast<long>(sizeof read.header) || fread(&read, 1, want, f) != want) {
            if (size > p)
                rc = nuvodols_judgeTail(f, p, size);
            if (rc == NUVO_DOLS_RC_OK)
                callback(f, nullptr, 0, 1, pCallbackComm, &exitLoop, &rc);
            return rc;
        }
        walk->offset += static_cast<long>(want);
        if (memcmp(read.header.preamble, nuvodolsDataPreamble, sizeof read.header.preamble) != 0)
            return nuvodols_notARecord(p);
        const uint32_t recordLength = nuvodols_getUInt32BE(read.header.recordLength);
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
        if (read.header.recordType != 1) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Record type indicator %d read from header at file position %lu not supported",
                           read.header.recordType, static_cast<unsigned long>(p));
            return NUVO_DOLS_RC_FILE_CORRUPTION;
        }
        const long end = p + static_cast<long>(recordLength);
        if (end > size && nuvodols_grown(f, &size)) {
            // Being appended when the walk last looked: read it again whole.
            if (fseek(f, p, SEEK_SET) != 0) {
                NUVODOLS_TRACE(NUVODOLS_TRCERR, "Premature end of file when reading data header");
                return NUVO_DOLS_RC_FILE_CORRUPTION;
            }
            walk->offset = p;
            continue;
        }
        if (end > size) {
            rc = nuvodols_judgeTail(f, p, size);
            walk->offset = p;
            if (rc == NUVO_DOLS_RC_OK)
                callback(f, nullptr, 0, 1, pCallbackComm, &exitLoop, &rc);
            return rc;
        }
        callback(f, &read.dataHeader, static_cast<size_tR>(end - walk->offset), 0, pCallbackComm, &exitLoop, &rc);
        if (rc != NUVO_DOLS_RC_OK || exitLoop)
            return rc;
        if (walk->offset != end && !nuvodols_skip(f, static_cast<size_t>(end - walk->offset))) {
            NUVODOLS_TRACE(NUVODOLS_TRCERR, "Premature end of file when reading data header");
            return NUVO_DOLS_RC_FILE_CORRUPTION;
        }
        walk->offset = end;
    }
}

}  // namespace

nuvo_dols_rc nuvodols_genericLooper(FILE* pFile, nuvodolsLooperCallbackComm* pCallbackComm,
                                    nuvodolsLooperCallback callback)
{
    nuvodolsWalk walk = {pFile, ftell(pFile)};
    struct stat st;
    if (walk.offset < 0 || fstat(fileno(pFile), &st) != 0) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Premature end of file when reading data header");
        return NUVO_DOLS_RC_FILE_CORRUPTION;
    }
    nuvodolsWalk* const outer = gpWalk;
    gpWalk = &walk;
    const nuvo_dols_rc rc = nuvodols_walk(&walk, static_cast<long>(st.st_size), pCallbackComm, callback);
    gpWalk = outer;
    return rc;
}

nuvo_dols_rc nuvodols_readPayload(FILE* pFile, size_tR dataLength, QOR_RAW** ppPayload)
{
    *ppPayload = NUVODOLS_ALLOC_R(dataLength + 1);
    if (*ppPayload == nullptr)
        return NUVO_DOLS_RC_LOW_MEMORY;
    if (fread(*ppPayload, 1, dataLength, pFile) != dataLength) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR, "Premature end of file when reading %d bytes of payload data",
                       static_cast<int>(dataLength));
        NUVODOLS_FREE(*ppPayload);
        *ppPayload = nullptr;
        return NUVO_DOLS_RC_FILE_CORRUPTION;
    }
    if (gpWalk != nullptr && gpWalk->file == pFile)
        gpWalk->offset += static_cast<long>(dataLength);
    return NUVO_DOLS_RC_OK;
}

nuvo_dols_rc nuvodols_getKeyFromKeyfile(QOR_RAW* pGlobalKey)
{
    nuvodolsConfiguration* config = nullptr;
    nuvo_dols_rc rc = nuvodols_getConfiguration(&config);
    if (rc != NUVO_DOLS_RC_OK)
        return rc;
    FILE* f = nuvodols_openFile(config->pKeyFile, "rb");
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
    FILE* f = nuvodols_openFile(name, "rb");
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
        NUVODOLS_TRACE_OBSTACLE(config->pDataFileBackup, 1,
            "The data file backup at location \"%s\" exists. This indicates that a previous conversion "
            "process terminated incompletely and the current data file might be corrupt. Review the "
            "current status of the secure storage with the \"list\" command. If necessary, restore the "
            "backup by renaming it to \"%s\" and check again. When you have the correct file restored as "
            "data file, delete the backup file manually.",
            config->pDataFileBackup, config->pDataFile);
        rc = NUVO_DOLS_RC_FILE_CORRUPTION;
    } else if (nuvodols_fileExists(config->pKeyFileBackup)) {
        NUVODOLS_TRACE_OBSTACLE(config->pKeyFileBackup, 1,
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
// *pGone is set when the lock was removed before it could be read. A lock
// created in place (`filledInPlace`) is seen before its record is in it: a
// shorter one is held by a writer filling it, not damage. One left short by
// a writer killed meanwhile stays held until it is removed by hand.
static nuvo_dols_rc nuvodols_describeLock(const QOR_UC* name, bool filledInPlace, bool* pGone)
{
    FILE* f = nuvodols_openFile(name, "rb");
    *pGone = f == nullptr && errno == ENOENT;
    if (f == nullptr) {
        if (!*pGone)
            NUVODOLS_TRACE_OBSTACLE(name, 1, "Unable to open lockfile \"%s\" for write", name);
        return NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    nuvodolsLockfileRecord record;
    struct stat st;
    // A longer file is no lock record either.
    const long n = fstat(fileno(f), &st) == 0 && st.st_size != static_cast<off_t>(sizeof record)
        ? static_cast<long>(st.st_size)
        : static_cast<long>(fread(&record, 1, sizeof record, f));
    fclose(f);
    if (filledInPlace && n >= 0 && n < static_cast<long>(sizeof record)) {
        NUVODOLS_TRACE_OBSTACLE(name, 1,
            "Update of the secure storage is locked by a writer filling lockfile \"%s\"; a lockfile left "
            "unfilled by a writer that ended stays until removed by hand",
            name);
        return NUVO_DOLS_RC_CONCURRENT_UPDATE;
    }
    if (n != static_cast<long>(sizeof record)) {
        NUVODOLS_TRACE_OBSTACLE(name, 1, "Lockfile at \"%s\" has unexpected length %ld instead of %d", name, n,
                                static_cast<int>(sizeof record));
        return NUVO_DOLS_RC_FILE_CORRUPTION;
    }
    if (memcmp(record.preamble, nuvodolsLockPreamble, sizeof record.preamble) != 0 || record.lockFileType != 1) {
        NUVODOLS_TRACE_OBSTACLE(name, 1, "Lockfile at \"%s\" has unexpected content", name);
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
    NUVODOLS_TRACE_OBSTACLE(name, 0,
        "Update of the secure storage is locked for %s by user \"%s\" from host \"%s\" since \"%s\"",
        record.lockType != 0 ? "update" : "read", user, host, when);
    return NUVO_DOLS_RC_CONCURRENT_UPDATE;
}

// Writes the lock record into a new, empty file and closes it; false when
// the record could not be written whole.
static bool nuvodols_fillLock(int fd)
{
    nuvodolsLockfileRecord record;
    memcpy(record.preamble, nuvodolsLockPreamble, sizeof record.preamble);
    record.lockFileType = 1;
    record.lockType = 1;
    nuvodols_getEnvironmentInfo(&record.environmentInfo);
    const bool written = fchmod(fd, 0600) == 0 && write(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record);
    return close(fd) == 0 && written;
}

// The lock record in a new file of a unique name beside the lock; null with
// the temporary file removed when it cannot be written whole.
static QOR_UC* nuvodols_writeLockCandidate(const QOR_UC* lockName, nuvo_dols_rc* pRc)
{
    static const char suffix[] = ".XXXXXX";
    QOR_UC* name = NUVODOLS_ALLOC_U(strlen(lockName) + sizeof suffix);
    if (name == nullptr) {
        *pRc = NUVO_DOLS_RC_LOW_MEMORY;
        return nullptr;
    }
    strcpy(name, lockName);
    strcat(name, suffix);
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        NUVODOLS_TRACE_OBSTACLE(lockName, 1, "Unable to open lockfile \"%s\" for write", lockName);
        NUVODOLS_FREE(name);
        *pRc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        return nullptr;
    }
    if (!nuvodols_fillLock(fd)) {
        NUVODOLS_TRACE_OBSTACLE(lockName, 1, "Unable to write content to lockfile \"%s\"", lockName);
        unlink(name);
        NUVODOLS_FREE(name);
        *pRc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
        return nullptr;
    }
    return name;
}

// Whether a folder takes hard links. A link-less folder is told apart by
// the answer to a link to a free name: the kernel looks the new name up
// before it asks the file system, so a lock that is there gives EEXIST on
// either kind.
enum nuvodolsLinks { NUVODOLS_LINKS_UNKNOWN, NUVODOLS_LINKS_TAKEN, NUVODOLS_LINKS_REFUSED };

static bool nuvodols_linkRefused(int e)
{
    return e == EPERM || e == EOPNOTSUPP || e == ENOSYS;
}

// What was learnt of the last lock folder, so that a link-less folder gets
// no candidate file on every lock. It belongs to the folder as it is now,
// not its path: a folder mounted over, or a home moved, is asked again. The
// folder's inode joins the device, which a file system without one of its
// own (tmpfs, FUSE, overlay) may hand on at once after an unmount. One value
// per thread: threads locking folders of two file systems at once never
// pair one's folder with the other's answer.
struct nuvodolsLinksAnswer {
    dev_t device;
    ino_t folder;
    nuvodolsLinks links;
};
static thread_local nuvodolsLinksAnswer nuvodolsLinksKept = {0, 0, NUVODOLS_LINKS_UNKNOWN};

// The folder holding `lockName`, as stat gives it, with no answer yet; false
// when it cannot be had (the answer is then asked for this lock alone).
static bool nuvodols_lockFolder(const QOR_UC* lockName, nuvodolsLinksAnswer* pFolder)
{
    const char* slash = strrchr(lockName, '/');
    char folder[PATH_MAX] = ".";
    if (slash != nullptr) {
        const size_t n = slash == lockName ? 1 : static_cast<size_t>(slash - lockName);
        if (n >= sizeof folder)
            return false;
        memcpy(folder, lockName, n);
        folder[n] = '\0';
    }
    struct stat st;
    if (stat(folder, &st) != 0)
        return false;
    *pFolder = {st.st_dev, st.st_ino, NUVODOLS_LINKS_UNKNOWN};
    return true;
}

// Whether the folder takes hard links, asked by linking the candidate to a
// name of its own; unknown when neither answer comes. False when that name
// cannot be made (memory).
static bool nuvodols_probeLinks(const QOR_UC* candidate, nuvodolsLinks* pLinks)
{
    static const char suffix[] = ".L";
    QOR_UC* probe = NUVODOLS_ALLOC_U(strlen(candidate) + sizeof suffix);
    if (probe == nullptr)
        return false;
    strcpy(probe, candidate);
    strcat(probe, suffix);
    int e = link(candidate, probe) == 0 ? 0 : errno;
    if (e == EEXIST) {
        // The candidate's name is unique, so this one is a leftover of a
        // writer killed while asking.
        unlink(probe);
        e = link(candidate, probe) == 0 ? 0 : errno;
    }
    *pLinks = NUVODOLS_LINKS_UNKNOWN;
    if (e == 0) {
        unlink(probe);
        *pLinks = NUVODOLS_LINKS_TAKEN;
    } else if (nuvodols_linkRefused(e)) {
        *pLinks = NUVODOLS_LINKS_REFUSED;
    }
    NUVODOLS_FREE(probe);
    return true;
}

static void nuvodols_dropCandidate(QOR_UC** pCandidate)
{
    if (*pCandidate == nullptr)
        return;
    unlink(*pCandidate);
    NUVODOLS_FREE(*pCandidate);
    *pCandidate = nullptr;
}

// Puts the lock in place: 0 (the caller holds it), EEXIST (a lock is there),
// or another errno with *pRc set; for a refusal of hard links the caller
// may try again in place, so that one is not traced. With a candidate
// holding the record, the lock appears whole or not at all: the candidate is
// linked to the lock name, which, unlike rename, fails when the lock exists.
// Without one (a link-less folder) the lock is created exclusively and
// filled after.
static int nuvodols_placeLock(const QOR_UC* lockName, const QOR_UC* candidate, nuvo_dols_rc* pRc)
{
    int e = 0;
    if (candidate != nullptr) {
        e = link(candidate, lockName) == 0 ? 0 : errno;
        if (nuvodols_linkRefused(e)) {
            *pRc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
            return e;
        }
    } else {
        const int fd = open(lockName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        e = fd < 0 ? errno : 0;
        if (fd >= 0 && !nuvodols_fillLock(fd)) {
            // Ours and cut short: left there it would stop every writer.
            unlink(lockName);
            NUVODOLS_TRACE_OBSTACLE(lockName, 1, "Unable to write content to lockfile \"%s\"", lockName);
            *pRc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
            return EIO;
        }
    }
    if (e != 0 && e != EEXIST) {
        NUVODOLS_TRACE_OBSTACLE(lockName, 1, "Unable to open lockfile \"%s\" for write", lockName);
        *pRc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    }
    return e;
}

nuvo_dols_rc nuvodols_lockSet()
{
    nuvodolsConfiguration* config = nullptr;
    nuvo_dols_rc rc = nuvodols_getConfiguration(&config);
    if (rc != NUVO_DOLS_RC_OK)
        return rc;
    rc = nuvodols_lockSetAt(config->pLockFile);
    nuvodols_releaseConfiguration(config, 0);
    return rc;
}

nuvo_dols_rc nuvodols_lockSetAt(const QOR_UC* lockName)
{
    nuvodolsLinksAnswer folder;
    const bool known = nuvodols_lockFolder(lockName, &folder);
    const nuvodolsLinksAnswer kept = nuvodolsLinksKept;
    nuvodolsLinks links = known && kept.device == folder.device && kept.folder == folder.folder
        ? kept.links
        : NUVODOLS_LINKS_UNKNOWN;
    // Nothing but a lock placed answers OK.
    nuvo_dols_rc rc = NUVO_DOLS_RC_NO_WRITE_PERMISSION;
    QOR_UC* candidate = nullptr;
    if (links != NUVODOLS_LINKS_REFUSED) {
        candidate = nuvodols_writeLockCandidate(lockName, &rc);
        if (candidate != nullptr && links == NUVODOLS_LINKS_UNKNOWN && !nuvodols_probeLinks(candidate, &links)) {
            nuvodols_dropCandidate(&candidate);
            rc = NUVO_DOLS_RC_LOW_MEMORY;
        }
    }
    // A holder may finish between the failed attempt and the read of its
    // lock; then the next attempt is a new one, not a wait.
    const int kAttempts = 100;
    for (int attempt = 1; candidate != nullptr || links == NUVODOLS_LINKS_REFUSED; ++attempt) {
        if (known && links != NUVODOLS_LINKS_UNKNOWN) {
            folder.links = links;
            nuvodolsLinksKept = folder;
        }
        if (links == NUVODOLS_LINKS_REFUSED)
            nuvodols_dropCandidate(&candidate);
        const int placed = nuvodols_placeLock(lockName, candidate, &rc);
        if (placed == 0) {
            rc = NUVO_DOLS_RC_OK;
            break;
        }
        if (candidate != nullptr && nuvodols_linkRefused(placed)) {
            // The folder stopped taking links since it was asked.
            links = NUVODOLS_LINKS_REFUSED;
            continue;
        }
        if (placed != EEXIST)
            break;
        bool gone = false;
        rc = nuvodols_describeLock(lockName, links == NUVODOLS_LINKS_REFUSED, &gone);
        if (!gone)
            break;
        if (attempt == kAttempts) {
            NUVODOLS_TRACE_OBSTACLE(lockName, 1, "Unable to open lockfile \"%s\" for write", lockName);
            break;
        }
    }
    nuvodols_dropCandidate(&candidate);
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

bool nuvodols_recordHmacMatches(const nuvodolsDataHeader* pDataHeader, const QOR_RAW* pPayload,
                                size_tR payloadLength)
{
    QOR_RAW hmac[20];
    nuvodols_recordHmac(pDataHeader, pPayload, payloadLength, hmac);
    return memcmp(hmac, pDataHeader->hmacSHA1DataHeaderAndPayload, sizeof hmac) == 0;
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
