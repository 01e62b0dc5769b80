/*
 * Checks the base64, base64url and base16 decoders and the base64 encoders against tables of small
 * inputs, where each row fixes the return code, the bytes written and the reported length. Every
 * row runs once for each selector that serves its family, so the UC and SB entry points are held
 * to identical behaviour. Output buffers are larger than the room announced to the call and filled
 * with a guard byte, which exposes writes past the end. Further tests cover refused selectors,
 * null arguments, the reverse lookup tables and length arithmetic near the 32-bit limit.
 */
#include "kernel/krn/ha/haxxenc.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

// B64 and B64URL go through the same functions and differ only in the selector passed; B16 has
// decode functions of its own.
enum Family { B64, B64URL, B16 };

// Every selector that serves a family, with the text form it belongs to.
struct Served {
    ha_alphabet_et sel;
    // Picks the entry point: true calls the function ending in UC, false the one ending in SB. A
    // selector paired with the wrong one is refused with -2.
    bool uc;
};

std::vector<Served> selectors(Family f)
{
    switch (f) {
    case B64: return {{ALPHABET_UC_BASE64, true}, {ALPHABET_B7_BASE64, false}, {ALPHABET_UTF8_BASE64, false}};
    case B64URL: return {{ALPHABET_UC_BASE64URL, true}, {ALPHABET_B7_BASE64URL, false}, {ALPHABET_UTF8_BASE64URL, false}};
    default: return {{ALPHABET_UC_BASE16, true}, {ALPHABET_B7_BASE16, false}, {ALPHABET_UTF8_BASE16, false}};
    }
}

struct DecodeResult {
    int rc;
    std::string out;  // the bytes the call wrote, whatever it reported
    unsigned int len;
    // Offset from the start of the input, so that results from the two pointer types can be
    // compared with one number.
    long stop;
};

// Must not occur in any expected decoded output, because decode() takes the first guard byte as
// the end of what was written. A new row that decodes to 0xA5 would look cut short.
const unsigned char kGuard = 0xA5;

// Makes one call through the matching entry point and collects everything observable, without
// judging it apart from the guard check.
DecodeResult decode(Family f, Served s, const std::string& in, unsigned int flags, unsigned int room)
{
    std::vector<unsigned char> dst(room + 8, kGuard);
    // An unlikely start value, so a call that forgets to set the length is noticed, also where 0
    // is expected.
    unsigned int len = 12345;
    DecodeResult r{};
    const unsigned int n = static_cast<unsigned int>(in.size());
    if (s.uc) {
        const QOR_UC* src = in.data();
        const QOR_UC* stop = nullptr;
        r.rc = f == B16 ? haDecBase16UC(src, n, s.sel, flags, dst.data(), room, &len, &stop)
                        : haDecBase64UC(src, n, s.sel, flags, dst.data(), room, &len, &stop);
        r.stop = stop - src;
    } else {
        const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
        const unsigned char* stop = nullptr;
        r.rc = f == B16 ? haDecBase16SB(src, n, s.sel, flags, dst.data(), room, &len, &stop)
                        : haDecBase64SB(src, n, s.sel, flags, dst.data(), room, &len, &stop);
        r.stop = stop - src;
    }
    r.len = len;
    for (size_t i = room; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], kGuard) << "wrote past the destination";
    // The written bytes are counted by scanning, not taken from len, because a failed call reports
    // length 0 even after writing. "YQ=" returns -5 with length 0, yet 'a' is already in the
    // buffer.
    size_t used = 0;
    while (used < room && dst[used] != kGuard)
        ++used;
    r.out.assign(dst.begin(), dst.begin() + used);
    return r;
}

