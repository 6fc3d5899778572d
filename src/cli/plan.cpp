/*
 * Runs the plan command: reads the site, turns the options and the site into a PlanProblem, has
 * makePlan search it, and names the channels found as rows of a database. The rows of the site and
 * the new ones are then checked together, and the result of that check, not the search alone,
 * decides the exit status. With levels, a model of the site with one sample new channel judges
 * lines during the search. The helpers in planrun convert option texts, write rows as csv and
 * count the lines of a check; failures travel as DeviceError up to runPlan.
 */
#include "cli/plan.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cli/check.h"
#include "cli/outputfile.h"
#include "cli/plan_run.h"
#include "common/exact.h"
#include "engine/products.h"
#include "formats/formats.h"
#include "services/disk.h"
#include "site/channels.h"

namespace zv {

namespace planrun {
namespace {

// Ties a header to the ChannelRow field under it by a pointer to member, so one table drives both
// the header line and the cells.
struct RowColumn {
    const char* header;
    std::string ChannelRow::*cell;
};
// The order here is the order of the columns written, and the first windowColumns entries have to
// stay in front. The array size must match the entries: a size too large would leave entries with
// a null header.
constexpr std::array<RowColumn, 27> rowColumns{{
    {"name", &ChannelRow::name},
    {"tx_mhz", &ChannelRow::transmit},
    {"rx_mhz", &ChannelRow::receive},
    {"tx_bandwidth_khz", &ChannelRow::transmitBandwidth},
    {"rx_bandwidth_khz", &ChannelRow::receiveBandwidth},
    {"group", &ChannelRow::group},
    {"tx_power_dbm", &ChannelRow::transmitPowerDbm},
    {"tx_power_w", &ChannelRow::transmitPowerWatts},
    {"rx_iip3_dbm", &ChannelRow::receiveIip3},
    {"rx_iip2_dbm", &ChannelRow::receiveIip2},
    {"rx_iip5_dbm", &ChannelRow::receiveIip5},
    {"rx_iip7_dbm", &ChannelRow::receiveIip7},
    {"rx_iip9_dbm", &ChannelRow::receiveIip9},
    {"rx_threshold_dbm", &ChannelRow::receiveThreshold},
    {"rx_selectivity_db", &ChannelRow::receiveSelectivity},
    {"rx_blocking_dbm", &ChannelRow::receiveBlocking},
    {"antenna_height_m", &ChannelRow::antennaHeight},
    {"antenna_x_m", &ChannelRow::antennaX},
    {"antenna_y_m", &ChannelRow::antennaY},
    {"antenna_gain_dbi", &ChannelRow::antennaGain},
    {"filter_db", &ChannelRow::filterDb},
    {"rx_if_mhz", &ChannelRow::receiveIf},
    {"rx_lo", &ChannelRow::receiveLo},
    {"rx_image_rejection_db", &ChannelRow::receiveImageRejection},
    {"rx_spurious_rejection_db", &ChannelRow::receiveSpuriousRejection},
    {"tx_noise_dbc_hz", &ChannelRow::transmitNoise},
    {"tx_turnaround_db", &ChannelRow::transmitTurnaround},
}};
// Name, two frequencies and two bandwidths: databaseText writes these even when they are empty.
constexpr std::size_t windowColumns = 5;

// The fields of one csv line (RFC 4180, no line end inside a field: the
// names of a database may hold one, and then the line is read on).
std::vector<std::string> csvFields(const std::string& text, std::size_t& at) {
    // Starts with one field, so an empty line gives one empty field and a trailing comma gives an
    // empty last one. The line a,"b,c" gives two fields, a and b,c.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            // Two quotes in a row inside a quoted field stand for one: "a""b" reads as a"b. The
            // ++at skips the second, which would otherwise end the quoting.
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') fields.back() += text[++at];
            else if (c == '"') quoted = false;
            else fields.back() += c;
        } else if (c == '"') quoted = true;
        else if (c == ',') fields.emplace_back();
        else if (c == '\n') {
            // The break skips the loop's own increment, so the line end is stepped over here; the
            // caller's next call then begins on the following line.
            ++at;
            break;
        } else fields.back() += c;
    }
    return fields;
}

}  // namespace

// Takes over the stream: it is read from its start and closed here, so the caller must not use or
// close it afterwards.
std::string streamText(std::FILE* stream) {
    std::string text;
    std::rewind(stream);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, n);
    std::fclose(stream);
    return text;
}

