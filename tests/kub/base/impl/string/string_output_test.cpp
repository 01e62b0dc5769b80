// Strings, wide strings and sums written onto a narrow stream: the bytes,
// what happens to a pending field width, and the stream state.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kub/sstream"
#include "kub/string"
#include "support/counting_allocator.h"
#include "string_test_util.h"

using namespace string_test;
using test_support::CountingAllocator;

namespace {

using kub::impl::IosFmtflags;
using kub::impl::IosIostate;

// Runs a table of insertions, each on a fresh string stream, and compares three results per row:
// the bytes, the width left over and the stream state. The last two tell the output paths apart: a
// width still pending shows that the text bypassed formatting, and an added failbit shows that a
// sentry ran. This helper copies the stream's text by pointer and length, so that an embedded NUL
// takes part in the comparison. The row functions hold references to the strings above the table,
// which therefore must outlive the loop.
std::string textOf(const kub::ostringstream& os)
{
    const kub::string s = os.str();
    return std::string(s.data(), s.size());
}

TEST(StringOutput, BytesWidthAndState)
{
    CountingAllocator a;
    const kub::string abc("abc", a);
    // The explicit length of 3 carries the NUL inside the text; without it the literal would end
    // after the first character.
    const kub::string nul("a\0b", 3, a);
    const kub::string empty(a);
    const kub::wstring wempty(a);
    const kub::wstring latin(L"A\u00E9\u20AC", a);
    // Surrogates are given as numbers because a universal character name in a literal may not
    // denote one.
    const wchar_t high[] = {0xD800, 0};
    const kub::wstring lone_high(high, a);
    const wchar_t low[] = {0xDC00, 0};
    const kub::wstring lone_low(low, a);
    // D83D DE00 is the UTF-16 pair for U+1F600, which the next string holds as one unit. The two
    // expectations differ: the pair is not joined, its high half is escaped and its low half
    // becomes three bytes.
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    const kub::wstring surrogates(pair, a);
    const kub::wstring smiley(L"x\U0001F600y", a);
    // The escape shows only the low 16 bits as two hex bytes, so 0x110041 is expected as 00 41.
    const wchar_t beyond[] = {0x110041, 0};
    const kub::wstring too_big(beyond, a);
    const IosFmtflags left = kub::impl::_S_left;
    const IosIostate good = kub::impl::_S_goodbit, eof = kub::impl::_S_eofbit, fail = kub::impl::_S_failbit;

    // With width 3 the padding is counted against the first at sign alone: 3 - 1 = 2 blanks, after
    // which the width is 0.
    const struct {
        const char* what;
        std::function<void(kub::ostream&)> write;
        int width;
        IosFmtflags adjust;
        IosIostate before;
        std::string bytes;
        int width_after;
        IosIostate after;
    } rows[] = {
        {"narrow: unformatted, the width stays", [&](kub::ostream& os) { os << abc; }, 10, {}, good, "abc", 10,
         good},
        {"narrow: embedded NUL written", [&](kub::ostream& os) { os << nul; }, 0, {}, good, std::string("a\0b", 3), 0,
         good},
        {"narrow: empty on a failed stream runs the sentry", [&](kub::ostream& os) { os << empty; }, 0, {}, eof, "",
         0, eof | fail},
        {"narrow: not written on a failed stream", [&](kub::ostream& os) { os << abc; }, 0, {}, eof, "", 0,
         eof | fail},
        {"wide: empty does not touch a failed stream", [&](kub::ostream& os) { os << wempty; }, 4, {}, eof, "", 4,
         eof},
        {"wide: one, two and three bytes", [&](kub::ostream& os) { os << latin; }, 0, {}, good,
         "A\xC3\xA9\xE2\x82\xAC", 0, good},
        {"wide: converted bytes ignore the width", [&](kub::ostream& os) { os << latin; }, 9, {}, good,
         "A\xC3\xA9\xE2\x82\xAC", 9, good},
        {"wide: lone high surrogate", [&](kub::ostream& os) { os << lone_high; }, 0, {}, good, "@D8 00@", 0, good},
        {"wide: the width pads the first at sign", [&](kub::ostream& os) { os << lone_high; }, 3, {}, good,
         "  @D8 00@", 0, good},
        {"wide: left adjusted padding follows it", [&](kub::ostream& os) { os << lone_high; }, 3, left, good,
         "@  D8 00@", 0, good},
        {"wide: lone low surrogate", [&](kub::ostream& os) { os << lone_low; }, 0, {}, good, "\xED\xB0\x80", 0,
         good},
        {"wide: a pair stored as two units", [&](kub::ostream& os) { os << surrogates; }, 0, {}, good,
         "@D8 3D@\xED\xB8\x80", 0, good},
        {"wide: above U+FFFF in one unit", [&](kub::ostream& os) { os << smiley; }, 0, {}, good,
         "x\xF0\x9F\x98\x80y", 0, good},
        {"wide: beyond U+10FFFF", [&](kub::ostream& os) { os << too_big; }, 0, {}, good, "@00 41@", 0, good},
        {"narrow sum", [&](kub::ostream& os) { os << abc + "-" + abc; }, 7, {}, good, "abc-abc", 7, good},
        {"narrow sum beyond the inline buffer",
         [&](kub::ostream& os) { os << abc + letters<char>(60).c_str() + 'z'; }, 0, {}, good,
         "abc" + letters<char>(60) + "z", 0, good},
        {"wide sum as UTF-8", [&](kub::ostream& os) { os << latin + L'\U0001F600' + lone_high; }, 0, {}, good,
         "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80@D8 00@", 0, good},
        {"wide sum beyond the inline buffer",
         [&](kub::ostream& os) { os << latin + letters<wchar_t>(20).c_str(); }, 0, {}, good,
         "A\xC3\xA9\xE2\x82\xAC" + letters<char>(20), 0, good},
    };
    for (const auto& r : rows) {
        kub::ostringstream os(a);
        os.fill(' ');
        // The mask clears the old adjustment first, so an empty value leaves no bit set and the
        // padding goes in front.
        os.setf(r.adjust, kub::impl::_S_adjustfield);
        os.setstate(r.before);
        os.width(r.width);
        r.write(os);
        EXPECT_EQ(r.bytes, textOf(os)) << r.what;
        EXPECT_EQ(r.width_after, os.width()) << r.what;
        EXPECT_EQ(r.after, os.rdstate()) << r.what;
    }
}

}  // namespace
