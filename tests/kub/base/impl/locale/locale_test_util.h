// Access to the locale internals the tests look at, and a look at a raised
// kub::exception.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_LOCALE_TEST_UTIL_H
#define TESTS_KUB_BASE_IMPL_LOCALE_LOCALE_TEST_UTIL_H

#include <functional>
#include <string>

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
