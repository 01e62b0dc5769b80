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
double bestNsPerCall(F f, int calls)
{
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            f();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / calls);
    }
    return best;
}

}  // namespace bench

#endif
