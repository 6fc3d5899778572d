// The benches' runs of a zendrovar command line, each a process of its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "measure.h"

namespace bench {

// One zendrovar command line in a child process: its wall time, its peak
// and its exit status. The peak is the command's own: in this process the
// heap an earlier run's threads kept would count again.
struct CommandRun {
    double seconds = 0;
    double peak = 0;  // MB
    int status = -1;
};
inline CommandRun runCommandInChild(const std::vector<std::string>& arguments) {
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) ::_exit(zv::runCommandLine(arguments, stdout, stderr));
    int status = -1;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        std::perror("fork");
        std::exit(1);
    }
    return {secondsSince(start), static_cast<double>(usage.ru_maxrss) / 1024.0,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The rows of a csv file, its header left out.
inline long csvRows(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    long lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return std::max(0L, lines - 1);
}

struct CsvRun {
    double seconds = 1e300;
    long lines = 0;
    double peak = 0;  // MB, the highest of the rounds
};
// The best of `rounds` runs of check with `options` on SITE.XMT and
// SITE.RCV to csv in a file.
inline CsvRun bestCsvRun(const std::string& site, const std::vector<std::string>& options, int rounds) {
    CsvRun best;
    std::vector<std::string> arguments = {"check", "-q", "--format", "csv", "-o", "OUT"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {site + ".XMT", site + ".RCV"});
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove("OUT");
        const CommandRun run = runCommandInChild(arguments);
        best.peak = std::max(best.peak, run.peak);
        if (run.seconds < best.seconds) {
            best.seconds = run.seconds;
            best.lines = csvRows("OUT");
        }
    }
    std::filesystem::remove("OUT");
    return best;
}

}  // namespace bench
