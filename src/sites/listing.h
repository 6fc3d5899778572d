// The two frequency tables side by side.
#pragma once

#include <functional>
#include <string_view>

#include "common/state.h"

namespace zv {

// One line of output without its line end: the screen at the cursor, the
// report file or the printer.
using LineOutput = std::function<void(std::string_view line)>;

// Every figure through the mask "####.#####", in full where it does not fit.
void listFrequencyTables(const State& state, const LineOutput& output);
// The screen at the cursor: the same lines, but a figure too wide for its
// column in compact form (12.3M), so that each line keeps to its row.
void listFrequencyTablesOnScreen(const State& state);

}  // namespace zv
