// `zendrovar suggest` where each receiver has its own window: the sweeps
// take the widest window of the site with the new channel, and hold each
// line within it to its receiver's own window and, with levels, to the
// least margin, as `check` on the site with the candidate's row added does.
// The site is read once; no candidate is run as a whole check.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "cli/check.h"
#include "cli/suggest.h"
#include "common/numbers.h"
#include "formats/formats.h"
#include "intermod/batch.h"
#include "site/channels.h"
#include "site/strictsites.h"
#include "sites/sitefiles.h"
#include "study/levels.h"

namespace zv {
namespace {

// A candidate: the new channel's frequencies as its row holds them ("" for
// none), and what it adds to the site's run.
struct ChannelFigures {
    std::string transmit, receive;
    double frequency = 0;  // the swept one, for the ranking
    std::int64_t conflicts = 0;
    int lowestOrder = 0;
    std::string nearestText;  // kHz
    // The nearest line's distance, in exact units on a sweep in them.
    bool exact = false;
    double nearestMegahertz = 0;
    Units nearestUnits = 0;
    // With levels only the conflicts reaching the least margin count; the
    // worst is then of the highest margin among them, in tenths of dB.
    std::int64_t worstMarginTenths = 0;
    ProductRecord worstRecord;
    std::string worst;  // its line, for the candidates listed; a blocking row's set at once
};

// With levels, addConflict is called only for conflicts reaching the least margin, so a candidate
// with weaker ones still counts as clean.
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
    // Doubling the units of the text keeps the result exact: "2.5" gives "5". The double is a
    // thousandth of the text's kHz, so the fallback multiplies by 1000: 2 × 0.0025 × 1000 = 5.
    if (const std::optional<Units> units = exactUnits(site.deviationText)) return unitsDecimal(2 * *units, 0);
    return shortestForm(2 * site.deviation * 1000);
}

// Both kinds of site come out as the same rows, so the sweep need not tell them apart. A database
// returns at once and never meets the deviation; two files give the transmitters first, then the
// receivers. The last flag of a reading is set for the side the new channel joins, both for a
// pair.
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
    // Names are compared in lower case, so a row called "NEW" takes the name too and the new
    // channel becomes "new'". ofNewChannel knows the new receiver by this name alone; a shared one
    // would count another receiver's conflicts as the candidate's.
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

// A maxOrder of 0 means no limit was set; the bound is then 3 × harmonicOrder, so harmonic 5 gives
// 15. It only sizes the window in setChannelRun: evaluate drops conflicts of too high an order
// itself.
int highestOrder(const CheckOptions& site) {
    return site.maxOrder != 0 ? site.maxOrder : 3 * static_cast<int>(site.harmonicOrder);
}

// The new channel's frequencies for each candidate, as its row writes them
// and as the run's tables hold them.
struct ChannelCandidates {
    std::vector<std::string> transmit, receive;
    Candidates transmitters, receivers;
};

// The swept frequency as the band gives it, and a pair's receiver the split
// from it. In exact decimals where every one of them is such a decimal.
ChannelCandidates channelCandidates(const SuggestOptions& options) {
    const Candidates swept = bandCandidates(options.band);
    const bool exact = !swept.units.empty();
    ChannelCandidates c;
    for (std::size_t k = 0; k < swept.frequencies.size(); ++k) {
        const std::string text = exact ? unitsDecimal(swept.units[k], 0) : shortestForm(swept.frequencies[k]);
        if (options.newTransmitter || options.pair) c.transmit.push_back(text);
        if (!options.newTransmitter && !options.pair) c.receive.push_back(text);
        if (options.pair)
            c.receive.push_back(exact && options.splitUnits ? unitsDecimal(swept.units[k] + *options.splitUnits, 0)
                                                            : shortestForm(swept.frequencies[k] + options.split));
    }
    auto tableOf = [](const std::vector<std::string>& texts, auto&& frequencyOf) {
        Candidates table;
        bool exactTexts = true;
        for (const std::string& text : texts) {
            const SiteFrequency frequency = frequencyOf(text);
            table.frequencies.push_back(frequency.megahertz);
            exactTexts = exactTexts && frequency.units;
            table.units.push_back(frequency.units.value_or(0));
        }
        if (!exactTexts) table.units.clear();
        return table;
    };
    c.transmitters = tableOf(c.transmit, transmitFrequency);
    c.receivers = tableOf(c.receive, receiveFrequency);
    return c;
}

bool exactCandidates(const Candidates& candidates) { return candidates.units.size() == candidates.frequencies.size(); }

// Candidate k's frequency in a table of them, exact where the table is.
SiteFrequency candidateFrequency(const Candidates& table, std::size_t k) {
    return {table.frequencies[k], exactCandidates(table) ? std::optional<Units>(table.units[k]) : std::nullopt};
}

// The site with the new channel: its transmitter the last, its receiver
// after the site's, whatever its frequency; the lines a sweep finds name
// them so. Exact where the site and every candidate are.
Site withNewChannel(const Site& base, ChannelRow row, const ChannelCandidates& c, const DefaultPassband& passband) {
    row.transmit = row.transmitValue = c.transmit.empty() ? "" : c.transmit.front();
    row.receive = row.receiveValue = c.receive.empty() ? "" : c.receive.front();
    Site site = base;
    addChannel(site, row, passband);
    const auto added = std::find_if(site.receivers.begin(), site.receivers.end(), [&row](const ChannelEntry& entry) {
        return entry.name == row.name;
    });
    if (added != site.receivers.end()) std::rotate(added, added + 1, site.receivers.end());
    site.exact = site.exact && (c.transmit.empty() || exactCandidates(c.transmitters)) &&
                 (c.receive.empty() || exactCandidates(c.receivers));
    return site;
}

// A line as the formats weigh a conflict: its receiver, product and signals.
ConflictRecord conflictOf(const SweepLine& line) {
    ConflictRecord conflict;
    conflict.receiver = line.receiver;
    conflict.receiverFrequency = line.receiverFrequency;
    conflict.product = line.product.frequency;
    conflict.exact = line.exact;
    conflict.receiverUnits = line.receiverUnits;
    conflict.productUnits = line.product.units;
    const ProductRecord& p = line.product;
    if (p.termCount > 0) {
        for (int s = 0; s < p.termCount; ++s) {
            const SignalTerm& term = p.terms[static_cast<std::size_t>(s)];
            ProductSignal& signal = conflict.signals[static_cast<std::size_t>(s)];
            signal.index = term.index;
            signal.harmonic = std::abs(term.coefficient);
            signal.coefficient = term.coefficient;
            signal.sign = term.coefficient < 0 ? '-' : '+';
            conflict.order += signal.harmonic;
        }
        conflict.signalCount = p.termCount;
        return conflict;
    }
    auto add = [&](double index, double harmonic) {
        if (static_cast<int>(index) == 0) return;
        ProductSignal& signal = conflict.signals[static_cast<std::size_t>(conflict.signalCount++)];
        signal.index = static_cast<int>(index);
        signal.harmonic = static_cast<int>(harmonic);
        conflict.order += signal.harmonic;
    };
    if (static_cast<int>(p.firstIndex) == 0) {
        add(p.harmonicIndex, p.harmonicMultiplier);
        return conflict;
    }
    add(p.firstIndex, p.firstHarmonic);
    add(p.secondIndex, p.secondHarmonic);
    add(p.thirdIndex, p.thirdHarmonic);
    return conflict;
}

// The narrowest and the widest bandwidth of a list, in MHz and exact units.
struct WidthRange {
    double least = 0, most = 0;
    Units leastUnits = 0, mostUnits = 0;
};

WidthRange widthRange(const std::vector<ChannelEntry>& entries) {
    WidthRange range;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const double width = entries[e].bandwidth;
        const Units units = entries[e].widthUnits.value_or(0);
        range.least = e == 0 ? width : std::min(range.least, width);
        range.most = std::max(range.most, width);
        range.leastUnits = e == 0 ? units : std::min(range.leastUnits, units);
        range.mostUnits = std::max(range.mostUnits, units);
    }
    return range;
}

