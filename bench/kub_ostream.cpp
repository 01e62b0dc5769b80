// kub::ostringstream against libstdc++'s std::ostringstream, measured in the
// same run: 1000 integers, 1000 short texts, 1000 doubles per stream; the
// doubles also in fixed, scientific and general notation at several
// precisions.
// Prints time per stream and ours / reference (below 1 is faster).
#include "timing.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "kub/memory"
#include "kub/sstream"

namespace {

using bench::sink;

void report(const char* what, double ours, double theirs)
{
    std::printf("%-11s kub %10.0f ns   libstdc++ std::ostringstream %10.0f ns   ratio %.2f\n", what, ours, theirs,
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

// Notation and precision of a double case, set on either stream.
struct Notation {
    const char* name;
    int field;  // 0 general, 1 fixed, 2 scientific
    int precision;
};

template <class Stream>
void setNotation(Stream& os, const Notation& n)
{
    if (n.field == 1)
        os.setf(Stream::fixed, Stream::floatfield);
    else if (n.field == 2)
        os.setf(Stream::scientific, Stream::floatfield);
    os.precision(n.precision);
}

}  // namespace

int main()
{
    kub::allocator& a = kub::allocator::internal_global_allocator();
    // Short rounds, many of them: the best round of each side is one the
    // machine's other work left alone.
    const int calls = 20;
    const int rounds = 15;
    const struct {
        const char* name;
        void (*kub_fn)(kub::ostringstream&);
        void (*std_fn)(std::ostringstream&);
    } cases[] = {
        {"integers", ints<kub::ostringstream>, ints<std::ostringstream>},
        {"strings", texts<kub::ostringstream>, texts<std::ostringstream>},
    };
    for (const auto& c : cases) {
        double ours, theirs;
        bench::bestNsPerCallBoth(
            [&] {
                kub::ostringstream os(a);
                c.kub_fn(os);
                sink = os.rdbuf()->size();
            },
            [&] {
                std::ostringstream os;
                c.std_fn(os);
                sink = std::size_t(os.tellp());
            },
            calls, &ours, &theirs, rounds);
        report(c.name, ours, theirs);
    }
    const Notation notations[] = {
        {"doubles", 0, 6},     {"general 2", 0, 2},   {"general 12", 0, 12}, {"general 17", 0, 17},
        {"fixed 0", 1, 0},     {"fixed 2", 1, 2},     {"fixed 6", 1, 6},     {"fixed 15", 1, 15},
        {"sci 3", 2, 3},       {"sci 6", 2, 6},       {"sci 16", 2, 16},
    };
    for (const Notation& n : notations) {
        double ours, theirs;
        bench::bestNsPerCallBoth(
            [&] {
                kub::ostringstream os(a);
                setNotation(os, n);
                doubles(os);
                sink = os.rdbuf()->size();
            },
            [&] {
                std::ostringstream os;
                setNotation(os, n);
                doubles(os);
                sink = std::size_t(os.tellp());
            },
            calls, &ours, &theirs, rounds);
        report(n.name, ours, theirs);
    }
    return 0;
}
