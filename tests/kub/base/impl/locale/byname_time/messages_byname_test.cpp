// Message facets by name over a catalog made with gencat from
// fixtures/msg_catalog.msg: lookups against catgets, process-wide catalog
// numbers (the first ones in a child of their own), numbers of other facets,
// the locale kept per catalog by the wide facet, and the errors of the
// constructors with nothing left acquired or allocated.
#include <nl_types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../input_test_util.h"
#include "byname_fixtures.h"
#include "kub/base/impl/locale/fixtures/fixture_locales.h"
#include "kub/base/impl/locale/messages_impl.h"
#include "kub/base/message_facets"
#include "kub/new"
#include "kub/stdexcept"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "support/program_run.h"

using namespace input_test;
using byname::FacetPtr;
using byname::Holders;

namespace {

kub::allocator& Malloc() { return kub_extern::getKubMallocAllocator(); }

template <class CharT>
using Byname = kub::messages_byname<CharT>;

#define NEED_CATALOG(var)                                      \
    const std::string var = byname::BuildCatalog("msg_catalog.msg"); \
    if (var.empty())                                           \
    MISSING_TOOL("gencat")

template <class CharT>
kub::basic_string<CharT> Str(const std::basic_string<CharT>& s)
{
    return kub::basic_string<CharT>(s.data(), s.size(), Malloc());
}

template <class CharT>
std::basic_string<CharT> Std(const kub::basic_string<CharT>& s)
{
    return std::basic_string<CharT>(s.c_str(), s.size());
}

template <class CharT>
std::basic_string<CharT> Get(const kub::messages<CharT>& f, int cat, int set, int msgid,
                             const std::basic_string<CharT>& dfault)
{
    kub::basic_string<CharT> out(Malloc());
    out = Str(Widen<CharT>("previous text"));
    f.get(out, cat, set, msgid, Str(dfault));
    return Std(out);
}

template <class CharT>
class MessagesByname : public ::testing::Test {
};
typedef ::testing::Types<char, wchar_t> CharTypes;
TYPED_TEST_SUITE(MessagesByname, CharTypes);

TYPED_TEST(MessagesByname, LookupsEqualCatgets)
{
    typedef TypeParam CharT;
    NEED_CATALOG(path);
    const FacetPtr<Byname<CharT> > facet(new Byname<CharT>("C", 0, Malloc()));
    const int cat = facet->open(Str(std::string(path)), kub::locale::classic());
    ASSERT_GT(cat, 0);
    const nl_catd d = catopen(path.c_str(), NL_CAT_LOCALE);
    ASSERT_NE(nl_catd(-1), d);
    const std::basic_string<CharT> dfault = Widen<CharT>("dflt");
    for (int set = 1; set <= 3; ++set) {
        for (int msgid = 1; msgid <= 7; ++msgid) {
            const char* text = catgets(d, set, msgid, nullptr);
            // Under the classic locale wide text is the bytes zero-extended; a
            // missing message gives the default.
            const std::basic_string<CharT> expected = text != nullptr ? Widen<CharT>(text) : dfault;
            EXPECT_EQ(expected, Get(*facet, cat, set, msgid, dfault)) << set << "/" << msgid;
        }
    }
    catclose(d);

    const struct {
        int set, msgid;
        const char* expected;
    } rows[] = {
        {1, 1, "Hello, world"}, {1, 2, ""}, {1, 3, "*"}, {1, 4, "caf\xC3\xA9"}, {1, 5, "dflt"}, {2, 1, "other set"},
        {2, 2, "dflt"},         {9, 1, "dflt"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Widen<CharT>(r.expected), Get(*facet, cat, r.set, r.msgid, dfault)) << r.set << "/" << r.msgid;
    facet->close(cat);
}

TYPED_TEST(MessagesByname, NegativeNumbersForeignAndClosedNumbers)
{
    typedef TypeParam CharT;
    NEED_CATALOG(path);
    const FacetPtr<Byname<CharT> > mine(new Byname<CharT>("C", 0, Malloc()));
    const FacetPtr<Byname<char> > other(new Byname<char>("C", 0, Malloc()));
    const std::basic_string<CharT> dfault = Widen<CharT>("dflt");
    EXPECT_EQ(dfault, Get(*mine, -1, 1, 1, dfault));
    EXPECT_EQ(dfault, Get(*mine, -7, 1, 1, dfault));
    EXPECT_FALSE(CatchKub([&] { mine->close(-1); }).raised);
    EXPECT_EQ(-1, mine->open(Str(std::string("/nonexistent/catalog.cat")), kub::locale::classic()));

    const int foreign = other->open(Str(std::string(path)), kub::locale::classic());
    const int own = mine->open(Str(std::string(path)), kub::locale::classic());
    ASSERT_GT(foreign, 0);
    EXPECT_EQ(foreign + 1, own) << "numbers are counted across facets";
    for (const int n : {foreign, own + 1, 0}) {
        for (const Raised& r : {CatchKub([&] { Get(*mine, n, 1, 1, dfault); }), CatchKub([&] { mine->close(n); })}) {
            EXPECT_EQ(1000003, r.error_no) << n;
            EXPECT_EQ("key does not exist in the map", r.message) << n;
            EXPECT_EQ("kub/map", r.file) << n;
        }
    }
    EXPECT_EQ(Widen<CharT>("Hello, world"), Get(*mine, own, 1, 1, dfault)) << "the failed calls changed nothing";
    mine->close(own);
    const Raised again = CatchKub([&] { mine->close(own); });
    EXPECT_EQ(1000003, again.error_no);
    EXPECT_EQ(1000003, CatchKub([&] { Get(*mine, own, 1, 1, dfault); }).error_no);
    other->close(foreign);
}

TYPED_TEST(MessagesByname, DefaultsKeptWhenTheyAreTheOutput)
{
    typedef TypeParam CharT;
    NEED_CATALOG(path);
    const FacetPtr<Byname<CharT> > facet(new Byname<CharT>("C", 0, Malloc()));
    const int cat = facet->open(Str(std::string(path)), kub::locale::classic());
    const std::basic_string<CharT> with_nul = Widen<CharT>(std::string("ab\0cd", 5));
    for (const int c : {cat, -1}) {
        kub::basic_string<CharT> same = Str(with_nul);
        facet->get(same, c, 1, 5, same);
        EXPECT_EQ(with_nul, Std(same)) << c;
    }
    // Into another string: a negative number copies the whole default; the
    // narrow lookup gets it back from the platform, up to its first NUL.
    EXPECT_EQ(with_nul, Get(*facet, -1, 1, 5, with_nul));
    EXPECT_EQ(sizeof(CharT) == 1 ? Widen<CharT>("ab") : with_nul, Get(*facet, cat, 1, 5, with_nul));
    facet->close(cat);
}

// Numbers start at 1 in a fresh process and are never handed out again. The
// test process has numbered catalogs before, so the body runs in a new one.
TEST(MessagesBynameNumbers, DISABLED_FirstNumbersOfAProcess)
{
    NEED_CATALOG(path);
    ASSERT_EQ(0, kub::impl::CatalogNlCatdMap::s_count_) << "run in a process of its own";
    const FacetPtr<Byname<char> > narrow(new Byname<char>("C", 0, Malloc()));
    const FacetPtr<Byname<wchar_t> > wide(new Byname<wchar_t>("C", 0, Malloc()));
    const kub::basic_string<char> name = Str(path);
    EXPECT_EQ(1, narrow->open(name, kub::locale::classic()));
    EXPECT_EQ(2, wide->open(name, kub::locale::classic()));
    narrow->close(1);
    EXPECT_EQ(3, narrow->open(name, kub::locale::classic()));
    EXPECT_EQ(1000003, CatchKub([&] { wide->close(1); }).error_no);
    EXPECT_EQ(1000003, CatchKub([&] { narrow->close(1); }).error_no);
    wide->close(2);
    narrow->close(3);
}

TEST(MessagesBynameNumbers, ProcessWideFromOneNeverReused)
{
    NEED_CATALOG(path);
    const ProgramRun run = RunProgram(BuiltProgramPath("tests/test_kub_base_impl_locale_byname_time"),
                                      {"--gtest_also_run_disabled_tests",
                                       "--gtest_filter=MessagesBynameNumbers.DISABLED_FirstNumbersOfAProcess"});
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("[  PASSED  ] 1 test.")) << run.out;
}

TEST(MessagesBynameNumbers, MapOfOneFacet)
{
    kub::impl::CatalogNlCatdMap map(Malloc());
    const nl_catd a = reinterpret_cast<nl_catd>(0x1000), b = reinterpret_cast<nl_catd>(0x2000);
    const int na = map.insert(a);
    EXPECT_EQ(na, map.insert(a)) << "a recorded descriptor keeps its number";
    const int nb = map.insert(b);
    EXPECT_EQ(na + 1, nb);
    EXPECT_EQ(a, map[na]);
    EXPECT_EQ(b, map[nb]);
    EXPECT_EQ(nl_catd(), map[-1]);
    map.erase(na);
    map.erase(na);
    map.erase(-5);
    EXPECT_EQ(1000003, CatchKub([&] { map[na]; }).error_no);
    EXPECT_EQ(1u, map.dr_map_.size());
    EXPECT_EQ(1u, map.rv_map_.size());
    const int again = map.insert(a);
    EXPECT_GT(again, nb) << "a descriptor given back gets a new number";
    EXPECT_EQ(kub::impl::CatalogNlCatdMap::s_count_, again);
}

// Facets numbering catalogs on several threads at once never share a number.
TEST(MessagesBynameNumbers, UniqueAcrossThreads)
{
    const int kThreads = 4, kEach = 200;
    std::vector<std::vector<int> > numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &numbers] {
            kub::impl::CatalogNlCatdMap map(Malloc());
            for (int k = 0; k < kEach; ++k)
                numbers[t].push_back(map.insert(reinterpret_cast<nl_catd>(uintptr_t(0x10000 + 16 * k))));
        });
    }
    for (std::thread& th : threads)
        th.join();
    std::set<int> all;
    for (const std::vector<int>& v : numbers) {
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        all.insert(v.begin(), v.end());
    }
    EXPECT_EQ(size_t(kThreads * kEach), all.size());
    EXPECT_EQ(*all.rbegin() - *all.begin() + 1, kThreads * kEach) << "no number skipped";
}

