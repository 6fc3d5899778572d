// What the two sweeps of suggest share: a value in either kind with the
// double a run forms for it, the receivers' windows by order, where a
// line stands in a report, a candidate's tally of lines, and the running
// of a sweep's units in the ordered pool.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/candidates.h"
#include "engine/enumerator.h"
#include "engine/harmonics.h"
#include "engine/ordered.h"
#include "engine/products.h"
#include "engine/windows.h"

namespace zv::sweeps {

// Beyond every value of its kind: where a search for the smallest begins.
template <typename V>
constexpr V beyondAll() {
    if constexpr (std::numeric_limits<V>::has_infinity) return std::numeric_limits<V>::infinity();
    else return std::numeric_limits<V>::max();
}

inline double megahertzOf(Units units) { return static_cast<double>(units) / unitsPerMegahertz; }

// A value in the kind a sweep decides on (a double, or an exact decimal),
// with the double that the run's loops form for it and a line prints.
template <typename V>
struct Value {
    V decided{};
    double shown = 0;
};

// A family's pair value, and a third signal joined to one, in both kinds.
template <typename V>
Value<V> pairValueOf(const Family& family, Value<V> first, Value<V> second) {
    return {pairValue(family, first.decided, second.decided), pairValue(family, first.shown, second.shown)};
}
template <typename V>
Value<V> withThirdValueOf(int sign, Value<V> pair, Value<V> third) {
    return {withThirdValue(sign, pair.decided, third.decided), withThirdValue(sign, pair.shown, third.shown)};
}
// The pair classes' sums and differences of the new transmitter's sweep.
template <typename V>
Value<V> sumValue(Value<V> a, Value<V> b) {
    return {sumOf(a.decided, b.decided), sumOf(a.shown, b.shown)};
}
template <typename V>
Value<V> differenceValue(Value<V> a, Value<V> b) {
    return {differenceOf(a.decided, b.decided), differenceOf(a.shown, b.shown)};
}
template <typename V>
Value<V> harmonicValue(int m, Value<V> frequency) {
    return {harmonicOf(m, frequency.decided), harmonicOf(m, frequency.shown)};
}

// The signal H(m, x) of a harmonic table.
template <typename V>
Value<V> signalOf(const HarmonicTable& table, int m, int x) {
    const auto at = static_cast<std::size_t>(m * table.columns + x);
    if constexpr (std::is_same_v<V, Units>) return {table.units[at], table.entries[at]};
    else return {table.entries[at], table.entries[at]};
}

template <typename V>
bool finiteValue(V value) {
    if constexpr (std::is_floating_point_v<V>) return std::isfinite(value);
    else return true;
}

// Entries 1..count of a table in the kind of value decided on.
template <typename V>
std::vector<V> tableValues(const FrequencyTable& table, int count) {
    std::vector<V> values;
    for (int x = 1; x <= count; ++x) {
        if constexpr (std::is_same_v<V, Units>) values.push_back(table.units[static_cast<std::size_t>(x)]);
        else values.push_back(table(x));
    }
    return values;
}

// A distance in MHz, and in exact decimals on a sweep in them.
template <typename V>
void setDistance(double& megahertz, Units& units, V distance) {
    if constexpr (std::is_same_v<V, Units>) {
        units = distance;
        megahertz = megahertzOf(distance);
    } else {
        megahertz = distance;
    }
}

// An order's half-width: passband + order × deviation.
template <typename V>
V halfWidthOf(const SweepSettings& settings, int order) {
    if constexpr (std::is_same_v<V, Units>) return *settings.passbandUnits + order * *settings.deviationUnits;
    else return widenedPassband(settings.passband, order, settings.deviation);
}

// The windows of ascending centres for each order a product can have,
// 1 to 3 × the harmonic; none for an order beyond the highest kept or whose
// widened passband is negative. Each order's edges ascend with the centres.
// In doubles the edges are those of the run (windowAround), so that a sweep
// finds what a run finds to the last bit; in exact decimals they are exact.
template <typename V>
struct OrderWindows {
    int highestOrder = 0;
    std::vector<std::vector<Window<V>>> byOrder;  // [order][centre]
    std::vector<Window<V>> span;                  // [order]: lowest lower edge to highest upper edge
    std::vector<V> halfWidth;                     // [order]
    Window<V> reach;                              // the spans of every order together
};

template <typename V>
OrderWindows<V> orderWindows(const std::vector<V>& centres, const SweepSettings& settings) {
    OrderWindows<V> windows;
    windows.highestOrder = 3 * settings.harmonic;
    if (settings.maxOrder > 0) windows.highestOrder = std::min(windows.highestOrder, settings.maxOrder);
    windows.byOrder.resize(static_cast<std::size_t>(windows.highestOrder) + 1);
    windows.span.resize(windows.byOrder.size());
    windows.halfWidth.resize(windows.byOrder.size());
    for (int order = 1; order <= windows.highestOrder; ++order) {
        const V halfWidth = halfWidthOf<V>(settings, order);
        windows.halfWidth[static_cast<std::size_t>(order)] = halfWidth;
        if (!(halfWidth >= 0) || centres.empty()) continue;
        std::vector<Window<V>>& list = windows.byOrder[static_cast<std::size_t>(order)];
        for (V centre : centres) list.push_back(windowAround(centre, halfWidth));
        const Window<V> span{list.front().lower, list.back().upper};
        windows.span[static_cast<std::size_t>(order)] = span;
        windows.reach = {std::min(windows.reach.lower, span.lower), std::max(windows.reach.upper, span.upper)};
    }
    return windows;
}

// Where a product's line stands in a run's report: the loop nest, then the
// loops' indices from the outermost in. Among the lines of one product the
// receivers follow in ascending order.
using Position = std::uint64_t;
constexpr Position noPosition = ~Position{0};

struct PositionFields {
    int nest = 0;
    int j = 0, i = 0, mi = 0, mj = 0;
    int difference = 0;  // the pair's difference rather than its sum
    int k = 0, mk = 0;   // the third signal; k 0 for a pair alone, which comes first
    int minus = 0;       // the third signal subtracted
};

// Every bit is taken: 16 for each index, 4 for each multiplier (1 to 9).
inline Position packPosition(const PositionFields& f) {
    auto field = [](int value, int shift) { return static_cast<Position>(value) << shift; };
    return field(f.nest, 62) | field(f.j, 46) | field(f.i, 30) | field(f.mi, 26) | field(f.mj, 22) |
           field(f.difference, 21) | field(f.k, 5) | field(f.mk, 1) | field(f.minus, 0);
}

inline PositionFields unpackPosition(Position p) {
    auto field = [p](int shift, int bits) { return static_cast<int>((p >> shift) & ((Position{1} << bits) - 1)); };
    return {field(62, 2), field(46, 16), field(30, 16), field(26, 4), field(22, 4),
            field(21, 1), field(5, 16),  field(1, 4),   field(0, 1)};
}

constexpr int pairNest = 1, lastPairNest = 2, harmonicNest = 3;

// A nest's field of a position: the nests in the report's order.
inline int nestField(Nest nest) {
    return nest == Nest::Pair ? pairNest : nest == Nest::LastPair ? lastPairNest : harmonicNest;
}

// The position of a family's product.
inline Position positionOf(const Family& family, const Carriers& c) {
    return packPosition({nestField(family.nest), c.j, c.i, c.mi, c.mj, family.second < 0 ? 1 : 0, c.k, c.mk,
                         family.third < 0 ? 1 : 0});
}

// A site's product in the run with one transmitter more: its last nest's
// pairs are pairs of the first nest there, before their third signals.
inline Position withTransmitterAfter(Position position) {
    PositionFields f = unpackPosition(position);
    if (f.nest == lastPairNest) f.nest = pairNest;
    return packPosition(f);
}

// The record a run prints for the product at a position.
inline ProductRecord recordAt(Position position, double frequency) {
    const PositionFields f = unpackPosition(position);
    const Carriers carriers{f.i, f.mi, f.j, f.mj, f.k, f.mk};
    if (f.nest == harmonicNest) return productRecord(singleHarmonic, carriers, frequency, 0);
    const Family pair{f.nest == pairNest ? Nest::Pair : Nest::LastPair, f.difference ? -1 : +1, 0};
    return productRecord(f.k == 0 ? pair : withThird(pair, f.minus ? -1 : +1), carriers, frequency, 0);
}

// One conflict line as the ranking compares them: the lowest order first,
// then the nearest, then the first in the report.
template <typename V>
struct Line {
    int order = std::numeric_limits<int>::max();
    V offset = beyondAll<V>();
    Position position = 0;
    // The receiver's rank, for the order of a product's lines: twice its
    // index among the site's receivers, and a pair's receiver between those
    // it lies between.
    int receiver = 0;
    double product = 0;  // as the loops form it
    double receiverFrequency = 0;
    std::int64_t marginTenths = 0;  // a judged line's, with levels
};

inline int siteReceiverRank(std::size_t index) { return 2 * static_cast<int>(index); }
inline int pairReceiverRank(int place) { return 2 * place - 1; }

template <typename V>
bool firstInReport(const Line<V>& a, const Line<V>& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.receiver < b.receiver;
}

template <typename V>
bool worseThan(const Line<V>& a, const Line<V>& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.offset != b.offset) return a.offset < b.offset;
    return firstInReport(a, b);
}

