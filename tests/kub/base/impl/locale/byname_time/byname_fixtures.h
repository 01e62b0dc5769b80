// Fixtures of the by-name time and message tests: platform locales built
// with localedef into the build tree, our own locale sources and message
// catalogs (fixtures/time_*, fixtures/msg_*) turned into locales and
// catalogs at test time, and a look into the category catalog.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_BYNAME_TIME_BYNAME_FIXTURES_H
#define TESTS_KUB_BASE_IMPL_LOCALE_BYNAME_TIME_BYNAME_FIXTURES_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kernel/flat/test_locales.h"
#include "kub/base/impl/locale/locale_catalog.h"
#include "kub/locale"

namespace byname {

struct PlatformLocale {
    const char* name;  // the name under LOCPATH
    const char* input;  // a glibc locale source or one of ours under fixtures/
    const char* charmap;
};

const PlatformLocale kGerman = {"de_DE.ISO-8859-1", "de_DE", "ISO-8859-1"};
const PlatformLocale kUS = {"en_US.ISO-8859-1", "en_US", "ISO-8859-1"};
const PlatformLocale kBritish = {"en_GB.ISO-8859-1", "en_GB", "ISO-8859-1"};
const PlatformLocale kJapanese = {"ja_JP.UTF-8", "ja_JP", "UTF-8"};
// Dates year-month-day, "%T" as time format, empty day-half markers, names
// longer than a wide string holds inline.
const PlatformLocale kYmd = {"kubtime_ymd", "time_ymd.src", "ISO-8859-1"};
// Dates year-day-month, a time format that only begins with "%T".
const PlatformLocale kYdm = {"kubtime_ydm", "time_ydm.src", "ISO-8859-1"};

inline std::string FixturePath(const char* file)
{
    return std::string(MERVAK_SOURCE_DIR) + "/tests/kub/base/impl/locale/fixtures/" + file;
}

// The platform locale (built on first use; LOCPATH points at it), or null
// when localedef is missing. The caller frees it.
inline locale_t BuildLocale(const PlatformLocale& l)
{
    const bool ours = std::string(l.input).find('.') != std::string::npos;
    const std::string input = ours ? FixturePath(l.input) : l.input;
    return testLocale(input.c_str(), l.charmap, l.name);
}

#define NEED_LOCALE(var, l)                                  \
    const locale_t var = byname::BuildLocale(l);              \
    if (var == nullptr)                                       \
        GTEST_SKIP() << "localedef is not installed";        \
    const std::unique_ptr<std::remove_pointer<locale_t>::type, decltype(&freelocale)> var##_owner(var, &freelocale)

// The catalog of fixtures/<msg_file>, made with gencat under the build tree;
// "" when gencat is missing. gencat merges into an existing catalog, so each
// build writes a fresh file and renames it into place.
inline std::string BuildCatalog(const char* msg_file)
{
    if (std::system("command -v gencat >/dev/null 2>&1") != 0)
        return "";
    const std::string dir = std::string(MERVAK_BINARY_DIR) + "/catalogs";
    const std::string target = dir + "/" + msg_file + ".cat";
    const std::string tmp = target + ".tmp" + std::to_string(getpid());
    std::system(("mkdir -p '" + dir + "' && rm -f '" + tmp + "'").c_str());
    const std::string cmd = "gencat '" + tmp + "' '" + FixturePath(msg_file) + "'";
    EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    EXPECT_EQ(0, std::rename(tmp.c_str(), target.c_str()));
    return target;
}

// Holders of name in a category's table; 0 when it has no entry.
inline unsigned Holders(kub::impl::CodeHashType* code_map, const char* name)
{
    if (code_map->first == nullptr)
        return 0;
    const kub::basic_string<char> key(name, kub_extern::getKubMallocAllocator());
    const kub::impl::Category_Map::iterator it = code_map->first->find(key);
    return it == code_map->first->end() ? 0 : it->second.second;
}

// Facets have protected destructors; they are deleted through the base.
struct FacetDelete {
    void operator()(const kub::locale::facet* f) const { delete f; }
};
template <class F>
using FacetPtr = std::unique_ptr<F, FacetDelete>;

}  // namespace byname

#endif
