// kub/base/moneypunct on its own: the four by-name facets of "C".
#include "kub/base/moneypunct"

#include <gtest/gtest.h>

#include <string>

#include "kub/base/alone/alone_util.h"

namespace {

// Checks that a by-name moneypunct facet of "C" gives empty texts and no fraction digits, in local
// and international form.
template <class CharT, bool Intl>
void ExpectC()
{
    typedef kub::moneypunct<CharT, Intl> F;
    const auto byname = alone::Make<kub::moneypunct_byname<CharT, Intl> >("C");
    // Text deduces one Facet type from both its arguments, and &F::curr_symbol belongs to F, so
    // the object has to be passed as an F too.
    const F& f = *byname;
    SCOPED_TRACE(Intl ? "international" : "local");
    EXPECT_EQ(std::basic_string<CharT>(), alone::Text(f, &F::curr_symbol));
    EXPECT_EQ(std::basic_string<CharT>(), alone::Text(f, &F::positive_sign));
    EXPECT_EQ(std::basic_string<CharT>(), alone::Text(f, &F::negative_sign));
    EXPECT_EQ(std::string(), alone::Text(f, &F::grouping));
    EXPECT_EQ(0, f.frac_digits());
}

TEST(MoneypunctAlone, BynameOfCHasNoSymbolSignsGroupingOrFraction)
{
    ExpectC<char, false>();
    ExpectC<char, true>();
    ExpectC<wchar_t, false>();
    ExpectC<wchar_t, true>();
}

}  // namespace
