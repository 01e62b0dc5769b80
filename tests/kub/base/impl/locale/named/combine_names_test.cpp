// The names of combined locales: the two name builders over every rule, the
// composite form, and the naming done by the combining constructors.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "named_test_util.h"
#include "support/counting_allocator.h"

using kub::locale;
using kub::locale_test_access;
using kub::impl::Locale;

namespace {

// Each part has its own letter, so a part taken from the wrong category shows in the result. The
// order is the one in which Composite() takes its arguments.
const char kAbc[] = "LC_CTYPE=a;LC_TIME=b;LC_NUMERIC=c;LC_COLLATE=d;LC_MONETARY=e;LC_MESSAGES=f";

// Categories in cat take their part from the second name and the others from the first: "x" with
// kAbc for time gives b as the time part and x elsewhere. The result stays a single name when
// nothing is taken, when everything is taken, or when both names are equal. Bits outside the
// categories change nothing, and an empty name still fills its parts with empty text.
TEST(CombineNames, TwoNames)
{
    const struct {
        const char* name1;
        const char* name2;
        int cat;
        std::string expected;
    } rows[] = {
        {"x", kAbc, locale::time, Composite("x", "b", "x", "x", "x", "x")},
        {"x", kAbc, locale::ctype | locale::messages, Composite("a", "x", "x", "x", "x", "f")},
        {"x", "y", locale::numeric, Composite("x", "x", "y", "x", "x", "x")},
        {"x", "y", locale::collate, Composite("x", "x", "x", "y", "x", "x")},
        {"x", "y", locale::monetary, Composite("x", "x", "x", "x", "y", "x")},
        {kAbc, "y", locale::ctype, Composite("y", "b", "c", "d", "e", "f")},
        {"x", "y", locale::none, "x"},
        {"x", "y", 0x1000 | 0x1, "x"},  // no category bit left
        {"x", "x", locale::time, "x"},
        {"x", "y", locale::all, "y"},
        {"x", kAbc, locale::all | 0x1000, kAbc},
        {"", "y", locale::time, Composite("", "y", "", "", "", "")},
    };
    for (const auto& r : rows) {
        test_support::CountingAllocator a;
        {
            // The body starts as "old", so a builder that leaves the name alone is noticed. The
            // inner scope ends the body before the allocator is asked whether each block came
            // back.
            Locale body(size_t(0), "old", a);
            kub::impl::kubLocaleCombineNames(&body, r.name1, r.name2, r.cat);
            EXPECT_EQ(r.expected, body.name.c_str()) << r.name1 << " " << r.name2 << " " << r.cat;
        }
        a.expect_all_returned();
    }
}

// A category in cat uses its own name, the others the base name. Six equal parts collapse to one
// plain name, as in the row that puts a numeric part of "C" into "C".
TEST(CombineNames, SixCategoryNames)
{
    // The six name columns stand in the order of the builder's parameters: ctype, time, numeric,
    // collate, monetary, messages.
    const struct {
        const char* name;
        const char* ct;
        const char* ti;
        const char* nu;
        const char* co;
        const char* mo;
        const char* me;
        int cat;
        std::string expected;
    } rows[] = {
        // The ctype part of de_DE taken into "C".
        {"C", "de_DE", "de_DE", "de_DE", "de_DE", "de_DE", "de_DE", locale::ctype,
         Composite("de_DE", "C", "C", "C", "C", "C")},
        {"C", "C", "C", "C", "C", "C", "C", locale::numeric, "C"},
        {"C", "de_DE", "de_DE", "de_DE", "de_DE", "de_DE", "de_DE", locale::all, "de_DE"},
        {"C", "de_DE", "de_DE", "de_DE", "de_DE", "de_DE", "de_DE", locale::none, "C"},
        {"C", "u", "v", "w", "x", "y", "z", locale::all, Composite("u", "v", "w", "x", "y", "z")},
        {"n", "u", "v", "w", "x", "y", "z", locale::time | locale::monetary, Composite("n", "v", "n", "n", "y", "n")},
        // A category outside cat takes its part of a composite base name.
        {kAbc, "u", "u", "u", "u", "u", "u", locale::collate, Composite("a", "b", "c", "u", "e", "f")},
        // Composite category names give their own part.
        {"n", kAbc, kAbc, kAbc, kAbc, kAbc, kAbc, locale::all, Composite("a", "b", "c", "d", "e", "f")},
        // A composite without a part appends nothing for it.
        {"n", "LC_TIME=t", "LC_TIME=t", "LC_TIME=t", "LC_TIME=t", "LC_TIME=t", "LC_TIME=t", locale::ctype | locale::time,
         Composite("", "t", "n", "n", "n", "n")},
    };
    for (const auto& r : rows) {
        test_support::CountingAllocator a;
        {
            Locale body(size_t(0), "old", a);
            kub::impl::kubLocaleCombineNames(&body, r.name, r.ct, r.ti, r.nu, r.co, r.mo, r.me, r.cat);
            EXPECT_EQ(r.expected, body.name.c_str()) << r.name << " " << r.cat;
        }
        a.expect_all_returned();
    }
}

TEST(CombineNames, AuxAlwaysBuildsAllSixParts)
{
    test_support::CountingAllocator a;
    Locale body(size_t(0), "old", a);
    // All parts are equal and no category is chosen, a case in which kubLocaleCombineNames gives
    // the plain name; this builder does not collapse it.
    kub::impl::kubLocaleCombineNamesAux(&body, "n", "n", "n", "n", "n", "n", "n", locale::none);
    EXPECT_STREQ(Composite("n", "n", "n", "n", "n", "n").c_str(), body.name.c_str());
}

TEST(CombiningConstructor, NamesFromTwoLocales)
{
    const locale x = Named("x");
    const locale abc = Named(kAbc);
    // The name "*" marks a locale without a name. One such operand makes the result nameless, even
    // when no category is taken from the other.
    const locale nameless = Named("*");
    const struct {
        const locale* base;
        const locale* other;
        int cat;
        std::string expected;
    } rows[] = {
        {&x, &abc, locale::time, Composite("x", "b", "x", "x", "x", "x")},
        {&x, &abc, locale::all, kAbc},
        {&x, &abc, locale::none, "x"},
        {&x, &nameless, locale::time, "*"},
        {&nameless, &x, locale::none, "*"},
        {&x, &x, locale::ctype, "x"},
    };
    for (const auto& r : rows) {
        const locale made(*r.base, *r.other, r.cat);
        EXPECT_EQ(r.expected, NameOf(made)) << r.cat;
        // Holds for locale::none and for x combined with itself too, where the result could have
        // shared the body.
        EXPECT_NE(locale_test_access::body(made), locale_test_access::body(*r.base)) << "always a new body";
    }
}

TEST(CombiningConstructor, CopiesTheFacetsOfEachCategory)
{
    // A base without facets takes exactly the slots of the chosen categories.
    Locale* empty = BodyForTest(size_t(27), "e");
    const locale base = locale_test_access::handle(empty);
    const locale& classic = locale::classic();
    // Between them the rows list each slot from 1 to 26 once. Slot 0 is in no row, so the loop
    // below expects it to stay empty.
    const struct {
        int cat;
        std::vector<size_t> slots;
    } rows[] = {
        {locale::collate, {1, 14}},
        {locale::ctype, {2, 3, 15, 16}},
        {locale::monetary, {4, 5, 8, 9, 17, 18, 21, 22}},
        {locale::numeric, {6, 10, 11, 19, 23, 24}},
        {locale::time, {12, 13, 25, 26}},
        {locale::messages, {7, 20}},
        {locale::none, {}},
    };
    Locale* cbody = locale_test_access::body(classic);
    for (const auto& r : rows) {
        const locale made(base, classic, r.cat);
        Locale* body = locale_test_access::body(made);
        for (size_t k = 0; k < 27; ++k) {
            const bool taken = std::find(r.slots.begin(), r.slots.end(), k) != r.slots.end();
            // Compares pointers: the new body must hold the classic locale's own facets, not
            // copies of them.
            EXPECT_EQ(taken ? cbody->slot(k) : nullptr, body->slot(k)) << r.cat << " slot " << k;
        }
    }
    // A slot other lacks leaves base's facet in place.
    const locale kept(classic, base, locale::all);
    for (size_t k = 1; k < 27; ++k)
        EXPECT_EQ(cbody->slot(k), locale_test_access::body(kept)->slot(k)) << k;
    // The name follows the chosen categories, not the facets: the other locale supplied no facet
    // here, yet its name is taken.
    EXPECT_EQ("e", NameOf(kept)) << "all categories: other's name";
}

}  // namespace
