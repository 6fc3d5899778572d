/*
 * Turns a CSV channel database into checked rows and those into a Site of transmitter and receiver
 * entries, and converts between such rows and plain frequency lists. The bytes pass csvText,
 * CsvReader cuts them into records, and the first record fixes the column places by which readRow
 * reads the others. Faults in rows gather in one RowReading and are thrown together as one
 * DeviceError, whereas a fault in the text or the header stops the reading at once. Cells stay
 * text in ChannelRow until siteChannels or addChannel converts them, so the conversion relies on
 * the row check having run. The isolation table goes through the same record reader.
 */
#include "site/channels.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <initializer_list>
#include <map>
#include <numeric>

#include "site/decimaltext.h"
#include "site/levelfigures.h"
#include "common/nametext.h"
#include "site/strictsites.h"
#include "common/excerpt.h"
#include "common/numbers.h"
#include "services/disk.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

constexpr long bandwidthWholeDigits = 6;  // below 1000000 kHz
constexpr long bandwidthDecimals = 6;     // whole units of 10^-9 MHz

std::string place(std::string_view fileName, std::size_t line) {
    return std::string(fileName) + ":" + std::to_string(line) + ": ";
}

// A cell as a message quotes it: short, and the terminal shows what it
// holds and obeys none of it.
std::string quotedText(std::string_view text) { return quotedExcerpt(text); }

// Changes A to Z only and depends on no locale, so the bytes of a multi-byte UTF-8 character pass
// through unchanged.
std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
    return lower;
}

// The result is a view into the argument, which must outlive it. Only blanks and tabs go, not line
// ends: of " ab " the start is 1 and the last kept position 2, so 2 + 1 - 1 = 2 characters remain.
std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// --- RFC 4180 records ---

struct CsvRecord {
    // The line the record begins on; a quoted field may carry the record over further lines.
    std::size_t line = 0;
    std::vector<std::string> fields;
    // The reader gives even an empty line one empty field, so that is what a blank line looks
    // like. A lone pair of quotes counts as blank too, but a line of spaces does not, as fields
    // are not trimmed at this stage.
    bool blank() const { return fields.size() == 1 && fields.front().empty(); }
};

// The length of a line end at `at`: CR LF, LF or a lone CR; 0 for none.
std::size_t lineEndAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    return text[at] == '\n' ? 1 : 0;
}

// The first byte that does not belong to well-formed UTF-8, or npos.
std::size_t firstNonUtf8(std::string_view text) {
    // The position returned is that of the lead byte of the bad sequence, even where a later byte
    // of it is at fault.
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte alone tells the length. 0 stands for bytes that can begin no character:
        // continuation bytes 80 to BF, C0 and C1, which could only begin overlong forms, and F5
        // upwards, which would pass 10FFFF.
        const std::size_t length =
            lead < 0x80                   ? 1
            : lead >= 0xC2 && lead < 0xE0 ? 2
            : lead >= 0xE0 && lead < 0xF0 ? 3
            : lead >= 0xF0 && lead < 0xF5 ? 4
                                          : 0;
        if (length == 0 || at + length > text.size()) return at;
        // The shift leaves just the payload bits of the lead: 1F for two bytes, 0F for three, 07
        // for four.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t c = 1; c < length; ++c) {
            const auto next = static_cast<unsigned char>(text[at + c]);
            if ((next & 0xC0) != 0x80) return at;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code that needs each length, which catches overlong forms: E0 80 80 has the
        // right shape but decodes to 0, below the 0x800 of three bytes. Surrogates, D800 to DFFF,
        // are no characters either.
        constexpr std::array<std::uint32_t, 5> least = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return at;
        at += length;
    }
    return std::string_view::npos;
}

// Counts from 1 and steps over CR LF as a single line end, by the same lineEndAt as CsvReader, so
// that both number the lines alike.
std::size_t lineOf(std::string_view text, std::size_t position) {
    std::size_t line = 1;
    for (std::size_t at = 0; at < position;) {
        const std::size_t end = lineEndAt(text, at);
        line += end == 0 ? 0 : 1;
        at += end == 0 ? 1 : end;
    }
    return line;
}

// `at` is the next byte to read and `line` the line it stands on. Whatever moves `at` over a line
// end must count the line as well, or the messages name wrong lines. Both views must outlive the
// reader.
struct CsvReader {
    std::string_view fileName;
    std::string_view text;
    std::size_t at = 0;
    std::size_t line = 1;

    [[noreturn]] void refuse(std::size_t where, const std::string& why) const {
        throw DeviceError{place(fileName, where) + why};
    }

    // A quoted field from its opening quote: "" is a quote, line ends are
    // kept and counted.
    std::string quotedField(std::size_t recordLine) {
        // The field is built character by character because a doubled quote shrinks to one: "a""b"
        // in the file becomes a"b.
        std::string field;
        for (++at;; ++at) {
            // By now the rest of the text has been swallowed and `line` is the last one, so the
            // message names the line where the record began.
            if (at >= text.size()) refuse(recordLine, "a quoted field has no closing quote");
            if (text[at] == '"') {
                if (at + 1 < text.size() && text[at + 1] == '"') {
                    field += '"';
                    ++at;
                    continue;
                }
                ++at;
                break;
            }
            // Of a CR LF the CR is added here and the LF by the common line below, so both
            // characters are kept while `line` grows by one only.
            const std::size_t end = lineEndAt(text, at);
            if (end == 2) field += text[at++];
            if (end != 0) ++line;
            field += text[at];
        }
        // A closing quote must be followed by a comma, a line end or the end of the text; blanks
        // after it are refused as well.
        if (at < text.size() && text[at] != ',' && lineEndAt(text, at) == 0)
            refuse(line, "text follows the closing quote of a field");
        return field;
    }

