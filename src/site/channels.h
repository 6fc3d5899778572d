// A site as a channel database: a CSV file of one row per channel, with its
// name, its transmit and receive frequency (either may be missing) and
// their bandwidths. Read as strictly as the batch site files, it gives a
// Site whose tables are those that site files written in row order would
// give, each entry with its name and window.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/exact.h"
#include "site/site.h"

namespace zv {

// Whether a site operand names a channel database: it ends in ".csv", in
// any case.
bool isChannelDatabase(std::string_view path);

// The most characters a line of a database or an isolation file may hold:
// far more than any row of the known columns needs, with room for names
// and columns of the user's own.
inline constexpr std::size_t databaseLineLimit = 4096;

// One row as written, each cell without the blanks and tabs around it; ""
// for a cell left empty. The frequencies also as the plain decimals they
// are, for the tables.
struct ChannelRow {
    std::size_t line = 0;  // where the row begins
    std::string name;
    std::string transmit, receive;  // MHz
    std::string transmitValue, receiveValue;
    std::string transmitBandwidth, receiveBandwidth;  // kHz
    // The level model's columns: the transmitter's power in dBm or W, the
    // receiver's intercept points and threshold in dBm.
    std::string transmitPowerDbm, transmitPowerWatts;
    std::string receiveIip3, receiveIip2, receiveIip5, receiveIip7, receiveIip9, receiveThreshold;
    std::string receiveSelectivity;  // dB
    std::string receiveBlocking;     // dBm
    // Its antenna's height, position and gain, and its filter's attenuation.
    std::string antennaHeight, antennaX, antennaY, antennaGain, filterDb;
    // The co-site mechanisms': a receiver's IF (MHz), its LO's side (high
    // or low) and its image and spurious rejections (dB); a transmitter's
    // noise (dBc/Hz, or a table of offsets) and turnaround loss (dB).
    std::string receiveIf, receiveLo, receiveImageRejection, receiveSpuriousRejection;
    std::string transmitNoise, transmitTurnaround;
    bool levelColumns = false;  // its header has one of those columns
    std::string group;          // "" for none
    // The columns no reading here takes (a licensee, notes), header and
    // cell as the file has them, so that a database written from the rows
    // keeps them.
    std::vector<std::pair<std::string, std::string>> otherCells;
};

// The rows of a database whose whole text is `bytes`: a DeviceError listing
// what is wrong, FILE:LINE and the cell, when it is refused; its warnings
// (a transmitter given twice) into `warnings`. Its text ends at the first
// end-of-file mark; a line longer than databaseLineLimit is refused, and so
// is the row that takes either table past the site files' entry limit,
// where the reading stops.
std::vector<ChannelRow> checkChannelText(std::string_view fileName, std::string_view bytes,
                                         std::vector<std::string>& warnings);

// A receiver without a bandwidth of its own takes twice the passband.
struct DefaultPassband {
    double megahertz = 0;
    std::optional<Units> units;
};

// The site of the rows: the transmitters in row order, the receivers in
// the order of the sort.
Site siteChannels(std::string_view fileName, const std::vector<ChannelRow>& rows, const DefaultPassband& passband);
// A row added to the site as siteChannels would have it as its last.
void addChannel(Site& site, const ChannelRow& row, const DefaultPassband& passband);
// The database at `path` read strictly, its warnings written to `warnings`.
Site readSiteChannels(std::string_view path, const DefaultPassband& passband, std::FILE* warnings);
// The rows of the database at `path` read strictly, its warnings written to
// `warnings`: for a caller that adds rows of its own.
std::vector<ChannelRow> readChannelRows(std::string_view path, std::FILE* warnings);

// A site file's frequencies as rows named T1... or R1... in file order, as
// `import` writes them; a transmitter's with the bandwidth given.
std::vector<ChannelRow> siteFileRows(std::string_view text, bool transmitters, std::string_view transmitBandwidth = "");

// Two site files' texts as checked strictly, as the site of the channels
// T1... and R1... of their file order, of no bandwidth: the names an
// isolation file gives them.
Site siteOfSiteFiles(std::string_view transmitText, std::string_view receiveText);

// The rows of the isolation file at `path`, read strictly: a DeviceError
// naming FILE:LINE for a row that is refused.
std::vector<IsolationRow> readIsolationRows(std::string_view path);
// The rules of the isolation file at `path`, read as readIsolationRows reads
// them.
IsolationRules readIsolationRules(const std::string& path);

// Whether every window of the site is an exact decimal.
bool exactChannels(const Site& channels);
// The widest window any product of at most `highestOrder` may need: the
// widest receiver's half bandwidth and the widest transmitter's half
// bandwidth `highestOrder` times.
double widestChannelWindow(const Site& channels, int highestOrder);
Units widestChannelWindowUnits(const Site& channels, int highestOrder);
// The database that means what two site files with a passband and a
// deviation mean: a row per transmitter then per receiver, in file order,
// named T1... and R1...; the bandwidths in kHz as written. CR LF lines.
std::string channelDatabaseText(const std::vector<std::string>& transmitters, const std::vector<std::string>& receivers,
                                std::string_view transmitBandwidth, std::string_view receiveBandwidth);
// A site file of the rows' transmit or receive frequencies as written, in
// row order, CR LF lines.
std::string siteFileOfRows(const std::vector<ChannelRow>& rows, bool transmitters);

}  // namespace zv
