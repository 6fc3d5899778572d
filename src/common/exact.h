// Frequencies as exact decimals. A site's frequencies and passbands are
// decimals on a channel grid, and whether a product lies on a window's edge
// must not depend on how doubles round them: where every value of a run is
// a whole number of 10^-9 MHz, the run decides on those whole numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// A frequency in 10^-9 MHz (millihertz).
using Units = std::int64_t;
inline constexpr Units unitsPerMegahertz = 1'000'000'000;
// Values below 10^6 MHz in magnitude: at most 15 significant digits, so
// distinct values stay distinct doubles in the same order, and three
// signals at the ninth harmonic still fit 64 bits.
inline constexpr Units exactLimit = 1'000'000 * unitsPerMegahertz;

// The exact value, times 10^shift, of the number textToNumber reads at the
// start of `text` (no number at all reads 0), when it is a whole number of
// units below exactLimit in magnitude; nothing otherwise.
std::optional<Units> exactUnits(std::string_view text, int shift = 0);

// A value in units as a decimal number of MHz: a minus sign where negative,
// the integer digits, then at least `leastDecimals` decimals and as many
// more as the value needs (never a trailing zero beyond the least).
std::string unitsDecimal(Units value, int leastDecimals);
// The same appended to `out`.
void appendUnitsDecimal(std::string& out, Units value, int leastDecimals);

// A difference in units as kHz with three decimals, rounded half away from
// zero; never "-0.000".
std::string unitsKilohertz(Units difference);
void appendUnitsKilohertz(std::string& out, Units difference);

}  // namespace zv
