// Formatted and unformatted output: padding against std::ostringstream, the
// failure handler, the sentry, tie and unitbuf.
#include "kub/ostream"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kub/sstream"
#include "support/counting_allocator.h"
#include "support/planned_buffers.h"

namespace {

using kub::impl::_S_badbit;
using kub::impl::_S_failbit;
using kub::impl::_S_goodbit;
using namespace test_support;

// Gives the kub text as a std::string, so that it can be compared with the reference. The length
// is passed along, so a null character inside would not cut the text.
std::string textOf(const kub::ostringstream& os)
{
    // Kept in a variable because data() points into it.
    kub::string s = os.str();
    return std::string(s.data(), s.size());
}

// The operations whose padding rules the table compares.
enum Op { kText, kChar, kPut, kWrite };

// One body for both libraries, so a difference in the result cannot come from a difference in the
// calls.
template <class Stream>
void apply(Stream& os, Op op)
{
    switch (op) {
    case kText:
        os << "ab";
        break;
    case kChar:
        os << 'x';
        break;
    // put() and write() are unformatted: they neither pad nor reset the width, while the two
    // insertions above do both.
    case kPut:
        os.put('x');
        break;
    case kWrite:
        os.write("ab", 2);
        break;
    }
}

TEST(OstreamFormat, PaddingAgreesWithStdOstringstream)
{
    const Op ops[] = {kText, kChar, kPut, kWrite};
    // Chosen around the lengths of the texts. For "ab", 1 must not cut it, 2 needs no fill and 3
    // needs one fill character.
    const int widths[] = {0, 1, 2, 3, 5};
    // The index adj selects from this array and from the kub one below, so both must keep the same
    // order. The last entry sets two adjustment bits at once, which matches no single adjustment.
    const std::ios_base::fmtflags std_adjust[] = {std::ios_base::fmtflags(0), std::ios_base::left,
                                                  std::ios_base::right, std::ios_base::internal,
                                                  std::ios_base::left | std::ios_base::right};
    const kub::impl::IosFmtflags kub_adjust[] = {kub::impl::IosFmtflags(0), kub::impl::_S_left,
                                                 kub::impl::_S_right, kub::impl::_S_internal,
                                                 kub::impl::_S_left | kub::impl::_S_right};
    // 0 means that fill() is not called and the stream's default is used.
    const char fills[] = {0, '*'};
    test_support::CountingAllocator a;
    for (Op op : ops)
        for (int w : widths)
            for (int adj = 0; adj < 5; ++adj)
                for (char fill : fills) {
                    SCOPED_TRACE(::testing::Message() << "op " << op << " width " << w << " adjust " << adj
                                                      << " fill " << int(fill));
                    std::ostringstream ref;
                    ref.unsetf(std::ios_base::adjustfield);
                    ref.setf(std_adjust[adj]);
                    if (fill != 0)
                        ref.fill(fill);
                    ref.width(w);
                    apply(ref, op);

                    kub::ostringstream os(a);
                    os.unsetf(kub::impl::_S_adjustfield);
                    os.setf(kub_adjust[adj]);
                    if (fill != 0)
                        os.fill(fill);
                    // Set last, directly before the operation, since a formatted insertion uses it
                    // up.
                    os.width(w);
                    apply(os, op);

                    EXPECT_EQ(textOf(os), ref.str());
                    // Checks the reset as well: 0 after the text and the character, still w after
                    // put() and write().
                    EXPECT_EQ(os.width(), ref.width());
                    EXPECT_TRUE(os.good());
                }
    // The streams live inside the loop body, so each has been destroyed by now and its memory must
    // be back.
    a.expect_all_returned();
}

TEST(OstreamFormat, NullTextSetsBadbitOnly)
{
    test_support::CountingAllocator a;
    kub::ostringstream tied(a);
    tied << "pending";
    kub::ostringstream os(a);
    os.tie(&tied);
    os.width(7);
    os << static_cast<const char*>(nullptr);
    EXPECT_EQ(os.rdstate(), _S_badbit);
    // The null pointer is refused before any formatting, so the width is not used up. A text whose
    // write is refused does reset it to 0.
    EXPECT_EQ(os.width(), 7);
    EXPECT_EQ(textOf(os), "");

    kub::ostringstream throwing(a);
    throwing.exceptions(_S_badbit);
    // There is no exception to pass on here, so setting badbit itself raises the failure.
    EXPECT_THROW(throwing << static_cast<const char*>(nullptr), kub::ios_base::failure);
    EXPECT_EQ(throwing.rdstate(), _S_badbit);
}

TEST(OstreamFormat, NumbersGoThroughTheCachedFacet)
{
    test_support::CountingAllocator a;
    kub::ostringstream os(a);
    // Six columns for "42" give four blanks. The width is then reset, so the numbers after it are
    // not padded.
    os.width(6);
    os << 42;
    EXPECT_EQ(os.width(), 0);
    // The smallest long long is written as a difference because 9223372036854775808 does not fit
    // the type as a literal. 65535 would come out as -1 if the unsigned short were taken as
    // signed.
    os << ' ' << -7 << ' ' << 4294967295u << ' ' << -9223372036854775807LL - 1 << ' '
       << static_cast<unsigned short>(65535) << ' ' << static_cast<const void*>(nullptr);
    EXPECT_EQ(textOf(os), "    42 -7 4294967295 -9223372036854775808 65535 0x00000000");
}

// The values index the array in setIntegerFormat and are counted through by the test of shorts, so
// they must stay consecutive and in this order.
enum Base { kDec, kHex, kOct };
// Single bits, so the numbers 0 to 7 cover each combination of the three.
enum Extra { kShowbase = 1, kUppercase = 2, kShowpos = 4 };

// The same integer format on a kub or a std stream.
template <class Stream>
void setIntegerFormat(Stream& os, Base base, unsigned extras)
{
    const typename Stream::fmtflags bases[] = {Stream::dec, Stream::hex, Stream::oct};
    // The two-argument form clears the old base first. A stream starts with dec set, and adding
    // hex to it would leave two base bits.
    os.setf(bases[base], Stream::basefield);
    if (extras & kShowbase)
        os.setf(Stream::showbase);
    if (extras & kUppercase)
        os.setf(Stream::uppercase);
    if (extras & kShowpos)
        os.setf(Stream::showpos);
}

// Where kub's integer text differs from libstdc++'s on purpose: a zero keeps
// its base prefix, and an unsigned value takes the '+' of showpos.
std::string withKeptIntegerRules(std::string ref, bool is_unsigned, Base base, unsigned extras)
{
    // With a base shown, libstdc++ writes a hex zero as plain "0", where "0x0" or "0X0" is
    // expected here. Other values already have their prefix in the reference.
    if (ref == "0" && (extras & kShowbase) && base == kHex)
        return (extras & kUppercase) ? "0X0" : "0x0";
    if (ref == "0" && (extras & kShowbase) && base == kOct)
        return "00";
    // For example "65535" becomes "+65535", and a zero becomes "+0", as the two returns above
    // concern only hex and oct. Signed values have their sign in the reference already.
    if (is_unsigned && (extras & kShowpos) && base == kDec)
        ref.insert(0, 1, '+');
    return ref;
}

template <class T>
void expectIntegerLikeStd(T value, Base base, unsigned extras)
{
    std::ostringstream ref;
    setIntegerFormat(ref, base, extras);
    ref << value;
    test_support::CountingAllocator a;
    kub::ostringstream os(a);
    setIntegerFormat(os, base, extras);
    os << value;
    // Signedness is taken from T itself, so short and unsigned short get different expectations
    // for the same bits.
    EXPECT_EQ(withKeptIntegerRules(ref.str(), std::is_unsigned<T>::value, base, extras), textOf(os));
}

// Under oct and hex a short is written as its unsigned short: 16 bits, not
// the 32 of the long it travels as.
TEST(OstreamFormat, ShortsAgreeWithStdOstringstream)
{
    // The values are cast to each of the two types, so some change on the way. USHRT_MAX becomes
    // -1 as a short, and -28341 becomes 37195 as an unsigned short, which is 914b in hex.
    const int values[] = {0, 1, -1, SHRT_MIN, SHRT_MAX, -28341, USHRT_MAX};
    for (int base = kDec; base <= kOct; ++base)
        for (unsigned extras = 0; extras < 8; ++extras)
            for (int v : values) {
                SCOPED_TRACE(::testing::Message() << "value " << v << " base " << base << " extras " << extras);
                expectIntegerLikeStd(static_cast<short>(v), Base(base), extras);
                expectIntegerLikeStd(static_cast<unsigned short>(v), Base(base), extras);
            }
}

// Width, fill and adjustment of a floating-point insertion.
struct FloatLayout {
    // 0 asks for no padding.
    int width;
    char fill;  // 0 keeps the stream's
    // Index into the array in putFixed, whose order must match.
    int adjust;  // 0 none, 1 left, 2 right, 3 internal
    bool showpos;
};

template <class Stream, class T>
void putFixed(Stream& os, T x, int precision, const FloatLayout& l)
{
    const typename Stream::fmtflags adjust[] = {typename Stream::fmtflags(0), Stream::left, Stream::right,
                                                 Stream::internal};
    os.setf(Stream::fixed, Stream::floatfield);
    // Replaces the adjustment as a whole, so index 0 clears it.
    os.setf(adjust[l.adjust], Stream::adjustfield);
    if (l.showpos)
        os.setf(Stream::showpos);
    if (l.fill != 0)
        os.fill(l.fill);
    os.precision(precision);
    // Last of the settings, as the insertion below consumes it.
    os.width(l.width);
    os << x;
}

// Builds both streams anew for each value, so no width, fill or precision is left over from the
// case before.
template <class T>
void expectFixedLikeStd(T x, int precision, const FloatLayout& l)
{
    std::ostringstream ref;
    putFixed(ref, x, precision, l);
    test_support::CountingAllocator a;
    kub::ostringstream os(a);
    putFixed(os, x, precision, l);
    EXPECT_EQ(ref.str(), textOf(os));
}

// A negative precision in fixed notation is the default of 6 places, and the
// value keeps its sign.
TEST(OstreamFormat, FixedNegativePrecisionAgreesWithStdOstringstream)
{
    // Width 16 pads each kind of adjustment, and width 3 is shorter than the texts and must not
    // cut them. Internal adjustment with '0' puts the fill after the sign: -1.0 becomes
    // "-00000001.000000", a minus, seven zeros and then 1.000000.
    const FloatLayout layouts[] = {
        {0, 0, 0, false},    {0, 0, 0, true},    {16, '*', 1, false}, {16, '*', 2, true},
        {16, '*', 3, true},  {16, '0', 3, false}, {3, '*', 2, false},
    };
    // Six places leave -1e-6 just visible as -0.000001. The negative values check that the sign
    // survives the replaced precision.
    const double values[] = {-1.0, -12.0, -4.0, 1234.0, -0.5, 3.25, -98765.4375, -1e-6};
    // INT_MIN has no positive counterpart, so code that handled a negative precision by negating
    // it would overflow here.
    const int precisions[] = {-1, -2, -100, INT_MIN};
    for (const FloatLayout& l : layouts)
        for (int precision : precisions)
            for (double x : values) {
                SCOPED_TRACE(::testing::Message() << x << " precision " << precision << " width " << l.width
                                                  << " adjust " << l.adjust << " showpos " << l.showpos);
                expectFixedLikeStd(float(x), precision, l);
                expectFixedLikeStd(x, precision, l);
                // The factor moves the value slightly off the double where long double is wide
                // enough to hold the difference, far too little to show in six places.
                expectFixedLikeStd((long double)x * 1.0000000000000000001L, precision, l);
            }
}

// A destination whose syncs are counted (and fail when planned).
class FailingBuf : public PlannedSink<kub::basic_streambuf<char> > {
public:
    // The character at which the action strikes is counted by the base class. This class adds only
    // the syncs.
    FailingBuf(Action action, int k) : PlannedSink(action, k) {}

