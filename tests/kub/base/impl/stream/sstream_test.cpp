// The string buffer: growth, swap, read-back, seeking against std::stringbuf,
// lent arrays, and strings that must not be written through.
#include "kub/sstream"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/counting_allocator.h"
#include "support/failing_allocator.h"

namespace {

using kub::impl::_S_in;
using kub::impl::_S_out;
const kub::impl::IosOpenmode kInOut = kub::impl::IosOpenmode(_S_in | _S_out);

std::string std_of(const kub::string& s)
{
    return std::string(s.data(), s.size());
}

size_t putArea(const kub::streambuf& b)
{
    return size_t(b.epptr() - b.pbase());
}

TEST(Stringbuf, FirstWriteTakes512ThenDoublesKeepingTheText)
{
    test_support::CountingAllocator a;
    {
        kub::ostringstream os(a);
        EXPECT_EQ(os.rdbuf()->pbase(), nullptr);
        EXPECT_EQ(a.requests(), 0u);
        os << 'a';
        EXPECT_EQ(putArea(*os.rdbuf()), 512u);
        EXPECT_EQ(a.requests(), 1u);
        std::string expected(1, 'a');
        for (int i = 1; i < 512; ++i) {
            const char c = char('a' + i % 26);
            os.put(c);
            expected += c;
        }
        EXPECT_EQ(putArea(*os.rdbuf()), 512u);
        os.put('!');
        expected += '!';
        EXPECT_EQ(putArea(*os.rdbuf()), 1024u);
        EXPECT_EQ(a.requests(), 2u);
        EXPECT_EQ(a.live_blocks(), 1u) << "the old storage went back";
        EXPECT_EQ(std_of(os.str()), expected);
        const std::string more(1024, 'm');
        os.write(more.data(), int(more.size()));
        EXPECT_EQ(putArea(*os.rdbuf()), 2048u);
        EXPECT_EQ(std_of(os.str()), expected + more);
    }
    a.expect_all_returned();
}

TEST(Stringbuf, SwapTakesTheTextOutAndGivesTheOtherIn)
{
    test_support::CountingAllocator a;
    {
        kub::ostringstream os(a);
        os << "abc";
        kub::string s(a);
        os.stringbuf_.swap(s);
        EXPECT_EQ(std_of(s), "abc");
        EXPECT_EQ(os.rdbuf()->size(), 0u);
        os << "xy";
        kub::string t(a);
        os.stringbuf_.swap(t);
        EXPECT_EQ(std_of(t), "xy") << "writes start at the beginning of the swapped-in string";

        kub::stringstream ss(a);
        kub::string old("xyz", a);
        ss.stringbuf_.swap(old);
        ss << 'A';
        kub::string out(a);
        ss.stringbuf_.swap(out);
        EXPECT_EQ(std_of(out), "Ayz");

        const std::string long_text(300, 'q');
        kub::string big(long_text.c_str(), a);
        kub::ostringstream big_os(a);
        big_os.stringbuf_.swap(big);
        big_os << "AB";
        kub::string back(a);
        big_os.stringbuf_.swap(back);
        EXPECT_EQ(std_of(back), "AB" + long_text.substr(2));
    }
    a.expect_all_returned();
}

TEST(Stringbuf, SwapNeverWritesThroughASharedBlockOrAView)
{
    test_support::CountingAllocator a;
    {
        const std::string text(100, 's');
        kub::string sharer(text.c_str(), a);
        kub::string s(sharer, a);
        ASSERT_TRUE(s.shared());
        kub::stringstream ss(a);
        ss.stringbuf_.swap(s);
        ss << "WRITE";
        EXPECT_EQ(std_of(sharer), text) << "the sharer is untouched";
        kub::string out(a);
        ss.stringbuf_.swap(out);
        EXPECT_EQ(std_of(out), "WRITE" + text.substr(5));

        // A view of read-only memory: writing through it would fault. Views
        // live on the null allocator, so only a buffer on it takes one over.
        static const char kLiteral[] = "read-only literal text";
        kub::string view(kub::string::c_str(kLiteral));
        ASSERT_TRUE(view.rvalue());
        kub::allocator& null_alloc = kub::allocator::null_allocator();
        kub::stringstream vs(null_alloc);
        vs.stringbuf_.swap(view);
        vs << "RW";
        EXPECT_STREQ(kLiteral, "read-only literal text");
        kub::string vout(null_alloc);
        vs.stringbuf_.swap(vout);
        EXPECT_EQ(std_of(vout), "RWad-only literal text");
    }
    a.expect_all_returned();
}

TEST(Stringbuf, ReadsBackWhatWasWritten)
{
    test_support::CountingAllocator a;
    kub::stringstream ss(a);
    ss << "hello";
    kub::stringbuf* b = ss.rdbuf();
    EXPECT_EQ(b->sgetc(), 'h');
    EXPECT_EQ(b->sbumpc(), 'h');
    EXPECT_EQ(b->sgetc(), 'e');
    EXPECT_EQ(b->in_avail(), 4);
    ss << '\xff';
    char rest[5];
    EXPECT_EQ(b->sgetn(rest, 5), 5);
    EXPECT_EQ(std::string(rest, 5), "ello\xff");
    EXPECT_EQ(b->sgetc(), -1);

    kub::ostringstream os(a);
    os << "abc";
    EXPECT_EQ(os.rdbuf()->sgetc(), -1) << "no input mode";
    EXPECT_EQ(os.rdbuf()->in_avail(), -1);
}

TEST(Stringbuf, PutbackRules)
{
    test_support::CountingAllocator a;
    kub::stringstream ss(a);
    ss << "ab";
    kub::stringbuf* b = ss.rdbuf();
    EXPECT_EQ(b->sputbackc('z'), -1) << "nothing read yet";
    b->sbumpc();
    EXPECT_EQ(b->sputbackc('z'), 'z') << "a different character needs the out mode";
    EXPECT_EQ(std_of(ss.str()), "zb");

    kub::stringbuf in_only(_S_in, a);
    kub::string text("ab", a);
    in_only.swap(text);
    EXPECT_EQ(in_only.sbumpc(), 'a');
    EXPECT_EQ(in_only.sputbackc('z'), -1);
    EXPECT_EQ(in_only.sputbackc('a'), 'a');
    EXPECT_EQ(in_only.sungetc(), -1);
    EXPECT_EQ(in_only.sputc('x'), -1) << "no out mode";
}

TEST(Stringbuf, SeekPositionsAgreeWithStdStringbuf)
{
    struct Row {
        bool pos;  // seekpos instead of seekoff
        int off;
        kub::impl::IosSeekdir way;
        kub::impl::IosOpenmode which;
    };
    const std::ios_base::seekdir std_way[] = {std::ios_base::beg, std::ios_base::cur, std::ios_base::end};
    auto std_which = [](kub::impl::IosOpenmode w) {
        std::ios_base::openmode m = std::ios_base::openmode(0);
        if (w & _S_in)
            m |= std::ios_base::in;
        if (w & _S_out)
            m |= std::ios_base::out;
        return m;
    };
    const std::vector<Row> rows = {
        {false, 0, kub::impl::_S_end, _S_in},   {false, 6, kub::impl::_S_beg, _S_in},
        {false, 0, kub::impl::_S_beg, _S_in},   {false, 2, kub::impl::_S_cur, _S_in},
        {false, 1, kub::impl::_S_cur, _S_in},   {false, -1, kub::impl::_S_end, _S_out},
        {false, 0, kub::impl::_S_cur, _S_out},  {false, 3, kub::impl::_S_beg, kInOut},
        {false, 1, kub::impl::_S_cur, kInOut},  {false, -5, kub::impl::_S_end, kInOut},
        {false, -6, kub::impl::_S_end, kInOut}, {false, -1, kub::impl::_S_beg, _S_in},
        {true, 0, kub::impl::_S_beg, _S_in},    {true, 5, kub::impl::_S_beg, _S_out},
        {true, 6, kub::impl::_S_beg, _S_in},    {true, 2, kub::impl::_S_beg, kInOut},
        {true, -1, kub::impl::_S_beg, kInOut},
    };
    const kub::impl::IosOpenmode modes[] = {kInOut, _S_out, _S_in};
    test_support::CountingAllocator a;
    for (kub::impl::IosOpenmode mode : modes) {
        std::stringbuf ref("hello", std_which(mode));
        kub::stringbuf kb(mode, a);
        kub::string text("hello", a);
        kb.swap(text);
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " row " << i);
            const long expect = r.pos ? long(ref.pubseekpos(r.off, std_which(r.which)))
                                      : long(ref.pubseekoff(r.off, std_way[r.way], std_which(r.which)));
            const long got = r.pos ? long(kb.pubseekpos(kub::streampos(r.off), r.which))
                                   : long(kb.pubseekoff(r.off, r.way, r.which));
            EXPECT_EQ(got, expect);
            EXPECT_EQ(kb.sgetc(), ref.sgetc());
        }
    }
    kub::stringbuf empty(kInOut, a);
    EXPECT_EQ(long(empty.pubseekoff(0, kub::impl::_S_beg, _S_in)), 0);
    EXPECT_EQ(long(empty.pubseekoff(1, kub::impl::_S_beg, _S_in)), -1);
    EXPECT_EQ(long(empty.pubseekpos(kub::streampos(1), _S_out)), -1);
}

