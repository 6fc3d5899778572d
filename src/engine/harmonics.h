// The harmonic table of a run: m times each transmitter, in doubles and, where
// the transmitter table has them, in exact decimals.
#pragma once

#include "common/tables.h"

namespace zv {

// The harmonic table of transmitters 1..count up to the harmonic order.
HarmonicTable harmonicTable(const FrequencyTable& transmitters, int count, float order);

}  // namespace zv
