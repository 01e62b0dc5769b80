// The base stream buffer's run copies: xsputn through overflow, xsgetn
// through uflow, and the default virtuals.
#include "kub/streambuf"

#include <gtest/gtest.h>

#include <string>

namespace {

// A put area of `area` characters that overflow drains into sink_, refusing
// once `accept` characters went through overflow.
class DrainBuf : public kub::basic_streambuf<char> {
public:
    DrainBuf(size_t area, int accept) : area_(area, '.'), accept_(accept) { setp(&area_[0], &area_[0] + area); }

    std::string all() const { return sink_ + std::string(pbase(), pptr()); }

    std::string sink_;
    int overflows_ = 0;

protected:
    // The stored characters must reach sink_ before ch, which came after them. ch goes straight to
    // sink_, so the whole area is free again afterwards. A refusal returns before anything is
    // touched and keeps the area's content.
    int_type overflow(int_type ch) override
    {
        ++overflows_;
        if (overflows_ > accept_)
            return -1;
        sink_.append(pbase(), pptr());
        setp(&area_[0], &area_[0] + area_.size());
        if (ch != -1)
            sink_ += char(ch);
        return ch;
    }

private:
    std::string area_;
    int accept_;
};

// With an area of 4 and one accepted call, abcd fills the area, e goes through overflow, fghi
// fills it again and j is refused, which gives 9. An area of 0 sends every character through
// overflow.
TEST(Streambuf, XsputnFillsTheAreaAndCallsOverflowPerRemainingRun)
{
    struct Row {
        size_t area;
        int accept;
        std::string in;
        long written;
        std::string out;
    };
    const Row rows[] = {
        {4, 100, "abcdefghij", 10, "abcdefghij"},
        {4, 1, "abcdefghij", 9, "abcdefghi"},
        {4, 0, "abcdefghij", 4, "abcd"},
        {0, 100, "abc", 3, "abc"},
        {4, 100, "", 0, ""},
    };
    for (const Row& r : rows) {
        DrainBuf b(r.area, r.accept);
        EXPECT_EQ(b.sputn(r.in.data(), long(r.in.size())), r.written);
        EXPECT_EQ(b.all(), r.out);
    }
    DrainBuf b(4, 100);
    // A negative count writes nothing and returns 0.
    EXPECT_EQ(b.sputn("abc", -1), 0);
    EXPECT_EQ(b.sputc('\xff'), 255) << "a character is its unsigned byte value";
}

// Hands out its text in blocks of at most three characters, so that longer reads have to cross
// several refills.
class FeedBuf : public kub::basic_streambuf<char> {
public:
    explicit FeedBuf(const std::string& s) : text_(s) {}
    int underflows_ = 0;

protected:
    int_type underflow() override
    {
        ++underflows_;
        if (pos_ >= text_.size())
            return -1;
        const size_t n = text_.size() - pos_ < 3 ? text_.size() - pos_ : 3;
        // The get area points into text_ itself, so that string must stay unchanged while the
        // buffer is read.
        setg(&text_[pos_], &text_[pos_], &text_[pos_] + n);
        pos_ += n;
        // Returns the first new character without moving past it; consuming it is left to the
        // caller. The cast keeps high bytes apart from -1.
        return static_cast<unsigned char>(*gptr());
    }

private:
    std::string text_;
    size_t pos_ = 0;
};

// The blocks are abc, def and gh. Reading 5 stops inside the second block, so the next call first
// takes the f left there and then gh, 3 in all.
TEST(Streambuf, XsgetnRefillsThroughUflow)
{
    FeedBuf b("abcdefgh");
    char out[16] = {};
    EXPECT_EQ(b.sgetn(out, 5), 5);
    EXPECT_EQ(std::string(out, 5), "abcde");
    EXPECT_EQ(b.sgetn(out, 16), 3);
    EXPECT_EQ(std::string(out, 3), "fgh");
    EXPECT_EQ(b.sgetn(out, 0), 0);
    EXPECT_EQ(b.sbumpc(), -1);

    FeedBuf c("xy");
    EXPECT_EQ(c.sbumpc(), 'x');
    EXPECT_EQ(c.sgetc(), 'y');
    // snextc() steps past the y before it looks, and so meets the end.
    EXPECT_EQ(c.snextc(), -1);
}

// FeedBuf overrides underflow alone, so these calls reach the base versions. No area has been set
// up, which is why storing or stepping back a character fails, while a sync with nothing to do
// succeeds.
TEST(Streambuf, BaseVirtualsDoNothing)
{
    FeedBuf b("");
    EXPECT_EQ(long(b.pubseekoff(0, kub::impl::_S_beg)), -1);
    EXPECT_EQ(long(b.pubseekpos(kub::streampos(0))), -1);
    EXPECT_EQ(b.pubsetbuf(nullptr, 0), &b);
    EXPECT_EQ(b.pubsync(), 0);
    EXPECT_EQ(b.in_avail(), 0);
    EXPECT_EQ(b.sputc('a'), -1);
    EXPECT_EQ(b.sungetc(), -1);
    EXPECT_EQ(b.pbase(), nullptr);
    EXPECT_EQ(b.eback(), nullptr);
    EXPECT_EQ(sizeof(kub::streampos), 12u);
}

}  // namespace
