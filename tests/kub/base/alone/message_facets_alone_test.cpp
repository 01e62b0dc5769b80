// kub/base/message_facets on its own: the by-name facets of "C" refuse a
// catalog that does not exist and answer the default text for no catalog.
#include "kub/base/message_facets"

#include <gtest/gtest.h>

#include <string>

#include "kub/base/alone/alone_util.h"

namespace {

template <class CharT>
void ExpectNoCatalog()
{
    const auto byname = alone::Make<kub::messages_byname<CharT> >("C", 0, alone::Malloc());
    const kub::basic_string<char> path("/nonexistent/kub_alone.cat", alone::Malloc());
    EXPECT_EQ(-1, byname->open(path, kub::locale::classic()));
    const CharT text[] = {CharT('d'), CharT('f'), CharT('l'), CharT('t')};
    const kub::basic_string<CharT> dfault(text, 4, alone::Malloc());
    kub::basic_string<CharT> out(alone::Malloc());
    byname->get(out, -1, 1, 1, dfault);
    EXPECT_EQ(std::basic_string<CharT>(text, 4), alone::Std(out));
}

TEST(MessageFacetsAlone, BynameOfCWithoutCatalog)
{
    ExpectNoCatalog<char>();
    ExpectNoCatalog<wchar_t>();
}

}  // namespace
