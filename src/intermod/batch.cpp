#include "intermod/batch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "common/numbers.h"
#include "console/console.h"
#include "intermod/engine.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

constexpr std::string_view frequencyMask = "####.####";
constexpr std::string_view multiplierMask = "#";
// A line takes a microsecond or so to write; reading the clock for the F10
// check costs more than the line's own formatting.
constexpr int linesPerExitCheck = 64;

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

// The end value of the batch loop, taken in single precision.
int slotsInBatch(double batchLength) {
    const auto end = static_cast<float>(batchLength);
    if (!(end >= 1)) return 0;
    return end >= productBufferSlots ? productBufferSlots : static_cast<int>(end);
}

// The transmitter an index field names, rounded to the nearest entry; an
// index beyond the table reads 0, as entry 0 does.
const TransmitterField& transmitterField(const std::vector<TransmitterField>& fields, double index) {
    const double rounded = std::nearbyint(index);
    if (!(rounded >= 0 && rounded < static_cast<double>(fields.size()))) return fields.front();
    return fields[static_cast<std::size_t>(rounded)];
}

std::string_view signText(double sign) { return sign != 0 ? ")+(" : ")-("; }

void appendSignal(std::string& out, const TransmitterField& field, double multiplier) {
    out += field.text;
    out += "*H";
    appendMultiplierField(out, multiplier);
}

}  // namespace

void prepareBatchTest(const State& state, RunContext& context) {
    prepareReceiverEdges(state, context.receivers);
    prepareTransmitterFields(state, context.transmitterFields);
    if (!context.sinkChosen) context.sink = runSinkFor(destinationOf(state.settings.outputDestination), context);
    context.sinkChosen = true;
    context.prepared = true;
}

Destination destinationOf(std::string_view letter) {
    if (letter == "S") return Destination::Screen;
    if (letter == "F") return Destination::File;
    if (letter == "P") return Destination::Printer;
    return Destination::Nowhere;
}

RunSink runSinkFor(Destination destination, RunContext& context) {
    RunSink sink;
    ProgressPanel& panel = context.panel;
    sink.beforeLine = [&panel](State& state) {
        if (state.run.progressShown != 1) return;
        if (panel.drawn) redrawProgressPanel(panel);
        else drawProgressPanel(state, panel);
    };
    sink.batchTested = [&panel](State& state) { drawProgressPanel(state, panel); };
    switch (destination) {
        case Destination::File:
            sink.conflict = [&context](const ProductRecord&, int, std::string_view line) {
                writeAppend(reportFile(context), std::string(line) + std::string(crlf));
            };
            sink.blocks = [&context](std::span<const EngineBlock> blocks) {
                std::vector<std::string_view> texts;
                for (const EngineBlock& block : blocks) texts.push_back(block.text);
                writeAppend(reportFile(context), texts);
            };
            break;
        case Destination::Printer:
            sink.conflict = [](const ProductRecord&, int, std::string_view line) { printerLine(line); };
            break;
        case Destination::Screen:
            sink.conflict = [](const ProductRecord&, int, std::string_view line) { putLine(line); };
            break;
        case Destination::Nowhere: break;
    }
    return sink;
}

bool exactRun(const State& state) {
    return state.settings.passbandExact && exactTable(state.transmitTable, state.transmitCount) &&
           exactTable(state.receiveTable, state.receiveCount) &&
           state.harmonics.units.size() == state.harmonics.entries.size();
}

// The receivers are tested in ascending order of their windows; a table out
// of order is scanned as it stands.
void prepareReceiverEdges(const State& state, ReceiverEdges& edges) {
    edges = ReceiverEdges{};
    const int count = std::max<int>(0, state.receiveCount);
    edges.exact = exactRun(state);
    if (edges.exact) {
        const Units halfWidth = state.settings.passbandUnits;
        edges.ascending = fillEdges(edges.units, count, [&](int r) {
            return windowAround(state.receiveTable.units[static_cast<std::size_t>(r)], halfWidth);
        });
        return;
    }
    // The set-up asks for the passband "+-": a negative figure is its magnitude.
    const double halfWidth = std::fabs(state.settings.passband);
    edges.ascending =
        fillEdges(edges.binary, count, [&](int r) { return windowAround(state.receiveTable(r), halfWidth); });
}

void prepareTransmitterFields(const State& state, std::vector<TransmitterField>& fields) {
    const auto limit = static_cast<double>(blankEntryLimit);
    fields.assign(std::max<std::size_t>(1, state.transmitTable.entries.size()), TransmitterField{});
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const double frequency = state.transmitTable(static_cast<int>(i));
        appendFrequencyField(fields[i].text, frequency);
        fields[i].aboveBlankLimit = frequency > limit;
    }
}