std::string countText(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Text that exactUnits gives no value for counts as 0 without an error, so a malformed option has
// to be caught before it gets here. Callers with kilohertz pass a shift of -3.
Units unitsOf(std::string_view text, int shift) { return exactUnits(text, shift).value_or(0); }

// Without a dash, find gives npos: the first substr takes the whole text and npos + 1 wraps to 0,
// so the second does too. A single frequency such as 451.5 is thus the range from 451.5 to 451.5.
PlanRange rangeOf(std::string_view text) {
    const std::size_t dash = text.find('-');
    return {unitsOf(text.substr(0, dash)), unitsOf(text.substr(dash + 1))};
}

double leastMargin(const PlanOptions& options) { return options.site.minMargin.value_or(0); }

// The passband text gives the reach to one side of the centre, so the window is twice that;
// magnitudeOf drops a sign.
Units rxDefaultWidth(const PlanOptions& options) {
    return 2 * magnitudeOf(passbandUnitsFromText(options.site.passbandText).value_or(0));
}

// Each text has the form LOW-HIGH:STEP: 450-460:0.025 gives the low end 450, the high end 460 and
// the step 0.025.
std::vector<PlanTuning> tuningOf(const PlanOptions& options) {
    std::vector<PlanTuning> tuning;
    for (const std::string& text : options.tuning) {
        const std::size_t colon = text.find(':');
        const PlanRange range = rangeOf(std::string_view(text).substr(0, colon));
        tuning.push_back({range.low, range.high, unitsOf(std::string_view(text).substr(colon + 1))});
    }
    return tuning;
}

// Gives a header line and one line for each row. Without wholeRows just the window columns are
// written; with it, the known columns in use follow, then the other columns of the database.
std::string databaseText(const std::vector<ChannelRow>& rows, bool wholeRows) {
    std::vector<RowColumn> columns(rowColumns.begin(), rowColumns.begin() + windowColumns);
    // A column beyond the windows is written when at least one row has a value in it, so an unused
    // column does not appear. Without wholeRows the loop ends before its first step.
    for (std::size_t c = windowColumns; wholeRows && c < rowColumns.size(); ++c)
        if (std::any_of(rows.begin(), rows.end(),
                        [&](const ChannelRow& row) { return !(row.*rowColumns[c].cell).empty(); }))
            columns.push_back(rowColumns[c]);
    // A database's other columns, after these: its rows share one header.
    const auto withOthers =
        std::find_if(rows.begin(), rows.end(), [](const ChannelRow& row) { return !row.otherCells.empty(); });
    // withOthers may be the end iterator. The count is then 0, and the loops that dereference it
    // do not run.
    const std::size_t others = wholeRows && withOthers != rows.end() ? withOthers->otherCells.size() : 0;
    std::string text;
    // The first column is told by its address, which works because the loop goes by reference; a
    // copy in the loop would put a comma before the first header.
    for (const RowColumn& column : columns) text += std::string(&column == &columns.front() ? "" : ",") + column.header;
    for (std::size_t o = 0; o < others; ++o) appendCsvField(text += ',', withOthers->otherCells[o].first);
    text += '\n';
    for (const ChannelRow& row : rows) {
        for (const RowColumn& column : columns) {
            if (&column != &columns.front()) text += ',';
            appendCsvField(text, row.*column.cell);
        }
        // New channels have no other cells, so the gap is filled with empty ones and their lines
        // keep as many fields as the header.
        for (std::size_t o = 0; o < others; ++o)
            appendCsvField(text += ',', o < row.otherCells.size() ? row.otherCells[o].second : std::string());
        text += '\n';
    }
    return text;
}

// Fields go by their position in the csv of checkOfRows, so a change of its columns has to be
// followed here and in checkWithPlan. The caller must have seen at least 17 fields.
bool ownCarrier(const CheckLine& f) { return f[3] == "1" && f[16] == f[15]; }

// Runs the check on the rows into a scratch file, reads its csv back and returns how many lines
// the predicate accepts. A check that fails throws, so a failure is not taken for a count of zero.
std::int64_t checkRows(const PlanOptions& options, const std::vector<ChannelRow>& rows,
                       const std::function<bool(const CheckLine&)>& counts, bool levels) {
    std::FILE* out = std::tmpfile();
    if (!out) throw DeviceError{std::string("Cannot make a scratch file: ") + std::strerror(errno)};
    std::string failure;
    const int status = checkOfRows(options, rows, levels, OutputFormat::Csv, {}, out, failure);
    // Read before the status is looked at, because streamText also closes the scratch file; this
    // way it is closed when the check failed as well.
    const std::string csv = streamText(out);
    if (status == statusFailure) throw DeviceError{"the check of the plan failed: " + failure};
    std::int64_t lines = 0;
    std::size_t at = 0;
    // Reads past the header line, which would otherwise be judged as a conflict.
    csvFields(csv, at);
    while (at < csv.size()) {
        const CheckLine f = csvFields(csv, at);
        // The size is tested first because the predicates index up to f[18]; a shorter line is not
        // counted.
        if (f.size() >= 19 && counts(f)) ++lines;
    }
    return lines;
}

void writeText(const PlanOptions& options, std::FILE* out, const std::string& text) {
    const std::string& path = options.site.outputPath;
    // The flush is part of the test: fwrite may just fill the buffer, and a full disk or closed
    // pipe can show itself first when the buffer goes out.
    auto write = [](std::FILE* stream, const std::string& bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() || std::fflush(stream) != 0)
            throw DeviceError{std::string("Cannot write standard output: ") + std::strerror(errno)};
    };
    switch (outputKind(path)) {
        case OutputKind::File: replaceTextPath(path, text); return;
        // The stream is a temporary that lives to the end of the full expression, so it stays open
        // during the write and is closed right after it.
        case OutputKind::NullDevice: write(openOutputDevice(path).get(), text); return;
        case OutputKind::StandardOutput: write(out, text); return;
    }
}

}  // namespace planrun

