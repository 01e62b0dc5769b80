// The reentrant libc calls behind the growing-buffer replacements, and the
// allocator that grows their buffers. Tests swap entries to stage ERANGE and
// ENOMEM; nothing else changes them.
#ifndef KERNEL_KRN_THR_THR_LIBC_CALLS_H
#define KERNEL_KRN_THR_THR_LIBC_CALLS_H

#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <stddef.h>
#include <sys/types.h>

struct ThrILibcCalls {
    int (*getpwuid_r)(uid_t, struct passwd*, char*, size_t, struct passwd**);
    int (*getpwnam_r)(const char*, struct passwd*, char*, size_t, struct passwd**);
    int (*getpwent_r)(struct passwd*, char*, size_t, struct passwd**);
    int (*getgrgid_r)(gid_t, struct group*, char*, size_t, struct group**);
    int (*getgrnam_r)(const char*, struct group*, char*, size_t, struct group**);
    int (*getspent_r)(struct spwd*, char*, size_t, struct spwd**);
    int (*getlogin_r)(char*, size_t);
    int (*ttyname_r)(int, char*, size_t);
    void* (*malloc)(size_t);
    void* (*realloc)(void*, size_t);
};

extern ThrILibcCalls thr_i_libc;

// Sizes of one growing buffer: retried while the length is at most limit.
struct ThrIGrowth {
    size_t initial;
    size_t step;
    size_t limit;
};

extern const ThrIGrowth thr_growth_passwd;   // getpwuid, getpwnam, getpwent, getgrgid, getgrnam
extern const ThrIGrowth thr_growth_shadow;   // getspent
extern const ThrIGrowth thr_growth_login;    // getlogin
extern const ThrIGrowth thr_growth_tty;      // ttyname

#endif
