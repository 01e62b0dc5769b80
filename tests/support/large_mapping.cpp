/*
 * Maps the requested size and holds it until destruction; each failure path leaves data_ null and
 * puts the reason in why_.
 */
#include "large_mapping.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace test_support {

LargeMapping::LargeMapping(size_t size, int prot) : size_(size)
{
    void* p = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        why_ = "this process has no room for " + std::to_string(size) + " bytes of address space (" +
               std::strerror(errno) + ")";
        return;
    }
#if defined(__SANITIZE_ADDRESS__)
    // Gives the first poisoned address, or null when the range has none. A rejected mapping is
    // released here, since the destructor sees only data_.
    if (__asan_region_is_poisoned(p, size) != nullptr) {
        munmap(p, size);
        why_ = "AddressSanitizer keeps no shadow for the " + std::to_string(size) + " bytes mapped for the test";
        return;
    }
#endif
    data_ = p;
}

LargeMapping::~LargeMapping()
{
    if (data_)
        munmap(data_, size_);
}

}  // namespace test_support
