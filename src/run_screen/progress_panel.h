// The progress panel at the right-hand edge of the run screen and its
// estimate of the end time, brought up to date after every batch.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "state/state.h"

namespace zv {

constexpr int panelFirstRow = 9;
constexpr int panelColumn = 62;
constexpr int panelRows = 6;

// The panel as last drawn, with the figures its rows were formatted from.
// A run updates it once per batch and shows it again before every conflict
// line, so a figure that has not changed is not formatted again, and a
// screen that has not changed since the panel was put on it still shows it.
struct ProgressPanel {
    bool drawn = false;
    std::array<std::string, panelRows> rows;  // rows 9..14 from column 62
    bool padMinutes = false;                  // a one-digit minute gets its "0"
    std::array<double, 5> figures{};
    // The screen right after the panel was last put on it.
    std::uint64_t screenVersion = 0;
    int foreground = -1;
    int background = -1;
};

void drawProgressPanel(State& state, ProgressPanel& panel);
// Puts the panel as last drawn back on the screen; the cursor stays.
void redrawProgressPanel(ProgressPanel& panel);

}  // namespace zv
