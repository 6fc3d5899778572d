// `zendrovar plan --movable`: a database's channels moved within reach to
// remove its conflicts, and the reprogramming table.
#include <algorithm>
#include <array>
#include <set>

#include "cli/options.h"
#include "cli/plan_run.h"
#include "formats/formats.h"
#include "services/disk.h"

namespace zv::planrun {
namespace {

// The rows that --movable names, by name or by group, in row order.
std::vector<std::size_t> movableRows(const std::string& text, const std::vector<ChannelRow>& rows) {
    // The set drops a row named twice, say by name and by group, and yields ascending indices,
    // which the binary search in replanProblemOf depends on.
    std::set<std::size_t> chosen;
    // The last item has no comma, so `comma` becomes the text's length and the next start passes
    // it. For "A,B" of length 3, the starts are 0 and 2, then 4 ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        bool found = false;
        // Runs through all rows without stopping at a match, since a group can name several.
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].name == item || (!rows[r].group.empty() && rows[r].group == item)) {
                chosen.insert(r);
                found = true;
            }
        if (!found) throw DeviceError{"the database has no channel or group named " + quoted(item) + " to move"};
        start = comma + 1;
    }
    return {chosen.begin(), chosen.end()};
}

// A row's frequencies with its windows: a transmitter without a bandwidth
// a carrier, a receiver's twice -p.
MovableChannel channelOfRow(const PlanOptions& options, const ChannelRow& row) {
    MovableChannel channel;
    // Bandwidths are in kHz and frequencies in MHz; the shift of -3 brings both to the same units,
    // so 12.5 kHz reads as 0.0125 MHz. `otherwise` is already in units.
    auto width = [](const std::string& text, Units otherwise) { return text.empty() ? otherwise : unitsOf(text, -3); };
    if (!row.transmit.empty()) channel.transmit = PlanSignal{unitsOf(row.transmit), width(row.transmitBandwidth, 0)};
    if (!row.receive.empty())
        channel.receive = PlanSignal{unitsOf(row.receive), width(row.receiveBandwidth, rxDefaultWidth(options))};
    return channel;
}

ReplanProblem replanProblemOf(const PlanOptions& options, const std::vector<ChannelRow>& rows,
                              const std::vector<std::size_t>& movable) {
    // Splits the rows in two: those that may move become the search's variables, the rest a fixed
    // site around which they must fit.
    ReplanProblem problem;
    PlanProblem& settings = problem.settings;
    for (const std::string& text : options.excluded) settings.excluded.push_back(rangeOf(text));
    settings.tuning = tuningOf(options);
    settings.harmonic = static_cast<int>(options.site.harmonicOrder);
    settings.maxOrder = options.site.maxOrder;
    settings.minSpacing = unitsOf(options.minSpacingText, -3);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const MovableChannel channel = channelOfRow(options, rows[r]);
        // Channels are added in row order, so entry m of problem.movable belongs to
        // rows[movable[m]], the pairing by which replanRows applies the shifts.
        if (std::binary_search(movable.begin(), movable.end(), r)) problem.movable.push_back(channel);
        else {
            if (channel.transmit) settings.siteTransmitters.push_back(*channel.transmit);
            if (channel.receive) settings.siteReceivers.push_back(*channel.receive);
        }
    }
    problem.step = unitsOf(options.stepText);
    // Typed in kHz, unlike the step in MHz above, hence the shift.
    problem.maxShift = unitsOf(options.maxShiftText, -3);
    return problem;
}

// Adds in whole units, so no rounding creeps in. An absent frequency stays absent and does not
// become the shift itself.
std::string shiftedText(const std::string& text, Units shift) {
    return text.empty() ? text : unitsDecimal(unitsOf(text) + shift, 0);
}

}  // namespace

