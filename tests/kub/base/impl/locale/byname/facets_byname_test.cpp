// The by-name facets against the C library's own answers for the same named
// locales: classes and case through isalpha_l ... towlower_l, collation
// through strcoll_l and strxfrm_l, punctuation through localeconv, money
// output through strfmon_l; and their life cycle in the category catalog.
#include <langinfo.h>
#include <locale.h>
#include <monetary.h>
#include <wctype.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "support/owned_facet.h"
#include "kub/base/codecvt"
#include "kub/base/collate"
#include "kub/base/ctype"
#include "kub/base/impl/locale/c_locale.h"
#include "kub/base/impl/locale/fixtures/fixture_locales.h"
#include "kub/base/impl/locale/locale_catalog.h"
#include "kub/base/impl/locale/locale_test_util.h"
#include "kub/base/impl/locale/platform/platform_locales.h"
#include "kub/base/money_put"
#include "kub/base/moneypunct"
#include "kub/base/numpunct"

namespace kub {

// The adopting constructors, reserved to the named-locale builders.
struct byname_test_access {
    // Hands an already acquired category object to the one-argument constructor of a facet. The
    // object carries one counted use, which passes to the facet: the adopting test finds the
    // catalogs empty once the facets are gone, though it gives nothing back itself.
    template <class F, class Category>
    static F* adopt(Category* cat)
    {
        return new F(cat);
    }
    // The collate facets need a second function because their adopting constructor also takes the
    // allocator used for sort keys.
    template <class CharT>
    static collate_byname<CharT>* adoptCollate(KubLocale_collate* cat, allocator& ma)
    {
        return new collate_byname<CharT>(cat, ma);
    }
};

}  // namespace kub

using namespace fixture_locales;
using kub::ctype_base;
using kub::money_base;

