#include "cli/check.h"

#include <unistd.h>

#include <algorithm>
#include <any>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "cli/formats.h"
#include "cli/progressbar.h"
#include "cli/strictsites.h"
#include "cli/svg.h"
#include "console/disk.h"
#include "intermod/candidates.h"
#include "intermod/engine.h"
#include "intermod/products.h"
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

// Whole blocks of the engine's text: to a report file in one write, after
// what waits.
void emitBlocks(CheckOutput& output, std::span<const EngineBlock> blocks) {
    if (output.stream || output.format != OutputFormat::Report) {
        for (const EngineBlock& block : blocks) emit(output, block.text);
        return;
    }
    writeWaiting(output);
    std::vector<std::string_view> texts;
    for (const EngineBlock& block : blocks) texts.push_back(block.text);
    writeAppend(output.report, texts);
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
    if (output.stream) return;
    if (output.format == OutputFormat::Report) openAppendPath(output.report, output.path);
    else openReplacementPath(output.replacement, output.path);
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

// A deviation widens the window of a product of order k by k times it; the
// run took the widest window, and each conflict is held to its own.
bool kept(const CheckOptions& options, const ConflictRecord& conflict) {
    if (options.maxOrder != 0 && conflict.order > options.maxOrder) return false;
    if (options.deviation == 0) return true;
    if (conflict.exact) {
        const Units halfWidth = passbandUnits(options) + conflict.order * deviationUnits(options);
        return withinWindow(conflict.productUnits, windowAround(conflict.receiverUnits, halfWidth));
    }
    return withinPassband(conflict.product, conflict.receiverFrequency,
                          widenedPassband(options.passband, conflict.order, options.deviation));
}

void widenForDeviation(State& state, const CheckOptions& options) {
    if (options.deviation == 0) return;
    const int highestOrder = widestOrder(options);
    state.settings.passband = widenedPassband(options.passband, highestOrder, options.deviation);
    state.settings.passbandExact = state.settings.passbandExact && exactUnits(options.deviationText, -3).has_value();
    state.settings.passbandUnits += highestOrder * deviationUnits(options);
}

// What a conflict gives in each format but the report, the same on the
// calling thread and on a worker: a CSV row appended to `text`, or a row of
// a summary or a picture's marker gathered into `part`.
template <typename Part>
bool addConflict(const State& state, const CheckOptions& options, const ProductRecord& product, int receiver,
                 std::string_view line, std::string& text, Part& part) {
    const ConflictRecord conflict = makeConflictRecord(state, product, receiver, line, exactRun(state));
    if (!kept(options, conflict)) return false;
    if (options.format == OutputFormat::Csv) text += csvRow(conflict);
    else if constexpr (!std::is_same_v<Part, std::string>) addToSummary(part, conflict);
    return true;
}

// The run, its findings written as they come; true when a conflict was kept.
bool checkSites(State& state, const CheckOptions& options, CheckOutput& output, ProgressBar& bar) {
    const OutputFormat format = options.format;
    bool conflictKept = false;
    SiteSummary summary;
    SpectrumPicture picture;
    if (format == OutputFormat::Svg) picture = startPicture(state, options);
    RunListener listener;
    // The loops' path: each conflict on the calling thread.
    listener.conflict = [&](const ProductRecord& product, int receiver, std::string_view line) {
        std::string text;
        if (format == OutputFormat::Report) {
            text = std::string(line) + std::string(crlf);
            conflictKept = true;
        } else if (format == OutputFormat::Svg) {
            const ConflictRecord conflict = makeConflictRecord(state, product, receiver, line, exactRun(state));
            if (!kept(options, conflict)) return;
            addToPicture(picture, conflict);
            conflictKept = true;
        } else {
            conflictKept = addConflict(state, options, product, receiver, line, text, summary) || conflictKept;
        }
        emit(output, text);
    };
    // The engine's path: the rows and parts made on the workers, taken
    // here in whole blocks and in order.
    if (format != OutputFormat::Report)
        listener.inWorker = [&](const EngineConflict& conflict, std::string_view line, EngineBlock& block) {
            const ProductRecord& product = conflict.product;
            if (format == OutputFormat::Csv) {
                std::string unused;
                addConflict(state, options, product, conflict.receiver, line, block.text, unused);
                return;
            }
            const ConflictRecord record = makeConflictRecord(state, product, conflict.receiver, line, exactRun(state));
            if (!kept(options, record)) return;
            if (!block.gathered.has_value()) {
                if (format == OutputFormat::Summary) block.gathered = SummaryPart{};
                else block.gathered = PicturePart{};
            }
            if (format == OutputFormat::Summary) addToSummary(std::any_cast<SummaryPart&>(block.gathered), record);
            else addToPicture(std::any_cast<PicturePart&>(block.gathered), record);
        };
    listener.blocks = [&](std::span<const EngineBlock> blocks) {
        for (const EngineBlock& block : blocks) {
            conflictKept = conflictKept || !block.text.empty() || block.gathered.has_value();
            if (const auto* part = std::any_cast<SummaryPart>(&block.gathered)) mergeSummary(summary, *part);
            if (const auto* part = std::any_cast<PicturePart>(&block.gathered)) mergePicture(picture, *part);
        }
        emitBlocks(output, blocks);
    };
    // The lines of a batch are in the file before the bar counts it.
    listener.batchTested = [&](const State& run) {
        if (format == OutputFormat::Report) writeWaiting(output);
        showProgress(bar, run.run.productsTested);
    };

    if (format == OutputFormat::Report) emitLines(output, reportHeaderLines(state));
    if (format == OutputFormat::Csv) emit(output, csvHeader());
    RunContext context;
    context.listener = &listener;
    context.choice = {options.threads, options.everyProduct};
    const double elapsedSeconds = runProducts(state, context);
    if (format == OutputFormat::Report) emitLines(output, reportSummaryLines(state, elapsedSeconds));
    if (format == OutputFormat::Summary) emit(output, summaryTable(summary));
    if (format == OutputFormat::Svg) emit(output, pictureSvg(picture));
    return conflictKept;
}

}  // namespace

