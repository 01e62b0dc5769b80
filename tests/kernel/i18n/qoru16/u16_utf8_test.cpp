/*
 * Checks the conversions between UTF-16 units and UTF-8 against golden files and tables of edge
 * cases. The golden data covers the whole 16-bit unit range and code points that need two units;
 * the tables pin down truncation, error codes and buffer limits. The terminated functions cut
 * their output at the limit and return the shorter count, while the bounded ones return 0 and set
 * errno to ERANGE when the output does not fit. Since 0 is also the result for an empty source,
 * errno is cleared before a call whose errno is checked. Destinations are prefilled with 0x7777 or
 * '#' where untouched places matter.
 */
#include "kernel/i18n/qoru16/u16_utf8.h"

#include "u16_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Drops the header line and returns the rest byte for byte. The body contains encoded control
// characters, so it is read in binary mode and through istreambuf_iterator, which skips no
// whitespace. A file that cannot be opened yields an empty string, so callers check for that
// first.
std::string goldenUnits()
{
    std::ifstream in(MERVAK_SOURCE_DIR "/tests/kernel/i18n/qoru16/utf8_units.golden", std::ios::binary);
    std::string header;
    std::getline(in, header);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes two digits at a time: "e282ac" becomes the three bytes E2 82 AC. A leftover odd digit is
// dropped by the loop condition, and a pair without any hex digit makes std::stoi throw.
std::string unhex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(U16Utf8, EveryUnitEncodesAsPythonDoes)
{
    const std::string golden = goldenUnits();
    ASSERT_FALSE(golden.empty()) << "golden file missing";
    Units all(0x10000);
    for (std::size_t u = 0; u < all.size(); ++u)
        all[u] = static_cast<QOR_UTF16>(u);
    // Three bytes per unit is the upper bound, because UTF-8 needs three bytes from U+0800 up to
    // U+FFFF; the string is cut to the real length afterwards.
    std::string ours(all.size() * 3, '\0');
    const std::size_t n = U2nToUtf8(&ours[0], all.data(), all.size());
    ours.resize(n);
    EXPECT_TRUE(ours == golden);
    // The terminated form counts the same bytes without the unit 0.
    Units terminated(all.begin() + 1, all.end());
    // Unit 0 has to leave the front, where it would end the source at once, and comes back as the
    // terminator.
    terminated.push_back(0);
    EXPECT_EQ(U2sToUtf8s(nullptr, terminated.data(), 0), golden.size() - 1);
    // With SIZE_MAX as source length the terminator is counted as well, so its byte makes up for
    // the missing unit 0 and the total equals the golden size again.
    EXPECT_EQ(U2snToUtf8n(nullptr, 0, terminated.data(), SIZE_MAX), golden.size());
}

TEST(U16Utf8, EveryUnitDecodesBack)
{
    const std::string golden = goldenUnits();
    ASSERT_FALSE(golden.empty());
    const char* body = golden.c_str() + 1; // past the byte of unit 0
    // Holds 0xFFFF decoded units plus the terminator, which is exactly the limit passed below. The
    // units 0xD800 to 0xDFFF are among them, so the decoder has to accept their three-byte forms.
    Units back(0x10000, 0x7777);
    ASSERT_EQ(Utf8sToU2s(back.data(), body, back.size()), 0xFFFFu);
    for (std::size_t u = 1; u < 0x10000; ++u)
        ASSERT_EQ(back[u - 1], u) << std::hex << u;
    EXPECT_EQ(back[0xFFFF], 0);
    EXPECT_EQ(Utf8sToU2s(nullptr, body, 0), 0xFFFFu);
    // Starts at a wrong value to prove that the call stores a count even when nothing was
    // replaced.
    std::size_t repl = 9;
    EXPECT_EQ(Utf8snToU2n(back.data(), back.size(), body, SIZE_MAX, &repl, u'?'), 0x10000u);
    EXPECT_EQ(repl, 0u);
}

// Each row holds the UTF-8 bytes and the two units in hex, separated by whitespace. Both decoders
// must produce the same pair.
TEST(U16Utf8, SupplementaryCodePointsBecomePairsAsPythonSays)
{
    std::ifstream in(MERVAK_SOURCE_DIR "/tests/kernel/i18n/qoru16/utf16_supplementary.golden");
    std::string line;
    // Reading the header line doubles as the check that the file exists.
    ASSERT_TRUE(std::getline(in, line)) << "golden file missing";
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string utf8Hex, utf16Hex;
        fields >> utf8Hex >> utf16Hex;
        const std::string utf8 = unhex(utf8Hex);
        // The second field must have eight digits, four per unit. A blank row is not skipped:
        // std::stoul throws on the empty field and the test fails.
        const Units expect = {static_cast<QOR_UTF16>(std::stoul(utf16Hex.substr(0, 4), nullptr, 16)),
                              static_cast<QOR_UTF16>(std::stoul(utf16Hex.substr(4, 4), nullptr, 16)), 0};
        Units got(4, 0x7777);
        EXPECT_EQ(Utf8sToU2s(got.data(), utf8.c_str(), 4), 2u) << line;
        EXPECT_EQ(Units(got.begin(), got.begin() + 3), expect) << line;
        Units bounded(4, 0x7777);
        EXPECT_EQ(Utf8snToU2n(bounded.data(), 4, utf8.data(), utf8.size(), nullptr, 0), 2u) << line;
        // The source length is given here, so no terminator is decoded and only the two units are
        // compared.
        EXPECT_EQ(Units(bounded.begin(), bounded.begin() + 2), Units(expect.begin(), expect.begin() + 2));
        ++rows;
    }
    // Without a minimum, a golden file cut down to its header would pass with no row tested.
    EXPECT_GT(rows, 200);
}

