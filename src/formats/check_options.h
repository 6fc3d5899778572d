// What a run of `zendrovar check` is asked to do, as its options give it:
// the formats read it, so it stands below the command line that parses it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/tables.h"
#include "study/cosite.h"
#include "study/levels.h"

namespace zv {

struct State;
struct RunContext;
// As intermod/batch.h has it.
using FullGeneration = void (*)(State& state, RunContext& context);

// What a run that made the site adds to its study page: a word beside the
// name of each channel it marks, by name (a plan's "new" and "moved"),
// lines after the page's facts, and the site as the page names it ("" for
// its file).
struct PageAdditions {
    std::map<std::string, std::string> marks;
    std::vector<std::pair<std::string, std::string>> facts;  // term, value
    std::string siteName;
};

enum class OutputFormat { Report, Csv, Summary, Svg, Html, Remedies };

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
    int signals = reportSignals;              // the most transmitters of one product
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
    CositeDefaults cosite;            // the co-site mechanisms' figures and --kinds
    int top = 0;                      // 0: every conflict; else the K of highest margin
    // The csv's names that would start a formula in a spreadsheet with a
    // leading apostrophe; byte for byte otherwise.
    bool spreadsheetSafe = false;
    PageAdditions page;  // the html format's; none for check itself
};

}  // namespace zv
