// Thread creation, the thread table, waiting, and thread-specific keys.
#include "kernel/krn/thr/thr_thread.h"

#include "kernel/krn/thr/thr_internal.h"
#include "kernel/krn/thr/thr_lock.h"

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>

// Starts threads on top of pthreads, records them in a linked table that serves the waits, and
// keeps a list of thread-specific keys. ThrCreate2 appends a table entry; a join, a cancel or
// ThrCleanup takes it out again. ThrWait with THR_ID_NONE joins the table's other threads one
// after another, while ThrWaitAll returns once it finds a single ended one; thr_waitall_lock
// admits one such wait at a time. The table changes under cs_thrtab, the key list under cs_thrlib
// in threaded mode. Creating, waiting, killing, cancelling and detaching by id give
// THR_ERR_NOT_INITED before threaded mode is on.
THRI_HDL_ENTRY* thr_head_ptr = nullptr;
THRI_HDL_ENTRY* thr_tail_ptr = nullptr;
// Length of the table, detached entries included; thr_detached_count is the part of it marked
// detached. Both move together with the list under cs_thrtab: three entries, one of them detached,
// read 3 and 1.
int thr_id_count = 0;
int thr_detached_count = 0;
// Newest key first, linked through prev. ThrKeyGet searches this list to tell a live key from a
// stale handle.
THRI_DEST_ENTRY* thr_dest_table = nullptr;

// Set while a wait for any or all threads runs; under cs_thrinc.
static QOR_BOOL thr_waitall_lock = 0;

// ---------------------------------------------------------------- thread table

THR_ERR_TYPE ThrIIDSave(THR_ID_TYPE thread_id, THR_OS_ID os_id, QOR_BOOL detached)
{
    THRI_HDL_ENTRY* entry = static_cast<THRI_HDL_ENTRY*>(malloc(sizeof(THRI_HDL_ENTRY)));
    if (!entry)
        return THR_ERR_NO_MEMORY;
    entry->id = thread_id;
    entry->os_id = os_id;
    entry->detached = detached ? 1 : 0;
    entry->next = nullptr;
    // The entry is filled in before the lock is taken, so the lock covers only the linking, and on
    // failure the entry is still private and can simply be freed.
    if (pthread_mutex_lock(&cs_thrtab) != 0) {
        free(entry);
        return THR_ERR_OS;
    }
    // A null tail means an empty table, in which case the new entry becomes both head and tail.
    if (thr_tail_ptr)
        thr_tail_ptr->next = entry;
    else
        thr_head_ptr = entry;
    thr_tail_ptr = entry;
    ++thr_id_count;
    if (entry->detached)
        ++thr_detached_count;
    pthread_mutex_unlock(&cs_thrtab);
    return THR_ERR_OK;
}

// Unlinks the entry after prev (or the head); caller holds cs_thrtab.
static void unlinkEntry(THRI_HDL_ENTRY* prev, THRI_HDL_ENTRY* entry)
{
    entry->id = THR_ID_NONE;
    --thr_id_count;
    if (entry->detached)
        --thr_detached_count;
    if (prev)
        prev->next = entry->next;
    else
        thr_head_ptr = entry->next;
    // Removing the last entry moves the tail back to prev. For a sole entry prev is null, so head
    // and tail both end up null, the empty state ThrIIDSave relies on.
    if (thr_tail_ptr == entry)
        thr_tail_ptr = prev;
    free(entry);
}

