// UCS-2 strings, code pages, single-byte conversions and case maps.
#include "Interfaces/MERVAK/impl/support/legacy_vsp81.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace support::legacy;

namespace {

// A host-order UCS-2 string from ASCII text, placed at an odd or even byte
// offset inside a byte buffer so that every function also runs unaligned.
class U2 {
public:
    // The buffer holds the text, its terminator and room spare units, plus the byte that an odd
    // start uses up. Bytes not written keep 0xEE, so units past the terminator read as 0xEEEE
    // rather than zero, and a function that forgets to terminate its output makes text() run on
    // and the comparison fail.
    U2(const char* text, bool odd, size_t room = 16) : bytes_((std::strlen(text) + room) * 2 + 2, 0xEE)
    {
        p_ = reinterpret_cast<tsp81_UCS2Char*>(bytes_.data() + (odd ? 1 : 0));
        size_t i = 0;
        for (; text[i]; ++i)
            put(i, uint16_t(static_cast<unsigned char>(text[i])));
        put(i, 0);
    }
    tsp81_UCS2Char* get() { return p_; }
    // The copy goes byte by byte through memcpy because p_ may be odd, and reading or writing a
    // uint16_t through a misaligned pointer is undefined behaviour.
    void put(size_t i, uint16_t v) { std::memcpy(reinterpret_cast<unsigned char*>(p_) + 2 * i, &v, 2); }
    uint16_t at(size_t i) const
    {
        uint16_t v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(p_) + 2 * i, 2);
        return v;
    }
    // The units up to the terminator, as ASCII text.
    std::string text() const
    {
        // Each unit is narrowed to char, so this suits ASCII contents only, and a zero unit must
        // exist inside the buffer to end the loop.
        std::string s;
        for (size_t i = 0; at(i) != 0; ++i)
            s += char(at(i));
        return s;
    }

private:
    std::vector<unsigned char> bytes_;
    // Points into bytes_, so the vector must not be resized after construction, and a copied U2
    // would still point at the buffer of the original.
    tsp81_UCS2Char* p_;
};

tsp81_UCS2Char unit(uint16_t v)
{
    tsp81_UCS2Char u;
    u.s = v;
    return u;
}

// Index of a found unit, or -1 for null.
long indexOf(U2& s, const tsp81_UCS2Char* found)
{
    // The distance is taken in bytes and halved because both pointers may be odd. A match at byte
    // 6 from the start gives index 3.
    return found ? long((reinterpret_cast<const unsigned char*>(found) - reinterpret_cast<unsigned char*>(s.get())) / 2)
                 : -1;
}

// The parameter selects the start offset, true for odd. Tests that use two strings often give the
// second one the opposite offset, so one call handles an aligned and an unaligned operand
// together.
class UCS2Strings : public ::testing::TestWithParam<bool> {};

TEST_P(UCS2Strings, LengthAndComparison)
{
    const bool odd = GetParam();
    U2 abc("abc", odd), abd("abd", !odd), ab("ab", odd), empty("", odd);
    EXPECT_EQ(3u, sp81UCS2strlen(abc.get()));
    EXPECT_EQ(0u, sp81UCS2strlen(empty.get()));
    EXPECT_EQ(0, sp81UCS2strcmp(abc.get(), abc.get()));
    // The result is the difference of the first unequal units, here 99 - 100 = -1. When one string
    // is a prefix of the other, the terminator takes part as 0, so "abc" against "ab" gives 99.
    EXPECT_EQ(int('c') - int('d'), sp81UCS2strcmp(abc.get(), abd.get()));
    EXPECT_EQ(int('c'), sp81UCS2strcmp(abc.get(), ab.get()));
    EXPECT_EQ(0, sp81UCS2strncmp(abc.get(), abd.get(), 2));
    EXPECT_EQ(-1, sp81UCS2strncmp(abc.get(), abd.get(), 3));
    // A count of zero compares nothing and reports equality, although the two strings differ.
    EXPECT_EQ(0, sp81UCS2strncmp(abc.get(), empty.get(), 0));
    // Units compare as unsigned 16-bit values.
    U2 high("a", odd);
    high.put(0, 0xFFFF);
    // The expected value is 65535 - 97 = 65438. Reading the units as signed would give -1 - 97 =
    // -98.
    EXPECT_EQ(0xFFFF - 'a', sp81UCS2strcmp(high.get(), U2("a", odd).get()));
    EXPECT_EQ(0, sp81UCS2strcmp(sp81UCS2EmptyString, empty.get()));
}