TEST(U16Utf8, TerminatedEncodingCutsBeforeASequenceThatDoesNotFit)
{
    // Takes 1 + 2 + 3 = 6 bytes, and a seventh for the terminator.
    const Units s = units(u"A\u00e9\u20ac");
    struct Row {
        std::size_t len;
        std::string bytes; // what the buffer holds up to len
        std::size_t result;
    };
    // At limit 5, 'A' and U+00E9 fill three bytes; the euro sign would end at 6, so the terminator
    // goes to index 3 and index 4 stays '#'. At limits 6, 3 and 1 the text fills the buffer
    // exactly and no terminator is written: a result equal to the limit means an unterminated
    // buffer. Bytes with an embedded zero need the explicit length, or std::string would stop
    // there.
    const Row rows[] = {
        {7, std::string("A\xC3\xA9\xE2\x82\xAC\0", 7), 6},
        {6, "A\xC3\xA9\xE2\x82\xAC", 6},
        {5, std::string("A\xC3\xA9\0#", 5), 3},
        {4, std::string("A\xC3\xA9\0", 4), 3},
        {3, "A\xC3\xA9", 3},
        {2, std::string("A\0", 2), 1},
        {1, "A", 1},
    };
    for (const Row& r : rows) {
        std::string buf(8, '#');
        EXPECT_EQ(U2sToUtf8s(&buf[0], s.data(), r.len), r.result) << r.len;
        EXPECT_EQ(buf.substr(0, r.len), r.bytes) << r.len;
        EXPECT_EQ(buf.substr(r.len), std::string(8 - r.len, '#')) << r.len;
    }
    // A limit of 0 only counts when the destination is null; with a real buffer it means no room,
    // and the result is 0 instead of 6.
    std::string untouched(4, '#');
    EXPECT_EQ(U2sToUtf8s(&untouched[0], s.data(), 0), 0u);
    EXPECT_EQ(untouched, "####");
    EXPECT_EQ(U2sToUtf8s(nullptr, s.data(), 0), 6u);
}

