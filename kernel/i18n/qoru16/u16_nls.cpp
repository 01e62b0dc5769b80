/*
 * Lets callers with UTF-16 strings use libc's file, loader, environment, time and
 * working-directory calls. Arguments are narrowed to UTF-8 first, mostly through the stack buffer
 * class Narrow, and text results are widened again before they are returned. The environment calls
 * also keep two tables under one mutex, because the strings they hand out or give to libc must
 * outlive the call. The later functions build and free whole arrays of converted strings, forward
 * to the diagnostics, and check the alignment of raw addresses.
 */
#include "kernel/i18n/qoru16/u16_nls.h"

#include "kernel/i18n/qoru16/u16_str.h"
#include "kernel/i18n/qoru16/u16_utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

const char kFile[] = "kernel/i18n/qoru16/u16_nls.cpp";

enum : std::size_t {
    MAX_PATH_LN = 4097,
    MAX_COMMAND_LN = 2048,
    MAX_ENV_LN = 256,
    MAX_SYM_LN = 256,
    MAX_MODE_LN = 64,
    MAX_FORMATSTR_LN = 256,
    MAX_TIMESTR_LN = 256,
    MAX_ERROR_LN = 512,
    MAX_FILENAME_LN = 512,
    // Three UTF-8 bytes for each of 4,097 units: 3 * 4097 = 12291. getcwdU16 divides by 3 again to
    // get back to the unit count.
    kCwdBytes = 12291,
    kTableStep = 128,
};

// Guards both tables below with their counts. putenvU16 also holds it across putenv itself, so
// that the environment and its table change together.
pthread_mutex_t nls_mutex = PTHREAD_MUTEX_INITIALIZER;

// One string argument in its bounded UTF-8 buffer. ok() is false when it did
// not fit (reported, errno ENAMETOOLONG); str() is null for a null argument.
template <std::size_t N>
class Narrow {
public:
    Narrow(const QOR_UTF16* w, const char* func, const char* bufName, const char* lenName)
    {
        // A null argument leaves ok_ true and str_ null, so callers must test ok() for the failed
        // conversion and null() separately.
        if (w == nullptr)
            return;
        str_ = buf_;
        // The converter returns the buffer size N when the text and its terminator do not fit, so
        // any other result counts as success.
        ok_ = nlsui_U2sToUtf8s_checked(buf_, w, N, kFile, __LINE__, func, bufName, lenName) != N;
    }
    bool ok() const { return ok_; }
    bool null() const { return str_ == nullptr; }
    const char* str() const { return str_; }

private:
    char buf_[N];
    // Points into this object's own buf_, so a copied object would still refer to the original's
    // buffer; use it only as a local that outlives the libc call.
    const char* str_ = nullptr;
    bool ok_ = true;
};

using Path = Narrow<MAX_PATH_LN>;

// libc declares these arguments non-null; the system call answers EFAULT.
int nullPath()
{
    errno = EFAULT;
    return -1;
}

// fmt must hold exactly one int conversion. snprintf cuts a longer message to the 96-byte buffer,
// terminator included.
void traceTable(const char* fmt, int value)
{
    if (u16_trace_level <= 15)
        return;
    char msg[96];
    std::snprintf(msg, sizeof msg, fmt, value);
    u16_traceMsg(msg, kFile, __LINE__, 1);
}

const char kCleanupMsg[] = "Entering cleanup_putenv_table(). \nAllocated table lines = %i\n";
const char kShrunkMsg[] = "Entries after shrinking: %i\n";

// Holds nls_mutex for the rest of the scope, so the early returns on failure release it too.
// Copying is deleted because a second destructor would unlock it again.
class MutexLock {
public:
    MutexLock() { pthread_mutex_lock(&nls_mutex); }
    ~MutexLock() { pthread_mutex_unlock(&nls_mutex); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
};

} // namespace

int mkdirU16(const QOR_UTF16* wpath, mode_t mode)
{
    const Path p(wpath, "mkdirU16", "cpath", "MAX_PATH_LN");
    if (!p.ok())
        return -1;
    return p.null() ? nullPath() : mkdir(p.str(), mode);
}

