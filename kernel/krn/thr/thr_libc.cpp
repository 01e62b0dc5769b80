// Thread-safe replacements of non-reentrant libc calls, and the explicit-buffer
// wrappers beside them.
#include "kernel/krn/thr/thr_libc.h"

#include "kernel/i18n/qoru16/qora7.h"
#include "kernel/i18n/qoru16/u16_str.h"
#include "kernel/krn/thr/thr_internal.h"
#include "kernel/krn/thr/thr_libc_calls.h"
#include "kernel/krn/thr/thr_lock.h"
#include "kernel/krn/thr/thr_thread.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Replaces libc calls that work in shared static storage with versions that write into a block
// owned by the calling thread, and offers thin wrappers for callers with their own buffers. A
// replacement first asks ThrIGlobGet for the block, which starts the thread layer and creates the
// shared key when needed. User, group, login and tty look-ups then run through growingCall, which
// enlarges a heap buffer until the answer fits, while host and service look-ups make a single call
// into a fixed buffer. ThrIDestructor, registered with the key, frees the block and its heap
// buffers.
static_assert(sizeof(thr_tsd_struct::readdir_result) == sizeof(struct dirent64),
              "the block holds a whole 64-bit directory entry");

THR_KEY_TYPE thr_tsd_key = THR_KEY_NONE;

// Filled by position, so the order must match the members of ThrILibcCalls. Memory from the malloc
// and realloc entries is released with plain free in ThrIDestructor, so whatever stands here must
// return memory that free accepts.
ThrILibcCalls thr_i_libc = {
    ::getpwuid_r, ::getpwnam_r, ::getpwent_r, ::getgrgid_r, ::getgrnam_r,
    ::getspent_r, ::getlogin_r, ::ttyname_r,  ::malloc,     ::realloc,
};

// The limit is tested before growing, so the last attempt can be one step above it: a length of
// 1048576 still grows to 1049600, and an ERANGE at that size ends the search.
const ThrIGrowth thr_growth_passwd = {1024, 1024, 1048576};
const ThrIGrowth thr_growth_shadow = {1025, 1025, 1048576};
const ThrIGrowth thr_growth_login = {10, 9, 1048576};
// Lengths run 64, 128 and so on to 1024, which is not above the limit, so a last try is made with
// 1088 bytes.
const ThrIGrowth thr_growth_tty = {64, 64, 1024};

// Nothing to prepare, since the key is created on demand. ThrIProcInit calls this before the
// global mutexes exist, so work added here must not lock them.
THR_ERR_TYPE ThrPModInit()
{
    return THR_ERR_OK;
}

// Called by ThrProcExit while the global mutexes still exist.
THR_ERR_TYPE ThrPModExit()
{
    return THR_ERR_OK;
}

// ---------------------------------------------------------------- the block

thr_tsd_struct* ThrIGlobGet()
{
    // A replacement may be the first use of the layer in the process, so the layer is started
    // here. This leaves threaded mode as it is.
    if (!ThrIInitDone() && ThrIProcInit() != THR_ERR_OK)
        return nullptr;
    // One key serves the whole process and gives each thread its own block. THR_ERR_EXISTS counts
    // as success, because another thread may have created the key after the test.
    if (thr_tsd_key == THR_KEY_NONE) {
        THR_ERR_TYPE rc = ThrKeyGet(&thr_tsd_key, ThrIDestructor);
        if (rc != THR_ERR_OK && rc != THR_ERR_EXISTS)
            return nullptr;
    }
    thr_tsd_struct* block = static_cast<thr_tsd_struct*>(ThrPKeyVarGet(&thr_tsd_key));
    if (block)
        return block;
    // Zero filling matters: growingCall takes a null buffer pointer as the sign that nothing has
    // been allocated yet.
    block = static_cast<thr_tsd_struct*>(calloc(1, sizeof(thr_tsd_struct)));
    if (!block)
        return nullptr;
    // The C standard has rand start as if seeded with 1. As each new block gets the same seed,
    // threads draw the same sequence.
    block->rand_seed = 1;
    // A block that is not stored under the key would be unreachable for later calls and for the
    // destructor, so it is given back at once.
    if (ThrKeyVarSet(&thr_tsd_key, block) != THR_ERR_OK) {
        free(block);
        return nullptr;
    }
    return block;
}

