// The two frequency tables side by side, as lines of text.
#pragma once

#include <functional>
#include <string_view>

#include "state/state.h"

namespace zv {

// One line of output without its line end: the screen at the cursor, the
// report file or the printer.
using LineOutput = std::function<void(std::string_view line)>;

// How a figure too wide for its column is written: in full, as a report
// keeps it, or in compact form (12.3M), so that a line keeps to its row of
// the screen.
enum class WideFigures { Full, Compact };

// Every figure through the mask "####.#####".
void listFrequencyTables(const State& state, const LineOutput& output, WideFigures wide = WideFigures::Full);

}  // namespace zv
