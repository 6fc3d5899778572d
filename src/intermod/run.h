// One intermodulation run from loaded tables and given settings.
#pragma once

#include "common/state.h"

namespace zv {

// The run screen, the count, the loops, the report and the summary; after a
// key the program restarts.
Next startTestRun(State& state);
void countPossibleComputations(State& state);
// Sizes and fills state.harmonics from the transmitter table and the harmonic order.
void buildHarmonicTable(State& state);
// The report header, the three loop nests, the final batch, the summary and
// the key wait. A report that cannot be written stops the run with a message.
Next runTestLoops(State& state);

}  // namespace zv