namespace {

using test_support::Make;
using test_support::Owned;

// Strings that tests fill from a facet mostly draw on this allocator, so that a counting allocator
// given to a facet sees the facet's own requests and not those of the result string.
kub::allocator& Malloc() { return kub_extern::getKubMallocAllocator(); }

// An empty catalog shows as a null map pointer, not as a map without entries, so the pointers are
// what is compared. The catalogs are shared by the whole process: a facet still alive anywhere
// makes this false. Tests therefore call it after the scope that owns their facets has closed.
bool NoCategoryHeld()
{
    using namespace kub::impl;
    return ctypeHash()->first == nullptr && numericHash()->first == nullptr && collateHash()->first == nullptr &&
           monetaryHash()->first == nullptr && codecvtHash()->first == nullptr;
}

// Holders of `name` in a catalog, 0 when it has no entry.
unsigned Holders(kub::impl::CodeHashType* code_map, const char* name)
{
    // The map does not exist while nothing is held, so this check must come before the lookup.
    if (code_map->first == nullptr)
        return 0;
    const kub::basic_string<char> key(name, Malloc());
    const kub::impl::Category_Map::iterator it = code_map->first->find(key);
    // The mapped value is a pair whose second half is the use count. An absent name counts as 0,
    // the same answer as for an empty catalog.
    return it == code_map->first->end() ? 0 : it->second.second;
}

// Converts to the standard string so that results can be compared with the platform's and printed
// on failure. The size is passed along, so a NUL inside the text does not cut it short.
template <class CharT>
std::basic_string<CharT> Std(const kub::basic_string<CharT>& s)
{
    return std::basic_string<CharT>(s.c_str(), s.size());
}

// ---- ctype

struct NarrowClass {
    // Ties one mask of the facet to the platform predicate that must agree with it. The predicates
    // return any nonzero value for true, which is why callers compare the result with 0 before
    // setting it against a bool.
    ctype_base::mask m;
    int (*test)(int, locale_t);
};

// The facet's combined masks are judged as unions of the basic classes, so the expected value is
// built from the same unions instead of from isalnum_l or isgraph_l.
int IsAlnum(int c, locale_t l) { return isalpha_l(c, l) || isdigit_l(c, l); }
int IsGraphUnion(int c, locale_t l) { return isalpha_l(c, l) || isdigit_l(c, l) || ispunct_l(c, l); }

const NarrowClass kNarrowClasses[] = {
    {ctype_base::upper, isupper_l},  {ctype_base::lower, islower_l},   {ctype_base::alpha, isalpha_l},
    {ctype_base::digit, isdigit_l},  {ctype_base::xdigit, isxdigit_l}, {ctype_base::space, isspace_l},
    {ctype_base::print, isprint_l},  {ctype_base::cntrl, iscntrl_l},   {ctype_base::punct, ispunct_l},
    {ctype_base::alnum, IsAlnum},    {ctype_base::graph, IsGraphUnion},
};

TEST(CtypeByname, NarrowEqualsThePlatformForEveryByte)
{
    NEED_FIXTURE_LOCALES();
    for (const char* name : {kDeDE, kTrTR}) {
        const PlatformLocale want(name);
        kub::ctype_byname<char> f(name, 0);
        // The C functions are defined for values of unsigned char and EOF, so the loop counts in
        // int from 0 to 255 and the facet gets the same byte as a char. Where char is signed, byte
        // 0xE9 reaches the facet as -23 but the platform as 233, and both must give one answer.
        for (int c = 0; c < 256; ++c) {
            const char ch = char(c);
            for (const NarrowClass& k : kNarrowClasses)
                EXPECT_EQ(k.test(c, want.get()) != 0, f.is(k.m, ch)) << name << " byte " << c << " mask " << k.m;
            EXPECT_EQ(char(toupper_l(c, want.get())), f.toupper(ch)) << name << " " << c;
            EXPECT_EQ(char(tolower_l(c, want.get())), f.tolower(ch)) << name << " " << c;
        }
        // The range forms are checked on one string holding all 256 bytes. It begins with a NUL,
        // which is harmless because std::string compares by length. The returned pointer must be
        // the end of the range.
        std::string all(256, '\0'), upper, lower;
        for (int c = 0; c < 256; ++c) {
            all[size_t(c)] = char(c);
            upper.push_back(char(toupper_l(c, want.get())));
            lower.push_back(char(tolower_l(c, want.get())));
        }
        std::string range = all;
        EXPECT_EQ(&range[0] + 256, f.toupper(&range[0], &range[0] + 256));
        EXPECT_EQ(upper, range) << name;
        range = all;
        EXPECT_EQ(&range[0] + 256, f.tolower(&range[0], &range[0] + 256));
        EXPECT_EQ(lower, range) << name;
    }
    // The facets were locals of the loop body, so each has given back its use by now.
    EXPECT_TRUE(NoCategoryHeld());
}

TEST(CtypeByname, BytesAboveSevenBitsByTheirUnsignedValue)
{
    NEED_FIXTURE_LOCALES();
    kub::ctype_byname<char> de(kDeDE, 0);
    EXPECT_EQ('\xC9', de.toupper('\xE9'));
    EXPECT_TRUE(de.is(ctype_base::alpha | ctype_base::lower, '\xE9'));
    // The hex escape stops at x, which is no hex digit, so the text is four characters: 1, 2,
    // 0xE9, x. Both scans must stop at index 2: 0xE9 is the first letter and also the first
    // character that is not a digit. A facet that indexed its table with a negative char would
    // miss it.
    const char text[] = "12\xE9x";
    EXPECT_EQ(text + 2, de.scan_is(ctype_base::alpha, text, text + 4));
    EXPECT_EQ(text + 2, de.scan_not(ctype_base::digit, text, text + 4));
    // Turkish dotted and dotless i, which no other fixture maps so.
    kub::ctype_byname<char> tr(kTrTR, 0);
    EXPECT_EQ('\xDD', tr.toupper('i'));
    EXPECT_EQ('\xFD', tr.tolower('I'));
    // The classic facet is not changed by them.
    const kub::ctype<char>& classic = kub::use_facet<kub::ctype<char> >(kub::locale::classic());
    EXPECT_FALSE(classic.is(ctype_base::alpha, '\xE9'));
    EXPECT_EQ('I', classic.toupper('i'));
}

TEST(CtypeByname, WideEqualsThePlatformUpToFFFF)
{
    NEED_FIXTURE_LOCALES();
    const PlatformLocale want(kEnUSUtf8);
    const locale_t l = want.get();
    kub::ctype_byname<wchar_t> f(kEnUSUtf8, 0);
    // The comparison runs over U+0000 to U+FFFF, surrogate values included. What the platform says
    // of each value is gathered first, then the facet's range form is asked once for all of them.
    const size_t n = 0x10000;
    std::vector<wchar_t> all(n), upper(n), lower(n);
    std::vector<ctype_base::mask> classes(n);
    for (size_t c = 0; c < n; ++c) {
        all[c] = wchar_t(c);
        const wint_t w = wint_t(c);
        upper[c] = wchar_t(towupper_l(w, l));
        lower[c] = wchar_t(towlower_l(w, l));
        // The expected mask is put together from nine basic classes. The conditional expressions
        // mix an enumerator with 0 and so combine as integers, hence the conversion back to mask
        // at the end.
        classes[c] = ctype_base::mask(
            (iswupper_l(w, l) ? ctype_base::upper : 0) | (iswlower_l(w, l) ? ctype_base::lower : 0) |
            (iswalpha_l(w, l) ? ctype_base::alpha : 0) | (iswdigit_l(w, l) ? ctype_base::digit : 0) |
            (iswxdigit_l(w, l) ? ctype_base::xdigit : 0) | (iswspace_l(w, l) ? ctype_base::space : 0) |
            (iswprint_l(w, l) ? ctype_base::print : 0) | (iswcntrl_l(w, l) ? ctype_base::cntrl : 0) |
            (iswpunct_l(w, l) ? ctype_base::punct : 0));
    }
    std::vector<ctype_base::mask> got(n);
    EXPECT_EQ(all.data() + n, f.is(all.data(), all.data() + n, got.data()));
    size_t differing = 0;
    for (size_t c = 0; c < n; ++c) {
        // The counter rises only on a mismatch, because the left side of the && is tested first.
        // It is shared with the check below, so at most five messages appear for the whole range
        // while the total keeps counting.
        if (got[c] != classes[c] && differing++ < 5)
            ADD_FAILURE() << "classes of U+" << std::hex << c << ": " << got[c] << " want " << classes[c];
        // The unions work; the platform's own graph, blank and alnum bits never hold.
        if (f.is(ctype_base::alnum, all[c]) != ((classes[c] & (ctype_base::alpha | ctype_base::digit)) != 0) ||
            f.is(ctype_base::graph, all[c]) != ((classes[c] & ctype_base::graph) != 0) ||
            f.is(ctype_base::mask(0x8009), all[c])) {
            if (differing++ < 5)
                ADD_FAILURE() << "unions or platform-only bits at U+" << std::hex << c;
        }
    }
    // Mismatches beyond the printed ones still fail the test here.
    EXPECT_EQ(0u, differing);
    std::vector<wchar_t> range = all;
    EXPECT_EQ(range.data() + n, f.toupper(range.data(), range.data() + n));
    EXPECT_TRUE(range == upper);
    range = all;
    EXPECT_EQ(range.data() + n, f.tolower(range.data(), range.data() + n));
    EXPECT_TRUE(range == lower);
    // Small sigma U+03C3 has its capital at U+03A3. The two calls after it lie outside the range
    // compared above: U+1F600 has no case, and wchar_t(-1), which has the value of WEOF on this
    // platform, must come back unchanged instead of being used as an index.
    EXPECT_EQ(wchar_t(0x3A3), f.toupper(wchar_t(0x3C3)));
    EXPECT_EQ(wchar_t(0x1F600), f.tolower(wchar_t(0x1F600)));
    EXPECT_EQ(wchar_t(-1), f.toupper(wchar_t(-1)));
}

TEST(CtypeByname, WideScans)
{
    NEED_FIXTURE_LOCALES();
    kub::ctype_byname<wchar_t> f(kEnUSUtf8, 0);
    const wchar_t text[] = {L'1', L' ', wchar_t(0x3B1), L'x', L'2', L'3'};
    // The want column is an index into text, and 6 is the end of the range, meaning that nothing
    // was found. Scanning for alpha passes '1' and the blank and stops at index 2, the Greek
    // alpha. Scanning past digits stops at the blank, index 1. A mask whose bits hold for no
    // character makes scan_is run to 6 and scan_not stop at 0.
    const struct {
        bool is;
        ctype_base::mask m;
        size_t want;
    } rows[] = {
        {true, ctype_base::alpha, 2},         {true, ctype_base::space, 1}, {true, ctype_base::mask(0x8000), 6},
        {true, ctype_base::mask(0x0001), 6},  {false, ctype_base::digit, 1}, {false, ctype_base::alnum, 1},
        {false, ctype_base::print, 6},        {false, ctype_base::mask(0x0008), 0},
    };
    for (const auto& r : rows) {
        const wchar_t* got = r.is ? f.scan_is(r.m, text, text + 6) : f.scan_not(r.m, text, text + 6);
        EXPECT_EQ(text + r.want, got) << r.is << " " << r.m;
    }
    // An empty range returns its end, which is also its start, without reading a character.
    EXPECT_EQ(text, f.scan_is(ctype_base::alpha, text, text));
}

// ---- codecvt

TEST(CodecvtByname, TheWideFacetConvertsOneBytePerCharacter)
{
    typedef kub::codecvt_byname<wchar_t, char, __mbstate_t> Wide;
    typedef kub::codecvt_base cb;
    EnvScope env;
    // The empty name in the list below is resolved from the environment. With these three
    // variables out of the way it comes down to C, which the Holders check at the end of the loop
    // confirms.
    env.set("LC_ALL", nullptr);
    env.set("LC_CTYPE", nullptr);
    env.set("LANG", nullptr);
    // Three spellings that must end at the same catalog entry. The composite one is read for its
    // LC_CTYPE part, so the unknown name given for LC_NUMERIC does no harm.
    for (const char* name : {"C", "", "LC_CTYPE=C;LC_NUMERIC=xx"}) {
        Owned<Wide> f = Make<Wide>(name, size_t(0));
        __mbstate_t st = __mbstate_t();
        // Each row gives the source, the room in the target, the result and how many characters
        // are converted. Running out of room is ok, not partial: "xyz" with room for 2 converts 2.
        // A character above 0xFF is an error, with from_next left on it: U+0141 after "a" stops at
        // 1. With no room at all even U+0100 gives ok, because the character is never reached.
        const struct {
            std::wstring from;
            size_t room;
            cb::result want;
            size_t converted;
        } rows[] = {
            {L"ab\u00e9", 8, cb::ok, 3},
            {L"xyz", 2, cb::ok, 2},
            {std::wstring(L"a") + wchar_t(0x141) + L"b", 8, cb::error, 1},
            {std::wstring(1, wchar_t(-1)), 8, cb::error, 0},
            {std::wstring(1, wchar_t(0x100)), 0, cb::ok, 0},
            {L"", 4, cb::ok, 0},
        };
        for (const auto& r : rows) {
            char to[8] = {};
            const wchar_t* from_next = nullptr;
            char* to_next = nullptr;
            const wchar_t* from = r.from.data();
            EXPECT_EQ(r.want, f->out(st, from, from + r.from.size(), from_next, to, to + r.room, to_next));
            EXPECT_EQ(from + r.converted, from_next);
            EXPECT_EQ(to + r.converted, to_next);
            // The facet writes the low byte of each character, so U+00E9 becomes the single byte
            // 0xE9 and not a UTF-8 sequence.
            for (size_t k = 0; k < r.converted; ++k)
                EXPECT_EQ(char(r.from[k]), to[k]);
        }
        const char bytes[] = "a\xE9z";
        wchar_t wide[2] = {};
        const char* from_next = nullptr;
        wchar_t* to_next = nullptr;
        // Three bytes go into a target of two characters: the result is still ok, and from_next
        // tells the caller that one byte is left. Byte 0xE9 must widen to 0xE9; a sign-extended
        // char would give a negative value.
        EXPECT_EQ(cb::ok, f->in(st, bytes, bytes + 3, from_next, wide, wide + 2, to_next));
        EXPECT_EQ(bytes + 2, from_next);
        EXPECT_EQ(wide + 2, to_next);
        EXPECT_EQ(wchar_t(0xE9), wide[1]);
        char out[2];
        char* next = nullptr;
        EXPECT_EQ(cb::noconv, f->unshift(st, out, out + 2, next));
        EXPECT_EQ(out, next);
        const char ten[] = "0123456789";
        // With one byte per character the length is the smaller of the bytes available and the
        // limit: 4 of 10, 0 for a limit of 0, 0 for an empty range, and 10 when the limit is 99.
        EXPECT_EQ(4, f->length(st, ten, ten + 10, 4));
        EXPECT_EQ(0, f->length(st, ten, ten + 10, 0));
        EXPECT_EQ(0, f->length(st, ten, ten, 4));
        EXPECT_EQ(10, f->length(st, ten, ten + 10, 99));
        EXPECT_EQ(1, f->encoding());
        EXPECT_EQ(1, f->max_length());
        EXPECT_FALSE(f->always_noconv());
        // The facet is still alive, so its one use must be filed under "C" whichever of the three
        // names created it.
        EXPECT_EQ(1u, Holders(kub::impl::codecvtHash(), "C")) << name;
    }
    EXPECT_TRUE(NoCategoryHeld());
}

TEST(CodecvtByname, TheNarrowFacetOnlyChecksTheName)
{
    NEED_FIXTURE_LOCALES();
    typedef kub::codecvt_byname<char, char, __mbstate_t> Narrow;
    Owned<Narrow> f = Make<Narrow>(kDeDE, size_t(0));
    EXPECT_TRUE(NoCategoryHeld()) << "it acquires nothing";
    __mbstate_t st = __mbstate_t();
    const char from[] = "\xE9t\xE9";
    char to[4];
    const char* from_next = nullptr;
    char* to_next = nullptr;
    // The noconv result tells the caller to use the source bytes as they are. Nothing was
    // consumed, so from_next stays at the start, and the uninitialised target is not read here.
    EXPECT_EQ(kub::codecvt_base::noconv, f->out(st, from, from + 3, from_next, to, to + 4, to_next));
    EXPECT_EQ(from, from_next);
    EXPECT_TRUE(f->always_noconv());
    // Every name is taken, even one the platform does not know.
    EXPECT_NO_THROW(Make<Narrow>("xx_YY", size_t(0)));
}

// ---- collate

// Seeded texts of 1 to 300 units over letters of both cases, accented
// letters, digits, blanks and punctuation, with near copies so that many
// pairs are decided late.
std::vector<std::wstring> Corpus(unsigned seed, const std::wstring& alphabet)
{
    // The output of mt19937 is fixed by the standard, so the same seed gives the same corpus on
    // each run and a failing index can be looked up again. The remainders are taken by hand
    // because the results of the standard distributions differ between libraries.
    std::mt19937 rng(seed);
    std::vector<std::wstring> out;
    for (int k = 0; k < 60; ++k) {
        const size_t len = 1 + rng() % 300;
        std::wstring s;
        for (size_t i = 0; i < len; ++i)
            s.push_back(alphabet[rng() % alphabet.size()]);
        out.push_back(s);
        // The copy differs from its original in at most one unit, since the random replacement may
        // be the same letter. Original and copy sit next to each other, at 2k and 2k + 1, so
        // comparing neighbours compares such pairs.
        std::wstring near = s;
        near[rng() % near.size()] = alphabet[rng() % alphabet.size()];
        out.push_back(near);
    }
    // The pair that 63-unit chunks ordered wrongly.
    out.push_back(L"a" + std::wstring(62, L'x') + L"z");
    // The first 63 units of the two texts differ only in the case of the first letter; the 64th
    // units are z and a. A difference of letter outweighs one of case, so the whole texts are
    // decided by the last unit. Comparing in chunks of 63 would stop at the case difference and
    // never see it.
    out.push_back(L"A" + std::wstring(62, L'x') + L"a");
    return out;
}

// Encodes values up to U+FFFF, which covers the test alphabet. For U+00E9 the first byte is 0xC0 |
// 3 = 0xC3 and the second 0x80 | 0x29 = 0xA9.
std::string Utf8(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w) {
        const unsigned u = unsigned(c);
        if (u < 0x80) {
            s.push_back(char(u));
        } else if (u < 0x800) {
            s.push_back(char(0xC0 | (u >> 6)));
            s.push_back(char(0x80 | (u & 0x3F)));
        } else {
            s.push_back(char(0xE0 | (u >> 12)));
            s.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            s.push_back(char(0x80 | (u & 0x3F)));
        }
    }
    return s;
}

