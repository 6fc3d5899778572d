// The progress panel at the right-hand edge of the run screen and its
// estimate of the end time, brought up to date after every batch.
#pragma once

#include <array>
#include <string>

#include "common/state.h"

namespace zv {

constexpr int panelFirstRow = 9;
constexpr int panelColumn = 62;

// The panel as last drawn. A redraw before a conflict line shows the same
// figures as the drawing after the batch before it, so it puts these texts
// back instead of working them out again for every line.
struct ProgressPanel {
    bool drawn = false;
    std::array<std::string, 6> rows;  // rows 9..14 from column 62
    bool padMinutes = false;          // a one-digit minute gets its "0"
};

// Seconds from one reading of the timer to a later one. The timer counts
// from midnight, so a span that passes midnight comes out negative and
// gets its day back.
double secondsBetween(double startSeconds, double endSeconds);

void markProgressTime(State& state);
void addTestedBatch(State& state, ProgressPanel& panel);
void drawProgressPanel(State& state, ProgressPanel& panel);
// Puts the panel as last drawn back on the screen; the cursor stays.
void redrawProgressPanel(const ProgressPanel& panel);

}  // namespace zv
