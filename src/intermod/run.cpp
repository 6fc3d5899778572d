#include "intermod/run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/numbers.h"
#include "services/disk.h"
#include "intermod/batch.h"
#include "engine/engine.h"
#include "engine/products.h"
#include "intermod/progress.h"
#include "report/report.h"
#include "sites/listing.h"

namespace zv {
namespace {

void startRunState(State& state, const RunHooks& hooks) {
    state.run.runStartClock = hooks.timeOfDay().substr(0, 5);
    state.run.progressShown = 0;
    state.run.conflictFound = 0;
    state.run.batchLength = productBufferSlots;
    state.run.slotReset = 1;
    state.run.runStartSeconds = hooks.timer();
    state.run.nextSlot = 1;
}

// The batches whose products all lie before `products` count as tested,
// brought up to date as a batch test would have left them. Nothing later
// than the lines already written is ever shown as done.
void advanceTestedBatches(State& state, RunContext& context, std::int64_t products) {
    const auto tested = static_cast<double>(products / productBufferSlots * productBufferSlots);
    if (tested <= state.run.productsTested) return;
    markProgressTime(state, context.hooks.timer());
    state.run.productsTested = tested;
    if (context.sink.batchTested) context.sink.batchTested(state);
}

// One block of the engine's findings for a sink that takes them line by
// line: each with the figures a batch test would have shown before it.
void takeEngineLines(State& state, RunContext& context, const EngineBlock& block) {
    checkStopping(context);
    if (!block.lines.empty()) state.run.conflictFound = 1;
    const RunSink& sink = context.sink;
    std::size_t start = 0;
    for (std::size_t c = 0; c < block.lines.size(); ++c) {
        const std::string_view line(block.text.data() + start, block.lines[c].end - start - crlf.size());
        start = block.lines[c].end;
        // Each line may finish a batch, and a block may hold a thousand.
        if (++context.linesSinceStopCheck % 64 == 0) checkStopping(context);
        advanceTestedBatches(state, context, block.lines[c].place);
        if (sink.beforeLine) sink.beforeLine(state);
        if (!sink.conflict) continue;
        const EngineConflict& conflict = block.conflicts[c];
        sink.conflict(conflict.product, conflict.receiver, line);
    }
    advanceTestedBatches(state, context, block.productsDone);
}

// The blocks of the engine's findings that are ready, on the calling thread
// in loop order. A sink that takes whole blocks (the report file, say) takes
// all their lines at once, in one write, and only then are their batches
// shown as done: at once, with one look at the clock however many blocks
// there are, so that F10 is heard soon after.
void takeEngineBlocks(State& state, RunContext& context, std::span<const EngineBlock> blocks) {
    if (!context.sink.blocks) {
        for (const EngineBlock& block : blocks) takeEngineLines(state, context, block);
        return;
    }
    checkStopping(context);
    for (const EngineBlock& block : blocks)
        if (!block.lines.empty()) state.run.conflictFound = 1;
    context.sink.blocks(blocks);
    if (!blocks.empty()) advanceTestedBatches(state, context, blocks.back().productsDone);
}

// The engine's run: only the products that can reach a receiver are
// generated, on every core, and the lines, the panel and the count come out
// as the loops would have left them.
void runEngineProducts(State& state, RunContext& context, int h) {
    const EnginePlan plan = planRun(state.harmonics, state.transmitCount, context.receivers, h, context.choice.maxOrder,
                                    context.choice.signals);
    const std::vector<TransmitterField>& fields = context.transmitterFields;
    EngineOutput output;
    const RunSink& sink = context.sink;
    output.records = !sink.blocks;
    if (sink.newPart) {
        output.format = [&fields, &sink](const EngineConflict& conflict, EngineBlock& block) {
            thread_local std::string line;
            line.clear();
            if (sink.partReadsLine) appendConflictLine(fields, conflict.product, line);
            if (!block.part) block.part = sink.newPart();
            block.partBytes += block.part->add(conflict, line, block.text);
        };
    } else {
        output.format = [&fields](const EngineConflict& conflict, EngineBlock& block) {
            appendConflictLine(fields, conflict.product, block.text);
            block.text += crlf;
        };
    }
    output.take = [&](std::span<const EngineBlock> blocks) { takeEngineBlocks(state, context, blocks); };
    output.idle = [&context] { checkStopping(context); };
    output.unitStarts = context.choice.unitStarts;
    markLoopStart(state, context.hooks.timer());
    runEngine(plan, runThreadCount(context.choice.threads), output);
    // The final batch: the products after the last whole one.
    state.run.batchLength = static_cast<double>(plan.products) - state.run.productsTested;
    state.run.slotReset = 1;
    finishBatch(state, context);
}

}  // namespace

std::string secondsLine(double elapsedSeconds) {
    return "Total Seconds to Compute was: " + formatMask(elapsedSeconds, "######.##");
}

std::string computationsLine(const State& state) {
    return std::string(computationsTotalLabel) + " " +
           formatMask(state.receiveCount * state.run.productsTested, "#########");
}

// The summary as the file has it; the printer has it without the last line.
std::vector<std::string> reportSummaryLines(const State& state, double elapsedSeconds) {
    if (state.run.conflictFound != 0) return {"", "", secondsLine(elapsedSeconds), computationsLine(state), ""};
    return {"", "", std::string(noConflictsTotalLine), ""};
}

double runProducts(State& state, RunContext& context) {
    startRunState(state, context.hooks);
    if (!context.prepared) prepareBatchTest(state, context);
    if (context.choice.fullGeneration) context.choice.fullGeneration(state, context);
    else runEngineProducts(state, context, harmonicLoopEnd(state));
    return secondsBetween(state.run.runStartSeconds, context.hooks.timer());
}

int harmonicLoopEnd(const State& state) {
    return std::clamp(static_cast<int>(state.settings.harmonicOrder), 0, std::max(0, state.harmonics.rows - 1));
}

void countPossibleComputations(State& state) {
    const int n = state.transmitCount;
    const float h = state.settings.harmonicOrder;
    const auto receivers = static_cast<float>(state.receiveCount);
    float threeSignalSum = 0;
    float pairSum = 0;
    for (int i = 1; i <= n - 2; ++i) {
        const auto position = static_cast<float>(i);
        threeSignalSum += position * (static_cast<float>(n) - 1 - position);
        pairSum += position;
    }
    const float threeSignal = h * h * h * threeSignalSum * receivers * 4;
    const float firstNestPairs = h * 2 * h * pairSum * receivers;
    const float lastPairs = n >= 1 ? h * 2 * h * static_cast<float>(n - 1) * receivers : 0;
    const double harmonics = static_cast<double>(n) * h * receivers;
    state.run.possibleComputations = ((static_cast<double>(firstNestPairs) + threeSignal) + lastPairs) + harmonics;
}

}  // namespace zv
