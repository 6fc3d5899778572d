/*
 * Compares a batch of computed products with the receivers' edges and turns the hits into report
 * lines for the chosen destination. testBatch picks the comparison that fits the edges and
 * candidates; a hit goes to writeConflictLine, which filters by order, formats into a shared
 * buffer and hands the text to the sink. Formatting draws on transmitter fields built once per
 * run. Edges, fields and sink live in the RunContext and must be prepared before use, so the entry
 * points prepare on demand. finishBatch closes a batch by updating totals and resetting the slot
 * counter.
 */
#include "intermod/batch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "common/numbers.h"
#include "engine/engine.h"
#include "intermod/progress.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

constexpr std::string_view frequencyMask = "####.####";
constexpr std::string_view multiplierMask = "#";
// A line takes a microsecond or so to write; asking whether to stop (the
// screens read the clock for F10) costs more than the line's own formatting.
constexpr int linesPerStopCheck = 64;

// The end value of the batch loop, taken in single precision.
int slotsInBatch(double batchLength) {
    const auto end = static_cast<float>(batchLength);
    // Written as a negation so that NaN gives 0 as well.
    if (!(end >= 1)) return 0;
    // Clamped before the cast, which keeps the conversion in range; a fraction is dropped, so 2.9
    // tests 2 slots.
    return end >= productBufferSlots ? productBufferSlots : static_cast<int>(end);
}

// The transmitter an index field names, rounded to the nearest entry; an
// index beyond the table reads 0, as entry 0 does.
const TransmitterField& transmitterField(const std::vector<TransmitterField>& fields, double index) {
    // Halves go to the even entry in the default rounding mode: 2.5 reads entry 2, 3.5 entry 4.
    const double rounded = std::nearbyint(index);
    // Negative and NaN indexes fail this test too. front() needs a nonempty table, which
    // prepareTransmitterFields guarantees.
    if (!(rounded >= 0 && rounded < static_cast<double>(fields.size()))) return fields.front();
    return fields[static_cast<std::size_t>(rounded)];
}

// The sign is a flag, not a signed number: zero subtracts and any other value adds. The text also
// closes the previous term and opens the next.
std::string_view signText(double sign) { return sign != 0 ? ")+(" : ")-("; }

// The caller has already written the "T"; 145.5 with multiplier 2 adds " 145.5000*H2".
void appendSignal(std::string& out, const TransmitterField& field, double multiplier) {
    out += field.text;
    out += "*H";
    appendMultiplierField(out, multiplier);
}

}  // namespace

void prepareBatchTest(const State& state, RunContext& context) {
    prepareReceiverEdges(runSiteOf(state), context.receivers);
    prepareTransmitterFields(state, context.transmitterFields);
    // A sink the caller installed beforehand is kept; only an unchosen one follows the output
    // setting.
    if (!context.sinkChosen) context.sink = runSinkFor(destinationOf(state.settings.outputDestination), context);
    context.sinkChosen = true;
    context.prepared = true;
}

// Matches exact capital letters; anything else, an empty setting included, means no output.
Destination destinationOf(std::string_view letter) {
    if (letter == "S") return Destination::Screen;
    if (letter == "F") return Destination::File;
    if (letter == "P") return Destination::Printer;
    return Destination::Nowhere;
}

// The file callbacks hold a reference to the context, so it must outlive the sink and stay at its
// address. Screen and Nowhere leave the callbacks empty, which callers test before calling.
RunSink runSinkFor(Destination destination, RunContext& context) {
    RunSink sink;
    switch (destination) {
        case Destination::File:
            sink.conflict = [&context](const ProductRecord&, int, std::string_view line) {
                writeAppend(reportFile(context), std::string(line) + std::string(crlf));
            };
            sink.blocks = [&context](std::span<const EngineBlock> blocks) {
                std::vector<std::string_view> texts;
                for (const EngineBlock& block : blocks) texts.push_back(block.text);
                // All the blocks go in a single append, in their given order.
                writeAppend(reportFile(context), texts);
            };
            break;
        case Destination::Printer:
            sink.conflict = [](const ProductRecord&, int, std::string_view line) { printerLine(line); };
            break;
        case Destination::Screen:
        case Destination::Nowhere: break;
    }
    return sink;
}

void prepareTransmitterFields(const State& state, std::vector<TransmitterField>& fields) {
    const auto limit = static_cast<double>(blankEntryLimit);
    // At least one entry even for an empty table, as transmitterField falls back on the first.
    fields.assign(std::max<std::size_t>(1, state.transmitTable.entries.size()), TransmitterField{});
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const double frequency = state.transmitTable(static_cast<int>(i));
        appendFrequencyField(fields[i].text, frequency);
        // Strictly above: a frequency equal to the limit counts as blank.
        fields[i].aboveBlankLimit = frequency > limit;
    }
}

void checkStopping(const RunContext& context) {
    if (context.hooks.stopping) context.hooks.stopping();
}

