// Stream state: format defaults, state and exception mask, user words,
// callbacks, the lazy fill and the scope guards.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kub/base/num_put"
#include "kub/ios"
#include "kub/sstream"
#include "locale/locale_test_util.h"
#include "support/fork_child.h"

using kub::ios_base;
using kub::locale;

namespace {

typedef kub::basic_ios<char> Ios;

// Never dereferenced: the base only remembers whether a stream has a buffer.
Ios::streambuf_type* FakeBuffer()
{
    // The same address on each call, so tests can compare it with rdbuf().
    static char storage[64];
    return reinterpret_cast<Ios::streambuf_type*>(storage);
}

// Opens the protected parts of the stream to the tests and calls init itself, so the constructor
// throws whenever init does.
struct TestStream : Ios {
    explicit TestStream(Ios::streambuf_type* sb = FakeBuffer(), iostate mask = goodbit) { init(sb, mask); }
    using Ios::destroy_;
    using Ios::swap_;
    int word_size() const { return word_size_; }
    // True while the table is the array inside the stream, false once it has been moved to
    // allocated memory.
    bool words_inline() const { return word_ == local_word_; }
    // Imitates a stream whose locale has no ctype facet. It has to come before the first fill(),
    // which caches its result.
    void drop_ctype() { ctype_ = nullptr; }
};

// Builds a stream just to see whether init raises, and returns the error's details instead of
// letting it escape.
Raised InitRaises(Ios::streambuf_type* sb, ios_base::iostate mask)
{
    return CatchKub([&] { TestStream s(sb, mask); });
}

TEST(BasicIos, InitSetsTheDefaultsAndCachesTheFacets)
{
    TestStream s;
    s.flags(ios_base::hex);
    s.precision(17);
    s.width(9);
    // A second init on a stream that has been changed: the hex flag, precision and width set above
    // must all give way to the defaults.
    s.init(FakeBuffer());
    EXPECT_EQ(6, s.precision());
    EXPECT_EQ(0, s.width());
    EXPECT_EQ(4098, int(s.flags()));
    EXPECT_TRUE(s.good());
    EXPECT_EQ(nullptr, s.tie());
    EXPECT_EQ(FakeBuffer(), s.rdbuf());
    EXPECT_EQ(' ', s.fill());

    const locale& classic = locale::classic();
    EXPECT_EQ(&kub::use_facet<kub::ctype<char> >(classic), s.ctype_facet_());
    // Looked up through the test access because the classic locale may lack this facet. A null
    // result is then the expected value, not an error.
    const auto* put = kub::locale_test_access::getFacet(
        classic, kub::impl::getFacetId(static_cast<const Ios::num_put_type*>(nullptr)));
    EXPECT_EQ(put, s.num_put_facet_()) << "null when the locale has none";
    EXPECT_TRUE(s.getloc() == classic);
}

// Without a buffer the state is badbit, yet init raises for each non-empty mask in the table, even
// failbit or eofbit, which that state does not meet. This differs from clear, which compares the
// mask with the state.
TEST(BasicIos, InitWithoutABuffer)
{
    const struct {
        ios_base::iostate mask;
        bool raises;
    } rows[] = {
        {ios_base::goodbit, false},
        {ios_base::failbit, true},
        {ios_base::eofbit, true},
        {ios_base::badbit, true},
        {ios_base::badbit | ios_base::failbit, true},
    };
    for (const auto& r : rows) {
        const Raised e = InitRaises(nullptr, r.mask);
        EXPECT_EQ(r.raises, e.raised) << r.mask;
        if (e.raised) {
            EXPECT_EQ(1000087, e.error_no);
            EXPECT_EQ("kub::basic_ios<Char,Traits>::init invalid buffer", e.message);
            EXPECT_NE(std::string::npos, e.file.find("kub/ios")) << e.file;
            EXPECT_EQ(639, e.line);
        }
    }
    EXPECT_THROW(TestStream(nullptr, ios_base::failbit), ios_base::failure);
    // The mask is empty here, so the constructor succeeds and leaves the stream bad.
    TestStream bad(nullptr);
    EXPECT_EQ(ios_base::badbit, bad.rdstate());
    bad.clear();
    EXPECT_EQ(ios_base::badbit, bad.rdstate()) << "no buffer, no good state";
    EXPECT_FALSE(static_cast<bool>(bad));
}

// Tries each mask with each state, with and without a buffer. A missing buffer adds badbit before
// the comparison: with mask badbit and state goodbit, clear raises only on the bufferless stream.
TEST(BasicIos, ClearThrowsWhenTheStateMeetsTheMaskAndKeepsTheState)
{
    const ios_base::iostate states[] = {ios_base::goodbit, ios_base::eofbit, ios_base::failbit, ios_base::badbit,
                                        ios_base::eofbit | ios_base::failbit};
    for (ios_base::iostate mask : states) {
        for (ios_base::iostate st : states) {
            for (bool with_buffer : {true, false}) {
                TestStream s(with_buffer ? FakeBuffer() : nullptr, ios_base::goodbit);
                // A bufferless stream is bad already and may raise here.
                CatchKub([&] { s.exceptions(mask); });
                const ios_base::iostate expected = with_buffer ? st : st | ios_base::badbit;
                const Raised e = CatchKub([&] { s.clear(st); });
                EXPECT_EQ((mask & expected) != 0, e.raised)
                    << "mask " << mask << " state " << st << " buffer " << with_buffer;
                // Checked whether or not clear raised, because the state must be stored before the
                // throw.
                EXPECT_EQ(expected, s.rdstate());
                if (e.raised) {
                    EXPECT_EQ("basic_ios::clear", e.message);
                    EXPECT_EQ(175, e.line);
                    EXPECT_EQ(1000087, e.error_no);
                }
            }
        }
    }
}

TEST(BasicIos, SetstateAndExceptionsGoThroughClear)
{
    TestStream s;
    s.exceptions(ios_base::eofbit);
    const Raised e = CatchKub([&] { s.clear(ios_base::eofbit); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(ios_base::eofbit, s.rdstate());

    TestStream t;
    // The second call adds to the first, so both bits are set afterwards.
    t.setstate(ios_base::failbit);
    t.setstate(ios_base::eofbit);
    EXPECT_EQ(ios_base::failbit | ios_base::eofbit, t.rdstate());
    EXPECT_TRUE(CatchKub([&] { t.exceptions(ios_base::failbit); }).raised) << "the state already meets the new mask";
    // The new mask stays in force even though setting it raised.
    EXPECT_EQ(ios_base::failbit, t.exceptions());
    // The state still meets the mask, and this call is not wrapped in CatchKub, so set_badbit must
    // store the bit without throwing.
    t.set_badbit();
    EXPECT_TRUE(t.bad());
}

TEST(BasicIos, FillIsSetOnFirstUse)
{
    TestStream s;
    EXPECT_EQ(' ', s.fill());
    // Setting a fill returns the previous one, here the blank produced on first use.
    EXPECT_EQ(' ', s.fill('*'));
    EXPECT_EQ('*', s.fill());

    TestStream no_ctype;
    // No fill has been asked for yet, so the first fill() has to widen a blank and finds no facet.
    // Calling widen directly fails with the same error number.
    no_ctype.drop_ctype();
    const Raised e = CatchKub([&] { no_ctype.fill(); });
    EXPECT_EQ(1000021, e.error_no);
    EXPECT_NE(std::string::npos, e.file.find("kub/ios")) << e.file;
    EXPECT_EQ(73, e.line);
    EXPECT_EQ(1000021, CatchKub([&] { no_ctype.widen('x'); }).error_no);
}

// The counter belongs to the whole process, so the calls are made in a child and leave the
// parent's counter alone. A braced list is evaluated from left to right, which fixes the order 5,
// 6, 7.
TEST(IosBase, XallocCountsFromFiveInAFreshProcess)
{
    const ChildRun run = RunInChild([] {
        return std::vector<long>{ios_base::xalloc(), ios_base::xalloc(), ios_base::xalloc()};
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{5, 6, 7}), run.values);
}

// Indexes 0 to 7 fit in the built-in entries. Index 8 moves the table out and makes it 9 long, and
// index 20 makes it 21, with no spare room added. Earlier values of both kinds must survive each
// move.
TEST(IosBase, WordTableGrowsToExactlyTheIndex)
{
    TestStream s;
    s.iword(3) = 33;
    s.pword(7) = &s;
    EXPECT_TRUE(s.words_inline());
    EXPECT_EQ(8, s.word_size());

    s.iword(8) = 88;
    EXPECT_FALSE(s.words_inline());
    EXPECT_EQ(9, s.word_size());
    EXPECT_EQ(33, s.iword(3));
    EXPECT_EQ(&s, s.pword(7));
    // An entry holds an integer and a pointer side by side, and setting iword(8) must leave the
    // pointer null.
    EXPECT_EQ(nullptr, s.pword(8));
    EXPECT_EQ(88, s.iword(8));

    EXPECT_EQ(0, s.iword(20));
    EXPECT_EQ(21, s.word_size());
    EXPECT_EQ(88, s.iword(8));
    EXPECT_EQ(33, s.iword(3));
    EXPECT_TRUE(s.good());
}

// For INT_MAX the needed size, index plus one, does not even fit in an int. None of these indexes
// may change the table, so its size stays at 8.
TEST(IosBase, InvalidWordIndexGivesAZeroedSpareOrThrows)
{
    for (int ix : {INT_MAX, -1, 0x20000000}) {
        TestStream s;
        s.iword(ix) = 5;
        // The 5 went into the spare entry, which is zeroed again on each invalid request, so
        // nothing written there can be read back through a new call.
        EXPECT_EQ(0, s.iword(ix)) << ix;
        s.pword(ix) = &s;
        EXPECT_EQ(nullptr, s.pword(ix));
        EXPECT_TRUE(s.bad());
        EXPECT_EQ(8, s.word_size());

        TestStream strict;
        strict.exceptions(ios_base::badbit);
        // The same request raises once badbit is in the mask, and the stream is bad afterwards as
        // well.
        const Raised e = CatchKub([&] { strict.iword(ix); });
        EXPECT_EQ(1000087, e.error_no);
        EXPECT_EQ("kub::ios_base::grow_words_ is not valid", e.message);
        EXPECT_EQ(156, e.line);
        EXPECT_NE(std::string::npos, e.file.find("ios_base")) << e.file;
        EXPECT_TRUE(strict.bad());
    }
}

// One callback call. The name tells which function ran, and index is the number given at
// registration.
struct Seen {
    int ev;
    int index;
    std::string name;
};
// Global because callbacks are plain function pointers and cannot capture a test's locals. Tests
// clear it themselves.
std::vector<Seen> g_seen;

void CallbackA(ios_base::event ev, ios_base&, int index) { g_seen.push_back({ev, index, "A"}); }
void CallbackB(ios_base::event ev, ios_base&, int index) { g_seen.push_back({ev, index, "B"}); }
void Throwing(ios_base::event ev, ios_base&, int index)
{
    // Recorded before the throw, so the test sees the call even though it fails.
    g_seen.push_back({ev, index, "T"});
    kub::exception e("test/file", 1, 1000013, "callback failed", nullptr);
    kub::tThrow(e);
}

// Registered as A, T, B and called as B, T, A. T throws from the middle, and A must still be
// called, both for imbue and in the destructor, where the error must not escape either.
TEST(IosBase, CallbacksRunNewestFirstAndSurviveAThrowingOne)
{
    g_seen.clear();
    {
        TestStream s;
        s.register_callback(CallbackA, 11);
        s.register_callback(Throwing, 12);
        s.register_callback(CallbackB, 13);
        const locale before = s.getloc();
        // The cast selects the base's imbue, which changes the locale and calls the callbacks. The
        // one in basic_ios also passes the locale to the buffer, and the fake buffer must not be
        // touched.
        static_cast<ios_base&>(s).imbue(locale::classic());
        ASSERT_EQ(3u, g_seen.size());
        EXPECT_EQ("B", g_seen[0].name);
        EXPECT_EQ(13, g_seen[0].index);
        EXPECT_EQ("T", g_seen[1].name);
        EXPECT_EQ("A", g_seen[2].name);
        EXPECT_EQ(11, g_seen[2].index);
        for (const Seen& x : g_seen)
            EXPECT_EQ(int(ios_base::imbue_event), x.ev);
        g_seen.clear();
    }
    ASSERT_EQ(3u, g_seen.size()) << "the destructor calls each once";
    for (const Seen& x : g_seen)
        EXPECT_EQ(int(ios_base::erase_event), x.ev);
    EXPECT_EQ("A", g_seen[2].name);
}

// The guard puts back fill, width, precision, flags and the exception mask, but not the state: a
// bit raised inside the scope stays.
TEST(BasicIos, StreamGuardRestoresAllFiveWithoutThrowing)
{
    TestStream s;
    s.fill('_');
    s.width(4);
    s.precision(3);
    s.flags(ios_base::hex | ios_base::showbase);
    {
        kub::ostream_guard guard(s);
        s.fill('*');
        s.width(30);
        s.precision(12);
        s.flags(ios_base::oct);
        s.exceptions(ios_base::badbit);
        // The mask already holds badbit, and still this does not throw.
        s.set_badbit();
    }
    EXPECT_EQ('_', s.fill());
    EXPECT_EQ(4, s.width());
    EXPECT_EQ(3, s.precision());
    EXPECT_EQ(ios_base::hex | ios_base::showbase, s.flags());
    EXPECT_EQ(ios_base::goodbit, s.exceptions());

    // The mask comes back although the state meets it: nothing is checked.
    TestStream t;
    // The scope empties this mask so that failbit can be set quietly. Restoring it through
    // exceptions() would throw, as the state now meets it.
    t.exceptions(ios_base::failbit);
    {
        kub::ostream_guard guard(t);
        t.exceptions(ios_base::goodbit);
        t.setstate(ios_base::failbit);
    }
    EXPECT_EQ(ios_base::failbit, t.exceptions());
    EXPECT_EQ(ios_base::failbit, t.rdstate());
}

TEST(BasicIos, ExceptionSwitchClearsTheMaskForItsScope)
{
    TestStream s;
    s.exceptions(ios_base::badbit);
    {
        Ios::exception_switch off(s, ios_base::goodbit);
        EXPECT_EQ(ios_base::goodbit, s.exceptions());
        s.set_badbit();
        // Would raise under the mask of the outer scope, but the switch has emptied it.
        EXPECT_FALSE(CatchKub([&] { s.setstate(ios_base::badbit); }).raised);
    }
    EXPECT_EQ(ios_base::badbit, s.exceptions());
    EXPECT_EQ(ios_base::badbit, s.rdstate());

    TestStream bufferless(nullptr);
    bufferless.exceptions(ios_base::goodbit);
    {
        Ios::exception_switch off(bufferless, ios_base::goodbit);
        // Entering the scope normally clears the state, but without a buffer badbit cannot be
        // cleared.
        EXPECT_EQ(ios_base::badbit, bufferless.rdstate()) << "the state stays without a buffer";
    }
}

// Afterwards the mask is the saved one and the state is the saved state with
// what was raised in the scope: the mask never leaks into the state, an
// earlier state is not lost, and a state meeting the mask does not throw.
TEST(BasicIos, ExceptionSwitchKeepsTheEarlierStateAndRestoresOnlyTheMask)
{
    const ios_base::iostate good = ios_base::goodbit, eof = ios_base::eofbit, fail = ios_base::failbit,
                            bad = ios_base::badbit;
    // In the row with earlier and raised bits, failbit is set before, the scope starts out good,
    // eofbit is raised inside it, and the result is both bits. The mask, badbit, must not appear
    // in that result.
    const struct {
        const char* what;
        bool buffer;
        ios_base::iostate state, mask, raised, changed_mask;
        ios_base::iostate expect_state;
    } rows[] = {
        {"nothing raised, nothing before", true, good, bad | fail, good, good, good},
        {"earlier state kept", true, eof, bad | fail, good, good, eof},
        {"raised bit meets the mask: no throw", true, good, bad, bad, good, bad},
        {"earlier and raised joined", true, fail, bad, eof, good, fail | eof},
        {"a mask changed in the scope is replaced", true, good, fail, good, bad | eof, good},
        {"without a buffer", false, bad, good, fail, good, bad | fail},
    };
    for (const auto& r : rows) {
        TestStream s(r.buffer ? FakeBuffer() : nullptr);
        // Set before the mask, while the mask is still empty, so it cannot throw. The masks in the
        // table do not meet the earlier states either.
        s.setstate(r.state);
        s.exceptions(r.mask);
        const Raised raised = CatchKub([&] {
            Ios::exception_switch off(s, ios_base::goodbit);
            EXPECT_EQ(good, s.exceptions()) << r.what;
            EXPECT_EQ(r.buffer ? good : r.state, s.rdstate()) << r.what;
            s.setstate(r.raised);
            // Leaves out the bits already raised, since setting a mask that the state meets would
            // throw from the test itself. In the fifth row the state is good, so the mask becomes
            // badbit and eofbit, and the switch must replace it with failbit.
            s.exceptions(r.changed_mask & ~s.rdstate());
        });
        EXPECT_FALSE(raised.raised) << r.what;
        EXPECT_EQ(r.mask, s.exceptions()) << r.what;
        EXPECT_EQ(r.expect_state, s.rdstate()) << r.what;
    }
}

// A locale with the narrow ctype facet and nothing else.
const locale& LocaleWithoutNumpunctOrNumPut()
{
    // Built once and shared by the tests that need a locale whose num_put cache must come out
    // null.
    static const locale loc = [] {
        kub::impl::Locale* body =
            new kub::impl::Locale(size_t(28), "ctype-only", kub::impl::Locale::locale_allocator());
        // Takes over the classic locale's ctype facet, so streams using this locale can still
        // widen characters and produce a fill.
        body->insert(kub::locale_test_access::body(locale::classic()), kub::ctype<char>::id);
        return kub::locale_test_access::handle(body);
    }();
    return loc;
}

// The events each callback saw, as "name:event" in order.
std::string Events()
{
    // Each entry ends with a blank, so the expected strings do too. The numbers the tests compare
    // are 0 for erase, 1 for imbue, 2 for copyfmt and 3 for swap.
    std::string out;
    for (const Seen& x : g_seen)
        out += x.name + ":" + std::to_string(x.ev) + " ";
    return out;
}

TEST(BasicIos, CopyfmtTakesAllButStateAndBuffer)
{
    g_seen.clear();
    kub::ostringstream tie_target(kub_extern::getKubMallocAllocator());
    const locale no_numpunct = LocaleWithoutNumpunctOrNumPut();
    {
        TestStream src;
        src.flags(ios_base::hex | ios_base::showbase);
        src.width(7);
        src.precision(3);
        src.fill('*');
        src.tie(&tie_target);
        static_cast<ios_base&>(src).imbue(no_numpunct);
        src.iword(3) = 33;
        src.pword(9) = &src;
        src.register_callback(CallbackA, 1);
        src.setstate(ios_base::eofbit);

        // A different address from the one src holds, so the check below can tell that the buffer
        // was not copied.
        Ios::streambuf_type* const own = FakeBuffer() + 1;
        TestStream dst(own);
        // Gives dst a table of 21 entries. The copy replaces it with one the size of src's, which
        // is 10 because its highest index was 9, so entry 20 must not survive.
        dst.iword(20) = 20;
        dst.register_callback(CallbackB, 2);
        dst.exceptions(ios_base::badbit);
        g_seen.clear();
        // src has eofbit set and its new mask is failbit, so nothing is raised here. dst is still
        // good, so copying the mask raises nothing either.
        src.exceptions(ios_base::failbit);
        EXPECT_EQ(&dst, &dst.copyfmt(src));
        EXPECT_EQ("B:0 A:2 ", Events()) << "the old callback sees erase, the shared one copyfmt";
        EXPECT_EQ(ios_base::hex | ios_base::showbase, dst.flags());
        EXPECT_EQ(7, dst.width());
        EXPECT_EQ(3, dst.precision());
        EXPECT_EQ('*', dst.fill());
        EXPECT_EQ(&tie_target, dst.tie());
        EXPECT_TRUE(dst.getloc() == no_numpunct);
        EXPECT_EQ(nullptr, dst.num_put_facet_()) << "the caches follow the new locale";
        EXPECT_EQ(10, dst.word_size());
        EXPECT_EQ(33, dst.iword(3));
        EXPECT_EQ(&src, dst.pword(9));
        EXPECT_EQ(0, dst.iword(8));
        EXPECT_EQ(ios_base::goodbit, dst.rdstate()) << "the state stays";
        EXPECT_EQ(own, dst.rdbuf()) << "the buffer stays";
        EXPECT_EQ(ios_base::failbit, dst.exceptions());
        EXPECT_EQ(ios_base::eofbit, src.rdstate());

        g_seen.clear();
        dst.copyfmt(dst);
        EXPECT_EQ("", Events()) << "a copy of itself does nothing";
        g_seen.clear();
    }
    // Both streams held the one shared node: each destructor called it, and
    // it was freed once (the sanitizer build would see a second free).
    EXPECT_EQ("A:0 A:0 ", Events());
}

TEST(BasicIos, CopyfmtSetsTheMaskLastAndThenMayThrow)
{
    TestStream src;
    src.width(5);
    src.exceptions(ios_base::eofbit);
    TestStream dst;
    // Harmless while dst has an empty mask. The copied mask, eofbit, then meets this state, and
    // copyfmt raises only after the width and the rest have been taken over.
    dst.setstate(ios_base::eofbit);
    const Raised e = CatchKub([&] { dst.copyfmt(src); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ("basic_ios::clear", e.message);
    EXPECT_EQ(5, dst.width()) << "the copy was done before the mask threw";
    EXPECT_EQ(ios_base::eofbit, dst.exceptions());
}

TEST(BasicIos, ImbueRefreshesTheCachesAndTheBuffer)
{
    g_seen.clear();
    // A real buffer is needed here, because this imbue passes the locale on to it.
    kub::stringbuf buf(kub_extern::getKubMallocAllocator());
    TestStream s(&buf);
    s.register_callback(CallbackA, 4);
    const locale no_numpunct = LocaleWithoutNumpunctOrNumPut();
    const locale old = s.imbue(no_numpunct);
    EXPECT_TRUE(old == locale::classic());
    EXPECT_TRUE(s.getloc() == no_numpunct);
    EXPECT_TRUE(buf.getloc() == no_numpunct);
    EXPECT_EQ(nullptr, s.num_put_facet_());
    EXPECT_NE(nullptr, s.ctype_facet_());
    EXPECT_EQ("A:1 ", Events());

    // With no buffer there is nothing to pass the locale on to, and imbue must still refresh the
    // caches.
    TestStream no_buffer(nullptr);
    no_buffer.imbue(no_numpunct);
    EXPECT_EQ(nullptr, no_buffer.num_put_facet_());
    g_seen.clear();
}

TEST(BasicIos, RdbufReplacesTheBufferAndClears)
{
    const struct {
        bool with_buffer;
        ios_base::iostate mask;
        ios_base::iostate state;
        bool raises;
    } rows[] = {
        {true, ios_base::goodbit, ios_base::goodbit, false},
        {true, ios_base::eofbit, ios_base::goodbit, false},
        {false, ios_base::goodbit, ios_base::badbit, false},
        {false, ios_base::badbit, ios_base::badbit, true},
    };
    for (const auto& r : rows) {
        TestStream s;
        s.exceptions(r.mask);
        // Leaves the stream with both bits set, and the error raised under an eofbit mask is
        // swallowed. Replacing the buffer must then wipe both bits.
        CatchKub([&] { s.setstate(ios_base::eofbit | ios_base::failbit); });
        Ios::streambuf_type* const next = r.with_buffer ? FakeBuffer() + 2 : nullptr;
        Ios::streambuf_type* old = nullptr;
        const Raised e = CatchKub([&] { old = s.rdbuf(next); });
        EXPECT_EQ(r.raises, e.raised);
        // When rdbuf raises, the assignment to old does not happen, so there is no returned buffer
        // to compare. The new buffer is in place all the same, as the next check shows.
        if (!r.raises) {
            EXPECT_EQ(FakeBuffer(), old);
        }
        EXPECT_EQ(next, s.rdbuf());
        EXPECT_EQ(r.state, s.rdstate());
    }
}

TEST(BasicIos, SwapExchangesAllButTheBuffers)
{
    g_seen.clear();
    kub::ostringstream tie_target(kub_extern::getKubMallocAllocator());
    const locale no_numpunct = LocaleWithoutNumpunctOrNumPut();
    kub::stringbuf first(kub_extern::getKubMallocAllocator());
    kub::stringbuf second(kub_extern::getKubMallocAllocator());
    {
        TestStream a(&first);
        a.flags(ios_base::oct);
        a.width(4);
        a.precision(9);
        a.fill('#');
        // a stays within its built-in entries while b, with index 12, needs an allocated table of
        // 13. The swap therefore has to exchange one table of each kind.
        a.iword(2) = 2;
        a.register_callback(CallbackA, 1);
        a.setstate(ios_base::eofbit);
        a.tie(&tie_target);
        TestStream b(&second);
        b.imbue(no_numpunct);
        b.iword(12) = 12;
        b.register_callback(CallbackB, 2);
        b.exceptions(ios_base::badbit);

        a.swap_(b);
        EXPECT_EQ("B:3 A:3 ", Events());
        EXPECT_EQ(&first, a.rdbuf());
        EXPECT_EQ(&second, b.rdbuf());
        EXPECT_EQ(ios_base::oct, b.flags());
        EXPECT_EQ(4, b.width());
        EXPECT_EQ(9, b.precision());
        EXPECT_EQ('#', b.fill());
        EXPECT_EQ(' ', a.fill());
        // State and mask move together: b gets eofbit with an empty mask, and a gets a good state
        // with mask badbit, so neither stream ends up meeting its mask.
        EXPECT_EQ(ios_base::eofbit, b.rdstate());
        EXPECT_EQ(ios_base::goodbit, a.rdstate());
        EXPECT_EQ(ios_base::badbit, a.exceptions());
        EXPECT_EQ(&tie_target, b.tie());
        EXPECT_EQ(nullptr, a.tie());
        EXPECT_TRUE(a.getloc() == no_numpunct);
        EXPECT_EQ(nullptr, a.num_put_facet_());
        EXPECT_NE(nullptr, b.num_put_facet_());
        // The allocated table can change hands, but the built-in entries are part of the stream
        // object, so their values have to be carried over into b's own array.
        EXPECT_TRUE(a.words_inline() == false && b.words_inline());
        EXPECT_EQ(13, a.word_size());
        EXPECT_EQ(12, a.iword(12));
        EXPECT_EQ(0, a.iword(2));
        EXPECT_EQ(2, b.iword(2));
        g_seen.clear();
    }
    // b is destroyed first, being declared last, and it now holds a's callback, so A comes before
    // B.
    EXPECT_EQ("A:0 B:0 ", Events()) << "each callback went with its state";
    g_seen.clear();
}

// After destroy_ the stream is back to 8 built-in entries, zeroed, with no callbacks. The
// destructor still runs at the end of the scope and must not release or call anything a second
// time.
TEST(BasicIos, DestroyGivesBackWordsAndCallbacksOnce)
{
    g_seen.clear();
    {
        TestStream s;
        s.register_callback(CallbackA, 1);
        s.iword(3) = 3;
        s.iword(20) = 20;
        s.destroy_();
        EXPECT_EQ("A:0 ", Events());
        EXPECT_TRUE(s.words_inline());
        EXPECT_EQ(8, s.word_size());
        // Index 3 was set before the table grew, so a zero here shows that the built-in entries
        // were cleared and do not show old values.
        EXPECT_EQ(0, s.iword(3));
        g_seen.clear();
    }
    EXPECT_EQ("", Events()) << "the destructor finds nothing more to call";
}

}  // namespace
