// The record store's checked allocator.
#include "Interfaces/SecureStore/impl/nuvodols_memory.h"

#include <stdlib.h>

namespace {

// Hands out heap blocks one byte longer than asked and stamps that byte as a guard. While the
// memory check is active, a block also gets a node in a list; nuvodols_free looks the node up,
// tests the guard and unlinks it, so whatever is still listed at nuvodols_checkMemoryState is a
// leak. Both allocation functions go through checkedAlloc and obey the sticky low-memory flag.
const QOR_UC kCharGuard = 'X';
const QOR_RAW kByteGuard = 0xFA;

struct nuvodols_memory {
    void* pPointer;
    QOR_BOOL isU;
    size_tR sizeR;
    size_tU sizeU;
    const QOR_UC* pFile;
    int line;
    nuvodols_memory* pNext;
};

QOR_BOOL nuvodols_memory_check_active = 0;
QOR_BOOL nuvodols_memory_check_error = 0;
QOR_BOOL nuvodols_memory_check_lowmem = 0;
nuvodols_memory* gpMemoryListStart = nullptr;

// A failure sets the low-memory flag only when `raisesLowMemory`: the trace
// allocates without it, as a line it cannot write is no failure of the call.
void* checkedAlloc(QOR_BOOL isU, size_tR sizeR, size_tU sizeU, const QOR_UC* pFile, int line, bool raisesLowMemory)
{
    if (nuvodols_memory_check_lowmem)
        return nullptr;
    const size_t asked = isU ? sizeU : sizeR;
    // The largest size_t is refused because adding the guard byte would wrap to 0. A request for
    // 64 bytes gets 65, with the guard at index 64.
    unsigned char* block = asked < static_cast<size_t>(-1) ? static_cast<unsigned char*>(nuvodols_systemAllocation(asked + 1)) : nullptr;
    if (block != nullptr && nuvodols_memory_check_active) {
        nuvodols_memory* node = static_cast<nuvodols_memory*>(nuvodols_systemAllocation(sizeof(nuvodols_memory)));
        if (node == nullptr) {
            // An unlisted block could never be released: its free would be
            // refused as foreign.
            free(block);
            block = nullptr;
        } else {
            *node = nuvodols_memory{block, isU, sizeR, sizeU, pFile, line, gpMemoryListStart};
            gpMemoryListStart = node;
        }
    }
    if (block == nullptr) {
        if (raisesLowMemory)
            nuvodols_memory_check_lowmem = 1;
        return nullptr;
    }
    block[asked] = isU ? static_cast<unsigned char>(kCharGuard) : kByteGuard;
    return block;
}

// Frees the nodes only; the blocks they describe stay allocated.
void nuvodols_dropMemoryList()
{
    while (gpMemoryListStart != nullptr) {
        nuvodols_memory* next = gpMemoryListStart->pNext;
        free(gpMemoryListStart);
        gpMemoryListStart = next;
    }
}

}  // namespace

void* (*nuvodols_systemAllocation)(size_t) = &malloc;

void* nuvodols_alloc(QOR_BOOL isU, size_tR sizeR, size_tU sizeU, const QOR_UC* pFile, int line)
{
    return checkedAlloc(isU, sizeR, sizeU, pFile, line, true);
}

void* nuvodols_allocQuiet(size_tU sizeU, const QOR_UC* pFile, int line)
{
    return checkedAlloc(1, 0, sizeU, pFile, line, false);
}

void nuvodols_free(void* pPointer, const QOR_UC* /*pFile*/, int /*line*/)
{
    if (pPointer == nullptr) {
        if (nuvodols_memory_check_active)
            nuvodols_memory_check_error = 1;
        return;
    }
    if (!nuvodols_memory_check_active) {
        free(pPointer);
        return;
    }
    // Holds the address of the pointer that leads to the node, so the head and later nodes are
    // unlinked alike.
    nuvodols_memory** link = &gpMemoryListStart;
    while (*link != nullptr && (*link)->pPointer != pPointer)
        link = &(*link)->pNext;
    nuvodols_memory* node = *link;
    if (node == nullptr) {
        // Double or foreign release: freeing it could corrupt the heap.
        nuvodols_memory_check_error = 1;
        return;
    }
    const unsigned char* block = static_cast<const unsigned char*>(pPointer);
    const bool guardKept = node->isU ? block[node->sizeU] == static_cast<unsigned char>(kCharGuard)
                                     : block[node->sizeR] == kByteGuard;
    if (!guardKept)
        nuvodols_memory_check_error = 1;
    *link = node->pNext;
    free(node);
    free(pPointer);
}

// Switch the check on only while no block is out: an earlier block is unlisted, and its release
// would be refused as foreign.
void nuvodols_activateMemoryCheck(QOR_BOOL activate)
{
    nuvodols_dropMemoryList();
    nuvodols_memory_check_error = 0;
    nuvodols_memory_check_lowmem = 0;
    nuvodols_memory_check_active = activate ? 1 : 0;
}

// Empties the list but leaves the error flag set, so a second call still reports the leak.
QOR_BOOL nuvodols_checkMemoryState()
{
    if (gpMemoryListStart != nullptr)
        nuvodols_memory_check_error = 1;
    nuvodols_dropMemoryList();
    return nuvodols_memory_check_error;
}

QOR_BOOL nuvodols_isLowMemory()
{
    return nuvodols_memory_check_lowmem;
}

// The list is kept, so leaks still show later, but misuse noted before this call is forgotten.
void nuvodols_clearMemoryFlags()
{
    nuvodols_memory_check_lowmem = 0;
    nuvodols_memory_check_error = 0;
}
