/*
 * Records timer readings in the state's progress and turns them into elapsed seconds.
 */
#include "intermod/progress.h"

#include "services/services.h"

namespace zv {

// Only one day is added back, so whole days in a longer span are lost.
double secondsBetween(double startSeconds, double endSeconds) {
    const double seconds = endSeconds - startSeconds;
    return seconds < 0 ? seconds + secondsPerDay : seconds;
}

void markLoopStart(State& state, double now) { state.progress.loopStartSeconds = now; }

// Needs run.runStartSeconds set first, since elapsed time counts from there, not from
// loopStartSeconds.
void markProgressTime(State& state, double now) {
    state.progress.lastMarkSeconds = now;
    state.progress.elapsedSeconds = secondsBetween(state.run.runStartSeconds, state.progress.lastMarkSeconds);
}

}  // namespace zv
