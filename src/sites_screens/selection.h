// The choice of the receiver and transmitter site files.
#pragma once

#include "state/state.h"

namespace zv {

// Returned: the kind prompt was left with Esc, or the choice is complete.
// MainMenu: a pick was cancelled; the main menu follows.
enum class SelectOutcome { Returned, MainMenu };

SelectOutcome selectSiteFiles(State& state);

}  // namespace zv
