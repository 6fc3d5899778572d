// The harmonic table of a run: m times each transmitter, in doubles and, where
// the transmitter table has them, in exact decimals.
#pragma once

#include "common/state.h"

namespace zv {

// Sizes and fills state.harmonics from the transmitter table and the harmonic order.
void buildHarmonicTable(State& state);

}  // namespace zv
