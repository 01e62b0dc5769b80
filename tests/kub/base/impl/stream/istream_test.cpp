// Block reads with gcount and state, the sentry, and the input iterators.
#include "kub/istream"

#include <gtest/gtest.h>
#include <functional>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "kub/sstream"
#include "support/counting_allocator.h"
#include "support/planned_buffers.h"

namespace {

using kub::impl::_S_badbit;
using kub::impl::_S_eofbit;
using kub::impl::_S_failbit;
using kub::impl::_S_goodbit;

// A get area over a fixed text; counts refills and may throw on the k-th.
// Over std::basic_streambuf it is the reference's buffer.
template <class CharT, class Base = kub::basic_streambuf<CharT> >
class TextBuf : public Base {
public:
    // The text is copied into the buffer, so the get-area pointers that underflow() sets into it
    // stay valid after the caller's string is gone. A throw_at of 0 means no refill throws, since
    // refills are counted from 1.
    explicit TextBuf(const std::basic_string<CharT>& text, int throw_at = 0) : text_(text), throw_at_(throw_at)
    {
    }

    // Counts each call of underflow(), also the one that throws and those that meet the end.
    // Reading "a" to its end therefore takes two.
    int underflows_ = 0;
    int syncs_ = 0;
    // Copy of the planned exception. The tests ask it afterwards whether the stream marked the
    // exception as processed, which they could not ask of a thrown object that was swallowed.
    kub::exception thrown_;

protected:
    typedef typename Base::int_type int_type;
    typedef typename Base::traits_type traits_type;

    // One character per refill, so every character is one underflow.
    int_type underflow() override
    {
        // Counted before the check, so throw_at 2 over "abc" delivers 'a' and throws when 'b' is
        // asked for.
        ++underflows_;
        if (throw_at_ != 0 && underflows_ == throw_at_) {
            kub::exception e("kub/test", 2, 1000001, "planned", nullptr);
            // Stored before the throw, because nothing after tThrow() runs.
            thrown_ = e;
            kub::tThrow(e);
        }
        if (pos_ >= text_.size())
            return traits_type::eof();
        // pos_ moves on when a character is handed out, not when the reader consumes it. Until
        // then the character stays in the get area, so a repeated sgetc() causes no second refill.
        CharT* p = &text_[pos_++];
        this->setg(p, p, p + 1);
        // Going through to_int_type keeps a char such as 0xE9 at 233. A plain conversion of a
        // signed char would give a negative value, and 0xFF would look like the end.
        return traits_type::to_int_type(*p);
    }
    int sync() override
    {
        // Counts flushes that reach this buffer through a tied output stream.
        ++syncs_;
        return 0;
    }

private:
    std::basic_string<CharT> text_;
    size_t pos_ = 0;
    int throw_at_;
};

TEST(IstreamRead, CountAndStateTable)
{
    struct Row {
        const char* name;
        kub::impl::IosIostate mask;
        kub::impl::IosIostate initial;
        // The sizes are read one after another from the same stream into an 8-byte array, so no
        // single size may exceed 8.
        std::vector<int> reads;  // of a stream holding 4 bytes
        int gcount;              // after the last read
        kub::impl::IosIostate state;
        bool throws;
    };
    // A failure raised by the mask while read() sets its bits is caught inside read(), which then
    // adds badbit. It leaves read() only if badbit is in the mask too. That is why a mask of
    // failbit alone ends with three bits and no exception, while badbit|failbit ends with the same
    // bits and a throw. In "in pieces" the count is 1, that of the last read only.
    const Row rows[] = {
        {"exact", _S_goodbit, _S_goodbit, {4}, 4, _S_goodbit, false},
        {"then short", _S_goodbit, _S_goodbit, {4, 4}, 0, _S_eofbit | _S_failbit, false},
        {"short at once", _S_goodbit, _S_goodbit, {6}, 4, _S_eofbit | _S_failbit, false},
        {"in pieces", _S_goodbit, _S_goodbit, {1, 2, 1}, 1, _S_goodbit, false},
        {"zero", _S_goodbit, _S_goodbit, {0}, 0, _S_goodbit, false},
        {"mask failbit: dumped, badbit", _S_failbit, _S_goodbit, {4, 4}, 0, _S_eofbit | _S_failbit | _S_badbit,
         false},
        {"mask eofbit: dumped, badbit", _S_eofbit, _S_goodbit, {6}, 4, _S_eofbit | _S_failbit | _S_badbit, false},
        {"mask badbit|failbit: thrown", _S_badbit | _S_failbit, _S_goodbit, {4, 4}, 0,
         _S_eofbit | _S_failbit | _S_badbit, true},
        {"already at eof", _S_goodbit, _S_eofbit, {4}, 0, _S_eofbit | _S_failbit, false},
    };
    test_support::CountingAllocator a;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        kub::stringstream ss(a);
        ss << "abcd";
        // The mask is set while the state is still good, so it cannot throw here, outside the try
        // block.
        ss.exceptions(r.mask);
        // Also outside the try block: the one row with an initial state has an empty mask, so
        // setting it does not throw.
        if (r.initial != _S_goodbit)
            ss.setstate(r.initial);
        char b[8] = {};
        bool thrown = false;
        try {
            for (int n : r.reads)
                ss.read(b, n);
        } catch (const kub::ios_base::failure& e) {
            thrown = true;
            // The text tells a failure raised by setting state bits from an exception that came
            // out of the buffer.
            EXPECT_STREQ(e.what(), "basic_ios::clear");
        }
        EXPECT_EQ(thrown, r.throws);
        // The count must be right even when read() threw or swallowed its failure: with mask
        // eofbit, asking for 6 of 4 bytes still reports 4.
        EXPECT_EQ(ss.gcount(), r.gcount);
        EXPECT_EQ(ss.rdstate(), r.state);
    }
}

