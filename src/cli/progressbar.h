// The one-line progress bar of the command line on a terminal's standard
// error: share done, rate and time left, at most ten times a second, gone at
// the end, and gone too when a signal stops the command.
#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>

namespace zv {

struct ProgressBar {
    std::FILE* terminal = nullptr;  // none: no bar
    double total = 0;
    const char* unit = "products";  // what is counted, for the rate
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn = start;
    bool shown = false;
};

// Draws the bar for `done` of bar.total, unless it was drawn a moment ago.
void showProgress(ProgressBar& bar, double done);
void removeProgress(ProgressBar& bar);

// While it lives, SIGINT, SIGTERM and SIGHUP take a shown bar off the
// terminal and still end the command by the signal, so that the shell sees
// it end as any command does; a signal the caller had ignored stays ignored.
struct BarSignals {
    std::array<struct sigaction, 3> previous{};
    bool installed = false;
    explicit BarSignals(const ProgressBar& bar);
    ~BarSignals();
    BarSignals(const BarSignals&) = delete;
    BarSignals& operator=(const BarSignals&) = delete;
};

}  // namespace zv
