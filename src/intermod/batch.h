// The conflict test: a batch of stored products against the receivers, and
// one conflict line per product and receiver within its passband.
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "common/state.h"
#include "console/disk.h"
#include "intermod/products.h"
#include "intermod/progress.h"
#include "report/report.h"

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
    EdgeTable<double> binary;
    EdgeTable<Units> units;
};

// A transmitter's frequency as conflict lines show it.
struct TransmitterField {
    std::string text;
    bool aboveBlankLimit = false;  // a first or third signal on it is shown
};

struct EngineBlock;
struct EngineConflict;

// Where a run's findings go, chosen once per run from the set-up's letter.
enum class Destination { Nowhere, Screen, File, Printer };
Destination destinationOf(std::string_view letter);

// What takes a run's findings and its progress: the report file, the
// printer or the screen of the interactive run (runSinkFor), or a listener
// of the command line. Set once per run; the run never asks where its lines
// go.
struct RunSink {
    // Before each conflict line, on the calling thread: the progress panel
    // brought back where the screen shows it.
    std::function<void(State& state)> beforeLine;
    // The product's record, the receiver it falls within (counted from 1) and
    // its conflict line without the line end, in the order of the report.
    // Unset: the lines go nowhere and are not even built.
    std::function<void(const ProductRecord& product, int receiver, std::string_view line)> conflict;
    // When set, a run on the engine's path hands on whole blocks here
    // instead, in the order of the report, and `conflict` is not called: a
    // call per line on the calling thread would cost more than finding the
    // conflicts does. Each block holds its lines, each with its CR LF, unless
    // `inWorker` is set: then it holds what inWorker made of them.
    std::function<void(std::span<const EngineBlock> blocks)> blocks;
    // Makes a conflict's output on the worker thread that found it: appends
    // to the block's text and gathers into the block. Given the conflict's
    // line without its line end; may read only what the run does not change.
    std::function<void(const EngineConflict& conflict, std::string_view line, EngineBlock& block)> inWorker;
    // After batches are done, productsTested brought up to date.
    std::function<void(State& state)> batchTested;
};

// How a run is computed; the findings are the same either way.
struct RunChoice {
    int threads = 0;            // 0: as runThreadCount chooses
    bool everyProduct = false;  // every product generated and tested: the reference the engine is held to
};

// What a run keeps from its start to its end besides the program's records.
struct RunContext {
    RunSink sink;  // the interactive run's destination unless set before the run
    bool sinkChosen = false;
    RunChoice choice;
    bool prepared = false;  // the two tables below are filled
    ReceiverEdges receivers;
    std::vector<TransmitterField> transmitterFields;  // entries 0.. of the transmitter table
    // While the loops fill the buffer they note here, in order, the slots
    // whose product lies within the span of the passbands at all; the batch
    // test then looks at no other slot. A buffer filled otherwise has every
    // slot tested.
    bool candidatesNoted = false;
    std::array<int, productBufferSlots> candidateSlots{};
    int candidateCount = 0;
    AppendChannel reportFile;  // "CONFLICT.DAT" for Destination::File
    ProgressPanel panel;
    std::string line;  // the conflict line being built
    int linesSinceExitCheck = 0;
};

// Works out what every batch of the run uses, and where its lines go unless
// a sink was set; the tables do not change during a run.
void prepareBatchTest(const State& state, RunContext& context);
// The sink of the interactive run's destination: its progress panel and its
// report file are the context's.
RunSink runSinkFor(Destination destination, RunContext& context);
void prepareReceiverEdges(const State& state, ReceiverEdges& edges);
void prepareTransmitterFields(const State& state, std::vector<TransmitterField>& fields);
// Whether a run on these records decides in exact decimals.
bool exactRun(const State& state);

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
// upper edge does not lie below it.
template <typename Hit>
void forEachConflictInOrder(const State& state, const ProductRecord& product, bool exact, Hit&& hit) {
    const long double p = product.frequency;
    const long double passband = std::fabs(state.settings.passband);
    for (int r = 1; r <= state.receiveCount; ++r) {
        if (exact) {
            const Window<Units> window =
                windowAround(state.receiveTable.units[static_cast<std::size_t>(r)], state.settings.passbandUnits);
            if (product.units < window.lower) return;
            if (product.units <= window.upper) hit(r);
            continue;
        }
        const long double receiver = state.receiveTable(r);
        if (p < receiver - passband) return;
        if (p <= receiver + passband) hit(r);
    }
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

// Tests slots 1..batchLength, writes their conflict lines, brings the
// progress panel up to date and empties the buffer.
void testBatch(State& state, RunContext& context);
// After a batch's lines: the progress figures, and the buffer emptied.
void finishBatch(State& state, RunContext& context);
void writeConflictLine(State& state, RunContext& context, int slot, int receiver);
// The conflict line of a record, without its line end, appended to out.
void appendConflictLine(const std::vector<TransmitterField>& transmitterFields, const ProductRecord& record,
                        std::string& out);
// A frequency in the mask "####.####" and a multiplier in the mask "#",
// exactly as formatMask prints them, for the lines of a run.
void appendFrequencyField(std::string& out, double value);
void appendMultiplierField(std::string& out, double value);

// The report file of the run, opened on first use.
AppendChannel& reportFile(RunContext& context);

}  // namespace zv
