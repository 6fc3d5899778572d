// The multipliers up to 9 of `zendrovar check`: the dense in-band site with
// -H 9 --max-order 9 to csv on every core, its time and lines beside those
// of -H 3; and a site of 400 transmitters whose 300 receivers lie far below
// them, where -H 9 --max-order 9 is to take at most 10 times the time of -H 3.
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

constexpr unsigned seed = 20261222;

// Distinct frequencies on a 100 Hz grid, as site files give them.
void writeFrequencies(std::mt19937& random, const std::string& name, int count, double from, double to) {
    std::ofstream file(name, std::ios::binary);
    std::set<std::string> written;
    char line[32];
    while (static_cast<int>(written.size()) < count) {
        const double f = from + (to - from) * (static_cast<double>(random()) / 4294967296.0);
        std::snprintf(line, sizeof line, "%.4f\r\n", f);
        if (written.insert(line).second) file << line;
    }
}

// The best of `rounds` runs of check -H h --max-order to csv in a file.
bench::CsvRun runCsv(const std::string& site, int h, int maxOrder, int rounds) {
    std::vector<std::string> options = {"-H", std::to_string(h)};
    if (maxOrder != 0) options.insert(options.end(), {"--max-order", std::to_string(maxOrder)});
    return bench::bestCsvRun(site, options, rounds);
}

void show(const char* name, const bench::CsvRun& t) {
    std::printf("  %-28s %9.3f s  %12ld lines  peak %7.1f MB\n", name, t.seconds, t.lines, t.peak);
}

}  // namespace

int main() {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "zvorders-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::current_path(pattern);
    std::mt19937 random(seed);
    writeFrequencies(random, "DENSE.XMT", 150, 150, 174);
    writeFrequencies(random, "DENSE.RCV", 300, 150, 174);
    writeFrequencies(random, "SPARSE.XMT", 400, 150, 174);
    writeFrequencies(random, "SPARSE.RCV", 300, 88, 108);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    constexpr int rounds = 3;
    std::printf("orders: check --format csv -o a file, passband 0.0125, best of %d; %u cores\n", rounds, cores);

    std::printf("dense: 150 transmitters and 300 receivers over 150..174 MHz\n");
    show("-H 3", runCsv("DENSE", 3, 0, rounds));
    show("-H 9 --max-order 9", runCsv("DENSE", 9, 9, rounds));

    std::printf("sparse: 400 transmitters over 150..174 MHz, 300 receivers over 88..108 MHz\n");
    const bench::CsvRun three = runCsv("SPARSE", 3, 0, rounds);
    const bench::CsvRun nine = runCsv("SPARSE", 9, 9, rounds);
    show("-H 3", three);
    show("-H 9 --max-order 9", nine);
    const double ratio = nine.seconds / three.seconds;
    std::printf("  target                       -H 9 --max-order 9 within 10 times -H 3: %.2f, %s\n", ratio,
                bench::verdict(ratio <= 10));
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    return 0;
}
