/*
 * Keeps trace and profile settings as records of the secure store in a user's profile, and turns
 * stored file names into full paths. Getters go through readRecord, or through readWithDefault
 * where a default exists, to getUserConfigString; setters go through writeRecord to
 * putUserConfigString. Both ends build the record key and point the store at the profile directory
 * before they issue a request. There exceptions become error texts, which the layers above copy
 * into the caller's buffer. The Configuration methods that return int give 0 for success and 1 for
 * failure, while the RTE_ functions report 1 for success in inires.
 */
#include "Interfaces/tools/Configuration.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/MERVAK/impl/EncodedString.h"
#include "Interfaces/SecureStore/impl/UserProfilePath.h"
#include "Interfaces/SecureStore/impl/nuvodols_copy.h"
#include "Interfaces/SecureStore/impl/nuvodols_ops.h"
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"
#include "kub/exception"
#include "kub/string"
#include "runtime/impl/BasisString.h"

namespace MERVAK {

namespace {

const char* const DEFAULT_SECTION = "MERVAK";
const char* const SYSTEM_NAME = "KVX";
const char* const RECORD_TRACEFLAGS = "TRACEFLAGS";
const char* const RECORD_TRACEFILENAME = "TRACEFILENAME";
const char* const RECORD_PROFILEFILENAME = "PROFILEFILENAME";
const char* const RECORD_TRACESHAREDMEMORY = "TRACESHAREDMEMORY";
const size_t SECTION_NAME_LIMIT = 118;
const int NAME_BUFFER_SIZE = 1024;
const int WORKING_DIRECTORY_SIZE = 512;

const char* section(const char* component)
{
    return component == nullptr || *component == '\0' ? DEFAULT_SECTION : component;
}

// Callers that want no error text pass null or size 0, as the second read in readWithDefault does.
void copyErrorText(char* dest, int size, const char* text)
{
    if (dest != nullptr && size > 0)
        Basis::strncpy(dest, text, size_t(size));
}

void emptyBuffer(char* buffer, int length)
{
    if (buffer != nullptr && length != 0)
        buffer[0] = '\0';
}

// Ascii text (a byte is a character) as NUL-terminated UTF-8.
void utf8Of(const char* text, kub::string& utf8)
{
    const EncodedString encoded(text, MERVAK_StringEncodingType::Ascii, clientlib_allocator());
    encoded.convert(utf8, MERVAK_StringEncodingType::UTF8);
}

// The key has three parts joined by slashes. A null or empty component with TRACEFLAGS gives
// "KVX/MERVAK/TRACEFLAGS". Reading and writing both build it here, so they reach the same record.
void recordKey(const char* component, const char* regKey, kub::string& utf8)
{
    kub::string key(SYSTEM_NAME, clientlib_allocator());
    key.append("/").append(section(component)).append("/").append(regKey);
    utf8Of(key.c_str(), utf8);
}

// The profile directory of the current user, or of `user` (which this
// platform refuses); the store is pointed at it.
class ProfileScope {
public:
    // Has to be constructed before a store request is made, as it tells the store which directory
    // to use. A null or empty user means the current one, and a null host is treated as an empty
    // one.
    ProfileScope(const char* user, const char* vhost)
        : m_path(clientlib_allocator()),
          m_user(clientlib_allocator()),
          m_host(vhost != nullptr && *vhost != '\0' ? vhost : "", clientlib_allocator()),
          m_opened(false)
    {
        if (user == nullptr || *user == '\0') {
            SecureStore::UserProfile::getUserProfilePath(m_path, m_host, false);
        } else {
            m_user.assign(user);
            SecureStore::UserProfile::openUserProfilePath(m_path, m_user, m_host, false);
            // Set only after the open call has returned; if that call throws, there is nothing to
            // close.
            m_opened = true;
        }
        TOVI_NUvoDOLsSetConfiguration(SYSTEM_NAME, m_path.c_str(), m_path.c_str());
    }
    // Closes another user's directory; its failure ends the request like
    // any other step's.
    void close()
    {
        if (m_opened) {
            // Cleared before the call, so a close that throws is not attempted a second time.
            m_opened = false;
            SecureStore::UserProfile::closeUserProfilePath(m_user, m_host, false);
        }
    }

private:
    kub::string m_path;
    kub::string m_user;
    kub::string m_host;
    bool m_opened;
};

// Ties a store request to a block, so it is released on a normal exit and on an exception alike.
// It cannot be copied, because two guards would release the same request twice. The request may be
// null, so valid() has to be asked before using the arrow.
template <class Request, void (*Release)(Request*)>
class RequestGuard {
public:
    explicit RequestGuard(Request* request) : m_request(request) {}
    ~RequestGuard() { Release(m_request); }
    Request* operator->() const { return m_request; }
    Request* get() const { return m_request; }
    bool valid() const { return m_request != nullptr; }

private:
    RequestGuard(const RequestGuard&) = delete;
    RequestGuard& operator=(const RequestGuard&) = delete;
    Request* m_request;
};

// A request that came back without processing info counts as failed.
bool succeeded(const NUvoProcessingInfo* info) { return info != nullptr && info->rc == NUVO_DOLS_RC_OK; }

}  // namespace

// Writes the exception as text into err, which must have room for RECORD_ERROR_SIZE bytes since no
// size is passed. An exception without entries gives "profile path error: Unknown error (no
// message)".
void RTE_ProfilePathError(const kub::exception& e, char* err)
{
    Basis::strncpy(err, "profile path error: ", Configuration::RECORD_ERROR_SIZE);
    char message[Configuration::RECORD_ERROR_SIZE];
    if (e.begin() != e.end())
        e.begin()->expand(message, sizeof(message));
    else
        Basis::strncpy(message, "Unknown error (no message)", sizeof(message));
    Basis::strncat(err, message, Configuration::RECORD_ERROR_SIZE);
    e.mark_processed();
}

namespace {

// The two failures are kept apart because readWithDefault writes a default only after
// READ_NO_PROFILE. That value stands for a kub::exception caught on the way, READ_REFUSED for a
// result of the store itself.
enum ReadResult { READ_OK, READ_REFUSED, READ_NO_PROFILE };

// The store's result decides: a value, or no data file or record (the empty
// value); anything else (damage, a wrong key, no memory) is a refusal, so
// that no caller builds a new value from nothing over the stored one.
ReadResult getUserConfigString(const char* user, const char* component, const char* regKey, const char* vhost,
                               char* filename, int len, char* err)
{
    try {
        // The key's text is handed to the request as a bare pointer, so the string is declared
        // outside the request's block and outlives it.
        kub::string key(clientlib_allocator());
        recordKey(component, regKey, key);
        ProfileScope profile(user, vhost);
        // Starts as a refusal, so a request that could not be obtained is reported as one.
        bool refused = true;
        {
            RequestGuard<TOVI_NUvoDOLsGetRecordAPI, TOVI_NUvoDOLsGetRecordAPIRelease> request(
                TOVI_NUvoDOLsGetRecordAPIGet());
            if (request.valid()) {
                request->in_pKey = key.c_str();
                TOVI_NUvoDOLsGetRecord(request.get());
                const NUvoProcessingInfo* info = request->out_pProcessingInfo;
                // The value belongs to the request and has to be converted before the guard
                // releases it. When there is no record, filename is left as it was; readRecord
                // empties it beforehand for that reason.
                if (succeeded(info) && request->out_pValue != nullptr && len > 0) {
                    const EncodedString value(request->out_pValue, MERVAK_StringEncodingType::UTF8,
                                              clientlib_allocator());
                    value.convert(filename, MERVAK_StringEncodingType::UTF8, len, nullptr, nullptr, true);
                }
                refused = info == nullptr || (info->rc != NUVO_DOLS_RC_OK && info->rc != NUVO_DOLS_RC_RECORD_NOT_FOUND);
            }
        }
        // Runs after the inner block, so the request has been released before the directory is
        // closed.
        profile.close();
        if (!refused)
            return READ_OK;
        Basis::strncpy(err, "error getuser", Configuration::RECORD_ERROR_SIZE);
        return READ_REFUSED;
    } catch (const kub::exception& e) {
        RTE_ProfilePathError(e, err);
        return READ_NO_PROFILE;
    }
}

// Bytes as they may reach a terminal on one line: valid UTF-8 as it is,
// every control byte (below 0x20, 0x7F) and every byte that starts no
// valid sequence as \xHH, so that no escape, carriage return or newline of
// a file's field does anything.
void appendPrintable(const char* text, kub::string& line)
{
    static const char hex[] = "0123456789ABCDEF";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        // Single bytes below 0x80 keep n = 1. The bytes 0x80 to 0xC1 and 0xF5 to 0xFF cannot start
        // a sequence and get n = 0, which leads to the escape below.
        const unsigned char b = *p;
        // The sequence's length and the range of its second byte, which
        // excludes overlong forms, surrogates and values past U+10FFFF.
        size_t n = 1;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            // For example, E0 80 fails because the second byte must be at least A0 here, and ED A0
            // fails because ED allows no more than 9F.
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else if (b >= 0x80) {
            n = 0;
        }
        // The bytes are tested in order and the test stops at the first misfit. The terminating
        // zero is outside the accepted ranges, so a sequence cut off at the end of the text is not
        // read past it.
        bool whole = n > 1 && p[1] >= low && p[1] <= high;
        for (size_t i = 2; whole && i < n; ++i)
            whole = p[i] >= 0x80 && p[i] <= 0xBF;
        if (whole || (n == 1 && b >= 0x20 && b != 0x7F)) {
            line.append(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            // Only one byte is escaped and skipped, and the next is judged afresh: C3 41 becomes
            // \xC3 followed by A. The array has no terminator, so its size is passed along.
            const char escaped[] = {'\\', 'x', hex[b >> 4], hex[b & 0x0F]};
            line.append(escaped, sizeof escaped);
            ++p;
        }
    }
}

// The store's line on the file that refused a write (the lock file or a
// backup), as one printable line: the lock file's path where that line does
// not name it, and "." at its end.
void describeObstacle(const nuvodolsObstacle& obstacle, kub::string& line)
{
    // pLine must not be null, which the caller checks. A line "X" that does not name its file
    // "/p/l" becomes X (lockfile "/p/l"). with the full stop at the end.
    line.clear();
    appendPrintable(obstacle.pLine, line);
    if (!obstacle.lineNamesFile) {
        line.append(" (lockfile \"");
        appendPrintable(obstacle.pFile, line);
        line.append("\")");
    }
    // A line that already ends in a full stop does not get a second one.
    if (line.empty() || line[line.size() - 1] != '.')
        line.append(".");
}

bool putUserConfigString(const char* user, const char* component, const char* regKey, const char* vhost,
                         const char* text, char* err, kub::string* obstacleline)
{
    try {
        kub::string key(clientlib_allocator());
        recordKey(component, regKey, key);
        // Key and value are passed to the request as bare pointers, so both strings have to live
        // until the store call is over.
        kub::string value(clientlib_allocator());
        utf8Of(text, value);
        ProfileScope profile(user, vhost);
        bool stored = false;
        {
            RequestGuard<TOVI_NUvoDOLsPutRecordAPI, TOVI_NUvoDOLsPutRecordAPIRelease> request(
                TOVI_NUvoDOLsPutRecordAPIGet());
            if (request.valid()) {
                request->in_pKey = key.c_str();
                request->in_pValue = value.c_str();
                // These settings are stored unencrypted, so reading them back does not depend on a
                // key.
                request->in_storePlaintext = 1;
                TOVI_NUvoDOLsPutRecord(request.get());
                const NUvoProcessingInfo* info = request->out_pProcessingInfo;
                stored = succeeded(info);
                // This refers to data inside the request, so the printable line has to be made
                // before the guard releases it. Without an obstacle the caller's string stays
                // unchanged.
                const nuvodolsObstacle& obstacle = request->internalOpaque->out_obstacle;
                if (obstacleline != nullptr && obstacle.pLine != nullptr)
                    describeObstacle(obstacle, *obstacleline);
            }
        }
        profile.close();
        if (stored)
            return true;
        Basis::strncpy(err, "error putuser", Configuration::RECORD_ERROR_SIZE);
    } catch (const kub::exception& e) {
        RTE_ProfilePathError(e, err);
    }
    return false;
}

ReadResult readRecord(const char* user, const char* component, const char* vhost, const char* record, char* buffer,
                      int length, char* errortext, int errortextlength)
{
    // Emptied first, so a missing record reads as an empty value and a failed read leaves no old
    // content behind.
    emptyBuffer(buffer, length);
    // The functions below write up to RECORD_ERROR_SIZE bytes of error text without knowing the
    // caller's size, so the text is collected here and then copied within errortextlength.
    char err[Configuration::RECORD_ERROR_SIZE] = "";
    const ReadResult result = getUserConfigString(user, component, record, vhost, buffer, length, err);
    if (result != READ_OK)
        copyErrorText(errortext, errortextlength, err);
    return result;
}

int writeRecord(const char* user, const char* component, const char* vhost, const char* record, const char* value,
                char* errortext, int errortextlength, kub::string* obstacleline = nullptr)
{
    char err[Configuration::RECORD_ERROR_SIZE] = "";
    // The string for the obstacle is passed straight through and may be null when the caller has
    // no use for it.
    if (putUserConfigString(user, component, record, vhost, value, err, obstacleline))
        return 0;
    copyErrorText(errortext, errortextlength, err);
    return 1;
}

// A read that fails for want of a profile directory writes the default and
// reads once more (the second read's failure carries no text); a read the
// store refuses writes nothing.
int readWithDefault(const char* user, const char* component, const char* vhost, const char* record,
                    const char* defaultValue, char* buffer, int length, char* errortext, int errortextlength)
{
    // The first read's text is kept apart, so a caller whose setting is repaired by the default
    // does not see an error from it.
    char err[Configuration::RECORD_ERROR_SIZE] = "";
    const ReadResult first = readRecord(user, component, vhost, record, buffer, length, err, sizeof(err));
    if (first == READ_REFUSED)
        copyErrorText(errortext, errortextlength, err);
    // A missing record in an existing profile is READ_OK with an empty buffer; the default is not
    // used for it.
    if (first != READ_NO_PROFILE)
        return first == READ_OK ? 0 : 1;
    if (writeRecord(user, component, vhost, record, defaultValue, errortext, errortextlength) != 0)
        return 1;
    return readRecord(user, component, vhost, record, buffer, length, nullptr, 0) == READ_OK ? 0 : 1;
}

// The %p is stored and returned as it stands; nothing here replaces it.
const char* defaultTraceFileName() { return "mervaktrace-%p.prt"; }
const char* defaultProfileFileName() { return "mervakprofile-%p.prt"; }

// The section's name in lower case, cut to 118 characters, and "trace.shm".
void defaultSharedMemoryName(const char* component, char* name, size_t size)
{
    // For a null component the result is "mervaktrace.shm". The longest name has 118 + 9 = 127
    // characters.
    const char* s = section(component);
    size_t n = 0;
    // The last condition keeps one place for the terminator. The cast is needed because tolower is
    // undefined for negative char values other than EOF.
    for (; s[n] != '\0' && n < SECTION_NAME_LIMIT && n + 1 < size; ++n)
        name[n] = char(std::tolower(static_cast<unsigned char>(s[n])));
    name[n] = '\0';
    Basis::strncat(name, "trace.shm", size);
}

}  // namespace

// The second parameter is ignored. err must hold RECORD_ERROR_SIZE bytes. Unlike readRecord, this
// does not empty filename first, so a missing record gives inires 1 and leaves the caller's
// content in place.
void RTE_GetUserConfigString(const char* user, const char*, const char* component, const char* regKey,
                             const char* vhost, char* filename, int len, char* err, int& inires)
{
    inires = getUserConfigString(user, component, regKey, vhost, filename, len, err) == READ_OK ? 1 : 0;
}

void RTE_PutUserConfigString(const char* user, const char*, const char* component, const char* regKey,
                             const char* vhost, const char* defaultFileName, char* err, int& inires)
{
    inires = putUserConfigString(user, component, regKey, vhost, defaultFileName, err, nullptr) ? 1 : 0;
}

// There is no default for the flags: a missing record gives 0 with an empty buffer, and a missing
// profile is an error and is not created by a write.
int Configuration::getTraceFlags(const char* user, const char* component, const char* virtualhostname, char* flags,
                                 int length, char* errortext, int errortextlength)
{
    return readRecord(user, component, virtualhostname, RECORD_TRACEFLAGS, flags, length, errortext,
                      errortextlength) == READ_OK
               ? 0
               : 1;
}

int Configuration::setTraceFlags(const char* user, const char* component, const char* virtualhostname,
                                 const char* flags, char* errortext, int errortextlength, kub::string* obstacleline)
{
    return writeRecord(user, component, virtualhostname, RECORD_TRACEFLAGS, flags, errortext, errortextlength,
                       obstacleline);
}

int Configuration::getTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                    char* filename, int length, char* errtext, int errtextlength)
{
    return readWithDefault(user, component, virtualhostname, RECORD_TRACEFILENAME, defaultTraceFileName(), filename,
                           length, errtext, errtextlength);
}

