#include "run_screen/run_screen.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/keys.h"
#include "common/numbers.h"
#include "dialogs/problem.h"
#include "screen/console.h"
#include "services/disk.h"
#include "services/wrap.h"
#include "run_screen/progress_panel.h"
#include "intermod/run.h"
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

// The panel is put back before each line where the screen lost it, and
// drawn again after every batch.
RunSink screenRunSink(Destination destination, RunContext& context, ProgressPanel& panel) {
    RunSink sink = runSinkFor(destination, context);
    if (destination == Destination::Screen)
        sink.conflict = [](const ProductRecord&, int, std::string_view line) { putLine(line); };
    sink.beforeLine = [&panel](State& state) {
        if (state.run.progressShown != 1) return;
        if (panel.drawn) redrawProgressPanel(panel);
        else drawProgressPanel(state, panel);
    };
    sink.batchTested = [&panel](State& state) { drawProgressPanel(state, panel); };
    return sink;
}

Next runTestLoops(State& state, const RunChoice& choice) {
    double elapsedSeconds = 0;
    std::string printerOutcome;
    const WaitOnRunScreen waitOnScreen;
    try {
        ProgressPanel panel;
        RunContext context;
        context.choice = choice;
        context.sink = screenRunSink(destinationOf(state.settings.outputDestination), context, panel);
        context.sinkChosen = true;
        context.hooks.stopping = [] { checkExit(); };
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