TEST_P(UCS2Strings, Search)
{
    // The letter b stands at index 1 and at index 3, which tells a forward search from a backward
    // one. Unlike the standard strchr, a search for the terminator finds nothing. The count of
    // strnchr runs from the start, that of strnrchr back from the terminator at index 5, so a
    // count of 2 covers indexes 3 and 4.
    U2 s("abcbd", GetParam());
    struct Row {
        const char* what;
        tsp81_UCS2Char* found;
        long index;
    } rows[] = {
        {"strchr b", sp81UCS2strchr(s.get(), unit('b')), 1},
        {"strchr z", sp81UCS2strchr(s.get(), unit('z')), -1},
        {"strchr terminator", sp81UCS2strchr(s.get(), unit(0)), -1},
        {"strnchr b 1", sp81UCS2strnchr(s.get(), unit('b'), 1), -1},
        {"strnchr b 2", sp81UCS2strnchr(s.get(), unit('b'), 2), 1},
        {"strnchr a 0", sp81UCS2strnchr(s.get(), unit('a'), 0), -1},
        {"strrchr b", sp81UCS2strrchr(s.get(), unit('b')), 3},
        {"strrchr z", sp81UCS2strrchr(s.get(), unit('z')), -1},
        // The last 'b' lies 2 units before the terminator, 'c' 3.
        {"strnrchr b 2", sp81UCS2strnrchr(s.get(), unit('b'), 2), 3},
        {"strnrchr b 1", sp81UCS2strnrchr(s.get(), unit('b'), 1), -1},
        {"strnrchr c 3", sp81UCS2strnrchr(s.get(), unit('c'), 3), 2},
        {"strnrchr c 2", sp81UCS2strnrchr(s.get(), unit('c'), 2), -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.index, indexOf(s, r.found)) << r.what;
}

TEST_P(UCS2Strings, CopyAndConcatenate)
{
    const bool odd = GetParam();
    U2 src("abc", !odd);

    // Eight filler units make visible where a copy stops, as any unit it leaves alone still reads
    // as x.
    U2 d1("xxxxxxxx", odd);
    EXPECT_EQ(d1.get(), sp81UCS2strcpy(d1.get(), src.get()));
    EXPECT_EQ("abc", d1.text());

    // n beyond the source: zero-filled up to n units, the unit after stays.
    U2 d2("xxxxxxxx", odd);
    sp81UCS2strncpy(d2.get(), src.get(), 6);
    EXPECT_EQ("abc", d2.text());
    for (size_t i = 3; i < 6; ++i)
        EXPECT_EQ(0, d2.at(i)) << i;
    EXPECT_EQ('x', d2.at(6));

    // n equal to the source length: no terminator.
    U2 d3("xxxxxxxx", odd);
    sp81UCS2strncpy(d3.get(), src.get(), 3);
    // Only units 0 to 2 were overwritten, so text() goes on through the five remaining x units to
    // the old terminator at index 8.
    EXPECT_EQ("abcxxxxx", d3.text());

    U2 d4("12", odd);
    sp81UCS2strcat(d4.get(), src.get());
    EXPECT_EQ("12abc", d4.text());

    U2 d5("12", odd);
    sp81UCS2strncat(d5.get(), src.get(), 2);
    // The appended a overwrites the old terminator and b lands on the unit after it, so the text
    // ends here only if strncat writes a new terminator after the two units.
    EXPECT_EQ("12ab", d5.text());
    U2 d6("12", odd);
    // A count beyond the source is harmless to the result: appending ends at the source's own
    // terminator.
    sp81UCS2strncat(d6.get(), src.get(), 9);
    EXPECT_EQ("12abc", d6.text());
}

INSTANTIATE_TEST_SUITE_P(Alignment, UCS2Strings, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Odd" : "Even"; });

// A code page whose bytes map to themselves except 0x80 -> U+20AC.
tsp81_CodePage latinWithEuro(unsigned char mapchar)
{
    // Each map index is a byte and its value is the unit for that byte. A mapchar of 0 means there
    // is no replacement, so conversion stops at an unmappable unit; another value is written in
    // its place.
    tsp81_CodePage cp{};
    std::strcpy(cp.name, "test");
    for (int i = 0; i < 256; ++i)
        cp.map[i] = uint16_t(i);
    // This replaces the identity entry, so U+0080 no longer has a byte in this page.
    cp.map[0x80] = 0x20AC;
    cp.mapchar = mapchar;
    return cp;
}

// Builds the byte order explicitly, independent of the host: high byte first when swapped is
// false, low byte first when it is true. U+20AC becomes 20 AC or AC 20.
std::vector<unsigned char> unitsBytes(const std::vector<uint16_t>& units, bool swapped)
{
    std::vector<unsigned char> b;
    for (uint16_t u : units) {
        b.push_back(swapped ? uint8_t(u) : uint8_t(u >> 8));
        b.push_back(swapped ? uint8_t(u >> 8) : uint8_t(u));
    }
    return b;
}

TEST(CodePage, SetAndGetReturnPrevious)
{
    tsp81_CodePage a = latinWithEuro('?'), b = latinWithEuro(0);
    const tsp81_CodePage* start = sp81GetCodePage();
    EXPECT_EQ(start, sp81SetCodePage(&a));
    EXPECT_EQ(&a, sp81SetCodePage(&b));
    EXPECT_EQ(&b, sp81GetCodePage());
    // The setter keeps the pointer it is given, and a and b are locals, so the starting page has
    // to be put back before they go out of scope.
    EXPECT_EQ(&b, sp81SetCodePage(start));
}

TEST(CodePage, UCS2ToSingleBytes)
{
    const tsp81_CodePage withQ = latinWithEuro('?'), noRepl = latinWithEuro(0);
    // The field result counts source units used, including one that could not be converted, while
    // destOut counts bytes written. For a, U+20AC, b without a code page they are 2 and 1: the
    // second unit stopped the conversion. When the target merely fills up, both are equal.
    struct Row {
        const char* what;
        std::vector<uint16_t> src;
        const tsp81_CodePage* cp;
        t_len destLen;
        t_len result;
        t_len destOut;
        // A literal such as "a\xE9" "b" is split because a hex escape would otherwise swallow the
        // following b as another digit.
        std::string out;
    } rows[] = {
        {"plain", {'a', 0xE9, 'b'}, nullptr, 8, 3, 3, "a\xE9" "b"},
        {"plain stops above 0xFF", {'a', 0x20AC, 'b'}, nullptr, 8, 2, 1, "a"},
        {"plain cut to target", {'a', 'b', 'c'}, nullptr, 2, 2, 2, "ab"},
        {"code page maps euro", {'a', 0x20AC}, &withQ, 8, 2, 2, "a\x80"},
        {"replacement counted", {'a', 0x0100, 'b'}, &withQ, 8, 3, 3, "a?b"},
        {"no replacement stops", {'a', 0x0100, 'b'}, &noRepl, 8, 2, 1, "a"},
    };
    for (bool swapped : {false, true}) {
        for (const Row& r : rows) {
            const std::vector<unsigned char> src = unitsBytes(r.src, swapped);
            unsigned char dest[8] = {};
            // The start value 99 fits no row, so a function that leaves the output untouched is
            // noticed.
            t_len destOut = 99;
            const t_len n = sp81AnyUCS2toASCII(dest, r.destLen, &destOut,
                                               reinterpret_cast<const tsp81_UCS2Char*>(src.data()),
                                               t_len(r.src.size()), swapped, r.cp);
            EXPECT_EQ(r.result, n) << r.what << " swapped " << swapped;
            EXPECT_EQ(r.destOut, destOut) << r.what;
            EXPECT_EQ(r.out, std::string(reinterpret_cast<char*>(dest), destOut)) << r.what;
        }
    }
}

TEST(CodePage, TestAnyUCS2toASCII)
{
    const tsp81_CodePage withQ = latinWithEuro('?'), noRepl = latinWithEuro(0);
    const std::vector<unsigned char> src = unitsBytes({'a', 0x0100, 0x20AC, 0x0101}, false);
    const tsp81_UCS2Char* s = reinterpret_cast<const tsp81_UCS2Char*>(src.data());
    EXPECT_EQ(0u, sp81TestAnyUCS2toASCII(s, 4, false, nullptr));
    EXPECT_EQ(0u, sp81TestAnyUCS2toASCII(s, 0, false, &withQ));
    // U+0100 and U+0101 have no byte in the page, while U+20AC maps to 0x80, so two of the four
    // units need the replacement.
    EXPECT_EQ(2u, sp81TestAnyUCS2toASCII(s, 4, false, &withQ));
    EXPECT_EQ(2u, sp81TestAnyUCS2toASCII(s, 4, false, &noRepl));  // 1-based position
    // With a length of 1 only the a is examined, so the unmappable second unit does not matter.
    EXPECT_EQ(0u, sp81TestAnyUCS2toASCII(s, 1, false, &noRepl));
}

TEST(CodePage, SingleBytesToUnits)
{
    const tsp81_CodePage cp = latinWithEuro(0);
    // 0x80 gives different units with and without the code page, and 0xFF would become 0xFFFF if
    // the byte were sign-extended.
    const unsigned char src[] = {'A', 0x80, 0xFF};
    struct Row {
        bool swapped;
        const tsp81_CodePage* cp;
        // Counted in target units, not bytes: 3 units fill 6 bytes of UCS-2 but 12 of UCS-4. A
        // value of 2 leaves the last of the three source bytes unconverted.
        t_len destLen;
        std::vector<unsigned char> ucs2, ucs4;
    } rows[] = {
        {false, nullptr, 3, {0, 'A', 0, 0x80, 0, 0xFF}, {0, 0, 0, 'A', 0, 0, 0, 0x80, 0, 0, 0, 0xFF}},
        {true, nullptr, 3, {'A', 0, 0x80, 0, 0xFF, 0}, {'A', 0, 0, 0, 0x80, 0, 0, 0, 0xFF, 0, 0, 0}},
        {false, &cp, 2, {0, 'A', 0x20, 0xAC}, {0, 0, 0, 'A', 0, 0, 0x20, 0xAC}},
        {true, &cp, 2, {'A', 0, 0xAC, 0x20}, {'A', 0, 0, 0, 0xAC, 0x20, 0, 0}},
    };
    for (const Row& r : rows) {
        unsigned char d2[8] = {}, d4[16] = {};
        t_len out2 = 0, out4 = 0;
        EXPECT_EQ(r.destLen, sp81AnyASCIItoUCS2(reinterpret_cast<tsp81_UCS2Char*>(d2), r.destLen, r.swapped, &out2,
                                                src, 3, r.cp));
        EXPECT_EQ(r.destLen, sp81AnyASCIItoUCS4(reinterpret_cast<tsp81_UCS4Char*>(d4), r.destLen, r.swapped, &out4,
                                                src, 3, r.cp));
        EXPECT_EQ(r.destLen, out2);
        EXPECT_EQ(r.destLen, out4);
        EXPECT_EQ(r.ucs2, std::vector<unsigned char>(d2, d2 + 2 * out2));
        EXPECT_EQ(r.ucs4, std::vector<unsigned char>(d4, d4 + 4 * out4));
    }
}

TEST(CodePage, MappedLookupFindsFirstIndex)
{
    tsp81_CodePage cp = latinWithEuro(0);
    // U+20AC now stands at both 0x80 and 0x90, and the lookup has to report the lower index.
    cp.map[0x90] = 0x20AC;
    unsigned char dest = 0;
    EXPECT_TRUE(sp81IsUCS2MappedIntoCodePage(&cp, 0x20AC, &dest));
    EXPECT_EQ(0x80, dest);
    EXPECT_FALSE(sp81IsUCS2MappedIntoCodePage(&cp, 0x0100, &dest));
}

TEST(FixedWidthInfo, CountsUnitsToTerminatorOrLength)
{
    // The c after the terminator must never be counted. The terminator also has to be there for
    // the unbounded rows, where the length does not stop the scan within the array.
    const unsigned char u2[] = {0, 'a', 0, 'b', 0, 0, 0, 'c'};
    const unsigned char u4[] = {0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 'c'};
    // The length is in bytes or in characters depending on inBytes, and the reported bytes leave
    // out the terminator. Three bytes of UCS-2 hold one whole unit and half of another, giving 1
    // character, 2 bytes, exhausted and result 1. The length 0xFFFFFFFF is no multiple of 2 or 4
    // either, and its rows expect exhausted even though the terminator was found.
    struct Row {
        const char* what;
        int width;
        t_len length;
        cbool inBytes;
        t_len chars, bytes;
        cbool terminated, exhausted;
        int result;
    } rows[] = {
        {"ucs2 to terminator", 2, 8, 1, 2, 4, 1, 0, 0},
        {"ucs2 length cuts", 2, 2, 1, 1, 2, 0, 0, 0},
        {"ucs2 odd byte length", 2, 3, 1, 1, 2, 0, 1, 1},
        {"ucs2 in characters", 2, 1, 0, 1, 2, 0, 0, 0},
        {"ucs2 unbounded", 2, 0xFFFFFFFF, 1, 2, 4, 1, 1, 1},
        {"ucs4 to terminator", 4, 12, 1, 1, 4, 1, 0, 0},
        {"ucs4 partial unit", 4, 6, 1, 1, 4, 0, 1, 1},
        {"ucs4 unbounded", 4, 0xFFFFFFFF, 1, 1, 4, 1, 1, 1},
    };
    for (const Row& r : rows) {
        t_len chars = 99, bytes = 99;
        // 9 is neither 0 nor 1, so each flag must really be set by the call.
        cbool term = 9, corr = 9, exh = 9;
        const int rc = r.width == 2 ? sp81UCS2StringInfo(u2, r.length, r.inBytes, &chars, &bytes, &term, &corr, &exh)
                                    : sp81UCS4StringInfo(u4, r.length, r.inBytes, &chars, &bytes, &term, &corr, &exh);
        EXPECT_EQ(r.result, rc) << r.what;
        EXPECT_EQ(r.chars, chars) << r.what;
        EXPECT_EQ(r.bytes, bytes) << r.what;
        EXPECT_EQ(r.terminated, term) << r.what;
        EXPECT_EQ(0, corr) << r.what;
        EXPECT_EQ(r.exhausted, exh) << r.what;
    }
}

TEST(FixedWidthFill, WritesWholeUnitsAndAdvances)
{
    // The room is in bytes and padCount in characters; the smaller of room / width and padCount is
    // written. With width 2, room 5 and padCount 9, two units fill 4 bytes and 1 byte of room
    // remains.
    struct Row {
        int width;
        bool swapped;
        t_len room, padCount;
        std::vector<unsigned char> out;
    } rows[] = {
        {2, false, 5, 9, {0, '*', 0, '*'}},
        {2, true, 6, 2, {'*', 0, '*', 0}},
        {4, false, 9, 9, {0, 0, 0, '*', 0, 0, 0, '*'}},
        {4, true, 8, 1, {'*', 0, 0, 0}},
        {2, false, 1, 3, {}},
    };
    for (const Row& r : rows) {
        unsigned char buf[16];
        std::memset(buf, 0xEE, sizeof buf);
        // Position and room are passed by address and updated by the call, so each row works on
        // its own copies.
        void* pos = buf;
        t_len room = r.room;
        if (r.width == 2)
            sp81UCS2FillString(&pos, &room, r.padCount, '*', r.swapped);
        else
            sp81UCS4FillString(&pos, &room, r.padCount, '*', r.swapped);
        EXPECT_EQ(static_cast<void*>(buf + r.out.size()), pos);
        EXPECT_EQ(r.room - r.out.size(), room);
        EXPECT_EQ(r.out, std::vector<unsigned char>(buf, buf + r.out.size()));
        // The byte just after the output must still hold the fill value, which catches a partial
        // unit written into the leftover room.
        EXPECT_EQ(0xEE, buf[r.out.size()]);
    }
}

TEST(Case, SingleCharacters)
{
    struct Row {
        uint16_t c, upper, lower;
    } rows[] = {
        {'a', 'A', 'a'},
        {'Z', 'Z', 'z'},
        {0x00E9, 0x00C9, 0x00E9},
        {0x00C9, 0x00C9, 0x00E9},
        {0x00FF, 0x0178, 0x00FF},
        {0x0130, 0x0130, 0x0069},  // dotted capital I lowers to plain i
        {0x0131, 0x0049, 0x0131},
        {0x0250, 0x0250, 0x0250},  // its upper-case partner came later
        {0x023A, 0x023A, 0x023A},  // itself added later
        {0x03F2, 0x03A3, 0x03F2},
        {0x0436, 0x0416, 0x0436},
        {0x0561, 0x0531, 0x0561},
        {0x1E00, 0x1E00, 0x1E01},
        {0x1F00, 0x1F08, 0x1F00},
        {0x2126, 0x2126, 0x03C9},
        {0x2170, 0x2160, 0x2170},
        {0x24D0, 0x24B6, 0x24D0},
        {0xFF41, 0xFF21, 0xFF41},
        {0x0600, 0x0600, 0x0600},  // no table for this block
        {0x10D0, 0x10D0, 0x10D0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.upper, sp81UCS2ToUpper(r.c)) << std::hex << r.c;
        EXPECT_EQ(r.lower, sp81UCS2ToLower(r.c)) << std::hex << r.c;
    }
}

TEST(Case, StringsInBothByteOrders)
{
    // The values come from blocks 0x00 and 0x04 and mix both cases with a digit, so units already
    // in the wanted case and units without case must come through unchanged.
    const std::vector<uint16_t> mixed = {'a', 'B', 0x00E9, 0x0416, '1'};
    const std::vector<uint16_t> upper = {'A', 'B', 0x00C9, 0x0416, '1'};
    const std::vector<uint16_t> lower = {'a', 'b', 0x00E9, 0x0436, '1'};
    for (bool swapped : {false, true}) {
        std::vector<unsigned char> b = unitsBytes(mixed, swapped);
        b.push_back(0xEE);  // an odd trailing byte is left alone
        (swapped ? sp81UCS2SwappedStringToupper : sp81UCS2StringToupper)(b.data(), t_len(b.size()));
        std::vector<unsigned char> want = unitsBytes(upper, swapped);
        want.push_back(0xEE);
        EXPECT_EQ(want, b) << swapped;
        (swapped ? sp81UCS2SwappedStringTolower : sp81UCS2StringTolower)(b.data(), t_len(b.size()));
        // Lower-casing ran on the buffer that upper-casing had left, so it had to change every
        // letter here, not just those that were upper case in the input.
        want = unitsBytes(lower, swapped);
        want.push_back(0xEE);
        EXPECT_EQ(want, b) << swapped;
    }
    unsigned char one = 'a';
    // One byte is not a whole unit, so the call must leave it alone.
    sp81UCS2StringToupper(&one, 1);
    EXPECT_EQ('a', one);
}

TEST(Case, QuotedUpperCasing)
{
    // Text between quotes keeps its case, and only the quote character that opened a section
    // closes it. In a"b'c"d the section runs from the first " to the second, so b and c stay while
    // a and d are raised.
    struct Row {
        std::string in, out;
    } rows[] = {
        {"x'y'z", "X'y'Z"},
        {"a\"b'c\"d", "A\"b'c\"D"},  // the other quote has no effect inside
        {"a'b\"c'd", "A'b\"c'D"},
        {"ab'cd", "AB'cd"},          // an open quote runs to the end
        {"", ""},
    };
    for (const Row& r : rows) {
        for (bool swapped : {false, true}) {
            // Each char widens to one unit, which is right for the ASCII rows. The empty row
            // yields an empty vector, so the functions are called with length 0 and a pointer that
            // may be null.
            std::vector<uint16_t> in(r.in.begin(), r.in.end()), out(r.out.begin(), r.out.end());
            std::vector<unsigned char> b = unitsBytes(in, swapped);
            (swapped ? sp81UCS2QuotesContainingSwappedStringToupper : sp81UCS2QuotesContainingStringToupper)(
                b.data(), t_len(b.size()));
            EXPECT_EQ(unitsBytes(out, swapped), b) << r.in << " swapped " << swapped;
        }
    }
}

// Only the listed blocks carry tables; the rest map to themselves.
TEST(Case, TablesHaveTheListedPagesOnly)
{
    // A page is the high byte of a unit, so U+0436 is looked up in page 0x04. A null entry means
    // that the units of that page have no mapping, as for U+0600 and U+10D0.
    const int pages[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x1E, 0x1F, 0x21, 0x24, 0xFF};
    int count = 0;
    for (int p = 0; p < 256; ++p) {
        const bool listed = std::find(std::begin(pages), std::end(pages), p) != std::end(pages);
        EXPECT_EQ(listed, sp81UCS2UpperCaseMap[p] != nullptr) << p;
        EXPECT_EQ(listed, sp81UCS2LowerCaseMap[p] != nullptr) << p;
        count += listed;
    }
    // Shows that every listed page was met in the loop and that the list contains no duplicates,
    // since a repeated entry would lower the count.
    EXPECT_EQ(11, count);
}

}  // namespace
