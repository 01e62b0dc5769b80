// Fixtures of the by-name time and message tests: platform locales built
// with localedef into the build tree, our own locale sources and message
// catalogs (fixtures/time_*, fixtures/msg_*) turned into locales and
// catalogs at test time, and a look into the category catalog.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_BYNAME_TIME_BYNAME_FIXTURES_H
#define TESTS_KUB_BASE_IMPL_LOCALE_BYNAME_TIME_BYNAME_FIXTURES_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
const PlatformLocale kFrenchUtf8 = {"fr_FR.UTF-8", "fr_FR", "UTF-8"};
const PlatformLocale kRussianUtf8 = {"ru_RU.UTF-8", "ru_RU", "UTF-8"};
// Single-byte character sets other than Latin-1: wide texts differ from
// their bytes zero-extended (Cyrillic, the Turkish dotless i, the euro sign).
const PlatformLocale kRussian = {"ru_RU.KOI8-R", "ru_RU", "KOI8-R"};
const PlatformLocale kTurkish = {"tr_TR.ISO-8859-9", "tr_TR", "ISO-8859-9"};
const PlatformLocale kGermanEuro = {"de_DE.ISO-8859-15@euro", "de_DE@euro", "ISO-8859-15"};
// TCVN5712-1 gives each character one byte late and the last one only at
// the end of the text (a combining mark may follow).
const PlatformLocale kVietnamese = {"vi_VN.TCVN", "vi_VN", "TCVN5712-1"};
// One sequence gives several characters: a TSCII byte up to four, and the
// JIS X 0213 sets a second one (a combining mark) for some double bytes.
// SHIFT_JISX0213 puts the yen sign and the overline on '\\' and '~'.
const PlatformLocale kTamil = {"ta_IN.TSCII", "ta_IN", "TSCII"};
const PlatformLocale kJapaneseEuc = {"ja_JP.EUC-JISX0213", "ja_JP", "EUC-JISX0213"};
const PlatformLocale kJapaneseSjis = {"ja_JP.SHIFT_JISX0213", "ja_JP", "SHIFT_JISX0213"};
// Dates year-month-day, "%T" as time format, empty day-half markers, names
// longer than a wide string holds inline.
const PlatformLocale kYmd = {"kubtime_ymd", "time_ymd.src", "ISO-8859-1"};
// Dates year-day-month, a time format that only begins with "%T".
const PlatformLocale kYdm = {"kubtime_ydm", "time_ydm.src", "ISO-8859-1"};
// KOI8-R formats and day-half markers with Cyrillic literals, long formats.
const PlatformLocale kKoi8 = {"kubtime_koi8", "time_koi8.src", "KOI8-R"};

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
        MISSING_TOOL("localedef");                           \
    const std::unique_ptr<std::remove_pointer<locale_t>::type, decltype(&freelocale)> var##_owner(var, &freelocale)

// localedef of this glibc fails on time names of more than about 50
// characters, so the name of 200 is made from kYmd: its full name of Sunday
// (32 characters) is lengthened in the compiled LC_TIME, whose strings lie in
// the order of their offsets after a table of them. 168 keeps the 4-byte
// alignment of the wide strings that follow.
const char kLongNameLocale[] = "kubtime_long";
const size_t kLongNameLength = 200;

inline bool BuildLongNameLocale()
{
    locale_t base = BuildLocale(kYmd);
    if (base == nullptr)
        return false;
    freelocale(base);
    const std::string dir = std::string(MERVAK_BINARY_DIR) + "/locales/";
    const std::string target = dir + kLongNameLocale;
    if (access((target + "/LC_TIME").c_str(), R_OK) == 0)
        return true;
    std::FILE* in = std::fopen((dir + kYmd.name + "/LC_TIME").c_str(), "rb");
    EXPECT_NE(nullptr, in);
    if (in == nullptr)
        return false;
    std::string data;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        data.append(chunk, n);
    std::fclose(in);

    const size_t kSundayItem = 7, kExtra = kLongNameLength - 32;
    uint32_t count;
    std::memcpy(&count, &data[4], 4);
    uint32_t sunday;
    std::memcpy(&sunday, &data[8 + 4 * kSundayItem], 4);
    EXPECT_EQ(0, data.compare(sunday, 33, std::string("Sunday, a name far beyond inline\0", 33)));
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t off;
        std::memcpy(&off, &data[8 + 4 * k], 4);
        if (off > sunday) {
            off += kExtra;
            std::memcpy(&data[8 + 4 * k], &off, 4);
        }
    }
    data.insert(sunday + 32, std::string(kExtra, '+'));

    const std::string tmp = target + ".tmp" + std::to_string(getpid());
    EXPECT_EQ(0, std::system(("cp -r '" + dir + kYmd.name + "' '" + tmp + "'").c_str()));
    std::FILE* out = std::fopen((tmp + "/LC_TIME").c_str(), "wb");
    EXPECT_NE(nullptr, out);
    if (out == nullptr)
        return false;
    EXPECT_EQ(data.size(), std::fwrite(data.data(), 1, data.size(), out));
    std::fclose(out);
    if (std::rename(tmp.c_str(), target.c_str()) != 0)
        if (std::system(("rm -rf '" + tmp + "'").c_str()) != 0) {}  // lost the race: fine
    return true;
}

// The build tree's folder of catalogs, made on first use.
inline std::string CatalogDir()
{
    const std::string dir = std::string(MERVAK_BINARY_DIR) + "/catalogs";
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir;
}

// The catalog <name>.cat made by gencat from msg_path, run with the
// environment words env. gencat merges into an existing catalog, so each
// build writes a fresh file and renames it into place.
inline std::string Gencat(const std::string& name, const std::string& msg_path, const std::string& env)
{
    const std::string target = CatalogDir() + "/" + name + ".cat";
    const std::string tmp = target + ".tmp" + std::to_string(getpid());
    std::system(("rm -f '" + tmp + "'").c_str());
    const std::string cmd = env + "gencat '" + tmp + "' '" + msg_path + "'";
    EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    EXPECT_EQ(0, std::rename(tmp.c_str(), target.c_str()));
    return target;
}

// The catalog of fixtures/<msg_file>; "" when gencat is missing. gencat
// checks every character by the locale it runs in, and the fixtures are
// UTF-8: the caller's locale may be another one, or one that LOCPATH no
// longer reaches.
inline std::string BuildCatalog(const char* msg_file)
{
    if (!testToolInstalled("gencat"))
        return "";
    return Gencat(msg_file, FixturePath(msg_file), "LC_ALL=C.UTF-8 ");
}

// A catalog of one message, text, at set 1 number 1, made under the locale
// whose character set text is in (gencat checks every character by it); ""
// when gencat is missing.
inline std::string BuildCatalogOf(const char* name, const std::string& text, const char* locale)
{
    if (!testToolInstalled("gencat"))
        return "";
    const std::string msg = CatalogDir() + "/" + name + ".msg" + std::to_string(getpid());
    std::FILE* f = std::fopen(msg.c_str(), "wb");
    EXPECT_NE(nullptr, f);
    if (f == nullptr)
        return "";
    const std::string body = "$quote \"\n$set 1\n1 \"" + text + "\"\n";
    EXPECT_EQ(body.size(), std::fwrite(body.data(), 1, body.size(), f));
    std::fclose(f);
    const std::string target = Gencat(name, msg, "LC_ALL=" + std::string(locale) + " ");
    std::remove(msg.c_str());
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