Replanned replanRows(const PlanOptions& options, std::vector<ChannelRow>& rows) {
    const std::vector<std::size_t> movable = movableRows(options.movableText, rows);
    Replanned replanned;
    // Counted before any row changes, for the comparison with the closing check. A channel's
    // carrier on its own receiver is left out, as it is the channel working.
    replanned.linesBefore = checkRows(options, rows, [](const CheckLine& f) { return !ownCarrier(f); });
    const int threads = options.site.threads > 0 ? options.site.threads : defaultThreads();
    const ReplanResult result = replan(replanProblemOf(options, rows, movable), threads);
    for (std::size_t m = 0; m < movable.size(); ++m) {
        // Unmoved rows keep their text exactly as the database gave it and get no line among the
        // moves.
        if (result.shifts[m] == 0) continue;
        ChannelRow& row = rows[movable[m]];
        // Both frequencies take the same shift, so the distance between transmitter and receiver
        // is kept. The move copies the row's old texts, so it must be built before the two
        // assignments below.
        PlanMove move{row.name, shiftedText(row.transmit, result.shifts[m]), shiftedText(row.receive, result.shifts[m]),
                      row.transmit, row.receive};
        row.transmit = move.tx;
        row.receive = move.rx;
        replanned.moves.push_back(move);
    }
    // Reads for instance "2 channels moved of 5 movable (at most 50 kHz, on 0.0125 MHz)".
    replanned.count =
        countText(result.moves, "channel moved", "channels moved") + " of " + std::to_string(movable.size()) +
        " movable (at most " + options.maxShiftText + " kHz, on " + options.stepText + " MHz)";
    return replanned;
}

void siteOfRows(const PlanOptions& options, const std::vector<ChannelRow>& rows, PlanProblem& problem) {
    // Cleared first, so the rows replace the site in `problem` and do not add to it. Here every
    // row is fixed, the moved ones at their new frequencies if replanRows has run on them.
    problem.siteTransmitters.clear();
    problem.siteReceivers.clear();
    for (const ChannelRow& row : rows) {
        const MovableChannel channel = channelOfRow(options, row);
        if (channel.transmit) problem.siteTransmitters.push_back(*channel.transmit);
        if (channel.receive) problem.siteReceivers.push_back(*channel.receive);
    }
}

std::string movesTableText(const std::vector<PlanMove>& moves) {
    // The headings are the first row of cells, so the widths below cover them too.
    std::vector<std::array<std::string, 5>> cells{{"channel", "old_tx", "old_rx", "new_tx", "new_rx"}};
    auto shown = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    for (const PlanMove& m : moves) cells.push_back({m.name, shown(m.oldTx), shown(m.oldRx), shown(m.tx), shown(m.rx)});
    std::array<std::size_t, 5> widths{};
    for (const auto& row : cells)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string text;
    for (const auto& row : cells) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c] + std::string(widths[c] - row[c].size() + 2, ' ') : row[c];
        text += line + "\n";
    }
    return text;
}

std::string movesCsvText(const std::vector<PlanMove>& moves, const std::vector<ChannelRow>& fresh) {
    std::string text = "name,tx_mhz,rx_mhz,old_tx_mhz,old_rx_mhz\n";
    auto add = [&text](const PlanMove& m) {
        appendCsvField(text, m.name);
        text += "," + m.tx + "," + m.rx + "," + m.oldTx + "," + m.oldRx + "\n";
    };
    for (const PlanMove& m : moves) add(m);
    // New channels have no old frequencies, so their last two fields stay empty and each row still
    // has five.
    for (const ChannelRow& row : fresh) add({row.name, row.transmit, row.receive, "", ""});
    return text;
}

// The database's movable channels shifted to remove its conflicts, with
// the check before and after.
int runReplan(const PlanOptions& options, std::FILE* out, std::FILE* errors) {
    std::vector<ChannelRow> rows = readChannelRows(options.site.databaseFileName, nullptr);
    // Changes `rows` in place, so the check below and the output both see the moved frequencies.
    const Replanned replanned = replanRows(options, rows);
    // The same filter as for linesBefore, or the two counts could not be compared.
    const std::int64_t after = checkRows(options, rows, [](const CheckLine& f) { return !ownCarrier(f); });
    const std::string checked =
        "check of the site re-planned: " + countText(after, "conflict remains", "conflicts remain") + " of " +
        std::to_string(replanned.linesBefore) + " before";
    // Empty, as this run adds no channels. PlanOutcome holds a reference, so the list needs a name
    // that lives through writePlan.
    const std::vector<ChannelRow> fresh;
    writePlan(options, out, errors,
              {&replanned, fresh, rows, {{"Re-planned", replanned.count}, {"Closing check", checked}}});
    // The plan is written either way; status 1 tells the caller that conflicts remain.
    return after == 0 ? 0 : 1;
}

}  // namespace zv::planrun