    int syncs_ = 0;

protected:
    int sync() override
    {
        // Counted before the result is chosen, so a failing sync is counted too.
        ++syncs_;
        return action_ == kSyncFails ? -1 : 0;
    }
};

// Allows a test to remove one cached facet at a time from an otherwise normal stream.
class TestOstream : public kub::ostream {
public:
    explicit TestOstream(kub::streambuf* sb) : kub::ostream(sb, _S_goodbit) {}
    void drop_num_put() { this->num_put_ = nullptr; }
    void drop_ctype() { this->ctype_ = nullptr; }
};

TEST(OstreamFailure, HandlerTable)
{
    struct Row {
        const char* name;
        FailingBuf::Action action;
        // Counts characters arriving at the buffer, fill included: for the padded text, 2 is
        // inside the fill and 4 is the 'a'.
        int k;
        kub::impl::IosIostate mask;
        Op op;
        kub::impl::IosIostate state;
        // A formatted insertion resets the width after a refused write, but not if an exception
        // leaves the formatting first. So "eof in the text" gives 0, while the same refusal with
        // badbit in the mask gives 5, because setting the bit throws before the reset. put() and
        // write() do not touch it.
        int width_after;
        // Whether the stream marked the kub exception as processed. It does so when it swallows
        // the exception, not when it rethrows it.
        bool dumped;
        Escaped escaped;
    };
    // Text "ab" at width 5: three fill characters, then a and b.
    const Row rows[] = {
        {"eof in the fill", FailingBuf::kEof, 2, _S_goodbit, kText, _S_badbit, 0, false, kNothing},
        {"eof in the text", FailingBuf::kEof, 4, _S_goodbit, kText, _S_badbit, 0, false, kNothing},
        {"eof, mask badbit", FailingBuf::kEof, 4, _S_badbit, kText, _S_badbit, 5, false, kFailure},
        {"kub exception", FailingBuf::kThrowKub, 4, _S_goodbit, kText, _S_badbit, 5, true, kNothing},
        {"kub exception, mask badbit", FailingBuf::kThrowKub, 4, _S_badbit, kText, _S_badbit, 5, false, kKub},
        {"std exception", FailingBuf::kThrowStd, 1, _S_goodbit, kText, _S_badbit, 5, false, kNothing},
        {"std exception, mask badbit", FailingBuf::kThrowStd, 1, _S_badbit, kText, _S_badbit, 5, false, kStd},
        {"other type", FailingBuf::kThrowOther, 1, _S_goodbit, kText, _S_goodbit, 5, false, kOther},
        {"other type, mask badbit", FailingBuf::kThrowOther, 1, _S_badbit, kText, _S_goodbit, 5, false, kOther},
        {"put eof", FailingBuf::kEof, 1, _S_goodbit, kPut, _S_badbit, 5, false, kNothing},
        {"put kub exception", FailingBuf::kThrowKub, 1, _S_goodbit, kPut, _S_badbit, 5, true, kNothing},
        {"put eof, mask badbit", FailingBuf::kEof, 1, _S_badbit, kPut, _S_badbit, 5, false, kFailure},
        {"write short", FailingBuf::kEof, 2, _S_goodbit, kWrite, _S_badbit, 5, false, kNothing},
        {"write std exception", FailingBuf::kThrowStd, 2, _S_goodbit, kWrite, _S_badbit, 5, false, kNothing},
        {"write other type", FailingBuf::kThrowOther, 2, _S_badbit, kWrite, _S_goodbit, 5, false, kOther},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FailingBuf buf(r.action, r.k);
        kub::ostream os(&buf, _S_goodbit);
        os.exceptions(r.mask);
        os.width(5);
        // A type outside both exception hierarchies passes through whatever the mask, and the
        // state stays good.
        const Escaped escaped = escapedFrom([&] { apply(os, r.op); });
        EXPECT_EQ(os.rdstate(), r.state);
        EXPECT_EQ(os.width(), r.width_after);
        EXPECT_EQ(escaped, r.escaped);
        // Only this action stores an exception in thrown_ whose mark can be checked.
        if (r.action == FailingBuf::kThrowKub) {
            EXPECT_EQ(buf.thrown_.is_processed(), r.dumped);
        }
    }
}

TEST(OstreamFailure, MissingFacets)
{
    // Shared by both blocks. The final "ab" therefore also proves that neither insertion of 5
    // wrote anything.
    FailingBuf buf(FailingBuf::kNone, 0);
    {
        TestOstream os(&buf);
        os.drop_num_put();
        // The missing facet is noticed inside the insertion, where the handler turns the exception
        // into badbit. With badbit in the mask the same exception comes out.
        os << 5;
        EXPECT_EQ(os.rdstate(), _S_badbit) << "null_pointer dumped";
        TestOstream throwing(&buf);
        throwing.drop_num_put();
        throwing.exceptions(_S_badbit);
        EXPECT_THROW(throwing << 5, kub::exception);
        EXPECT_EQ(throwing.rdstate(), _S_badbit);
    }
    {
        TestOstream os(&buf);
        os.drop_ctype();
        // The newline has to be widened through the ctype facet before put() is called, outside
        // any handler. The exception therefore escapes with an empty mask, the state stays good,
        // and the flush is not reached.
        EXPECT_THROW(kub::endl(os), kub::exception);
        EXPECT_TRUE(os.good());
        EXPECT_EQ(buf.syncs_, 0);
        os << "ab";
        EXPECT_TRUE(os.good()) << "no padding, no fill needed";
        // Four columns for two characters need a fill character, which comes from the missing
        // facet. The failure comes before the first character is written.
        os.width(4);
        os << "ab";
        EXPECT_EQ(os.rdstate(), _S_badbit) << "padding needs the fill";
        EXPECT_EQ(buf.text_, "ab");
    }
}

TEST(OstreamFailure, ForcedUnwindSetsBadbitAndContinues)
{
    CancellingBuf cancelling;
    FailingBuf plain(FailingBuf::kNone, 0);
    struct Case {
        const char* name;
        kub::streambuf* dest;
        kub::streambuf* source;
    };
    // In the first case the cancellation comes from the destination of a text, in the second from
    // the source of a buffer copy into a working destination.
    const Case cases[] = {{"writing", &cancelling, nullptr}, {"reading the copied buffer", &plain, &cancelling}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kub::ostream os(c.dest, _S_goodbit);
        // An ordinary exception from the source of a copy sets failbit. Ending at badbit under
        // this mask shows that a cancellation is handled apart from it.
        os.exceptions(_S_failbit);
        EXPECT_TRUE(endsCancelled([&] {
            // Copied from when set, else a text is written.
            if (c.source != nullptr)
                os << c.source;
            else
                os << "abc";
        }));
        EXPECT_EQ(os.rdstate(), _S_badbit);
    }
}

TEST(OstreamSentry, StreamNotGoodWritesNothingButFlushStillSyncs)
{
    FailingBuf buf(FailingBuf::kNone, 0);
    kub::ostream os(&buf, _S_goodbit);
    os.setstate(kub::impl::_S_eofbit);
    os.width(4);
    // Each operation is refused by its sentry, which adds failbit to the eofbit. Formatting never
    // starts, so the width of 4 survives.
    os << "ab" << 'c' << 5;
    os.put('x').write("yz", 2);
    EXPECT_EQ(buf.text_, "");
    EXPECT_EQ(os.rdstate(), kub::impl::_S_eofbit | _S_failbit);
    EXPECT_EQ(os.width(), 4);
    // flush() does not ask the sentry, so it reaches the buffer in spite of the state.
    os.flush();
    EXPECT_EQ(buf.syncs_, 1);
    kub::endl(os);
    EXPECT_EQ(buf.syncs_, 2) << "endl flushes even when its put fails";

    kub::ostream none(nullptr, _S_goodbit);
    // A null buffer gives badbit at construction, before any operation.
    EXPECT_EQ(none.rdstate(), _S_badbit);
    none << "x";
    EXPECT_EQ(none.rdstate(), _S_badbit | _S_failbit);
    // With no buffer there is nothing to sync, and the state gains no further bit.
    none.flush();
    EXPECT_EQ(none.rdstate(), _S_badbit | _S_failbit);

    kub::ostream masked(&buf, _S_goodbit);
    masked.setstate(kub::impl::_S_eofbit);
    // eofbit is not in this mask, so setting it does not throw. The failbit added by the refused
    // insertion does.
    masked.exceptions(_S_failbit);
    EXPECT_THROW(masked << "x", kub::ios_base::failure);
}

TEST(OstreamSentry, TieIsFlushedOnlyBeforeOperationsOfAGoodStream)
{
    FailingBuf tied_buf(FailingBuf::kNone, 0);
    kub::ostream tied(&tied_buf, _S_goodbit);
    FailingBuf buf(FailingBuf::kNone, 0);
    kub::ostream os(&buf, _S_goodbit);
    os.tie(&tied);
    os << "a" << 1;
    os.put('b').write("c", 1);
    // One flush for each of the four operations: two insertions, one put and one write.
    EXPECT_EQ(tied_buf.syncs_, 4);
    os.flush();
    EXPECT_EQ(tied_buf.syncs_, 4) << "flush has no sentry";
    os.setstate(_S_failbit);
    // The sentry refuses before it looks at the tie, so the count stays at 4.
    os << "d";
    EXPECT_EQ(tied_buf.syncs_, 4);
}

TEST(OstreamSentry, UnitbufSyncsAfterEachOperation)
{
    FailingBuf buf(FailingBuf::kNone, 0);
    kub::ostream os(&buf, _S_goodbit);
    os.setf(kub::impl::_S_unitbuf);
    os << "a" << 'b' << 3;
    os.put('c').write("d", 1);
    // Three insertions and two unformatted writes, each followed by one sync.
    EXPECT_EQ(buf.syncs_, 5);
    EXPECT_EQ(buf.text_, "ab3cd");

    FailingBuf fails(FailingBuf::kSyncFails, 0);
    kub::ostream bad(&fails, _S_goodbit);
    bad.setf(kub::impl::_S_unitbuf);
    // The character itself is accepted. The badbit comes from the sync that follows it.
    bad << "a";
    EXPECT_EQ(bad.rdstate(), _S_badbit);

    FailingBuf short_buf(FailingBuf::kEof, 1);
    kub::ostream text(&short_buf, _S_goodbit);
    text.setf(kub::impl::_S_unitbuf);
    text << "ab";
    EXPECT_EQ(short_buf.syncs_, 1) << "a text insertion syncs after a failed write too";
    // Without this the sentry would refuse put() and the missing sync would prove nothing.
    text.clear();
    text.put('x');
    EXPECT_EQ(text.rdstate(), _S_badbit);
    EXPECT_EQ(short_buf.syncs_, 1) << "a failed put does not sync";
}

TEST(OstreambufIterator, FailureIsSticky)
{
    // 'a' is accepted, and 'b', the second character, is refused.
    FailingBuf buf(FailingBuf::kEof, 2);
    kub::ostreambuf_iterator<char> it(&buf);
    it = 'a';
    EXPECT_FALSE(it.failed());
    *it++ = 'b';
    EXPECT_TRUE(it.failed());
    it = 'c';
    EXPECT_TRUE(it.failed());
    EXPECT_EQ(buf.text_, "a") << "nothing is written once failed";

    kub::ostream none(nullptr, _S_goodbit);
    // An iterator without a buffer, made from a stream or from a pointer, has failed from the
    // start.
    EXPECT_TRUE(kub::ostreambuf_iterator<char>(none).failed());
    EXPECT_TRUE(kub::ostreambuf_iterator<char>(static_cast<kub::streambuf*>(nullptr)).failed());
}

// The members nothing else calls, on the same string stream as the
// standard's: the copy from a buffer, the padded insert, the positions.
struct MemberRun {
    // runMembers leaves this empty, since the two streams' texts are fetched differently. The test
    // fills it in for the kub run.
    std::string text;
    unsigned state;
    std::string seen;  // positions told along the way
};

// The standard's formatted insertion of n characters.
void insertText(kub::ostream& os, const char* s, int n) { os.insert(s, n); }
// The view carries the length, so that a part of s can be inserted, such as the first two
// characters of "abc".
void insertText(std::ostream& os, const char* s, int n) { os << std::string_view(s, size_t(n)); }

// Each row runs the same calls on both libraries and records the final state and the positions as
// text. A position of -1 after a failure is compared like any other.
template <class Stream, class Source>
MemberRun runMembers(Stream& os, Source& src, int row)
{
    MemberRun r{"", 0, ""};
    switch (row) {
    case 0:
        os << "x";
        // With the empty source nothing is copied, and this sets failbit although the "x" before
        // it was written.
        os << &src;
        break;
    case 1:
        os << static_cast<Source*>(nullptr);
        break;
    case 2:
        os.width(6);
        // Gives three blanks and "abc". The recorded width shows that the insertion reset it to 0.
        insertText(os, "abc", 3);
        r.seen = std::to_string(os.width());
        break;
    case 3:
        os.width(6);
        os.setf(os.left, os.adjustfield);
        // Left adjustment puts the four fill characters after the "ab".
        insertText(os, "abc", 2);
        break;
    case 4:
        os.write("hello", 5);
        // The position is 5 after "hello". Writing 'X' at 1 then gives "hXllo" and position 2, so
        // the record reads "5,2".
        r.seen = std::to_string((long long)os.tellp()) + ",";
        os.seekp(1);
        os.put('X');
        r.seen += std::to_string((long long)os.tellp());
        break;
    case 5:
        os.write("hello", 5);
        // Two before the end of "hello" is 3, which gives "helYo". 'Z' at the start gives "ZelYo"
        // and position 1, and one further on from there 'W' lands at 2: "ZeWYo".
        os.seekp(-2, os.end);
        os.put('Y');
        os.seekp(0, os.beg);
        os.put('Z');
        os.seekp(1, os.cur);
        os.put('W');
        break;
    case 6:
        os.write("hello", 5);
        // 100 lies beyond the five characters written, so the seek fails, and tellp() on the
        // failed stream reports -1.
        os.seekp(100);
        r.seen = std::to_string((long long)os.tellp());
        break;
    case 7:
        os.write("hello", 5);
        // A target before the beginning has to fail and leave the text as it is.
        os.seekp(-1, os.beg);
        break;
    case 8:
        r.seen = std::to_string((long long)os.tellp());
        break;
    }
    r.state = unsigned(os.rdstate());
    return r;
}

TEST(OstreamMembers, AgreeWithStdOstringstream)
{
    // Only row 0 copies from the source. The other rows give the same result for both texts.
    const char* const sources[] = {"abc", ""};
    for (int row = 0; row <= 8; ++row) {
        for (const char* text : sources) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " source \"" << text << "\"");
            std::ostringstream ref;
            std::stringbuf ref_src(text, std::ios_base::in);
            const MemberRun want = runMembers(ref, ref_src, row);
            test_support::CountingAllocator a;
            kub::ostringstream os(a);
            kub::stringbuf src(text, std::strlen(text), kub::impl::_S_in, a);
            MemberRun got = runMembers(os, src, row);
            got.text = textOf(os);
            EXPECT_EQ(ref.str(), got.text);
            EXPECT_EQ(want.state, got.state);
            EXPECT_EQ(want.seen, got.seen);
        }
    }
}

