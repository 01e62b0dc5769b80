// MERVAK::EncodedString: content, growth, appends across encodings,
// conversion out, counting, comparison, allocation behaviour and lengths
// of texts past 1 GiB.
#include "Interfaces/MERVAK/impl/EncodedString.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string>

#include "Interfaces/MERVAK/impl/support/char_error_registry.h"
#include "support/enc_test_util.h"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "support/large_mapping.h"
#include "kub/new"
#include "kub/sstream"
#include "kub/stdexcept"

using test_support::CountingAllocator;
using test_support::FailingAllocator;
using test_support::LargeMapping;
typedef MERVAK_StringEncodingType Enc;
using MERVAK::EncodedString;

namespace {

std::string text(const EncodedString& s) { return std::string(s.buffer(), size_t(s.length())); }

std::string hexOf(const void* p, size_t n)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", static_cast<const unsigned char*>(p)[i]);
        out += b;
    }
    return out;
}

// The terminator's bytes behind the text are all zero.
bool terminated(const EncodedString& s)
{
    for (MERVAK_Length i = 0; i < EncodedString::terminatorWidth(s.encoding()); ++i)
        if (s.buffer()[s.length() + i] != 0)
            return false;
    return true;
}

class EncodedStringTest : public ::testing::Test {
protected:
    void TearDown() override { alloc.expect_all_returned(); }
    CountingAllocator alloc;
};

TEST_F(EncodedStringTest, NullStringReadsAsEmpty)
{
    EncodedString s(alloc);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(Enc::Ascii, s.encoding());
    EXPECT_EQ(0, s.length());
    EXPECT_EQ(0, s.strlen());
    EXPECT_EQ(0, std::memcmp(s.buffer(), "\0\0\0\0", 4));
    EncodedString copy(s, alloc);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(0u, alloc.live_blocks());
    EncodedString ucs4(Enc::UCS4LE, alloc);
    EXPECT_EQ(Enc::UCS4LE, ucs4.encoding());
    EXPECT_TRUE(ucs4.isEmpty());
}

TEST_F(EncodedStringTest, SetKeepsTheAcceptableLeadingText)
{
    struct Row {
        const char* what;
        const char* in;
        MERVAK_Length length;
        MERVAK_StringEncoding e;
        std::string kept;
        MERVAK_Length chars;
    } rows[] = {
        {"to the first NUL", "ab\0cd", -3, Enc::Ascii, "ab", 2},
        {"length cuts", "abcd", 3, Enc::Ascii, "abc", 3},
        {"NUL before length", "ab\0cd", 5, Enc::Ascii, "ab", 2},
        {"broken UTF-8 sequence", "a\xC3\xA9" "b\xC3" "Ac", -3, Enc::UTF8, "a\xC3\xA9" "b", 3},
        {"UTF-8 cut by length", "a\xE2\x82\xAC", 3, Enc::UTF8, "a", 1},
        {"UCS-2 odd length", "\0a\0b\0", 5, Enc::UCS2, std::string("\0a\0b", 4), 2},
        {"UCS-2 to its terminator", "a\0b\0\0\0", -3, Enc::UCS2Swapped, std::string("a\0b\0", 4), 2},
        {"UCS-4 to its terminator", "a\0\0\0\0\0\0\0", -3, Enc::UCS4LE, std::string("a\0\0\0", 4), 1},
        {"CESU-8 pair is one character", "\xED\xA0\xBD\xED\xB8\x80", -3, Enc::CESU8,
         "\xED\xA0\xBD\xED\xB8\x80", 1},
    };
    for (const Row& r : rows) {
        EncodedString s(r.in, r.length, r.e, alloc);
        EXPECT_FALSE(s.isEmpty()) << r.what;
        EXPECT_EQ(r.kept, text(s)) << r.what;
        EXPECT_TRUE(terminated(s)) << r.what;
        EXPECT_EQ(r.e, s.encoding()) << r.what;
        EXPECT_EQ(r.chars, s.strlen()) << r.what;
    }
}

TEST_F(EncodedStringTest, SetReusesALargerBufferAndNeverShrinksIt)
{
    EncodedString s("abcdef", Enc::Ascii, alloc);
    const char* first = s.buffer();
    EXPECT_EQ(7u, alloc.live_bytes());
    s.set("xy", -3, Enc::Ascii);
    EXPECT_EQ(first, s.buffer());
    EXPECT_EQ("xy", text(s));
    s.set("a\0b\0\0\0", -3, Enc::UCS2Swapped);
    EXPECT_EQ(first, s.buffer());
    EXPECT_EQ(4, s.length());
    EXPECT_TRUE(terminated(s));
    s.set("0123456789", -3, Enc::Ascii);
    EXPECT_EQ(11u, alloc.live_bytes());
    EXPECT_EQ(1u, alloc.live_blocks());
    // A text from the string's own buffer.
    s.set(s.buffer() + 2, 3, Enc::Ascii);
    EXPECT_EQ("234", text(s));
}

TEST_F(EncodedStringTest, SetInAnEncodingWithoutDescriptorThrows)
{
    EncodedString s(alloc);
    EXPECT_THROW(s.set("a\0", 2, Enc::UTF16LE), support::UC::invalid_character_encoding);
    EXPECT_TRUE(s.isEmpty());
}

TEST_F(EncodedStringTest, ExpandGrowth)
{
    struct Row {
        MERVAK_Length newsize;
        size_t block;
    } rows[] = {{1, 32}, {32, 32}, {33, 64}, {100, 128}, {131072, 131072}, {131073, 131073}, {200000, 200000}};
    for (const Row& r : rows) {
        EncodedString s(Enc::UTF8, alloc);
        s.expand(r.newsize);
        EXPECT_FALSE(s.isEmpty());
        EXPECT_EQ(r.block, alloc.live_bytes()) << r.newsize;
        EXPECT_EQ(0, s.length());
        EXPECT_TRUE(terminated(s));
        s.expand(r.newsize);  // enough room: nothing happens
        EXPECT_EQ(1u, alloc.live_blocks());
    }
    EncodedString s("abc", Enc::Ascii, alloc);
    s.expand(40);
    EXPECT_EQ("abc", text(s));
    EXPECT_EQ(3, s.strlen());
    EXPECT_TRUE(terminated(s));
}

TEST(EncodedStringAllocation, ExpandFallsBackToTheExactSize)
{
    FailingAllocator fail(1);
    {
        EncodedString s(Enc::Ascii, fail);
        s.expand(100);  // 128 refused, then exactly 100
        EXPECT_EQ(100u, fail.live_bytes());
        EXPECT_EQ(1u, fail.failures());
    }
    FailingAllocator always(1, FailingAllocator::from_kth_on);
    {
        EncodedString s(Enc::Ascii, always);
        EXPECT_THROW(s.expand(100), kub::bad_alloc);
        EXPECT_TRUE(s.isEmpty());
        EXPECT_THROW(s.expand(32), kub::bad_alloc);  // already exact: no second try
        EXPECT_EQ(3u, always.failures());
    }
    fail.expect_all_returned();
    always.expect_all_returned();
}

// A null string asked for less room than its terminator, when the rounded
// block is refused: the exact block still holds the terminator (the string
// then has a buffer and text), and its size is what the string counts on.
TEST(EncodedStringAllocation, ExpandOfANullStringNeverTakesLessThanItsTerminator)
{
    const MERVAK_StringEncoding encodings[] = {Enc::Ascii, Enc::UTF8, Enc::UCS2, Enc::UCS2Swapped, Enc::UTF16LE,
                                               Enc::UCS4BE, Enc::UCS4LE};
    for (MERVAK_StringEncoding e : encodings) {
        const MERVAK_Length T = EncodedString::terminatorWidth(e);
        for (MERVAK_Length newsize = 1; newsize <= 5; ++newsize) {
            SCOPED_TRACE(std::to_string(int(e)) + " expand(" + std::to_string(newsize) + ")");
            FailingAllocator fail(1);  // the first request only
            {
                EncodedString s(e, fail);
                s.expand(newsize);
                const size_t block = size_t(newsize > T ? newsize : T);
                EXPECT_EQ(block, fail.live_bytes());
                EXPECT_EQ(1u, fail.failures());
                EXPECT_FALSE(s.isEmpty());
                EXPECT_EQ(0, s.length());
                EXPECT_TRUE(terminated(s));
                // The string knows the block's size: as much again needs nothing new, one more does.
                s.expand(MERVAK_Length(block));
                EXPECT_EQ(2u, fail.requests());
                s.expand(MERVAK_Length(block) + 1);
                EXPECT_EQ(3u, fail.requests());
                EXPECT_EQ(32u, fail.live_bytes());
                EXPECT_TRUE(terminated(s));
            }
            fail.expect_all_returned();
        }
    }
    // No room asked for, or less than none: the string stays null.
    CountingAllocator counting;
    for (MERVAK_Length newsize : {0, -1, INT32_MIN}) {
        EncodedString s(Enc::UCS4LE, counting);
        s.expand(newsize);
        EXPECT_TRUE(s.isEmpty());
        EXPECT_EQ(0u, counting.requests());
    }
    // The largest size is asked for exactly once; its refusal propagates.
    FailingAllocator always(1, FailingAllocator::from_kth_on);
    {
        EncodedString s(Enc::UCS4LE, always);
        EXPECT_THROW(s.expand(INT32_MAX), kub::bad_alloc);
        EXPECT_EQ(1u, always.failures());
        EXPECT_TRUE(s.isEmpty());
    }
    always.expect_all_returned();
}