// THR_ID_NONE empties the whole table, any other id removes its first match; THR_ERR_INVALID_ID
// means nothing was removed, as with an empty table. Only records go: the threads themselves are
// neither stopped nor joined.
THR_ERR_TYPE ThrIIDFree(THR_ID_TYPE thread_id)
{
    if (pthread_mutex_lock(&cs_thrtab) != 0)
        return THR_ERR_OS;
    THR_ERR_TYPE rc = THR_ERR_INVALID_ID;
    if (pthread_equal(thread_id, THR_ID_NONE)) {
        if (thr_head_ptr)
            rc = THR_ERR_OK;
        while (thr_head_ptr)
            unlinkEntry(nullptr, thr_head_ptr);
    } else {
        for (THRI_HDL_ENTRY *prev = nullptr, *e = thr_head_ptr; e; prev = e, e = e->next) {
            if (pthread_equal(e->id, thread_id)) {
                unlinkEntry(prev, e);
                rc = THR_ERR_OK;
                // The loop has to end here, because unlinkEntry has freed e and the loop step
                // would read e->next.
                break;
            }
        }
    }
    pthread_mutex_unlock(&cs_thrtab);
    return rc;
}

// ---------------------------------------------------------------- creation

size_t ThrIStackSize(size_t requested, size_t default_size)
{
    // An explicit size is only raised to THR_STACK_MIN. Zero means no request and takes the
    // default, raised to the separate floor THR_STACK_DEFAULT_MIN, so a default_size of 0 also
    // gives a usable size.
    if (requested != 0)
        return requested < THR_STACK_MIN ? THR_STACK_MIN : requested;
    return default_size < THR_STACK_DEFAULT_MIN ? THR_STACK_DEFAULT_MIN : default_size;
}