// A line of order k is within the window of its receiver (half its width)
// widened by k times half a transmitter's: within the widest receiver's and
// transmitter's for every line `check` keeps, within the narrowest's for
// none it drops. The sweep's window of order k is the widest (a little
// more in doubles, as the run's widest window is, and rounded up in exact
// units); a line within the narrowest counts without asking the judge.
void setOrderWindows(SweepSettings& settings, const Site& site, int highestOrder) {
    const WidthRange receivers = widthRange(site.receivers), transmitters = widthRange(site.transmitters);
    constexpr double wider = 1 + 16 * DBL_EPSILON, narrower = 1 - 16 * DBL_EPSILON;
    settings.passband = receivers.most / 2 * wider;
    settings.deviation = transmitters.most / 2 * wider;
    settings.passbandUnits = site.exact ? std::optional<Units>((receivers.mostUnits + 1) / 2) : std::nullopt;
    settings.deviationUnits = site.exact ? std::optional<Units>((transmitters.mostUnits + 1) / 2) : std::nullopt;
    for (int order = 0; order <= highestOrder; ++order) {
        settings.sureHalfWidth.push_back((receivers.least + order * transmitters.least) / 2 * narrower);
        settings.sureHalfWidthUnits.push_back((receivers.leastUnits + order * transmitters.leastUnits) / 2);
    }
}

