#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "cli/channels.h"
#include "cli/decimaltext.h"
#include "cli/levelfigures.h"
#include "common/numbers.h"
#include "engine/engine.h"
#include "intermod/passband.h"

namespace zv {
namespace {

enum LongOnly { formatOption = ownOptions, siteOption };

enum CheckOnly { topOption = siteOption + 1, spreadsheetSafeOption };
constexpr int mostTop = 1'000'000;

const std::vector<option> longOptions = withLevelOptions({
    {"harmonic", required_argument, nullptr, 'H'},
    {"passband", required_argument, nullptr, 'p'},
    {"format", required_argument, nullptr, formatOption},
    {"site", required_argument, nullptr, siteOption},
    {"output", required_argument, nullptr, 'o'},
    {"max-order", required_argument, nullptr, maxOrderOption},
    {"threads", required_argument, nullptr, threadsOption},
    {"deviation", required_argument, nullptr, deviationOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {"lenient", no_argument, nullptr, lenientOption},
    {"top", required_argument, nullptr, topOption},
    {"spreadsheet-safe", no_argument, nullptr, spreadsheetSafeOption},
});

bool readFormat(std::string_view text, OutputFormat& format) {
    if (text == "report") format = OutputFormat::Report;
    else if (text == "csv") format = OutputFormat::Csv;
    else if (text == "summary") format = OutputFormat::Summary;
    else if (text == "svg") format = OutputFormat::Svg;
    else if (text == "html") format = OutputFormat::Html;
    else return false;
    return true;
}

// The site of a check: the database of --site, one operand that is a
// database, or the two site files.
std::string readCheckOperands(int argc, char* const* argv, CheckOptions& options) {
    const int operands = argc - optind;
    if (!options.databaseFileName.empty()) {
        if (operands > 0) return "too many operands: " + quoted(argv[optind]) + " (--site names the site)";
        return "";
    }
    if (operands == 1 && isChannelDatabase(argv[optind])) {
        options.databaseFileName = argv[optind];
        return "";
    }
    return readSiteOperands(argc, argv, options);
}

// What a channel database does not take; "" when nothing.
std::string databaseConflict(const CheckOptions& options, bool formatGiven, bool deviationGiven) {
    if (options.format == OutputFormat::Report && formatGiven)
        return "the report is for two site files; with a channel database use --format csv, summary, svg or html";
    if (deviationGiven)
        return "--deviation is for two site files; a channel database gives each transmitter its tx_bandwidth_khz";
    if (options.lenient) return "--lenient is for two site files; a channel database is always read strictly";
    return "";
}

std::string levelOptionName(int code) {
    switch (code) {
        case txPowerOption: return "--tx-power";
        case iip3Option: return "--iip3";
        case iip2Option: return "--iip2";
        case thresholdOption: return "--threshold";
        case isolationOption: return "--isolation";
        case harmonicAttenuationOption: return "--harmonic-attenuation";
        default: return "--min-margin";
    }
}

const FigureRange& levelOptionRange(int code) {
    switch (code) {
        case isolationOption:
        case harmonicAttenuationOption: return attenuationRange;
        case minMarginOption: return marginRange;
        default: return dbmRange;
    }
}

// A figure of the level model within its range.
bool readLevelOption(int code, std::string_view value, CheckOptions& options, std::string& error) {
    LevelDefaults& defaults = options.levelDefaults;
    double number = 0;
    const FigureRange& range = levelOptionRange(code);
    if (!readLevelFigure(value, range, number)) {
        error = levelOptionName(code) + " takes " + range.words + ", not " + quoted(value);
        return true;
    }
    switch (code) {
        case txPowerOption: defaults.txPowerDbm = number; break;
        case iip3Option: defaults.iip3Dbm = number; break;
        case iip2Option: defaults.iip2Dbm = number; break;
        case thresholdOption: defaults.thresholdDbm = number; break;
        case isolationOption: defaults.isolationDb = number; break;
        case harmonicAttenuationOption: defaults.harmonicAttenuationDb = number; break;
        default: options.minMargin = number; break;
    }
    return true;
}

// What the level model does not take; "" when nothing.
std::string levelConflict(const CheckOptions& options, bool levelOptionGiven) {
    if (options.format == OutputFormat::Report && (levelOptionGiven || options.top != 0))
        return "--levels and its options are for the csv, summary, svg and html formats, not the report";
    if (options.top != 0 && (options.format == OutputFormat::Svg || options.format == OutputFormat::Html))
        return "--top is for the csv and summary formats";
    if (!options.isolationFileName.empty() && options.lenient)
        return "--isolation-file names the channels of strictly read sites, not --lenient ones";
    return "";
}

}  // namespace

std::vector<option> withLevelOptions(std::vector<option> own) {
    own.insert(own.end(),
               {{"levels", no_argument, nullptr, levelsOption},
                {"tx-power", required_argument, nullptr, txPowerOption},
                {"iip3", required_argument, nullptr, iip3Option},
                {"iip2", required_argument, nullptr, iip2Option},
                {"threshold", required_argument, nullptr, thresholdOption},
                {"isolation", required_argument, nullptr, isolationOption},
                {"isolation-file", required_argument, nullptr, isolationFileOption},
                {"harmonic-attenuation", required_argument, nullptr, harmonicAttenuationOption},
                {"min-margin", required_argument, nullptr, minMarginOption},
                {nullptr, 0, nullptr, 0}});
    return own;
}

bool isLevelOption(int code) { return code >= levelsOption && code <= minMarginOption; }

std::string quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

bool readSharedOption(int code, std::string_view value, CheckOptions& options, std::string& error) {
    int number = 0;
    switch (code) {
        case 'H':
            if (!readWholeNumber(value, 1, highestHarmonic, number))
                error = "the harmonic must be a whole number from 1 to 9, not " + quoted(value);
            else options.harmonicOrder = static_cast<float>(number);
            return true;
        case 'p':
            if (!readPassband(value, options.passband))
                error = "the passband must be a number of MHz, 0 or more, not " + quoted(value);
            else options.passbandText = value;
            return true;
        case 'o':
            // An empty name is no file: most likely an unset variable, not a
            // wish for standard output.
            if (value.empty()) error = "the output file name is empty (- is standard output)";
            else options.outputPath = value;
            return true;
        case 'q': options.quiet = true; return true;
        case lenientOption: options.lenient = true; return true;
        case maxOrderOption:
            if (!readWholeNumber(value, 1, highestProductOrder, options.maxOrder))
                error = "the highest order must be a whole number from 1 to 27, not " + quoted(value);
            return true;
        case threadsOption:
            if (!readWholeNumber(value, 1, mostThreads, options.threads))
                error = "the number of threads must be a whole number from 1 to 1024, not " + quoted(value);
            return true;
        case levelsOption: options.levels = true; return true;
        case isolationFileOption:
            options.levels = true;
            options.isolationFileName = value;
            return true;
        case txPowerOption:
        case iip3Option:
        case iip2Option:
        case thresholdOption:
        case isolationOption:
        case harmonicAttenuationOption:
        case minMarginOption: options.levels = true; return readLevelOption(code, value, options, error);
        case deviationOption:
            if (!readDecimal(value, options.deviation))
                error = "the deviation must be a number of kHz, not " + quoted(value);
            else options.deviation /= 1000;
            options.deviationText = value;
            return true;
        default: return false;
    }
}

std::string readSiteOperands(int argc, char* const* argv, CheckOptions& options) {
    const int operands = argc - optind;
    if (operands < 2)
        return operands == 0 ? "the transmitter and receiver files are missing" : "the receiver file is missing";
    if (operands > 2) return "too many operands: " + quoted(argv[optind + 2]);
    options.transmitFileName = argv[optind];
    options.receiveFileName = argv[optind + 1];
    return "";
}

ArgumentVector::ArgumentVector(std::string command, const std::vector<std::string>& arguments) {
    words.push_back(std::move(command));
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
}

std::string optionName(char* const* argv, bool unknownLetter) {
    if (unknownLetter) return std::string("-") + static_cast<char>(optopt);
    return argv[optind - 1];
}

bool readWholeNumber(std::string_view text, int low, int high, int& value) {
    int number = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc{} || stop != end || text.empty() || text.front() == '-') return false;
    if (number < low || number > high) return false;
    value = number;
    return true;
}

bool readDecimal(std::string_view text, double& value) {
    const std::size_t point = text.find('.');
    const std::size_t digits = text.size() - (point == std::string_view::npos ? 0 : 1);
    if (digits == 0 || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        (point != std::string_view::npos && text.find('.', point + 1) != std::string_view::npos))
        return false;
    value = textToNumber(text);
    return true;
}

bool readPassband(std::string_view text, double& value) {
    DecimalText number;
    if (!readDecimalText(text, number)) return false;
    // The reader gives the largest double for a value beyond the range.
    const double read = textToNumber(text);
    if (read == std::numeric_limits<double>::max()) return false;
    value = read;
    return true;
}

int defaultThreads() { return runThreadCount(0); }

double passbandFromText(std::string_view text) {
    if (text.empty()) return defaultPassband;
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    return textToNumber(text);
}

std::optional<Units> passbandUnitsFromText(std::string_view text) {
    if (text.empty()) return exactUnits(defaultPassbandText);
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    return exactUnits(text);
}

void setPassband(CheckOptions& options, std::string_view text) {
    options.passband = passbandFromText(text);
    options.passbandText = text;
}

CheckRequest parseCheckArguments(const std::vector<std::string>& arguments) {
    ArgumentVector words("zendrovar check", arguments);
    std::vector<char*>& argv = words.argv;
    const int argc = words.argc();

    CheckRequest request;
    CheckOptions& options = request.options;
    auto usageError = [&](std::string message) {
        request.kind = CheckRequest::Kind::UsageError;
        request.error = std::move(message);
        return request;
    };
    bool deviationGiven = false;
    bool formatGiven = false;
    bool levelOptionGiven = false;
    optind = 0;  // a fresh scan, however often this runs
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), ":H:p:o:qh", longOptions.data(), nullptr);
        if (code == -1) break;
        const std::string_view value = optarg ? optarg : "";
        std::string error;
        if (readSharedOption(code, value, options, error)) {
            if (!error.empty()) return usageError(error);
            deviationGiven = deviationGiven || code == deviationOption;
            levelOptionGiven = levelOptionGiven || isLevelOption(code);
            continue;
        }
        switch (code) {
            case formatOption:
                if (!readFormat(value, options.format))
                    return usageError("the format must be report, csv, summary, svg or html, not " + quoted(value));
                formatGiven = true;
                break;
            case siteOption: options.databaseFileName = value; break;
            case topOption:
                if (!readWholeNumber(value, 1, mostTop, options.top))
                    return usageError("--top takes a whole number from 1 to 1000000, not " + quoted(value));
                options.levels = true;
                break;
            case spreadsheetSafeOption: options.spreadsheetSafe = true; break;
            case 'h': request.kind = CheckRequest::Kind::Help; return request;
            case versionOption: request.kind = CheckRequest::Kind::Version; return request;
            case ':': return usageError("the option " + optionName(argv.data(), false) + " needs a value");
            default: return usageError("unknown option " + optionName(argv.data(), optopt > 0 && optopt < 128));
        }
    }
    const std::string operandError = readCheckOperands(argc, argv.data(), options);
    if (!options.databaseFileName.empty() && !formatGiven) options.format = OutputFormat::Summary;
    if (options.spreadsheetSafe && options.format != OutputFormat::Csv)
        return usageError("--spreadsheet-safe is for the csv format");
    if (std::string error = levelConflict(options, levelOptionGiven); !error.empty()) return usageError(error);
    if (!options.databaseFileName.empty()) {
        if (std::string error = databaseConflict(options, formatGiven, deviationGiven); !error.empty())
            return usageError(error);
        if (!operandError.empty()) return usageError(operandError);
        return request;
    }
    // The report stays the one the interactive run writes.
    if (deviationGiven && options.format == OutputFormat::Report)
        return usageError("--deviation is for the csv, summary, svg and html formats, not the report");
    if (options.maxOrder != 0 && options.format == OutputFormat::Report)
        return usageError("--max-order is for the csv, summary, svg and html formats, not the report");
    if (!operandError.empty()) return usageError(operandError);
    return request;
}

}  // namespace zv
