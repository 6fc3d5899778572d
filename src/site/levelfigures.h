// The figures of the level model as the command line and the files give
// them, each within a plausible range: what lies outside is a typing slip
// or a unit mix-up, and refusing it keeps every level and margin small
// enough to round to tenths exactly.
#pragma once

#include <string_view>
#include <vector>

namespace zv {

// The highest harmonic of the batch commands (the interactive set-up asks
// for 1 to 3: its report's multiplier field holds one digit either way).
inline constexpr int highestHarmonic = 9;
// Highest order of a product: three signals at the highest harmonic.
inline constexpr int highestProductOrder = 3 * highestHarmonic;

struct FigureRange {
    double low, high;
    const char* words;  // what a message calls a figure of this range
};

// Powers, intercepts, thresholds and blocking levels.
inline constexpr FigureRange dbmRange{-300, 300, "a figure in dBm from -300 to 300"};
// Isolations, harmonic attenuations and selectivities.
inline constexpr FigureRange attenuationRange{0, 400, "a figure in dB from 0 to 400"};
// The least margin kept.
inline constexpr FigureRange marginRange{-1000, 1000, "a figure in dB from -1000 to 1000"};
// An antenna's position on the site's grid and its height, in m: a site
// spans no more than a few km.
inline constexpr FigureRange metresRange{-100000, 100000, "a distance in m from -100000 to 100000"};
// An antenna's gain.
inline constexpr FigureRange gainRange{-50, 50, "a gain in dBi from -50 to 50"};
// A power in W: the dBm range (1e-33 W is -300 dBm, 1e27 W +300 dBm).
inline constexpr FigureRange wattsRange{1e-33, 1e27, "a power in W from 1e-33 to 1e27"};

// Why no level or margin can overflow the tenths they are rounded to: with
// every figure in its range, a signal at a receiver is P = power -
// isolation, |P| <= 300 + 400. A harmonic is P less its attenuation, the
// one given (0 to 400) or 13 + power (-287 to 313): |level| <= 700 + 400.
// A product of order n <= highestProductOrder is sum |k| P - (n - 1) IIP +
// 20 log10(C(k) / C_ref(n)), both counts from 1 to n!, so the last term is
// within 20 log10(n!) <= 20 n log10(n) < 40 n dB (n < 100): |level| <=
// n 700 + (n - 1) 300 + 40 n, and the channel's share takes off at most
// the selectivity (0 to 400). The margin adds a threshold of at most 300.
// A power in W reaches the dBm range within rounding, covered by the slack
// of a whole dB per figure. The bound in tenths is then far below 2^53,
// where every whole number is a double and llround is exact, and so far
// below the range of an int64.
inline constexpr double mostSignalDb = dbmRange.high + 1 + attenuationRange.high;
inline constexpr double mostLevelDb =
    highestProductOrder * mostSignalDb + (highestProductOrder - 1) * (dbmRange.high + 1) + 40.0 * highestProductOrder +
    attenuationRange.high;
inline constexpr double mostMarginDb = mostLevelDb + dbmRange.high + 1;
static_assert(highestProductOrder < 100, "the combination term's bound takes log10(n) < 2");
static_assert(mostLevelDb >= mostSignalDb + attenuationRange.high + 1, "a harmonic's level is within the bound");
static_assert(mostMarginDb * 10 < 9007199254740992.0, "margins in tenths are whole doubles and int64s");

// A power in W as dBm.
double wattsToDbm(double watts);

// A figure of the level model: an optional sign, digits with at most one
// decimal point and an optional exponent, as a frequency is written, within
// `range`. False for any other text, a figure outside the range included.
bool readLevelFigure(std::string_view text, const FigureRange& range, double& value);

// A receiver's local oscillator: above or below the wanted signal.
enum class LoSide { High, Low };
// A receiver's intermediate frequency in MHz.
inline constexpr FigureRange intermediateRange{0.001, 100000, "an IF in MHz from 0.001 to 100000"};
// "high" or "low", in any case.
bool readLoSide(std::string_view text, LoSide& side);

// A transmitter's noise against its offset from the carrier: points of
// ascending offset, one point for a flat floor.
struct NoisePoint {
    double offsetKhz = 0;
    double dbcHz = 0;
};
struct NoiseFigure {
    std::vector<NoisePoint> points;
};
// A table written as OFFSET_KHZ:DBC_HZ pairs apart by ';' or blanks, the
// offsets ascending and above 0, or one figure alone for a flat floor; each
// figure from -300 to 0 dBc/Hz. False for any other text.
bool readNoiseFigure(std::string_view text, NoiseFigure& figure);
inline constexpr const char* noiseFigureWords =
    "a noise figure in dBc/Hz from -300 to 0, or pairs OFFSET_KHZ:DBC_HZ of ascending offsets";

}  // namespace zv
