/*
 * Tests helpers for fixed-length, blank-padded fields: copying between fields and C strings,
 * measuring, comparing, translating and searching them. The tests run tables of rows, and those
 * for copying write into a Buffer whose prefilled bytes show both what was stored and what was
 * left alone. Many rows cover null pointers and lengths of zero or less, because the functions
 * give these a defined result. Trailing blanks of a field are padding, while blanks in a C string
 * count, and the expected values turn on that difference.
 */
#include "kernel/flat/qorstr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A field in a buffer with guard bytes behind it, to catch writes past the end.
struct Buffer {
    // Both initialisers use the parameter, not the member of the same name, so it does not matter
    // that bytes is initialised before size.
    explicit Buffer(std::size_t size, char fill = '#') : bytes(size + 4, fill), size(size) {}
    char* data() { return bytes.data(); }
    std::string field() const { return std::string(bytes.data(), size); }
    std::string guard() const { return std::string(bytes.data() + size, 4); }
    // Needs a terminator written by the function under test, since the default fill is not zero;
    // an empty result therefore proves that a terminator was stored.
    std::string cstr() const { return std::string(bytes.data()); }
    std::vector<char> bytes;
    std::size_t size;
};

TEST(Strfcpy, PadsCutsAndIgnoresUnusableArguments)
{
    // The buffer size is separate from len so that a length of 0 or -1 can be seen to leave the
    // three '#' untouched. A null source counts as empty and gives blanks only.
    struct Row { const char* from; int len; std::size_t buf; const char* expected; } rows[] = {
        {"AB", 5, 5, "AB   "},
        {"ABCDEFG", 5, 5, "ABCDE"},
        {nullptr, 5, 5, "     "},
        {"", 3, 3, "   "},
        {"AB", 0, 3, "###"},
        {"AB", -1, 3, "###"},
    };
    for (const Row& r : rows) {
        Buffer b(r.buf);
        strfcpy(b.data(), r.from, r.len);
        EXPECT_EQ(r.expected, b.field()) << (r.from ? r.from : "null") << "/" << r.len;
        EXPECT_EQ("####", b.guard());
    }
    // A null destination has to be ignored; returning at all is the check.
    strfcpy(nullptr, "AB", 5);
}

TEST(Strffcpy, CopiesTheShorterLengthAndPads)
{
    // A null source blanks the target when its length is 2 but leaves it alone when its length is
    // 0. In the last row the target is empty, so the guard alone shows that nothing was written.
    struct Row { const char* from; int from_len; int to_len; const char* expected; } rows[] = {
        {"ABC", 3, 5, "ABC  "},
        {"ABCDEF", 6, 3, "ABC"},
        {"AB  ", 4, 4, "AB  "},
        {nullptr, 2, 4, "    "},
        {nullptr, 0, 4, "####"},
        {"ABC", 3, 0, ""},
    };
    for (const Row& r : rows) {
        Buffer b(static_cast<std::size_t>(r.to_len));
        strffcpy(b.data(), r.to_len, r.from, r.from_len);
        EXPECT_EQ(r.expected, b.field()) << (r.from ? r.from : "null") << "/" << r.to_len;
        EXPECT_EQ("####", b.guard());
    }
}

TEST(Strzcpy, DropsTrailingBlanksOnly)
{
    struct Row { std::string field; const char* expected; } rows[] = {
        {"AB  C   ", "AB  C"},
        {"        ", ""},
        {"  A", "  A"},
        {"", ""},
    };
    for (const Row& r : rows) {
        // One byte more than the field, because a field without trailing blanks is copied whole
        // and still gets a terminator.
        Buffer b(r.field.size() + 1);
        strzcpy(b.data(), r.field.data(), static_cast<int>(r.field.size()));
        EXPECT_EQ(r.expected, b.cstr()) << "'" << r.field << "'";
    }
}

