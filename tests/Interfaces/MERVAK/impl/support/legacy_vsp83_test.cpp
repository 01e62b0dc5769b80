// UTF-8 inspection and the UTF-8/CESU-8/Latin-1/UCS-2 routines.
#include "Interfaces/MERVAK/impl/support/legacy_vsp83.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "enc_test_util.h"

using namespace support::legacy;
using namespace enc_test;

namespace {

// A result of 0 means the buffer ends on a sequence boundary, and 1 means bytes after the reported
// length have to be cut. In "61 E2 82" the lead byte E2 asks for three bytes and only two are
// there, so the complete part is the single byte 61. Stray continuation bytes count as unfinished
// too: "80 80" has no lead byte at all and yields 0.
TEST(UTF8StringComplete, CutsOnlyUnfinishedSequences)
{
    struct Row {
        const char* in;
        t_len complete;
        int result;
    } rows[] = {
        {"", 0, 0},
        {"61 62", 2, 0},
        {"61 E2 82", 1, 1},
        {"E2 82 AC", 3, 0},
        {"C3", 0, 1},
        {"61 C3", 1, 1},
        {"F0 9F 98 80", 4, 0},
        {"F0 9F 98", 0, 1},
        {"F0 9F 98 80 80", 4, 1},  // a stray continuation after a whole sequence
        {"61 80", 1, 1},
        {"80 80", 0, 1},
    };
    for (const Row& r : rows) {
        const Bytes b = hex(r.in);
        t_len complete = 99;
        EXPECT_EQ(r.result, sp83UTF8StringComplete(b.data(), t_len(b.size()), &complete)) << r.in;
        EXPECT_EQ(r.complete, complete) << r.in;
    }
    // A long run of continuation bytes is counted in full: all but the
    // sequence its lead byte starts are cut.
    Bytes run(300, 0x80);
    // The buffer becomes F0 followed by 300 continuation bytes, 301 in all. F0 claims four bytes,
    // so the expected length is 4 and the other 297 are cut. The length comes from the lead byte
    // alone, since F0 80 80 80 would be overlong if its value were examined.
    run.insert(run.begin(), 0xF0);
    t_len complete = 99;
    EXPECT_EQ(1, sp83UTF8StringComplete(run.data(), t_len(run.size()), &complete));
    EXPECT_EQ(4u, complete);
}

// The limit counts bytes when inBytes is set and characters otherwise. With a limit of 2 on "61 C3
// A9 62", the byte form stops inside C3 A9 and reports one character and exhaustion, while the
// character form takes both characters and reports 3 bytes. Rows with limit 0xFFFFFFFF have no
// real length, so the scan must stop at the zero byte. In "E2 82 00" that zero falls inside a
// sequence, which counts as corruption and not as a terminator.
TEST(UTF8StringInfo, StopsAtTerminatorCorruptionOrLimit)
{
    struct Row {
        const char* in;
        t_len limit;
        cbool inBytes;
        t_len chars, bytes;
        cbool terminated, corrupted, exhausted;
    } rows[] = {
        {"61 C3 A9 00 62", 5, 1, 2, 3, 1, 0, 0},
        {"61 C3 A9 00 62", 0xFFFFFFFF, 1, 2, 3, 1, 0, 0},
        {"61 C3 A9 62", 4, 1, 3, 4, 0, 0, 0},
        {"61 C3 A9 62", 2, 1, 1, 1, 0, 0, 1},
        {"61 C3 A9 62", 2, 0, 2, 3, 0, 0, 0},
        {"61 80 62", 3, 1, 1, 1, 0, 1, 0},
        {"61 C3 41", 3, 1, 1, 1, 0, 1, 0},
        {"E2 82 00", 0xFFFFFFFF, 1, 0, 0, 0, 1, 0},
    };
    for (const Row& r : rows) {
        const Bytes b = hex(r.in);
        t_len chars = 99, bytes = 99;
        // The value 9 is neither true nor false here, so a flag that the call leaves unwritten
        // fails the comparison.
        cbool term = 9, corr = 9, exh = 9;
        const int rc = sp83UTF8StringInfo(b.data(), r.limit, r.inBytes, &chars, &bytes, &term, &corr, &exh);
        // Only corruption and exhaustion turn the return code to 1; finding a terminator, or
        // reaching the limit on a character boundary, gives 0.
        EXPECT_EQ(r.corrupted || r.exhausted ? 1 : 0, rc) << r.in;
        EXPECT_EQ(r.chars, chars) << r.in;
        EXPECT_EQ(r.bytes, bytes) << r.in;
        EXPECT_EQ(r.terminated, term) << r.in;
        EXPECT_EQ(r.corrupted, corr) << r.in;
        EXPECT_EQ(r.exhausted, exh) << r.in;
    }
}

// Counting ends at a zero byte even when the given size goes on, so "00 61" is an empty string. A
// sequence cut by the end of the buffer is SourceExhausted, but one cut by a wrong byte, as in "C3
// 41", is SourceCorrupted. In both cases the counts cover only the whole characters before it.
TEST(UTF8Bytelen, CountsWholeValidCharacters)
{
    struct Row {
        const char* in;
        tsp83UTF8_ConversionResult rc;
        t_len chars, bytes;
    } rows[] = {
        {"", sp83UTF8Convert_Success, 0, 0},
        {"00 61", sp83UTF8Convert_Success, 0, 0},
        {"61 C3 A9 00 62", sp83UTF8Convert_Success, 2, 3},
        {"61 F0 9F 98 80", sp83UTF8Convert_Success, 2, 5},
        {"61 E2 82", sp83UTF8Convert_SourceExhausted, 1, 1},
        {"61 BF", sp83UTF8Convert_SourceCorrupted, 1, 1},
        {"C3 41", sp83UTF8Convert_SourceCorrupted, 0, 0},
    };
    for (const Row& r : rows) {
        const Bytes b = hex(r.in);
        t_len chars = 99, bytes = 99;
        EXPECT_EQ(r.rc, sp83UTF8_Bytelen(b.data(), t_len(b.size()), &chars, &bytes)) << r.in;
        EXPECT_EQ(r.chars, chars) << r.in;
        EXPECT_EQ(r.bytes, bytes) << r.in;
    }
}

// Bytes from 0x80 on need two bytes of room, and a character is written whole or not at all. With
// room 2, "41 E9" writes 41 and leaves the second byte unused, so one source byte is parsed; with
// room 3 the same text fits exactly.
TEST(UTF8fromASCII, Latin1BytesBecomeTwoByteSequences)
{
    struct Row {
        const char* in;
        t_len room;
        tsp83UTF8_ConversionResult rc;
        t_len parsed;
        const char* out;
    } rows[] = {
        {"FF", 8, sp83UTF8Convert_Success, 1, "C3 BF"},
        {"41 E9 80", 8, sp83UTF8Convert_Success, 3, "41 C3 A9 C2 80"},
        {"41 E9", 2, sp83UTF8Convert_TargetExhausted, 1, "41"},
        {"41 E9", 3, sp83UTF8Convert_Success, 2, "41 C3 A9"},
        {"", 0, sp83UTF8Convert_Success, 0, ""},
    };
    for (const Row& r : rows) {
        const Bytes b = hex(r.in);
        unsigned char out[8];
        t_len parsed = 99, written = 99;
        EXPECT_EQ(r.rc, sp83UTF8fromASCII(b.data(), t_len(b.size()), &parsed, out, r.room, &written)) << r.in;
        EXPECT_EQ(r.parsed, parsed) << r.in;
        EXPECT_EQ(r.out, hex(out, written)) << r.in;
    }
}

// The page maps each byte to the Unicode value of the same number, except that byte 0x80 stands
// for U+20AC. U+0080 therefore has no byte in this page, while U+00E9 still converts to E9.
tsp81_CodePage euroPage()
{
    tsp81_CodePage cp{};
    for (int i = 0; i < 256; ++i)
        cp.map[i] = uint16_t(i);
    cp.map[0x80] = 0x20AC;
    return cp;
}

// Without a code page the target is Latin-1; with one, a character is looked up among the page's
// values. The two paths differ at the edges: a sequence cut by the end, "41 E2 82", is
// SourceExhausted without a page and SourceCorrupted with one, and "C0 80" is rejected without a
// page but becomes a zero byte with one.
TEST(UTF8toASCII, Latin1AndCodePage)
{
    const tsp81_CodePage cp = euroPage();
    struct Row {
        const char* in;
        const tsp81_CodePage* cp;
        // A replacement of 0 means that there is none: a character the target cannot hold then
        // stops the conversion as SourceCorrupted, with nothing of it parsed. Any other value used
        // here is written in its place and counted.
        unsigned char repl;
        t_len room;
        tsp83UTF8_ConversionResult rc;
        // Both counts are easily confused: parsed is in source bytes, replaced in characters. "C4
        // 80 F0 9F 98 80" gives 6 parsed and 2 replaced, with one '?' for each character whatever
        // its length.
        t_len parsed, replaced;
        const char* out;
    } rows[] = {
        {"C3 A9", nullptr, '?', 8, sp83UTF8Convert_Success, 2, 0, "E9"},
        {"E2 82 AC", nullptr, '?', 8, sp83UTF8Convert_Success, 3, 1, "3F"},
        {"E2 82 AC", nullptr, 0, 8, sp83UTF8Convert_SourceCorrupted, 0, 0, ""},
        {"41 C4 80 42", nullptr, '?', 8, sp83UTF8Convert_Success, 4, 1, "41 3F 42"},
        {"C0 80", nullptr, '?', 8, sp83UTF8Convert_SourceCorrupted, 0, 0, ""},
        {"41 C3 41", nullptr, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        {"41 80", nullptr, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        {"80", nullptr, '?', 8, sp83UTF8Convert_SourceCorrupted, 0, 0, ""},
        {"41 E2 82", nullptr, '?', 8, sp83UTF8Convert_SourceExhausted, 1, 0, "41"},
        // A sequence cut by a byte that is no continuation does not swallow it.
        {"41 E2 82 41", nullptr, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        {"41 F0 9F 98 41", &cp, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        {"41 E2 41", nullptr, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        {"41 42 43", nullptr, '?', 2, sp83UTF8Convert_TargetExhausted, 2, 0, "41 42"},
        {"41 42", nullptr, '?', 2, sp83UTF8Convert_Success, 2, 0, "41 42"},
        {"41", nullptr, '?', 0, sp83UTF8Convert_TargetExhausted, 0, 0, ""},
        {"", nullptr, '?', 0, sp83UTF8Convert_Success, 0, 0, ""},
        {"41 E2 82 AC C3 A9", &cp, '?', 8, sp83UTF8Convert_Success, 6, 0, "41 80 E9"},
        {"C4 80 F0 9F 98 80", &cp, '?', 8, sp83UTF8Convert_Success, 6, 2, "3F 3F"},
        {"41 E2 82", &cp, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        {"41 BF", &cp, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        // Overlong forms: "C1 BF" is no DEL, "C0 AF" no slash, with a code page neither.
        {"41 C1 BF", nullptr, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        {"41 C0 AF", &cp, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        {"41 E0 80 AF", nullptr, '?', 8, sp83UTF8Convert_SourceCorrupted, 1, 0, "41"},
        {"41 C0 80", &cp, '?', 8, sp83UTF8Convert_Success, 3, 0, "41 00"},
    };
    for (const Row& r : rows) {
        const Bytes b = hex(r.in);
        unsigned char out[8];
        t_len parsed = 99, replaced = 99, written = 99;
        // On any failure the parsed and written counts describe the good part before the offending
        // character, so a caller can tell where the text broke.
        EXPECT_EQ(r.rc, sp83UTF8toASCIICp(b.data(), t_len(b.size()), &parsed, out, r.room, r.repl, &replaced,
                                          &written, r.cp))
            << r.in;
        EXPECT_EQ(r.parsed, parsed) << r.in;
        EXPECT_EQ(r.replaced, replaced) << r.in;
        EXPECT_EQ(r.out, hex(out, written)) << r.in;
    }
}

// UCS-2 units given as hex words ("D83D DE00"), laid out in either byte order.
Bytes unitBytes(const char* words, bool swapped)
{
    // The words are written with the high byte first, so the parsed bytes are already big-endian.
    // Swapping each pair turns "D83D" into 3D D8, the little-endian layout.
    const Bytes be = hex(words);
    Bytes b(be);
    if (swapped)
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            std::swap(b[i], b[i + 1]);
    return b;
}

// UTF-8 joins a surrogate pair into one character: D83D DE00 is U+1F600, four bytes. A high
// surrogate at the very end is SourceExhausted, because its partner might still follow, while one
// followed by an ordinary unit is encoded alone as three bytes. CESU-8 encodes each unit by
// itself, so it needs six bytes for the pair and accepts a high surrogate at the end.
TEST(ConvertFromUCS2, UTF8JoinsPairsCESU8DoesNot)
{
    struct Row {
        bool cesu;
        const char* in;
        // Room is in bytes. "0041 D83D DE00" with room 4 stops after the first unit: one byte is
        // used and the pair needs four, so neither half of the pair is consumed.
        t_len room;
        tsp83UTF8_ConversionResult rc;
        t_len unitsParsed;
        const char* out;
    } rows[] = {
        {false, "0041 00E9 20AC", 16, sp83UTF8Convert_Success, 3, "41 C3 A9 E2 82 AC"},
        {false, "D83D DE00", 16, sp83UTF8Convert_Success, 2, "F0 9F 98 80"},
        {false, "D83D 0041", 16, sp83UTF8Convert_Success, 2, "ED A0 BD 41"},
        {false, "DE00 0041", 16, sp83UTF8Convert_Success, 2, "ED B8 80 41"},
        {false, "0041 D83D", 16, sp83UTF8Convert_SourceExhausted, 1, "41"},
        {false, "0041 D83D DE00", 4, sp83UTF8Convert_TargetExhausted, 1, "41"},
        {false, "0041 20AC", 3, sp83UTF8Convert_TargetExhausted, 1, "41"},
        {true, "D83D DE00", 16, sp83UTF8Convert_Success, 2, "ED A0 BD ED B8 80"},
        {true, "0041 D83D", 16, sp83UTF8Convert_Success, 2, "41 ED A0 BD"},
        {true, "07FF 0800", 4, sp83UTF8Convert_TargetExhausted, 1, "DF BF"},
    };
    for (bool swapped : {false, true}) {
        for (const Row& r : rows) {
            const Bytes in = unitBytes(r.in, swapped);
            const tsp81_UCS2Char* src = reinterpret_cast<const tsp81_UCS2Char*>(in.data());
            unsigned char out[16];
            const tsp81_UCS2Char* srcAt = nullptr;
            unsigned char* destAt = nullptr;
            const auto convert = r.cesu ? sp83CESU8ConvertFromUCS2 : sp83UTF8ConvertFromUCS2;
            EXPECT_EQ(r.rc, convert(src, src + in.size() / 2, &srcAt, swapped, out, out + r.room, &destAt)) << r.in;
            // The source position is a pointer to units, so this difference counts UCS-2 units and
            // not bytes.
            EXPECT_EQ(r.unitsParsed, t_len(srcAt - src)) << r.in;
            EXPECT_EQ(r.out, hex(out, size_t(destAt - out))) << r.in;
        }
    }
}

// Values above U+10FFFF, such as F4 90 80 80 for 0x110000, become the single unit FFFD in both
// modes. They differ on valid four-byte sequences: UTF-8 yields a surrogate pair, whereas CESU-8
// keeps only the low 16 bits, so U+1F600 becomes F600. C0 80 is the one overlong form accepted in
// these rows, as a zero character.
TEST(ConvertToUCS2, UTF8BuildsPairsCESU8KeepsUnits)
{
    struct Row {
        bool cesu;
        const char* in;
        // Room is in units of two bytes, so the largest value, 8, fills the 16-byte buffer. With
        // room 2, "41 F0 9F 98 80" has one unit left after the 41; the pair needs two, and no half
        // of it is written.
        t_len roomUnits;
        tsp83UTF8_ConversionResult rc;
        t_len parsed;
        const char* out;
    } rows[] = {
        {false, "41 C3 A9 E2 82 AC", 8, sp83UTF8Convert_Success, 6, "0041 00E9 20AC"},
        {false, "F0 9F 98 80", 8, sp83UTF8Convert_Success, 4, "D83D DE00"},
        {false, "F4 90 80 80", 8, sp83UTF8Convert_Success, 4, "FFFD"},
        {false, "ED A0 BD", 8, sp83UTF8Convert_Success, 3, "D83D"},
        {false, "41 F0 9F 98 80", 2, sp83UTF8Convert_TargetExhausted, 1, "0041"},
        {false, "41 80", 8, sp83UTF8Convert_SourceCorrupted, 1, "0041"},
        {false, "41 E2 82", 8, sp83UTF8Convert_SourceExhausted, 1, "0041"},
        {false, "", 0, sp83UTF8Convert_Success, 0, ""},
        // A sequence cut by a byte that is no continuation, or longer than
        // its value needs, is damaged: it would swallow that byte or become
        // another character.
        {false, "78 E2 41 41", 8, sp83UTF8Convert_SourceCorrupted, 1, "0078"},
        {false, "C2 41 42", 8, sp83UTF8Convert_SourceCorrupted, 0, ""},
        {false, "41 C0 AF", 8, sp83UTF8Convert_SourceCorrupted, 1, "0041"},
        {false, "41 E0 80", 8, sp83UTF8Convert_SourceCorrupted, 1, "0041"},  // no end can make it sound
        {false, "41 C0 80 42", 8, sp83UTF8Convert_Success, 4, "0041 0000 0042"},
        {true, "78 E2 31 32", 8, sp83UTF8Convert_SourceCorrupted, 1, "0078"},
        {true, "ED A0 BD ED 41 41", 8, sp83UTF8Convert_SourceCorrupted, 3, "D83D"},
        {true, "F0 80 80 AF", 8, sp83UTF8Convert_SourceCorrupted, 0, ""},
        {true, "ED A0 BD ED B8 80", 8, sp83UTF8Convert_Success, 6, "D83D DE00"},
        {true, "F0 9F 98 80", 8, sp83UTF8Convert_Success, 4, "F600"},
        {true, "F4 90 80 80", 8, sp83UTF8Convert_Success, 4, "FFFD"},
        {true, "41 42", 1, sp83UTF8Convert_TargetExhausted, 1, "0041"},
    };
    for (bool swapped : {false, true}) {
        for (const Row& r : rows) {
            const Bytes in = hex(r.in);
            unsigned char out[16];
            tsp81_UCS2Char* dest = reinterpret_cast<tsp81_UCS2Char*>(out);
            const unsigned char* srcAt = nullptr;
            tsp81_UCS2Char* destAt = nullptr;
            const auto convert = r.cesu ? sp83CESU8ConvertToUCS2 : sp83UTF8ConvertToUCS2;
            EXPECT_EQ(r.rc, convert(in.data(), in.data() + in.size(), &srcAt, dest, dest + r.roomUnits, &destAt,
                                    swapped))
                << r.in;
            EXPECT_EQ(r.parsed, t_len(srcAt - in.data())) << r.in;
            // The expected words are turned into bytes in the tested order and printed again by
            // hex, so that both sides have the same spacing. The pointer difference is in units
            // and is doubled to get bytes.
            EXPECT_EQ(hex(unitBytes(r.out, swapped)), hex(out, size_t(destAt - dest) * 2)) << r.in;
        }
    }
}

// These entry points take no byte order argument; the UCS-2 side is big-endian in both directions.
// That is why the results are compared as bytes, D8 3D DE 00, and not as 16-bit numbers, which
// would depend on the machine.
TEST(ColumnValue, BigEndianForms)
{
    const Bytes be = hex("D8 3D DE 00");
    const tsp81_UCS2Char* src = reinterpret_cast<const tsp81_UCS2Char*>(be.data());
    const tsp81_UCS2Char* srcAt;
    unsigned char out[8];
    unsigned char* destAt;
    EXPECT_EQ(sp83UTF8Convert_Success, sp83ConvertColumnValueFromUCS2ToUTF8(src, src + 2, &srcAt, out, out + 8, &destAt));
    EXPECT_EQ("F0 9F 98 80", hex(out, size_t(destAt - out)));
    EXPECT_EQ(sp83UTF8Convert_Success, sp83ConvertColumnValueFromUCS2ToCESU8(src, src + 2, &srcAt, out, out + 8, &destAt));
    EXPECT_EQ("ED A0 BD ED B8 80", hex(out, size_t(destAt - out)));

    const Bytes utf8 = hex("F0 9F 98 80"), cesu = hex("ED A0 BD ED B8 80");
    const unsigned char* at;
    tsp81_UCS2Char units[4];
    tsp81_UCS2Char* unitsAt;
    EXPECT_EQ(sp83UTF8Convert_Success, sp83ConvertColumnValueFromUTF8ToUCS2(utf8.data(), utf8.data() + 4, &at, units,
                                                                            units + 4, &unitsAt));
    EXPECT_EQ("D8 3D DE 00", hex(reinterpret_cast<unsigned char*>(units), size_t(unitsAt - units) * 2));
    EXPECT_EQ(sp83UTF8Convert_Success, sp83ConvertColumnValueFromCESU8ToUCS2(cesu.data(), cesu.data() + 6, &at, units,
                                                                             units + 4, &unitsAt));
    EXPECT_EQ("D8 3D DE 00", hex(reinterpret_cast<unsigned char*>(units), size_t(unitsAt - units) * 2));
}

// The arguments are zero-terminated arrays of 16-bit numbers in the machine's own byte order. A
// return of 1 means success, the opposite sense to the inspection routines above.
TEST(UTF8ArrayFromUCS2Array, ConvertsEachArgument)
{
    const uint16_t a0[] = {'a', 0x00E9, 0};
    const uint16_t a1[] = {0xD83D, 0xDE00, 0};
    const uint16_t a2[] = {0};
    tsp81_UCS2Char* argv[] = {reinterpret_cast<tsp81_UCS2Char*>(const_cast<uint16_t*>(a0)),
                              reinterpret_cast<tsp81_UCS2Char*>(const_cast<uint16_t*>(a1)),
                              reinterpret_cast<tsp81_UCS2Char*>(const_cast<uint16_t*>(a2))};
    char** out = nullptr;
    ASSERT_EQ(1, sp83UTF8ArrayFromUCS2Array(3, argv, &out));
    ASSERT_NE(nullptr, out);
    EXPECT_STREQ("a\xC3\xA9", out[0]);
    EXPECT_STREQ("\xF0\x9F\x98\x80", out[1]);
    EXPECT_STREQ("", out[2]);
    // The result has one entry more than there are arguments, a null pointer that ends the list.
    EXPECT_EQ(nullptr, out[3]);
    // The caller owns the result: each string is a separate allocation and must be freed before
    // the array that holds the pointers to them.
    for (int i = 0; i < 3; ++i)
        std::free(out[i]);
    std::free(out);

    // A lone high surrogate at the end of an argument fails the whole call.
    const uint16_t bad[] = {'x', 0xD83D, 0};
    tsp81_UCS2Char* badArgv[] = {argv[0], reinterpret_cast<tsp81_UCS2Char*>(const_cast<uint16_t*>(bad))};
    char** untouched = nullptr;
    // The first argument is sound and the second is not, yet the caller gets no partial array: the
    // output pointer keeps its null value, so there is nothing to free.
    EXPECT_EQ(0, sp83UTF8ArrayFromUCS2Array(2, badArgv, &untouched));
    EXPECT_EQ(nullptr, untouched);
}

// Mapping happens within the buffer, so a character changes only if its partner takes the same
// number of bytes. U+2126 stays as it is when lowered, because its partner U+03C9 takes two bytes
// instead of three. The four-byte sequence F0 90 90 A8 passes through unchanged, and the letter
// after it is still mapped.
TEST(UTF8CaseInPlace, KeepsSequenceLengths)
{
    struct Row {
        bool upper;
        const char* in;
        tsp83UTF8_ConversionResult rc;
        t_len at;
        const char* out;
    } rows[] = {
        {true, "61 C3 A9 D0 B6 7A", sp83UTF8Convert_Success, 6, "41 C3 89 D0 96 5A"},
        {false, "41 C3 89 D0 96", sp83UTF8Convert_Success, 5, "61 C3 A9 D0 B6"},
        {true, "C4 B1 C5 BF", sp83UTF8Convert_Success, 4, "C4 B1 C5 BF"},  // partners are one byte
        {false, "E2 84 A6 E2 84 AA", sp83UTF8Convert_Success, 6, "E2 84 A6 E2 84 AA"},
        {true, "F0 90 90 A8 61", sp83UTF8Convert_Success, 5, "F0 90 90 A8 41"},
        {true, "61 80 61", sp83UTF8Convert_SourceCorrupted, 1, "41 80 61"},
        {true, "61 C3", sp83UTF8Convert_SourceExhausted, 1, "41 C3"},
        // Mapped, a damaged sequence would be written over the next one.
        {true, "61 C3 C9 61", sp83UTF8Convert_SourceCorrupted, 1, "41 C3 C9 61"},
        {false, "41 C1 81", sp83UTF8Convert_SourceCorrupted, 1, "61 C1 81"},
    };
    for (const Row& r : rows) {
        Bytes b = hex(r.in);
        unsigned char* at = nullptr;
        const auto map = r.upper ? sp83UTF8StringToUpper : sp83UTF8StringToLower;
        EXPECT_EQ(r.rc, map(b.data(), &at, t_len(b.size()))) << r.in;
        EXPECT_EQ(r.at, t_len(at - b.data())) << r.in;
        // The whole buffer is compared, including what follows the stop. After an error the
        // characters before it stay mapped and the rest is untouched: "61 80 61" becomes "41 80
        // 61".
        EXPECT_EQ(r.out, hex(b)) << r.in;
    }
}

}  // namespace