// Keeps the low byte of each character. That is exact for the alphabet used here, whose characters
// all lie below U+0100.
std::string Latin1(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w)
        s.push_back(char(c));
    return s;
}

// The C collation functions promise a sign and no particular value, so results are brought to -1,
// 0 or 1 before they are compared.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(CollateByname, CompareAndKeysEqualThePlatform)
{
    NEED_FIXTURE_LOCALES();
    const std::wstring alphabet = L"aAbBeEzZxX09 -'.\u00e9\u00c9\u00e8\u00f6\u00d6\u00df\u00e6";
    // Each locale comes with the encoder for its character set. The narrow texts must be valid in
    // the locale, or the platform's answers would not be about the same characters as in the wide
    // corpus.
    const struct {
        const char* name;
        std::string (*narrow)(const std::wstring&);
    } locales[] = {{kEnUSUtf8, Utf8}, {kDeDE, Latin1}};
    // Declared outside the loop so that it outlives the facets of both locales; the balance is
    // checked after the last of them is gone.
    test_support::CountingAllocator counting;
    for (const auto& loc : locales) {
        const PlatformLocale want(loc.name);
        Owned<kub::collate_byname<char> > narrow = Make<kub::collate_byname<char> >(loc.name, size_t(0), counting);
        Owned<kub::collate_byname<wchar_t> > wide =
            Make<kub::collate_byname<wchar_t> >(loc.name, size_t(0), counting);
        const std::vector<std::wstring> corpus = Corpus(20261217, alphabet);
        std::vector<std::string> bytes;
        for (const std::wstring& w : corpus)
            bytes.push_back(loc.narrow(w));
        size_t decided_late = 0;
        for (size_t i = 0; i + 1 < corpus.size(); ++i) {
            // Each text is compared with its neighbour, which for even i is its near copy, and
            // with one further away. The corpus has 122 entries, so i = 20 meets 21 and also (140
            // + 3) % 122 = 21, while i = 1 meets 2 and 10.
            for (size_t j : {i + 1, (i * 7 + 3) % corpus.size()}) {
                const std::string& a = bytes[i];
                const std::string& b = bytes[j];
                const int r = narrow->compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
                // The narrow result must equal strcoll_l's value itself, whereas the wide results
                // below are compared by sign.
                EXPECT_EQ(strcoll_l(a.c_str(), b.c_str(), want.get()), r) << loc.name << " " << i << " " << j;
                const std::wstring& wa = corpus[i];
                const std::wstring& wb = corpus[j];
                EXPECT_EQ(Sign(wcscoll_l(wa.c_str(), wb.c_str(), want.get())),
                          Sign(wide->compare(wa.data(), wa.data() + wa.size(), wb.data(), wb.data() + wb.size())))
                    << loc.name << " " << i << " " << j;
                // Counts the pairs whose first 63 bytes are equal, which can be told apart only by
                // what follows. The bool adds 0 or 1. Without such pairs the corpus would say
                // nothing about texts longer than one chunk, so the count is required to be above
                // zero afterwards.
                decided_late += a.size() > 63 && a.compare(0, 63, b, 0, 63) == 0;
            }
            const std::string& a = bytes[i];
            // Room for eight key bytes per text byte and 64 more: a text of 10 bytes gets 144.
            // strxfrm_l returns the length the key needs without its NUL, and when that is not
            // below the buffer size the buffer's content is unspecified, so the assertion must
            // come before the key is used.
            std::vector<char> key(a.size() * 8 + 64);
            const size_t n = strxfrm_l(key.data(), a.c_str(), key.size(), want.get());
            ASSERT_LT(n, key.size());
            // The target starts with text in it to show that transform replaces the content and
            // does not append to it.
            kub::basic_string<char> got("previous text", Malloc());
            narrow->transform(got, a.data(), a.data() + a.size());
            EXPECT_EQ(std::string(key.data(), n), Std(got)) << loc.name << " " << i;
            const std::wstring& w = corpus[i];
            std::vector<wchar_t> wkey(w.size() * 8 + 64);
            const size_t wn = wcsxfrm_l(wkey.data(), w.c_str(), wkey.size(), want.get());
            ASSERT_LT(wn, wkey.size());
            kub::basic_string<wchar_t> wgot(Malloc());
            wide->transform(wgot, w.data(), w.data() + w.size());
            EXPECT_EQ(std::wstring(wkey.data(), wn), Std(wgot)) << loc.name << " " << i;
        }
        EXPECT_GT(decided_late, 0u) << "the corpus reaches past the first 63 units";
        // Corpus appends its special pair last, and it is picked out here by position. Entries
        // added to the corpus later must go in before that pair.
        const std::string& a = bytes[bytes.size() - 2];
        const std::string& b = bytes[bytes.size() - 1];
        EXPECT_EQ(Sign(strcoll_l(a.c_str(), b.c_str(), want.get())),
                  Sign(narrow->compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size())));
    }
    EXPECT_TRUE(counting.expect_all_returned());
    EXPECT_TRUE(NoCategoryHeld());
}