// A pair is not joined into one four-byte sequence. 0xD83D gives ED A0 BD and 0xDE00 gives ED B8
// 80, six bytes instead of F0 9F 98 80. U2nToUtf8 has no counting mode: a null destination returns
// SIZE_MAX.
TEST(U16Utf8, SurrogatesAreEncodedOneByOne)
{
    const Units pair = {0xD83D, 0xDE00, 0};
    char buf[8];
    EXPECT_EQ(U2sToUtf8s(buf, pair.data(), sizeof buf), 6u);
    EXPECT_EQ(std::string(buf), "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(U2nToUtf8(buf, pair.data(), 1), 3u);
    EXPECT_EQ(U2nToUtf8(nullptr, pair.data(), 1), SIZE_MAX);
    EXPECT_EQ(U2nToUtf8(buf, pair.data(), 0), 0u);
}

TEST(U16Utf8, BoundedEncodingIsAllOrNothing)
{
    const Units ab = units(u"ab");
    const Units euro = units(u"\u20ac");
    struct Row {
        const Units* src;
        std::size_t srcLen, destLen, result;
        int err;
    };
    // "ab" needs three bytes with SIZE_MAX, where the terminator is included, but two with a
    // source length of 2. A destination length of 0 asks for the size, so the euro sign gives 3 +
    // 1 = 4 without an error.
    const Row rows[] = {
        {&ab, SIZE_MAX, 2, 0, ERANGE}, {&ab, SIZE_MAX, 3, 3, 0},  {&ab, 2, 2, 2, 0},
        {&ab, 0, 5, 0, 0},             {&euro, 1, 2, 0, ERANGE}, {&euro, 1, 3, 3, 0},
        {&euro, SIZE_MAX, 0, 4, 0},
    };
    for (const Row& r : rows) {
        char buf[8];
        errno = 0;
        EXPECT_EQ(U2snToUtf8n(buf, r.destLen, r.src->data(), r.srcLen), r.result) << r.destLen;
        EXPECT_EQ(errno, r.err);
    }
    char buf[4];
    ASSERT_EQ(U2snToUtf8n(buf, 4, ab.data(), SIZE_MAX), 3u);
    EXPECT_EQ(std::string(buf, 3), std::string("ab\0", 3));
    // A null destination also selects counting, whatever length comes with it.
    EXPECT_EQ(U2snToUtf8n(nullptr, 4, euro.data(), SIZE_MAX), 4u);
}

TEST(U16Utf8, TerminatedDecodingFailsOnBadInput)
{
    // The overlong forms of '/', U+07FF, U+FFFF and U+10000 would turn text
    // that was checked as bytes into other text.
    const char* bad[] = {"\xF4\x90\x80\x80", "\xC3", "x\x80", "\xF8\x88\x80\x80\x80", "\xFF", "\xE2\x82",
                         "\xC3\x28", "\xF0\x9F\x98", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF",
                         "\xF0\x80\x80\xAF", "\xF0\x8F\xBF\xBF", "a\xC0\xAF" "b"};
    for (const char* s : bad) {
        QOR_UTF16 buf[8];
        errno = 0;
        EXPECT_EQ(Utf8sToU2s(buf, s, 8), SIZE_MAX) << s;
        EXPECT_EQ(errno, EILSEQ);
        // Counting validates the input too, so a caller that asks for the size first learns of the
        // error there.
        EXPECT_EQ(Utf8sToU2s(nullptr, s, 0), SIZE_MAX);
    }
}

// As in the encoder, the terminator is written only if there is room left, but the cut falls
// between units: at limit 1 the pair is split and its first half, 0xD83D, is stored alone. With a
// null destination the limit is ignored and the full length counted, 2 + 1 = 3.
TEST(U16Utf8, TerminatedDecodingStopsAtTheLimit)
{
    Units buf(4, 0x7777);
    EXPECT_EQ(Utf8sToU2s(buf.data(), "\xF0\x9F\x98\x80", 4), 2u);
    EXPECT_EQ(buf, (Units{0xD83D, 0xDE00, 0, 0x7777}));
    buf.assign(4, 0x7777);
    EXPECT_EQ(Utf8sToU2s(buf.data(), "\xE2\x82\xACok", 2), 2u);
    EXPECT_EQ(buf, (Units{0x20AC, u'o', 0x7777, 0x7777}));
    buf.assign(4, 0x7777);
    EXPECT_EQ(Utf8sToU2s(buf.data(), "\xF0\x9F\x98\x80", 1), 1u);
    EXPECT_EQ(buf, (Units{0xD83D, 0x7777, 0x7777, 0x7777}));
    EXPECT_EQ(Utf8sToU2s(buf.data(), "abc", 0), 0u);
    EXPECT_EQ(Utf8sToU2s(nullptr, "\xF0\x9F\x98\x80" "a", 1), 3u);
}

// The pointer for the replacement count selects the behaviour: with it, bad bytes become the given
// unit; without it, the call returns 0 with EILSEQ.
TEST(U16Utf8, BoundedDecodingReplacesOrFails)
{
    Units buf(8, 0x7777);
    std::size_t repl = 99;
    // The literal is split because 'b' is a hex digit and would otherwise be taken into the \xFF
    // escape.
    EXPECT_EQ(Utf8snToU2n(buf.data(), 8, "a\xFF" "b", 3, &repl, 0xFFFD), 3u);
    EXPECT_EQ(Units(buf.begin(), buf.begin() + 4), (Units{u'a', 0xFFFD, u'b', 0x7777}));
    EXPECT_EQ(repl, 1u);

    buf.assign(8, 0x7777);
    errno = 0;
    EXPECT_EQ(Utf8snToU2n(buf.data(), 8, "a\xFF" "b", 3, nullptr, 0xFFFD), 0u);
    EXPECT_EQ(errno, EILSEQ);
    // The good part before the error is kept and terminated.
    EXPECT_EQ(Units(buf.begin(), buf.begin() + 3), (Units{u'a', 0, 0x7777}));

    // Resuming behind the lead byte replaces each byte of a bad sequence.
    EXPECT_EQ(Utf8snToU2n(buf.data(), 8, "\xF4\x90\x80\x80", 4, &repl, u'?'), 4u);
    EXPECT_EQ(repl, 4u);
    // An overlong slash is replaced byte by byte, never read as '/'; the
    // two-byte U+0000 some peers send still decodes.
    buf.assign(8, 0x7777);
    EXPECT_EQ(Utf8snToU2n(buf.data(), 8, "a\xC0\xAF" "b", 4, &repl, u'?'), 4u);
    EXPECT_EQ(Units(buf.begin(), buf.begin() + 4), (Units{u'a', u'?', u'?', u'b'}));
    EXPECT_EQ(repl, 2u);
    buf.assign(8, 0x7777);
    EXPECT_EQ(Utf8snToU2n(buf.data(), 8, "a\xC0\x80" "b", 4, nullptr, u'?'), 3u);
    EXPECT_EQ(Units(buf.begin(), buf.begin() + 3), (Units{u'a', 0, u'b'}));
    // A sequence cut by src_len is bad although the bytes after it would do.
    EXPECT_EQ(Utf8snToU2n(buf.data(), 8, "\xC3\xA9", 1, &repl, u'?'), 1u);
    EXPECT_EQ(buf[0], u'?');
    EXPECT_EQ(Utf8snToU2n(nullptr, 0, "\xC3\xA9", 1, nullptr, u'?'), 0u);

    struct Row {
        const char* src;
        std::size_t srcLen, destLen, result;
        int err;
    };
    // Unlike the terminated decoder, this one does not split a pair: a limit of 1 for the
    // four-byte sequence is ERANGE.
    const Row rows[] = {
        {"abc", 3, 2, 0, ERANGE},       {"abc", 3, 3, 3, 0},           {"ab", SIZE_MAX, 2, 0, ERANGE},
        {"ab", SIZE_MAX, 3, 3, 0},      {"ab", 0, 3, 0, 0},            {"abc", 3, 0, 3, 0},
        {"\xF0\x9F\x98\x80", 4, 1, 0, ERANGE}, {"\xF0\x9F\x98\x80", SIZE_MAX, 0, 3, 0},
    };
    for (const Row& r : rows) {
        buf.assign(8, 0x7777);
        errno = 0;
        EXPECT_EQ(Utf8snToU2n(buf.data(), r.destLen, r.src, r.srcLen, nullptr, 0), r.result)
            << r.src << " " << r.destLen;
        EXPECT_EQ(errno, r.err);
    }
    buf.assign(8, 0x7777);
    ASSERT_EQ(Utf8snToU2n(buf.data(), 3, "ab", SIZE_MAX, nullptr, 0), 3u);
    EXPECT_EQ(Units(buf.begin(), buf.begin() + 3), (Units{u'a', u'b', 0}));
}

// Buffers of exactly dest_len units with a guard behind them: a full output
// with input left is ERANGE before the input is judged, nothing lands past
// dest_len, and the replacement count counts what was written.
TEST(U16Utf8, BoundedDecodingNeverWritesPastItsLimit)
{
    // kFree marks units inside the limit that were not written, kGuard the two units behind it.
    const QOR_UTF16 kFree = 0x7777, kGuard = 0x5A5A;
    const QOR_UTF16 R = 0xFFFD;
    struct Row {
        const char* src;
        std::size_t srcLen, destLen;
        bool replace;
        std::size_t result;
        int err;
        std::size_t replaced;
        Units dest; // the whole buffer afterwards
    };
    // Third row: 'a' fills the single unit, so FF is not looked at and the count stays 0. With a
    // limit of 2, FF is replaced and counted, and only then does 'b' find no room: ERANGE with a
    // count of 1. A pair that finds one unit free leaves it as kFree.
    const Row rows[] = {
        // Counted sources, full before an invalid, a cut and a valid sequence.
        {"a\xFF", 2, 1, false, 0, ERANGE, 0, {u'a'}},
        {"a\xFF", 2, 1, true, 0, ERANGE, 0, {u'a'}},
        {"a\xFF" "b", 3, 1, true, 0, ERANGE, 0, {u'a'}},
        {"a\xFF" "b", 3, 2, true, 0, ERANGE, 1, {u'a', R}},
        {"a\xE2\x82", 3, 1, false, 0, ERANGE, 0, {u'a'}},
        {"a\xE2\x82", 3, 1, true, 0, ERANGE, 0, {u'a'}},
        {"ab", 2, 1, false, 0, ERANGE, 0, {u'a'}},
        {"a\xF0\x9F\x98\x80", 5, 2, true, 0, ERANGE, 0, {u'a', kFree}},
        {"\xFF\xFF" "a", 3, 2, true, 0, ERANGE, 2, {R, R}},
        // Room left: the error's terminator and the replacements fit.
        {"ab", 2, 2, false, 2, 0, 0, {u'a', u'b'}},
        {"a\xFF", 2, 2, false, 0, EILSEQ, 0, {u'a', 0}},
        {"a\xFF", 2, 2, true, 2, 0, 1, {u'a', R}},
        {"a\xE2\x82", 3, 2, false, 0, EILSEQ, 0, {u'a', 0}},
        {"a\xE2\x82", 3, 3, true, 3, 0, 2, {u'a', R, R}},
        // Terminated sources: the terminator is input too.
        {"ab\xFF", SIZE_MAX, 2, false, 0, ERANGE, 0, {u'a', u'b'}},
        {"ab\xFF", SIZE_MAX, 2, true, 0, ERANGE, 0, {u'a', u'b'}},
        {"ab", SIZE_MAX, 2, false, 0, ERANGE, 0, {u'a', u'b'}},
        {"a\xE2", SIZE_MAX, 1, false, 0, ERANGE, 0, {u'a'}},
        {"a\xE2", SIZE_MAX, 2, false, 0, EILSEQ, 0, {u'a', 0}},
        {"\xFF\xFF", SIZE_MAX, 2, true, 0, ERANGE, 2, {R, R}},
        {"a\xFF", SIZE_MAX, 3, true, 3, 0, 1, {u'a', R, 0}},
        {"\xF0\x9F\x98\x80", SIZE_MAX, 2, false, 0, ERANGE, 0, {0xD83D, 0xDE00}},
    };
    for (const Row& r : rows) {
        Units buf(r.destLen, kFree);
        buf.insert(buf.end(), 2, kGuard);
        // Rows that expect 0 fail if the count is not stored on the ERANGE path.
        std::size_t replaced = 99;
        errno = 0;
        EXPECT_EQ(Utf8snToU2n(buf.data(), r.destLen, r.src, r.srcLen, r.replace ? &replaced : nullptr, R), r.result)
            << r.src << " into " << r.destLen;
        EXPECT_EQ(errno, r.err) << r.src << " into " << r.destLen;
        if (r.replace) {
            EXPECT_EQ(replaced, r.replaced) << r.src << " into " << r.destLen;
        }
        Units expect = r.dest;
        expect.insert(expect.end(), 2, kGuard);
        EXPECT_EQ(buf, expect) << r.src << " into " << r.destLen;
    }
}

// The checked forms convert like the terminated ones and treat a result equal to the limit as an
// error, because the terminator is then missing. "abc" into 3 still returns 3, but sets
// ENAMETOOLONG and traces the function, array and limit names passed in; into 4 it stays silent.
TEST(U16Utf8, CheckedFormsReportThroughTheDiagnostics)
{
    const TraceCapture trace(low);
    const Units s = units(u"abc");
    char small[3];
    errno = 0;
    EXPECT_EQ(nlsui_U2sToUtf8s_checked(small, s.data(), 3, "f.cpp", 7, "fn", "cbuf", "MAX_X"), 3u);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(TraceCapture::saw("Function fn :\nArray cbuf length MAX_X is too small."));

    // The captured texts are shared and stay until cleared; without this the check for silence
    // below would see the first message.
    TraceCapture::texts().clear();
    char fits[4];
    errno = 0;
    EXPECT_EQ(nlsui_U2sToUtf8s_checked(fits, s.data(), 4, "f.cpp", 7, "fn", "cbuf", "MAX_X"), 3u);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(TraceCapture::texts().empty());

    QOR_UTF16 units3[3];
    errno = 0;
    EXPECT_EQ(nlsui_Utf8sToU2s_checked(units3, "abc", 3, "f.cpp", 7, "fn", "wbuf", "MAX_W"), 3u);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(TraceCapture::saw("Array wbuf length MAX_W is too small."));

    TraceCapture::texts().clear();
    errno = 0;
    EXPECT_EQ(nlsui_Utf8sToU2s_checked(units3, "a\xFF", 3, "f.cpp", 7, "fn", "wbuf", "MAX_W"), SIZE_MAX);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_TRUE(TraceCapture::saw("fn encountered invalid UTF-8"));
}

} // namespace