    // Stops on the comma or line end without taking it, which is left to record(). Standing on one
    // already, it returns an empty field.
    std::string plainField() {
        const std::size_t start = at;
        while (at < text.size() && text[at] != ',' && lineEndAt(text, at) == 0) {
            if (text[at] == '"') refuse(line, "a quote inside a field that does not begin with one");
            ++at;
        }
        return std::string(text.substr(start, at - start));
    }

    CsvRecord record() {
        CsvRecord record;
        record.line = line;
        for (;;) {
            // Only a quote as the very first character opens a quoted field. With a blank before
            // it the field is read as plain and then refused for the quote inside.
            record.fields.push_back(at < text.size() && text[at] == '"' ? quotedField(record.line) : plainField());
            // A comma promises another field, even at the end of the text: "a," gives two fields,
            // the second one empty.
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            // At the end of the text lineEndAt gives 0, so a last line needs no line end. Called
            // with text left, record() moves on by at least one byte, which is what ends the loop
            // in forEachRecord.
            at += lineEndAt(text, at);
            ++line;
            return record;
        }
    }
};

// The records' text: without the mark some spreadsheets begin with, up to
// the first end-of-file mark, after which only blanks, tabs, line ends and
// more marks may follow, as in a site file. No line of the file may be
// longer than databaseLineLimit: the reading stops in the first that is.
std::string_view csvText(std::string_view fileName, std::string_view bytes) {
    std::string_view text = bytes;
    // Taken off first: otherwise the three bytes would stick to the first header name, which
    // columnPlaces would then not recognize.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (const std::size_t start = longLineAt(text, databaseLineLimit); start != std::string_view::npos) {
        // In a last line without a line end find_first_of gives npos; npos - start is still no
        // less than what remains, and substr cuts it to that.
        const std::string_view line = text.substr(start, text.find_first_of("\r\n", start) - start);
        throw DeviceError{place(fileName, lineOf(text, start)) + quotedText(line) + " is longer than the " +
                          std::to_string(databaseLineLimit) + " characters a line may hold"};
    }
    // The cut comes after the length check and before the UTF-8 check, so the length limit holds
    // for the whole file, the encoding only for what is read as records.
    if (const std::size_t mark = text.find(endOfFileMark); mark != std::string_view::npos) {
        if (const std::size_t after = text.find_first_not_of(std::string_view(" \t\r\n\x1a"), mark + 1);
            after != std::string_view::npos)
            throw DeviceError{place(fileName, lineOf(text, after)) + "text follows the end-of-file mark (character 26)"};
        text = text.substr(0, mark);
    }
    if (const std::size_t bad = firstNonUtf8(text); bad != std::string_view::npos)
        throw DeviceError{place(fileName, lineOf(text, bad)) + "the text is not UTF-8"};
    return text;
}

// Hands the records of the text one by one to `take` while it returns
// true. Blank lines may end the file, as in a site file; no record is blank.
template <typename Take>
void forEachRecord(std::string_view fileName, std::string_view bytes, Take take) {
    const std::string_view text = csvText(fileName, bytes);
    CsvReader reader{fileName, text, 0, 1};
    std::size_t blankLine = 0;  // the first blank line since the last record, 0 for none
    while (reader.at < text.size()) {
        const CsvRecord record = reader.record();
        if (record.blank()) {
            if (blankLine == 0) blankLine = record.line;
            continue;
        }
        if (blankLine != 0) reader.refuse(blankLine, "a blank line inside the table");
        // Stopping here leaves the rest of the text unread, so quoting faults further down are not
        // told.
        if (!take(record)) return;
    }
}

std::vector<CsvRecord> csvRecords(std::string_view fileName, std::string_view bytes) {
    std::vector<CsvRecord> records;
    forEachRecord(fileName, bytes, [&](const CsvRecord& record) {
        records.push_back(record);
        return true;
    });
    return records;
}

// --- The columns and the rows ---

enum Column {
    // The values index both columnNames and ColumnPlaces, so a new column needs its name at the
    // same place in that list. The order of the columns in a file is free and has nothing to do
    // with this one.
    nameColumn,
    transmitColumn,
    receiveColumn,
    transmitBandwidthColumn,
    receiveBandwidthColumn,
    groupColumn,
    powerDbmColumn,
    powerWattsColumn,
    iip3Column,
    iip2Column,
    thresholdColumn,
    antennaHeightColumn,
    antennaXColumn,
    antennaYColumn,
    antennaGainColumn,
    filterColumn,
    iip5Column,
    iip7Column,
    iip9Column,
    selectivityColumn,
    blockingColumn,
    intermediateColumn,
    loColumn,
    imageRejectionColumn,
    spuriousRejectionColumn,
    txNoiseColumn,
    turnaroundColumn,
    // Not a column but their number, which sizes the arrays; it has to stay last.
    columns
};
constexpr std::array<const char*, columns> columnNames = {
    "name",
    "tx_mhz",
    "rx_mhz",
    "tx_bandwidth_khz",
    "rx_bandwidth_khz",
    "group",
    "tx_power_dbm",
    "tx_power_w",
    "rx_iip3_dbm",
    "rx_iip2_dbm",
    "rx_threshold_dbm",
    "antenna_height_m",
    "antenna_x_m",
    "antenna_y_m",
    "antenna_gain_dbi",
    "filter_db",
    "rx_iip5_dbm",
    "rx_iip7_dbm",
    "rx_iip9_dbm",
    "rx_selectivity_db",
    "rx_blocking_dbm",
    "rx_if_mhz",
    "rx_lo",
    "rx_image_rejection_db",
    "rx_spurious_rejection_db",
    "tx_noise_dbc_hz",
    "tx_turnaround_db"};
