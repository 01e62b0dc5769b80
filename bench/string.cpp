// kub::string against libstdc++'s std::string, measured in the same run:
//   append   100 appends of a 3-character piece to an empty string
//   copy     copy of a 200-character string (kub shares the block)
//   find     find of a 4-character pattern near the end of 1000 characters
//   compare  compare of two equal 200-character strings
// Prints time per call and kub / std (below 1 is faster).
#include "timing.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "kub/string"

namespace {

using bench::bestNsPerCall;
using bench::sink;

void report(const char* what, double ours, double theirs)
{
    std::printf("%-8s kub %10.1f ns   std::string %10.1f ns   ratio %.2f\n", what, ours, theirs, ours / theirs);
}

}  // namespace

int main()
{
    kub::allocator& a = kub::allocator::internal_global_allocator();
    const int calls = 20000;

    report("append",
           bestNsPerCall(
               [&] {
                   kub::string s(a);
                   for (int i = 0; i < 100; ++i)
                       s.append("abc", 3);
                   sink = s.size();
               },
               calls / 10),
           bestNsPerCall(
               [&] {
                   std::string s;
                   for (int i = 0; i < 100; ++i)
                       s.append("abc", 3);
                   sink = s.size();
               },
               calls / 10));

    const std::string text200(200, 'x');
    kub::string k200(text200.c_str(), a);
    report("copy",
           bestNsPerCall(
               [&] {
                   kub::string c(k200, a);
                   sink = c.size();
               },
               calls),
           bestNsPerCall(
               [&] {
                   std::string c(text200);
                   sink = c.size();
               },
               calls));

    std::string text1000(1000, 'a');
    text1000.replace(990, 4, "abcd");
    kub::string k1000(text1000.c_str(), a);
    report("find", bestNsPerCall([&] { sink = k1000.find("abcd"); }, calls),
           bestNsPerCall([&] { sink = text1000.find("abcd"); }, calls));

    const std::string other200(text200);
    kub::string kother(other200.c_str(), a);
    report("compare", bestNsPerCall([&] { sink = size_t(k200.compare(kother)); }, calls),
           bestNsPerCall([&] { sink = size_t(text200.compare(other200)); }, calls));
    return 0;
}