TEST(OstreamMembers, CopyFromABufferStopsAtTheFirstRefusedCharacter)
{
    test_support::CountingAllocator a;
    kub::stringbuf src("abc", 3, kub::impl::_S_in, a);
    // 'a' goes over, and the sink refuses 'b'.
    FailingBuf refusing(FailingBuf::kEof, 2);
    kub::ostream os(&refusing, _S_goodbit);
    os << static_cast<kub::streambuf*>(&src);
    EXPECT_EQ("a", refusing.text_);
    EXPECT_EQ(_S_goodbit, os.rdstate()) << "one character went over";
    EXPECT_EQ('b', src.sgetc()) << "the refused character stays in the source";

    FailingBuf at_once(FailingBuf::kEof, 1);
    kub::ostream none(&at_once, _S_goodbit);
    // The source stands at 'b' after the first copy. This sink refuses it at once, so no character
    // goes over and the result is failbit, not the good state of the partial copy above.
    none << static_cast<kub::streambuf*>(&src);
    EXPECT_EQ(_S_failbit, none.rdstate());

    // Unlike the standard's, this sentry marks a stream that is not good.
    kub::ostream failed(&at_once, _S_goodbit);
    failed.setstate(kub::impl::_S_eofbit);
    failed << static_cast<kub::streambuf*>(&src);
    EXPECT_EQ(kub::impl::_S_eofbit | _S_failbit, failed.rdstate());
    EXPECT_EQ(-1, (long long)failed.tellp());
    failed.seekp(0);
    EXPECT_EQ(kub::impl::_S_eofbit | _S_failbit, failed.rdstate()) << "a failed stream does not seek";

    FailingBuf throwing(FailingBuf::kThrowKub, 1);
    kub::ostream guarded(&throwing, _S_goodbit);
    // An exception from the destination counts as a write failure and sets badbit, where a mere
    // refusal of the first character sets failbit.
    guarded << static_cast<kub::streambuf*>(&src);
    EXPECT_EQ(_S_badbit, guarded.rdstate());
    EXPECT_TRUE(throwing.thrown_.is_processed()) << "dumped";
}