TEST(IstreamRead, BufferExceptionSetsBadbit)
{
    // The second refill throws, so 'a' has already been read when the exception comes. The state
    // is badbit alone, since neither the end nor a short read was reported.
    TextBuf<char> dumped("abc", 2);
    kub::istream is(&dumped, _S_goodbit);
    char b[3];
    is.read(b, 3);
    EXPECT_EQ(is.rdstate(), _S_badbit);
    EXPECT_TRUE(dumped.thrown_.is_processed());

    TextBuf<char> thrown("abc", 2);
    kub::istream masked(&thrown, _S_goodbit);
    masked.exceptions(_S_badbit);
    // With badbit in the mask the buffer's own exception is rethrown, not an ios_base::failure,
    // and it stays unprocessed because the stream did not absorb it.
    EXPECT_THROW(masked.read(b, 3), kub::exception);
    EXPECT_EQ(masked.rdstate(), _S_badbit);
    EXPECT_FALSE(thrown.thrown_.is_processed());
}

// ignore over a buffer that, as a pipe, hands out one character per refill:
// it asks for the characters it skips and, where the input ends first, for
// the end; never for the one after its count or its delimiter (a pipe would
// wait for the next line there). Results as the standard library's.
TEST(IstreamIgnore, AsksForNoCharacterBeyondThoseItSkips)
{
    // The largest int stands for no limit: over "abc" it takes three characters and then a fourth
    // refill, which meets the end.
    const int max = std::numeric_limits<int>::max();
    struct Row {
        const char* text;
        int args;  // 0: ignore(), 1: ignore(n), 2: ignore(n, delim)
        int n;
        int delim;
        int underflows;
    };
    // With n 2 and delimiter 'b', "abc" takes two refills, as count and delimiter are reached
    // together. The byte 0xE9 is passed as the int 233 and must match the first character, hence
    // one refill. A delimiter of -1 is the end value, equal to no character, so only the count
    // stops that row.
    const Row rows[] = {
        {"ab", 0, 0, 0, 1},
        {"a", 0, 0, 0, 1},
        {"", 0, 0, 0, 1},
        {"ab", 1, 2, 0, 2},
        {"abc", 1, 2, 0, 2},
        {"a", 1, 2, 0, 2},
        {"abc", 1, 1, 0, 1},
        {"abc", 1, 0, 0, 0},
        {"abc", 1, -1, 0, 0},
        {"abc", 1, max, 0, 4},
        {"abc", 2, 5, 'b', 2},
        {"abc", 2, 2, 'b', 2},
        {"abc", 2, 1, 'b', 1},
        {"abc", 2, max, 'b', 2},
        {"abc", 2, max, 'z', 4},
        {"abc", 2, 3, 'z', 3},
        {"ab\nc", 2, max, '\n', 3},
        {"\xE9z", 2, 5, 0xE9, 1},
        {"abc", 2, 2, -1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "'" << r.text << "', form " << r.args << ", n " << r.n << ", delim "
                                          << r.delim);
        // Generic, so that the same form of the call is made on the std stream and on the kub
        // stream.
        const auto ignore = [&r](auto& is) {
            if (r.args == 0)
                is.ignore();
            else if (r.args == 1)
                is.ignore(r.n);
            else
                is.ignore(r.n, r.delim);
        };
        TextBuf<char, std::streambuf> ref_buf(r.text);
        std::istream ref(&ref_buf);
        ignore(ref);
        // Saved at once, because the get() below replaces the count.
        const std::streamsize ref_gcount = ref.gcount();
        const unsigned ref_state = unsigned(ref.rdstate());
        // ignore() may have ended at eofbit, and get() on such a stream would fail without looking
        // at the buffer.
        ref.clear();
        // The next character shows where ignore() stopped: after ignore(2) on "abc" it is 'c', and
        // after the end it is the end value.
        const int ref_next = ref.get();

        // Again with a buffer that throws where the next refill would be:
        // ignore never gets there.
        for (int throw_at : {0, r.underflows + 1}) {
            SCOPED_TRACE(::testing::Message() << "throw at refill " << throw_at);
            // For "abc" with n 1 the throwing run fails at refill 2. An ignore() that peeked past
            // its count would set badbit there and fail the state check as well as the refill
            // count.
            TextBuf<char> buf(r.text, throw_at);
            kub::istream is(&buf, _S_goodbit);
            ignore(is);
            EXPECT_EQ(r.underflows, buf.underflows_);
            EXPECT_EQ(ref_gcount, is.gcount());
            EXPECT_EQ(ref_state, unsigned(is.rdstate()));
            // In the throwing run this get() would itself ask for the planned refill, so the
            // position is compared only in the run without a throw.
            if (throw_at == 0) {
                is.clear();
                EXPECT_EQ(ref_next, is.get());
            }
        }
    }

    // The case that waits on a terminal: a number, then the rest of its line.
    TextBuf<char> line("42\nnext line", 4);
    kub::istream is(&line, _S_goodbit);
    int x = 0;
    is >> x;
    // The number ended at the '\n' without consuming it, so the character is still in the get area
    // and ignore() takes it without a refill.
    is.ignore();
    EXPECT_EQ(42, x);
    EXPECT_EQ(1, is.gcount());
    EXPECT_EQ(_S_goodbit, is.rdstate());
    EXPECT_EQ(3, line.underflows_) << "'4', '2' and the '\\n' the number ended at";
}