THR_ERR_TYPE ThrPCreate(const THR_ATTRIB* attr, THR_CREATE_FUNC start_ptr, void* arg,
                        THR_ID_TYPE* thr_id_ptr, THR_OS_ID* os_id_ptr)
{
    static const THR_ATTRIB defaults = {0, 0, 0};
    if (!attr)
        attr = &defaults;
    *thr_id_ptr = THR_ID_NONE;
    *os_id_ptr = THR_ID_NONE;
    pthread_attr_t pattr;
    if (pthread_attr_init(&pattr) != 0)
        return THR_ERR_OS;
    // Linux knows system scope only; a refused scope keeps the default.
    if (attr->scope == 1)
        pthread_attr_setscope(&pattr, PTHREAD_SCOPE_SYSTEM);
    else if (attr->scope == 2)
        pthread_attr_setscope(&pattr, PTHREAD_SCOPE_PROCESS);
    // Only the value 2 starts the thread detached; anything else, including the 0 of the defaults,
    // leaves it joinable.
    pthread_attr_setdetachstate(&pattr, attr->detachedstate == 2 ? PTHREAD_CREATE_DETACHED
                                                                 : PTHREAD_CREATE_JOINABLE);
    size_t default_size = 0;
    if (attr->stacksize == 0)
        pthread_attr_getstacksize(&pattr, &default_size);
    pthread_attr_setstacksize(&pattr, ThrIStackSize(attr->stacksize, default_size));
    // POSIX leaves the id undefined when pthread_create fails, so it is received in a local and
    // copied out only after success. Until then both outputs hold THR_ID_NONE.
    pthread_t id;
    int err = pthread_create(&id, &pattr, start_ptr, arg);
    pthread_attr_destroy(&pattr);
    if (err != 0)
        return err == EAGAIN || err == ENOMEM ? THR_ERR_NO_RESOURCE : THR_ERR_OS;
    *thr_id_ptr = id;
    *os_id_ptr = id;
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrCreate2(const THR_ATTRIB* attr, THR_CREATE_FUNC start_ptr, void* arg,
                        THR_ID_TYPE* thread_id_ptr)
{
    *thread_id_ptr = THR_ID_NONE;
    if (!ThrIThreaded())
        return THR_ERR_NOT_INITED;
    THR_ID_TYPE id;
    THR_OS_ID os_id;
    THR_ERR_TYPE rc = ThrPCreate(attr, start_ptr, arg, &id, &os_id);
    if (rc != THR_ERR_OK)
        return rc;
    // The thread runs whatever happens here: a table entry that cannot be made
    // only keeps it out of the waits for any or all threads.
    ThrIIDSave(id, os_id, attr && attr->detachedstate == 2);
    *thread_id_ptr = id;
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrCreate(THR_CREATE_FUNC start_ptr, void* arg, THR_ID_TYPE* thread_id_ptr)
{
    static const THR_ATTRIB defaults = {0, 0, 0};
    return ThrCreate2(&defaults, start_ptr, arg, thread_id_ptr);
}

// ---------------------------------------------------------------- waiting

static unsigned long exitCodeOf(void* result)
{
    // Reverses the cast in ThrPExit: exit code 7 travels as the pointer value 7 and comes back as
    // 7. A value returned from the start function is read the same way.
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(result));
}

// Blocks until the thread ends. The join uses the thread up, so its code can be fetched once, and
// *exit_code_ptr is written only on success.
THR_ERR_TYPE ThrPWait(THR_OS_ID os_id, unsigned long* exit_code_ptr)
{
    void* result = nullptr;
    int err = pthread_join(os_id, &result);
    if (err == EDEADLK)
        return THR_ERR_WOULD_DEADLK;
    if (err != 0)
        return THR_ERR_INVALID_ID;
    *exit_code_ptr = exitCodeOf(result);
    return THR_ERR_OK;
}

// An ended thread stays a valid target of signal 0 until it is joined, so the
// liveness test is a join that does not block.
THR_ERR_TYPE ThrPExitCode(THR_OS_ID os_id, unsigned long* exit_code_ptr)
{
    void* result = nullptr;
    int err = pthread_tryjoin_np(os_id, &result);
    if (err == EBUSY)
        return THR_ERR_ALIVE;
    if (err == ESRCH || err == EINVAL)
        return THR_ERR_INVALID_ID;
    if (err != 0)
        return THR_ERR_OS;
    *exit_code_ptr = exitCodeOf(result);
    return THR_ERR_OK;
}

// The entry is dropped on THR_ERR_INVALID_ID too, since nextOther would otherwise keep offering a
// thread that cannot be joined. The id must not be THR_ID_NONE, for which ThrIIDFree would empty
// the table.
static THR_ERR_TYPE waitOne(THR_ID_TYPE thread_id, unsigned long* exit_code_ptr)
{
    THR_ERR_TYPE rc = ThrPWait(thread_id, exit_code_ptr);
    if (rc == THR_ERR_OK || rc == THR_ERR_INVALID_ID)
        ThrIIDFree(thread_id);
    return rc;
}

// Test and set share one hold of cs_thrinc, so of two simultaneous callers just one gets true. The
// other is not made to wait; its caller returns THR_ERR_WOULD_DEADLK. Each true must be paired
// with releaseWaitFlag.
static bool claimWaitFlag()
{
    pthread_mutex_lock(&cs_thrinc);
    bool free_now = !thr_waitall_lock;
    if (free_now)
        thr_waitall_lock = 1;
    pthread_mutex_unlock(&cs_thrinc);
    return free_now;
}

static void releaseWaitFlag()
{
    pthread_mutex_lock(&cs_thrinc);
    thr_waitall_lock = 0;
    pthread_mutex_unlock(&cs_thrinc);
}

// Picks the next thread other than the caller; false when none is left.
static bool nextOther(THR_ID_TYPE self, THR_ID_TYPE* id)
{
    pthread_mutex_lock(&cs_thrtab);
    THRI_HDL_ENTRY* pick = thr_head_ptr;
    // With the caller recorded once, looking one past the head is enough. A table of self, B, C
    // yields B, then C once B's entry is freed, then false when only self is left.
    if (pick && pthread_equal(pick->id, self))
        pick = pick->next;
    // The id is copied out under the lock because the entry may be freed as soon as the lock is
    // released.
    if (pick)
        *id = pick->id;
    pthread_mutex_unlock(&cs_thrtab);
    return pick != nullptr;
}

static THR_ERR_TYPE waitAllOthers(unsigned long* exit_code_ptr)
{
    if (!claimWaitFlag())
        return THR_ERR_WOULD_DEADLK;
    THR_ID_TYPE self = pthread_self();
    THR_ERR_TYPE result = THR_ERR_OK;
    unsigned long last_code = 0;
    THR_ID_TYPE id;
    // The table is asked afresh each round instead of being walked: waitOne frees entries, and it
    // blocks without cs_thrtab, so others may add or remove threads meanwhile. Threads recorded
    // during the wait are therefore waited for as well.
    while (nextOther(self, &id)) {
        // Keeps THR_ID_NONE away from waitOne, where it would clear the entire table.
        if (pthread_equal(id, THR_ID_NONE)) {
            result = THR_ERR_INTERNAL;
            break;
        }
        unsigned long code = 0;
        THR_ERR_TYPE rc = waitOne(id, &code);
        if (rc == THR_ERR_OK) {
            // The last non-zero code in joining order is reported: codes 0, 5, 0 give 5, and all
            // zeros give 0.
            if (code != 0)
                last_code = code;
        } else {
            result = rc;
        }
    }
    releaseWaitFlag();
    *exit_code_ptr = last_code;
    return result;
}

THR_ERR_TYPE ThrWait(THR_ID_TYPE thread_id, unsigned long* exit_code_ptr)
{
    if (!ThrIThreaded())
        return THR_ERR_NOT_INITED;
    if (pthread_equal(thread_id, pthread_self()))
        return THR_ERR_WOULD_DEADLK;
    if (pthread_equal(thread_id, THR_ID_NONE))
        return waitAllOthers(exit_code_ptr);
    return waitOne(thread_id, exit_code_ptr);
}

// More than a query: success joins the thread and drops its entry, so the code can be collected
// once. THR_ERR_ALIVE leaves the thread as it was and may be followed by another try.
THR_ERR_TYPE ThrExitCode(THR_ID_TYPE thread_id, unsigned long* exit_code_ptr)
{
    if (!ThrIThreaded())
        return THR_ERR_NOT_INITED;
    if (pthread_equal(thread_id, pthread_self()))
        return THR_ERR_ALIVE;
    THR_ERR_TYPE rc = ThrPExitCode(thread_id, exit_code_ptr);
    if (rc == THR_ERR_OK)
        ThrIIDFree(thread_id);
    return rc;
}

static bool joinableOther(const THRI_HDL_ENTRY* e, THR_ID_TYPE self)
{
    return !e->detached && !pthread_equal(e->id, self) && !pthread_equal(e->id, THR_ID_NONE);
}

// Joinable threads of the table other than the caller; null with *count 0 when
// there are none. Detached entries are left out: joining one is undefined.
static THR_OS_ID* collectJoinable(THR_ID_TYPE self, int* count, THR_ERR_TYPE* rc)
{
    *count = 0;
    *rc = THR_ERR_OK;
    // One hold spans both passes, so the number counted first matches what the second pass stores.
    // The caller frees the returned array.
    pthread_mutex_lock(&cs_thrtab);
    THR_OS_ID* ids = nullptr;
    int n = 0;
    for (const THRI_HDL_ENTRY* e = thr_head_ptr; e; e = e->next)
        n += joinableOther(e, self);
    if (n > 0) {
        ids = static_cast<THR_OS_ID*>(malloc(sizeof(THR_OS_ID) * n));
        if (!ids)
            *rc = THR_ERR_NO_MEMORY;
        // Testing ids in the condition skips the fill after a failed malloc, leaving *count at 0
        // beside THR_ERR_NO_MEMORY.
        for (const THRI_HDL_ENTRY* e = thr_head_ptr; ids && e; e = e->next)
            if (joinableOther(e, self))
                ids[(*count)++] = e->os_id;
    }
    pthread_mutex_unlock(&cs_thrtab);
    return ids;
}

// One look at the collected threads: the first that has ended, or a second's
// sleep and THR_ERR_WOULD_DEADLK when none has.
static THR_ERR_TYPE ThrPWaitAll(const THR_OS_ID* ids, int count, THR_ID_TYPE* thread_id_ptr,
                                unsigned long* exit_code_ptr)
{
    for (int i = 0; i < count; ++i) {
        THR_ERR_TYPE rc = ThrExitCode(ids[i], exit_code_ptr);
        if (rc == THR_ERR_OK) {
            *thread_id_ptr = ids[i];
            return THR_ERR_OK;
        }
        // A running thread, or one that can no longer be joined, is passed over for the next;
        // other errors end the look.
        if (rc != THR_ERR_INVALID_ID && rc != THR_ERR_ALIVE) {
            *thread_id_ptr = THR_ID_NONE;
            return rc;
        }
    }
    // With no descriptors, select is just a sleep of one second. A thread ending during it is
    // noticed on the next look, so ThrWaitAll can report it up to about a second late.
    struct timeval second = {1, 0};
    select(0, nullptr, nullptr, nullptr, &second);
    return THR_ERR_WOULD_DEADLK;
}

// Returns after one ended thread, not all of them, handing over its id and exit code with the
// thread already joined. To collect several threads, call it once for each.
THR_ERR_TYPE ThrWaitAll(THR_ID_TYPE* thread_id_ptr, unsigned long* exit_code_ptr)
{
    THR_ERR_TYPE rc = ThrIProcInit();
    if (rc != THR_ERR_OK)
        return rc;
    if (!claimWaitFlag())
        return THR_ERR_WOULD_DEADLK;
    THR_ID_TYPE self = pthread_self();
    do {
        int count;
        THR_OS_ID* ids = collectJoinable(self, &count, &rc);
        // The same code as "none has ended yet", but the break below leaves the loop, so having
        // nothing to wait for is reported at once instead of being retried.
        if (rc == THR_ERR_OK && count == 0)
            rc = THR_ERR_WOULD_DEADLK;
        // Here ids is null, either from an empty collection or a failed malloc, so the break skips
        // no needed free.
        if (rc != THR_ERR_OK) {
            *thread_id_ptr = THR_ID_NONE;
            break;
        }
        rc = ThrPWaitAll(ids, count, thread_id_ptr, exit_code_ptr);
        free(ids);
    } while (rc == THR_ERR_WOULD_DEADLK);
    releaseWaitFlag();
    return rc;
}

// ---------------------------------------------------------------- other thread calls

void ThrPExit(unsigned long exit_code)
{
    pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(exit_code)));
}

