// Hex text and the golden file reader of the nuvo tests.
#ifndef TESTS_KERNEL_KRN_NUVO_NUVO_TESTUTIL_H
#define TESTS_KERNEL_KRN_NUVO_NUVO_TESTUTIL_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nuvotest {

// Turns bytes into lowercase hex and back, and loads the golden rows that the cipher tests loop
// over. Each text line is split at white space into a GoldenRow, with the byte columns passed
// through unhex.
typedef std::vector<unsigned char> Bytes;

inline std::string hex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

// "-" stands for no bytes.
inline Bytes unhex(const std::string& s)
{
    Bytes b;
    if (s == "-")
        return b;
    // Two digits make one byte; an odd last digit is dropped, so "abc" gives only 0xab. Text that
    // is not hex makes stoul throw.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
}

struct GoldenRow {
    std::string kind;
    Bytes key;
    unsigned length;
    Bytes plain, cipher, salt;
};

// The rows of nuvo_golden.txt (made by tools/nuvo_des_golden.py).
inline std::vector<GoldenRow> golden()
{
    std::vector<GoldenRow> rows;
    std::ifstream in(MERVAK_SOURCE_DIR "/tests/kernel/krn/nuvo/nuvo_golden.txt");
    std::string line;
    // A file that cannot be opened gives no rows and no error, so callers have to count what they
    // checked.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        GoldenRow r;
        std::string key, plain, cipher, salt;
        f >> r.kind >> key >> r.length >> plain >> cipher >> salt;
        r.key = unhex(key);
        r.plain = unhex(plain);
        r.cipher = unhex(cipher);
        // A line without a salt column leaves the string empty, which is read like "-".
        r.salt = unhex(salt.empty() ? "-" : salt);
        rows.push_back(r);
    }
    return rows;
}

} // namespace nuvotest

#endif
