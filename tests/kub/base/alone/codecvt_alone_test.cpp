// kub/base/codecvt on its own: the by-name facets of "C" convert as the
// classic facets do.
#include "kub/base/codecvt"

#include <gtest/gtest.h>

#include <string>

#include "kub/base/alone/alone_util.h"

namespace {

// Converts texts through the by-name codecvt facets of "C" and checks the outcome against a table
// and the classic facet's properties. Each row is written out from wide characters to bytes, and
// the expected bytes are then read back in, so one row covers both directions.
typedef kub::codecvt<wchar_t, char, __mbstate_t> WideCvt;

// consumed counts the wide characters taken before out stopped; on an error it is the index of the
// character that has no byte.
struct OutRow {
    std::wstring from;
    kub::codecvt_base::result result;
    std::string to;
    size_t consumed;
};

TEST(CodecvtAlone, BynameOfCConvertsAsClassic)
{
    EXPECT_TRUE((alone::Make<kub::codecvt_byname<char, char, __mbstate_t> >("C")->always_noconv()));

    const auto byname = alone::Make<kub::codecvt_byname<wchar_t, char, __mbstate_t> >("C");
    const WideCvt& classic = kub::use_facet<WideCvt>(kub::locale::classic());
    EXPECT_FALSE(byname->always_noconv());
    EXPECT_EQ(classic.encoding(), byname->encoding());
    EXPECT_EQ(classic.max_length(), byname->max_length());

    // Codes up to 0xFF become one byte of the same value. 0x100 does not fit, so L"ab\x100z" stops
    // at index 2 with "ab" written.
    const OutRow rows[] = {
        {L"abc", kub::codecvt_base::ok, "abc", 3},
        {L"a\xE9z", kub::codecvt_base::ok, "a\xE9z", 3},
        {std::wstring(L"ab\x100z"), kub::codecvt_base::error, "ab", 2},
    };
    for (const OutRow& r : rows) {
        __mbstate_t st = __mbstate_t();
        const wchar_t* from_next = nullptr;
        char to[8];
        char* to_next = nullptr;
        EXPECT_EQ(r.result, byname->out(st, r.from.data(), r.from.data() + r.from.size(), from_next, to, to + 8,
                                        to_next));
        EXPECT_EQ(r.to, std::string(to, to_next));
        EXPECT_EQ(r.consumed, size_t(from_next - r.from.data()));

        // The way back zero-extends each byte.
        st = __mbstate_t();
        const char* in_next = nullptr;
        wchar_t back[8];
        wchar_t* back_next = nullptr;
        EXPECT_EQ(kub::codecvt_base::ok,
                  byname->in(st, r.to.data(), r.to.data() + r.to.size(), in_next, back, back + 8, back_next));
        // Just the consumed part can come back: L"ab" for the error row.
        EXPECT_EQ(r.from.substr(0, r.consumed), std::wstring(back, back_next));
    }
}

}  // namespace
