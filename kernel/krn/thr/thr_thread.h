// Threads of the kernel thread layer: creation with the layer's attributes, the
// process-wide table of known threads, waiting for one, any or all threads,
// thread ids, and thread-specific keys with a table of their destructors.
//
// Contract:
// - Functions marked "threaded only" return THR_ERR_NOT_INITED until
//   ThrProcInit has switched the layer to threaded mode.
// - ThrCreate and ThrCreate2 store THR_ID_NONE first and the new id on success;
//   created threads enter the table, waits and cancels take them out again.
// - An exit code is the start function's result (or ThrExit's argument).
// - A key variable holding THR_KEY_NONE has no key; ThrKeyGet creates one, and
//   gives THR_ERR_EXISTS for a key it created before. A variable whose value
//   the layer never created (stale) gets a new key.
// - The ThrP functions make one POSIX call each and translate its error.
#ifndef KERNEL_KRN_THR_THR_THREAD_H
#define KERNEL_KRN_THR_THR_THREAD_H

#include "kernel/krn/thr/thr_types.h"

THR_ERR_TYPE ThrCreate(THR_CREATE_FUNC start_ptr, void* arg, THR_ID_TYPE* thread_id_ptr);
// Threaded only.
THR_ERR_TYPE ThrCreate2(const THR_ATTRIB* attr, THR_CREATE_FUNC start_ptr, void* arg,
                        THR_ID_TYPE* thread_id_ptr);
// Threaded only. THR_ID_NONE waits for all other threads in the table and
// stores the last non-zero exit code.
THR_ERR_TYPE ThrWait(THR_ID_TYPE thread_id, unsigned long* exit_code_ptr);
// Waits until any other thread of the table ends; THR_ERR_WOULD_DEADLK (id
// THR_ID_NONE) when no joinable thread is left to wait for.
THR_ERR_TYPE ThrWaitAll(THR_ID_TYPE* thread_id_ptr, unsigned long* exit_code_ptr);
// Threaded only. THR_ERR_ALIVE while the thread runs; once it has ended, its
// exit code, and the thread leaves the table.
THR_ERR_TYPE ThrExitCode(THR_ID_TYPE thread_id, unsigned long* exit_code_ptr);
[[noreturn]] void ThrExit(unsigned long exit_code);
THR_ERR_TYPE ThrKill(THR_ID_TYPE thread_id, QOR_INT signo);   // threaded only
THR_ERR_TYPE ThrCancel(THR_ID_TYPE thread_id);                // threaded only
THR_ERR_TYPE ThrDetach(THR_ID_TYPE thread_id);                // threaded only
THR_ERR_TYPE ThrCleanup();
THR_ID_TYPE ThrGetCurrentId();
QOR_INT ThrIdEqual(THR_ID_TYPE id1, THR_ID_TYPE id2);
// Writes the id in decimal; string needs room for 11 bytes.
QOR_UC* ThrId2Str(QOR_UC* string, THR_ID_TYPE thr_id);

THR_ERR_TYPE ThrKeyGet(THR_KEY_TYPE* key_ptr, THR_KEY_DESTRUCTOR_FUNC destructor);
THR_ERR_TYPE ThrKeyDel(THR_KEY_TYPE* key_ptr);
void* ThrKeyVarGet(THR_KEY_TYPE* key_ptr);
THR_ERR_TYPE ThrKeyVarSet(THR_KEY_TYPE* key_ptr, void* var);
THR_ERR_TYPE ThrCleanupKeyMem();

// POSIX layer.
THR_ERR_TYPE ThrPCreate(const THR_ATTRIB* attr, THR_CREATE_FUNC start_ptr, void* arg,
                        THR_ID_TYPE* thr_id_ptr, THR_OS_ID* os_id_ptr);
THR_ERR_TYPE ThrPWait(THR_OS_ID os_id, unsigned long* exit_code_ptr);
THR_ERR_TYPE ThrPExitCode(THR_OS_ID os_id, unsigned long* exit_code_ptr);
THR_ERR_TYPE ThrPKill(THR_OS_ID os_id, QOR_INT signo);
[[noreturn]] void ThrPExit(unsigned long exit_code);
THR_ERR_TYPE ThrPCancel(THR_ID_TYPE thr_id);
THR_ERR_TYPE ThrPDetach(THR_ID_TYPE thr_id);
THR_ERR_TYPE ThrPKeyGet(THR_KEY_TYPE* key_ptr, THR_KEY_DESTRUCTOR_FUNC destructor);
THR_ERR_TYPE ThrPKeyDel(THR_KEY_TYPE* key_ptr);
THR_ERR_TYPE ThrPKeyVarSet(THR_KEY_TYPE* key_ptr, void* var);
void* ThrPKeyVarGet(THR_KEY_TYPE* key_ptr);
QOR_UC* ThrPId2Str(QOR_UC* string, THR_ID_TYPE thread_id);

#endif
