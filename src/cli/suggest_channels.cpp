// `zendrovar suggest` where each receiver has its own window: the site run
// anew for each candidate, the new channel a row of its database, and only
// the conflicts of that channel counted. The site is read once and the
// candidate added to it; a run per candidate costs what `check` on the site
// costs, and gives what `check` gives by construction.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "site/channels.h"
#include "cli/check.h"
#include "formats/formats.h"
#include "study/levels.h"
#include "site/strictsites.h"
#include "cli/suggest.h"
#include "common/numbers.h"
#include "engine/harmonics.h"
#include "engine/windows.h"
#include "intermod/run.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

// A candidate: the new channel's frequencies as its row holds them ("" for
// none), and what it adds to the site's run.
struct ChannelFigures {
    std::string transmit, receive;
    double frequency = 0;  // the swept one, for the ranking
    std::int64_t conflicts = 0;
    int lowestOrder = 0;
    double nearestOffset = 0;  // MHz
    std::string nearestText;   // kHz
    std::string worst;
    // With levels: only the conflicts reaching the least margin count, and
    // the highest margin among them, in tenths of dB.
    bool leveled = false;
    std::int64_t worstMarginTenths = 0;
};

bool clean(const ChannelFigures& f) { return f.conflicts == 0; }

// Levels are on when asked for or when the database has a level column.
bool levelsOn(const SuggestOptions& options, const std::vector<ChannelRow>& rows) {
    return options.site.levels ||
           std::any_of(rows.begin(), rows.end(), [](const ChannelRow& row) { return row.levelColumns; });
}

// A candidate is clean with levels when none of its conflicts reaches this.
double leastMargin(const CheckOptions& site) { return site.minMargin.value_or(0); }

// A deviation d is a transmitter's bandwidth of 2d.
std::string deviationBandwidth(const CheckOptions& site) {
    if (site.deviation == 0) return "";
    if (const std::optional<Units> units = exactUnits(site.deviationText)) return unitsDecimal(2 * *units, 0);
    return shortestForm(2 * site.deviation * 1000);
}

std::vector<ChannelRow> siteRows(const SuggestOptions& options, std::FILE* warnings) {
    const CheckOptions& site = options.site;
    if (!site.databaseFileName.empty()) return readChannelRows(site.databaseFileName, warnings);
    const bool pair = options.pair;
    const SiteReading transmitReading{SiteRole::Transmitters, false, pair || options.newTransmitter};
    const SiteReading receiveReading{SiteRole::Receivers, false, pair || !options.newTransmitter};
    std::vector<ChannelRow> rows =
        siteFileRows(readSiteText(site.transmitFileName, transmitReading, warnings), true, deviationBandwidth(site));
    const std::vector<ChannelRow> receivers =
        siteFileRows(readSiteText(site.receiveFileName, receiveReading, warnings), false);
    rows.insert(rows.end(), receivers.begin(), receivers.end());
    return rows;
}

// A name no row of the site has.
std::string newChannelName(const std::vector<ChannelRow>& rows) {
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string name = "new";
    auto taken = [&](const std::string& n) {
        return std::any_of(rows.begin(), rows.end(), [&](const ChannelRow& row) { return lower(row.name) == n; });
    };
    while (taken(name)) name += "'";
    return name;
}

DefaultPassband defaultPassband(const CheckOptions& site) {
    const std::optional<Units> units = passbandUnitsFromText(site.passbandText);
    return {std::fabs(site.passband), units ? std::optional<Units>(magnitudeOf(*units)) : std::nullopt};
}

int highestOrder(const CheckOptions& site) {
    return site.maxOrder != 0 ? site.maxOrder : 3 * static_cast<int>(site.harmonicOrder);
}

// The run's settings as `check` makes them for a database: the widest
// window, each conflict then held to its own.
void setChannelRun(State& state, const CheckOptions& site, const Site& channels) {
    state.settings.harmonicOrder = site.harmonicOrder;
    buildHarmonicTable(state);
    state.settings.passband = widestChannelWindow(channels, highestOrder(site));
    state.settings.passbandExact = channels.exact;
    state.settings.passbandUnits = channels.exact ? widestChannelWindowUnits(channels, highestOrder(site)) : 0;
}

bool ofNewChannel(const ConflictRecord& conflict, int newTransmitter, const std::string& newName) {
    if (conflict.receiverName == newName) return true;
    for (int s = 0; s < conflict.signalCount; ++s)
        if (conflict.signals[static_cast<std::size_t>(s)].index == newTransmitter) return true;
    return false;
}

