#include "engine/candidates.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <span>
#include <type_traits>

#include "engine/enumerator.h"
#include "engine/harmonics.h"
#include "engine/ordered.h"
#include "engine/products.h"
#include "engine/windows.h"

namespace zv {
namespace {

// Beyond every value of its kind: where a search for the smallest begins.
template <typename V>
constexpr V beyondAll() {
    if constexpr (std::numeric_limits<V>::has_infinity) return std::numeric_limits<V>::infinity();
    else return std::numeric_limits<V>::max();
}

double megahertzOf(Units units) { return static_cast<double>(units) / unitsPerMegahertz; }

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

bool exactEntries(const FrequencyTable& table, int count) {
    return table.exact && table.units.size() == table.entries.size() &&
           table.entries.size() >= static_cast<std::size_t>(std::max(count, 0)) + 1;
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

struct PositionFields {
    int nest = 0;
    int j = 0, i = 0, mi = 0, mj = 0;
    int difference = 0;  // the pair's difference rather than its sum
    int k = 0, mk = 0;   // the third signal; k 0 for a pair alone, which comes first
    int minus = 0;       // the third signal subtracted
};

// Every bit is taken: 16 for each index, 4 for each multiplier (1 to 9).
Position packPosition(const PositionFields& f) {
    auto field = [](int value, int shift) { return static_cast<Position>(value) << shift; };
    return field(f.nest, 62) | field(f.j, 46) | field(f.i, 30) | field(f.mi, 26) | field(f.mj, 22) |
           field(f.difference, 21) | field(f.k, 5) | field(f.mk, 1) | field(f.minus, 0);
}

PositionFields unpackPosition(Position p) {
    auto field = [p](int shift, int bits) { return static_cast<int>((p >> shift) & ((Position{1} << bits) - 1)); };
    return {field(62, 2), field(46, 16), field(30, 16), field(26, 4), field(22, 4),
            field(21, 1), field(5, 16),  field(1, 4),   field(0, 1)};
}

constexpr int pairNest = 1, lastPairNest = 2, harmonicNest = 3;

// A nest's field of a position: the nests in the report's order.
int nestField(Nest nest) { return nest == Nest::Pair ? pairNest : nest == Nest::LastPair ? lastPairNest : harmonicNest; }

// The position of a family's product.
Position positionOf(const Family& family, const Carriers& c) {
    return packPosition({nestField(family.nest), c.j, c.i, c.mi, c.mj, family.second < 0 ? 1 : 0, c.k, c.mk,
                         family.third < 0 ? 1 : 0});
}

// The record a run prints for the product at a position.
ProductRecord recordAt(Position position, double frequency) {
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

void leaveIfStopped(const UnitOutput& out) {
    if (unitsCancelled(out)) throw UnitsCancelled{};
}

// The harmonic table of a run of the site's transmitters, and of the site
// with one transmitter more: m × frequency, as the run's table has it.
HarmonicTable siteHarmonics(const State& site, int harmonic) {
    auto copy = std::make_unique<State>();
    copy->transmitTable = site.transmitTable;
    copy->transmitCount = site.transmitCount;
    copy->settings.harmonicOrder = static_cast<float>(harmonic);
    buildHarmonicTable(*copy);
    return copy->harmonics;
}

// ---- A new transmitter ---------------------------------------------------

// Values that a new transmitter's signal joins to make products: the pair
// sums or differences of two transmitters of the site, or one signal of the
// site. Ascending, equal values in report order.
enum ClassKind { PairSums, PairDifferences, Signals };

constexpr Position noPosition = ~Position{0};

// A class, or a slice of it by value: each entry stands for `weight`
// values, more than one only where a slice is one value many pairs share,
// kept as the first of them in the report.
template <typename V>
struct ValueClass {
    ClassKind kind = PairSums;
    int order = 0;
    std::vector<V> values;
    std::vector<double> shown;        // each value's double, as the loops form it
    std::vector<Position> positions;  // without the new signal's fields
    std::int64_t weight = 1;
};

template <typename V>
struct TransmitterSweep {
    const SweepSettings& settings;
    int newIndex = 0;  // the new transmitter's place in the table
    std::vector<V> receivers;
    std::vector<double> receiverFrequencies;  // the same as doubles, for the lines
    OrderWindows<V> windows;
    std::vector<V> transmitters;  // ascending, for the spacing
};

// The signals of the site, each class whole: a few per transmitter; none
// of a multiplier whose products with the new signal are all of orders
// above `highestOrder`.
template <typename V>
std::vector<ValueClass<V>> signalClasses(const HarmonicTable& table, int n, int h, int newIndex, int highestOrder) {
    std::vector<ValueClass<V>> classes;
    for (int m = 1; m <= std::min(h, highestOrder - 1); ++m) {
        ValueClass<V> c{Signals, m, {}, {}, {}, 1};
        std::vector<std::pair<Value<V>, Position>> entries;
        for (int i = 1; i <= n; ++i) {
            const Value<V> value = signalOf<V>(table, m, i);
            if constexpr (std::is_floating_point_v<V>)
                if (std::isnan(value.decided)) continue;  // within no window
            entries.push_back({value, packPosition({lastPairNest, newIndex, i, m, 0, 0, 0, 0, 0})});
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.first.decided != b.first.decided ? a.first.decided < b.first.decided : a.second < b.second;
        });
        for (const auto& [value, position] : entries) {
            c.values.push_back(value.decided);
            c.shown.push_back(value.shown);
            c.positions.push_back(position);
        }
        classes.push_back(std::move(c));
    }
    return classes;
}

// The pair sums and differences are n^2 h^2 values, too many to hold for a
// large site. They are held a slice at a time instead, a slice being the
// values of one class within a range of their order (Key): as the products
// of a slice's values lie within a range too, a candidate's bisections over
// the slices come to about those over the whole class, and a candidate's
// figures, sums and least of its lines, are the same over any slicing.

// A value's place in an unsigned order: equal values, 0 and -0 too, alike.
using Key = std::uint64_t;
constexpr Key keySign = Key{1} << 63;

template <typename V>
Key keyOf(V value) {
    if constexpr (std::is_floating_point_v<V>) {
        const auto bits = std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value);
        return (bits & keySign) ? ~bits : bits | keySign;
    } else {
        return static_cast<Key>(value) ^ keySign;
    }
}

struct PairClass {
    ClassKind kind = PairSums;
    int order = 0;
};

// Sums and differences by the order of the pair, 2 to 2h; none whose
// products with the new signal are all of orders above `highestOrder`.
std::vector<PairClass> pairClasses(int h, int highestOrder) {
    std::vector<PairClass> classes;
    for (int order = 2; order <= std::min(2 * h, highestOrder - 1); ++order) {
        classes.push_back({PairSums, order});
        classes.push_back({PairDifferences, order});
    }
    return classes;
}

// The transmitters by their signal, per multiplier: over the second
// transmitter of a pair in this order its sum rises, and its difference
// falls and then rises, so that bisections find the values within a range
// of keys. Where a signal is not a finite number (a sweep in doubles) they
// stay in table order, and every pair is looked at.
template <typename V>
struct SortedSignal {
    Value<V> value;
    int index = 0;
};

template <typename V>
struct PairValues {
    const HarmonicTable& table;
    int n = 0, h = 0;
    bool ordered = false;
    std::vector<std::vector<SortedSignal<V>>> byValue;  // [m], 1..h
};

template <typename V>
PairValues<V> pairValues(const HarmonicTable& table, int n, int h) {
    PairValues<V> pairs{table, n, h, true, std::vector<std::vector<SortedSignal<V>>>(static_cast<std::size_t>(h) + 1)};
    for (int m = 1; m <= h; ++m)
        for (int x = 1; x <= n; ++x) {
            const Value<V> value = signalOf<V>(table, m, x);
            pairs.ordered = pairs.ordered && finiteValue(value.decided);
            pairs.byValue[static_cast<std::size_t>(m)].push_back({value, x});
        }
    if (!pairs.ordered) return pairs;
    for (auto& signals : pairs.byValue)
        std::sort(signals.begin(), signals.end(),
                  [](const SortedSignal<V>& a, const SortedSignal<V>& b) { return a.value.decided < b.value.decided; });
    return pairs;
}

// Every value of class c whose key lies within [low, high], as the first
// loop nest computes it, with its position; `row` after each first signal.
template <typename V, typename Visit, typename Row>
void forEachPairValue(const PairValues<V>& pairs, PairClass c, Key low, Key high, Visit&& visit, Row&& row) {
    const bool difference = c.kind == PairDifferences;
    for (int mi = 1; mi <= pairs.h; ++mi) {
        const int mj = c.order - mi;
        if (mj < 1 || mj > pairs.h) continue;
        const std::vector<SortedSignal<V>>& seconds = pairs.byValue[static_cast<std::size_t>(mj)];
        const std::size_t count = seconds.size();
        for (int i = 1; i < pairs.n; ++i) {
            const Value<V> first = signalOf<V>(pairs.table, mi, i);
            auto valueAt = [&](std::size_t y) {
                return difference ? differenceValue(first, seconds[y].value) : sumValue(seconds[y].value, first);
            };
            auto visitRange = [&](std::size_t from, std::size_t to) {
                for (std::size_t y = from; y < to; ++y) {
                    const int j = seconds[y].index;
                    if (j <= i) continue;
                    const Value<V> value = valueAt(y);
                    if constexpr (std::is_floating_point_v<V>)
                        if (std::isnan(value.decided)) continue;  // within no window
                    const Key key = keyOf(value.decided);
                    if (key < low || key > high) continue;
                    visit(value, key, packPosition({pairNest, j, i, mi, mj, difference ? 1 : 0, 0, 0, 0}));
                }
            };
            auto firstWhere = [&](std::size_t from, std::size_t to, auto&& before) {
                return firstIndex(from, to, [&](std::size_t y) { return before(keyOf(valueAt(y).decided)); });
            };
            if (!pairs.ordered) {
                visitRange(0, count);
            } else if (!difference) {
                const std::size_t from = firstWhere(0, count, [&](Key k) { return k < low; });
                visitRange(from, firstWhere(from, count, [&](Key k) { return k <= high; }));
            } else {
                const std::size_t split =
                    firstIndex(0, count, [&](std::size_t y) { return seconds[y].value.decided < first.decided; });
                std::size_t from = firstWhere(0, split, [&](Key k) { return k > high; });
                visitRange(from, firstWhere(from, split, [&](Key k) { return k >= low; }));
                from = firstWhere(split, count, [&](Key k) { return k < low; });
                visitRange(from, firstWhere(from, count, [&](Key k) { return k <= high; }));
            }
            row();
        }
    }
}

// The keys a class's values lie within: from the least and greatest
// signals per multiplier, as the values rise with them.
template <typename V>
std::pair<Key, Key> classKeys(const PairValues<V>& pairs, PairClass c) {
    if (!pairs.ordered) return {0, ~Key{0}};
    Key low = ~Key{0}, high = 0;
    for (int mi = 1; mi <= pairs.h; ++mi) {
        const int mj = c.order - mi;
        if (mj < 1 || mj > pairs.h || pairs.n < 2) continue;
        const auto& a = pairs.byValue[static_cast<std::size_t>(mi)];
        const auto& b = pairs.byValue[static_cast<std::size_t>(mj)];
        if (c.kind == PairSums) {
            low = std::min(low, keyOf(sumOf(a.front().value.decided, b.front().value.decided)));
            high = std::max(high, keyOf(sumOf(a.back().value.decided, b.back().value.decided)));
        } else {
            low = std::min(low, keyOf(V{0}));
            high = std::max(high, keyOf(differenceOf(a.back().value.decided, b.front().value.decided)));
            high = std::max(high, keyOf(differenceOf(b.back().value.decided, a.front().value.decided)));
        }
    }
    return {low, high};
}

// The values of a class within [low, high] of keys, held together; more
// than `most` only where they are one value.
struct SliceBounds {
    PairClass c;
    Key low = 0, high = 0;
    std::int64_t values = 0;
};

constexpr int bucketBits = 12;

// Cuts [low, high] of a class into slices of at most `most` values each,
// from the counts of its values in 4096 ranges of keys, or fewer: a range
// of more is cut again, unless it is one key.
template <typename V, typename Row>
void planSlices(const PairValues<V>& pairs, PairClass c, Key low, Key high, std::int64_t most,
                std::vector<SliceBounds>& slices, Row&& row) {
    if (low > high) return;
    int shift = 0;
    while (((high - low) >> shift) >= (Key{1} << bucketBits)) ++shift;
    std::vector<std::int64_t> counts(static_cast<std::size_t>((high - low) >> shift) + 1, 0);
    forEachPairValue(
        pairs, c, low, high, [&](const Value<V>&, Key key, Position) { ++counts[(key - low) >> shift]; }, row);
    SliceBounds open{c, 0, 0, 0};
    auto close = [&] {
        if (open.values > 0) slices.push_back(open);
        open.values = 0;
    };
    for (std::size_t b = 0; b < counts.size(); ++b) {
        if (counts[b] == 0) continue;
        const Key from = low + (Key{b} << shift);
        const Key to = from + std::min(high - from, (Key{1} << shift) - 1);
        if (counts[b] > most) {
            close();
            if (from == to) slices.push_back({c, from, to, counts[b]});
            else planSlices(pairs, c, from, to, most, slices, row);
            continue;
        }
        if (open.values + counts[b] > most) close();
        if (open.values == 0) open.low = from;
        open.high = to;
        open.values += counts[b];
    }
    close();
}

// A slice's values ascending, equal ones in report order; a slice of one
// value that many pairs share as its first in the report, standing for all.
template <typename V>
ValueClass<V> buildSlice(const PairValues<V>& pairs, const SliceBounds& bounds, std::int64_t most) {
    ValueClass<V> slice{bounds.c.kind, bounds.c.order, {}, {}, {}, 1};
    auto noRow = [] {};
    if (bounds.values > most) {
        Value<V> first;
        Position at = noPosition;
        forEachPairValue(
            pairs, bounds.c, bounds.low, bounds.high,
            [&](const Value<V>& value, Key, Position position) {
                if (position < at) {
                    at = position;
                    first = value;
                }
            },
            noRow);
        slice.values = {first.decided};
        slice.shown = {first.shown};
        slice.positions = {at};
        slice.weight = bounds.values;
        return slice;
    }
    struct Entry {
        V value;
        double shown;
        Position position;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(bounds.values));
    forEachPairValue(
        pairs, bounds.c, bounds.low, bounds.high,
        [&](const Value<V>& value, Key, Position position) {
            entries.push_back({value.decided, value.shown, position});
        },
        noRow);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.value != b.value ? a.value < b.value : a.position < b.position;
    });
    slice.values.reserve(entries.size());
    slice.shown.reserve(entries.size());
    slice.positions.reserve(entries.size());
    for (const Entry& e : entries) {
        slice.values.push_back(e.value);
        slice.shown.push_back(e.shown);
        slice.positions.push_back(e.position);
    }
    return slice;
}

