#include "cli/conversion.h"

#include <getopt.h>

#include <optional>

#include "cli/channels.h"
#include "cli/check.h"
#include "cli/strictsites.h"
#include "console/disk.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

enum LongOnly { transmitFileOption = ownOptions, receiveFileOption };

const option importOptions[] = {
    {"passband", required_argument, nullptr, 'p'},    {"deviation", required_argument, nullptr, deviationOption},
    {"output", required_argument, nullptr, 'o'},      {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption}, {nullptr, 0, nullptr, 0},
};

const option exportOptions[] = {
    {"xmt", required_argument, nullptr, transmitFileOption},
    {"rcv", required_argument, nullptr, receiveFileOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

ConversionRequest usageError(ConversionRequest& request, std::string message) {
    request.kind = ConversionRequest::Kind::UsageError;
    request.error = std::move(message);
    return request;
}

// What getopt gives that neither command takes as an option value; false
// when `code` is an option of the command.
bool commonCode(int code, char* const* argv, ConversionRequest& request) {
    switch (code) {
        case 'h': request.kind = ConversionRequest::Kind::Help; return true;
        case versionOption: request.kind = ConversionRequest::Kind::Version; return true;
        case ':': usageError(request, "the option " + optionName(argv, false) + " needs a value"); return true;
        case '?': usageError(request, "unknown option " + optionName(argv, optopt > 0 && optopt < 128)); return true;
        default: return false;
    }
}

// Twice a half-width of units as kHz, within what a database's bandwidth
// may be (below 1000000 kHz, whole units).
std::optional<std::string> twiceAsKilohertz(std::optional<Units> halfWidth) {
    constexpr Units unitsPerKilohertz = unitsPerMegahertz / 1000;
    if (!halfWidth || *halfWidth < 0 || *halfWidth >= 500'000 * unitsPerKilohertz) return std::nullopt;
    return unitsDecimal(2 * *halfWidth * 1000, 0);  // units as MHz, times 1000: kHz
}

// Outputs written whole, each through a file that replaces its name only
// when complete; an input is never one of them.
void refuseInputs(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (output == input || sameFilePath(output, input))
            throw DeviceError{"Cannot write \"" + output + "\": it is a file this command reads"};
}

void writeWhole(ReplacementFile& file, const std::string& path, const std::string& text) {
    openReplacementPath(file, path);
    writeReplacement(file, text);
}

int failure(std::FILE* errors, const DeviceError& error) {
    std::fprintf(errors, "zendrovar: %s\n", error.message.c_str());
    return statusFailure;
}

}  // namespace

ConversionRequest parseImportArguments(const std::vector<std::string>& arguments) {
    ArgumentVector words("zendrovar import", arguments);
    const int argc = words.argc();
    char** argv = words.argv.data();
    ConversionRequest request;
    optind = 0;
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv, ":p:o:h", importOptions, nullptr);
        if (code == -1) break;
        const std::string_view value = optarg ? optarg : "";
        if (code == 'o') {
            request.outputPath = value;
            continue;
        }
        std::string error;
        if (readSharedOption(code, value, request.site, error)) {
            if (!error.empty()) return usageError(request, error);
            continue;
        }
        commonCode(code, argv, request);
        return request;
    }
    if (std::string error = readSiteOperands(argc, argv, request.site); !error.empty()) return usageError(request, error);
    if (request.outputPath.empty()) return usageError(request, "the database to write is missing: -o SITE.csv");
    return request;
}

ConversionRequest parseExportArguments(const std::vector<std::string>& arguments) {
    ArgumentVector words("zendrovar export", arguments);
    const int argc = words.argc();
    char** argv = words.argv.data();
    ConversionRequest request;
    optind = 0;
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv, ":h", exportOptions, nullptr);
        if (code == -1) break;
        if (code == transmitFileOption) request.transmitPath = optarg;
        else if (code == receiveFileOption) request.receivePath = optarg;
        else if (commonCode(code, argv, request)) return request;
    }
    const int operands = argc - optind;
    if (operands == 0) return usageError(request, "the channel database is missing");
    if (operands > 1) return usageError(request, "too many operands: " + quoted(argv[optind + 1]));
    request.site.databaseFileName = argv[optind];
    if (request.transmitPath.empty() || request.receivePath.empty())
        return usageError(request, "say where the site files go: --xmt FILE.XMT --rcv FILE.RCV");
    if (request.transmitPath == request.receivePath) return usageError(request, "--xmt and --rcv name the same file");
    return request;
}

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
        refuseInputs(request.outputPath, {site.transmitFileName, site.receiveFileName});
        const std::string transmitters =
            readSiteText(site.transmitFileName, SiteReading{SiteRole::Transmitters, false, false}, errors);
        const std::string receivers =
            readSiteText(site.receiveFileName, SiteReading{SiteRole::Receivers, false, false}, errors);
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

int runExport(const ConversionRequest& request, std::FILE* errors) {
    const std::string& database = request.site.databaseFileName;
    try {
        refuseInputs(request.transmitPath, {database});
        refuseInputs(request.receivePath, {database});
        if (sameFilePath(request.transmitPath, request.receivePath))
            throw DeviceError{"Cannot write \"" + request.receivePath + "\": it is the transmitter file too"};
        const std::vector<ChannelRow> rows = readChannelRows(database, errors);
        ReplacementFile transmitters, receivers;
        writeWhole(transmitters, request.transmitPath, siteFileOfRows(rows, true));
        writeWhole(receivers, request.receivePath, siteFileOfRows(rows, false));
        commitReplacement(transmitters);
        commitReplacement(receivers);
        return statusNoConflict;
    } catch (const DeviceError& error) {
        return failure(errors, error);
    }
}

std::string importUsage() {
    return "Usage: zendrovar import [-p MHZ] [--deviation KHZ] -o SITE.csv TRANSMITTERS RECEIVERS\n";
}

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
           "\n"
           "Options:\n"
           "  -p, --passband MHZ    the passband half-width in MHz (default 0.0125)\n"
           "      --deviation KHZ   the deviation per order in kHz (default 0)\n"
           "  -o, --output FILE     the database to write (needed)\n"
           "  -h, --help            this help\n"
           "      --version         the version\n"
           "\n"
           "Exit status: 0 written, 2 a usage error or a file that cannot be read or\n"
           "written.\n";
}

std::string exportUsage() { return "Usage: zendrovar export SITE.csv --xmt FILE.XMT --rcv FILE.RCV\n"; }

std::string exportHelp() {
    return exportUsage() +
           "\n"
           "Writes the site files of a channel database for the interactive program:\n"
           "the transmit frequencies of its rows to the --xmt file and the receive\n"
           "frequencies to the --rcv file, in row order, as the database writes them,\n"
           "one a line with CR LF. Names and bandwidths have no place in a site file.\n"
           "The database is read strictly, as zendrovar check reads it; both files are\n"
           "written whole or not at all, never over the database.\n"
           "\n"
           "Options:\n"
           "      --xmt FILE        the transmitter file to write\n"
           "      --rcv FILE        the receiver file to write\n"
           "  -h, --help            this help\n"
           "      --version         the version\n"
           "\n"
           "Exit status: 0 written, 2 a usage error or a file that cannot be read or\n"
           "written.\n";
}

}  // namespace zv