// Measures the name as it will be stored. utf8Of treats a byte as a character, so a byte from 0x80
// up takes two bytes in UTF-8: C3 A9 counts as four. A name of exactly MAX_FILE_NAME stored bytes
// still fits.
bool Configuration::fileNameFits(const char* filename)
{
    if (filename == nullptr)
        return false;
    int stored = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(filename); *p != '\0'; ++p) {
        stored += *p < 0x80 ? 1 : 2;
        // Leaving at once also keeps the counter from growing with the length of the input.
        if (stored > MAX_FILE_NAME)
            return false;
    }
    return true;
}

int Configuration::setTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                    const char* filename, char* errortext, int errortextlength,
                                    kub::string* obstacleline)
{
    // This refusal writes no error text. A caller that wants to explain it can ask fileNameFits
    // itself.
    if (!fileNameFits(filename))
        return 1;
    return writeRecord(user, component, virtualhostname, RECORD_TRACEFILENAME, filename, errortext, errortextlength,
                       obstacleline);
}

int Configuration::setProfileFileName(const char* user, const char* component, const char* virtualhostname,
                                      const char* filename, char* errortext, int errortextlength,
                                      kub::string* obstacleline)
{
    if (!fileNameFits(filename))
        return 1;
    return writeRecord(user, component, virtualhostname, RECORD_PROFILEFILENAME, filename, errortext,
                       errortextlength, obstacleline);
}

