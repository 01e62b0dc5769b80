// The string buffer: growth, swap, read-back, seeking against std::stringbuf,
// lent arrays, strings that must not be written through, the text of an
// input-only buffer and the streams' c_str against the standard's streams.
#include "kub/sstream"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "support/counting_allocator.h"
#include "support/failing_allocator.h"

namespace {

using kub::impl::_S_in;
using kub::impl::_S_out;
// The conversion is needed because or-ing the two flags need not give the mode type back, and the
// constructors and seek calls below take an IosOpenmode.
const kub::impl::IosOpenmode kInOut = kub::impl::IosOpenmode(_S_in | _S_out);

// Copies by length instead of up to the first NUL, so a comparison also notices a wrong size or a
// stray NUL inside the text.
std::string std_of(const kub::string& s)
{
    return std::string(s.data(), s.size());
}

// Gives the capacity of the put area, not the length of the text: after one character it is
// already 512. With no storage both pointers are null and the result is 0.
size_t putArea(const kub::streambuf& b)
{
    return size_t(b.epptr() - b.pbase());
}

// Growth is checked from two sides, the size of the put area and the number of allocator requests,
// so a growth that takes extra blocks or keeps the old one shows up.
TEST(Stringbuf, FirstWriteTakes512ThenDoublesKeepingTheText)
{
    test_support::CountingAllocator a;
    {
        kub::ostringstream os(a);
        // Construction takes no storage; the first character written causes the first request.
        EXPECT_EQ(os.rdbuf()->pbase(), nullptr);
        EXPECT_EQ(a.requests(), 0u);
        os << 'a';
        EXPECT_EQ(putArea(*os.rdbuf()), 512u);
        EXPECT_EQ(a.requests(), 1u);
        std::string expected(1, 'a');
        // Starts at 1 because 'a' is already in: 1 + 511 characters fill the 512 exactly, and the
        // area must not have grown yet. The changing letters would reveal text that was shifted or
        // cut when it moved to a larger block.
        for (int i = 1; i < 512; ++i) {
            const char c = char('a' + i % 26);
            os.put(c);
            expected += c;
        }
        EXPECT_EQ(putArea(*os.rdbuf()), 512u);
        // Character 513 is the first that does not fit, so it must trigger exactly one more
        // request and a doubling to 1024.
        os.put('!');
        expected += '!';
        EXPECT_EQ(putArea(*os.rdbuf()), 1024u);
        EXPECT_EQ(a.requests(), 2u);
        EXPECT_EQ(a.live_blocks(), 1u) << "the old storage went back";
        EXPECT_EQ(std_of(os.str()), expected);
        // 513 + 1024 = 1537 characters do not fit in 1024 but do in 2048, so one block write has
        // to cross the boundary and still keep what came before.
        const std::string more(1024, 'm');
        os.write(more.data(), int(more.size()));
        EXPECT_EQ(putArea(*os.rdbuf()), 2048u);
        EXPECT_EQ(std_of(os.str()), expected + more);
    }
    // Stands outside the inner block so that the stream and the strings are destroyed first;
    // inside it their blocks would still be out.
    a.expect_all_returned();
}

TEST(Stringbuf, SwapTakesTheTextOutAndGivesTheOtherIn)
{
    test_support::CountingAllocator a;
    {
        kub::ostringstream os(a);
        os << "abc";
        // The string is on the stream's own allocator, as is each string swapped with a buffer in
        // these tests, since storage that changes hands must go back to where it came from.
        kub::string s(a);
        os.stringbuf_.swap(s);
        EXPECT_EQ(std_of(s), "abc");
        EXPECT_EQ(os.rdbuf()->size(), 0u);
        // The buffer now holds the empty string it got in exchange, so the next text must be "xy"
        // alone, with nothing of "abc" in front or behind.
        os << "xy";
        kub::string t(a);
        os.stringbuf_.swap(t);
        EXPECT_EQ(std_of(t), "xy") << "writes start at the beginning of the swapped-in string";

        kub::stringstream ss(a);
        // A non-empty string swapped in counts as text at once: 'A' replaces the 'x' at position
        // 0, and "yz" stays although the write position is only 1.
        kub::string old("xyz", a);
        ss.stringbuf_.swap(old);
        ss << 'A';
        kub::string out(a);
        ss.stringbuf_.swap(out);
        EXPECT_EQ(std_of(out), "Ayz");

        // The same with a longer text that is still below the 512 of a first put area: two
        // characters are replaced and the other 298 must survive.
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
        // Copying on the same allocator shares the block. The assertion after it guards the
        // premise: with two separate blocks the check on the sharer would pass without proving
        // anything.
        kub::string s(sharer, a);
        ASSERT_TRUE(s.shared());
        kub::stringstream ss(a);
        ss.stringbuf_.swap(s);
        ss << "WRITE";
        EXPECT_EQ(std_of(sharer), text) << "the sharer is untouched";
        kub::string out(a);
        ss.stringbuf_.swap(out);
        // The first write had to move the text to a block of its own, and that move must carry
        // over the 95 characters that were not overwritten.
        EXPECT_EQ(std_of(out), "WRITE" + text.substr(5));

        // A view of read-only memory: writing through it would fault. Views
        // live on the null allocator, so only a buffer on it takes one over.
        static const char kLiteral[] = "read-only literal text";
        kub::string view(kub::string::c_str(kLiteral));
        ASSERT_TRUE(view.rvalue());
        // The buffer and the string that takes the result out are both on this allocator too, to
        // match the view.
        kub::allocator& null_alloc = kub::allocator::null_allocator();
        kub::stringstream vs(null_alloc);
        vs.stringbuf_.swap(view);
        vs << "RW";
        EXPECT_STREQ(kLiteral, "read-only literal text");
        kub::string vout(null_alloc);
        vs.stringbuf_.swap(vout);
        // "RW" replaces the "re" of "read-only", so the buffer wrote into its own copy with the
        // rest of the literal behind it.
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
    // sgetc looks without moving and sbumpc reads and moves on, so 'h' appears twice before 'e'.
    // The read side must see characters written after the stream was made, with no seek or flush
    // in between.
    EXPECT_EQ(b->sgetc(), 'h');
    EXPECT_EQ(b->sbumpc(), 'h');
    EXPECT_EQ(b->sgetc(), 'e');
    EXPECT_EQ(b->in_avail(), 4);
    // As a signed char this byte is -1, the value that marks the end. Reading it must not be
    // mistaken for the end: the four characters left of "hello" plus this one make the five
    // expected below.
    ss << '\xff';
    char rest[5];
    EXPECT_EQ(b->sgetn(rest, 5), 5);
    EXPECT_EQ(std::string(rest, 5), "ello\xff");
    EXPECT_EQ(b->sgetc(), -1);

    kub::ostringstream os(a);
    os << "abc";
    EXPECT_EQ(os.rdbuf()->sgetc(), -1) << "no input mode";
    // Without the input mode the answer is -1, not 0, although three characters of text are
    // present.
    EXPECT_EQ(os.rdbuf()->in_avail(), -1);
}

TEST(Stringbuf, PutbackRules)
{
    test_support::CountingAllocator a;
    kub::stringstream ss(a);
    ss << "ab";
    kub::stringbuf* b = ss.rdbuf();
    EXPECT_EQ(b->sputbackc('z'), -1) << "nothing read yet";
    // Reading 'a' gives the buffer a position to step back to; the putback then stores 'z' over
    // it, which is why the text becomes "zb".
    b->sbumpc();
    EXPECT_EQ(b->sputbackc('z'), 'z') << "a different character needs the out mode";
    EXPECT_EQ(std_of(ss.str()), "zb");

    kub::stringbuf in_only(_S_in, a);
    kub::string text("ab", a);
    in_only.swap(text);
    EXPECT_EQ(in_only.sbumpc(), 'a');
    // Without the out mode the text may not change, so a different character is refused. The
    // refusal must also leave the read position alone, or putting back 'a' next would fail.
    EXPECT_EQ(in_only.sputbackc('z'), -1);
    EXPECT_EQ(in_only.sputbackc('a'), 'a');
    // The putback of 'a' moved the read position to the start again, so there is nothing left to
    // step back over.
    EXPECT_EQ(in_only.sungetc(), -1);
    EXPECT_EQ(in_only.sputc('x'), -1) << "no out mode";
}

// Runs the same list of seeks on both libraries' buffers, one list per open mode, and compares the
// result and the next readable character after each seek.
TEST(Stringbuf, SeekPositionsAgreeWithStdStringbuf)
{
    struct Row {
        bool pos;  // seekpos instead of seekoff
        int off;
        // Read only when pos is false; a seekpos row counts from the start.
        kub::impl::IosSeekdir way;
        // The side the seek acts on, independent of the mode the buffer was opened with, so the
        // list also asks for sides a buffer lacks.
        kub::impl::IosOpenmode which;
    };
    // Indexed with the row's way value, so the order here must follow the numeric values of
    // _S_beg, _S_cur and _S_end.
    const std::ios_base::seekdir std_way[] = {std::ios_base::beg, std::ios_base::cur, std::ios_base::end};
    // Translates flag by flag, so the two mode types need not share their numeric values here.
    auto std_which = [](kub::impl::IosOpenmode w) {
        std::ios_base::openmode m = std::ios_base::openmode(0);
        if (w & _S_in)
            m |= std::ios_base::in;
        if (w & _S_out)
            m |= std::ios_base::out;
        return m;
    };
    // The order matters, because positions carry over from row to row. With both modes open, rows
    // 2 to 4 read from 0, then 2, then 3, and the failing offset 6 of row 1 must leave the
    // position at 5. A relative seek on both sides at once fails even with offset 1, since the two
    // positions may differ.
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
        // The swap puts the text in with both positions at 0, the same start the standard's
        // constructor gives without the ate flag.
        kb.swap(text);
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " row " << i);
            // Converting to long turns a failed seek into a plain -1, so both libraries' position
            // types compare as numbers.
            const long expect = r.pos ? long(ref.pubseekpos(r.off, std_which(r.which)))
                                      : long(ref.pubseekoff(r.off, std_way[r.way], std_which(r.which)));
            const long got = r.pos ? long(kb.pubseekpos(kub::streampos(r.off), r.which))
                                   : long(kb.pubseekoff(r.off, r.way, r.which));
            EXPECT_EQ(got, expect);
            // The returned offset says nothing about the read side after an output seek, nor
            // whether a failed seek moved anything; the next character does.
            EXPECT_EQ(kb.sgetc(), ref.sgetc());
        }
    }
    // A buffer that was never written has no storage, so 0 is its one valid position and even 1 is
    // out of range.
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
    // After "J" the write position is 1 but the text still ends at 5, so the end must not be taken
    // from the write position.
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
        // The array is full. Where an own string would grow, a lent array refuses the character
        // and stays as it is.
        EXPECT_EQ(b.sputc('e'), -1);
        EXPECT_EQ(std::string(lent.data(), 4), "abcd");
        kub::string out(a);
        // The text goes out as a copy, because the array belongs to the caller; the array must
        // still read "abcd" afterwards.
        b.swap(out);
        EXPECT_EQ(std_of(out), "abcd");
        EXPECT_EQ(std::string(lent.data(), 4), "abcd");

        // Two of eight characters are written, yet all eight count as text: what the caller had in
        // the array is content, not free space.
        std::vector<char> part(8, '.');
        kub::stringbuf p(_S_out, a);
        p.pubsetbuf(part.data(), 8);
        p.sputn("ab", 2);
        kub::string pout(a);
        p.swap(pout);
        EXPECT_EQ(std_of(pout), "ab......") << "the lent characters, and nothing beyond them";

        kub::stringbuf same(kInOut, a);
        // A null array or a negative length is ignored: the call returns the buffer as usual, and
        // the buffer still has no put area.
        EXPECT_EQ(same.pubsetbuf(nullptr, 4), &same);
        EXPECT_EQ(same.pubsetbuf(lent.data(), -1), &same);
        EXPECT_EQ(same.pbase(), nullptr);
    }
    a.expect_all_returned();
}