TEST(CollateByname, KeyIsBuiltWithOneAllocationOfTheFacetsAllocator)
{
    NEED_FIXTURE_LOCALES();
    const PlatformLocale want(kEnUSUtf8);
    const std::string text = "The Quick Brown Fox Jumps Over The Lazy Dog, twice over";
    char key[1024];
    const size_t n = strxfrm_l(key, text.c_str(), sizeof key, want.get());
    ASSERT_GT(n, 60u) << "long enough for a heap block";
    test_support::CountingAllocator facet_ma;
    test_support::CountingAllocator out_ma;
    {
        // The facet and the output string live in an inner block, so both are destroyed before the
        // two allocators are asked whether everything came back.
        Owned<kub::collate_byname<char> > f = Make<kub::collate_byname<char> >(kEnUSUtf8, size_t(0), facet_ma);
        // The output string has its own allocator, which keeps its growth out of the facet's
        // count. It starts with 200 characters of old text, all of which must be gone after
        // transform.
        kub::basic_string<char> out(std::string(200, 'k').c_str(), out_ma);
        f->transform(out, text.data(), text.data() + text.size());
        EXPECT_EQ(std::string(key, n), Std(out)) << "only the key, without its NUL";
        // One request and one return, both seen while the facet is still alive: the key block
        // belongs to a single transform call and is not kept for the next one. Building the facet
        // asked nothing of this allocator either.
        EXPECT_EQ(1u, facet_ma.requests());
        EXPECT_EQ(1u, facet_ma.deallocations());
        f->transform(out, text.data(), text.data());
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(1u, facet_ma.requests()) << "an empty range asks nothing";

        // The key's allocation fails: the error passes, out keeps its text.
        test_support::FailingAllocator failing(1);
        Owned<kub::collate_byname<char> > g = Make<kub::collate_byname<char> >(kEnUSUtf8, size_t(0), failing);
        // The old text must survive because the key is built in its own block first; out is
        // touched only once that has succeeded.
        out = "kept";
        const Raised r = CatchKub([&] { g->transform(out, text.data(), text.data() + text.size()); });
        EXPECT_EQ(1000002, r.error_no);
        EXPECT_EQ("kept", Std(out));
        // The facet is still alive here and must already hold nothing, so the failed call has left
        // no block behind.
        EXPECT_TRUE(failing.expect_all_returned());
    }
    EXPECT_TRUE(facet_ma.expect_all_returned());
    EXPECT_TRUE(out_ma.expect_all_returned());
}

// ---- punctuation

// What a facet must answer, worked out from localeconv and nl_langinfo_l
// (whose groupings are the raw bytes) with the adapter's rules for multi-byte
// points and separators and missing counts.
// The narrow facets need a separator of one byte, the wide ones one that
// decodes to one character (U+202F from three UTF-8 bytes).
std::string GroupingOf(char*, const char* sep, const char* grouping, locale_t)
{
    // The unnamed first parameter only selects the overload by character type. An empty separator
    // and one of several bytes both mean no grouping: with "." the locale's grouping bytes are
    // returned, while U+202F, bytes E2 80 AF in UTF-8, has a second byte and gives the empty
    // string.
    if (sep[0] == '\0' || sep[1] != '\0')
        return "";
    return grouping;
}

std::string GroupingOf(wchar_t*, const char* sep, const char* grouping, locale_t l)
{
    // The same separator E2 80 AF decodes to one wide character, so here the grouping is kept.
    // Narrow and wide facets of one locale may thus differ.
    return decodedUnder(sep, l).size() == 1 ? grouping : "";
}

// Both 127 and 255 mark a count the locale does not give, and both become 0. The cast is needed
// because 255 arrives as -1 where char is signed. A real count such as 2 passes through.
int Count(char v) { return v == CHAR_MAX || static_cast<unsigned char>(v) == 255 ? 0 : v; }

// The facets' answers as glibc decodes the locale's bytes: a narrow facet
// keeps the bytes, a wide one holds what mbstowcs makes of them under the
// locale, and at most 15 characters of a text.
std::string Decoded(char*, const char* t, locale_t) { return t; }

std::wstring Decoded(wchar_t*, const char* t, locale_t l) { return decodedUnder(t, l).substr(0, 15); }

// A point or separator is one character. Narrow: the text's first byte ('.'
// for a point of more bytes). Wide: the text as glibc decodes it, its one
// character where it has one (U+202F for a UTF-8 narrow no-break space, not
// its lead byte), else '.' for a point and the first character for a
// separator.
char PointOf(char*, const char* point, locale_t) { return point[0] != '\0' && point[1] != '\0' ? '.' : point[0]; }

wchar_t PointOf(wchar_t*, const char* point, locale_t l)
{
    const std::wstring w = decodedUnder(point, l);
    // An empty text gives the NUL character, because c_str() can be read at index 0 even when the
    // string has no characters.
    return w.size() > 1 ? L'.' : w.c_str()[0];
}

char SeparatorOf(char*, const char* sep, locale_t) { return sep[0]; }

wchar_t SeparatorOf(wchar_t*, const char* sep, locale_t l) { return decodedUnder(sep, l).c_str()[0]; }

// The local patterns, row by row: sign position, symbol first, space, then
// the positive and the negative pattern.
money_base::pattern P(money_base::part a, money_base::part b, money_base::part c, money_base::part d)
{
    return money_base::pattern{{char(a), char(b), char(c), char(d)}};
}

const money_base::part sy = money_base::symbol, sg = money_base::sign, va = money_base::value,
                       sp = money_base::space, no = money_base::none;

// Positions 0 and 1 share their rows. The space flag is ignored in two cases: position 3 with the
// symbol last, and position 4 with the symbol first. The latter is also the one case where the
// positive and negative patterns differ, in where none stands. Anything else, such as 5 or the
// missing mark 255, takes the default row. For example, position 1, symbol last, with space gives
// sign, value, space, symbol.
money_base::pattern LocalWant(int posn, bool cs, bool sep, bool negative)
{
    switch (posn) {
    case 0:
    case 1:
        return cs ? (sep ? P(sg, sy, sp, va) : P(sg, sy, va, no)) : (sep ? P(sg, va, sp, sy) : P(sg, va, sy, no));
    case 2:
        return cs ? (sep ? P(sy, sp, va, sg) : P(sy, va, sg, no)) : (sep ? P(va, sp, sy, sg) : P(va, sy, sg, no));
    case 3:
        return cs ? (sep ? P(sg, sy, sp, va) : P(sg, sy, va, no)) : P(va, sg, sy, no);
    case 4:
        if (cs)
            return negative ? P(sy, sg, no, va) : P(sy, sg, va, no);
        return sep ? P(va, sp, sy, sg) : P(va, sy, sg, no);
    default:
        return P(sy, sg, no, va);
    }
}

// There is no space flag, because the international symbol brings its own separator as a fourth
// character, as in "EUR ". Positions 0 to 2 do not look at whether the symbol comes first;
// positions 3 and 4 do. Positive and negative amounts use the same table.
money_base::pattern IntlWant(int posn, bool cs)
{
    switch (posn) {
    case 0:
    case 1:
        return P(sy, sg, va, no);
    case 2:
        return P(sy, va, sg, no);
    case 3:
    case 4:
        return cs ? P(sy, sg, va, no) : P(sy, va, sg, no);
    default:
        return P(sy, sg, no, va);
    }
}

// The length is given explicitly so that a part whose value is zero does not end the string early.
std::string Show(const money_base::pattern& p) { return std::string(p.field, 4); }