// Reads the stored name into a buffer of its own first, so filename receives nothing but a
// finished path.
int Configuration::getFullTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                        char* filename, int length, char* errortext, int errortextlength)
{
    char name[NAME_BUFFER_SIZE] = {0};
    if (readWithDefault(user, component, virtualhostname, RECORD_TRACEFILENAME, defaultTraceFileName(), name,
                        NAME_BUFFER_SIZE, errortext, errortextlength) != 0)
        return 1;
    return getFullFileName(user, component, virtualhostname, name, filename, length, errortext, errortextlength);
}

// Works like getFullTraceFileName, but on the profile record and its own default name.
int Configuration::getFullProfileFileName(const char* user, const char* component, const char* virtualhostname,
                                          char* filename, int length, char* errortext, int errortextlength)
{
    char name[NAME_BUFFER_SIZE] = {0};
    if (readWithDefault(user, component, virtualhostname, RECORD_PROFILEFILENAME, defaultProfileFileName(), name,
                        NAME_BUFFER_SIZE, errortext, errortextlength) != 0)
        return 1;
    return getFullFileName(user, component, virtualhostname, name, filename, length, errortext, errortextlength);
}

int Configuration::getSharedMemoryName(const char* user, const char* component, const char* virtualhostname,
                                       char* filename, int length, char* errortext, int errortextlength)
{
    char defaultName[NAME_BUFFER_SIZE];
    // Built on every call, although it is written only when the first read finds no profile.
    defaultSharedMemoryName(component, defaultName, sizeof(defaultName));
    return readWithDefault(user, component, virtualhostname, RECORD_TRACESHAREDMEMORY, defaultName, filename, length,
                           errortext, errortextlength);
}

