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
#include <optional>
#include <span>
#include <string>

#include "cli/outputfile.h"
#include "cli/progressbar.h"
#include "formats/cosite_rows.h"
#include "formats/sink.h"
#include "formats/sink_table.h"
#include "site/channels.h"
#include "site/strictsites.h"
#include "study/levels.h"
#include "services/disk.h"
#include "engine/candidates.h"
#include "engine/engine.h"
#include "engine/harmonics.h"
#include "intermod/run.h"
#include "report/report.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

// Where the findings go: standard output as they come, or a file named on
// the command line. The report is appended to its file as "CONFLICT.DAT" is;
// a CSV, summary or picture streams into a temporary file that replaces the
// named one only when complete, so that a failed run leaves no part of one
// behind and no output is ever held whole in memory.
struct CheckOutput {
    std::FILE* stream = nullptr;  // when no file is named
    DeviceStream device;          // the stream, when -o names the null device
    std::string path;
    OutputFormat format = OutputFormat::Report;
    AppendChannel report;
    ReplacementFile replacement;
    std::string text;  // what waits to be written to the file
    // Standard output on the terminal that shows the bar: the bar makes way
    // for every line and comes back at its next refresh.
    ProgressBar* sharedTerminal = nullptr;
};

[[noreturn]] void standardOutputFails() {
    throw DeviceError{std::string("Cannot write standard output: ") + std::strerror(errno)};
}

// A file takes its text in blocks of whole lines, one write each, rather
// than one write per line.
constexpr std::size_t fileBlockBytes = 64 * 1024;

void writeWaiting(CheckOutput& output) {
    if (output.stream || output.text.empty()) return;
    if (output.format == OutputFormat::Report) writeAppend(output.report, output.text);
    else writeReplacement(output.replacement, output.text);
    output.text.clear();
}

void emit(CheckOutput& output, std::string_view bytes) {
    if (output.stream) {
        if (output.sharedTerminal) removeProgress(*output.sharedTerminal);
        if (std::fwrite(bytes.data(), 1, bytes.size(), output.stream) != bytes.size()) standardOutputFails();
        if (output.sharedTerminal && std::fflush(output.stream) != 0) standardOutputFails();
    } else {
        output.text += bytes;
        if (output.text.size() >= fileBlockBytes) writeWaiting(output);
    }
}

// Whole blocks of the engine's text: to a file in one write, after what
// waits.
void emitBlocks(CheckOutput& output, std::span<const EngineBlock> blocks) {
    if (output.stream) {
        for (const EngineBlock& block : blocks) emit(output, block.text);
        return;
    }
    writeWaiting(output);
    std::vector<std::string_view> texts;
    for (const EngineBlock& block : blocks)
        if (!block.text.empty()) texts.push_back(block.text);
    if (texts.empty()) return;
    if (output.format == OutputFormat::Report) writeAppend(output.report, texts);
    else writeReplacement(output.replacement, texts);
}

// While a report is appended to a file, SIGINT, SIGTERM, SIGHUP, SIGUSR1
// and SIGALRM only note the signal; the run notices it at its next block of
// lines or batch, and also while it waits for another writer of the file.
// The report then ends with a whole line saying it is incomplete, and the
// signal ends the command as before. A second signal ends it at once, the
// line written from the handler (timeout(1) sends its signal twice, to the
// command and to its group). A signal the caller had ignored stays ignored.
constexpr std::array<int, 5> reportStoppingSignals = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM};
volatile std::sig_atomic_t noticedSignal = 0;
std::array<struct sigaction, reportStoppingSignals.size()> beforeReportSignals{};

extern "C" void noteStoppingSignal(int signal) {
    if (noticedSignal == 0) {
        noticedSignal = signal;
        return;
    }
    endHeldReportFromHandler(signal);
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
    return formatEntry(options.format).write == OutputWrite::Append && outputKind(options.outputPath) == OutputKind::File;
}

void startOutput(CheckOutput& output, const CheckOptions& options, std::FILE* out, ProgressBar& bar) {
    output.format = options.format;
    refuseOutputFile(options, "check");
    switch (outputKind(options.outputPath)) {
        case OutputKind::StandardOutput: output.stream = out; break;
        case OutputKind::NullDevice:
            output.device = openOutputDevice(options.outputPath);
            output.stream = output.device.get();
            break;
        case OutputKind::File: output.path = options.outputPath; break;
    }
    if (output.stream && bar.terminal && ::isatty(::fileno(output.stream))) output.sharedTerminal = &bar;
    if (output.stream) return;
    if (formatEntry(output.format).write == OutputWrite::Append) {
        openAppendPath(output.report, output.path);
        holdReportForSignals(output.report);
    } else openReplacementPath(output.replacement, output.path);
}

void finishOutput(CheckOutput& output) {
    if (output.stream) {
        if (std::fflush(output.stream) != 0 || std::ferror(output.stream)) standardOutputFails();
        return;
    }
    writeWaiting(output);
    if (output.format == OutputFormat::Report) closeAppend(output.report);
    else commitReplacement(output.replacement);
}