// Consecutive slices of at most `most` values together; one group at least.
std::vector<std::pair<std::size_t, std::size_t>> groupSlices(const std::vector<SliceBounds>& slices, std::size_t most,
                                                             std::int64_t sliceMost) {
    std::vector<std::pair<std::size_t, std::size_t>> groups{{0, 0}};
    std::size_t held = 0;
    for (std::size_t s = 0; s < slices.size(); ++s) {
        const auto values = static_cast<std::size_t>(slices[s].values > sliceMost ? 1 : slices[s].values);
        if (held + values > most && groups.back().second > groups.back().first) {
            groups.push_back({s, s});
            held = 0;
        }
        groups.back().second = s + 1;
        held += values;
    }
    return groups;
}

// The fields the new signal, multiplier m, adds to a class's positions:
// the third signal of a pair, or the second of a last-nest pair.
Position newSignalFields(ClassKind kind, int newIndex, int m, bool subtracted) {
    if (kind == Signals) return packPosition({0, 0, 0, 0, m, subtracted ? 1 : 0, 0, 0, 0});
    return packPosition({0, 0, 0, 0, 0, 0, newIndex, m, subtracted ? 1 : 0});
}

// The products value ∘ t of values[begin, end), monotone in the value
// (ascending when `rising`), against every receiver window they can reach.
// `product` forms them from a value and the new signal, in the kind decided
// on and in doubles alike.
template <bool rising, typename V, typename Product>
void countSegment(Tally<V>& tally, const TransmitterSweep<V>& sweep, const ValueClass<V>& c, std::size_t begin,
                  std::size_t end, int order, Position added, Value<V> signal, Product&& product) {
    if (begin >= end) return;
    const std::vector<Window<V>>& windows = sweep.windows.byOrder[static_cast<std::size_t>(order)];
    const V* const values = c.values.data();
    const V t = signal.decided;
    auto at = [&](std::size_t e) { return product(values[e], t); };
    const V lowest = rising ? at(begin) : at(end - 1);
    const V highest = rising ? at(end - 1) : at(begin);
    auto firstWhere = [&](std::size_t from, std::size_t to, auto&& before) {
        return firstIndex(from, to, [&](std::size_t e) { return before(at(e)); });
    };
    auto firstReceiver =
        std::partition_point(windows.begin(), windows.end(), [&](const Window<V>& w) { return w.upper < lowest; });
    for (auto window = firstReceiver; window != windows.end() && window->lower <= highest; ++window) {
        const std::size_t r = static_cast<std::size_t>(window - windows.begin());
        const V receiver = sweep.receivers[r];
        std::size_t low, high, split;
        if constexpr (rising) {
            low = firstWhere(begin, end, [&](V p) { return p < window->lower; });
            high = firstWhere(low, end, [&](V p) { return p <= window->upper; });
            split = firstWhere(low, high, [&](V p) { return p < receiver; });
        } else {
            low = firstWhere(begin, end, [&](V p) { return p > window->upper; });
            high = firstWhere(low, end, [&](V p) { return p >= window->lower; });
            split = firstWhere(low, high, [&](V p) { return p > receiver; });
        }
        if (low == high) continue;
        // The nearest products lie either side of the split; of equal
        // products the first in the report counts, and its line shows it.
        Line<V> nearest;
        auto consider = [&](std::size_t from, int step) {
            const V p = at(from);
            std::size_t first = from;
            for (std::size_t e = from; e >= low && e < high && at(e) == p; e += static_cast<std::size_t>(step))
                if ((c.positions[e] | added) < (c.positions[first] | added)) first = e;
            const Line<V> line{order,
                               magnitudeOf(p - receiver),
                               c.positions[first] | added,
                               static_cast<int>(r),
                               product(c.shown[first], signal.shown),
                               sweep.receiverFrequencies[r]};
            if (worseThan(line, nearest)) nearest = line;
        };
        if (split < high) consider(split, 1);
        if (split > low) consider(split - 1, -1);
        countLines(tally, static_cast<std::int64_t>(high - low) * c.weight, nearest);
    }
}

