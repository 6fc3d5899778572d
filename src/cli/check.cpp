#include "cli/check.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "cli/channels.h"
#include "cli/formats.h"
#include "cli/html.h"
#include "cli/levels.h"
#include "cli/nametext.h"
#include "cli/outputfile.h"
#include "cli/progressbar.h"
#include "cli/strictsites.h"
#include "cli/svg.h"
#include "console/disk.h"
#include "engine/candidates.h"
#include "engine/engine.h"
#include "engine/products.h"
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
    return options.format == OutputFormat::Report && outputKind(options.outputPath) == OutputKind::File;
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
    if (output.format == OutputFormat::Report) {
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

void emitLines(CheckOutput& output, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += crlf;
    }
    emit(output, text);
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

// A deviation widens the window of a product of order k by k times it, and
// a channel database gives each receiver and transmitter its own width; the
// run took the widest window, and each conflict is held to its own.
bool kept(const CheckOptions& options, const SiteChannels& channels, const ConflictRecord& conflict) {
    if (options.maxOrder != 0 && conflict.order > options.maxOrder) return false;
    if (!channels.fileName.empty()) return withinChannelWindow(channels, conflict);
    if (options.deviation == 0) return true;
    if (conflict.exact) {
        const Units halfWidth = passbandUnits(options) + conflict.order * deviationUnits(options);
        return withinWindow(conflict.productUnits, windowAround(conflict.receiverUnits, halfWidth));
    }
    return withinPassband(conflict.product, conflict.receiverFrequency,
                          widenedPassband(options.passband, conflict.order, options.deviation));
}

void widenForChannels(State& state, const CheckOptions& options, const SiteChannels& channels) {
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

// The level model of a run, when levels are on.
struct LevelRun {
    bool on = false;
    SiteLevels site;
    std::optional<double> minMargin;
};

// A conflict kept by its window and order is given its level, and kept
// when its margin, as shown, reaches the least asked for.
bool keptWithLevel(const CheckOptions& options, const SiteChannels& channels, const LevelRun& levels,
                   ConflictRecord& conflict) {
    if (!kept(options, channels, conflict)) return false;
    if (!levels.on) return true;
    levelConflict(levels.site, conflict);
    return !levels.minMargin || static_cast<double>(conflict.marginTenths) / 10 >= *levels.minMargin;
}

// A conflict with what the line does not say, its channels named when the
// site is a database.
ConflictRecord recordOf(const State& state, const SiteChannels& channels, const ProductRecord& product, int receiver,
                        std::string_view line) {
    ConflictRecord conflict = makeConflictRecord(state, product, receiver, line, exactRun(state));
    if (!channels.fileName.empty()) nameConflict(channels, conflict);
    return conflict;
}

// The CSV's texts of the site's frequencies and, from a database, of its
// channels' names, entries 0.. as the tables have them; `spreadsheetSafe`:
// the names a spreadsheet would run made safe.
CsvTexts csvTextsOf(const State& state, const SiteChannels& channels, bool spreadsheetSafe) {
    CsvTexts texts = csvTexts(state, exactRun(state));
    if (channels.fileName.empty()) return texts;
    auto nameField = [spreadsheetSafe](const ChannelEntry& entry) {
        return csvField(spreadsheetSafe ? spreadsheetSafeText(entry.name) : entry.name);
    };
    texts.transmitterNames.emplace_back();
    for (const ChannelEntry& transmitter : channels.transmitters)
        texts.transmitterNames.push_back(nameField(transmitter));
    texts.receiverNames.emplace_back();
    for (const ChannelEntry& receiver : channels.receivers) texts.receiverNames.push_back(nameField(receiver));
    return texts;
}

// What a conflict gives in each format but the report, the same on the
// calling thread and on a worker: a CSV row appended to `text`, or a row of
// a summary or a picture's marker gathered into `part`.
struct RunFigures {
    const State& state;
    const CheckOptions& options;
    const SiteChannels& channels;
    const LevelRun& levels;
    const CsvTexts& texts;
};

template <typename Part>
bool addConflict(const RunFigures& run, const ProductRecord& product, int receiver, std::string_view line,
                 std::string& text, Part& part) {
    ConflictRecord conflict = recordOf(run.state, run.channels, product, receiver, line);
    if (!keptWithLevel(run.options, run.channels, run.levels, conflict)) return false;
    if (run.options.format == OutputFormat::Csv) appendCsvRow(text, conflict, run.texts);
    else if constexpr (!std::is_same_v<Part, std::string>) addToSummary(part, conflict);
    return true;
}

// The K of highest margin, on whichever thread finds the conflict: its row
// made only when it would be kept, so that most conflicts of a dense site
// cost no text. `floor`: the margin the merged rows have reached so far; a
// conflict found later in the report must pass it, equals coming after.
std::size_t addToTop(const RunFigures& run, const ProductRecord& product, int receiver, std::int64_t place, TopRows& top,
                     const std::atomic<std::int64_t>& floor) {
    ConflictRecord conflict = recordOf(run.state, run.channels, product, receiver, {});
    if (!keptWithLevel(run.options, run.channels, run.levels, conflict)) return 0;
    if (conflict.marginTenths <= floor.load(std::memory_order_relaxed)) return 0;
    if (!admits(top, conflict.marginTenths, place, receiver)) return 0;
    TopRow row{conflict.marginTenths, place, receiver, {}};
    appendCsvRow(row.row, conflict, run.texts);
    return offer(top, std::move(row));
}

// The run, its findings written as they come; true when a conflict was kept.
bool checkSites(State& state, const CheckOptions& options, const SiteChannels& channels, const LevelRun& levels,
                CheckOutput& output, ProgressBar& bar) {
    const OutputFormat format = options.format;
    bool conflictKept = false;
    SiteSummary summary;
    SpectrumPicture picture;
    if (format == OutputFormat::Svg) picture = startPicture(state, options);
    SiteStudy study;
    if (format == OutputFormat::Html) study = startStudy(state, options);
    picture.leveled = levels.on;
    study.picture.leveled = levels.on;
    const CsvTexts texts =
        format == OutputFormat::Csv ? csvTextsOf(state, channels, options.spreadsheetSafe) : CsvTexts{};
    const RunFigures run{state, options, channels, levels, texts};
    const bool topRows = format == OutputFormat::Csv && options.top > 0;
    TopRows top{static_cast<std::size_t>(options.top), {}};
    std::atomic<std::int64_t> topFloorTenths{std::numeric_limits<std::int64_t>::min()};
    std::int64_t loopsPlace = 0;  // the loops' path gives no places: their order is the report's
    // The receivers that hold no more markers, as merged so far: the workers
    // need not keep their lines.
    std::vector<std::atomic<bool>> saturatedReceivers(static_cast<std::size_t>(std::max<int>(state.receiveCount, 0)) + 1);
    if (format == OutputFormat::Svg && !channels.fileName.empty()) nameChannels(picture, channels);
    if (format == OutputFormat::Html && !channels.fileName.empty()) nameStudy(study, channels);
    RunSink sink;
    // The loops' path: each conflict on the calling thread.
    sink.conflict = [&](const ProductRecord& product, int receiver, std::string_view line) {
        throwIfStopped();
        std::string text;
        if (format == OutputFormat::Report) {
            text = std::string(line) + std::string(crlf);
            conflictKept = true;
        } else if (format == OutputFormat::Svg || format == OutputFormat::Html) {
            ConflictRecord conflict = recordOf(state, channels, product, receiver, line);
            if (!keptWithLevel(options, channels, levels, conflict)) return;
            if (format == OutputFormat::Svg) addToPicture(picture, conflict);
            else addToStudy(study, conflict);
            conflictKept = true;
        } else if (topRows) {
            const std::size_t before = top.heap.size();
            addToTop(run, product, receiver, loopsPlace++, top, topFloorTenths);
            conflictKept = conflictKept || top.heap.size() > before;
            if (const auto floor = topFloor(top)) topFloorTenths.store(*floor, std::memory_order_relaxed);
        } else {
            conflictKept = addConflict(run, product, receiver, line, text, summary) || conflictKept;
        }
        emit(output, text);
    };
    // The engine's path: the rows and parts made on the workers, taken
    // here in whole blocks and in order.
    sink.inWorkerReadsLine = format != OutputFormat::Csv;
    if (format != OutputFormat::Report)
        sink.inWorker = [&](const EngineConflict& conflict, std::string_view line, EngineBlock& block) {
            const ProductRecord& product = conflict.product;
            if (topRows) {
                if (!block.gathered.has_value()) block.gathered = TopRows{top.most, {}};
                block.gatheredBytes += addToTop(run, product, conflict.receiver, conflict.place,
                                                std::any_cast<TopRows&>(block.gathered), topFloorTenths);
                return;
            }
            if (format == OutputFormat::Csv) {
                std::string unused;
                addConflict(run, product, conflict.receiver, line, block.text, unused);
                return;
            }
            ConflictRecord record = recordOf(state, channels, product, conflict.receiver, line);
            if (!keptWithLevel(options, channels, levels, record)) return;
            const bool saturatedBand =
                saturatedReceivers[static_cast<std::size_t>(record.receiver)].load(std::memory_order_relaxed);
            if (format == OutputFormat::Html) {
                if (!block.gathered.has_value()) block.gathered = StudyPart{};
                block.gatheredBytes +=
                    addToStudy(std::any_cast<StudyPart&>(block.gathered), study, record, saturatedBand);
                return;
            }
            if (!block.gathered.has_value()) {
                if (format == OutputFormat::Summary) block.gathered = SummaryPart{};
                else block.gathered = PicturePart{};
            }
            block.gatheredBytes += format == OutputFormat::Summary
                                       ? addToSummary(std::any_cast<SummaryPart&>(block.gathered), record)
                                       : addToPicture(std::any_cast<PicturePart&>(block.gathered), record, saturatedBand);
        };
    sink.blocks = [&](std::span<const EngineBlock> blocks) {
        throwIfStopped();
        for (const EngineBlock& block : blocks) {
            conflictKept = conflictKept || !block.text.empty() || (block.gathered.has_value() && !topRows);
            if (const auto* part = std::any_cast<TopRows>(&block.gathered)) {
                conflictKept = conflictKept || !part->heap.empty();
                mergeTop(top, *part);
                if (const auto floor = topFloor(top)) topFloorTenths.store(*floor, std::memory_order_relaxed);
            }
            if (const auto* part = std::any_cast<SummaryPart>(&block.gathered)) mergeSummary(summary, *part);
            const PicturePart* picturePart = std::any_cast<PicturePart>(&block.gathered);
            if (picturePart) mergePicture(picture, *picturePart);
            if (const auto* part = std::any_cast<StudyPart>(&block.gathered)) {
                mergeStudy(study, *part);
                picturePart = &part->picture;
            }
            if (picturePart)
                for (const auto& [receiver, tally] : picturePart->tallies)
                    if (saturated(format == OutputFormat::Html ? study.picture : picture, receiver))
                        saturatedReceivers[static_cast<std::size_t>(receiver)].store(true, std::memory_order_relaxed);
        }
        emitBlocks(output, blocks);
    };
    // The lines of a batch are in the file before the bar counts it.
    sink.batchTested = [&](State& run) {
        throwIfStopped();
        if (format == OutputFormat::Report) writeWaiting(output);
        showProgress(bar, run.run.productsTested);
    };

    if (format == OutputFormat::Report) emitLines(output, reportHeaderLines(state));
    if (format == OutputFormat::Csv) emit(output, csvHeader(levels.on));
    RunContext context;
    context.sink = sink;
    context.sinkChosen = true;
    context.choice = {options.threads, options.fullGeneration, options.maxOrder};
    const double elapsedSeconds = runProducts(state, context);
    if (format == OutputFormat::Report) emitLines(output, reportSummaryLines(state, elapsedSeconds));
    if (topRows) emit(output, topRowsText(std::move(top)));
    if (format == OutputFormat::Summary)
        emit(output, summaryTable(summary, !channels.fileName.empty(), levels.on, options.top));
    if (format == OutputFormat::Svg) emit(output, pictureSvg(picture));
    if (format == OutputFormat::Html) writeStudyPage(study, [&](std::string_view piece) { emit(output, piece); });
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

bool checkSitesStoppably(State& state, const CheckOptions& options, const SiteChannels& channels, const LevelRun& levels,
                         CheckOutput& output, ProgressBar& bar) {
    try {
        return checkSites(state, options, channels, levels, output, bar);
    } catch (const StoppedBySignal& stop) {
        if (output.report.fd >= 0) endStoppedReport(output, stop.signal);
        throw;
    }
}

}  // namespace

namespace {

// Two site files as the channels T1... and R1... of their file order, for
// the level model's figures and the isolation file's names; the strict
// reading gives the tables these rows give, the lenient one may not, and
// then only the counts are kept.
SiteChannels namedSiteFiles(const State& state, const SiteTexts& texts) {
    std::vector<ChannelRow> rows = siteFileRows(texts.transmitters, true);
    const std::vector<ChannelRow> receivers = siteFileRows(texts.receivers, false);
    rows.insert(rows.end(), receivers.begin(), receivers.end());
    SiteChannels named = siteChannels("", rows, DefaultPassband{});
    named.transmitters.resize(static_cast<std::size_t>(std::max<int>(state.transmitCount, 0)));
    named.receivers.resize(static_cast<std::size_t>(std::max<int>(state.receiveCount, 0)));
    return named;
}

void setRunSettings(State& state, const CheckOptions& options) {
    state.settings.harmonicOrder = options.harmonicOrder;
    state.settings.passband = options.passband;
    state.settings.passbandExact = passbandUnitsFromText(options.passbandText).has_value();
    state.settings.passbandUnits = passbandUnits(options);
    buildHarmonicTable(state);
}

}  // namespace

void readSites(State& state, const CheckOptions& options, std::FILE* warnings, EmptySiteFile mayBeEmpty,
               SiteTexts* texts) {
    state.transmitFileName = options.transmitFileName;
    state.receiveFileName = options.receiveFileName;
    const SiteReading transmitReading{SiteRole::Transmitters, options.lenient, mayBeEmpty == EmptySiteFile::Transmitters};
    const SiteReading receiveReading{SiteRole::Receivers, options.lenient, mayBeEmpty == EmptySiteFile::Receivers};
    const std::string transmitters = readSiteText(options.transmitFileName, transmitReading, warnings);
    const std::string receivers = readSiteText(options.receiveFileName, receiveReading, warnings);
    loadSiteTexts(state, transmitters, receivers);
    setRunSettings(state, options);
    if (texts) *texts = {transmitters, receivers};
}

SiteChannels readChannelSite(State& state, const CheckOptions& options, std::FILE* warnings) {
    state.transmitFileName = options.databaseFileName;
    state.receiveFileName = options.databaseFileName;
    const bool exactPassband = passbandUnitsFromText(options.passbandText).has_value();
    const DefaultPassband passband{std::fabs(options.passband),
                                   exactPassband ? std::optional<Units>(passbandUnits(options)) : std::nullopt};
    SiteChannels channels = readSiteChannels(options.databaseFileName, passband, warnings);
    loadSiteTexts(state, channels.transmitText, channels.receiveText);
    setRunSettings(state, options);
    return channels;
}

int runCheck(const CheckOptions& options, std::FILE* out, std::FILE* errors) {
    ProgressBar bar;
    if (!options.quiet && ::isatty(::fileno(errors))) bar.terminal = errors;
    const BarSignals signals(bar);
    ReportSignals reportSignals(reportsToFile(options));
    const CheckWriterWait writerWait(errors);
    try {
        auto state = std::make_unique<State>();
        SiteChannels channels;
        SiteTexts texts;
        if (options.databaseFileName.empty()) readSites(*state, options, errors, EmptySiteFile::None, &texts);
        else channels = readChannelSite(*state, options, errors);
        LevelRun levels;
        levels.on = options.levels || channels.levelColumns;
        levels.minMargin = options.minMargin;
        if (levels.on)
            levels.site = siteLevels(channels.fileName.empty() ? namedSiteFiles(*state, texts) : channels, options);
        // A deviation, or a database's bandwidths, widen the windows: the
        // run takes the widest, and the lines beyond their own are dropped.
        if (channels.fileName.empty()) widenForDeviation(*state, options);
        else widenForChannels(*state, options, channels);
        if (!exactRun(*state)) std::fprintf(errors, "zendrovar: %s\n", inexactNotice);
        bar.total = static_cast<double>(productCount(state->transmitCount, static_cast<int>(options.harmonicOrder)));
        CheckOutput output;
        startOutput(output, options, out, bar);
        const bool conflictKept = checkSitesStoppably(*state, options, channels, levels, output, bar);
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