// Without levels the worst is of the lowest order, nearest its receiver; with
// them, of the highest margin.
bool worseThanWorst(const ChannelFigures& figures, const ConflictRecord& conflict, double offset) {
    if (figures.conflicts == 0) return true;
    if (conflict.leveled) return conflict.marginTenths > figures.worstMarginTenths;
    return conflict.order < figures.lowestOrder ||
           (conflict.order == figures.lowestOrder && offset < figures.nearestOffset);
}

void addConflict(ChannelFigures& figures, const ConflictRecord& conflict) {
    const double offset = std::fabs(conflict.product - conflict.receiverFrequency);
    const bool worse = worseThanWorst(figures, conflict, offset);
    if (worse && conflict.leveled) {
        figures.leveled = true;
        figures.worstMarginTenths = conflict.marginTenths;
    }
    if (figures.conflicts > 0 && conflict.order < figures.lowestOrder) figures.lowestOrder = conflict.order;
    if (figures.conflicts == 0 || offset < figures.nearestOffset) {
        figures.nearestOffset = offset;
        figures.nearestText = conflict.exact ? unitsKilohertz(magnitudeOf(conflict.productUnits - conflict.receiverUnits))
                                             : offsetKilohertz(conflict.product, conflict.receiverFrequency);
    }
    if (worse) {
        if (figures.conflicts == 0 || !conflict.leveled) figures.lowestOrder = conflict.order;
        figures.worst = std::string(conflict.line);
    }
    ++figures.conflicts;
}

// The site with the candidate's row added as its last, run as `check` runs
// it.
void evaluate(const SuggestOptions& options, const Site& base, ChannelRow& row, ChannelFigures& figures, bool& exact,
              bool levels) {
    row.transmit = row.transmitValue = figures.transmit;
    row.receive = row.receiveValue = figures.receive;
    const CheckOptions& site = options.site;
    Site channels = base;
    addChannel(channels, row, defaultPassband(site));
    auto state = std::make_unique<State>();
    loadSite(*state, channels);
    setChannelRun(*state, site, channels);
    const RunTables tables = runTablesOf(*state);
    exact = tables.exact;
    const int newTransmitter = figures.transmit.empty() ? -1 : static_cast<int>(channels.transmitters.size());
    const SiteLevels siteFigures = levels ? siteLevels(channels, site.levelDefaults) : SiteLevels{};
    RunContext context;
    context.sinkChosen = true;
    context.choice = {site.threads, nullptr, site.maxOrder};
    context.sink.conflict = [&](const ProductRecord& product, int receiver, std::string_view line) {
        ConflictRecord conflict = makeConflictRecord(tables, product, receiver, line);
        if (site.maxOrder != 0 && conflict.order > site.maxOrder) return;
        if (!withinChannelWindow(channels, conflict)) return;
        nameConflict(channels, conflict);
        if (!ofNewChannel(conflict, newTransmitter, row.name)) return;
        if (levels) {
            levelConflict(siteFigures, conflict);
            if (static_cast<double>(conflict.marginTenths) / 10 < leastMargin(site)) return;
        }
        addConflict(figures, conflict);
    };
    context.sink.batchTested = [&options](State&) {
        if (options.idle) options.idle();
    };
    runProducts(*state, context);
}

// The candidate's row: the swept frequency as the band gives it, and a
// pair's receiver the split from it.
ChannelFigures candidateRow(const SuggestOptions& options, const Candidates& candidates, std::size_t k) {
    ChannelFigures figures;
    figures.frequency = candidates.frequencies[k];
    const bool exact = !candidates.units.empty();
    const std::string swept = exact ? unitsDecimal(candidates.units[k], 0) : shortestForm(figures.frequency);
    if (options.newTransmitter) figures.transmit = swept;
    else figures.receive = swept;
    if (options.pair)
        figures.receive = exact && options.splitUnits ? unitsDecimal(candidates.units[k] + *options.splitUnits, 0)
                                                      : shortestForm(figures.frequency + options.split);
    return figures;
}

void rank(std::vector<ChannelFigures>& figures) {
    std::stable_sort(figures.begin(), figures.end(), [](const ChannelFigures& a, const ChannelFigures& b) {
        if (clean(a) != clean(b)) return clean(a);
        if (a.worstMarginTenths != b.worstMarginTenths) return a.worstMarginTenths < b.worstMarginTenths;
        if (a.conflicts != b.conflicts) return a.conflicts < b.conflicts;
        if (a.lowestOrder != b.lowestOrder) return a.lowestOrder > b.lowestOrder;
        return a.frequency < b.frequency;
    });
}

