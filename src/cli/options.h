// The arguments of `zendrovar check`.
#pragma once

#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/options_table.h"
#include "common/exact.h"
#include "site/levelfigures.h"
#include "study/levels.h"

namespace zv {

struct State;
struct RunContext;
// As intermod/batch.h has it.
using FullGeneration = void (*)(State& state, RunContext& context);

inline constexpr int mostThreads = 1024;

enum class OutputFormat { Report, Csv, Summary, Svg, Html };

struct CheckOptions {
    std::string transmitFileName;  // as given, also in the report
    std::string receiveFileName;
    std::string databaseFileName;  // a channel database in place of the two site files; "" for none
    float harmonicOrder = 3;
    double passband = 0.0125;             // MHz
    std::string passbandText = "0.0125";  // as given: the passband as an exact decimal
    OutputFormat format = OutputFormat::Report;
    std::string outputPath;                   // "" (or "-"): standard output
    int maxOrder = 0;                         // 0: every order
    double deviation = 0;                     // MHz: a product of order k conflicts within passband + k × deviation
    std::string deviationText;                // kHz, as given
    int threads = 0;                          // 0: ZENDROVAR_THREADS, or every core
    FullGeneration fullGeneration = nullptr;  // in the engine's place: the reference the tests hold it to
    bool quiet = false;
    bool lenient = false;  // the site files read as the interactive program reads them, not checked
    // Estimated levels at the receivers: asked for by --levels or a level
    // option, or given by a database's level column.
    bool levels = false;
    LevelDefaults levelDefaults;
    std::string isolationFileName;    // tx_name,rx_name,isolation_db per pair; "" for none
    std::optional<double> minMargin;  // dB: only conflicts of margin at least this
    int top = 0;                      // 0: every conflict; else the K of highest margin
    // The csv's names that would start a formula in a spreadsheet with a
    // leading apostrophe; byte for byte otherwise.
    bool spreadsheetSafe = false;
};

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
std::string readDeviation(CheckOptions& options, std::string_view value);
// The level model's: any of them turns levels on.
std::string readLevels(CheckOptions& options, std::string_view value);
std::string readIsolationFile(CheckOptions& options, std::string_view value);
enum class LevelFigure { TxPower, Iip3, Iip2, Threshold, Isolation, HarmonicAttenuation, MinMargin };
std::string readLevelFigureOption(LevelFigure figure, CheckOptions& options, std::string_view value);
template <LevelFigure figure>
std::string readLevel(CheckOptions& options, std::string_view value) {
    return readLevelFigureOption(figure, options, value);
}

// A shared reader as the reader of a command's table: `siteOf(target)` is
// the command's site options.
template <auto read, class Target>
std::string onSite(Target& target, std::string_view value) {
    return read(siteOf(target), value);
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
