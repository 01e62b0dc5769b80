// kub/base/numpunct on its own: the by-name facets of "C" take their
// separators from the platform's "C" and their grouping and names from the
// classic facets.
#include "kub/base/numpunct"

#include <langinfo.h>
#include <locale.h>

#include <gtest/gtest.h>

#include "kub/base/alone/alone_util.h"

namespace {

template <class CharT>
void ExpectClassic(const kub::numpunct<CharT>& byname)
{
    typedef kub::numpunct<CharT> F;
    const F& classic = kub::use_facet<F>(kub::locale::classic());
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    ASSERT_NE(locale_t(0), c);
    EXPECT_EQ(CharT(nl_langinfo_l(RADIXCHAR, c)[0]), byname.decimal_point());
    EXPECT_EQ(CharT(nl_langinfo_l(THOUSEP, c)[0]), byname.thousands_sep());
    freelocale(c);
    EXPECT_EQ(alone::Text(classic, &F::grouping), alone::Text(byname, &F::grouping));
    EXPECT_EQ(alone::Text(classic, &F::truename), alone::Text(byname, &F::truename));
    EXPECT_EQ(alone::Text(classic, &F::falsename), alone::Text(byname, &F::falsename));
}

TEST(NumpunctAlone, BynameOfCAnswersAsClassic)
{
    ExpectClassic(*alone::Make<kub::numpunct_byname<char> >("C"));
    ExpectClassic(*alone::Make<kub::numpunct_byname<wchar_t> >("C"));
}

}  // namespace
