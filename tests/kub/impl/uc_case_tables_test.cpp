// The generated case tables against the Unicode character database that
// Debian's unicode-data package installs (the source the generator read).
#include "kub/impl/uc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using kub::ucs2;
using namespace kub::UC::impl;

namespace {

// Sparse: a code point missing from a map has no mapping there and stands for itself.
struct Mappings {
    std::map<unsigned, unsigned> upper, lower;
};

Mappings readUnicodeData()
{
    Mappings m;
    std::ifstream f("/usr/share/unicode/UnicodeData.txt");
    EXPECT_TRUE(f.good()) << "the unicode-data package is missing";
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string field[15];
        // The empty body only splits the line; fields that the line lacks stay empty strings,
        // which count as no mapping below.
        for (int i = 0; i < 15 && std::getline(in, field[i], ';'); ++i) {
        }
        const unsigned cp = std::stoul(field[0], nullptr, 16);
        // Fields 12 and 13 hold the simple upper and lower case as hexadecimal code points. For
        // 0061, field 12 is 0041 and field 13 is empty, so only upper gets an entry.
        if (!field[12].empty())
            m.upper[cp] = std::stoul(field[12], nullptr, 16);
        if (!field[13].empty())
            m.lower[cp] = std::stoul(field[13], nullptr, 16);
    }
    return m;
}

} // namespace

TEST(UCCaseTables, EveryUnitOfTheMappedPagesMatchesTheDatabase)
{
    const Mappings m = readUnicodeData();
    // A missing file only records a failure in readUnicodeData and yields empty maps; this stops
    // the test before it compares units with themselves.
    ASSERT_GT(m.upper.size(), 1000u);
    const unsigned pages[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x1E, 0x1F, 0x21, 0x24, 0xFF};
    unsigned mapped = 0;
    for (unsigned page = 0; page < 256; ++page) {
        const bool carried = std::find(std::begin(pages), std::end(pages), page) != std::end(pages);
        // Both checks must be ASSERTs: the loop below indexes the two tables of a carried page,
        // and a null pointer there would crash.
        ASSERT_EQ(carried, upper_case_map_ptr[page] != nullptr) << page;
        ASSERT_EQ(carried, lower_case_map_ptr[page] != nullptr) << page;
        if (!carried)
            continue;
        for (unsigned lo = 0; lo < 256; ++lo) {
            const unsigned cp = page << 8 | lo;
            auto u = m.upper.find(cp), l = m.lower.find(cp);
            EXPECT_EQ(u == m.upper.end() ? cp : u->second, upper_case_map_ptr[page][lo]) << std::hex << cp;
            EXPECT_EQ(l == m.lower.end() ? cp : l->second, lower_case_map_ptr[page][lo]) << std::hex << cp;
            // Counts the units that change in upper case; the total checked at the end rules out
            // tables that merely map units to themselves.
            mapped += upper_case_map_ptr[page][lo] != cp;
        }
    }
    EXPECT_GT(mapped, 500u);
}

TEST(UCCaseTables, KnownSimpleMappings)
{
    const struct {
        ucs2 unit, upper, lower;
    } rows[] = {
        {0x0061, 0x0041, 0x0061},  // a
        {0x00DF, 0x00DF, 0x00DF},  // sharp s: no simple upper case
        {0x00FF, 0x0178, 0x00FF},  // y with diaeresis leaves its page
        {0x0130, 0x0130, 0x0069},  // capital I with dot above
        {0x01C5, 0x01C4, 0x01C6},  // title-case digraph
        {0x1E9E, 0x1E9E, 0x00DF},  // capital sharp s
        {0x2170, 0x2160, 0x2170},  // small roman numeral one
        {0x24D0, 0x24B6, 0x24D0},  // circled small a
        {0xFF41, 0xFF21, 0xFF41},  // fullwidth a
    };
    for (const auto& r : rows) {
        // The high byte picks the page and the low byte the entry: 0x00FF reads entry 0xFF of page
        // 0x00 and gets 0x0178, a unit of another page.
        EXPECT_EQ(r.upper, upper_case_map_ptr[r.unit >> 8][r.unit & 0xFF]) << std::hex << r.unit;
        EXPECT_EQ(r.lower, lower_case_map_ptr[r.unit >> 8][r.unit & 0xFF]) << std::hex << r.unit;
    }
}
