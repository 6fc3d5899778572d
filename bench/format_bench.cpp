// The formats of `zendrovar check` against the report on a dense in-band
// site: the time of each with -o to a file, and its peak memory.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "measure.h"

namespace {

constexpr unsigned seed = 20261222;

// 400 transmitters and 300 receivers over 150-174 MHz on a 100 Hz grid, as
// site files give them.
void writeSite(const std::string& transmitters, const std::string& receivers) {
    std::mt19937 random(seed);
    auto frequency = [&] { return 150 + 24 * (static_cast<double>(random()) / 4294967296.0); };
    auto write = [&](const std::string& name, int count) {
        std::vector<double> values;
        for (int i = 0; i < count; ++i) values.push_back(frequency());
        std::ofstream file(name, std::ios::binary);
        char line[32];
        for (double f : values) {
            std::snprintf(line, sizeof line, "%.4f\r\n", f);
            file << line;
        }
    };
    write(transmitters, 400);
    write(receivers, 300);
}

// The same site as a channel database: each receiver's window the passband's
// (25 kHz wide), the transmitters carriers.
void writeDatabase(const std::string& transmitters, const std::string& receivers, const std::string& database) {
    std::ofstream out(database, std::ios::binary);
    out << "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\n";
    auto rows = [&](const std::string& file, const char* prefix, bool transmit) {
        std::ifstream in(file, std::ios::binary);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out << prefix << ++number << ',' << (transmit ? line : "") << ',' << (transmit ? "" : line) << ','
                << (transmit ? "0" : "") << ',' << (transmit ? "" : "25") << '\n';
        }
    };
    rows(transmitters, "T", true);
    rows(receivers, "R", false);
}

struct Timed {
    double seconds = 0;
    double peak = 0;  // MB
    std::uintmax_t bytes = 0;
    int status = -1;
};

// The best of `rounds` runs of one format to a file, which is removed after each.
Timed timeFormat(const std::string& format, int rounds,
                 const std::vector<std::string>& sites = {"DENSE.XMT", "DENSE.RCV"}) {
    Timed best;
    best.seconds = 1e300;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove("OUT");
        bench::resetPeakMemory();
        const auto start = bench::Clock::now();
        std::vector<std::string> arguments = {"check", "-q", "--format", format, "-o", "OUT"};
        arguments.insert(arguments.end(), sites.begin(), sites.end());
        const int status = zv::runCommandLine(arguments, stdout, stderr);
        const double seconds = bench::secondsSince(start);
        const double peak = bench::peakMegabytes();
        if (seconds < best.seconds) best = {seconds, peak, std::filesystem::file_size("OUT"), status};
        best.peak = std::max(best.peak, peak);
        std::filesystem::remove("OUT");
    }
    return best;
}

}  // namespace

int main() {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "zvformats-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::current_path(pattern);
    writeSite("DENSE.XMT", "DENSE.RCV");
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("formats: 400 transmitters and 300 receivers over 150..174 MHz, harmonic order 3, passband 0.0125, "
                "-o to a file, best of 2; %u cores\n",
                cores);
    const Timed report = timeFormat("report", 2);
    std::printf("  report            %8.3f s   %12ju bytes   peak %6.1f MB\n", report.seconds, report.bytes, report.peak);
    struct Target {
        const char* format;
        double most;  // times the report's time
    };
    for (const Target& target : {Target{"csv", 1.5}, Target{"summary", 1.0}, Target{"svg", 1.0}}) {
        const Timed timed = timeFormat(target.format, 2);
        const double ratio = timed.seconds / report.seconds;
        std::printf("  %-8s          %8.3f s   %12ju bytes   peak %6.1f MB   %.2f times the report\n", target.format,
                    timed.seconds, timed.bytes, timed.peak, ratio);
        std::printf("  target            at most %.1f times the report: %.2f, %s; peak at most 64 MB: %s\n", target.most,
                    ratio, bench::verdict(ratio <= target.most), bench::verdict(timed.peak <= 64));
    }
    std::printf("  target            the report's peak at most 64 MB: %s\n", bench::verdict(report.peak <= 64));
    // The channel database of the same site: as fast as its site files.
    writeDatabase("DENSE.XMT", "DENSE.RCV", "DENSE.csv");
    for (const char* format : {"csv", "summary"}) {
        const Timed files = timeFormat(format, 2);
        const Timed database = timeFormat(format, 2, {"DENSE.csv"});
        const double ratio = database.seconds / files.seconds;
        std::printf("  database %-8s  %8.3f s   %12ju bytes   peak %6.1f MB   %.2f times the site files' %.3f s\n",
                    format, database.seconds, database.bytes, database.peak, ratio, files.seconds);
        std::printf("  target            the database as fast as the site files (within 10 %%): %.2f, %s\n", ratio,
                    bench::verdict(ratio <= 1.1));
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    return 0;
}
