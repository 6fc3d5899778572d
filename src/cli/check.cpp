#include "cli/check.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "cli/formats.h"
#include "cli/svg.h"
#include "console/disk.h"
#include "intermod/candidates.h"
#include "intermod/run.h"
#include "report/report.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

// A one-line bar on a terminal's standard error: percentage, products per
// second and time left, at most ten times a second, gone at the end.
struct ProgressBar {
    std::FILE* terminal = nullptr;  // none: no bar
    double totalProducts = 0;
    Clock::time_point start = Clock::now();
    Clock::time_point lastDrawn = start;
    bool shown = false;
};

constexpr auto progressInterval = std::chrono::milliseconds(100);
constexpr int barWidth = 30;

std::string clockFigure(double seconds) {
    const long whole = std::lround(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// A run stopped by a signal (Ctrl-C) takes its bar off the terminal and still
// ends by that signal, so that the shell sees it end as any command does.
volatile std::sig_atomic_t barDescriptor = -1;  // the bar's terminal while the bar is shown
constexpr std::array<int, 3> stoppingSignals = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeBarAndStop(int signal) {
    const int descriptor = barDescriptor;
    if (descriptor >= 0) {
        constexpr char clearLine[] = "\r\033[K";
        [[maybe_unused]] const ssize_t written = ::write(descriptor, clearLine, sizeof clearLine - 1);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The handlers for the time of a run with a bar; a signal the caller had
// ignored stays ignored.
struct BarSignals {
    std::array<struct sigaction, stoppingSignals.size()> previous{};
    bool installed = false;
    explicit BarSignals(const ProgressBar& bar) : installed(bar.terminal != nullptr) {
        if (!installed) return;
        for (std::size_t s = 0; s < stoppingSignals.size(); ++s) {
            ::sigaction(stoppingSignals[s], nullptr, &previous[s]);
            if (previous[s].sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = removeBarAndStop;
            sigemptyset(&action.sa_mask);
            ::sigaction(stoppingSignals[s], &action, nullptr);
        }
    }
    ~BarSignals() {
        if (!installed) return;
        for (std::size_t s = 0; s < stoppingSignals.size(); ++s) ::sigaction(stoppingSignals[s], &previous[s], nullptr);
    }
    BarSignals(const BarSignals&) = delete;
    BarSignals& operator=(const BarSignals&) = delete;
};

// The columns of the bar's terminal. The line stays short of them: a line
// that wrapped would scroll the terminal at every refresh.
int terminalColumns(std::FILE* terminal) {
    winsize size{};
    if (::ioctl(::fileno(terminal), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

void showProgress(ProgressBar& bar, double productsTested) {
    if (!bar.terminal) return;
    const Clock::time_point now = Clock::now();
    if (now - bar.lastDrawn < progressInterval) return;
    bar.lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - bar.start).count();
    const double share = bar.totalProducts > 0 ? std::min(1.0, productsTested / bar.totalProducts) : 1;
    const double rate = seconds > 0 ? productsTested / seconds : 0;
    const double left = rate > 0 ? (bar.totalProducts - productsTested) / rate : 0;
    char text[96];
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(share * 100));
    const std::string percentage = text;
    std::snprintf(text, sizeof text, " %.0f products/s, %s left", rate, clockFigure(left).c_str());
    const std::string figures = text;
    // A narrower terminal takes a shorter bar, then none, then the figures cut.
    const auto room = static_cast<std::size_t>(terminalColumns(bar.terminal) - 1);
    const std::size_t frame = percentage.size() + figures.size() + 3;
    const int width = room > frame ? std::min(barWidth, static_cast<int>(room - frame)) : 0;
    std::string line = percentage;
    if (width >= 5) {
        const int filled = static_cast<int>(share * width);
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(width - filled), '.') + "]";
    }
    line += figures;
    if (line.size() > room) line.resize(room);
    std::fprintf(bar.terminal, "\r%s\033[K", line.c_str());
    std::fflush(bar.terminal);
    bar.shown = true;
    barDescriptor = ::fileno(bar.terminal);
}

void removeProgress(ProgressBar& bar) {
    if (!bar.shown) return;
    barDescriptor = -1;
    std::fputs("\r\033[K", bar.terminal);
    std::fflush(bar.terminal);
    bar.shown = false;
}

// Where the findings go: standard output as they come, or a file named on
// the command line. The report is appended to its file as "CONFLICT.DAT" is;
// a CSV, summary or picture file is written whole at the end, so that a
// failed run leaves no part of one behind.
struct CheckOutput {
    std::FILE* stream = nullptr;  // when no file is named
    std::string path;
    OutputFormat format = OutputFormat::Report;
    AppendChannel report;
    std::string text;  // a CSV, summary or picture for the file
    // Standard output on the terminal that shows the bar: the bar makes way
    // for every line and comes back at its next refresh.
    ProgressBar* sharedTerminal = nullptr;
};

[[noreturn]] void standardOutputFails() {
    throw DeviceError{std::string("Cannot write standard output: ") + std::strerror(errno)};
}

void emit(CheckOutput& output, std::string_view bytes) {
    if (output.stream) {
        if (output.sharedTerminal) removeProgress(*output.sharedTerminal);
        if (std::fwrite(bytes.data(), 1, bytes.size(), output.stream) != bytes.size()) standardOutputFails();
        if (output.sharedTerminal && std::fflush(output.stream) != 0) standardOutputFails();
    } else if (output.format == OutputFormat::Report) {
        writeAppend(output.report, bytes);
    } else {
        output.text += bytes;
    }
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
    return options.deviation == 0 ||
           withinPassband(conflict.product, conflict.receiverFrequency,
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
    listener.batchTested = [&](const State& run) { showProgress(bar, run.run.productsTested); };

    if (options.format == OutputFormat::Report) emitLines(output, reportHeaderLines(state));
    if (options.format == OutputFormat::Csv) emit(output, csvHeader());
    RunContext context;
    context.listener = &listener;
    const double elapsedSeconds = runProducts(state, context);
    if (options.format == OutputFormat::Report) emitLines(output, reportSummaryLines(state, elapsedSeconds));
    if (options.format == OutputFormat::Summary) emit(output, summaryTable(summary));
    if (options.format == OutputFormat::Svg) emit(output, pictureSvg(picture));
    return conflictKept;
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

double productCount(int transmitters, int harmonicOrder) {
    const double n = transmitters;
    const double h = harmonicOrder;
    const double triples = n >= 3 ? n * (n - 1) * (n - 2) / 6 : 0;
    const double pairs = n >= 2 ? n * (n - 1) / 2 : 0;
    return 4 * h * h * h * triples + 2 * h * h * pairs + n * h;
}

int runCheck(const CheckOptions& options, std::FILE* out, std::FILE* errors) {
    ProgressBar bar;
    if (!options.quiet && ::isatty(::fileno(errors))) bar.terminal = errors;
    const BarSignals signals(bar);
    try {
        auto state = std::make_unique<State>();
        readSites(*state, options);
        // A deviation widens each order's window: the run takes the widest,
        // and the lines beyond their own order's window are dropped.
        if (options.deviation != 0) {
            const int highestOrder = options.maxOrder != 0 ? options.maxOrder : 3 * static_cast<int>(options.harmonicOrder);
            state->settings.passband = widenedPassband(options.passband, highestOrder, options.deviation);
        }
        bar.totalProducts = productCount(state->transmitCount, static_cast<int>(options.harmonicOrder));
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
