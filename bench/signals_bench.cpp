// Products of more transmitters in `zendrovar check`: 24 carriers at
// 470-700 MHz with a receiver on each (wireless microphones), --signals 5
// --max-order 5 to csv on every core, to take at most 10 times the
// three-signal run; and 400 transmitters at 150-174 MHz against 300
// receivers at 88-108 MHz (the orders bench's sparse site), --signals 4
// --max-order 5, its time and peak beside the three-signal run's. With
// the receivers among the transmitters that run would write some 4 10^9
// lines.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "commands.h"

namespace {

constexpr unsigned seed = 20270105;

// Distinct frequencies on a 25 kHz grid, as site files give them; the same
// ones into both files where `receivers` names a second file.
void writeFrequencies(std::mt19937& random, int count, double from, double to, const std::vector<std::string>& names) {
    std::set<long> written;
    const long steps = static_cast<long>((to - from) / 0.025);
    while (static_cast<int>(written.size()) < count) written.insert(static_cast<long>(random() % steps));
    for (const std::string& name : names) {
        std::ofstream file(name, std::ios::binary);
        char line[32];
        for (long step : written) {
            std::snprintf(line, sizeof line, "%.4f\r\n", from + 0.025 * static_cast<double>(step));
            file << line;
        }
    }
}

// The best of `rounds` runs of check --max-order --signals to csv in a file.
bench::CsvRun runCsv(const std::string& site, int maxOrder, int signals, int rounds) {
    return bench::bestCsvRun(site, {"--max-order", std::to_string(maxOrder), "--signals", std::to_string(signals)},
                             rounds);
}

void show(const char* name, const bench::CsvRun& t) {
    std::printf("  %-34s %9.3f s  %12ld lines  peak %7.1f MB\n", name, t.seconds, t.lines, t.peak);
}

}  // namespace

int main() {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "zvsignals-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::current_path(pattern);
    std::mt19937 random(seed);
    writeFrequencies(random, 24, 470, 700, {"MICS.XMT", "MICS.RCV"});
    writeFrequencies(random, 400, 150, 174, {"WIDE.XMT"});
    writeFrequencies(random, 300, 88, 108, {"WIDE.RCV"});
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    constexpr int rounds = 3;
    std::printf("signals: check --format csv -o a file, -H 3, passband 0.0125, best of %d; %u cores\n", rounds, cores);

    std::printf("microphones: 24 carriers over 470..700 MHz, a receiver on each\n");
    const bench::CsvRun three = runCsv("MICS", 5, 3, rounds);
    const bench::CsvRun five = runCsv("MICS", 5, 5, rounds);
    show("--max-order 5", three);
    show("--max-order 5 --signals 5", five);
    const double ratio = five.seconds / three.seconds;
    std::printf("  target                             --signals 5 within 10 times --signals 3: %.2f, %s\n", ratio,
                bench::verdict(ratio <= 10));

    std::printf("sparse: 400 transmitters over 150..174 MHz, 300 receivers over 88..108 MHz\n");
    show("--max-order 5", runCsv("WIDE", 5, 3, 1));
    show("--max-order 5 --signals 4", runCsv("WIDE", 5, 4, 1));
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    return 0;
}