int chmodU16(const QOR_UTF16* wpath, mode_t mode)
{
    const Path p(wpath, "chmodU16", "cpath", "MAX_PATH_LN");
    if (!p.ok())
        return -1;
    return p.null() ? nullPath() : chmod(p.str(), mode);
}

int chdirU16(const QOR_UTF16* wpath)
{
    const Path p(wpath, "chdirU16", "cpath", "MAX_PATH_LN");
    if (!p.ok())
        return -1;
    return p.null() ? nullPath() : chdir(p.str());
}

int accessU16(const QOR_UTF16* wpath, int mode)
{
    const Path p(wpath, "accessU16", "cpath", "MAX_PATH_LN");
    if (!p.ok())
        return -1;
    return p.null() ? nullPath() : access(p.str(), mode);
}

int removeU16(const QOR_UTF16* wpath)
{
    const Path p(wpath, "removeU16", "cpath", "MAX_PATH_LN");
    if (!p.ok())
        return -1;
    return p.null() ? nullPath() : remove(p.str());
}

int renameU16(const QOR_UTF16* wfrom, const QOR_UTF16* wto)
{
    const Path from(wfrom, "renameU16", "cfrom", "MAX_PATH_LN");
    if (!from.ok())
        return -1;
    const Path to(wto, "renameU16", "cto", "MAX_PATH_LN");
    if (!to.ok())
        return -1;
    // Both names are converted before this point, so a name that is too long is reported ahead of
    // a null one.
    return (from.null() || to.null()) ? nullPath() : rename(from.str(), to.str());
}

void* dlopenU16(const QOR_UTF16* pathname, int mode)
{
    const Path p(pathname, "dlopenU16", "cpath", "MAX_PATH_LN");
    // A null pathname passes ok() and reaches dlopen as null, which asks for a handle to the main
    // program.
    return p.ok() ? dlopen(p.str(), mode) : nullptr;
}

void* dlsymU16(void* handle, const QOR_UTF16* name)
{
    const Narrow<MAX_SYM_LN> n(name, "dlsymU16", "cname", "MAX_SYM_LN");
    if (!n.ok())
        return nullptr;
    if (n.null()) {
        errno = EINVAL;
        return nullptr;
    }
    return dlsym(handle, n.str());
}

int systemU16(const QOR_UTF16* wstring)
{
    const Narrow<MAX_COMMAND_LN> c(wstring, "systemU16", "cstring", "MAX_COMMAND_LN");
    // A null command is passed on as well; system then runs nothing and tells whether a shell is
    // available.
    return c.ok() ? system(c.str()) : -1;
}

FILE* fopenU16(const QOR_UTF16* wpath, const QOR_UTF16* wmode)
{
    const Path p(wpath, "fopenU16", "cpath", "MAX_PATH_LN");
    if (!p.ok())
        return nullptr;
    const Narrow<MAX_MODE_LN> m(wmode, "fopenU16", "cmode", "MAX_MODE_LN");
    if (!m.ok())
        return nullptr;
    if (p.null() || m.null()) {
        // When both arguments are null, the path decides and errno becomes EFAULT.
        errno = p.null() ? EFAULT : EINVAL;
        return nullptr;
    }
    FILE* f = fopen64(p.str(), m.str());
    if (f != nullptr && u16_trace_level >= high)
        nlsui_traceFopen(wpath, fileno(f), "fopenU16", kFile, __LINE__);
    return f;
}

int openU16(const QOR_UTF16* wpath, int oflag, ...)
{
    va_list ap;
    va_start(ap, oflag);
    const int fd = vopenU16(wpath, oflag, ap);
    va_end(ap);
    return fd;
}

int vopenU16(const QOR_UTF16* wpath, int oflag, va_list rest_params)
{
    // With O_CREAT the caller must really pass a mode, since va_arg on a missing argument is
    // undefined. It is read as int, the type a narrower argument is promoted to in a variable
    // argument list.
    const int mode = (oflag & O_CREAT) != 0 ? va_arg(rest_params, int) : 0;
    const Path p(wpath, "openU16", "cpath", "MAX_PATH_LN");
    if (!p.ok())
        return -1;
    if (p.null())
        return nullPath();
    const int fd = open64(p.str(), oflag, mode);
    if (fd >= 0 && u16_trace_level >= high)
        nlsui_traceFopen(wpath, fd, "openU16", kFile, __LINE__);
    return fd;
}

