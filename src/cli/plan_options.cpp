// The arguments of `zendrovar plan`.
#include <string_view>

#include "cli/plan.h"
#include "common/exact.h"
#include "site/channels.h"

namespace zv {
namespace {

// Turns the arguments of the plan command into a PlanRequest. A table ties each option to a
// reader, which checks the text of one value and returns an empty string, or else the message to
// show. Frequencies, steps and widths stay as text once they prove to be exact decimals, so that
// later arithmetic starts from what was typed and not from a rounded double. PlanLine carries the
// options along with notes on what was given, and planConflict, after placing the operands, uses
// those notes to refuse combinations that no single reader can see.
struct PlanLine {
    PlanOptions options;
    // Counts the calls of readKind, since `kind` holds just the last choice: --same --pair leaves
    // Pair there and 2 here, which newChannelsConflict refuses.
    int kinds = 0;
    // These record that an option was given, which its stored value cannot always show: --count
    // max stores 0, and --deviation 0 repeats the default.
    bool split = false, deviation = false, counted = false;
};

// Returns a reference, so that what is written through it lands in the plan's own options.
CheckOptions& siteOf(PlanLine& line) { return line.options.site; }

// LOW-HIGH in MHz, both exact decimals, LOW not above HIGH.
bool exactRange(std::string_view text) {
    // The first dash parts the two numbers: 440-450 gives 440 and 450.
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return false;
    double low = 0, high = 0;
    if (!readDecimal(text.substr(0, dash), low) || !readDecimal(text.substr(dash + 1), high)) return false;
    // The doubles serve the comparisons, while exactUnits tests the texts themselves. Equal ends
    // pass, so 450-450 is a range of one frequency.
    return low <= high && high <= 1e6 && exactUnits(text.substr(0, dash)) && exactUnits(text.substr(dash + 1));
}

// One instance per kind gives the table a plain function for each flag. The value goes unused, as
// these options take none.
template <PlanKind kind>
std::string readKind(PlanLine& line, std::string_view) {
    line.options.kind = kind;
    ++line.kinds;
    return "";
}

std::string readSplit(PlanLine& line, std::string_view value) {
    // A receiver may lie below its transmitter, so one leading minus is set aside for the checks:
    // -0.6 is tested as 0.6, and splitText then keeps -0.6 with its sign.
    const std::string_view magnitude = value.starts_with('-') ? value.substr(1) : value;
    double split = 0;
    if (!readDecimal(magnitude, split) || !exactUnits(magnitude))
        return "the split must be a number of MHz, such as 5 or -0.6, not " + quoted(value);
    line.options.splitText = value;
    line.split = true;
    return "";
}

std::string readBand(PlanLine& line, std::string_view value) {
    if (!exactRange(value))
        return "the band must be LOW-HIGH in MHz, LOW not above HIGH, HIGH at most 1000000, not " + quoted(value);
    line.options.bands.emplace_back(value);
    return "";
}

std::string readExclude(PlanLine& line, std::string_view value) {
    if (!exactRange(value)) return "an exclusion must be LOW-HIGH in MHz, LOW not above HIGH, not " + quoted(value);
    // Each use adds a range to the list; a re-plan hands them all to the search as ranges to keep
    // out of.
    line.options.excluded.emplace_back(value);
    return "";
}

std::string readTuning(PlanLine& line, std::string_view value) {
    const std::size_t colon = value.find(':');
    double step = 0;
    // The colon parts range from step: 440-450:0.0125 gives 440-450 and 0.0125. Without a colon
    // the step text is empty and the whole value is taken as the range.
    const std::string_view stepText = colon == std::string_view::npos ? "" : value.substr(colon + 1);
    if (!exactRange(value.substr(0, colon)) || !readDecimal(stepText, step) || step < 1e-6 || !exactUnits(stepText))
        return "a tuning range must be LOW-HIGH:STEP in MHz, LOW not above HIGH, the step at least 0.000001, not " +
               quoted(value);
    line.options.tuning.emplace_back(value);
    return "";
}

std::string readStep(PlanLine& line, std::string_view value) {
    double step = 0;
    // The floor of 0.000001 MHz is 1 Hz and keeps a step of 0 away from the search.
    if (!readDecimal(value, step) || step < 1e-6 || !exactUnits(value))
        return "the step must be a number of MHz, at least 0.000001, not " + quoted(value);
    line.options.stepText = value;
    return "";
}

// Shared by the options given in kHz. The shift of -3 tests the value as a part of a MHz, just as
// unitsOf is told to read such text later. `into` changes only when the value passes, and `what`
// opens the message.
std::string readKilohertz(std::string_view value, std::string& into, std::string_view what) {
    double kilohertz = 0;
    if (!readDecimal(value, kilohertz) || !exactUnits(value, -3))
        return std::string(what) + " must be a number of kHz, 0 or more, not " + quoted(value);
    into = value;
    return "";
}
std::string readTxBandwidth(PlanLine& line, std::string_view value) {
    return readKilohertz(value, line.options.transmitBandwidth, "the tx bandwidth");
}
std::string readRxBandwidth(PlanLine& line, std::string_view value) {
    return readKilohertz(value, line.options.receiveBandwidth, "the rx bandwidth");
}
std::string readMinSpacing(PlanLine& line, std::string_view value) {
    return readKilohertz(value, line.options.minSpacingText, "the minimum spacing");
}

std::string readCount(PlanLine& line, std::string_view value) {
    line.counted = true;
    // A stored count of 0 stands for max, which is why a typed number must start at 1.
    if (value == "max") line.options.count = 0;
    else if (!readWholeNumber(value, 1, 1'000'000, line.options.count))
        return "the count must be max or a whole number from 1 to 1000000, not " + quoted(value);
    return "";
}

std::string readMovable(PlanLine& line, std::string_view value) {
    // Refuses empty items, as in A,,B or a trailing comma, because movableRows looks up each piece
    // between commas as a name. Whether the names exist shows only there, once the database is
    // read.
    if (value.empty() || value.starts_with(',') || value.ends_with(',') || value.find(",,") != std::string_view::npos)
        return "--movable takes channel names or a group, separated by commas, not " + quoted(value);
    line.options.movableText = value;
    return "";
}

std::string readMaxShift(PlanLine& line, std::string_view value) {
    return readKilohertz(value, line.options.maxShiftText, "the largest shift");
}

std::string readSeed(PlanLine& line, std::string_view value) {
    int seed = 0;
    // The upper limit fits a 32-bit int, and the lower one keeps the cast below from turning a
    // negative number into a huge seed.
    if (!readWholeNumber(value, 0, 2'000'000'000, seed))
        return "the seed must be a whole number from 0 to 2000000000, not " + quoted(value);
    line.options.seed = static_cast<std::uint64_t>(seed);
    return "";
}

std::string readTimeLimit(PlanLine& line, std::string_view value) {
    // The number is read straight into the options and then tested. The negated comparison turns
    // away a NaN as well as 0.
    if (!readDecimal(value, line.options.timeLimit) || !(line.options.timeLimit > 0))
        return "the time limit must be a number of seconds above 0, not " + quoted(value);
    return "";
}

std::string readPlanDeviation(PlanLine& line, std::string_view value) {
    // Noted here because planConflict must refuse the option beside a channel database even when
    // the value is 0.
    line.deviation = true;
    return readDeviation(line.options.site, value);
}

std::string readSite(PlanLine& line, std::string_view value) {
    // The name is taken as it is, with no isChannelDatabase test, so a database under an unusual
    // name can be given this way.
    line.options.site.databaseFileName = value;
    return "";
}

std::string readFormat(PlanLine& line, std::string_view value) {
    if (value == "table") line.options.format = PlanFormat::Table;
    else if (value == "csv") line.options.format = PlanFormat::Csv;
    else if (value == "database") line.options.format = PlanFormat::Database;
    else if (value == "html") line.options.format = PlanFormat::Html;
    else return "the format must be table, csv, database or html, not " + quoted(value);
    return "";
}

// Help and parsing both draw on this table, so a new option needs one entry here and a reader with
// the signature of those above. Entries wrapped in onSite reuse readers that work on CheckOptions;
// the others fill what belongs to the plan.
const OptionTable<PlanLine> planTable = {
    {"Options:",
     {
         {{"same", 0, "",
           "each new channel a transmitter and a receiver on one\n"
           "frequency, as a radio microphone and its receiver"},
          readKind<PlanKind::Same>},
         {{"pair", 0, "", "each new channel a repeater, its receiver --split away"}, readKind<PlanKind::Pair>},
         {{"split", 0, "MHZ", "a pair's receiver from its transmitter, such as 4.6"}, readSplit},
         {{"transmitters", 0, "", "each new channel a transmitter alone"}, readKind<PlanKind::Transmitters>},
         {{"receivers", 0, "", "each new channel a receiver alone"}, readKind<PlanKind::Receivers>},
         {{"band", 0, "LOW-HIGH", "a band of the candidates in MHz (repeatable)"}, readBand},
         {{"step", 0, "MHZ", "the spacing of the candidates (default 0.0125)"}, readStep},
         {{"count", 0, "N",
           "how many channels to place, or max: as many as fit\n"
           "(default max)"},
          readCount},
         {{"exclude", 0, "LOW-HIGH", "no new frequency in this range (repeatable)"}, readExclude},
         {{"tuning", 0, "LOW-HIGH:STEP",
           "the new channels' equipment tunes from LOW to HIGH\n"
           "on STEP from LOW, in MHz; each new frequency on one\n"
           "such range (repeatable)"},
          readTuning},
         {{"min-spacing", 0, "KHZ",
           "a new channel at least this far from the other new\n"
           "ones and from the site (a new receiver: from its\n"
           "transmitters)"},
          readMinSpacing},
         {{"tx-bandwidth", 0, "KHZ", "the new transmitters' bandwidth (default twice\n--deviation)"}, readTxBandwidth},
         {{"rx-bandwidth", 0, "KHZ", "the new receivers' bandwidth (default twice -p)"}, readRxBandwidth},
         {{"site", 0, "FILE", "a channel database as the site, whatever its name"}, readSite},
         {{"harmonic", 'H', "N", "the highest harmonic, 1 to 9 (default 3)"}, onSite<readHarmonic>},
         {{"passband", 'p', "MHZ",
           "the passband half-width in MHz, a number of 0 or more\n"
           "(default 0.0125)"},
          onSite<readPassbandOption>},
         {{"deviation", 0, "KHZ",
           "a product of order k conflicts within passband\n"
           "+ k x deviation of a receiver (default 0)"},
          readPlanDeviation},
         {{"max-order", 0, "N", "only products of order N or lower"}, onSite<readMaxOrder>},
         {{"signals", 0, "N",
           "products of up to N transmitters, 1 to 9 (default 3);\n"
           "above 3 needs --max-order"},
          onSite<readSignals>},
         {{"movable", 0, "NAMES",
           "re-plan the database: these channels (names or a\n"
           "group, comma-separated) may move to remove its\n"
           "conflicts with the fewest moves; with a kind and\n"
           "--band, new channels then go around the moved site"},
          readMovable},
         {{"max-shift", 0, "KHZ", "how far a --movable channel may move, on --step"}, readMaxShift},
         {{"seed", 0, "N", "the search's seed: the same plan for the same seed"}, readSeed},
         {{"time-limit", 0, "SECONDS",
           "stop searching after this long (default 60), or at\n"
           "the count or the bound"},
          readTimeLimit},
         {{"format", 0, "FORMAT",
           "table, csv, database (the site's rows and the new\n"
           "ones, ready for check) or html: check's study page\n"
           "of the site with the plan, new and moved channels\n"
           "marked (default table)"},
          readFormat},
         {{"output", 'o', "FILE",
           "where the plan goes (default standard output); the\n"
           "file is replaced whole; never a file the run reads"},
          onSite<readOutput>},
         {{"threads", 0, "N",
           "threads for the search (default ZENDROVAR_THREADS,\n"
           "or every core)"},
          onSite<readThreads>},
         {{"quiet", 'q', "", "no progress line on standard error"}, onSite<readQuiet>},
         helpOption<PlanLine>(),
         versionOption<PlanLine>(),
     }},
    newChannelLevelOptions<PlanLine>(),
};

std::string readOperands(const std::vector<std::string>& operands, CheckOptions& site) {
    // A database name already present comes from --site, so an operand beside it would name a
    // second site and is refused.
    if (!site.databaseFileName.empty())
        return !operands.empty() ? "too many operands: " + quoted(operands.front()) + " (--site names the site)" : "";
    // No operands is no error: a plan may start without any site.
    if (operands.empty()) return "";
    if (operands.size() == 1 && isChannelDatabase(operands.front())) {
        site.databaseFileName = operands.front();
        return "";
    }
    return readSiteOperands(operands, site);
}

// Called when --movable or --max-shift was given, so an empty movableText here means that
// --max-shift came alone. The operands must be placed first, since the last test asks for the
// database.
std::string replanConflict(const PlanLine& line) {
    const PlanOptions& options = line.options;
    if (options.movableText.empty()) return "--max-shift is for --movable";
    if (options.site.levels) return "--movable weighs no levels: the level options are for new channels";
    if (options.maxShiftText.empty()) return "how far may they move? --movable needs --max-shift KHZ";
    if (options.site.databaseFileName.empty()) return "--movable re-plans a channel database: give it as the site";
    return "";
}

// --movable alone, or with what new channels need.
bool placesNew(const PlanLine& line) {
    // Any one of these counts as a wish for new channels, even if incomplete, so that --movable
    // with --count 5 alone is told what it lacks and the count is not silently dropped.
    return line.kinds > 0 || line.split || !line.options.bands.empty() || line.counted;
}

// The number of kinds is settled first, because the later tests trust `kind`, which means nothing
// until exactly one was chosen.
std::string newChannelsConflict(const PlanLine& line) {
    const PlanOptions& options = line.options;
    if (line.kinds == 0) return "say what is new: --same, --pair, --transmitters or --receivers";
    if (line.kinds > 1) return "--same, --pair, --transmitters and --receivers exclude each other";
    if (options.kind == PlanKind::Pair && !line.split) return "the split is missing: --pair --split MHZ";
    // The split given with another kind is refused and not ignored, which is what the `split` flag
    // is for.
    if (options.kind != PlanKind::Pair && line.split) return "--split is for --pair";
    if (options.bands.empty()) return "the band is missing: --band LOW-HIGH";
    return "";
}

// Returns the first conflict found, or an empty string. `options` refers to the same object that
// readOperands fills, so the tests below see the site it stored.
std::string planConflict(PlanLine& line, const std::vector<std::string>& operands) {
    const PlanOptions& options = line.options;
    if (std::string error = readOperands(operands, line.options.site); !error.empty()) return error;
    const bool replanning = !options.movableText.empty() || !options.maxShiftText.empty();
    if (std::string error = replanning ? replanConflict(line) : ""; !error.empty()) return error;
    // A plan without --movable must pass the new-channel tests; with it, they apply only if
    // something new was asked for. Thus --movable A --max-shift 50 passes without a kind or a
    // band, but adding --split 5 makes both necessary.
    if (std::string error = !replanning || placesNew(line) ? newChannelsConflict(line) : ""; !error.empty()) return error;
    if (!options.site.databaseFileName.empty() && line.deviation)
        return "--deviation is for two site files; a channel database gives each transmitter its tx_bandwidth_khz";
    // The passband is read by a reader shared with check, so its exactness is tested here, for
    // plan alone.
    if (!passbandUnitsFromText(options.site.passbandText)) return "the passband must be an exact decimal for plan";
    // A maxOrder of 0 means that no limit was given.
    if (options.site.signals > reportSignals && options.site.maxOrder == 0)
        return "--signals above 3 needs --max-order, so that the products of more transmitters are finite";
    return "";
}

}  // namespace

std::string planOptionHelp() { return tableHelp(planTable); }

std::vector<OptionText> planOptionTexts() { return tableTexts(planTable); }

// planConflict goes along as the last argument, to judge the line as a whole with its operands.
PlanRequest parsePlanArguments(const std::vector<std::string>& arguments) {
    return parseRequest<PlanRequest>("zendrovar plan", planTable, arguments, planConflict);
}

}  // namespace zv
