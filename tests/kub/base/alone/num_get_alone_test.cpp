// kub/base/num_get on its own: the facet over the stream-buffer iterator
// reads a number.
#include "kub/base/num_get"

#include <gtest/gtest.h>

#include "kub/base/alone/alone_stream.h"
#include "kub/base/alone/alone_util.h"

namespace {

// Reads a number from a stream buffer through num_get and checks the value, the error state and
// where reading stopped.
template <class CharT>
void ExpectRead()
{
    const auto get = alone::Make<kub::num_get<CharT, alone::InIt<CharT> > >(0, alone::Malloc());
    alone::Ios ios;
    alone::Source<CharT> source(alone::Widen<CharT>("-1234x"));
    kub::impl::IosIostate err = kub::impl::IosIostate(0);
    long value = 0;
    // The default-constructed iterator is the end of input.
    alone::InIt<CharT> rest = get->get(alone::InIt<CharT>(&source), alone::InIt<CharT>(), ios, err, value);
    EXPECT_EQ(-1234L, value);
    EXPECT_EQ(kub::impl::IosIostate(0), err);
    // The 'x' ends the number before the input ends, so no end-of-file bit is set.
    EXPECT_EQ(CharT('x'), *rest);
}

TEST(NumGetAlone, OverStreamBufferIterator)
{
    ExpectRead<char>();
    ExpectRead<wchar_t>();
}

}  // namespace
