// The arguments of `zendrovar suggest`.
#include <getopt.h>

#include <cmath>
#include <string_view>

#include "cli/channels.h"
#include "cli/suggest.h"
#include "common/exact.h"

namespace zv {
namespace {

// Turns the words after `suggest` into a SuggestRequest: a run with its options, help, version or
// a usage error with its message. parseSuggestArguments scans with getopt_long, offers each code
// to the shared options first and then to its own switch, where small readers check a value and
// store it as a double and, for frequencies, as exact units. What depends on several options waits
// until the scan is over, so their order on the command line does not matter there: operands, then
// the mode, then the size of the band. The scan works through getopt's global variables, so only
// one parse may run at a time.
enum LongOnly {
    // The codes must stay apart from the option letters and from shared codes such as
    // deviationOption, since the scan tells options by number alone.
    transmitterOption = ownOptions,
    receiverOption,
    bandOption,
    stepOption,
    countOption,
    formatOption,
    pairOption,
    splitOption,
    txBandwidthOption,
    rxBandwidthOption,
    siteOption
};

// A null flag makes getopt_long return the last value of an entry. It reads entries until an
// all-zero one, so the vector from withLevelOptions must end in one.
const std::vector<option> longOptions = withLevelOptions({
    {"transmitter", no_argument, nullptr, transmitterOption},
    {"receiver", no_argument, nullptr, receiverOption},
    {"band", required_argument, nullptr, bandOption},
    {"step", required_argument, nullptr, stepOption},
    {"count", required_argument, nullptr, countOption},
    {"pair", no_argument, nullptr, pairOption},
    {"split", required_argument, nullptr, splitOption},
    {"tx-bandwidth", required_argument, nullptr, txBandwidthOption},
    {"rx-bandwidth", required_argument, nullptr, rxBandwidthOption},
    {"site", required_argument, nullptr, siteOption},
    {"harmonic", required_argument, nullptr, 'H'},
    {"passband", required_argument, nullptr, 'p'},
    {"deviation", required_argument, nullptr, deviationOption},
    {"format", required_argument, nullptr, formatOption},
    {"output", required_argument, nullptr, 'o'},
    {"max-order", required_argument, nullptr, maxOrderOption},
    {"threads", required_argument, nullptr, threadsOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {"lenient", no_argument, nullptr, lenientOption},
});

// A sweep's candidates and their figures stay in memory: a million at most.
constexpr double mostCandidates = 1e6;
// The band's edges in MHz: within this, three times a candidate stays far
// from the limits of a double and 16 digits part candidates a hertz apart.
constexpr double highestFrequency = 1e6;
// One hertz. Steps of 0 or below fail the same test, so the number of candidates stays finite.
constexpr double smallestStep = 1e-6;

// The band's edges, kept as exact decimals too (exactUnits).
bool readBand(std::string_view text, Band& band) {
    // The first dash splits the text, so "148-150" gives 148 and 150, and a low edge cannot carry
    // a minus sign: "-5-10" leaves its text empty.
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view low = text.substr(0, dash), high = text.substr(dash + 1);
    // Equal edges pass and make a band of one candidate.
    if (!readDecimal(low, band.low) || !readDecimal(high, band.high) || !(band.low <= band.high) ||
        band.high > highestFrequency)
        return false;
    // The units must be replaced along with the doubles, even by nothing when a text is no exact
    // decimal; bandCandidates would otherwise go by the default edges.
    band.lowUnits = exactUnits(low);
    band.highUnits = exactUnits(high);
    return true;
}

bool readStep(std::string_view text, Band& band) {
    if (!readDecimal(text, band.step) || band.step < smallestStep) return false;
    band.stepUnits = exactUnits(text);
    return true;
}

// A receiver below its transmitter has a negative split.
bool readSplit(std::string_view text, SuggestOptions& options) {
    const bool below = text.starts_with('-');
    const std::string_view magnitude = below ? text.substr(1) : text;
    // The sign is taken off first and put back on both forms, so they agree: "-0.6" is read as 0.6
    // and 600000000 units, then both are negated.
    if (!readDecimal(magnitude, options.split)) return false;
    options.splitUnits = exactUnits(magnitude);
    if (below) {
        options.split = -options.split;
        if (options.splitUnits) options.splitUnits = -*options.splitUnits;
    }
    return true;
}

bool readBandwidth(std::string_view text, std::string& bandwidth) {
    double kilohertz = 0;
    if (!readDecimal(text, kilohertz) || kilohertz < 0) return false;
    // The number is only checked; the text is what goes into the new channel's row. "0" is thus a
    // bandwidth given, while "" leaves the default.
    bandwidth = text;
    return true;
}

// The site: the database of --site, one operand that is a database, or the
// two site files.
std::string readOperands(int argc, char* const* argv, CheckOptions& site) {
    const int operands = argc - optind;
    if (!site.databaseFileName.empty())
        return operands > 0 ? "too many operands: " + quoted(argv[optind]) + " (--site names the site)" : "";
    // A lone database operand ends up in the same field as --site, so later steps treat both
    // alike. Any other number of operands, none included, goes to readSiteOperands.
    if (operands == 1 && isChannelDatabase(argv[optind])) {
        site.databaseFileName = argv[optind];
        return "";
    }
    return readSiteOperands(argc, argv, site);
}

// Records which options were written, since the values cannot tell: newTransmitter starts out
// true, and a split of 0 may be typed or the default.
struct Given {
    bool transmitter = false, receiver = false, band = false, split = false, deviation = false;
};

// What the new channel's mode and the site do not take together; "" when nothing.
std::string modeConflict(const SuggestOptions& options, const Given& given) {
    if (options.pair && (given.transmitter || given.receiver))
        return "--pair excludes --transmitter and --receiver: the pair is both";
    if (given.split && !options.pair) return "--split is for --pair";
    if (options.pair && !given.split) return "the split is missing: --pair --split MHZ";
    // With pairs ruled out, equal flags mean both options or neither.
    if (!options.pair && given.transmitter == given.receiver)
        return given.transmitter ? "--transmitter and --receiver exclude each other"
                                 : "say what is new: --transmitter, --receiver or --pair";
    if (!options.pair && given.transmitter && !options.receiveBandwidth.empty())
        return "--rx-bandwidth is for --receiver and --pair";
    if (!options.pair && given.receiver && !options.transmitBandwidth.empty())
        return "--tx-bandwidth is for --transmitter and --pair";
    if (suggestsByChannels(options) && options.site.lenient)
        return "--lenient is for the sweeps of two site files without --pair or bandwidths";
    // siteRows uses the deviation only for two site files, so with a database it would have no
    // effect.
    if (!options.site.databaseFileName.empty() && given.deviation)
        return "--deviation is for two site files; a channel database gives each transmitter its tx_bandwidth_khz";
    return "";
}

}  // namespace

SuggestRequest parseSuggestArguments(const std::vector<std::string>& arguments) {
    ArgumentVector words("zendrovar suggest", arguments);
    std::vector<char*>& argv = words.argv;
    const int argc = words.argc();

    SuggestRequest request;
    SuggestOptions& options = request.options;
    CheckOptions& site = options.site;
    auto usageError = [&](std::string message) {
        request.kind = SuggestRequest::Kind::UsageError;
        request.error = std::move(message);
        return request;
    };
    Given given;
    // With GNU getopt, 0 rather than 1 also clears its internal place in the words, which an
    // earlier parse may have left midway by returning on an error or --help.
    optind = 0;  // a fresh scan, however often this runs
    opterr = 0;
    for (;;) {
        // The leading colon makes a missing value come back as ':' instead of '?', so it gets its
        // own message.
        const int code = getopt_long(argc, argv.data(), ":H:p:o:qh", longOptions.data(), nullptr);
        if (code == -1) break;
        // optarg is null for an option without a value, and a string_view must not be built from
        // null.
        const std::string_view value = optarg ? optarg : "";
        std::string error;
        if (readSharedOption(code, value, site, error)) {
            if (!error.empty()) return usageError(error);
            given.deviation = given.deviation || code == deviationOption;
            continue;
        }
        switch (code) {
            case transmitterOption: given.transmitter = true; break;
            case receiverOption: given.receiver = true; break;
            case pairOption: options.pair = true; break;
            case splitOption:
                if (!readSplit(value, options))
                    return usageError("the split must be a number of MHz, such as 5 or -0.6, not " + quoted(value));
                given.split = true;
                break;
            case txBandwidthOption:
                if (!readBandwidth(value, options.transmitBandwidth))
                    return usageError("the tx bandwidth must be a number of kHz, 0 or more, not " + quoted(value));
                break;
            case rxBandwidthOption:
                if (!readBandwidth(value, options.receiveBandwidth))
                    return usageError("the rx bandwidth must be a number of kHz, 0 or more, not " + quoted(value));
                break;
            case siteOption: site.databaseFileName = value; break;
            case bandOption:
                if (!readBand(value, options.band))
                    return usageError("the band must be LOW-HIGH in MHz, LOW not above HIGH, HIGH at most 1000000, not " +
                                      quoted(value));
                given.band = true;
                break;
            case stepOption:
                if (!readStep(value, options.band))
                    return usageError("the step must be a number of MHz, at least 0.000001, not " + quoted(value));
                break;
            case countOption:
                if (!readWholeNumber(value, 1, static_cast<int>(mostCandidates), options.count))
                    return usageError("the count must be a whole number from 1 to 1000000, not " + quoted(value));
                break;
            case formatOption:
                if (value == "table") options.format = SuggestFormat::Table;
                else if (value == "csv") options.format = SuggestFormat::Csv;
                else return usageError("the format must be table or csv, not " + quoted(value));
                break;
            // Help and version return at once, before the checks for a missing band or mode. An
            // error in an earlier word still wins: `--count 0 --help` is a usage error.
            case 'h': request.kind = SuggestRequest::Kind::Help; return request;
            case versionOption: request.kind = SuggestRequest::Kind::Version; return request;
            case ':': return usageError("the option " + optionName(argv.data(), false) + " needs a value");
            default: return usageError("unknown option " + optionName(argv.data(), optopt > 0 && optopt < 128));
        }
    }
    // The operands are read first because modeConflict needs to know whether the site is a
    // database, but their error is held back until the mode and the band have been checked.
    const std::string operandError = readOperands(argc, argv.data(), site);
    if (std::string error = modeConflict(options, given); !error.empty()) return usageError(error);
    options.newTransmitter = given.transmitter || options.pair;
    if (!given.band) return usageError("the band is missing: --band LOW-HIGH");
    // Checked before any candidate is formed, and as a double because the count can be huge:
    // 0-1000000 at the smallest step holds about 10^12.
    if (bandCandidateCount(options.band) > mostCandidates)
        return usageError("the band holds more than 1000000 candidates at this step");
    // The split is the same for the whole band, so the lowest candidate decides: 148 with a split
    // of -150 gives -2 and is refused.
    if (options.pair && !(options.band.low + options.split > 0))
        return usageError("the split takes the receive frequency of the band's lowest candidate to 0 MHz or below");
    if (!operandError.empty()) return usageError(operandError);
    return request;
}

}  // namespace zv