// Brings both missing marks to 255, so that they reach the default row of the pattern tables. For
// the flags, callers test the result against 0, so a missing flag counts as set.
int Raw(char v) { return v == CHAR_MAX ? 255 : static_cast<unsigned char>(v); }

template <class CharT, bool Intl>
void ExpectMoney(const char* name, const lconv& c, locale_t l)
{
    Owned<kub::moneypunct_byname<CharT, Intl> > f = Make<kub::moneypunct_byname<CharT, Intl> >(name, size_t(0));
    const std::string what = std::string(name) + (Intl ? " intl " : " local ") + (sizeof(CharT) == 1 ? "char" : "wide");
    // A null pointer that is never followed; its type selects the narrow or wide overload of the
    // helpers above.
    CharT* const tag = nullptr;
    EXPECT_EQ(PointOf(tag, c.mon_decimal_point, l), f->decimal_point()) << what;
    EXPECT_EQ(SeparatorOf(tag, c.mon_thousands_sep, l), f->thousands_sep()) << what;
    // The old text must be replaced by the facet, even when the answer is the empty string.
    kub::basic_string<char> grouping("xyz", Malloc());
    f->grouping(grouping);
    // The monetary grouping passes as the adapter gives it (a leading 255 too).
    EXPECT_EQ(GroupingOf(tag, c.mon_thousands_sep, nl_langinfo_l(__MON_GROUPING, l), l), Std(grouping)) << what;
    kub::basic_string<CharT> s(Malloc());
    auto text = [tag, l](const char* t) { return Decoded(tag, t, l); };
    f->curr_symbol(s);
    EXPECT_EQ(text(Intl ? c.int_curr_symbol : c.currency_symbol), Std(s)) << what;
    f->positive_sign(s);
    EXPECT_EQ(text(c.positive_sign), Std(s)) << what;
    f->negative_sign(s);
    EXPECT_EQ(text(c.negative_sign), Std(s)) << what;
    EXPECT_EQ(Count(Intl ? c.int_frac_digits : c.frac_digits), f->frac_digits()) << what;
    if (Intl) {
        // The international patterns are also worked out from the local sign position and symbol
        // order, not from the int_ fields of lconv, and the wanted values follow that.
        EXPECT_EQ(Show(IntlWant(Raw(c.p_sign_posn), Raw(c.p_cs_precedes) != 0)), Show(f->pos_format())) << what;
        EXPECT_EQ(Show(IntlWant(Raw(c.n_sign_posn), Raw(c.n_cs_precedes) != 0)), Show(f->neg_format())) << what;
    } else {
        EXPECT_EQ(Show(LocalWant(Raw(c.p_sign_posn), Raw(c.p_cs_precedes) != 0, Raw(c.p_sep_by_space) != 0, false)),
                  Show(f->pos_format()))
            << what;
        EXPECT_EQ(Show(LocalWant(Raw(c.n_sign_posn), Raw(c.n_cs_precedes) != 0, Raw(c.n_sep_by_space) != 0, true)),
                  Show(f->neg_format()))
            << what;
    }
}

template <class CharT>
void ExpectNumeric(const char* name, const lconv& c, locale_t l)
{
    Owned<kub::numpunct_byname<CharT> > f = Make<kub::numpunct_byname<CharT> >(name, size_t(0));
    CharT* const tag = nullptr;
    EXPECT_EQ(PointOf(tag, c.decimal_point, l), f->decimal_point()) << name;
    EXPECT_EQ(SeparatorOf(tag, c.thousands_sep, l), f->thousands_sep()) << name;
    kub::basic_string<char> grouping("xyz", Malloc());
    f->grouping(grouping);
    std::string want = GroupingOf(tag, c.thousands_sep, nl_langinfo_l(__GROUPING, l), l);
    // This rule belongs to the numeric category alone. The grouping bytes FF 03 give an empty
    // string here, while the monetary check above expects them unchanged.
    if (!want.empty() && static_cast<unsigned char>(want[0]) == 255)
        want.clear();
    EXPECT_EQ(want, Std(grouping)) << name;
    kub::basic_string<CharT> s(Malloc());
    f->truename(s);
    // The words are the same in every locale tried, since a named locale supplies punctuation but
    // no words for the truth values. They are spelled letter by letter so that one expression
    // serves both character types.
    EXPECT_EQ(std::basic_string<CharT>({CharT('t'), CharT('r'), CharT('u'), CharT('e')}), Std(s)) << name;
    f->falsename(s);
    EXPECT_EQ(std::basic_string<CharT>({CharT('f'), CharT('a'), CharT('l'), CharT('s'), CharT('e')}), Std(s))
        << name;
}

TEST(PunctByname, ValuesAndPatternsInEachFixtureLocale)
{
    NEED_FIXTURE_LOCALES();
    for (const char* name : {"C.UTF-8", kDeDE, kEnUS, kFrFR, kEnGB, kTrTR, kEnUSUtf8, kFrFRUtf8, kRuRUUtf8, kViVN,
                             kByname, kRuRU, kDeDEEuro, kTaIN, kJaJPEuc, kJaJPSjis}) {
        const PlatformLocale p(name);
        // The locale handle is used by all the checks below, so a locale that did not open ends
        // the test here.
        ASSERT_NE(nullptr, p.get()) << name;
        const lconv c = p.conv();
        ExpectNumeric<char>(name, c, p.get());
        ExpectNumeric<wchar_t>(name, c, p.get());
        ExpectMoney<char, false>(name, c, p.get());
        ExpectMoney<char, true>(name, c, p.get());
        ExpectMoney<wchar_t, false>(name, c, p.get());
        ExpectMoney<wchar_t, true>(name, c, p.get());
    }
    EXPECT_TRUE(NoCategoryHeld());
}

TEST(PunctByname, TheRowsNoShippedLocaleHas)
{
    NEED_FIXTURE_LOCALES();
    // Two-byte points, groupings that start with 255, an 18-byte symbol,
    // fraction counts marked missing, n_sign_posn 4 with the symbol first.
    Owned<kub::numpunct_byname<char> > num = Make<kub::numpunct_byname<char> >(kByname, size_t(0));
    kub::basic_string<char> g(Malloc());
    num->grouping(g);
    EXPECT_EQ("", Std(g)) << "a leading 255 is no grouping";
    EXPECT_EQ('.', num->decimal_point());
    EXPECT_EQ('.', num->thousands_sep());

    Owned<kub::moneypunct_byname<char, false> > local = Make<kub::moneypunct_byname<char, false> >(kByname, size_t(0));
    Owned<kub::moneypunct_byname<wchar_t, true> > wintl =
        Make<kub::moneypunct_byname<wchar_t, true> >(kByname, size_t(0));
    Owned<kub::moneypunct_byname<wchar_t, false> > wlocal =
        Make<kub::moneypunct_byname<wchar_t, false> >(kByname, size_t(0));
    local->grouping(g);
    EXPECT_EQ("\xFF\x03", Std(g)) << "the monetary grouping is passed on unchanged";
    EXPECT_EQ('.', local->decimal_point());
    EXPECT_EQ(L'\u066B', wlocal->decimal_point()) << "one character in two bytes";
    kub::basic_string<char> s(Malloc());
    local->curr_symbol(s);
    EXPECT_EQ("ABCDEFGHIJKLMNOPQR", Std(s));
    kub::basic_string<wchar_t> ws(Malloc());
    wlocal->curr_symbol(ws);
    EXPECT_EQ(L"ABCDEFGHIJKLMNO", Std(ws)) << "wide texts are cut at 15";
    wintl->curr_symbol(ws);
    EXPECT_EQ(L"CHF ", Std(ws));
    EXPECT_EQ(0, local->frac_digits()) << "255 marks a missing count";
    EXPECT_EQ(0, wintl->frac_digits()) << "so does 127";
    // Positive amounts use a row with the sign first; for negative ones, position 4 with the
    // symbol first gives symbol, sign, none, value, the pattern that no positive row of that
    // position has.
    EXPECT_EQ(Show(P(sg, sy, va, no)), Show(local->pos_format()));
    EXPECT_EQ(Show(P(sy, sg, no, va)), Show(local->neg_format()));
    EXPECT_EQ(Show(P(sy, sg, va, no)), Show(wintl->pos_format()));
    EXPECT_EQ(Show(P(sy, sg, va, no)), Show(wintl->neg_format())) << "sign position 4, symbol first";

    // The multi-byte separators of French in UTF-8 give no grouping.
    Owned<kub::numpunct_byname<char> > fr = Make<kub::numpunct_byname<char> >(kFrFRUtf8, size_t(0));
    fr->grouping(g);
    EXPECT_EQ("", Std(g));
    EXPECT_EQ(',', fr->decimal_point());
    Owned<kub::moneypunct_byname<char, false> > frm = Make<kub::moneypunct_byname<char, false> >(kFrFRUtf8, size_t(0));
    frm->grouping(g);
    EXPECT_EQ("", Std(g));
}

