// What plan's two runs share, placing new channels and re-planning a
// database: the arguments' decimals, the database written, the check of
// the result through `check` and the output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/plan.h"
#include "common/exact.h"
#include "plan/plan.h"
#include "site/channels.h"

namespace zv::planrun {

// An exact decimal already checked by the arguments' reading.
Units unitsOf(std::string_view text, int shift = 0);
PlanRange rangeOf(std::string_view text);  // LOW-HIGH
std::vector<PlanTuning> tuningOf(const PlanOptions& options);
// With levels, a line counts when its margin reaches this: --min-margin,
// by default 0 dB.
double leastMargin(const PlanOptions& options);
// A receiver's bandwidth where none is given: twice -p.
Units rxDefaultWidth(const PlanOptions& options);

// The rows as a database: the five columns of the windows, and with
// `wholeRows` every other column a row fills, so that a site's groups and
// level figures pass on to the plan's database.
std::string databaseText(const std::vector<ChannelRow>& rows, bool wholeRows);

// A line of check's csv: its order, the receiver's name and the names of
// its signals among its fields.
using CheckLine = std::vector<std::string>;
// A channel's carrier on its own receiver: the channel working.
bool ownCarrier(const CheckLine& line);
// Runs check on the rows with the run's settings and counts the lines of
// its csv that `counts` takes. With `levels`, on the rows' level columns
// with the run's level options, only the lines reaching --min-margin
// (default 0) kept.
std::int64_t checkRows(const PlanOptions& options, const std::vector<ChannelRow>& rows,
                       const std::function<bool(const CheckLine&)>& counts, bool levels = false);

// To -o's file, the null device or `out`.
void writeText(const PlanOptions& options, std::FILE* out, const std::string& text);

// --movable: the database's channels moved; the exit status.
int runReplan(const PlanOptions& options, std::FILE* out, std::FILE* errors);

}  // namespace zv::planrun
