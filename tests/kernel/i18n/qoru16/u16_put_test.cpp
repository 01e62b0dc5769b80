/*
 * Checks the functions that write UTF-16 units to a stdio stream as UTF-8, where each unit is
 * encoded alone and surrogates are not joined. Good output goes to a MemoryStream and is compared
 * byte by byte. Failures come from a FailingStream that accepts a set number of bytes, so return
 * values and byte counts can be checked at each cut point. Functions that write to stdout are
 * caught by swapping the stdout pointer for the length of a scope. The last test runs two threads
 * on one stream to check that whole calls stay together.
 */
#include "kernel/i18n/qoru16/u16_put.h"

#include "u16_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points stdout at another stream for the scope's lifetime.
class StdoutTo {
public:
    // Keep the scope down to the call under test: whatever else prints to stdout meanwhile lands
    // in the other stream too. The stream must outlive this object.
    explicit StdoutTo(FILE* f) : saved_(stdout) { stdout = f; }
    ~StdoutTo() { stdout = saved_; }

private:
    FILE* saved_;
};

// Covers all 65536 units, lone surrogates included. With three bytes per surrogate the size is 128
// * 1 + 1920 * 2 + 63488 * 3 = 194432 bytes.
TEST(Utf8Output, EveryUnitEqualsPythonsSurrogatepassEncoding)
{
    std::ifstream in(MERVAK_SOURCE_DIR "/tests/kernel/i18n/qoru16/utf8_units.golden", std::ios::binary);
    ASSERT_TRUE(in) << "golden file missing";
    std::string header;
    // The first line of the golden file is a header and is not part of the expected bytes.
    std::getline(in, header);
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    Units all(0x10000);
    for (std::size_t u = 0; u < all.size(); ++u)
        all[u] = static_cast<QOR_UTF16>(u);
    MemoryStream out;
    std::size_t bytes = 0;
    EXPECT_EQ(all.size(), fwriteU16_impl(all.data(), 1, all.size(), out.file(), &bytes));
    const std::string ours = out.bytes();
    EXPECT_EQ(golden.size(), bytes);
    // This must stop the test on a mismatch, because std::mismatch below walks ours for the length
    // of golden.
    ASSERT_EQ(golden.size(), ours.size());
    const auto diff = std::mismatch(golden.begin(), golden.end(), ours.begin());
    EXPECT_TRUE(diff.first == golden.end()) << "first difference at byte " << (diff.first - golden.begin());

    MemoryStream one;  // the single-unit writer encodes the same way
    // The return value is the unit itself, so 0xFFFF comes back as 65535 and stays distinct from
    // EOF, which is negative.
    for (std::size_t u = 0; u < all.size(); ++u)
        ASSERT_EQ(static_cast<int>(u), putc_unlockedU16(static_cast<int>(u), one.file()));
    EXPECT_TRUE(one.bytes() == golden);
}

TEST(Utf8Output, NamedCases)
{
    struct Row { const char16_t* in; const char* bytes; } rows[] = {
        {u"A\u00E9\u20AC", "\x41\xC3\xA9\xE2\x82\xAC"},
        {u"\xD800", "\xED\xA0\x80"},
        {u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},  // a pair is two three-byte units
        {u"\u07FF\u0800\u007F\u0080", "\xDF\xBF\xE0\xA0\x80\x7F\xC2\x80"},
        {u"", ""},
    };
    for (const Row& r : rows) {
        MemoryStream out;
        EXPECT_EQ(static_cast<int>(std::strlen(r.bytes)), fputsU16(units(r.in).data(), out.file()));
        EXPECT_EQ(r.bytes, out.bytes());

        MemoryStream stdoutStream;
        {
            StdoutTo redirect(stdoutStream.file());
            // The result counts bytes, not units, plus one for the newline: the first row gives 1
            // + 2 + 3 + 1 = 7, and the empty string gives 1.
            EXPECT_EQ(static_cast<int>(std::strlen(r.bytes)) + 1, putsU16(units(r.in).data()));
        }
        EXPECT_EQ(std::string(r.bytes) + "\n", stdoutStream.bytes());
    }
    MemoryStream out;
    // The argument comes back whole, while only 0x120AC & 0xFFFF = 0x20AC is encoded.
    EXPECT_EQ(0x120AC, fputcU16(0x120AC, out.file()));  // the low 16 bits are the unit
    EXPECT_EQ("\xE2\x82\xAC", out.bytes());
}

