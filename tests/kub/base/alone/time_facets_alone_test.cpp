// kub/base/time_facets on its own: the by-name facets of "C" over their
// default stream-buffer iterators write a year and know the date order.
#include "kub/base/time_facets"

#include <gtest/gtest.h>

#include "kub/base/alone/alone_stream.h"
#include "kub/base/alone/alone_util.h"

namespace {

template <class CharT>
void ExpectYearAndOrder()
{
    const auto put = alone::Make<kub::time_put_byname<CharT> >("C", 0u, alone::Malloc());
    alone::Ios ios;
    alone::Sink<CharT> sink;
    tm t = tm();
    t.tm_year = 126;
    put->put(alone::OutIt<CharT>(&sink), ios, CharT(' '), &t, 'Y');
    EXPECT_EQ(alone::Widen<CharT>("2026"), sink.text);

    const auto get = alone::Make<kub::time_get_byname<CharT> >("C", 0u, alone::Malloc());
    EXPECT_EQ(kub::time_base::mdy, get->date_order());
}

TEST(TimeFacetsAlone, BynameOfCOverStreamBufferIterators)
{
    ExpectYearAndOrder<char>();
    ExpectYearAndOrder<wchar_t>();
}

}  // namespace
