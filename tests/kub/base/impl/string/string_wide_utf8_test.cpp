// The UTF-8 of wide string units as the wide inserter writes them, against a
// golden file from Python's codec (tools/gen_wide_utf8_golden.py), and the
// fallback text of the units UTF-8 cannot carry alone.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kub/string"

namespace {

// One step of 64-bit FNV-1a: xor the byte in, then multiply, with the product wrapping modulo
// 2^64. The running hash goes in and comes out, so a single digest can span the bytes of many
// units.
uint64_t fnv(uint64_t h, const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Two upper-case digits for each byte. b has room for both digits and the terminator, and n = 0
// gives an empty string.
std::string hex(const unsigned char* p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

TEST(StringWideUTF8, MatchesPythonForEveryUnitButHighSurrogates)
{
    std::ifstream in(std::string(MERVAK_SOURCE_DIR) + "/tests/kub/base/impl/string/data/wide_utf8_golden.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int blocks = 0, units = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "block") {
            uint32_t start, count;
            std::string digest;
            // std::hex stays set on the stream, so count is read as hexadecimal just like start.
            ls >> std::hex >> start >> count >> digest;
            uint64_t h = 0xCBF29CE484222325ull;
            for (uint32_t u = start; u < start + count; ++u) {
                // High surrogates yield no bytes and would trip the assertion below, so the golden
                // digests have to leave them out too.
                if (u >= 0xD800 && u <= 0xDBFF)
                    continue;
                unsigned char out[6];
                size_t n = kub::impl::wideUnitToUTF8(static_cast<wchar_t>(u), out);
                ASSERT_NE(n, 0u) << std::hex << u;
                h = fnv(h, out, n);
            }
            char got[17];
            std::snprintf(got, sizeof got, "%016llx", static_cast<unsigned long long>(h));
            EXPECT_EQ(digest, got) << "block " << std::hex << start;
            ++blocks;
        } else if (kind == "unit") {
            uint32_t u;
            std::string bytes;
            ls >> std::hex >> u >> bytes;
            unsigned char out[6];
            size_t n = kub::impl::wideUnitToUTF8(static_cast<wchar_t>(u), out);
            EXPECT_EQ(hex(out, n), bytes) << std::hex << u;
            ++units;
        }
    }
    // Without these counts an empty or truncated golden file would pass, because the loop would
    // compare nothing.
    EXPECT_EQ(blocks, 17);
    EXPECT_GT(units, 10);
}

TEST(StringWideUTF8, FallbackForLoneHighSurrogatesAndUnitsBeyondUnicode)
{
    struct Row {
        uint32_t unit;
        const char* text;
    };
    // The fallback shows only the low 16 bits as two bytes: 0x7FFFABCD gives AB and CD, and
    // 0x110000 gives 00 and 00.
    const Row rows[] = {
        {0xD800, "@D8 00@"}, {0xD83D, "@D8 3D@"}, {0xDBFF, "@DB FF@"},
        {0x110000, "@00 00@"}, {0xFFFFFFFF, "@FF FF@"}, {0x7FFFABCD, "@AB CD@"},
    };
    for (const Row& r : rows) {
        unsigned char out[6];
        EXPECT_EQ(kub::impl::wideUnitToUTF8(static_cast<wchar_t>(r.unit), out), 0u) << std::hex << r.unit;
        char fb[7];
        kub::impl::wideUnitFallback(static_cast<wchar_t>(r.unit), fb);
        // The text fills all seven characters with no room for a terminator, so the length is
        // passed explicitly.
        EXPECT_EQ(std::string(fb, 7), r.text);
    }
}

}  // namespace
