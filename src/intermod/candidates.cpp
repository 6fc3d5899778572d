#include "intermod/candidates.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "intermod/batch.h"
#include "intermod/run.h"

namespace zv {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A product p lies within a window exactly when lower <= p <= upper. The
// edges are the doubles just inside the long double edges the run compares
// with, so that a sweep finds what a run finds to the last bit.
struct Window {
    double lower = infinity;
    double upper = -infinity;
};

Window windowOf(double centre, double halfWidth) {
    const long double c = centre;
    const long double w = halfWidth;
    return {doubleNotBelow(c - w), doubleNotAbove(c + w)};
}

// The windows of ascending centres for each order a product can have,
// 1 to 3 × the harmonic; none for an order beyond the highest kept or whose
// widened passband is negative. Each order's edges ascend with the centres.
struct OrderWindows {
    int highestOrder = 0;
    std::vector<std::vector<Window>> byOrder;  // [order][centre]
    std::vector<Window> span;                  // [order]: lowest lower edge to highest upper edge
    std::vector<double> halfWidth;             // [order]
    Window reach;                              // the spans of every order together
};

OrderWindows orderWindows(const std::vector<double>& centres, const SweepSettings& settings) {
    OrderWindows windows;
    windows.highestOrder = 3 * settings.harmonic;
    if (settings.maxOrder > 0) windows.highestOrder = std::min(windows.highestOrder, settings.maxOrder);
    windows.byOrder.resize(static_cast<std::size_t>(windows.highestOrder) + 1);
    windows.span.resize(windows.byOrder.size());
    windows.halfWidth.resize(windows.byOrder.size());
    for (int order = 1; order <= windows.highestOrder; ++order) {
        const double halfWidth = widenedPassband(settings.passband, order, settings.deviation);
        windows.halfWidth[static_cast<std::size_t>(order)] = halfWidth;
        if (!(halfWidth >= 0) || centres.empty()) continue;
        std::vector<Window>& list = windows.byOrder[static_cast<std::size_t>(order)];
        for (double centre : centres) list.push_back(windowOf(centre, halfWidth));
        const Window span{list.front().lower, list.back().upper};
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
struct Line {
    int order = std::numeric_limits<int>::max();
    double offset = infinity;
    Position position = 0;
    int receiver = 0;  // index among the receivers, for the order of a product's lines
    double product = 0;
    double receiverFrequency = 0;
};

bool worseThan(const Line& a, const Line& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.position != b.position) return a.position < b.position;
    return a.receiver < b.receiver;
}

struct Tally {
    std::int64_t conflicts = 0;
    double nearestOffset = infinity;
    bool any = false;
    Line worst;
};

void countLines(Tally& tally, std::int64_t lines, const Line& nearest) {
    tally.conflicts += lines;
    tally.nearestOffset = std::min(tally.nearestOffset, nearest.offset);
    if (!tally.any || worseThan(nearest, tally.worst)) tally.worst = nearest;
    tally.any = true;
}

CandidateFigures figuresOf(double frequency, const Tally& tally) {
    CandidateFigures figures;
    figures.frequency = frequency;
    if (!tally.any) return figures;
    figures.conflicts = tally.conflicts;
    figures.lowestOrder = tally.worst.order;
    figures.nearestOffset = tally.nearestOffset;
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

double harmonicOf(double frequency, int m) { return m * frequency; }

// ---- A new transmitter ---------------------------------------------------

// Values that a new transmitter's signal joins to make products: the pair
// sums or differences of two transmitters of the site, or one signal of the
// site. Ascending, equal values in report order.
struct ValueClass {
    enum Kind { PairSums, PairDifferences, Signals } kind = PairSums;
    int order = 0;
    std::vector<double> values;
    std::vector<Position> positions;  // without the new signal's fields
};

struct TransmitterSweep {
    const SweepSettings& settings;
    int newIndex = 0;  // the new transmitter's place in the table
    std::vector<ValueClass> classes;
    std::vector<double> receivers;
    OrderWindows windows;
    std::vector<double> transmitters;  // ascending, for the spacing
};

void sortClass(ValueClass& c) {
    std::vector<std::size_t> order(c.values.size());
    for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return c.values[a] != c.values[b] ? c.values[a] < c.values[b] : c.positions[a] < c.positions[b];
    });
    std::vector<double> values(order.size());
    std::vector<Position> positions(order.size());
    for (std::size_t e = 0; e < order.size(); ++e) {
        values[e] = c.values[order[e]];
        positions[e] = c.positions[order[e]];
    }
    c.values = std::move(values);
    c.positions = std::move(positions);
}

// A NaN product lies within no window: its values are left out.
void addValue(ValueClass& c, double value, const PositionFields& fields) {
    if (std::isnan(value)) return;
    c.values.push_back(value);
    c.positions.push_back(packPosition(fields));
}

std::vector<ValueClass> transmitterClasses(const HarmonicTable& table, int n, int h, int newIndex) {
    // Sums and differences by the order of the pair, 2 to 2h; signals by multiplier.
    std::vector<ValueClass> classes;
    for (int order = 2; order <= 2 * h; ++order) {
        classes.push_back({ValueClass::PairSums, order, {}, {}});
        classes.push_back({ValueClass::PairDifferences, order, {}, {}});
    }
    for (int m = 1; m <= h; ++m) classes.push_back({ValueClass::Signals, m, {}, {}});
    auto pairClass = [&](int order, bool difference) -> ValueClass& {
        return classes[static_cast<std::size_t>(2 * (order - 2) + (difference ? 1 : 0))];
    };
    for (int j = 2; j <= n; ++j)
        for (int i = 1; i < j; ++i)
            for (int mi = 1; mi <= h; ++mi)
                for (int mj = 1; mj <= h; ++mj) {
                    // As the first loop nest computes them.
                    const double pairSum = table(mj, j) + table(mi, i);
                    const double pairDifference = std::fabs(table(mi, i) - table(mj, j));
                    addValue(pairClass(mi + mj, false), pairSum, {pairNest, j, i, mi, mj, 0, 0, 0, 0});
                    addValue(pairClass(mi + mj, true), pairDifference, {pairNest, j, i, mi, mj, 1, 0, 0, 0});
                }
    for (int m = 1; m <= h; ++m)
        for (int i = 1; i <= n; ++i)
            addValue(classes[static_cast<std::size_t>(2 * (2 * h - 1) + m - 1)], table(m, i),
                     {lastPairNest, newIndex, i, m, 0, 0, 0, 0, 0});
    for (ValueClass& c : classes) sortClass(c);
    return classes;
}

// The fields the new signal, multiplier m, adds to a class's positions:
// the third signal of a pair, or the second of a last-nest pair.
Position newSignalFields(ValueClass::Kind kind, int newIndex, int m, bool subtracted) {
    if (kind == ValueClass::Signals) return packPosition({0, 0, 0, 0, m, subtracted ? 1 : 0, 0, 0, 0});
    return packPosition({0, 0, 0, 0, 0, 0, newIndex, m, subtracted ? 1 : 0});
}

// The products value ∘ t of values[begin, end), monotone in the value
// (ascending when `rising`), against every receiver window they can reach.
template <bool rising, typename Product>
void countSegment(Tally& tally, const TransmitterSweep& sweep, const ValueClass& c, std::size_t begin, std::size_t end,
                  int order, Position added, Product&& product) {
    if (begin >= end) return;
    const std::vector<Window>& windows = sweep.windows.byOrder[static_cast<std::size_t>(order)];
    const double* const values = c.values.data();
    auto at = [&](std::size_t e) { return product(values[e]); };
    const double lowest = rising ? at(begin) : at(end - 1);
    const double highest = rising ? at(end - 1) : at(begin);
    auto firstWhere = [&](std::size_t from, std::size_t to, auto&& before) {
        return firstIndex(from, to, [&](std::size_t e) { return before(at(e)); });
    };
    auto firstReceiver =
        std::partition_point(windows.begin(), windows.end(), [&](const Window& w) { return w.upper < lowest; });
    for (auto window = firstReceiver; window != windows.end() && window->lower <= highest; ++window) {
        const std::size_t r = static_cast<std::size_t>(window - windows.begin());
        const double receiver = sweep.receivers[r];
        std::size_t low, high, split;
        if constexpr (rising) {
            low = firstWhere(begin, end, [&](double p) { return p < window->lower; });
            high = firstWhere(low, end, [&](double p) { return p <= window->upper; });
            split = firstWhere(low, high, [&](double p) { return p < receiver; });
        } else {
            low = firstWhere(begin, end, [&](double p) { return p > window->upper; });
            high = firstWhere(low, end, [&](double p) { return p >= window->lower; });
            split = firstWhere(low, high, [&](double p) { return p > receiver; });
        }
        if (low == high) continue;
        // The nearest products lie either side of the split; of equal
        // products the first in the report counts.
        Line nearest;
        auto consider = [&](std::size_t from, int step) {
            const double p = at(from);
            Line line{order, std::fabs(p - receiver), c.positions[from] | added, static_cast<int>(r), p, receiver};
            for (std::size_t e = from; e >= low && e < high && at(e) == p; e += static_cast<std::size_t>(step))
                line.position = std::min(line.position, c.positions[e] | added);
            if (worseThan(line, nearest)) nearest = line;
        };
        if (split < high) consider(split, 1);
        if (split > low) consider(split - 1, -1);
        countLines(tally, static_cast<std::int64_t>(high - low), nearest);
    }
}

void countClass(Tally& tally, const TransmitterSweep& sweep, const ValueClass& c, double candidate) {
    const int h = sweep.settings.harmonic;
    for (int m = 1; m <= h; ++m) {
        const int order = c.order + m;
        if (order > sweep.windows.highestOrder || sweep.windows.byOrder[static_cast<std::size_t>(order)].empty())
            continue;
        const double t = harmonicOf(candidate, m);
        // Sums: the run's third + pairSum, or first + last.
        countSegment<true>(tally, sweep, c, 0, c.values.size(), order, newSignalFields(c.kind, sweep.newIndex, m, false),
                           [t](double value) { return t + value; });
        // Differences: fabs(pairSum - third), or fabs(last - first), which
        // falls as the value rises to t and rises after it.
        const Position subtracted = newSignalFields(c.kind, sweep.newIndex, m, true);
        const auto difference = [t](double value) { return std::fabs(value - t); };
        const auto split = static_cast<std::size_t>(std::partition_point(c.values.begin(), c.values.end(),
                                                                         [t](double value) { return value < t; }) -
                                                    c.values.begin());
        countSegment<false>(tally, sweep, c, 0, split, order, subtracted, difference);
        countSegment<true>(tally, sweep, c, split, c.values.size(), order, subtracted, difference);
    }
}

// The new transmitter's own harmonics, the last nest's products.
unsigned countOwnHarmonics(Tally& tally, const TransmitterSweep& sweep, double candidate) {
    unsigned own = 0;
    for (int m = 1; m <= sweep.settings.harmonic && m <= sweep.windows.highestOrder; ++m) {
        const std::vector<Window>& windows = sweep.windows.byOrder[static_cast<std::size_t>(m)];
        const double p = harmonicOf(candidate, m);
        auto window = std::partition_point(windows.begin(), windows.end(), [p](const Window& w) { return w.upper < p; });
        for (; window != windows.end() && window->lower <= p; ++window) {
            const auto r = static_cast<std::size_t>(window - windows.begin());
            const double receiver = sweep.receivers[r];
            countLines(tally, 1,
                       {m, std::fabs(p - receiver), packPosition({harmonicNest, 0, sweep.newIndex, m, 0, 0, 0, 0, 0}),
                        static_cast<int>(r), p, receiver});
            own |= 1u << m;
        }
    }
    return own;
}

double spacingOf(const std::vector<double>& transmitters, double candidate) {
    auto above = std::lower_bound(transmitters.begin(), transmitters.end(), candidate);
    double spacing = infinity;
    if (above != transmitters.end()) spacing = *above - candidate;
    if (above != transmitters.begin()) spacing = std::min(spacing, candidate - *(above - 1));
    return spacing;
}

CandidateFigures evaluateTransmitter(const TransmitterSweep& sweep, double candidate) {
    Tally tally;
    for (const ValueClass& c : sweep.classes) countClass(tally, sweep, c, candidate);
    const unsigned own = countOwnHarmonics(tally, sweep, candidate);
    CandidateFigures figures = figuresOf(candidate, tally);
    figures.ownHarmonics = own;
    figures.spacing = spacingOf(sweep.transmitters, candidate);
    return figures;
}

std::vector<double> tableValues(const FrequencyTable& table, int count) {
    std::vector<double> values;
    for (int x = 1; x <= count; ++x) values.push_back(table(x));
    return values;
}

// ---- A new receiver ------------------------------------------------------

// Of the products within a candidate's window, the nearest below and above
// it, the first in the report among equals.
constexpr Position noPosition = ~Position{0};
struct Nearest {
    double value = 0;
    Position position = noPosition;  // none yet
};
bool found(const Nearest& n) { return n.position != noPosition; }

bool nearerBelow(const Nearest& a, const Nearest& b) {
    return a.value != b.value ? a.value > b.value : a.position < b.position;
}
bool nearerAbove(const Nearest& a, const Nearest& b) {
    return a.value != b.value ? a.value < b.value : a.position < b.position;
}

// Per order and candidate: counts as starts and ends of runs of candidates,
// the nearest product below each candidate kept at the first candidate
// above it and the nearest above at the last candidate below it; running
// sums and bests over the candidates give every candidate its figures.
struct OrderTally {
    std::vector<std::int64_t> starts;  // candidates + 1
    std::vector<Nearest> below, above;
};

struct ReceiverTally {
    std::vector<OrderTally> orders;
};

struct ThirdSignal {
    double value = 0;
    int k = 0, m = 0;
};

struct ReceiverSweep {
    const SweepSettings& settings;
    const std::vector<double>& candidates;
    OrderWindows windows;
    HarmonicTable table;
    int n = 0;
    // Candidates per MHz from the first: the candidates lie nearly evenly,
    // so that this guesses a frequency's place among them within a step or two.
    double scale = 0;
    // Every signal H(m, k) of the site ascending, for the third signals of the
    // first nest; empty where one is infinite, which the loops then take in turn.
    std::vector<ThirdSignal> thirds;
};

std::size_t guessIndex(const ReceiverSweep& sweep, double frequency) {
    const double at = (frequency - sweep.candidates.front()) * sweep.scale;
    const auto count = static_cast<double>(sweep.candidates.size());
    if (!(at > 0)) return 0;
    return at >= count ? sweep.candidates.size() : static_cast<std::size_t>(at);
}

ReceiverTally emptyTally(const ReceiverSweep& sweep) {
    ReceiverTally tally;
    tally.orders.resize(sweep.windows.byOrder.size());
    const std::size_t count = sweep.candidates.size();
    for (std::size_t order = 1; order < tally.orders.size(); ++order) {
        if (sweep.windows.byOrder[order].empty()) continue;
        OrderTally& o = tally.orders[order];
        o.starts.assign(count + 1, 0);
        o.below.assign(count, {});
        o.above.assign(count, {});
    }
    return tally;
}

template <typename Nearer>
void keepNearest(Nearest& kept, const Nearest& offered, Nearer&& nearer) {
    if (found(offered) && (!found(kept) || nearer(offered, kept))) kept = offered;
}

// One product of the site: the candidates whose window holds it.
inline void offerProduct(ReceiverTally& tally, const ReceiverSweep& sweep, double p, int order, Position position) {
    if (order > sweep.windows.highestOrder) return;
    const auto o = static_cast<std::size_t>(order);
    const Window& span = sweep.windows.span[o];
    if (!(p >= span.lower && p <= span.upper)) return;
    const Window* const windows = sweep.windows.byOrder[o].data();
    const double* const c = sweep.candidates.data();
    const std::size_t count = sweep.candidates.size();
    const double halfWidth = sweep.windows.halfWidth[o];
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
    OrderTally& t = tally.orders[o];
    t.starts[first] += 1;
    t.starts[last] -= 1;
    std::size_t up = first;  // the first candidate not below p
    while (up < last && c[up] < p) ++up;
    if (up < last) keepNearest(t.below[up], {p, position}, nearerBelow);
    std::size_t down = up;  // the first candidate above p
    while (down < last && c[down] <= p) ++down;
    if (down > first) keepNearest(t.above[down - 1], {p, position}, nearerAbove);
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
void offerThirdsInTurn(ReceiverTally& tally, const ReceiverSweep& sweep, double pair, int pairOrder,
                       PositionFields fields, int fromK) {
    for (int k = fromK; k <= sweep.n; ++k)
        for (int mk = 1; mk <= sweep.settings.harmonic; ++mk) {
            const double third = sweep.table(mk, k);
            fields.k = k;
            fields.mk = mk;
            fields.minus = 0;
            offerProduct(tally, sweep, third + pair, pairOrder + mk, packPosition(fields));
            fields.minus = 1;
            offerProduct(tally, sweep, std::fabs(pair - third), pairOrder + mk, packPosition(fields));
        }
}

// The same products, but only those within reach of a window: third + pair
// rises with the third signal, fabs(pair - third) falls up to the pair and
// rises after it, so that bisections on the thirds in ascending order find
// exactly the stretches whose products reach the windows at all.
void offerThirdsWithinReach(ReceiverTally& tally, const ReceiverSweep& sweep, double pair, int pairOrder,
                            PositionFields fields, int fromK) {
    const std::vector<ThirdSignal>& thirds = sweep.thirds;
    const Window& reach = sweep.windows.reach;
    auto offer = [&](std::size_t begin, std::size_t end, bool minus) {
        fields.minus = minus ? 1 : 0;
        for (std::size_t t = begin; t < end; ++t) {
            const ThirdSignal& third = thirds[t];
            if (third.k < fromK) continue;
            fields.k = third.k;
            fields.mk = third.m;
            const double p = minus ? std::fabs(pair - third.value) : third.value + pair;
            offerProduct(tally, sweep, p, pairOrder + third.m, packPosition(fields));
        }
    };
    auto first = [&](std::size_t from, std::size_t to, auto&& before) {
        return firstIndex(from, to, [&](std::size_t t) { return before(thirds[t].value); });
    };
    const std::size_t count = thirds.size();
    std::size_t begin = first(0, count, [&](double t) { return t + pair < reach.lower; });
    offer(begin, first(begin, count, [&](double t) { return t + pair <= reach.upper; }), false);
    const std::size_t split = first(0, count, [&](double t) { return t < pair; });
    begin = first(0, split, [&](double t) { return std::fabs(pair - t) > reach.upper; });
    offer(begin, first(begin, split, [&](double t) { return std::fabs(pair - t) >= reach.lower; }), true);
    begin = first(split, count, [&](double t) { return std::fabs(pair - t) < reach.lower; });
    offer(begin, first(begin, count, [&](double t) { return std::fabs(pair - t) <= reach.upper; }), true);
}

std::vector<ThirdSignal> sortedThirds(const HarmonicTable& table, int n, int h) {
    std::vector<ThirdSignal> thirds;
    for (int k = 1; k <= n; ++k)
        for (int m = 1; m <= h; ++m) {
            if (!std::isfinite(table(m, k))) return {};
            thirds.push_back({table(m, k), k, m});
        }
    std::sort(thirds.begin(), thirds.end(), [](const ThirdSignal& a, const ThirdSignal& b) { return a.value < b.value; });
    return thirds;
}

// Every product of the unit, with the very operations of the run's loops.
void offerUnit(ReceiverTally& tally, const ReceiverSweep& sweep, const Unit& unit) {
    const HarmonicTable& H = sweep.table;
    const int h = sweep.settings.harmonic;
    const int n = sweep.n;
    const int i = unit.i;
    if (unit.nest == harmonicNest) {
        for (int mi = 1; mi <= h; ++mi)
            offerProduct(tally, sweep, H(mi, i), mi, packPosition({harmonicNest, 0, i, mi, 0, 0, 0, 0, 0}));
        return;
    }
    if (unit.nest == lastPairNest) {
        for (int mi = 1; mi <= h; ++mi)
            for (int mj = 1; mj <= h; ++mj) {
                const double first = H(mi, i);
                const double last = H(mj, n);
                offerProduct(tally, sweep, first + last, mi + mj, packPosition({lastPairNest, n, i, mi, mj, 0, 0, 0, 0}));
                offerProduct(tally, sweep, std::fabs(last - first), mi + mj,
                             packPosition({lastPairNest, n, i, mi, mj, 1, 0, 0, 0}));
            }
        return;
    }
    const int j = unit.a + 1;
    for (int mi = 1; mi <= h; ++mi)
        for (int mj = 1; mj <= h; ++mj) {
            const int pairOrder = mi + mj;
            const double pairs[2] = {H(mj, j) + H(mi, i), std::fabs(H(mi, i) - H(mj, j))};
            for (int difference = 0; difference <= 1; ++difference) {
                const double pair = pairs[difference];
                offerProduct(tally, sweep, pair, pairOrder, packPosition({pairNest, j, i, mi, mj, difference, 0, 0, 0}));
                const PositionFields fields{pairNest, j, i, mi, mj, difference, 0, 0, 0};
                if (sweep.thirds.empty() || !std::isfinite(pair))
                    offerThirdsInTurn(tally, sweep, pair, pairOrder, fields, unit.a + 2);
                else offerThirdsWithinReach(tally, sweep, pair, pairOrder, fields, unit.a + 2);
            }
        }
}

void mergeTally(ReceiverTally& into, const ReceiverTally& from) {
    for (std::size_t o = 1; o < into.orders.size(); ++o) {
        OrderTally& a = into.orders[o];
        const OrderTally& b = from.orders[o];
        for (std::size_t c = 0; c < a.starts.size(); ++c) a.starts[c] += b.starts[c];
        for (std::size_t c = 0; c < a.below.size(); ++c) {
            keepNearest(a.below[c], b.below[c], nearerBelow);
            keepNearest(a.above[c], b.above[c], nearerAbove);
        }
    }
}

// The running sums and bests: each candidate's own counts and nearest products.
void settleTally(ReceiverTally& tally) {
    for (std::size_t o = 1; o < tally.orders.size(); ++o) {
        OrderTally& t = tally.orders[o];
        const std::size_t count = t.below.size();
        for (std::size_t c = 1; c < count; ++c) {
            t.starts[c] += t.starts[c - 1];
            keepNearest(t.below[c], t.below[c - 1], nearerBelow);
        }
        for (std::size_t c = count; c-- > 1;) keepNearest(t.above[c - 1], t.above[c], nearerAbove);
    }
}

CandidateFigures receiverFigures(const ReceiverSweep& sweep, const ReceiverTally& tally, std::size_t c) {
    const double candidate = sweep.candidates[c];
    Tally result;
    for (std::size_t o = 1; o < tally.orders.size(); ++o) {
        const OrderTally& t = tally.orders[o];
        if (t.starts.empty() || t.starts[c] == 0) continue;
        const Window& window = sweep.windows.byOrder[o][c];
        Line nearest;
        auto consider = [&](const Nearest& product) {
            if (!(product.value >= window.lower && product.value <= window.upper)) return;
            const Line line{static_cast<int>(o), std::fabs(product.value - candidate),
                            product.position,    0,
                            product.value,       candidate};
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

int receiverThreads(const ReceiverSweep& sweep, int threads) {
    const std::size_t perTally = sweep.candidates.size() * sweep.windows.byOrder.size() * 48 + 1;
    return static_cast<int>(std::clamp<std::size_t>(tallyBudget / perTally, 1, static_cast<std::size_t>(threads)));
}

}  // namespace

double widenedPassband(double passband, int order, double deviation) { return passband + order * deviation; }

bool withinPassband(double product, double receiver, double halfWidth) {
    const long double p = product;
    const long double r = receiver;
    const long double w = halfWidth;
    return p >= r - w && p <= r + w;
}

std::vector<CandidateFigures> sweepTransmitters(const State& site, const SweepSettings& settings,
                                                const std::vector<double>& candidates) {
    const int n = std::max<int>(0, site.transmitCount);
    TransmitterSweep sweep{settings, n + 1, {}, tableValues(site.receiveTable, site.receiveCount), {}, {}};
    sweep.windows = orderWindows(sweep.receivers, settings);
    sweep.classes = transmitterClasses(siteHarmonics(site, settings.harmonic), n, settings.harmonic, sweep.newIndex);
    sweep.transmitters = tableValues(site.transmitTable, n);
    std::sort(sweep.transmitters.begin(), sweep.transmitters.end());
    std::vector<CandidateFigures> figures(candidates.size());
    inParallel(
        settings.threads, candidates.size(),
        [&](std::size_t c, int) { figures[c] = evaluateTransmitter(sweep, candidates[c]); }, settings.progress,
        [](std::size_t) { return 1.0; });
    return figures;
}

std::vector<CandidateFigures> sweepReceivers(const State& site, const SweepSettings& settings,
                                             const std::vector<double>& candidates) {
    ReceiverSweep sweep{settings,
                        candidates,
                        orderWindows(candidates, settings),
                        siteHarmonics(site, settings.harmonic),
                        std::max<int>(0, site.transmitCount),
                        0,
                        {}};
    if (candidates.size() > 1 && candidates.back() > candidates.front())
        sweep.scale = static_cast<double>(candidates.size() - 1) / (candidates.back() - candidates.front());
    sweep.thirds = sortedThirds(sweep.table, sweep.n, settings.harmonic);
    const std::vector<Unit> units = receiverUnits(sweep.n);
    const int threads = receiverThreads(sweep, settings.threads);
    std::vector<ReceiverTally> tallies;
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

std::string worstLine(const State& site, const CandidateFigures& figures, bool newTransmitter) {
    auto state = std::make_unique<State>();
    state->transmitTable = site.transmitTable;
    if (newTransmitter) {
        state->transmitTable.entries.resize(static_cast<std::size_t>(std::max<int>(0, site.transmitCount)) + 1);
        state->transmitTable.entries.push_back(figures.frequency);
    }
    std::vector<TransmitterField> fields;
    prepareTransmitterFields(*state, fields);
    std::string line;
    appendConflictLine(fields, figures.worst, line);
    return line;
}

}  // namespace zv