// The product of a class's value with the new signal, in either kind: the
// new signal is the family's last, added or subtracted, and neither a sum
// nor a difference's magnitude depends on the order of its operands (a
// class holds no value that is not a number). The sign is fixed when
// compiled, as the bisections form many.
template <int Sign>
struct WithNewSignal {
    template <typename T>
    T operator()(T value, T signal) const {
        return withThirdValue(Sign, value, signal);
    }
};

template <typename V>
void countClass(Tally<V>& tally, const TransmitterSweep<V>& sweep, const ValueClass<V>& c, Value<V> candidate) {
    const int h = sweep.settings.harmonic;
    for (int m = 1; m <= h; ++m) {
        const int order = c.order + m;
        if (order > sweep.windows.highestOrder || sweep.windows.byOrder[static_cast<std::size_t>(order)].empty())
            continue;
        const Value<V> t = harmonicValue(m, candidate);
        // Sums: the run's third + pairSum, or first + last.
        countSegment<true>(tally, sweep, c, 0, c.values.size(), order, newSignalFields(c.kind, sweep.newIndex, m, false),
                           t, WithNewSignal<+1>{});
        // Differences: |pairSum - third|, or |last - first|, which falls as
        // the value rises to t and rises after it.
        const Position subtracted = newSignalFields(c.kind, sweep.newIndex, m, true);
        const auto difference = WithNewSignal<-1>{};
        const auto split = static_cast<std::size_t>(std::partition_point(c.values.begin(), c.values.end(),
                                                                         [&t](V value) { return value < t.decided; }) -
                                                    c.values.begin());
        countSegment<false>(tally, sweep, c, 0, split, order, subtracted, t, difference);
        countSegment<true>(tally, sweep, c, split, c.values.size(), order, subtracted, t, difference);
    }
}

