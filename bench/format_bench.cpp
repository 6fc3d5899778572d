// The formats of `zendrovar check` against the report on a dense in-band
// site: the time of each with -o to a file, its size and its peak memory,
// each run a process of its own.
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
#include "commands.h"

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

// One run of check to a file in one format, in a child process, the file
// removed after it.
Timed runOnce(const std::string& format, const std::vector<std::string>& more, const std::vector<std::string>& sites) {
    std::filesystem::remove("OUT");
    std::vector<std::string> arguments = {"check", "-q", "--format", format, "-o", "OUT"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.insert(arguments.end(), sites.begin(), sites.end());
    const bench::CommandRun run = bench::runCommandInChild(arguments);
    Timed timed{run.seconds, run.peak, std::filesystem::file_size("OUT"), run.status};
    std::filesystem::remove("OUT");
    return timed;
}

// The runs compared, each the best of its rounds; the rounds take every run
// in turn, so that the state of the disk's cache falls on all alike.
struct Job {
    const char* name;
    const char* format;
    std::vector<std::string> sites;
    std::vector<std::string> more = {};  // options beside the format
    Timed best{1e300};
};

void runRounds(std::vector<Job>& jobs, int rounds) {
    for (int round = 0; round < rounds; ++round)
        for (Job& job : jobs) {
            const Timed timed = runOnce(job.format, job.more, job.sites);
            const double peak = std::max(job.best.peak, timed.peak);
            if (timed.seconds < job.best.seconds) job.best = timed;
            job.best.peak = peak;
        }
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
    constexpr int rounds = 3;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("formats: 400 transmitters and 300 receivers over 150..174 MHz, harmonic order 3, passband 0.0125, "
                "-o to a file, best of %d taken in turn; %u cores\n",
                rounds, cores);
    writeDatabase("DENSE.XMT", "DENSE.RCV", "DENSE.csv");
    const std::vector<std::string> files = {"DENSE.XMT", "DENSE.RCV"};
    const std::vector<std::string> database = {"DENSE.csv"};
    std::vector<Job> jobs = {
        {"report", "report", files},
        {"csv", "csv", files},
        {"summary", "summary", files},
        {"svg", "svg", files},
        {"database csv", "csv", database},
        {"database summary", "summary", database},
        {"csv --top 1000", "csv", files, {"--levels", "--top", "1000"}},
        {"html", "html", files},
        {"html --levels", "html", files, {"--levels"}},
        {"csv intermod", "csv", database, {"--levels", "--kinds", "intermod"}},
        {"csv every kind",
         "csv",
         database,
         {"--levels", "--rx-if", "21.4", "--kinds", "intermod,blocking,image,half_if,tx_noise,tx_intermod"}}};
    runRounds(jobs, rounds);
    auto show = [](const Job& job, const char* after) {
        std::printf("  %-17s %8.3f s   %12ju bytes   peak %6.1f MB%s\n", job.name, job.best.seconds, job.best.bytes,
                    job.best.peak, after);
    };
    const Timed& report = jobs[0].best;
    show(jobs[0], "");
    std::printf("  target            the report's peak at most 64 MB: %s\n", bench::verdict(report.peak <= 64));
    const double most[] = {0, 1.5, 1.0, 1.0};
    for (std::size_t j = 1; j <= 3; ++j) {
        const double ratio = jobs[j].best.seconds / report.seconds;
        show(jobs[j], "");
        std::printf("  target            at most %.1f times the report: %.2f, %s; peak at most 64 MB: %s\n", most[j],
                    ratio, bench::verdict(ratio <= most[j]), bench::verdict(jobs[j].best.peak <= 64));
    }
    // The channel database of the same site: as fast as its site files.
    for (std::size_t j = 4; j <= 5; ++j) {
        const double ratio = jobs[j].best.seconds / jobs[j - 3].best.seconds;
        show(jobs[j], "");
        std::printf("  target            as fast as the site files (within 10 %%): %.2f, %s\n", ratio,
                    bench::verdict(ratio <= 1.1));
    }
    // The thousand of highest margin, in a bounded heap, against every row.
    const double topRatio = jobs[6].best.seconds / jobs[1].best.seconds;
    show(jobs[6], "");
    std::printf("  target            within 1.2 times the plain csv: %.2f, %s\n", topRatio,
                bench::verdict(topRatio <= 1.2));
    // The study page, ranked by order or by margin: a bounded selection, a
    // page of at most 10 MB made within the report's memory bound.
    for (std::size_t j = 7; j <= 8; ++j) {
        const double ratio = jobs[j].best.seconds / report.seconds;
        show(jobs[j], "");
        std::printf("  target            %.2f times the report; at most 10 MB: %s; peak at most 64 MB: %s\n", ratio,
                    bench::verdict(jobs[j].best.bytes <= 10'000'000), bench::verdict(jobs[j].best.peak <= 64));
    }
    // The co-site kinds, worked out per pair before the run, beside the
    // products at the receivers.
    const double kindsRatio = jobs[10].best.seconds / jobs[9].best.seconds;
    show(jobs[9], "");
    show(jobs[10], "");
    std::printf("  target            every kind within 1.5 times intermod alone: %.2f, %s\n", kindsRatio,
                bench::verdict(kindsRatio <= 1.5));
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    return 0;
}
