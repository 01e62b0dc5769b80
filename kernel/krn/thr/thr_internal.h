// State shared by the units of the kernel thread layer, and the pure rules
// (deadlines, stack sizes) kept apart so that they can be checked without the OS.
// Not for callers outside the layer and its tests.
#ifndef KERNEL_KRN_THR_THR_INTERNAL_H
#define KERNEL_KRN_THR_THR_INTERNAL_H

#include "kernel/krn/thr/thr_types.h"

#include <sys/time.h>
#include <time.h>

// Mode flags; read them through the accessors, which are safe from any thread.
extern int thr_threaded;
extern int thr_init_done;
extern int thr_shr_lib;
inline int ThrIThreaded() { return __atomic_load_n(&thr_threaded, __ATOMIC_ACQUIRE); }
inline int ThrIInitDone() { return __atomic_load_n(&thr_init_done, __ATOMIC_ACQUIRE); }

// Global mutexes, valid while thr_init_done is set: cs_thrlib guards keys and
// the destructor table, cs_thrtab the thread table, cs_thrinc the counters and
// the wait-for-all flag; cs_thrloc is kept for symmetry.
extern pthread_mutex_t cs_thrlib;
extern pthread_mutex_t cs_thrtab;
extern pthread_mutex_t cs_thrinc;
extern pthread_mutex_t cs_thrloc;

// Thread table: a singly linked list, new entries at the tail, under cs_thrtab.
struct THRI_HDL_ENTRY {
    THR_ID_TYPE id;   // THR_ID_NONE while the entry is being removed
    THR_OS_ID os_id;
    QOR_BOOL detached;
    THRI_HDL_ENTRY* next;
};
extern THRI_HDL_ENTRY* thr_head_ptr;
extern THRI_HDL_ENTRY* thr_tail_ptr;
extern int thr_id_count;
extern int thr_detached_count;

// Destructor table, newest entry first, under cs_thrlib.
struct THRI_DEST_ENTRY {
    THR_KEY_DESTRUCTOR_FUNC destructor;
    THR_KEY_TYPE key;
    THRI_DEST_ENTRY* prev;
};
extern THRI_DEST_ENTRY* thr_dest_table;

// Enters a thread into the table; needs the layer initialised.
THR_ERR_TYPE ThrIIDSave(THR_ID_TYPE thread_id, THR_OS_ID os_id, QOR_BOOL detached);
// Removes the first entry with that id, or every entry for THR_ID_NONE.
THR_ERR_TYPE ThrIIDFree(THR_ID_TYPE thread_id);

// Absolute deadline of a wait of timeout_ms started at now, on now's clock.
struct timespec ThrIDeadline(const struct timespec& now, long timeout_ms);
struct timespec ThrIDeadline(const struct timeval& now, long timeout_ms);
// The deadline timeout_ms from now on the monotonic clock, which the timed
// waits of the layer measure on, and whether that clock has reached one.
struct timespec ThrIDeadlineIn(long timeout_ms);
bool ThrIDeadlinePassed(const struct timespec& deadline);

// Stack size a new thread gets for a requested size (0: the default one).
const size_t THR_STACK_MIN = 16384;
const size_t THR_STACK_DEFAULT_MIN = 524288;
size_t ThrIStackSize(size_t requested, size_t default_size);

#endif