TEST(Stringbuf, FailedGrowthLeavesTextAndAreas)
{
    // The first request, for 512 characters, succeeds; the growth that 'x' asks for is the second
    // and fails.
    test_support::FailingAllocator fa(2);
    {
        kub::ostringstream os(fa);
        // Fills the put area to the last character, so the next one cannot be stored without
        // growing.
        const std::string first(512, 'f');
        os.write(first.data(), int(first.size()));
        EXPECT_TRUE(os.good());
        os << 'x';
        // Compares the whole state, so no other flag may be set along with badbit.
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
        // 600 characters are more than a first put area, so the source has already grown when it
        // is copied.
        const std::string text(600, 't');
        src.sputn(text.data(), 600);
        src.sbumpc();
        src.sbumpc();
        // Counted before the copy is made, so any block the copy took from the source's allocator
        // would show as a difference.
        const size_t a_blocks = a.live_blocks();
        kub::stringbuf copy(src, b);
        EXPECT_EQ(a_blocks, a.live_blocks()) << "nothing more from the source's allocator";
        EXPECT_EQ(1u, b.live_blocks());
        EXPECT_EQ(&b, &copy.get_allocator());
        EXPECT_EQ(600u, copy.size());
        EXPECT_EQ(598, copy.in_avail()) << "the read position came along";
        // Lands at index 600, behind the text; a copy that began writing at 0 would replace the
        // first 't' instead.
        copy.sputc('!');
        EXPECT_EQ(std_of(copy.str()), text + "!") << "the write position came along";
        EXPECT_EQ(std_of(src.str()), text) << "the source is untouched";

        kub::stringbuf in_only("xyz", 3, _S_in, a);
        // Moves past 'x', so the copy must begin at 'y' and not at the start of the text.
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
        // With nothing written there is no storage to terminate, yet the result must be a valid
        // empty string and not null.
        kub::stringbuf fresh(kInOut, a);
        EXPECT_STREQ("", fresh.c_str());

        kub::stringbuf b(kInOut, a);
        b.sputn("abcdef", 6);
        // Writing 'X' at 2 leaves the write position at 3 while the text ends at 6. A NUL placed
        // at the write position would cut the text to "abX".
        b.pubseekoff(2, kub::impl::_S_beg, _S_out);
        b.sputc('X');
        EXPECT_STREQ("abXdef", b.c_str()) << "the text runs to the furthest write";
        // The pointer is the buffer's own storage, not a copy.
        EXPECT_EQ(b.pbase(), b.c_str());

        kub::stringbuf full(kInOut, a);
        const std::string text(512, 'f');
        full.sputn(text.data(), 512);
        // Confirms that the put area has no free place, so the NUL has to go just behind it at
        // index 512.
        EXPECT_EQ(full.pptr(), full.epptr());
        EXPECT_EQ(text, full.c_str()) << "the string keeps room for a NUL behind its capacity";
    }
    a.expect_all_returned();
}

