// The trace's pattern watch on a full line (8,191 characters) that none of
// the patterns matches, each pattern with several stars, against glibc's
// strstr over the same line, measured in the same run. Prints the time per
// call of both and watch / strstr: a watch linear in the line stays within a
// small factor, whatever the number of stars. Not a test: it never fails on
// a figure.
#include "timing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/krn/dptrc/dptrc.h"

int main()
{
    const std::string line(8191, 'a');
    const char* const patterns[] = {"*a*a*b", "a*a*a*a*b", "a*?*a*?*a*b", "*a*a*a*a*a*a*a*a*b"};
    const int calls = 20;
    for (const char* pattern : patterns) {
        if (DpTrcStringMatch(line.c_str(), pattern) != 0) {
            std::fprintf(stderr, "%s matches the line\n", pattern);
            return 1;
        }
        double watch, scan;
        bench::bestNsPerCallBoth([&] { bench::sink = DpTrcStringMatch(line.c_str(), pattern); },
                                 [&] { bench::sink = std::strstr(line.c_str(), "ab") != nullptr; }, calls,
                                 &watch, &scan);
        std::printf("%-20s watch %10.1f us   strstr \"ab\" %8.1f us   ratio %.1f\n", pattern, watch / 1000,
                    scan / 1000, watch / scan);
    }
    return 0;
}