template <typename V>
bool nearerThan(const Line<V>& a, const Line<V>& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return firstInReport(a, b);
}

template <typename V>
bool higherMargin(const Line<V>& a, const Line<V>& b) {
    if (a.marginTenths != b.marginTenths) return a.marginTenths > b.marginTenths;
    return firstInReport(a, b);
}

template <typename V>
struct Tally {
    std::int64_t conflicts = 0;
    V nearestOffset = beyondAll<V>();
    int lowestOrder = 0;
    bool any = false;
    Line<V> worst;
    Line<V> nearest;  // a judged sweep's: the nearest line, the first in the report of equals
};

template <typename V>
void countLines(Tally<V>& tally, std::int64_t lines, const Line<V>& nearest) {
    tally.conflicts += lines;
    tally.nearestOffset = std::min(tally.nearestOffset, nearest.offset);
    if (!tally.any || worseThan(nearest, tally.worst)) tally.worst = nearest;
    tally.lowestOrder = tally.worst.order;
    tally.any = true;
}

// The judged sweeps count line by line, and the worst is by margin where
// levels weigh the lines.
template <typename V>
void countLine(Tally<V>& tally, const Line<V>& line, bool leveled) {
    ++tally.conflicts;
    if (!tally.any || nearerThan(line, tally.nearest)) tally.nearest = line;
    tally.nearestOffset = tally.nearest.offset;
    if (!tally.any || (leveled ? higherMargin(line, tally.worst) : worseThan(line, tally.worst))) tally.worst = line;
    tally.lowestOrder = tally.any ? std::min(tally.lowestOrder, line.order) : line.order;
    tally.any = true;
}