TEST(EncodedStringAllocation, EveryFailingRequestOfAnAppendLeavesTheStringAsItWas)
{
    for (size_t k = 1; k < 10; ++k) {
        FailingAllocator fail(k, FailingAllocator::from_kth_on);
        {
            EncodedString s(Enc::UTF8, fail);
            bool set = false, ok = false;
            try {
                s.set("abc", -3, Enc::UTF8);
                set = true;
                ok = s.append("d\xE9", Enc::Ascii, -3);
            } catch (const kub::bad_alloc& e) {
                e.mark_processed();
            }
            EXPECT_EQ(ok ? "abcd\xC3\xA9" : set ? "abc" : "", text(s)) << k;
            EXPECT_EQ(!set, s.isEmpty()) << k;
            EXPECT_TRUE(terminated(s));
        }
        fail.expect_all_returned();
    }
}

TEST_F(EncodedStringTest, AppendAsciiPiecesToNullUTF8)
{
    EncodedString s(Enc::UTF8, alloc);
    EXPECT_TRUE(s.append("KVX/", Enc::Ascii, -3));
    EXPECT_TRUE(terminated(s));
    EXPECT_TRUE(s.append("MERVAK", Enc::Ascii, -3));
    EXPECT_TRUE(s.append("/TRACEFLAGS", Enc::Ascii, 11));
    EXPECT_EQ("KVX/MERVAK/TRACEFLAGS", text(s));
    EXPECT_TRUE(terminated(s));
    EXPECT_EQ(Enc::UTF8, s.encoding());
    EXPECT_EQ(21, s.strlen());
}

TEST_F(EncodedStringTest, AppendConvertsAcrossEncodings)
{
    struct Row {
        const char* what;
        MERVAK_StringEncoding own;
        const char* start;
        MERVAK_Length startLen;
        MERVAK_StringEncoding addEnc;
        const char* add;
        MERVAK_Length addLen;
        bool ok;
        std::string result;
        MERVAK_Length chars;
    } rows[] = {
        {"high ASCII bytes double in UTF-8", Enc::UTF8, "x", -3, Enc::Ascii, "\xE9\xFF" "a", -3, true,
         "x\xC3\xA9\xC3\xBF" "a", 4},
        {"UTF-8 into ASCII", Enc::Ascii, "x", -3, Enc::UTF8, "\xC3\xA9\xE2\x82\xAC", -3, true, "x\xE9?", 3},
        {"ASCII into UCS-2", Enc::UCS2, "\0x", 2, Enc::Ascii, "ab", -3, true, std::string("\0x\0a\0b", 6), 3},
        {"UTF-8 into UCS-4", Enc::UCS4LE, nullptr, 0, Enc::UTF8, "\xF0\x9F\x98\x80", -3, true,
         std::string("\x00\xF6\x01\x00", 4), 1},
        {"UCS-4 into ASCII fails", Enc::Ascii, "keep", -3, Enc::UCS4LE, "a\0\0\0", 4, false, "keep", 4},
        {"same encoding", Enc::UTF8, "a\xC3\xA9", -3, Enc::UTF8, "\xE2\x82\xAC", -3, true, "a\xC3\xA9\xE2\x82\xAC", 3},
        {"empty addition", Enc::UTF8, "a", -3, Enc::Ascii, "", -3, true, "a", 1},
        {"empty addition to a null string", Enc::UCS2, nullptr, 0, Enc::Ascii, "", -3, true, "", 0},
    };
    for (const Row& r : rows) {
        EncodedString s(r.own, alloc);
        if (r.start)
            s.set(r.start, r.startLen, r.own);
        EXPECT_EQ(r.ok, s.append(r.add, r.addEnc, r.addLen)) << r.what;
        EXPECT_EQ(r.result, text(s)) << r.what;
        EXPECT_TRUE(terminated(s)) << r.what;
        EXPECT_EQ(r.chars, s.strlen()) << r.what;
        EXPECT_FALSE(s.isEmpty()) << r.what;
    }
}

TEST_F(EncodedStringTest, AppendNullSelfAndCopies)
{
    EncodedString s("ab", Enc::Ascii, alloc);
    EncodedString null(Enc::UTF8, alloc);
    EXPECT_TRUE(s.append(null));
    EXPECT_EQ("ab", text(s));
    EXPECT_TRUE(s.append(s));
    EXPECT_EQ("abab", text(s));
    EXPECT_EQ(4, s.strlen());
    EncodedString copy(s, alloc);
    EXPECT_EQ("abab", text(copy));
    EXPECT_NE(s.buffer(), copy.buffer());
}

TEST_F(EncodedStringTest, FromLibraryStrings)
{
    kub::string narrow("caf\xE9", alloc);
    EncodedString a(narrow, alloc);
    EXPECT_EQ(Enc::Ascii, a.encoding());
    EXPECT_EQ("caf\xE9", text(a));
    kub::wstring wide(L"a\u20AC", alloc);
    EncodedString w(wide, alloc);
    EXPECT_EQ(Enc::UCS4LE, w.encoding());
    EXPECT_EQ("61 00 00 00 AC 20 00 00", hexOf(w.buffer(), size_t(w.length())));
    EXPECT_EQ(2, w.strlen());
}

TEST_F(EncodedStringTest, ConvertIntoCallerBuffers)
{
    EncodedString ascii("ab\xE9", Enc::Ascii, alloc);
    struct Row {
        const char* what;
        MERVAK_StringEncoding to;
        MERVAK_Length size;
        bool terminate;
        MERVAK_Retcode rc;
        MERVAK_Length reported;
        std::string out;
    } rows[] = {
        {"UTF-8 exact", Enc::UTF8, 5, true, MERVAK_OK, 4, "61 62 C3 A9 00"},
        {"UTF-8 one short", Enc::UTF8, 4, true, MERVAK_DATA_TRUNC, 4, "61 62 00 00"},
        {"UTF-8 unterminated", Enc::UTF8, 4, false, MERVAK_OK, 4, "61 62 C3 A9"},
        {"UTF-8 unterminated short", Enc::UTF8, 3, false, MERVAK_DATA_TRUNC, 4, "61 62 00"},
        {"UCS-2 terminated", Enc::UCS2Swapped, 8, true, MERVAK_OK, 6, "61 00 62 00 E9 00 00 00"},
        {"UCS-2 below the terminator", Enc::UCS2, 1, true, MERVAK_DATA_TRUNC, 6, "EE"},
        {"same encoding exact", Enc::Ascii, 4, true, MERVAK_OK, 3, "61 62 E9 00"},
        {"same encoding short", Enc::Ascii, 3, true, MERVAK_DATA_TRUNC, 3, "61 62 00"},
        {"unsupported target", Enc::UTF16LE, 8, true, MERVAK_NOT_OK, 77, ""},
        {"CESU-8 has no length", Enc::CESU8, 2, true, MERVAK_DATA_TRUNC, -4, "61 00"},
    };
    for (const Row& r : rows) {
        unsigned char buf[16];
        std::memset(buf, 0xEE, sizeof buf);
        MERVAK_Length reported = 77;
        EXPECT_EQ(r.rc, ascii.convert(buf, r.to, r.size, &reported, nullptr, r.terminate)) << r.what;
        EXPECT_EQ(r.reported, reported) << r.what;
        EXPECT_EQ(r.out, hexOf(buf, (r.out.size() + 1) / 3)) << r.what;
        EXPECT_EQ(0xEE, buf[r.size]) << r.what;
    }
    // An unterminated conversion into less than a terminator's room zeroes only the buffer.
    EncodedString utf8("\xE2\x82\xAC", Enc::UTF8, alloc);
    unsigned char one[2] = {0xEE, 0xEE};
    MERVAK_Length reported = 0;
    EXPECT_EQ(MERVAK_DATA_TRUNC, utf8.convert(one, Enc::UCS2, 1, &reported, nullptr, false));
    EXPECT_EQ("00 EE", hexOf(one, 2));
    EXPECT_EQ(2, reported);
}

