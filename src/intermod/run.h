// One intermodulation run from loaded tables and given settings.
#pragma once

#include <string>
#include <vector>

#include "state/state.h"
#include "engine/harmonics.h"
#include "intermod/batch.h"

namespace zv {

void countPossibleComputations(State& state);
// The highest multiplier a run takes: the harmonic order, a whole number
// from 1 to 3 as the set-up gives it, to 9 as the command line does, within
// the rows of the harmonic table built for it.
int harmonicLoopEnd(const State& state);

// The run itself, between the report header and the summary: the run state
// started, every product on the engine and the final batch. Returns the seconds it
// took. Every run goes through here, the interactive one and the command
// line's, so both find the same conflicts in the same order.
double runProducts(State& state, RunContext& context);
// The summary's lines of the time taken and of the computations done.
std::string secondsLine(double elapsedSeconds);
std::string computationsLine(const State& state);
// The summary that closes a report in "CONFLICT.DAT", without line ends.
std::vector<std::string> reportSummaryLines(const State& state, double elapsedSeconds);

}  // namespace zv
