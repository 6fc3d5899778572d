// What the benches measure with: the wall clock, the processor time and the
// peak resident memory of this process.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peak resident memory, reset before each run (Linux: clear_refs 5).
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}
inline double peakMegabytes() { return statusMegabytes("VmHWM:"); }
inline double residentMegabytes() { return statusMegabytes("VmRSS:"); }

inline double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace bench
