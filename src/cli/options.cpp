/*
 * Reads the options of a check and decides whether they go together. A table entry pairs an
 * option's text with a reader that stores the value and returns "" or the error message. A reader
 * judges its own value alone; checkConflict then looks at the whole line, settles the site and the
 * default format, and finds the combinations that are refused. CheckLine carries beside the
 * options a note of which were given, since a default value cannot tell. Some readers here work on
 * plain CheckOptions, so that the tables of other commands can use them too.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "formats/sink_table.h"
#include "site/channels.h"
#include "site/decimaltext.h"
#include "site/levelfigures.h"
#include "common/numbers.h"
#include "engine/engine.h"
#include "intermod/passband.h"

namespace zv {
namespace {

// The message of readTop has this number written out, so the two must be changed together.
constexpr int mostTop = 1'000'000;

// A check's options as they are read, with what the conflicts between them
// need to know was given.
struct CheckLine {
    CheckOptions options;
    // Needed because options.format holds a format from the start. Only with this flag can
    // checkConflict replace the default by the summary for a database and still refuse a report
    // that was asked for.
    bool formatGiven = false;
    // Says that the option stood on the line, whatever its value: "--deviation 0" counts as given,
    // though it changes nothing in the computation.
    bool deviationGiven = false;
    // Not the same as options.levels, which --top and the remedies format turn on as well.
    bool levelOptionGiven = false;
};

// The bridge that lets onSite apply a reader of CheckOptions to a CheckLine. The import command
// has one of its own for its request type.
CheckOptions& siteOf(CheckLine& line) { return line.options; }

// The list of names in the message comes from the table of formats, so a new format appears in it
// by itself.
std::string readFormat(CheckLine& line, std::string_view value) {
    const FormatEntry* entry = formatNamed(value);
    if (!entry) return "the format must be " + formatNames(nullptr, "or") + ", not " + quoted(value);
    line.options.format = entry->format;
    line.formatGiven = true;
    // What to do about the harmful conflicts needs their margins.
    if (entry->format == OutputFormat::Remedies) line.options.levels = true;
    return "";
}

std::string readSite(CheckLine& line, std::string_view value) {
    line.options.databaseFileName = value;
    return "";
}

// The flag is set before the value is read; for a bad value that makes no difference, as the
// message ends the parsing.
std::string readCheckDeviation(CheckLine& line, std::string_view value) {
    line.deviationGiven = true;
    return readDeviation(line.options, value);
}

// Turns levels on because ranking needs margins, but leaves levelOptionGiven alone: levelConflict
// recognises --top by a value other than 0, which is certain since the smallest accepted is 1.
std::string readTop(CheckLine& line, std::string_view value) {
    if (!readWholeNumber(value, 1, mostTop, line.options.top))
        return "--top takes a whole number from 1 to 1000000, not " + quoted(value);
    line.options.levels = true;
    return "";
}

std::string readSpreadsheetSafe(CheckLine& line, std::string_view) {
    line.options.spreadsheetSafe = true;
    return "";
}

// A level option of check, which the report does not take.
template <auto read>
std::string readCheckLevel(CheckLine& line, std::string_view value) {
    // Records the option in the line and leaves the value to the wrapped reader, which knows only
    // CheckOptions. The reader is a template argument, so one wrapper serves the level options of
    // the table.
    line.levelOptionGiven = true;
    return read(line.options, value);
}

// Only a kind beyond the engine's products is a level option.
std::string readCheckKinds(CheckLine& line, std::string_view value) {
    // The set is looked at only after readKinds has returned no error, because only then is
    // cosite.kinds sure to hold one; the test of `error` must stay first.
    std::string error = readKinds(line.options, value);
    if (error.empty() && line.options.cosite.kinds->beyondIntermod()) line.levelOptionGiven = true;
    return error;
}

// The wrapper around a reader decides what else is recorded: onSite stores the value only,
// readCheckLevel also marks a level option, and readers that take a CheckLine do their own
// marking. A level option entered with onSite would not be refused for the report. An empty value
// name marks a flag, whose reader ignores its value, and a 0 means no short letter. The defaults
// named in the texts are prose and must follow the values set elsewhere.
const OptionTable<CheckLine> checkTable = {
    {"Options:",
     {
         {{"harmonic", 'H', "N", "the highest harmonic, 1 to 9 (default 3)"}, onSite<readHarmonic>},
         {{"passband", 'p', "MHZ",
           "the passband half-width in MHz, a number of 0 or more\n"
           "(default 0.0125, that is 12.5 kHz; 0: exact hits)"},
          onSite<readPassbandOption>},
         {{"format", 0, "FORMAT",
           "report, csv, summary, svg, html or remedies (default\n"
           "report; summary for a channel database, which has no\n"
           "report); remedies turns levels on"},
          readFormat},
         {{"site", 0, "FILE", "the channel database, whatever its name ends in"}, readSite},
         {{"output", 'o', "FILE",
           "where the findings go (default standard output); the\n"
           "report is appended as to CONFLICT.DAT, a csv,\n"
           "summary, svg, html or remedies file is replaced\n"
           "whole; never a file the run reads"},
          onSite<readOutput>},
         {{"max-order", 0, "N",
           "only products of order N or lower (every format but\n"
           "the report, which holds every order)"},
          onSite<readMaxOrder>},
         {{"signals", 0, "N",
           "products of up to N transmitters, 1 to 9 (default 3);\n"
           "above 3 needs --max-order and a format other than\n"
           "the report, which holds three-signal products"},
          onSite<readSignals>},
         {{"deviation", 0, "KHZ",
           "a product of order k conflicts within passband +\n"
           "k x deviation of a receiver (default 0; every\n"
           "format but the report)"},
          readCheckDeviation},
         {{"threads", 0, "N",
           "threads for the computation (default ZENDROVAR_THREADS,\n"
           "or one per core)"},
          onSite<readThreads>},
         {{"lenient", 0, "",
           "read the site files as the interactive program does,\n"
           "not checked line by line"},
          onSite<readLenient>},
         {{"spreadsheet-safe", 0, "",
           "csv: a name beginning with =, +, -, @, a tab or a CR\n"
           "gets a leading ' so that a spreadsheet shows it, not\n"
           "runs it (default: names byte for byte)"},
          readSpreadsheetSafe},
         {{"quiet", 'q', "", "no progress bar on standard error"}, onSite<readQuiet>},
         helpOption<CheckLine>(),
         versionOption<CheckLine>(),
     }},
    {"Levels (every format but the report; any of these turns them on):",
     {
         {{"levels", 0, "",
           "estimate each conflict's level at its receiver and\n"
           "its margin over the receiver's threshold"},
          readCheckLevel<readLevels>},
         {{"tx-power", 0, "DBM", "a transmitter's power (default 40)"}, readCheckLevel<readLevel<LevelFigure::TxPower>>},
         {{"iip3", 0, "DBM", "a receiver's third-order intercept (default -20)"},
          readCheckLevel<readLevel<LevelFigure::Iip3>>},
         {{"iip2", 0, "DBM", "a receiver's second-order intercept (default 40)"},
          readCheckLevel<readLevel<LevelFigure::Iip2>>},
         {{"iip5", 0, "DBM", "a receiver's fifth-order intercept (default its IIP3)"},
          readCheckLevel<readLevel<LevelFigure::Iip5>>},
         {{"iip7", 0, "DBM",
           "a receiver's seventh-order intercept, orders 7 and 8\n"
           "(default its IIP3)"},
          readCheckLevel<readLevel<LevelFigure::Iip7>>},
         {{"iip9", 0, "DBM",
           "a receiver's ninth-order intercept, orders 9 and\n"
           "above (default its IIP3)"},
          readCheckLevel<readLevel<LevelFigure::Iip9>>},
         {{"threshold", 0, "DBM", "the level that harms a receiver (default -120)"},
          readCheckLevel<readLevel<LevelFigure::Threshold>>},
         {{"blocking", 0, "DBM",
           "a receiver's blocking level: a signal at or above it\n"
           "overloads the receiver (default -25)"},
          readCheckLevel<readLevel<LevelFigure::Blocking>>},
         {{"selectivity", 0, "DB",
           "a receiver's adjacent selectivity: what of a product\n"
           "lies outside its channel is DB down (default 60)"},
          readCheckLevel<readLevel<LevelFigure::Selectivity>>},
         {{"isolation", 0, "DB", "between every transmitter and receiver (default 70)"},
          readCheckLevel<readLevel<LevelFigure::Isolation>>},
         {{"isolation-file", 0, "FILE",
           "CSV tx_name,rx_name,isolation_db, each name a\n"
           "channel, a group or * (two site files: T1... and\n"
           "R1... in file order); the most specific rule wins"},
          readCheckLevel<readIsolationFile>},
         {{"harmonic-attenuation", 0, "DB",
           "a harmonic below its carrier (default the\n"
           "spurious limit 43 + 10 log10(W))"},
          readCheckLevel<readLevel<LevelFigure::HarmonicAttenuation>>},
         {{"min-margin", 0, "DB",
           "only conflicts of margin DB or more\n"
           "(figures: dBm -300 to 300, isolation and attenuation\n"
           "0 to 400, margin -1000 to 1000; an exponent allowed)"},
          readCheckLevel<readLevel<LevelFigure::MinMargin>>},
         {{"kinds", 0, "LIST",
           "the kinds of finding, apart by commas: intermod,\n"
           "blocking, image, half_if, tx_noise, tx_intermod\n"
           "(default intermod, with levels blocking, and each\n"
           "co-site kind whose figure a column or option gives)"},
          readCheckKinds},
         {{"rx-if", 0, "MHZ",
           "a receiver's IF: its image and half-IF responses\n"
           "are checked (default none, no check)"},
          readCheckLevel<readReceiverIf>},
         {{"rx-lo", 0, "SIDE", "high or low: the LO above or below (default high)"}, readCheckLevel<readReceiverLo>},
         {{"image-rejection", 0, "DB", "a receiver's image rejection (default 70)"}, readCheckLevel<readImageRejection>},
         {{"spurious-rejection", 0, "DB", "a receiver's half-IF rejection (default 60)"},
          readCheckLevel<readSpuriousRejection>},
         {{"tx-noise", 0, "DBC_HZ",
           "a transmitter's noise: a flat floor, or a table\n"
           "\"KHZ:DBC;...\" on log offset (default -125 at 25\n"
           "kHz, -135 at 100 kHz, -150 at 1 MHz, -160 at 10 MHz)"},
          readCheckLevel<readTxNoise>},
         {{"turnaround", 0, "DB",
           "a transmitter's turnaround loss: what of another's\n"
           "signal its output stage radiates as 2fA - fB\n"
           "(default 40: 10 of the amplifier, 30 of an isolator)"},
          readCheckLevel<readTurnaround>},
         {{"top", 0, "K",
           "csv: the K conflicts of highest margin, highest first;\n"
           "summary: the K receivers of highest worst margin"},
          readTop},
     }},
};

// The site of a check: the database of --site, one operand that is a
// database, or the two site files.
std::string readCheckOperands(const std::vector<std::string>& operands, CheckOptions& options) {
    // With --site the site is complete, so even one operand is too many. This test must come
    // first, or "--site A.csv B.csv" would silently take the operand in place of the named
    // database.
    if (!options.databaseFileName.empty()) {
        if (!operands.empty()) return "too many operands: " + quoted(operands.front()) + " (--site names the site)";
        return "";
    }
    // Only a single operand is tried as a database; two operands are taken as transmitter and
    // receiver file whatever their names end in.
    if (operands.size() == 1 && isChannelDatabase(operands.front())) {
        options.databaseFileName = operands.front();
        return "";
    }
    return readSiteOperands(operands, options);
}

// What a channel database does not take; "" when nothing.
std::string databaseConflict(const CheckOptions& options, bool formatGiven, bool deviationGiven) {
    // Expects checkConflict to have put the summary in place of a format that was not given, so
    // the complaint concerns only one the user asked for. The formats suggested are those whose
    // table entry has `database` set.
    if (!formatEntry(options.format).database && formatGiven)
        return "the " + std::string(formatEntry(options.format).name) +
               " is for two site files; with a channel database use --format " +
               formatNames(&FormatEntry::database, "or");
    if (deviationGiven)
        return "--deviation is for two site files; a channel database gives each transmitter its tx_bandwidth_khz";
    if (options.lenient) return "--lenient is for two site files; a channel database is always read strictly";
    return "";
}

// The last figure leaves the switch by break and shares the return after it, so the function
// returns on any value. With no default label, a compiler that warns about unhandled enumerators
// can point here when a figure is added.
std::string levelOptionName(LevelFigure figure) {
    switch (figure) {
        case LevelFigure::TxPower: return "--tx-power";
        case LevelFigure::Iip3: return "--iip3";
        case LevelFigure::Iip2: return "--iip2";
        case LevelFigure::Iip5: return "--iip5";
        case LevelFigure::Iip7: return "--iip7";
        case LevelFigure::Iip9: return "--iip9";
        case LevelFigure::Threshold: return "--threshold";
        case LevelFigure::Selectivity: return "--selectivity";
        case LevelFigure::Blocking: return "--blocking";
        case LevelFigure::Isolation: return "--isolation";
        case LevelFigure::HarmonicAttenuation: return "--harmonic-attenuation";
        case LevelFigure::MinMargin: break;
    }
    return "--min-margin";
}

// Losses and selectivity are in dB and cannot be negative, margins have a wider range with both
// signs, and the rest are levels in dBm. A new figure falls under the dBm range unless it is
// listed here.
const FigureRange& levelOptionRange(LevelFigure figure) {
    switch (figure) {
        case LevelFigure::Isolation:
        case LevelFigure::Selectivity:
        case LevelFigure::HarmonicAttenuation: return attenuationRange;
        case LevelFigure::MinMargin: return marginRange;
        default: return dbmRange;
    }
}

// "for the csv, ... formats, not the report": those that accept it first.
std::string forFormats(bool FormatEntry::*accepts) {
    // `accepts` points to one of the yes-or-no members of FormatEntry. Both lists are drawn from
    // the format table by that member, so the message follows the table when a format gains or
    // loses the ability.
    return "for the " + formatNames(accepts, "and") + " formats, not the " + formatNamesWithout(accepts, "or");
}

// What the level model does not take; "" when nothing.
std::string levelConflict(const CheckOptions& options, bool levelOptionGiven) {
    // Tests what was given rather than options.levels. The order picks the clearer message: --top
    // with a format that has no levels at all gets the general one, and only a format with levels
    // but no ranking gets to the second.
    const FormatEntry& format = formatEntry(options.format);
    if (!format.levels && (levelOptionGiven || options.top != 0))
        return "--levels and its options are " + forFormats(&FormatEntry::levels);
    if (options.top != 0 && !format.top) return "--top is for the " + formatNames(&FormatEntry::top, "and") + " formats";
    if (!options.isolationFileName.empty() && options.lenient)
        return "--isolation-file names the channels of strictly read sites, not --lenient ones";
    return "";
}

// What --signals above 3 needs: a bound on the order, or the products of
// more transmitters would never end, and a format that can show them.
std::string signalsConflict(const CheckOptions& options) {
    // Up to three signals need no bound, so "--signals 3" passes with any format. For "--signals
    // 4" the format is judged first and the missing bound second; maxOrder is 0 exactly when
    // --max-order was not given, as its reader starts at 1.
    if (options.signals <= reportSignals) return "";
    if (!formatEntry(options.format).orders)
        return "--signals above 3 is " + forFormats(&FormatEntry::orders) +
               ", whose lines are CONFLICT.DAT's products of three transmitters at most";
    if (options.maxOrder == 0)
        return "--signals above 3 needs --max-order, so that the products of more transmitters are finite";
    return "";
}

// What the options given together do not take, and then the operands;
// "" when nothing.
std::string checkConflict(CheckLine& line, const std::vector<std::string>& operands) {
    // The order of these steps carries meaning: the operands come first because they may turn out
    // to be a database, the format follows from that, and the tests after it read the final
    // format.
    CheckOptions& options = line.options;
    // The error is held back rather than returned, so that a conflict between options is told
    // before a missing or surplus operand.
    const std::string operandError = readCheckOperands(operands, options);
    // "check SITE.csv" becomes a summary here, while "check --format report SITE.csv" keeps the
    // report and is refused in databaseConflict. Done later, the tests below would judge the wrong
    // format.
    if (!options.databaseFileName.empty() && !line.formatGiven) options.format = OutputFormat::Summary;
    if (options.spreadsheetSafe && !formatEntry(options.format).spreadsheetSafe)
        return "--spreadsheet-safe is for the " + formatNames(&FormatEntry::spreadsheetSafe, "and") + " format";
    if (std::string error = levelConflict(options, line.levelOptionGiven); !error.empty()) return error;
    if (std::string error = signalsConflict(options); !error.empty()) return error;
    // A database leaves through this branch. The deviation test further down is for site files
    // only, since databaseConflict refuses the option whatever the format.
    if (!options.databaseFileName.empty()) {
        if (std::string error = databaseConflict(options, line.formatGiven, line.deviationGiven); !error.empty())
            return error;
        return operandError;
    }
    // The report stays the one the interactive run writes.
    if (line.deviationGiven && !formatEntry(options.format).deviation)
        return "--deviation is " + forFormats(&FormatEntry::deviation);
    if (options.maxOrder != 0 && !formatEntry(options.format).orders)
        return "--max-order is " + forFormats(&FormatEntry::orders);
    return operandError;
}

}  // namespace

std::string checkOptionHelp() { return tableHelp(checkTable); }

std::vector<OptionText> checkOptionTexts() { return tableTexts(checkTable); }

std::string quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

// Whole numbers from 1 to 9 are exact in a float, so the cast loses nothing. Here and in the
// readers below the limits are written out in the message, which must be changed with the
// constant.
std::string readHarmonic(CheckOptions& options, std::string_view value) {
    int number = 0;
    if (!readWholeNumber(value, 1, highestHarmonic, number))
        return "the harmonic must be a whole number from 1 to 9, not " + quoted(value);
    options.harmonicOrder = static_cast<float>(number);
    return "";
}

// Keeps the number for computing and the text for exact arithmetic, as in passbandUnitsFromText.
// The text is stored only after the number was accepted, so the two describe the same passband.
std::string readPassbandOption(CheckOptions& options, std::string_view value) {
    if (!readPassband(value, options.passband))
        return "the passband must be a number of MHz, 0 or more, not " + quoted(value);
    options.passbandText = value;
    return "";
}

std::string readOutput(CheckOptions& options, std::string_view value) {
    // An empty name is no file: most likely an unset variable, not a wish
    // for standard output.
    if (value.empty()) return "the output file name is empty (- is standard output)";
    options.outputPath = value;
    return "";
}

std::string readQuiet(CheckOptions& options, std::string_view) {
    options.quiet = true;
    return "";
}

std::string readLenient(CheckOptions& options, std::string_view) {
    options.lenient = true;
    return "";
}

// Zero is refused, which leaves 0 in maxOrder free to mean that no bound was given; checkConflict
// and signalsConflict rely on that.
std::string readMaxOrder(CheckOptions& options, std::string_view value) {
    if (!readWholeNumber(value, 1, highestProductOrder, options.maxOrder))
        return "the highest order must be a whole number from 1 to 27, not " + quoted(value);
    return "";
}

std::string readSignals(CheckOptions& options, std::string_view value) {
    if (!readWholeNumber(value, 1, maxSignals, options.signals))
        return "the number of signals must be a whole number from 1 to 9, not " + quoted(value);
    return "";
}

// The lower limit of 1 keeps 0 for a count that was not given, in which case ZENDROVAR_THREADS is
// consulted.
std::string readThreads(CheckOptions& options, std::string_view value) {
    if (!readWholeNumber(value, 1, mostThreads, options.threads))
        return "the number of threads must be a whole number from 1 to 1024, not " + quoted(value);
    return "";
}

// The text stays as typed, in kHz, for the exact conversion in runImport, which takes an empty one
// as not given. The number is turned into MHz to match the passband.
std::string readDeviation(CheckOptions& options, std::string_view value) {
    options.deviationText = value;
    if (!readDecimal(value, options.deviation)) return "the deviation must be a number of kHz, not " + quoted(value);
    // For "2.5" the text stays "2.5" and the number becomes 0.0025.
    options.deviation /= 1000;
    return "";
}

std::string readLevels(CheckOptions& options, std::string_view) {
    options.levels = true;
    return "";
}

// Only the name is noted here. Whether it fits with --lenient is a matter for levelConflict, as
// the other option may still follow on the line.
std::string readIsolationFile(CheckOptions& options, std::string_view value) {
    options.levels = true;
    options.isolationFileName = value;
    return "";
}

// Shared by the figures of the level model: the range is looked up first, the value is read into a
// local, and the switch stores it only when it was accepted. With isolation limited to 0 to 400
// dB, "--isolation 500" returns a message and leaves the default in place.
std::string readLevelFigureOption(LevelFigure figure, CheckOptions& options, std::string_view value) {
    options.levels = true;
    double number = 0;
    const FigureRange& range = levelOptionRange(figure);
    if (!readLevelFigure(value, range, number))
        return levelOptionName(figure) + " takes " + range.words + ", not " + quoted(value);
    LevelDefaults& defaults = options.levelDefaults;
    switch (figure) {
        case LevelFigure::TxPower: defaults.txPowerDbm = number; break;
        case LevelFigure::Iip3: defaults.iip3Dbm = number; break;
        case LevelFigure::Iip2: defaults.iip2Dbm = number; break;
        case LevelFigure::Iip5: defaults.iip5Dbm = number; break;
        case LevelFigure::Iip7: defaults.iip7Dbm = number; break;
        case LevelFigure::Iip9: defaults.iip9Dbm = number; break;
        case LevelFigure::Threshold: defaults.thresholdDbm = number; break;
        case LevelFigure::Selectivity: defaults.selectivityDb = number; break;
        case LevelFigure::Blocking: defaults.blockingDbm = number; break;
        case LevelFigure::Isolation: defaults.isolationDb = number; break;
        case LevelFigure::HarmonicAttenuation: defaults.harmonicAttenuationDb = number; break;
        // The one figure that is not a property of a channel but a limit on what is shown, hence
        // kept in the options and not among the defaults.
        case LevelFigure::MinMargin: options.minMargin = number; break;
    }
    return "";
}

// Position alone decides the role: the transmitters come first. The import command uses this too,
// and there a database is not accepted in place of the two files. The names are stored only when
// there are exactly two.
std::string readSiteOperands(const std::vector<std::string>& operands, CheckOptions& options) {
    if (operands.size() < 2)
        return operands.empty() ? "the transmitter and receiver files are missing" : "the receiver file is missing";
    if (operands.size() > 2) return "too many operands: " + quoted(operands[2]);
    options.transmitFileName = operands[0];
    options.receiveFileName = operands[1];
    return "";
}

// Accepts digits only. from_chars skips no blanks and takes no plus sign, reports a number too
// large for an int as an error, and stops at the first strange character, so "12a" fails because
// `stop` is not the end. The minus is refused by itself, since "-0" would otherwise pass as 0
// where `low` allows it. The test for an empty text must stand before front(). On failure `value`
// is left as it was.
bool readWholeNumber(std::string_view text, int low, int high, int& value) {
    int number = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc{} || stop != end || text.empty() || text.front() == '-') return false;
    if (number < low || number > high) return false;
    value = number;
    return true;
}

// Checks the form by hand before textToNumber is called. `digits` is the length without one point,
// so "." has none and fails, while "5." and ".5" pass. Signs, blanks and exponents fail on the
// permitted characters, and "1.2.3" on the search for a second point. `value` changes only on
// success.
bool readDecimal(std::string_view text, double& value) {
    const std::size_t point = text.find('.');
    const std::size_t digits = text.size() - (point == std::string_view::npos ? 0 : 1);
    if (digits == 0 || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        (point != std::string_view::npos && text.find('.', point + 1) != std::string_view::npos))
        return false;
    value = textToNumber(text);
    return true;
}

// readDecimalText is asked only whether the form is right; the number itself comes from
// textToNumber. Its parsed result is not used further.
bool readPassband(std::string_view text, double& value) {
    DecimalText number;
    if (!readDecimalText(text, number)) return false;
    // The reader gives the largest double for a value beyond the range.
    const double read = textToNumber(text);
    // Compares with the exact limit value because that is what the reader hands back instead of an
    // error. Letting it pass would give a passband that takes in any product.
    if (read == std::numeric_limits<double>::max()) return false;
    value = read;
    return true;
}

// Passing 0 asks for the count used when none was given on the command line.
int defaultThreads() { return runThreadCount(0); }

// Takes any text without an error, unlike readPassband, and gives the default for an empty one.
double passbandFromText(std::string_view text) {
    if (text.empty()) return defaultPassband;
    // A text of blanks only makes the search return npos. The minimum turns that into the full
    // length, since removing more characters than a string_view has is undefined.
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    return textToNumber(text);
}

// The exact counterpart of passbandFromText, with the same treatment of empty text and leading
// blanks. The two must be kept alike, and defaultPassbandText must name the same value as
// defaultPassband, or a run and an import without -p would use different passbands. A text that is
// not an exact number of units gives an empty optional.
std::optional<Units> passbandUnitsFromText(std::string_view text) {
    if (text.empty()) return exactUnits(defaultPassbandText);
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    return exactUnits(text);
}

// Sets number and text together; changing only one would make the computation and the exact
// conversions disagree. The text is not checked here, so a caller that needs a refusal has to test
// it beforehand.
void setPassband(CheckOptions& options, std::string_view text) {
    options.passband = passbandFromText(text);
    options.passbandText = text;
}

// checkConflict is handed over as the step for the options together and the operands, because it
// can only judge a line that has been read to its end.
CheckRequest parseCheckArguments(const std::vector<std::string>& arguments) {
    return parseRequest<CheckRequest>("zendrovar check", checkTable, arguments, checkConflict);
}

}  // namespace zv
