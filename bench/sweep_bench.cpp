// The sweeps of `zendrovar suggest` on the dense synthetic site of the
// engine bench: a new transmitter and a new receiver over 150-174 MHz in
// 12.5 kHz steps, on one thread and on every core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "cli/suggest.h"
#include "intermod/candidates.h"
#include "intermod/run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int transmitterCount = 150;
constexpr int receiverCount = 300;
constexpr unsigned seed = 20261222;

// The engine bench's dense site, drawn the same way.
double uniform(std::mt19937& random, double from, double to) {
    return from + (to - from) * (static_cast<double>(random()) / 4294967296.0);
}

void setDenseSite(zv::State& state) {
    std::mt19937 random(seed);
    std::vector<double> transmitters, receivers;
    for (int i = 0; i < transmitterCount; ++i) transmitters.push_back(uniform(random, 150, 174));
    for (int r = 0; r < receiverCount; ++r) receivers.push_back(uniform(random, 150, 174));
    std::sort(receivers.begin(), receivers.end());
    state.transmitTable.entries = {0.0};
    state.transmitTable.entries.insert(state.transmitTable.entries.end(), transmitters.begin(), transmitters.end());
    state.transmitCount = transmitterCount;
    state.receiveTable.entries = {0.0};
    state.receiveTable.entries.insert(state.receiveTable.entries.end(), receivers.begin(), receivers.end());
    state.receiveCount = receiverCount;
    state.settings.harmonicOrder = 3;
    state.settings.passband = 0.0125;
    zv::buildHarmonicTable(state);
}

struct Timing {
    double seconds = 1e300;
    long clean = 0;
    long long conflicts = 0;
};

Timing timeSweep(const zv::State& site, const std::vector<double>& candidates, bool newTransmitter, int threads) {
    const zv::SweepSettings settings{3, 0.0125, 0, 0, threads, {}};
    Timing timing;
    constexpr int rounds = 5;  // the best of them: the machine may be busy
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        const std::vector<zv::CandidateFigures> figures =
            newTransmitter ? zv::sweepTransmitters(site, settings, candidates)
                           : zv::sweepReceivers(site, settings, candidates);
        timing.seconds = std::min(timing.seconds, std::chrono::duration<double>(Clock::now() - start).count());
        timing.clean = std::count_if(figures.begin(), figures.end(), [](const auto& f) { return f.conflicts == 0; });
        timing.conflicts = 0;
        for (const auto& f : figures) timing.conflicts += f.conflicts;
    }
    return timing;
}

}  // namespace

int main() {
    auto site = std::make_unique<zv::State>();
    setDenseSite(*site);
    const std::vector<double> candidates = zv::bandCandidates(150, 174, 0.0125);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("suggest on the dense site: %d transmitters and %d receivers 150..174 MHz (seed %u), harmonic 3, "
                "passband 0.0125, %zu candidates 150..174 MHz in 0.0125 steps, %d cores\n",
                transmitterCount, receiverCount, seed, candidates.size(), cores);
    for (const bool newTransmitter : {true, false}) {
        const double target = newTransmitter ? 2 : 1;
        const Timing one = timeSweep(*site, candidates, newTransmitter, 1);
        const Timing all = timeSweep(*site, candidates, newTransmitter, cores);
        std::printf("  %-13s  1 thread %7.3f s   %2d threads %7.3f s (%.1f times)   %ld clean, %lld conflict lines   "
                    "(target at most %.0f s on 15 cores: %s)\n",
                    newTransmitter ? "--transmitter" : "--receiver", one.seconds, cores, all.seconds,
                    one.seconds / all.seconds, all.clean, all.conflicts, target,
                    all.seconds <= target ? "met" : "NOT met");
    }
    return 0;
}
