// The site's tables as a run reads them, and what one run reads of them: plain
// values that the engine shares with the interactive program's records.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "common/exact.h"

namespace zv {

// The most transmitters one product is made of.
inline constexpr int maxSignals = 9;
// The most the report's products have, and the signal columns of the outputs.
inline constexpr int reportSignals = 3;

// Frequencies in MHz, entries 0..count; entry 0 is always 0.
struct FrequencyTable {
    std::vector<double> entries;
    // The same entries as the exact decimals their texts hold, when every
    // one is such a decimal (exactUnits); a table filled otherwise has none.
    std::vector<Units> units;
    bool exact = false;
    double operator()(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < entries.size()
                   ? entries[static_cast<std::size_t>(index)]
                   : 0.0;
    }
};

// Rows 0..h (harmonic multiplier), columns 0..n (transmitter); entry (m, i)
// is m times the frequency of transmitter i. Row 0 and column 0 stay 0.
struct HarmonicTable {
    int rows = 0;     // h + 1, 0 while absent
    int columns = 0;  // n + 1
    std::vector<double> entries;
    std::vector<Units> units;  // the same in exact decimals, when the transmitter table has them
    double operator()(int m, int i) const { return entries[static_cast<std::size_t>(m * columns + i)]; }
    double& operator()(int m, int i) { return entries[static_cast<std::size_t>(m * columns + i)]; }
};

// One signal of a product of more than reportSignals transmitters: the
// transmitter and its signed multiplier.
struct SignalTerm {
    int index = 0;
    int coefficient = 0;
};

struct ProductRecord {
    double frequency = 0;
    double firstIndex = 0;
    double firstHarmonic = 0;
    double secondSign = 0;
    double secondIndex = 0;
    double secondHarmonic = 0;
    double thirdSign = 0;
    double thirdIndex = 0;
    double thirdHarmonic = 0;
    // What the fields above leave out: the product as an exact decimal (on
    // a run decided in exact decimals), and a single harmonic's transmitter
    // and multiplier, whose record fields stay 0 so that its line shows only
    // the product.
    Units units = 0;
    int harmonicIndex = 0;
    int harmonicMultiplier = 0;
    // A product of more than reportSignals transmitters has its make-up
    // here alone, the fields above but the product left 0: its terms in
    // the order of their transmitters, the coefficients adding up to the
    // product (so that it is positive). 0 terms for every other product.
    int termCount = 0;
    std::array<SignalTerm, maxSignals> terms{};
};

// What a run reads of its site and settings: views of its owner's tables,
// valid while they stand unchanged.
struct RunSite {
    const FrequencyTable& transmitters;
    int transmitCount = 0;
    const FrequencyTable& receivers;
    int receiveCount = 0;
    const HarmonicTable& harmonics;
    float harmonicOrder = 0;
    double passband = 0;  // MHz, as given: a negative figure stands for its magnitude
    // The passband's magnitude as an exact decimal, when its text is one.
    Units passbandUnits = 0;
    bool passbandExact = false;
};

}  // namespace zv