TEST_F(EncodedStringTest, CopyInItsOwnEncoding)
{
    EncodedString s("a\0b\0c\0", 6, Enc::UCS2Swapped, alloc);
    struct Row {
        MERVAK_Length size;
        MERVAK_Retcode rc;
        MERVAK_Length reported;
        std::string out;
        bool encodingSet;
    } rows[] = {
        {8, MERVAK_OK, 6, "61 00 62 00 63 00 00 00", true},
        {7, MERVAK_DATA_TRUNC, 6, "61 00 62 00 63 00 00", true},  // a unit may be cut
        {2, MERVAK_DATA_TRUNC, 6, "00 00", true},
        {1, MERVAK_DATA_TRUNC, 6, "EE", false},
    };
    for (const Row& r : rows) {
        unsigned char buf[16];
        std::memset(buf, 0xEE, sizeof buf);
        MERVAK_Length reported = 77;
        MERVAK_StringEncoding e = Enc::Unknown;
        EXPECT_EQ(r.rc, s.copy(buf, e, r.size, &reported)) << r.size;
        EXPECT_EQ(r.reported, reported) << r.size;
        EXPECT_EQ(r.out, hexOf(buf, (r.out.size() + 1) / 3)) << r.size;
        EXPECT_EQ(r.encodingSet ? Enc::UCS2Swapped : Enc::Unknown, e) << r.size;
    }
    MERVAK_StringEncoding e;
    unsigned char buf[8];
    EXPECT_EQ(MERVAK_OK, s.copy(buf, e, 8, nullptr));
}

TEST_F(EncodedStringTest, ConvertIntoLibraryString)
{
    kub::string out(alloc);
    EncodedString ascii("caf\xE9", Enc::Ascii, alloc);
    ascii.convert(out, Enc::UTF8);
    EXPECT_EQ("caf\xC3\xA9", std::string(out.c_str(), out.size()));
    ascii.convert(out, Enc::Ascii);
    EXPECT_EQ("caf\xE9", std::string(out.c_str(), out.size()));
    ascii.convert(out, Enc::UCS2);
    EXPECT_EQ(0u, out.size());
}

TEST_F(EncodedStringTest, ByteLengthInOtherEncodings)
{
    EncodedString ascii("a\xE9", Enc::Ascii, alloc);
    EncodedString ucs2be("\0a\x07\xFF\x20\xAC\xD8", 7, Enc::UCS2, alloc);  // odd: 6 bytes kept
    EncodedString ucs2le("a\0\xFF\x07", 4, Enc::UCS2Swapped, alloc);
    EncodedString utf8("a\xE2\x82\xAC", Enc::UTF8, alloc);
    struct Row {
        const EncodedString* s;
        MERVAK_StringEncoding to;
        MERVAK_Length bytes;
    } rows[] = {
        {&ascii, Enc::Ascii, 2},   {&ascii, Enc::UTF8, 3},        {&ascii, Enc::UCS2, 4},
        {&ascii, Enc::UCS2Swapped, 4}, {&ascii, Enc::CESU8, -4},  {&ascii, Enc::UCS4LE, -4},
        {&ucs2be, Enc::Ascii, 3},  {&ucs2be, Enc::UCS2Swapped, 6}, {&ucs2be, Enc::UTF8, 6},
        {&ucs2be, Enc::UCS4BE, 6}, {&ucs2le, Enc::UTF8, 3},       {&ucs2le, Enc::UCS2, 4},
        {&utf8, Enc::Ascii, 2},    {&utf8, Enc::UCS2, 4},         {&utf8, Enc::UCS2Swapped, 4},
        {&utf8, Enc::CESU8, -4},   {&utf8, Enc::UTF8, 4},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.bytes, r.s->byteLengthInEncoding(r.to, nullptr)) << r.s->encoding() << " to " << r.to;
    // A final odd byte (left by shrink) counts as one more unit, read with
    // the terminator's zero byte.
    EncodedString oddBE("\0a\x01\x00", 4, Enc::UCS2, alloc), oddLE("a\0\x00\x01", 4, Enc::UCS2Swapped, alloc);
    oddBE.shrink(3);
    oddLE.shrink(3);
    EXPECT_EQ(3, oddBE.byteLengthInEncoding(Enc::UTF8, nullptr));
    EXPECT_EQ(2, oddLE.byteLengthInEncoding(Enc::UTF8, nullptr));
}

TEST_F(EncodedStringTest, CharacterCounts)
{
    struct Row {
        const char* what;
        MERVAK_StringEncoding e;
        std::string bytes;
        MERVAK_Length chars, doubled;
    } rows[] = {
        {"ascii", Enc::Ascii, "abc", 3, 6},
        {"ucs2", Enc::UCS2, std::string("\0a\0b", 4), 2, 4},
        {"utf8", Enc::UTF8, "a\xC3\xA9\xF0\x9F\x98\x80", 3, 6},
        {"cesu8 pair is one", Enc::CESU8, "a\xED\xA0\xBD\xED\xB8\x80" "b", 3, 6},
        {"cesu8 three-byte then ASCII", Enc::CESU8, "\xE2\x82\xAC" "ab", 3, 6},
        {"cesu8 low surrogate after a three-byte ends the count", Enc::CESU8, "\xE2\x82\xAC\xED\xB8\x80" "a", 2, 2},
        {"cesu8 lone high ends the count", Enc::CESU8, "a\xED\xA0\xBD" "bc", 2, 2},
        {"cesu8 lone low ends the count", Enc::CESU8, "a\xED\xB8\x80" "bc", 2, 2},
        {"ucs4", Enc::UCS4BE, std::string("\0\0\0a\0\0\0b", 8), 2, 4},
    };
    for (const Row& r : rows) {
        EncodedString s(r.bytes.data(), MERVAK_Length(r.bytes.size()), r.e, alloc);
        ASSERT_EQ(MERVAK_Length(r.bytes.size()), s.length()) << r.what;
        EXPECT_EQ(r.chars, s.strlen()) << r.what;
        // Same-encoding appends add the counts; shrink forgets them and
        // strlen() counts afresh.
        s.append(s);
        EXPECT_EQ(r.doubled, s.strlen()) << r.what;
        s.shrink(MERVAK_Length(r.bytes.size()));
        EXPECT_EQ(r.chars, s.strlen()) << r.what;
    }
}

// A piece of text: bytes set in an encoding, cut by shrink where cut >= 0.
struct Piece {
    const char* bytes;
    MERVAK_Length cut;
};