TEST(OstreamMembers, CopyFromAFailingSourceAgreesWithTheStandard)
{
    struct Row {
        const char* name;
        const char* source;  // null: a null source pointer
        Planned::Action at_end;
        // Lets a row combine a failing sink with a failing source and so show which of the two is
        // met first.
        Planned::Action sink;  // kEof refuses, a throw throws, at the sink_k-th character
        int sink_k;
        kub::impl::IosIostate mask;
        bool reference;  // libstdc++ gives the standard's answer
        kub::impl::IosIostate state;
        Escaped escaped;
        const char* written;
        long consumed;
    };
    const kub::impl::IosIostate both = _S_badbit | _S_failbit;
    // In "refused before the source throws" the sink takes 'a' and 'b' and refuses 'c', so the end
    // where the source would throw is never reached and the state is good. An exception of the
    // source sets failbit and is rethrown only under a failbit mask. A whole copy leaves the state
    // good, without the eofbit that the copy out of an input stream sets.
    const Row rows[] = {
        {"null source", nullptr, Planned::kNone, Planned::kNone, 0, _S_goodbit, true, _S_badbit, kNothing, "", 0},
        {"null source, mask badbit", nullptr, Planned::kNone, Planned::kNone, 0, _S_badbit, true, _S_badbit, kFailure,
         "", 0},
        {"empty source", "", Planned::kNone, Planned::kNone, 0, _S_goodbit, true, _S_failbit, kNothing, "", 0},
        {"empty source, mask failbit", "", Planned::kNone, Planned::kNone, 0, _S_failbit, true, _S_failbit, kFailure,
         "", 0},
        {"whole copy", "abc", Planned::kNone, Planned::kNone, 0, both, true, _S_goodbit, kNothing, "abc", 3},
        {"second character refused", "abc", Planned::kNone, Planned::kEof, 2, _S_goodbit, true, _S_goodbit, kNothing,
         "a", 1},
        {"first character refused", "abc", Planned::kNone, Planned::kEof, 1, _S_failbit, true, _S_failbit, kFailure,
         "", 0},
        {"refused before the source throws", "abc", Planned::kThrowStd, Planned::kEof, 3, both, true, _S_goodbit,
         kNothing, "ab", 2},
        {"std exception at once", "", Planned::kThrowStd, Planned::kNone, 0, _S_goodbit, true, _S_failbit, kNothing,
         "", 0},
        {"std exception after two", "ab", Planned::kThrowStd, Planned::kNone, 0, _S_goodbit, true, _S_failbit,
         kNothing, "ab", 2},
        {"std exception, mask badbit", "ab", Planned::kThrowStd, Planned::kNone, 0, _S_badbit, true, _S_failbit,
         kNothing, "ab", 2},
        {"std exception, mask failbit", "ab", Planned::kThrowStd, Planned::kNone, 0, _S_failbit, true, _S_failbit,
         kStd, "ab", 2},
        {"std exception, mask both", "", Planned::kThrowStd, Planned::kNone, 0, both, true, _S_failbit, kStd, "", 0},
        {"kub exception", "a", Planned::kThrowKub, Planned::kNone, 0, _S_badbit, true, _S_failbit, kNothing, "a", 1},
        {"kub exception, mask failbit", "a", Planned::kThrowKub, Planned::kNone, 0, _S_failbit, true, _S_failbit, kKub,
         "a", 1},
        {"other type", "ab", Planned::kThrowOther, Planned::kNone, 0, _S_goodbit, true, _S_failbit, kNothing, "ab", 2},
        {"other type, mask failbit", "ab", Planned::kThrowOther, Planned::kNone, 0, _S_failbit, true, _S_failbit,
         kOther, "ab", 2},
        // The standard makes an exception of the destination a write failure
        // (badbit); libstdc++ sets failbit for it too, so it is no reference.
        {"destination throws", "abc", Planned::kNone, Planned::kThrowStd, 2, _S_goodbit, false, _S_badbit, kNothing,
         "a", 1},
        {"destination throws, mask failbit", "abc", Planned::kNone, Planned::kThrowKub, 2, _S_failbit, false,
         _S_badbit, kNothing, "a", 1},
        {"destination throws, mask badbit", "abc", Planned::kNone, Planned::kThrowStd, 2, _S_badbit, false, _S_badbit,
         kStd, "a", 1},
    };
    // Both parameters are generic so that one lambda serves both libraries. A null source arrives
    // as a typed pointer and still selects the insertion of a buffer.
    auto run = [](auto& os, auto* src) { return escapedFrom([&] { os << src; }); };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The source object is built in the null row as well, where it is never read, so it needs
        // some valid text.
        const char* text = r.source != nullptr ? r.source : "";
        PlannedSource<kub::streambuf> src(text, r.at_end);
        FailingBuf sink(r.sink, r.sink_k);
        kub::ostream os(&sink, _S_goodbit);
        os.exceptions(r.mask);
        const Escaped escaped = run(os, r.source != nullptr ? &src : nullptr);
        EXPECT_EQ(r.state, os.rdstate());
        EXPECT_EQ(r.escaped, escaped);
        EXPECT_EQ(r.written, sink.text_);
        EXPECT_EQ(r.consumed, src.consumed());
        // In the other rows the source throws no kub exception, so there is no mark to check.
        if (r.at_end == Planned::kThrowKub) {
            EXPECT_EQ(r.escaped == kNothing, src.thrown_.is_processed()) << "dumped when not rethrown";
        }

        if (!r.reference)
            continue;
        PlannedSource<std::streambuf> ref_src(text, r.at_end);
        PlannedSink<std::streambuf> ref_sink(r.sink, r.sink_k);
        std::ostream ref(&ref_sink);
        // Passed by number, so the state bits must have the same values in both libraries.
        ref.exceptions(std::ios_base::iostate(r.mask));
        EXPECT_EQ(run(ref, r.source != nullptr ? &ref_src : nullptr), escaped);
        EXPECT_EQ(unsigned(ref.rdstate()), unsigned(os.rdstate()));
        EXPECT_EQ(ref_sink.text_, sink.text_);
        EXPECT_EQ(ref_src.consumed(), src.consumed());
        // The std stream does not set the processed mark, so the test does it for the reference's
        // exception.
        if (r.at_end == Planned::kThrowKub)
            ref_src.thrown_.mark_processed();
    }
}

TEST(OstreambufIterator, RunsAndTheConstForm)
{
    // Three characters fit: "ab" from the first run and the 'c' of the const form. The 'd' is the
    // fourth and is refused.
    FailingBuf buf(FailingBuf::kEof, 4);
    kub::ostreambuf_iterator<char> it(&buf);
    it.put_("ab", 2);
    EXPECT_FALSE(it.failed());
    // An empty run writes nothing and must not be taken for a short write.
    it.put_("", 0);
    EXPECT_FALSE(it.failed());
    // Bound as a reference to the same object, not to a converted copy. The equal addresses below
    // confirm it, and only so can a failure through one form be seen through the other.
    kub::ostreambuf_iterator<const char>& same = it;
    EXPECT_EQ(static_cast<void*>(&it), static_cast<void*>(&same));
    same = 'c';
    EXPECT_EQ("abc", buf.text_) << "the const form writes to the same buffer";
    it.put_("de", 2);
    EXPECT_TRUE(it.failed());
    EXPECT_TRUE(same.failed());
    // After the failure a run is dropped as a whole, like a single character.
    same.put_("f", 1);
    EXPECT_EQ("abc", buf.text_);
}

}  // namespace