TEST(Strz3cpy, FitsFlagTellsWhetherTextAndTerminatorFit)
{
    const std::string from = "ABC  ";
    // The flag refers to the text without its trailing blanks: "ABC  " needs 4 bytes, so tolen 4
    // fits, while tolen 3 stores "AB" and reports 0. A null expectation means that the destination
    // must stay unwritten.
    struct Row { int tolen; int fromlen; const char* expected; int fits; } rows[] = {
        {4, 5, "ABC", 1},
        {3, 5, "AB", 0},
        {1, 5, "", 0},
        {6, 5, "ABC", 1},
        {1, 0, "", 1},   // nothing to copy: the terminator alone fits
        {0, 0, nullptr, 0},
        {-2, 5, nullptr, 0},
    };
    for (const Row& r : rows) {
        Buffer b(8);
        // 7 is neither result, so a call that forgot to set the flag would show, also for a tolen
        // of 0 or less.
        QOR_BOOL fits = 7;
        strz3cpy(b.data(), r.tolen, from.data(), r.fromlen, &fits);
        EXPECT_EQ(r.fits, fits) << r.tolen << "/" << r.fromlen;
        if (r.expected) {
            EXPECT_EQ(r.expected, b.cstr()) << r.tolen;
        } else {
            EXPECT_EQ(std::string(8, '#'), b.field()) << "wrote with tolen " << r.tolen;
        }
        if (r.tolen > 0) {  // nothing beyond the destination's size
            const std::size_t rest = b.size - static_cast<std::size_t>(r.tolen);
            EXPECT_EQ(std::string(rest, '#'), std::string(b.data() + r.tolen, rest));
        }
    }
    // The flag pointer is optional; with null the copy is still made.
    Buffer b(4);
    strz3cpy(b.data(), 4, from.data(), 5, nullptr);
    EXPECT_EQ("ABC", b.cstr());
}

TEST(Strz2cpy, CopiesTheLeadingWord)
{
    // Copying ends at the first blank, at the terminator or after len bytes, and the result is the
    // number of bytes copied. A leading blank gives an empty word, and lengths 0 and -3 still
    // store the terminator.
    struct Row { const char* from; int len; const char* expected; int n; } rows[] = {
        {"AB CD", 10, "AB", 2},
        {"ABCD", 2, "AB", 2},
        {"ABCD", 10, "ABCD", 4},
        {" AB", 10, "", 0},
        {"", 10, "", 0},
        {"AB", 0, "", 0},
        {"AB", -3, "", 0},
    };
    for (const Row& r : rows) {
        // The function takes a non-const source, so each row's literal is copied into a writable
        // string.
        std::string from = r.from;
        Buffer b(12);
        EXPECT_EQ(r.n, strz2cpy(b.data(), &from[0], r.len)) << r.from << "/" << r.len;
        EXPECT_EQ(r.expected, b.cstr());
        Buffer raw(12);
        EXPECT_EQ(r.n, strz2cpyR(reinterpret_cast<QOR_RAW*>(raw.data()),
                                 reinterpret_cast<QOR_RAW*>(&from[0]), r.len));
        EXPECT_EQ(r.expected, raw.cstr());
    }
}

TEST(FieldScans, LengthEmptinessFillerAndSearch)
{
    // Lengths of 0 or less are empty fields, down to INT_MIN, where len - 1 wraps.
    struct Row { const char* field; int len; int flen; bool empty; char filler; bool all; } rows[] = {
        {"AB   ", 5, 2, false, ' ', false},
        {" A B ", 5, 4, false, ' ', false},
        {"     ", 5, 0, true, ' ', true},
        {"xxxxy", 4, 4, false, 'x', true},
        {"xxxxy", 5, 5, false, 'x', false},
        {"yxxxx", 5, 5, false, 'x', false},
        {"\xE4\xE4", 2, 2, false, '\xE4', true},
        {"AB", 0, 0, true, 'z', true},
        {"AB", -1, 0, true, 'z', true},
        {"AB", INT_MIN + 1, 0, true, 'z', true},
        {"AB", INT_MIN, 0, true, 'z', true},
    };
    // Only trailing blanks are left out of the length: " A B " measures 4. An empty field counts
    // as filled with whatever filler is asked for, which is why 'z' matches the rows of length 0
    // or less.
    for (const Row& r : rows) {
        std::string f = r.field;
        EXPECT_EQ(r.flen, strflen(r.field, r.len)) << "'" << r.field << "' " << r.len;
        EXPECT_EQ(r.empty, strfempty(r.field, r.len) != 0) << "'" << r.field << "' " << r.len;
        EXPECT_EQ(r.all, strfall(&f[0], r.filler, r.len) != 0) << "'" << r.field << "' " << r.len;
        EXPECT_EQ(r.all, strfallR(reinterpret_cast<QOR_RAW*>(&f[0]), static_cast<QOR_RAW>(r.filler), r.len) != 0)
            << "'" << r.field << "' " << r.len;
    }
    EXPECT_EQ(0, strflen(nullptr, 5));

    // The search is bound by the length and does not stop at a zero byte, which can itself be
    // searched for. 'c' sits at index 3, so a length of 3 does not reach it.
    std::string s("ab\0cb", 5);
    EXPECT_EQ(&s[1], strfchr(&s[0], 'b', 5));
    EXPECT_EQ(&s[2], strfchr(&s[0], '\0', 5));
    EXPECT_EQ(nullptr, strfchr(&s[0], 'c', 3));
    EXPECT_EQ(nullptr, strfchr(&s[0], 'a', 0));
}