void ThrIDestructor(void* data)
{
    if (!ThrIInitDone() || thr_tsd_key == THR_KEY_NONE)
        return;
    thr_tsd_struct* block = static_cast<thr_tsd_struct*>(data ? data : ThrPKeyVarGet(&thr_tsd_key));
    if (!block)
        return;
    // The slot is cleared before the memory goes, so that a replacement called later in this
    // thread builds a new block and does not find the freed one. It is the calling thread's slot,
    // so data should be that thread's block.
    ThrPKeyVarSet(&thr_tsd_key, nullptr);
    // Lists the heap buffers of the block. A growing buffer added to thr_tsd_struct must be added
    // here too, or it leaks when a thread ends.
    char* const buffers[] = {block->getgrnam_buffer, block->getgrgid_buffer, block->getlogin_buffer,
                             block->getpwent_buffer, block->getpwnam_buffer, block->getpwuid_buffer,
                             block->ttyname_buffer,  block->getspent_buffer};
    for (char* buffer : buffers)
        free(buffer);
    free(block);
}

// ---------------------------------------------------------------- growing buffers

// Runs call(buffer, length) until it succeeds, growing the buffer on ERANGE.
// call returns 0 on success, an error number, or -1 for a failure whose errno
// the reentrant call left as it is.
template <class Call>
static bool growingCall(char** buffer, size_t* length, const ThrIGrowth& growth, Call call)
{
    // Allocated on the first call only; later calls start with the length that the earlier ones
    // reached.
    if (!*buffer) {
        char* fresh = static_cast<char*>(thr_i_libc.malloc(growth.initial));
        if (!fresh) {
            errno = ENOMEM;
            return false;
        }
        *buffer = fresh;
        *length = growth.initial;
    }
    for (;;) {
        int err = call(*buffer, *length);
        if (err == 0)
            return true;
        // A result of -1 skips this, so an entry that was simply not found leaves errno alone.
        // Callers can set errno to 0 beforehand to tell that case from a failure.
        if (err > 0)
            errno = err;
        if (err != ERANGE || *length > growth.limit)
            return false;
        // Kept in a separate variable because a failed realloc leaves the old block allocated;
        // assigning straight to *buffer would lose it.
        char* bigger = static_cast<char*>(thr_i_libc.realloc(*buffer, *length + growth.step));
        if (!bigger) {
            errno = ENOMEM;   // the old buffer stays with its length
            return false;
        }
        *buffer = bigger;
        *length += growth.step;
    }
}

// A look-up that fills *result; strict ones also need the call's result 0,
// the others look at the entry pointer only.
template <class Entry, class Reentrant>
static Entry* entryLookup(char** buffer, size_t* length, Entry* result, const ThrIGrowth& growth,
                          bool strict, Reentrant reentrant)
{
    // The strings of *result lie in *buffer, which may move when it grows. Each attempt therefore
    // fills both anew, and an entry pointer from a failed attempt is dropped.
    Entry* entry = nullptr;
    bool ok = growingCall(buffer, length, growth, [&](char* buf, size_t len) {
        entry = nullptr;
        int rc = reentrant(result, buf, len, &entry);
        if (entry && (rc == 0 || !strict))
            return 0;
        entry = nullptr;
        // Result 0 without an entry is how the reentrant calls report "not found"; it becomes -1,
        // which growingCall neither retries nor writes to errno.
        return rc != 0 ? rc : -1;
    });
    return ok ? entry : nullptr;
}

struct passwd* getpwuid(uid_t uid)
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    // Result and buffer belong to this function alone, so a getpwnam call between does not
    // overwrite what getpwuid returned.
    return entryLookup(&b->getpwuid_buffer, &b->getpwuid_buffer_len, &b->getpwuid_result, thr_growth_passwd, true,
                       [uid](struct passwd* r, char* buf, size_t len, struct passwd** e) {
                           return thr_i_libc.getpwuid_r(uid, r, buf, len, e);
                       });
}

struct passwd* getpwnam(const char* name)
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    return entryLookup(&b->getpwnam_buffer, &b->getpwnam_buffer_len, &b->getpwnam_result, thr_growth_passwd, true,
                       [name](struct passwd* r, char* buf, size_t len, struct passwd** e) {
                           return thr_i_libc.getpwnam_r(name, r, buf, len, e);
                       });
}