// The new transmitter's own harmonics, the last nest's products.
template <typename V>
unsigned countOwnHarmonics(Tally<V>& tally, const TransmitterSweep<V>& sweep, Value<V> candidate) {
    unsigned own = 0;
    for (int m = 1; m <= sweep.settings.harmonic && m <= sweep.windows.highestOrder; ++m) {
        const std::vector<Window<V>>& windows = sweep.windows.byOrder[static_cast<std::size_t>(m)];
        const Value<V> p = harmonicValue(m, candidate);
        auto window = std::partition_point(windows.begin(), windows.end(), [&p](const Window<V>& w) {
            return w.upper < p.decided;
        });
        for (; window != windows.end() && window->lower <= p.decided; ++window) {
            const auto r = static_cast<std::size_t>(window - windows.begin());
            countLines(tally, 1,
                       Line<V>{m, magnitudeOf(p.decided - sweep.receivers[r]),
                               packPosition({harmonicNest, 0, sweep.newIndex, m, 0, 0, 0, 0, 0}), static_cast<int>(r),
                               p.shown, sweep.receiverFrequencies[r]});
            own |= 1u << m;
        }
    }
    return own;
}

// The distance to the nearest transmitter; beyondAll without one.
template <typename V>
V spacingOf(const std::vector<V>& transmitters, V candidate) {
    auto above = std::lower_bound(transmitters.begin(), transmitters.end(), candidate);
    V spacing = beyondAll<V>();
    if (above != transmitters.end()) spacing = *above - candidate;
    if (above != transmitters.begin()) spacing = std::min(spacing, candidate - *(above - 1));
    return spacing;
}

template <typename V>
CandidateFigures transmitterFigures(const TransmitterSweep<V>& sweep, Value<V> candidate, Tally<V>& tally) {
    const unsigned own = countOwnHarmonics(tally, sweep, candidate);
    CandidateFigures figures = figuresOf(candidate, tally);
    figures.ownHarmonics = own;
    const V spacing = spacingOf(sweep.transmitters, candidate.decided);
    if (spacing != beyondAll<V>()) setDistance(figures.spacing, figures.spacingUnits, spacing);
    return figures;
}

