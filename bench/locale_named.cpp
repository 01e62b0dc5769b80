// Named locales against libstdc++, measured in the same run: building the
// locale "de_DE" (the second and later ones, whose platform objects are
// shared through the catalog) against std::locale("de_DE"), and 1000
// integers and 1000 doubles through a stream imbued with it against a
// std::ostringstream imbued with the std::locale. Prints time per call and
// ours / reference (below 1 is faster).
//
// The locale comes from LOCPATH or the system; when neither has "de_DE" it is
// built with localedef into /tmp first.
#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "kub/locale"
#include "kub/memory"
#include "kub/sstream"
#include "timing.h"

namespace {

using bench::bestNsPerCall;
using bench::sink;

const char kName[] = "de_DE";
const int kItems = 1000;

bool haveLocale()
{
    locale_t loc = newlocale(LC_ALL_MASK, kName, nullptr);
    if (loc == nullptr)
        return false;
    freelocale(loc);
    return true;
}

bool provideLocale()
{
    if (haveLocale())
        return true;
    const std::string dir = "/tmp/kub_bench_locales";
    const std::string cmd = "mkdir -p " + dir + " && localedef -c -i de_DE -f ISO-8859-1 " + dir + "/" + kName +
                            " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return false;
    setenv("LOCPATH", dir.c_str(), 1);
    return haveLocale();
}

void report(const char* what, const char* reference, double ours, double theirs)
{
    std::printf("%-12s kub %10.0f ns   %s %10.0f ns   ratio %.2f\n", what, ours, reference, theirs, ours / theirs);
}

template <class Stream>
void numbers(Stream& os)
{
    for (int i = 0; i < kItems; ++i)
        os << i * 7919 - 500000 << ' ' << (i * 0.3183098861837907 - 100.0) << ' ';
}

}  // namespace

int main()
{
    if (!provideLocale()) {
        std::printf("no locale %s and no localedef: nothing measured\n", kName);
        return 0;
    }
    const kub::locale first(kName);  // the catalog's objects exist from here on
    const std::locale std_first(kName);

    // Bodies are never freed: every call keeps one, as the library intends.
    const double build_ours = bestNsPerCall([] { sink = kub::locale(kName).name().size(); }, 200);
    const double build_theirs = bestNsPerCall([] { sink = std::locale(kName).name().size(); }, 200);
    report("construction", "libstdc++ std::locale", build_ours, build_theirs);

    kub::allocator& a = kub::allocator::internal_global_allocator();
    const double out_ours = bestNsPerCall(
        [&] {
            kub::ostringstream os(a);
            os.imbue(first);
            numbers(os);
            sink = os.rdbuf()->size();
        },
        50);
    const double out_theirs = bestNsPerCall(
        [&] {
            std::ostringstream os;
            os.imbue(std_first);
            numbers(os);
            sink = std::size_t(os.tellp());
        },
        50);
    report("output", "libstdc++ std::ostringstream", out_ours, out_theirs);
    return 0;
}
