// The sweep for a new transmitter: each candidate's products with the
// site's pair values and signals, held a slice at a time.
#include "engine/candidates.h"

#include "engine/sweep.h"

namespace zv {
namespace sweeps {
namespace {

// Values that a new transmitter's signal joins to make products: the pair
// sums or differences of two transmitters of the site, or one signal of the
// site. Ascending, equal values in report order.
enum ClassKind { PairSums, PairDifferences, Signals };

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
    int receiveCount = 0;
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
ValueClass<V> buildSlice(const PairValues<V>& pairs, const SliceBounds& bounds, std::int64_t most, bool judged) {
    ValueClass<V> slice{bounds.c.kind, bounds.c.order, {}, {}, {}, 1};
    auto noRow = [] {};
    if (bounds.values > most && !judged) {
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
                                                             std::int64_t sliceMost, bool judged) {
    std::vector<std::pair<std::size_t, std::size_t>> groups{{0, 0}};
    std::size_t held = 0;
    for (std::size_t s = 0; s < slices.size(); ++s) {
        const auto values = static_cast<std::size_t>(slices[s].values > sliceMost && !judged ? 1 : slices[s].values);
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
// (ascending when `rising`), against every receiver window they can reach,
// a pair's own among them. `product` forms them from a value and the new
// signal, in the kind decided on and in doubles alike.
template <bool rising, typename V, typename Product>
void countSegment(Tally<V>& tally, const TransmitterSweep<V>& sweep, const ValueClass<V>& c, std::size_t begin,
                  std::size_t end, int order, Position added, Value<V> signal, const OwnReceiver<V>* own,
                  Product&& product) {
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
    auto countWindow = [&](const Window<V>& window, Value<V> receiverValue, int rank, int receiverIndex) {
        const V receiver = receiverValue.decided;
        std::size_t low, high, split;
        if constexpr (rising) {
            low = firstWhere(begin, end, [&](V p) { return p < window.lower; });
            high = firstWhere(low, end, [&](V p) { return p <= window.upper; });
            split = firstWhere(low, high, [&](V p) { return p < receiver; });
        } else {
            low = firstWhere(begin, end, [&](V p) { return p > window.upper; });
            high = firstWhere(low, end, [&](V p) { return p >= window.lower; });
            split = firstWhere(low, high, [&](V p) { return p > receiver; });
        }
        if (low == high) return;
        auto lineAt = [&](std::size_t e) {
            return Line<V>{order, magnitudeOf(at(e) - receiver),     c.positions[e] | added,
                           rank,  product(c.shown[e], signal.shown), receiverValue.shown};
        };
        if (sweep.settings.judge) {
            for (std::size_t e = low; e < high; ++e)
                judgeLine(tally, sweep.settings, lineAt(e), at(e), receiverIndex, receiver);
            return;
        }
        // The nearest products lie either side of the split; of equal
        // products the first in the report counts, and its line shows it.
        Line<V> nearest;
        auto consider = [&](std::size_t from, int step) {
            const V p = at(from);
            std::size_t first = from;
            for (std::size_t e = from; e >= low && e < high && at(e) == p; e += static_cast<std::size_t>(step))
                if ((c.positions[e] | added) < (c.positions[first] | added)) first = e;
            const Line<V> line = lineAt(first);
            if (worseThan(line, nearest)) nearest = line;
        };
        if (split < high) consider(split, 1);
        if (split > low) consider(split - 1, -1);
        countLines(tally, static_cast<std::int64_t>(high - low) * c.weight, nearest);
    };
    auto firstReceiver =
        std::partition_point(windows.begin(), windows.end(), [&](const Window<V>& w) { return w.upper < lowest; });
    for (auto window = firstReceiver; window != windows.end() && window->lower <= highest; ++window) {
        const std::size_t r = static_cast<std::size_t>(window - windows.begin());
        countWindow(*window, {sweep.receivers[r], sweep.receiverFrequencies[r]}, siteReceiverRank(r),
                    static_cast<int>(r) + 1);
    }
    if (!own) return;
    const Window<V> window = windowAround(own->value.decided, sweep.windows.halfWidth[static_cast<std::size_t>(order)]);
    if (window.upper >= lowest && window.lower <= highest)
        countWindow(window, own->value, own->rank, sweep.receiveCount + 1);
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

// Whether an order has windows to reach: the site's receivers' or a pair's
// own, of a passband not negative.
template <typename V>
bool orderReached(const TransmitterSweep<V>& sweep, int order, const OwnReceiver<V>* own) {
    if (order > sweep.windows.highestOrder) return false;
    const auto o = static_cast<std::size_t>(order);
    return !sweep.windows.byOrder[o].empty() || (own && sweep.windows.halfWidth[o] >= 0);
}

template <typename V>
void countClass(Tally<V>& tally, const TransmitterSweep<V>& sweep, const ValueClass<V>& c, Value<V> candidate,
                const OwnReceiver<V>* own) {
    const int h = sweep.settings.harmonic;
    for (int m = 1; m <= h; ++m) {
        const int order = c.order + m;
        if (!orderReached(sweep, order, own)) continue;
        const Value<V> t = harmonicValue(m, candidate);
        // Sums: the run's third + pairSum, or first + last.
        countSegment<true>(tally, sweep, c, 0, c.values.size(), order, newSignalFields(c.kind, sweep.newIndex, m, false),
                           t, own, WithNewSignal<+1>{});
        // Differences: |pairSum - third|, or |last - first|, which falls as
        // the value rises to t and rises after it.
        const Position subtracted = newSignalFields(c.kind, sweep.newIndex, m, true);
        const auto difference = WithNewSignal<-1>{};
        const auto split = static_cast<std::size_t>(std::partition_point(c.values.begin(), c.values.end(),
                                                                         [&t](V value) { return value < t.decided; }) -
                                                    c.values.begin());
        countSegment<false>(tally, sweep, c, 0, split, order, subtracted, t, own, difference);
        countSegment<true>(tally, sweep, c, split, c.values.size(), order, subtracted, t, own, difference);
    }
}

// The new transmitter's own harmonics, the last nest's products.
template <typename V>
unsigned countOwnHarmonics(Tally<V>& tally, const TransmitterSweep<V>& sweep, Value<V> candidate,
                           const OwnReceiver<V>* own) {
    unsigned harmonics = 0;
    for (int m = 1; m <= sweep.settings.harmonic && m <= sweep.windows.highestOrder; ++m) {
        const Value<V> p = harmonicValue(m, candidate);
        const Position position = packPosition({harmonicNest, 0, sweep.newIndex, m, 0, 0, 0, 0, 0});
        auto count = [&](Value<V> receiver, int rank, int receiverIndex) {
            const Line<V> line{m, magnitudeOf(p.decided - receiver.decided), position, rank, p.shown, receiver.shown};
            if (sweep.settings.judge) judgeLine(tally, sweep.settings, line, p.decided, receiverIndex, receiver.decided);
            else countLines(tally, 1, line);
        };
        const std::vector<Window<V>>& windows = sweep.windows.byOrder[static_cast<std::size_t>(m)];
        auto window = std::partition_point(windows.begin(), windows.end(), [&p](const Window<V>& w) {
            return w.upper < p.decided;
        });
        for (; window != windows.end() && window->lower <= p.decided; ++window) {
            const auto r = static_cast<std::size_t>(window - windows.begin());
            count({sweep.receivers[r], sweep.receiverFrequencies[r]}, siteReceiverRank(r), static_cast<int>(r) + 1);
            harmonics |= 1u << m;
        }
        const V halfWidth = sweep.windows.halfWidth[static_cast<std::size_t>(m)];
        if (own && halfWidth >= 0 && withinWindow(p.decided, windowAround(own->value.decided, halfWidth)))
            count(own->value, own->rank, sweep.receiveCount + 1);
    }
    return harmonics;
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
CandidateFigures transmitterFigures(const TransmitterSweep<V>& sweep, Value<V> candidate, Tally<V>& tally,
                                    const OwnReceiver<V>* receiver) {
    const unsigned own = countOwnHarmonics(tally, sweep, candidate, receiver);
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

}  // namespace

// The site's pair values are cut into slices and the slices into groups;
// group by group, the threads build its slices and then take the
// candidates, each adding what the group gives it to its tally.
template <typename V>
TransmitterTallies<V> transmitterTallies(const SweepSite& site, const SweepSettings& settings,
                                         const std::vector<V>& candidates, const std::vector<double>& frequencies,
                                         const OwnReceivers<V>* own, SweepFootprint* footprint) {
    const int n = std::max<int>(0, site.transmitCount);
    const int h = settings.harmonic;
    const bool judged = static_cast<bool>(settings.judge);
    TransmitterSweep<V> sweep{settings,
                              n + 1,
                              std::max<int>(0, site.receiveCount),
                              tableValues<V>(site.receivers, site.receiveCount),
                              tableValues<double>(site.receivers, site.receiveCount),
                              {},
                              tableValues<V>(site.transmitters, n)};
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
    const auto groups = groupSlices(slices, settings.mostValues, sliceMost, judged);
    if (footprint) *footprint = {0, slices.size(), groups.size()};
    const std::size_t count = candidates.size();
    TransmitterTallies<V> result{std::vector<Tally<V>>(count), std::vector<CandidateFigures>(count)};
    std::vector<Tally<V>>& tallies = result.tallies;
    auto ownAt = [&](std::size_t c) { return own ? std::optional<OwnReceiver<V>>(own->at(c)) : std::nullopt; };
    const double total = static_cast<double>(groups.size() * count);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto [first, last] = groups[g];
        std::vector<ValueClass<V>> held(last - first);
        runSweepUnits(
            settings, settings.threads, held.size(),
            [&, first = first](std::size_t s, UnitOutput&) {
                held[s] = buildSlice(pairs, slices[first + s], sliceMost, judged);
            },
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
                const std::optional<OwnReceiver<V>> receiver = ownAt(c);
                for (const ValueClass<V>& slice : held)
                    countClass(tallies[c], sweep, slice, Value<V>{candidates[c], frequencies[c]},
                               receiver ? &*receiver : nullptr);
            },
            [&](std::size_t taken) { return static_cast<double>(g * count + taken) / total; });
    }
    for (std::size_t c = 0; c < count; ++c) {
        const std::optional<OwnReceiver<V>> receiver = ownAt(c);
        result.figures[c] = transmitterFigures(sweep, Value<V>{candidates[c], frequencies[c]}, tallies[c],
                                               receiver ? &*receiver : nullptr);
    }
    return result;
}

template TransmitterTallies<double> transmitterTallies(const SweepSite&, const SweepSettings&, const std::vector<double>&,
                                                       const std::vector<double>&, const OwnReceivers<double>*,
                                                       SweepFootprint*);
template TransmitterTallies<Units> transmitterTallies(const SweepSite&, const SweepSettings&, const std::vector<Units>&,
                                                      const std::vector<double>&, const OwnReceivers<Units>*,
                                                      SweepFootprint*);

}  // namespace sweeps

std::vector<CandidateFigures> sweepTransmitters(const SweepSite& site, const SweepSettings& settings,
                                                const Candidates& candidates, SweepFootprint* footprint) {
    if (exactSweep(site, settings, candidates))
        return sweeps::transmitterTallies<Units>(site, settings, candidates.units, candidates.frequencies, nullptr,
                                                 footprint)
            .figures;
    return sweeps::transmitterTallies<double>(site, settings, candidates.frequencies, candidates.frequencies, nullptr,
                                              footprint)
        .figures;
}

}  // namespace zv