// The slices of a class held at once: a sixteenth of what the sweep may
// hold, so that the threads share the building of a group.
std::int64_t mostSliceValues(const SweepSettings& settings) {
    return static_cast<std::int64_t>(std::max<std::size_t>(1, settings.mostValues / 16));
}

// The site's pair values are cut into slices and the slices into groups;
// group by group, the threads build its slices and then take the
// candidates, each adding what the group gives it to its tally.
template <typename V>
std::vector<CandidateFigures> transmitterFigures(const State& site, const SweepSettings& settings,
                                                 const std::vector<V>& candidates, const std::vector<double>& frequencies,
                                                 SweepFootprint* footprint) {
    const int n = std::max<int>(0, site.transmitCount);
    const int h = settings.harmonic;
    TransmitterSweep<V> sweep{settings,
                              n + 1,
                              tableValues<V>(site.receiveTable, site.receiveCount),
                              tableValues<double>(site.receiveTable, site.receiveCount),
                              {},
                              tableValues<V>(site.transmitTable, n)};
    sweep.windows = orderWindows(sweep.receivers, settings);
    std::sort(sweep.transmitters.begin(), sweep.transmitters.end());
    const HarmonicTable table = siteHarmonics(site, h);
    const PairValues<V> pairs = pairValues<V>(table, n, h);
    const std::int64_t sliceMost = mostSliceValues(settings);
    // The classes are cut on the threads, each by one.
    const std::vector<PairClass> classes = pairClasses(h, sweep.windows.highestOrder);
    std::vector<std::vector<SliceBounds>> slicesOf(classes.size());
    runSweepUnits(
        settings, settings.threads, classes.size(),
        [&](std::size_t c, UnitOutput& out) {
            int rows = 0;
            auto row = [&] {
                if (++rows % 256 == 0) leaveIfStopped(out);
            };
            const auto [low, high] = classKeys(pairs, classes[c]);
            planSlices(pairs, classes[c], low, high, sliceMost, slicesOf[c], row);
        },
        [](std::size_t) { return 0.0; });
    std::vector<SliceBounds> slices;
    for (const std::vector<SliceBounds>& cut : slicesOf) slices.insert(slices.end(), cut.begin(), cut.end());
    const auto groups = groupSlices(slices, settings.mostValues, sliceMost);
    if (footprint) *footprint = {0, slices.size(), groups.size()};
    std::vector<Tally<V>> tallies(candidates.size());
    const std::size_t count = candidates.size();
    const double total = static_cast<double>(groups.size() * count);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto [first, last] = groups[g];
        std::vector<ValueClass<V>> held(last - first);
        runSweepUnits(
            settings, settings.threads, held.size(),
            [&, first = first](std::size_t s, UnitOutput&) { held[s] = buildSlice(pairs, slices[first + s], sliceMost); },
            [&](std::size_t) { return static_cast<double>(g * count) / total; });
        if (footprint) {
            std::size_t values = 0;
            for (const ValueClass<V>& slice : held) values += slice.values.size();
            footprint->mostValuesHeld = std::max(footprint->mostValuesHeld, values);
        }
        if (g == 0) {
            std::vector<ValueClass<V>> signals =
                signalClasses<V>(table, n, h, sweep.newIndex, sweep.windows.highestOrder);
            held.insert(held.end(), std::make_move_iterator(signals.begin()), std::make_move_iterator(signals.end()));
        }
        runSweepUnits(
            settings, settings.threads, count,
            [&](std::size_t c, UnitOutput&) {
                for (const ValueClass<V>& slice : held)
                    countClass(tallies[c], sweep, slice, Value<V>{candidates[c], frequencies[c]});
            },
            [&](std::size_t taken) { return static_cast<double>(g * count + taken) / total; });
    }
    std::vector<CandidateFigures> figures(count);
    for (std::size_t c = 0; c < count; ++c)
        figures[c] = transmitterFigures(sweep, Value<V>{candidates[c], frequencies[c]}, tallies[c]);
    return figures;
}

// ---- A new receiver ------------------------------------------------------

// Of the products within a candidate's window, the nearest below and above
// it, the first in the report among equals.
template <typename V>
struct Nearest {
    V value{};
    double shown = 0;                // as the loops form it
    Position position = noPosition;  // none yet
};
template <typename V>
bool found(const Nearest<V>& n) {
    return n.position != noPosition;
}

template <typename V>
bool nearerBelow(const Nearest<V>& a, const Nearest<V>& b) {
    return a.value != b.value ? a.value > b.value : a.position < b.position;
}
template <typename V>
bool nearerAbove(const Nearest<V>& a, const Nearest<V>& b) {
    return a.value != b.value ? a.value < b.value : a.position < b.position;
}

// Per order and candidate: counts as starts and ends of runs of candidates,
// the nearest product below each candidate kept at the first candidate
// above it and the nearest above at the last candidate below it; running
// sums and bests over the candidates give every candidate its figures.
template <typename V>
struct OrderTally {
    std::vector<std::int64_t> starts;  // candidates + 1
    std::vector<Nearest<V>> below, above;
};

template <typename V>
struct ReceiverTally {
    std::vector<OrderTally<V>> orders;
};

template <typename V>
struct ThirdSignal {
    Value<V> value;
    int k = 0, m = 0;
};

template <typename V>
struct ReceiverSweep {
    const SweepSettings& settings;
    const std::vector<V>& candidates;
    const std::vector<double>& frequencies;  // the same as doubles, for the lines
    OrderWindows<V> windows;
    HarmonicTable table;
    int n = 0;
    // Candidates per MHz (or unit) from the first: the candidates lie nearly
    // evenly, so that this guesses a frequency's place among them within a
    // step or two.
    double scale = 0;
    // Per highest multiplier m, from 1 to the highest a third signal of an
    // order kept has: every signal H(1..m, k) of the site ascending, for the
    // third signals of the first nest; empty where one is infinite, which
    // the loops then take in turn.
    std::vector<std::vector<ThirdSignal<V>>> thirdsUpTo;
};