// The text of a lent array is all of the array, which leaves no room for a
// NUL: c_str gives a terminated copy, writes no byte outside the array, and
// the buffer still never grows.
TEST(Stringbuf, CStrOfALentArrayIsItsWholeTextTerminated)
{
    const kub::impl::IosOpenmode in = _S_in;
    const kub::impl::IosOpenmode out = _S_out;
    struct Row {
        kub::impl::IosOpenmode mode;
        std::string written;  // offered to sputn
        std::string text;     // the array's text afterwards
        // Equal to text when the extra character is refused, which is the case for a full array
        // and for the input-only mode.
        std::string after_z;  // the text after one more sputc('Z')
    };
    const Row rows[] = {
        {out, "", "........", "Z......."},
        {out, "ab", "ab......", "abZ....."},
        {out, "abcdefgh", "abcdefgh", "abcdefgh"},
        {out, "abcdefghi", "abcdefgh", "abcdefgh"},
        {kInOut, "", "........", "Z......."},
        {kInOut, "ab", "ab......", "abZ....."},
        {kInOut, "abcdefgh", "abcdefgh", "abcdefgh"},
        {kInOut, "abcdefghi", "abcdefgh", "abcdefgh"},
        {in, "ab", "........", "........"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << unsigned(r.mode) << ", written '" << r.written << "'");
        test_support::CountingAllocator a;
        {
            // The ninth character is a guard: only eight are lent, so a changed '#' means a write
            // past the end.
            std::string array = "........#";
            kub::stringbuf b(r.mode, a);
            b.pubsetbuf(&array[0], 8);
            // An input-only buffer takes nothing; otherwise at most eight characters fit, so of
            // "abcdefghi" the 'i' is refused and 8 is returned.
            const size_t accepted = r.mode == in ? 0 : std::min<size_t>(r.written.size(), 8);
            EXPECT_EQ(long(accepted), long(b.sputn(r.written.data(), int(r.written.size()))));
            const char* text = b.c_str();
            ASSERT_NE(nullptr, text);
            EXPECT_EQ(r.text, text);
            EXPECT_EQ(8u, b.size());
            EXPECT_EQ(r.text + "#", array) << "nothing written outside the array";
            if (r.written.size() <= 8 && r.mode != in) {
                // Beyond the array the standard's buffer grows, and its
                // input-only text is its (empty) string: this one differs.
                std::string ref_array = "........#";
                // Passes the flag values on directly, unlike the mapping in the seek test, so this
                // relies on in and out having the same numeric values in both libraries.
                std::stringbuf ref(std::ios_base::openmode(unsigned(r.mode)));
                ref.pubsetbuf(&ref_array[0], 8);
                ref.sputn(r.written.data(), std::streamsize(r.written.size()));
                EXPECT_EQ(ref.str(), text);
            }

            // Derived from the row: "ab......" and "abZ....." differ, so 'Z' must be accepted;
            // equal texts mean it must be refused with -1.
            const bool room = r.text != r.after_z;
            EXPECT_EQ(room ? 'Z' : -1, b.sputc('Z')) << "the copy in the string does not make the buffer grow";
            // The copy handed out earlier predates the 'Z', so c_str has to bring it up to date
            // from the array.
            EXPECT_EQ(r.after_z, b.c_str());
            EXPECT_EQ(r.after_z + "#", array);
            EXPECT_EQ(r.after_z, std_of(b.str()));
            kub::string taken(a);
            b.swap(taken);
            EXPECT_EQ(r.after_z, std_of(taken));
            EXPECT_EQ(r.after_z + "#", array);
        }
        a.expect_all_returned();
    }
}

