// A large anonymous mapping for tests of texts past 1 GiB, which a 32-bit
// process may not have the address space for: data() is null then, and
// why() says so, for the test to skip with. Under AddressSanitizer a mapping
// that it keeps no shadow for counts as none: under the emulator it takes the
// address space for 3 GiB, and the kernel may place a mapping above that.
#ifndef TESTS_SUPPORT_LARGE_MAPPING_H
#define TESTS_SUPPORT_LARGE_MAPPING_H

#include <cstddef>
#include <string>

namespace test_support {

class LargeMapping {
public:
    // prot as for mmap; the pages are private and reserve no swap.
    LargeMapping(size_t size, int prot);
    ~LargeMapping();
    LargeMapping(const LargeMapping&) = delete;
    LargeMapping& operator=(const LargeMapping&) = delete;

    void* data() const { return data_; }
    const std::string& why() const { return why_; }

private:
    size_t size_;
    void* data_ = nullptr;
    std::string why_;
};

}  // namespace test_support

#endif