TEST(IstreamSentry, SkipsWhiteSpaceAndFlushesTheTie)
{
    TextBuf<char> blanks_then_x("  \t x");
    kub::istream is(&blanks_then_x, _S_goodbit);
    TextBuf<char> out_buf("");
    kub::ostream out(&out_buf, _S_goodbit);
    is.tie(&out);
    // Two things happen here: the tied stream is flushed, then blanks and the tab are skipped. The
    // 'x' that ends the skipping is only looked at, so it is still the next character below.
    EXPECT_TRUE(is.sentry(false));
    EXPECT_EQ(out_buf.syncs_, 1);
    EXPECT_EQ(is.rdbuf()->sgetc(), 'x');
    // The stream is still good, so this call flushes the tie a second time even though it skips
    // nothing. The count of 2 at the end of the test includes it.
    EXPECT_TRUE(is.sentry(true));

    TextBuf<char> only_blanks("   ");
    kub::istream blank(&only_blanks, _S_goodbit);
    // Skipping that runs into the end leaves nothing to read, so the sentry refuses and sets
    // failbit next to eofbit.
    EXPECT_FALSE(blank.sentry(false));
    EXPECT_EQ(blank.rdstate(), _S_eofbit | _S_failbit);

    TextBuf<char> empty("");
    kub::istream noskip(&empty, _S_goodbit);
    // With the flag cleared, an argument of false does not skip either, so the sentry never learns
    // that the buffer is empty.
    noskip.unsetf(kub::impl::_S_skipws);
    EXPECT_TRUE(noskip.sentry(false)) << "no skipping, nothing read";
    EXPECT_EQ(empty.underflows_, 0);

    // Without a buffer the state already has badbit, and the refusal adds failbit.
    kub::istream none(nullptr, _S_goodbit);
    EXPECT_FALSE(none.sentry(true));
    EXPECT_EQ(none.rdstate(), _S_badbit | _S_failbit);

    is.setstate(_S_eofbit);
    EXPECT_FALSE(is.sentry(true));
    EXPECT_EQ(out_buf.syncs_, 2) << "no tie flush for a stream that is not good";
}

