#include "engine/many.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/ordered.h"

namespace zv {
namespace {

using namespace search;

// Products per unit of the nest at most, where a row holds more: its
// units are cut by the closed-form count, so a unit costs what its partial
// products that reach the span cost, which these keep to a share of a run.
constexpr std::int64_t manyUnitProducts = std::int64_t{1} << 22;
// What a run can count: places and progress are 64-bit.
constexpr long double mostManyProducts = 4611686018427387904.0L;  // 2^62

int orderBound(int h, int signals, int maxOrder) { return maxOrder > 0 ? maxOrder : signals * h; }

// C(a, k), exact wherever it fits 64 bits: each step's remainder is
// carried apart, so no intermediate value exceeds the result much.
std::int64_t binomial(int a, int k) {
    if (k < 0 || a < k) return 0;
    std::int64_t c = 1;
    for (int i = 0; i < k; ++i) {
        const std::int64_t quotient = c / (i + 1);
        const std::int64_t remainder = c % (i + 1);
        c = quotient * (a - i) + remainder * (a - i) / (i + 1);
    }
    return c;
}

long double approximateBinomial(int a, int k) {
    if (k < 0 || a < k) return 0;
    long double c = 1;
    for (int i = 0; i < k; ++i) c = c * (a - i) / (i + 1);
    return c;
}

// C(a, k), or mostManyProducts where it is more: a count that large is
// only ever multiplied by 0, the run's products being countable.
std::int64_t boundedBinomial(int a, int k) {
    if (approximateBinomial(a, k) > mostManyProducts) return static_cast<std::int64_t>(mostManyProducts);
    return binomial(a, k);
}

// C(a, k) from the plan's table; 0 where a < k.
std::int64_t choose(const ManyNest& nest, int a, int k) {
    if (a < k || a < 0) return 0;
    return nest.binomials[static_cast<std::size_t>(a * (nest.signals + 1) + k)];
}

// completions[r][b]: the signed multipliers of r signals, each 1 to h in
// magnitude, whose magnitudes add up to b at most.
std::vector<std::vector<std::int64_t>> completionTable(int h, int highestOrder) {
    std::vector<std::vector<std::int64_t>> exactly(maxSignals + 1, std::vector<std::int64_t>(highestOrder + 1, 0));
    exactly[0][0] = 1;
    for (int r = 1; r <= maxSignals; ++r)
        for (int b = 0; b <= highestOrder; ++b)
            for (int m = 1; m <= std::min(h, b); ++m) exactly[r][b] += 2 * exactly[r - 1][b - m];
    std::vector<std::vector<std::int64_t>> atMost = exactly;
    for (auto& row : atMost)
        for (std::size_t b = 1; b < row.size(); ++b) row[b] += row[b - 1];
    return atMost;
}

// The products of one (s, t1, |k1|): the later signals from the
// transmitters after t1.
std::int64_t completionsOf(const ManyNest& nest, int r, int orderLeft) {
    if (orderLeft < 0) return 0;
    return nest.completions[static_cast<std::size_t>(r)][static_cast<std::size_t>(orderLeft)];
}

// A row of the nest: the products of s transmitters whose first is t1
// with multiplier m1, at ((s - 4) n + t1 - 1) h + m1 - 1.
struct RowKey {
    int s, t1, m1;
};

RowKey rowKey(const EnginePlan& plan, std::size_t index) {
    const int row = static_cast<int>(index);
    return {4 + row / (plan.n * plan.h), row / plan.h % plan.n + 1, row % plan.h + 1};
}

// The products of a row before its second transmitter t2.
std::int64_t productsBeforeSecond(const EnginePlan& plan, const RowKey& key, int t2) {
    const std::int64_t perTuple = completionsOf(plan.many, key.s - 1, plan.many.highestOrder - key.m1);
    return perTuple * (choose(plan.many, plan.n - key.t1, key.s - 1) - choose(plan.many, plan.n - t2 + 1, key.s - 1));
}

std::int64_t rowProducts(const EnginePlan& plan, const RowKey& key) {
    return productsBeforeSecond(plan, key, plan.n + 1);
}

std::int64_t rowUnits(const EnginePlan& plan, const RowKey& key) {
    const std::int64_t products = rowProducts(plan, key);
    return (products + manyUnitProducts - 1) / manyUnitProducts;
}

// The first second transmitter of unit j of a row: the first whose
// products before it are j units' worth or more.
int unitSecond(const EnginePlan& plan, const RowKey& key, std::int64_t j) {
    int low = key.t1 + 1;
    int high = plan.n + 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (productsBeforeSecond(plan, key, middle) >= j * manyUnitProducts) high = middle;
        else low = middle + 1;
    }
    return low;
}

// What r more signals of order b at most add, from the lowest and the
// highest transmitter: with P the multipliers added and M those taken
// away, between P lowest - M highest and P highest - M lowest.
template <typename V>
std::vector<Window<V>> reachOf(int r, int b, int h, V lowest, V highest) {
    std::vector<Window<V>> windows;
    for (int plus = 0; plus <= r; ++plus)
        for (int p = plus; p <= plus * h; ++p)
            for (int m = r - plus; m <= (r - plus) * h && p + m <= b; ++m)
                windows.push_back({static_cast<V>(p) * lowest - static_cast<V>(m) * highest,
                                   static_cast<V>(p) * highest - static_cast<V>(m) * lowest});
    std::sort(windows.begin(), windows.end(), [](const Window<V>& x, const Window<V>& y) { return x.lower < y.lower; });
    std::vector<Window<V>> merged;
    for (const Window<V>& w : windows) {
        if (!merged.empty() && w.lower <= merged.back().upper)
            merged.back().upper = std::max(merged.back().upper, w.upper);
        else merged.push_back(w);
    }
    return merged;
}

template <typename V>
void planReach(EnginePlan& plan, std::vector<std::vector<Window<V>>>& reach) {
    ManyNest& nest = plan.many;
    const int b = nest.highestOrder;
    reach.assign(static_cast<std::size_t>(nest.signals) * static_cast<std::size_t>(b + 1), {});
    if (plan.n < 1) return;
    V lowest = signal<V>(plan, 1, 1);
    V highest = lowest;
    for (int x = 2; x <= plan.n; ++x) {
        lowest = std::min(lowest, signal<V>(plan, 1, x));
        highest = std::max(highest, signal<V>(plan, 1, x));
    }
    for (int r = 2; r < nest.signals; ++r)
        for (int left = 0; left <= b; ++left)
            reach[static_cast<std::size_t>(r * (b + 1) + left)] = reachOf<V>(r, left, plan.h, lowest, highest);
}

template <typename V>
const std::vector<std::vector<Window<V>>>& reachTable(const EnginePlan& plan) {
    if constexpr (std::is_same_v<V, Units>) return plan.many.reachUnits;
    else return plan.many.reachBinary;
}

// Whether `sum` plus what lies in `w` may meet the window [low, high]. In
// doubles with a margin far beyond what the sums' rounding can take, so
// that no product within the span is left out.
template <typename V>
bool meets(V sum, const Window<V>& w, V low, V high) {
    if constexpr (std::is_same_v<V, Units>) {
        return sum + w.lower <= high && sum + w.upper >= low;
    } else {
        const double margin =
            1e-9 * (std::fabs(sum) + std::fabs(w.lower) + std::fabs(w.upper) + std::fabs(low) + std::fabs(high));
        return sum + w.lower - margin <= high && sum + w.upper + margin >= low;
    }
}

template <typename V>
class ManyWalk {
public:
    ManyWalk(const EnginePlan& plan, ManyScratch<V>& scratch, const std::function<void(const EngineConflict&)>& hit,
             const std::function<bool()>& cancelled, int signals)
        : plan_(plan), nest_(plan.many), scratch_(scratch), hit_(hit), cancelled_(cancelled), s_(signals) {}

