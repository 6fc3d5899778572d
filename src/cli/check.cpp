#include "cli/check.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "cli/formats.h"
#include "cli/progressbar.h"
#include "cli/svg.h"
#include "console/disk.h"
#include "intermod/candidates.h"
#include "intermod/engine.h"
#include "intermod/run.h"
#include "report/report.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

// Where the findings go: standard output as they come, or a file named on
// the command line. The report is appended to its file as "CONFLICT.DAT" is;
// a CSV, summary or picture file is written whole at the end, so that a
// failed run leaves no part of one behind.
struct CheckOutput {
    std::FILE* stream = nullptr;  // when no file is named
    std::string path;
    OutputFormat format = OutputFormat::Report;
    AppendChannel report;
    std::string text;  // a CSV, summary or picture for the file; the report's lines not yet appended
    // Standard output on the terminal that shows the bar: the bar makes way
    // for every line and comes back at its next refresh.
    ProgressBar* sharedTerminal = nullptr;
};

[[noreturn]] void standardOutputFails() {
    throw DeviceError{std::string("Cannot write standard output: ") + std::strerror(errno)};
}

// The report goes to its file in blocks of whole lines, one write each,
// rather than one write per line.
constexpr std::size_t reportBlockBytes = 64 * 1024;

void appendReport(CheckOutput& output) {
    if (output.stream || output.format != OutputFormat::Report || output.text.empty()) return;
    writeAppend(output.report, output.text);
    output.text.clear();
}

void emit(CheckOutput& output, std::string_view bytes) {
    if (output.stream) {
        if (output.sharedTerminal) removeProgress(*output.sharedTerminal);
        if (std::fwrite(bytes.data(), 1, bytes.size(), output.stream) != bytes.size()) standardOutputFails();
        if (output.sharedTerminal && std::fflush(output.stream) != 0) standardOutputFails();
    } else {
        output.text += bytes;
        if (output.format == OutputFormat::Report && output.text.size() >= reportBlockBytes) appendReport(output);
    }
}

// Whole blocks of report lines: to the file in one write, after what waits.
void emitReportBlocks(CheckOutput& output, std::span<const std::string_view> texts) {
    if (output.stream) {
        for (std::string_view text : texts) emit(output, text);
        return;
    }
    appendReport(output);
    writeAppend(output.report, texts);
}

// While a report is appended to a file, SIGINT, SIGTERM and SIGHUP only
// note the signal; the run notices it at its next block of lines or batch,
// and also while it waits for another writer of the file. The report then
// ends with a whole line saying it is incomplete, and the signal ends the
// command as before. A second signal ends it at once. A signal the caller
// had ignored stays ignored.
constexpr std::array<int, 3> reportStoppingSignals = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t noticedSignal = 0;
std::array<struct sigaction, reportStoppingSignals.size()> beforeReportSignals{};

extern "C" void noteStoppingSignal(int signal) {
    if (noticedSignal == 0) {
        noticedSignal = signal;
        return;
    }
    for (std::size_t s = 0; s < reportStoppingSignals.size(); ++s)
        if (reportStoppingSignals[s] == signal) ::sigaction(signal, &beforeReportSignals[s], nullptr);
    ::raise(signal);  // delivered by the handler before, once this one returns
}

struct StoppedBySignal {
    int signal;
};

void throwIfStopped() {
    if (noticedSignal != 0) throw StoppedBySignal{noticedSignal};
}

struct ReportSignals {
    bool installed = false;
    explicit ReportSignals(bool reportToFile);
    ~ReportSignals() { restore(); }
    ReportSignals(const ReportSignals&) = delete;
    ReportSignals& operator=(const ReportSignals&) = delete;
    void restore();
};

