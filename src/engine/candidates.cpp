#include "engine/candidates.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <type_traits>

#include "engine/windows.h"
#include "engine/products.h"
#include "engine/harmonics.h"

namespace zv {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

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

Position packPosition(const PositionFields& f) {
    auto field = [](int value, int shift) { return static_cast<Position>(value) << shift; };
    return field(f.nest, 62) | field(f.j, 46) | field(f.i, 30) | field(f.mi, 28) | field(f.mj, 26) |
           field(f.difference, 25) | field(f.k, 9) | field(f.mk, 7) | field(f.minus, 6);
}

PositionFields unpackPosition(Position p) {
    auto field = [p](int shift, int bits) { return static_cast<int>((p >> shift) & ((Position{1} << bits) - 1)); };
    return {field(62, 2), field(46, 16), field(30, 16), field(28, 2), field(26, 2),
            field(25, 1), field(9, 16),  field(7, 2),   field(6, 1)};
}

constexpr int pairNest = 1, lastPairNest = 2, harmonicNest = 3;

// The record the loops store for the product at a position.
ProductRecord recordAt(Position position, double frequency) {
    const PositionFields f = unpackPosition(position);
    if (f.nest == harmonicNest) return {frequency, 0, 0, 0, 0, 0, 0, 0, 0};
    const double secondSign = f.difference ? 0 : 1;
    if (f.k == 0) return {frequency, double(f.i), double(f.mi), secondSign, double(f.j), double(f.mj), 0, 0, 0};
    return {frequency,    double(f.i),         double(f.mi), secondSign,  double(f.j),
            double(f.mj), f.minus ? 0.0 : 1.0, double(f.k),  double(f.mk)};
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

// Runs work(unit, worker) for every unit on `threads` threads, the calling
// one among them, each unit once; the calling thread tells `progress` the
// share done by the units' weights.
template <typename Work, typename Weight>
void inParallel(int threads, std::size_t units, Work&& work, const std::function<void(double)>& progress,
                Weight&& weight) {
    double total = 0;
    for (std::size_t unit = 0; unit < units; ++unit) total += weight(unit);
    std::atomic<std::size_t> next{0};
    std::atomic<double> done{0};
    auto loop = [&](int worker) {
        for (std::size_t unit; (unit = next.fetch_add(1, std::memory_order_relaxed)) < units;) {
            work(unit, worker);
            const double sum = done.fetch_add(weight(unit), std::memory_order_relaxed) + weight(unit);
            if (worker == 0 && progress) progress(sum / total);
        }
    };
    const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), units));
    std::vector<std::jthread> pool;
    for (int worker = 1; worker < workers; ++worker) pool.emplace_back(loop, worker);
    loop(0);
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

template <typename V>
struct ValueClass {
    ClassKind kind = PairSums;
    int order = 0;
    std::vector<V> values;
    std::vector<double> shown;        // each value's double, as the loops form it
    std::vector<Position> positions;  // without the new signal's fields
};

template <typename V>
struct TransmitterSweep {
    const SweepSettings& settings;
    int newIndex = 0;  // the new transmitter's place in the table
    std::vector<ValueClass<V>> classes;
    std::vector<V> receivers;
    std::vector<double> receiverFrequencies;  // the same as doubles, for the lines
    OrderWindows<V> windows;
    std::vector<V> transmitters;  // ascending, for the spacing
};

template <typename V>
void sortClass(ValueClass<V>& c) {
    std::vector<std::size_t> order(c.values.size());
    for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return c.values[a] != c.values[b] ? c.values[a] < c.values[b] : c.positions[a] < c.positions[b];
    });
    ValueClass<V> sorted{c.kind, c.order, {}, {}, {}};
    for (std::size_t e : order) {
        sorted.values.push_back(c.values[e]);
        sorted.shown.push_back(c.shown[e]);
        sorted.positions.push_back(c.positions[e]);
    }
    c = std::move(sorted);
}

