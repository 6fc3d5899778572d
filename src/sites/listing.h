// The two frequency tables side by side.
#pragma once

#include <functional>
#include <string_view>

#include "common/state.h"

namespace zv {

// One line of output without its line end: the screen at the cursor, the
// report file or the printer.
using LineOutput = std::function<void(std::string_view line)>;

void listFrequencyTables(const State& state, const LineOutput& output);
// The screen at the cursor.
void listFrequencyTablesOnScreen(const State& state);

}  // namespace zv
