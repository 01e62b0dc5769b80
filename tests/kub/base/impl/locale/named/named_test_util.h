// Helpers of the named-locale tests.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_NAMED_NAMED_TEST_UTIL_H
#define TESTS_KUB_BASE_IMPL_LOCALE_NAMED_NAMED_TEST_UTIL_H

#include <string>

#include "kub/base/impl/locale/locale_test_util.h"
#include "kub/base/impl/locale/platform/platform_locales.h"

// A handle on a new body with the classic facets and the given name, for the
// running test case only.
inline kub::locale Named(const char* name)
{
    kub::impl::Locale* copy = BodyForTest(*kub::locale_test_access::body(kub::locale::classic()));
    copy->name = name;
    return kub::locale_test_access::handle(copy);
}

// The composite name of six category names.
inline std::string Composite(const char* ct, const char* ti, const char* nu, const char* co, const char* mo,
                             const char* me)
{
    return std::string("LC_CTYPE=") + ct + ";LC_TIME=" + ti + ";LC_NUMERIC=" + nu + ";LC_COLLATE=" + co +
           ";LC_MONETARY=" + mo + ";LC_MESSAGES=" + me;
}

inline std::string NameOf(const kub::locale& loc) { return loc.name().c_str(); }

// Clears every locale variable for the scope of env.
inline void ClearLocaleEnvironment(EnvScope& env)
{
    for (const char* v : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES",
                          "LANG"})
        env.set(v, nullptr);
}

#endif