// One step on a string stream; a text given to the stream replaces its text
// (the standard's str(s), this library's swap); a lent array holds the text
// and is lent with its first pos characters.
struct Step {
    enum Kind { kWrite, kGive, kSeek, kLend } kind;
    // The characters to write, give or lend; a seek does not read it.
    std::string text;
    // For a seek the absolute write position, for a lent array the number of characters lent; the
    // other kinds ignore it.
    int pos;
};

// The arrays a stream was lent, each with a guard byte behind the lent part.
typedef std::list<std::string> LentArrays;

// One body serves both libraries, so the two streams go through the same steps. Each caller passes
// its own list of arrays, because both streams write into what they were lent.
template <class Stream>
void applyStep(Stream& s, const Step& step, LentArrays& lent)
{
    switch (step.kind) {
    case Step::kLend:
        // A std::list leaves its strings where they are when more are added, so the pointer given
        // to the buffer stays valid; a vector could move them. The added '#' also gives an empty
        // text one character to point at.
        lent.push_back(step.text + "#");
        s.rdbuf()->pubsetbuf(&lent.back()[0], step.pos);
        break;
    case Step::kWrite:
        s.write(step.text.data(), int(step.text.size()));
        break;
    case Step::kGive:
        // Decided at compile time because the standard's streams have no stringbuf_ member, so
        // that branch must not be compiled for them.
        if constexpr (std::is_base_of<std::ios_base, Stream>::value) {
            s.str(step.text);
        } else {
            // Built on the buffer's allocator for the swap. It leaves with the stream's former
            // text and releases it at the end of the branch.
            kub::string given(step.text.data(), step.text.size(), s.rdbuf()->get_allocator());
            s.stringbuf_.swap(given);
        }
        break;
    case Step::kSeek:
        s.seekp(step.pos);
        break;
    }
}