// Two judged tallies of one candidate as one.
template <typename V>
void mergeLines(Tally<V>& into, const Tally<V>& from, bool leveled) {
    if (!from.any) return;
    if (!into.any) {
        into = from;
        return;
    }
    into.conflicts += from.conflicts;
    if (nearerThan(from.nearest, into.nearest)) into.nearest = from.nearest;
    into.nearestOffset = into.nearest.offset;
    if (leveled ? higherMargin(from.worst, into.worst) : worseThan(from.worst, into.worst)) into.worst = from.worst;
    into.lowestOrder = std::min(into.lowestOrder, from.lowestOrder);
}

template <typename V>
CandidateFigures figuresOf(Value<V> candidate, const Tally<V>& tally) {
    CandidateFigures figures;
    figures.frequency = candidate.shown;
    if constexpr (std::is_same_v<V, Units>) {
        figures.exact = true;
        figures.units = candidate.decided;
    }
    if (!tally.any) return figures;
    figures.conflicts = tally.conflicts;
    figures.lowestOrder = tally.lowestOrder;
    setDistance(figures.nearestOffset, figures.nearestOffsetUnits, tally.nearestOffset);
    figures.nearestProduct = tally.nearest.product;
    figures.nearestReceiver = tally.nearest.receiverFrequency;
    figures.worst = recordAt(tally.worst.position, tally.worst.product);
    figures.worstReceiver = tally.worst.receiverFrequency;
    figures.worstMarginTenths = tally.worst.marginTenths;
    return figures;
}

// A pair's receiver, for one candidate: its value and its rank among the
// site's receivers.
template <typename V>
struct OwnReceiver {
    Value<V> value;
    int rank = 0;
};

// The pairs' receivers, one per candidate transmitter.
template <typename V>
struct OwnReceivers {
    std::vector<V> values;
    std::vector<double> shown;
    std::vector<int> places;  // how many of the site's receivers come before it in the run's table
    OwnReceiver<V> at(std::size_t c) const { return {{values[c], shown[c]}, pairReceiverRank(places[c])}; }
};