namespace {

using namespace planrun;

const char* const planSynopsis =
    "Usage: zendrovar plan (--same | --pair --split MHZ | --transmitters\n"
    "                      | --receivers) --band LOW-HIGH [OPTIONS]\n"
    "                      [TRANSMITTERS RECEIVERS | SITE.csv]\n"
    "       zendrovar plan --movable NAMES --max-shift KHZ [OPTIONS] SITE.csv\n";

// The sign is taken off before the conversion and put back after it, so a split of -5 gives the
// negative of what 5 gives.
Units signedUnits(std::string_view text) { return text.starts_with('-') ? -unitsOf(text.substr(1)) : unitsOf(text); }

std::string kilohertzText(Units width) { return unitsDecimal(width * 1000, 0); }

// A channel without a transmitter or without a receiver gets an empty cell here, not a zero
// frequency.
std::string frequencyText(const std::optional<Units>& units) { return units ? unitsDecimal(*units, 0) : ""; }

// The rows of the site as a database writes them: a database's own, or the
// site files' frequencies as T1... and R1... with the windows of -p and
// --deviation.
std::vector<ChannelRow> siteRows(const PlanOptions& options, const Site& site) {
    if (!options.site.databaseFileName.empty()) return readChannelRows(options.site.databaseFileName, nullptr);
    std::vector<ChannelRow> rows;
    const Units deviation = unitsOf(options.site.deviationText, -3);
    // Names count from 1 in the order of the entries. The frequencies are dereferenced without a
    // test, which relies on runPlan having turned away a site that is not exact.
    auto add = [&](const std::vector<ChannelEntry>& entries, const char* prefix, bool transmit) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            ChannelRow row;
            row.name = prefix + std::to_string(i + 1);
            const std::string frequency = unitsDecimal(*entries[i].frequency.units, 0);
            (transmit ? row.transmit : row.receive) = frequency;
            // The widths follow the same formulas as in problemOf, so that the search and the
            // closing check see the same windows for site files.
            if (transmit) row.transmitBandwidth = unitsDecimal(2 * deviation * 1000, 0);
            else row.receiveBandwidth = kilohertzText(rxDefaultWidth(options));
            rows.push_back(row);
        }
    };
    add(site.transmitters, "T", true);
    add(site.receivers, "R", false);
    return rows;
}

