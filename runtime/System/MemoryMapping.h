// System::MemoryMapping: a region of an existing file mapped into the
// process, handed out as a reference-counted object behind a
// MemoryMappingHandle. The file is never created or truncated; the mapping
// starts at the page boundary below the requested offset, getAddress() is the
// byte at the offset itself, and the last released reference unmaps the
// region (never throwing). open and flushMapping throw kub::exception with
// the runtime's memory-mapping definitions and the system error; after a
// failed open no descriptor and no mapping remain. A failed unmap is written
// to TRACE_BASIS at Trace_Error only.
#ifndef RUNTIME_SYSTEM_MEMORYMAPPING_H
#define RUNTIME_SYSTEM_MEMORYMAPPING_H

#include <stddef.h>

#include "kub/ext/hnd/handle"
#include "kub/memory"

namespace System {

class MemoryMapping;
typedef kub::refcounted_handle<MemoryMapping> MemoryMappingHandle;

class MemoryMapping : public kub::allocated_refcounted {
public:
    enum {
        FLAG_READ_ONLY = 0,
        FLAG_ACC_SHARED = 0,
        FLAG_ACC_PRIVATE = 2,
        FLAG_READ_WRITE = 4,
        FLAG_EXECUTE = 8
    };

    // A length of all ones maps from offset to the end of the file.
    static MemoryMappingHandle open(kub::allocator& alloc, const char* filename, size_t length, size_t offset,
                                    int flags);

    // Writes the changes back to the file and returns when they are written;
    // only for shared, writable mappings.
    void flushMapping();

    void* getAddress() const { return static_cast<char*>(m_pBase) + m_InPageOffset; }
    size_t getSize() const { return m_Length; }
    bool isPrivate() const { return (m_Flags & FLAG_ACC_PRIVATE) != 0; }
    bool isWritable() const { return (m_Flags & FLAG_READ_WRITE) != 0; }
    bool isExecutable() const { return (m_Flags & FLAG_EXECUTE) != 0; }

    ~MemoryMapping() override;

private:
    MemoryMapping(kub::allocator& alloc, void* base, size_t inPageOffset, size_t length, int flags);
    MemoryMapping(const MemoryMapping&) = delete;
    MemoryMapping& operator=(const MemoryMapping&) = delete;

    size_t regionLength_() const { return m_InPageOffset + m_Length; }

    void* m_pBase;
    const size_t m_InPageOffset;
    const size_t m_Length;
    const int m_Flags;
};

namespace impl {

// The unmap call of the destructor, replaceable for tests; returns the
// previous one.
typedef int (*UnmapCall)(void* base, size_t length);
UnmapCall setUnmapSeam(UnmapCall unmap);

}  // namespace impl

}  // namespace System

#endif