void ThrExit(unsigned long exit_code)
{
    ThrPExit(exit_code);
}

THR_ERR_TYPE ThrPKill(THR_OS_ID os_id, QOR_INT signo)
{
    // Signal 0 delivers nothing and only performs the error checks.
    int err = pthread_kill(os_id, signo);
    if (err == 0)
        return THR_ERR_OK;
    if (err == ESRCH)
        return THR_ERR_INVALID_ID;
    return err == EINVAL ? THR_ERR_BAD_PARM : THR_ERR_OS;
}

THR_ERR_TYPE ThrKill(THR_ID_TYPE thread_id, QOR_INT signo)
{
    if (!ThrIThreaded())
        return THR_ERR_NOT_INITED;
    return ThrPKill(thread_id, signo);
}

THR_ERR_TYPE ThrPCancel(THR_ID_TYPE thr_id)
{
    return pthread_cancel(thr_id) == 0 ? THR_ERR_OK : THR_ERR_INVALID_ID;
}

THR_ERR_TYPE ThrCancel(THR_ID_TYPE thread_id)
{
    if (!ThrIThreaded())
        return THR_ERR_NOT_INITED;
    // pthread_cancel only requests the end and does not wait for it. Once the request is accepted
    // the entry goes, so the waits for any or all threads no longer see this thread, though
    // ThrWait can still join it by id.
    THR_ERR_TYPE rc = ThrPCancel(thread_id);
    if (rc == THR_ERR_OK)
        ThrIIDFree(thread_id);
    return rc;
}