namespace {

// The table owns copy and frees it when the table is emptied.
struct GetenvEntry {
    QOR_UTF16* copy;
    const char* value;
};
GetenvEntry* getenvTab = nullptr;
std::size_t getenvCount = 0;

// Strings given to putenv, which keeps the pointer rather than a copy. An entry may be freed only
// once environ no longer holds it.
char** putenvTab = nullptr;
std::size_t putenvCap = 0;
std::size_t putenvCount = 0;

// Compares pointers, not text: a string that was replaced by a later putenv has left environ even
// if an equal text is there now.
bool inEnviron(const char* s)
{
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (*e == s)
            return true;
    return false;
}

} // namespace

QOR_UTF16* getenvU16(const QOR_UTF16* wname)
{
    static QOR_UTF16 empty[1] = {0};
    if (wname == nullptr)
        return nullptr;
    const Narrow<MAX_ENV_LN> name(wname, "getenvU16", "cname", "MAX_ENV_LN");
    if (!name.ok())
        return nullptr;
    const char* value = getenv(name.str());
    if (value == nullptr)
        return nullptr;
    // Returned before anything is allocated, so empty values take no slot in the table.
    if (value[0] == 0)
        return empty;
    // A UTF-8 text never needs more units than it has bytes (one byte gives one unit, four bytes
    // give two), so len + 1 units hold the result with its terminator.
    const std::size_t len = std::strlen(value);
    QOR_UTF16* copy = static_cast<QOR_UTF16*>(std::malloc((len + 1) * sizeof(QOR_UTF16)));
    if (copy == nullptr) {
        u16_malloc_error("getenvU16", kFile, __LINE__);
        return nullptr;
    }
    if (Utf8sToU2s(copy, value, len + 1) == SIZE_MAX) {
        // Reporting and freeing may change errno, so the converter's value is put back for the
        // caller.
        const int saved = errno;
        u16_utf8conv_error(copy, value, len + 1, kFile, __LINE__, const_cast<char*>("getenvU16"));
        std::free(copy);
        errno = saved;
        return nullptr;
    }
    const MutexLock lock;
    if (getenvTab == nullptr) {
        getenvTab = static_cast<GetenvEntry*>(std::malloc(kTableStep * sizeof(GetenvEntry)));
        if (getenvTab == nullptr) {
            std::free(copy);
            u16_malloc_error("getenvU16", kFile, __LINE__);
            return nullptr;
        }
    }
    // The table never grows; when full it is emptied in one go. The 129th stored copy frees the
    // 128 before it, the most recent one included, and takes slot 0.
    if (getenvCount == kTableStep) {
        traceTable(kCleanupMsg, static_cast<int>(kTableStep));
        for (std::size_t i = 0; i < getenvCount; ++i)
            std::free(getenvTab[i].copy);
        getenvCount = 0;
        traceTable(kShrunkMsg, 0);
    }
    getenvTab[getenvCount++] = GetenvEntry{copy, value};
    return copy;
}