TEST(IstreambufIterator, EndAndEqualityRules)
{
    TextBuf<char> buf("ab");
    // Both iterators work on one buffer, but each caches its own character. The
    // default-constructed one is the end.
    kub::istreambuf_iterator<char> it(&buf), other(&buf), end;
    EXPECT_FALSE(it == end);
    // Equality asks only whether both are at the end or both are not, never for the position. To
    // find out, it reads a character into each iterator, which matters for the last checks of this
    // test.
    EXPECT_TRUE(it == other) << "both not at the end";
    EXPECT_EQ(*it, 'a');
    EXPECT_EQ(*it, 'a');
    EXPECT_EQ(buf.underflows_, 1) << "the character is cached";
    ++it;
    // The copy returned by the postfix step carries the 'b', although the buffer has already moved
    // past it.
    EXPECT_EQ(*it++, 'b');
    EXPECT_TRUE(it == end) << "the comparison reads the end and drops the buffer";
    // Reading at the end gives the traits' end value cut down to a char, so it cannot be told from
    // a real 0xFF character.
    EXPECT_EQ(*it, char(0xFF));
    // Stepping an iterator that has reached the end must leave it there.
    ++it;
    EXPECT_TRUE(end == it);
    EXPECT_FALSE(other == end) << "the other iterator still holds the 'a' it cached";
    // The step discards the cached 'a', so the next comparison has to ask the buffer, which has
    // run out.
    ++other;
    EXPECT_TRUE(other == end);
}

TEST(IstreambufIterator, WideBufferUsesTheSameRules)
{
    TextBuf<wchar_t> buf(L"\u00e9z");
    kub::istreambuf_iterator<wchar_t> it(&buf), end;
    EXPECT_EQ(*it, L'\u00e9');
    ++it;
    EXPECT_EQ(*it, L'z');
    ++it;
    EXPECT_FALSE(it != end);
    // As with char, the end value is converted to the character type.
    EXPECT_EQ(*it, wchar_t(-1));
}

TEST(Iostream, SharesOneStateOverTheBuffer)
{
    test_support::CountingAllocator a;
    kub::stringstream ss(a);
    EXPECT_TRUE(ss.good());
    ss << "12";
    char b[2];
    ss.read(b, 2);
    EXPECT_EQ(std::string(b, 2), "12");
    // The first read took exactly what was there and left the state good. Only this request for
    // one more character meets the end.
    ss.read(b, 1);
    EXPECT_EQ(ss.rdstate(), _S_eofbit | _S_failbit);
    // The insertion is refused because of bits that the input side set, and its own failbit is
    // already there.
    ss << "x";
    EXPECT_EQ(ss.rdstate(), _S_eofbit | _S_failbit) << "output sees the same state";
}