TEST(Stringbuf, SeekThenWriteOverwritesInPlace)
{
    test_support::CountingAllocator a;
    kub::stringstream ss(a);
    ss << "hello";
    EXPECT_EQ(long(ss.rdbuf()->pubseekpos(kub::streampos(0), _S_out)), 0);
    ss << "J";
    EXPECT_EQ(std_of(ss.str()), "Jello") << "the text ends at the higher of write position and old end";
    EXPECT_EQ(long(ss.rdbuf()->pubseekoff(0, kub::impl::_S_end, _S_out)), 5);
}

TEST(Stringbuf, LentArrayNeverGrowsAndSwapStaysInsideIt)
{
    test_support::CountingAllocator a;
    {
        std::vector<char> lent(4, '.');
        kub::stringbuf b(kInOut, a);
        b.pubsetbuf(lent.data(), 4);
        EXPECT_EQ(b.sputn("abcd", 4), 4);
        EXPECT_EQ(b.sputc('e'), -1);
        EXPECT_EQ(std::string(lent.data(), 4), "abcd");
        kub::string out(a);
        b.swap(out);
        EXPECT_EQ(std_of(out), "abcd");
        EXPECT_EQ(std::string(lent.data(), 4), "abcd");

        std::vector<char> part(8, '.');
        kub::stringbuf p(_S_out, a);
        p.pubsetbuf(part.data(), 8);
        p.sputn("ab", 2);
        kub::string pout(a);
        p.swap(pout);
        EXPECT_EQ(std_of(pout), "ab......") << "the lent characters, and nothing beyond them";

        kub::stringbuf same(kInOut, a);
        EXPECT_EQ(same.pubsetbuf(nullptr, 4), &same);
        EXPECT_EQ(same.pubsetbuf(lent.data(), -1), &same);
        EXPECT_EQ(same.pbase(), nullptr);
    }
    a.expect_all_returned();
}

