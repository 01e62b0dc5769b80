// The classic locale is built before main: its ctype<char> captured the C
// library's "C" table then. This program switches the C library to Latin-1
// (where byte 0xE9 is a letter) before anything in it asks for a locale, so
// a classic body built on first use would classify 0xE9 as a letter.
#include <ctype.h>
#include <locale.h>

#include <gtest/gtest.h>

#include "kernel/flat/test_locales.h"
#include "kub/base/ctype"

namespace {

bool g_latin1 = false;

TEST(ClassicStartup, CtypeTableWasCapturedBeforeMain)
{
    if (!g_latin1)
        MISSING_TOOL("localedef");
    ASSERT_TRUE(isalpha(0xE9)) << "the C library reads Latin-1 now";

    const kub::ctype<char>& classic = kub::use_facet<kub::ctype<char> >(kub::locale::classic());
    EXPECT_FALSE(classic.is(kub::ctype_base::alpha, '\xE9'));
    EXPECT_FALSE(classic.is(kub::ctype_base::print, '\xE9'));
    EXPECT_STREQ("C", kub::locale::classic().name().c_str());

    // A facet built now captures the current table: the test tells the two apart.
    const kub::ctype<char> now(0);
    EXPECT_TRUE(now.is(kub::ctype_base::alpha, '\xE9'));

    // Case mapping and the wide facet read the tables current at the call.
    EXPECT_EQ('\xC9', classic.toupper('\xE9'));
    const kub::ctype<wchar_t>& wide = kub::use_facet<kub::ctype<wchar_t> >(kub::locale::classic());
    EXPECT_TRUE(wide.is(kub::ctype_base::alpha, wchar_t(0xE9)));
    EXPECT_EQ(wchar_t(0xC9), wide.toupper(wchar_t(0xE9)));
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (locale_t loc = testLocale("fr_FR", "ISO-8859-1", "fr_FR.ISO-8859-1")) {
        freelocale(loc);
        g_latin1 = setlocale(LC_ALL, "fr_FR.ISO-8859-1") != nullptr;
    }
    return RUN_ALL_TESTS();
}