// Damage at the end of a text reads on into what a same-encoding append puts
// behind it (a cut unit, a cut or overlong sequence, a lone CESU-8 high
// surrogate that the appended low one completes): the appended string counts,
// sizes and compares as a string of the same bytes counted afresh, whether
// or not both pieces were counted before the append.
TEST_F(EncodedStringTest, AppendedDamageCountsAsTheSameBytesDo)
{
    struct Row {
        MERVAK_StringEncoding e;
        Piece head, tail;
        const char* bytes;  // of the appended string
        MERVAK_Length chars;
    } rows[] = {
        {Enc::UTF8, {"61 C0 AF", -1}, {"62", -1}, "61 C0 AF 62", 2},
        {Enc::UTF8, {"61 C0 AF", -1}, {"E0 80 AF 62", -1}, "61 C0 AF E0 80 AF 62", 2},
        {Enc::UTF8, {"61 E2 82 AC", 3}, {"62", -1}, "61 E2 82 62", 2},
        {Enc::UTF8, {"61 C3 A9", 2}, {"E2 82 AC", -1}, "61 C3 E2 82 AC", 2},
        {Enc::UTF8, {"FF BF BF BF BF BF", -1}, {"61", -1}, "FF BF BF BF BF BF 61", 2},
        {Enc::UTF8, {"61", -1}, {"C0 AF 62", -1}, "61 C0 AF 62", 2},
        {Enc::UTF8, {"61 C3 A9", -1}, {"E2 82 AC", -1}, "61 C3 A9 E2 82 AC", 3},
        {Enc::CESU8, {"61 ED A0 BD", -1}, {"ED B8 80 62", -1}, "61 ED A0 BD ED B8 80 62", 3},
        {Enc::CESU8, {"61 C0 AF", -1}, {"62", -1}, "61 C0 AF 62", 2},
        {Enc::CESU8, {"61 ED A0 BD ED B8 80", 5}, {"62", -1}, "61 ED A0 BD ED 62", 2},
        {Enc::CESU8, {"E2 82 AC", -1}, {"ED B8 80 61", -1}, "E2 82 AC ED B8 80 61", 2},
        {Enc::UCS2, {"00 61 00 62", 3}, {"00 63 00 64", 3}, "00 61 00 00 63 00", 3},
        {Enc::UCS2, {"00 61 00 62", 3}, {"00 63", -1}, "00 61 00 00 63", 3},
        {Enc::UCS2Swapped, {"61 00 62 00", 3}, {"63 00 64 00", 3}, "61 00 62 63 00 64", 3},
        {Enc::UCS4BE, {"00 00 00 61 00 00 00 62", 5}, {"00 00 00 63 00 00 00 64", 5}, "00 00 00 61 00 00 00 00 63 00", 3},
        {Enc::UCS4LE, {"61 00 00 00 62 00 00 00", 5}, {"63 00 00 00 64 00 00 00", 6}, "61 00 00 00 62 63 00 00 00 64 00", 3},
        {Enc::Ascii, {"61 C0 AF", -1}, {"62", -1}, "61 C0 AF 62", 4},
    };
    const MERVAK_StringEncoding all[] = {Enc::Ascii, Enc::UTF8, Enc::CESU8, Enc::UCS2, Enc::UCS2Swapped,
                                         Enc::UCS4BE, Enc::UCS4LE};
    const auto comparable = [](MERVAK_StringEncoding e) {
        return e == Enc::Ascii || e == Enc::UTF8 || e == Enc::UCS2 || e == Enc::UCS2Swapped;
    };
    const auto make = [this](const Piece& p, MERVAK_StringEncoding e, bool counted) {
        const enc_test::Bytes b = enc_test::hex(p.bytes);
        std::unique_ptr<EncodedString> s(new EncodedString(b.data(), MERVAK_Length(b.size()), e, alloc));
        EXPECT_EQ(enc_test::hex(b), hexOf(s->buffer(), size_t(s->length()))) << "set keeps the piece";
        if (p.cut >= 0)
            s->shrink(p.cut);
        if (counted)
            s->strlen();
        return s;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.e << ": " << r.bytes);
        std::unique_ptr<EncodedString> counted = make(r.head, r.e, true);
        ASSERT_TRUE(counted->append(*make(r.tail, r.e, true)));
        ASSERT_EQ(r.bytes, hexOf(counted->buffer(), size_t(counted->length())));
        // The same bytes, any count forgotten by one more character and a
        // shrink that takes it off again.
        std::unique_ptr<EncodedString> fresh = make(r.head, r.e, false);
        ASSERT_TRUE(fresh->append(*make(r.tail, r.e, false)));
        const MERVAK_Length n = fresh->length();
        ASSERT_TRUE(fresh->append("x", Enc::Ascii, -3));
        ASSERT_LT(n, fresh->length());
        fresh->shrink(n);
        ASSERT_EQ(r.bytes, hexOf(fresh->buffer(), size_t(fresh->length())));

        EXPECT_EQ(r.chars, fresh->strlen());
        for (int twice = 0; twice < 2; ++twice)
            EXPECT_EQ(r.chars, counted->strlen());
        for (const MERVAK_StringEncoding to : all)
            EXPECT_EQ(fresh->byteLengthInEncoding(to, nullptr), counted->byteLengthInEncoding(to, nullptr)) << to;
        if (comparable(r.e)) {
            EXPECT_EQ(0, EncodedString::compare(*counted, *fresh));
            EXPECT_EQ(0, EncodedString::compare(*fresh, *counted));
        }
        // More text behind: still the count of the bytes.
        ASSERT_TRUE(counted->append(*make(r.tail, r.e, true)));
        ASSERT_TRUE(fresh->append(*make(r.tail, r.e, false)));
        EXPECT_EQ(fresh->strlen(), counted->strlen());
    }
}

// Text that set would not take whole: a character cut by shrink, or a zero
// unit that a converting append of UTF-8 "C0 80" puts in. A string holding
// such text: made in encoding e from the set bytes, cut where cut >= 0, then
// given the UTF-8 bytes by a converting append, through a string of the
// encoding via where that is not UTF-8.
struct HeldText {
    MERVAK_StringEncoding e;
    const char* set;
    MERVAK_Length cut;
    const char* utf8;
    MERVAK_StringEncoding via;
    const char* bytes;  // what the string then holds
};

const HeldText heldTexts[] = {
    {Enc::UTF8, "61 62 C3 A9", 3, "", Enc::UTF8, "61 62 C3"},
    {Enc::UTF8, "61 C0 80 E2 82 AC", 5, "", Enc::UTF8, "61 C0 80 E2 82"},
    {Enc::UTF8, "61", -1, "C0 80 62", Enc::UCS2, "61 00 62"},
    {Enc::CESU8, "61 ED A0 BD ED B8 80", 5, "", Enc::UTF8, "61 ED A0 BD ED"},
    {Enc::CESU8, "61", -1, "C0 80 62", Enc::UCS2, "61 00 62"},
    {Enc::Ascii, "61", -1, "C0 80 62", Enc::UCS2, "61 00 62"},
    {Enc::UCS2, "00 61", -1, "C0 80 62", Enc::UTF8, "00 61 00 00 00 62"},
    {Enc::UCS2, "00 61 00 62", 3, "", Enc::UTF8, "00 61 00"},
    {Enc::UCS2Swapped, "61 00", -1, "C0 80", Enc::UTF8, "61 00 00 00"},
    {Enc::UCS2Swapped, "61 00 62 00", 3, "", Enc::UTF8, "61 00 62"},
    {Enc::UCS4BE, "00 00 00 61", -1, "C0 80 62", Enc::UTF8, "00 00 00 61 00 00 00 00 00 00 00 62"},
    {Enc::UCS4LE, "61 00 00 00 62 00 00 00", 6, "", Enc::UTF8, "61 00 00 00 62 00"},
    {Enc::UCS4LE, "61 00 00 00", -1, "C0 80", Enc::UTF8, "61 00 00 00 00 00 00 00"},
};

void makeHeld(EncodedString& s, const HeldText& h, kub::allocator& allocator)
{
    const enc_test::Bytes b = enc_test::hex(h.set), u = enc_test::hex(h.utf8);
    s.set(b.data(), MERVAK_Length(b.size()), h.e);
    if (h.cut >= 0)
        s.shrink(h.cut);
    if (!u.empty()) {
        EncodedString piece(h.via, allocator);
        ASSERT_TRUE(piece.append(u.data(), Enc::UTF8, MERVAK_Length(u.size())));
        ASSERT_TRUE(s.append(piece));
    }
    ASSERT_EQ(h.bytes, hexOf(s.buffer(), size_t(s.length())));
}

// A copy holds the same bytes, and append of the string to itself appends
// all of them, as an append of another string with those bytes does.
TEST_F(EncodedStringTest, CopyAndSelfAppendKeepEveryByte)
{
    for (const HeldText& h : heldTexts) {
        SCOPED_TRACE(::testing::Message() << h.e << ": " << h.bytes);
        EncodedString s(h.e, alloc);
        makeHeld(s, h, alloc);
        const EncodedString copy(s, alloc);
        EXPECT_EQ(h.e, copy.encoding());
        EXPECT_EQ(h.bytes, hexOf(copy.buffer(), size_t(copy.length())));
        EXPECT_TRUE(terminated(copy));
        EXPECT_EQ(s.strlen(), copy.strlen());

        EncodedString twice(s, alloc);
        ASSERT_TRUE(twice.append(copy));
        ASSERT_EQ(std::string(h.bytes) + " " + h.bytes, hexOf(twice.buffer(), size_t(twice.length())));
        for (const bool counted : {false, true}) {
            EncodedString self(h.e, alloc);
            makeHeld(self, h, alloc);
            if (counted)
                self.strlen();
            EXPECT_TRUE(self.append(self));
            EXPECT_EQ(hexOf(twice.buffer(), size_t(twice.length())), hexOf(self.buffer(), size_t(self.length())));
            EXPECT_TRUE(terminated(self));
            EXPECT_EQ(twice.strlen(), self.strlen());
            if (h.e == Enc::UTF8 || h.e == Enc::Ascii || h.e == Enc::UCS2 || h.e == Enc::UCS2Swapped) {
                EXPECT_EQ(0, EncodedString::compare(self, twice));
            }
        }
    }
    // The example of a cut character: "ab\xC3" and itself.
    EncodedString s("ab\xC3\xA9", Enc::UTF8, alloc);
    s.shrink(3);
    ASSERT_TRUE(s.append(s));
    EXPECT_EQ("ab\xC3" "ab\xC3", text(s));
}