// A wide ctype of another class than the classic one, as a by-name one is.
struct OtherWideCtype : kub::ctype<wchar_t> {
};

kub::locale LocaleWithOtherWideCtype()
{
    kub::impl::Locale* body = NamelessCopyForTest(kub::locale_test_access::body(kub::locale::classic()));
    body->insert(FacetForTest(new OtherWideCtype), kub::ctype<wchar_t>::id);
    return kub::locale_test_access::handle(body);
}

TEST(MessagesBynameWide, LocaleKeptOnlyForAnotherWideCtype)
{
    NEED_CATALOG(path);
    kub::impl::Messages impl(true, "C", Malloc());
    ASSERT_NE(nullptr, impl.cat_map_);
    const kub::basic_string<char> name = Str(path);
    const int classic_cat = impl.do_open(name, kub::locale::classic());
    EXPECT_EQ(nullptr, impl.cat_map_->p_map_);
    const kub::locale other = LocaleWithOtherWideCtype();
    const int other_cat = impl.do_open(name, other);
    ASSERT_NE(nullptr, impl.cat_map_->p_map_);
    EXPECT_EQ(1u, impl.cat_map_->p_map_->size());
    EXPECT_TRUE(impl.cat_map_->lookup(impl.nl_cat_[other_cat]) == other);
    EXPECT_TRUE(impl.cat_map_->lookup(impl.nl_cat_[classic_cat]) == kub::locale::classic());
    const kub::basic_string<wchar_t> dfault(L"d", Malloc());
    for (const int cat : {classic_cat, other_cat}) {
        kub::basic_string<wchar_t> out(Malloc());
        impl.do_get(out, cat, 1, 4, dfault);
        EXPECT_EQ(std::wstring(L"caf\xC3\xA9"), Std(out));
    }
    impl.do_close(other_cat);
    EXPECT_EQ(0u, impl.cat_map_->p_map_->size());
    impl.do_close(classic_cat);

    // Without a wide ctype the open fails after the platform opened the
    // catalog; it gets no number.
    const int before = kub::impl::CatalogNlCatdMap::s_count_;
    const int ctype_only = impl.do_open(name, LocaleWithCtypeOnly());
    EXPECT_EQ(before + 1, ctype_only);
    kub::impl::Locale* bare = BodyForTest(size_t(28), "bare");
    const Raised missing = CatchKub([&] { impl.do_open(name, kub::locale_test_access::handle(bare)); });
    EXPECT_EQ(1000088, missing.error_no);
    EXPECT_EQ("Bad cast", missing.message);
    EXPECT_EQ(before + 1, kub::impl::CatalogNlCatdMap::s_count_);
    EXPECT_EQ(1u, impl.nl_cat_.dr_map_.size());
    impl.do_close(ctype_only);
}

