#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>
#include <type_traits>

#include "engine/enumerator.h"
#include "engine/many.h"
#include "engine/ordered.h"
#include "engine/products.h"
#include "engine/search.h"

namespace zv {
namespace {

using namespace search;

// Enough units to keep every core busy to the end, few enough that taking
// them costs the calling thread next to nothing.
constexpr std::int64_t targetUnitCount = 4096;
// A unit's lines wait in memory until the calling thread takes them, and
// they grow with its candidates, the products that lie within the
// receivers' span: a unit of too many holds more than its share of the
// bound on the blocks' memory, and is made by one worker while the others
// wait at that bound. So a unit holds about mostUnitCandidates of them, as
// the site's pairs sampled give their share among the products; within
// these bounds on its products, as a unit of few candidates still costs its
// lock, its wake-ups and its third signals.
constexpr double mostUnitCandidates = 1 << 14;
constexpr std::int64_t fewestUnitProducts = 1 << 18;
constexpr std::int64_t mostUnitProducts = 1 << 22;
constexpr int candidateSamples = 256;
constexpr int mostThreads = 1024;
// A block whose conflicts give little or no text is handed on after this
// many, so that what it gathers stays small too.
constexpr std::size_t blockLines = blockBytes / 16;

// Room for the next line in a block whose buffers grow by doubling, but
// never much past what a full block needs: doubling alone would leave
// nearly half of a full block's memory unused, and the bound on the run's
// memory counts what the blocks hold.
void keepNearBlockBytes(EngineBlock& block) {
    constexpr std::size_t longestLine = 256;
    constexpr std::size_t fullText = blockBytes + longestLine;
    constexpr std::size_t fullLines = blockBytes / 48;  // conflict lines are longer
    std::string& text = block.text;
    if (text.size() + longestLine > text.capacity() && text.capacity() < fullText)
        text.reserve(std::min(std::max<std::size_t>(2 * text.capacity(), 4 * longestLine), fullText));
    std::vector<BlockLine>& lines = block.lines;
    if (lines.size() == lines.capacity() && lines.capacity() < fullLines)
        lines.reserve(std::min(std::max<std::size_t>(2 * lines.capacity(), 16), fullLines));
}

// A product of the walk, tested as the loops test it.
template <typename V, typename Hit>
void testWalked(const EnginePlan& plan, const Family& family, const Carriers& carriers, std::int64_t place, Hit& hit) {
    if (orderOf(carriers) > plan.highestOrder || signalsOf(family) > plan.signals) return;
    const V decided = productValue<V>(family, carriers, [&](int m, int x) { return signal<V>(plan, m, x); });
    const double shown = productValue<double>(family, carriers, [&](int m, int x) { return signal<double>(plan, m, x); });
    testProduct(plan, productRecord(family, carriers, shown, unitsOf(decided)), decided, place, hit);
}

// The third signals of the first nest's a: transmitters a + 2..n, ascending
// per multiplier, with their indices.
template <typename V>
struct ThirdSignals {
    std::vector<std::vector<V>> values;
    std::vector<std::vector<int>> index;
};

template <typename V>
void gatherThirds(const EnginePlan& plan, int a, ThirdSignals<V>& thirds) {
    thirds.values.resize(static_cast<std::size_t>(plan.h) + 1);
    thirds.index.resize(static_cast<std::size_t>(plan.h) + 1);
    // A third signal joins a pair of order 2 at least.
    for (int m = 1; m <= std::min(plan.h, plan.highestOrder - 2); ++m) {
        std::vector<V>& values = thirds.values[static_cast<std::size_t>(m)];
        std::vector<int>& index = thirds.index[static_cast<std::size_t>(m)];
        values.clear();
        index.clear();
        for (int x : plan.byValue[static_cast<std::size_t>(m)]) {
            if (x < a + 2) continue;
            values.push_back(signal<V>(plan, m, x));
            index.push_back(x);
        }
    }
}

// The third signals of a later a from those of an earlier one: the same
// order, without the transmitters below a + 2.
template <typename V>
void dropThirdsBefore(int a, ThirdSignals<V>& thirds) {
    for (std::size_t m = 1; m < thirds.values.size(); ++m) {
        std::vector<V>& values = thirds.values[m];
        std::vector<int>& index = thirds.index[m];
        std::size_t kept = 0;
        for (std::size_t p = 0; p < index.size(); ++p)
            if (index[p] >= a + 2) {
                values[kept] = values[p];
                index[kept] = index[p];
                ++kept;
            }
        values.resize(kept);
        index.resize(kept);
    }
}

struct Pair {
    int a, i, j, mi, mj;
};

// A pair's sum or difference in doubles, for the lines, and in the kind of
// value the run decides on.
template <typename V>
struct PairValue {
    double value;
    V decided;
};

// A unit's buffers for its groups, and the most conflicts one group held.
template <typename V>
struct GroupBuffer {
    std::vector<Found<V>> found;
    std::size_t mostHeld = 0;
};

// The conflicts of one pair sum or difference (`base`) within a chunk:
// every third signal of an order kept whose product can lie within the
// span is visited.
template <typename V>
void gatherChunk(const EnginePlan& plan, const ThirdSignals<V>& thirds, const Pair& pair, V base, FoundChunk<V>& chunk) {
    const int h = plan.h;
    const EdgeTable<V>& edges = edgesOf<V>(plan);
    const int lastMk = std::min(h, plan.highestOrder - pair.mi - pair.mj);
    for (int mk = 1; mk <= lastMk; ++mk) {
        const std::vector<V>& values = thirds.values[static_cast<std::size_t>(mk)];
        const std::vector<int>& index = thirds.index[static_cast<std::size_t>(mk)];
        // Offsets from the group's first third-signal product.
        auto offset = [&](std::size_t p) { return thirdOffset(pair.a, h, index[p], mk, thirdSigns[0]) - 1; };
        const Stretch plus = plusThirds(values, base, spanOf<V>(plan));
        for (std::size_t p = plus.first; p < plus.end; ++p) {
            const int at = offset(p);
            if (!chunk.wants(at)) continue;
            const V product = withThirdValue(thirdSigns[0], base, values[p]);
            forEachConflictFast(edges, product, [&](int r) { chunk.add({at, r, product}); });
        }
        const auto [above, below] = minusThirds(values, base, spanOf<V>(plan));
        for (const Stretch& stretch : {above, below})
            for (std::size_t p = stretch.first; p < stretch.end; ++p) {
                const int at = offset(p) + 1;
                if (!chunk.wants(at)) continue;
                const V product = withThirdValue(thirdSigns[1], base, values[p]);
                forEachConflictFast(edges, product, [&](int r) { chunk.add({at, r, product}); });
            }
    }
}

// The third-signal products of one pair sum or difference: the conflicts
// are put back into the loops' order (k, then mk, then plus before minus)
// and handed on with their places from `start` on, each with its product
// in doubles formed as the loops form it. Offsets grow with k, so a group
// with more conflicts than the buffer holds is gathered again for each
// chunk of its keys, from the end of the chunk before.
template <typename V, typename Hit>
void thirdSignalGroup(const EnginePlan& plan, const ThirdSignals<V>& thirds, const Pair& pair, PairValue<V> base,
                      const Family& family, std::int64_t start, GroupBuffer<V>& buffer, Hit& hit) {
    const int h = plan.h;
    FoundChunk<V> chunk{
        buffer.found, std::max<std::size_t>(2, plan.mostFound), buffer.mostHeld, {0, 0, V{}}, std::nullopt};
    for (;;) {
        buffer.found.clear();
        gatherChunk(plan, thirds, pair, base.decided, chunk);
        buffer.mostHeld = std::max(buffer.mostHeld, buffer.found.size());
        std::sort(buffer.found.begin(), buffer.found.end());
        for (const Found<V>& f : buffer.found) {
            const int q = f.offset / 2;
            const int sign = thirdSigns[static_cast<std::size_t>(f.offset % 2)];
            const Carriers carriers{pair.i, pair.mi, pair.j, pair.mj, pair.a + 2 + q / h, q % h + 1};
            const double third = signal<double>(plan, carriers.mk, carriers.k);
            const ProductRecord record = productRecord(withThird(family, sign), carriers,
                                                       withThirdValue(sign, base.value, third), unitsOf(f.product));
            hit(EngineConflict{record, f.receiver, start + f.offset});
        }
        if (!chunk.upper) return;
        chunk.from = *chunk.upper;
        chunk.upper.reset();
    }
}

// One (a, i, mi, mj) of the first nest from place `start` on: each pair
// value and its third-signal products. A site that cannot skip products
// has every one of them tested.
template <typename V, typename Hit>
void pairBlock(const EnginePlan& plan, const ThirdSignals<V>& thirds, const Pair& pair, std::int64_t start,
               GroupBuffer<V>& buffer, Hit& hit) {
    if (plan.everyProduct) {
        std::int64_t place = start;
        forEachPairBlockProduct(plan.n, plan.h, pair.a, pair.i, pair.mi, pair.mj,
                                [&](const Family& family, const Carriers& carriers) {
                                    testWalked<V>(plan, family, carriers, place++, hit);
                                });
        return;
    }
    const std::int64_t groupProducts = 1 + 2 * std::int64_t{plan.h} * (plan.n - pair.a - 1);
    const double first = signal<double>(plan, pair.mi, pair.i);
    const double second = signal<double>(plan, pair.mj, pair.j);
    const V firstDecided = signal<V>(plan, pair.mi, pair.i);
    const V secondDecided = signal<V>(plan, pair.mj, pair.j);
    const Carriers carriers{pair.i, pair.mi, pair.j, pair.mj, 0, 0};
    for (const Family& family : pairFamilies) {
        const PairValue<V> value{pairValue(family, first, second), pairValue(family, firstDecided, secondDecided)};
        if (plan.signals >= 2)
            testProduct(plan, productRecord(family, carriers, value.value, unitsOf(value.decided)), value.decided, start,
                        hit);
        if (plan.signals >= 3) thirdSignalGroup(plan, thirds, pair, value, family, start + 1, buffer, hit);
        start += groupProducts;
    }
}

// The second nest (pairs with the last transmitter) and the third (single
// harmonics): few products, each of an order kept tested.
template <typename V, typename Hit>
void lastNests(const EnginePlan& plan, std::int64_t place, Hit& hit) {
    forEachLastNestProduct(plan.n, plan.h, [&](const Family& family, const Carriers& carriers) {
        testWalked<V>(plan, family, carriers, place++, hit);
    });
}

// What a thread keeps from one unit to the next: the third signals of the
// a of its last unit, and its groups' buffer. Units come to a thread in
// ascending order, and most share their a with the one before, so that
// gathering the third signals anew for each would cost as much as a
// sparse unit's products.
template <typename V>
struct UnitScratch {
    int a = 0;  // whose third signals `thirds` holds; 0 none
    ThirdSignals<V> thirds;
    GroupBuffer<V> buffer;
};

struct ThreadScratch {
    UnitScratch<Units> exact;
    UnitScratch<double> binary;
    ManyScratch<Units> manyExact;
    ManyScratch<double> manyBinary;
};

template <typename V>
const ThirdSignals<V>& thirdsOf(const EnginePlan& plan, int a, UnitScratch<V>& scratch) {
    if (plan.everyProduct) return scratch.thirds;  // a plan that tests every product searches for none
    if (scratch.a != a) {
        if (scratch.a == 0 || a < scratch.a) gatherThirds(plan, a, scratch.thirds);
        else dropThirdsBefore(a, scratch.thirds);
        scratch.a = a;
    }
    return scratch.thirds;
}

// The conflicts of one unit in loop order; `cancelled` is asked once per
// pair, so that a stopped run never waits for a long unit. Returns the
// most conflicts one group held at once.
template <typename V, typename Hit, typename Cancelled>
std::size_t unitConflictsIn(const EnginePlan& plan, const WorkUnit& unit, UnitScratch<V>& scratch, Hit& hit,
                            Cancelled cancelled) {
    if (unit.lastNests) {
        lastNests<V>(plan, unit.firstProduct, hit);
        return 0;
    }
    const int a = unit.firstA;
    const ThirdSignals<V>& thirds = thirdsOf(plan, a, scratch);
    GroupBuffer<V>& buffer = scratch.buffer;
    buffer.mostHeld = 0;
    const std::int64_t blockProducts = pairBlockProducts(plan.n, a, plan.h);
    std::int64_t place = unit.firstProduct;
    for (int i = unit.firstI; i < unit.firstI + unit.pairs; ++i) {
        if (cancelled()) throw UnitsCancelled{};
        for (int mi = 1; mi <= plan.h; ++mi)
            for (int mj = 1; mj <= plan.h; ++mj) {
                // A pair above the orders kept makes no product that is.
                if (mi + mj <= plan.highestOrder) pairBlock(plan, thirds, {a, i, a + 1, mi, mj}, place, buffer, hit);
                place += blockProducts;
            }
    }
    return buffer.mostHeld;
}

template <typename Hit, typename Cancelled>
std::size_t unitConflicts(const EnginePlan& plan, const WorkUnit& unit, ThreadScratch& scratch, Hit& hit,
                          Cancelled cancelled) {
    if (unit.manySignals != 0) {
        const std::function<void(const EngineConflict&)> found = std::ref(hit);
        const std::function<bool()> stopping = cancelled;
        if (plan.exact) return manyUnitConflicts(plan, unit, scratch.manyExact, found, stopping);
        return manyUnitConflicts(plan, unit, scratch.manyBinary, found, stopping);
    }
    if (plan.exact) return unitConflictsIn<Units>(plan, unit, scratch.exact, hit, cancelled);
    return unitConflictsIn<double>(plan, unit, scratch.binary, hit, cancelled);
}

// The products of one pair (a, i) of the first nest, whatever its i.
std::int64_t pairProducts(const EnginePlan& plan, int a) {
    return std::int64_t{plan.h} * plan.h * pairBlockProducts(plan.n, a, plan.h);
}

// The pairs of one unit of a: about the same number in every unit, as a
// pair costs a few bisections per multiplier whatever its product count, so
// that is what balances them; but no more than plan.unitProducts products
// where a pair holds fewer.
std::int64_t pairsPerUnit(const EnginePlan& plan, int a) {
    const std::int64_t room = plan.unitProducts / std::max<std::int64_t>(1, pairProducts(plan, a));
    return std::clamp<std::int64_t>(room, 1, plan.unitPairs);
}

// Each multiplier's signals of every transmitter, ascending, in the kind of
// value the run decides on.
template <typename V>
std::vector<std::vector<V>> sortedSignals(const EnginePlan& plan) {
    std::vector<std::vector<V>> sorted(static_cast<std::size_t>(plan.h) + 1);
    for (int m = 1; m <= plan.h; ++m) {
        std::vector<V>& values = sorted[static_cast<std::size_t>(m)];
        for (int x : plan.byValue[static_cast<std::size_t>(m)]) values.push_back(signal<V>(plan, m, x));
    }
    return sorted;
}

// The third signals of a pair's sum or difference whose products lie within
// the span, among every transmitter's.
template <typename V>
double candidatesOf(const EnginePlan& plan, const std::vector<std::vector<V>>& sorted, V base, int lastMk) {
    std::size_t count = 0;
    for (int mk = 1; mk <= lastMk; ++mk) {
        const std::vector<V>& thirds = sorted[static_cast<std::size_t>(mk)];
        const Stretch plus = plusThirds(thirds, base, spanOf<V>(plan));
        const auto [above, below] = minusThirds(thirds, base, spanOf<V>(plan));
        count += (plus.end - plus.first) + (above.end - above.first) + (below.end - below.first);
    }
    return static_cast<double>(count);
}

// The share of the products that are candidates, from pairs (a, a / 2)
// sampled evenly over the first nest, the third signals of each counted
// among every transmitter's and scaled to those after a + 1. Only where the
// engine may skip products (the signals finite, byValue their order).
template <typename V>
double candidateShareIn(const EnginePlan& plan) {
    const int n = plan.n;
    if (n < 3) return 0;
    const std::vector<std::vector<V>> sorted = sortedSignals<V>(plan);
    const int step = std::max(1, (n - 2) / candidateSamples);
    double candidates = 0;
    double products = 0;
    for (int a = 1; a <= n - 2; a += step) {
        const int i = (a + 1) / 2;
        double found = 0;
        for (int mi = 1; mi <= plan.h; ++mi)
            for (int mj = 1; mj <= plan.h; ++mj) {
                const int lastMk = std::min(plan.h, plan.highestOrder - mi - mj);
                if (lastMk < 1) continue;
                const V first = signal<V>(plan, mi, i);
                const V second = signal<V>(plan, mj, a + 1);
                found += candidatesOf(plan, sorted, sumOf(second, first), lastMk) +
                         candidatesOf(plan, sorted, differenceOf(first, second), lastMk);
            }
        candidates += found * (n - a - 1) / n;
        products += static_cast<double>(pairProducts(plan, a));
    }
    return candidates / products;
}

double candidateShare(const EnginePlan& plan) {
    if (plan.exact) return candidateShareIn<Units>(plan);
    return candidateShareIn<double>(plan);
}

// Products per unit at most: about mostUnitCandidates candidates' worth.
std::int64_t unitProducts(const EnginePlan& plan) {
    // A plan that tests every product has every product a candidate.
    const double share = plan.everyProduct ? 1.0 : candidateShare(plan);
    if (!(share * mostUnitProducts > mostUnitCandidates)) return mostUnitProducts;
    return std::max(fewestUnitProducts, static_cast<std::int64_t>(mostUnitCandidates / share));
}

// The rows of the units: per a, its first unit and its first product's
// place, so that any unit is found by bisection over n entries.
void planUnits(EnginePlan& plan) {
    const int n = plan.n;
    const std::int64_t pairs = n >= 3 ? std::int64_t{n - 2} * (n - 1) / 2 : 0;
    plan.unitPairs = std::max<std::int64_t>(1, (pairs + targetUnitCount - 1) / targetUnitCount);
    plan.unitProducts = unitProducts(plan);
    plan.rows.clear();
    plan.rows.reserve(static_cast<std::size_t>(std::max(0, n - 2)) + 1);
    PlanRow row;
    for (int a = 1; a <= n - 2; ++a) {
        plan.rows.push_back(row);
        const std::int64_t perUnit = pairsPerUnit(plan, a);
        row.firstUnit += (a + perUnit - 1) / perUnit;
        row.firstProduct += a * pairProducts(plan, a);
    }
    plan.rows.push_back(row);
    plan.products = productCount(n, plan.h);
}

}  // namespace

int productOrder(const ProductRecord& product) {
    if (product.termCount > 0) {
        int order = 0;
        for (int s = 0; s < product.termCount; ++s)
            order += std::abs(product.terms[static_cast<std::size_t>(s)].coefficient);
        return order;
    }
    if (product.firstIndex == 0) return product.harmonicMultiplier;
    return static_cast<int>(product.firstHarmonic + product.secondHarmonic + product.thirdHarmonic);
}

int keptOrder(int h, int maxOrder) { return maxOrder > 0 ? std::min(3 * h, maxOrder) : 3 * h; }

bool canSkipProducts(const HarmonicTable& harmonics, int transmitters, const ReceiverEdges& receivers, int h) {
    if (!receivers.ascending) return false;
    if (receivers.exact) return true;
    for (int m = 1; m <= h; ++m)
        for (int x = 1; x <= transmitters; ++x)
            if (!std::isfinite(harmonics(m, x))) return false;
    return true;
}

EnginePlan planRun(const HarmonicTable& harmonics, int transmitters, const ReceiverEdges& receivers, int h, int maxOrder,
                   int signals) {
    EnginePlan plan;
    plan.signals = std::clamp(signals, 1, maxSignals);
    plan.n = std::max(0, transmitters);
    plan.h = std::max(0, h);
    plan.highestOrder = keptOrder(plan.h, maxOrder);
    plan.harmonics = &harmonics;
    plan.receivers = &receivers;
    plan.everyProduct = !canSkipProducts(harmonics, transmitters, receivers, plan.h);
    plan.exact = receivers.exact;
    plan.span = passbandSpan(receivers, receivers.binary);
    plan.unitsSpan = passbandSpan(receivers, receivers.units);
    // Only the search for third signals reads the transmitters by value.
    plan.byValue.resize(plan.everyProduct ? 0 : static_cast<std::size_t>(plan.h) + 1);
    for (int m = 1; m <= plan.h && !plan.everyProduct; ++m) {
        std::vector<int>& order = plan.byValue[static_cast<std::size_t>(m)];
        order.reserve(static_cast<std::size_t>(plan.n));
        for (int x = 1; x <= plan.n; ++x) order.push_back(x);
        // In the kind of value the bisections compare.
        if (plan.exact)
            std::stable_sort(order.begin(), order.end(),
                             [&](int x, int y) { return signal<Units>(plan, m, x) < signal<Units>(plan, m, y); });
        else
            std::stable_sort(order.begin(), order.end(),
                             [&](int x, int y) { return signal<double>(plan, m, x) < signal<double>(plan, m, y); });
    }
    planUnits(plan);
    planMany(plan, plan.signals, maxOrder);
    plan.products += plan.many.products;
    return plan;
}

std::int64_t runProductCount(int n, int h, int signals, int maxOrder) {
    return productCount(n, h) + manyProductCount(n, h, signals, maxOrder).value_or(0);
}

std::size_t unitCount(const EnginePlan& plan) {
    return plan.rows.empty() ? 0 : static_cast<std::size_t>(plan.rows.back().firstUnit) + 1 + manyUnitCount(plan);
}

WorkUnit unitAt(const EnginePlan& plan, std::size_t index) {
    const auto u = static_cast<std::int64_t>(index);
    const PlanRow& last = plan.rows.back();
    WorkUnit unit;
    if (u > last.firstUnit) return manyUnitAt(plan, static_cast<std::size_t>(u - plan.many.firstUnit));
    if (u == last.firstUnit) {
        unit.lastNests = true;
        unit.firstProduct = last.firstProduct;
        unit.products = plan.many.firstProduct - last.firstProduct;
        return unit;
    }
    // The last row whose first unit is not after u.
    const auto row = std::upper_bound(plan.rows.begin(), plan.rows.end(), u,
                                      [](std::int64_t at, const PlanRow& r) { return at < r.firstUnit; }) -
                     1;
    const int a = static_cast<int>(row - plan.rows.begin()) + 1;
    const std::int64_t perUnit = pairsPerUnit(plan, a);
    const std::int64_t before = (u - row->firstUnit) * perUnit;  // pairs of a before the unit
    unit.firstA = a;
    unit.firstI = static_cast<int>(before) + 1;
    unit.pairs = std::min(perUnit, a - before);
    unit.firstProduct = row->firstProduct + before * pairProducts(plan, a);
    unit.products = unit.pairs * pairProducts(plan, a);
    return unit;
}

std::size_t planMemory(const EnginePlan& plan) {
    std::size_t bytes = plan.byValue.capacity() * sizeof(std::vector<int>) + plan.rows.capacity() * sizeof(PlanRow);
    for (const std::vector<int>& order : plan.byValue) bytes += order.capacity() * sizeof(int);
    return bytes + manyPlanMemory(plan);
}

std::size_t forEachConflict(const EnginePlan& plan, const WorkUnit& unit,
                            const std::function<void(const EngineConflict&)>& hit) {
    ThreadScratch scratch;
    return unitConflicts(plan, unit, scratch, hit, [] { return false; });
}

std::size_t forEachConflict(const EnginePlan& plan, const std::function<void(const EngineConflict&)>& hit) {
    ThreadScratch scratch;
    std::size_t mostHeld = 0;
    for (std::size_t u = 0; u < unitCount(plan); ++u)
        mostHeld = std::max(mostHeld, unitConflicts(plan, unitAt(plan, u), scratch, hit, [] { return false; }));
    return mostHeld;
}

void runEngine(const EnginePlan& plan, int threads, const EngineOutput& output) {
    OrderedRun run;
    run.units = unitCount(plan);
    run.threads = threads;
    std::vector<ThreadScratch> scratch(static_cast<std::size_t>(std::max(1, threads)));
    run.work = [&](std::size_t u, UnitOutput& out) {
        if (output.unitStarts) output.unitStarts(u, [&out] { return unitsCancelled(out); });
        const WorkUnit unit = unitAt(plan, u);
        auto hit = [&](const EngineConflict& conflict) {
            EngineBlock& block = out.block;
            if (block.text.size() >= blockBytes || block.lines.size() >= blockLines || block.partBytes >= blockBytes) {
                // Every product before this one has all its lines in the block.
                block.productsDone = conflict.place;
                handOverBlock(out, false);
            }
            if (output.records) out.block.conflicts.push_back(conflict);
            keepNearBlockBytes(out.block);
            output.format(conflict, out.block);
            out.block.lines.push_back({conflict.place, out.block.text.size()});
        };
        unitConflicts(plan, unit, scratch[static_cast<std::size_t>(out.worker)], hit,
                      [&] { return unitsCancelled(out); });
        out.block.productsDone = unit.firstProduct + unit.products;
        handOverBlock(out, true);
    };
    run.take = output.take;
    run.idle = output.idle;
    runUnitsInOrder(run);
}

void clearBlock(EngineBlock& block) {
    block.text.clear();
    block.lines.clear();
    block.conflicts.clear();
    block.productsDone = 0;
    block.part.reset();
    block.partBytes = 0;
}

std::size_t blockMemory(const EngineBlock& block) {
    return block.text.capacity() + block.lines.capacity() * sizeof(BlockLine) +
           block.conflicts.capacity() * sizeof(EngineConflict) + block.partBytes;
}

namespace {

// ZENDROVAR_THREADS as a number of threads, read as --threads is: nothing
// but digits, 1 to mostThreads; 0 for anything else. Digits beyond the range
// of strtoll give its largest value, which is out of range too.
int threadsVariableValue(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    const long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
    return value >= 1 && value <= mostThreads ? static_cast<int>(value) : 0;
}

}  // namespace

std::string threadsVariableProblem() {
    const char* text = std::getenv(threadsVariable);
    if (text == nullptr || threadsVariableValue(text) != 0) return "";
    return std::string(threadsVariable) + " must be a whole number from 1 to 1024, not \"" + text + "\"";
}

int runThreadCount(int asked) {
    if (asked >= 1) return std::min(asked, mostThreads);
    if (const char* text = std::getenv(threadsVariable))
        if (const int value = threadsVariableValue(text); value != 0) return value;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, mostThreads));
}

}  // namespace zv
