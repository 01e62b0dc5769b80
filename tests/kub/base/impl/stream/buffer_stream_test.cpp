// The fixed-array output stream: cut-off, NUL, overflow failure and lent
// arrays.
#include "kub/ext/buffer_stream"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes text into fixed arrays through buffer_stream and compares what c_str() shows. An array of
// N bytes holds N - 1 characters and a NUL, whether it lies in the object or is lent by the
// caller. Text beyond that is dropped with the stream still good, unless badbit was given to the
// constructor: then the overflow throws.
TEST(BufferStream, KeepsSizeMinusOneCharactersAndANul)
{
    kub::buffer_stream<2048> bs;
    const std::string text(3000, 'z');
    bs << text.c_str();
    EXPECT_EQ(std::strlen(bs.c_str()), 2047u);
    EXPECT_EQ(bs.size(), 2047u);
    EXPECT_TRUE(bs.getStream().good());
}

TEST(BufferStream, OverflowRaisesWithBadbitInTheMask)
{
    kub::buffer_stream<2048> bs(kub::impl::_S_badbit);
    const std::string fits(2047, 'a');
    bs << fits.c_str();
    EXPECT_TRUE(bs.getStream().good());
    try {
        // The 2047 characters before filled the array exactly, so this is the first one without
        // room.
        bs << 'b';
        FAIL() << "no failure";
    } catch (const kub::ios_base::failure& e) {
        EXPECT_STREQ(e.what(), "buffer_stream::overflow");
        EXPECT_STREQ(e.file().c_str(), "kub/ext/buffer_stream");
        EXPECT_EQ(e.line(), 137);
    }
    EXPECT_EQ(bs.getStream().rdstate(), kub::impl::_S_badbit);
    EXPECT_EQ(std::string(bs.c_str()), fits);
}

TEST(BufferStream, LentArrayHoldsAtMostSizeMinusOne)
{
    std::vector<char> lent(8, '#');
    {
        kub::buffer_stream<1> bs(lent.data(), lent.size());
        bs << "abcdefghij";
        EXPECT_STREQ(bs.c_str(), "abcdefg");
        EXPECT_EQ(bs.c_str(), lent.data());
    }
    EXPECT_STREQ(lent.data(), "abcdefg");

    std::vector<char> one(1, '#');
    {
        // One byte has room for the NUL alone, so "x" is dropped.
        kub::buffer_stream<1> bs(one.data(), 1);
        bs << "x";
    }
    EXPECT_EQ(one[0], '\0') << "the destructor terminates the text";
}

TEST(BufferStream, EmptyArrayIsRefused)
{
    char c = '#';
    // Both a zero size and a null array fail in the constructor.
    EXPECT_THROW(kub::buffer_stream<1>(&c, 0), kub::ios_base::failure);
    EXPECT_THROW(kub::buffer_stream<1>(nullptr, 4), kub::ios_base::failure);
    EXPECT_EQ(c, '#');
}

TEST(BufferStream, FormattedCharAndManipulators)
{
    kub::buffer_stream<64> bs;
    EXPECT_TRUE(bs.empty());
    // The width pads 'x' to "  x" and is then reset, so "|" and 42 follow unpadded.
    bs.getStream().width(3);
    bs << 'x' << "|" << 42;
    kub::ostream& os = bs;
    os << kub::endl;
    EXPECT_STREQ(bs.c_str(), "  x|42\n");
    bs.clear();
    EXPECT_TRUE(bs.empty());
    bs << "y" << kub::flush;
    EXPECT_STREQ(bs.c_str(), "y");
}

}  // namespace
