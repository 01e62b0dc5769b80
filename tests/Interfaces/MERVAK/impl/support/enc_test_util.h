// Byte strings for the encoding tests: written and compared as hex text
// ("E2 82 AC"), so that a table row reads like the bytes it stands for.
#ifndef TESTS_MERVAK_SUPPORT_ENC_TEST_UTIL_H
#define TESTS_MERVAK_SUPPORT_ENC_TEST_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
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

inline Bytes field(const std::string& f) { return f == "-" ? Bytes() : hex(f); }

// The damaged UTF-8 and CESU-8 sources of tools/gen_utf8_damage_golden.py:
// prefix text, then a damaged or cut piece, then more text; Python's decoder
// stops at start, the prefix's length.
struct DamageRow {
    bool cesu;
    std::string prefix;  // its name in DamageGolden::prefixes
    Bytes piece, rest;
    bool cut;  // the source ends inside a sound sequence
    size_t start;
};

struct DamageGolden {
    // By name: ASCII, UTF8, CESU8, UCS2BE, UCS2LE, UCS4BE, UCS4LE, then the
    // ASCII form of the CESU-8 text (each unit of a pair becomes "?").
    std::map<std::string, std::vector<Bytes>> prefixes;
    std::vector<DamageRow> rows;
};

inline DamageGolden readDamageGolden()
{
    DamageGolden g;
    std::ifstream f(MERVAK_SOURCE_DIR "/tests/Interfaces/MERVAK/impl/support/data/utf8_damage_golden.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind, a, b, c, d, e;
        in >> kind;
        if (kind == "prefix") {
            in >> a;
            std::vector<Bytes>& forms = g.prefixes[a];
            while (in >> b)
                forms.push_back(field(b));
        } else if (kind == "row") {
            size_t start = 0;
            in >> a >> b >> c >> d >> e >> start;
            g.rows.push_back({a == "CESU8", b, field(c), field(d), e == "end", start});
        }
    }
    return g;
}

}  // namespace enc_test

#endif