ReportSignals::ReportSignals(bool reportToFile) : installed(reportToFile) {
    if (!installed) return;
    noticedSignal = 0;
    for (std::size_t s = 0; s < reportStoppingSignals.size(); ++s) {
        ::sigaction(reportStoppingSignals[s], nullptr, &beforeReportSignals[s]);
        if (beforeReportSignals[s].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = noteStoppingSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(reportStoppingSignals[s], &action, nullptr);
    }
}

void ReportSignals::restore() {
    if (!installed) return;
    installed = false;
    for (std::size_t s = 0; s < reportStoppingSignals.size(); ++s)
        ::sigaction(reportStoppingSignals[s], &beforeReportSignals[s], nullptr);
}

// The command ends by the signal that stopped it, as any command does.
int leaveBySignal(ReportSignals& signals, int signal) {
    signals.restore();
    std::raise(signal);
    return 128 + signal;
}

// A report file another run is writing is waited for, saying so on
// standard error when that is a terminal; Ctrl-C leaves meanwhile.
struct CheckWriterWait {
    WriterWait wait;
    explicit CheckWriterWait(std::FILE* errors) {
        if (::isatty(::fileno(errors)))
            wait.notice = [errors](const std::string& notice) {
                std::fprintf(errors, "zendrovar: %s (Ctrl-C leaves)\n", notice.c_str());
            };
        wait.poll = throwIfStopped;
        installWriterWait(&wait);
    }
    ~CheckWriterWait() { installWriterWait(nullptr); }
    CheckWriterWait(const CheckWriterWait&) = delete;
    CheckWriterWait& operator=(const CheckWriterWait&) = delete;
};

bool reportsToFile(const CheckOptions& options) {
    return options.format == OutputFormat::Report && !options.outputPath.empty() && options.outputPath != "-";
}

void startOutput(CheckOutput& output, const CheckOptions& options, std::FILE* out, ProgressBar& bar) {
    output.format = options.format;
    if (options.outputPath.empty() || options.outputPath == "-") output.stream = out;
    else output.path = options.outputPath;
    // The site files are only ever read: findings written over one, or
    // appended to it, would be a site file no more.
    for (const std::string& site : {options.transmitFileName, options.receiveFileName})
        if (!output.path.empty() && sameFilePath(output.path, site))
            throw DeviceError{"Cannot write \"" + output.path + "\": it is a site file of this check"};
    if (output.stream && bar.terminal && ::isatty(::fileno(output.stream))) output.sharedTerminal = &bar;
    if (!output.stream && output.format == OutputFormat::Report) openAppendPath(output.report, output.path);
}

void finishOutput(CheckOutput& output) {
    if (output.stream) {
        if (std::fflush(output.stream) != 0 || std::ferror(output.stream)) standardOutputFails();
    } else if (output.format == OutputFormat::Report) {
        appendReport(output);
        closeAppend(output.report);
    } else {
        replaceTextPath(output.path, output.text);
    }
}

void emitLines(CheckOutput& output, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += crlf;
    }
    emit(output, text);
}

bool kept(const CheckOptions& options, const ConflictRecord& conflict) {
    if (options.maxOrder != 0 && conflict.order > options.maxOrder) return false;
    return options.deviation == 0 || withinPassband(conflict.product, conflict.receiverFrequency,
                                                    widenedPassband(options.passband, conflict.order, options.deviation));
}