    void run(const WorkUnit& unit) {
        t_[0] = unit.firstA;
        k_[0] = unit.firstM;
        std::int64_t place = unit.firstProduct;
        const int end = unit.firstI + static_cast<int>(unit.pairs);
        for (int t2 = unit.firstI; t2 < end; ++t2)
            chooseAt(1, t2, t2 + 1, signal<V>(plan_, k_[0], t_[0]), signal<double>(plan_, k_[0], t_[0]), k_[0], place);
    }

private:
    // The signal at position d (from 0) on each transmitter of [from, end)
    // and each multiplier the order left allows, after the partial sum of
    // those before it: extended where more can still reach the span.
    void chooseAt(int d, int from, int end, V sum, double shown, int order, std::int64_t& place) {
        const int after = s_ - 1 - d;  // signals still to come
        const int largest = std::min(plan_.h, nest_.highestOrder - order - after);
        for (int t = from; t < end; ++t) {
            // One second transmitter may hold a long walk: a stopped run looks
            // for each of the third ones too.
            if (d <= 2 && cancelled_()) throw UnitsCancelled{};
            t_[static_cast<std::size_t>(d)] = t;
            for (int j = 0; j < 2 * largest; ++j) {
                const int m = j / 2 + 1;
                const int k = j % 2 == 0 ? m : -m;
                k_[static_cast<std::size_t>(d)] = k;
                const std::int64_t products =
                    choose(nest_, plan_.n - t, after) * completionsOf(nest_, after, nest_.highestOrder - order - m);
                const V value = signal<V>(plan_, m, t);
                const V next = k > 0 ? sum + value : sum - value;
                const double shownValue = signal<double>(plan_, m, t);
                const double shownNext = k > 0 ? shown + shownValue : shown - shownValue;
                if (after == 1) {
                    lastGroup(next, shownNext, order + m, place);
                } else if (reachable(after, next, order + m)) {
                    std::int64_t inner = place;
                    chooseAt(d + 1, t + 1, plan_.n - after + 2, next, shownNext, order + m, inner);
                }
                place += products;
            }
        }
    }

