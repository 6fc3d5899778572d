// The passband a run takes when none is given, at the set-up's prompt or on
// the command line.
#pragma once

#include <string_view>

namespace zv {

// 10 Hz, held in single precision.
inline constexpr float defaultPassband = 0.00001f;
// The same passband as the exact decimal a run in exact decimals decides on.
inline constexpr std::string_view defaultPassbandText = "0.00001";

}  // namespace zv