// A NaN product lies within no window: its values are left out.
template <typename V>
void addValue(ValueClass<V>& c, Value<V> value, const PositionFields& fields) {
    if constexpr (std::is_floating_point_v<V>)
        if (std::isnan(value.decided)) return;
    c.values.push_back(value.decided);
    c.shown.push_back(value.shown);
    c.positions.push_back(packPosition(fields));
}

template <typename V>
std::vector<ValueClass<V>> transmitterClasses(const HarmonicTable& table, int n, int h, int newIndex) {
    // Sums and differences by the order of the pair, 2 to 2h; signals by multiplier.
    std::vector<ValueClass<V>> classes;
    for (int order = 2; order <= 2 * h; ++order) {
        classes.push_back({PairSums, order, {}, {}, {}});
        classes.push_back({PairDifferences, order, {}, {}, {}});
    }
    for (int m = 1; m <= h; ++m) classes.push_back({Signals, m, {}, {}, {}});
    auto pairClass = [&](int order, bool difference) -> ValueClass<V>& {
        return classes[static_cast<std::size_t>(2 * (order - 2) + (difference ? 1 : 0))];
    };
    for (int j = 2; j <= n; ++j)
        for (int i = 1; i < j; ++i)
            for (int mi = 1; mi <= h; ++mi)
                for (int mj = 1; mj <= h; ++mj) {
                    // As the first loop nest computes them.
                    const Value<V> first = signalOf<V>(table, mi, i);
                    const Value<V> second = signalOf<V>(table, mj, j);
                    addValue(pairClass(mi + mj, false), sumValue(second, first), {pairNest, j, i, mi, mj, 0, 0, 0, 0});
                    addValue(pairClass(mi + mj, true), differenceValue(first, second),
                             {pairNest, j, i, mi, mj, 1, 0, 0, 0});
                }
    for (int m = 1; m <= h; ++m)
        for (int i = 1; i <= n; ++i)
            addValue(classes[static_cast<std::size_t>(2 * (2 * h - 1) + m - 1)], signalOf<V>(table, m, i),
                     {lastPairNest, newIndex, i, m, 0, 0, 0, 0, 0});
    for (ValueClass<V>& c : classes) sortClass(c);
    return classes;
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
        countLines(tally, static_cast<std::int64_t>(high - low), nearest);
    }
}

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
                           t, [](auto value, auto signal) { return sumOf(signal, value); });
        // Differences: |pairSum - third|, or |last - first|, which falls as
        // the value rises to t and rises after it.
        const Position subtracted = newSignalFields(c.kind, sweep.newIndex, m, true);
        const auto difference = [](auto value, auto signal) { return differenceOf(value, signal); };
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
CandidateFigures evaluateTransmitter(const TransmitterSweep<V>& sweep, Value<V> candidate) {
    Tally<V> tally;
    for (const ValueClass<V>& c : sweep.classes) countClass(tally, sweep, c, candidate);
    const unsigned own = countOwnHarmonics(tally, sweep, candidate);
    CandidateFigures figures = figuresOf(candidate, tally);
    figures.ownHarmonics = own;
    const V spacing = spacingOf(sweep.transmitters, candidate.decided);
    if (spacing != beyondAll<V>()) setDistance(figures.spacing, figures.spacingUnits, spacing);
    return figures;
}

template <typename V>
std::vector<CandidateFigures> transmitterFigures(const State& site, const SweepSettings& settings,
                                                 const std::vector<V>& candidates,
                                                 const std::vector<double>& frequencies) {
    const int n = std::max<int>(0, site.transmitCount);
    TransmitterSweep<V> sweep{settings,
                              n + 1,
                              {},
                              tableValues<V>(site.receiveTable, site.receiveCount),
                              tableValues<double>(site.receiveTable, site.receiveCount),
                              {},
                              tableValues<V>(site.transmitTable, n)};
    sweep.windows = orderWindows(sweep.receivers, settings);
    sweep.classes = transmitterClasses<V>(siteHarmonics(site, settings.harmonic), n, settings.harmonic, sweep.newIndex);
    std::sort(sweep.transmitters.begin(), sweep.transmitters.end());
    std::vector<CandidateFigures> figures(candidates.size());
    inParallel(
        settings.threads, candidates.size(),
        [&](std::size_t c, int) {
            figures[c] = evaluateTransmitter(sweep, Value<V>{candidates[c], frequencies[c]});
        },
        settings.progress, [](std::size_t) { return 1.0; });
    return figures;
}