void readSites(State& state, const CheckOptions& options, std::FILE* warnings, EmptySiteFile mayBeEmpty) {
    state.transmitFileName = options.transmitFileName;
    state.receiveFileName = options.receiveFileName;
    const SiteReading transmitReading{SiteRole::Transmitters, options.lenient, mayBeEmpty == EmptySiteFile::Transmitters};
    const SiteReading receiveReading{SiteRole::Receivers, options.lenient, mayBeEmpty == EmptySiteFile::Receivers};
    const std::string transmitters = readSiteText(options.transmitFileName, transmitReading, warnings);
    const std::string receivers = readSiteText(options.receiveFileName, receiveReading, warnings);
    loadSiteTexts(state, transmitters, receivers);
    state.settings.harmonicOrder = options.harmonicOrder;
    state.settings.passband = options.passband;
    state.settings.passbandExact = passbandUnitsFromText(options.passbandText).has_value();
    state.settings.passbandUnits = passbandUnits(options);
    buildHarmonicTable(state);
    countPossibleComputations(state);
}

int runCheck(const CheckOptions& options, std::FILE* out, std::FILE* errors) {
    ProgressBar bar;
    if (!options.quiet && ::isatty(::fileno(errors))) bar.terminal = errors;
    const BarSignals signals(bar);
    try {
        auto state = std::make_unique<State>();
        readSites(*state, options, errors);
        // A deviation widens each order's window: the run takes the widest,
        // and the lines beyond their own order's window are dropped.
        widenForDeviation(*state, options);
        if (!exactRun(*state)) std::fprintf(errors, "zendrovar: %s\n", inexactNotice);
        bar.total = static_cast<double>(productCount(state->transmitCount, static_cast<int>(options.harmonicOrder)));
        CheckOutput output;
        startOutput(output, options, out, bar);
        const bool conflictKept = checkSites(*state, options, output, bar);
        removeProgress(bar);
        finishOutput(output);
        return conflictKept ? statusConflict : statusNoConflict;
    } catch (const DeviceError& error) {
        removeProgress(bar);
        std::fprintf(errors, "zendrovar: %s\n", error.message.c_str());
        return statusFailure;
    }
}

}  // namespace zv