// The sweep's settings as `check` runs a database: each order's widest
// window, each line then held to its own and, with levels, to the least
// margin.
SweepSettings channelSweepSettings(const SuggestOptions& options, const Site& site, const SiteLevels* levels) {
    const CheckOptions& check = options.site;
    SweepSettings settings;
    settings.harmonic = static_cast<int>(check.harmonicOrder);
    setOrderWindows(settings, site, highestOrder(check));
    settings.maxOrder = check.maxOrder;
    settings.threads = check.threads > 0 ? check.threads : defaultThreads();
    settings.idle = options.idle;
    settings.leveled = levels != nullptr;
    const double least = leastMargin(check);
    settings.judge = [&site, levels, least](const SweepLine& line) {
        ConflictRecord conflict = conflictOf(line);
        if (!withinChannelWindow(site, conflict)) return LineVerdict{};
        if (!levels) return LineVerdict{true, 0};
        levelConflict(*levels, conflict);
        return LineVerdict{static_cast<double>(conflict.marginTenths) / 10 >= least, conflict.marginTenths};
    };
    return settings;
}

// How many of the site's receivers the run puts before each pair's
// receiver: those whose frequency as written is not above its own.
std::vector<int> receiverPlaces(const Site& base, const Candidates& receivers) {
    std::vector<int> places;
    for (double frequency : receivers.frequencies) {
        const auto before =
            std::count_if(base.receivers.begin(), base.receivers.end(),
                          [frequency](const ChannelEntry& entry) { return entry.asWritten <= frequency; });
        places.push_back(static_cast<int>(before));
    }
    return places;
}

std::vector<CandidateFigures> sweepChannels(const SuggestOptions& options, const State& tables,
                                            const SweepSettings& settings, const Site& base, const ChannelCandidates& c) {
    const SweepSite site = sweepSiteOf(tables);
    if (options.pair) return sweepPairs(site, settings, c.transmitters, {c.receivers, receiverPlaces(base, c.receivers)});
    if (options.newTransmitter) return sweepTransmitters(site, settings, c.transmitters);
    return sweepReceivers(site, settings, c.receivers);
}

ChannelFigures channelFigures(const CandidateFigures& swept, const ChannelCandidates& c, std::size_t k) {
    ChannelFigures figures;
    figures.transmit = c.transmit.empty() ? "" : c.transmit[k];
    figures.receive = c.receive.empty() ? "" : c.receive[k];
    figures.frequency = swept.frequency;
    figures.conflicts = swept.conflicts;
    figures.lowestOrder = swept.lowestOrder;
    figures.nearestText = swept.exact ? unitsKilohertz(swept.nearestOffsetUnits)
                                      : offsetKilohertz(swept.nearestProduct, swept.nearestReceiver);
    figures.exact = swept.exact;
    figures.nearestMegahertz = swept.nearestOffset;
    figures.nearestUnits = swept.nearestOffsetUnits;
    figures.worstMarginTenths = swept.worstMarginTenths;
    figures.worstRecord = swept.worst;
    return figures;
}

// A transmitter of the site with the new channel that overloads a receiver
// of it, the new channel one of the two: the same whatever the candidate's
// frequency, as isolation and power are.
struct NewBlocking {
    int transmitter = 0, receiver = 0;  // entries of the site with the new channel
    BlockingLevel level;
};

std::vector<NewBlocking> newChannelBlocking(const Site& site, const Site& base, const SiteLevels& levels, double least) {
    const int newTransmitter =
        site.transmitters.size() > base.transmitters.size() ? static_cast<int>(site.transmitters.size()) : 0;
    const int newReceiver = site.receivers.size() > base.receivers.size() ? static_cast<int>(site.receivers.size()) : 0;
    std::vector<NewBlocking> rows;
    for (int r = 1; r <= static_cast<int>(site.receivers.size()); ++r)
        for (int t = 1; t <= static_cast<int>(site.transmitters.size()); ++t) {
            if (t != newTransmitter && r != newReceiver) continue;
            const std::optional<BlockingLevel> level = blockingLevel(levels, t, r);
            if (level && static_cast<double>(level->marginTenths) / 10 >= least) rows.push_back({t, r, *level});
        }
    return rows;
}

