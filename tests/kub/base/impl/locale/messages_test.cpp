// The classic message facets: no catalog opens and every look-up yields the
// caller's default text.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/counting_allocator.h"
#include "kub/base/message_facets"
#include "locale_test_util.h"

using kub::locale;

namespace {

// Checks the messages facet of the classic locale in one typed test, run for char and for wchar_t.
// Strings are written as narrow text and widened by the helpers, so both runs share the same
// literals, and results go back to std strings for comparison. The fixture carries no state and
// exists to hang the typed test on.
template <class CharT>
class ClassicMessages : public ::testing::Test {
};
typedef ::testing::Types<char, wchar_t> CharTypes;
TYPED_TEST_SUITE(ClassicMessages, CharTypes);

template <class CharT>
void Fill(kub::basic_string<CharT>& out, const char* s)
{
    out.clear();
    // Going through unsigned char keeps a byte above 127 from turning into a negative value when
    // it is widened.
    for (; *s != '\0'; ++s)
        out.push_back(CharT(static_cast<unsigned char>(*s)));
}

template <class CharT>
std::basic_string<CharT> Widened(const char* s)
{
    return std::basic_string<CharT>(s, s + strlen(s));
}

template <class CharT>
std::basic_string<CharT> Std(const kub::basic_string<CharT>& s)
{
    return std::basic_string<CharT>(s.c_str(), s.size());
}

TYPED_TEST(ClassicMessages, OpenFailsGetGivesTheDefaultCloseDoesNothing)
{
    typedef TypeParam CharT;
    const kub::messages<CharT>& m = kub::use_facet<kub::messages<CharT> >(locale::classic());
    // The facet sits at a fixed slot, 7 for char and 20 for wchar_t.
    EXPECT_EQ(kub::locale_test_access::body(locale::classic())->slot(sizeof(CharT) == 1 ? 7 : 20), &m);

    test_support::CountingAllocator counting;
    for (const char* name : {"", "catalog", "/usr/share/locale/none.cat"})
        EXPECT_EQ(-1, m.open(kub::basic_string<char>(name, counting), locale::classic())) << name;

    kub::basic_string<CharT> dfault(counting);
    Fill(dfault, "the default text, longer than the inline room");
    for (int catalog : {-1, 5, 0}) {
        kub::basic_string<CharT> astr(counting);
        Fill(astr, "held before");
        m.get(astr, catalog, 1, 1, dfault);
        EXPECT_EQ(Widened<CharT>("the default text, longer than the inline room"), Std(astr)) << catalog;
    }
    // The output and the default are the same string here, so get must not empty its target before
    // it has read the default.
    kub::basic_string<CharT> same(counting);
    Fill(same, "kept");
    m.get(same, 1, 1, 1, same);
    EXPECT_EQ(Widened<CharT>("kept"), Std(same));

    EXPECT_NO_THROW(m.close(5));
    EXPECT_NO_THROW(m.close(-1));
}

}  // namespace