// ---- A new receiver ------------------------------------------------------

// Of the products within a candidate's window, the nearest below and above
// it, the first in the report among equals.
constexpr Position noPosition = ~Position{0};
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
    // Every signal H(m, k) of the site ascending, for the third signals of the
    // first nest; empty where one is infinite, which the loops then take in turn.
    std::vector<ThirdSignal<V>> thirds;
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

// The loops' units: a first-nest pair (a, i) with all its third signals, a
// last-nest transmitter i, a transmitter's harmonics.
struct Unit {
    int nest = 0, a = 0, i = 0;
};

std::vector<Unit> receiverUnits(int n) {
    std::vector<Unit> units;
    for (int a = 1; a <= n - 2; ++a)
        for (int i = 1; i <= a; ++i) units.push_back({pairNest, a, i});
    for (int i = 1; i <= n - 1; ++i) units.push_back({lastPairNest, 0, i});
    for (int i = 1; i <= n; ++i) units.push_back({harmonicNest, 0, i});
    return units;
}

double unitProducts(const Unit& unit, int n, int h) {
    if (unit.nest == harmonicNest) return h;
    if (unit.nest == lastPairNest) return 2.0 * h * h;
    return h * h * (2.0 + 4.0 * h * (n - unit.a - 1));
}

// The three-signal products of a pair with the third signals of the
// transmitters from `fromK` on, in the loops' turn.
template <typename V>
void offerThirdsInTurn(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep, Value<V> pair, int pairOrder,
                       PositionFields fields, int fromK) {
    for (int k = fromK; k <= sweep.n; ++k)
        for (int mk = 1; mk <= sweep.settings.harmonic; ++mk) {
            const Value<V> third = signalOf<V>(sweep.table, mk, k);
            fields.k = k;
            fields.mk = mk;
            fields.minus = 0;
            offerProduct(tally, sweep, sumValue(third, pair), pairOrder + mk, packPosition(fields));
            fields.minus = 1;
            offerProduct(tally, sweep, differenceValue(pair, third), pairOrder + mk, packPosition(fields));
        }
}