// Applies the steps to both streams and compares c_str with the standard's text before the first
// step and after each one; the caller's expected text is checked at the end, so both libraries are
// held to the table.
template <class KubStream, class StdStream>
void expectCStrFollowsTheText(const std::vector<Step>& steps, const std::string& expected)
{
    test_support::CountingAllocator a;
    {
        KubStream ks(a);
        StdStream ref;
        LentArrays lent;
        LentArrays ref_lent;
        // True while the text lies in a lent array. There c_str returns a terminated copy, so the
        // result cannot be compared with pbase.
        bool in_lent = false;
        // After every step, so that a terminator c_str wrote must not
        // disturb the steps after it.
        for (size_t i = 0; i <= steps.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "after step " << i);
            const char* text = ks.c_str();
            ASSERT_NE(nullptr, text);
            EXPECT_EQ(ref.str(), text);
            EXPECT_EQ(ks.rdbuf()->size(), std::strlen(text)) << "terminated at the end of the text";
            // A null pbase means that no storage has been taken yet, so there is no place to
            // compare with.
            if (ks.rdbuf()->pbase() != nullptr && !in_lent) {
                EXPECT_EQ(ks.rdbuf()->pbase(), text) << "in place";
            }
            if (i < steps.size()) {
                applyStep(ks, steps[i], lent);
                applyStep(ref, steps[i], ref_lent);
                // Lending sets it, and it lasts through writes and seeks until a given text puts
                // the stream back on its own string.
                in_lent = steps[i].kind == Step::kLend || (in_lent && steps[i].kind != Step::kGive);
                ASSERT_TRUE(ks.good());
            }
        }
        EXPECT_EQ(expected, ks.c_str());
        EXPECT_EQ(expected, std_of(ks.str()));
        for (const std::string& array : lent)
            EXPECT_EQ('#', array.back()) << "nothing written behind a lent array";
    }
    a.expect_all_returned();
}