TEST(Stringbuf, FailedGrowthLeavesTextAndAreas)
{
    test_support::FailingAllocator fa(2);
    {
        kub::ostringstream os(fa);
        const std::string first(512, 'f');
        os.write(first.data(), int(first.size()));
        EXPECT_TRUE(os.good());
        os << 'x';
        EXPECT_EQ(os.rdstate(), kub::impl::_S_badbit) << "bad_alloc caught by the stream";
        EXPECT_EQ(putArea(*os.rdbuf()), 512u);
        EXPECT_EQ(std_of(os.str()), first);
    }
    fa.expect_all_returned();
}

TEST(Stringbuf, CopyTakesTextModeAndPositionsOntoItsAllocator)
{
    test_support::CountingAllocator a;
    test_support::CountingAllocator b;
    {
        kub::stringbuf src(kInOut, a);
        const std::string text(600, 't');
        src.sputn(text.data(), 600);
        src.sbumpc();
        src.sbumpc();
        const size_t a_blocks = a.live_blocks();
        kub::stringbuf copy(src, b);
        EXPECT_EQ(a_blocks, a.live_blocks()) << "nothing more from the source's allocator";
        EXPECT_EQ(1u, b.live_blocks());
        EXPECT_EQ(&b, &copy.get_allocator());
        EXPECT_EQ(600u, copy.size());
        EXPECT_EQ(598, copy.in_avail()) << "the read position came along";
        copy.sputc('!');
        EXPECT_EQ(std_of(copy.str()), text + "!") << "the write position came along";
        EXPECT_EQ(std_of(src.str()), text) << "the source is untouched";

        kub::stringbuf in_only("xyz", 3, _S_in, a);
        in_only.sbumpc();
        kub::stringbuf in_copy(in_only, b);
        EXPECT_EQ('y', in_copy.sgetc());
        EXPECT_EQ(-1, in_copy.sputc('q')) << "the mode came along";
    }
    a.expect_all_returned();
    b.expect_all_returned();
}