struct passwd* getpwent()
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    // Storage is per thread, but libc keeps one reading position for the process: threads that
    // enumerate at the same time share the entries out between them.
    return entryLookup(&b->getpwent_buffer, &b->getpwent_buffer_len, &b->getpwent_result, thr_growth_passwd, false,
                       thr_i_libc.getpwent_r);
}

struct group* getgrgid(gid_t gid)
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    return entryLookup(&b->getgrgid_buffer, &b->getgrgid_buffer_len, &b->getgrgid_result, thr_growth_passwd, true,
                       [gid](struct group* r, char* buf, size_t len, struct group** e) {
                           return thr_i_libc.getgrgid_r(gid, r, buf, len, e);
                       });
}

struct group* getgrnam(const char* name)
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    return entryLookup(&b->getgrnam_buffer, &b->getgrnam_buffer_len, &b->getgrnam_result, thr_growth_passwd, true,
                       [name](struct group* r, char* buf, size_t len, struct group** e) {
                           return thr_i_libc.getgrnam_r(name, r, buf, len, e);
                       });
}

struct spwd* getspent()
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    return entryLookup(&b->getspent_buffer, &b->getspent_buffer_len, &b->getspent_result, thr_growth_shadow, false,
                       thr_i_libc.getspent_r);
}

char* getlogin()
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    // There is no entry pointer to check, so the call's own result drives the growth: 10 bytes,
    // then 19, then 28 and so on while it reports ERANGE.
    bool ok = growingCall(&b->getlogin_buffer, &b->getlogin_buffer_len, thr_growth_login,
                          [](char* buf, size_t len) { return thr_i_libc.getlogin_r(buf, len); });
    return ok ? b->getlogin_buffer : nullptr;
}

// noexcept repeats the declaration in libc's header; a definition without it would conflict with
// that. The look-ups above are declared without it.
char* ttyname(int fildes) noexcept
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    bool ok = growingCall(&b->ttyname_buffer, &b->ttyname_buffer_len, thr_growth_tty,
                          [fildes](char* buf, size_t len) { return thr_i_libc.ttyname_r(fildes, buf, len); });
    return ok ? b->ttyname_buffer : nullptr;
}

// ---------------------------------------------------------------- host and service look-ups

// One call into the fixed buffer; h_errno tells callers why a host was not found.
template <class Reentrant>
static struct hostent* hostLookup(struct hostent* result, char* buffer, Reentrant reentrant)
{
    struct hostent* entry = nullptr;
    int herr = 0;
    // The size is passed as the constant because buffer is a plain pointer here and sizeof would
    // give the pointer's size. Success is judged by entry alone, so the call's return value is not
    // used.
    reentrant(result, buffer, THR_NETDB_BUFFER_SIZE, &entry, &herr);
    if (!entry)
        h_errno = herr;
    return entry;
}

struct hostent* gethostbyname(const char* name)
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    return hostLookup(&b->gethostbyname_result, b->gethostbyname_buffer,
                      [name](struct hostent* r, char* buf, size_t len, struct hostent** e, int* herr) {
                          return gethostbyname_r(name, r, buf, len, e, herr);
                      });
}

struct hostent* gethostbyaddr(const void* addr, socklen_t len, int type)
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    // The buffer length is called size here because len is already the length of the address.
    return hostLookup(&b->gethostbyaddr_result, b->gethostbyaddr_buffer,
                      [=](struct hostent* r, char* buf, size_t size, struct hostent** e, int* herr) {
                          return gethostbyaddr_r(addr, len, type, r, buf, size, e, herr);
                      });
}

struct hostent* gethostent()
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    return hostLookup(&b->gethostent_result, b->gethostent_buffer, gethostent_r);
}

// Like hostLookup but without an error channel: an unknown service and a buffer too small for the
// entry both come back as null.
template <class Reentrant>
static struct servent* servLookup(struct servent* result, char* buffer, Reentrant reentrant)
{
    struct servent* entry = nullptr;
    reentrant(result, buffer, THR_NETDB_BUFFER_SIZE, &entry);
    return entry;
}

struct servent* getservbyname(const char* name, const char* proto)
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    return servLookup(&b->getservbyname_result, b->getservbyname_buffer,
                      [=](struct servent* r, char* buf, size_t len, struct servent** e) {
                          return getservbyname_r(name, proto, r, buf, len, e);
                      });
}

