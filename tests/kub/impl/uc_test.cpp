// UTF conversion kernels: worked examples, the position rule at every byte
// offset, and a round trip of every scalar value against Python's codecs
// (tools/gen_utf_golden.py).
#include "kub/impl/uc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace kub;
using namespace kub::UC;
using Units = std::vector<uint32_t>;

namespace {

// The enumerators index the name array in kernelName, so a new one has to be added at the same
// position in both and handled in run.
enum Kernel {
    FromUTF16,
    FromUTF16BE,  // kernelConvertFromUTF16, unswapped
    FromUTF16LE,  // kernelConvertFromUTF16, swapped
    ToUTF16,
    ToUTF16BE,
    ToUTF16LE,
    FromUCS4,
    ToUCS4,
    FromASCII,
    ToASCII,
    ByteLen,  // output: character count, byte count
};

// What one call of run observed. Only ToASCII sets replaced; for ByteLen, out holds the two counts
// instead of converted elements.
struct Outcome {
    ConversionResult rc;
    size_t srcAt;   // index of srcAt in the input
    Units out;      // elements before destAt (16-bit units for the byte-pair kernels)
    unsigned replaced = 0;
};

// Output buffers are exactly `room` elements, filled with a marker that must
// survive beyond destAt: ASan sees any write past the room, the marker any
// write of an unconverted character.
template <typename T>
struct Buffer {
    explicit Buffer(size_t room) : room_(room), data_(new T[room])
    {
        for (size_t i = 0; i < room; ++i)
            data_[i] = marker();
    }
    // Built bytewise, so it works for integers of any width as well as for usc2_bytes, and is
    // compared with memcmp for the same reason.
    static T marker()
    {
        T t;
        std::memset(&t, 0xA5, sizeof t);
        return t;
    }
    T* begin() { return data_.get(); }
    T* end() { return data_.get() + room_; }
    // With at equal to end() the loop has nothing to check, which is right for a buffer that was
    // filled completely.
    void checkUntouchedFrom(T* at)
    {
        T m = marker();
        for (T* p = at; p < end(); ++p)
            EXPECT_EQ(0, std::memcmp(p, &m, sizeof m)) << "written behind destAt at " << p - begin();
    }
    size_t room_;
    std::unique_ptr<T[]> data_;
};

// Splits by shifting, so the result does not depend on the host's byte order: 0x20AC becomes 20 AC
// unswapped and AC 20 swapped.
usc2_bytes pairOf(uint32_t u, bool swapped)
{
    usc2_bytes b;
    b.c_[swapped ? 1 : 0] = uint8_t(u >> 8);
    b.c_[swapped ? 0 : 1] = uint8_t(u);
    return b;
}

// Inverse of pairOf for the same value of swapped.
uint32_t unitOf(const usc2_bytes& b, bool swapped)
{
    return uint32_t(b.c_[swapped ? 1 : 0]) << 8 | b.c_[swapped ? 0 : 1];
}

// Narrows each element to the type the kernel takes. Inputs must fit that width; for signed char,
// 0xE9 turns into the negative value with the same bits.
template <typename S>
std::vector<S> as(const Units& in)
{
    return std::vector<S>(in.begin(), in.end());
}

// Runs one kernel on a typed copy of the input with a target of exactly room elements, and turns
// the returned pointers into an index and a copy of the output, so that one table of rows can
// drive kernels with different types. ByteLen ignores room, and only ToASCII looks at replaceChar.
Outcome run(Kernel k, const Units& input, size_t room, char replaceChar = 0)
{
    Outcome o{Success, 0, {}};
    // The first group of cases writes UTF-8 into one shared buffer type; the second reads UTF-8
    // and needs a buffer type per kernel.
    switch (k) {
    case FromUTF16:
    case FromUTF16BE:
    case FromUTF16LE:
    case FromUCS4:
    case FromASCII: {
        Buffer<utf8> buf(room);
        utf8* at = nullptr;
        if (k == FromUTF16) {
            auto src = as<ucs2>(input);
            // The source and target positions start as null here and in the other branches, so the
            // results below depend on the kernel setting both, also when it stops early.
            const ucs2* s = nullptr;
            o.rc = convertFromUTF16(src.data(), src.data() + src.size(), s, buf.begin(), buf.end(), at);
            o.srcAt = s - src.data();
        } else if (k == FromUCS4) {
            auto src = as<ucs4>(input);
            const ucs4* s = nullptr;
            o.rc = convertFromUCS4(src.data(), src.data() + src.size(), s, buf.begin(), buf.end(), at);
            o.srcAt = s - src.data();
        } else if (k == FromASCII) {
            auto src = as<signed char>(input);
            const signed char* s = nullptr;
            o.rc = convertFromASCII(src.data(), src.data() + src.size(), s, buf.begin(), buf.end(), at);
            o.srcAt = s - src.data();
        } else {
            const bool swapped = k == FromUTF16LE;
            std::vector<usc2_bytes> src;
            for (uint32_t u : input)
                src.push_back(pairOf(u, swapped));
            const usc2_bytes* s = nullptr;
            o.rc = kernelConvertFromUTF16(src.data(), src.data() + src.size(), s, swapped,
                                          buf.begin(), buf.end(), at);
            o.srcAt = s - src.data();
        }
        // The output has to be copied here, while buf is still alive; the Outcome outlives it.
        o.out.assign(buf.begin(), at);
        buf.checkUntouchedFrom(at);
        break;
    }
    case ToUTF16:
    case ToUTF16BE:
    case ToUTF16LE:
    case ToUCS4:
    case ToASCII:
    case ByteLen: {
        auto src = as<utf8>(input);
        const utf8* s = nullptr;
        if (k == ToUTF16) {
            Buffer<ucs2> buf(room);
            ucs2* at = nullptr;
            o.rc = convertToUTF16(src.data(), src.data() + src.size(), s, buf.begin(), buf.end(), at);
            o.out.assign(buf.begin(), at);
            buf.checkUntouchedFrom(at);
        } else if (k == ToUCS4) {
            Buffer<ucs4> buf(room);
            ucs4* at = nullptr;
            o.rc = convertToUCS4(src.data(), src.data() + src.size(), s, buf.begin(), buf.end(), at);
            o.out.assign(buf.begin(), at);
            buf.checkUntouchedFrom(at);
        } else if (k == ToASCII) {
            Buffer<signed char> buf(room);
            signed char* at = nullptr;
            o.rc = convertToASCII(src.data(), src.data() + src.size(), s, buf.begin(), buf.end(), at,
                                  replaceChar, o.replaced);
            // Goes through uint8_t because a signed char with the bits E9 is negative and would
            // widen to FFFFFFE9 in a Units element.
            for (signed char* p = buf.begin(); p < at; ++p)
                o.out.push_back(uint8_t(*p));
            buf.checkUntouchedFrom(at);
        } else if (k == ByteLen) {
            // Starts from values no row expects, so a row that wants the counts 0 and 0 fails if
            // the kernel leaves them unset.
            unsigned chars = 99, bytes = 99;
            o.rc = bytelen(src.data(), src.data() + src.size(), s, chars, bytes);
            o.out = {chars, bytes};
        } else {
            const bool swapped = k == ToUTF16LE;
            Buffer<usc2_bytes> buf(room);
            usc2_bytes* at = nullptr;
            o.rc = kernelConvertToUTF16(src.data(), src.data() + src.size(), s, buf.begin(), buf.end(),
                                        at, swapped);
            for (usc2_bytes* p = buf.begin(); p < at; ++p)
                o.out.push_back(unitOf(*p, swapped));
            buf.checkUntouchedFrom(at);
        }
        o.srcAt = s - src.data();
        break;
    }
    }
    return o;
}

// The tests compare these strings rather than the vectors, so a failure prints both sequences in
// readable form. An empty vector gives an empty string.
std::string hex(const Units& v)
{
    std::string s;
    // The longest piece is a space, eight digits and the NUL, ten characters in all.
    char b[16];
    for (uint32_t x : v) {
        std::snprintf(b, sizeof b, "%s%X", s.empty() ? "" : " ", x);
        s += b;
    }
    return s;
}

const char* kernelName(Kernel k)
{
    static const char* const names[] = {"FromUTF16", "FromUTF16BE", "FromUTF16LE", "ToUTF16",
                                        "ToUTF16BE", "ToUTF16LE",   "FromUCS4",    "ToUCS4",
                                        "FromASCII", "ToASCII",     "ByteLen"};
    return names[k];
}

// One call and its full expected outcome. The last two members have defaults, so rows that replace
// nothing can end after out.
struct Row {
    Kernel kernel;
    Units input;
    size_t room;
    ConversionResult rc;
    size_t srcAt;
    Units out;
    char replaceChar = 0;
    unsigned replaced = 0;
};

// Uses EXPECT throughout, so one failing row does not hide those after it; the trace names the
// kernel, input and room of the row.
void checkRows(const std::vector<Row>& rows)
{
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(kernelName(r.kernel)) + " of [" + hex(r.input) + "] room " +
                     std::to_string(r.room));
        Outcome o = run(r.kernel, r.input, r.room, r.replaceChar);
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.srcAt, o.srcAt);
        EXPECT_EQ(hex(r.out), hex(o.out));
        EXPECT_EQ(r.replaced, o.replaced);
    }
}

} // namespace