TEST(FieldEquality, StringBlanksCountFieldBlanksDoNot)
{
    // The string must equal the field without its padding, so "AB" matches "AB   " but "AB " does
    // not. Leading blanks of the field count.
    struct Row { const char* field; int len; const char* str; bool equal; } rows[] = {
        {"AB   ", 5, "AB", true},
        {"AB   ", 5, "AB ", false},
        {"AB   ", 5, "ABC", false},
        {"AB   ", 5, "A", false},
        {"     ", 5, "", true},
        {"AB", 0, "", true},
        {" AB", 3, "AB", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.equal, strfeql(r.field, r.str, r.len) != 0)
            << "'" << r.field << "' vs '" << r.str << "'";
    // Two nulls are equal whatever the length, and a null never equals "AB".
    EXPECT_TRUE(strfeql(nullptr, nullptr, 3));
    EXPECT_FALSE(strfeql("AB", nullptr, 2));
    EXPECT_FALSE(strfeql(nullptr, "AB", 2));

    // With two fields, blanks beyond the shorter one are padding on either side, so equality does
    // not depend on operand order. Lengths decide what is read: "AB  " with length 2 is just "AB".
    struct FRow { const char* a; int la; const char* b; int lb; bool equal; } frows[] = {
        {"AB   ", 5, "AB", 2, true},
        {"AB", 2, "AB   ", 5, true},
        {"AB  C", 5, "AB", 2, false},
        {"AB", 2, "AB  C", 5, false},
        {"ABC", 3, "ABD", 3, false},
        {"AB ", 3, "AB ", 3, true},
        {"AB ", 3, "AB  ", 2, true},
        {"", 0, "   ", 3, true},
    };
    for (const FRow& r : frows)
        EXPECT_EQ(r.equal, strffeql(r.a, r.la, r.b, r.lb) != 0)
            << "'" << r.a << "'/" << r.la << " vs '" << r.b << "'/" << r.lb;
    EXPECT_TRUE(strffeql(nullptr, 3, nullptr, 2));
    EXPECT_FALSE(strffeql(nullptr, 0, "AB", 2));
    EXPECT_FALSE(strffeql("AB", 2, nullptr, 0));
}

TEST(FieldOrdering, SignsLongerSideAndUnusableOperands)
{
    // A difference within the common length gives -1 or 1, not the byte difference: 0xE4 against
    // 'A' yields 1, not 163. If one field runs out first, the result is the other's next byte,
    // negative when the second is longer. For "AB C" against "AB" that byte is the blank at index
    // 2, hence 32. A null pointer or a length of 0 or less acts as an empty field.
    struct Row { const char* a; int la; const char* b; int lb; int expected; } rows[] = {
        {"AB   ", 5, "AB", 2, 0},
        {"ABC", 3, "AB", 2, 67},
        {"AB", 2, "ABC", 3, -67},
        {"AA", 2, "AB", 2, -1},
        {"AB", 2, "AA", 2, 1},
        {"A\xE4", 2, "AA", 2, 1},      // bytes compare unsigned
        {"AA", 2, "A\xE4", 2, -1},
        {"AB C", 4, "AB", 2, 32},      // the byte where the shorter ends, blank or not
        {"A\xE4", 2, "A", 1, 0xE4},
        {"   ", 3, "A", 1, -65},       // blanks only: significant length 0
        // unusable operands
        {"B", 1, nullptr, 3, 66},
        {"B", 1, "A", 0, 66},
        {nullptr, 1, "C", 1, -67},
        {"B", 0, "C", 1, -67},
        {"B", 0, "C", -1, -67},
        {"B", 0, "C", 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, strffcmp(r.a, r.la, r.b, r.lb))
            << (r.a ? r.a : "null") << "/" << r.la << " vs " << (r.b ? r.b : "null") << "/" << r.lb;

    // The field is compared without its padding but the string in full. "AB   " against "AB "
    // therefore has two significant bytes against three, and the string's extra blank gives -32.
    struct SRow { const char* field; int len; const char* str; int expected; } srows[] = {
        {"AB   ", 5, "AB", 0},
        {"AB   ", 5, "AB ", -32},      // the string's blank is significant
        {"ABC", 3, "AB", 67},
        {"AB", 2, "ABC", -67},
        {"AA", 2, "AB", -1},
        {"AB", 2, "", 65},
        {"AB", 2, nullptr, 65},
        {"AB", 0, "C", -67},
        {nullptr, 2, "C", -67},
        {nullptr, 2, "", 0},
        {nullptr, 2, nullptr, 0},
    };
    for (const SRow& r : srows)
        EXPECT_EQ(r.expected, strfcmp(r.field, r.str, r.len))
            << (r.field ? r.field : "null") << "/" << r.len << " vs " << (r.str ? r.str : "null");
}

TEST(Underscores, AllOrTrailingBecomeBlanks)
{
    // A row such as "_A_" separates the two functions: one blanks both underscores, the other only
    // the one at the end.
    struct Row { const char* in; const char* all; const char* trailing; } rows[] = {
        {"A__", "A  ", "A  "},
        {"___", "   ", "   "},
        {"A_B", "A B", "A_B"},
        {"_A_", " A ", "_A "},
        {"", "", ""},
    };
    for (const Row& r : rows) {
        // Both functions change their argument in place and return it, so each gets a copy of its
        // own.
        std::string a = r.in, t = r.in;
        EXPECT_EQ(&a[0], strca_(&a[0]));
        EXPECT_EQ(r.all, a);
        EXPECT_EQ(&t[0], strct_(&t[0]));
        EXPECT_EQ(r.trailing, t);
    }
}

TEST(Translation, MemctrAndSingleByteMemtrUseEveryByteAsIndex)
{
    QOR_RAW table[256];
    // The table mirrors the byte range, so 0xA4 (164) becomes 91, which is 0x5B. Inputs of 0x80
    // and above would index outside the table if they were taken as signed.
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<QOR_RAW>(255 - i);
    QOR_RAW from[] = {0, 1, 0x80, 0xA4, 0xA2, 0xFF};
    // The seventh byte lies beyond the length of 6 and must keep its 9.
    QOR_RAW to[7] = {9, 9, 9, 9, 9, 9, 9};
    memctr(to, from, 6, table);
    EXPECT_EQ((std::vector<QOR_RAW>{0xFF, 0xFE, 0x7F, 0x5B, 0x5D, 0x00, 9}),
              std::vector<QOR_RAW>(to, to + 7));
    // 0xA4 0xA2 stand side by side in the input; as a two-byte character they would stay
    // untranslated, but here each goes through the table.
    memtr(from, 6, table);  // the C locale: no two-byte characters
    EXPECT_EQ((std::vector<QOR_RAW>{0xFF, 0xFE, 0x7F, 0x5B, 0x5D, 0x00}),
              std::vector<QOR_RAW>(from, from + 6));
    // Length 0 must change nothing; one more translation would turn the first byte from 0xFF into
    // 0x00.
    memtr(from, 0, table);
    EXPECT_EQ(0xFF, from[0]);
}

TEST(Search, FirstAndLastOccurrence)
{
    const std::string hay = "abcabc";
    // Expected positions are offsets into the haystack, with -1 for no match. An empty needle is
    // found at the start when searching forwards and just past the end, at 6, when searching
    // backwards. With length 5 the 'c' at index 5 is out of reach, so the first and the last match
    // are both at 2.
    struct Row { const char* needle; std::size_t ln; std::ptrdiff_t first; std::ptrdiff_t last; } rows[] = {
        {"bc", 6, 1, 4},
        {"abc", 6, 0, 3},
        {"abcabc", 6, 0, 0},
        {"abcabcd", 6, -1, -1},
        {"x", 6, -1, -1},
        {"", 6, 0, 6},
        {"c", 5, 2, 2},        // the length bounds the search
        {"", 0, 0, 0},
    };
    for (const Row& r : rows) {
        const std::size_t subln = std::strlen(r.needle);
        const void* f = MemFindMem(hay.data(), r.ln, r.needle, subln);
        const void* l = MemFindRevMem(hay.data(), r.ln, r.needle, subln);
        const char* u = UcaFindUca(hay.data(), r.ln, r.needle, subln);
        EXPECT_EQ(r.first, f ? static_cast<const char*>(f) - hay.data() : -1) << r.needle;
        EXPECT_EQ(r.last, l ? static_cast<const char*>(l) - hay.data() : -1) << r.needle;
        // UcaFindUca has to return the very pointer that MemFindMem found, or null with it.
        EXPECT_EQ(f, static_cast<const void*>(u)) << r.needle;
    }
    // Here the lengths come from the terminators. "aa" in "aaa" is found at 1, so the last match
    // may overlap an earlier one.
    struct URow { const char* seq; const char* sub; std::ptrdiff_t at; } urows[] = {
        {"abcabc", "bc", 4}, {"abcabc", "", 6}, {"abc", "abcd", -1}, {"", "", 0}, {"aaa", "aa", 1},
    };
    for (const URow& r : urows) {
        const char* p = UcsFindRevUcs(r.seq, r.sub);
        EXPECT_EQ(r.at, p ? p - r.seq : -1) << r.seq << "/" << r.sub;
    }
}

} // namespace
