#include "intermod/progress.h"

#include <cmath>

#include "common/numbers.h"
#include "console/console.h"

namespace zv {
namespace {

constexpr double secondsPerDay = 86400;
constexpr int minutesColumn = 78;

// Batches of 800 products still to test, times the first batch's duration.
// Without receivers the count of computations is 0 and there is nothing
// left to wait for.
double secondsLeft(const State& state) {
    if (state.receiveCount == 0) return 0;
    const double batchesLeft = state.run.possibleComputations / (state.receiveCount * double{productBufferSlots}) -
                               state.run.productsTested / double{productBufferSlots};
    // + 0 turns a negative zero into a plain one, which prints without a sign.
    return state.progress.firstBatchSeconds * batchesLeft + 0.0;
}

void fillPanel(const State& state, ProgressPanel& panel) {
    const double left = secondsLeft(state);
    const double endSeconds = state.progress.lastMarkSeconds + left;
    double hours = std::trunc(endSeconds / 3600) + 0.0;
    const double minutes = std::trunc((endSeconds - 3600 * hours) / 60) + 0.0;
    if (hours >= 24) hours -= 24;

    panel.rows[0] = std::string(18, ' ');
    panel.rows[1] = "Tot Calc  " + formatMask(state.run.possibleComputations, "########");
    panel.rows[2] = "Calc Done " + formatMask(state.receiveCount * state.run.productsTested, "########");
    panel.rows[3] = "Sec Left " + formatMask(left, "#######.#");
    panel.rows[4] = "Start Time   " + state.run.runStartClock;
    panel.rows[5] = "Est Endtime  " + formatMask(hours, "##") + ":" + formatMask(minutes, "##");
    panel.padMinutes = minutes < 10;
    panel.drawn = true;
}

}  // namespace

double secondsBetween(double startSeconds, double endSeconds) {
    const double seconds = endSeconds - startSeconds;
    return seconds < 0 ? seconds + secondsPerDay : seconds;
}

void markProgressTime(State& state) {
    state.progress.lastMarkSeconds = timerSeconds();
    state.progress.elapsedSeconds = secondsBetween(state.run.runStartSeconds, state.progress.lastMarkSeconds);
}

void addTestedBatch(State& state, ProgressPanel& panel) {
    state.run.productsTested += state.run.batchLength;
    drawProgressPanel(state, panel);
}

void drawProgressPanel(State& state, ProgressPanel& panel) {
    if (state.run.progressShown == 0) state.progress.firstBatchSeconds = state.progress.elapsedSeconds;
    state.run.progressShown = 1;
    fillPanel(state, panel);
    redrawProgressPanel(panel);
}

void redrawProgressPanel(const ProgressPanel& panel) {
    const int row = cursorRow();
    const int column = cursorColumn();
    for (std::size_t i = 0; i < panel.rows.size(); ++i) {
        putTextAt(panelFirstRow + static_cast<int>(i), panelColumn, panel.rows[i]);
        lineEnd();
    }
    if (panel.padMinutes) putTextAt(panelFirstRow + 5, minutesColumn, "0");
    locate(row, column);
}

}  // namespace zv