TEST(Utf8Output, FailingStreamGivesStatedCounts)
{
    // Units of 1, 2, 3 and 1 bytes.
    const Units text = {0x41, 0xE9, 0x20AC, 0x42};
    // A marker value that no row expects, so a count that was never stored can be told from a
    // stored one.
    const std::size_t untouched = 777;
    // The result counts whole items and bytes counts what the stream took. With limit 6 and s = 2,
    // the units of 1, 2 and 3 bytes fit, but the second item lacks its last unit, so the result is
    // 1 with 6 bytes.
    struct Row { std::size_t limit; std::size_t s; std::size_t nn; std::size_t result; std::size_t bytes; } rows[] = {
        {0, 1, 3, 0, 0},
        {1, 1, 3, 1, 1},
        {2, 1, 3, 1, 2},   // the partial unit's byte is counted
        {3, 1, 3, 2, 3},
        {5, 1, 3, 2, 5},
        {6, 1, 3, 3, 6},   // no failure
        {3, 2, 2, 1, 3},   // results count whole items of s units
        {6, 2, 2, 1, 6},
        {7, 2, 2, 2, 7},
        {0, 0, 3, 0, 0},
        {0, 2, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // Compares units written in whole items with units asked for. Rows with s or nn of 0 ask
        // for nothing, so they succeed even at limit 0.
        const bool fails = r.result * r.s < r.s * r.nn;
        {
            FailingStream f(r.limit);
            std::size_t bytes = untouched;
            // With a last argument of 0, a failure still reports the whole items and the bytes
            // written so far.
            EXPECT_EQ(r.result, fwrite_unlockedU16(text.data(), r.s, r.nn, f.file(), &bytes, 0)) << r.limit;
            EXPECT_EQ(r.bytes, bytes) << r.limit;
            EXPECT_EQ(r.bytes, f.bytes().size());
        }
        {
            FailingStream f(r.limit);
            std::size_t bytes = untouched;
            // With a last argument of 1, a failure gives SIZE_MAX and leaves the caller's count
            // alone; success is reported as before.
            EXPECT_EQ(fails ? SIZE_MAX : r.result,
                      fwrite_unlockedU16(text.data(), r.s, r.nn, f.file(), &bytes, 1)) << r.limit;
            EXPECT_EQ(fails ? untouched : r.bytes, bytes) << r.limit;
        }
        using Locked = std::size_t (*)(const QOR_UTF16*, std::size_t, std::size_t, FILE*, std::size_t*);
        // These three share one signature and must give the same partial results as the unlocked
        // call with flag 0.
        for (Locked fn : {&fwriteU16_impl, &u16_fwriteU16, &u16_fwriteU}) {
            FailingStream f(r.limit);
            std::size_t bytes = untouched;
            EXPECT_EQ(r.result, fn(text.data(), r.s, r.nn, f.file(), &bytes)) << r.limit;
            EXPECT_EQ(r.bytes, bytes) << r.limit;
        }
        FailingStream f(r.limit);
        EXPECT_EQ(r.result, fwriteU16(text.data(), r.s, r.nn, f.file())) << r.limit;
    }
    // The temporary stream lives until the end of the full expression, so its FILE stays open
    // during the call.
    fwrite_unlockedU16(text.data(), 1, 1, FailingStream(0).file(), nullptr, 0);  // no count wanted

    const Units str = units(u"A\u00E9\u20AC");
    // The string takes 1 + 2 + 3 = 6 bytes, so limit 6 is the first that lets fputsU16 succeed,
    // while putsU16 needs 7.
    for (std::size_t limit = 0; limit <= 6; ++limit) {
        FailingStream f(limit);
        EXPECT_EQ(limit < 6 ? -1 : 6, fputsU16(str.data(), f.file())) << limit;
        FailingStream g(limit);
        {
            StdoutTo redirect(g.file());
            EXPECT_EQ(-1, putsU16(str.data())) << limit;  // the newline never fits
        }
    }
    FailingStream seven(7);
    {
        StdoutTo redirect(seven.file());
        EXPECT_EQ(7, putsU16(str.data()));
    }
    for (std::size_t limit : {0u, 1u, 2u}) {
        FailingStream f(limit);
        EXPECT_EQ(EOF, putc_unlockedU16(0x20AC, f.file())) << limit;
        EXPECT_EQ(limit, f.bytes().size());  // bytes already written stay written
    }
}

TEST(Utf8Output, ResultsEqualThoseOfWritingByteByByte)
{
    // Units of 1, 1, 2, 1 (newline), 3, 1 x 6, 1, 2, 1 bytes; the reference
    // writes each unit's bytes with putc and stops at the first failure.
    const Units text = units(u"ab\u00E9\n\u20ACcdefgh\n\u07FFk");
    const std::vector<std::string> unitBytes = {"a", "b", "\xC3\xA9", "\n", "\xE2\x82\xAC", "c", "d", "e",
                                                "f", "g", "h", "\n", "\xDF\xBF", "k"};
    // Guards the hand-written table: one entry for each of the 14 units, the terminator left out.
    ASSERT_EQ(unitBytes.size(), text.size() - 1);
    std::size_t total = 0;
    for (const std::string& u : unitBytes)
        total += u.size();
    for (int mode : {_IONBF, _IOLBF, _IOFBF}) {
        for (std::size_t size : {2u, 5u, 64u}) {
            // The text is 18 bytes, so the limits run from nothing accepted, through an exact fit,
            // to one byte spare. A buffer can hide the failure: fully buffered with size 64, all
            // 18 bytes are accepted even at limit 0 and only the flush fails.
            for (std::size_t limit = 0; limit <= total + 1; ++limit) {
                FailingStream ref(limit, mode, size);
                std::size_t refUnits = 0, refBytes = 0;
                bool failed = false;
                for (const std::string& u : unitBytes) {
                    for (char c : u) {
                        if (putc_unlocked(static_cast<unsigned char>(c), ref.file()) == EOF) {
                            failed = true;
                            break;
                        }
                        ++refBytes;
                    }
                    // Leaving before the increment keeps a cut unit out of refUnits, though its
                    // accepted bytes are already in refBytes.
                    if (failed)
                        break;
                    ++refUnits;
                }
                const std::string where = "mode " + std::to_string(mode) + " size " + std::to_string(size) +
                                          " limit " + std::to_string(limit);

                FailingStream puts(limit, mode, size);
                EXPECT_EQ(failed ? -1 : static_cast<int>(refBytes), fputsU16(text.data(), puts.file())) << where;
                FailingStream fw(limit, mode, size);
                std::size_t bytes = 0;
                EXPECT_EQ(refUnits, fwrite_unlockedU16(text.data(), 1, text.size() - 1, fw.file(), &bytes, 0))
                    << where;
                EXPECT_EQ(refBytes, bytes) << where;
                // bytes() flushes first, so the comparison also covers what was still buffered
                // when writing ended.
                const std::string refTaken = ref.bytes();
                EXPECT_EQ(refTaken, puts.bytes()) << where;
                EXPECT_EQ(refTaken, fw.bytes()) << where;
            }
        }
    }
}

TEST(Utf8Output, LockedWritersDoNotInterleave)
{
    MemoryStream out;
    const Units a(200, u'a'), b(200, 0x20AC);
    Units az = a, bz = b;
    az.push_back(0);
    bz.push_back(0);
    // One thread uses fputsU16 and the other fwriteU16, so the two must exclude each other on the
    // same stream. The fwriteU16 length leaves out the terminator, which fputsU16 needs.
    auto writer = [&](const Units& s, int useFputs) {
        for (int i = 0; i < 200; ++i) {
            if (useFputs)
                fputsU16(s.data(), out.file());
            else
                fwriteU16(s.data(), 1, s.size() - 1, out.file());
        }
    };
    std::thread t1(writer, std::cref(az), 1), t2(writer, std::cref(bz), 0);
    // Both threads must end before the stream is read and before the buffers passed by reference
    // go away.
    t1.join();
    t2.join();
    const std::string all = out.bytes();
    const std::string blockA(200, 'a');
    std::string blockB;
    for (int i = 0; i < 200; ++i)
        blockB += "\xE2\x82\xAC";
    // A call writes 200 bytes for a or 600 for b, so 200 calls of each give 160000 bytes.
    ASSERT_EQ(200 * (blockA.size() + blockB.size()), all.size());
    // Blocks may come in any order, but each must be unbroken. They cannot be confused, as one
    // starts with 'a' and the other with 0xE2.
    for (std::size_t at = 0; at < all.size();) {
        if (all.compare(at, blockA.size(), blockA) == 0) {
            at += blockA.size();
        } else {
            ASSERT_EQ(0, all.compare(at, blockB.size(), blockB)) << "interleaved at " << at;
            at += blockB.size();
        }
    }
}

} // namespace