struct DecodeCase {
    Family f;
    // Ends at the first zero byte, as does the expected output below, so neither can contain one.
    const char* in;
    // With 1, white space is skipped and text after finished padding no longer fails: "YWI=x"
    // gives "ab" and stops at 4. 2 alone changes neither "Y W J j" nor "YWJj!YQ==", which still
    // fail; 3 also skips foreign characters, so "YWJj!Y.Q==" decodes.
    unsigned int flags;
    // A group is not split when room runs out: "YWJjYWI=" with room 4 writes "abc" and returns -3,
    // although one more byte would fit. Room 5 succeeds.
    unsigned int room;
    // 0 is success, -3 too little room, -4 a character that is not accepted there, and -5 input
    // that ends inside a group.
    int rc;
    const char* written;  // bytes in the destination afterwards
    unsigned int len;     // reported length
    // On failure this can be the start of the group rather than the offending character: "Y W J j"
    // with flags 0 gives 0, though the space is at 1. On success it may leave a tail unread:
    // base16 "0a1b \n" stops at 4, while base64 "YWJj\n" reads through to 5.
    long stop;
};

// The irregular inputs follow our own rules, not any other decoder's.
const DecodeCase kDecodeCases[] = {
    {B64, "", 0, 8, 0, "", 0, 0},
    {B64, "YQ==", 0, 8, 0, "a", 1, 4},
    {B64, "YQ=", 0, 8, -5, "a", 0, 0},
    {B64, "YQ=x", 0, 8, -5, "a", 0, 0},
    {B64, "YW", 0, 8, -5, "", 0, 0},
    {B64, "YWJjYQ", 0, 8, -5, "abc", 0, 4},
    {B64, "YWJj=", 0, 8, 0, "abc", 3, 5},
    {B64, "YWJj==", 0, 8, -4, "abc", 0, 5},
    {B64, "YWJj==", 1, 8, 0, "abc", 3, 5},
    {B64, "YWI=x", 0, 8, -4, "ab", 0, 4},
    {B64, "YWI=x", 1, 8, 0, "ab", 2, 4},
    {B64, "Y W J j", 0, 8, -4, "", 0, 0},
    {B64, "Y W J j", 1, 8, 0, "abc", 3, 7},
    {B64, "Y W J j", 2, 8, -4, "", 0, 0},
    {B64, "YWJj\r\n\tYQ==\n", 1, 8, 0, "abca", 4, 11},
    {B64, "YWJj\n", 1, 8, 0, "abc", 3, 5},
    {B64, "YWJj", 0, 2, -3, "", 0, 0},
    {B64, "YWJjYQ==", 0, 3, -3, "abc", 0, 4},
    {B64, "YWJjYWI=", 0, 4, -3, "abc", 0, 4},
    {B64, "YWJjYWI=", 0, 5, 0, "abcab", 5, 8},
    {B64, "QUI==", 0, 8, -4, "AB", 0, 4},
    {B64, "QUI==", 1, 8, 0, "AB", 2, 4},
    {B64, "QUJDQ=", 0, 8, 0, "ABC", 3, 6},
    {B64, "Y=", 0, 8, 0, "", 0, 2},
    {B64, "=", 0, 8, 0, "", 0, 1},
    {B64, "YQ==YQ==", 0, 8, -4, "a", 0, 4},
    {B64, "YQ==YQ==", 1, 8, 0, "a", 1, 4},
    {B64, "YWJj!YQ==", 0, 8, -4, "abc", 0, 4},
    {B64, "YWJj!YQ==", 1, 8, -4, "abc", 0, 4},
    {B64, "YWJj!YQ==", 2, 8, -4, "abc", 0, 4},
    {B64, "YWJj!Y.Q==", 3, 8, 0, "abca", 4, 10},
    {B64, "YW-_", 0, 8, -4, "", 0, 0},
    {B64URL, "-_8=", 0, 8, 0, "\xfb\xff", 2, 4},
    {B64URL, "+/8=", 0, 8, -4, "", 0, 0},
    {B64URL, "-_8=", 3, 8, 0, "\xfb\xff", 2, 4},
    {B16, "", 0, 8, 0, "", 0, 0},
    {B16, "0a1B", 0, 8, 0, "\x0a\x1b", 2, 4},
    {B16, "0a1", 0, 8, -5, "\x0a", 0, 2},
    {B16, "0a 1b", 0, 8, -4, "\x0a", 0, 2},
    {B16, "0a 1b", 1, 8, 0, "\x0a\x1b", 2, 5},
    {B16, "0a1b \n", 1, 8, 0, "\x0a\x1b", 2, 4},
    {B16, "0 a", 1, 8, 0, "\x0a", 1, 3},
    {B16, "0a=", 0, 8, -4, "\x0a", 0, 2},
    {B16, "0a=1b", 3, 8, 0, "\x0a\x1b", 2, 5},
    {B16, "0g", 0, 8, -4, "", 0, 0},
    {B16, "0a1b", 0, 1, -3, "\x0a", 0, 2},
    {B16, "fFa0", 0, 8, 0, "\xff\xa0", 2, 4},
};

