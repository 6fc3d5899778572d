// The harmonic table of a run: m times each transmitter, in doubles and, where
// the transmitter table has them, in exact decimals.
#pragma once

#include "common/tables.h"

namespace zv {

struct State;

// The harmonic table of transmitters 1..count up to the harmonic order.
HarmonicTable harmonicTable(const FrequencyTable& transmitters, int count, float order);

// Fills state.harmonics from its transmitter table and harmonic order, for
// the sweeps of suggest, which still hand their copy of the records.
void buildHarmonicTable(State& state);

}  // namespace zv