void testBatch(State& state, RunContext& context) {
    checkStopping(context);
    if (!context.prepared) prepareBatchTest(state, context);
    const int length = slotsInBatch(state.run.batchLength);
    const ProductRecord* const slots = state.products.slots.data();
    const ReceiverEdges& edges = context.receivers;
    auto test = [&](int s) {
        // Exact edges are compared in the products' integer units, others in binary floating
        // point.
        auto hit = [&](int r) { writeConflictLine(state, context, s, r); };
        if (edges.exact) forEachConflictFast(edges.units, slots[s].units, hit);
        else forEachConflictFast(edges.binary, slots[s].frequency, hit);
    };
    if (!edges.ascending) {
        // Slots count from 1; slot 0 is not tested.
        for (int s = 1; s <= length; ++s)
            forEachConflictInOrder(edges, slots[s], [&](int r) { writeConflictLine(state, context, s, r); });
    } else if (context.candidatesNoted) {
        // Stops at the first candidate past the batch, so the slots must be noted in ascending
        // order: with length 100 and candidates 7, 60, 130, only 7 and 60 are tested.
        for (int c = 0; c < context.candidateCount && context.candidateSlots[static_cast<std::size_t>(c)] <= length; ++c)
            test(context.candidateSlots[static_cast<std::size_t>(c)]);
    } else {
        for (int s = 1; s <= length; ++s) test(s);
    }
    // Emptied here so that the next batch does not test this one's candidates again.
    context.candidateCount = 0;
    finishBatch(state, context);
}

void finishBatch(State& state, RunContext& context) {
    if (!context.prepared) prepareBatchTest(state, context);
    markProgressTime(state, context.hooks.timer());
    state.run.productsTested += state.run.batchLength;
    // Called between the two updates: the callback sees the new total but the slot counter not yet
    // reset.
    if (context.sink.batchTested) context.sink.batchTested(state);
    state.run.nextSlot = state.run.slotReset;
}

void writeConflictLine(State& state, RunContext& context, int slot, int receiver) {
    const ProductRecord& product = state.products.slots.at(static_cast<std::size_t>(slot));
    const int maxOrder = context.choice.maxOrder;
    // A product dropped here neither marks a conflict as found nor counts towards the stop check;
    // a maxOrder of 0 keeps every order.
    if (maxOrder != 0 && productOrder(product) > maxOrder) return;
    // A batch may hold many conflicts; F10 must not wait for all of them.
    if (++context.linesSinceStopCheck % linesPerStopCheck == 0) checkStopping(context);
    if (!context.prepared) prepareBatchTest(state, context);
    if (context.sink.beforeLine) context.sink.beforeLine(state);
    // Set even when no line is written, so a run without output still records that it found a
    // conflict.
    state.run.conflictFound = 1;
    if (!context.sink.conflict) return;  // a line for nowhere
    // The buffer is reused, so the view given to the sink holds only until the next line.
    context.line.clear();
    appendConflictLine(context.transmitterFields, product, context.line);
    context.sink.conflict(product, receiver, context.line);
}

namespace {

// A product of more transmitters than the report's families have: each
// term in the notation of theirs, joined by the sign of its coefficient, a
// first one subtracted led by its minus.
void appendManySignalLine(const std::vector<TransmitterField>& transmitterFields, const ProductRecord& record,
                          std::string& out) {
    out += 'R';
    appendFrequencyField(out, record.frequency);
    out += " = ";
    for (int s = 0; s < record.termCount; ++s) {
        const SignalTerm& term = record.terms[static_cast<std::size_t>(s)];
        if (s == 0) out += term.coefficient < 0 ? "-(T" : "(T";
        else out += term.coefficient < 0 ? ")-(T" : ")+(T";
        // The sign is already in the joining text, hence the absolute value: 2 and -1 give "(T
        // 145.5000*H2)-(T 150.0000*H1)".
        appendSignal(out, transmitterField(transmitterFields, term.index), std::abs(term.coefficient));
    }
    out += ')';
}

}  // namespace

void appendConflictLine(const std::vector<TransmitterField>& transmitterFields, const ProductRecord& record,
                        std::string& out) {
    if (record.termCount > 0) {
        appendManySignalLine(transmitterFields, record, out);
        return;
    }
    out += 'R';
    appendFrequencyField(out, record.frequency);
    out += " = (T";
    const TransmitterField& first = transmitterField(transmitterFields, record.firstIndex);
    // The first transmitter decides for the second as well: when it is blank, the product's own
    // frequency stands in for both terms.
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
    // Negative values, minus zero, NaN and values from 10000 up take the general mask below.
    if (!std::signbit(value) && value < 10000) {
        const long double scaled = static_cast<long double>(value) * 10000.0L;
        auto digits = static_cast<std::uint32_t>(scaled);
        // Rounded as printf rounds: to nearest, ties to even. The part cut off is exact.
        const long double rest = scaled - static_cast<long double>(digits);
        // 0.03125 scales to 312.5 and stays at 312, giving 0.0312; 0.09375 scales to 937.5 and
        // becomes 938, giving 0.0938.
        if (rest > 0.5L || (rest == 0.5L && digits % 2 != 0)) ++digits;
        // Rounding up can add a fifth integer digit, as for 9999.99996, which no longer fits the
        // field and goes to the mask.
        if (digits < 100000000) {
            char field[9];
            for (int at = 8; at > 4; --at, digits /= 10) field[at] = static_cast<char>('0' + digits % 10);
            field[4] = '.';
            int at = 3;
            // Runs at least once, so 0.5 keeps its leading zero: "   0.5000".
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
    // Only whole values from 0 to 9 fit one digit; fractions, negatives, minus zero and NaN go to
    // the mask.
    if (value >= 0 && value <= 9 && value == std::floor(value) && !std::signbit(value)) {
        out += static_cast<char>('0' + static_cast<int>(value));
    } else {
        appendMask(out, value, multiplierMask);
    }
}

AppendChannel& reportFile(RunContext& context) {
    // Opened at the first write, so a run that writes nothing to the file does not open it here;
    // later calls reuse the channel.
    if (context.reportFile.fd < 0) {
        openAppend(context.reportFile, reportFileName);
        holdReportForSignals(context.reportFile);
    }
    return context.reportFile;
}

}  // namespace zv