    bool reachable(int after, V sum, int order) const {
        if (plan_.everyProduct) return true;
        const auto& windows =
            reachTable<V>(plan_)[static_cast<std::size_t>(after * (nest_.highestOrder + 1) + nest_.highestOrder - order)];
        const Window<V>& span = spanOf<V>(plan_);
        for (const Window<V>& w : windows)
            if (meets(sum, w, span.lower, span.upper) || meets(sum, w, -span.upper, -span.lower)) return true;
        return false;
    }

    int lastMultiplier(int order) const { return std::min(plan_.h, nest_.highestOrder - order); }

    // The record of the product the partial sum makes with the last signal
    // k of transmitter x: the coefficients negated where the sum is
    // negative, so that they add up to the product.
    ProductRecord record(V pre, double shown, int x, int k) const {
        ProductRecord product;
        product.frequency = magnitudeOf(shown);
        product.units = unitsOf(magnitudeOf(pre));
        product.termCount = s_;
        const int flip = pre < 0 ? -1 : 1;
        for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(s_); ++i) product.terms[i] = {t_[i], flip * k_[i]};
        product.terms[static_cast<std::size_t>(s_ - 1)] = {x, flip * k};
        return product;
    }

    // Each product of the last signal in the loop order: the transmitter,
    // its multiplier, plus before minus.
    void lastGroup(V sum, double shown, int order, std::int64_t start) {
        // Where the last transmitter is given, its few products are tested
        // directly: they come in the loop order as they are.
        if (plan_.everyProduct || nest_.onlyLast != 0) {
            everyLast(sum, shown, order, start);
            return;
        }
        buildSorted();
        const int previous = t_[static_cast<std::size_t>(s_ - 2)];
        const int multipliers = lastMultiplier(order);
        FoundChunk<V> chunk{
            scratch_.found, std::max<std::size_t>(2, plan_.mostFound), scratch_.mostHeld, {0, 0, V{}}, std::nullopt};
        for (;;) {
            scratch_.found.clear();
            gather(sum, previous, multipliers, chunk);
            scratch_.mostHeld = std::max(scratch_.mostHeld, scratch_.found.size());
            std::sort(scratch_.found.begin(), scratch_.found.end());
            for (const Found<V>& f : scratch_.found) {
                const int rest = f.offset / 2;
                const int m = rest % multipliers + 1;
                const int x = previous + 1 + rest / multipliers;
                const int k = f.offset % 2 == 0 ? m : -m;
                const V value = signal<V>(plan_, m, x);
                const double shownValue = signal<double>(plan_, m, x);
                const ProductRecord product =
                    record(k > 0 ? sum + value : sum - value, k > 0 ? shown + shownValue : shown - shownValue, x, k);
                hit_(EngineConflict{product, f.receiver, start + f.offset});
            }
            if (!chunk.upper) return;
            chunk.from = *chunk.upper;
            chunk.upper.reset();
        }
    }

