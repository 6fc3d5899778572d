/*
 * Turns two site files into one channel database, and a database back into two site files. Parsing
 * and running are separate: the parse functions fill a ConversionRequest and see that the needed
 * paths are there, and the run functions expect one whose kind is Run. A run refuses outputs that
 * are also inputs, reads its input, writes to replacement files and commits those last, so a
 * failure while reading or writing comes before a named output is replaced. Such failures travel
 * as DeviceError and end as one line and the failure status.
 */
#include "cli/conversion.h"

#include <optional>

#include "site/channels.h"
#include "cli/check.h"
#include "site/strictsites.h"
#include "services/disk.h"
#include "sites/sitefiles.h"

namespace zv {

// The options import shares with check go into its site's (in namespace
// zv, where the table's readers find it).
static CheckOptions& siteOf(ConversionRequest& request) { return request.site; }

namespace {

// Stores the name without judging it. An empty one is let through and is then told by
// parseImportArguments as a missing database.
std::string readImportOutput(ConversionRequest& request, std::string_view value) {
    request.outputPath = value;
    return "";
}

std::string readTransmitPath(ConversionRequest& request, std::string_view value) {
    request.transmitPath = value;
    return "";
}

std::string readReceivePath(ConversionRequest& request, std::string_view value) {
    request.receivePath = value;
    return "";
}

// -p and --deviation use the readers of check through onSite, which reaches the CheckOptions
// inside the request by siteOf, so both commands take the same values. The table cannot demand an
// option: that -o is needed is enforced in parseImportArguments.
const OptionTable<ConversionRequest> importTable = {
    {"Options:",
     {
         {{"passband", 'p', "MHZ", "the passband half-width in MHz (default 0.0125)"}, onSite<readPassbandOption>},
         {{"deviation", 0, "KHZ", "the deviation per order in kHz (default 0)"}, onSite<readDeviation>},
         {{"output", 'o', "SITE.csv", "the database to write (needed)"}, readImportOutput},
         helpOption<ConversionRequest>(),
         versionOption<ConversionRequest>(),
     }},
};

// Neither path has a short letter, which the 0 says. Both are needed, and parseExportArguments
// checks that after the whole line has been read.
const OptionTable<ConversionRequest> exportTable = {
    {"Options:",
     {
         {{"xmt", 0, "FILE.XMT", "the transmitter file to write"}, readTransmitPath},
         {{"rcv", 0, "FILE.RCV", "the receiver file to write"}, readReceivePath},
         helpOption<ConversionRequest>(),
         versionOption<ConversionRequest>(),
     }},
};

// Marks the request that is already partly filled. Callers must look at `kind` first, because the
// paths read before the error are still in it.
ConversionRequest usageError(ConversionRequest& request, std::string message) {
    request.kind = ConversionRequest::Kind::UsageError;
    request.error = std::move(message);
    return request;
}

// Twice a half-width of units as kHz, within what a database's bandwidth
// may be (below 1000000 kHz, whole units).
std::optional<std::string> twiceAsKilohertz(std::optional<Units> halfWidth) {
    // Works in whole units rather than in floating point, so that the bandwidth written is exact:
    // a half-width of 0.0125 MHz gives 25 kHz. The limit is half of 1000000 kHz, as the value is
    // doubled afterwards, and 500000 itself is refused because the doubled value must stay below
    // the limit. It is tested before the multiplication, which keeps the product bounded. An empty
    // optional, for a text that was not exact, passes through as one.
    constexpr Units unitsPerKilohertz = unitsPerMegahertz / 1000;
    if (!halfWidth || *halfWidth < 0 || *halfWidth >= 500'000 * unitsPerKilohertz) return std::nullopt;
    return unitsDecimal(2 * *halfWidth * 1000, 0);  // units as MHz, times 1000: kHz
}

// Outputs written whole, each through a file that replaces its name only
// when complete; an input is never one of them.
void refuseInputs(const std::string& output, const std::vector<std::string>& inputs) {
    // Equal names are settled by the text alone; sameFilePath is asked only when the spellings
    // differ. The refusal is an exception, so the call has to stand inside the try block of the
    // run function, and before the output is opened.
    for (const std::string& input : inputs)
        if (output == input || sameFilePath(output, input))
            throw DeviceError{"Cannot write \"" + output + "\": it is a file this command reads"};
}

// Stops short of the commit on purpose of its callers: the text is complete in the replacement
// file, but `path` keeps its old content until commitReplacement. An export can so prepare both
// files before it changes either name.
void writeWhole(ReplacementFile& file, const std::string& path, const std::string& text) {
    openReplacementPath(file, path);
    writeReplacement(file, text);
}

int failure(std::FILE* errors, const DeviceError& error) {
    std::fprintf(errors, "zendrovar: %s\n", error.message.c_str());
    return statusFailure;
}

}  // namespace

// Help, the version and option errors return before the operands are looked at, so "import --help"
// works without files. The kind can be copied straight from the parsed line because
// ConversionRequest::Kind is the same type, Asked. Of two mistakes, a missing site file is told
// before a missing -o.
ConversionRequest parseImportArguments(const std::vector<std::string>& arguments) {
    ConversionRequest request;
    const ParsedLine parsed = parseOptions("zendrovar import", importTable, arguments, request);
    request.kind = parsed.asked;
    request.error = parsed.error;
    if (parsed.asked != Asked::Run) return request;
    if (std::string error = readSiteOperands(parsed.operands, request.site); !error.empty())
        return usageError(request, error);
    if (request.outputPath.empty()) return usageError(request, "the database to write is missing: -o SITE.csv");
    return request;
}

// Takes exactly one operand, the database, whatever its name ends in; the message for more names
// the second. The checks go from operand to paths, and only the first problem is told.
ConversionRequest parseExportArguments(const std::vector<std::string>& arguments) {
    ConversionRequest request;
    const ParsedLine parsed = parseOptions("zendrovar export", exportTable, arguments, request);
    request.kind = parsed.asked;
    request.error = parsed.error;
    if (parsed.asked != Asked::Run) return request;
    const std::vector<std::string>& operands = parsed.operands;
    if (operands.empty()) return usageError(request, "the channel database is missing");
    if (operands.size() > 1) return usageError(request, "too many operands: " + quoted(operands[1]));
    request.site.databaseFileName = operands.front();
    if (request.transmitPath.empty() || request.receivePath.empty())
        return usageError(request, "say where the site files go: --xmt FILE.XMT --rcv FILE.RCV");
    // Catches equal spellings while still a usage error. Two different spellings of one file are
    // left to runExport, which asks sameFilePath.
    if (request.transmitPath == request.receivePath) return usageError(request, "--xmt and --rcv name the same file");
    return request;
}

// Starts from the texts of the options, not from the doubles beside them, so that the decimals
// typed reach the database unrounded. Both bandwidths are settled before a file is touched.
int runImport(const ConversionRequest& request, std::FILE* errors) {
    const CheckOptions& site = request.site;
    const std::optional<std::string> receiveBandwidth = twiceAsKilohertz(passbandUnitsFromText(site.passbandText));
    if (!receiveBandwidth) {
        std::fprintf(errors,
                     "zendrovar: to be a receive bandwidth, the passband must be a decimal below 500000 kHz of "
                     "at most 9 decimals of MHz, not %s\n",
                     quoted(site.passbandText).c_str());
        return statusFailure;
    }
    // The -3 shifts the decimal from kHz to MHz: "2.5" becomes 0.0025 MHz, and doubled it is 5
    // kHz. The shift uses up three of the nine decimals that units hold, which is why the message
    // allows six. An empty text means that the option was not given and counts as 0.
    const std::optional<std::string> transmitBandwidth =
        twiceAsKilohertz(site.deviationText.empty() ? Units{0} : exactUnits(site.deviationText, -3));
    if (!transmitBandwidth) {
        std::fprintf(errors,
                     "zendrovar: to be a transmit bandwidth, the deviation must be below 500000 kHz with at "
                     "most 6 decimals, not %s\n",
                     quoted(site.deviationText).c_str());
        return statusFailure;
    }
    try {
        // Comes before the reading, so a forbidden output name is told without opening a site
        // file.
        refuseInputs(request.outputPath, {site.transmitFileName, site.receiveFileName});
        const std::string transmitters =
            readSiteText(site.transmitFileName, SiteReading{SiteRole::Transmitters, false, false}, errors);
        const std::string receivers =
            readSiteText(site.receiveFileName, SiteReading{SiteRole::Receivers, false, false}, errors);
        // Both inputs are in memory by now, so an input that cannot be read has ended the run
        // before any output was opened.
        ReplacementFile file;
        writeWhole(file, request.outputPath,
                   channelDatabaseText(siteTextLines(transmitters), siteTextLines(receivers), *transmitBandwidth,
                                       *receiveBandwidth));
        commitReplacement(file);
        return statusNoConflict;
    } catch (const DeviceError& error) {
        return failure(errors, error);
    }
}

// The two outputs are checked against the database one by one and then against each other;
// otherwise the second commit could replace the file that the first had just put in place.
int runExport(const ConversionRequest& request, std::FILE* errors) {
    const std::string& database = request.site.databaseFileName;
    try {
        refuseInputs(request.transmitPath, {database});
        refuseInputs(request.receivePath, {database});
        if (sameFilePath(request.transmitPath, request.receivePath))
            throw DeviceError{"Cannot write \"" + request.receivePath + "\": it is the transmitter file too"};
        const std::vector<ChannelRow> rows = readChannelRows(database, errors);
        ReplacementFile transmitters, receivers;
        // The last argument of siteFileOfRows picks the side, true for transmit and false for
        // receive. Both texts are written before the first commit, so a disk that fills up during
        // the second leaves both names as they were.
        writeWhole(transmitters, request.transmitPath, siteFileOfRows(rows, true));
        writeWhole(receivers, request.receivePath, siteFileOfRows(rows, false));
        commitReplacement(transmitters);
        commitReplacement(receivers);
        return statusNoConflict;
    } catch (const DeviceError& error) {
        return failure(errors, error);
    }
}

static std::string importUsage() {
    return "Usage: zendrovar import [-p MHZ] [--deviation KHZ] -o SITE.csv\n"
           "                        TRANSMITTERS RECEIVERS\n";
}

std::vector<OptionText> importOptionTexts() { return tableTexts(importTable); }

std::vector<OptionText> exportOptionTexts() { return tableTexts(exportTable); }

// The names and bandwidths described here are what channelDatabaseText makes from the values of
// runImport: the default passband of 0.0125 MHz gives rx_bandwidth_khz 25, and the default
// deviation gives tx_bandwidth_khz 0.
std::string importHelp() {
    return importUsage() +
           "\n"
           "Writes the channel database that means what the two site files mean with\n"
           "this passband and deviation: a row per transmitter, then a row per receiver,\n"
           "in file order, named T1, T2... and R1, R2..., each receiver with\n"
           "rx_bandwidth_khz twice the passband and each transmitter with\n"
           "tx_bandwidth_khz twice the deviation. The site files are read strictly, as\n"
           "zendrovar check reads them; the database is written whole or not at all,\n"
           "never over a site file.\n"
           "\n" +
           tableHelp(importTable) +
           "\n"
           "Exit status: 0 written, 2 a usage error or a file that cannot be read or\n"
           "written.\n";
}

static std::string exportUsage() { return "Usage: zendrovar export SITE.csv --xmt FILE.XMT --rcv FILE.RCV\n"; }

std::string exportHelp() {
    return exportUsage() +
           "\n"
           "Writes the site files of a channel database for the interactive program:\n"
           "the transmit frequencies of its rows to the --xmt file and the receive\n"
           "frequencies to the --rcv file, in row order, as the database writes them,\n"
           "one a line with CR LF. Names and bandwidths have no place in a site file.\n"
           "The database is read strictly, as zendrovar check reads it; both files are\n"
           "written whole or not at all, never over the database.\n"
           "\n" +
           tableHelp(exportTable) +
           "\n"
           "Exit status: 0 written, 2 a usage error or a file that cannot be read or\n"
           "written.\n";
}

}  // namespace zv