// The classic locale with the wide ctype of name, for the running test case
// only.
kub::locale LocaleWithWideCtypeOf(const char* name)
{
    kub::impl::Locale* body = NamelessCopyForTest(kub::locale_test_access::body(kub::locale::classic()));
    body->insert(FacetForTest(new kub::ctype_byname<wchar_t>(name)), kub::ctype<wchar_t>::id);
    return kub::locale_test_access::handle(body);
}

// A locale with a platform wide ctype decodes the text with that locale's
// character set, as mbstowcs does; the classic one leaves each byte as it
// is. The catalog holds "caf\xC3\xA9", the UTF-8 bytes of "cafe" with an
// acute e; TCVN5712-1 gives its last character only at the text's end.
TEST(MessagesBynameWide, TextsDecodedWithTheCharacterSetOfTheOpenLocale)
{
    NEED_CATALOG(path);
    const struct {
        byname::PlatformLocale locale;
        const wchar_t* expected;
    } rows[] = {
        {{"en_US.UTF-8", "en_US", "UTF-8"}, L"caf\u00E9"},
        {byname::kGerman, L"caf\u00C3\u00A9"},
        {byname::kRussian, L"caf\u0446\u2558"},
        {byname::kGermanEuro, L"caf\u00C3\u00A9"},
        {byname::kVietnamese, L"caf\u1EAA\u00E2"},
    };
    const FacetPtr<Byname<wchar_t> > facet(new Byname<wchar_t>("C", 0, Malloc()));
    const int classic_cat = facet->open(Str(path), kub::locale::classic());
    EXPECT_EQ(L"caf\u00C3\u00A9", Get(*facet, classic_cat, 1, 4, std::wstring(L"d")));
    for (const auto& r : rows) {
        NEED_LOCALE(pl, r.locale);
        const int cat = facet->open(Str(path), LocaleWithWideCtypeOf(r.locale.name));
        ASSERT_GT(cat, 0) << r.locale.name;
        EXPECT_EQ(r.expected, Get(*facet, cat, 1, 4, std::wstring(L"d"))) << r.locale.name;
        EXPECT_EQ(decodedUnder("caf\xC3\xA9", pl), r.expected) << r.locale.name;
        EXPECT_EQ(L"Hello, world", Get(*facet, cat, 1, 1, std::wstring(L"d"))) << r.locale.name;
        EXPECT_EQ(L"", Get(*facet, cat, 1, 2, std::wstring(L"d"))) << r.locale.name;
        EXPECT_EQ(L"d", Get(*facet, cat, 1, 5, std::wstring(L"d"))) << r.locale.name;
        facet->close(cat);
    }
    facet->close(classic_cat);
}