    // |sum + t| is |(-sum) - t| and |sum - t| is itself, so both signs are
    // the bisection of a difference.
    void gather(V sum, int previous, int multipliers, FoundChunk<V>& chunk) const {
        const EdgeTable<V>& edges = edgesOf<V>(plan_);
        for (int m = 1; m <= multipliers; ++m) {
            const std::vector<V>& values = scratch_.sorted[static_cast<std::size_t>(m)];
            const std::vector<int>& index = plan_.byValue[static_cast<std::size_t>(m)];
            for (int minus = 0; minus <= 1; ++minus) {
                const V base = minus != 0 ? sum : -sum;
                const auto [above, below] = minusThirds(values, base, spanOf<V>(plan_));
                for (const Stretch& stretch : {above, below})
                    for (std::size_t p = stretch.first; p < stretch.end; ++p) {
                        const int x = index[p];
                        if (x <= previous) continue;
                        const int at = 2 * ((x - previous - 1) * multipliers + m - 1) + minus;
                        if (!chunk.wants(at)) continue;
                        const V product = differenceOf(base, values[p]);
                        forEachConflictFast(edges, product, [&](int r) { chunk.add({at, r, product}); });
                    }
            }
        }
    }

    // Each product of the last signal, or of the one last transmitter
    // asked for, tested as it comes.
    void everyLast(V sum, double shown, int order, std::int64_t start) {
        const int previous = t_[static_cast<std::size_t>(s_ - 2)];
        const int multipliers = lastMultiplier(order);
        const int first = nest_.onlyLast != 0 ? nest_.onlyLast : previous + 1;
        const int end = nest_.onlyLast != 0 ? nest_.onlyLast : plan_.n;
        for (int x = std::max(first, previous + 1); x <= end; ++x)
            for (int m = 1; m <= multipliers; ++m)
                for (int minus = 0; minus <= 1; ++minus) {
                    const int k = minus != 0 ? -m : m;
                    const V value = signal<V>(plan_, m, x);
                    const double shownValue = signal<double>(plan_, m, x);
                    const V pre = k > 0 ? sum + value : sum - value;
                    const double shownPre = k > 0 ? shown + shownValue : shown - shownValue;
                    const std::int64_t place = start + 2 * ((x - previous - 1) * multipliers + m - 1) + minus;
                    testLast(pre, shownPre, x, k, place);
                }
    }

    // A product tested as testProduct tests it, its record made only for
    // the receivers it hits: most products hit none.
    void testLast(V pre, double shown, int x, int k, std::int64_t place) const {
        if (!plan_.receivers->ascending) {
            testProduct(plan_, record(pre, shown, x, k), magnitudeOf(pre), place, hit_);
            return;
        }
        forEachConflictFast(edgesOf<V>(plan_), magnitudeOf(pre), [&](int r) {
            hit_(EngineConflict{record(pre, shown, x, k), r, place});
        });
    }

    void buildSorted() {
        if (!scratch_.sorted.empty()) return;
        scratch_.sorted.resize(static_cast<std::size_t>(plan_.h) + 1);
        for (int m = 1; m <= plan_.h; ++m)
            for (int x : plan_.byValue[static_cast<std::size_t>(m)])
                scratch_.sorted[static_cast<std::size_t>(m)].push_back(signal<V>(plan_, m, x));
    }

    const EnginePlan& plan_;
    const ManyNest& nest_;
    ManyScratch<V>& scratch_;
    const std::function<void(const EngineConflict&)>& hit_;
    const std::function<bool()>& cancelled_;
    int s_;
    std::array<int, maxSignals> t_{};
    std::array<int, maxSignals> k_{};
};

}  // namespace

std::optional<std::int64_t> manyProductCount(int n, int h, int signals, int maxOrder) {
    if (signals <= reportSignals || n < 4 || h < 1) return 0;
    const int highestOrder = orderBound(h, signals, maxOrder);
    const auto completions = completionTable(h, highestOrder);
    long double count = 0;
    for (int s = 4; s <= std::min(signals, n); ++s)
        for (int m1 = 1; m1 <= std::min(h, highestOrder); ++m1)
            count += approximateBinomial(n, s) *
                     static_cast<long double>(
                         completions[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(highestOrder - m1)]);
    if (count > mostManyProducts) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(count));
}