// A frequency of the site with the new channel for candidate k: the new
// channel's from the candidates, the others' from the site's tables.
SiteFrequency frequencyAt(const FrequencyTable& table, int entry, int count, const Candidates& candidates,
                          std::size_t k) {
    if (entry > count) return candidateFrequency(candidates, k);
    const bool exact = table.exact && table.units.size() == table.entries.size();
    return {table(entry), exact ? std::optional<Units>(table.units[static_cast<std::size_t>(entry)]) : std::nullopt};
}

// Candidate k's figures with the new channel's blocking rows, which come
// first in the run's order (receiver by receiver, the new receiver at its
// place among the site's): each a line of order 1 at the distance of its
// transmitter from its receiver, its margin over the blocking level.
void addBlocking(ChannelFigures& figures, const std::vector<NewBlocking>& rows, const State& tables,
                 const ChannelCandidates& c, std::size_t k, int newReceiverPlace) {
    if (rows.empty()) return;
    auto rank = [&](const NewBlocking& row) {
        const int site = 2 * (row.receiver - 1), own = 2 * newReceiverPlace - 1;
        return std::pair(row.receiver > tables.receiveCount ? own : site, row.transmitter);
    };
    const NewBlocking* worst = &rows.front();
    for (const NewBlocking& row : rows)
        if (row.level.marginTenths > worst->level.marginTenths ||
            (row.level.marginTenths == worst->level.marginTenths && rank(row) < rank(*worst)))
            worst = &row;
    const NewBlocking* nearest = nullptr;
    SiteFrequency nearestTransmitter, nearestReceiver;
    auto distance = [](const SiteFrequency& a, const SiteFrequency& b) {
        return a.units && b.units ? static_cast<double>(magnitudeOf(*a.units - *b.units))
                                  : std::fabs(a.megahertz - b.megahertz);
    };
    for (const NewBlocking& row : rows) {
        const SiteFrequency t =
            frequencyAt(tables.transmitTable, row.transmitter, tables.transmitCount, c.transmitters, k);
        const SiteFrequency r = frequencyAt(tables.receiveTable, row.receiver, tables.receiveCount, c.receivers, k);
        if (nearest &&
            (distance(t, r) > distance(nearestTransmitter, nearestReceiver) ||
             (distance(t, r) == distance(nearestTransmitter, nearestReceiver) && !(rank(row) < rank(*nearest)))))
            continue;
        nearest = &row;
        nearestTransmitter = t;
        nearestReceiver = r;
    }
    const bool exact = figures.exact && nearestTransmitter.units && nearestReceiver.units;
    const Units units = exact ? magnitudeOf(*nearestTransmitter.units - *nearestReceiver.units) : 0;
    const double megahertz = std::fabs(nearestTransmitter.megahertz - nearestReceiver.megahertz);
    const bool nearer =
        figures.conflicts == 0 || (exact ? units <= figures.nearestUnits : megahertz <= figures.nearestMegahertz);
    if (nearer)
        figures.nearestText =
            exact ? unitsKilohertz(units) : offsetKilohertz(nearestTransmitter.megahertz, nearestReceiver.megahertz);
    if (figures.conflicts == 0 || worst->level.marginTenths >= figures.worstMarginTenths) {
        figures.worstMarginTenths = worst->level.marginTenths;
        const SiteFrequency t =
            frequencyAt(tables.transmitTable, worst->transmitter, tables.transmitCount, c.transmitters, k);
        const SiteFrequency r = frequencyAt(tables.receiveTable, worst->receiver, tables.receiveCount, c.receivers, k);
        figures.worst = blockingLine(t.megahertz, r.megahertz, worst->level.levelTenths);
    }
    figures.lowestOrder = 1;
    figures.conflicts += static_cast<std::int64_t>(rows.size());
}

// The report's line of a candidate's worst product, its transmitter the
// run's last.
std::string worstLine(const State& tables, const ChannelFigures& figures) {
    auto state = std::make_unique<State>();
    state->transmitTable = tables.transmitTable;
    state->transmitTable.entries.resize(static_cast<std::size_t>(std::max<int>(0, tables.transmitCount)) + 1);
    if (!figures.transmit.empty()) state->transmitTable.entries.push_back(transmitFrequency(figures.transmit).megahertz);
    std::vector<TransmitterField> fields;
    prepareTransmitterFields(*state, fields);
    std::string line;
    appendConflictLine(fields, figures.worstRecord, line);
    return line;
}

