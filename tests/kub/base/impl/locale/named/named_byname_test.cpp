// Locales from platform names: which slots a name fills and with what, the
// names the bodies take, the category failures (forced through the catalog
// seam or a failing allocator), sharing through the catalog, and output
// through named locales against the C library in the same locale.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <functional>
#include <locale>
#include <map>
#include <monetary.h>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "catalog_seam.h"
#include "kub/base/codecvt"
#include "kub/base/collate"
#include "kub/base/ctype"
#include "kub/base/impl/locale/locale_catalog.h"
#include "kub/base/impl/locale/money_test_util.h"
#include "kub/base/message_facets"
#include "kub/base/money_get"
#include "kub/base/money_put"
#include "kub/base/moneypunct"
#include "kub/base/num_get"
#include "kub/base/num_put"
#include "kub/base/numpunct"
#include "kub/base/time_facets"
#include "kub/sstream"
#include "named_test_util.h"
#include "support/failing_allocator.h"
#include "support/fork_child.h"

using kub::locale;
using kub::locale_test_access;
using kub::impl::Locale;

namespace {

const char kDe[] = "de_DE";
const char kUs[] = "en_US.UTF-8";
// Searched for inside the reported file name, so the directory before it and the extension after
// it do not matter.
const char kImplSource[] = "kub/base/impl/locale/locale_impl";

// Tries to get both platform locales and tells whether that worked. The handles are freed at once,
// since the tests open the locales again by name.
bool BuildNamedLocales()
{
    for (const auto& l : {std::make_pair(kDe, "ISO-8859-1"), std::make_pair(kUs, "UTF-8")}) {
        // The first five characters are the language and territory: "en_US.UTF-8" gives "en_US",
        // and "de_DE" stays whole.
        const std::string input(l.first, 5);
        locale_t loc = testLocale(input.c_str(), l.second, l.first);
        if (loc == nullptr)
            return false;
        freelocale(loc);
    }
    return true;
}

// A macro, so that MISSING_TOOL expands in the body of the test itself and not in a helper.
#define NEED_NAMED_LOCALES()  \
    if (!BuildNamedLocales()) \
    MISSING_TOOL("localedef")

// The slots of a body: '-' empty, 'c' the classic facet, 'n' a facet of its own.
std::string Slots(const locale& loc)
{
    Locale* classic = locale_test_access::body(locale::classic());
    Locale* body = locale_test_access::body(loc);
    std::string out;
    // Slot k lands at position k - 1, which gives 26 characters. SlotString() uses the same shift.
    for (size_t k = 1; k < 27; ++k) {
        const locale::facet* f = body->slot(k);
        // Emptiness is tested first, so a slot that is null in both bodies reads '-' and not 'c'.
        // The rest is pointer identity: an equal facet at another address counts as 'n'.
        out += f == nullptr ? '-' : f == classic->slot(k) ? 'c' : 'n';
    }
    return out;
}

// A slot string as Slots() makes it: 'n' at the named slots, '-' at the
// empty ones, 'c' elsewhere.
std::string SlotString(std::initializer_list<int> named, std::initializer_list<int> empty = {})
{
    std::string out(26, 'c');
    for (int k : named)
        out[size_t(k - 1)] = 'n';
    // Runs after the named slots, so a slot in both lists ends up empty. The tables rely on this
    // when they pass kAllByName and then list the slots that are missing.
    for (int k : empty)
        out[size_t(k - 1)] = '-';
    return out;
}

// The by-name slots of each category (numeric and monetary keep the classic
// stream facets).
const std::initializer_list<int> kAllByName = {1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19, 20, 25, 26};
// Every by-name facet; no wide codecvt for a ctype name other than "C".
const std::string kNamedSlots = SlotString(kAllByName, {16});
// Slots 8 to 11 and 21 to 24 are not in kAllByName and therefore read 'c' here.
const std::string kNamed = SlotString(kAllByName);

TEST(NamedLocale, FromNames)
{
    NEED_NAMED_LOCALES();
    const std::string de = Composite(kDe, kDe, kDe, kDe, kDe, kDe);
    const std::string mixed = Composite(kDe, kUs, kDe, "C", kDe, kDe);
    const std::string no_messages = "LC_CTYPE=de_DE;LC_TIME=de_DE;LC_NUMERIC=de_DE;LC_COLLATE=de_DE;LC_MONETARY=de_DE";
    // The env column is set only for the rows with an empty name. There LC_ALL wins over LC_CTYPE
    // and LANG, and LANG alone gives its own name. With only LC_COLLATE set, the body is named ""
    // and just slots 1 and 14 are by name. A composite of six equal parts is shortened to the
    // single name, while a mixed one is kept as written.
    const struct {
        std::string name;
        std::map<std::string, const char*> env;
        std::string body_name;
        std::string slots;
    } rows[] = {
        {"POSIX", {}, "POSIX", kNamedSlots},
        {kDe, {}, kDe, kNamedSlots},
        {kUs, {}, kUs, kNamedSlots},
        {"", {{"LANG", kDe}}, kDe, kNamedSlots},
        {"", {{"LC_ALL", kDe}, {"LC_CTYPE", kUs}, {"LANG", kUs}}, kDe, kNamedSlots},
        {"", {{"LC_ALL", ""}, {"LC_TIME", kUs}, {"LANG", kDe}}, "", kNamedSlots},
        {"", {{"LC_COLLATE", kDe}}, "", SlotString({1, 14})},
        {"", {{"LANG", ""}}, "C", std::string(26, 'c')},
        {de, {}, kDe, kNamedSlots},
        {mixed, {}, mixed, kNamedSlots},
        {no_messages, {}, no_messages, SlotString(kAllByName, {7, 16, 20})},
        // A ctype part of "C" still makes by-name facets, with the wide codecvt.
        {Composite("C", kDe, kDe, kDe, kDe, kDe), {}, Composite("C", kDe, kDe, kDe, kDe, kDe), kNamed},
    };
    for (const auto& r : rows) {
        EnvScope env;
        // Clears the variables first, so that the settings of the surrounding run cannot decide
        // what an empty name means.
        ClearLocaleEnvironment(env);
        for (const auto& v : r.env)
            env.set(v.first.c_str(), v.second);
        // Declared outside the lambda so that the locale can be examined after the exception
        // check; the lambda only assigns to it.
        locale l = locale::classic();
        const Raised e = CatchKub([&] { l = locale(r.name.c_str()); });
        ASSERT_FALSE(e.raised) << r.name << ": " << e.desrc << " at " << e.line;
        EXPECT_EQ(r.body_name, NameOf(l)) << r.name;
        EXPECT_EQ(r.slots, Slots(l)) << r.name;
    }
}

TEST(NamedLocale, FacetsAnswerFromTheirCategory)
{
    NEED_NAMED_LOCALES();
    const locale de(kDe);
    EXPECT_EQ(',', kub::use_facet<kub::numpunct<char> >(de).decimal_point());
    EXPECT_EQ(L',', kub::use_facet<kub::numpunct<wchar_t> >(de).decimal_point());
    // The typedefs keep the commas of the template arguments out of the macros below.
    typedef kub::moneypunct<char, false> MoneyChar;
    typedef kub::moneypunct<wchar_t, true> MoneyWideIntl;
    typedef kub::codecvt<wchar_t, char, __mbstate_t> WideCodecvt;
    typedef kub::codecvt<char, char, __mbstate_t> CharCodecvt;
    EXPECT_EQ(',', kub::use_facet<MoneyChar>(de).decimal_point());
    EXPECT_EQ(L',', kub::use_facet<MoneyWideIntl>(de).decimal_point());
    // Byte E4 is a letter, a with diaeresis, in ISO-8859-1, the character set de_DE was built
    // with. The classic locale, asked next, must not call it one.
    EXPECT_TRUE(kub::use_facet<kub::ctype<char> >(de).is(kub::ctype_base::alpha, '\xE4'));
    EXPECT_FALSE(kub::use_facet<kub::ctype<char> >(locale::classic()).is(kub::ctype_base::alpha, '\xE4'));
    // This is the '-' at slot 16 in kNamedSlots, seen through the public query; the char codecvt
    // is present.
    EXPECT_FALSE(kub::has_facet<WideCodecvt>(de));
    EXPECT_TRUE(kub::has_facet<CharCodecvt>(de));
}

TEST(NamedLocale, UnknownNamesAndCompositesWithoutCtype)
{
    NEED_NAMED_LOCALES();
    const std::string no_ctype = "LC_TIME=de_DE;LC_NUMERIC=de_DE";
    // The text quotes the name that was looked up. A composite without an LC_CTYPE part is quoted
    // whole, while one with a bad ctype part is quoted by that part alone.
    const struct {
        std::string name;
        std::string text;
    } rows[] = {
        {"xx_YY", "Unable to create facet ctype from name 'xx_YY'"},
        {no_ctype, "Unable to create facet ctype from name '" + no_ctype + "'"},
        {Composite("xx_YY", kDe, kDe, kDe, kDe, kDe), "Unable to create facet ctype from name 'xx_YY'"},
    };
    for (const auto& r : rows) {
        const Raised e = CatchKub([&] { locale l(r.name.c_str()); });
        ASSERT_TRUE(e.raised) << r.name;
        EXPECT_EQ(1000088, e.error_no);
        EXPECT_EQ(r.text, e.desrc);
        EXPECT_NE(std::string::npos, e.file.find(kImplSource)) << e.file;
        // The reported source line is part of the expectation. The failure table below expects the
        // same 216 when the first ctype acquisition fails.
        EXPECT_EQ(216, e.line);
    }
}

TEST(NamedLocale, CategoriesFromANameIntoAnotherLocale)
{
    NEED_NAMED_LOCALES();
    const locale& classic = locale::classic();
    // Slots outside the chosen categories keep the classic facet, and so does slot 16, for which a
    // name other than "C" brings no wide codecvt: replace(15, 1, "c") writes that slot, position
    // 15 being slot 16. In the last row the unknown name still enters the name of the new locale,
    // although not one facet came from it.
    const struct {
        int cat;
        const char* name;
        std::string body_name;
        std::string slots;
    } rows[] = {
        {locale::ctype, kDe, Composite(kDe, "C", "C", "C", "C", "C"), SlotString({2, 3, 15})},
        {locale::ctype | locale::collate, kDe, Composite(kDe, "C", "C", kDe, "C", "C"),
         SlotString({1, 2, 3, 14, 15})},
        {locale::all, kDe, kDe, SlotString(kAllByName, {}).replace(15, 1, "c")},
        {locale::numeric, "C", "C", std::string(26, 'c')},
        {locale::none, kDe, "C", std::string(26, 'c')},
        // Unknown names: ctype fails, numeric fails next, the others skip.
        {locale::time | locale::collate | locale::monetary | locale::messages, "xx_YY",
         Composite("C", "xx_YY", "C", "xx_YY", "xx_YY", "xx_YY"), std::string(26, 'c')},
    };
    for (const auto& r : rows) {
        const locale l(classic, r.name, r.cat);
        EXPECT_EQ(r.body_name, NameOf(l)) << r.cat;
        EXPECT_EQ(r.slots, Slots(l)) << r.cat;
    }
    // An unknown name for numeric raises, unlike the categories of the last row, which were
    // skipped. Time is asked for as well, but the error names numpunct.
    const Raised e = CatchKub([&] { locale l(classic, "xx_YY", locale::numeric | locale::time); });
    EXPECT_EQ("Unable to create facet numpunct from name 'xx_YY'", e.desrc);
    EXPECT_EQ(294, e.line);
}

// What a stream imbued with loc writes for value.
template <class T>
std::string Written(const locale& loc, T value, kub::ios_base::fmtflags flags = kub::ios_base::fmtflags(0), int precision = 6)
{
    kub::ostringstream os(kub_extern::getKubMallocAllocator());
    os.imbue(loc);
    // Replaces the whole set of flags, so the default of 0 also clears what the stream started
    // with.
    os.flags(flags);
    os.precision(precision);
    os << value;
    // Copies the text into a std::string while the temporary returned by str() is still alive.
    return os.str().c_str();
}

// Every catalog entry with its holders.
std::map<std::string, unsigned> CatalogSnapshot()
{
    using namespace kub::impl;
    std::map<std::string, unsigned> out;
    const std::pair<const char*, CodeHashType*> tables[] = {
        {"ctype", ctypeHash()},       {"numeric", numericHash()},   {"time", timeHash()},
        {"collate", collateHash()},   {"monetary", monetaryHash()}, {"messages", messagesHash()},
        {"codecvt", codecvtHash()}};
    for (const auto& t : tables) {
        // A table may not exist yet, in which case it adds no entries.
        if (t.second->first == nullptr)
            continue;
        for (const auto& entry : *t.second->first)
            out[std::string(t.first) + "/" + entry.first.c_str()] = entry.second.second;
    }
    return out;
}

TEST(NamedLocale, BuildingTwiceSharesEveryObjectButTheTimeObject)
{
    NEED_NAMED_LOCALES();
    const locale first(kDe);
    // Taken while the first locale is alive, so its holdings are already included and the later
    // difference belongs to the second locale alone.
    const auto before = CatalogSnapshot();
    seam::reset();
    const locale second(kDe);
    // A copy, because counts() answers a reference to the counters that the next reset() zeroes.
    const seam::Counts c = seam::counts();
    seam::reset();
    EXPECT_EQ(0, c.creations[seam::kCtype]);
    EXPECT_EQ(0, c.creations[seam::kNumeric]);
    EXPECT_EQ(0, c.creations[seam::kCollate]);
    EXPECT_EQ(0, c.creations[seam::kMonetary]);
    EXPECT_EQ(0, c.creations[seam::kMessages]);
    EXPECT_EQ(1, c.creations[seam::kTime]) << "given back after the time facets, so made again";
    auto after = CatalogSnapshot();
    EXPECT_EQ(before.count("time/de_DE"), 0u);
    EXPECT_EQ(after.count("time/de_DE"), 0u);
    // Holdings added by the second locale. Monetary has four, for two character types times local
    // and international; the others have two.
    const std::pair<const char*, unsigned> added[] = {
        {"ctype/de_DE", 2}, {"numeric/de_DE", 2}, {"collate/de_DE", 2}, {"monetary/de_DE", 4}, {"messages/de_DE", 2}};
    for (const auto& a : added) {
        EXPECT_EQ(before.at(a.first) + a.second, after.at(a.first)) << a.first;
        // Takes the expected growth away again, so the comparison after the loop also proves that
        // no other entry changed, appeared or vanished.
        after[a.first] -= a.second;
    }
    EXPECT_EQ(before, after);
}

// Every catalog table exists while the failure tests run, made by the real
// allocator, so that nothing they allocate outlives them.
class CatalogTables {
public:
    // Takes one holding of "C" in each of the seven tables. A test declares this object before its
    // locales, so that it is destroyed after them.
    CatalogTables()
    {
        // One variable for each call, because the acquire functions take the name by reference to
        // a non-const pointer and may change it.
        const char* n[7] = {"C", "C", "C", "C", "C", "C", "C"};
        int err = 0;
        using namespace kub::impl;
        ct_ = acquireCtype(n[0], buf_, nullptr, &err);
        nu_ = acquireNumeric(n[1], buf_, nullptr, &err);
        ti_ = acquireTime(n[2], buf_, nullptr, &err);
        co_ = acquireCollate(n[3], buf_, nullptr, &err);
        mo_ = acquireMonetary(n[4], buf_, nullptr, &err);
        me_ = acquireMessages(n[5], buf_, nullptr, &err);
        cv_ = acquireCodecvt(n[6], buf_, nullptr, &err);
    }
    ~CatalogTables()
    {
        using namespace kub::impl;
        // Gives back exactly the one holding per table that the constructor took.
        releaseCtype(ct_);
        releaseNumeric(nu_);
        releaseTime(ti_);
        releaseCollate(co_);
        releaseMonetary(mo_);
        releaseMessages(me_);
        releaseCodecvt(cv_);
    }

private:
    char buf_[256];
    KubLocale_ctype* ct_;
    KubLocale_numeric* nu_;
    KubLocale_time* ti_;
    KubLocale_collate* co_;
    KubLocale_monetary* mo_;
    KubLocale_messages* me_;
    KubLocale_codecvt* cv_;
};

TEST(NamedLocaleFailure, EachRowOfTheCategoryTable)
{
    NEED_NAMED_LOCALES();
    CatalogTables tables;
    // Each row makes the n-th acquisition of one category fail with a code. Code 4 raises
    // kub::bad_alloc in each row that uses it. Code 2 raises for ctype and numeric but only skips
    // time, collate, monetary and messages. What was made before a skip stays: a second collate
    // failure leaves slot 1 filled and slot 14 empty. The monetary facets go in pairs, so failing
    // acquisition 1 or 2 empties 4, 5, 17 and 18, and failing 3 or 4 empties only 17 and 18.
    const struct {
        seam::Category cat;
        int n;
        int code;
        int line;          // 0: no error
        std::string text;  // empty: kub::bad_alloc
        std::string slots;
    } rows[] = {
        {seam::kCtype, 1, 2, 216, "Unable to create facet ctype from name 'de_DE'", ""},
        {seam::kCtype, 1, 4, 216, "", ""},
        {seam::kCtype, 2, 2, 232, "Unable to create facet ctype from name 'de_DE'", ""},
        {seam::kCtype, 2, 3, 232, "No platform localization support, unable to create de_DE locale", ""},
        {seam::kCodecvt, 1, 3, 0, "", kNamedSlots},
        {seam::kNumeric, 1, 2, 294, "Unable to create facet numpunct from name 'de_DE'", ""},
        {seam::kNumeric, 2, 0, 309, "Unable to create facet numpunct from name 'de_DE'", ""},
        {seam::kNumeric, 2, 4, 309, "", ""},
        {seam::kTime, 1, 4, 348, "", ""},
        {seam::kTime, 1, 2, 0, "", SlotString(kAllByName, {12, 13, 16, 25, 26})},
        {seam::kCollate, 1, 4, 402, "", ""},
        {seam::kCollate, 1, 2, 0, "", SlotString(kAllByName, {1, 14, 16})},
        {seam::kCollate, 2, 4, 420, "", ""},
        {seam::kCollate, 2, 0, 0, "", SlotString(kAllByName, {14, 16})},
        {seam::kMonetary, 1, 4, 471, "", ""},
        {seam::kMonetary, 2, 4, 489, "", ""},
        {seam::kMonetary, 3, 4, 504, "", ""},
        {seam::kMonetary, 4, 4, 518, "", ""},
        {seam::kMonetary, 1, 2, 0, "", SlotString(kAllByName, {4, 5, 16, 17, 18})},
        {seam::kMonetary, 2, 2, 0, "", SlotString(kAllByName, {4, 5, 16, 17, 18})},
        {seam::kMonetary, 3, 2, 0, "", SlotString(kAllByName, {16, 17, 18})},
        {seam::kMonetary, 4, 2, 0, "", SlotString(kAllByName, {16, 17, 18})},
        {seam::kMessages, 1, 4, 569, "", ""},
        {seam::kMessages, 1, 2, 0, "", SlotString(kAllByName, {7, 16, 20})},
        {seam::kMessages, 2, 4, 583, "", ""},
        {seam::kMessages, 2, 2, 0, "", SlotString(kAllByName, {16, 20})},
    };
    for (const auto& r : rows) {
        const std::string row = std::to_string(r.cat) + "#" + std::to_string(r.n) + " code " + std::to_string(r.code);
        // Taken afresh for each row, because the locales of the skipping rows live on and keep
        // their holdings.
        const auto before = CatalogSnapshot();
        test_support::CountingAllocator a;
        // Must come before failAcquisition(): it disarms any failure, and it restarts the count so
        // that n refers to the construction below.
        seam::reset();
        seam::failAcquisition(r.cat, r.n, r.code);
        seam::setLocaleAllocator(&a);
        if (r.line == 0) {
            // A skipped category: the locale is made, and lives on.
            static test_support::CountingAllocator kept("kept");
            // The body made here outlives this turn of the loop, so it must not take its memory
            // from the local allocator a.
            seam::setLocaleAllocator(&kept);
            const locale l(kDe);
            seam::setLocaleAllocator(nullptr);
            seam::reset();
            EXPECT_EQ(r.slots, Slots(l)) << row;
            EXPECT_EQ(kDe, NameOf(l)) << row;
            continue;
        }
        const Raised e = CatchKub([&] { locale l(kDe); });
        // Undone before the first check, since a failing ASSERT leaves the test at once and would
        // leave the seam pointing at a destroyed allocator.
        seam::setLocaleAllocator(nullptr);
        seam::reset();
        ASSERT_TRUE(e.raised) << row;
        EXPECT_EQ(r.line, e.line) << row;
        EXPECT_NE(std::string::npos, e.file.find(kImplSource)) << row << " " << e.file;
        if (r.text.empty()) {
            // An empty text stands for kub::bad_alloc, which is recognised by its number alone.
            EXPECT_EQ(1000002, e.error_no) << row;
        } else {
            EXPECT_EQ(1000088, e.error_no) << row;
            EXPECT_EQ(r.text, e.desrc) << row;
        }
        EXPECT_EQ(before, CatalogSnapshot()) << row << ": every holding given back";
        EXPECT_TRUE(a.expect_all_returned()) << row;
    }
}

// Walks a failing allocator over every request of make(), which builds one
// locale from the locale allocator: each failure raises kub::bad_alloc and
// gives back every block and every catalog holding. A first run with every
// request granted counts them; the locale it makes lives on, as every body
// does. Returns the count.
size_t WalkFailingAllocator(const std::string& what, const std::function<void()>& make)
{
    // Allocated once and never deleted, because the locales built in the counting runs keep using
    // it after this function returns.
    static test_support::CountingAllocator* counting = new test_support::CountingAllocator("count");
    seam::setLocaleAllocator(counting);
    // The allocator is shared by all calls of this function, so only the difference between the
    // two readings belongs to this make().
    const size_t before_requests = counting->requests();
    make();
    seam::setLocaleAllocator(nullptr);
    const size_t requests = counting->requests() - before_requests;
    // Taken after the successful run, whose locale keeps its catalog holdings. Each failing run
    // must come back to this state, not to the one before the count.
    const auto with_one_more = CatalogSnapshot();
    EXPECT_GT(requests, 0u) << what;
    // Run k refuses request k, so a construction with 25 requests is repeated 25 times, failing
    // one step later each time.
    for (size_t k = 1; k <= requests; ++k) {
        test_support::FailingAllocator a(k);
        seam::setLocaleAllocator(&a);
        const Raised e = CatchKub(make);
        seam::setLocaleAllocator(nullptr);
        EXPECT_TRUE(e.raised) << what << " #" << k;
        EXPECT_EQ(1000002, e.error_no) << what << " #" << k;
        // Zero here would mean that the construction never reached request k, and the run would
        // prove nothing.
        EXPECT_EQ(1u, a.failures()) << what << " #" << k;
        EXPECT_TRUE(a.expect_all_returned()) << what << " #" << k;
        EXPECT_EQ(with_one_more, CatalogSnapshot()) << what << " #" << k;
    }
    return requests;
}

TEST(NamedLocaleFailure, FailingAllocatorOverAWholeNamedLocale)
{
    NEED_NAMED_LOCALES();
    CatalogTables tables;
    const locale warm(kDe);  // the shared objects exist; the walk reaches the facets
    // The lower bound guards the test itself: a construction that made only a few requests from
    // this allocator would pass the walk without exercising the facets.
    EXPECT_GT(WalkFailingAllocator("locale(name)", [] { const locale l(kDe); }), 20u);
}

// A failure part way destroys the facets the construction made and none of
// the copied body's: a facet of us destroyed by mistake gives back a holding
// of us (the snapshot shows it) and would answer after its end.
TEST(NamedLocaleFailure, FailingAllocatorOverTheCombiningConstructors)
{
    NEED_NAMED_LOCALES();
    CatalogTables tables;
    const locale de(kDe);
    const locale us(kUs);
    const locale& classic = locale::classic();
    // This set and the next one together cover the six categories without overlap, so each
    // category is walked both as taken and as left alone.
    const int some = locale::ctype | locale::time | locale::monetary;
    const int others = locale::numeric | locale::collate | locale::messages;
    const struct {
        const char* what;
        std::function<void()> make;
    } rows[] = {
        {"locale(us, de_DE, all)", [&] { const locale l(us, kDe, locale::all); }},
        {"locale(us, de_DE, ctype|time|monetary)", [&] { const locale l(us, kDe, some); }},
        {"locale(classic, de_DE, numeric|collate|messages)", [&] { const locale l(classic, kDe, others); }},
        {"locale(us, de, all)", [&] { const locale l(us, de, locale::all); }},
        {"locale(classic, de, ctype|time|monetary)", [&] { const locale l(classic, de, some); }},
        {"locale(de, us, numeric|collate|messages)", [&] { const locale l(de, us, others); }},
    };
    // Written before the walks and compared afterwards, which shows that the numeric facets of us
    // and de still work after the failed constructions that used them.
    const std::string us_number = Written(us, 1234567.25, kub::ios_base::fixed, 2);
    const std::string de_number = Written(de, 1234567.25, kub::ios_base::fixed, 2);
    for (const auto& r : rows)
        WalkFailingAllocator(r.what, r.make);
    EXPECT_EQ(us_number, Written(us, 1234567.25, kub::ios_base::fixed, 2));
    EXPECT_EQ(de_number, Written(de, 1234567.25, kub::ios_base::fixed, 2));
    EXPECT_EQ(kNamedSlots, Slots(us));
}

std::string CFormat(const char* name, const char* format, double d, long l)
{
    // Copied into a string, because the pointer setlocale returns may no longer be valid after the
    // next call.
    const std::string old = setlocale(LC_NUMERIC, nullptr);
    setlocale(LC_NUMERIC, name);
    char buf[128];
    // The argument's type must match the conversion in the format, since printf cannot check it: a
    // double for 'f', a long otherwise. The other parameter is ignored.
    if (std::string(format).find('f') != std::string::npos)
        snprintf(buf, sizeof buf, format, d);
    else
        snprintf(buf, sizeof buf, format, l);
    // Puts the numeric locale back, as it is a setting of the whole process.
    setlocale(LC_NUMERIC, old.c_str());
    return buf;
}

TEST(NamedLocaleOutput, NumbersAgreeWithPrintfInTheSameLocale)
{
    NEED_NAMED_LOCALES();
    for (const char* name : {kDe, kUs}) {
        const locale loc(name);
        // 999 is the largest value without a separator; -1234567 needs two and has a sign, which
        // reads -1.234.567 in de_DE.
        for (long v : {0L, 999L, 1234L, -1234567L, 2147483647L}) {
            EXPECT_EQ(CFormat(name, "%'ld", 0, v), Written(loc, v)) << name << " " << v;
        }
        // The values cover a number below one, one with a separator, a negative one and one above
        // a billion.
        for (double v : {0.5, 1234.5, -9876543.21, 1e9 + 0.25}) {
            EXPECT_EQ(CFormat(name, "%'.2f", v, 0), Written(loc, v, kub::ios_base::fixed, 2)) << name << " " << v;
        }
    }
}

TEST(NamedLocaleOutput, MoneyWithSymbolAgreesWithStrfmon)
{
    NEED_NAMED_LOCALES();
    typedef kub::money_put<char, kub::ostreambuf_iterator<char> > MoneyPut;
    for (const char* name : {kDe, kUs}) {
        const locale loc(name);
        locale_t c = newlocale(LC_ALL_MASK, name, nullptr);
        ASSERT_NE(nullptr, c);
        for (long double cents : {123456.0L, -98765432.0L, 5.0L}) {
            // The stream has no buffer of its own. It only supplies the locale and flags, and the
            // characters go to buf through the iterator.
            money_test::TestStream s;
            s.imbue(loc);
            // showbase makes the facet write the currency symbol, which strfmon's %n includes by
            // itself.
            s.flags(kub::ios_base::showbase);
            money_test::ArrayBuf<char> buf;
            kub::use_facet<MoneyPut>(loc).put(kub::ostreambuf_iterator<char>(&buf), false, s, ' ', cents);
            char expected[128];
            // The facet takes the amount in hundredths and strfmon takes whole units: 123456
            // becomes 1234.56, and 5 becomes 0.05.
            ASSERT_GT(strfmon_l(expected, sizeof expected, c, "%n", double(cents / 100)), 0);
            EXPECT_EQ(expected, buf.text()) << name << " " << double(cents);
        }
        freelocale(c);
    }
}

// Wide text of a value as glibc writes it with the ' flag in the locale.
std::wstring GroupedBySwprintf(locale_t c, const wchar_t* format, long l, double d)
{
    // uselocale changes only the calling thread and is undone before the result is checked, so
    // nothing outside this function sees the change.
    const locale_t old = uselocale(c);
    wchar_t buf[128];
    // The format decides which of the two values is passed; the unused one may be anything.
    const int n = std::wcschr(format, L'f') != nullptr ? swprintf(buf, 128, format, d) : swprintf(buf, 128, format, l);
    uselocale(old);
    EXPECT_GT(n, 0) << n;
    // A negative result means that swprintf failed. It must not become a length, so the answer is
    // empty text.
    return n > 0 ? std::wstring(buf, size_t(n)) : std::wstring();
}

template <class Put>
std::wstring WideWritten(const locale& loc, Put put)
{
    // Lends the facet a locale and flags only; what is written lands in buf, whose text is the
    // result.
    money_test::TestStream s;
    s.imbue(loc);
    money_test::ArrayBuf<wchar_t> buf;
    put(kub::ostreambuf_iterator<wchar_t>(&buf), s);
    return buf.text();
}

// What the read took and left: the state bits and the unread rest.
template <class Get>
std::wstring WideRead(const locale& loc, const std::wstring& text, Get get)
{
    money_test::TextBuf<wchar_t> in(text);
    money_test::TestStream s;
    s.imbue(loc);
    // Starts clean, so the bits in the answer are those that the read itself set.
    kub::impl::IosIostate err = kub::impl::_S_goodbit;
    get(kub::istreambuf_iterator<wchar_t>(&in), kub::istreambuf_iterator<wchar_t>(), s, err);
    // The state comes first and the unread text after the bar: "2|" is state 2 with nothing left,
    // and a read that stopped early would show the remaining characters.
    return std::to_wstring(int(err)) + L"|" + in.rest();
}

// The wide facets put one wide character between groups, so they keep the
// platform's grouping where their separator is one character of several
// bytes (U+202F in UTF-8): numbers and amounts are written as glibc's
// swprintf with the ' flag and as libstdc++ write them in the same locale, and
// read back whole as libstdc++ reads them. The narrow facets still group
// nothing there.
TEST(NamedLocaleWide, GroupedNumbersAndAmountsAgreeWithSwprintfAndLibstdcxx)
{
    typedef kub::num_put<wchar_t, kub::ostreambuf_iterator<wchar_t> > NumPut;
    typedef kub::num_get<wchar_t, kub::istreambuf_iterator<wchar_t> > NumGet;
    typedef kub::money_put<wchar_t, kub::ostreambuf_iterator<wchar_t> > MoneyPut;
    typedef kub::money_get<wchar_t, kub::istreambuf_iterator<wchar_t> > MoneyGet;
    for (const auto& l : {std::make_pair("fr_FR.UTF-8", "fr_FR"), std::make_pair("ru_RU.UTF-8", "ru_RU")}) {
        const char* name = l.first;
        SCOPED_TRACE(name);
        USE_TEST_LOCALE(in_use, l.second, "UTF-8", name);
        locale_t c = newlocale(LC_ALL_MASK, name, nullptr);
        ASSERT_NE(nullptr, c);
        const std::locale std_loc(name);
        const locale loc(name);
        // Checks the separator first, so that a wrong one is reported by itself and not only
        // through the longer texts below.
        EXPECT_EQ(L'\u202F', kub::use_facet<kub::numpunct<wchar_t> >(loc).thousands_sep());
        typedef kub::moneypunct<wchar_t, false> MoneyPunct;
        EXPECT_EQ(L'\u202F', kub::use_facet<MoneyPunct>(loc).thousands_sep());
        // The amounts are compared with swprintf's numbers: in these locales
        // the monetary punctuation is the numeric one.
        ASSERT_STREQ(nl_langinfo_l(THOUSEP, c), nl_langinfo_l(__MON_THOUSANDS_SEP, c));
        ASSERT_STREQ(nl_langinfo_l(RADIXCHAR, c), nl_langinfo_l(__MON_DECIMAL_POINT, c));
        ASSERT_STREQ(nl_langinfo_l(__GROUPING, c), nl_langinfo_l(__MON_GROUPING, c));

        // 999 and 1000 lie on either side of the first separator. The last two are the limits of a
        // 32-bit integer.
        for (long v : {0L, 999L, 1000L, -1234L, 1234567L, -2147483647L - 1, 2147483647L}) {
            SCOPED_TRACE(v);
            const std::wstring want = GroupedBySwprintf(c, L"%'ld", v, 0);
            std::wostringstream std_out;
            std_out.imbue(std_loc);
            std_out << v;
            EXPECT_EQ(want, std_out.str());
            const std::wstring text = WideWritten(loc, [&](kub::ostreambuf_iterator<wchar_t> it, kub::ios_base& s) {
                kub::use_facet<NumPut>(loc).put(it, s, L' ', v);
            });
            EXPECT_EQ(want, text);
            long back = 0;
            // Reads glibc's text rather than the facet's own output, so reading is tested
            // independently of writing.
            EXPECT_EQ(L"2|", WideRead(loc, want, [&](kub::istreambuf_iterator<wchar_t> b,
                                                     kub::istreambuf_iterator<wchar_t> e, kub::ios_base& s,
                                                     kub::impl::IosIostate& err) {
                          kub::use_facet<NumGet>(loc).get(b, e, s, err, back);
                      }));
            EXPECT_EQ(v, back);
            std::wistringstream std_in(want);
            std_in.imbue(std_loc);
            long std_back = 0;
            std_in >> std_back;
            // End of input without failure means that libstdc++ took the whole text too,
            // separators included.
            EXPECT_TRUE(std_in.eof() && !std_in.fail());
            EXPECT_EQ(std_back, back);
        }

        // Amounts of at least one unit: below that libstdc++ leaves out the
        // 0 before the point. Without showbase the symbol is left out and
        // the pattern's space stays, as libstdc++ writes it.
        for (long double cents : {100.0L, 99999.0L, 123456789.0L, -123456789.0L, 100000000000.0L}) {
            SCOPED_TRACE(double(cents));
            // The amount counts hundredths, so 123456789 is compared with 1234567.89 written with
            // two decimals.
            const std::wstring want = GroupedBySwprintf(c, L"%'.2f", 0, double(cents / 100));
            std::wostringstream std_out;
            std_out.imbue(std_loc);
            std::use_facet<std::money_put<wchar_t> >(std_loc).put(std::ostreambuf_iterator<wchar_t>(std_out), false,
                                                                   std_out, L' ', cents);
            const std::wstring text = WideWritten(loc, [&](kub::ostreambuf_iterator<wchar_t> it, kub::ios_base& s) {
                kub::use_facet<MoneyPut>(loc).put(it, false, s, L' ', cents);
            });
            EXPECT_EQ(std_out.str(), text);
            // The space at the end is the one from the pattern, which stays although the symbol
            // after it is left out.
            EXPECT_EQ(want + L" ", text);
            // None of the amounts is -1, so a read that stored nothing is noticed.
            long double back = -1;
            EXPECT_EQ(L"2|", WideRead(loc, text, [&](kub::istreambuf_iterator<wchar_t> b,
                                                     kub::istreambuf_iterator<wchar_t> e, kub::ios_base& s,
                                                     kub::impl::IosIostate& err) {
                          kub::use_facet<MoneyGet>(loc).get(b, e, false, s, err, back);
                      }));
            // Compared as double, which holds each of these whole amounts exactly.
            EXPECT_EQ(double(cents), double(back));
            std::wistringstream std_in(text);
            std_in.imbue(std_loc);
            long double std_back = -1;
            std::ios_base::iostate std_err = std::ios_base::goodbit;
            std::use_facet<std::money_get<wchar_t> >(std_loc).get(std::istreambuf_iterator<wchar_t>(std_in),
                                                                   std::istreambuf_iterator<wchar_t>(), false, std_in,
                                                                   std_err, std_back);
            // Only the end-of-input bit may be set; a failure bit beside it would show that
            // libstdc++ rejected the text.
            EXPECT_EQ(std::ios_base::eofbit, std_err);
            EXPECT_EQ(double(std_back), double(back));
        }

        // The narrow separator would be three bytes: narrow numbers stay
        // ungrouped.
        EXPECT_EQ("1234567", Written(loc, 1234567L));
        freelocale(c);
    }
}

TEST(NamedLocaleOutput, BoolalphaRoundTripsInGerman)
{
    NEED_NAMED_LOCALES();
    typedef kub::num_get<char, kub::istreambuf_iterator<char> > NumGet;
    const locale de(kDe);
    for (bool v : {true, false}) {
        const std::string text = Written(de, v, kub::ios_base::boolalpha);
        // Requires words: if boolalpha were ignored, 1 and 0 would be written and read back as
        // digits, and the round trip would prove nothing.
        EXPECT_NE(std::string(v ? "1" : "0"), text);
        money_test::TextBuf<char> in(text);
        money_test::TestStream s;
        s.imbue(de);
        s.flags(kub::ios_base::boolalpha);
        kub::impl::IosIostate err = kub::impl::_S_goodbit;
        // Starts as the opposite value, so a read that leaves it untouched fails the check.
        bool got = !v;
        kub::use_facet<NumGet>(de).get(kub::istreambuf_iterator<char>(&in), kub::istreambuf_iterator<char>(), s,
                                       err, got);
        EXPECT_EQ(v, got) << text;
        // Exactly the end bit: the whole word was taken and no failure was reported.
        EXPECT_EQ(kub::impl::_S_eofbit, err) << text;
    }
}

TEST(NamedLocaleOutput, MonthNamesAgreeWithStrftime)
{
    NEED_NAMED_LOCALES();
    typedef kub::time_put<char, kub::ostreambuf_iterator<char> > TimePut;
    const locale de(kDe);
    kub::ostringstream os(kub_extern::getKubMallocAllocator());
    os.imbue(de);
    std::tm t = {};
    // Months count from 0, so 2 is March, and years count from 1900, so 126 is 2026. The format
    // 'B' uses the month only.
    t.tm_mon = 2;
    t.tm_mday = 17;
    t.tm_year = 126;
    kub::use_facet<TimePut>(os.getloc()).put(kub::ostreambuf_iterator<char>(os.rdbuf()), os, ' ', &t, 'B');
    // The expected text is in ISO-8859-1, one byte for the umlaut. The escape ends before the r,
    // which is not a hexadecimal digit.
    EXPECT_EQ("M\xE4rz", std::string(os.str().c_str()));
    locale_t c = newlocale(LC_ALL_MASK, kDe, nullptr);
    char expected[64];
    strftime_l(expected, sizeof expected, "%B", &t, c);
    freelocale(c);
    // Checks the same output against the C library, so the fixed text above and the platform's own
    // data must agree.
    EXPECT_EQ(expected, std::string(os.str().c_str()));
}

TEST(NamedLocaleOutput, GlobalNamedLocaleSwitchesTheCLibrary)
{
    NEED_NAMED_LOCALES();
    // Runs in a child because locale::global changes the C locale of the whole process and would
    // otherwise reach the other tests.
    const ChildRun run = RunInChild([] {
        locale::global(locale(kDe));
        const bool ok = std::string(setlocale(LC_ALL, nullptr)) == kDe;
        locale::global(locale::classic());
        const bool back = std::string(setlocale(LC_ALL, nullptr)) == "C";
        // Both outcomes travel back as numbers, 1 for true: the first for the switch to de_DE, the
        // second for the return to "C".
        return std::vector<long>{ok, back};
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{1, 1}), run.values);
}

}  // namespace
