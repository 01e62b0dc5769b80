// UTF-16 string functions against references measured in the same run:
//   strlenU16    vs std::char_traits<char16_t>::length
//   strcpy_sU16  vs std::char_traits<char16_t>::length + copy
//   fputsU16     vs fputs of the same text already in UTF-8
//   fputsU16, fwriteU16
//                vs a plain loop converting the text into one buffer, then
//                one fwrite (the yardstick: the same work without a library)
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

// UTF-16 to UTF-8 in a plain loop, the encoding of u16_put.
std::size_t toUtf8(const QOR_UTF16* p, std::size_t n, unsigned char* out)
{
    unsigned char* const start = out;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned u = p[i];
        if (u < 0x80) {
            *out++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    return static_cast<std::size_t>(out - start);
}

void report(const char* what, const char* ref, double ours, double theirs)
{
    std::printf("%-14s %10.0f ns   %-34s %10.0f ns   ratio %.2f\n", what, ours, ref, theirs, ours / theirs);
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
    std::vector<unsigned char> bytes(3 * len);
    // The same text in lines of 80 units: each newline goes out on its own.
    std::vector<QOR_UTF16> lines(units, units + len + 1);
    for (std::size_t i = 79; i < len; i += 80)
        lines[i] = '\n';
    const struct {
        const char* name;
        const QOR_UTF16* text;
        bool fwrite_form;
    } writes[] = {
        {"fputsU16", units, false},
        {"fwriteU16", units, true},
        {"fputsU16 lines", lines.data(), false},
    };
    for (const auto& w : writes) {
        double ours, theirs;
        bench::bestNsPerCallBoth(
            [&] {
                sink = w.fwrite_form ? fwriteU16(w.text, 1, len, null)
                                     : static_cast<std::size_t>(fputsU16(w.text, null));
            },
            [&] { sink = std::fwrite(bytes.data(), 1, toUtf8(w.text, len, bytes.data()), null); }, 100, &ours,
            &theirs);
        report(w.name, "convert into a buffer + fwrite", ours, theirs);
    }
    std::fclose(null);
    return 0;
}