TEST(Stringbuf, CStrTerminatesTheWrittenTextInPlace)
{
    test_support::CountingAllocator a;
    {
        kub::stringbuf fresh(kInOut, a);
        EXPECT_STREQ("", fresh.c_str());

        kub::stringbuf b(kInOut, a);
        b.sputn("abcdef", 6);
        b.pubseekoff(2, kub::impl::_S_beg, _S_out);
        b.sputc('X');
        EXPECT_STREQ("abXdef", b.c_str()) << "the text runs to the furthest write";
        EXPECT_EQ(b.pbase(), b.c_str());

        kub::stringbuf full(kInOut, a);
        const std::string text(512, 'f');
        full.sputn(text.data(), 512);
        EXPECT_EQ(full.pptr(), full.epptr());
        EXPECT_EQ(text, full.c_str()) << "the string keeps room for a NUL behind its capacity";

        std::vector<char> lent(4, '.');
        kub::stringbuf onto(kInOut, a);
        onto.pubsetbuf(lent.data(), 4);
        onto.sputn("ab", 2);
        EXPECT_EQ(nullptr, onto.c_str()) << "the lent characters fill the array";
        std::vector<char> roomy(8, '.');
        kub::stringbuf spare(_S_out, a);
        spare.pubsetbuf(roomy.data(), 8);
        spare.pubseekoff(0, kub::impl::_S_beg, _S_out);
        spare.sputn("ab", 2);
        EXPECT_EQ(nullptr, spare.c_str()) << "the text of a lent array is all of the array";
    }
    a.expect_all_returned();
}

TEST(Stringbuf, ClearStartsOverInTheSameStorage)
{
    test_support::CountingAllocator a;
    {
        kub::stringbuf b(kInOut, a);
        b.sputn("abc", 3);
        const std::string text(600, 'g');
        b.sputn(text.data(), 600);
        const size_t requests = a.requests();
        b.clear();
        EXPECT_EQ(0u, b.size());
        EXPECT_EQ(-1, b.sgetc()) << "nothing left to read";
        b.sputn("xy", 2);
        EXPECT_EQ(std_of(b.str()), "xy");
        EXPECT_EQ('x', b.sgetc());
        EXPECT_EQ(requests, a.requests()) << "the kept block took the text";
    }
    a.expect_all_returned();
}

}  // namespace
