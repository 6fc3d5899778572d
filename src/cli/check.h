// `zendrovar check`: one run of the engine on two site files, its findings
// in one of three formats, and an exit status for scripts.
#pragma once

#include <cstdio>
#include <string>

#include "site/site.h"
#include "cli/options.h"
#include "formats/formats.h"
#include "state/state.h"

namespace zv {

inline constexpr int statusNoConflict = 0;
inline constexpr int statusConflict = 1;
inline constexpr int statusFailure = 2;  // a usage error, or a file that cannot be read or written

// Runs the check on the clock of the installed front end. The findings go
// to `out` unless the options name an output file; a failure is one line on
// `errors`, where a progress bar is shown while the run goes on if `errors`
// is a terminal and the options are not quiet. Returns the exit status.
int runCheck(const CheckOptions& options, std::FILE* out, std::FILE* errors);

// What a run that cannot decide in exact decimals says on standard error.
inline constexpr const char* inexactNotice =
    "not every frequency and passband is a decimal of at most 9 decimals below 1000000 MHz, so window edges are "
    "decided in binary floating point";

// What the formats read of a run's tables and settings, a view of `state`
// valid while it stands unchanged.
RunTables runTablesOf(const State& state);

// Which site file may hold no frequency: in suggest, the one that the new
// frequency would join.
enum class EmptySiteFile { None, Transmitters, Receivers };

// Both site files as the site of a run with these options, its tables in
// the state; unless the options are lenient, each checked first, its
// warnings written to `warnings`, a DeviceError listing why when one is
// refused.
Site readSites(State& state, const CheckOptions& options, std::FILE* warnings,
               EmptySiteFile mayBeEmpty = EmptySiteFile::None);
// The channel database of the options as the site of a run, its tables in
// the state; its warnings written to `warnings`.
Site readChannelSite(State& state, const CheckOptions& options, std::FILE* warnings);

}  // namespace zv