std::vector<std::string> headings(const SuggestOptions& options, bool levels) {
    std::vector<std::string> row = {"frequency_mhz", "conflicts", "lowest_order", "min_offset_khz", "worst"};
    if (options.pair) row = {"tx_mhz", "rx_mhz", "conflicts", "lowest_order", "min_offset_khz", "worst"};
    if (levels) row.insert(row.end() - 1, "worst_margin_db");
    return row;
}

std::vector<std::string> fields(const SuggestOptions& options, const ChannelFigures& f, const std::string& none,
                                bool levels) {
    std::vector<std::string> row;
    if (options.pair) row = {f.transmit, f.receive};
    else row = {options.newTransmitter ? f.transmit : f.receive};
    const bool conflicts = !clean(f);
    row.push_back(std::to_string(f.conflicts));
    row.push_back(conflicts ? std::to_string(f.lowestOrder) : none);
    row.push_back(conflicts ? f.nearestText : none);
    if (levels) row.push_back(conflicts ? tenthsText(f.worstMarginTenths) : none);
    row.push_back(conflicts ? f.worst : none);
    return row;
}

std::string csvList(const SuggestOptions& options, const std::vector<ChannelFigures>& ranked, std::size_t shown,
                    bool levels) {
    std::vector<std::vector<std::string>> rows = {headings(options, levels)};
    for (std::size_t c = 0; c < shown; ++c) rows.push_back(fields(options, ranked[c], "", levels));
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) text += (c ? "," : "") + csvField(row[c]);
        text += "\n";
    }
    return text;
}

std::string tableList(const SuggestOptions& options, const std::vector<ChannelFigures>& ranked, std::size_t shown,
                      bool levels) {
    std::vector<std::vector<std::string>> rows = {headings(options, levels)};
    for (std::size_t c = 0; c < shown; ++c) rows.push_back(fields(options, ranked[c], "-", levels));
    const auto cleanCount = std::count_if(ranked.begin(), ranked.end(), clean);
    return alignedSuggestionTable(rows) + std::to_string(cleanCount) + " of " + std::to_string(ranked.size()) +
           " candidates are clean\n";
}

}  // namespace

bool suggestsByChannels(const SuggestOptions& options) {
    return options.pair || !options.site.databaseFileName.empty() || !options.transmitBandwidth.empty() ||
           !options.receiveBandwidth.empty() || options.site.levels;
}

std::string channelSuggestionList(const SuggestOptions& options, std::FILE* warnings,
                                  const std::function<void(double done, double total)>& tick, bool& anyClean) {
    std::vector<ChannelRow> rows = siteRows(options, warnings);
    const bool levels = levelsOn(options, rows);
    ChannelRow added;
    added.name = newChannelName(rows);
    added.line = rows.empty() ? 2 : rows.back().line + 1;
    added.transmitBandwidth = options.newTransmitter ? options.transmitBandwidth : "";
    added.receiveBandwidth = options.newTransmitter && !options.pair ? "" : options.receiveBandwidth;
    Site base = siteChannels("site", rows, defaultPassband(options.site));
    if (levels && !options.site.isolationFileName.empty())
        base.isolation = readIsolationRules(options.site.isolationFileName);
    const Candidates candidates = bandCandidates(options.band);
    std::vector<ChannelFigures> figures;
    bool allExact = true;
    for (std::size_t k = 0; k < candidates.frequencies.size(); ++k) {
        figures.push_back(candidateRow(options, candidates, k));
        bool exact = true;
        evaluate(options, base, added, figures.back(), exact, levels);
        allExact = allExact && exact;
        tick(static_cast<double>(k + 1), static_cast<double>(candidates.frequencies.size()));
    }
    if (!allExact) std::fprintf(warnings, "zendrovar: %s\n", inexactNotice);
    rank(figures);
    anyClean = std::any_of(figures.begin(), figures.end(), clean);
    const std::size_t shown = std::min(figures.size(), static_cast<std::size_t>(options.count));
    return options.format == SuggestFormat::Csv ? csvList(options, figures, shown, levels)
                                                : tableList(options, figures, shown, levels);
}

}  // namespace zv
