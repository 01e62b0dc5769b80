// kub/base/ctype on its own: the by-name facets of "C" classify and map
// every byte as the classic facets do.
#include "kub/base/ctype"

#include <gtest/gtest.h>

#include "kub/base/alone/alone_util.h"

namespace {

using kub::ctype_base;

// Compares a by-name ctype facet with the classic one of the same character type, over the codes 0
// to 255. Each code is tested against nine masks and then mapped to upper and lower case.
template <class CharT>
void ExpectClassic(const kub::ctype<CharT>& byname)
{
    const kub::ctype<CharT>& classic = kub::use_facet<kub::ctype<CharT> >(kub::locale::classic());
    const ctype_base::mask masks[] = {ctype_base::space, ctype_base::print, ctype_base::cntrl,
                                      ctype_base::upper, ctype_base::lower, ctype_base::alpha,
                                      ctype_base::digit, ctype_base::punct, ctype_base::xdigit};
    for (int c = 0; c < 256; ++c) {
        // Where char is signed, codes from 128 up turn negative, so the narrow run also covers
        // negative characters.
        const CharT ch = CharT(c);
        for (ctype_base::mask m : masks)
            EXPECT_EQ(classic.is(m, ch), byname.is(m, ch)) << "byte " << c << " mask " << int(m);
        // Codes without a case partner are compared as well.
        EXPECT_EQ(classic.toupper(ch), byname.toupper(ch)) << "byte " << c;
        EXPECT_EQ(classic.tolower(ch), byname.tolower(ch)) << "byte " << c;
    }
}

TEST(CtypeAlone, BynameOfCAnswersAsClassic)
{
    ExpectClassic(*alone::Make<kub::ctype_byname<char> >("C"));
    ExpectClassic(*alone::Make<kub::ctype_byname<wchar_t> >("C"));
}

}  // namespace