TEST(HaDecode, EdgeCasesThroughEveryServingSelector)
{
    for (const DecodeCase& c : kDecodeCases)
        for (Served s : selectors(c.f)) {
            SCOPED_TRACE(testing::Message() << '"' << c.in << "\" flags " << c.flags << " room " << c.room
                                            << " selector " << s.sel);
            const DecodeResult r = decode(c.f, s, c.in, c.flags, c.room);
            EXPECT_EQ(r.rc, c.rc);
            EXPECT_EQ(r.out, std::string(c.written));
            EXPECT_EQ(r.len, c.len);
            EXPECT_EQ(r.stop, c.stop);
        }
}

// The input is valid base64 and there is room for it, so only the selector can cause the refusal.
// For base16 the 'Y' would be an error as well; -2 shows that the selector is checked before any
// character.
TEST(HaDecode, SelectorsNotServedAreRefused)
{
    const unsigned char in[] = "YQ==";
    unsigned char dst[8];
    unsigned int len = 7;
    struct Row {
        int which;  // 0 base64 SB, 1 base64 UC, 2 base16 SB, 3 base16 UC
        int sel;
    };
    const Row rows[] = {{0, 5}, {0, 6}, {0, 7}, {0, 9}, {0, 0}, {0, 10}, {1, 1}, {1, 4}, {1, 9},
                        {2, 9}, {2, 1}, {2, 5}, {3, 7}, {3, 8}, {3, 6}, {3, 10}};
    for (const Row& r : rows) {
        const ha_alphabet_et sel = static_cast<ha_alphabet_et>(r.sel);
        const QOR_UC* uc = reinterpret_cast<const QOR_UC*>(in);
        int rc = 0;
        switch (r.which) {
        case 0: rc = haDecBase64SB(in, 4, sel, 0, dst, 8, &len, nullptr); break;
        case 1: rc = haDecBase64UC(uc, 4, sel, 0, dst, 8, &len, nullptr); break;
        case 2: rc = haDecBase16SB(in, 4, sel, 0, dst, 8, &len, nullptr); break;
        default: rc = haDecBase16UC(uc, 4, sel, 0, dst, 8, &len, nullptr); break;
        }
        EXPECT_EQ(rc, -2) << r.which << " selector " << r.sel;
        EXPECT_EQ(len, 0u);
    }
}

TEST(HaDecode, NullArguments)
{
    unsigned char dst[4];
    unsigned int len = 9;
    // Starts as a non-null pointer so that the null expected further down must have been stored by
    // the call.
    const unsigned char* stop = dst;
    EXPECT_EQ(haDecBase64SB(nullptr, 4, ALPHABET_B7_BASE64, 0, dst, 4, &len, &stop), -1);
    EXPECT_EQ(len, 0u);
    // A null source is accepted when the length is 0, and the stop pointer then equals the source,
    // which is null.
    EXPECT_EQ(haDecBase64SB(nullptr, 0, ALPHABET_B7_BASE64, 0, dst, 4, &len, &stop), 0);
    EXPECT_EQ(stop, nullptr);
    EXPECT_EQ(haDecBase16SB(nullptr, 2, ALPHABET_B7_BASE16, 0, dst, 4, &len, nullptr), -1);
    const unsigned char in[] = "YQ==";
    EXPECT_EQ(haDecBase64SB(in, 4, ALPHABET_B7_BASE64, 0, dst, 4, nullptr, nullptr), -1);
    EXPECT_EQ(haDecBase64SB(in, 4, ALPHABET_B7_BASE64, 0, nullptr, 4, &len, nullptr), -1);
    // No room at all is a plain -3, not a crash on the null destination.
    EXPECT_EQ(haDecBase64SB(in, 4, ALPHABET_B7_BASE64, 0, nullptr, 0, &len, nullptr), -3);
}

