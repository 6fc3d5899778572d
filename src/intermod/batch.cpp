#include "intermod/batch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "common/numbers.h"
#include "console/console.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

constexpr std::string_view frequencyMask = "####.####";
constexpr std::string_view multiplierMask = "#";
constexpr double infinity = std::numeric_limits<double>::infinity();

// The smallest double not below an edge, and the largest not above it. An
// edge beyond the range of doubles is not converted: that would be undefined.
double doubleNotBelow(long double edge) {
    if (std::isinf(edge)) return edge > 0 ? infinity : -infinity;
    if (edge > DBL_MAX) return infinity;
    if (edge < -DBL_MAX) return -DBL_MAX;
    double value = static_cast<double>(edge);
    if (static_cast<long double>(value) < edge) value = std::nextafter(value, infinity);
    return value;
}

double doubleNotAbove(long double edge) {
    if (std::isinf(edge)) return edge > 0 ? infinity : -infinity;
    if (edge > DBL_MAX) return DBL_MAX;
    if (edge < -DBL_MAX) return -infinity;
    double value = static_cast<double>(edge);
    if (static_cast<long double>(value) > edge) value = std::nextafter(value, -infinity);
    return value;
}

// About two buckets per receiver over the span of the upper edges, so that
// a bucket holds few receivers unless they crowd together.
void buildBuckets(ReceiverEdges& edges) {
    const std::size_t count = edges.upper.size();
    std::size_t buckets = 1;
    while (buckets < 2 * count) buckets *= 2;
    edges.bucketBase = edges.upper.front();
    const double span = edges.upper.back() - edges.bucketBase;
    edges.bucketScale = static_cast<double>(buckets) / span;
    if (!(span > 0) || !std::isfinite(edges.bucketBase) || !std::isfinite(edges.bucketScale)) {
        buckets = 1;
        edges.bucketBase = 0;
        edges.bucketScale = 0;
    }
    edges.bucketFirst.assign(buckets + 1, 0);
    std::size_t r = 0;
    for (std::size_t bucket = 0; bucket <= buckets; ++bucket) {
        while (r < count && static_cast<std::size_t>(bucketOf(edges, edges.upper[r])) < bucket) ++r;
        edges.bucketFirst[bucket] = static_cast<int>(r);
    }
}

// The end value of the batch loop, taken in single precision.
int slotsInBatch(double batchLength) {
    const auto end = static_cast<float>(batchLength);
    if (!(end >= 1)) return 0;
    return end >= productBufferSlots ? productBufferSlots : static_cast<int>(end);
}

double transmitterOf(const State& state, double index) {
    const double rounded = std::nearbyint(index);
    if (!(rounded >= 0 && rounded <= siteFileEntryLimit)) return 0;
    return state.transmitTable(static_cast<int>(rounded));
}

std::string_view signText(double sign) { return sign != 0 ? ")+(" : ")-("; }

void appendSignal(std::string& out, double frequency, double multiplier) {
    appendMask(out, frequency, frequencyMask);
    out += "*H";
    appendMask(out, multiplier, multiplierMask);
}

}  // namespace

void prepareReceiverEdges(const State& state, ReceiverEdges& edges) {
    edges = ReceiverEdges{};
    edges.prepared = true;
    const int count = std::max<int>(0, state.receiveCount);
    const long double passband = state.settings.passband;
    bool ascending = state.settings.passband >= 0;
    edges.lower.resize(static_cast<std::size_t>(count));
    edges.upper.resize(static_cast<std::size_t>(count));
    for (int r = 1; r <= count; ++r) {
        const long double receiver = state.receiveTable(r);
        const auto at = static_cast<std::size_t>(r - 1);
        edges.lower[at] = doubleNotBelow(receiver - passband);
        edges.upper[at] = doubleNotAbove(receiver + passband);
        if (std::isnan(edges.lower[at]) || std::isnan(edges.upper[at])) ascending = false;
        if (r > 1 && !(state.receiveTable(r) >= state.receiveTable(r - 1))) ascending = false;
    }
    edges.ascending = ascending;
    if (ascending && count > 0) buildBuckets(edges);
}

void testBatch(State& state, RunContext& context) {
    checkExit();
    if (!context.receivers.prepared) prepareReceiverEdges(state, context.receivers);
    const int length = slotsInBatch(state.run.batchLength);
    for (int s = 1; s <= length; ++s) {
        const double product = state.products.slots[static_cast<std::size_t>(s)].frequency;
        auto write = [&](int) { writeConflictLine(state, context, s); };
        if (context.receivers.ascending) forEachConflictFast(context.receivers, product, write);
        else forEachConflictInOrder(state, product, write);
    }
    markProgressTime(state);
    addTestedBatch(state, context.panel);
    state.run.nextSlot = state.run.slotReset;
}

void writeConflictLine(State& state, RunContext& context, int slot) {
    // A batch may hold many conflicts; F10 must not wait for all of them.
    checkExit();
    if (state.run.progressShown == 1) {
        if (context.panel.drawn) redrawProgressPanel(context.panel);
        else drawProgressPanel(state, context.panel);
    }
    state.run.conflictFound = 1;
    std::string& line = context.line;
    line.clear();
    appendConflictLine(state, state.products.slots.at(static_cast<std::size_t>(slot)), line);
    const std::string& destination = state.settings.outputDestination;
    if (destination == "F") {
        line += crlf;
        writeAppend(reportFile(context), line);
    } else if (destination == "P") {
        printerLine(line);
    } else if (destination == "S") {
        putLine(line);
    }
}

void appendConflictLine(const State& state, const ProductRecord& record, std::string& out) {
    const auto limit = static_cast<double>(blankEntryLimit);
    out += 'R';
    appendMask(out, record.frequency, frequencyMask);
    out += " = (T";
    const double first = transmitterOf(state, record.firstIndex);
    if (first > limit) {
        appendSignal(out, first, record.firstHarmonic);
        out += signText(record.secondSign);
        out += 'T';
        appendSignal(out, transmitterOf(state, record.secondIndex), record.secondHarmonic);
    } else {
        appendMask(out, record.frequency, frequencyMask);
    }
    const double third = transmitterOf(state, record.thirdIndex);
    if (third > limit) {
        out += signText(record.thirdSign);
        out += 'T';
        appendSignal(out, third, record.thirdHarmonic);
    }
    out += ')';
}

AppendChannel& reportFile(RunContext& context) {
    if (context.reportFile.fd < 0) openAppend(context.reportFile, reportFileName);
    return context.reportFile;
}

}  // namespace zv
