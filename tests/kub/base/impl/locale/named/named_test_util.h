// Helpers of the named-locale tests.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_NAMED_NAMED_TEST_UTIL_H
#define TESTS_KUB_BASE_IMPL_LOCALE_NAMED_NAMED_TEST_UTIL_H

#include <string>

#include "kub/base/impl/locale/locale_test_util.h"
#include "kub/base/impl/locale/platform/platform_locales.h"

// A handle on a new body with the classic facets and the given name; like
// every body, it lives until the process ends.
inline kub::locale Named(const char* name)
{
    kub::impl::Locale* classic = kub::locale_test_access::body(kub::locale::classic());
    kub::impl::Locale* copy = new kub::impl::Locale(*classic, kub::impl::Locale::locale_allocator());
    copy->name = name;
    return kub::locale_test_access::handle(copy);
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
