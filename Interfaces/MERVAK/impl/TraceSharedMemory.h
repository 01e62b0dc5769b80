// The shared trace file: the channel through which the tool reaches running
// client processes. A fixed-size file in the user's profile directory,
// mapped read-write and shared: a 256-byte header with a global update
// counter and re-read flag, then 100 slots, each owned by one process id and
// holding that process's trace flag string, the empty text or "R" (re-read).
//
// Integers are 32-bit, in the machine's byte order; the file never leaves the
// machine. Writers bump updateCount atomically on every change so that a
// client polling it notices.
#ifndef MERVAK_IMPL_TRACESHAREDMEMORY_H
#define MERVAK_IMPL_TRACESHAREDMEMORY_H

#include <cstddef>

#include "Interfaces/MERVAK/impl/ClientTypes.h"

namespace MERVAK {

class TraceSharedMemory {
public:
    // The profile action carried in the trace flags.
    enum ProfileAction { PROFILE_NOTSET = 0, PROFILE_RESET = 1, PROFILE_COLLECT = 2 };

    static const int PART_COUNT = 100;
    static const size_t HEADER_AREA_SIZE = 256;
    static const size_t FLAGS_SIZE = 256;

    struct Header {
        MERVAK_Int4 updateCount;
        MERVAK_Int4 totalSize;
        MERVAK_Int4 version;  // 1 once initialised
        MERVAK_Int4 globalReRead;
        MERVAK_Int4 initialized;
        MERVAK_Int4 spinLock;  // carried in the format, never taken
    };

    struct Part {
        MERVAK_Int4 processID;  // 0: free
        MERVAK_Int4 readCount;
        char flags[FLAGS_SIZE];
    };

    static size_t getTotalSize() { return HEADER_AREA_SIZE + PART_COUNT * sizeof(Part); }
};

static_assert(sizeof(TraceSharedMemory::ProfileAction) == 4, "profile action is a 32-bit value");
static_assert(sizeof(TraceSharedMemory::Header) == 24, "header fields cover 24 bytes");
static_assert(sizeof(TraceSharedMemory::Part) == 264, "a slot is 264 bytes");

}  // namespace MERVAK

#endif
