// The named locales of the platform tests, built with localedef into the
// build tree on first use (see kernel/flat/test_locales.h).
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_PLATFORM_PLATFORM_LOCALES_H
#define TESTS_KUB_BASE_IMPL_LOCALE_PLATFORM_PLATFORM_LOCALES_H

#include <string>

#include "kernel/flat/test_locales.h"

// French in Latin-1: bytes above 0x7F in names, case and separators.
constexpr const char* kFrench = "fr_FR.ISO-8859-1";
// Ours: empty separators over a listed grouping, 1 and 3 fraction digits.
constexpr const char* kTestLocale = "kubtest";

inline bool BuildPlatformLocales()
{
    locale_t fr = testLocale("fr_FR", "ISO-8859-1", kFrench);
    if (fr == nullptr)
        return false;
    freelocale(fr);
    const std::string src = std::string(MERVAK_SOURCE_DIR) + "/tests/kub/base/impl/locale/platform/data/kubtest.src";
    locale_t own = testLocale(src.c_str(), "ISO-8859-1", kTestLocale);
    if (own == nullptr)
        return false;
    freelocale(own);
    return true;
}

#define NEED_PLATFORM_LOCALES()                  \
    if (!BuildPlatformLocales())                 \
    MISSING_TOOL("localedef")

#endif
