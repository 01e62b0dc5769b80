// kub::ostringstream against libstdc++'s std::ostringstream, measured in the
// same run: 1000 integers, 1000 short texts, 1000 doubles per stream.
// Prints time per stream and ours / reference (below 1 is faster).
#include "timing.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "kub/memory"
#include "kub/sstream"

namespace {

using bench::bestNsPerCall;
using bench::sink;

void report(const char* what, double ours, double theirs)
{
    std::printf("%-10s kub %10.0f ns   libstdc++ std::ostringstream %10.0f ns   ratio %.2f\n", what, ours, theirs,
                ours / theirs);
}

const int kItems = 1000;

template <class Stream>
void ints(Stream& os)
{
    for (int i = 0; i < kItems; ++i)
        os << i * 7919 - 500000 << ' ';
}

template <class Stream>
void texts(Stream& os)
{
    for (int i = 0; i < kItems; ++i)
        os << "name=" << "value" << '\n';
}

template <class Stream>
void doubles(Stream& os)
{
    for (int i = 0; i < kItems; ++i)
        os << (i * 0.3183098861837907 - 100.0) << ' ';
}

}  // namespace

int main()
{
    kub::allocator& a = kub::allocator::internal_global_allocator();
    const int calls = 200;
    const struct {
        const char* name;
        void (*kub_fn)(kub::ostringstream&);
        void (*std_fn)(std::ostringstream&);
    } cases[] = {
        {"integers", ints<kub::ostringstream>, ints<std::ostringstream>},
        {"strings", texts<kub::ostringstream>, texts<std::ostringstream>},
        {"doubles", doubles<kub::ostringstream>, doubles<std::ostringstream>},
    };
    for (const auto& c : cases) {
        const double ours = bestNsPerCall(
            [&] {
                kub::ostringstream os(a);
                c.kub_fn(os);
                sink = os.rdbuf()->size();
            },
            calls);
        const double theirs = bestNsPerCall(
            [&] {
                std::ostringstream os;
                c.std_fn(os);
                sink = std::size_t(os.tellp());
            },
            calls);
        report(c.name, ours, theirs);
    }
    return 0;
}