// Each request of a copy or an append to itself refused in turn: the copy
// is not made; the append, unless a smaller block makes up for the refused
// one, leaves the string as it was and a second try appends it all; every
// block comes back.
TEST(EncodedStringAllocation, RefusedCopyOrSelfAppendLeavesTheStringAsItWas)
{
    for (const HeldText& h : heldTexts) {
        SCOPED_TRACE(::testing::Message() << h.e << ": " << h.bytes);
        CountingAllocator probe;
        size_t made = 0, appending = 0;
        {
            EncodedString s(h.e, probe);
            makeHeld(s, h, probe);
            made = probe.requests();
            ASSERT_TRUE(s.append(s));
            appending = probe.requests() - made;
        }
        ASSERT_GE(appending, 1u);
        {
            FailingAllocator fail(made + 1);
            {
                EncodedString s(h.e, fail);
                makeHeld(s, h, fail);
                EXPECT_THROW(EncodedString copy(s, fail), kub::bad_alloc);
                EXPECT_EQ(h.bytes, hexOf(s.buffer(), size_t(s.length())));
            }
            fail.expect_all_returned();
        }
        for (size_t k = made + 1; k <= made + appending; ++k) {
            FailingAllocator fail(k);
            {
                EncodedString s(h.e, fail);
                makeHeld(s, h, fail);
                bool appended = false;
                try {
                    appended = s.append(s);
                } catch (const kub::bad_alloc& e) {
                    e.mark_processed();
                    EXPECT_EQ(h.bytes, hexOf(s.buffer(), size_t(s.length()))) << k - made;
                    EXPECT_TRUE(terminated(s));
                    appended = s.append(s);
                }
                EXPECT_TRUE(appended);
                EXPECT_EQ(std::string(h.bytes) + " " + h.bytes, hexOf(s.buffer(), size_t(s.length())));
                EXPECT_TRUE(terminated(s));
            }
            fail.expect_all_returned();
        }
    }
}

TEST_F(EncodedStringTest, Shrink)
{
    EncodedString s("abcdef", Enc::Ascii, alloc);
    s.shrink(3);
    EXPECT_EQ("abc", text(s));
    EXPECT_TRUE(terminated(s));
    EXPECT_EQ(3, s.strlen());
    s.shrink(10);
    EXPECT_EQ("abc", text(s));
    // A negative length cuts nothing.
    for (MERVAK_Length n : {-1, -3, INT32_MIN}) {
        s.shrink(n);
        EXPECT_EQ("abc", text(s)) << n;
        EXPECT_EQ(3, s.strlen()) << n;
    }
    EncodedString u("a\0b\0", 4, Enc::UCS2Swapped, alloc);
    u.shrink(2);
    EXPECT_EQ(std::string("a\0\0\0", 4), std::string(u.buffer(), 4));
}

TEST_F(EncodedStringTest, StartsAndEndsWith)
{
    EncodedString ascii("trace.prt", Enc::Ascii, alloc);
    EncodedString utf8("caf\xC3\xA9.prt", Enc::UTF8, alloc);
    EncodedString ucs2("\0a\0b\0c", 6, Enc::UCS2, alloc);
    EncodedString ucs2le("a\0b\0c\0", 6, Enc::UCS2Swapped, alloc);
    EncodedString null(Enc::UTF8, alloc);
    struct Row {
        const EncodedString* s;
        const char* probe;
        bool starts, ends;
    } rows[] = {
        {&ascii, "trace", true, false}, {&ascii, ".prt", false, true},  {&ascii, "", true, true},
        {&ascii, "trace.prt!", false, false}, {&utf8, "caf\xE9", true, false}, {&utf8, "\xE9.prt", false, true},
        {&utf8, "caf\xC3", false, false}, {&ucs2, "ab", true, false},   {&ucs2, "bc", false, true},
        {&ucs2le, "abc", true, true},   {&null, "", true, true},        {&null, "a", false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.starts, r.s->startsWith(r.probe)) << text(*r.s) << " / " << r.probe;
        EXPECT_EQ(r.ends, r.s->endsWith(r.probe)) << text(*r.s) << " / " << r.probe;
    }
    EncodedString ucs4("a\0\0\0", 4, Enc::UCS4LE, alloc);
    EXPECT_THROW(ucs4.startsWith("a"), support::UC::invalid_character_encoding);
    EXPECT_THROW(ucs4.endsWith("a"), support::UC::invalid_character_encoding);
    EXPECT_FALSE(ucs4.endsWith("ab"));  // the length test comes first
}

