#include "engine/windows.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zv {
namespace {

// Sixteen buckets per receiver over the span of the edges: a passband then
// covers few buckets, most buckets lie in no passband at all, and a product
// in one of those is done with at once.
template <typename V>
void buildBuckets(EdgeTable<V>& edges) {
    const std::size_t count = edges.upper.size();
    std::size_t buckets = 1;
    while (buckets < 16 * count) buckets *= 2;
    if constexpr (std::is_same_v<V, Units>) {
        // The fewest bits of the span beyond those that number the buckets.
        edges.unitsBase = edges.lower.front();
        const Units span = edges.upper.back() - edges.unitsBase;
        edges.unitsShift = 0;
        while (edges.unitsShift < 62 && (span >> edges.unitsShift) >= static_cast<Units>(buckets)) ++edges.unitsShift;
        if (span <= 0) buckets = 1;
    } else {
        edges.bucketBase = edges.lower.front();
        const double span = edges.upper.back() - edges.bucketBase;
        edges.bucketScale = static_cast<double>(buckets) / span;
        if (!(span > 0) || !std::isfinite(edges.bucketBase) || !std::isfinite(edges.bucketScale)) {
            buckets = 1;
            edges.bucketBase = 0;
            edges.bucketScale = 0;
        }
    }
    edges.candidatesFirst.assign(buckets, 0);
    edges.candidatesEnd.assign(buckets, 0);
    std::size_t first = 0;
    std::size_t end = 0;
    for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
        while (first < count && static_cast<std::size_t>(bucketOf(edges, edges.upper[first])) < bucket) ++first;
        while (end < count && static_cast<std::size_t>(bucketOf(edges, edges.lower[end])) <= bucket) ++end;
        edges.candidatesFirst[bucket] = static_cast<int>(first);
        edges.candidatesEnd[bucket] = static_cast<int>(end);
    }
}

// The windows of receivers 1..count, and whether they ascend.
template <typename V, typename WindowOf>
bool fillEdges(EdgeTable<V>& edges, int count, WindowOf windowOf) {
    edges.lower.resize(static_cast<std::size_t>(count));
    edges.upper.resize(static_cast<std::size_t>(count));
    bool ascending = true;
    for (int r = 1; r <= count; ++r) {
        const auto at = static_cast<std::size_t>(r - 1);
        const Window<V> window = windowOf(r);
        edges.lower[at] = window.lower;
        edges.upper[at] = window.upper;
        if constexpr (std::is_floating_point_v<V>)
            if (std::isnan(window.lower) || std::isnan(window.upper)) ascending = false;
        if (r > 1 && !(edges.lower[at] >= edges.lower[at - 1] && edges.upper[at] >= edges.upper[at - 1]))
            ascending = false;
    }
    if (ascending && count > 0) buildBuckets(edges);
    return ascending;
}

bool exactTable(const FrequencyTable& table, int count) {
    return table.exact && table.units.size() == table.entries.size() &&
           table.entries.size() >= static_cast<std::size_t>(std::max(count, 0)) + 1;
}

}  // namespace

bool exactRun(const RunSite& site) {
    return site.passbandExact && exactTable(site.transmitters, site.transmitCount) &&
           exactTable(site.receivers, site.receiveCount) && site.harmonics.units.size() == site.harmonics.entries.size();
}

// The receivers are tested in ascending order of their windows; a table out
// of order is scanned as it stands.
void prepareReceiverEdges(const RunSite& site, ReceiverEdges& edges) {
    edges = ReceiverEdges{};
    const int count = std::max(0, site.receiveCount);
    edges.exact = exactRun(site);
    if (edges.exact) {
        const Units halfWidth = site.passbandUnits;
        edges.ascending = fillEdges(edges.units, count, [&](int r) {
            return windowAround(site.receivers.units[static_cast<std::size_t>(r)], halfWidth);
        });
        return;
    }
    // The set-up asks for the passband "+-": a negative figure is its magnitude.
    const double halfWidth = std::fabs(site.passband);
    edges.ascending = fillEdges(edges.binary, count, [&](int r) { return windowAround(site.receivers(r), halfWidth); });
}

}  // namespace zv