// Rebuilds each table entry from the plain alphabets and demands that all three tables of a family
// agree with it for all 256 byte values.
TEST(HaDecode, ReverseTables)
{
    const signed char* b64[] = {rtable_b64_b7, rtable_b64_uc, rtable_b64_utf8};
    const signed char* url[] = {rtable_b64url_b7, rtable_b64url_uc, rtable_b64url_utf8};
    const signed char* b16[] = {rtable_b16_b7, rtable_b16_uc, rtable_b16_utf8};
    const char* std64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* url64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Has to run before the first lookup, since the comparison relies on filled tables.
    ha_initialize_rtables();
    EXPECT_NE(rtables_initialized, 0);
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 256; ++c) {
            // Zero is excluded because strchr treats the terminator as part of the string and
            // would return offset 64 for it.
            const char* p64 = c ? strchr(std64, c) : nullptr;
            const char* purl = c ? strchr(url64, c) : nullptr;
            const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
            // A character's value is its position, so 'a' gives 26 and '/' gives 63. The negative
            // codes separate white space (-2), padding (-3) and everything else (-1).
            int e64 = p64 ? int(p64 - std64) : space ? -2 : c == '=' ? -3 : -1;
            int eurl = purl ? int(purl - url64) : space ? -2 : c == '=' ? -3 : -1;
            // Base16 has no padding, so '=' gets -1 here and not -3. Setting bit 0x20 folds upper
            // case to lower: 'F' is 0x46, becomes 0x66, and yields 15.
            int e16 = space ? -2 : -1;
            if (c >= '0' && c <= '9')
                e16 = c - '0';
            else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                e16 = (c | 0x20) - 'a' + 10;
            ASSERT_EQ(b64[t][c], e64) << c;
            ASSERT_EQ(url[t][c], eurl) << c;
            ASSERT_EQ(b16[t][c], e16) << c;
        }
}

struct EncodeCase {
    const char* in;
    // Given separately because the input is raw bytes and its length is not derived from a
    // terminator.
    unsigned int in_len;
    Family f;
    // 0 turns line breaking off, and brk may then be null; with any other value a null brk returns
    // -1.
    unsigned int line;
    const char* brk;
    unsigned int room;
    int rc;
    const char* out;
};

const EncodeCase kEncodeCases[] = {
    {"", 0, B64, 0, nullptr, 0, 0, ""},
    {"", 0, B64, 4, "\n", 0, 0, ""},
    {"a", 1, B64, 0, nullptr, 4, 0, "YQ=="},
    {"ab", 2, B64, 0, nullptr, 4, 0, "YWI="},
    {"abc", 3, B64, 0, nullptr, 4, 0, "YWJj"},
    {"abc", 3, B64, 0, nullptr, 3, -3, ""},
    {"\xfb\xff", 2, B64URL, 0, nullptr, 4, 0, "-_8="},
    {"\xfb\xff", 2, B64, 0, nullptr, 4, 0, "+/8="},
    {"\xfb", 1, B64URL, 0, nullptr, 4, 0, "-w=="},
    // Lines hold the first multiple of 4 not below the line length; the last
    // line is followed by a break as well.
    {"abcabc", 6, B64, 4, "\n", 10, 0, "YWJj\nYWJj\n"},
    {"abcabc", 6, B64, 4, "\n", 9, -3, ""},
    {"abcabc", 6, B64, 5, "\n", 10, 0, "YWJjYWJj\n"},
    // The room check counts ceil(n / L) breaks although only one is written.
    {"abcabc", 6, B64, 5, "\n", 9, -3, ""},
    {"abcd", 4, B64, 76, "\r\n", 10, 0, "YWJjZA==\r\n"},
    {"abcd", 4, B64, 1, "|", 16, 0, "YWJj|ZA==|"},
    {"abcd", 4, B64, 1, "|", 15, -3, ""},
    {"abcd", 4, B64, 8, "\n", 9, 0, "YWJjZA==\n"},
    {"abcd", 4, B64, 4, "", 8, 0, "YWJjZA=="},
    {"abcd", 4, B64, 4, nullptr, 100, -1, ""},
};

