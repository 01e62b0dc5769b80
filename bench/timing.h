// Shared timing of the benchmarks: the best of five rounds, in nanoseconds
// per call, so a noisy round does not decide the ratio.
#ifndef BENCH_TIMING_H
#define BENCH_TIMING_H

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace bench {

// Results land here so the optimiser cannot drop the measured work.
inline volatile std::size_t sink;

template <class F>
double nsPerCall(F& f, int calls)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / calls;
}

template <class F>
double bestNsPerCall(F f, int calls)
{
    double best = 1e300;
    for (int round = 0; round < 5; ++round)
        best = std::min(best, nsPerCall(f, calls));
    return best;
}

// Ours and the reference in alternating rounds, the best of each: a machine
// whose load drifts then weighs on both sides alike.
template <class F, class G>
void bestNsPerCallBoth(F ours, G theirs, int calls, double* ours_ns, double* theirs_ns, int rounds = 9)
{
    *ours_ns = *theirs_ns = 1e300;
    for (int round = 0; round < rounds; ++round) {
        *ours_ns = std::min(*ours_ns, nsPerCall(ours, calls));
        *theirs_ns = std::min(*theirs_ns, nsPerCall(theirs, calls));
    }
}

}  // namespace bench

#endif
