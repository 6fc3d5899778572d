#include "intermod/run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/keys.h"
#include "common/numbers.h"
#include "common/problem.h"
#include "console/console.h"
#include "console/disk.h"
#include "console/wrap.h"
#include "intermod/batch.h"
#include "engine/engine.h"
#include "intermod/families.h"
#include "engine/products.h"
#include "intermod/progress.h"
#include "report/report.h"
#include "sites/listing.h"

namespace zv {
namespace {

std::string destinationMessage(Destination destination) {
    switch (destination) {
        case Destination::File: return "Output to >CONFLICT.DAT";
        case Destination::Printer: return "Turn Line Printer ON!\a";
        case Destination::Screen: return "Output is to Screen.";
        case Destination::Nowhere: break;
    }
    return "";
}

// The run screen has row 4 free: that is where a printer that is no real
// printer says where the report goes.
void showPrinterNotice() {
    const std::string notice = printerNotice();
    if (notice.empty()) return;
    std::string line = " ";
    line.append(notice, 0, screenColumns - 2);
    putLine(line);
}

void drawRunScreen(State& state) {
    clearScreen();
    const Destination destination = destinationOf(state.settings.outputDestination);
    locate(2, 1);
    putLine(" The following Xmit Frequencies are being Tested to the" + numberFormSingle(state.settings.harmonicOrder) +
            " Harmonic Order,");
    locate(3, 1);
    putLine(" within a Recv PassBand of (+) or (-) " + formatMask(state.settings.passband, ".####") + " Mhz. " +
            destinationMessage(destination));
    if (destination == Destination::Printer) showPrinterNotice();
    putTextAt(5, 10, state.transmitFileName);
    lineEnd();
    putTextAt(5, 37, state.receiveFileName);
    lineEnd();
    putTextAt(6, 10, "Xmit=" + numberForm(state.transmitCount));
    lineEnd();
    putTextAt(6, 37, "Recv=" + numberForm(state.receiveCount));
    lineEnd();
    lineEnd();
    listFrequencyTables(
        state, [](std::string_view line) { putLine(line); }, WideFigures::Compact);
    countPossibleComputations(state);
    putLine("  ");
    putLine("Total Possible Computations are :" + numberForm(state.run.possibleComputations));
    putLine("Please wait, data processing active ......");
    putLine("  ");
}

// A print job that a failure or F10 leaves open is handed on all the same,
// so that the lines already sent are printed, or kept in the printer file.
struct PrintJobGuard {
    bool open = false;
    PrintJobGuard() = default;
    PrintJobGuard(const PrintJobGuard&) = delete;
    PrintJobGuard& operator=(const PrintJobGuard&) = delete;
    ~PrintJobGuard() {
        if (open) printerAbandon();
    }
};

// The row of the run screen that says the run waits for a report file
// another run is writing; it is put back as it was once the wait is over.
constexpr int waitNoticeRow = 4;

struct WaitOnRunScreen {
    std::array<Cell, screenColumns> savedRow{};
    WriterWait wait;
    WaitOnRunScreen();
    ~WaitOnRunScreen() { installWriterWait(nullptr); }
    WaitOnRunScreen(const WaitOnRunScreen&) = delete;
    WaitOnRunScreen& operator=(const WaitOnRunScreen&) = delete;
};

void showWaitNotice(WaitOnRunScreen& screenWait, const std::string& notice) {
    for (int c = 1; c <= screenColumns; ++c)
        screenWait.savedRow[static_cast<std::size_t>(c - 1)] = screen().at(waitNoticeRow, c);
    const int row = cursorRow();
    const int column = cursorColumn();
    std::string line = " " + notice + " (F10 leaves)";
    line.resize(screenColumns - 1, ' ');
    putTextAt(waitNoticeRow, 1, line);
    locate(row, column);
}

void restoreWaitRow(const WaitOnRunScreen& screenWait) {
    for (int c = 1; c <= screenColumns; ++c)
        screen().at(waitNoticeRow, c) = screenWait.savedRow[static_cast<std::size_t>(c - 1)];
    ++screen().version;
}

WaitOnRunScreen::WaitOnRunScreen() {
    wait.notice = [this](const std::string& notice) { showWaitNotice(*this, notice); };
    wait.poll = [] { checkExit(); };
    wait.over = [this] { restoreWaitRow(*this); };
    installWriterWait(&wait);
}

void startReport(const State& state, RunContext& context, PrintJobGuard& printJob) {
    const Destination destination = destinationOf(state.settings.outputDestination);
    if (destination == Destination::Printer) {
        printerOpen();
        printJob.open = true;
        printReportHeader(state);
    }
    if (destination == Destination::File) appendReportHeaderToFile(state, reportFile(context));
}

void startRunState(State& state) {
    state.run.runStartClock = clockTime().substr(0, 5);
    state.run.progressShown = 0;
    state.run.conflictFound = 0;
    state.run.batchLength = productBufferSlots;
    state.run.slotReset = 1;
    state.run.runStartSeconds = timerSeconds();
    state.run.nextSlot = 1;
}

std::string secondsLine(double elapsedSeconds) {
    return "Total Seconds to Compute was: " + formatMask(elapsedSeconds, "######.##");
}

std::string computationsLine(const State& state) {
    return "Total Computations completed: " + formatMask(state.receiveCount * state.run.productsTested, "#########");
}

// Returns what the screen should say about where a printed report went.
std::string finishReport(const State& state, RunContext& context, PrintJobGuard& printJob, double elapsedSeconds) {
    std::vector<std::string> lines = reportSummaryLines(state, elapsedSeconds);
    const Destination destination = destinationOf(state.settings.outputDestination);
    if (destination == Destination::File) {
        std::string text;
        for (const std::string& line : lines) {
            text += line;
            text += crlf;
        }
        writeAppend(reportFile(context), text);
        closeAppend(context.reportFile);
    } else if (destination == Destination::Printer) {
        lines.pop_back();
        for (const std::string& line : lines) printerLine(line);
        printJob.open = false;
        return printerClose();
    }
    return "";
}

void showScreenSummary(const State& state, double elapsedSeconds, const std::string& printerOutcome) {
    if (state.run.conflictFound == 0) putLine("No Conflicts Found with these frequencies!");
    putLine("");
    putLine("A total of" + numberForm(state.transmitCount) + " transmitters and" + numberForm(state.receiveCount) +
            " receivers were tested.");
    putLine(secondsLine(elapsedSeconds));
    putLine(computationsLine(state));
    for (const std::string& line : wrapAtBlanks(printerOutcome, screenColumns - 1)) putLine(line);
    putLine("\a");
}

// The highest multiplier the loops take: the harmonic order, a whole
// number from 1 to 3 as the set-up gives it, to 9 as the command line does,
// within the rows of the harmonic table built for it.
int harmonicLoopEnd(const State& state) {
    return std::clamp(static_cast<int>(state.settings.harmonicOrder), 0, std::max(0, state.harmonics.rows - 1));
}

void copyPosition(RunState& run, const LoopPosition& at) {
    run.i = static_cast<float>(at.i);
    run.j = static_cast<float>(at.j);
    run.k = static_cast<float>(at.k);
    run.mi = static_cast<float>(at.mi);
    run.mj = static_cast<float>(at.mj);
    run.mk = static_cast<float>(at.mk);
    run.pairSum = at.pairSum;
    run.pairDifference = at.pairDifference;
}

// The batches whose products all lie before `products` count as tested,
// brought up to date as a batch test would have left them. Nothing later
// than the lines already written is ever shown as done.
void advanceTestedBatches(State& state, RunContext& context, std::int64_t products) {
    const auto tested = static_cast<double>(products / productBufferSlots * productBufferSlots);
    if (tested <= state.run.productsTested) return;
    markProgressTime(state);
    state.run.productsTested = tested;
    context.sink.batchTested(state);
}

// One block of the engine's findings for a sink that takes them line by
// line: each with the figures a batch test would have shown before it.
void takeEngineLines(State& state, RunContext& context, const EngineBlock& block) {
    checkExit();
    if (!block.lines.empty()) state.run.conflictFound = 1;
    const RunSink& sink = context.sink;
    std::size_t start = 0;
    for (std::size_t c = 0; c < block.lines.size(); ++c) {
        const std::string_view line(block.text.data() + start, block.lines[c].end - start - crlf.size());
        start = block.lines[c].end;
        // Each line may finish a batch, and a block may hold a thousand.
        if (++context.linesSinceExitCheck % 64 == 0) checkExit();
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
    checkExit();
    for (const EngineBlock& block : blocks)
        if (!block.lines.empty()) state.run.conflictFound = 1;
    context.sink.blocks(blocks);
    if (!blocks.empty()) advanceTestedBatches(state, context, blocks.back().productsDone);
}

// The engine's run: only the products that can reach a receiver are
// generated, on every core, and the lines, the panel and the count come out
// as the loops would have left them.
void runEngineProducts(State& state, RunContext& context, int h) {
    const EnginePlan plan = planRun(state, context.receivers, h, context.choice.maxOrder);
    const std::vector<TransmitterField>& fields = context.transmitterFields;
    EngineOutput output;
    const RunSink& sink = context.sink;
    output.records = !sink.blocks;
    if (sink.inWorker) {
        output.format = [&fields, &sink](const EngineConflict& conflict, EngineBlock& block) {
            thread_local std::string line;
            line.clear();
            if (sink.inWorkerReadsLine) appendConflictLine(fields, conflict.product, line);
            sink.inWorker(conflict, line, block);
        };
    } else {
        output.format = [&fields](const EngineConflict& conflict, EngineBlock& block) {
            appendConflictLine(fields, conflict.product, block.text);
            block.text += crlf;
        };
    }
    output.take = [&](std::span<const EngineBlock> blocks) { takeEngineBlocks(state, context, blocks); };
    output.idle = [] { checkExit(); };
    markLoopStart(state);
    runEngine(plan, runThreadCount(context.choice.threads), output);
    // The final batch: the products after the last whole one.
    state.run.batchLength = static_cast<double>(plan.products) - state.run.productsTested;
    state.run.slotReset = 1;
    finishBatch(state, context);
}

}  // namespace

ProductGeneration startGeneration(State& state, RunContext& context) {
    if (!context.prepared) prepareBatchTest(state, context);
    context.candidatesNoted = true;
    context.candidateCount = 0;
    const ReceiverEdges& edges = context.receivers;
    return {state,
            context,
            state.products.slots.data(),
            edges.exact,
            passbandSpan(edges, edges.binary),
            passbandSpan(edges, edges.units),
            {}};
}

void testFullBuffer(ProductGeneration& generation) {
    copyPosition(generation.state.run, generation.at);
    testBatch(generation.state, generation.context);
}

void finishGeneration(const ProductGeneration& generation) { copyPosition(generation.state.run, generation.at); }

void generateProducts(State& state, RunContext& context) {
    const int n = state.transmitCount;
    const int h = harmonicLoopEnd(state);
    const double* const harmonics = state.harmonics.entries.data();
    // A run in doubles carries zeros for the exact products it never reads.
    std::vector<Units> noUnits;
    if (!context.receivers.exact) noUnits.assign(state.harmonics.entries.size(), 0);
    const Units* const units = context.receivers.exact ? state.harmonics.units.data() : noUnits.data();
    const int columns = state.harmonics.columns;
    auto signal = [=](int m, int x) { return Signal{harmonics[m * columns + x], units[m * columns + x]}; };

    ProductGeneration g = startGeneration(state, context);
    markLoopStart(state);
    LoopPosition& at = g.at;
    for (int a = 1; a <= n - 2; ++a) {
        const int j = a + 1;
        at.j = j;
        for (int i = 1; i <= a; ++i) {
            at.i = i;
            for (int mi = 1; mi <= h; ++mi) {
                at.mi = mi;
                for (int mj = 1; mj <= h; ++mj) {
                    at.mj = mj;
                    const Signal first = signal(mi, i);
                    const Signal second = signal(mj, j);
                    at.pairSum = sumOf(second.value, first.value);
                    at.pairSumUnits = sumOf(second.units, first.units);
                    addPairSum(g);
                    for (int k = a + 2; k <= n; ++k) {
                        at.k = k;
                        for (int mk = 1; mk <= h; ++mk) {
                            at.mk = mk;
                            const Signal third = signal(mk, k);
                            addPairSumPlusThird(g, third);
                            addPairSumMinusThird(g, third);
                        }
                    }
                    at.pairDifference = differenceOf(first.value, second.value);
                    at.pairDifferenceUnits = differenceOf(first.units, second.units);
                    addPairDifference(g);
                    for (int k = a + 2; k <= n; ++k) {
                        at.k = k;
                        for (int mk = 1; mk <= h; ++mk) {
                            at.mk = mk;
                            const Signal third = signal(mk, k);
                            addPairDifferencePlusThird(g, third);
                            addPairDifferenceMinusThird(g, third);
                        }
                    }
                }
            }
        }
    }
    at.j = n;
    for (int i = 1; i <= n - 1; ++i) {
        at.i = i;
        for (int mi = 1; mi <= h; ++mi) {
            at.mi = mi;
            for (int mj = 1; mj <= h; ++mj) {
                at.mj = mj;
                addLastPairSum(g, signal(mi, i), signal(mj, n));
                addLastPairDifference(g, signal(mi, i), signal(mj, n));
            }
        }
    }
    for (int i = 1; i <= n; ++i) {
        at.i = i;
        for (int mi = 1; mi <= h; ++mi) {
            at.mi = mi;
            addHarmonic(g, signal(mi, i));
        }
    }
    finishGeneration(g);
}

// The summary as the file has it; the printer has it without the last line.
std::vector<std::string> reportSummaryLines(const State& state, double elapsedSeconds) {
    if (state.run.conflictFound != 0) return {"", "", secondsLine(elapsedSeconds), computationsLine(state), ""};
    return {"", "", "No Conflicts Found with these site frequencies!", ""};
}

double runProducts(State& state, RunContext& context) {
    startRunState(state);
    if (!context.prepared) prepareBatchTest(state, context);
    const int h = harmonicLoopEnd(state);
    if (!context.choice.everyProduct && canSkipProducts(state, context.receivers, h)) {
        runEngineProducts(state, context, h);
    } else {
        generateProducts(state, context);
        testLeftoverProducts(state, context);
    }
    return secondsBetween(state.run.runStartSeconds, timerSeconds());
}

void testLeftoverProducts(State& state, RunContext& context) {
    state.run.batchLength = state.run.nextSlot - 1;
    state.run.slotReset = 1;
    testBatch(state, context);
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

namespace {

// The last line of a report that a signal stops: the report file or the
// print job has only whole lines (every write of them is done before the
// signal is noticed), and this one says that the rest is missing. The
// program is leaving: a failure here has no one left to tell.
void endStoppedReport(const State& state, RunContext& context, const PrintJobGuard& printJob, int signal) {
    const std::string line = incompleteReportLine(signal);
    const Destination destination = destinationOf(state.settings.outputDestination);
    try {
        if (destination == Destination::File && context.reportFile.fd >= 0)
            writeAppend(context.reportFile, line + std::string(crlf));
        if (destination == Destination::Printer && printJob.open) printerLine(line);
    } catch (const DeviceError&) {
    } catch (const ExitRequested&) {
    }
}

// The run and its report; what the screen should say of a printed report.
// F10 leaves the report as it stands, a signal ends it with a line saying so.
std::string runReported(State& state, RunContext& context, PrintJobGuard& printJob, double& elapsedSeconds) {
    try {
        startReport(state, context, printJob);
        elapsedSeconds = runProducts(state, context);
        return finishReport(state, context, printJob, elapsedSeconds);
    } catch (const ExitRequested& exit) {
        if (exit.signal != 0) endStoppedReport(state, context, printJob, exit.signal);
        throw;
    }
}

}  // namespace

Next runTestLoops(State& state, const RunChoice& choice) {
    double elapsedSeconds = 0;
    std::string printerOutcome;
    const WaitOnRunScreen waitOnScreen;
    try {
        RunContext context;
        context.choice = choice;
        PrintJobGuard printJob;
        printerOutcome = runReported(state, context, printJob, elapsedSeconds);
    } catch (const DeviceError& error) {
        showProblem(DeviceError{"The test stopped: " + error.message});
        return Next::Restart;
    }
    showScreenSummary(state, elapsedSeconds, printerOutcome);
    waitForKey(state);
    return Next::Restart;
}

Next startTestRun(State& state, const RunChoice& choice) {
    drawRunScreen(state);
    return runTestLoops(state, choice);
}

}  // namespace zv