// The run, its findings written as they come; true when a conflict was kept.
bool checkSites(State& state, const CheckOptions& options, CheckOutput& output, ProgressBar& bar) {
    bool conflictKept = false;
    HarmonicAttribution harmonics;
    SiteSummary summary;
    SpectrumPicture picture;
    if (options.format == OutputFormat::Svg) picture = startPicture(state, options);
    RunListener listener;
    listener.conflict = [&](const ProductRecord& product, int receiver, std::string_view line) {
        throwIfStopped();
        if (options.format == OutputFormat::Report) {
            conflictKept = true;
            std::string text(line);
            text += crlf;
            emit(output, text);
            return;
        }
        const ConflictRecord conflict = makeConflictRecord(state, product, receiver, line, harmonics);
        if (!kept(options, conflict)) return;
        conflictKept = true;
        if (options.format == OutputFormat::Csv) emit(output, csvRow(conflict));
        else if (options.format == OutputFormat::Summary) addToSummary(summary, conflict);
        else addToPicture(picture, conflict);
    };
    if (options.format == OutputFormat::Report)
        listener.lines = [&](std::span<const std::string_view> texts) {
            throwIfStopped();
            conflictKept = conflictKept || std::any_of(texts.begin(), texts.end(), [](auto t) { return !t.empty(); });
            emitReportBlocks(output, texts);
        };
    // The lines of a batch are in the file before the bar counts it.
    listener.batchTested = [&](const State& run) {
        throwIfStopped();
        appendReport(output);
        showProgress(bar, run.run.productsTested);
    };

    if (options.format == OutputFormat::Report) emitLines(output, reportHeaderLines(state));
    if (options.format == OutputFormat::Csv) emit(output, csvHeader());
    RunContext context;
    context.listener = &listener;
    context.choice = {options.threads, options.everyProduct};
    const double elapsedSeconds = runProducts(state, context);
    if (options.format == OutputFormat::Report) emitLines(output, reportSummaryLines(state, elapsedSeconds));
    if (options.format == OutputFormat::Summary) emit(output, summaryTable(summary));
    if (options.format == OutputFormat::Svg) emit(output, pictureSvg(picture));
    return conflictKept;
}

// A report a signal stopped: the whole lines it has, and a last one saying
// that the rest is missing. The command is leaving: a failure here has no
// one left to tell.
void endStoppedReport(CheckOutput& output, int signal) {
    try {
        appendReport(output);
        writeAppend(output.report, incompleteReportLine(signal) + std::string(crlf));
        closeAppend(output.report);
    } catch (const DeviceError&) {
    }
}

bool checkSitesStoppably(State& state, const CheckOptions& options, CheckOutput& output, ProgressBar& bar) {
    try {
        return checkSites(state, options, output, bar);
    } catch (const StoppedBySignal& stop) {
        if (output.report.fd >= 0) endStoppedReport(output, stop.signal);
        throw;
    }
}

}  // namespace

void readSites(State& state, const CheckOptions& options) {
    state.transmitFileName = options.transmitFileName;
    state.receiveFileName = options.receiveFileName;
    const std::string transmitters = readTextPath(options.transmitFileName);
    const std::string receivers = readTextPath(options.receiveFileName);
    loadSiteTexts(state, transmitters, receivers);
    state.settings.harmonicOrder = options.harmonicOrder;
    state.settings.passband = options.passband;
    buildHarmonicTable(state);
    countPossibleComputations(state);
}

int runCheck(const CheckOptions& options, std::FILE* out, std::FILE* errors) {
    ProgressBar bar;
    if (!options.quiet && ::isatty(::fileno(errors))) bar.terminal = errors;
    const BarSignals signals(bar);
    ReportSignals reportSignals(reportsToFile(options));
    const CheckWriterWait writerWait(errors);
    try {
        auto state = std::make_unique<State>();
        readSites(*state, options);
        // A deviation widens each order's window: the run takes the widest,
        // and the lines beyond their own order's window are dropped.
        if (options.deviation != 0) {
            const int highestOrder =
                options.maxOrder != 0 ? options.maxOrder : 3 * static_cast<int>(options.harmonicOrder);
            state->settings.passband = widenedPassband(options.passband, highestOrder, options.deviation);
        }
        bar.total = static_cast<double>(productCount(state->transmitCount, static_cast<int>(options.harmonicOrder)));
        CheckOutput output;
        startOutput(output, options, out, bar);
        const bool conflictKept = checkSitesStoppably(*state, options, output, bar);
        removeProgress(bar);
        finishOutput(output);
        return conflictKept ? statusConflict : statusNoConflict;
    } catch (const DeviceError& error) {
        removeProgress(bar);
        std::fprintf(errors, "zendrovar: %s\n", error.message.c_str());
        return statusFailure;
    } catch (const StoppedBySignal& stop) {
        removeProgress(bar);
        return leaveBySignal(reportSignals, stop.signal);
    }
}

}  // namespace zv