// A stream whose locale gave it no ctype facet.
class NoCtypeIstream : public kub::istream {
public:
    // The pointer is cleared after the base constructor has run, since that is what sets up the
    // stream.
    explicit NoCtypeIstream(kub::streambuf* sb) : kub::istream(sb, _S_goodbit) { this->ctype_ = nullptr; }
    // Separate from the constructor, because the skipping test needs the numeric facet to read 42
    // while the ctype facet is gone.
    void drop_num_get() { this->num_get_ = nullptr; }
};

TEST(IstreamSentry, SkippingWithoutACtypeFacetRaisesNullPointer)
{
    TextBuf<char> buf(" 42");
    NoCtypeIstream is(&buf);
    // A start value that the text does not contain, so that an untouched variable can be
    // recognized.
    int v = 7;
    try {
        is >> v;
        FAIL() << "no exception";
    } catch (const kub::exception& e) {
        // The missing numeric facet in a later test reports the same number and the same line.
        EXPECT_EQ(1000021, e.error_no());
        EXPECT_STREQ("kub/ios", e.file().str_);
        EXPECT_EQ(73, e.line());
        // The test takes the exception in place of a stream, so it marks it processed itself.
        e.mark_processed();
    }
    EXPECT_EQ(_S_goodbit, is.rdstate()) << "the sentry catches nothing";
    EXPECT_EQ(7, v);
    EXPECT_EQ(' ', is.rdbuf()->sgetc()) << "nothing was consumed";

    is.unsetf(kub::impl::_S_skipws);
    // With skipping off, the leading blank would stop the number, so it is taken by hand first.
    is.get();
    is >> v;
    EXPECT_EQ(42, v) << "without skipping no facet is needed";
    // The digits run to the end of the text, and the extraction has to look past the '2' to know
    // that. It sets eofbit but no failbit, since a number was read.
    EXPECT_EQ(kub::impl::_S_eofbit, is.rdstate());
}

TEST(IstreamFailure, BufferExceptionsInEveryOperation)
{
    struct Row {
        const char* name;
        // Held as a function so that the same operation can run on both streams of a row.
        std::function<void(kub::istream&)> op;
        kub::impl::IosIostate dumped_state;  // mask empty: the exception is dumped
    };
    // The four operations that add failbit here are get(), both reads into a char array and
    // getline. They report that no character was extracted after the exception was swallowed. The
    // others leave badbit alone.
    const Row rows[] = {
        {"get()", [](kub::istream& is) { is.get(); }, _S_badbit | _S_failbit},
        {"peek()", [](kub::istream& is) { is.peek(); }, _S_badbit},
        {">> int", [](kub::istream& is) { int v = 0; is >> v; }, _S_badbit},
        {">> char", [](kub::istream& is) { char c; is >> c; }, _S_badbit},
        {">> char*", [](kub::istream& is) { char b[8]; is >> b; }, _S_badbit | _S_failbit},
        {"getline", [](kub::istream& is) { char b[8]; is.getline(b, 8); }, _S_badbit | _S_failbit},
        {"get(s, n)", [](kub::istream& is) { char b[8]; is.get(b, 8); }, _S_badbit | _S_failbit},
        {"ignore", [](kub::istream& is) { is.ignore(5); }, _S_badbit},
        {">> streambuf*",
         [](kub::istream& is) {
             test_support::CountingAllocator a;
             kub::stringbuf sink(a);
             is >> static_cast<kub::streambuf*>(&sink);
         },
         _S_badbit},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TextBuf<char> dumped("abc", 1);
        kub::istream is(&dumped, _S_goodbit);
        // With skipping on, a formatted read would meet the exception in the sentry, which catches
        // nothing, and it would escape even with an empty mask.
        is.unsetf(kub::impl::_S_skipws);
        r.op(is);
        EXPECT_EQ(r.dumped_state, is.rdstate());
        EXPECT_TRUE(dumped.thrown_.is_processed());

        TextBuf<char> thrown("abc", 1);
        kub::istream masked(&thrown, _S_goodbit);
        masked.unsetf(kub::impl::_S_skipws);
        masked.exceptions(_S_badbit);
        EXPECT_THROW(r.op(masked), kub::exception);
        // The rethrow leaves before failbit is added, so get() ends at badbit alone here but at
        // badbit|failbit when the exception is dumped.
        EXPECT_EQ(_S_badbit, masked.rdstate());
    }
}