template <typename V>
std::size_t guessIndex(const ReceiverSweep<V>& sweep, V frequency) {
    const double at = static_cast<double>(frequency - sweep.candidates.front()) * sweep.scale;
    const auto count = static_cast<double>(sweep.candidates.size());
    if (!(at > 0)) return 0;
    return at >= count ? sweep.candidates.size() : static_cast<std::size_t>(at);
}

template <typename V>
ReceiverTally<V> emptyTally(const ReceiverSweep<V>& sweep) {
    ReceiverTally<V> tally;
    tally.orders.resize(sweep.windows.byOrder.size());
    const std::size_t count = sweep.candidates.size();
    for (std::size_t order = 1; order < tally.orders.size(); ++order) {
        if (sweep.windows.byOrder[order].empty()) continue;
        OrderTally<V>& o = tally.orders[order];
        o.starts.assign(count + 1, 0);
        o.below.assign(count, {});
        o.above.assign(count, {});
    }
    return tally;
}

template <typename V, typename Nearer>
void keepNearest(Nearest<V>& kept, const Nearest<V>& offered, Nearer&& nearer) {
    if (found(offered) && (!found(kept) || nearer(offered, kept))) kept = offered;
}

// One product of the site: the candidates whose window holds it.
template <typename V>
inline void offerProduct(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep, Value<V> product, int order,
                         Position position) {
    if (order > sweep.windows.highestOrder) return;
    const auto o = static_cast<std::size_t>(order);
    const V p = product.decided;
    if (!withinWindow(p, sweep.windows.span[o])) return;
    const Window<V>* const windows = sweep.windows.byOrder[o].data();
    const V* const c = sweep.candidates.data();
    const std::size_t count = sweep.candidates.size();
    const V halfWidth = sweep.windows.halfWidth[o];
    // The run of candidates whose window holds p, from a guess moved to the
    // exact edges: the first whose upper edge reaches p, the first after it
    // whose lower edge passes it.
    std::size_t first = guessIndex(sweep, p - halfWidth);
    while (first > 0 && windows[first - 1].upper >= p) --first;
    while (first < count && windows[first].upper < p) ++first;
    std::size_t last = std::max(first, guessIndex(sweep, p + halfWidth));
    while (last > first && windows[last - 1].lower > p) --last;
    while (last < count && windows[last].lower <= p) ++last;
    if (first == last) return;
    OrderTally<V>& t = tally.orders[o];
    t.starts[first] += 1;
    t.starts[last] -= 1;
    const Nearest<V> offered{p, product.shown, position};
    std::size_t up = first;  // the first candidate not below p
    while (up < last && c[up] < p) ++up;
    if (up < last) keepNearest(t.below[up], offered, nearerBelow<V>);
    std::size_t down = up;  // the first candidate above p
    while (down < last && c[down] <= p) ++down;
    if (down > first) keepNearest(t.above[down - 1], offered, nearerAbove<V>);
}

// The loops' units, made from their index: unit a - 1 the first-nest pairs
// of a (i = 1 to a) with all their third signals, a = 1 to n - 2, and a
// last unit for the last nest and the harmonics. Products through each
// unit, for the progress: one entry per transmitter.
std::size_t receiverUnitCount(int n) { return static_cast<std::size_t>(std::max(n - 2, 0)) + 1; }

std::vector<double> productsThrough(int n, int h) {
    std::vector<double> through;
    double done = 0;
    for (int a = 1; a <= n - 2; ++a) {
        done += static_cast<double>(a) * h * h * (2.0 + 4.0 * h * (n - a - 1));
        through.push_back(done);
    }
    through.push_back(done + 2.0 * h * h * std::max(n - 1, 0) + static_cast<double>(h) * std::max(n, 0));
    return through;
}

// The product of a pair value and a third signal, added or subtracted as
// fixed when compiled, with its position: the pair's `fields` and the third's.
template <int Sign, typename V>
void offerWithThird(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep, Value<V> pair, Value<V> third, int order,
                    Position fields, int k, int mk) {
    offerProduct(tally, sweep, withThirdValueOf(Sign, pair, third), order,
                 fields | packPosition({0, 0, 0, 0, 0, 0, k, mk, 0}));
}

// The three-signal products of a pair value of `family` with the third
// signals of the transmitters from `fromK` on, in the report's turn.
template <typename V>
void offerThirdsInTurn(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep, Value<V> pair, const Family& family,
                       const Carriers& carriers, int fromK) {
    constexpr int plus = thirdSigns[0], minus = thirdSigns[1];
    const int pairOrder = orderOf(carriers);
    const int lastMk = std::min(sweep.settings.harmonic, sweep.windows.highestOrder - pairOrder);
    const Position plusFields = positionOf(withThird(family, plus), carriers);
    const Position minusFields = positionOf(withThird(family, minus), carriers);
    for (int k = fromK; k <= sweep.n; ++k)
        for (int mk = 1; mk <= lastMk; ++mk) {
            const Value<V> third = signalOf<V>(sweep.table, mk, k);
            offerWithThird<plus>(tally, sweep, pair, third, pairOrder + mk, plusFields, k, mk);
            offerWithThird<minus>(tally, sweep, pair, third, pairOrder + mk, minusFields, k, mk);
        }
}

