// kub/base/collate on its own: the by-name facets of "C" order texts as
// strcmp and wcscmp do.
#include "kub/base/collate"

#include <cstring>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "kub/base/alone/alone_util.h"

namespace {

// Compares pairs of texts through the by-name collate facets of "C" and through the C library,
// first narrow, then wide. Sign reduces both answers to -1, 0 or 1, because strcmp and wcscmp
// define just the sign of their result.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CollateAlone, BynameOfCOrdersByCodeUnits)
{
    const auto narrow = alone::Make<kub::collate_byname<char> >("C", 0, alone::Malloc());
    const auto wide = alone::Make<kub::collate_byname<wchar_t> >("C", 0, alone::Malloc());
    const char* const pairs[][2] = {{"abc", "abd"}, {"abc", "abc"}, {"b", "abc"}, {"", "a"}, {"Z", "a"}, {"\xE9", "z"}};
    for (const auto& p : pairs) {
        const std::string a(p[0]), b(p[1]);
        EXPECT_EQ(Sign(std::strcmp(a.c_str(), b.c_str())),
                  Sign(narrow->compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size())))
            << a << " " << b;
        // Each char is converted by value, so where char is signed the byte 0xE9 does not become
        // 0xE9 here.
        const std::wstring wa(a.begin(), a.end()), wb(b.begin(), b.end());
        EXPECT_EQ(Sign(std::wcscmp(wa.c_str(), wb.c_str())),
                  Sign(wide->compare(wa.data(), wa.data() + wa.size(), wb.data(), wb.data() + wb.size())))
            << a << " " << b;
    }
}

}  // namespace
