/*
 * Maps part of an existing file into memory and ties the mapping's life to a reference-counted
 * object. Opening aligns the offset down to a page, settles the length, maps the file and only
 * then builds the object that owns the region. Flushing and unmapping work on the whole region
 * from the aligned base, not just on the requested bytes. Failures while opening or flushing are
 * thrown, while a failed unmap is only traced.
 */
#include "runtime/System/MemoryMapping.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include "kub/ext/message_argument"
#include "runtime/Diagnose/SystemError.h"
#include "runtime/Diagnose/TraceStream.h"
#include "runtime/System/SystemPageSize.h"
#include "runtime/impl/RuntimeErrors.h"

namespace System {

namespace {

impl::UnmapCall s_unmap = ::munmap;

const size_t WHOLE_FILE = ~size_t(0);

// The line comes from the caller, so the exception points to the step that failed and not to this
// helper.
[[noreturn]] void throwOpenError(int line, const char* filename, int rc)
{
    kub::exception e(__FILE__, line, System__ERR_SYS_MEMORYMAP_OPEN_ERR());
    e << kub::msgarg_text("name", filename) << kub::msgarg_sysrc(rc);
    kub::tThrow(e);
}

// The region to map: from the aligned offset, inPageOffset + length bytes.
// 0 when it can be mapped, else the error number to report.
int computeLength(int fd, size_t offset, size_t inPageOffset, size_t& length)
{
    if (length == WHOLE_FILE) {
        const off64_t end = ::lseek64(fd, 0, SEEK_END);
        if (end < 0)
            return errno;
        // An offset past the end leaves nothing to map.
        if (uint64_t(end) < offset)
            return EINVAL;
        const uint64_t rest = uint64_t(end) - offset;
        // Checked before the cast, which would silently cut the value: with a 32-bit size_t, 5 GiB
        // left after the offset gives EOVERFLOW, not a 1 GiB mapping.
        if (rest >= WHOLE_FILE)
            return EOVERFLOW;
        length = size_t(rest);
    }
    // The region's size must not wrap in 32 bits.
    if (length > WHOLE_FILE - inPageOffset)
        return EOVERFLOW;
    return 0;
}

}  // namespace

// Only the destructor calls through this pointer; the cleanup in open uses ::munmap directly.
impl::UnmapCall impl::setUnmapSeam(UnmapCall unmap)
{
    const UnmapCall old = s_unmap;
    s_unmap = unmap;
    return old;
}

MemoryMapping::MemoryMapping(kub::allocator& alloc, void* base, size_t inPageOffset, size_t length, int flags)
    : kub::allocated_refcounted(alloc), m_pBase(base), m_InPageOffset(inPageOffset), m_Length(length), m_Flags(flags)
{
}

MemoryMappingHandle MemoryMapping::open(kub::allocator& alloc, const char* filename, size_t length, size_t offset,
                                        int flags)
{
    MemoryMappingHandle result;
    const size_t pageSize = getSystemPageSize();
    // Shared and read-only are 0 and have no bit to test, so they are what remains when the other
    // bits are clear: flags 12 give a shared mapping with read, write and execute access.
    const int kind = (flags & FLAG_ACC_PRIVATE) ? MAP_PRIVATE : MAP_SHARED;
    const int protection =
        PROT_READ | ((flags & FLAG_READ_WRITE) ? PROT_WRITE : 0) | ((flags & FLAG_EXECUTE) ? PROT_EXEC : 0);

    const int fd = ::open64(filename, (flags & FLAG_READ_WRITE) ? O_RDWR : O_RDONLY);
    if (fd < 0)
        throwOpenError(__LINE__, filename, Diagnose::getSystemError());

    // mmap accepts only page-aligned offsets. With 4096-byte pages, offset 5000 splits into 904
    // and 4096, and a length of 100 maps 1004 bytes.
    const size_t inPageOffset = offset % pageSize;
    const size_t alignedOffset = offset - inPageOffset;
    void* base = MAP_FAILED;
    int rc = computeLength(fd, offset, inPageOffset, length);
    if (rc == 0) {
        base = ::mmap64(nullptr, inPageOffset + length, protection, kind, fd, off64_t(alignedOffset));
        if (base == MAP_FAILED)
            rc = Diagnose::getSystemError();
    }
    // The mapping stays valid without its descriptor.
    ::close(fd);
    // Thrown only after the descriptor is closed; rc was saved earlier because close may change
    // errno.
    if (base == MAP_FAILED)
        throwOpenError(__LINE__, filename, rc);

    // Until the object exists nothing owns the region, so a failure here must unmap it.
    try {
        new (result, alloc, sizeof(MemoryMapping)) MemoryMapping(alloc, base, inPageOffset, length, flags);
    } catch (...) {
        ::munmap(base, inPageOffset + length);
        throw;
    }
    return result;
}

void MemoryMapping::flushMapping()
{
    // Of the access flags, 4 passes, while 0, 2 and 6 are refused.
    if ((m_Flags & FLAG_ACC_PRIVATE) || !(m_Flags & FLAG_READ_WRITE)) {
        kub::exception e(__FILE__, __LINE__, System__ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR());
        e << kub::msgarg_ptr("base", m_pBase) << kub::msgarg_uint("length", regionLength_())
          << kub::msgarg_int("flags", m_Flags);
        kub::tThrow(e);
    }
    if (::msync(m_pBase, regionLength_(), MS_SYNC) != 0) {
        const int rc = Diagnose::getSystemError();
        kub::exception e(__FILE__, __LINE__, System__ERR_SYS_MEMORYMAP_FLUSH_ERR());
        e << kub::msgarg_ptr("base", m_pBase) << kub::msgarg_uint("length", regionLength_()) << kub::msgarg_sysrc(rc);
        kub::tThrow(e);
    }
}

MemoryMapping::~MemoryMapping()
{
    // A failed unmap is not the owner's to handle; it is reported only by the
    // runtime's trace (off unless configured).
    if (m_pBase == nullptr || s_unmap(m_pBase, regionLength_()) == 0)
        return;
    const int rc = Diagnose::getSystemError();
    Diagnose::TraceStream trace(Diagnose::TRACE_BASIS, Diagnose::Trace_Error, __FILE__, __LINE__);
    trace << "Unmap failed (~MemoryMapping()): RC=" << rc << ", length=" << regionLength_()
          << ", base=" << m_pBase;
}

}  // namespace System