// Puts all lengths on one scale: frequencies are given in MHz, and deviation, new bandwidths and
// spacing in kHz with a shift of -3. The site's channels are copied in, so a later change of the
// rows does not reach the problem by itself.
PlanProblem problemOf(const PlanOptions& options, const Site& site) {
    PlanProblem problem;
    const Units step = unitsOf(options.stepText);
    for (const std::string& text : options.bands) {
        const PlanRange range = rangeOf(text);
        // The third value is the number of grid points, with both ends counted where they lie on
        // the grid. From 450 to 450.03 with a step of 0.0125 the division gives 2, so there are 3
        // points: 450, 450.0125 and 450.025. The step divides, so it must not be zero.
        problem.bands.push_back({range.low, step, (range.high - range.low) / step + 1});
    }
    for (const std::string& text : options.excluded) problem.excluded.push_back(rangeOf(text));
    problem.tuning = tuningOf(options);
    problem.kind = options.kind;
    problem.split = signedUnits(options.splitText);
    // A database brings a width for each channel, and one it leaves out counts as 0. Site files
    // carry none, so their channels take the site-wide widths.
    const bool database = !options.site.databaseFileName.empty();
    const Units deviationWidth = 2 * unitsOf(options.site.deviationText, -3);
    for (const ChannelEntry& t : site.transmitters)
        problem.siteTransmitters.push_back({*t.frequency.units, database ? t.widthUnits.value_or(0) : deviationWidth});
    for (const ChannelEntry& r : site.receivers)
        problem.siteReceivers.push_back({*r.frequency.units,
                                         database ? r.widthUnits.value_or(0) : rxDefaultWidth(options)});
    problem.harmonic = static_cast<int>(options.site.harmonicOrder);
    problem.maxOrder = options.site.maxOrder;
    problem.signals = options.site.signals;
    problem.newTransmitter.width =
        options.transmitBandwidth.empty() ? (database ? 0 : deviationWidth) : unitsOf(options.transmitBandwidth, -3);
    problem.newReceiver.width =
        options.receiveBandwidth.empty() ? rxDefaultWidth(options) : unitsOf(options.receiveBandwidth, -3);
    problem.minSpacing = unitsOf(options.minSpacingText, -3);
    return problem;
}

// A prefix for the new channels' names that no name of the site begins with.
std::string newPrefix(const std::vector<ChannelRow>& rows) {
    // With a channel NEW1 in the site the prefix becomes NEW_ and the first new channel NEW_1. The
    // closing check finds new channels by name alone, so a shared name would make it count the
    // site's own conflicts as added.
    std::string prefix = "NEW";
    auto taken = [&] {
        for (const ChannelRow& row : rows)
            if (row.name.starts_with(prefix)) return true;
        return false;
    };
    while (taken()) prefix += "_";
    return prefix;
}

// The level model of the site with one new channel of the site-wide
// figures, its transmitter and its receiver the last of their tables: what
// every new channel has, as none has columns of its own.
struct NewChannelLevels {
    SiteLevels site;
    int transmitters = 0, receivers = 0;  // the site's own
};

// Adds one sample channel to a copy of the site and builds the level model from that copy. The
// problem needs at least one band and its widths filled in before this call.
NewChannelLevels newChannelLevels(const PlanOptions& options, const Site& site, const PlanProblem& problem,
                                  const std::string& name) {
    // The first candidate serves as the sample. Where its kind lacks a transmitter or a receiver,
    // the low end of the first band fills in, so the model has a new entry in both tables.
    const PlanChannel probe = channelAt(problem, {0, 0});
    ChannelRow row;
    row.name = name;
    row.transmit = row.transmitValue = frequencyText(probe.transmit.value_or(problem.bands.front().low));
    row.receive = row.receiveValue = frequencyText(probe.receive.value_or(problem.bands.front().low));
    row.transmitBandwidth = kilohertzText(problem.newTransmitter.width);
    row.receiveBandwidth = kilohertzText(problem.newReceiver.width);
    Site withNew = site;
    addChannel(withNew, row, DefaultPassband{});
    const auto added = std::find_if(withNew.receivers.begin(), withNew.receivers.end(), [&](const ChannelEntry& entry) {
        return entry.name == row.name;
    });
    // Moves the new receiver to the end and keeps the order of the others: A, NEW, B becomes A, B,
    // NEW. The site's receivers thus keep their own numbers, and the new one is the count plus
    // one, as entryOf expects.
    std::rotate(added, added + 1, withNew.receivers.end());
    if (!options.site.isolationFileName.empty()) withNew.isolation = readIsolationRules(options.site.isolationFileName);
    // The counts come from the site as passed in, not from the copy, so they leave the sample
    // channel out.
    NewChannelLevels levels{siteLevels(withNew, options.site.levelDefaults), static_cast<int>(site.transmitters.size()),
                            static_cast<int>(site.receivers.size())};
    // The best a line can reach: its product wholly inside the channel.
    levels.site.channelShares = false;
    return levels;
}

