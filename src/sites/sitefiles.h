// Site files: counting, loading, the receiver sort and the appends of a test
// set-up. Every failure to open, read or write a site file arrives as a
// DeviceError whose message names the file and the reason.
#pragma once

#include "common/state.h"

namespace zv {

// A receiver value below this is a blank entry (held in single precision).
inline constexpr float blankEntryLimit = 0.001f;

void countSiteFiles(State& state);
void loadSiteFiles(State& state);
void sortReceiveFile(State& state);
void appendTransmitEntry(State& state);  // appends state.addedTransmitEntry
void appendReceiveEntry(State& state);   // appends state.addedReceiveEntry

}  // namespace zv
