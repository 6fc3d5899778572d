#include "run_screen/progress_panel.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "common/numbers.h"
#include "screen/console.h"
#include "intermod/progress.h"

namespace zv {
namespace {

constexpr int minutesColumn = 78;
enum Figure { totalFigure, doneFigure, leftFigure, hoursFigure, minutesFigure };

// Batches of 800 products still to test, times the average duration of the
// batches tested so far. The average is timed from the start of the product
// loops, so the run screen and the table preparation before them do not
// count, and one batch that happens to be slow or fast weighs less with
// every batch after it. Without receivers the count of computations is 0
// and there is nothing left to wait for.
double secondsLeft(const State& state) {
    if (state.receiveCount == 0 || state.run.productsTested <= 0) return 0;
    const double batchesTested = state.run.productsTested / double{productBufferSlots};
    const double batchesLeft =
        state.run.possibleComputations / (state.receiveCount * double{productBufferSlots}) - batchesTested;
    const double secondsPerBatch =
        secondsBetween(state.progress.loopStartSeconds, state.progress.lastMarkSeconds) / batchesTested;
    // + 0 turns a negative zero into a plain one, which prints without a sign.
    return secondsPerBatch * batchesLeft + 0.0;
}

// A figure through its mask, or in compact form where the mask would print
// it in full after a "%": the panel never reaches past its own cells.
void appendFigure(std::string& out, double value, std::string_view mask) {
    const std::size_t start = out.size();
    appendMask(out, value, mask);
    if (out[start] != '%') return;
    out.resize(start);
    out += compactFigure(value, mask.size());
}

// Records a figure; false when the panel already shows exactly that value.
bool takeFigure(ProgressPanel& panel, Figure figure, double value) {
    double& shown = panel.figures[figure];
    if (panel.drawn && std::memcmp(&shown, &value, sizeof value) == 0) return false;
    shown = value;
    return true;
}

// Formats the rows whose figures changed; returns which rows those are.
std::array<bool, panelRows> fillPanel(const State& state, ProgressPanel& panel) {
    std::array<bool, panelRows> changed{};
    const double left = secondsLeft(state);
    const double endSeconds = state.progress.lastMarkSeconds + left;
    double hours = std::trunc(endSeconds / 3600) + 0.0;
    const double minutes = std::trunc((endSeconds - 3600 * hours) / 60) + 0.0;
    if (hours >= 24) hours -= 24;

    std::array<std::string, panelRows>& rows = panel.rows;
    if (!panel.drawn) {
        rows[0].assign(18, ' ');
        changed[0] = true;
    }
    if (takeFigure(panel, totalFigure, state.run.possibleComputations)) {
        rows[1].assign("Tot Calc  ");
        appendFigure(rows[1], state.run.possibleComputations, "########");
        changed[1] = true;
    }
    if (takeFigure(panel, doneFigure, state.receiveCount * state.run.productsTested)) {
        rows[2].assign("Calc Done ");
        appendFigure(rows[2], panel.figures[doneFigure], "########");
        changed[2] = true;
    }
    if (takeFigure(panel, leftFigure, left)) {
        rows[3].assign("Sec Left ");
        appendFigure(rows[3], left, "#######.#");
        changed[3] = true;
    }
    if (!panel.drawn || rows[4].compare(13, std::string::npos, state.run.runStartClock) != 0) {
        rows[4].assign("Start Time   ");
        rows[4] += state.run.runStartClock;
        changed[4] = true;
    }
    const bool newHours = takeFigure(panel, hoursFigure, hours);
    if (takeFigure(panel, minutesFigure, minutes) || newHours) {
        rows[5].assign("Est Endtime  ");
        appendFigure(rows[5], hours, "##");
        rows[5] += ':';
        appendFigure(rows[5], minutes, "##");
        panel.padMinutes = minutes < 10;
        changed[5] = true;
    }
    panel.drawn = true;
    return changed;
}

bool screenUnchangedSince(const ProgressPanel& panel) {
    const ScreenModel& model = screen();
    return model.version == panel.screenVersion && model.foreground == panel.foreground &&
           model.background == panel.background;
}

void putRows(ProgressPanel& panel, const std::array<bool, panelRows>& which) {
    const int row = cursorRow();
    const int column = cursorColumn();
    for (std::size_t i = 0; i < panel.rows.size(); ++i) {
        if (!which[i]) continue;
        putTextAt(panelFirstRow + static_cast<int>(i), panelColumn, panel.rows[i]);
        lineEnd();
    }
    if (panel.padMinutes && which[5]) putTextAt(panelFirstRow + 5, minutesColumn, "0");
    locate(row, column);
    panel.screenVersion = screen().version;
    panel.foreground = screen().foreground;
    panel.background = screen().background;
}

constexpr std::array<bool, panelRows> everyRow{true, true, true, true, true, true};

}  // namespace

void drawProgressPanel(State& state, ProgressPanel& panel) {
    state.run.progressShown = 1;
    const bool wasShown = panel.drawn && screenUnchangedSince(panel);
    const std::array<bool, panelRows> changed = fillPanel(state, panel);
    putRows(panel, wasShown ? changed : everyRow);
}

void redrawProgressPanel(ProgressPanel& panel) {
    if (!screenUnchangedSince(panel)) putRows(panel, everyRow);
}

}  // namespace zv