// The same products, but only those within reach of a window: third + pair
// rises with the third signal, |pair - third| falls up to the pair and
// rises after it, so that bisections on the thirds in ascending order find
// exactly the stretches whose products reach the windows at all.
template <typename V>
void offerThirdsWithinReach(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep, Value<V> pair, int pairOrder,
                            PositionFields fields, int fromK) {
    const std::vector<ThirdSignal<V>>& thirds = sweep.thirds;
    const Window<V>& reach = sweep.windows.reach;
    auto offer = [&](std::size_t begin, std::size_t end, bool minus) {
        fields.minus = minus ? 1 : 0;
        for (std::size_t t = begin; t < end; ++t) {
            const ThirdSignal<V>& third = thirds[t];
            if (third.k < fromK) continue;
            fields.k = third.k;
            fields.mk = third.m;
            const Value<V> p = minus ? differenceValue(pair, third.value) : sumValue(third.value, pair);
            offerProduct(tally, sweep, p, pairOrder + third.m, packPosition(fields));
        }
    };
    auto first = [&](std::size_t from, std::size_t to, auto&& before) {
        return firstIndex(from, to, [&](std::size_t t) { return before(thirds[t].value.decided); });
    };
    const V base = pair.decided;
    const std::size_t count = thirds.size();
    std::size_t begin = first(0, count, [&](V t) { return sumOf(t, base) < reach.lower; });
    offer(begin, first(begin, count, [&](V t) { return sumOf(t, base) <= reach.upper; }), false);
    const std::size_t split = first(0, count, [&](V t) { return t < base; });
    begin = first(0, split, [&](V t) { return differenceOf(base, t) > reach.upper; });
    offer(begin, first(begin, split, [&](V t) { return differenceOf(base, t) >= reach.lower; }), true);
    begin = first(split, count, [&](V t) { return differenceOf(base, t) < reach.lower; });
    offer(begin, first(begin, count, [&](V t) { return differenceOf(base, t) <= reach.upper; }), true);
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

// Every product of the unit, with the very operations of the run's loops.
template <typename V>
void offerUnit(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep, const Unit& unit) {
    const HarmonicTable& H = sweep.table;
    const int h = sweep.settings.harmonic;
    const int n = sweep.n;
    const int i = unit.i;
    if (unit.nest == harmonicNest) {
        for (int mi = 1; mi <= h; ++mi)
            offerProduct(tally, sweep, signalOf<V>(H, mi, i), mi, packPosition({harmonicNest, 0, i, mi, 0, 0, 0, 0, 0}));
        return;
    }
    if (unit.nest == lastPairNest) {
        for (int mi = 1; mi <= h; ++mi)
            for (int mj = 1; mj <= h; ++mj) {
                const Value<V> first = signalOf<V>(H, mi, i);
                const Value<V> last = signalOf<V>(H, mj, n);
                offerProduct(tally, sweep, sumValue(first, last), mi + mj,
                             packPosition({lastPairNest, n, i, mi, mj, 0, 0, 0, 0}));
                offerProduct(tally, sweep, differenceValue(last, first), mi + mj,
                             packPosition({lastPairNest, n, i, mi, mj, 1, 0, 0, 0}));
            }
        return;
    }
    const int j = unit.a + 1;
    for (int mi = 1; mi <= h; ++mi)
        for (int mj = 1; mj <= h; ++mj) {
            const int pairOrder = mi + mj;
            const Value<V> first = signalOf<V>(H, mi, i);
            const Value<V> second = signalOf<V>(H, mj, j);
            const Value<V> pairs[2] = {sumValue(second, first), differenceValue(first, second)};
            for (int difference = 0; difference <= 1; ++difference) {
                const Value<V> pair = pairs[difference];
                offerProduct(tally, sweep, pair, pairOrder, packPosition({pairNest, j, i, mi, mj, difference, 0, 0, 0}));
                const PositionFields fields{pairNest, j, i, mi, mj, difference, 0, 0, 0};
                if (sweep.thirds.empty() || !finiteValue(pair.decided))
                    offerThirdsInTurn(tally, sweep, pair, pairOrder, fields, unit.a + 2);
                else offerThirdsWithinReach(tally, sweep, pair, pairOrder, fields, unit.a + 2);
            }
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
    sweep.thirds = sortedThirds<V>(sweep.table, sweep.n, settings.harmonic);
    const std::vector<Unit> units = receiverUnits(sweep.n);
    const int threads = receiverThreads(sweep, settings.threads);
    std::vector<ReceiverTally<V>> tallies;
    for (int t = 0; t < threads; ++t) tallies.push_back(emptyTally(sweep));
    inParallel(
        threads, units.size(),
        [&](std::size_t u, int worker) { offerUnit(tallies[static_cast<std::size_t>(worker)], sweep, units[u]); },
        settings.progress, [&](std::size_t u) { return unitProducts(units[u], sweep.n, settings.harmonic); });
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
                                                const Candidates& candidates) {
    if (exactSweep(site, settings, candidates))
        return transmitterFigures<Units>(site, settings, candidates.units, candidates.frequencies);
    return transmitterFigures<double>(site, settings, candidates.frequencies, candidates.frequencies);
}

std::vector<CandidateFigures> sweepReceivers(const State& site, const SweepSettings& settings,
                                             const Candidates& candidates) {
    if (exactSweep(site, settings, candidates))
        return receiverFigures<Units>(site, settings, candidates.units, candidates.frequencies);
    return receiverFigures<double>(site, settings, candidates.frequencies, candidates.frequencies);
}

}  // namespace zv