// The same products, but only those within reach of a window: third + pair
// rises with the third signal, |pair - third| falls up to the pair and
// rises after it, so that bisections on the thirds in ascending order find
// exactly the stretches whose products reach the windows at all.
template <typename V>
void offerThirdsWithinReach(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep,
                            const std::vector<ThirdSignal<V>>& thirds, Value<V> pair, const Family& family,
                            const Carriers& carriers, int fromK) {
    constexpr int plus = thirdSigns[0], minus = thirdSigns[1];
    const int pairOrder = orderOf(carriers);
    const Window<V>& reach = sweep.windows.reach;
    auto offer = [&]<int Sign>(std::size_t begin, std::size_t end) {
        const Position fields = positionOf(withThird(family, Sign), carriers);
        for (std::size_t t = begin; t < end; ++t) {
            const ThirdSignal<V>& third = thirds[t];
            if (third.k < fromK) continue;
            offerWithThird<Sign>(tally, sweep, pair, third.value, pairOrder + third.m, fields, third.k, third.m);
        }
    };
    auto first = [&](std::size_t from, std::size_t to, auto&& before) {
        return firstIndex(from, to, [&](std::size_t t) { return before(thirds[t].value.decided); });
    };
    const V base = pair.decided;
    auto product = [base](int sign, V t) { return withThirdValue(sign, base, t); };
    const std::size_t count = thirds.size();
    std::size_t begin = first(0, count, [&](V t) { return product(plus, t) < reach.lower; });
    offer.template operator()<plus>(begin, first(begin, count, [&](V t) { return product(plus, t) <= reach.upper; }));
    const std::size_t split = first(0, count, [&](V t) { return t < base; });
    begin = first(0, split, [&](V t) { return product(minus, t) > reach.upper; });
    offer.template operator()<minus>(begin, first(begin, split, [&](V t) { return product(minus, t) >= reach.lower; }));
    begin = first(split, count, [&](V t) { return product(minus, t) < reach.lower; });
    offer.template operator()<minus>(begin, first(begin, count, [&](V t) { return product(minus, t) <= reach.upper; }));
}

template <typename V>
std::vector<ThirdSignal<V>> sortedThirds(const HarmonicTable& table, int n, int h) {
    std::vector<ThirdSignal<V>> thirds;
    for (int k = 1; k <= n; ++k)
        for (int m = 1; m <= h; ++m) {
            const Value<V> value = signalOf<V>(table, m, k);
            if (!finiteValue(value.decided)) return {};
            thirds.push_back({value, k, m});
        }
    std::sort(thirds.begin(), thirds.end(),
              [](const ThirdSignal<V>& a, const ThirdSignal<V>& b) { return a.value.decided < b.value.decided; });
    return thirds;
}

// The last nest's products and the harmonics, with the very operations of
// the run.
template <typename V>
void offerLastNests(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep) {
    const HarmonicTable& H = sweep.table;
    forEachLastNestProduct(sweep.n, sweep.settings.harmonic, [&](const Family& family, const Carriers& carriers) {
        const Value<V> value{
            productValue<V>(family, carriers, [&](int m, int x) { return signalOf<V>(H, m, x).decided; }),
            productValue<double>(family, carriers, [&](int m, int x) { return signalOf<V>(H, m, x).shown; })};
        offerProduct(tally, sweep, value, orderOf(carriers), positionOf(family, carriers));
    });
}

// The first nest's products of the pair (a, i) with all its third signals,
// of the orders kept.
template <typename V>
void offerPair(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep, int a, int i) {
    const HarmonicTable& H = sweep.table;
    const int h = sweep.settings.harmonic;
    const int j = a + 1;
    for (int mi = 1; mi <= h; ++mi)
        for (int mj = 1; mj <= h; ++mj) {
            const int pairOrder = mi + mj;
            if (pairOrder > sweep.windows.highestOrder) continue;
            const int lastMk = std::min(h, sweep.windows.highestOrder - pairOrder);
            const std::vector<ThirdSignal<V>>* const thirds =
                lastMk >= 1 ? &sweep.thirdsUpTo[static_cast<std::size_t>(lastMk)] : nullptr;
            const Value<V> first = signalOf<V>(H, mi, i);
            const Value<V> second = signalOf<V>(H, mj, j);
            const Carriers carriers{i, mi, j, mj, 0, 0};
            for (const Family& family : pairFamilies) {
                const Value<V> pair = pairValueOf(family, first, second);
                offerProduct(tally, sweep, pair, pairOrder, positionOf(family, carriers));
                if (!thirds) continue;
                if (thirds->empty() || !finiteValue(pair.decided))
                    offerThirdsInTurn(tally, sweep, pair, family, carriers, a + 2);
                else offerThirdsWithinReach(tally, sweep, *thirds, pair, family, carriers, a + 2);
            }
        }
}

template <typename V>
void offerUnit(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep, std::size_t unit, const UnitOutput& out) {
    const int a = static_cast<int>(unit) + 1;
    if (a > sweep.n - 2) {
        offerLastNests(tally, sweep);
        return;
    }
    for (int i = 1; i <= a; ++i) {
        leaveIfStopped(out);
        offerPair(tally, sweep, a, i);
    }
}

template <typename V>
void mergeTally(ReceiverTally<V>& into, const ReceiverTally<V>& from) {
    for (std::size_t o = 1; o < into.orders.size(); ++o) {
        OrderTally<V>& a = into.orders[o];
        const OrderTally<V>& b = from.orders[o];
        for (std::size_t c = 0; c < a.starts.size(); ++c) a.starts[c] += b.starts[c];
        for (std::size_t c = 0; c < a.below.size(); ++c) {
            keepNearest(a.below[c], b.below[c], nearerBelow<V>);
            keepNearest(a.above[c], b.above[c], nearerAbove<V>);
        }
    }
}

