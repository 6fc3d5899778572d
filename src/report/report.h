// The header of a conflict report, in "CONFLICT.DAT" and on the printer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"
#include "services/disk.h"

namespace zv {

inline constexpr std::string_view reportFileName = "CONFLICT.DAT";

// The header lines without their line ends: the title with the time and
// date (read now), the site files, the settings, the counts, the listing of
// the two tables and two empty lines.
std::vector<std::string> reportHeaderLines(const State& state);

// Appends the header to the report file the run holds open.
void appendReportHeaderToFile(const State& state, AppendChannel& file);
// The last line of a report that a signal stopped before its end, so that
// no one takes it for a whole one.
std::string incompleteReportLine(int signal);
// Lets a second signal end the report the channel writes with that line,
// from the signal handler, when the program cannot wait for its way out.
void holdReportForSignals(const AppendChannel& file);
// Sends the header to the print job, which the caller has opened.
void printReportHeader(const State& state);

}  // namespace zv