// The stream reads "_" and then text from a source with one character per
// refill, whose end meets at_end; the target refuses or throws at its k-th
// character. The "_" is read first so that gcount() has something to keep.
TEST(IstreamMembers, CopyWhenEitherBufferFails)
{
    using namespace test_support;
    struct Row {
        const char* name;
        const char* text;
        Planned::Action at_end;  // a throw: the stream's own buffer fails
        bool null_target;
        Planned::Action target;  // kEof refuses, a throw throws, at the target_k-th character
        int target_k;
        kub::impl::IosIostate mask;
        bool reference;  // libstdc++ gives the same answer
        kub::impl::IosIostate state;
        Escaped escaped;
        const char* written;
        // The leading "_" is not included, so the check subtracts one from what the source
        // counted.
        long consumed;  // of text
    };
    const kub::impl::IosIostate both = _S_badbit | _S_failbit;
    const kub::impl::IosIostate eof_fail = _S_eofbit | _S_failbit;
    const Planned::Action none = Planned::kNone;
    // In "second character refused" the 'a' is written and the 'b' stays in the source: one
    // character consumed, state good, and nothing for the failbit mask to raise. A whole copy ends
    // at eofbit, so a mask of badbit|failbit stays quiet while a mask of eofbit throws.
    const Row rows[] = {
        {"null target", "abc", none, true, none, 0, _S_goodbit, true, _S_failbit, kNothing, "", 0},
        {"null target, mask failbit", "abc", none, true, none, 0, _S_failbit, true, _S_failbit, kFailure, "", 0},
        {"empty source", "", none, false, none, 0, _S_goodbit, true, eof_fail, kNothing, "", 0},
        {"empty source, mask eofbit", "", none, false, none, 0, _S_eofbit, true, eof_fail, kFailure, "", 0},
        {"whole copy", "abc", none, false, none, 0, both, true, _S_eofbit, kNothing, "abc", 3},
        {"whole copy, mask eofbit", "abc", none, false, none, 0, _S_eofbit, true, _S_eofbit, kFailure, "abc", 3},
        {"first character refused", "abc", none, false, Planned::kEof, 1, _S_goodbit, true, _S_failbit, kNothing, "",
         0},
        {"first character refused, mask failbit", "abc", none, false, Planned::kEof, 1, _S_failbit, true, _S_failbit,
         kFailure, "", 0},
        {"second character refused", "abc", none, false, Planned::kEof, 2, _S_failbit, true, _S_goodbit, kNothing,
         "a", 1},
        // A target that throws leaves failbit even after some characters,
        // and a failbit mask lets its own exception leave, as in libstdc++;
        // the standard's text would leave the stream good after some
        // characters and throw "basic_ios::clear" after none.
        {"std exception at once", "abc", none, false, Planned::kThrowStd, 1, _S_goodbit, true, _S_failbit, kNothing,
         "", 0},
        {"std exception at the second", "abc", none, false, Planned::kThrowStd, 2, _S_goodbit, true, _S_failbit,
         kNothing, "a", 1},
        {"std exception at the last", "abc", none, false, Planned::kThrowStd, 3, _S_goodbit, true, _S_failbit,
         kNothing, "ab", 2},
        {"std exception, mask failbit", "abc", none, false, Planned::kThrowStd, 2, _S_failbit, true, _S_failbit, kStd,
         "a", 1},
        {"std exception at once, mask failbit", "abc", none, false, Planned::kThrowStd, 1, _S_failbit, true,
         _S_failbit, kStd, "", 0},
        {"std exception, mask badbit", "abc", none, false, Planned::kThrowStd, 2, _S_badbit, true, _S_failbit,
         kNothing, "a", 1},
        {"std exception, mask eofbit", "abc", none, false, Planned::kThrowStd, 2, _S_eofbit, true, _S_failbit,
         kNothing, "a", 1},
        {"kub exception", "abc", none, false, Planned::kThrowKub, 1, _S_goodbit, true, _S_failbit, kNothing, "", 0},
        {"kub exception, mask failbit", "abc", none, false, Planned::kThrowKub, 2, _S_failbit, true, _S_failbit, kKub,
         "a", 1},
        {"kub exception, mask badbit", "abc", none, false, Planned::kThrowKub, 2, _S_badbit, true, _S_failbit,
         kNothing, "a", 1},
        {"kub exception, mask eofbit", "abc", none, false, Planned::kThrowKub, 3, _S_eofbit, true, _S_failbit,
         kNothing, "ab", 2},
        {"other type", "abc", none, false, Planned::kThrowOther, 1, _S_goodbit, true, _S_failbit, kNothing, "", 0},
        {"other type, mask failbit", "abc", none, false, Planned::kThrowOther, 2, _S_failbit, true, _S_failbit, kOther,
         "a", 1},
        {"other type, mask badbit", "abc", none, false, Planned::kThrowOther, 2, _S_badbit, true, _S_failbit, kNothing,
         "a", 1},
        {"other type, mask eofbit", "abc", none, false, Planned::kThrowOther, 2, _S_eofbit, true, _S_failbit, kNothing,
         "a", 1},
        // The stream's own buffer failing is a read failure as in every other
        // operation: badbit, rethrown under badbit, and a type outside both
        // hierarchies passes through. libstdc++, as the standard's text of
        // this member, takes them as caught: failbit, rethrown under failbit.
        {"own buffer std exception", "ab", Planned::kThrowStd, false, none, 0, _S_goodbit, false, _S_badbit, kNothing,
         "ab", 2},
        {"own buffer std exception, mask failbit", "ab", Planned::kThrowStd, false, none, 0, _S_failbit, false,
         _S_badbit, kNothing, "ab", 2},
        // Met by the sentry's skipping, which catches nothing.
        {"own buffer std exception at once", "", Planned::kThrowStd, false, none, 0, _S_failbit, false, _S_goodbit,
         kStd, "", 0},
        {"own buffer std exception, mask badbit", "ab", Planned::kThrowStd, false, none, 0, _S_badbit, false,
         _S_badbit, kStd, "ab", 2},
        {"own buffer kub exception", "ab", Planned::kThrowKub, false, none, 0, _S_failbit, false, _S_badbit, kNothing,
         "ab", 2},
        {"own buffer kub exception, mask badbit", "a", Planned::kThrowKub, false, none, 0, _S_badbit, false, _S_badbit,
         kKub, "a", 1},
        {"own buffer other type", "ab", Planned::kThrowOther, false, none, 0, _S_goodbit, false, _S_goodbit, kOther,
         "ab", 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string text = std::string("_") + r.text;
        PlannedSource<kub::streambuf> src(text.c_str(), r.at_end, true);
        PlannedSink<kub::streambuf> sink(r.target, r.target_k);
        kub::istream is(&src, _S_goodbit);
        is.get();
        // Set only after the "_" was read, so that the mask concerns the copy alone.
        is.exceptions(r.mask);
        // The conditional has the type of a buffer pointer even when it is null, so the null rows
        // reach the same operator as the others.
        const Escaped escaped = escapedFrom([&] { is >> (r.null_target ? nullptr : &sink); });
        EXPECT_EQ(r.state, is.rdstate());
        EXPECT_EQ(r.escaped, escaped);
        EXPECT_EQ(r.written, sink.text_);
        EXPECT_EQ(r.consumed, src.consumed() - 1);
        EXPECT_EQ(1, is.gcount()) << "left as the get() before set it";
        if (r.target == Planned::kThrowKub) {
            EXPECT_EQ(r.escaped == kNothing, sink.thrown_.is_processed()) << "dumped when not rethrown";
        }
        if (r.at_end == Planned::kThrowKub) {
            EXPECT_EQ(r.escaped == kNothing, src.thrown_.is_processed()) << "dumped when not rethrown";
        }

        if (!r.reference)
            continue;
        PlannedSource<std::streambuf> ref_src(text.c_str(), r.at_end, true);
        PlannedSink<std::streambuf> ref_sink(r.target, r.target_k);
        std::istream ref(&ref_src);
        ref.get();
        // The mask is carried over by its number, as are the states compared below, so both
        // libraries must give the three bits the same values.
        ref.exceptions(std::ios_base::iostate(r.mask));
        EXPECT_EQ(escapedFrom([&] { ref >> (r.null_target ? nullptr : &ref_sink); }), escaped);
        EXPECT_EQ(unsigned(ref.rdstate()), unsigned(is.rdstate()));
        EXPECT_EQ(ref_sink.text_, sink.text_);
        EXPECT_EQ(ref_src.consumed(), src.consumed());
        EXPECT_EQ(ref.gcount(), is.gcount());
        // The std stream knows nothing of the processed mark, so the test sets it on the exception
        // thrown into the reference.
        if (r.target == Planned::kThrowKub)
            ref_sink.thrown_.mark_processed();
    }
}

TEST(IstreamMembers, CopyIntoACancellingTargetSetsBadbitAndContinues)
{
    test_support::PlannedSource<kub::streambuf> src("abc", test_support::Planned::kNone);
    test_support::CancellingBuf target;
    kub::istream is(&src, _S_goodbit);
    // A target that throws an ordinary exception would end at failbit and rethrow under this mask.
    // The cancellation ends at badbit instead and still unwinds to the caller.
    is.exceptions(_S_failbit);
    EXPECT_TRUE(test_support::endsCancelled([&] { is >> static_cast<kub::streambuf*>(&target); }));
    EXPECT_EQ(is.rdstate(), _S_badbit);
    // The 'a' is still in the source, as a character counts as taken only once the target has
    // accepted it.
    EXPECT_EQ(0, src.consumed());
}

TEST(Istream, InAvailAndTheNumericFacet)
{
    test_support::CountingAllocator a;
    kub::stringbuf buf("abc", 3, kub::impl::_S_in, a);
    NoCtypeIstream is(&buf);
    EXPECT_EQ(3, is.in_avail());
    // The reference and the pointer accessor must lead to the same facet. Once the pointer is
    // null, the reference form has nothing to return and raises.
    EXPECT_EQ(is.num_get_facet_(), &is.get_num_type());
    is.drop_num_get();
    try {
        is.get_num_type();
        FAIL() << "no exception";
    } catch (const kub::exception& e) {
        EXPECT_EQ(1000021, e.error_no());
        EXPECT_EQ(73, e.line());
        e.mark_processed();
    }
    kub::istream none(nullptr, _S_goodbit);
    // Without a buffer the answer is -1, not 0.
    EXPECT_EQ(-1, none.in_avail());
}

TEST(IstreambufIterator, ConstFormReadsOnWithTheCachedCharacter)
{
    TextBuf<char> buf("ab");
    kub::istreambuf_iterator<char> it(&buf);
    EXPECT_EQ('a', *it);
    // The conversion has to take over the cached character as well as the buffer. Here 'a' is
    // still unconsumed in the buffer, and the count of 1 shows that it is not fetched again.
    kub::istreambuf_iterator<const char> c = it;
    EXPECT_EQ('a', *c);
    EXPECT_EQ(1, buf.underflows_) << "the cached character came along";
    ++c;
    EXPECT_EQ('b', *c);
    ++c;
    EXPECT_TRUE(c == kub::istreambuf_iterator<const char>());
    // An iterator at the end has to stay one through the conversion.
    kub::istreambuf_iterator<const char> from_end = kub::istreambuf_iterator<char>();
    EXPECT_TRUE(from_end == c);
}

}  // namespace
