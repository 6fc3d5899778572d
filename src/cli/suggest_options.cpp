// The arguments of `zendrovar suggest`.
#include <cmath>
#include <string_view>

#include "site/channels.h"
#include "cli/suggest.h"
#include "common/exact.h"

namespace zv {
namespace {

// A sweep's candidates and their figures stay in memory: a million at most.
constexpr double mostCandidates = 1e6;
// The band's edges in MHz: within this, three times a candidate stays far
// from the limits of a double and 16 digits part candidates a hertz apart.
constexpr double highestFrequency = 1e6;
// One hertz, in MHz. With the highest frequency at 1000000 MHz, a candidate needs at most 7 digits
// before the point and 6 after, 13 in all, which a double holds with room to spare.
constexpr double smallestStep = 1e-6;

// The band's edges, kept as exact decimals too (exactUnits).
bool readBand(std::string_view text, Band& band) {
    // The first dash parts the edges, so 144-146 gives 144 and 146. An edge can't carry a minus
    // sign: -5-10 would split into an empty low edge and 5-10.
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view low = text.substr(0, dash), high = text.substr(dash + 1);
    // The edges are compared in negated form, so a value that is not a number would be refused
    // too. LOW may equal HIGH, which leaves a band of one frequency. The band's doubles are
    // written before they are judged, so after a false return they must not be used.
    if (!readDecimal(low, band.low) || !readDecimal(high, band.high) || !(band.low <= band.high) ||
        band.high > highestFrequency)
        return false;
    band.lowUnits = exactUnits(low);
    band.highUnits = exactUnits(high);
    return true;
}

// The lower limit also rules out zero and negative steps, so a sweep by this step always moves up
// the band. The exact units come from the text and not from the double, which can't hold a step
// such as 0.0125 exactly.
bool readStep(std::string_view text, Band& band) {
    if (!readDecimal(text, band.step) || band.step < smallestStep) return false;
    band.stepUnits = exactUnits(text);
    return true;
}

// A receiver below its transmitter has a negative split.
bool readSplit(std::string_view text, SuggestOptions& options) {
    // The sign is taken off first and put back at the end, so both forms of the split are read
    // from the same digits: -0.6 is read as 0.6, then turned into -0.6.
    const bool below = text.starts_with('-');
    const std::string_view magnitude = below ? text.substr(1) : text;
    if (!readDecimal(magnitude, options.split)) return false;
    options.splitUnits = exactUnits(magnitude);
    if (below) {
        options.split = -options.split;
        // The exact form can be absent, and then there is nothing to negate. Where it exists it
        // must change sign together with the double, or the two would name receivers on opposite
        // sides of the transmitter.
        if (options.splitUnits) options.splitUnits = -*options.splitUnits;
    }
    return true;
}

// The number is read only to check it; what is kept is the text as typed. An empty text therefore
// means that no bandwidth was given, which modeConflict relies on, and an explicit 0 still counts
// as given.
bool readBandwidth(std::string_view text, std::string& bandwidth) {
    double kilohertz = 0;
    if (!readDecimal(text, kilohertz) || kilohertz < 0) return false;
    bandwidth = text;
    return true;
}

// The site: the database of --site, one operand that is a database, or the
// two site files.
std::string readOperands(const std::vector<std::string>& operands, CheckOptions& site) {
    // A database named by --site is the whole site, so even one operand beside it is an error.
    if (!site.databaseFileName.empty())
        return !operands.empty() ? "too many operands: " + quoted(operands.front()) + " (--site names the site)" : "";
    // A lone operand recognised as a database ends up in the same field as --site, so later checks
    // need only ask whether databaseFileName is empty. Any other operands go to readSiteOperands,
    // whose error is passed on.
    if (operands.size() == 1 && isChannelDatabase(operands.front())) {
        site.databaseFileName = operands.front();
        return "";
    }
    return readSiteOperands(operands, site);
}

// Which options appeared on the command line. The values alone can't always tell: a split of 0
// that was typed must pass, while a missing one is an error.
struct Given {
    bool transmitter = false, receiver = false, band = false, split = false, deviation = false;
};

// What the new channel's mode and the site do not take together; "" when nothing.
std::string modeConflict(const SuggestOptions& options, const Given& given) {
    // The order of these checks decides which message the user sees when several apply, since the
    // first conflict found is returned.
    if (options.pair && (given.transmitter || given.receiver))
        return "--pair excludes --transmitter and --receiver: the pair is both";
    if (given.split && !options.pair) return "--split is for --pair";
    if (options.pair && !given.split) return "the split is missing: --pair --split MHZ";
    // Equality covers two mistakes at once: both flags given, or neither. Past this check a run
    // without --pair has exactly one of them, which the bandwidth checks below build on.
    if (!options.pair && given.transmitter == given.receiver)
        return given.transmitter ? "--transmitter and --receiver exclude each other"
                                 : "say what is new: --transmitter, --receiver or --pair";
    if (!options.pair && given.transmitter && !options.receiveBandwidth.empty())
        return "--rx-bandwidth is for --receiver and --pair";
    if (!options.pair && given.receiver && !options.transmitBandwidth.empty())
        return "--tx-bandwidth is for --transmitter and --pair";
    if (suggestsByChannels(options) && options.site.lenient)
        return "--lenient is for the sweeps of two site files without --pair or bandwidths";
    if (!options.site.databaseFileName.empty() && given.deviation)
        return "--deviation is for two site files; a channel database gives each transmitter its tx_bandwidth_khz";
    return "";
}

// A suggest's options as they are read, with what was given.
struct SuggestLine {
    // The readers below share one shape: they take this line and the option's value, store what
    // they read, and return "" or the message for the user. Flags ignore the value.
    SuggestOptions options;
    Given given;
};

CheckOptions& siteOf(SuggestLine& line) { return line.options.site; }

std::string readTransmitter(SuggestLine& line, std::string_view) {
    line.given.transmitter = true;
    return "";
}

std::string readReceiver(SuggestLine& line, std::string_view) {
    line.given.receiver = true;
    return "";
}

// The pair is stored in the options themselves, while --transmitter and --receiver are only noted
// in Given; suggestConflict later turns all three into newTransmitter.
std::string readPair(SuggestLine& line, std::string_view) {
    line.options.pair = true;
    return "";
}

std::string readSplitOption(SuggestLine& line, std::string_view value) {
    if (!readSplit(value, line.options))
        return "the split must be a number of MHz, such as 5 or -0.6, not " + quoted(value);
    line.given.split = true;
    return "";
}

std::string readTxBandwidth(SuggestLine& line, std::string_view value) {
    if (!readBandwidth(value, line.options.transmitBandwidth))
        return "the tx bandwidth must be a number of kHz, 0 or more, not " + quoted(value);
    return "";
}

std::string readRxBandwidth(SuggestLine& line, std::string_view value) {
    if (!readBandwidth(value, line.options.receiveBandwidth))
        return "the rx bandwidth must be a number of kHz, 0 or more, not " + quoted(value);
    return "";
}

std::string readMinSpacing(SuggestLine& line, std::string_view value) {
    double kilohertz = 0;
    if (!readDecimal(value, kilohertz) || kilohertz < 0)
        return "the minimum spacing must be a number of kHz, 0 or more, not " + quoted(value);
    // Typed in kHz but kept in MHz like the band and step: 12.5 becomes 0.0125. The exact form
    // gets the same scaling through the exponent -3, so the two must be changed together.
    line.options.minSpacing = kilohertz / 1000;
    line.options.minSpacingUnits = exactUnits(value, -3);
    return "";
}

std::string readSite(SuggestLine& line, std::string_view value) {
    line.options.site.databaseFileName = value;
    return "";
}

std::string readBandOption(SuggestLine& line, std::string_view value) {
    if (!readBand(value, line.options.band))
        return "the band must be LOW-HIGH in MHz, LOW not above HIGH, HIGH at most 1000000, not " + quoted(value);
    line.given.band = true;
    return "";
}

std::string readStepOption(SuggestLine& line, std::string_view value) {
    if (!readStep(value, line.options.band))
        return "the step must be a number of MHz, at least 0.000001, not " + quoted(value);
    return "";
}

// The count's ceiling is the same as that on candidates, as a longer list could never be filled.
// The message spells the limit out, so a change to mostCandidates must be made there as well.
std::string readCount(SuggestLine& line, std::string_view value) {
    if (!readWholeNumber(value, 1, static_cast<int>(mostCandidates), line.options.count))
        return "the count must be a whole number from 1 to 1000000, not " + quoted(value);
    return "";
}

// Wraps the shared reader only to note that the option was given, because modeConflict refuses it
// for a channel database whatever its value, 0 included.
std::string readSuggestDeviation(SuggestLine& line, std::string_view value) {
    line.given.deviation = true;
    return readDeviation(line.options.site, value);
}

std::string readFormat(SuggestLine& line, std::string_view value) {
    if (value == "table") line.options.format = SuggestFormat::Table;
    else if (value == "csv") line.options.format = SuggestFormat::Csv;
    else return "the format must be table or csv, not " + quoted(value);
    return "";
}

// Each row holds the long name, the short letter or 0, the value's placeholder or "" for a flag,
// the help text and the reader. Parsing and both help functions use this one table, so a new
// option needs a row here and a reader. Defaults in the help text are plain words and must be kept
// in step by hand.
const OptionTable<SuggestLine> suggestTable = {
    {"Options:",
     {
         {{"transmitter", 0, "",
           "the new frequency is a transmitter's, appended to the\n"
           "transmitters of TRANSMITTERS"},
          readTransmitter},
         {{"receiver", 0, "", "the new frequency is a receiver's, among RECEIVERS"}, readReceiver},
         {{"pair", 0, "",
           "the new channel is a repeater: its transmitter swept\n"
           "over the band, its receiver --split from it"},
          readPair},
         {{"split", 0, "MHZ",
           "the receiver's offset from the transmitter, such as\n"
           "5 or -0.6 (with --pair only)"},
          readSplitOption},
         {{"tx-bandwidth", 0, "KHZ", "the new transmitter's bandwidth (default 0)"}, readTxBandwidth},
         {{"rx-bandwidth", 0, "KHZ", "the new receiver's bandwidth (default twice -p)"}, readRxBandwidth},
         {{"min-spacing", 0, "KHZ",
           "leave out a candidate nearer than this to a frequency\n"
           "of the site (a new receiver: to a transmitter)"},
          readMinSpacing},
         {{"site", 0, "FILE", "a channel database as the site, whatever its name"}, readSite},
         {{"band", 0, "LOW-HIGH", "the band to sweep, in MHz"}, readBandOption},
         {{"step", 0, "MHZ", "the spacing of the candidates (default 0.0125)"}, readStepOption},
         {{"count", 0, "K", "how many candidates to list (default 20)"}, readCount},
         {{"harmonic", 'H', "N", "the highest harmonic, 1 to 9 (default 3)"}, onSite<readHarmonic>},
         {{"passband", 'p', "MHZ",
           "the passband half-width in MHz, a number of 0 or more\n"
           "(default 0.0125)"},
          onSite<readPassbandOption>},
         {{"deviation", 0, "KHZ",
           "a product of order k conflicts within passband\n"
           "+ k x deviation of a receiver (default 0)"},
          readSuggestDeviation},
         {{"max-order", 0, "N", "only products of order N or lower"}, onSite<readMaxOrder>},
         {{"signals", 0, "N",
           "products of up to N transmitters, 1 to 9 (default 3);\n"
           "above 3 needs --max-order"},
          onSite<readSignals>},
         {{"format", 0, "FORMAT", "table or csv (default table)"}, readFormat},
         {{"output", 'o', "FILE",
           "where the list goes (default standard output); the\n"
           "file is replaced whole; never a file the run reads"},
          onSite<readOutput>},
         {{"threads", 0, "N",
           "threads for the sweep (default ZENDROVAR_THREADS, or\n"
           "every core)"},
          onSite<readThreads>},
         {{"lenient", 0, "",
           "read the site files as the interactive program does,\n"
           "not checked line by line"},
          onSite<readLenient>},
         {{"quiet", 'q', "", "no progress bar on standard error"}, onSite<readQuiet>},
         helpOption<SuggestLine>(),
         versionOption<SuggestLine>(),
     }},
    newChannelLevelOptions<SuggestLine>(),
};

// What the options given together and the operands do not take; "" when
// nothing.
std::string suggestConflict(SuggestLine& line, const std::vector<std::string>& operands) {
    SuggestOptions& options = line.options;
    // The operands are read first because they may set the database name that modeConflict looks
    // at. Their error is held back to the end, so a missing mode or band is reported before a
    // wrong operand.
    const std::string operandError = readOperands(operands, options.site);
    if (std::string error = modeConflict(options, line.given); !error.empty()) return error;
    // A pair counts as a new transmitter because its transmitter is what sweeps the band; the
    // receiver follows at the split.
    options.newTransmitter = line.given.transmitter || options.pair;
    if (!line.given.band) return "the band is missing: --band LOW-HIGH";
    // Band and step can each be valid and still be too much together: 0-1000000 at a step of
    // 0.000001 would be about 1e12 candidates.
    if (bandCandidateCount(options.band) > mostCandidates)
        return "the band holds more than 1000000 candidates at this step";
    // Testing the lowest candidate is enough, since the split is the same for all and the others
    // lie higher. For a band from 144, a split of -0.6 gives 143.4 and passes, while -144 gives 0
    // and is refused.
    if (options.pair && !(options.band.low + options.split > 0))
        return "the split takes the receive frequency of the band's lowest candidate to 0 MHz or below";
    // A maxOrder of 0 stands for no limit given.
    if (options.site.signals > reportSignals && options.site.maxOrder == 0)
        return "--signals above 3 needs --max-order, so that the products of more transmitters are finite";
    return operandError;
}

}  // namespace

std::string suggestOptionHelp() { return tableHelp(suggestTable); }

std::vector<OptionText> suggestOptionTexts() { return tableTexts(suggestTable); }

// The readers judge one value at a time; suggestConflict is handed over as well to judge the
// options and operands together.
SuggestRequest parseSuggestArguments(const std::vector<std::string>& arguments) {
    return parseRequest<SuggestRequest>("zendrovar suggest", suggestTable, arguments, suggestConflict);
}

}  // namespace zv