// Texts and characters beyond ASCII in single-byte character sets other than
// Latin-1, where a byte zero-extended names another character.
TEST(PunctByname, WideTextsOfSingleByteLocalesAreDecoded)
{
    NEED_FIXTURE_LOCALES();
    Owned<kub::moneypunct_byname<char, false> > euro = Make<kub::moneypunct_byname<char, false> >(kDeDEEuro, size_t(0));
    Owned<kub::moneypunct_byname<wchar_t, false> > weuro =
        Make<kub::moneypunct_byname<wchar_t, false> >(kDeDEEuro, size_t(0));
    Owned<kub::moneypunct_byname<wchar_t, true> > wieuro =
        Make<kub::moneypunct_byname<wchar_t, true> >(kDeDEEuro, size_t(0));
    Owned<kub::moneypunct_byname<wchar_t, false> > wrub =
        Make<kub::moneypunct_byname<wchar_t, false> >(kRuRU, size_t(0));
    Owned<kub::moneypunct_byname<char, false> > rub = Make<kub::moneypunct_byname<char, false> >(kRuRU, size_t(0));
    Owned<kub::numpunct_byname<wchar_t> > wru = Make<kub::numpunct_byname<wchar_t> >(kRuRU, size_t(0));
    Owned<kub::numpunct_byname<char> > ru = Make<kub::numpunct_byname<char> >(kRuRU, size_t(0));
    kub::basic_string<char> s(Malloc());
    kub::basic_string<wchar_t> ws(Malloc());
    euro->curr_symbol(s);
    EXPECT_EQ("\xA4", Std(s));
    // Byte 0xA4 is the euro sign in ISO 8859-15 but the general currency sign in Latin-1. Widening
    // the byte by its value would therefore give U+00A4, and only decoding under the locale gives
    // U+20AC.
    weuro->curr_symbol(ws);
    EXPECT_EQ(L"\u20AC", Std(ws)) << "not U+00A4";
    wieuro->curr_symbol(ws);
    EXPECT_EQ(L"EUR ", Std(ws));
    wrub->curr_symbol(ws);
    EXPECT_EQ(L"\u0440\u0443\u0431", Std(ws));
    // The no-break space is byte 0x9A in KOI8-R.
    EXPECT_EQ('\x9A', ru->thousands_sep());
    EXPECT_EQ(L'\u00A0', wru->thousands_sep());
    EXPECT_EQ('\x9A', rub->thousands_sep());
    EXPECT_EQ(L'\u00A0', wrub->thousands_sep());
    EXPECT_EQ(L',', wrub->decimal_point());
}

// A separator of one character in three bytes is that character in every
// wide facet; a currency symbol that TCVN5712-1 holds back to the end of the
// text still arrives.
TEST(PunctByname, WideTextsOfMultiByteAndStatefulCharsets)
{
    NEED_FIXTURE_LOCALES();
    for (const char* name : {kFrFRUtf8, kRuRUUtf8}) {
        Owned<kub::numpunct_byname<wchar_t> > num = Make<kub::numpunct_byname<wchar_t> >(name, size_t(0));
        Owned<kub::moneypunct_byname<wchar_t, false> > local =
            Make<kub::moneypunct_byname<wchar_t, false> >(name, size_t(0));
        Owned<kub::moneypunct_byname<wchar_t, true> > intl =
            Make<kub::moneypunct_byname<wchar_t, true> >(name, size_t(0));
        EXPECT_EQ(L'\u202F', num->thousands_sep()) << name;
        EXPECT_EQ(L'\u202F', local->thousands_sep()) << name;
        EXPECT_EQ(L'\u202F', intl->thousands_sep()) << name;
        EXPECT_EQ(L',', num->decimal_point()) << name;
        EXPECT_EQ(L',', local->decimal_point()) << name;
        // One wide character between groups: the platform's grouping; the
        // narrow facets, whose separator would be three bytes, group nothing.
        const PlatformLocale p(name);
        const std::string numeric = nl_langinfo_l(__GROUPING, p.get());
        const std::string monetary = nl_langinfo_l(__MON_GROUPING, p.get());
        // Guards the comparisons below: with an empty platform grouping, a wide facet that wrongly
        // dropped its grouping would still agree.
        ASSERT_NE("", numeric) << name;
        ASSERT_NE("", monetary) << name;
        kub::basic_string<char> g(Malloc());
        num->grouping(g);
        EXPECT_EQ(numeric, Std(g)) << name;
        local->grouping(g);
        EXPECT_EQ(monetary, Std(g)) << name;
        intl->grouping(g);
        EXPECT_EQ(monetary, Std(g)) << name;
        // The temporary facet lives to the end of the full expression, so the grouping has been
        // written before it goes. The string still holds the wide facet's grouping and must come
        // back empty.
        Make<kub::numpunct_byname<char> >(name, size_t(0))->grouping(g);
        EXPECT_EQ("", Std(g)) << name;
        Make<kub::moneypunct_byname<char, false> >(name, size_t(0))->grouping(g);
        EXPECT_EQ("", Std(g)) << name;
    }
    Owned<kub::moneypunct_byname<wchar_t, false> > vnd =
        Make<kub::moneypunct_byname<wchar_t, false> >(kViVN, size_t(0));
    Owned<kub::moneypunct_byname<wchar_t, true> > ivnd = Make<kub::moneypunct_byname<wchar_t, true> >(kViVN, size_t(0));
    kub::basic_string<wchar_t> ws(L"previous", Malloc());
    vnd->curr_symbol(ws);
    EXPECT_EQ(L"\u0111", Std(ws));
    ivnd->curr_symbol(ws);
    EXPECT_EQ(L"VND ", Std(ws));
    vnd->negative_sign(ws);
    EXPECT_EQ(L"-", Std(ws));
}

TEST(PunctByname, PatternTablesRowByRow)
{
    NEED_FIXTURE_LOCALES();
    // The values 0 to 4 are the positions C defines; 5 is out of range, and 127 and 255 are the
    // marks for a missing value, so the last three must all take the default row. With two
    // settings each for symbol order and space this makes 32 locales.
    for (int posn : {0, 1, 2, 3, 4, 5, 127, 255}) {
        for (int cs : {0, 1}) {
            for (int sep : {0, 1}) {
                // The negative values mirror the positive ones with the other
                // space, so each locale checks two rows.
                const int nsep = 1 - sep;
                // Each combination gets a name of its own, such as kub_money_4_1_0, because the
                // facets find the locale by name and two variants under one name could not be told
                // apart.
                const std::string name =
                    "kub_money_" + std::to_string(posn) + "_" + std::to_string(cs) + "_" + std::to_string(sep);
                const unsigned char b = static_cast<unsigned char>(posn);
                // Starts from the kByname fixture and replaces single bytes of its LC_MONETARY
                // data. The returned handle only shows that the locale can be opened; it is freed
                // at once, and the facets open the locale again by name.
                locale_t l = patchedLocale(name.c_str(), nullptr, nullptr, kByname,
                                           {{"LC_MONETARY", __P_SIGN_POSN, b},
                                            {"LC_MONETARY", __N_SIGN_POSN, b},
                                            {"LC_MONETARY", __P_CS_PRECEDES, static_cast<unsigned char>(cs)},
                                            {"LC_MONETARY", __N_CS_PRECEDES, static_cast<unsigned char>(cs)},
                                            {"LC_MONETARY", __P_SEP_BY_SPACE, static_cast<unsigned char>(sep)},
                                            {"LC_MONETARY", __N_SEP_BY_SPACE, static_cast<unsigned char>(nsep)}});
                ASSERT_NE(nullptr, l);
                freelocale(l);
                Owned<kub::moneypunct_byname<char, false> > local =
                    Make<kub::moneypunct_byname<char, false> >(name.c_str(), size_t(0));
                Owned<kub::moneypunct_byname<char, true> > intl =
                    Make<kub::moneypunct_byname<char, true> >(name.c_str(), size_t(0));
                EXPECT_EQ(Show(LocalWant(posn, cs != 0, sep != 0, false)), Show(local->pos_format())) << name;
                // The negative side is checked with the opposite space flag. For kub_money_1_0_1
                // the positive pattern is sign, value, space, symbol and the negative one sign,
                // value, symbol, none.
                EXPECT_EQ(Show(LocalWant(posn, cs != 0, nsep != 0, true)), Show(local->neg_format())) << name;
                EXPECT_EQ(Show(IntlWant(posn, cs != 0)), Show(intl->pos_format())) << name;
                EXPECT_EQ(Show(IntlWant(posn, cs != 0)), Show(intl->neg_format())) << name;
            }
        }
    }
    // Two rows as the table states them.
    EXPECT_EQ(Show(P(sg, sy, va, no)), Show(LocalWant(1, true, false, false)));
    // The loop compares the facets with LocalWant, so LocalWant itself is pinned here against rows
    // written out by hand, this one being the special negative row of position 4.
    EXPECT_EQ(Show(P(sy, sg, no, va)), Show(LocalWant(4, true, false, true)));
    EXPECT_TRUE(NoCategoryHeld());
}