TEST(StringStreams, CStrIsTheTextWrittenSoFar)
{
    // Exactly one first put area: alone it leaves no room for the NUL inside the area, and with
    // "g" after it the text has to grow after c_str has already terminated it.
    const std::string full(512, 'f');
    const std::string given(300, 'q');
    struct Row {
        std::vector<Step> steps;
        std::string text;
    };
    // The first group runs on the stream's own string, including a write past the old end: "ab",
    // back to 0, then "xyz". In the second group lending drops the earlier text: "abc", then four
    // lent dots, then 'd' gives "d...".
    const std::vector<Row> rows = {
        {{}, ""},
        {{{Step::kWrite, "abc", 0}}, "abc"},
        {{{Step::kWrite, "hello", 0}, {Step::kSeek, "", 1}, {Step::kWrite, "E", 0}}, "hEllo"},
        {{{Step::kWrite, "hello", 0}, {Step::kSeek, "", 0}}, "hello"},
        {{{Step::kWrite, "ab", 0}, {Step::kSeek, "", 0}, {Step::kWrite, "xyz", 0}}, "xyz"},
        {{{Step::kGive, "xyz", 0}}, "xyz"},
        {{{Step::kGive, "xyz", 0}, {Step::kWrite, "A", 0}}, "Ayz"},
        {{{Step::kWrite, "abc", 0}, {Step::kGive, "", 0}}, ""},
        {{{Step::kWrite, "abc", 0}, {Step::kGive, "", 0}, {Step::kWrite, "d", 0}}, "d"},
        {{{Step::kWrite, full, 0}}, full},
        {{{Step::kWrite, full, 0}, {Step::kWrite, "g", 0}}, full + "g"},
        {{{Step::kGive, given, 0}, {Step::kWrite, "AB", 0}}, "AB" + given.substr(2)},
        // Over a lent array: its whole text, partly and wholly written.
        {{{Step::kLend, "........", 8}}, "........"},
        {{{Step::kLend, "........", 8}, {Step::kWrite, "ab", 0}}, "ab......"},
        {{{Step::kLend, "........", 8}, {Step::kWrite, "abcdefgh", 0}}, "abcdefgh"},
        {{{Step::kLend, "........", 8}, {Step::kWrite, "hello", 0}, {Step::kSeek, "", 1}, {Step::kWrite, "E", 0}},
         "hEllo..."},
        {{{Step::kLend, "........", 8}, {Step::kWrite, "ab", 0}, {Step::kGive, "xyz", 0}, {Step::kWrite, "Q", 0}},
         "Qyz"},
        {{{Step::kWrite, "abc", 0}, {Step::kLend, "....", 4}, {Step::kWrite, "d", 0}}, "d..."},
        {{{Step::kLend, "", 0}}, ""},
        {{{Step::kLend, full, 512}, {Step::kWrite, "AB", 0}}, "AB" + full.substr(2)},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i);
        // Each row runs on an output-only stream and on one that can also read, since both must
        // give the same text.
        expectCStrFollowsTheText<kub::ostringstream, std::ostringstream>(rows[i].steps, rows[i].text);
        expectCStrFollowsTheText<kub::stringstream, std::stringstream>(rows[i].steps, rows[i].text);
    }
}