namespace {

// Makes room for one more entry of the putenv table; false when memory is short.
bool putenvRoom()
{
    if (putenvTab == nullptr) {
        putenvTab = static_cast<char**>(std::malloc(kTableStep * sizeof(char*)));
        if (putenvTab == nullptr)
            return false;
        putenvCap = kTableStep;
    }
    if (putenvCount < putenvCap)
        return true;
    traceTable(kCleanupMsg, static_cast<int>(putenvCap));
    // Compacts in place: kept never passes i, so no entry is overwritten before it has been looked
    // at.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < putenvCount; ++i) {
        if (inEnviron(putenvTab[i]))
            putenvTab[kept++] = putenvTab[i];
        else
            std::free(putenvTab[i]);
    }
    putenvCount = kept;
    traceTable(kShrunkMsg, static_cast<int>(kept));
    // Growing while fewer than 24 slots are free avoids scanning the environment again after a few
    // calls. Of 128 slots, 104 kept entries leave 24 and the table stays; 105 leave 23 and it
    // grows to 256.
    if (putenvCap - putenvCount < 24) {
        char** grown =
            static_cast<char**>(std::realloc(putenvTab, (putenvCap + kTableStep) * sizeof(char*)));
        // A failed realloc leaves the old block valid, and putenvTab and putenvCap still describe
        // it.
        if (grown == nullptr)
            return false;
        putenvTab = grown;
        putenvCap += kTableStep;
        traceTable("Enlarging table to %i\n", static_cast<int>(putenvCap));
    }
    return true;
}

} // namespace

int putenvU16(const QOR_UTF16* wstring)
{
    if (wstring == nullptr) {
        errno = EINVAL; // libc's putenv cannot take null
        return -1;
    }
    const std::size_t units = strlenU16(wstring);
    // One unit becomes at most three UTF-8 bytes, and the 3 extra bytes leave room for the
    // terminator: 5 units get 18 bytes.
    char* text = static_cast<char*>(std::malloc(units * 3 + 3));
    if (text == nullptr) {
        u16_malloc_error("putenvU16", kFile, __LINE__);
        return -1;
    }
    U2sToUtf8s(text, wstring, units * 3 + 3);
    // The table gets its room first: once putenv has the string, freeing it
    // would leave the environment pointing at freed memory.
    const MutexLock lock;
    if (!putenvRoom()) {
        std::free(text);
        u16_malloc_error("putenvU16", kFile, __LINE__);
        return -1;
    }
    if (putenv(text) != 0) {
        std::free(text);
        return -1;
    }
    // putenvRoom has made sure of this slot. From here on the text is freed only by its
    // compaction, after environ has dropped it.
    putenvTab[putenvCount++] = text;
    return 0;
}

std::size_t strftimeU16(QOR_UTF16* wstring, std::size_t length, const QOR_UTF16* wformat,
                        const struct tm* tmdate)
{
    if (wstring == nullptr)
        return 0;
    const Narrow<MAX_FORMATSTR_LN> format(wformat, "strfctimeU16", "cformat", "MAX_FORMATSTR_LN");
    if (!format.ok() || format.null())
        return 0;
    // The text is built and widened in local buffers, so wstring stays untouched whenever 0 is
    // returned. A date text longer than 255 bytes fails here, whatever length allows.
    char ctext[MAX_TIMESTR_LN];
    if (strftime(ctext, sizeof ctext, format.str(), tmdate) == 0)
        return 0;
    QOR_UTF16 wtext[MAX_TIMESTR_LN];
    const std::size_t n = nlsui_Utf8sToU2s_checked(wtext, ctext, MAX_TIMESTR_LN, kFile, __LINE__,
                                                   "strftimeU16", "wteststr", "MAX_TIMESTR_LN");
    // n excludes the terminator, so a text of 10 units needs a length of at least 11.
    if (n == SIZE_MAX || n == MAX_TIMESTR_LN || n >= length)
        return 0;
    std::memcpy(wstring, wtext, (n + 1) * sizeof(QOR_UTF16));
    return n;
}

namespace {

// Converts the working directory text into wbuf of size units.
bool cwdToUnits(QOR_UTF16* wbuf, const char* text, std::size_t size)
{
    const std::size_t n = Utf8sToU2s(wbuf, text, size);
    if (n == SIZE_MAX) {
        const int saved = errno;
        u16_utf8conv_error(wbuf, text, size, kFile, __LINE__, const_cast<char*>("getcwdU16"));
        errno = saved;
        return false;
    }
    // A result equal to size means the units filled the buffer and left no room for the
    // terminator.
    if (n == size) {
        errno = ERANGE;
        return false;
    }
    return true;
}

} // namespace

