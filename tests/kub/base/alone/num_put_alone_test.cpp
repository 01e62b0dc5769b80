// kub/base/num_put on its own: the facet over the stream-buffer iterator
// writes a number.
#include "kub/base/num_put"

#include <gtest/gtest.h>

#include "kub/base/alone/alone_stream.h"
#include "kub/base/alone/alone_util.h"

namespace {

template <class CharT>
void ExpectWritten()
{
    const auto put = alone::Make<kub::num_put<CharT, alone::OutIt<CharT> > >(0, alone::Malloc());
    alone::Ios ios;
    alone::Sink<CharT> sink;
    put->put(alone::OutIt<CharT>(&sink), ios, CharT(' '), -1234L);
    EXPECT_EQ(alone::Widen<CharT>("-1234"), sink.text);
}

TEST(NumPutAlone, OverStreamBufferIterator)
{
    ExpectWritten<char>();
    ExpectWritten<wchar_t>();
}

}  // namespace
