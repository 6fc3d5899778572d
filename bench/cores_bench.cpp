// The engine through `zendrovar check` on every core against one thread:
// the huge site's report to the null device, where nothing but the engine
// and the merging in order can be slow; and the dense in-band report to a
// file beside a plain copy of the same bytes into the same folder, where
// the writing in order is the limit. The runs compared take turns, and the
// medians are shown, as the machine may be busy with other work.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "measure.h"

namespace {

constexpr unsigned seed = 20261222;

// Frequencies on a 100 Hz grid, as site files give them.
void writeSiteFile(std::mt19937& random, const std::string& name, int count, double from, double to) {
    std::ofstream file(name, std::ios::binary);
    char line[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%.4f\r\n", from + (to - from) * (static_cast<double>(random()) / 4294967296.0));
        file << line;
    }
}

struct Timed {
    double seconds = 0;
    double cpu = 0;
};

Timed timed(const std::function<void()>& run) {
    const double cpuStart = bench::cpuSeconds();
    const auto start = bench::Clock::now();
    run();
    return {bench::secondsSince(start), bench::cpuSeconds() - cpuStart};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Pair {
    std::vector<double> first, second, firstCpu, secondCpu;
};

// `rounds` of the two in turn, the first first.
Pair inTurn(int rounds, const std::function<void()>& first, const std::function<void()>& second) {
    Pair pair;
    for (int round = 0; round < rounds; ++round) {
        const Timed a = timed(first);
        pair.first.push_back(a.seconds);
        pair.firstCpu.push_back(a.cpu);
        const Timed b = timed(second);
        pair.second.push_back(b.seconds);
        pair.secondCpu.push_back(b.cpu);
    }
    return pair;
}

// A check of the sites; its warnings (a transmitter given twice) are not shown.
void check(std::vector<std::string> arguments) {
    static std::FILE* const warnings = std::fopen("/dev/null", "w");
    arguments.insert(arguments.begin(), {"check", "-q", "-H", "3", "-p", ".0125"});
    zv::runCommandLine(arguments, stdout, warnings ? warnings : stderr);
}

// The bytes of `from` into a new file `to`, a megabyte a write, as dd
// copies them.
void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::remove(to);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(1 << 20);
    for (ssize_t got; in >= 0 && out >= 0 && (got = ::read(in, buffer.data(), buffer.size())) > 0;)
        if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) break;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
}

// Every core against one thread on the huge site, the report to the null device.
void benchHugeSite(int cores, int rounds) {
    std::mt19937 random(seed);
    writeSiteFile(random, "HUGE.XMT", 1000, 150, 174);
    writeSiteFile(random, "HUGE.RCV", 300, 88, 108);
    std::printf("huge site: 1000 transmitters 150..174 MHz, 300 receivers 88..108 MHz, -H 3 -p .0125, the report to "
                "/dev/null; median of %d taken in turn; %d cores\n",
                rounds, cores);
    std::fflush(stdout);
    const Pair pair = inTurn(
        rounds,
        [] {
            check({"--threads", "1", "-o", "/dev/null", "HUGE.XMT", "HUGE.RCV"});
        },
        [&] {
            check({"--threads", std::to_string(cores), "-o", "/dev/null", "HUGE.XMT", "HUGE.RCV"});
        });
    const double one = median(pair.first);
    const double every = median(pair.second);
    std::printf("  engine,  1 thr.   %8.3f s   processor %6.3f s\n", one, median(pair.firstCpu));
    std::printf("  engine, %2d thr.   %8.3f s   processor %6.3f s\n", cores, every, median(pair.secondCpu));
    const double wanted = cores >= 15 ? 8 : 0.6 * cores;
    std::printf("  target            every core at least %.1f times faster than one thread: %.1f, %s\n\n", wanted,
                one / every, bench::verdict(one / every >= wanted));
    std::fflush(stdout);
}

// The dense in-band report to a file against a copy of its bytes into the
// same folder.
void benchDenseReport(int cores, int rounds) {
    std::mt19937 random(seed);
    writeSiteFile(random, "DENSE.XMT", 400, 150, 174);
    writeSiteFile(random, "DENSE.RCV", 300, 150, 174);
    std::printf("dense site: 400 transmitters and 300 receivers over 150..174 MHz, -H 3 -p .0125, the report with -o "
                "to a file; median of %d taken in turn; %d cores\n",
                rounds, cores);
    std::fflush(stdout);
    check({"-o", "COPIED", "DENSE.XMT", "DENSE.RCV"});
    const std::uintmax_t bytes = std::filesystem::file_size("COPIED");
    const Pair pair = inTurn(
        rounds,
        [] {
            std::filesystem::remove("OUT");
            check({"-o", "OUT", "DENSE.XMT", "DENSE.RCV"});
        },
        [] { copyFile("COPIED", "COPY"); });
    std::filesystem::remove("OUT");
    std::filesystem::remove("COPY");
    std::filesystem::remove("COPIED");
    const double report = median(pair.first);
    const double copy = median(pair.second);
    std::printf("  report, %2d thr.   %8.3f s   %12ju bytes\n", cores, report, bytes);
    std::printf("  copy              %8.3f s   the same bytes, a megabyte a write\n", copy);
    std::printf("  target            at most 3 times the copy: %.2f, %s\n\n", report / copy,
                bench::verdict(report <= 3 * copy));
    std::fflush(stdout);
}

}  // namespace

int main() {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "zvcores-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::current_path(pattern);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    benchHugeSite(cores, 5);
    benchDenseReport(cores, 7);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    return 0;
}