TEST(Stringbuf, InputOnlyTextIsTheGetAreaAndACopyReadsOn)
{
    struct Row {
        bool lent;  // over an array lent with setbuf, else over its own string
        // Of the five characters of "hello": none, some or all, so the copy is also taken with the
        // read position at the very end.
        int reads;
    };
    const Row rows[] = {{true, 0}, {true, 2}, {true, 5}, {false, 0}, {false, 2}, {false, 5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << (r.lent ? "lent" : "own") << ", " << r.reads << " read");
        test_support::CountingAllocator a;
        test_support::CountingAllocator b;
        {
            std::vector<char> array = {'h', 'e', 'l', 'l', 'o', '#'};
            kub::string own("hello", a);
            kub::stringbuf buf(_S_in, a);
            if (r.lent)
                buf.pubsetbuf(array.data(), 5);
            else
                buf.swap(own);
            std::stringbuf ref("hello", std::ios_base::in);
            for (int i = 0; i < r.reads; ++i)
                EXPECT_EQ(ref.sbumpc(), buf.sbumpc());

            EXPECT_EQ(5u, buf.size());
            EXPECT_EQ(ref.str(), std_of(buf.str()));
            EXPECT_EQ(ref.in_avail(), buf.in_avail());
            EXPECT_EQ(ref.str(), buf.c_str());
            // The array has '#' where a NUL would go, so this shows that c_str put its terminator
            // somewhere else.
            EXPECT_EQ("hello#", std::string(array.data(), 6)) << "the lent array is not written";

            // The copy is on another allocator and owns its text, even when the source reads from
            // a lent array.
            kub::stringbuf copy(buf, b);
            EXPECT_EQ(5u, copy.size());
            EXPECT_EQ(ref.str(), std_of(copy.str()));
            EXPECT_EQ(ref.str(), copy.c_str()) << "the copy is in its own string";
            EXPECT_EQ(ref.in_avail(), copy.in_avail());
            // The three pointers must keep this order after being moved to the new storage;
            // in_avail is the distance between the last two.
            EXPECT_LE(copy.eback(), copy.gptr());
            EXPECT_LE(copy.gptr(), copy.egptr());
            EXPECT_EQ(ref.sgetc(), copy.sgetc());

            std::istream ref_is(&ref);
            kub::istream is(&copy, kub::impl::_S_goodbit);
            char ref_got[8];
            char got[8];
            // readsome takes what in_avail reports and does not run into the end: after 2 reads it
            // gets 3 characters, after 5 it gets 0, and the states must still match.
            const std::streamsize ref_n = ref_is.readsome(ref_got, 8);
            EXPECT_EQ(ref_n, is.readsome(got, 8));
            EXPECT_EQ(std::string(ref_got, size_t(ref_n)), std::string(got, size_t(is.gcount())));
            EXPECT_EQ(unsigned(ref_is.rdstate()), unsigned(is.rdstate()));
            // Both buffers now stand at the end, so each steps back onto the final 'o'.
            EXPECT_EQ(ref.sungetc(), copy.sungetc());

            // Reading through the copy must not move the original's position.
            EXPECT_EQ(5 - r.reads, buf.in_avail()) << "the original reads where it stood";
            kub::string out(a);
            buf.swap(out);
            EXPECT_EQ("hello", std_of(out)) << "swap hands the text over";
            EXPECT_EQ(0u, buf.size());
            EXPECT_EQ(-1, buf.sgetc());
        }
        a.expect_all_returned();
        b.expect_all_returned();
    }
}

TEST(Stringbuf, ClearStartsOverInTheSameStorage)
{
    test_support::CountingAllocator a;
    {
        kub::stringbuf b(kInOut, a);
        b.sputn("abc", 3);
        const std::string text(600, 'g');
        // 3 + 600 characters exceed the first 512, so the buffer owns a larger block before clear
        // is called.
        b.sputn(text.data(), 600);
        const size_t requests = a.requests();
        b.clear();
        EXPECT_EQ(0u, b.size());
        EXPECT_EQ(-1, b.sgetc()) << "nothing left to read";
        b.sputn("xy", 2);
        EXPECT_EQ(std_of(b.str()), "xy");
        // The read position has to start over as well; kept from before, it would miss the new
        // text.
        EXPECT_EQ('x', b.sgetc());
        // The count was taken before clear, so it covers clear, the new write and the str call:
        // none of them may ask the allocator for more.
        EXPECT_EQ(requests, a.requests()) << "the kept block took the text";
    }
    a.expect_all_returned();
}

}  // namespace