// The level model numbers entries from 1. With 4 receivers in the site, the one at index 2 is
// number 3, and a new one is number 5 whichever new channel it belongs to.
int entryOf(const PlanParty& party, int siteCount) {
    return party.fresh ? siteCount + 1 : static_cast<int>(party.entry) + 1;
}

// Rewrites a line of the planner as a ConflictRecord, lets levelConflict work out its margin and
// compares that in dB.
bool reachesMargin(const NewChannelLevels& levels, const PlanLine& line, double least) {
    ConflictRecord conflict;
    conflict.receiver = entryOf(line.receiver, levels.receivers);
    conflict.signalCount = line.signalCount;
    for (std::size_t s = 0; s < static_cast<std::size_t>(line.signalCount); ++s) {
        conflict.signals[s].index = entryOf(line.transmitters[s], levels.transmitters);
        conflict.signals[s].harmonic = line.multipliers[s];
    }
    // Fills in marginTenths, so it has to run after the receiver and signals are set. A margin of
    // 35 tenths is 3.5 dB, which reaches a least margin of 3 but not one of 4.
    levelConflict(levels.site, conflict);
    return static_cast<double>(conflict.marginTenths) / 10 >= least;
}

// A pair for which the model gives no blocking level does not block.
bool blocks(const NewChannelLevels& levels, int transmitter, int receiver, double least) {
    const std::optional<BlockingLevel> level = blockingLevel(levels.site, transmitter, receiver);
    return level && static_cast<double>(level->marginTenths) / 10 >= least;
}

// What the planner asks of the level model; the judge reads `levels`,
// which outlives the search.
PlanLevels planLevels(const NewChannelLevels& levels, double least) {
    PlanLevels plan;
    // levels is captured by reference and least by value: the parameter least is gone when the
    // search calls this.
    plan.counts = [&levels, least](const PlanLine& line) { return reachesMargin(levels, line, least); };
    const int newTransmitter = levels.transmitters + 1, newReceiver = levels.receivers + 1;
    // All new channels share the same figures, so one pass over the site's receivers settles the
    // question for each of them. Once one is blocked, the || skips the remaining calls.
    for (int r = 1; r <= levels.receivers; ++r)
        plan.newTransmitterBlocks = plan.newTransmitterBlocks || blocks(levels, newTransmitter, r, least);
    for (int t = 1; t <= levels.transmitters; ++t)
        plan.newReceiverBlocked = plan.newReceiverBlocked || blocks(levels, t, newReceiver, least);
    plan.newBlocksNew = blocks(levels, newTransmitter, newReceiver, least);
    return plan;
}

// Why no candidate is open, where a signal that overloads a receiver
// leaves none; "" otherwise.
std::string blockingNotice(const PlanLevels& levels, PlanKind kind) {
    // Kinds other than Receivers have a transmitter and kinds other than Transmitters have a
    // receiver, so Same and Pair pass both tests. The first reason that applies is the one
    // reported.
    const bool sends = kind != PlanKind::Receivers, hears = kind != PlanKind::Transmitters;
    if (sends && levels.newTransmitterBlocks) return "a new transmitter would overload a receiver of the site";
    if (hears && levels.newReceiverBlocked) return "a transmitter of the site would overload a new receiver";
    if (kind == PlanKind::Pair && levels.newBlocksNew) return "a new transmitter would overload its own receiver";
    // A pair has already returned above, so this is for channels that send and receive without
    // being a pair.
    if (sends && hears && levels.newBlocksNew)
        return "a new transmitter would overload the other new receivers: one channel at most";
    return "";
}

std::int64_t checkWithPlan(const PlanOptions& options, const std::vector<ChannelRow>& rows,
                           const std::set<std::string>& fresh, bool levels) {
    return checkRows(
        options, rows,
        [&](const CheckLine& f) {
            // Any of the four name fields may hold the new channel. A line that names none
            // involves the site's channels alone and is not an added conflict.
            const bool holdsNew =
                fresh.contains(f[15]) || fresh.contains(f[16]) || fresh.contains(f[17]) || fresh.contains(f[18]);
            // The carrier of a new channel at its own receiver is let through for the kind Same;
            // for the other kinds such a line counts.
            return holdsNew && !(ownCarrier(f) && options.kind == PlanKind::Same);
        },
        levels);
}