// A new transmitter's sweep: each candidate's tally and its figures from it.
// With `own`, each candidate's lines at its pair's receiver count too.
template <typename V>
struct TransmitterTallies {
    std::vector<Tally<V>> tallies;
    std::vector<CandidateFigures> figures;
};
template <typename V>
TransmitterTallies<V> transmitterTallies(const SweepSite& site, const SweepSettings& settings,
                                         const std::vector<V>& candidates, const std::vector<double>& frequencies,
                                         const OwnReceivers<V>* own, SweepFootprint* footprint);

// A new receiver's judged sweep: each candidate's tally. With `places`, the
// candidates are the receivers of pairs whose transmitter follows the
// site's in the run, and rank among the site's receivers by them.
template <typename V>
std::vector<Tally<V>> receiverLineTallies(const SweepSite& site, const SweepSettings& settings,
                                          const std::vector<V>& candidates, const std::vector<double>& frequencies,
                                          const std::vector<int>* places);

// The first index of [from, to) for which before(index) is false; before
// holds for a leading run of the range.
template <typename Before>
std::size_t firstIndex(std::size_t from, std::size_t to, Before&& before) {
    while (from < to) {
        const std::size_t middle = from + (to - from) / 2;
        if (before(middle)) from = middle + 1;
        else to = middle;
    }
    return from;
}

// Runs units 0 to count - 1 in the ordered pool on `threads` threads, the
// calling one among them. Each unit hands on one empty block once it is
// done; on the calling thread, as it takes them, `progress` is told
// share(units taken), and the idle hook runs. A unit that sees the sweep
// being stopped leaves by UnitsCancelled (leaveIfStopped); whatever a unit
// or a hook throws comes out here once the threads are gone.
template <typename Work, typename Share>
void runSweepUnits(const SweepSettings& settings, int threads, std::size_t count, Work&& work, Share&& share) {
    std::size_t taken = 0;
    OrderedRun run;
    run.units = count;
    run.threads = threads;
    run.work = [&](std::size_t unit, UnitOutput& out) {
        work(unit, out);
        handOverBlock(out, true);
    };
    run.take = [&](std::span<const EngineBlock> blocks) {
        taken += blocks.size();  // one block a unit
        if (settings.progress) settings.progress(share(taken));
    };
    run.idle = [&] {
        if (settings.idle) settings.idle();
    };
    runUnitsInOrder(run);
}

inline void leaveIfStopped(const UnitOutput& out) {
    if (unitsCancelled(out)) throw UnitsCancelled{};
}

// The harmonic table of a run of the site's transmitters, and of the site
// with one transmitter more: m × frequency, as the run's table has it.
inline HarmonicTable siteHarmonics(const SweepSite& site, int harmonic) {
    return harmonicTable(site.transmitters, site.transmitCount, static_cast<float>(harmonic));
}

// A line a judged sweep puts to its judge: the record the run prints, in
// exact decimals too on a sweep in them.
template <typename V>
SweepLine sweepLineOf(const Line<V>& line, V product, int receiver, V receiverValue) {
    SweepLine swept{recordAt(line.position, line.product), receiver, line.receiverFrequency, 0, false};
    if constexpr (std::is_same_v<V, Units>) {
        swept.product.units = product;
        swept.receiverUnits = receiverValue;
        swept.exact = true;
    }
    return swept;
}

template <typename V>
bool surelyCounts(const SweepSettings& settings, const Line<V>& line) {
    const auto order = static_cast<std::size_t>(line.order);
    if constexpr (std::is_same_v<V, Units>)
        return order < settings.sureHalfWidthUnits.size() && line.offset <= settings.sureHalfWidthUnits[order];
    else return order < settings.sureHalfWidth.size() && line.offset <= settings.sureHalfWidth[order];
}

// A judged line into a tally, where the judge keeps it.
template <typename V>
void judgeLine(Tally<V>& tally, const SweepSettings& settings, Line<V> line, V product, int receiver, V receiverValue) {
    if (!settings.leveled && surelyCounts(settings, line)) {
        countLine(tally, line, false);
        return;
    }
    const LineVerdict verdict = settings.judge(sweepLineOf(line, product, receiver, receiverValue));
    if (!verdict.counts) return;
    line.marginTenths = verdict.marginTenths;
    countLine(tally, line, settings.leveled);
}

}  // namespace zv::sweeps
