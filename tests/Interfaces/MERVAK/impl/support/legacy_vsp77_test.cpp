// Encoding descriptors: their constants and per-encoding string functions.
#include "Interfaces/MERVAK/impl/support/legacy_vsp77.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "enc_test_util.h"

using namespace support::legacy;
using namespace enc_test;

namespace {

// Prints just the first byteCount bytes of a constant, so an empty one, such as the ASCII
// indicator, comes out as "" and can be compared with the table like the others.
std::string charHex(const tsp77charConst& c) { return hex(c.bytes, size_t(c.byteCount)); }

TEST(Descriptors, Constants)
{
    // Expected values are kept as spaced hex text, in the format hex() produces. A fixed size of 0
    // stands for a variable-width encoding, whose terminator is still one byte.
    struct Row {
        const tsp77encoding* e;
        const char* name;
        int type, fixed, terminator;
        const char* indicator;
        const char* nl;
        const char* blank;
        const char* dosEOF;
    } rows[] = {
        {sp77encodingAscii, "encodingAscii", 0, 1, 1, "", "0A", "20", "1A"},
        {sp77encodingUCS2, "encodingUCS2", 20, 2, 2, "FE FF", "00 0A", "00 20", "00 1A"},
        {sp77encodingUCS2Swapped, "encodingUCS2Swapped", 19, 2, 2, "FF FE", "0A 00", "20 00", "1A 00"},
        {sp77encodingUTF8, "encodingUTF8", 22, 0, 1, "EF BB BF", "0A", "20", "1A"},
        {sp77encodingUCS4, "encodingUCS4", 23, 4, 4, "00 00 FE FF", "00 00 00 0A", "00 00 00 20", "00 00 00 1A"},
        {sp77encodingUCS4Swapped, "encodingUCS4Swapped", 24, 4, 4, "FF FE 00 00", "0A 00 00 00", "20 00 00 00",
         "1A 00 00 00"},
        {sp77encodingCESU8, "encodingCESU8", 25, 0, 1, "EF BB BF", "0A", "20", "1A"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(sp77isValidEncoding(r.e));
        EXPECT_STREQ("sp77_Encoding", r.e->encodingClass);
        EXPECT_STREQ(r.name, r.e->whichEncodingClass);
        EXPECT_EQ(r.type, r.e->EncodingType);
        EXPECT_EQ(r.fixed, r.e->fixedCharacterSize);
        EXPECT_EQ(r.terminator, r.e->terminatorSize);
        const tsp77charTable& t = *r.e->charTable;
        EXPECT_EQ(r.indicator, charHex(t.indicator));
        // The expected terminator is built from its size: 4 gives "00 00 00 00". This ties
        // terminatorSize to the byte count of the constant, so changing one without the other
        // fails here.
        EXPECT_EQ(hex(Bytes(size_t(r.terminator), 0)), charHex(t.terminator));
        EXPECT_EQ(r.nl, charHex(t.nl));
        // The carriage return is derived from the newline text by swapping its one "0A" for "0D",
        // which keeps the zero bytes in place: "00 0A" becomes "00 0D" and "0A 00" becomes "0D
        // 00".
        EXPECT_EQ(std::string(r.nl).replace(std::string(r.nl).find("0A"), 2, "0D"), charHex(t.cr));
        EXPECT_EQ(r.blank, charHex(t.blank));
        EXPECT_EQ(r.dosEOF, charHex(t.dosEOF));
    }
    // These compare descriptor addresses, so the native names have to be the low-byte-first
    // descriptors themselves. A separate descriptor with equal contents would fail.
    EXPECT_EQ(sp77encodingUCS2Swapped, sp77encodingUCS2Native);
    EXPECT_EQ(sp77encodingUCS4Swapped, sp77encodingUCS4Native);
    EXPECT_EQ(sp77encodingUCS2Swapped, sp77nativeUnicodeEncoding());
}

TEST(Descriptors, ValidityNeedsTheSharedMarker)
{
    EXPECT_FALSE(sp77isValidEncoding(nullptr));
    tsp77encoding copy = *sp77encodingAscii;
    // Copying the struct also copies the encodingClass pointer, so the copy still carries the
    // shared marker and stays valid.
    EXPECT_TRUE(sp77isValidEncoding(&copy));
    // A named array has an address of its own, whereas equal string literals may be merged into
    // one. The text matches the marker exactly, so the rejection below can come only from
    // comparing addresses and not characters.
    static const char sameText[] = "sp77_Encoding";
    copy.encodingClass = sameText;
    EXPECT_FALSE(sp77isValidEncoding(&copy));
}

TEST(CharConstants, MoveAndCompare)
{
    const tsp77charTable& ucs2 = *sp77encodingUCS2->charTable;
    const tsp77charTable& ascii = *sp77encodingAscii->charTable;
    unsigned char buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Two calls that must store nothing: the first constant has no bytes, and the second needs two
    // bytes where one is offered. The 0xEE check after them covers both, since a constant is moved
    // whole or not at all.
    EXPECT_EQ(0, sp77charMove(buf, 4, &ascii.indicator));
    EXPECT_EQ(0, sp77charMove(buf, 1, &ucs2.indicator));
    EXPECT_EQ(0xEE, buf[0]);
    EXPECT_EQ(2, sp77charMove(buf, 2, &ucs2.indicator));
    EXPECT_EQ("FE FF EE", hex(buf, 3));

    EXPECT_TRUE(sp77charIsEqual(&ascii.indicator, buf, 0));  // empty constant matches anything
    // The buffer now holds FE FF EE EE. A constant matches as a prefix, so four available bytes
    // are fine, while one byte is too short for the two-byte indicator even though that byte
    // agrees.
    EXPECT_TRUE(sp77charIsEqual(&ucs2.indicator, buf, 4));
    EXPECT_FALSE(sp77charIsEqual(&ucs2.indicator, buf, 1));
    EXPECT_FALSE(sp77charIsEqual(&ucs2.nl, buf, 4));
}

TEST(DescriptorFunctions, AsciiCopy)
{
    // room is counted in bytes. For the fixed-width encodings rc is 0 as soon as one character
    // fits, even if the rest is dropped: three bytes of room for UCS-2 take "61 00" and leave one
    // byte over. rc is 1 when a non-empty literal stores nothing.
    struct Row {
        const tsp77encoding* e;
        const char* literal;
        t_len room;
        int rc;
        const char* out;
    } rows[] = {
        {sp77encodingAscii, "a\xE9", 8, 0, "61 E9"},
        {sp77encodingAscii, "a\xE9", 1, 0, "61"},
        {sp77encodingAscii, "a\xE9", 0, 1, ""},
        {sp77encodingUCS2, "a\xE9", 8, 0, "00 61 00 E9"},
        {sp77encodingUCS2Swapped, "a\xE9", 3, 0, "61 00"},
        {sp77encodingUCS2Swapped, "a\xE9", 1, 1, ""},
        {sp77encodingUCS4, "a\xE9", 8, 0, "00 00 00 61 00 00 00 E9"},
        {sp77encodingUCS4Swapped, "a\xE9", 7, 0, "61 00 00 00"},
        // UTF-8 and CESU-8 take a literal whole or not at all: one byte short
        // of fitting, nothing is stored.
        {sp77encodingUTF8, "a\xE9", 3, 0, "61 C3 A9"},
        {sp77encodingUTF8, "a\xE9", 2, 1, ""},
        {sp77encodingCESU8, "a\xE9", 8, 0, "61 C3 A9"},
        {sp77encodingUTF8, "a\xE9\xE9", 5, 0, "61 C3 A9 C3 A9"},
        {sp77encodingUTF8, "a\xE9\xE9", 4, 1, ""},
        {sp77encodingCESU8, "a\xE9\xE9", 4, 1, ""},
        {sp77encodingCESU8, "\xE9z", 2, 1, ""},
        {sp77encodingUTF8, "abc", 2, 1, ""},
        {sp77encodingCESU8, "\xFF", 1, 1, ""},
    };
    for (const Row& r : rows) {
        unsigned char buf[16];
        // The filler makes any byte written behind the reported end visible in the last check of
        // the loop.
        std::memset(buf, 0xEE, sizeof buf);
        // asciiCopy takes both position and room by address and updates them, so the number of
        // bytes written is read back from the pointer and must equal the drop in room.
        void* pos = buf;
        t_len room = r.room;
        const std::string where = std::string(r.e->whichEncodingClass) + " " +
                                  hex(reinterpret_cast<const unsigned char*>(r.literal), std::strlen(r.literal)) +
                                  " into " + std::to_string(r.room);
        EXPECT_EQ(r.rc, r.e->asciiCopy(&pos, &room, r.literal, t_len(std::strlen(r.literal)))) << where;
        const size_t n = size_t(static_cast<unsigned char*>(pos) - buf);
        EXPECT_EQ(r.out, hex(buf, n)) << where;
        EXPECT_EQ(r.room - n, room) << where;
        // Nothing behind the reported end.
        EXPECT_EQ(hex(Bytes(sizeof buf - n, 0xEE)), hex(buf + n, sizeof buf - n)) << where;
    }
    unsigned char buf[2];
    void* pos = buf;
    t_len room = 2;
    // An empty literal counts as taken whole: the result is 0, not the 1 used for a literal that
    // does not fit, and the room stays as it was.
    EXPECT_EQ(0, sp77encodingUTF8->asciiCopy(&pos, &room, "", 0));
    EXPECT_EQ(2u, room);
}

TEST(DescriptorFunctions, FillAndCountPads)
{
    // count is in characters and room in bytes, and the smaller one decides. Three UCS-2 pads into
    // five bytes give two units, with the odd byte left in room.
    struct Row {
        const tsp77encoding* e;
        t_len room, count;
        const char* out;
    } rows[] = {
        {sp77encodingAscii, 8, 3, "2A 2A 2A"},
        {sp77encodingAscii, 2, 3, "2A 2A"},
        {sp77encodingUTF8, 2, 1, "2A"},
        {sp77encodingUCS2, 5, 3, "00 2A 00 2A"},
        {sp77encodingUCS2Swapped, 4, 1, "2A 00"},
        {sp77encodingUCS4, 8, 3, "00 00 00 2A 00 00 00 2A"},
        {sp77encodingUCS4Swapped, 4, 3, "2A 00 00 00"},
    };
    for (const Row& r : rows) {
        unsigned char buf[16];
        // The buffer needs no filler here, because only the n bytes that fillString reports as
        // written are read afterwards.
        void* pos = buf;
        t_len room = r.room;
        r.e->fillString(&pos, &room, r.count, '*');
        const size_t n = size_t(static_cast<unsigned char*>(pos) - buf);
        EXPECT_EQ(r.out, hex(buf, n)) << r.e->whichEncodingClass;
        EXPECT_EQ(r.room - n, room);
        // Every unit written is a pad; a leading non-pad unit is not counted.
        const int width = r.e->fixedCharacterSize ? r.e->fixedCharacterSize : 1;
        EXPECT_EQ(t_len(n / width), r.e->countPadChars(buf, t_len(n), '*')) << r.e->whichEncodingClass;
        // The lead is one unit wide with 'x' in each byte, so it keeps the pads behind it aligned
        // and can't be taken for a pad in either byte order.
        Bytes withLead(width, 'x');
        withLead.insert(withLead.end(), buf, buf + n);
        EXPECT_EQ(t_len(n / width), r.e->countPadChars(withLead.data(), t_len(withLead.size()), '*'));
    }
    // A pad's low byte with a nonzero high byte is no pad.
    const Bytes ucs2 = hex("01 2A 00 2A");
    // Read high byte first, the units are 0x012A and 0x002A, so one is a pad. Read low byte first,
    // they are 0x2A01 and 0x2A00, so none is.
    EXPECT_EQ(1u, sp77encodingUCS2->countPadChars(ucs2.data(), 4, '*'));
    EXPECT_EQ(0u, sp77encodingUCS2Swapped->countPadChars(ucs2.data(), 4, '*'));
}

TEST(DescriptorFunctions, CharacterTests)
{
    // Each character in the unit width and byte order of the descriptor.
    const unsigned values[] = {0x41, 0x20, 0x09, 0x0A, 0x0D, 0x0B, 0x00, 0x1F, 0x7F, 0x80, 0x120, 0x10020};
    // bits: ascii7, blank, space, control
    const int expected[] = {0x1, 0x7, 0xF, 0xD, 0xD, 0xD, 0x9, 0x9, 0x9, 0x0, 0x0, 0x0};
    // The wide values only go to descriptors that can hold them: one-byte encodings run the first
    // ten values, UCS-2 eleven and UCS-4 all twelve. 0x120 and 0x10020 end in the byte of a blank,
    // so a test that ignored the higher bytes would wrongly report one.
    const tsp77encoding* all[] = {sp77encodingAscii, sp77encodingUCS2, sp77encodingUCS2Swapped, sp77encodingUTF8,
                                  sp77encodingUCS4,  sp77encodingUCS4Swapped, sp77encodingCESU8};
    for (const tsp77encoding* e : all) {
        const int width = e->fixedCharacterSize ? e->fixedCharacterSize : 1;
        const bool swapped = e->EncodingType == csp_unicode_swap || e->EncodingType == csp_ucs4_swap;
        for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
            const unsigned v = values[i];
            if (width == 1 && v > 0xFF)
                continue;
            if (width == 2 && v > 0xFFFF)
                continue;
            unsigned char c[4] = {};
            // Places byte b of the value, counted from the lowest, at index b for swapped
            // encodings and at the mirrored index otherwise: 0x120 in two bytes is "20 01" swapped
            // and "01 20" straight.
            for (int b = 0; b < width; ++b)
                c[swapped ? b : width - 1 - b] = uint8_t(v >> (8 * b));
            // Packs the four answers into one number for comparison. A blank gives 1 + 2 + 4 = 7,
            // a tab adds control for 0xF, and a newline is space and control but not blank, 0xD.
            const int bits = (e->isAscii7(c) ? 1 : 0) | (e->isBlank(c) ? 2 : 0) | (e->isSpace(c) ? 4 : 0) |
                             (e->isControl(c) ? 8 : 0);
            EXPECT_EQ(expected[i], bits) << e->whichEncodingClass << " 0x" << std::hex << v;
        }
    }
}

TEST(DescriptorFunctions, CompleteAndAsciiInfo)
{
    // complete is the length rounded down to whole units, and rc is 1 when bytes are left over:
    // five bytes of UCS-2 give 4 and 1, and four bytes give 4 and 0.
    struct Row {
        const tsp77encoding* e;
        t_len length, complete;
        int rc;
    } rows[] = {
        {sp77encodingAscii, 5, 5, 0},  {sp77encodingUCS2, 5, 4, 1},  {sp77encodingUCS2Swapped, 4, 4, 0},
        {sp77encodingUCS4, 7, 4, 1},   {sp77encodingUCS4Swapped, 8, 8, 0},
    };
    const unsigned char buf[8] = {};
    for (const Row& r : rows) {
        t_len complete = 99;
        EXPECT_EQ(r.rc, r.e->stringComplete(buf, r.length, &complete)) << r.e->whichEncodingClass;
        EXPECT_EQ(r.complete, complete) << r.e->whichEncodingClass;
    }
    // Eight bytes with a zero at index 3 and another at the end. With the huge length the scan has
    // to stop at the first zero to stay inside the array; with length 3 that zero lies just
    // outside, so the text counts as unterminated.
    const char text[] = "abc\0def";
    struct Info {
        t_len length, count;
        cbool terminated;
    } infos[] = {{0xFFFFFFFF, 3, 1}, {8, 3, 1}, {3, 3, 0}, {2, 2, 0}};
    for (const Info& i : infos) {
        t_len chars = 99, bytes = 99;
        // The flags start at 9, a value none of the checks accept, so an output that stringInfo
        // leaves unset is noticed.
        cbool term = 9, corr = 9, exh = 9;
        EXPECT_EQ(0, sp77encodingAscii->stringInfo(text, i.length, 1, &chars, &bytes, &term, &corr, &exh));
        EXPECT_EQ(i.count, chars) << i.length;
        EXPECT_EQ(i.count, bytes) << i.length;
        EXPECT_EQ(i.terminated, term) << i.length;
        EXPECT_EQ(0, corr);
        EXPECT_EQ(0, exh);
    }
}

}  // namespace