THR_ERR_TYPE ThrPDetach(THR_ID_TYPE thr_id)
{
    return pthread_detach(thr_id) == 0 ? THR_ERR_OK : THR_ERR_INVALID_ID;
}

THR_ERR_TYPE ThrDetach(THR_ID_TYPE thread_id)
{
    if (!ThrIThreaded())
        return THR_ERR_NOT_INITED;
    if (pthread_mutex_lock(&cs_thrtab) != 0)
        return THR_ERR_OS;
    THRI_HDL_ENTRY* e = thr_head_ptr;
    while (e && !pthread_equal(e->id, thread_id))
        e = e->next;
    // The entry is marked before the actual detach, so a later collectJoinable leaves the thread
    // out. The test on detached keeps a repeated call from counting it twice.
    if (e && !e->detached) {
        e->detached = 1;
        ++thr_detached_count;
    }
    pthread_mutex_unlock(&cs_thrtab);
    if (!e)
        return THR_ERR_INVALID_ID;
    return ThrPDetach(thread_id);
}

// Removes the calling thread's own entry, which hides it from the waits for any or all threads; it
// is not detached by this.
THR_ERR_TYPE ThrCleanup()
{
    return ThrIIDFree(pthread_self());
}

THR_ID_TYPE ThrGetCurrentId()
{
    return pthread_self();
}