// Clean ones lead, so their margin of 0 is never weighed against a real one. Among the others the
// lower worst margin goes first: 35 tenths with nine conflicts precedes 120 with one. Without
// levels each margin is 0 and the later keys decide.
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
    // The margin goes before the last column, where `fields` puts it too; the two must change
    // together.
    if (levels) row.insert(row.end() - 1, "worst_margin_db");
    return row;
}

std::vector<std::string> fields(const SuggestOptions& options, const ChannelFigures& f, const std::string& none,
                                bool levels) {
    std::vector<std::string> row;
    if (options.pair) row = {f.transmit, f.receive};
    else row = {options.newTransmitter ? f.transmit : f.receive};
    // A clean candidate's order, offset and margin are just initial zeros, so `none` stands in for
    // them: empty in CSV, "-" in the table.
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
                      bool levels, std::size_t leftOut) {
    std::vector<std::vector<std::string>> rows = {headings(options, levels)};
    for (std::size_t c = 0; c < shown; ++c) rows.push_back(fields(options, ranked[c], "-", levels));
    const auto cleanCount = static_cast<std::size_t>(std::count_if(ranked.begin(), ranked.end(), clean));
    return alignedSuggestionTable(rows) + cleanCountLine(cleanCount, ranked.size(), leftOut);
}

SiteSpacing siteSpacingOf(const Site& site) {
    SiteSpacing spacing;
    for (const ChannelEntry& entry : site.transmitters) spacing.transmitters.push_back(entry.frequency);
    for (const ChannelEntry& entry : site.receivers) spacing.receivers.push_back(entry.frequency);
    return spacing;
}

// A candidate's new transmitter or receiver too near the site.
bool tooNear(const SuggestOptions& options, const SiteSpacing& spacing, const ChannelCandidates& c, std::size_t k) {
    if (!c.transmit.empty() && tooNearTheSite(options, spacing, candidateFrequency(c.transmitters, k), true)) return true;
    return !c.receive.empty() && tooNearTheSite(options, spacing, candidateFrequency(c.receivers, k), false);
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
    const DefaultPassband passband = defaultPassband(options.site);
    Site base = siteChannels(options.site.databaseFileName, rows, passband);
    if (levels && !options.site.isolationFileName.empty())
        base.isolation = readIsolationRules(options.site.isolationFileName);
    const ChannelCandidates candidates = channelCandidates(options);
    const Site site = withNewChannel(base, added, candidates, passband);
    auto tables = std::make_unique<State>();
    loadSite(*tables, site);  // refuses a site past the entry limit with its new channel
    loadSite(*tables, base);
    const std::optional<SiteLevels> figuresOfSite =
        levels ? std::optional<SiteLevels>(siteLevels(site, options.site.levelDefaults)) : std::nullopt;
    SweepSettings settings = channelSweepSettings(options, site, figuresOfSite ? &*figuresOfSite : nullptr);
    const auto total = static_cast<double>(std::max(candidates.transmit.size(), candidates.receive.size()));
    settings.progress = [&tick, total](double share) { tick(share * total, total); };
    const std::vector<int> places = receiverPlaces(base, candidates.receivers);
    std::vector<CandidateFigures> swept = sweepChannels(options, *tables, settings, base, candidates);
    addManySignalChannelLines(*tables, options, settings, candidates.transmitters, {candidates.receivers, places}, swept);
    if (!swept.empty() && !swept.front().exact) std::fprintf(warnings, "zendrovar: %s\n", inexactNotice);
    std::vector<ChannelFigures> figures;
    const SiteSpacing spacing = siteSpacingOf(base);
    const std::vector<NewBlocking> blocking =
        figuresOfSite ? newChannelBlocking(site, base, *figuresOfSite, leastMargin(options.site))
                      : std::vector<NewBlocking>{};
    std::size_t leftOut = 0;
    for (std::size_t k = 0; k < swept.size(); ++k) {
        if (tooNear(options, spacing, candidates, k)) {
            ++leftOut;
            continue;
        }
        figures.push_back(channelFigures(swept[k], candidates, k));
        addBlocking(figures.back(), blocking, *tables, candidates, k, places.empty() ? 0 : places[k]);
    }
    rank(figures);
    anyClean = std::any_of(figures.begin(), figures.end(), clean);
    const std::size_t shown = std::min(figures.size(), static_cast<std::size_t>(options.count));
    for (std::size_t k = 0; k < shown; ++k)
        if (!clean(figures[k]) && figures[k].worst.empty()) figures[k].worst = worstLine(*tables, figures[k]);
    return options.format == SuggestFormat::Csv ? csvList(options, figures, shown, levels)
                                                : tableList(options, figures, shown, levels, leftOut);
}

}  // namespace zv