// A list with too few names fills up with null pointers, so a forgotten name shows at the end. Two
// names in swapped order would pass.
static_assert(columnNames.back() != nullptr, "every column has its name");
// This column and those after it count as level columns in anyLevelColumn; a column that should
// not count belongs before it.
constexpr Column firstLevelColumn = powerDbmColumn;
// The largest std::size_t, which no field index reaches.
constexpr std::size_t absent = static_cast<std::size_t>(-1);

using ColumnPlaces = std::array<std::size_t, columns>;  // the field of each column, or absent

// Header names are matched trimmed and without regard to case, and unknown ones are passed over
// here. A fault throws at once instead of joining the problems, since without known places no row
// can be read.
ColumnPlaces columnPlaces(std::string_view fileName, const CsvRecord& header) {
    ColumnPlaces places;
    places.fill(absent);
    for (std::size_t f = 0; f < header.fields.size(); ++f) {
        const std::string name = lowered(trimmed(header.fields[f]));
        for (std::size_t c = 0; c < columns; ++c) {
            if (name != columnNames[c]) continue;
            if (places[c] != absent)
                throw DeviceError{place(fileName, header.line) + "the header has a " + columnNames[c] + " column twice"};
            places[c] = f;
        }
    }
    if (places[nameColumn] == absent) throw DeviceError{place(fileName, header.line) + "the header has no name column"};
    if (places[transmitColumn] == absent && places[receiveColumn] == absent)
        throw DeviceError{place(fileName, header.line) + "the header has neither a tx_mhz nor an rx_mhz column"};
    return places;
}

// Tells the unknown fields by their index missing from `places`, and keeps their headers exactly
// as written, untrimmed.
std::vector<std::pair<std::size_t, std::string>> otherColumns(const ColumnPlaces& places, const CsvRecord& header) {
    std::vector<std::pair<std::size_t, std::string>> others;
    for (std::size_t f = 0; f < header.fields.size(); ++f)
        if (std::find(places.begin(), places.end(), f) == places.end()) others.emplace_back(f, header.fields[f]);
    return others;
}

std::string cellProblem(Column column, std::string_view text, const char* what) {
    return std::string(columnNames[column]) + " " + quotedText(text) + " is not " + what;
}

// What has to be remembered from row to row. An entry in `problems` makes checkChannelText refuse
// the whole file in the end; `warnings` reach the caller only if the file is taken.
struct RowReading {
    std::string_view fileName;
    ColumnPlaces places;
    std::size_t fieldCount = 0;
    // The header's fields that name no column read here, by their place.
    std::vector<std::pair<std::size_t, std::string>> otherColumns;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    std::map<std::string, std::size_t> nameLines;      // a name: the line it is first given on
    std::map<std::string, std::size_t> transmitLines;  // a transmitter's value: its first line
    int transmitters = 0, receivers = 0;               // the rows' frequencies so far, valid or not
};

// Indexes the record by a place in the header, so the record must have as many fields as the
// header; readRow and withinEntryLimit both check that first. A missing column reads like an empty
// cell.
std::string cell(const RowReading& reading, const CsvRecord& record, Column column) {
    const std::size_t field = reading.places[column];
    return field == absent ? "" : std::string(trimmed(record.fields[field]));
}

// A frequency cell into its plain decimal; "" when the cell is empty.
std::string frequencyOf(RowReading& reading, const CsvRecord& record, Column column, const std::string& text) {
    if (text.empty()) return "";
    DecimalText number;
    // A refused text also ends as "", but it leaves a problem behind, so the row is dropped and
    // the two cases are not confused later.
    if (readSiteFrequency(text, number)) return plainDecimal(number);
    reading.problems.push_back(place(reading.fileName, record.line) +
                               cellProblem(column, text,
                                           "a frequency in MHz above 0 and below 1000000, of at most 9 decimals"));
    return "";
}

// An empty cell is fine, as entryOf then takes the default width. 12.5 passes with two whole
// digits and one decimal; 1000000 has seven whole digits and is refused.
void checkBandwidth(RowReading& reading, const CsvRecord& record, Column column, const std::string& text) {
    DecimalText number;
    if (text.empty() || (readDecimalText(text, number) && integerDigits(number) <= bandwidthWholeDigits &&
                         decimalsNeeded(number) <= bandwidthDecimals))
        return;
    reading.problems.push_back(place(reading.fileName, record.line) +
                               cellProblem(column, text,
                                           "a bandwidth in kHz of 0 or more and below 1000000, of at most 6 decimals"));
}

// Holds for the cells read through readFigureCells. The default covers the powers in dBm, the
// intercept points, the threshold and the blocking level, so a new column in another unit needs a
// case of its own here.
const FigureRange& levelCellRange(Column column) {
    switch (column) {
        case powerWattsColumn: return wattsRange;
        case antennaHeightColumn:
        case antennaXColumn:
        case antennaYColumn: return metresRange;
        case antennaGainColumn: return gainRange;
        case intermediateColumn: return intermediateRange;
        case filterColumn:
        case selectivityColumn:
        case imageRejectionColumn:
        case spuriousRejectionColumn:
        case turnaroundColumn: return attenuationRange;
        default: return dbmRange;
    }
}

