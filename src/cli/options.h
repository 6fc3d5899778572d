// The arguments of `zendrovar check`.
#pragma once

#include <getopt.h>

#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "common/exact.h"

namespace zv {

struct State;
struct RunContext;
// As intermod/batch.h has it.
using FullGeneration = void (*)(State& state, RunContext& context);

// The highest harmonic of the batch commands (the interactive set-up asks
// for 1 to 3: its report's multiplier field holds one digit either way).
inline constexpr int highestHarmonic = 9;
// Highest order of a product: three signals at the highest harmonic.
inline constexpr int highestProductOrder = 3 * highestHarmonic;
inline constexpr int mostThreads = 1024;

enum class OutputFormat { Report, Csv, Summary, Svg, Html };

// The site-wide figures of the level model, for what the database does not
// give: dBm, and dB of isolation between every transmitter and receiver
// antenna; no harmonic attenuation: the spurious limit of each power.
struct LevelDefaults {
    double txPowerDbm = 40;
    double iip3Dbm = 0;
    double iip2Dbm = 40;
    double thresholdDbm = -120;
    double isolationDb = 40;
    std::optional<double> harmonicAttenuationDb;
};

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
    enum class Kind { Run, Help, Version, UsageError } kind = Kind::Run;
    CheckOptions options;
    std::string error;  // for a usage error: what is wrong, in one line
};

// The arguments after "check".
CheckRequest parseCheckArguments(const std::vector<std::string>& arguments);

// A command's words as getopt_long takes them: the command's own name
// first, then its arguments; `argv` points into `words` and ends in null.
struct ArgumentVector {
    std::vector<std::string> words;
    std::vector<char*> argv;
    ArgumentVector(std::string command, const std::vector<std::string>& arguments);
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;
    int argc() const { return static_cast<int>(words.size()); }
};

// The option as the user wrote it, for a message: the word getopt has just
// passed, or the one letter it did not know.
std::string optionName(char* const* argv, bool unknownLetter);

// A value as a message shows it, in double quotes.
std::string quoted(std::string_view value);

// The long options that check and suggest share; each command's own begin
// at ownOptions.
enum SharedLongOption {
    maxOrderOption = 256,
    threadsOption,
    deviationOption,
    versionOption,
    lenientOption,
    levelsOption,
    txPowerOption,
    iip3Option,
    iip2Option,
    thresholdOption,
    isolationOption,
    isolationFileOption,
    harmonicAttenuationOption,
    minMarginOption,
    ownOptions
};
// A command's table of long options with the level model's added, the
// terminating entry last.
std::vector<option> withLevelOptions(std::vector<option> own);
// Whether an option code is one of the level model's.
bool isLevelOption(int code);
// An option the two commands share, into `options`: false when `code` is
// none of them. A value it cannot take leaves what is wrong in `error`.
bool readSharedOption(int code, std::string_view value, CheckOptions& options, std::string& error);
// The two site files that follow the options (from optind on), into
// `options`; what is wrong when there are not two, or "".
std::string readSiteOperands(int argc, char* const* argv, CheckOptions& options);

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
