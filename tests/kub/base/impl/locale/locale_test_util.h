// Access to the locale internals the tests look at, bodies and facets a test
// builds for itself and gives back at its end, and a look at a raised
// kub::exception.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_LOCALE_TEST_UTIL_H
#define TESTS_KUB_BASE_IMPL_LOCALE_LOCALE_TEST_UTIL_H

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kub/base/impl/locale/locale_impl.h"
#include "kub/exception"

namespace kub {

struct locale_test_access {
    static impl::Locale* body(const locale& loc) { return loc.impl_; }
    static locale handle(impl::Locale* body) { return locale(body); }
    static const locale::facet* getFacet(const locale& loc, const locale::id& i) { return loc.getFacet_(i); }
    static const locale::facet* useFacet(const locale& loc, const locale::id& i) { return loc.useFacet_(i); }
    static void insertFaset(locale& loc, locale::facet* f, locale::id& i) { loc.insertFaset_(f, i); }
    static impl::Locale* copyNameLess(impl::Locale* src) { return locale::copyNameLessLocale_(src); }
};

}  // namespace kub

// The library never frees a locale body nor the facets in it. What a test
// builds for a locale of its own is given back when the test case ends, after
// the test's handles have gone: a handle on it must not outlive the test.
class TestMadeLocales : public ::testing::EmptyTestEventListener {
public:
    // A body in storage from a.
    static kub::impl::Locale* keepBody(kub::impl::Locale* body, kub::allocator& a)
    {
        pending().push_back([body, &a] {
            body->~Locale();
            a.deallocate(body);
        });
        return body;
    }
    // A facet made with new.
    template <class F>
    static F* keepFacet(F* f)
    {
        kub::locale::facet* base = f;
        pending().push_back([base] { delete base; });
        return f;
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::vector<std::function<void()> >& p = pending();
        while (!p.empty()) {
            const std::function<void()> give_back = std::move(p.back());
            p.pop_back();
            give_back();
        }
    }

private:
    static std::vector<std::function<void()> >& pending()
    {
        static std::vector<std::function<void()> > p;
        return p;
    }
};

inline const bool kTestMadeLocalesListening =
    (::testing::UnitTest::GetInstance()->listeners().Append(new TestMadeLocales), true);

// A body built in storage from a, owned by the caller.
template <class... Args>
kub::impl::Locale* NewBody(kub::allocator& a, Args&&... args)
{
    return new (a.allocate(sizeof(kub::impl::Locale))) kub::impl::Locale(std::forward<Args>(args)..., a);
}

// A body for this test case only, in storage from the locale allocator.
template <class... Args>
kub::impl::Locale* BodyForTest(Args&&... args)
{
    kub::allocator& a = kub::impl::Locale::locale_allocator();
    return TestMadeLocales::keepBody(NewBody(a, std::forward<Args>(args)...), a);
}

// A nameless copy of src for this test case only.
inline kub::impl::Locale* NamelessCopyForTest(kub::impl::Locale* src)
{
    return TestMadeLocales::keepBody(kub::locale_test_access::copyNameLess(src),
                                     kub::impl::Locale::locale_allocator());
}

// A facet for this test case only.
template <class F>
F* FacetForTest(F* f)
{
    return TestMadeLocales::keepFacet(f);
}

// What a raised kub::exception carried.
struct Raised {
    bool raised = false;
    int error_no = 0;
    std::string file;
    int line = 0;
    std::string message;  // the first message's template
    std::string desrc;    // the DESRC argument
};

inline Raised CatchKub(const std::function<void()>& body)
{
    Raised r;
    try {
        body();
    } catch (const kub::exception& e) {
        r.raised = true;
        r.error_no = e.error_no();
        r.file = e.file().c_str() != nullptr ? e.file().c_str() : "";
        r.line = e.line();
        if (e.begin() != e.end())
            r.message = e.begin()->message();
        r.desrc = e.get_msgarg_by_name("DESRC");
        e.mark_processed();
    }
    return r;
}

#endif