void checkLevel(RowReading& reading, const CsvRecord& record, Column column, const std::string& text) {
    // Only the verdict counts here and the value is dropped; levelOf reads the text again later.
    // It must be given the same range there, or a cell accepted here would turn into an unset
    // figure without a word.
    double value = 0;
    const FigureRange& range = levelCellRange(column);
    if (text.empty() || readLevelFigure(text, range, value)) return;
    reading.problems.push_back(place(reading.fileName, record.line) + cellProblem(column, text, range.words));
}

// Looks at the header alone: a level column whose cells are all empty counts as well.
bool anyLevelColumn(const ColumnPlaces& places) {
    return std::any_of(places.begin() + firstLevelColumn, places.end(), [](std::size_t at) { return at != absent; });
}

// Figure cells into the row, each held to its range.
void readFigureCells(RowReading& reading, const CsvRecord& record, ChannelRow& row,
                     std::initializer_list<std::pair<Column, std::string ChannelRow::*>> cells) {
    for (const auto& [column, member] : cells) {
        // The text is stored before it is checked. A bad one does no harm in the row, because its
        // problem keeps the row out of the result.
        row.*member = cell(reading, record, column);
        checkLevel(reading, record, column, row.*member);
    }
}

// The antenna's cells: its height places it, x and y default to the foot of
// one mast, and a gain or a position without a height is a slip.
void readAntennaCells(RowReading& reading, const CsvRecord& record, ChannelRow& row) {
    readFigureCells(reading, record, row,
                    {{antennaHeightColumn, &ChannelRow::antennaHeight},
                     {antennaXColumn, &ChannelRow::antennaX},
                     {antennaYColumn, &ChannelRow::antennaY},
                     {antennaGainColumn, &ChannelRow::antennaGain},
                     {filterColumn, &ChannelRow::filterDb}});
    // The joined text is empty only if all three cells are. The filter is left out of the test,
    // since placeAntenna applies it without an antenna too.
    if (row.antennaHeight.empty() && !(row.antennaX + row.antennaY + row.antennaGain).empty())
        reading.problems.push_back(place(reading.fileName, record.line) +
                                   "antenna_x_m, antenna_y_m and antenna_gain_dbi need the antenna's antenna_height_m");
}

// The co-site mechanisms' cells: a receiver's IF, its LO's side and its
// rejections, a transmitter's noise and its output stage's turnaround loss.
void readCositeCells(RowReading& reading, const CsvRecord& record, ChannelRow& row) {
    readFigureCells(reading, record, row,
                    {{intermediateColumn, &ChannelRow::receiveIf},
                     {imageRejectionColumn, &ChannelRow::receiveImageRejection},
                     {spuriousRejectionColumn, &ChannelRow::receiveSpuriousRejection},
                     {turnaroundColumn, &ChannelRow::transmitTurnaround}});
    const std::string at = place(reading.fileName, record.line);
    row.receiveLo = cell(reading, record, loColumn);
    // Only a target for readLoSide; the row keeps the text, and receiverOf reads the side from it
    // again.
    LoSide side = LoSide::High;
    if (!row.receiveLo.empty() && !readLoSide(row.receiveLo, side))
        reading.problems.push_back(at + cellProblem(loColumn, row.receiveLo, "high or low"));
    row.transmitNoise = cell(reading, record, txNoiseColumn);
    NoiseFigure noise;
    if (!row.transmitNoise.empty() && !readNoiseFigure(row.transmitNoise, noise))
        reading.problems.push_back(at + cellProblem(txNoiseColumn, row.transmitNoise, noiseFigureWords));
}

void readLevelCells(RowReading& reading, const CsvRecord& record, ChannelRow& row) {
    row.levelColumns = anyLevelColumn(reading.places);
    readFigureCells(reading, record, row,
                    {{powerDbmColumn, &ChannelRow::transmitPowerDbm},
                     {powerWattsColumn, &ChannelRow::transmitPowerWatts},
                     {iip3Column, &ChannelRow::receiveIip3},
                     {iip2Column, &ChannelRow::receiveIip2},
                     {thresholdColumn, &ChannelRow::receiveThreshold},
                     {iip5Column, &ChannelRow::receiveIip5},
                     {iip7Column, &ChannelRow::receiveIip7},
                     {iip9Column, &ChannelRow::receiveIip9},
                     {selectivityColumn, &ChannelRow::receiveSelectivity},
                     {blockingColumn, &ChannelRow::receiveBlocking}});
    // Refusing the pair means transmitterOf never has to choose between two powers of an accepted
    // row.
    if (!row.transmitPowerDbm.empty() && !row.transmitPowerWatts.empty())
        reading.problems.push_back(place(reading.fileName, record.line) +
                                   "tx_power_dbm and tx_power_w both give the power: one of them, please");
    readAntennaCells(reading, record, row);
    readCositeCells(reading, record, row);
}

