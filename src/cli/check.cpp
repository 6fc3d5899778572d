#include "cli/check.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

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

// The run, its findings written as they come; true when a conflict was kept.
bool checkSites(State& state, const CheckOptions& options, CheckOutput& output, ProgressBar& bar) {
    bool conflictKept = false;
    SiteSummary summary;
    SpectrumPicture picture;
    if (options.format == OutputFormat::Svg) picture = startPicture(state, options);
    RunListener listener;
    listener.conflict = [&](const ProductRecord& product, int receiver, std::string_view line) {
        if (options.format == OutputFormat::Report) {
            conflictKept = true;
            std::string text(line);
            text += crlf;
            emit(output, text);
            return;
        }
        const ConflictRecord conflict = makeConflictRecord(state, product, receiver, line, exactRun(state));
        if (!kept(options, conflict)) return;
        conflictKept = true;
        if (options.format == OutputFormat::Csv) emit(output, csvRow(conflict));
        else if (options.format == OutputFormat::Summary) addToSummary(summary, conflict);
        else addToPicture(picture, conflict);
    };
    if (options.format == OutputFormat::Report)
        listener.lines = [&](std::span<const std::string_view> texts) {
            conflictKept = conflictKept || std::any_of(texts.begin(), texts.end(), [](auto t) { return !t.empty(); });
            emitReportBlocks(output, texts);
        };
    // The lines of a batch are in the file before the bar counts it.
    listener.batchTested = [&](const State& run) {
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