// The passband and the deviation as exact decimals, 0 where they are none
// (the run is then in doubles and reads neither).
Units passbandUnits(const CheckOptions& options) {
    return magnitudeOf(passbandUnitsFromText(options.passbandText).value_or(0));
}
Units deviationUnits(const CheckOptions& options) { return exactUnits(options.deviationText, -3).value_or(0); }

int widestOrder(const CheckOptions& options) {
    return options.maxOrder != 0 ? options.maxOrder : 3 * static_cast<int>(options.harmonicOrder);
}

void widenForChannels(State& state, const CheckOptions& options, const Site& channels) {
    const int highestOrder = widestOrder(options);
    state.settings.passband = widestChannelWindow(channels, highestOrder);
    state.settings.passbandExact = exactChannels(channels);
    state.settings.passbandUnits = state.settings.passbandExact ? widestChannelWindowUnits(channels, highestOrder) : 0;
}

void widenForDeviation(State& state, const CheckOptions& options) {
    if (options.deviation == 0) return;
    const int highestOrder = widestOrder(options);
    state.settings.passband = widenedPassband(options.passband, highestOrder, options.deviation);
    state.settings.passbandExact = state.settings.passbandExact && exactUnits(options.deviationText, -3).has_value();
    state.settings.passbandUnits += highestOrder * deviationUnits(options);
}

// The run, its findings written as they come through the format's sink;
// true when a conflict was kept.
bool checkSites(State& state, const SinkRun& run, CheckOutput& output, ProgressBar& bar) {
    const FormatEntry& format = formatEntry(run.options.format);
    const std::unique_ptr<CheckSink> sink = format.sink(run);
    const SinkWrite write = [&output](std::string_view bytes) { emit(output, bytes); };
    bool conflictKept = false;
    RunSink runSink;
    // The loops' path: each conflict on the calling thread, in the report's
    // order, which is all their places say.
    EngineBlock serial;
    std::int64_t loopsPlace = 0;
    runSink.conflict = [&](const ProductRecord& product, int receiver, std::string_view line) {
        throwIfStopped();
        conflictKept = takeSerialConflict(*sink, serial, {product, receiver, loopsPlace++}, line) || conflictKept;
        emit(output, serial.text);
    };
    // The engine's path: the parts made on the workers, taken here in whole
    // blocks and in order.
    if (sink->gathers()) runSink.newPart = [&sink] { return sink->newPart(); };
    runSink.partReadsLine = sink->readsLine();
    runSink.blocks = [&](std::span<const EngineBlock> blocks) {
        throwIfStopped();
        conflictKept = sink->take(blocks) || conflictKept;
        emitBlocks(output, blocks);
    };
    // The lines of a batch are in an appended file before the bar counts it.
    runSink.batchTested = [&](State& tested) {
        throwIfStopped();
        if (format.write == OutputWrite::Append) writeWaiting(output);
        showProgress(bar, tested.run.productsTested);
    };

    sink->begin(write);
    RunContext context;
    context.sink = runSink;
    context.sinkChosen = true;
    context.hooks.stopping = throwIfStopped;
    context.choice = {run.options.threads, run.options.fullGeneration, run.options.maxOrder};
    context.choice.signals = run.options.signals;
    const double elapsedSeconds = runProducts(state, context);
    sink->finish(write, elapsedSeconds);
    return conflictKept;
}

// A report a signal stopped: the whole lines it has, and a last one saying
// that the rest is missing. The command is leaving: a failure here has no
// one left to tell.
void endStoppedReport(CheckOutput& output, int signal) {
    try {
        writeWaiting(output);
        writeAppend(output.report, incompleteReportLine(signal) + std::string(crlf));
        closeAppend(output.report);
    } catch (const DeviceError&) {
    }
}

bool checkSitesStoppably(State& state, const SinkRun& run, CheckOutput& output, ProgressBar& bar) {
    try {
        return checkSites(state, run, output, bar);
    } catch (const StoppedBySignal& stop) {
        if (output.report.fd >= 0) endStoppedReport(output, stop.signal);
        throw;
    }
}

}  // namespace

namespace {

// The level model's figures of the site, its isolation rules read first.
SiteLevels leveledSite(Site& site, const CheckOptions& options) {
    if (!options.isolationFileName.empty()) site.isolation = readIsolationRules(options.isolationFileName);
    return siteLevels(site, options.levelDefaults);
}

// Products a run cannot count are too many to make in any case.
std::string uncountableProducts(const State& state, const CheckOptions& options) {
    return "the products of up to " + std::to_string(options.signals) + " of " + std::to_string(state.transmitCount) +
           " transmitters of order " + std::to_string(options.maxOrder) +
           " or lower are more than 2^62: take fewer --signals or a lower --max-order";
}

// The rows of each transmitter and receiver pair beside the engine's
// products: blocking, then the co-site kinds, as chosen.
void addPairRows(LevelRun& levels, const RunTables& tables, const Site& channels, const CheckOptions& options) {
    const CositeSite cosite = cositeSite(options, channels);
    levels.kinds = cosite.kinds;
    if (cosite.kinds.has(Finding::Blocking))
        levels.blocking = blockingRows(tables, levels.site, channels, options.minMargin);
    appendRows(levels.blocking, cositeRows(tables, levels.site, channels, cosite, options.minMargin));
}

void setRunSettings(State& state, const CheckOptions& options) {
    state.settings.harmonicOrder = options.harmonicOrder;
    state.settings.passband = options.passband;
    state.settings.passbandExact = passbandUnitsFromText(options.passbandText).has_value();
    state.settings.passbandUnits = passbandUnits(options);
    state.harmonics = harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
}

}  // namespace