QOR_UTF16* getcwdU16(QOR_UTF16* wbuf, std::size_t size)
{
    // Allows three bytes for each unit, up to the local buffer: size 100 gives 300 bytes, size
    // 5000 gives 12291. Comparing with the quotient first keeps size * 3 from overflowing.
    const std::size_t bytes = size > kCwdBytes / 3 ? kCwdBytes : size * 3;
    if (wbuf != nullptr) {
        char text[kCwdBytes];
        if (getcwd(text, bytes) == nullptr)
            return nullptr;
        return cwdToUnits(wbuf, text, size) ? wbuf : nullptr;
    }
    // With a null buffer glibc allocates the text itself, and a size of 0 lets it choose the
    // length; that stands in where size * 3 would overflow.
    char* text = getcwd(nullptr, size > SIZE_MAX / 3 ? 0 : size * 3);
    if (text == nullptr)
        return nullptr;
    // At least one unit is requested, because malloc(0) may return null and would be taken for a
    // lack of memory.
    QOR_UTF16* units = static_cast<QOR_UTF16*>(std::malloc(std::max<std::size_t>(size, 1) * sizeof(QOR_UTF16)));
    if (units == nullptr) {
        std::free(text);
        u16_malloc_error("getcwdU16", kFile, __LINE__);
        return nullptr;
    }
    const bool ok = cwdToUnits(units, text, size);
    std::free(text);
    if (!ok) {
        const int saved = errno;
        std::free(units);
        errno = saved;
        return nullptr;
    }
    return units;
}

QOR_UTF16* dlerrorU16()
{
    static QOR_UTF16 err_msgU[MAX_ERROR_LN];
    // dlerror clears the pending error as it reports it, so a message that fails to convert below
    // is lost, and a second call gives null unless a new error has come up.
    const char* msg = dlerror();
    if (msg == nullptr)
        return nullptr;
    const std::size_t n = nlsui_Utf8sToU2s_checked(err_msgU, msg, MAX_ERROR_LN, kFile, __LINE__,
                                                   "dlerrorU16", "err_msgU", "MAX_ERROR_LN");
    return (n == SIZE_MAX || n == MAX_ERROR_LN) ? nullptr : err_msgU;
}

namespace {

const char kCmdlineUsage[] = "Command Line Conversion";
const char kEnvUsage[] = "Environment Conversion";

// n must be the number of entries filled so far, as later slots are uninitialised. A null array
// with n 0 is allowed.
void freeArray(QOR_UTF16** array, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        std::free(array[i]);
    std::free(array);
}

[[noreturn]] void allocFailed(QOR_UTF16** array, std::size_t n)
{
    freeArray(array, n);
    u16_malloc_error("nlsui_alloc_array", kFile, __LINE__);
    std::exit(-1);
}

// The text of usage selects the mode: a bad string ends the process for the command line but is
// skipped for the environment. Any other usage text also ends the process.
QOR_UTF16** allocArray(int cnt, char** p, const char* usage)
{
    const bool cmdline = std::strcmp(usage, kCmdlineUsage) == 0;
    if (!cmdline && std::strcmp(usage, kEnvUsage) != 0) {
        u16_internalErrorMsg(kFile, __LINE__);
        std::exit(-1);
    }
    // A negative count is treated as 0 and gives an array holding just the null terminator.
    const std::size_t count = cnt > 0 ? static_cast<std::size_t>(cnt) : 0;
    QOR_UTF16** array = static_cast<QOR_UTF16**>(std::malloc((count + 1) * sizeof(QOR_UTF16*)));
    if (array == nullptr)
        allocFailed(nullptr, 0);
    std::size_t made = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t len = std::strlen(p[i]);
        QOR_UTF16* copy = static_cast<QOR_UTF16*>(std::malloc((len + 1) * sizeof(QOR_UTF16)));
        if (copy == nullptr)
            allocFailed(array, made);
        if (Utf8sToU2s(copy, p[i], len + 1) == SIZE_MAX) {
            u16_utf8conv_error(copy, p[i], len + 1, kFile, __LINE__, const_cast<char*>(usage));
            std::free(copy);
            if (cmdline) {
                freeArray(array, made);
                std::exit(-1);
            }
            // made does not advance, so the result has no gap: of three environment strings with a
            // bad second one, the array holds the first, the third and null.
            continue;
        }
        array[made++] = copy;
    }
    array[made] = nullptr;
    return array;
}

} // namespace