TEST(HaEncode, EdgeCasesThroughEveryServingSelector)
{
    for (const EncodeCase& c : kEncodeCases)
        for (Served s : selectors(c.f)) {
            SCOPED_TRACE(testing::Message() << '"' << c.in << "\" line " << c.line << " room " << c.room
                                            << " selector " << s.sel);
            std::vector<unsigned char> dst(c.room + 8, kGuard);
            unsigned int len = 777;
            const unsigned char* src = reinterpret_cast<const unsigned char*>(c.in);
            const int rc =
                s.uc ? haEncBase64UC(src, c.in_len, s.sel, c.line, c.brk,
                                     reinterpret_cast<QOR_UC*>(dst.data()), c.room, &len)
                     : haEncBase64SB(src, c.in_len, s.sel, c.line,
                                     reinterpret_cast<const unsigned char*>(c.brk), dst.data(), c.room, &len);
            EXPECT_EQ(rc, c.rc);
            EXPECT_EQ(std::string(dst.begin(), dst.begin() + len), std::string(c.out));
            // When the output fills the room exactly, this index falls in the 8 extra bytes, so
            // the check is always inside the buffer.
            EXPECT_EQ(dst[len], kGuard) << "output must not be terminated";
            for (size_t i = c.room; i < dst.size(); ++i)
                ASSERT_EQ(dst[i], kGuard) << "wrote past the destination";
        }
}

TEST(HaEncode, SelectorsAndNullArguments)
{
    const unsigned char in[] = "abc";
    unsigned char dst[8];
    QOR_UC* udst = reinterpret_cast<QOR_UC*>(dst);
    unsigned int len = 5;
    // Of the values 0 to 10 this leaves out 5 and 6, and the SB list below leaves out 1 to 4, so
    // no value is accepted by both entry points.
    const int uc_refused[] = {0, 1, 2, 3, 4, 7, 8, 9, 10};
    for (int sel : uc_refused)
        EXPECT_EQ(haEncBase64UC(in, 3, ha_alphabet_et(sel), 0, nullptr, udst, 8, &len), -2) << sel;
    const int sb_refused[] = {0, 5, 6, 7, 8, 9, 10};
    for (int sel : sb_refused)
        EXPECT_EQ(haEncBase64SB(in, 3, ha_alphabet_et(sel), 0, nullptr, dst, 8, &len), -2) << sel;
    // A null source with length 0 succeeds before the selector is looked at.
    EXPECT_EQ(haEncBase64SB(nullptr, 0, ha_alphabet_et(99), 0, nullptr, dst, 8, &len), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(haEncBase64SB(nullptr, 1, ALPHABET_B7_BASE64, 0, nullptr, dst, 8, &len), -1);
    EXPECT_EQ(haEncBase64SB(in, 3, ALPHABET_B7_BASE64, 0, nullptr, dst, 8, nullptr), -1);
    EXPECT_EQ(haEncBase64SB(in, 3, ALPHABET_B7_BASE64, 0, nullptr, nullptr, 8, &len), -1);
}

TEST(HaEncode, RoomCheckDoesNotOverflowOnHugeLengths)
{
    // Neither the character count nor the break count may wrap into "fits".
    const unsigned char in[4] = {};
    unsigned char dst[8];
    unsigned int len = 1;
    // In 32 bits, rounding up with n + 2 would wrap to 1 and give zero groups, which fits any
    // room. The array has 4 bytes, so the refusal must also come before reading.
    EXPECT_EQ(haEncBase64SB(in, 0xFFFFFFFFu, ALPHABET_B7_BASE64, 0, nullptr, dst, 8, &len), -3);
    const unsigned char brk[] = "\n";
    // 0xBFFFFFFD bytes make 0xFFFFFFFC characters, which just fits the stated room. As many breaks
    // come on top, and a 32-bit sum would wrap to 0xFFFFFFF8 and seem to fit, letting the call
    // write far beyond the 8 real bytes.
    EXPECT_EQ(haEncBase64SB(in, 0xBFFFFFFDu, ALPHABET_B7_BASE64, 1, brk, dst, 0xFFFFFFFFu, &len), -3);
    EXPECT_EQ(len, 0u);
}

} // namespace
