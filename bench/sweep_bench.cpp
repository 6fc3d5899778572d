// The sweeps of `zendrovar suggest` on the dense synthetic site of the
// engine bench: a new transmitter and a new receiver over 150-174 MHz in
// 12.5 kHz steps, on one thread and on every core; in exact decimals, as a
// site read from its files is swept, and in doubles, the sweep of a site
// whose values are not all such decimals. Then both sweeps of a site of
// 2 000 transmitters drawn alike, on every core, with their time and peak
// memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli/suggest.h"
#include "formats/formats.h"
#include "common/exact.h"
#include "engine/candidates.h"
#include "intermod/run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int transmitterCount = 150;
constexpr int receiverCount = 300;
constexpr int largeTransmitterCount = 2000;
constexpr unsigned seed = 20261222;

// The engine bench's dense site, drawn the same way.
double uniform(std::mt19937& random, double from, double to) {
    return from + (to - from) * (static_cast<double>(random()) / 4294967296.0);
}

// A frequency as a site file holds it, four decimals.
double siteFrequency(std::mt19937& random) { return std::round(uniform(random, 150, 174) * 1e4) / 1e4; }

// A table as the loader fills it: the doubles, and with `exact` the exact
// decimals of their texts.
zv::FrequencyTable siteTable(const std::vector<double>& frequencies, bool exact) {
    zv::FrequencyTable table;
    table.entries = {0.0};
    table.entries.insert(table.entries.end(), frequencies.begin(), frequencies.end());
    if (!exact) return table;
    table.units = {0};
    for (double f : frequencies) table.units.push_back(*zv::exactUnits(zv::shortestForm(f)));
    table.exact = true;
    return table;
}

void setDenseSite(zv::State& state, bool exact, int count = transmitterCount) {
    std::mt19937 random(seed);
    std::vector<double> transmitters, receivers;
    for (int i = 0; i < count; ++i) transmitters.push_back(siteFrequency(random));
    for (int r = 0; r < receiverCount; ++r) receivers.push_back(siteFrequency(random));
    std::sort(receivers.begin(), receivers.end());
    state.transmitTable = siteTable(transmitters, exact);
    state.transmitCount = count;
    state.receiveTable = siteTable(receivers, exact);
    state.receiveCount = receiverCount;
    state.settings.harmonicOrder = 3;
    state.settings.passband = 0.0125;
    state.settings.passbandUnits = 12'500'000;
    state.settings.passbandExact = exact;
    state.harmonics = zv::harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
}

// Harmonic 3, passband 0.0125, no deviation, every order.
zv::SweepSettings sweepSettings(const zv::State& site, int threads) {
    zv::SweepSettings settings;
    settings.threads = threads;
    settings.passbandUnits = site.settings.passbandUnits;
    return settings;
}

struct Timing {
    double seconds = 1e300;
    long clean = 0;
    long long conflicts = 0;
};

Timing timeSweep(const zv::State& site, const zv::Candidates& candidates, bool newTransmitter, int threads) {
    const zv::SweepSettings settings = sweepSettings(site, threads);
    Timing timing;
    constexpr int rounds = 5;  // the best of them: the machine may be busy
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        const std::vector<zv::CandidateFigures> figures =
            newTransmitter ? zv::sweepTransmitters(zv::sweepSiteOf(site), settings, candidates)
                           : zv::sweepReceivers(zv::sweepSiteOf(site), settings, candidates);
        timing.seconds = std::min(timing.seconds, std::chrono::duration<double>(Clock::now() - start).count());
        timing.clean = std::count_if(figures.begin(), figures.end(), [](const auto& f) { return f.conflicts == 0; });
        timing.conflicts = 0;
        for (const auto& f : figures) timing.conflicts += f.conflicts;
    }
    return timing;
}

// The peak resident memory, reset before each sweep (Linux: clear_refs 5).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(std::strlen("VmHWM:"))) / 1024.0;
    return 0;
}

// Each sweep once on every core: the large site's run long, and their
// peaks are the figure here.
void largeSite(const zv::Candidates& candidates, int cores) {
    auto site = std::make_unique<zv::State>();
    setDenseSite(*site, true, largeTransmitterCount);
    std::printf("suggest on %d transmitters and %d receivers drawn alike, exact decimals, the same candidates\n",
                largeTransmitterCount, receiverCount);
    for (const bool newTransmitter : {true, false}) {
        resetPeakMemory();
        const auto start = Clock::now();
        const std::vector<zv::CandidateFigures> figures =
            newTransmitter ? zv::sweepTransmitters(zv::sweepSiteOf(*site), sweepSettings(*site, cores), candidates)
                           : zv::sweepReceivers(zv::sweepSiteOf(*site), sweepSettings(*site, cores), candidates);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double peak = peakMegabytes();
        long long conflicts = 0;
        for (const auto& f : figures) conflicts += f.conflicts;
        std::printf("  exact   %-13s  %2d threads %8.3f s   peak %6.1f MB   %lld conflict lines   (target peak at "
                    "most 128 MB: %s)\n",
                    newTransmitter ? "--transmitter" : "--receiver", cores, seconds, peak, conflicts,
                    peak <= 128 ? "met" : "NOT met");
    }
}