void testBatch(State& state, RunContext& context) {
    checkExit();
    if (!context.prepared) prepareBatchTest(state, context);
    const int length = slotsInBatch(state.run.batchLength);
    const ProductRecord* const slots = state.products.slots.data();
    const ReceiverEdges& edges = context.receivers;
    auto test = [&](int s) {
        auto hit = [&](int r) { writeConflictLine(state, context, s, r); };
        if (edges.exact) forEachConflictFast(edges.units, slots[s].units, hit);
        else forEachConflictFast(edges.binary, slots[s].frequency, hit);
    };
    if (!edges.ascending) {
        for (int s = 1; s <= length; ++s)
            forEachConflictInOrder(state, slots[s], edges.exact, [&](int r) { writeConflictLine(state, context, s, r); });
    } else if (context.candidatesNoted) {
        for (int c = 0; c < context.candidateCount && context.candidateSlots[static_cast<std::size_t>(c)] <= length; ++c)
            test(context.candidateSlots[static_cast<std::size_t>(c)]);
    } else {
        for (int s = 1; s <= length; ++s) test(s);
    }
    context.candidateCount = 0;
    finishBatch(state, context);
}

void finishBatch(State& state, RunContext& context) {
    if (!context.prepared) prepareBatchTest(state, context);
    markProgressTime(state);
    state.run.productsTested += state.run.batchLength;
    context.sink.batchTested(state);
    state.run.nextSlot = state.run.slotReset;
}

void writeConflictLine(State& state, RunContext& context, int slot, int receiver) {
    // A batch may hold many conflicts; F10 must not wait for all of them.
    if (++context.linesSinceExitCheck % linesPerExitCheck == 0) checkExit();
    if (!context.prepared) prepareBatchTest(state, context);
    if (context.sink.beforeLine) context.sink.beforeLine(state);
    state.run.conflictFound = 1;
    if (!context.sink.conflict) return;  // a line for nowhere
    const ProductRecord& product = state.products.slots.at(static_cast<std::size_t>(slot));
    context.line.clear();
    appendConflictLine(context.transmitterFields, product, context.line);
    context.sink.conflict(product, receiver, context.line);
}

void appendConflictLine(const std::vector<TransmitterField>& transmitterFields, const ProductRecord& record,
                        std::string& out) {
    out += 'R';
    appendFrequencyField(out, record.frequency);
    out += " = (T";
    const TransmitterField& first = transmitterField(transmitterFields, record.firstIndex);
    if (first.aboveBlankLimit) {
        appendSignal(out, first, record.firstHarmonic);
        out += signText(record.secondSign);
        out += 'T';
        appendSignal(out, transmitterField(transmitterFields, record.secondIndex), record.secondHarmonic);
    } else {
        appendFrequencyField(out, record.frequency);
    }
    const TransmitterField& third = transmitterField(transmitterFields, record.thirdIndex);
    if (third.aboveBlankLimit) {
        out += signText(record.thirdSign);
        out += 'T';
        appendSignal(out, third, record.thirdHarmonic);
    }
    out += ')';
}

// Four decimals of a double are exact in a 64-bit mantissa: the double's
// 53 bits times 625 (10 000 is 625 times 16) need 63.
static_assert(std::numeric_limits<long double>::digits >= 64, "the field needs an extended long double");

void appendFrequencyField(std::string& out, double value) {
    if (!std::signbit(value) && value < 10000) {
        const long double scaled = static_cast<long double>(value) * 10000.0L;
        auto digits = static_cast<std::uint32_t>(scaled);
        // Rounded as printf rounds: to nearest, ties to even. The part cut off is exact.
        const long double rest = scaled - static_cast<long double>(digits);
        if (rest > 0.5L || (rest == 0.5L && digits % 2 != 0)) ++digits;
        if (digits < 100000000) {
            char field[9];
            for (int at = 8; at > 4; --at, digits /= 10) field[at] = static_cast<char>('0' + digits % 10);
            field[4] = '.';
            int at = 3;
            do {
                field[at--] = static_cast<char>('0' + digits % 10);
                digits /= 10;
            } while (digits != 0);
            while (at >= 0) field[at--] = ' ';
            out.append(field, sizeof field);
            return;
        }
    }
    appendMask(out, value, frequencyMask);
}

void appendMultiplierField(std::string& out, double value) {
    if (value >= 0 && value <= 9 && value == std::floor(value) && !std::signbit(value)) {
        out += static_cast<char>('0' + static_cast<int>(value));
    } else {
        appendMask(out, value, multiplierMask);
    }
}

AppendChannel& reportFile(RunContext& context) {
    if (context.reportFile.fd < 0) openAppend(context.reportFile, reportFileName);
    return context.reportFile;
}

}  // namespace zv