// The running sums and bests: each candidate's own counts and nearest products.
template <typename V>
void settleTally(ReceiverTally<V>& tally) {
    for (std::size_t o = 1; o < tally.orders.size(); ++o) {
        OrderTally<V>& t = tally.orders[o];
        const std::size_t count = t.below.size();
        for (std::size_t c = 1; c < count; ++c) {
            t.starts[c] += t.starts[c - 1];
            keepNearest(t.below[c], t.below[c - 1], nearerBelow<V>);
        }
        for (std::size_t c = count; c-- > 1;) keepNearest(t.above[c - 1], t.above[c], nearerAbove<V>);
    }
}

template <typename V>
CandidateFigures receiverFigures(const ReceiverSweep<V>& sweep, const ReceiverTally<V>& tally, std::size_t c) {
    const Value<V> candidate{sweep.candidates[c], sweep.frequencies[c]};
    Tally<V> result;
    for (std::size_t o = 1; o < tally.orders.size(); ++o) {
        const OrderTally<V>& t = tally.orders[o];
        if (t.starts.empty() || t.starts[c] == 0) continue;
        const Window<V>& window = sweep.windows.byOrder[o][c];
        Line<V> nearest;
        auto consider = [&](const Nearest<V>& product) {
            if (!withinWindow(product.value, window)) return;
            const Line<V> line{static_cast<int>(o), magnitudeOf(product.value - candidate.decided),
                               product.position,    0,
                               product.shown,       candidate.shown};
            if (worseThan(line, nearest)) nearest = line;
        };
        if (found(t.below[c])) consider(t.below[c]);
        if (found(t.above[c])) consider(t.above[c]);
        countLines(result, t.starts[c], nearest);
    }
    return figuresOf(candidate, result);
}

// Each thread keeps a tally of its own: as many threads as keep them all
// within this many bytes, one at least.
constexpr std::size_t tallyBudget = std::size_t{256} << 20;

template <typename V>
int receiverThreads(const ReceiverSweep<V>& sweep, int threads) {
    constexpr std::size_t perCandidate = sizeof(std::int64_t) + 2 * sizeof(Nearest<V>);
    const std::size_t perTally = sweep.candidates.size() * sweep.windows.byOrder.size() * perCandidate + 1;
    return static_cast<int>(std::clamp<std::size_t>(tallyBudget / perTally, 1, static_cast<std::size_t>(threads)));
}

template <typename V>
std::vector<CandidateFigures> receiverFigures(const State& site, const SweepSettings& settings,
                                              const std::vector<V>& candidates, const std::vector<double>& frequencies) {
    ReceiverSweep<V> sweep{settings,
                           candidates,
                           frequencies,
                           orderWindows(candidates, settings),
                           siteHarmonics(site, settings.harmonic),
                           std::max<int>(0, site.transmitCount),
                           0,
                           {}};
    if (candidates.size() > 1 && candidates.back() > candidates.front())
        sweep.scale =
            static_cast<double>(candidates.size() - 1) / static_cast<double>(candidates.back() - candidates.front());
    const int highestThird = std::min(settings.harmonic, sweep.windows.highestOrder - 2);
    sweep.thirdsUpTo.resize(static_cast<std::size_t>(std::max(highestThird, 0)) + 1);
    for (int m = 1; m <= highestThird; ++m)
        sweep.thirdsUpTo[static_cast<std::size_t>(m)] = sortedThirds<V>(sweep.table, sweep.n, m);
    const int threads = receiverThreads(sweep, settings.threads);
    std::vector<ReceiverTally<V>> tallies;
    for (int t = 0; t < threads; ++t) tallies.push_back(emptyTally(sweep));
    const std::vector<double> through = productsThrough(sweep.n, settings.harmonic);
    runSweepUnits(
        settings, threads, receiverUnitCount(sweep.n),
        [&](std::size_t unit, UnitOutput& out) {
            offerUnit(tallies[static_cast<std::size_t>(out.worker)], sweep, unit, out);
        },
        [&](std::size_t taken) { return through.back() > 0 ? through[taken - 1] / through.back() : 1.0; });
    for (std::size_t t = 1; t < tallies.size(); ++t) mergeTally(tallies.front(), tallies[t]);
    std::vector<CandidateFigures> figures(candidates.size());
    if (tallies.empty()) return figures;
    settleTally(tallies.front());
    for (std::size_t c = 0; c < candidates.size(); ++c) figures[c] = receiverFigures(sweep, tallies.front(), c);
    return figures;
}

}  // namespace

double widenedPassband(double passband, int order, double deviation) { return passband + order * deviation; }

bool withinPassband(double product, double receiver, double halfWidth) {
    const long double p = product;
    const long double r = receiver;
    const long double w = halfWidth;
    return p >= r - w && p <= r + w;
}

bool exactSweep(const State& site, const SweepSettings& settings, const Candidates& candidates) {
    return settings.passbandUnits && settings.deviationUnits &&
           candidates.units.size() == candidates.frequencies.size() &&
           exactEntries(site.transmitTable, site.transmitCount) && exactEntries(site.receiveTable, site.receiveCount);
}

std::vector<CandidateFigures> sweepTransmitters(const State& site, const SweepSettings& settings,
                                                const Candidates& candidates, SweepFootprint* footprint) {
    if (exactSweep(site, settings, candidates))
        return transmitterFigures<Units>(site, settings, candidates.units, candidates.frequencies, footprint);
    return transmitterFigures<double>(site, settings, candidates.frequencies, candidates.frequencies, footprint);
}

std::vector<CandidateFigures> sweepReceivers(const State& site, const SweepSettings& settings,
                                             const Candidates& candidates) {
    if (exactSweep(site, settings, candidates))
        return receiverFigures<Units>(site, settings, candidates.units, candidates.frequencies);
    return receiverFigures<double>(site, settings, candidates.frequencies, candidates.frequencies);
}

}  // namespace zv