// A site of 100 repeaters over 150-174 MHz, four decimals, as a channel
// database whose windows are those of the passband (carriers, receivers 25
// kHz wide) and as two site files of the same frequencies.
void writeChannelSite() {
    std::mt19937 random(seed);
    std::vector<double> transmitters, receivers;
    for (int c = 0; c < 100; ++c) transmitters.push_back(siteFrequency(random));
    for (int c = 0; c < 100; ++c) receivers.push_back(siteFrequency(random));
    std::ofstream database("SITE.csv", std::ios::binary), xmt("SITE.XMT", std::ios::binary),
        rcv("SITE.RCV", std::ios::binary);
    database << "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\n";
    char line[96];
    for (std::size_t c = 0; c < transmitters.size(); ++c) {
        std::snprintf(line, sizeof line, "C%zu,%.4f,%.4f,0,25\n", c + 1, transmitters[c], receivers[c]);
        database << line;
        std::snprintf(line, sizeof line, "%.4f\r\n", transmitters[c]);
        xmt << line;
        std::snprintf(line, sizeof line, "%.4f\r\n", receivers[c]);
        rcv << line;
    }
}

// The best of five runs of the command, its list to /dev/null.
double timeSuggest(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"suggest", "-q", "-o", "/dev/null"});
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        zv::runCommandLine(arguments, stdout, stderr);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// A database is swept as fast as its site files: a new transmitter against
// the same sweep of the files, a pair against the two sweeps it makes.
void databaseAgainstFiles(int cores) {
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zvsweep-database";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    writeChannelSite();
    const std::vector<std::string> band = {"--band", "150-174"};
    auto with = [&band](std::vector<std::string> arguments, const std::vector<std::string>& site) {
        arguments.insert(arguments.end(), band.begin(), band.end());
        arguments.insert(arguments.end(), site.begin(), site.end());
        return arguments;
    };
    const std::vector<std::string> files = {"SITE.XMT", "SITE.RCV"}, database = {"SITE.csv"};
    const double filesTransmitter = timeSuggest(with({"--transmitter"}, files));
    const double filesReceiver = timeSuggest(with({"--receiver"}, files));
    const double databaseTransmitter = timeSuggest(with({"--transmitter"}, database));
    const double databasePair = timeSuggest(with({"--pair", "--split", "4.6"}, database));
    std::printf(
        "suggest on 100 repeaters over 150-174 MHz, harmonic 3, passband 0.0125, as a database and as site files, "
        "best of 5, %d cores\n",
        cores);
    std::printf("  site files  --transmitter %7.3f s   --receiver %7.3f s\n", filesTransmitter, filesReceiver);
    const double transmitterRatio = databaseTransmitter / filesTransmitter;
    std::printf("  database    --transmitter %7.3f s   (target at most 2 times the site files': %.2f, %s)\n",
                databaseTransmitter, transmitterRatio, transmitterRatio <= 2 ? "met" : "NOT met");
    const double pairRatio = databasePair / (filesTransmitter + filesReceiver);
    std::printf("  database    --pair        %7.3f s   (target at most 2 times both sweeps of the site files: %.2f, "
                "%s)\n",
                databasePair, pairRatio, pairRatio <= 2 ? "met" : "NOT met");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

}  // namespace

int main() {
    zv::Band band;
    band.low = 150;
    band.high = 174;
    band.lowUnits = 150 * zv::unitsPerMegahertz;
    band.highUnits = 174 * zv::unitsPerMegahertz;
    const zv::Candidates candidates = zv::bandCandidates(band);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("suggest on the dense site: %d transmitters and %d receivers 150..174 MHz, 4 decimals (seed %u), "
                "harmonic 3, passband 0.0125, %zu candidates 150..174 MHz in 0.0125 steps, %d cores\n",
                transmitterCount, receiverCount, seed, candidates.frequencies.size(), cores);
    for (const bool exact : {true, false}) {
        auto site = std::make_unique<zv::State>();
        setDenseSite(*site, exact);
        if (zv::exactSweep(zv::sweepSiteOf(*site), sweepSettings(*site, 1), candidates) != exact)
            std::printf("  the sweep does not take the path it is meant to\n");
        for (const bool newTransmitter : {true, false}) {
            const double target = newTransmitter ? 2 : 1;
            const Timing one = timeSweep(*site, candidates, newTransmitter, 1);
            const Timing all = timeSweep(*site, candidates, newTransmitter, cores);
            std::printf("  %-7s %-13s  1 thread %7.3f s   %2d threads %7.3f s (%.1f times)   %ld clean, %lld conflict "
                        "lines   (target at most %.0f s on 15 cores: %s)\n",
                        exact ? "exact" : "doubles", newTransmitter ? "--transmitter" : "--receiver", one.seconds, cores,
                        all.seconds, one.seconds / all.seconds, all.clean, all.conflicts, target,
                        all.seconds <= target ? "met" : "NOT met");
        }
    }
    largeSite(candidates, cores);
    databaseAgainstFiles(cores);
    return 0;
}
