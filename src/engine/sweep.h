// What the two sweeps of suggest share: a value in either kind with the
// double a run forms for it, the receivers' windows by order, where a
// line stands in a report, a candidate's tally of lines, and the running
// of a sweep's units in the ordered pool.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <span>
#include <type_traits>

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
    int receiver = 0;    // index among the receivers, for the order of a product's lines
    double product = 0;  // as the loops form it
    double receiverFrequency = 0;
};

template <typename V>
bool worseThan(const Line<V>& a, const Line<V>& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.position != b.position) return a.position < b.position;
    return a.receiver < b.receiver;
}

template <typename V>
struct Tally {
    std::int64_t conflicts = 0;
    V nearestOffset = beyondAll<V>();
    bool any = false;
    Line<V> worst;
};

template <typename V>
void countLines(Tally<V>& tally, std::int64_t lines, const Line<V>& nearest) {
    tally.conflicts += lines;
    tally.nearestOffset = std::min(tally.nearestOffset, nearest.offset);
    if (!tally.any || worseThan(nearest, tally.worst)) tally.worst = nearest;
    tally.any = true;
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
    figures.lowestOrder = tally.worst.order;
    setDistance(figures.nearestOffset, figures.nearestOffsetUnits, tally.nearestOffset);
    figures.worst = recordAt(tally.worst.position, tally.worst.product);
    figures.worstReceiver = tally.worst.receiverFrequency;
    return figures;
}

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
inline HarmonicTable siteHarmonics(const State& site, int harmonic) {
    auto copy = std::make_unique<State>();
    copy->transmitTable = site.transmitTable;
    copy->transmitCount = site.transmitCount;
    copy->settings.harmonicOrder = static_cast<float>(harmonic);
    buildHarmonicTable(*copy);
    return copy->harmonics;
}

}  // namespace zv::sweeps