// A copy of the classic locale with the by-name money punctuation of a
// name; the body and the facets go when it does.
class NamedMoney {
public:
    explicit NamedMoney(const char* name)
        : local_(Make<kub::moneypunct_byname<char, false> >(name, size_t(0))),
          intl_(Make<kub::moneypunct_byname<char, true> >(name, size_t(0))),
          wlocal_(Make<kub::moneypunct_byname<wchar_t, false> >(name, size_t(0))),
          wintl_(Make<kub::moneypunct_byname<wchar_t, true> >(name, size_t(0))),
          body_(kub::locale_test_access::copyNameLess(kub::locale_test_access::body(kub::locale::classic())))
    {
        // Each facet is filed under the id of its base class moneypunct, which is what money_put
        // looks up. The by-name facet so takes the place of the classic one in the copied body.
        body_->insert(local_.get(), kub::moneypunct<char, false>::id);
        body_->insert(intl_.get(), kub::moneypunct<char, true>::id);
        body_->insert(wlocal_.get(), kub::moneypunct<wchar_t, false>::id);
        body_->insert(wintl_.get(), kub::moneypunct<wchar_t, true>::id);
    }
    ~NamedMoney()
    {
        // The body is destroyed by hand and its memory returned to the locale allocator. This runs
        // before the members are destroyed, so the facets outlive the body that refers to them.
        body_->~Locale();
        kub::impl::Locale::locale_allocator().deallocate(body_);
    }
    // The destructor ends the body whatever handles are left, so a handle must not outlive this
    // object. In the test below, loc is declared after money and therefore goes first.
    kub::locale get() const { return kub::locale_test_access::handle(body_); }

private:
    // The facets are declared before body_ so that they exist when the constructor inserts them.
    Owned<kub::moneypunct_byname<char, false> > local_;
    Owned<kub::moneypunct_byname<char, true> > intl_;
    Owned<kub::moneypunct_byname<wchar_t, false> > wlocal_;
    Owned<kub::moneypunct_byname<wchar_t, true> > wintl_;
    kub::impl::Locale* body_;
};

// What money_put writes with showbase, each character cut to a byte.
template <class CharT>
std::string PutMoney(const kub::locale& loc, bool intl, long double units)
{
    struct Stream : kub::basic_ios<char> {
        // The stream carries just the flags and the locale for put. It needs init before use, and
        // it can do without a buffer because the characters go through the iterator into sink. The
        // char version serves the wide facet as well, since put takes an ios_base.
        Stream() { init(nullptr); }
    } s;
    s.imbue(loc);
    s.flags(kub::ios_base::showbase);
    struct Sink : kub::basic_streambuf<CharT> {
        // Gives the sink room for 128 characters, far more than the amounts used here need. The
        // this-> is required because the base class depends on CharT.
        Sink() { this->setp(store_, store_ + 128); }
        CharT store_[128];
    } sink;
    typedef kub::money_put<CharT, kub::ostreambuf_iterator<CharT> > Facet;
    kub::use_facet<Facet>(loc).put(kub::ostreambuf_iterator<CharT>(&sink), intl, s, CharT(' '), units);
    // Only the part written so far is taken, and each character is narrowed to char, so wide
    // output can be compared with the bytes from strfmon.
    return std::string(sink.store_, sink.pptr());
}

TEST(MoneyPutByname, AgreesWithStrfmon)
{
    NEED_FIXTURE_LOCALES();
    // The amounts are in the smallest unit: 123456789 stands for 1234567.89, 50 for 0.50 and -5
    // for -0.05. The last ones check that zeros are filled in before and after the decimal point.
    const long double amounts[] = {123456789, -123456789, 50, -5, 1200, 0};
    for (const char* name : {kDeDE, kEnUS}) {
        const PlatformLocale p(name);
        const NamedMoney money(name);
        const kub::locale loc = money.get();
        for (long double units : amounts) {
            char want[128];
            // strfmon_l takes the amount in whole units, hence the division by 100. It returns -1
            // when the text does not fit, so a result above 0 means that want holds a complete
            // text.
            ASSERT_GT(strfmon_l(want, sizeof want, p.get(), "%n", double(units / 100)), 0);
            EXPECT_EQ(want, PutMoney<char>(loc, false, units)) << name << " " << double(units);
            EXPECT_EQ(want, PutMoney<wchar_t>(loc, false, units)) << name << " " << double(units);
            // The international form puts the symbol first and the sign
            // after it; where strfmon agrees (a non-negative amount with the
            // symbol first) the texts match.
            if (units >= 0 && p.conv().int_p_cs_precedes == 1) {
                ASSERT_GT(strfmon_l(want, sizeof want, p.get(), "%i", double(units / 100)), 0);
                EXPECT_EQ(want, PutMoney<char>(loc, true, units)) << name << " " << double(units);
            }
        }
    }
    // C.UTF-8 marks both fraction counts missing (and has no signs): no
    // fraction, not 255 zeros.
    {
        const NamedMoney c_utf8("C.UTF-8");
        // With a fraction count of 0 no decimal point is written and all four digits belong to the
        // whole part.
        EXPECT_EQ("1234", PutMoney<char>(c_utf8.get(), false, 1234));
        EXPECT_EQ("1234", PutMoney<wchar_t>(c_utf8.get(), true, 1234));
    }
    EXPECT_TRUE(NoCategoryHeld());
}

// ---- errors and life cycle

struct Maker {
    // One row per facet type: what labels a failure, word is the category word expected in the
    // error text, unit is the source unit the error must name, and make tries to build the facet
    // from a name.
    const char* what;
    const char* word;
    const char* unit;
    void (*make)(const char* name);
};

// Gives every facet type the same plain function signature, so that they fit in one table. The
// facet is dropped at once, so a construction that succeeds leaves no use behind.
template <class F>
void MakeAndDrop(const char* name)
{
    Make<F>(name, size_t(0));
}

// The collate facets take an allocator as a third argument and so need their own wrapper.
template <class F>
void MakeCollateAndDrop(const char* name)
{
    Make<F>(name, size_t(0), Malloc());
}

const char kByname_unit[] = "kub/base/impl/locale/facets_byname";

// The narrow collate facet expects a different unit from the other rows, since its error is raised
// in the locale unit.
const Maker kMakers[] = {
    {"ctype_byname<char>", "ctype", kByname_unit, MakeAndDrop<kub::ctype_byname<char> >},
    {"ctype_byname<wchar_t>", "ctype", kByname_unit, MakeAndDrop<kub::ctype_byname<wchar_t> >},
    {"collate_byname<char>", "collate", "kub/base/impl/locale/locale", MakeCollateAndDrop<kub::collate_byname<char> >},
    {"collate_byname<wchar_t>", "collate", kByname_unit, MakeCollateAndDrop<kub::collate_byname<wchar_t> >},
    {"numpunct_byname<char>", "numpunct", kByname_unit, MakeAndDrop<kub::numpunct_byname<char> >},
    {"numpunct_byname<wchar_t>", "numpunct", kByname_unit, MakeAndDrop<kub::numpunct_byname<wchar_t> >},
    {"moneypunct_byname<char, false>", "moneypunct", kByname_unit, MakeAndDrop<kub::moneypunct_byname<char, false> >},
    {"moneypunct_byname<char, true>", "moneypunct", kByname_unit, MakeAndDrop<kub::moneypunct_byname<char, true> >},
    {"moneypunct_byname<wchar_t, false>", "moneypunct", kByname_unit,
     MakeAndDrop<kub::moneypunct_byname<wchar_t, false> >},
    {"moneypunct_byname<wchar_t, true>", "moneypunct", kByname_unit,
     MakeAndDrop<kub::moneypunct_byname<wchar_t, true> >},
};

