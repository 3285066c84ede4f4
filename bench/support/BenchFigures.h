#pragma once
// Measuring helpers the benchmark programs share: elapsed time, resident
// memory and percentiles of a sample.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall-clock seconds one call of fn takes.
template <class Fn>
double SecondsFor(Fn&& fn) {
    const auto start = Clock::now();
    fn();
    return Seconds(Clock::now() - start);
}

// Resident memory of this process now, in KiB.
inline long RssKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The most resident memory this process has had, in KiB.
inline long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The p-th percentile (0..100) by nearest rank; 0 for no sample.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace bench
