// One intermodulation run from loaded tables and given settings.
#pragma once

#include <string>
#include <vector>

#include "common/state.h"
#include "engine/harmonics.h"
#include "intermod/batch.h"

namespace zv {

// The run screen, the count, the loops, the report and the summary; after a
// key the program restarts.
Next startTestRun(State& state, const RunChoice& choice = {});
void countPossibleComputations(State& state);
// The report header, the three loop nests, the final batch, the summary and
// the key wait. A report that cannot be written stops the run with a message.
Next runTestLoops(State& state, const RunChoice& choice = {});

// The run itself, between the report header and the summary: the run state
// started, the three loop nests and the final batch. Returns the seconds it
// took. Every run goes through here, the interactive one and the command
// line's, so both find the same conflicts in the same order.
double runProducts(State& state, RunContext& context);
// The summary that closes a report in "CONFLICT.DAT", without line ends.
std::vector<std::string> reportSummaryLines(const State& state, double elapsedSeconds);

}  // namespace zv