void planMany(EnginePlan& plan, int signals, int maxOrder) {
    ManyNest& nest = plan.many;
    nest = ManyNest{};
    nest.firstUnit = plan.rows.empty() ? 0 : plan.rows.back().firstUnit + 1;
    nest.firstProduct = plan.products;
    if (signals <= reportSignals || plan.n < 4 || plan.h < 1) return;
    nest.signals = std::min(signals, maxSignals);
    nest.highestOrder = orderBound(plan.h, nest.signals, maxOrder);
    nest.completions = completionTable(plan.h, nest.highestOrder);
    for (int a = 0; a <= plan.n; ++a)
        for (int k = 0; k <= nest.signals; ++k) nest.binomials.push_back(boundedBinomial(a, k));
    const std::size_t rows = static_cast<std::size_t>(nest.signals - 3) * plan.n * plan.h;
    nest.rows.reserve(rows + 1);
    PlanRow row{nest.firstUnit, nest.firstProduct};
    for (std::size_t r = 0; r < rows; ++r) {
        nest.rows.push_back(row);
        const RowKey key = rowKey(plan, r);
        row.firstUnit += rowUnits(plan, key);
        row.firstProduct += rowProducts(plan, key);
    }
    nest.rows.push_back(row);
    nest.products = row.firstProduct - nest.firstProduct;
    if (plan.everyProduct) return;
    if (plan.exact) planReach<Units>(plan, nest.reachUnits);
    else planReach<double>(plan, nest.reachBinary);
}

std::size_t manyUnitCount(const EnginePlan& plan) {
    const ManyNest& nest = plan.many;
    return nest.rows.empty() ? 0 : static_cast<std::size_t>(nest.rows.back().firstUnit - nest.firstUnit);
}

WorkUnit manyUnitAt(const EnginePlan& plan, std::size_t index) {
    const ManyNest& nest = plan.many;
    const std::int64_t u = nest.firstUnit + static_cast<std::int64_t>(index);
    // The last row whose first unit is not after u: the one that has it.
    const auto row = std::upper_bound(nest.rows.begin(), nest.rows.end() - 1, u,
                                      [](std::int64_t at, const PlanRow& r) { return at < r.firstUnit; }) -
                     1;
    const RowKey key = rowKey(plan, static_cast<std::size_t>(row - nest.rows.begin()));
    const std::int64_t j = u - row->firstUnit;
    const int first = unitSecond(plan, key, j);
    const int end = unitSecond(plan, key, j + 1);
    WorkUnit unit;
    unit.manySignals = key.s;
    unit.firstA = key.t1;
    unit.firstM = key.m1;
    unit.firstI = first;
    unit.pairs = end - first;
    unit.firstProduct = row->firstProduct + productsBeforeSecond(plan, key, first);
    unit.products = productsBeforeSecond(plan, key, end) - productsBeforeSecond(plan, key, first);
    return unit;
}

std::size_t manyPlanMemory(const EnginePlan& plan) {
    const ManyNest& nest = plan.many;
    std::size_t bytes = nest.rows.capacity() * sizeof(PlanRow);
    for (const auto& row : nest.completions) bytes += row.capacity() * sizeof(std::int64_t);
    bytes += nest.binomials.capacity() * sizeof(std::int64_t);
    for (const auto& windows : nest.reachBinary) bytes += windows.capacity() * sizeof(Window<double>);
    for (const auto& windows : nest.reachUnits) bytes += windows.capacity() * sizeof(Window<Units>);
    return bytes;
}

template <typename V>
std::size_t manyUnitConflicts(const EnginePlan& plan, const WorkUnit& unit, ManyScratch<V>& scratch,
                              const std::function<void(const EngineConflict&)>& hit,
                              const std::function<bool()>& cancelled) {
    scratch.mostHeld = 0;
    ManyWalk<V>(plan, scratch, hit, cancelled, unit.manySignals).run(unit);
    return scratch.mostHeld;
}

template std::size_t manyUnitConflicts<Units>(const EnginePlan&, const WorkUnit&, ManyScratch<Units>&,
                                              const std::function<void(const EngineConflict&)>&,
                                              const std::function<bool()>&);
template std::size_t manyUnitConflicts<double>(const EnginePlan&, const WorkUnit&, ManyScratch<double>&,
                                               const std::function<void(const EngineConflict&)>&,
                                               const std::function<bool()>&);

}  // namespace zv