RunTables runTablesOf(const State& state) {
    auto tableOf = [](const FrequencyTable& table, int count) { return RunTable{table.entries, table.units, count}; };
    const RunSite site = runSiteOf(state);
    RunTables tables;
    tables.transmitters = tableOf(site.transmitters, site.transmitCount);
    tables.receivers = tableOf(site.receivers, site.receiveCount);
    tables.exact = exactRun(site);
    tables.harmonicOrder = site.harmonicOrder;
    tables.window = site.passband;
    tables.transmitFileName = state.transmitFileName;
    tables.receiveFileName = state.receiveFileName;
    return tables;
}

Site readSites(State& state, const CheckOptions& options, std::FILE* warnings, EmptySiteFile mayBeEmpty) {
    state.transmitFileName = options.transmitFileName;
    state.receiveFileName = options.receiveFileName;
    const SiteReading transmitReading{SiteRole::Transmitters, options.lenient, mayBeEmpty == EmptySiteFile::Transmitters};
    const SiteReading receiveReading{SiteRole::Receivers, options.lenient, mayBeEmpty == EmptySiteFile::Receivers};
    const std::string transmitters = readSiteText(options.transmitFileName, transmitReading, warnings);
    const std::string receivers = readSiteText(options.receiveFileName, receiveReading, warnings);
    Site site;
    if (options.lenient) {
        loadSiteTexts(state, transmitters, receivers);
        // Its names matter only to an isolation file, which a lenient
        // reading is refused.
        site = siteOfTables(state);
    } else {
        site = siteOfSiteFiles(transmitters, receivers);
        loadSite(state, site);
    }
    setRunSettings(state, options);
    return site;
}

Site readChannelSite(State& state, const CheckOptions& options, std::FILE* warnings) {
    state.transmitFileName = options.databaseFileName;
    state.receiveFileName = options.databaseFileName;
    const bool exactPassband = passbandUnitsFromText(options.passbandText).has_value();
    const DefaultPassband passband{std::fabs(options.passband),
                                   exactPassband ? std::optional<Units>(passbandUnits(options)) : std::nullopt};
    Site site = readSiteChannels(options.databaseFileName, passband, warnings);
    loadSite(state, site);
    setRunSettings(state, options);
    return site;
}

int runCheck(const CheckOptions& options, std::FILE* out, std::FILE* errors) {
    ProgressBar bar;
    if (!options.quiet && ::isatty(::fileno(errors))) bar.terminal = errors;
    const BarSignals signals(bar);
    ReportSignals reportSignals(reportsToFile(options));
    const CheckWriterWait writerWait(errors);
    try {
        auto state = std::make_unique<State>();
        Site channels = options.databaseFileName.empty() ? readSites(*state, options, errors)
                                                         : readChannelSite(*state, options, errors);
        LevelRun levels;
        levels.on = options.levels || channels.levelColumns;
        levels.minMargin = options.minMargin;
        if (levels.on) levels.site = leveledSite(channels, options);
        // A deviation, or a database's bandwidths, widen the windows: the
        // run takes the widest, and the lines beyond their own are dropped.
        if (channels.fileName.empty()) widenForDeviation(*state, options);
        else widenForChannels(*state, options, channels);
        if (levels.on) addPairRows(levels, runTablesOf(*state), channels, options);
        if (imageWithoutIntermediate(options, channels))
            std::fprintf(errors, "zendrovar: no receiver has an IF (rx_if_mhz or --rx-if): no image or half-IF "
                                 "response is looked for\n");
        if (!exactRun(runSiteOf(*state))) std::fprintf(errors, "zendrovar: %s\n", inexactNotice);
        const int h = static_cast<int>(options.harmonicOrder);
        if (!manyProductCount(state->transmitCount, h, options.signals, options.maxOrder)) {
            std::fprintf(errors, "zendrovar: %s\n", uncountableProducts(*state, options).c_str());
            return statusFailure;
        }
        bar.total = static_cast<double>(runProductCount(state->transmitCount, h, options.signals, options.maxOrder));
        CheckOutput output;
        startOutput(output, options, out, bar);
        const SinkRun run{runTablesOf(*state),
                          [&state] { return reportHeaderLines(*state); },
                          [&state](double elapsedSeconds) { return reportSummaryLines(*state, elapsedSeconds); },
                          options,
                          channels,
                          levels,
                          passbandUnits(options),
                          deviationUnits(options)};
        const bool conflictKept = checkSitesStoppably(*state, run, output, bar);
        removeProgress(bar);
        finishOutput(output);
        return conflictKept || !levels.blocking.rows.empty() ? statusConflict : statusNoConflict;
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
