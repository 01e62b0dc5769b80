// Locales from names: the classic cases, the null-name errors and the global
// locale.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "named_test_util.h"
#include "support/fork_child.h"

using kub::locale;
using kub::locale_test_access;
using kub::impl::Locale;

namespace {

const char kLocaleSource[] = "kub/base/impl/locale/locale";

void ExpectNullName(int line, const std::function<void()>& body)
{
    const Raised r = CatchKub(body);
    ASSERT_TRUE(r.raised) << line;
    EXPECT_EQ(1000021, r.error_no);
    EXPECT_EQ("Invalid null locale name", r.message);
    EXPECT_NE(std::string::npos, r.file.find(kLocaleSource)) << r.file;
    EXPECT_EQ(std::string::npos, r.file.find("locale_impl")) << r.file;
    EXPECT_EQ(line, r.line);
}

TEST(NamedLocale, NullNamesAndTheNamelessName)
{
    ExpectNullName(171, [] { locale l(static_cast<const char*>(nullptr)); });
    ExpectNullName(304, [] { locale l(locale::classic(), nullptr, locale::all); });
    ExpectNullName(307, [] { locale l(locale::classic(), "*", locale::all); });
    ExpectNullName(307, [] { locale l(locale::classic(), "*", locale::none); });
}

TEST(NamedLocale, CIsTheClassicBodyItself)
{
    const locale c("C");
    EXPECT_EQ(locale_test_access::body(locale::classic()), locale_test_access::body(c));
}

// Every slot of body holds the classic facet.
void ExpectClassicFacets(const locale& loc)
{
    Locale* classic = locale_test_access::body(locale::classic());
    Locale* body = locale_test_access::body(loc);
    for (size_t k = 0; k < 28; ++k)
        EXPECT_EQ(classic->slot(k), body->slot(k)) << k;
}

TEST(NamedLocale, EmptyNameWithoutVariablesIsANewBodyNamedCWithTheClassicFacets)
{
    EnvScope env;
    ClearLocaleEnvironment(env);
    const locale l("");
    EXPECT_NE(locale_test_access::body(locale::classic()), locale_test_access::body(l));
    EXPECT_EQ("C", NameOf(l));
    ExpectClassicFacets(l);
    EXPECT_TRUE(l == locale::classic()) << "same name, so equal";
}

TEST(NamedLocale, CategoriesFromCIntoTheClassicLocale)
{
    const struct {
        int cat;
        const char* name;
    } rows[] = {{locale::numeric, "C"}, {locale::all, "C"}, {locale::none, "C"}};
    for (const auto& r : rows) {
        const locale l(locale::classic(), "C", r.cat);
        EXPECT_EQ(r.name, NameOf(l)) << r.cat;
        ExpectClassicFacets(l);
    }
    // A nameless other keeps its facets and its name when nothing is taken.
    const locale nameless =
        locale_test_access::handle(NamelessCopyForTest(locale_test_access::body(locale::classic())));
    const locale l(nameless, "C", locale::none);
    EXPECT_EQ("*", NameOf(l));
}

// What setlocale(LC_ALL, NULL) says after each step, in a child: the global
// locales of the C library and of kub stay as they were in the test process.
TEST(GlobalLocale, SwitchesTheCLibraryForNamedLocalesOnly)
{
    NEED_PLATFORM_LOCALES();
    const ChildRun run = RunInChild([] {
        std::vector<long> out;
        const locale fr = Named(kFrench);
        const auto now = [] { return std::string(setlocale(LC_ALL, nullptr)); };
        const auto mark = [&](bool ok) { out.push_back(ok ? 1 : 0); };

        const locale before = locale::global(fr);
        mark(before == locale::classic());
        mark(now() == kFrench);
        mark(locale() == fr && locale_test_access::body(locale()) == locale_test_access::body(fr));
        mark(locale_test_access::body(locale::classic()) != locale_test_access::body(fr));

        // The current global locale again: no call at all.
        setlocale(LC_ALL, "C");
        const locale same = locale::global(fr);
        mark(locale_test_access::body(same) == locale_test_access::body(fr));
        mark(now() == "C");

        // A nameless locale: the C library is left alone.
        setlocale(LC_ALL, kFrench);
        const locale nameless = locale_test_access::handle(locale_test_access::copyNameLess(
            locale_test_access::body(fr)));
        locale::global(nameless);
        mark(now() == kFrench);

        // A name the C library refuses (a composite one) is ignored.
        const locale composite = Named("LC_CTYPE=C;LC_TIME=C;LC_NUMERIC=C;LC_COLLATE=C;LC_MONETARY=C;LC_MESSAGES=C");
        locale::global(composite);
        mark(now() == kFrench);
        mark(NameOf(locale()) == NameOf(composite));

        // Back to the classic locale: "C".
        locale::global(locale::classic());
        mark(now() == "C");
        return out;
    });
    ASSERT_TRUE(run.completed) << run.how;
    ASSERT_EQ(10u, run.values.size());
    for (size_t k = 0; k < run.values.size(); ++k)
        EXPECT_EQ(1, run.values[k]) << "step " << k;
}

}  // namespace