QOR_UTF16** nlsui_alloc_wcsar(int cnt, char** p)
{
    return allocArray(cnt, p, kCmdlineUsage);
}

QOR_UTF16** nlsui_alloc_env(char** envp)
{
    if (envp == nullptr)
        return nullptr;
    int cnt = 0;
    while (envp[cnt] != nullptr)
        ++cnt;
    return allocArray(cnt, envp, kEnvUsage);
}

QOR_UTF16** nlsui_getenvironU()
{
    return nlsui_alloc_env(environ);
}

int nlsui_freeenvironU(QOR_UTF16** ep)
{
    if (ep == nullptr)
        return 1;
    // The length is not stored anywhere; it is found from the null terminator, so entries after
    // one that the caller has set to null would not be freed.
    std::size_t n = 0;
    while (ep[n] != nullptr)
        ++n;
    freeArray(ep, n);
    return 1;
}

void nlsui_malloc_error(const CHAR_B7_T* function_name, const CHAR_B7_T* file_name, int line)
{
    u16_malloc_error(function_name, file_name, line);
}

void nlsui_utf8conv_error(CHAR_T* dest, const char* src, std::size_t len, const CHAR_B7_T* fileId,
                          int line, CHAR_B7_T* funcId)
{
    u16_utf8conv_error(dest, src, len, fileId, line, funcId);
}

void nlsui_array_short(const CHAR_B7_T* constant, const CHAR_B7_T* function_name,
                       const CHAR_B7_T* array_name, const CHAR_B7_T* file_name, int line)
{
    u16_array_short(constant, function_name, array_name, file_name, line);
}

void nlsui_internalErrorMsg(const CHAR_B7_T* fileId, int line)
{
    u16_internalErrorMsg(fileId, line);
}

void nlsui_set_trace(TRACE_FUNC_T p, NlsuiTraceLevel l)
{
    u16_set_trace(p, l);
}

void nlsui_traceFopen(const QOR_UTF16* wpath, int fd, const CHAR_B7_T* funcId,
                      const CHAR_B7_T* fileId, int line)
{
    const std::size_t n = strlenU16(wpath);
    // For a path of 100 units, from starts at unit 20. At most 80 characters are then copied,
    // which with the terminator fills path's 81 bytes.
    const QOR_UTF16* from = wpath + (n > 80 ? n - 80 : 0);
    char path[81];
    std::size_t i = 0;
    for (; from[i] != 0; ++i)
        path[i] = static_cast<char>(from[i] & 0xFF);
    path[i] = 0;
    u16_traceFopen(path, fd, funcId, fileId, line);
}

QOR_UTF16* nlsui_cast_raw2uc(const void* addr, const QOR_UTF16* file, int line)
{
    QOR_UTF16* result = static_cast<QOR_UTF16*>(const_cast<void*>(addr));
    // Units are two bytes wide, so a set lowest address bit means misalignment; even addresses
    // return without any further work.
    if ((reinterpret_cast<std::uintptr_t>(addr) & 1) == 0)
        return result;
    char fileC[MAX_FILENAME_LN];
    // With a null file n stays 0, and the precision in %.*s then keeps snprintf from reading the
    // unset fileC.
    std::size_t n = 0;
    if (file != nullptr)
        n = nlsui_U2sToUtf8s_checked(fileC, file, sizeof fileC, kFile, __LINE__,
                                     "nlsui_cast_raw2uc", "fileC", "MAX_FILENAME_LN");
    char msg[612];
    std::snprintf(msg, sizeof msg, "ERROR: Casting an odd adress to QOR_UTF16* in file %.*s, line %d\n",
                  static_cast<int>(n), fileC, line);
    std::fputs(msg, stderr);
    const char* check = std::getenv("QORCASTRAW2UCCHK");
    if (check == nullptr || std::strcmp(check, "0") != 0)
        std::abort();
    return result;
}
