// Basic types of the kernel thread layer: the result codes every Thr function
// returns, and the id, key and attribute types. Result codes never change
// value: callers store and compare them as plain numbers.
#ifndef KERNEL_KRN_THR_THR_TYPES_H
#define KERNEL_KRN_THR_THR_TYPES_H

#include "kernel/flat/qortypes.h"

#include <pthread.h>
#include <stddef.h>

// A fixed underlying type keeps every int a valid value, so a code from outside
// the table can still be passed to ThrErrToStr.
enum THR_ERR_TYPE : int {
    THR_ERR_OK = 0,
    THR_ERR_ALIVE = 1,
    THR_ERR_BAD_PARM = 2,
    THR_ERR_EXISTS = 3,
    THR_ERR_INTERNAL = 4,
    THR_ERR_INVALID_ID = 5,
    THR_ERR_INVALID_KEY = 6,
    THR_ERR_NO_MEMORY = 7,
    THR_ERR_NOT_INITED = 8,
    THR_ERR_NOT_LOCKED = 9,
    THR_ERR_NOT_OWNER = 10,
    THR_ERR_NOT_SUPPORTED = 11,
    THR_ERR_OS = 12,
    THR_ERR_WOULD_DEADLK = 13,
    THR_ERR_NO_RESOURCE = 14,
    THR_ERR_TIMEOUT = 15,
};

// Thread ids are POSIX ids; all bits set means no thread (and, for ThrWait, any).
typedef pthread_t THR_ID_TYPE;
typedef pthread_t THR_OS_ID;
const THR_ID_TYPE THR_ID_NONE = static_cast<THR_ID_TYPE>(-1);

// A key variable holding all bits set has no key yet.
typedef pthread_key_t THR_KEY_TYPE;
const THR_KEY_TYPE THR_KEY_NONE = static_cast<THR_KEY_TYPE>(-1);

// A thread's start function; its result becomes the thread's exit code.
typedef void* (*THR_CREATE_FUNC)(void*);
typedef void (*THR_KEY_DESTRUCTOR_FUNC)(void*);

// scope: 1 system, 2 process, other the default; detachedstate: 0 or 1
// joinable, 2 detached; stacksize: 0 for the default.
struct THR_ATTRIB {
    int scope;
    int detachedstate;
    size_t stacksize;
};

// The text of a result code; codes outside the table have a text of their own.
const QOR_UC* ThrErrToStr(THR_ERR_TYPE err);

#endif
