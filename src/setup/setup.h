// Main-menu option 3: the test set-up dialog.
#pragma once

#include <string_view>

#include "state/state.h"
#include "intermod/passband.h"

namespace zv {

// Told at the prompt for an added frequency that is not one number.
inline constexpr std::string_view notANumberRefused = "Not a Frequency: One Number in MHz (154.2500), Try Again!";

Next runTestSetup(State& state);

// The two chosen files, their counts and both tables side by side; the
// tables are discarded afterwards, since additions change them.
void showSiteSummary(State& state);

}  // namespace zv
