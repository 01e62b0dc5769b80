// UTF-16 string functions against references measured in the same run:
//   strlenU16    vs std::char_traits<char16_t>::length
//   strcpy_sU16  vs std::char_traits<char16_t>::length + copy
//   fputsU16     vs fputs of the same text already in UTF-8
// Prints time per call and ours / reference (below 1 is faster).
#include "timing.h"
#include "kernel/i18n/qoru16/u16_put.h"
#include "kernel/i18n/qoru16/u16_str.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::bestNsPerCall;
using bench::sink;

void report(const char* what, const char* ref, double ours, double theirs)
{
    std::printf("%-12s %10.0f ns   %-34s %10.0f ns   ratio %.2f\n", what, ours, ref, theirs, ours / theirs);
}

} // namespace

int main()
{
    const std::size_t len = 64 * 1024;
    std::vector<char16_t> text(len + 1);
    std::string utf8;
    for (std::size_t i = 0; i < len; ++i) {
        text[i] = static_cast<char16_t>(i % 3 == 0 ? 0x20AC : (i % 3 == 1 ? 0xE9 : 'a' + i % 26));
        if (text[i] == 0x20AC)
            utf8 += "\xE2\x82\xAC";
        else if (text[i] == 0xE9)
            utf8 += "\xC3\xA9";
        else
            utf8 += static_cast<char>(text[i]);
    }
    text[len] = 0;
    const QOR_UTF16* units = reinterpret_cast<const QOR_UTF16*>(text.data());
    std::vector<QOR_UTF16> dst(len + 1);
    std::vector<char16_t> dst16(len + 1);
    FILE* null = std::fopen("/dev/null", "w");
    if (null == nullptr)
        return 1;

    report("strlenU16", "char_traits<char16_t>::length",
           bestNsPerCall([&] { sink = strlenU16(units); }, 2000),
           bestNsPerCall([&] { sink = std::char_traits<char16_t>::length(text.data()); }, 2000));
    report("strcpy_sU16", "char_traits length + copy",
           bestNsPerCall([&] { sink = static_cast<std::size_t>(strcpy_sU16(dst.data(), dst.size(), units)); }, 2000),
           bestNsPerCall([&] {
               const std::size_t n = std::char_traits<char16_t>::length(text.data());
               std::char_traits<char16_t>::copy(dst16.data(), text.data(), n + 1);
               sink = n;
           }, 2000));
    report("fputsU16", "fputs of the UTF-8 text",
           bestNsPerCall([&] { sink = static_cast<std::size_t>(fputsU16(units, null)); }, 200),
           bestNsPerCall([&] { sink = static_cast<std::size_t>(std::fputs(utf8.c_str(), null)); }, 200));
    std::fclose(null);
    return 0;
}