// Where one sequence gives several characters the wide text is sized by what
// decoding yields, not by the bytes: a TSCII byte gives up to four
// characters, and the JIS X 0213 converters hand a double byte's second
// character out without taking a byte, again and again unless taken once.
// Each text thrice, beyond the inline room of a wide string, and thirty
// times, beyond what is decoded on the stack (more than 127 characters).
TEST(MessagesBynameWide, TextsOfSequencesOfSeveralCharactersEqualMbstowcs)
{
    const struct {
        byname::PlatformLocale locale;
        const char* catalog;
        const char* in_msg;  // the message as gencat reads it
        const char* bytes;   // the message's bytes
        const wchar_t* once;
    } rows[] = {
        {byname::kTamil, "msg_tscii", "\x87\x8C\x82" "a", "\x87\x8C\x82" "a",
         L"\u0B95\u0BCD\u0BB7\u0B95\u0BCD\u0BB7\u0BCD\u0BB8\u0BCD\u0BB0\u0BC0a"},
        {byname::kJapaneseEuc, "msg_eucjisx0213", "k\xA4\xF7\xA4\xF8", "k\xA4\xF7\xA4\xF8",
         L"k\u304B\u309A\u304D\u309A"},
        {byname::kJapaneseSjis, "msg_sjisx0213", "\x82\xF5\x82\xF6\\\\~", "\x82\xF5\x82\xF6\\~",
         L"\u304B\u309A\u304D\u309A\u00A5\u203E"},
    };
    const FacetPtr<Byname<wchar_t> > facet(new Byname<wchar_t>("C", 0, Malloc()));
    for (const auto& r : rows) {
        for (const int times : {3, 30}) {
            SCOPED_TRACE(::testing::Message() << r.locale.name << " x" << times);
            NEED_LOCALE(pl, r.locale);
            std::string in_msg, bytes;
            std::wstring want;
            for (int i = 0; i < times; ++i) {
                in_msg += r.in_msg;
                bytes += r.bytes;
                want += r.once;
            }
            const std::string catalog = std::string(r.catalog) + "_" + std::to_string(times);
            const std::string path = byname::BuildCatalogOf(catalog.c_str(), in_msg, r.locale.name);
            if (path.empty())
                MISSING_TOOL("gencat");
            // glibc's own mbsrtowcs does not end on the longer JIS X 0213
            // texts: the short ones stand for the reference.
            if (times == 3) {
                EXPECT_EQ(want, decodedUnder(bytes, pl));
            }
            const int cat = facet->open(Str(path), LocaleWithWideCtypeOf(r.locale.name));
            ASSERT_GT(cat, 0);
            EXPECT_EQ(want, Get(*facet, cat, 1, 1, std::wstring(L"d")));
            facet->close(cat);
        }
    }
}

