// Byte strings for the encoding tests: written and compared as hex text
// ("E2 82 AC"), so that a table row reads like the bytes it stands for.
#ifndef TESTS_MERVAK_SUPPORT_ENC_TEST_UTIL_H
#define TESTS_MERVAK_SUPPORT_ENC_TEST_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace enc_test {

typedef std::vector<unsigned char> Bytes;

inline Bytes hex(const std::string& text)
{
    Bytes b;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        b.push_back(static_cast<unsigned char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
        i += 2;
    }
    return b;
}

inline std::string hex(const unsigned char* p, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

}  // namespace enc_test

#endif