// Gives, for example, 5 channels placed of 120 candidates (greedy: 4; at most 6 can fit). The
// bracket opened here is closed at the return, after the optional bound.
std::string countLine(const PlanResult& result, std::int64_t candidates) {
    std::string line = countText(static_cast<std::int64_t>(result.channels.size()), "channel placed", "channels placed") +
                       " of " + std::to_string(candidates) + " candidates (greedy: " + std::to_string(result.greedyCount);
    if (result.bound) line += "; at most " + std::to_string(*result.bound) + " can fit";
    return line + ")";
}

// The best count so far on one line of standard error, where that is a
// terminal.
struct ProgressLine {
    // Null means that nothing is shown; show and remove can then be called all the same.
    std::FILE* terminal = nullptr;
    std::optional<int> bound;
    std::function<double()> clock;
    void show(int best) const {
        if (!terminal) return;
        std::fprintf(terminal, "\rzendrovar plan: best %d", best);
        if (bound) std::fprintf(terminal, " of at most %d", *bound);
        // The carriage return goes back to the start of the line and the escape sequence clears
        // what is left of a longer earlier text. No line end follows, so the flush below is what
        // makes the text appear.
        std::fprintf(terminal, ", %.0f s\x1b[K", clock());
        std::fflush(terminal);
    }
    void remove() const {
        if (terminal) std::fprintf(terminal, "\r\x1b[K");
    }
};

}  // namespace

std::string planHelp() {
    return std::string(planSynopsis) +
           "\n"
           "Places new channels on the grid LOW, LOW + step, ... of each band around the\n"
           "site (none, two site files or a channel database), whose channels stay\n"
           "where they are, so that the site with the plan has no conflict of the orders\n"
           "kept that the site alone lacks; a new channel's carrier on its own receiver\n"
           "is no conflict. Greedy (the lowest clean frequency each time), seeds from\n"
           "Sidon sets (Singer, Bose-Chowla, Ruzsa) and a local search; the plan ends\n"
           "with the check of the whole site with it, as zendrovar check runs it.\n"
           "With levels (a level option, or a database's level column) a line counts\n"
           "only when its margin can reach --min-margin (default 0), as check weighs\n"
           "it; the new channels take the site-wide figures.\n"
           "With --movable it re-plans a database instead: the channels named move\n"
           "within --max-shift on the step, one at a time, the move that removes the\n"
           "most conflict lines first, and a table gives each one's old and new\n"
           "frequencies; with a kind and --band as well, new channels then go around\n"
           "the site as moved, and every output lists the moves and the new channels.\n"
           "\n" +
           planOptionHelp() +
           "\n"
           "Exit status: 0 when the count asked for was placed (with --count max, at\n"
           "least one) and, with --movable, no conflict remains; 1 when fewer (or\n"
           "some remain), 2 for a usage error or a file that cannot be read or\n"
           "written.\n";
}

