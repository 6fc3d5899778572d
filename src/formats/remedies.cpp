#include "formats/remedies.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <tuple>

#include "common/nametext.h"
#include "formats/svg.h"

namespace zv {
namespace {

void tally(RemedyTally& remedy, std::int64_t marginTenths, std::int64_t isolationTenths) {
    remedy.worstTenths = remedy.harmful == 0 ? marginTenths : std::max(remedy.worstTenths, marginTenths);
    remedy.isolationTenths = std::max(remedy.isolationTenths, isolationTenths);
    ++remedy.harmful;
}

void combine(RemedyTally& into, const RemedyTally& from) {
    if (from.harmful == 0) return;
    into.worstTenths = into.harmful == 0 ? from.worstTenths : std::max(into.worstTenths, from.worstTenths);
    into.harmful += from.harmful;
    into.isolationTenths = std::max(into.isolationTenths, from.isolationTenths);
    into.harmonics += from.harmonics;
    into.filterTenths = std::max(into.filterTenths, from.filterTenths);
}

// How many dB the conflict falls per dB added to transmitter `index`: the
// sum of |k| over its signals (a transmitter may give two of them), 1 for
// a single signal, whose level is its power less the isolation.
int transmitterSlope(const ConflictRecord& conflict, int index) {
    if (conflict.signalCount == 1) return 1;
    // A transmitter's product falls with its paths, not its multipliers:
    // the source's two (from the other and to the receiver), the other's one.
    if (conflict.kind == LevelKind::TxIntermod) return conflict.signals[0].index == index ? 2 : 1;
    int slope = 0;
    for (int s = 0; s < conflict.signalCount; ++s) {
        const ProductSignal& signal = conflict.signals[static_cast<std::size_t>(s)];
        if (signal.index == index) slope += std::abs(signal.coefficient);
    }
    return slope;
}

bool countedBefore(const ConflictRecord& conflict, int s) {
    for (int earlier = 0; earlier < s; ++earlier)
        if (conflict.signals[static_cast<std::size_t>(earlier)].index ==
            conflict.signals[static_cast<std::size_t>(s)].index)
            return true;
    return false;
}

RemedyTally& entryOf(std::vector<RemedyTally>& tallies, int entry) { return tallies.at(static_cast<std::size_t>(entry)); }

// A part's tallies, entry k at k, made at its first harmful conflict: a
// lookup costs nothing, and a part is never larger than this.
std::size_t openPart(RemedyPart& part, const SiteLevels& site) {
    if (!part.transmitters.empty()) return 0;
    part.transmitters.resize(site.txPowerDbm.size() + 1);
    part.receivers.resize(site.receivers.size() + 1);
    return (part.transmitters.size() + part.receivers.size()) * sizeof(RemedyTally);
}

void mergeRows(std::vector<RemedyTally>& site, const std::vector<RemedyTally>& rows) {
    if (site.size() < rows.size()) site.resize(rows.size());
    for (std::size_t entry = 0; entry < rows.size(); ++entry) combine(site[entry], rows[entry]);
}

void addRemedies(std::vector<Remedy>& remedies, RemedyKind kind, const std::vector<RemedyTally>& tallies,
                 const std::vector<ChannelEntry>& entries, const RunTable& table) {
    for (std::size_t entry = 1; entry < tallies.size(); ++entry) {
        if (tallies[entry].harmful == 0) continue;
        const int index = static_cast<int>(entry);
        remedies.push_back({kind, index, entries.at(entry - 1).name, table(index), tallies[entry]});
    }
}

bool ranksBefore(const Remedy& a, const Remedy& b) {
    return std::make_tuple(-a.tally.harmful, a.tally.isolationTenths, a.kind, a.entry) <
           std::make_tuple(-b.tally.harmful, b.tally.isolationTenths, b.kind, b.entry);
}

const char* kindName(RemedyKind kind) { return kind == RemedyKind::Transmitter ? "transmitter" : "receiver"; }

std::string filterText(const RemedyTally& remedy) { return remedy.harmonics > 0 ? tenthsText(remedy.filterTenths) : "-"; }

// The cells of a remedy's row, and of the totals' row, as both forms show
// them.
std::string isolationText(const RemedyTally& remedy) {
    return remedy.isolationTenths == unclearable ? "none" : tenthsText(remedy.isolationTenths);
}

std::vector<std::string> remedyCells(const Remedy& remedy) {
    return {kindName(remedy.kind),
            remedy.name,
            shortestForm(remedy.frequency),
            std::to_string(remedy.tally.harmful),
            tenthsText(remedy.tally.worstTenths),
            isolationText(remedy.tally),
            filterText(remedy.tally)};
}

std::vector<std::string> totalCells(const RemedyTally& total) {
    if (total.harmful == 0) return {"total", "", "-", "0", "-", "-", "-"};
    return {"total",          "", "-", std::to_string(total.harmful), tenthsText(total.worstTenths), isolationText(total),
            filterText(total)};
}

// What the page shows, so that it stays small on any site: the first
// remedies of the ranking, each name cut as the page's tables cut it.
constexpr std::size_t remediesOnPage = 200;
constexpr std::size_t nameCharactersOnPage = 40;

const std::vector<std::string> headings = {
    "remedy", "name", "mhz", "harmful", "worst_margin_db", "extra_isolation_db", "harmonic_filter_db"};

}  // namespace

std::int64_t harmfulTenths(const std::optional<double>& minMargin) {
    if (!minMargin) return 0;
    // The least tenths t with t / 10 >= minMargin, compared as the run keeps
    // its conflicts.
    std::int64_t tenths = static_cast<std::int64_t>(std::ceil(*minMargin * 10));
    while (static_cast<double>(tenths - 1) / 10 >= *minMargin) --tenths;
    while (static_cast<double>(tenths) / 10 < *minMargin) ++tenths;
    return tenths;
}

std::int64_t clearingTenths(std::int64_t marginTenths, int slope, std::int64_t harmfulTenths) {
    if (marginTenths < harmfulTenths || slope <= 0) return 0;
    // The least x with margin - slope x < harmful.
    return (marginTenths - harmfulTenths) / slope + 1;
}

namespace {

// A margin of the figures' range falls below any harmful one with this
// much more isolation on any signal of it.
constexpr std::int64_t mostClearingTenths = static_cast<std::int64_t>(10 * (2 * mostMarginDb + 1));

// The least extra isolation, in tenths, on the signals `on` picks that takes
// the conflict's margin below the harmful one as the model gives it, for a
// product without a level of its own: its margin is its strongest signal's
// until the model's domain takes it back, and never rises as a signal
// falls, so the least is found by halving. unclearable where none does:
// another transmitter overloads the receiver.
template <typename Picks>
std::int64_t modelClearingTenths(const SiteLevels& site, const ConflictRecord& conflict, std::int64_t harmful,
                                 Picks&& on) {
    const auto count = static_cast<std::size_t>(conflict.signalCount);
    auto margin = [&](std::int64_t extra) {
        std::array<double, maxSignals> isolation{};
        for (std::size_t s = 0; s < count; ++s)
            isolation[s] =
                conflict.isolation[s].db + (on(conflict.signals[s].index) ? static_cast<double>(extra) / 10 : 0);
        return conflictLevel(site, conflict, std::span<const double>(isolation.data(), count)).marginTenths;
    };
    if (margin(0) < harmful) return 0;
    if (margin(mostClearingTenths) >= harmful) return unclearable;
    std::int64_t enough = mostClearingTenths, short_ = 0;
    while (enough - short_ > 1) {
        const std::int64_t middle = short_ + (enough - short_) / 2;
        (margin(middle) < harmful ? enough : short_) = middle;
    }
    return enough;
}

// A product of its own level, a carrier or a harmonic falls linearly, by
// its slope; one without (overloaded, compressed) as the model gives it.
template <typename Picks>
std::int64_t clearing(const SiteLevels& site, const ConflictRecord& conflict, std::int64_t harmful, int slope,
                      Picks&& on) {
    if (hasLevel(conflict.kind)) return clearingTenths(conflict.marginTenths, slope, harmful);
    return modelClearingTenths(site, conflict, harmful, on);
}

}  // namespace

std::size_t addToRemedies(RemedyPart& part, const ConflictRecord& conflict, std::int64_t harmful,
                          const SiteLevels& site) {
    if (!conflict.leveled || conflict.marginTenths < harmful || conflict.receiver < 1) return 0;
    const std::int64_t margin = conflict.marginTenths;
    // A blocking or noise row is there only while its margin is 0 or more,
    // whatever the least margin kept.
    if (conflict.kind == LevelKind::Blocking || conflict.kind == LevelKind::TxNoise)
        harmful = std::max<std::int64_t>(harmful, 0);
    const int receiverSlope = conflict.signalCount == 1 || conflict.kind == LevelKind::TxIntermod ? 1 : conflict.order;
    const std::size_t bytes = openPart(part, site);
    tally(entryOf(part.receivers, conflict.receiver), margin,
          clearing(site, conflict, harmful, receiverSlope, [](int) { return true; }));
    for (int s = 0; s < conflict.signalCount; ++s) {
        if (countedBefore(conflict, s)) continue;
        const int index = conflict.signals[static_cast<std::size_t>(s)].index;
        tally(entryOf(part.transmitters, index), margin,
              clearing(site, conflict, harmful, transmitterSlope(conflict, index),
                       [index](int other) { return other == index; }));
    }
    if (conflict.signalCount == 1 && conflict.signals[0].harmonic >= 2) {
        RemedyTally& transmitter = entryOf(part.transmitters, conflict.signals[0].index);
        ++transmitter.harmonics;
        transmitter.filterTenths = std::max(transmitter.filterTenths, clearingTenths(margin, 1, harmful));
    }
    return bytes;
}

void mergeRemedies(SiteRemedies& site, const RemedyPart& part) {
    mergeRows(site.transmitters, part.transmitters);
    mergeRows(site.receivers, part.receivers);
}

void addBlockingToRemedies(SiteRemedies& site, std::span<const ConflictRecord> blocking, std::int64_t harmful,
                           const SiteLevels& levels) {
    RemedyPart part;
    for (const ConflictRecord& row : blocking) addToRemedies(part, row, harmful, levels);
    mergeRemedies(site, part);
}

std::vector<Remedy> rankedRemedies(const SiteRemedies& site, const Site& channels, const RunTables& tables) {
    std::vector<Remedy> remedies;
    addRemedies(remedies, RemedyKind::Transmitter, site.transmitters, channels.transmitters, tables.transmitters);
    addRemedies(remedies, RemedyKind::Receiver, site.receivers, channels.receivers, tables.receivers);
    std::sort(remedies.begin(), remedies.end(), ranksBefore);
    return remedies;
}

// Every conflict lands on one receiver: the receivers' tallies are the
// site's, and the harmonics are counted at their transmitters.
RemedyTally siteRemedyTotal(const SiteRemedies& site) {
    RemedyTally total;
    for (const RemedyTally& receiver : site.receivers) combine(total, receiver);
    for (const RemedyTally& transmitter : site.transmitters) {
        total.harmonics += transmitter.harmonics;
        total.filterTenths = std::max(total.filterTenths, transmitter.filterTenths);
    }
    return total;
}

std::string remediesTable(const SiteRemedies& site, const Site& channels, const RunTables& tables) {
    std::vector<std::vector<std::string>> rows = {headings};
    for (const Remedy& remedy : rankedRemedies(site, channels, tables)) {
        rows.push_back(remedyCells(remedy));
        rows.back()[1] = visibleText(rows.back()[1]);
    }
    rows.push_back(totalCells(siteRemedyTotal(site)));
    return alignedTable(rows, 3);
}

std::string remediesHtml(const SiteRemedies& site, const Site& channels, const RunTables& tables) {
    std::string html = "<section id=\"remedies\">\n<h2>Remedies, the one that clears the most first</h2>\n";
    const std::vector<Remedy> remedies = rankedRemedies(site, channels, tables);
    if (remedies.empty()) return html + "<p>No conflict is harmful.</p>\n</section>\n";
    html += "<p>Extra isolation added to one transmitter's paths, or to every path into one receiver, that clears "
            "every harmful conflict it takes part in; a harmonic filter's need is the attenuation that clears a "
            "transmitter's own harmonics.</p>\n<table class=\"remedies\">\n<thead><tr>";
    html += "<th>Remedy<th>Name";
    for (const char* heading :
         {"Frequency (MHz)", "Harmful", "Worst margin (dB)", "Extra isolation (dB)", "Harmonic filter (dB)"})
        html += std::string("<th class=\"n\">") + heading;
    html += "</tr></thead>\n<tbody>\n";
    auto row = [&html](const std::vector<std::string>& cells) {
        html += "<tr><td>" + xmlText(cells[0]) + "<td class=\"name\"><bdi>" +
                xmlText(shortName(cells[1], nameCharactersOnPage)) + "</bdi>";
        for (std::size_t c = 2; c < cells.size(); ++c) html += "<td class=\"n\">" + xmlText(cells[c]);
        html += "\n";
    };
    const std::size_t shown = std::min(remedies.size(), remediesOnPage);
    for (std::size_t r = 0; r < shown; ++r) row(remedyCells(remedies[r]));
    row(totalCells(siteRemedyTotal(site)));
    html += "</tbody>\n</table>\n";
    if (shown < remedies.size())
        html += "<p class=\"more\">and " + std::to_string(remedies.size() - shown) +
                " more remedies lower in the ranking (check --format remedies lists them all)</p>\n";
    return html + "</section>\n";
}

}  // namespace zv
