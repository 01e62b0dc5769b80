// The record store's checked allocator: every block of the store.
//
// - nuvodols_alloc / nuvodols_free: a failed system allocation sets the
//   sticky low-memory flag, after which every allocation (and every trace
//   line, nuvodols_trace.h) fails at once until a request function clears it.
//   With the memory check active each block is listed and guarded by one byte
//   past its end (a block whose list node cannot be had is given back: null);
//   misuse and leaks show only in the error flag.
// - nuvodols_allocQuiet: the same allocation for the store's trace, which
//   leaves the flag alone when memory runs out: a line that cannot be written
//   is no failure of the call.
// Process-wide state, no lock: calls into the store must not overlap.
// Use the NUVODOLS_ALLOC_* macros, which record the call site.
#ifndef INTERFACES_SECURESTORE_IMPL_NUVODOLS_MEMORY_H
#define INTERFACES_SECURESTORE_IMPL_NUVODOLS_MEMORY_H

#include <stddef.h>

#include "kernel/flat/qortypes.h"

void* nuvodols_alloc(QOR_BOOL isU, size_tR sizeR, size_tU sizeU, const QOR_UC* pFile, int line);
void* nuvodols_allocQuiet(size_tU sizeU, const QOR_UC* pFile, int line);
void nuvodols_free(void* pPointer, const QOR_UC* pFile, int line);
void nuvodols_activateMemoryCheck(QOR_BOOL activate);
QOR_BOOL nuvodols_checkMemoryState();

// The system allocation behind the checked allocator (blocks and list nodes):
// malloc, unless a test injects failures.
extern void* (*nuvodols_systemAllocation)(size_t);

// The low-memory flag and the error flag; request functions clear both.
QOR_BOOL nuvodols_isLowMemory();
void nuvodols_clearMemoryFlags();

#define NUVODOLS_ALLOC_R(n) static_cast<QOR_RAW*>(nuvodols_alloc(0, (n), 0, __FILE__, __LINE__))
#define NUVODOLS_ALLOC_U(n) static_cast<QOR_UC*>(nuvodols_alloc(1, 0, (n), __FILE__, __LINE__))
#define NUVODOLS_ALLOC_OBJ(T) static_cast<T*>(nuvodols_alloc(0, sizeof(T), 0, __FILE__, __LINE__))
#define NUVODOLS_FREE(p) nuvodols_free((p), __FILE__, __LINE__)

#endif