// The order matters: the site is read and the output path tested before the search, moves come
// before new channels, and the closing check runs on the rows that are then written.
int runPlan(const PlanOptions& options, std::FILE* out, std::FILE* errors) {
    try {
        auto state = std::make_unique<State>();
        Site site;
        const bool twoFiles = !options.site.transmitFileName.empty();
        if (!options.site.databaseFileName.empty()) site = readChannelSite(*state, options.site, errors);
        else if (twoFiles) site = readSites(*state, options.site, errors);
        // siteRows and problemOf dereference the exact units of each frequency, so a site without
        // them must not get past this point.
        if (!site.fileName.empty() && !site.exact)
            throw DeviceError{"plan needs every frequency and bandwidth of the site as an exact decimal"};
        // Done before the search, so that a refused output path costs no search time.
        refuseOutputFile(options.site, "plan");
        // Without a band there is nowhere to place new channels, so the run is a re-plan alone and
        // ends here.
        if (!options.movableText.empty() && options.bands.empty()) return runReplan(options, out, errors);
        std::vector<ChannelRow> rows = siteRows(options, site);
        PlanProblem problem = problemOf(options, site);
        // Taken before the new rows are added, so it is measured against the site's names alone.
        const std::string prefix = newPrefix(rows);
        // Moves are made without levels, so the new channels around them
        // are placed so too: a database's level columns are left aside.
        const bool levels = options.movableText.empty() && (options.site.levels || site.levelColumns);
        std::optional<NewChannelLevels> figures;
        if (levels) {
            // The judge made on the next line keeps a reference into figures, so figures must not
            // be reset or reassigned until makePlan has returned.
            figures = newChannelLevels(options, site, problem, prefix);
            problem.levels = planLevels(*figures, leastMargin(options));
            // The notice explains a result that may come out empty; the search runs all the same.
            if (const std::string notice = blockingNotice(*problem.levels, problem.kind); !notice.empty())
                std::fprintf(errors, "zendrovar: at the site-wide figures %s\n", notice.c_str());
        }
        // New channels and moves in one run: the moves first, the new
        // channels around the site as moved.
        std::optional<Replanned> replanned;
        if (!options.movableText.empty()) {
            replanned = replanRows(options, rows);
            // The problem was built from the site as read, so its site is brought in line with the
            // moved rows before the search.
            siteOfRows(options, rows, problem);
        }
        // Starts after the moves, so the time they took does not count on the clock given to the
        // search.
        const auto start = std::chrono::steady_clock::now();
        PlanSettings settings;
        settings.count = options.count;
        settings.seed = options.seed;
        settings.threads = options.site.threads > 0 ? options.site.threads : defaultThreads();
        settings.timeLimit = options.timeLimit;
        settings.clock = [start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        ProgressLine progress{nullptr, planBound(problem), settings.clock};
        if (!options.site.quiet && ::isatty(::fileno(errors))) progress.terminal = errors;
        // Captured by reference, so progress has to live until makePlan returns.
        settings.progress = [&progress](int best) { progress.show(best); };
        const PlanResult result = makePlan(problem, settings);
        // Clears the line before anything else is written to errors, or later text would run into
        // it.
        progress.remove();

        std::vector<ChannelRow> fresh;
        std::set<std::string> freshNames;
        for (const PlanChannel& channel : result.channels) {
            ChannelRow row;
            // The size is taken before the row is added, so the numbers start at 1.
            row.name = prefix + std::to_string(fresh.size() + 1);
            row.transmit = frequencyText(channel.transmit);
            row.receive = frequencyText(channel.receive);
            // A bandwidth is written just where the channel has that side; otherwise its cell
            // stays empty like the frequency.
            if (channel.transmit) row.transmitBandwidth = kilohertzText(problem.newTransmitter.width);
            if (channel.receive) row.receiveBandwidth = kilohertzText(problem.newReceiver.width);
            fresh.push_back(row);
            freshNames.insert(row.name);
        }
        rows.insert(rows.end(), fresh.begin(), fresh.end());
        const std::int64_t check = checkWithPlan(options, rows, freshNames, levels);
        const std::string count = countLine(result, planCandidateCount(problem));
        std::string checked = "check of the site with the plan: " + countText(check, "added conflict", "added conflicts");
        if (levels) checked += " of margin " + tenthsText(tenthsOf(leastMargin(options))) + " dB or more";
        std::int64_t remaining = 0;
        if (replanned) {
            // Counts the whole site as moved, new channels included, so it can also hold lines
            // already counted as added. A channel's own carrier is left out here whatever the
            // kind.
            remaining = checkRows(options, rows, [](const CheckLine& f) { return !ownCarrier(f); });
            checked += "; " + countText(remaining, "conflict remains", "conflicts remain") + " of " +
                       std::to_string(replanned->linesBefore) + " before";
        }
        // outcome points at replanned, which stays in scope until writePlan is done.
        PlanOutcome outcome{
            replanned ? &*replanned : nullptr, fresh, rows, {{"Plan", count}, {"Closing check", checked}}};
        if (replanned) outcome.closing.insert(outcome.closing.begin(), {"Re-planned", replanned->count});
        outcome.levels = levels;
        writePlan(options, out, errors, outcome);
        // The output is written even when conflicts are left; they show in the exit status,
        // whatever number of channels was placed.
        if (check > 0 || remaining > 0) return 1;
        // A count of 0 asks for as many as fit, and one placed channel is then enough.
        const bool enough =
            options.count > 0 ? static_cast<int>(result.channels.size()) >= options.count : !result.channels.empty();
        return enough ? 0 : 1;
    } catch (const DeviceError& error) {
        std::fprintf(errors, "zendrovar: %s\n", error.message.c_str());
        return statusFailure;
    }
}

}  // namespace zv
