// The run's timing: the moments the estimate of the end time is worked out
// from, noted as the run goes.
#pragma once

#include "state/state.h"

namespace zv {

// Seconds from one reading of the timer to a later one. The timer counts
// from midnight, so a span that passes midnight comes out negative and
// gets its day back.
double secondsBetween(double startSeconds, double endSeconds);

// Notes the moment the product loops begin, which the estimate is timed
// from, and the moment of a progress mark: `now` read from the run's timer.
void markLoopStart(State& state, double now);
void markProgressTime(State& state, double now);

}  // namespace zv
