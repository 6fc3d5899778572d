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
// "1 channel placed", "2 channels placed".
std::string countText(std::int64_t count, std::string_view one, std::string_view many);
// All that a scratch stream holds; the stream is closed.
std::string streamText(std::FILE* stream);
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

// A channel the plan moved, or one it adds (its old frequencies empty).
struct PlanMove {
    std::string name, tx, rx, oldTx, oldRx;
};

// The database's movable channels moved to clear its lines: `rows` as
// re-planned, the moves, how many and the lines found before.
struct Replanned {
    std::vector<PlanMove> moves;
    std::string count;
    std::int64_t linesBefore = 0;
};
Replanned replanRows(const PlanOptions& options, std::vector<ChannelRow>& rows);
// The rows' frequencies and windows as the site the new channels go around.
void siteOfRows(const PlanOptions& options, const std::vector<ChannelRow>& rows, PlanProblem& problem);

// The moves' table, without the closing lines.
std::string movesTableText(const std::vector<PlanMove>& moves);
// One row per moved channel, then per new one: name,tx_mhz,rx_mhz,
// old_tx_mhz,old_rx_mhz.
std::string movesCsvText(const std::vector<PlanMove>& moves, const std::vector<ChannelRow>& fresh);

// --movable without new channels: the database's channels moved; the exit
// status.
int runReplan(const PlanOptions& options, std::FILE* out, std::FILE* errors);

// runCheck on the rows as a database in a scratch file, with the run's
// settings in `format` (with `levels` the rows whole and the level options
// on; the page to -o's file or `out`, the rest to `out`); its status, and
// what it wrote to standard error in `failure`.
int checkOfRows(const PlanOptions& options, const std::vector<ChannelRow>& rows, bool levels, OutputFormat format,
                const PageAdditions& page, std::FILE* out, std::string& failure);
// check's study page of the rows, the channels named in `additions` marked
// and its lines among the page's facts.
void writePlanPage(const PlanOptions& options, const std::vector<ChannelRow>& rows, const PageAdditions& additions,
                   std::FILE* out, bool levels);

// What a run made, as every output gives it: with --movable the moves
// first, the new channels, the closing lines and the rows of the whole site.
struct PlanOutcome {
    const Replanned* replanned = nullptr;
    const std::vector<ChannelRow>& fresh;
    const std::vector<ChannelRow>& rows;
    // Each line with its term on the page.
    std::vector<std::pair<std::string, std::string>> closing;
    bool levels = false;  // the page judged with the level options
};
// The outcome in the run's format, the closing lines beside a file.
void writePlan(const PlanOptions& options, std::FILE* out, std::FILE* errors, const PlanOutcome& outcome);

// The site as the page names it, with `what` after it ("SITE.csv with the
// plan"); without a site, "the plan".
std::string pageSiteName(const PlanOptions& options, const std::string& what);

}  // namespace zv::planrun