void readRow(RowReading& reading, const CsvRecord& record, std::vector<ChannelRow>& rows) {
    const std::string at = place(reading.fileName, record.line);
    // Must come before the first call of cell(), which would index past the end of a short record.
    // Nothing else in such a row is checked.
    if (record.fields.size() != reading.fieldCount) {
        reading.problems.push_back(at + std::to_string(record.fields.size()) + " fields where the header has " +
                                   std::to_string(reading.fieldCount));
        return;
    }
    ChannelRow row;
    row.line = record.line;
    row.name = cell(reading, record, nameColumn);
    row.transmit = cell(reading, record, transmitColumn);
    row.receive = cell(reading, record, receiveColumn);
    row.transmitBandwidth = cell(reading, record, transmitBandwidthColumn);
    row.receiveBandwidth = cell(reading, record, receiveBandwidthColumn);
    row.group = cell(reading, record, groupColumn);
    // The number of problems before this row's checks; a larger one at the end means that this row
    // added some and is not to be kept.
    const std::size_t problemsBefore = reading.problems.size();
    // Adds a problem and goes on, as the checks below do, so that one pass tells everything wrong
    // with the row.
    if (row.group == "*") reading.problems.push_back(at + "group \"*\" is what an isolation file means by any channel");
    // emplace keeps the line first stored, so a third use of a name still points to the first.
    // Names enter nameLines even if their row is refused later, which lets duplicates and clashing
    // groups be found all the same.
    if (row.name.empty()) reading.problems.push_back(at + "name is empty");
    else if (row.name.find('\0') != std::string::npos)
        reading.problems.push_back(at + "name " + quotedText(row.name) + " holds a NUL (character 0)");
    else if (const auto [first, isNew] = reading.nameLines.emplace(row.name, row.line); !isNew)
        reading.problems.push_back(at + "name " + quotedText(row.name) + " is the name of line " +
                                   std::to_string(first->second) + " again");
    row.transmitValue = frequencyOf(reading, record, transmitColumn, row.transmit);
    row.receiveValue = frequencyOf(reading, record, receiveColumn, row.receive);
    checkBandwidth(reading, record, transmitBandwidthColumn, row.transmitBandwidth);
    checkBandwidth(reading, record, receiveBandwidthColumn, row.receiveBandwidth);
    readLevelCells(reading, record, row);
    // These cells are carried along untrimmed and unchecked, each with its header, in the order of
    // the file.
    for (const auto& [field, header] : reading.otherColumns) row.otherCells.emplace_back(header, record.fields[field]);
    if (row.transmit.empty() && row.receive.empty())
        reading.problems.push_back(at + "neither tx_mhz nor rx_mhz holds a frequency");
    if (reading.problems.size() != problemsBefore) return;
    // A repeated transmitter is allowed and brings only a warning. The comparison uses the text
    // from plainDecimal and not the cell as typed; receivers are not compared at all.
    if (!row.transmitValue.empty())
        if (const auto [first, isNew] = reading.transmitLines.emplace(row.transmitValue, row.line); !isNew)
            reading.warnings.push_back(at + "warning: tx_mhz " + quotedText(row.transmit) +
                                       " is the transmitter of line " + std::to_string(first->second) + " again");
    rows.push_back(std::move(row));
}

// Whether the row leaves both tables within what a site file may hold;
// else the problem names it, the first row past the limit, and the reading
// stops: a file of a million rows is refused at row 32 768.
bool withinEntryLimit(RowReading& reading, const CsvRecord& record) {
    if (record.fields.size() != reading.fieldCount) return true;
    // Counts a cell that holds something, even if it was refused as a frequency. An empty one
    // leaves the count alone, as || stops before the increment.
    auto past = [&](Column column, int& entries, const char* what) {
        if (cell(reading, record, column).empty() || ++entries <= siteFileEntryLimit) return false;
        reading.problems.push_back(place(reading.fileName, record.line) + "a " + what + " (" + columnNames[column] +
                                   ") past the " + std::to_string(siteFileEntryLimit) + " a site may hold");
        return true;
    };
    return !past(transmitColumn, reading.transmitters, "transmitter") &&
           !past(receiveColumn, reading.receivers, "receiver");
}

// An isolation file names channels and groups alike: a group may not bear
// a channel's name.
void checkGroupNames(RowReading& reading, const std::vector<ChannelRow>& rows) {
    // Runs after the last row, because a group may clash with a channel named further down. A row
    // whose group equals its own name is refused too, as that name is in nameLines.
    for (const ChannelRow& row : rows) {
        const auto channel = reading.nameLines.find(row.group);
        if (row.group.empty() || channel == reading.nameLines.end()) continue;
        reading.problems.push_back(place(reading.fileName, row.line) + "group " + quotedText(row.group) +
                                   " is the name of the channel of line " + std::to_string(channel->second));
    }
}

// The first few problems, then one line that counts the others.
std::string refusal(std::vector<std::string> problems, std::string_view fileName) {
    // With 8 problems, five are shown, followed by a line that says 3 more. The list must not be
    // empty, since the message starts from its front.
    constexpr std::size_t listed = 5;
    if (problems.size() > listed) {
        const std::size_t more = problems.size() - listed;
        problems.resize(listed);
        problems.push_back(std::string(fileName) + ": " + std::to_string(more) + " more problems");
    }
    std::string message = problems.front();
    // The lines after the first bring their own program name; the first is handed over without
    // one.
    for (std::size_t p = 1; p < problems.size(); ++p) message += "\nzendrovar: " + problems[p];
    return message;
}

bool anyRow(const std::vector<ChannelRow>& rows, std::string ChannelRow::*frequency) {
    return std::any_of(rows.begin(), rows.end(), [&](const ChannelRow& row) { return !(row.*frequency).empty(); });
}