struct servent* getservbyport(int port, const char* proto)
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    // The port goes through unchanged, so it must be in network byte order, as libc expects.
    return servLookup(&b->getservbyport_result, b->getservbyport_buffer,
                      [=](struct servent* r, char* buf, size_t len, struct servent** e) {
                          return getservbyport_r(port, proto, r, buf, len, e);
                      });
}

struct servent* getservent()
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    return servLookup(&b->getservent_result, b->getservent_buffer, getservent_r);
}

// ---------------------------------------------------------------- directory, time, strings

struct dirent64* readdir64(DIR* dirp)
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    struct dirent64* entry = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The reentrant form is the one that writes into our own storage.
    int err = readdir64_r(dirp, &b->readdir_result, &entry);
#pragma GCC diagnostic pop
    // At the end of the directory err is 0 and entry null, so null is returned with errno
    // untouched. The block holds one entry per thread, whichever directory it came from: reading a
    // second directory overwrites the entry of the first.
    if (err != 0) {
        errno = err;
        return nullptr;
    }
    return entry;
}

struct tm* gmtime(const time_t* timer) noexcept
{
    thr_tsd_struct* b = ThrIGlobGet();
    return b ? gmtime_r(timer, &b->gmtime_result) : nullptr;
}

// libc's localtime and ctime read TZ on every call; their reentrant forms need not.
struct tm* localtime(const time_t* timer) noexcept
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    tzset();
    return localtime_r(timer, &b->localtime_result);
}

char* ctime(const time_t* timer) noexcept
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    tzset();
    // The text takes 24 characters, a newline and the terminator, which is the 26 bytes of the
    // buffer. asctime has a buffer of its own, so neither overwrites the other's result.
    return ctime_r(timer, b->ctime_buffer);
}

char* asctime(const struct tm* timeptr) noexcept
{
    thr_tsd_struct* b = ThrIGlobGet();
    return b ? asctime_r(timeptr, b->asctime_buffer) : nullptr;
}

char* strtok(char* s1, const char* s2) noexcept
{
    thr_tsd_struct* b = ThrIGlobGet();
    if (!b)
        return nullptr;
    if (s1)
        b->strtok_last = nullptr;
    // The saved position points into the caller's string, which must stay alive between calls.
    // There is one position per thread, so splitting two strings in turn needs ThrStrtok.
    return strtok_r(s1, s2, &b->strtok_last);
}

int rand() noexcept
{
    thr_tsd_struct* b = ThrIGlobGet();
    return b ? rand_r(&b->rand_seed) : static_cast<int>(time(nullptr));
}

// ---------------------------------------------------------------- explicit buffers

int ThrRand(unsigned int* seed)
{
    return rand_r(seed);
}

struct tm* ThrGmtime(const time_t* clock, struct tm* res)
{
    return gmtime_r(clock, res);
}

struct tm* ThrLocaltime(const time_t* clock, struct tm* res)
{
    // No tzset here, unlike localtime, so a change of TZ may go unnoticed until something calls
    // it.
    return localtime_r(clock, res);
}

QOR_UC* ThrCtime(const time_t* clock, QOR_UC* buf)
{
    return ctime_r(clock, buf);
}

QOR_UC* ThrAsctime(const struct tm* tmbuf, QOR_UC* buf)
{
    return asctime_r(tmbuf, buf);
}

QOR_UC* ThrStrtok(QOR_UC* s1, const QOR_UC* s2, QOR_UC** last)
{
    return strtok_rRFB(s1, s2, last);
}

QOR_UC* ThrStrError(QOR_INT errnum, QOR_UC* buf, QOR_INT maxlen)
{
    if (maxlen < 1)
        return nullptr;
    buf[0] = '\0';
    const char* text = strerror(errnum);
    // A7sToUcs is given no length, so the fit is checked first. The comparison leaves room for the
    // terminator: a text of 10 characters needs maxlen 11. The replacement lines are cut to maxlen
    // by snprintf.
    if (!text)
        snprintf(buf, static_cast<size_t>(maxlen), "(%d) - illegal errno", errnum);
    else if (strlen(text) >= static_cast<size_t>(maxlen))
        snprintf(buf, static_cast<size_t>(maxlen), "(%d) - error text too long", errnum);
    else
        A7sToUcs(buf, text);
    return buf;
}
