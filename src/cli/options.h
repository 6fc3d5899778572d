// The arguments of `zendrovar check`.
#pragma once

#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/options_table.h"
#include "formats/check_options.h"
#include "common/exact.h"
#include "site/levelfigures.h"
#include "study/levels.h"

namespace zv {

inline constexpr int mostThreads = 1024;

struct CheckRequest {
    using Kind = Asked;
    Kind kind = Kind::Run;
    CheckOptions options;
    std::string error;  // for a usage error: what is wrong, in one line
};

// The arguments after "check".
CheckRequest parseCheckArguments(const std::vector<std::string>& arguments);

// The options of check as its --help shows them, and as its table has them.
std::string checkOptionHelp();
std::vector<OptionText> checkOptionTexts();

// The readers of the options that check, suggest and import share, each
// into the site's options: what is wrong with the value in one line, or "".
std::string readHarmonic(CheckOptions& options, std::string_view value);
std::string readPassbandOption(CheckOptions& options, std::string_view value);
std::string readOutput(CheckOptions& options, std::string_view value);
std::string readQuiet(CheckOptions& options, std::string_view value);
std::string readLenient(CheckOptions& options, std::string_view value);
std::string readMaxOrder(CheckOptions& options, std::string_view value);
std::string readThreads(CheckOptions& options, std::string_view value);
std::string readSignals(CheckOptions& options, std::string_view value);
std::string readDeviation(CheckOptions& options, std::string_view value);
// The level model's: any of them turns levels on.
std::string readLevels(CheckOptions& options, std::string_view value);
std::string readIsolationFile(CheckOptions& options, std::string_view value);
enum class LevelFigure {
    TxPower,
    Iip3,
    Iip2,
    Iip5,
    Iip7,
    Iip9,
    Threshold,
    Selectivity,
    Blocking,
    Isolation,
    HarmonicAttenuation,
    MinMargin
};
std::string readLevelFigureOption(LevelFigure figure, CheckOptions& options, std::string_view value);
template <LevelFigure figure>
std::string readLevel(CheckOptions& options, std::string_view value) {
    return readLevelFigureOption(figure, options, value);
}

// The co-site mechanisms' options: like the level model's, any of them
// turns levels on (--kinds only where it names a kind beyond intermod).
std::string readKinds(CheckOptions& options, std::string_view value);
std::string readReceiverIf(CheckOptions& options, std::string_view value);
std::string readReceiverLo(CheckOptions& options, std::string_view value);
std::string readImageRejection(CheckOptions& options, std::string_view value);
std::string readSpuriousRejection(CheckOptions& options, std::string_view value);
std::string readTxNoise(CheckOptions& options, std::string_view value);
std::string readTurnaround(CheckOptions& options, std::string_view value);

// A shared reader as the reader of a command's table: `siteOf(target)` is
// the command's site options.
template <auto read, class Target>
std::string onSite(Target& target, std::string_view value) {
    return read(siteOf(target), value);
}

// The level options of a command that adds channels to a site, as check
// reads them; the new channels take the site-wide figures.
template <class Target>
OptionGroup<Target> newChannelLevelOptions() {
    return {
        "Levels (as in check; any of these turns them on):",
        {
            {{"levels", 0, "", "estimate the levels as check does (see its --help)"}, onSite<readLevels, Target>},
            {{"tx-power", 0, "DBM", "a transmitter's power, the new one's too (default 40)"},
             onSite<readLevel<LevelFigure::TxPower>, Target>},
            {{"iip3", 0, "DBM",
              "a receiver's third-order intercept, the new one's\n"
              "too (default -20)"},
             onSite<readLevel<LevelFigure::Iip3>, Target>},
            {{"iip2", 0, "DBM",
              "a receiver's second-order intercept, the new one's\n"
              "too (default 40)"},
             onSite<readLevel<LevelFigure::Iip2>, Target>},
            {{"iip5", 0, "DBM", "a receiver's fifth-order intercept (default its IIP3)"},
             onSite<readLevel<LevelFigure::Iip5>, Target>},
            {{"iip7", 0, "DBM", "a receiver's seventh-order intercept (default its IIP3)"},
             onSite<readLevel<LevelFigure::Iip7>, Target>},
            {{"iip9", 0, "DBM", "a receiver's ninth-order intercept (default its IIP3)"},
             onSite<readLevel<LevelFigure::Iip9>, Target>},
            {{"threshold", 0, "DBM",
              "the level that harms a receiver, the new one too\n"
              "(default -120)"},
             onSite<readLevel<LevelFigure::Threshold>, Target>},
            {{"blocking", 0, "DBM",
              "a receiver's blocking level, the new one's too\n"
              "(default -25)"},
             onSite<readLevel<LevelFigure::Blocking>, Target>},
            {{"selectivity", 0, "DB",
              "a receiver's adjacent selectivity, the new one's\n"
              "too (default 60)"},
             onSite<readLevel<LevelFigure::Selectivity>, Target>},
            {{"isolation", 0, "DB", "between every transmitter and receiver (default 70)"},
             onSite<readLevel<LevelFigure::Isolation>, Target>},
            {{"isolation-file", 0, "FILE",
              "CSV tx_name,rx_name,isolation_db, each name a\n"
              "channel, a group or *"},
             onSite<readIsolationFile, Target>},
            {{"harmonic-attenuation", 0, "DB",
              "a harmonic below its carrier (default the\n"
              "spurious limit 43 + 10 log10(W))"},
             onSite<readLevel<LevelFigure::HarmonicAttenuation>, Target>},
            {{"min-margin", 0, "DB",
              "only conflicts of margin DB or more count\n"
              "(default 0)"},
             onSite<readLevel<LevelFigure::MinMargin>, Target>},
        }};
}

// A value as a message shows it, in double quotes.
std::string quoted(std::string_view value);

// The two site files that are the operands, into `options`; what is wrong
// when there are not two, or "".
std::string readSiteOperands(const std::vector<std::string>& operands, CheckOptions& options);

// A whole number from `low` to `high`, written as nothing but digits.
bool readWholeNumber(std::string_view text, int low, int high, int& value);
// A number of nothing but digits with at most one decimal point.
bool readDecimal(std::string_view text, double& value);
// A passband of the command line: a decimal number, an exponent allowed,
// 0 or more and within the range of a double.
bool readPassband(std::string_view text, double& value);
// The number of threads when none is asked for: ZENDROVAR_THREADS from the
// environment when it holds one, otherwise every core.
int defaultThreads();

// The passband answer read as the test set-up reads it: blanks before the
// figure passed over, an empty answer the 10 Hz default, a text that does
// not begin with a number 0.
double passbandFromText(std::string_view text);
// The same answer as the exact decimal it is, when it is one (the empty
// answer exactly 10 Hz).
std::optional<Units> passbandUnitsFromText(std::string_view text);
// The passband of a check from its text: the double and the text kept for
// the exact decimal.
void setPassband(CheckOptions& options, std::string_view text);

}  // namespace zv