TEST(UCKernels, WorkedExamples)
{
    // The pair D83D DE00 stands for U+1F600: 0x1F600 - 0x10000 is 0xF600, whose upper ten bits are
    // 0x3D and lower ten bits 0x200, added to D800 and DC00. The last row shows that ByteLen stops
    // at a zero byte: 41 and C3 A9 make two characters in three bytes, and 42 is not reached.
    checkRows({
        {FromUTF16, {0x00E9}, 8, Success, 1, {0xC3, 0xA9}},
        {FromUTF16, {0xD83D}, 8, SourceExhausted, 0, {}},
        {FromUTF16, {0xD83D, 0xDE00}, 8, Success, 2, {0xF0, 0x9F, 0x98, 0x80}},
        {FromUTF16, {0xDC00}, 8, Success, 1, {0xED, 0xB0, 0x80}},
        {FromUTF16, {0x20AC}, 2, TargetExhausted, 0, {}},
        {ToUTF16, {0xF0, 0x9F, 0x98, 0x80}, 8, Success, 4, {0xD83D, 0xDE00}},
        {ToUTF16, {0xF0, 0x9F, 0x98, 0x80}, 1, TargetExhausted, 0, {}},
        {ToUTF16, {0xF8, 0x88, 0x80, 0x80, 0x80}, 8, Success, 5, {0xFFFD}},
        {ToUCS4, {0xE2, 0x82}, 8, SourceExhausted, 0, {}},
        {ToUCS4, {0x41, 0x80}, 8, SourceCorrupted, 1, {0x41}},
        {FromUCS4, {0x80000000}, 8, Success, 1, {0xEF, 0xBF, 0xBD}},
        {FromUCS4, {0x7FFFFFFF}, 8, Success, 1, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
        {FromUTF16BE, {0x0041}, 8, Success, 1, {0x41}},
        {FromUTF16LE, {0x0041}, 8, Success, 1, {0x41}},
        {ToASCII, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 8, Success, 5, {0xE9, 0x3F}, '?', 1},
        {ToASCII, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 8, SourceCorrupted, 2, {0xE9}},
        {FromASCII, {0xE9}, 8, Success, 1, {0xC3, 0xA9}},
        {ByteLen, {0x41, 0xC3, 0xA9, 0x00, 0x42}, 0, Success, 3, {2, 3}},
    });
}

TEST(UCKernels, ByteOrderOfPairs)
{
    // The byte-pair kernels must read and write the order they are told, not
    // the host's: 00 41 is 'A' big-endian, 41 00 is U+4100.
    usc2_bytes in[1] = {{{0x41, 0x00}}};
    const usc2_bytes* s;
    utf8 out[4];
    utf8* at;
    // Unswapped means high byte first, so 41 00 reads as U+4100, which is E4 84 80 in UTF-8. Had
    // the order been confused, the output would be the single byte 41.
    ASSERT_EQ(Success, kernelConvertFromUTF16(in, in + 1, s, false, out, out + 4, at));
    EXPECT_EQ(hex({0xE4, 0x84, 0x80}), hex(Units(out, at)));

    // The bytes carry 2, 2 and 0x2C, six bits apart: 0x2000 + 0x80 + 0x2C is 0x20AC. Its two
    // halves differ, so a swap shows.
    const utf8 src[] = {0xE2, 0x82, 0xAC};
    const utf8* sa;
    usc2_bytes pairs[2];
    usc2_bytes* pa;
    ASSERT_EQ(Success, kernelConvertToUTF16(src, src + 3, sa, pairs, pairs + 2, pa, false));
    EXPECT_EQ(0x20, pairs[0].c_[0]);
    EXPECT_EQ(0xAC, pairs[0].c_[1]);
    ASSERT_EQ(Success, kernelConvertToUTF16(src, src + 3, sa, pairs, pairs + 2, pa, true));
    EXPECT_EQ(0xAC, pairs[0].c_[0]);
    EXPECT_EQ(0x20, pairs[0].c_[1]);
}

TEST(UCKernels, UnpairedSurrogatesAndLooseDecoding)
{
    // Continuation bytes are not validated by ToUTF16: C3 41 gives (0xC3 << 6) + 0x41 - 0x3080 =
    // 0x81, where 0x3080 is the two-byte offset checked in LeadBytesAndMarks. Overlong C0 80
    // likewise gives 0. F4 90 80 80 is 0x110000, which UCS-4 can hold but a surrogate pair cannot,
    // hence FFFD only in UTF-16. FE exceeds the six-byte mark FC by 2, which lands in bit 31,
    // beyond the 31-bit range, so it becomes FFFD.
    checkRows({
        // A high surrogate followed by no low one stands for itself.
        {FromUTF16, {0xD800, 0x41}, 8, Success, 2, {0xED, 0xA0, 0x80, 0x41}},
        {FromUTF16, {0xD800, 0xD800, 0xDC00}, 8, Success, 3,
         {0xED, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80}},
        {FromUTF16, {0x41, 0xDBFF}, 8, SourceExhausted, 1, {0x41}},
        // A pair that does not fit is left whole.
        {FromUTF16, {0x41, 0xD83D, 0xDE00}, 4, TargetExhausted, 1, {0x41}},
        {FromUCS4, {0xD800}, 8, Success, 1, {0xED, 0xA0, 0x80}},
        {FromUCS4, {0x110000}, 8, Success, 1, {0xF4, 0x90, 0x80, 0x80}},
        {ToUTF16, {0xED, 0xA0, 0x80}, 8, Success, 3, {0xD800}},
        {ToUTF16, {0xC3, 0x41}, 8, Success, 2, {0x81}},
        {ToUTF16, {0xC0, 0x80}, 8, Success, 2, {0x00}},
        {ToUTF16, {0xF4, 0x90, 0x80, 0x80}, 8, Success, 4, {0xFFFD}},
        {ToUCS4, {0xF4, 0x90, 0x80, 0x80}, 8, Success, 4, {0x110000}},
        {ToUCS4, {0xFE, 0x80, 0x80, 0x80, 0x80, 0x80}, 8, Success, 6, {0xFFFD}},
        {ToUCS4, {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, 8, Success, 6, {0x0}},
        // A pair needs two free units even when one is left.
        {ToUTF16, {0x41, 0xF0, 0x9F, 0x98, 0x80}, 2, TargetExhausted, 1, {0x41}},
        {ToUTF16BE, {0x41, 0xF0, 0x9F, 0x98, 0x80}, 2, TargetExhausted, 1, {0x41}},
        // A bad lead is reported before a full target.
        {ToUCS4, {0x41, 0x80}, 1, SourceCorrupted, 1, {0x41}},
        {ToUCS4, {0x41, 0xE2}, 1, SourceExhausted, 1, {0x41}},
        {ToUCS4, {0x41, 0x42}, 1, TargetExhausted, 1, {0x41}},
    });
}

TEST(UCKernels, EmptyInputSucceedsAtTheBeginnings)
{
    for (Kernel k : {FromUTF16, FromUTF16BE, FromUTF16LE, ToUTF16, ToUTF16BE, ToUTF16LE, FromUCS4,
                     ToUCS4, FromASCII, ToASCII, ByteLen}) {
        SCOPED_TRACE(kernelName(k));
        // Room 0 makes the target full from the start, so Success here means that the end of the
        // source wins over a full target.
        Outcome o = run(k, {}, 0);
        EXPECT_EQ(Success, o.rc);
        EXPECT_EQ(0u, o.srcAt);
        // ByteLen is left out because run always stores its two counts in out.
        if (k != ByteLen) {
            EXPECT_TRUE(o.out.empty());
        }
    }
}

TEST(UCKernels, ToASCII)
{
    // The two-byte form reaches only values up to 0xFF. C1 81 decodes to 0x41 and is accepted
    // although overlong, while the lead C0 is refused. In the F8 row the lead announces five
    // bytes, so five are skipped for a single '?' and conversion goes on at 41. In the last row
    // two replaced three-byte sequences fill the room of 2, so the source stops at index 6, before
    // the 41.
    checkRows({
        {ToASCII, {0x41, 0xC2, 0xA9}, 8, Success, 3, {0x41, 0xA9}},
        {ToASCII, {0xC1, 0x81}, 8, Success, 2, {0x41}},
        {ToASCII, {0xC0, 0x81}, 8, SourceCorrupted, 0, {}},
        // A refused second byte is the one place srcAt points inside a sequence.
        {ToASCII, {0x41, 0xC3, 0x41}, 8, SourceCorrupted, 2, {0x41}},
        // A sequence cut short is corrupt, never exhausted, even when replaced.
        {ToASCII, {0x41, 0xC3}, 8, SourceCorrupted, 1, {0x41}},
        {ToASCII, {0x41, 0xE2, 0x82}, 8, SourceCorrupted, 1, {0x41}, '?'},
        {ToASCII, {0x80}, 8, SourceCorrupted, 0, {}, '?'},
        // Replaced sequences are skipped unchecked, whatever their length.
        {ToASCII, {0xF8, 0x00, 0x00, 0x00, 0x00, 0x41}, 8, Success, 6, {0x3F, 0x41}, '?', 1},
        {ToASCII, {0x41}, 0, TargetExhausted, 0, {}},
        {ToASCII, {0x41, 0xC3, 0xA9}, 1, TargetExhausted, 1, {0x41}},
        {ToASCII, {0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC, 0x41}, 2, TargetExhausted, 6, {0x3F, 0x3F},
         '?', 2},
    });
}

TEST(UCKernels, ByteLen)
{
    // The counts cover what lies before the stopping point, also on failure: 41 C3 ends with one
    // character and one byte counted. Only the lead byte decides the length, so E2 41 41 counts as
    // one character of three bytes. A zero byte ends the count with Success, and srcAt stays on
    // it.
    checkRows({
        {ByteLen, {0x41, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, 0, Success, 8, {3, 8}},
        {ByteLen, {0x00, 0x41}, 0, Success, 0, {0, 0}},
        {ByteLen, {0x80, 0x41}, 0, SourceCorrupted, 0, {0, 0}},
        {ByteLen, {0x41, 0xBF}, 0, SourceCorrupted, 1, {1, 1}},
        {ByteLen, {0x41, 0xC3}, 0, SourceExhausted, 1, {1, 1}},
        {ByteLen, {0xE2, 0x41, 0x41, 0x00}, 0, Success, 3, {1, 3}},
    });
}

// A text of 1- to 4-byte characters and the 31-bit 5- and 6-byte forms.
namespace {
// The encoded lengths are 1, 2, 3, 4, 2, 4, 5, 6 and 1, 28 bytes in all, which puts the characters
// at offsets 0, 1, 3, 6, 10, 12, 16, 21 and 27.
const Units kChars = {0x41, 0xE9, 0x20AC, 0x1F600, 0x7FF, 0x10FFFF, 0x200000, 0x7FFFFFFF, 0x5A};

// The starts list has one entry more than there are characters, so character i covers the bytes
// from starts[i] up to starts[i + 1].
struct Encoded {
    Units bytes;
    std::vector<size_t> starts;  // byte offset of each character, then the end
};

// Encodes one character per call to learn each length from the kernel itself. Room 8 is enough for
// the longest form, six bytes.
Encoded encodeUcs4(const Units& chars)
{
    Encoded e;
    for (uint32_t c : chars) {
        e.starts.push_back(e.bytes.size());
        // The offsets in the tests that use this are only as good as FromUCS4, whose exact bytes
        // other tests pin separately.
        Outcome o = run(FromUCS4, {c}, 8);
        EXPECT_EQ(Success, o.rc);
        e.bytes.insert(e.bytes.end(), o.out.begin(), o.out.end());
    }
    e.starts.push_back(e.bytes.size());
    return e;
}
} // namespace

TEST(UCKernels, TruncatedInputAtEveryOffset)
{
    const Encoded e = encodeUcs4(kChars);
    for (size_t len = 0; len <= e.bytes.size(); ++len) {
        SCOPED_TRACE("prefix of " + std::to_string(len) + " bytes");
        size_t whole = 0;
        while (e.starts[whole + 1] <= len)
            ++whole;
        // A cut inside a character must leave srcAt on its lead byte. With 5 bytes, two characters
        // are whole and end at offset 3, so SourceExhausted at 3 with output 41 E9 is expected.
        const bool onBoundary = e.starts[whole] == len;
        Units prefix(e.bytes.begin(), e.bytes.begin() + len);
        Outcome o = run(ToUCS4, prefix, 16);
        EXPECT_EQ(onBoundary ? Success : SourceExhausted, o.rc);
        EXPECT_EQ(e.starts[whole], o.srcAt);
        EXPECT_EQ(hex(Units(kChars.begin(), kChars.begin() + whole)), hex(o.out));
        // Only the result and position are compared here, since UTF-16 turns the last large values
        // into FFFD and ByteLen yields counts. Room 16 is ample: the whole text takes 11 UTF-16
        // units.
        for (Kernel k : {ToUTF16, ToUTF16LE, ByteLen}) {
            Outcome p = run(k, prefix, 16);
            EXPECT_EQ(onBoundary ? Success : SourceExhausted, p.rc) << kernelName(k);
            EXPECT_EQ(e.starts[whole], p.srcAt) << kernelName(k);
        }
    }
}

TEST(UCKernels, StrayContinuationByteAtEveryBoundary)
{
    const Encoded e = encodeUcs4(kChars);
    for (size_t i = 0; i < kChars.size(); ++i) {
        SCOPED_TRACE("stray byte before character " + std::to_string(i));
        // A fresh copy for each position, so that only one stray byte is in the input at a time.
        Units bytes = e.bytes;
        // BF cannot start a character. Placed before character 2, at offset 3, it must stop the
        // kernels there, with 41 E9 converted and ByteLen reporting two characters and three
        // bytes.
        bytes.insert(bytes.begin() + e.starts[i], 0xBF);
        for (Kernel k : {ToUCS4, ToUTF16, ToUTF16BE, ByteLen}) {
            Outcome o = run(k, bytes, 16);
            EXPECT_EQ(SourceCorrupted, o.rc) << kernelName(k);
            EXPECT_EQ(e.starts[i], o.srcAt) << kernelName(k);
            if (k == ToUCS4) {
                EXPECT_EQ(hex(Units(kChars.begin(), kChars.begin() + i)), hex(o.out));
            }
            if (k == ByteLen) {
                EXPECT_EQ(hex({unsigned(i), unsigned(e.starts[i])}), hex(o.out));
            }
        }
    }
}

TEST(UCKernels, FullTargetAtEveryRoom)
{
    // UTF-8 output: every room in bytes; the characters that fit whole are written.
    const Encoded e = encodeUcs4(kChars);
    for (size_t room = 0; room <= e.bytes.size(); ++room) {
        SCOPED_TRACE("room " + std::to_string(room));
        size_t whole = 0;
        // The size test has to come first: once every character fits, starts[whole + 1] would lie
        // past the closing entry. For room 5, the first two characters take 3 bytes and the third
        // needs 3 more, so whole is 2 and two bytes of the target stay untouched.
        while (whole < kChars.size() && e.starts[whole + 1] <= room)
            ++whole;
        Outcome o = run(FromUCS4, kChars, room);
        EXPECT_EQ(whole == kChars.size() ? Success : TargetExhausted, o.rc);
        EXPECT_EQ(whole, o.srcAt);
        EXPECT_EQ(hex(Units(e.bytes.begin(), e.bytes.begin() + e.starts[whole])), hex(o.out));
    }

    // UTF-16 in and out: characters within the Unicode range, one pair among them.
    const Units chars = {0x41, 0xE9, 0x20AC, 0x1F600, 0x5A};
    const Units units = {0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0x5A};
    // The pair fills units 3 and 4, so the last character starts at unit 5; the closing 6 is the
    // total, as in Encoded.
    const std::vector<size_t> unitStarts = {0, 1, 2, 3, 5, 6};
    const Encoded u8 = encodeUcs4(chars);
    for (size_t room = 0; room <= u8.bytes.size(); ++room) {
        size_t whole = 0;
        while (whole < chars.size() && u8.starts[whole + 1] <= room)
            ++whole;
        for (Kernel k : {FromUTF16, FromUTF16BE, FromUTF16LE}) {
            SCOPED_TRACE(std::string(kernelName(k)) + " room " + std::to_string(room));
            Outcome o = run(k, units, room);
            EXPECT_EQ(whole == chars.size() ? Success : TargetExhausted, o.rc);
            // srcAt counts units, not characters, so it steps over both halves of the pair at
            // once.
            EXPECT_EQ(unitStarts[whole], o.srcAt);
            EXPECT_EQ(hex(Units(u8.bytes.begin(), u8.bytes.begin() + u8.starts[whole])), hex(o.out));
        }
    }
    for (size_t room = 0; room <= units.size(); ++room) {
        size_t whole = 0;
        // Room 4 still gives three characters, because the pair would need units 3 and 4; one free
        // unit must not receive half of it.
        while (whole < chars.size() && unitStarts[whole + 1] <= room)
            ++whole;
        for (Kernel k : {ToUTF16, ToUTF16BE, ToUTF16LE}) {
            SCOPED_TRACE(std::string(kernelName(k)) + " room " + std::to_string(room));
            Outcome o = run(k, u8.bytes, room);
            EXPECT_EQ(whole == chars.size() ? Success : TargetExhausted, o.rc);
            EXPECT_EQ(u8.starts[whole], o.srcAt);
            EXPECT_EQ(hex(Units(units.begin(), units.begin() + unitStarts[whole])), hex(o.out));
        }
    }
}

TEST(UCKernels, OriginalUtf8FormsOfFiveAndSixBytes)
{
    // Boundaries of the original 31-bit UTF-8 table.
    const struct {
        uint32_t v;
        Units bytes;
    } rows[] = {
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
        {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
        {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(hex({r.v}));
        EXPECT_EQ(hex(r.bytes), hex(run(FromUCS4, {r.v}, 8).out));
        // Room 1 is deliberate: a long sequence yields a single UCS-4 element and must not need
        // more.
        Outcome back = run(ToUCS4, r.bytes, 1);
        EXPECT_EQ(Success, back.rc);
        EXPECT_EQ(hex({r.v}), hex(back.out));
        // All these values lie above 0x10FFFF, so UTF-16 can only show them as one replacement
        // character.
        EXPECT_EQ(hex({0xFFFD}), hex(run(ToUTF16, r.bytes, 8).out));
    }
}

TEST(UCKernels, EveryUnitAloneAsTheWideStringOutputUsesIt)
{
    // The counter is wider than a unit; a 16-bit one would wrap at 0xFFFF and the loop would not
    // end.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        // Three bytes are the most a single unit takes.
        Outcome o = run(FromUTF16, {u}, 3);
        // A high surrogate at the end of the input waits for a partner, so nothing is consumed or
        // written. A lone low surrogate does not wait and takes the three-byte path below.
        if (u >= 0xD800 && u <= 0xDBFF) {
            ASSERT_EQ(SourceExhausted, o.rc) << u;
            ASSERT_EQ(0u, o.srcAt) << u;
            ASSERT_TRUE(o.out.empty()) << u;
        } else {
            ASSERT_EQ(Success, o.rc) << u;
            ASSERT_EQ(size_t(u < 0x80 ? 1 : u < 0x800 ? 2 : 3), o.out.size()) << u;
        }
    }
}

// --- Round trip of every scalar value, checked against the golden file. ---

namespace {

// 64-bit FNV-1a: xor first, then multiply, with the product wrapping modulo 2^64. Changing the
// order or the constants would break the match with the stored digests.
uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t h = 0xCBF29CE484222325ull)
{
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Zero-padded to 16 lower-case digits, because digests are compared as text with the words of the
// golden file.
std::string digest(const void* p, size_t n)
{
    char b[20];
    std::snprintf(b, sizeof b, "%016llx",
                  (unsigned long long)fnv1a(static_cast<const uint8_t*>(p), n));
    return b;
}

// Returns the rest of each line that begins with kind and a space, in file order. If the file
// cannot be opened it records a failure and returns nothing, so callers must check the number of
// lines before they use them.
std::vector<std::string> goldenLines(const std::string& kind)
{
    std::ifstream f(MERVAK_SOURCE_DIR "/tests/kub/impl/data/utf_golden.txt");
    EXPECT_TRUE(f.good()) << "golden file missing";
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, kind.size() + 1, kind + " ") == 0)
            lines.push_back(line.substr(kind.size() + 1));
    return lines;
}

// Takes two digits per byte, so "C3A9" gives C3 and A9. A single digit left at the end is ignored.
std::vector<uint8_t> unhex(const std::string& s)
{
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return v;
}

// Copies the bytes in their stored order, so the digest sees exactly what the kernel wrote.
std::vector<uint8_t> pairsBytes(const std::vector<usc2_bytes>& v)
{
    std::vector<uint8_t> b;
    for (const usc2_bytes& p : v) {
        b.push_back(p.c_[0]);
        b.push_back(p.c_[1]);
    }
    return b;
}

// Shifts out the low byte first instead of copying memory, which keeps the digest the same on any
// host: 0x1F600 becomes 00 F6 01 00.
std::vector<uint8_t> ucs4LE(const std::vector<ucs4>& v)
{
    std::vector<uint8_t> b;
    for (ucs4 c : v)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(c >> (8 * i)));
    return b;
}

// Converts the characters every way the kernels allow and compares each form
// with the four digests (UTF-8, UTF-16BE, UTF-16LE, UTF-32LE) of the golden line.
void roundTrip(const std::vector<ucs4>& chars, const std::vector<ucs2>& units, const std::string& expectedDigests)
{
    // The words must come in the order UTF-8, UTF-16BE, UTF-16LE, UTF-32LE; a missing word stays
    // empty and matches no digest.
    std::istringstream in(expectedDigests);
    std::string d8, d16be, d16le, d32;
    in >> d8 >> d16be >> d16le >> d32;

    std::vector<usc2_bytes> be, le;
    for (ucs2 u : units) {
        be.push_back(pairOf(u, false));
        le.push_back(pairOf(u, true));
    }
    // Checks the input before any kernel runs, so that a wrong list of characters is not mistaken
    // for a conversion error. The ASSERTs leave only this function, and the caller goes on.
    ASSERT_EQ(d16be, digest(pairsBytes(be).data(), 2 * be.size())) << "test input is wrong";
    ASSERT_EQ(d32, digest(ucs4LE(chars).data(), 4 * chars.size())) << "test input is wrong";

    // Four bytes per character suffice because the callers pass nothing above 0x10FFFF.
    std::vector<utf8> u8(4 * chars.size());
    utf8* at;
    const ucs4* s4;
    ASSERT_EQ(Success, convertFromUCS4(chars.data(), chars.data() + chars.size(), s4, u8.data(),
                                       u8.data() + u8.size(), at));
    // Has to precede the conversions below, which take the true length of the UTF-8 text from
    // u8.size().
    u8.resize(at - u8.data());
    EXPECT_EQ(d8, digest(u8.data(), u8.size())) << "UCS-4 to UTF-8";

    // Exactly as long as the expected text, so Success also shows that the kernel asks for no
    // spare room.
    std::vector<utf8> other(u8.size());
    const ucs2* s2;
    ASSERT_EQ(Success, convertFromUTF16(units.data(), units.data() + units.size(), s2, other.data(),
                                        other.data() + other.size(), at));
    EXPECT_EQ(u8.size(), size_t(at - other.data()));
    EXPECT_TRUE(other == u8) << "native UTF-16 to UTF-8";
    for (bool swapped : {false, true}) {
        const std::vector<usc2_bytes>& src = swapped ? le : be;
        const usc2_bytes* sp;
        // Clears the previous result; otherwise a kernel that wrote nothing could pass the
        // comparison with old bytes.
        std::fill(other.begin(), other.end(), 0);
        ASSERT_EQ(Success, kernelConvertFromUTF16(src.data(), src.data() + src.size(), sp, swapped,
                                                  other.data(), other.data() + other.size(), at));
        EXPECT_EQ(u8.size(), size_t(at - other.data()));
        EXPECT_TRUE(other == u8) << "byte pairs to UTF-8, swapped " << swapped;
    }

    const utf8* s8;
    std::vector<ucs4> back4(chars.size());
    ucs4* at4;
    ASSERT_EQ(Success, convertToUCS4(u8.data(), u8.data() + u8.size(), s8, back4.data(),
                                     back4.data() + back4.size(), at4));
    EXPECT_TRUE(back4 == chars) << "UTF-8 to UCS-4";

    // Sized by the units rather than the characters, since those above 0xFFFF take two.
    std::vector<ucs2> back2(units.size());
    ucs2* at2;
    ASSERT_EQ(Success, convertToUTF16(u8.data(), u8.data() + u8.size(), s8, back2.data(),
                                      back2.data() + back2.size(), at2));
    EXPECT_TRUE(back2 == units) << "UTF-8 to native UTF-16";

    for (bool swapped : {false, true}) {
        std::vector<usc2_bytes> pairs(units.size());
        usc2_bytes* ap;
        ASSERT_EQ(Success, kernelConvertToUTF16(u8.data(), u8.data() + u8.size(), s8, pairs.data(),
                                                pairs.data() + pairs.size(), ap, swapped));
        // The digest is taken over raw bytes, so the two passes must match different golden words;
        // a kernel that ignored swapped would fail one of them.
        EXPECT_EQ(swapped ? d16le : d16be, digest(pairsBytes(pairs).data(), 2 * pairs.size()))
            << "UTF-8 to byte pairs, swapped " << swapped;
    }
}

// Computes the expected units without the kernels. 0x10FFFF leaves 0xFFFFF after the subtraction,
// which splits into 0x3FF and 0x3FF and gives DBFF DFFF. Surrogate values pass through as single
// units, which the lone surrogate test needs; c must not exceed 0x10FFFF.
void appendUtf16(std::vector<ucs2>& units, ucs4 c)
{
    if (c < 0x10000) {
        units.push_back(ucs2(c));
    } else {
        units.push_back(ucs2(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(ucs2(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
}

} // namespace

TEST(UCKernels, EveryScalarValueRoundTripsAsPythonEncodesIt)
{
    const auto blocks = goldenLines("block");
    // 0x110 blocks of 0x1000 code points make up the range 0 to 0x10FFFF. The check also catches a
    // missing or shortened golden file.
    ASSERT_EQ(0x110u, blocks.size());
    for (const std::string& line : blocks) {
        std::istringstream in(line);
        std::string start, rest;
        size_t count;
        in >> start >> count;
        // Leaves the four digests as one string for roundTrip; the start of the block is
        // hexadecimal, its count decimal.
        std::getline(in >> std::ws, rest);
        SCOPED_TRACE("block " + start + " (tools/gen_utf_golden.py --dump " + start + ")");
        const ucs4 first = std::stoul(start, nullptr, 16);
        std::vector<ucs4> chars;
        std::vector<ucs2> units;
        for (ucs4 c = first; c < first + 0x1000 && c <= 0x10FFFF; ++c) {
            // Surrogates are not scalar values, so the block at D000 keeps only 0x800 characters;
            // the count from the file confirms it below.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            chars.push_back(c);
            appendUtf16(units, c);
        }
        ASSERT_EQ(count, chars.size());
        roundTrip(chars, units, rest);
    }
}

TEST(UCKernels, LoneSurrogatesRoundTripAsWithSurrogatepass)
{
    const auto lone = goldenLines("lone");
    ASSERT_EQ(1u, lone.size());
    std::vector<ucs4> chars;
    std::vector<ucs2> units;
    for (ucs4 c = 0xD800; c <= 0xDFFF; ++c) {
        chars.push_back(c);
        // The 'A' after each surrogate keeps neighbours apart. Without it DBFF and DC00 would join
        // into the pair for U+10FC00, and with it no high surrogate ends the input and waits for a
        // partner.
        chars.push_back('A');
        units.push_back(ucs2(c));
        units.push_back('A');
    }
    roundTrip(chars, units, lone[0]);
}

TEST(UCKernels, SingleCharactersAsPythonEncodesThem)
{
    const auto rows = goldenLines("char");
    ASSERT_FALSE(rows.empty());
    for (const std::string& line : rows) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string cp, u8, u16;
        in >> cp >> u8 >> u16;
        const ucs4 c = std::stoul(cp, nullptr, 16);
        // The UTF-16 column is read high byte first, as the loop below joins the bytes: D8 3D
        // gives the unit D83D.
        const std::vector<uint8_t> b8 = unhex(u8), b16 = unhex(u16);
        Units units;
        for (size_t i = 0; i < b16.size(); i += 2)
            units.push_back(uint32_t(b16[i]) << 8 | b16[i + 1]);
        Units bytes(b8.begin(), b8.end());
        EXPECT_EQ(hex(bytes), hex(run(FromUCS4, {c}, 8).out));
        EXPECT_EQ(hex(units), hex(run(ToUTF16, bytes, 8).out));
        EXPECT_EQ(hex({c}), hex(run(ToUCS4, bytes, 8).out));
        // A high surrogate alone would return SourceExhausted with no output, so only the
        // directions above apply to it; a low one is converted and stays in the check.
        if (!(c >= 0xD800 && c <= 0xDBFF)) {
            EXPECT_EQ(hex(bytes), hex(run(FromUTF16BE, units, 8).out));
        }
    }
}

TEST(UCKernels, EveryLatin1ByteRoundTrips)
{
    const auto rows = goldenLines("latin1");
    ASSERT_EQ(1u, rows.size());
    const std::vector<uint8_t> expected = unhex(rows[0]);
    Units bytes;
    for (uint32_t b = 0; b < 256; ++b)
        bytes.push_back(b);
    // The upper 128 values take two bytes each, so the output is 128 + 256 = 384 bytes and fits in
    // 512.
    Outcome o = run(FromASCII, bytes, 512);
    ASSERT_EQ(Success, o.rc);
    EXPECT_EQ(hex(Units(expected.begin(), expected.end())), hex(o.out));
    // No replacement character is given, so a sequence outside the single-byte range would end in
    // SourceCorrupted instead of passing as '?'.
    Outcome back = run(ToASCII, o.out, 256);
    ASSERT_EQ(Success, back.rc);
    EXPECT_EQ(hex(bytes), hex(back.out));
}

TEST(UCTables, LeadBytesAndMarks)
{
    using namespace kub::UC::impl;
    for (unsigned b = 0; b < 256; ++b) {
        // Sequence length from the count of leading one bits of the lead byte.
        unsigned ones = 0;
        while (ones < 8 && (b << ones & 0x80))
            ++ones;
        // E2 has three leading ones and length 3. One leading one marks a continuation byte, which
        // gets 0 because it cannot start a character. FE and FF have seven and eight but are held
        // to 6, the longest form.
        const unsigned expected = ones == 0 ? 1 : ones == 1 ? 0 : ones > 6 ? 6 : ones;
        EXPECT_EQ(expected, UTF8_element_size[b]) << b;
    }
    for (unsigned n = 2; n <= 6; ++n) {
        // An offset is what the marker bits alone add up to when the bytes are joined six bits
        // apart, so subtracting it leaves the payload. For two bytes that is (0xC0 << 6) + 0x80 =
        // 0x3080.
        uint32_t sum = 0;
        for (unsigned i = 0; i < n; ++i)
            sum += uint32_t(i == 0 ? UTF8_leading_byte_mark[n] : 0x80) << 6 * (n - 1 - i);
        EXPECT_EQ(sum, UTF8_offsets[n]) << n;
    }
    // For six bytes the lead mark FC is shifted by 30 and drops out of 32 bits entirely, so only
    // the five continuation marks remain in the sum.
    EXPECT_EQ(0x82082080u, UTF8_offsets[6]);
}

TEST(UCTables, AsciiOrder)
{
    using namespace kub::UC::impl;
    for (unsigned c = 0; c < 128; ++c) {
        // The first table interleaves the cases: A, a, B, b take 0x41 to 0x44 and so on up to z at
        // 0x74. The six characters from 0x5B to 0x60 move behind them to 0x75 to 0x7A, so no two
        // characters share a place. The second table only folds small letters to capitals and
        // leaves the rest as it is.
        unsigned order = c, folded = c;
        if (c >= 'A' && c <= 'Z')
            order = 0x41 + 2 * (c - 'A');
        else if (c >= 'a' && c <= 'z')
            order = 0x42 + 2 * (c - 'a'), folded = c - 0x20;
        else if (c >= 0x5B && c <= 0x60)
            order = 0x75 + (c - 0x5B);
        EXPECT_EQ(order, trx_str4tbl[c]) << c;
        EXPECT_EQ(folded, trx_str4casetbl[c]) << c;
    }
}