// A bandwidth cell of kHz as an entry's width; an empty one the default.
ChannelEntry entryOf(const std::string& name, const std::string& bandwidth, const ChannelEntry& byDefault) {
    // The width is kept twice, as a double in MHz and in whole units: 12.5 kHz becomes 0.0125 MHz
    // and, shifted by the -3, 12500000 units of 10^-9 MHz. Both must come from the same source,
    // the cell or the default.
    ChannelEntry entry;
    entry.name = name;
    entry.bandwidth = bandwidth.empty() ? byDefault.bandwidth : textToNumber(bandwidth) / 1000;
    entry.widthUnits = bandwidth.empty() ? byDefault.widthUnits : exactUnits(bandwidth, -3);
    return entry;
}

// A level cell the row check has taken; nothing for an empty one.
std::optional<double> levelOf(const std::string& text, const FigureRange& range) {
    // The range must be the one levelCellRange gives for the column of the cell.
    double value = 0;
    if (text.empty() || !readLevelFigure(text, range, value)) return std::nullopt;
    return value;
}

// A transmitter without a bandwidth of its own is a carrier; a receiver
// takes twice the passband.
ChannelEntry carrier() {
    ChannelEntry entry;
    // A zero that is set, not an unset width: exactChannels would turn false for the whole site
    // over a single entry without units.
    entry.widthUnits = 0;
    return entry;
}

ChannelEntry twicePassband(const DefaultPassband& passband) {
    ChannelEntry entry;
    entry.bandwidth = 2 * passband.megahertz;
    // A passband without units leaves the width unset, so one receiver that relies on this default
    // makes the site inexact.
    if (passband.units) entry.widthUnits = 2 * *passband.units;
    return entry;
}

// A row's antenna and filter, the one antenna of both its transmitter and
// its receiver (a repeater's duplexer).
void placeAntenna(ChannelEntry& entry, const ChannelRow& row) {
    entry.group = row.group;
    // Set before the height is looked at, so group and filter hold for a channel without an
    // antenna as well.
    entry.filterDb = levelOf(row.filterDb, attenuationRange).value_or(0);
    const std::optional<double> height = levelOf(row.antennaHeight, metresRange);
    // Without a height the antenna stays unset, which differs from an antenna at 0, 0 with a gain
    // of 0.
    if (!height) return;
    entry.antenna =
        AntennaPlace{levelOf(row.antennaX, metresRange).value_or(0), levelOf(row.antennaY, metresRange).value_or(0),
                     *height, levelOf(row.antennaGain, gainRange).value_or(0)};
}

// Expects a row with a transmitValue; siteChannels and addChannel test for it before they call.
ChannelEntry transmitterOf(const ChannelRow& row, const ChannelEntry& byDefault) {
    ChannelEntry entry = entryOf(row.name, row.transmitBandwidth, byDefault);
    placeAntenna(entry, row);
    entry.frequency = transmitFrequency(row.transmitValue);
    entry.asWritten = entry.frequency.megahertz;
    entry.powerDbm = levelOf(row.transmitPowerDbm, dbmRange);
    // Watts end up in the same field as dBm, so later steps know one unit only. An accepted row
    // has at most one of the two cells filled.
    if (const std::optional<double> watts = levelOf(row.transmitPowerWatts, wattsRange))
        entry.powerDbm = wattsToDbm(*watts);
    NoiseFigure noise;
    // The figure is copied only if the reader takes the text; otherwise entry.noise keeps what
    // ChannelEntry gives it.
    if (readNoiseFigure(row.transmitNoise, noise)) entry.noise = noise;
    entry.turnaroundDb = levelOf(row.transmitTurnaround, attenuationRange);
    return entry;
}

ChannelEntry receiverOf(const ChannelRow& row, const ChannelEntry& byDefault) {
    ChannelEntry entry = entryOf(row.name, row.receiveBandwidth, byDefault);
    placeAntenna(entry, row);
    entry.frequency = receiveFrequency(row.receiveValue);
    // Unlike the transmitter, whose asWritten is taken from its converted frequency, a receiver
    // takes the number straight from the text. siteChannels sorts by it.
    entry.asWritten = textToNumber(row.receiveValue);
    entry.iip3Dbm = levelOf(row.receiveIip3, dbmRange);
    entry.iip2Dbm = levelOf(row.receiveIip2, dbmRange);
    entry.thresholdDbm = levelOf(row.receiveThreshold, dbmRange);
    entry.iip5Dbm = levelOf(row.receiveIip5, dbmRange);
    entry.iip7Dbm = levelOf(row.receiveIip7, dbmRange);
    entry.iip9Dbm = levelOf(row.receiveIip9, dbmRange);
    entry.selectivityDb = levelOf(row.receiveSelectivity, attenuationRange);
    entry.blockingDbm = levelOf(row.receiveBlocking, dbmRange);
    entry.intermediateMhz = levelOf(row.receiveIf, intermediateRange);
    // High is just a start value for the variable and no default for the entry: entry.lo is set
    // only when readLoSide accepts the cell.
    LoSide side = LoSide::High;
    if (readLoSide(row.receiveLo, side)) entry.lo = side;
    entry.imageRejectionDb = levelOf(row.receiveImageRejection, attenuationRange);
    entry.spuriousRejectionDb = levelOf(row.receiveSpuriousRejection, attenuationRange);
    return entry;
}

}  // namespace

// The name must be longer than the ending, so ".csv" by itself does not count, while "A.CSV" does.
bool isChannelDatabase(std::string_view path) {
    return path.size() > 4 && lowered(path.substr(path.size() - 4)) == ".csv";
}

