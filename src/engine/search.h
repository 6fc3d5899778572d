// What the engine's nests share to find their products: the signals and
// the receivers' windows in the kind of value a run decides on, the
// bisections that find the last signal of a product within the span, and
// the buffer that puts a group's conflicts back into the loops' order.
// For the engine's own sources only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/products.h"
#include "engine/windows.h"

namespace zv::search {

// A signal H(m, x) in the kind of value a run decides on, or in doubles.
template <typename V>
V signal(const EnginePlan& plan, int m, int x) {
    const auto at = static_cast<std::size_t>(m * plan.harmonics->columns + x);
    if constexpr (std::is_same_v<V, Units>) return plan.harmonics->units[at];
    else return plan.harmonics->entries[at];
}

template <typename V>
const EdgeTable<V>& edgesOf(const EnginePlan& plan) {
    if constexpr (std::is_same_v<V, Units>) return plan.receivers->units;
    else return plan.receivers->binary;
}

template <typename V>
const Window<V>& spanOf(const EnginePlan& plan) {
    if constexpr (std::is_same_v<V, Units>) return plan.unitsSpan;
    else return plan.span;
}

struct Stretch {
    std::size_t first = 0;
    std::size_t end = 0;
};

// The third signals t of an ascending table for which t + base, computed
// as the loops compute it, lies within the span. Addition never decreases
// as t grows (rounded or exact), so they are one stretch of the table, and
// bisection on the very sums the loops form finds it: no margin for
// rounding is needed, and none of them is left out.
template <typename V>
Stretch plusThirds(const std::vector<V>& thirds, V base, const Window<V>& span) {
    if (thirds.empty() || !(sumOf(thirds.back(), base) >= span.lower) || !(sumOf(thirds.front(), base) <= span.upper))
        return {};
    const auto begin = thirds.begin();
    const auto first = std::partition_point(begin, thirds.end(), [&](V t) { return sumOf(t, base) < span.lower; });
    const auto end = std::partition_point(first, thirds.end(), [&](V t) { return sumOf(t, base) <= span.upper; });
    return {static_cast<std::size_t>(first - begin), static_cast<std::size_t>(end - begin)};
}

// The same for |base - t|: base - t never increases as t grows, so the
// values with base - t not negative and within the span form one stretch,
// and those with base - t negative and -(base - t) within it another,
// further up the table.
template <typename V>
std::pair<Stretch, Stretch> minusThirds(const std::vector<V>& thirds, V base, const Window<V>& span) {
    if (thirds.empty()) return {};
    const V lowestAbove = std::max(span.lower, V{0});
    const auto begin = thirds.begin();
    const auto end = thirds.end();
    const V largest = base - thirds.front();
    const V smallest = base - thirds.back();
    Stretch above;
    if (largest >= lowestAbove && smallest <= span.upper) {
        const auto first = std::partition_point(begin, end, [&](V t) { return base - t > span.upper; });
        const auto last = std::partition_point(first, end, [&](V t) { return base - t >= lowestAbove; });
        above = {static_cast<std::size_t>(first - begin), static_cast<std::size_t>(last - begin)};
    }
    Stretch below;
    if (smallest < 0 && smallest <= -span.lower && largest >= -span.upper) {
        const auto first = std::partition_point(begin, end, [&](V t) {
            const V x = base - t;
            return !(x < 0 && x <= -span.lower);
        });
        const auto last = std::partition_point(first, end, [&](V t) { return base - t >= -span.upper; });
        below = {static_cast<std::size_t>(first - begin), static_cast<std::size_t>(last - begin)};
    }
    return {above, below};
}

// The record's exact product, on a run that decides in exact decimals.
template <typename V>
Units unitsOf(V product) {
    if constexpr (std::is_same_v<V, Units>) return product;
    else return 0;
}

// Receivers out of order are scanned as the table holds them.
template <typename V, typename Hit>
void testProduct(const EnginePlan& plan, const ProductRecord& record, V product, std::int64_t place, Hit& hit) {
    auto found = [&](int r) { hit(EngineConflict{record, r, place}); };
    if (!plan.receivers->ascending) forEachConflictInOrder(*plan.receivers, record, found);
    else forEachConflictFast(edgesOf<V>(plan), product, found);
}

// A conflict of a three-signal product, found in the order of the table
// sorted by value: its offset among the products of its family group, and
// the receiver. Offset and receiver are its key: no two share them.
template <typename V>
struct Found {
    int offset;  // 2 q for the sum with the third signal, 2 q + 1 for the difference; q = (k - a - 2) h + mk - 1
    int receiver;
    V product;
    bool operator<(const Found& other) const {
        return offset != other.offset ? offset < other.offset : receiver < other.receiver;
    }
};

// The conflicts of a group gathered for one chunk, those with keys from
// `from` on and, once the chunk has been cut, below `upper`: when the
// buffer is full, its smaller half is kept and the rest left to the
// chunks after it.
template <typename V>
struct FoundChunk {
    std::vector<Found<V>>& found;
    std::size_t most;
    std::size_t& mostHeld;
    Found<V> from{0, 0, V{}};
    std::optional<Found<V>> upper;

    // Whether a product at `offset` may bring a conflict into the chunk.
    bool wants(int offset) const { return offset >= from.offset && (!upper || offset <= upper->offset); }
    bool within(const Found<V>& f) const { return !(f < from) && (!upper || f < *upper); }
    void add(const Found<V>& f) {
        if (!within(f)) return;
        if (found.size() >= most) {
            mostHeld = std::max(mostHeld, found.size());
            const auto kept = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, most / 2));
            std::nth_element(found.begin(), found.begin() + kept, found.end());
            upper = found[static_cast<std::size_t>(kept)];
            found.resize(static_cast<std::size_t>(kept));
            if (!within(f)) return;
        }
        found.push_back(f);
    }
};

}  // namespace zv::search
