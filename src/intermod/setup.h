// Main-menu option 3: the test set-up dialog.
#pragma once

#include <string_view>

#include "common/state.h"

namespace zv {

// The passband when the answer is empty: 10 Hz, held in single precision.
inline constexpr float defaultPassband = 0.00001f;
// The same passband as the exact decimal a run in exact decimals decides on.
inline constexpr std::string_view defaultPassbandText = "0.00001";

// Told at the prompt for an added frequency that is not one number.
inline constexpr std::string_view notANumberRefused = "Not a Frequency: One Number in MHz (154.2500), Try Again!";

Next runTestSetup(State& state);

// The two chosen files, their counts and both tables side by side; the
// tables are discarded afterwards, since additions change them.
void showSiteSummary(State& state);

}  // namespace zv