std::vector<ChannelRow> checkChannelText(std::string_view fileName, std::string_view bytes,
                                         std::vector<std::string>& warnings) {
    RowReading reading;
    reading.fileName = fileName;
    std::vector<ChannelRow> rows;
    bool header = false;
    // The first record sets up places, fieldCount and otherColumns, on which readRow and
    // withinEntryLimit depend for each later one.
    forEachRecord(fileName, bytes, [&](const CsvRecord& record) {
        if (!header) {
            reading.places = columnPlaces(fileName, record);
            reading.fieldCount = record.fields.size();
            reading.otherColumns = otherColumns(reading.places, record);
            header = true;
            return true;
        }
        readRow(reading, record, rows);
        // Asked after readRow, so the row past the limit may already be in `rows`; the problem it
        // leaves makes the whole file fail anyway.
        return withinEntryLimit(reading, record);
    });
    if (!header) throw DeviceError{std::string(fileName) + ": the file has no header row"};
    checkGroupNames(reading, rows);
    // Told only if nothing else is wrong: refused rows are missing from `rows`, so the lack might
    // merely follow from their faults. The receive side waits in the same way.
    if (reading.problems.empty() && !anyRow(rows, &ChannelRow::transmit))
        reading.problems.push_back(std::string(fileName) + ": no row has a transmit frequency (tx_mhz)");
    if (reading.problems.empty() && !anyRow(rows, &ChannelRow::receive))
        reading.problems.push_back(std::string(fileName) + ": no row has a receive frequency (rx_mhz)");
    if (!reading.problems.empty()) throw DeviceError{refusal(std::move(reading.problems), fileName)};
    // Reached only when the file is accepted; a refused one throws above and leaves the caller's
    // list as it was.
    warnings.insert(warnings.end(), reading.warnings.begin(), reading.warnings.end());
    return rows;
}

Site siteChannels(std::string_view fileName, const std::vector<ChannelRow>& rows, const DefaultPassband& passband) {
    Site site;
    site.fileName = fileName;
    for (const ChannelRow& row : rows) {
        // A row with both frequencies gives an entry in each table under the same name.
        // Transmitters stay in file order, while receivers are sorted below.
        if (!row.transmitValue.empty()) site.transmitters.push_back(transmitterOf(row, carrier()));
        if (!row.receiveValue.empty()) site.receivers.push_back(receiverOf(row, twicePassband(passband)));
    }
    // Ascending, equals in their order, as the test set-up sorts a receiver
    // file.
    std::stable_sort(site.receivers.begin(), site.receivers.end(),
                     [](const ChannelEntry& a, const ChannelEntry& b) { return a.asWritten < b.asWritten; });
    // Worked out when both tables are filled, since it looks at the width of every entry.
    site.exact = exactChannels(site);
    site.levelColumns = std::any_of(rows.begin(), rows.end(), [](const ChannelRow& row) { return row.levelColumns; });
    return site;
}

void addChannel(Site& site, const ChannelRow& row, const DefaultPassband& passband) {
    if (!row.transmitValue.empty()) addTransmitter(site, transmitterOf(row, carrier()));
    if (!row.receiveValue.empty()) addReceiver(site, receiverOf(row, twicePassband(passband)));
    // Worked out anew, as the added channel may have a width without units and so end the
    // exactness of the site.
    site.exact = exactChannels(site);
    // Once true it stays true; a row from a file without level columns does not take it back.
    site.levelColumns = site.levelColumns || row.levelColumns;
}

Site readSiteChannels(std::string_view path, const DefaultPassband& passband, std::FILE* warnings) {
    std::vector<std::string> warned;
    // A refused file throws here, before a warning is printed, so warnings appear only for a file
    // that is used.
    const std::vector<ChannelRow> rows = checkChannelText(path, readPathUpTo(path, databaseLineLimit), warned);
    for (const std::string& warning : warned) std::fprintf(warnings, "zendrovar: %s\n", warning.c_str());
    return siteChannels(path, rows, passband);
}

// Differs from readSiteChannels in that it stops at the checked rows, for callers that need the
// cells as text.
std::vector<ChannelRow> readChannelRows(std::string_view path, std::FILE* warnings) {
    std::vector<std::string> warned;
    std::vector<ChannelRow> rows = checkChannelText(path, readPathUpTo(path, databaseLineLimit), warned);
    for (const std::string& warning : warned) std::fprintf(warnings, "zendrovar: %s\n", warning.c_str());
    return rows;
}

