// One intermodulation run from loaded tables and given settings.
#pragma once

#include "common/state.h"

namespace zv {

// The run screen, the count, the loops, the report and the summary; after a
// key the program restarts.
Next startTestRun(State& state);
void countPossibleComputations(State& state);

}  // namespace zv
