// The two frequency tables on the screen.
#pragma once

#include "state/state.h"

namespace zv {

// The lines of the listing at the cursor, wide figures in compact form.
void listFrequencyTablesOnScreen(const State& state);

}  // namespace zv