// Takes one frequency a line and puts it unchecked into both the cell and its value, so the text
// should have been checked before. An empty line gives no row.
std::vector<ChannelRow> siteFileRows(std::string_view text, bool transmitters, std::string_view transmitBandwidth) {
    std::vector<ChannelRow> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string value(trimmed(text.substr(at, end - at)));
        at = end + 1;
        // The first trim leaves a CR at the end in place, and blanks may stand before it. Hence
        // the second trim: "154.25 " with a CR becomes "154.25".
        if (!value.empty() && value.back() == '\r') value.pop_back();
        value = std::string(trimmed(value));
        if (value.empty()) continue;
        ChannelRow row;
        row.name = (transmitters ? "T" : "R") + std::to_string(rows.size() + 1);
        (transmitters ? row.transmit : row.receive) = value;
        (transmitters ? row.transmitValue : row.receiveValue) = value;
        if (transmitters) row.transmitBandwidth = transmitBandwidth;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Transmitters and receivers come as separate rows, told apart by the letter in their names. The
// receivers have no bandwidth cell, so their width follows from a default DefaultPassband.
Site siteOfSiteFiles(std::string_view transmitText, std::string_view receiveText) {
    std::vector<ChannelRow> rows = siteFileRows(transmitText, true);
    const std::vector<ChannelRow> receivers = siteFileRows(receiveText, false);
    rows.insert(rows.end(), receivers.begin(), receivers.end());
    return siteChannels("", rows, DefaultPassband{});
}

std::vector<IsolationRow> readIsolationRows(std::string_view path) {
    const std::vector<CsvRecord> records = csvRecords(path, readPathUpTo(path, databaseLineLimit));
    const std::vector<std::string> heading = {"tx_name", "rx_name", "isolation_db"};
    auto fieldsOf = [](const CsvRecord& record) {
        std::vector<std::string> fields;
        for (const std::string& field : record.fields) fields.emplace_back(trimmed(field));
        return fields;
    };
    // An empty file gives a record without fields, which fails the comparison below like any other
    // wrong header.
    std::vector<std::string> header = fieldsOf(records.empty() ? CsvRecord{} : records.front());
    for (std::string& field : header) field = lowered(field);
    if (header != heading) throw DeviceError{place(path, 1) + "the header must be tx_name,rx_name,isolation_db"};
    std::vector<IsolationRow> rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string> fields = fieldsOf(records[r]);
        IsolationRow row{records[r].line, {}, {}, 0};
        // Checked before fields[2] is read. Here the first fault throws at once; nothing is
        // collected as it is for channel rows.
        if (fields.size() != heading.size())
            throw DeviceError{place(path, row.line) + std::to_string(fields.size()) + " fields where the header has 3"};
        if (!readLevelFigure(fields[2], attenuationRange, row.isolationDb))
            throw DeviceError{
                place(path, row.line) + "isolation_db " + quotedText(fields[2]) + " is not " + attenuationRange.words};
        // The names are taken as they are, trimmed only; whether a channel or group bears them is
        // not looked up here.
        row.transmitter = fields[0];
        row.receiver = fields[1];
        rows.push_back(std::move(row));
    }
    return rows;
}

IsolationRules readIsolationRules(const std::string& path) { return {path, readIsolationRows(path)}; }

// True only if each transmitter and each receiver has its width in whole units; two empty tables
// count as exact.
bool exactChannels(const Site& channels) {
    auto exact = [](const ChannelEntry& entry) { return entry.widthUnits.has_value(); };
    return std::all_of(channels.transmitters.begin(), channels.transmitters.end(), exact) &&
           std::all_of(channels.receivers.begin(), channels.receivers.end(), exact);
}

namespace {

template <typename Width>
auto widestOf(const std::vector<ChannelEntry>& entries, Width width) {
    // The call inside decltype is never run, so front() is harmless for an empty list. The start
    // value is zero, which is also the answer when there are no entries.
    decltype(width(entries.front())) widest{};
    for (const ChannelEntry& entry : entries) widest = std::max(widest, width(entry));
    return widest;
}

}  // namespace

// Doubles round each sum its own way: the run's window is a little wider
// than any conflict's, which then decides on its own.
double widestChannelWindow(const Site& channels, int highestOrder) {
    auto bandwidth = [](const ChannelEntry& entry) { return entry.bandwidth; };
    // Half the widest receiver plus half of highestOrder times the widest transmitter. With 0.015
    // MHz, 0.011 MHz and order 3 that is (0.015 + 0.033) / 2 = 0.024 MHz.
    const double widest =
        (widestOf(channels.receivers, bandwidth) + highestOrder * widestOf(channels.transmitters, bandwidth)) / 2;
    return widest * (1 + 16 * DBL_EPSILON);
}

// A product off by a whole number of units within half a width of W units
// is off by at most W / 2 rounded down.
Units widestChannelWindowUnits(const Site& channels, int highestOrder) {
    // An unset width counts as 0 and would make the window too narrow, so the result is of use
    // only where exactChannels holds.
    auto width = [](const ChannelEntry& entry) { return entry.widthUnits.value_or(0); };
    // The division drops the remainder: a receiver of 5 units, a transmitter of 2 and order 3 give
    // 11 / 2 = 5.
    return (widestOf(channels.receivers, width) + highestOrder * widestOf(channels.transmitters, width)) / 2;
}

std::string channelDatabaseText(const std::vector<std::string>& transmitters, const std::vector<std::string>& receivers,
                                std::string_view transmitBandwidth, std::string_view receiveBandwidth) {
    const std::string end(crlf);
    // Each line below must keep to these five fields, hence the doubled commas for the empty
    // cells. The texts go in without quoting, so they may hold no comma, quote or line end.
    std::string text = "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz" + end;
    for (std::size_t t = 0; t < transmitters.size(); ++t)
        text += "T" + std::to_string(t + 1) + "," + transmitters[t] + ",," + std::string(transmitBandwidth) + "," + end;
    for (std::size_t r = 0; r < receivers.size(); ++r)
        text += "R" + std::to_string(r + 1) + ",," + receivers[r] + ",," + std::string(receiveBandwidth) + end;
    return text;
}

std::string siteFileOfRows(const std::vector<ChannelRow>& rows, bool transmitters) {
    std::string text;
    for (const ChannelRow& row : rows) {
        // Writes the cell as typed, not the plain decimal in transmitValue or receiveValue. Rows
        // without a frequency on the wanted side are skipped, and the others keep their order.
        const std::string& frequency = transmitters ? row.transmit : row.receive;
        if (!frequency.empty()) text += frequency + std::string(crlf);
    }
    return text;
}

}  // namespace zv