QOR_INT ThrIdEqual(THR_ID_TYPE id1, THR_ID_TYPE id2)
{
    return pthread_equal(id1, id2) ? 1 : 0;
}

QOR_UC* ThrPId2Str(QOR_UC* string, THR_ID_TYPE thread_id)
{
    // The caller supplies the room: a 64-bit unsigned long needs up to 20 digits plus the
    // terminator, 21 bytes.
    sprintf(string, "%lu", static_cast<unsigned long>(thread_id));
    return string;
}

QOR_UC* ThrId2Str(QOR_UC* string, THR_ID_TYPE thr_id)
{
    return ThrPId2Str(string, thr_id);
}

// ---------------------------------------------------------------- keys

THR_ERR_TYPE ThrPKeyGet(THR_KEY_TYPE* key_ptr, THR_KEY_DESTRUCTOR_FUNC destructor)
{
    return pthread_key_create(key_ptr, destructor) == 0 ? THR_ERR_OK : THR_ERR_NO_RESOURCE;
}

THR_ERR_TYPE ThrPKeyDel(THR_KEY_TYPE* key_ptr)
{
    return pthread_key_delete(*key_ptr) == 0 ? THR_ERR_OK : THR_ERR_INVALID_KEY;
}

THR_ERR_TYPE ThrPKeyVarSet(THR_KEY_TYPE* key_ptr, void* var)
{
    int err = pthread_setspecific(*key_ptr, var);
    if (err == 0)
        return THR_ERR_OK;
    if (err == ENOMEM)
        return THR_ERR_NO_MEMORY;
    return err == EINVAL ? THR_ERR_INVALID_KEY : THR_ERR_OS;
}

void* ThrPKeyVarGet(THR_KEY_TYPE* key_ptr)
{
    // There is no error return here; null is also what a thread gets before it has set a value of
    // its own.
    return pthread_getspecific(*key_ptr);
}

// cs_thrlib is taken in threaded mode only.
static bool lockKeys()
{
    // True means go on, either because the lock is held or because single-threaded mode needs
    // none. unlockKeys tests the mode again, so the mode must not change between the two calls.
    return !ThrIThreaded() || pthread_mutex_lock(&cs_thrlib) == 0;
}