// Accepts only an absolute name and does not resolve relative ones. The default for a null
// component, "mervaktrace.shm", therefore gives 1 without an error text.
int Configuration::getFullSharedMemoryName(const char* user, const char* component, const char* virtualhostname,
                                           char* sharedmemoryname, int length, char* errortext,
                                           int errortextlength)
{
    char name[NAME_BUFFER_SIZE] = {0};
    if (getSharedMemoryName(user, component, virtualhostname, name, NAME_BUFFER_SIZE, errortext,
                            errortextlength) != 0 ||
        name[0] != '/')
        return 1;
    // A name that does not fit would be a different file.
    if (length <= 0 || std::strlen(name) >= size_t(length))
        return 1;
    Basis::strncpy(sharedmemoryname, name, size_t(length));
    return 0;
}

// Accepts an absolute name, or one that starts with "./" or ".\", which is taken relative to the
// working directory. Other forms give 1, among them an empty name, "../x" and a bare name such as
// "mervaktrace-%p.prt". No error text is written here.
int Configuration::getFullFileName(const char*, const char*, const char*, const char* tmpfilename, char* filename,
                                   int length, char*, int)
{
    if (tmpfilename == nullptr || length <= 0)
        return 1;
    const size_t nameLength = std::strlen(tmpfilename);
    if (tmpfilename[0] == '/') {
        // A name that does not fit would be a different file.
        if (nameLength >= size_t(length))
            return 1;
        std::memcpy(filename, tmpfilename, nameLength + 1);
        return 0;
    }
    if (tmpfilename[0] != '.' || (tmpfilename[1] != '/' && tmpfilename[1] != '\\'))
        return 1;
    char cwd[WORKING_DIRECTORY_SIZE];
    // getcwd also fails when the directory does not fit the 512 bytes, so a cut path is not used.
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
        return 1;
    const size_t cwdLength = std::strlen(cwd);
    // The leading two characters are dropped and at most one slash is added, so this asks for
    // slightly more than needed. "/home/a" and "./t.prt" have 7 characters each and require 15
    // bytes; the result "/home/a/t.prt" takes 14 with its terminator.
    if (size_t(length) < nameLength + cwdLength + 1)
        return 1;
    joinPath(cwd, tmpfilename + 2, filename, length);
    return 0;
}

// Adds a slash only where dir does not end in one: "/" and "x" give "/x", "/a" and "x" give
// "/a/x". An empty dir also gives "/x". The caller has to check beforehand that the result fits.
void Configuration::joinPath(const char* dir, const char* name, char* filename, int length)
{
    const size_t dirLength = std::strlen(dir);
    Basis::snprintf(filename, size_t(length), "%s%s%s", dir, (dirLength > 0 && dir[dirLength - 1] == '/') ? "" : "/",
                    name);
}

int Configuration::getProfileFileName(const char*, const char*, const char*, char* filename, int length, char*, int)
{
    if (filename != nullptr && length >= 1)
        Basis::strncpy(filename, "c:\\temp\\mervakprofile.log", size_t(length));
    return 0;
}

}  // namespace MERVAK
