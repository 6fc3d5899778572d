// The sweep for a new receiver: each candidate's lines from one pass over
// the site's products, as the run forms them.
#include "engine/candidates.h"

#include "engine/sweep.h"

namespace zv {
namespace sweeps {
namespace {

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
    std::vector<Tally<V>> lines;  // a judged sweep's, per candidate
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
    int receiveCount = 0;                      // the site's; the candidate is the one after them
    const std::vector<int>* places = nullptr;  // a pair's receivers' ranks, its transmitter after the site's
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
    const std::size_t count = sweep.candidates.size();
    if (sweep.settings.judge) {
        tally.lines.resize(count);
        return tally;
    }
    tally.orders.resize(sweep.windows.byOrder.size());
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

// A judged sweep's product within the windows of candidates [first, last):
// a line at each.
template <typename V>
void judgeProduct(ReceiverTally<V>& tally, const ReceiverSweep<V>& sweep, Value<V> product, int order, Position position,
                  std::size_t first, std::size_t last) {
    if (sweep.places) position = withTransmitterAfter(position);
    for (std::size_t c = first; c < last; ++c) {
        const int rank = sweep.places ? pairReceiverRank((*sweep.places)[c]) : 0;
        const Line<V> line{order,         magnitudeOf(product.decided - sweep.candidates[c]),
                           position,      rank,
                           product.shown, sweep.frequencies[c]};
        judgeLine(tally.lines[c], sweep.settings, line, product.decided, sweep.receiveCount + 1, sweep.candidates[c]);
    }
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
    if (sweep.settings.judge) {
        judgeProduct(tally, sweep, product, order, position, first, last);
        return;
    }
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
void mergeTally(ReceiverTally<V>& into, const ReceiverTally<V>& from, bool leveled) {
    for (std::size_t c = 0; c < into.lines.size(); ++c) mergeLines(into.lines[c], from.lines[c], leveled);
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
    constexpr std::size_t perCandidate = std::max(sizeof(std::int64_t) + 2 * sizeof(Nearest<V>), sizeof(Tally<V>));
    const std::size_t perTally = sweep.candidates.size() * sweep.windows.byOrder.size() * perCandidate + 1;
    return static_cast<int>(std::clamp<std::size_t>(tallyBudget / perTally, 1, static_cast<std::size_t>(threads)));
}

// The site's products offered to every candidate, each thread into a
// tally of its own, merged into the first.
template <typename V>
ReceiverTally<V> receiverTally(const ReceiverSweep<V>& sweep) {
    const SweepSettings& settings = sweep.settings;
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
    for (std::size_t t = 1; t < tallies.size(); ++t) mergeTally(tallies.front(), tallies[t], settings.leveled);
    return std::move(tallies.front());
}

template <typename V>
ReceiverSweep<V> receiverSweep(const SweepSite& site, const SweepSettings& settings, const std::vector<V>& candidates,
                               const std::vector<double>& frequencies) {
    ReceiverSweep<V> sweep{settings,
                           candidates,
                           frequencies,
                           orderWindows(candidates, settings),
                           siteHarmonics(site, settings.harmonic),
                           std::max<int>(0, site.transmitCount),
                           0,
                           {},
                           std::max<int>(0, site.receiveCount)};
    if (candidates.size() > 1 && candidates.back() > candidates.front())
        sweep.scale =
            static_cast<double>(candidates.size() - 1) / static_cast<double>(candidates.back() - candidates.front());
    const int highestThird = std::min(settings.harmonic, sweep.windows.highestOrder - 2);
    sweep.thirdsUpTo.resize(static_cast<std::size_t>(std::max(highestThird, 0)) + 1);
    for (int m = 1; m <= highestThird; ++m)
        sweep.thirdsUpTo[static_cast<std::size_t>(m)] = sortedThirds<V>(sweep.table, sweep.n, m);
    return sweep;
}

template <typename V>
std::vector<CandidateFigures> receiverFigures(const SweepSite& site, const SweepSettings& settings,
                                              const std::vector<V>& candidates, const std::vector<double>& frequencies) {
    const ReceiverSweep<V> sweep = receiverSweep(site, settings, candidates, frequencies);
    ReceiverTally<V> tally = receiverTally(sweep);
    std::vector<CandidateFigures> figures(candidates.size());
    if (settings.judge) {
        for (std::size_t c = 0; c < candidates.size(); ++c)
            figures[c] = figuresOf(Value<V>{candidates[c], frequencies[c]}, tally.lines[c]);
        return figures;
    }
    settleTally(tally);
    for (std::size_t c = 0; c < candidates.size(); ++c) figures[c] = receiverFigures(sweep, tally, c);
    return figures;
}

}  // namespace

template <typename V>
std::vector<Tally<V>> receiverLineTallies(const SweepSite& site, const SweepSettings& settings,
                                          const std::vector<V>& candidates, const std::vector<double>& frequencies,
                                          const std::vector<int>* places) {
    ReceiverSweep<V> sweep = receiverSweep(site, settings, candidates, frequencies);
    sweep.places = places;
    return receiverTally(sweep).lines;
}

template std::vector<Tally<double>> receiverLineTallies(const SweepSite&, const SweepSettings&,
                                                        const std::vector<double>&, const std::vector<double>&,
                                                        const std::vector<int>*);
template std::vector<Tally<Units>> receiverLineTallies(const SweepSite&, const SweepSettings&, const std::vector<Units>&,
                                                       const std::vector<double>&, const std::vector<int>*);

}  // namespace sweeps

std::vector<CandidateFigures> sweepReceivers(const SweepSite& site, const SweepSettings& settings,
                                             const Candidates& candidates) {
    if (exactSweep(site, settings, candidates))
        return sweeps::receiverFigures<Units>(site, settings, candidates.units, candidates.frequencies);
    return sweeps::receiverFigures<double>(site, settings, candidates.frequencies, candidates.frequencies);
}

}  // namespace zv