static void unlockKeys()
{
    if (ThrIThreaded())
        pthread_mutex_unlock(&cs_thrlib);
}

THR_ERR_TYPE ThrKeyGet(THR_KEY_TYPE* key_ptr, THR_KEY_DESTRUCTOR_FUNC destructor)
{
    if (!lockKeys())
        return THR_ERR_OS;
    THR_ERR_TYPE rc = THR_ERR_OK;
    // A handle that is already set is looked up in the list: found, the key is kept and
    // THR_ERR_EXISTS returned; not found, it is reset and a new key is made below.
    if (*key_ptr != THR_KEY_NONE) {
        const THRI_DEST_ENTRY* e = thr_dest_table;
        while (e && e->key != *key_ptr)
            e = e->prev;
        if (e)
            rc = THR_ERR_EXISTS;
        else
            *key_ptr = THR_KEY_NONE;   // stale: not a key of ours
    }
    if (rc == THR_ERR_OK) {
        THR_KEY_TYPE key;
        if (ThrPKeyGet(&key, destructor) != THR_ERR_OK) {
            rc = THR_ERR_NO_RESOURCE;
        } else {
            *key_ptr = key;
            THRI_DEST_ENTRY* entry = static_cast<THRI_DEST_ENTRY*>(malloc(sizeof(THRI_DEST_ENTRY)));
            if (!entry) {
                rc = THR_ERR_NO_MEMORY;
            } else {
                entry->destructor = destructor;
                entry->key = key;
                entry->prev = thr_dest_table;
                thr_dest_table = entry;
            }
        }
    }
    unlockKeys();
    return rc;
}

THR_ERR_TYPE ThrKeyDel(THR_KEY_TYPE* key_ptr)
{
    if (!lockKeys())
        return THR_ERR_OS;
    THR_ERR_TYPE rc = THR_ERR_BAD_PARM;
    if (*key_ptr != THR_KEY_NONE) {
        rc = ThrPKeyDel(key_ptr);
        // Walking by the address of each link lets the newest entry be removed like any other,
        // without a special case for the head.
        for (THRI_DEST_ENTRY** link = &thr_dest_table; *link; link = &(*link)->prev) {
            if ((*link)->key == *key_ptr) {
                THRI_DEST_ENTRY* gone = *link;
                *link = gone->prev;
                free(gone);
                break;
            }
        }
        *key_ptr = THR_KEY_NONE;
    }
    unlockKeys();
    return rc;
}

// Creates the key on first use. The test runs without the lock, so two threads may both call
// ThrKeyGet; the later one gets THR_ERR_EXISTS, which means the key is ready and counts as
// success. Keys made here have no destructor, so values stored under them are not released at
// thread exit.
static bool ensureKey(THR_KEY_TYPE* key_ptr, THR_ERR_TYPE* rc)
{
    *rc = THR_ERR_OK;
    if (*key_ptr == THR_KEY_NONE) {
        *rc = ThrKeyGet(key_ptr, nullptr);
        if (*rc == THR_ERR_EXISTS)
            *rc = THR_ERR_OK;
    }
    return *rc == THR_ERR_OK;
}

// Null may mean that no value is set in this thread or that the key could not be created;
// ThrKeyVarSet returns the error code in the latter case.
void* ThrKeyVarGet(THR_KEY_TYPE* key_ptr)
{
    THR_ERR_TYPE rc;
    return ensureKey(key_ptr, &rc) ? ThrPKeyVarGet(key_ptr) : nullptr;
}

THR_ERR_TYPE ThrKeyVarSet(THR_KEY_TYPE* key_ptr, void* var)
{
    THR_ERR_TYPE rc;
    return ensureKey(key_ptr, &rc) ? ThrPKeyVarSet(key_ptr, var) : rc;
}

THR_ERR_TYPE ThrCleanupKeyMem()
{
    return THR_ERR_OK;
}