TEST(BynameErrors, NullAndUnknownNamesLeaveNothingAcquired)
{
    // No fixture locales are needed, because every name used here must be refused.
    for (const Maker& m : kMakers) {
        Raised r = CatchKub([&] { m.make(nullptr); });
        EXPECT_TRUE(r.raised) << m.what;
        EXPECT_EQ(1000021, r.error_no) << m.what;
        EXPECT_EQ("Invalid null locale name", r.message) << m.what;
        EXPECT_EQ(m.unit, r.file) << m.what;
        EXPECT_GT(r.line, 0);

        r = CatchKub([&] { m.make("xx_YY"); });
        EXPECT_EQ(1000088, r.error_no) << m.what;
        EXPECT_EQ(std::string("Unable to create facet ") + m.word + " from name 'xx_YY'", r.desrc) << m.what;
        EXPECT_EQ(m.unit, r.file) << m.what;
        // A composite name reports its part for the category.
        r = CatchKub([&] {
            // Each of the four categories under test has its own unknown name, so a facet must
            // fail on the part for its category. The check below looks for the common beginning
            // 'xx_ and so serves all rows.
            m.make("LC_CTYPE=xx_CT;LC_NUMERIC=xx_NU;LC_COLLATE=xx_CO;LC_MONETARY=xx_MO;LC_TIME=C;LC_MESSAGES=C");
        });
        EXPECT_EQ(1000088, r.error_no) << m.what;
        EXPECT_NE(std::string::npos, r.desrc.find("from name 'xx_")) << r.desrc;
        // A refused name must not leave an entry in a catalog, not even one without holders, as
        // that would keep the map alive.
        EXPECT_TRUE(NoCategoryHeld()) << m.what;
    }

    typedef kub::codecvt_byname<wchar_t, char, __mbstate_t> WideCvt;
    Raised r = CatchKub([] { Make<WideCvt>(static_cast<const char*>(nullptr), size_t(0)); });
    EXPECT_EQ(1000021, r.error_no);
    EXPECT_EQ("Invalid null locale name", r.message);
    r = CatchKub([] { Make<WideCvt>("xx_YY", size_t(0)); });
    EXPECT_EQ(1000088, r.error_no);
    // The wide codecvt facet words its refusal differently from the facets in the table, which is
    // why it is checked apart from them.
    EXPECT_EQ("No platform localization support, unable to create xx_YY locale", r.desrc);
    EXPECT_EQ(kByname_unit, r.file);
    typedef kub::codecvt_byname<char, char, __mbstate_t> NarrowCvt;
    r = CatchKub([] { Make<NarrowCvt>(static_cast<const char*>(nullptr), size_t(0)); });
    EXPECT_EQ(1000021, r.error_no);
    EXPECT_EQ(kByname_unit, r.file);
    EXPECT_TRUE(NoCategoryHeld());
}

TEST(BynameLifeCycle, FacetsShareOneObjectPerNameAndGiveItBack)
{
    NEED_FIXTURE_LOCALES();
    using namespace kub::impl;
    {
        kub::ctype_byname<char> a(kDeDE, 0);
        kub::ctype_byname<wchar_t> b(kDeDE, 0);
        // The narrow and the wide facet are different types but use the same category object, so
        // the catalog holds one entry with two uses.
        EXPECT_EQ(2u, Holders(ctypeHash(), kDeDE));
        {
            kub::ctype_byname<char> c(kDeDE, 0);
            EXPECT_EQ(3u, Holders(ctypeHash(), kDeDE));
        }
        // Destroying one facet lowers the count by one and leaves the object in place; the calls
        // below show that the other two can still read from it.
        EXPECT_EQ(2u, Holders(ctypeHash(), kDeDE));
        EXPECT_TRUE(a.is(ctype_base::alpha, '\xE9')) << "still working for the others";
        EXPECT_EQ(wchar_t(0xC9), b.toupper(wchar_t(0xE9)));
    }
    EXPECT_TRUE(NoCategoryHeld());

    // An empty name is the environment's default.
    EnvScope env;
    // LC_ALL comes before LC_NUMERIC, and that before LANG, so the first two have to be out of the
    // way for LANG to decide.
    env.set("LC_ALL", nullptr);
    env.set("LC_NUMERIC", nullptr);
    env.set("LANG", kDeDE);
    {
        Owned<kub::numpunct_byname<char> > n = Make<kub::numpunct_byname<char> >("", size_t(0));
        EXPECT_EQ(',', n->decimal_point());
        // The entry is filed under the resolved name and not under the empty one, so a facet asked
        // for kDeDE by name would share it.
        EXPECT_EQ(1u, Holders(numericHash(), kDeDE));
    }
    EXPECT_TRUE(NoCategoryHeld());
}

TEST(BynameLifeCycle, AdoptingConstructorsTakeOverAnAcquiredObject)
{
    NEED_FIXTURE_LOCALES();
    using namespace kub::impl;
    using kub::byname_test_access;
    char buf[256];
    int err = 0;
    const char* name = kDeDE;
    {
        // acquireCtype counts one use, and the facet takes it over without counting another. The
        // test never releases it, because from here on that is the facet's task.
        Owned<kub::ctype_byname<char> > ct(
            byname_test_access::adopt<kub::ctype_byname<char> >(acquireCtype(name, buf, nullptr, &err)));
        EXPECT_TRUE(ct->is(ctype_base::upper, '\xC9')) << "the table is copied";
        EXPECT_EQ('\xC9', ct->toupper('\xE9'));
        Owned<kub::ctype_byname<wchar_t> > wct(
            byname_test_access::adopt<kub::ctype_byname<wchar_t> >(acquireCtype(name, buf, nullptr, &err)));
        EXPECT_TRUE(wct->is(ctype_base::alpha, wchar_t(0xE9)));
        // One use for each of the two acquireCtype calls. A constructor that acquired the name
        // once more would make the count higher.
        EXPECT_EQ(2u, Holders(ctypeHash(), kDeDE)) << "nothing acquired beyond the adopted uses";
        const char* c = "C";
        Owned<kub::codecvt_byname<wchar_t, char, __mbstate_t> > cvt(
            byname_test_access::adopt<kub::codecvt_byname<wchar_t, char, __mbstate_t> >(
                acquireCodecvt(c, buf, nullptr, &err)));
        EXPECT_FALSE(cvt->always_noconv());
        Owned<kub::numpunct_byname<wchar_t> > num(
            byname_test_access::adopt<kub::numpunct_byname<wchar_t> >(acquireNumeric(name, buf, nullptr, &err)));
        EXPECT_EQ(L',', num->decimal_point());
        Owned<kub::moneypunct_byname<char, false> > mon(
            byname_test_access::adopt<kub::moneypunct_byname<char, false> >(
                acquireMonetary(name, buf, nullptr, &err)));
        EXPECT_EQ(2, mon->frac_digits());
        // German amounts have the sign first and the symbol last after a space, which is the row
        // for position 1. It shows that the adopting constructor works out the patterns just as
        // the one that takes a name does.
        EXPECT_EQ(Show(P(sg, va, sp, sy)), Show(mon->pos_format())) << "patterns filled";
        Owned<kub::collate_byname<char> > coll(
            byname_test_access::adoptCollate<char>(acquireCollate(name, buf, nullptr, &err), Malloc()));
        EXPECT_LT(coll->compare("\xE9", "\xE9" + 1, "f", "f" + 1), 0);
        EXPECT_EQ(1u, Holders(collateHash(), kDeDE));
    }
    // All adopted uses came back when the owners above went out of scope.
    EXPECT_TRUE(NoCategoryHeld());
}

}  // namespace
