// Building blocks of an exception's binary form for tests that write one by
// hand: words are 32 bits, big-endian; a text travels behind its length.
#ifndef TESTS_SUPPORT_SERIAL_WORDS_H
#define TESTS_SUPPORT_SERIAL_WORDS_H

#include <cstdint>
#include <string>

namespace test_support {

inline std::string word(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return std::string(b, 4);
}

inline std::string counted(const std::string& s) { return word(uint32_t(s.size())) + s; }

}  // namespace test_support

#endif