TEST_F(EncodedStringTest, Compare)
{
    EncodedString abc("abc", Enc::Ascii, alloc), abd("abd", Enc::Ascii, alloc), ab("ab", Enc::Ascii, alloc);
    EncodedString e9("\xE9", Enc::Ascii, alloc), utf8e9("\xC3\xA9", Enc::UTF8, alloc);
    EncodedString ucs2abc("\0a\0b\0c", 6, Enc::UCS2, alloc), ucs2leabd("a\0b\0d\0", 6, Enc::UCS2Swapped, alloc);
    EncodedString utf8ab("ab", Enc::UTF8, alloc);
    struct Row {
        const EncodedString* a;
        const EncodedString* b;
        int result;
    } rows[] = {
        {&abc, &abc, 0},          {&abc, &abd, 'c' - 'd'}, {&abd, &ab, 'd'},       {&ab, &abc, -'c'},
        {&e9, &abc, 0xE9 - 'a'},  {&utf8e9, &e9, 0},       {&e9, &utf8e9, 0},      {&ucs2abc, &abc, 0},
        {&ucs2abc, &ucs2leabd, -1}, {&ucs2leabd, &ucs2abc, 1}, {&utf8ab, &abc, -1}, {&abc, &utf8ab, 1},
        {&utf8ab, &ab, 0},        {&ucs2leabd, &utf8ab, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.result, EncodedString::compare(*r.a, *r.b)) << text(*r.a) << " / " << text(*r.b);
    EncodedString cesu("a", Enc::CESU8, alloc);
    EXPECT_THROW(EncodedString::compare(cesu, abc), support::UC::invalid_character_encoding);
    EXPECT_THROW(EncodedString::compare(abc, cesu), support::UC::invalid_character_encoding);
}

TEST_F(EncodedStringTest, CharIteratorCompareUTF8WithAscii)
{
    const unsigned char u[] = {'a', 0xC3, 0xA9}, a[] = {'a', 0xE9, 'b'};
    using support::UC::char_iterator;
    EXPECT_EQ(0, support::UC::char_iterator_compare(char_iterator<4>(u, u + 3), char_iterator<1>(a, a + 2)));
    EXPECT_EQ(-1, support::UC::char_iterator_compare(char_iterator<4>(u, u + 3), char_iterator<1>(a, a + 3)));
    EXPECT_EQ(1, support::UC::char_iterator_compare(char_iterator<4>(u, u + 3), char_iterator<1>(a, a + 1)));
    // A cut sequence reads as no character and steps to the end.
    char_iterator<4> cut(u, u + 2);
    EXPECT_EQ(uint32_t('a'), *cut);
    ++cut;
    EXPECT_EQ(0xFFFFFFFFu, *cut);
    ++cut;
    EXPECT_EQ(u + 2, cut.position());
    EXPECT_EQ(0u, *cut);
    ++cut;
    EXPECT_EQ(u + 2, cut.position());
}

// Bytes on a heap block of exactly their size, so that the sanitizer build
// sees a read past them.
struct ExactBlock {
    explicit ExactBlock(const enc_test::Bytes& b) : p(new unsigned char[b.size()]), n(b.size())
    {
        std::memcpy(p.get(), b.data(), n);
    }
    template <int E>
    support::UC::char_iterator<E> reader() const
    {
        return support::UC::char_iterator<E>(p.get(), p.get() + n);
    }
    std::unique_ptr<unsigned char[]> p;
    size_t n;
};

// The values a reader gives and the bytes each step takes, to its end.
template <int E>
std::string readAll(const ExactBlock& b)
{
    std::string out;
    char buf[32];
    support::UC::char_iterator<E> it = b.reader<E>();
    for (int guard = 0; !it.atEnd() && guard < 16; ++guard) {
        const unsigned char* at = it.position();
        const uint32_t v = *it;
        ++it;
        std::snprintf(buf, sizeof buf, "%s%X/%d", out.empty() ? "" : " ", v, int(it.position() - at));
        out += buf;
    }
    return out;
}

// Overlong forms of '/', '.', NUL, U+00E9 and others in UTF-8 and CESU-8
// strings, alone, behind text and before text: the conversions refuse them,
// and no reader takes one for the character it imitates or for any valid
// text. A form reads as 0xFFFFFFFF, which no character has, and the reading
// ends there as a conversion stops there.
TEST_F(EncodedStringTest, OverlongFormsEqualNoValidText)
{
    struct Row {
        const char* overlong;
        const char* valid;  // the character's UTF-8 form
        char latin1;        // the character as one byte, 0 where it has none
    } rows[] = {
        {"C0 AF", "2F", '/'},          {"E0 80 AF", "2F", '/'},       {"F0 80 80 AF", "2F", '/'},
        {"F8 80 80 80 AF", "2F", '/'}, {"FC 80 80 80 80 AF", "2F", '/'}, {"C0 AE", "2E", '.'},
        {"E0 80 AE", "2E", '.'},       {"F0 80 80 AE", "2E", '.'},    {"E0 80 80", "C0 80", 0},
        {"F0 80 80 80", "C0 80", 0},   {"E0 83 A9", "C3 A9", '\xE9'}, {"F0 80 83 A9", "C3 A9", '\xE9'},
        {"C1 BF", "7F", '\x7F'},       {"E0 9F BF", "DF BF", 0},      {"F0 8F BF BF", "EF BF BF", 0},
    };
    const struct {
        const char* before;
        const char* after;
    } places[] = {{"", ""}, {"a", ""}, {"", "b"}, {"ab", "c"}};
    for (const Row& r : rows) {
        const enc_test::Bytes over = enc_test::hex(r.overlong), valid = enc_test::hex(r.valid);
        for (const MERVAK_StringEncoding e : {Enc::UTF8, Enc::CESU8}) {
            for (const auto& place : places) {
                const std::string before(place.before), after(place.after);
                SCOPED_TRACE(before + " " + r.overlong + " " + after + (e == Enc::UTF8 ? " UTF8" : " CESU8"));
                enc_test::Bytes bytes(before.begin(), before.end());
                bytes.insert(bytes.end(), over.begin(), over.end());
                bytes.insert(bytes.end(), after.begin(), after.end());
                EncodedString s(bytes.data(), MERVAK_Length(bytes.size()), e, alloc);
                ASSERT_EQ(enc_test::hex(bytes), hexOf(s.buffer(), size_t(s.length())));
                unsigned char out[64];
                EXPECT_EQ(MERVAK_NOT_OK, s.convert(out, Enc::UCS2, sizeof out, nullptr, nullptr, true));

                // Text before the form reads as it is; the form and what
                // follows it match nothing.
                EXPECT_TRUE(s.startsWith(before.c_str()));
                EXPECT_EQ(before.size() + 1, size_t(s.strlen()));
                const std::string last = !after.empty() ? after : before.empty() ? "" : before.substr(before.size() - 1);
                if (!last.empty()) {
                    EXPECT_FALSE(s.endsWith(last.c_str())) << last;
                }
                // The text with the imitated character in place of the form,
                // or without the form where no byte stands for it.
                const std::string imitation = r.latin1 != 0 ? before + r.latin1 + after : before + after;
                if (r.latin1 != 0) {
                    EXPECT_FALSE(s.startsWith((before + r.latin1).c_str()));
                    EXPECT_FALSE(s.startsWith(imitation.c_str()));
                    EXPECT_FALSE(s.endsWith(imitation.c_str()));
                    EXPECT_FALSE(s.endsWith((r.latin1 + after).c_str()));
                }
                if (e != Enc::UTF8)
                    continue;  // compare reads no CESU-8
                enc_test::Bytes fixed(before.begin(), before.end());
                fixed.insert(fixed.end(), valid.begin(), valid.end());
                fixed.insert(fixed.end(), after.begin(), after.end());
                EncodedString u(fixed.data(), MERVAK_Length(fixed.size()), Enc::UTF8, alloc);
                EncodedString a(imitation.data(), MERVAK_Length(imitation.size()), Enc::Ascii, alloc);
                EncodedString w(Enc::UCS2Swapped, alloc);
                ASSERT_TRUE(w.append(a));
                for (const EncodedString* other : {&u, &a, &w}) {
                    EXPECT_EQ(1, EncodedString::compare(s, *other)) << text(*other);
                    EXPECT_EQ(-1, EncodedString::compare(*other, s)) << text(*other);
                }
                EncodedString same(s, alloc);
                EXPECT_EQ(0, EncodedString::compare(s, same));
            }
            const ExactBlock block(over);
            EXPECT_EQ("FFFFFFFF/" + std::to_string(over.size()),
                      e == Enc::UTF8 ? readAll<4>(block) : readAll<5>(block));
        }
    }
}

// What each reader gives, step by step, for text with a two-byte NUL, with a
// sequence cut by its end, damaged, or a lone CESU-8 surrogate: every byte
// sits on a block of its own size, and no step reads or goes past it.
TEST_F(EncodedStringTest, ReadersStepOverDamageAndCutsWithoutReadingPastTheEnd)
{
    struct Row {
        const char* bytes;
        const char* utf8;  // value/bytes taken, per step
        const char* cesu8;
    } rows[] = {
        {"C0 80", "0/2", "0/2"},
        {"41 C0 80 42", "41/1 0/2 42/1", "41/1 0/2 42/1"},
        {"C0", "FFFFFFFF/1", "FFFFFFFF/1"},
        {"41 C3", "41/1 FFFFFFFF/1", "41/1 FFFFFFFF/1"},
        {"41 E0 80", "41/1 FFFFFFFF/2", "41/1 FFFFFFFF/2"},
        {"41 F0 9F 98", "41/1 FFFFFFFF/3", "41/1 FFFFFFFF/3"},
        {"41 C3 41 42", "41/1 FFFFFFFF/3", "41/1 FFFFFFFF/3"},
        {"80 41", "FFFFFFFF/2", "FFFFFFFF/2"},
        {"41 C1 81", "41/1 FFFFFFFF/2", "41/1 FFFFFFFF/2"},
        {"F0 9F 98 80 41", "1F600/4 41/1", "1F600/4 41/1"},
        {"ED A0 BD ED B8 80 41", "D83D/3 DE00/3 41/1", "1F600/6 41/1"},
        {"ED A0 BD", "D83D/3", "FFFFFFFF/3"},
        {"ED A0 BD ED B8", "D83D/3 FFFFFFFF/2", "FFFFFFFF/5"},
        {"ED A0 BD 41", "D83D/3 41/1", "FFFFFFFF/4"},
        {"41 ED B8 80 42", "41/1 DE00/3 42/1", "41/1 FFFFFFFF/4"},
        {"E2 82 AC ED B8 80 41", "20AC/3 DE00/3 41/1", "20AC/3 FFFFFFFF/4"},
        {"E2 82 AC F0 00 41", "20AC/3 FFFFFFFF/3", "20AC/3 FFFFFFFF/3"},
        {"FD BF BF BF BF BF", "7FFFFFFF/6", "7FFFFFFF/6"},
        {"FF BF BF BF BF BF 41", "FFFFFFFF/6 41/1", "FFFFFFFF/6 41/1"},
    };
    for (const Row& r : rows) {
        const ExactBlock block(enc_test::hex(r.bytes));
        EXPECT_EQ(r.utf8, readAll<4>(block)) << r.bytes;
        EXPECT_EQ(r.cesu8, readAll<5>(block)) << r.bytes;
    }
}

// Text cut by shrink or holding a two-byte NUL, through the string's readers:
// a cut sequence equals nothing, "C0 80" is U+0000 as the conversions take it.
TEST_F(EncodedStringTest, CutTextAndTwoByteNulThroughTheStringReaders)
{
    EncodedString nul("a\xC0\x80", Enc::UTF8, alloc);
    unsigned char out[16];
    MERVAK_Length n = 0;
    ASSERT_EQ(MERVAK_OK, nul.convert(out, Enc::UCS2, sizeof out, &n, nullptr, true));
    EXPECT_EQ("00 61 00 00", hexOf(out, size_t(n)));
    EXPECT_EQ(2, nul.strlen());
    EXPECT_TRUE(nul.startsWith("a"));
    EXPECT_FALSE(nul.endsWith("a"));

    EncodedString cut("a\xC3\xA9", Enc::UTF8, alloc);
    cut.shrink(2);
    ASSERT_EQ("61 C3", hexOf(cut.buffer(), size_t(cut.length())));
    EncodedString a("a", Enc::Ascii, alloc), e9("a\xE9", Enc::Ascii, alloc);
    struct Row {
        const EncodedString* x;
        const EncodedString* y;
        int result;
    } rows[] = {{&cut, &a, 1}, {&a, &cut, -1}, {&cut, &nul, 1}, {&nul, &cut, -1}, {&cut, &e9, 1}, {&nul, &a, 1}};
    for (const Row& r : rows)
        EXPECT_EQ(r.result, EncodedString::compare(*r.x, *r.y)) << text(*r.x) << " / " << text(*r.y);
    EXPECT_TRUE(cut.startsWith("a"));
    EXPECT_FALSE(cut.startsWith("a\xE9"));
    EXPECT_FALSE(cut.endsWith("\xE9"));
    EXPECT_EQ(MERVAK_NOT_OK, cut.convert(out, Enc::UCS2, sizeof out, nullptr, nullptr, true));
}

// Two damaged texts compare equal only where their bytes are the same; the
// bytes from the damage on decide the order.
TEST_F(EncodedStringTest, DamagedTextsCompareByTheirBytesFromTheDamage)
{
    struct Row {
        const char* a;
        const char* b;
        int result;
    } rows[] = {
        {"61 C0 AF 78", "61 C0 AF 78", 0},  {"61 C0 AF 78", "61 C0 AF 79", -1}, {"61 C0 AF", "61 E0 80 AF", -1},
        {"61 E0 80 AF", "61 C0 AF", 1},     {"61 C0 AF", "61 C0 AF 78", -1},    {"61 C0 AF 78", "61 C0 AF", 1},
        {"C0 AF", "61 C0 AF", 1},           {"62 C0 AF", "61 C0 AF", 1},         {"FF BF BF BF BF BF", "C0 AF", 1},
        {"C0 AF", "FF BF BF BF BF BF", -1}, {"FF BF BF BF BF BF", "FF BF BF BF BF BF", 0},
    };
    for (const Row& r : rows) {
        const enc_test::Bytes x = enc_test::hex(r.a), y = enc_test::hex(r.b);
        EncodedString a(x.data(), MERVAK_Length(x.size()), Enc::UTF8, alloc);
        EncodedString b(y.data(), MERVAK_Length(y.size()), Enc::UTF8, alloc);
        EXPECT_EQ(r.result, EncodedString::compare(a, b)) << r.a << " / " << r.b;
    }
}

// Damaged UTF-8 and CESU-8 text in a string (tools/gen_utf8_damage_golden.py):
// set keeps an overlong form, and a sequence cut by shrink takes what an
// append in the same encoding puts behind it. Such text converts into no
// other encoding: convert answers MERVAK_NOT_OK with the text before the
// damage and a terminator in the buffer, and an append of it is refused
// with the target's text kept.
TEST_F(EncodedStringTest, DamagedTextConvertsIntoNoOtherEncoding)
{
    using namespace enc_test;
    const DamageGolden g = readDamageGolden();
    // Column of each encoding in the golden file's prefix forms.
    const struct {
        MERVAK_StringEncoding e;
        int column;
    } targets[] = {{Enc::Ascii, 0}, {Enc::UTF8, 1}, {Enc::CESU8, 2}, {Enc::UCS2, 3},
                   {Enc::UCS2Swapped, 4}, {Enc::UCS4BE, 5}, {Enc::UCS4LE, 6}};
    const Bytes nul(1, 0);
    int built = 0;
    for (const DamageRow& r : g.rows) {
        const std::vector<Bytes>& prefix = g.prefixes.at(r.prefix);
        const MERVAK_StringEncoding own = r.cesu ? Enc::CESU8 : Enc::UTF8;
        const Bytes& head = prefix[r.cesu ? 2 : 1];
        // Only whole text gets in: a piece that is a lead byte and
        // continuation bytes, text without NUL around it.
        bool buildable = std::search(head.begin(), head.end(), nul.begin(), nul.end()) == head.end() &&
                         std::find(r.rest.begin(), r.rest.end(), 0) == r.rest.end();
        for (size_t i = 1; i < r.piece.size(); ++i)
            buildable = buildable && (r.piece[i] & 0xC0) == 0x80;
        const unsigned lead = r.piece[0] >= 0xF0 ? 4 : r.piece[0] >= 0xE0 ? 3 : r.piece[0] >= 0xC0 ? 2 : 0;
        if (!buildable || lead == 0)
            continue;
        ++built;
        Bytes whole(head);
        whole.insert(whole.end(), r.piece.begin(), r.piece.end());
        const MERVAK_Length cut = MERVAK_Length(whole.size());
        whole.resize(head.size() + std::max<size_t>(lead, r.piece.size()), 0x80);
        EncodedString s(whole.data(), MERVAK_Length(whole.size()), own, alloc);
        s.shrink(cut);
        ASSERT_TRUE(s.append(r.rest.data(), own, MERVAK_Length(r.rest.size())));
        Bytes source(whole.begin(), whole.begin() + cut);
        source.insert(source.end(), r.rest.begin(), r.rest.end());
        ASSERT_EQ(hex(source), hexOf(s.buffer(), size_t(s.length())));
        SCOPED_TRACE(std::string(r.cesu ? "CESU8 " : "UTF8 ") + hex(source));
        for (const auto& t : targets) {
            if (t.e == own)
                continue;  // a copy, not a conversion
            const Bytes& want = t.e == Enc::Ascii && r.cesu ? prefix[7] : prefix[size_t(t.column)];
            const size_t T = size_t(EncodedString::terminatorWidth(t.e));
            unsigned char buf[300];
            std::memset(buf, 0xEE, sizeof buf);
            MERVAK_Length reported = 77;
            EXPECT_EQ(MERVAK_NOT_OK, s.convert(buf, t.e, 256, &reported, nullptr, true)) << "to " << t.e;
            EXPECT_EQ(77, reported) << "to " << t.e;
            EXPECT_EQ(hex(want), hexOf(buf, want.size())) << "to " << t.e;
            for (size_t i = 0; i < T; ++i)
                EXPECT_EQ(0, buf[want.size() + i]) << "to " << t.e;
            EXPECT_EQ(0xEE, buf[want.size() + T]) << "to " << t.e;
            EncodedString d(t.e, alloc);
            ASSERT_TRUE(d.append("Z", Enc::Ascii, -3));
            const std::string before = text(d);
            EXPECT_FALSE(d.append(s)) << "to " << t.e;
            EXPECT_EQ(before, text(d)) << "to " << t.e;
            EXPECT_TRUE(terminated(d)) << "to " << t.e;
        }
    }
    EXPECT_GT(built, 500);
}

// Three bytes behind a CESU-8 3-byte sequence that would read as a low
// surrogate but whose lead byte starts no 3-byte sequence ("F0 00 41",
// "F0 01 3F") are damage: one last step, and the text ends there.
TEST_F(EncodedStringTest, CesuReaderEndsAtALowSurrogateWithoutItsLead)
{
    using support::UC::char_iterator;
    struct Row {
        const char* bytes;
        size_t steps;  // to the end
    } rows[] = {
        {"E2 82 AC F0 00 41", 2},     {"E2 82 AC F0 01 3F 41 42", 2}, {"ED A0 BD F0 00 41", 1},
        {"E2 82 AC ED B0 80 41", 2},  {"E2 82 AC F0 01 40 41", 2},    {"41 F0 00 41", 2},
    };
    for (const Row& r : rows) {
        const enc_test::Bytes b = enc_test::hex(r.bytes);
        char_iterator<5> it(b.data(), b.data() + b.size());
        size_t steps = 0;
        for (; !it.atEnd() && steps < 10; ++it)
            ++steps;
        EXPECT_EQ(r.steps, steps) << r.bytes;
    }
    // The same through a string's count: "E2 82 AC F0" cut from a longer
    // text, then "01 30 41" appended.
    EncodedString s("\xE2\x82\xAC\xF0\x90\x80\x80", Enc::CESU8, alloc);
    s.shrink(4);
    ASSERT_TRUE(s.append("\x01" "0A", Enc::Ascii, -3));
    ASSERT_EQ("E2 82 AC F0 01 30 41", hexOf(s.buffer(), size_t(s.length())));
    EXPECT_EQ(2, s.strlen());
}

TEST_F(EncodedStringTest, StreamInserters)
{
    struct Row {
        int value;
        const char* text;
    } rows[] = {{1, "ASCII"},     {2, "UCS2 (BE)"}, {3, "UCS2 (LE) (native)"}, {4, "UTF8"},
                {5, "CESU8"},     {8, "UCS4 (BE)"}, {9, "UCS4 (LE) (native)"}, {0, "(unknown 0)"},
                {6, "(unknown 6)"}, {7, "(unknown 7)"}, {42, "(unknown 42)"}, {-1, "(unknown -1)"}};
    for (const Row& r : rows) {
        kub::ostringstream os(alloc);
        MERVAK::operator<<(os, MERVAK_StringEncoding(r.value));
        EXPECT_EQ(r.text, std::string(os.str().c_str())) << r.value;
    }
    kub::ostringstream os(alloc);
    os.width(6);
    MERVAK::operator<<(os, "ab");
    EXPECT_EQ("    ab", std::string(os.str().c_str()));
    MERVAK::operator<<(os, static_cast<const char*>(nullptr));
    EXPECT_TRUE(os.bad());
}

// Texts past 1 GiB, which append builds where set refuses them. They are
// built in turn in one block of address space, mapped once for all of these
// tests: a 32-bit process has room for one such text, not for one per test.
class MappedBlock : public CountingAllocator {
public:
    explicit MappedBlock(size_t size)
        : CountingAllocator("MappedBlock"), size_(size), mapping_(size, PROT_READ | PROT_WRITE)
    {
    }
    const std::string& why() const { return mapping_.why(); }

    void* allocateNoThrowImpl(size_t n, const void*) override
    {
        if (!mapping_.data() || taken_ || n > size_)
            return nullptr;
        taken_ = true;
        return mapping_.data();
    }
    void* allocateAlignedNoThrowImpl(size_t, size_t, const void*) override { return nullptr; }
    void deallocateImpl(void* p, const void*) override
    {
        EXPECT_EQ(mapping_.data(), p);
        taken_ = false;
    }

private:
    const size_t size_;
    LargeMapping mapping_;
    bool taken_ = false;
};

const MERVAK_Length kGiB = 0x40000000;
// A UCS-2 text of kWideUnits units of 3 UTF-8 bytes each and two of one byte
// takes 2^31 bytes in UTF-8.
const MERVAK_Length kWideUnits = INT32_MAX / 3;
const MERVAK_Length kWideBytes = 2 * (kWideUnits + 2);

class EncodedStringPast1GiB : public ::testing::Test {
protected:
    static void SetUpTestSuite() { block = new MappedBlock(size_t(kWideBytes) + 2); }
    static void TearDownTestSuite()
    {
        delete block;
        block = nullptr;
    }
    void SetUp() override
    {
        if (!block->why().empty())
            GTEST_SKIP() << block->why();
    }
    void TearDown() override { pieces.expect_all_returned(); }

    // Appends count copies of unit through pieces of up to 16 MiB. Every
    // count is kept, so that no strlen() has to read the whole text: the
    // string's own from its first unit on, and each piece's.
    void appendRepeated(EncodedString& s, const std::string& unit, size_t count)
    {
        if (s.length() == 0) {
            s.set(unit.data(), MERVAK_Length(unit.size()), s.encoding());
            ASSERT_EQ(1, s.strlen());
            --count;
        }
        const size_t perPiece = (size_t(1) << 24) / unit.size();
        std::string run;
        for (size_t i = 0; i < perPiece && i < count; ++i)
            run += unit;
        const EncodedString piece(run.data(), MERVAK_Length(run.size()), s.encoding(), pieces);
        const EncodedString rest(run.data(), MERVAK_Length(count % perPiece * unit.size()), s.encoding(), pieces);
        piece.strlen();
        rest.strlen();
        for (; count >= perPiece; count -= perPiece)
            ASSERT_TRUE(s.append(piece));
        // An empty piece has no count, and the sum would be lost.
        if (count != 0) {
            ASSERT_TRUE(s.append(rest));
        }
    }

    // The string's length in encoding to, -1 past what MERVAK_Length holds,
    // and what convert answers into 8 bytes: the needed length and the cut
    // text, or the refusal with the buffer and the reported length
    // untouched, also into less than a terminator's room.
    static void expectLength(const EncodedString& s, MERVAK_StringEncoding to, MERVAK_Length bytes,
                             const char* cut)
    {
        SCOPED_TRACE(::testing::Message() << s.encoding() << " of " << s.length() << " bytes in " << to);
        EXPECT_EQ(bytes, s.byteLengthInEncoding(to, nullptr));
        for (MERVAK_Length size : {MERVAK_Length(8), EncodedString::terminatorWidth(to) - 1}) {
            if (size < 8 && bytes != -1)
                break;
            unsigned char buf[8];
            std::memset(buf, 0xEE, sizeof buf);
            MERVAK_Length reported = 77;
            const MERVAK_Retcode rc = s.convert(buf, to, size, &reported, nullptr, true);
            EXPECT_EQ(bytes == -1 ? MERVAK_NOT_OK : MERVAK_DATA_TRUNC, rc) << "into " << size;
            EXPECT_EQ(bytes == -1 ? 77 : bytes, reported) << "into " << size;
            EXPECT_EQ(bytes == -1 ? "EE EE EE EE EE EE EE EE" : cut, hexOf(buf, 8)) << "into " << size;
        }
    }

    static MappedBlock* block;
    CountingAllocator pieces;
};

MappedBlock* EncodedStringPast1GiB::block = nullptr;

// Each row appends to the text before it.
TEST_F(EncodedStringPast1GiB, AsciiInUTF8AndUCS2)
{
    EncodedString s(Enc::Ascii, *block);
    s.expand(kGiB + 65);
    struct Row {
        MERVAK_Length length, bytes;
    } rows[] = {
        {kGiB - 1, INT32_MAX - 1},
        {kGiB, -1},  // 2^31 bytes
        {kGiB + 64, -1},
    };
    for (const Row& r : rows) {
        appendRepeated(s, "\xE9", size_t(r.length - s.length()));
        ASSERT_EQ(r.length, s.length());
        expectLength(s, Enc::UTF8, r.bytes, "C3 A9 C3 A9 C3 A9 00 00");
        expectLength(s, Enc::UCS2, r.bytes, "00 E9 00 E9 00 E9 00 00");
        expectLength(s, Enc::UCS2Swapped, r.bytes, "E9 00 E9 00 E9 00 00 00");
        expectLength(s, Enc::Ascii, r.length, "E9 E9 E9 E9 E9 E9 E9 00");
        EXPECT_EQ(r.length, s.strlen());
    }
    EXPECT_EQ(-4, s.byteLengthInEncoding(Enc::CESU8, nullptr));
    // Converted, it could not have a length: append refuses it.
    EncodedString utf8("ab", Enc::UTF8, pieces);
    EXPECT_THROW(utf8.append(s), kub::invalid_argument);
    EXPECT_EQ("ab", text(utf8));
    EXPECT_TRUE(terminated(utf8));
}

TEST_F(EncodedStringPast1GiB, UTF8InUCS2)
{
    EncodedString s(Enc::UTF8, *block);
    s.expand(kGiB + 65);
    struct Row {
        MERVAK_Length length, ucs2;
    } rows[] = {
        {kGiB - 1, INT32_MAX - 1},
        {kGiB, -1},  // 2^31 bytes
        {kGiB + 64, -1},
    };
    for (const Row& r : rows) {
        appendRepeated(s, "a", size_t(r.length - s.length()));
        ASSERT_EQ(r.length, s.strlen());
        expectLength(s, Enc::UCS2, r.ucs2, "00 61 00 61 00 61 00 00");
        expectLength(s, Enc::UCS2Swapped, r.ucs2, "61 00 61 00 61 00 00 00");
        expectLength(s, Enc::Ascii, r.length, "61 61 61 61 61 61 61 00");
    }
}

TEST_F(EncodedStringPast1GiB, UCS2InUTF8)
{
    EncodedString s(Enc::UCS2, *block);
    s.expand(kWideBytes + 2);
    appendRepeated(s, std::string("\x4E\x00", 2), size_t(kWideUnits));
    appendRepeated(s, std::string("\0a", 2), 2);
    ASSERT_EQ(kWideBytes, s.length());
    struct Row {
        MERVAK_Length length, utf8;
    } rows[] = {
        // The final odd byte is a unit of its own, read with the terminator's zero byte.
        {kWideBytes - 1, -1},
        {kWideBytes - 2, INT32_MAX},
    };
    for (const Row& r : rows) {
        s.shrink(r.length);
        ASSERT_EQ(r.length, s.length());
        expectLength(s, Enc::UTF8, r.utf8, "E4 B8 80 E4 B8 80 00 00");
    }
}

}  // namespace
