// The receivers' windows of a run, and the search for the receivers a
// product falls within: in doubles, or in exact decimals where the site's
// values allow.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "common/tables.h"
#include "engine/products.h"

namespace zv {

// The receivers' windows, in one kind of value, worked out once per run.
// In doubles, a product p lies within the long double edge receiver -
// passband exactly when p >= lower, and within receiver + passband exactly
// when p <= upper: lower is the smallest double not below the long double
// edge, upper the largest not above it. In exact decimals the edges are
// exact.
//
// With the receivers ascending and the passband not negative both edges
// ascend, and the receivers that hold a product are the run of those from
// the first whose upper edge reaches it to the last whose lower edge does
// not pass it. Buckets over the span of the edges narrow the search: the
// receivers that can hold a product of bucket b are those whose lower edge
// falls in bucket b or before and whose upper edge falls in b or after. That
// needs nothing of the bucket arithmetic but that it never decreases.
template <typename V>
struct EdgeTable {
    std::vector<V> lower;  // receiver r at r - 1
    std::vector<V> upper;
    std::vector<int> candidatesFirst;  // per bucket: the first receiver that can hold its products
    std::vector<int> candidatesEnd;    // and one past the last
    double bucketBase = 0;
    double bucketScale = 0;
    // In exact decimals the bucket is the offset from the lowest edge
    // shifted right: no conversion to double per product.
    V unitsBase{};
    int unitsShift = 63;
};

// A run decides in exact decimals when every transmitter, every receiver
// and the passband is one (exactUnits); otherwise in doubles, for the whole
// run. Both give the same findings wherever a value's double is exact.
struct ReceiverEdges {
    bool ascending = false;  // the search may be used; otherwise the scan over the table
    bool exact = false;      // `units` holds the edges, else `binary`
    // Every receiver's window in table order, whether they ascend or not:
    // the scan over the table reads them too.
    EdgeTable<double> binary;
    EdgeTable<Units> units;
};

void prepareReceiverEdges(const RunSite& site, ReceiverEdges& edges);
// Whether a run on this site decides in exact decimals.
bool exactRun(const RunSite& site);

// Below the lowest lower edge and above the highest upper edge of an
// ascending table no product conflicts; an empty or unsorted table has no
// span (no value lies within it).
template <typename V>
Window<V> passbandSpan(const ReceiverEdges& edges, const EdgeTable<V>& table) {
    if (!edges.ascending || table.upper.empty()) return {};
    return {table.lower.front(), table.upper.back()};
}

// The bucket of a value: never decreasing as the value grows, which is all
// the search relies on.
template <typename V>
inline int bucketOf(const EdgeTable<V>& edges, V value) {
    const int lastBucket = static_cast<int>(edges.candidatesFirst.size()) - 1;
    if constexpr (std::is_same_v<V, Units>) {
        if (value <= edges.unitsBase) return 0;
        const Units t = (value - edges.unitsBase) >> edges.unitsShift;
        return t >= lastBucket ? lastBucket : static_cast<int>(t);
    } else {
        const double t = (value - edges.bucketBase) * edges.bucketScale;
        if (!(t > 0)) return 0;
        return t >= lastBucket ? lastBucket : static_cast<int>(t);
    }
}

// The receivers, counted from 1, that conflict with a product, in the order
// the scan over the table reports them: from the first receiver on, stop at
// the first whose lower edge lies above the product, report each whose
// upper edge does not lie below it. The prepared edges compare a double
// product exactly as receiver -+ passband in extended precision would.
template <typename V, typename Hit>
void forEachConflictInTableOrder(const EdgeTable<V>& edges, V product, Hit&& hit) {
    for (std::size_t r = 0; r < edges.lower.size(); ++r) {
        if (product < edges.lower[r]) return;
        if (product <= edges.upper[r]) hit(static_cast<int>(r) + 1);
    }
}
template <typename Hit>
void forEachConflictInOrder(const ReceiverEdges& edges, const ProductRecord& product, Hit&& hit) {
    if (edges.exact) forEachConflictInTableOrder(edges.units, product.units, hit);
    else forEachConflictInTableOrder(edges.binary, product.frequency, hit);
}

// The same receivers in the same order from the prepared edges of an
// ascending table. A product outside every passband's bucket costs a few
// comparisons, one inside costs a bisection over the few receivers that
// share its bucket, however many receivers the site has.
template <typename V, typename Hit>
void forEachConflictFast(const EdgeTable<V>& edges, V product, Hit&& hit) {
    if (edges.upper.empty() || !(product >= edges.lower.front() && product <= edges.upper.back())) return;
    const auto bucket = static_cast<std::size_t>(bucketOf(edges, product));
    auto first = static_cast<std::size_t>(edges.candidatesFirst[bucket]);
    const auto end = static_cast<std::size_t>(edges.candidatesEnd[bucket]);
    std::size_t high = end;
    while (first < high) {  // the first candidate whose upper edge reaches the product
        const std::size_t middle = first + (high - first) / 2;
        if (edges.upper[middle] < product) first = middle + 1;
        else high = middle;
    }
    for (std::size_t r = first; r < end && edges.lower[r] <= product; ++r) hit(static_cast<int>(r) + 1);
}

}  // namespace zv
