// The arguments of `zendrovar suggest`.
#include <getopt.h>

#include <cmath>
#include <string_view>

#include "cli/suggest.h"
#include "common/exact.h"

namespace zv {
namespace {

enum LongOnly { transmitterOption = ownOptions, receiverOption, bandOption, stepOption, countOption, formatOption };

const option longOptions[] = {
    {"transmitter", no_argument, nullptr, transmitterOption},
    {"receiver", no_argument, nullptr, receiverOption},
    {"band", required_argument, nullptr, bandOption},
    {"step", required_argument, nullptr, stepOption},
    {"count", required_argument, nullptr, countOption},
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
    {nullptr, 0, nullptr, 0},
};

// A sweep's candidates and their figures stay in memory: a million at most.
constexpr double mostCandidates = 1e6;
// The band's edges in MHz: within this, three times a candidate stays far
// from the limits of a double and 16 digits part candidates a hertz apart.
constexpr double highestFrequency = 1e6;
constexpr double smallestStep = 1e-6;

// The band's edges, kept as exact decimals too (exactUnits).
bool readBand(std::string_view text, Band& band) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view low = text.substr(0, dash), high = text.substr(dash + 1);
    if (!readDecimal(low, band.low) || !readDecimal(high, band.high) || !(band.low <= band.high) ||
        band.high > highestFrequency)
        return false;
    band.lowUnits = exactUnits(low);
    band.highUnits = exactUnits(high);
    return true;
}

bool readStep(std::string_view text, Band& band) {
    if (!readDecimal(text, band.step) || band.step < smallestStep) return false;
    band.stepUnits = exactUnits(text);
    return true;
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
    bool transmitter = false, receiver = false, band = false;
    optind = 0;  // a fresh scan, however often this runs
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), ":H:p:o:qh", longOptions, nullptr);
        if (code == -1) break;
        const std::string_view value = optarg ? optarg : "";
        std::string error;
        if (readSharedOption(code, value, site, error)) {
            if (!error.empty()) return usageError(error);
            continue;
        }
        switch (code) {
            case transmitterOption: transmitter = true; break;
            case receiverOption: receiver = true; break;
            case bandOption:
                if (!readBand(value, options.band))
                    return usageError("the band must be LOW-HIGH in MHz, LOW not above HIGH, HIGH at most 1000000, not " +
                                      quoted(value));
                band = true;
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
            case 'h': request.kind = SuggestRequest::Kind::Help; return request;
            case versionOption: request.kind = SuggestRequest::Kind::Version; return request;
            case ':': return usageError("the option " + optionName(argv.data(), false) + " needs a value");
            default: return usageError("unknown option " + optionName(argv.data(), optopt > 0 && optopt < 128));
        }
    }
    if (transmitter == receiver)
        return usageError(transmitter ? "--transmitter and --receiver exclude each other"
                                      : "say what is new: --transmitter or --receiver");
    options.newTransmitter = transmitter;
    if (!band) return usageError("the band is missing: --band LOW-HIGH");
    if (bandCandidateCount(options.band) > mostCandidates)
        return usageError("the band holds more than 1000000 candidates at this step");
    if (std::string error = readSiteOperands(argc, argv.data(), site); !error.empty()) return usageError(error);
    return request;
}

}  // namespace zv
