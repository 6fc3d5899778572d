// The conflict test: a batch of stored products against the receivers, and
// one conflict line per product and receiver within its passband.
#pragma once

#include <string>
#include <vector>

#include "common/state.h"
#include "console/disk.h"
#include "intermod/progress.h"
#include "report/report.h"

namespace zv {

// The receivers' passband edges, worked out once per run. A product p (a
// double) lies within the long double edge receiver - passband exactly when
// p >= lower, and within receiver + passband exactly when p <= upper: lower
// is the smallest double not below the long double edge, upper the largest
// not above it. The bucket index narrows the search for the first receiver
// whose upper edge reaches a product to a few receivers.
struct ReceiverEdges {
    bool prepared = false;
    // The receivers ascend and the passband is not negative, so the upper
    // edges ascend too and the search may skip receivers.
    bool ascending = false;
    std::vector<double> lower;  // receiver r at r - 1
    std::vector<double> upper;
    std::vector<int> bucketFirst;  // first receiver whose upper edge falls in the bucket or later
    double bucketBase = 0;
    double bucketScale = 0;
};

// What a run keeps from its start to its end besides the program's records.
struct RunContext {
    AppendChannel reportFile;  // "CONFLICT.DAT" for destination "F"
    ReceiverEdges receivers;
    ProgressPanel panel;
    std::string line;  // the conflict line being built
};

void prepareReceiverEdges(const State& state, ReceiverEdges& edges);

// The bucket of a value: never decreasing as the value grows, which is all
// the search relies on.
inline int bucketOf(const ReceiverEdges& edges, double value) {
    const double t = (value - edges.bucketBase) * edges.bucketScale;
    const int lastBucket = static_cast<int>(edges.bucketFirst.size()) - 2;
    if (!(t > 0)) return 0;
    return t >= lastBucket ? lastBucket : static_cast<int>(t);
}

// The receivers, counted from 1, that conflict with a product, in the order
// the scan over the table reports them: from the first receiver on, stop at
// the first whose lower edge lies above the product, report each whose
// upper edge does not lie below it.
template <typename Hit>
void forEachConflictInOrder(const State& state, double product, Hit&& hit) {
    const long double p = product;
    const long double passband = state.settings.passband;
    for (int r = 1; r <= state.receiveCount; ++r) {
        const long double receiver = state.receiveTable(r);
        if (p < receiver - passband) return;
        if (p <= receiver + passband) hit(r);
    }
}

// The same receivers in the same order from the prepared edges of an
// ascending table, at a cost that does not grow with the number of receivers.
template <typename Hit>
void forEachConflictFast(const ReceiverEdges& edges, double product, Hit&& hit) {
    const std::size_t count = edges.upper.size();
    if (count == 0 || !(product <= edges.upper[count - 1]) || product < edges.lower[0]) return;
    const auto bucket = static_cast<std::size_t>(bucketOf(edges, product));
    // Receivers before the bucket's first have upper edges below the
    // product, those from the next bucket's first on have them above it.
    auto low = static_cast<std::size_t>(edges.bucketFirst[bucket]);
    auto high = static_cast<std::size_t>(edges.bucketFirst[bucket + 1]);
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (edges.upper[middle] < product) low = middle + 1;
        else high = middle;
    }
    for (std::size_t r = low; r < count && edges.lower[r] <= product; ++r) hit(static_cast<int>(r) + 1);
}

// Tests slots 1..batchLength, writes their conflict lines, brings the
// progress panel up to date and empties the buffer.
void testBatch(State& state, RunContext& context);
void writeConflictLine(State& state, RunContext& context, int slot);
// The conflict line of a record, without its line end, appended to out.
void appendConflictLine(const State& state, const ProductRecord& record, std::string& out);

// The report file of the run, opened on first use.
AppendChannel& reportFile(RunContext& context);

}  // namespace zv
