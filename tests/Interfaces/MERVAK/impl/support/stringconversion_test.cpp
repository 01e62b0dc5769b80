// The conversion entry by encoding value, string information, UTF-8 and
// CESU-8 lengths, and the encoding exceptions.
#include "Interfaces/MERVAK/impl/support/stringconversion.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "Interfaces/MERVAK/impl/ErrorDefinitions.h"
#include "Interfaces/MERVAK/impl/support/char_error_registry.h"
#include "Interfaces/MERVAK/impl/support/stringhandling_legacy.h"
#include "Interfaces/MERVAK/impl/support/stringinfo.h"
#include "enc_test_util.h"
#include "support/large_mapping.h"

using namespace support::UC;
using namespace enc_test;
using kub::UC::ConversionResult;

namespace {

// The terminator's width T is taken out of the room first, and written includes it. ASCII "abc"
// into 3 bytes thus leaves space for two characters: parsed is 2 and written is 3. If the room is
// exactly T, the terminator is stored, the result is TargetExhausted even for empty text, and both
// counts stay unset. Below T nothing is written, the counts are 0 and the result is
// SourceCorrupted. A failed conversion is still terminated after its good part when there is room.
TEST(ConvertString, TerminatorRules)
{
    struct Row {
        const char* what;
        char_encoding to;
        char_encoding from;
        const char* src;
        size_t room;
        bool terminate;
        ConversionResult rc;
        size_t written, parsed;  // 77: left as they were
        const char* out;
    } rows[] = {
        {"abc into 4", CHAR_ENCODING_UTF8, CHAR_ENCODING_ASCII, "61 62 63", 4, true, kub::UC::Success, 4, 3,
         "61 62 63 00"},
        {"abc into 3", CHAR_ENCODING_UTF8, CHAR_ENCODING_ASCII, "61 62 63", 3, true, kub::UC::TargetExhausted, 3, 2,
         "61 62 00"},
        {"empty into exactly T", CHAR_ENCODING_UCS2_LE, CHAR_ENCODING_ASCII, "", 2, true, kub::UC::TargetExhausted,
         77, 77, "00 00"},
        {"text into exactly T", CHAR_ENCODING_UCS4_BE, CHAR_ENCODING_ASCII, "61", 4, true, kub::UC::TargetExhausted,
         77, 77, "00 00 00 00"},
        {"below T", CHAR_ENCODING_UCS4_LE, CHAR_ENCODING_ASCII, "61", 3, true, kub::UC::SourceCorrupted, 0, 0, ""},
        {"failure still terminated", CHAR_ENCODING_ASCII, CHAR_ENCODING_UTF8, "61 80 62", 8, true,
         kub::UC::SourceCorrupted, 2, 1, "61 00"},
        {"cut UTF-8 source", CHAR_ENCODING_UCS2_BE, CHAR_ENCODING_UTF8, "61 E2 82", 8, true,
         kub::UC::SourceExhausted, 4, 1, "00 61 00 00"},
        {"no terminator", CHAR_ENCODING_UCS2_BE, CHAR_ENCODING_ASCII, "61", 8, false, kub::UC::Success, 2, 1,
         "00 61"},
        {"no terminator, full", CHAR_ENCODING_ASCII, CHAR_ENCODING_ASCII, "61 62", 1, false,
         kub::UC::TargetExhausted, 1, 1, "61"},
        {"UTF-16 source", CHAR_ENCODING_UTF8, CHAR_ENCODING_UTF16_LE, "61 00", 8, false, kub::UC::SourceCorrupted, 0,
         0, ""},
        {"UTF-16 target, terminated", CHAR_ENCODING_UTF16_BE, CHAR_ENCODING_ASCII, "61", 8, true,
         kub::UC::SourceCorrupted, 1, 0, "00"},
        {"unknown value", char_encoding(0), CHAR_ENCODING_ASCII, "61", 8, false, kub::UC::SourceCorrupted, 0, 0, ""},
    };
    for (const Row& r : rows) {
        const Bytes src = hex(r.src);
        // One byte beyond the stated room is filled with 0xEE, so that a terminator or character
        // written too far is noticed at the end of the loop.
        Bytes dest(r.room + 1, 0xEE);
        size_t written = 77, parsed = 77;
        EXPECT_EQ(r.rc, convertString(r.to, dest.data(), r.room, &written, r.terminate, r.from, src.data(),
                                      src.size(), &parsed))
            << r.what;
        EXPECT_EQ(r.written, written) << r.what;
        EXPECT_EQ(r.parsed, parsed) << r.what;
        // The length to compare comes from the expected text and not from written, which is still
        // 77 in the rows where the call leaves it alone.
        EXPECT_EQ(r.out, hex(dest.data(), hex(std::string(r.out)).size())) << r.what;
        EXPECT_EQ(0xEE, dest[r.room]) << r.what;
    }
    // The out-parameters are optional.
    unsigned char out[4];
    EXPECT_EQ(kub::UC::Success,
              convertString(CHAR_ENCODING_UTF8, out, 4, nullptr, true, CHAR_ENCODING_ASCII, "ab", 2, nullptr));
}

// The widths follow the size of a code unit, except that UTF-16, which convertString does not
// convert, gets a single zero byte. Six bytes hold the widest terminator, four bytes, and leave a
// marker behind it to show that no more was cleared.
TEST(ConvertString, TerminateStringWidths)
{
    struct Row {
        char_encoding e;
        size_t width;
    } rows[] = {{CHAR_ENCODING_ASCII, 1}, {CHAR_ENCODING_UCS2_BE, 2}, {CHAR_ENCODING_UCS2_LE, 2},
                {CHAR_ENCODING_UTF8, 1},  {CHAR_ENCODING_CESU8, 1},   {CHAR_ENCODING_UTF16_LE, 1},
                {CHAR_ENCODING_UCS4_BE, 4}, {CHAR_ENCODING_UCS4_LE, 4}};
    for (const Row& r : rows) {
        Bytes b(6, 0xEE);
        EXPECT_EQ(kub::UC::Success, terminateString(r.e, b.data()));
        EXPECT_EQ(Bytes(r.width, 0), Bytes(b.begin(), b.begin() + r.width)) << r.e;
        EXPECT_EQ(0xEE, b[r.width]) << r.e;
    }
}

// Descriptors are compared by address, so the lookup must return the shared objects themselves.
// Values without a descriptor, among them 0, 6, 7 and numbers outside the range, give a null
// pointer that callers have to expect.
TEST(LegacyEncoding, DescriptorByValue)
{
    using namespace support::legacy;
    struct Row {
        int value;
        const tsp77encoding* d;
    } rows[] = {{0, nullptr},
                {1, sp77encodingAscii},
                {2, sp77encodingUCS2},
                {3, sp77encodingUCS2Swapped},
                {4, sp77encodingUTF8},
                {5, sp77encodingCESU8},
                {6, nullptr},
                {7, nullptr},
                {8, sp77encodingUCS4},
                {9, sp77encodingUCS4Swapped},
                {10, nullptr},
                {-1, nullptr}};
    for (const Row& r : rows)
        EXPECT_EQ(r.d, get_legacy_encoding(char_encoding(r.value))) << r.value;
}

// The result is true when the text is corrupted or incomplete, so false is the good outcome.
// CESU-8 counts each surrogate half as a character, two for the six bytes in the row. In UCS-2,
// three bytes hold one unit and a half, which is incomplete. The last row is terminated and
// incomplete at once: its length, 0xFFFFFFFF, is no multiple of four.
TEST(StringInfo, ByEncoding)
{
    struct Row {
        char_encoding e;
        const char* in;
        size_t length;
        bool result;
        size_t chars, bytes;
        bool terminated, corrupted, incomplete;
    } rows[] = {
        {CHAR_ENCODING_ASCII, "61 62 00 63", 0xFFFFFFFF, false, 2, 2, true, false, false},
        {CHAR_ENCODING_UTF8, "61 C3 A9 62", 4, false, 3, 4, false, false, false},
        {CHAR_ENCODING_UTF8, "61 C3 41", 3, true, 1, 1, false, true, false},
        {CHAR_ENCODING_CESU8, "ED A0 BD ED B8 80 00", 0xFFFFFFFF, false, 2, 6, true, false, false},
        {CHAR_ENCODING_UCS2_BE, "00 61 00 00", 4, false, 1, 2, true, false, false},
        {CHAR_ENCODING_UCS2_LE, "61 00 62", 3, true, 1, 2, false, false, true},
        {CHAR_ENCODING_UCS4_LE, "61 00 00 00 00 00 00 00", 0xFFFFFFFF, true, 1, 4, true, false, true},
    };
    for (const Row& r : rows) {
        const Bytes b = hex(r.in);
        size_t chars = 99, bytes = 99;
        // Corrupted and incomplete start as true because most rows expect false; a flag left
        // unwritten would then show.
        bool term = false, corr = true, inc = true;
        EXPECT_EQ(r.result, stringInfo(r.e, b.data(), r.length, true, &chars, &bytes, &term, &corr, &inc)) << r.in;
        EXPECT_EQ(r.chars, chars) << r.in;
        EXPECT_EQ(r.bytes, bytes) << r.in;
        EXPECT_EQ(r.terminated, term) << r.in;
        EXPECT_EQ(r.corrupted, corr) << r.in;
        EXPECT_EQ(r.incomplete, inc) << r.in;
        // Null out-parameters must not change the result.
        EXPECT_EQ(r.result, stringInfo(r.e, b.data(), r.length, true, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
}

// Lengths are computed per source unit. The UCS-2 rows sum to 1 + 2 + 3 + 3 = 9, with the lone
// surrogate D83D taking three bytes. The two lengths part only for characters beyond U+FFFF: "61
// F0 9F 98 80" is 5 bytes in UTF-8 and 1 + 6 = 7 in CESU-8.
TEST(ByteLengths, UTF8AndCESU8)
{
    struct Row {
        char_encoding e;
        const char* in;
        size_t utf8, cesu8;
    } rows[] = {
        {CHAR_ENCODING_ASCII, "E9", 2, 2},
        {CHAR_ENCODING_ASCII, "61 7F 80", 4, 4},
        {CHAR_ENCODING_UCS2_BE, "00 7F 07 FF 08 00 D8 3D", 9, 9},
        {CHAR_ENCODING_UCS2_LE, "7F 00 FF 07 00 08 3D D8", 9, 9},
        {CHAR_ENCODING_UTF8, "61 F0 9F 98 80", 5, 7},
        {CHAR_ENCODING_UTF8, "C3 A9 E2 82 AC", 5, 5},
        {CHAR_ENCODING_CESU8, "ED A0 BD ED B8 80", static_cast<size_t>(-1), 6},
    };
    for (const Row& r : rows) {
        const Bytes b = hex(r.in);
        // The value -1 marks a row without a UTF-8 length, since utf8ByteLength throws for CESU-8
        // input.
        if (r.utf8 != static_cast<size_t>(-1)) {
            EXPECT_EQ(r.utf8, utf8ByteLength(r.e, b.data(), b.size())) << r.in;
        }
        EXPECT_EQ(r.cesu8, cesu8ByteLength(r.e, b.data(), b.size())) << r.in;
    }
}

// 2 GiB of bytes from 0x80 on take 2^32 bytes in UTF-8, past size_t. The
// text is one MiB mapped again and again, so it costs no memory.
TEST(ByteLengths, PastSizeTIsSizeMax)
{
    const size_t piece = size_t(1) << 20, length = size_t(1) << 31;
    // This only reserves 2 GiB of address space without access rights; the loop below replaces it
    // piece by piece. Where the space cannot be had, the test is skipped and does not fail.
    const test_support::LargeMapping text(length, PROT_NONE);
    if (!text.data())
        GTEST_SKIP() << text.why();
    // The ASSERT macros return from the test at once, so the descriptor is closed by a destructor.
    struct Fd {
        int fd = memfd_create("E9", 0);
        ~Fd()
        {
            if (fd != -1)
                close(fd);
        }
    } high;
    ASSERT_NE(-1, high.fd) << std::strerror(errno);
    const std::string bytes(piece, '\xE9');
    ASSERT_EQ(ssize_t(piece), write(high.fd, bytes.data(), piece)) << std::strerror(errno);
    // MAP_FIXED replaces whatever is mapped at the address, so each piece must lie within the
    // reservation. It does, because the length is an exact multiple of the piece: 2^31 / 2^20 =
    // 2048 rounds.
    for (size_t at = 0; at < length; at += piece)
        ASSERT_NE(MAP_FAILED,
                  mmap(static_cast<char*>(text.data()) + at, piece, PROT_READ, MAP_SHARED | MAP_FIXED, high.fd, 0))
            << at << ": " << std::strerror(errno);
    // With a 32-bit size_t, 2^31 - 1 bytes double to 2^32 - 2, which is SIZE_MAX - 1 and still a
    // true length. One byte more makes 2^32, which would wrap to 0, so the result stays at
    // SIZE_MAX.
    EXPECT_EQ(SIZE_MAX - 1, utf8ByteLength(CHAR_ENCODING_ASCII, text.data(), length - 1));
    EXPECT_EQ(SIZE_MAX, utf8ByteLength(CHAR_ENCODING_ASCII, text.data(), length));
}

// The length functions and stringInfo have no result value for an encoding they do not handle, so
// they throw. CESU-8 is refused by utf8ByteLength only; cesu8ByteLength accepts it.
TEST(EncodingErrors, UnsupportedEncodingsThrow)
{
    const unsigned char b[4] = {};
    struct Row {
        const char* what;
        // Lambdas without captures convert to plain function pointers, which lets calls with
        // different signatures share one table.
        void (*call)(const unsigned char*);
    } rows[] = {
        {"utf8ByteLength CESU-8", [](const unsigned char* p) { utf8ByteLength(CHAR_ENCODING_CESU8, p, 4); }},
        {"utf8ByteLength UCS-4", [](const unsigned char* p) { utf8ByteLength(CHAR_ENCODING_UCS4_LE, p, 4); }},
        {"cesu8ByteLength UTF-16", [](const unsigned char* p) { cesu8ByteLength(CHAR_ENCODING_UTF16_BE, p, 4); }},
        {"cesu8ByteLength UCS-4", [](const unsigned char* p) { cesu8ByteLength(CHAR_ENCODING_UCS4_BE, p, 4); }},
        {"stringInfo UTF-16", [](const unsigned char* p) {
             stringInfo(CHAR_ENCODING_UTF16_LE, p, 4, true, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"stringInfo unknown", [](const unsigned char* p) {
             stringInfo(char_encoding(0), p, 4, true, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
    };
    for (const Row& r : rows) {
        try {
            r.call(b);
            ADD_FAILURE() << r.what << ": nothing thrown";
        } catch (const invalid_character_encoding& e) {
            EXPECT_EQ(200901, e.error_no()) << r.what;
            EXPECT_STREQ("Invalid character encoding", e.what()) << r.what;
            EXPECT_TRUE(e.is_identified_by(support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING()));
            e.mark_processed();
        }
    }
}

// An exception passed to tThrow by its base type would lose its class if it were copied as that
// base. The first two handlers therefore name the exact class, and any other type would escape and
// fail the test.
TEST(EncodingErrors, EachClassThrowsItself)
{
    const kub::error_code& code = support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING();
    try {
        kub::tThrow(invalid_character("f", 1, code));
    } catch (const invalid_character& e) {
        EXPECT_EQ(1, e.line());
        e.mark_processed();
    }
    try {
        kub::tThrow(incomplete_character("f", 2, code));
    } catch (const incomplete_character& e) {
        e.mark_processed();
    }
    try {
        // Caught through the base class on purpose: the handler shows that
        // character_output_overflow is a kub::runtime_error, and the cast shows that the thrown
        // object kept its own type.
        kub::tThrow(character_output_overflow("f", 3, code));
    } catch (const kub::runtime_error& e) {
        EXPECT_NE(nullptr, dynamic_cast<const character_output_overflow*>(&e));
        e.mark_processed();
    }
}

}  // namespace
