/*
 * Stamps timer readings into state.progress, from which elapsed and remaining time are derived.
 */
#include "intermod/progress.h"

#include "console/console.h"

namespace zv {

double secondsBetween(double startSeconds, double endSeconds) {
    const double seconds = endSeconds - startSeconds;
    // From 86390 to 5 gives -86385, hence 15; whole days are lost.
    return seconds < 0 ? seconds + secondsPerDay : seconds;
}

void markLoopStart(State& state) { state.progress.loopStartSeconds = timerSeconds(); }

void markProgressTime(State& state) {
    state.progress.lastMarkSeconds = timerSeconds();
    // Uses the stored mark, so both fields share one instant.
    state.progress.elapsedSeconds = secondsBetween(state.run.runStartSeconds, state.progress.lastMarkSeconds);
}

}  // namespace zv