// In ISO_11548-1 every byte is a Braille pattern, the NUL that ends a text
// U+2800 too: a catalog text has a character per byte, "ab" two, also beyond
// what is decoded on the stack (more than 127 characters).
TEST(MessagesBynameWide, TextsEndAtTheirNulWhateverItDecodesTo)
{
    const locale_t braille = fixture_locales::brailleLocale();
    if (braille == nullptr)
        MISSING_TOOL("localedef");
    freelocale(braille);
    const FacetPtr<Byname<wchar_t> > facet(new Byname<wchar_t>("C", 0, Malloc()));
    for (const int times : {1, 100}) {
        SCOPED_TRACE(times);
        std::string text;
        std::wstring want;
        for (int i = 0; i < times; ++i) {
            text += "ab";
            want += L"\u2861\u2862";
        }
        const std::string catalog = "msg_braille_" + std::to_string(times);
        const std::string path = byname::BuildCatalogOf(catalog.c_str(), text, "C");
        if (path.empty())
            MISSING_TOOL("gencat");
        const int cat = facet->open(Str(path), LocaleWithWideCtypeOf(fixture_locales::kBraille));
        ASSERT_GT(cat, 0);
        EXPECT_EQ(want, Get(*facet, cat, 1, 1, std::wstring(L"d")));
        facet->close(cat);
    }
}

TEST(MessagesBynameLifetime, DestroyingLeavesCatalogsOpen)
{
    NEED_CATALOG(path);
    nl_catd d;
    {
        kub::impl::Messages impl(false, "C", Malloc());
        const int cat = impl.do_open(Str(path), kub::locale::classic());
        d = impl.nl_cat_[cat];
    }
    EXPECT_STREQ("Hello, world", catgets(d, 1, 1, "gone"));
    EXPECT_EQ(0, catclose(d));
}

// Each public constructor by name.
template <class CharT>
void MakeByname(const char* name, kub::allocator& a)
{
    FacetPtr<Byname<CharT> > f(new Byname<CharT>(name, 0, a));
}

TEST(MessagesBynameErrors, NullAndUnknownNamesLeaveNothing)
{
    for (void (*make)(const char*, kub::allocator&) : {&MakeByname<char>, &MakeByname<wchar_t>}) {
        test_support::CountingAllocator counting;
        const Raised null_name = CatchKub([&] { make(nullptr, counting); });
        EXPECT_EQ(1000021, null_name.error_no);
        EXPECT_EQ("Invalid null locale name", null_name.message);
        EXPECT_EQ("kub/base/impl/locale/messages", null_name.file);

        const Raised unknown = CatchKub([&] { make("xx_YY", counting); });
        EXPECT_EQ(1000088, unknown.error_no);
        EXPECT_EQ("Unable to create facet messages from name 'xx_YY'", unknown.desrc);
        EXPECT_EQ("kub/base/impl/locale/messages", unknown.file);

        EXPECT_TRUE(counting.expect_all_returned());
        EXPECT_EQ(nullptr, kub::impl::messagesHash()->first) << "nothing held in the catalog";
    }
}

TEST(MessagesBynameErrors, FailedAllocationReleasesEverything)
{
    NEED_CATALOG(path);
    const kub::locale other = LocaleWithOtherWideCtype();
    for (size_t k = 1;; ++k) {
        test_support::FailingAllocator failing(k);
        bool failed = false;
        try {
            const FacetPtr<Byname<wchar_t> > facet(new Byname<wchar_t>("C", 0, failing));
            const int cat = facet->open(Str(path), other);
            EXPECT_EQ(std::wstring(L"Hello, world"), Get(*facet, cat, 1, 1, std::wstring(L"d")));
            facet->close(cat);
        } catch (const kub::bad_alloc& e) {
            e.mark_processed();
            failed = true;
        }
        EXPECT_TRUE(failing.expect_all_returned()) << k;
        EXPECT_EQ(0u, Holders(kub::impl::messagesHash(), "C")) << k;
        if (!failed)
            break;
        ASSERT_LT(k, 100u);
    }
}

}  // namespace
