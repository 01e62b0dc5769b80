// The locale handle, its body and slot table, the classic and global locale.
#include <clocale>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "support/fork_child.h"
#include "kub/base/ctype"
#include "kub/base/numpunct"
#include "kub/stdexcept"
#include "locale_test_util.h"

using kub::locale;
using kub::locale_test_access;
using kub::impl::Locale;

namespace {

// Checks the locale handle, the Locale body with its facet slots, and the errors they raise.
// Several tests build bodies on a counting allocator, so they can tell how many requests an
// insertion made and that the storage came back. Lookup goes from an identifier's index to a slot
// of the body; index 0 stands for no number given yet. User identifiers get their number on
// insertion through a handle and keep it in a static, and the global locale belongs to the
// process, so the tests that change either run in a child process.
struct UserFacet : locale::facet {
    static locale::id id;
};
locale::id UserFacet::id = {0};

struct OtherUserFacet : locale::facet {
    static locale::id id;
};
locale::id OtherUserFacet::id = {0};

// Gives an identifier with a chosen index, so that a test can aim at a slot without using up one
// of the numbers given out to user facets.
locale::id IdOf(size_t index) { return locale::id{index}; }

// A body built with a test allocator, destroyed with it.
struct OwnedBody {
    OwnedBody(test_support::CountingAllocator& a, Locale* b) : alloc(a), body(b) {}
    ~OwnedBody()
    {
        // The body lies in storage from alloc, so it is destroyed by hand and the storage goes
        // back to the same allocator; a delete expression would not return it there.
        body->~Locale();
        alloc.deallocate(body);
    }
    test_support::CountingAllocator& alloc;
    Locale* body;
};

TEST(ClassicLocale, IsTheDefaultAndHoldsTheStandardFacets)
{
    const locale& classic = locale::classic();
    EXPECT_STREQ("C", classic.name().c_str());
    const locale dflt;
    EXPECT_TRUE(dflt == classic);
    EXPECT_EQ(locale_test_access::body(classic), locale_test_access::body(dflt));
    EXPECT_EQ(&locale::classic(), &locale::classic()) << "one handle, built once";

    Locale* body = locale_test_access::body(classic);
    EXPECT_EQ(28u, body->size());
    // 0 and 27 are empty slots inside the table, 28 and 1000 lie past its end; both kinds give
    // null.
    for (size_t k : {size_t(0), size_t(27), size_t(28), size_t(1000)})
        EXPECT_EQ(nullptr, locale_test_access::getFacet(classic, IdOf(k))) << k;

    EXPECT_EQ(body->slot(2), &kub::use_facet<kub::ctype<char> >(classic));
    EXPECT_EQ(body->slot(6), &kub::use_facet<kub::numpunct<char> >(classic));
    EXPECT_EQ(body->slot(15), &kub::use_facet<kub::ctype<wchar_t> >(classic));
    EXPECT_EQ(body->slot(19), &kub::use_facet<kub::numpunct<wchar_t> >(classic));
    EXPECT_TRUE(kub::has_facet<kub::ctype<char> >(classic));
    // UserFacet::id still has index 0 in this process, because its insertion happens in a child.
    EXPECT_FALSE(kub::has_facet<UserFacet>(classic));
}

TEST(LocaleLookup, MissingFacetIsBadCastAtItsFixedPlace)
{
    const locale& classic = locale::classic();
    for (size_t k : {size_t(0), size_t(27), size_t(28), size_t(5000)}) {
        const Raised r = CatchKub([&] { locale_test_access::useFacet(classic, IdOf(k)); });
        ASSERT_TRUE(r.raised) << k;
        EXPECT_EQ(1000088, r.error_no);
        EXPECT_EQ("Bad cast", r.message);
        EXPECT_NE(std::string::npos, r.file.find("locale/locale")) << r.file;
        // locale/locale is also the start of locale/locale_impl, so this second check is needed to
        // tell the two files apart.
        EXPECT_EQ(std::string::npos, r.file.find("locale_impl")) << r.file;
        EXPECT_EQ(448, r.line);
    }
    const Raised r = CatchKub([&] { kub::use_facet<UserFacet>(classic); });
    EXPECT_EQ(1000088, r.error_no);
    EXPECT_THROW(kub::use_facet<UserFacet>(classic), kub::runtime_error);
}

TEST(LocaleBody, InsertionGrowsTheTableByTheRule)
{
    // The new room is the larger of k + 1 and twice the old size: 28 slots and k = 28 give 56, 3
    // slots and k = 4 give 6, none and k = 5 give 6. Size is doubled, not room: the name-only body
    // with room 27 and size 0 grows to 28, not 54.
    const struct {
        size_t slots;
        bool name_only;  // the name-only constructor: no slots, room for 27
        size_t k;
        size_t size_after;
        size_t room_after;
    } rows[] = {
        {0, false, 5, 6, 6},       {28, false, 28, 29, 56}, {3, false, 4, 5, 6},
        {10, false, 11, 12, 20},   {0, true, 26, 27, 27},   {0, true, 27, 28, 28},
        {28, false, 3, 28, 28},
    };
    for (const auto& r : rows) {
        test_support::CountingAllocator a;
        {
            OwnedBody owned(a, r.name_only ? NewBody(a, "n") : NewBody(a, r.slots, "n"));
            UserFacet f;
            const size_t before = a.requests();
            EXPECT_EQ(&f, owned.body->insert(&f, IdOf(r.k)));
            EXPECT_EQ(r.size_after, owned.body->size()) << r.k;
            EXPECT_EQ(r.room_after, owned.body->capacity()) << r.k;
            // If the room is still what the body started with, no request is expected, otherwise
            // exactly one.
            EXPECT_EQ(r.room_after == (r.name_only ? 27 : r.slots) ? 0u : 1u, a.requests() - before);
            // Slots opened by the growth must be null, or a lookup would take leftover memory for
            // a facet.
            for (size_t s = 0; s < owned.body->size(); ++s)
                EXPECT_EQ(s == r.k ? &f : nullptr, owned.body->slot(s)) << s;
        }
        a.expect_all_returned();
    }
}

TEST(LocaleBody, InsertReplacesWithoutFreeingAndIgnoresNullOrIndexZero)
{
    test_support::CountingAllocator a;
    {
        OwnedBody owned(a, NewBody(a, size_t(4), "n"));
        // The facets are locals, so a body that deleted the one it replaces would free memory that
        // never came from the heap.
        UserFacet first, second;
        // The cast picks the facet overload; a bare nullptr would fit the one taking a Locale
        // pointer as well.
        EXPECT_EQ(nullptr, owned.body->insert(static_cast<locale::facet*>(nullptr), IdOf(2)));
        EXPECT_EQ(nullptr, owned.body->insert(&first, IdOf(0)));
        EXPECT_EQ(4u, owned.body->size());
        EXPECT_EQ(nullptr, owned.body->slot(0));

        owned.body->insert(&first, IdOf(2));
        owned.body->insert(&first, IdOf(2));
        EXPECT_EQ(&first, owned.body->slot(2));
        owned.body->insert(&second, IdOf(2));
        EXPECT_EQ(&second, owned.body->slot(2));

        // Copying one slot from another body.
        OwnedBody other(a, NewBody(a, size_t(3), "o"));
        other.body->insert(&first, IdOf(1));
        owned.body->insert(other.body, IdOf(1));
        EXPECT_EQ(&first, owned.body->slot(1));
        owned.body->insert(other.body, IdOf(2));  // null slot in other
        EXPECT_EQ(&second, owned.body->slot(2));
        // Index 7 is past both tables: there is nothing to copy, so owned does not grow for it.
        owned.body->insert(other.body, IdOf(7));  // beyond other
        EXPECT_EQ(4u, owned.body->size());
    }
    a.expect_all_returned();
}

// An index the table cannot hold is refused with error 1000002 before
// anything changes, up to the top of size_t, where a count of index + 1 slots
// wraps to none.
TEST(LocaleBody, InsertAtAnIndexNoTableHoldsIsBadAllocAndKeepsTheTable)
{
    // The first row is the smallest index whose k + 1 pointers take more bytes than size_t can
    // count; with 8-byte pointers that is 2 to the power 61 slots, or 2 to the power 64 bytes.
    const size_t rows[] = {SIZE_MAX / sizeof(void*), 0x40000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, ~size_t(0)};
    for (const size_t k : rows) {
        test_support::CountingAllocator a;
        {
            OwnedBody owned(a, NewBody(a, size_t(4), "n"));
            UserFacet kept, refused;
            owned.body->insert(&kept, IdOf(3));
            const size_t before = a.requests();
            const Raised r = CatchKub([&] { owned.body->insert(&refused, IdOf(k)); });
            ASSERT_TRUE(r.raised) << k;
            EXPECT_EQ(1000002, r.error_no) << k;
            // No request at all: the index is refused before the allocator is asked.
            EXPECT_EQ(before, a.requests()) << k;
            ASSERT_EQ(4u, owned.body->size()) << k;
            EXPECT_EQ(4u, owned.body->capacity()) << k;
            for (size_t s = 0; s < 4; ++s)
                EXPECT_EQ(s == 3 ? &kept : nullptr, owned.body->slot(s)) << k << " " << s;
        }
        a.expect_all_returned();
    }
}

TEST(LocaleBody, AssignFacetsReusesRoomOrTakesExactlyWhatItNeeds)
{
    test_support::CountingAllocator a;
    {
        // A name-only body starts with no slots but room for 27, so three facets fit without a
        // request and forty need one.
        OwnedBody owned(a, NewBody(a, "n"));
        UserFacet f;
        locale::facet* few[3] = {nullptr, &f, nullptr};
        const size_t before = a.requests();
        owned.body->assign_facets(few, few + 3);
        EXPECT_EQ(before, a.requests());
        EXPECT_EQ(3u, owned.body->size());
        EXPECT_EQ(&f, owned.body->slot(1));

        locale::facet* many[40] = {};
        many[39] = &f;
        owned.body->assign_facets(many, many + 40);
        EXPECT_EQ(before + 1, a.requests());
        EXPECT_EQ(40u, owned.body->capacity());
        EXPECT_EQ(&f, owned.body->slot(39));
    }
    a.expect_all_returned();
}

TEST(LocaleBody, SlotTableThatCannotBeRepresentedIsBadAlloc)
{
    test_support::CountingAllocator a;
    // The constructor raises, so no destructor runs for body; anything taken before that has to be
    // given back during the construction itself.
    const Raised r = CatchKub([&] { Locale body(size_t(0x3FFFFFFF), "n", a); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(1000002, r.error_no);
    a.expect_all_returned();
}

TEST(LocaleHandle, UserIdentifiersStartAt28AndGrowTheCopy)
{
    // The child keeps the numbers given here out of this process, where other tests rely on
    // UserFacet::id being 0.
    const ChildRun run = RunInChild([] {
        locale copy = locale_test_access::handle(locale_test_access::copyNameLess(
            locale_test_access::body(locale::classic())));
        UserFacet* f = new UserFacet;
        OtherUserFacet* g = new OtherUserFacet;
        locale_test_access::insertFaset(copy, f, UserFacet::id);
        const long size_after_first = long(locale_test_access::body(copy)->size());
        const long slot27 = locale_test_access::body(copy)->slot(27) == nullptr ? 0 : 1;
        locale_test_access::insertFaset(copy, g, OtherUserFacet::id);
        // A null facet is ignored and does not clear the slot that holds f.
        locale_test_access::insertFaset(copy, nullptr, UserFacet::id);
        const long same = &kub::use_facet<UserFacet>(copy) == f && &kub::use_facet<OtherUserFacet>(copy) == g;
        // has_facet on the classic locale must be false: its table ends at slot 27 and UserFacet
        // now has 28.
        return std::vector<long>{long(UserFacet::id.index_), long(OtherUserFacet::id.index_), size_after_first,
                                 slot27, same, kub::has_facet<UserFacet>(locale::classic()) ? 1L : 0L};
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{28, 29, 29, 0, 1, 0}), run.values);
}

TEST(LocaleHandle, EqualityByBodyThenName)
{
    Locale* classic_body = locale_test_access::body(locale::classic());
    const locale c2 = locale_test_access::handle(BodyForTest(*classic_body));
    const locale nameless1 = locale_test_access::handle(NamelessCopyForTest(classic_body));
    const locale nameless2 = locale_test_access::handle(NamelessCopyForTest(classic_body));
    const locale empty1 = locale_test_access::handle(BodyForTest(static_cast<const char*>(nullptr)));
    const locale empty2 = locale_test_access::handle(BodyForTest(""));
    const locale other = locale_test_access::handle(BodyForTest("de_DE"));
    const locale shorter = locale_test_access::handle(BodyForTest("de_D"));

    // Equal names make different bodies equal, a null name counting as empty. The name * is the
    // exception: two nameless copies differ although both are called *. de_D is a prefix of de_DE,
    // so a comparison over the shorter length would wrongly match.
    const struct {
        const locale& x;
        const locale& y;
        bool equal;
    } rows[] = {
        {locale::classic(), c2, true},     {nameless1, nameless1, true}, {nameless1, nameless2, false},
        {empty1, empty2, true},            {other, shorter, false},      {locale::classic(), other, false},
        {nameless1, locale::classic(), false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.equal, r.x == r.y) << r.x.name().c_str() << " / " << r.y.name().c_str();
        EXPECT_EQ(!r.equal, r.x != r.y);
    }
}

TEST(LocaleHandle, NamelessCopySharesTheFacets)
{
    Locale* classic_body = locale_test_access::body(locale::classic());
    Locale* copy = NamelessCopyForTest(classic_body);
    EXPECT_NE(classic_body, copy);
    EXPECT_STREQ("*", copy->name.c_str());
    ASSERT_EQ(classic_body->size(), copy->size());
    for (size_t k = 0; k < copy->size(); ++k)
        EXPECT_EQ(classic_body->slot(k), copy->slot(k));

    const Raised r = CatchKub([] { kub::impl::copy_nameless_Locale(nullptr, Locale::locale_allocator()); });
    EXPECT_EQ(1000021, r.error_no);
    EXPECT_NE(std::string::npos, r.file.find("locale_impl")) << r.file;
    EXPECT_EQ(776, r.line);
    EXPECT_THROW(kub::impl::copy_nameless_Locale(nullptr, Locale::locale_allocator()), kub::null_pointer);
}

TEST(LocaleHandle, NamelessCopyGivesBackItsStorageWhenAnAllocationFails)
{
    Locale* classic_body = locale_test_access::body(locale::classic());
    // Each pass lets the k-th allocation fail, so the copy is broken off at one step after another
    // until a pass gets through.
    for (size_t k = 1;; ++k) {
        test_support::FailingAllocator a(k);
        Locale* copy = nullptr;
        const Raised r = CatchKub([&] { copy = kub::impl::copy_nameless_Locale(classic_body, a); });
        if (!r.raised) {
            EXPECT_EQ(0u, a.failures()) << "k is past the last allocation";
            copy->~Locale();
            a.deallocate(copy);
            a.expect_all_returned();
            break;
        }
        EXPECT_EQ(1000002, r.error_no);
        a.expect_all_returned();
        // Ends the loop if the copy keeps failing; it may need at most 9 allocations.
        ASSERT_LT(k, 10u);
    }
}

TEST(LocaleHandle, GetNameCopiesOrLeavesItsOwnString)
{
    kub::basic_string<char> out("previous text", kub::impl::Locale::locale_allocator());
    locale::classic().get_name(out);
    EXPECT_STREQ("C", out.c_str());
    Locale* body = locale_test_access::body(locale::classic());
    // The target is the body's own name: clearing it before copying would lose the text.
    locale::classic().get_name(body->name);
    EXPECT_STREQ("C", body->name.c_str());
}

TEST(LocaleErrors, CreationFailureTexts)
{
    // Code 3 names the locale alone, code 1 the facet and the locale, and 2 and 0 share one text.
    // An empty name under 3 and a null one under 1 read as system. A null facet name becomes empty
    // text, which leaves two spaces in a row.
    const struct {
        int code;
        const char* name;
        const char* facet;
        const char* desrc;
    } rows[] = {
        {3, "", "ctype", "No platform localization support, unable to create system locale"},
        {3, "de_DE", nullptr, "No platform localization support, unable to create de_DE locale"},
        {1, "de_DE", "ctype",
         "No platform localization support for ctype facet category, unable to create facet for de_DE locale"},
        {1, nullptr, nullptr,
         "No platform localization support for  facet category, unable to create facet for system locale"},
        {2, "xx_YY", "numpunct", "Unable to create facet numpunct from name 'xx_YY'"},
        {0, nullptr, nullptr, "Unable to create facet  from name ''"},
    };
    for (const auto& r : rows) {
        const Raised e = CatchKub([&] { locale::throwOnCreationFailure("caller/file", 77, r.code, r.name, r.facet); });
        ASSERT_TRUE(e.raised);
        EXPECT_EQ(1000088, e.error_no);
        // The message keeps its placeholder; the filled-in text is carried separately in desrc.
        EXPECT_EQ("Locale error: $DESRC$", e.message);
        EXPECT_EQ(r.desrc, e.desrc);
        EXPECT_EQ(77, e.line);
    }
    // Code 4 is reported as an allocation failure: the error becomes 1000002, and the locale and
    // facet names are dropped.
    const Raised oom = CatchKub([] { locale::throwOnCreationFailure("caller/file", 78, 4, "x", "y"); });
    EXPECT_EQ(1000002, oom.error_no);
    EXPECT_EQ("", oom.desrc);
    EXPECT_EQ(78, oom.line);
}

TEST(LocaleErrors, NullNameAndCombineError)
{
    const Raised null_name = CatchKub([] { locale::throwOnNullName("caller/file", 12); });
    EXPECT_EQ(1000021, null_name.error_no);
    EXPECT_EQ("Invalid null locale name", null_name.message);
    EXPECT_EQ(12, null_name.line);

    const Raised combine = CatchKub([] { locale::throwOnCombineError("caller/file", 13, locale::classic()); });
    EXPECT_EQ(1000088, combine.error_no);
    EXPECT_EQ("Unable to find facet in C locale", combine.desrc);

    const locale unnamed = locale_test_access::handle(BodyForTest(""));
    EXPECT_EQ("Unable to find facet in system locale",
              CatchKub([&] { locale::throwOnCombineError("f", 1, unnamed); }).desrc);
}

TEST(GlobalLocale, ReplacingItSwitchesTheCLibraryForNamedLocales)
{
    const ChildRun run = RunInChild([] {
        std::vector<long> v;
        // setlocale with a null name asks for the current one and changes nothing.
        auto c_name_is = [](const char* name) { return long(strcmp(setlocale(LC_ALL, nullptr), name) == 0); };
        kub::allocator& a = Locale::locale_allocator();
        Locale* classic_body = locale_test_access::body(locale::classic());
        const locale nameless = locale_test_access::handle(locale_test_access::copyNameLess(classic_body));
        Locale* utf8_body = new (a.allocate(sizeof(Locale))) Locale(*classic_body, a);
        utf8_body->name = "C.UTF-8";
        const locale utf8 = locale_test_access::handle(utf8_body);

        // global returns the locale it replaces; here that is the classic one, the default at
        // program start.
        v.push_back(locale::global(locale::classic()) == locale::classic());  // no change
        v.push_back(c_name_is("C"));
        const locale before_nameless = locale::global(nameless);
        v.push_back(locale_test_access::body(before_nameless) == classic_body);
        v.push_back(locale_test_access::body(locale()) == locale_test_access::body(nameless));
        v.push_back(c_name_is("C"));  // nameless: no setlocale
        const locale kept;            // a copy taken before the next change keeps its body
        // A locale with a name passes it on to setlocale, so the C library follows.
        locale::global(utf8);
        v.push_back(c_name_is("C.UTF-8"));
        v.push_back(locale_test_access::body(locale()) == utf8_body);
        v.push_back(locale_test_access::body(kept) == locale_test_access::body(nameless));
        v.push_back(locale_test_access::body(locale::classic()) == classic_body);
        locale::global(locale::classic());
        v.push_back(c_name_is("C"));
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    // Ten checks were pushed in order, so the index of a 0 tells which one failed.
    EXPECT_EQ(std::vector<long>(10, 1), run.values);
}

}  // namespace
