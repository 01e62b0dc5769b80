// Thread-safe replacements of non-reentrant libc calls, and wrappers for callers
// that bring their own storage.
//
// Contract:
// - getpwuid, getpwnam, getpwent, getgrgid, getgrnam, getspent, getlogin,
//   ttyname, gethostbyname, gethostbyaddr, gethostent, getservbyname,
//   getservbyport, getservent, readdir64, gmtime, localtime, ctime, asctime,
//   strtok and rand are defined in this image under libc's names and
//   signatures, so every caller in the program reaches them. Each calls the
//   reentrant form into a block that belongs to the calling thread: a result
//   stays valid until the same thread calls the same function again or ends.
// - Without a block (the layer cannot start, memory is short) they return null;
//   rand returns time(NULL).
// - The user, group, login and tty look-ups grow their buffer on ERANGE up to a
//   limit and keep the size that sufficed; a buffer that cannot grow gives null
//   with errno ENOMEM, a limit reached null with errno ERANGE.
#ifndef KERNEL_KRN_THR_THR_LIBC_H
#define KERNEL_KRN_THR_THR_LIBC_H

#include "kernel/krn/thr/thr_types.h"

#include <dirent.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <shadow.h>
#include <time.h>

// Host and service look-ups get a fixed buffer each, used in one call.
const size_t THR_NETDB_BUFFER_SIZE = 1025;

// A thread's storage for the replacements; zero-filled when created.
struct thr_tsd_struct {
    char asctime_buffer[26];
    char ctime_buffer[26];
    struct tm gmtime_result;
    struct tm localtime_result;
    unsigned int rand_seed;
    char* strtok_last;
    char* ttyname_buffer;
    size_t ttyname_buffer_len;
    struct group getgrnam_result;
    char* getgrnam_buffer;
    size_t getgrnam_buffer_len;
    struct group getgrgid_result;
    char* getgrgid_buffer;
    size_t getgrgid_buffer_len;
    struct hostent gethostbyname_result;
    struct hostent gethostbyaddr_result;
    struct hostent gethostent_result;
    void* gethostbyname_align;
    char gethostbyname_buffer[THR_NETDB_BUFFER_SIZE];
    void* gethostbyaddr_align;
    char gethostbyaddr_buffer[THR_NETDB_BUFFER_SIZE];
    void* gethostent_align;
    char gethostent_buffer[THR_NETDB_BUFFER_SIZE];
    void* getservbyname_align;
    char getservbyname_buffer[THR_NETDB_BUFFER_SIZE];
    void* getservbyport_align;
    char getservbyport_buffer[THR_NETDB_BUFFER_SIZE];
    void* getservent_align;
    char getservent_buffer[THR_NETDB_BUFFER_SIZE];
    struct passwd getpwent_result;
    char* getpwent_buffer;
    size_t getpwent_buffer_len;
    char* getlogin_buffer;
    size_t getlogin_buffer_len;
    struct passwd getpwnam_result;
    char* getpwnam_buffer;
    size_t getpwnam_buffer_len;
    struct passwd getpwuid_result;
    char* getpwuid_buffer;
    size_t getpwuid_buffer_len;
    struct servent getservent_result;
    struct servent getservbyname_result;
    struct servent getservbyport_result;
    struct spwd getspent_result;
    char* getspent_buffer;
    size_t getspent_buffer_len;
    struct dirent64 readdir_result;
};

// The key of the blocks; THR_KEY_NONE until the first replacement call.
extern THR_KEY_TYPE thr_tsd_key;

// The calling thread's block, created on first use; null when none can be had.
thr_tsd_struct* ThrIGlobGet();
// Frees a block and its buffers (data null: the calling thread's own block).
void ThrIDestructor(void* data);

int ThrRand(unsigned int* seed);
struct tm* ThrGmtime(const time_t* clock, struct tm* res);
struct tm* ThrLocaltime(const time_t* clock, struct tm* res);
QOR_UC* ThrCtime(const time_t* clock, QOR_UC* buf);           // buf of 26 bytes
QOR_UC* ThrAsctime(const struct tm* tmbuf, QOR_UC* buf);      // buf of 26 bytes
// Tokens of s1 split at bytes of s2; the position is kept in *last. After the
// last token, *last is null and a further call gives null with errno EINVAL.
QOR_UC* ThrStrtok(QOR_UC* s1, const QOR_UC* s2, QOR_UC** last);
// libc's text of errnum, or a short line with the number when the text is
// missing or does not fit in maxlen bytes; null when maxlen is below 1.
QOR_UC* ThrStrError(QOR_INT errnum, QOR_UC* buf, QOR_INT maxlen);

#endif
