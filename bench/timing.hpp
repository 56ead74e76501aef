#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Timing shared by the benchmarks: medians of repeated runs, in milliseconds.
namespace kestrova::bench {

inline double median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The time of each of `runs` calls of `run(i)`.
template <class F>
std::vector<double> timed_runs(int runs, F&& run) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run(i);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return ms;
}

template <class F>
double median_ms(int runs, F&& run) {
    return median(timed_runs(runs, [&](int) { run(); }));
}

}  // namespace kestrova::bench
