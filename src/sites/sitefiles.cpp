#include "sites/sitefiles.h"

#include <algorithm>

#include "common/exact.h"
#include "common/numbers.h"
#include "console/disk.h"

namespace zv {
namespace {

// The longest item or line read as one.
constexpr std::size_t itemLimit = 255;

// Where a reader stands in the text of a site file (already cut at its
// first character 26).
struct SiteText {
    std::string_view text;
    std::size_t at = 0;
};

bool atEnd(const SiteText& site) { return site.at >= site.text.size(); }
char current(const SiteText& site) { return site.text[site.at]; }

void skipBlanks(SiteText& site) {
    while (!atEnd(site) && current(site) == ' ') ++site.at;
}

std::string_view takeUntil(SiteText& site, std::string_view stops) {
    std::size_t start = site.at;
    while (!atEnd(site) && site.at - start < itemLimit && stops.find(current(site)) == std::string_view::npos) ++site.at;
    return site.text.substr(start, site.at - start);
}

// Blanks, tabs and double quotes, then one comma or one line end: a CR or LF
// with the LFs directly after it. Anything else is left for the next item.
void consumeDelimiter(SiteText& site) {
    while (!atEnd(site) && (current(site) == ' ' || current(site) == '\t' || current(site) == '"')) ++site.at;
    if (atEnd(site)) return;
    if (current(site) == ',') {
        ++site.at;
    } else if (current(site) == '\r' || current(site) == '\n') {
        ++site.at;
        while (!atEnd(site) && current(site) == '\n') ++site.at;
    }
}

void skipTextItem(SiteText& site) {
    skipBlanks(site);
    if (!atEnd(site) && current(site) == '"') {
        ++site.at;
        takeUntil(site, "\"");
    } else {
        takeUntil(site, ",\r\n");
    }
    consumeDelimiter(site);
}

std::string_view readNumberItem(SiteText& site) {
    skipBlanks(site);
    std::string_view item = takeUntil(site, ", \r\n");
    consumeDelimiter(site);
    return item;
}

double lineValue(std::string_view line) {
    std::size_t start = line.find_first_not_of(" \t\n");
    return start == std::string_view::npos ? 0.0 : textToNumber(line.substr(start));
}

[[noreturn]] void tooManyEntries(std::string_view fileName) {
    throw DeviceError{
        "Too many entries in \"" + std::string(fileName) + "\": more than " + std::to_string(siteFileEntryLimit)};
}

std::int16_t countEntries(std::string_view text, std::string_view fileName) {
    SiteText site{text};
    int count = 0;
    while (!atEnd(site)) {
        skipTextItem(site);
        if (++count > siteFileEntryLimit) tooManyEntries(fileName);
    }
    return static_cast<std::int16_t>(count);
}

// Values beyond the counted entries (numbers parted only by blanks) are
// dropped: the table keeps the size the count gave it.
// Each entry is also kept as the exact decimal of the text its number is
// read from, while every entry is one.
FrequencyTable loadTable(std::string_view text, int count) {
    FrequencyTable table;
    const std::size_t size = static_cast<std::size_t>(std::max(count, 0)) + 1;
    table.entries.assign(size, 0.0);
    table.units.assign(size, 0);
    table.exact = true;
    SiteText site{text};
    for (int k = 1; k <= count && !atEnd(site); ++k) {
        const std::string_view item = readNumberItem(site);
        table.entries[static_cast<std::size_t>(k)] = textToNumber(item);
        const std::optional<Units> units = exactUnits(item);
        table.exact = table.exact && units.has_value();
        table.units[static_cast<std::size_t>(k)] = units.value_or(0);
    }
    if (!table.exact) table.units.clear();
    return table;
}

}  // namespace

std::vector<std::string> readSiteFileLines(std::string_view fileName) { return siteTextLines(readTextFile(fileName)); }

std::vector<std::string> siteTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = at;
        while (at < text.size() && at - start < itemLimit && text[at] != '\r' && text[at] != '\n') ++at;
        lines.emplace_back(text, start, at - start);
        // A lone LF ends a line too (files written elsewhere), and the LFs
        // directly after a line end belong to it, as in the item readers: a
        // stray blank line that the count never saw would sort to a 0 MHz
        // receiver.
        if (at < text.size() && (text[at] == '\r' || text[at] == '\n')) {
            ++at;
            while (at < text.size() && text[at] == '\n') ++at;
        }
    }
    return lines;
}

void countSiteFiles(State& state) {
    std::int16_t transmitCount = countEntries(readTextFile(state.transmitFileName), state.transmitFileName);
    std::int16_t receiveCount = countEntries(readTextFile(state.receiveFileName), state.receiveFileName);
    state.transmitCount = transmitCount;
    state.receiveCount = receiveCount;
}

void loadSiteFiles(State& state) {
    FrequencyTable transmitTable = loadTable(readTextFile(state.transmitFileName), state.transmitCount);
    FrequencyTable receiveTable = loadTable(readTextFile(state.receiveFileName), state.receiveCount);
    state.transmitTable = std::move(transmitTable);
    state.receiveTable = std::move(receiveTable);
}

std::optional<std::string> sortedReceiveText(std::string_view text, std::string_view fileName) {
    std::vector<std::string> lines = siteTextLines(text);
    if (lines.empty()) return std::nullopt;
    if (lines.size() > static_cast<std::size_t>(siteFileEntryLimit)) tooManyEntries(fileName);
    std::vector<double> values;
    values.reserve(lines.size());
    for (const std::string& line : lines) values.push_back(lineValue(line));
    // Ascending; equal values keep their order, as an exchange sort that
    // never swaps equal neighbours leaves them.
    std::stable_sort(values.begin(), values.end());
    std::string sorted;
    for (double value : values) sorted += numberForm(value) + " " + std::string(crlf);
    return sorted;
}

void sortReceiveFile(State& state) {
    std::optional<std::string> sorted = sortedReceiveText(readTextFile(state.receiveFileName), state.receiveFileName);
    if (sorted) replaceTextFile(state.receiveFileName, *sorted);
}

void loadSiteTexts(State& state, std::string_view transmitText, std::string_view receiveText) {
    std::optional<std::string> sorted = sortedReceiveText(receiveText, state.receiveFileName);
    const std::string_view receivers = sorted ? std::string_view(*sorted) : receiveText;
    state.transmitCount = countEntries(transmitText, state.transmitFileName);
    state.receiveCount = countEntries(receivers, state.receiveFileName);
    state.transmitTable = loadTable(transmitText, state.transmitCount);
    state.receiveTable = loadTable(receivers, state.receiveCount);
}

void appendSiteFileLine(std::string_view fileName, std::string_view line) {
    appendTextFile(fileName, std::string(line) + std::string(crlf), AppendTarget::SiteFile);
}

void appendTransmitEntry(State& state) { appendSiteFileLine(state.transmitFileName, state.addedTransmitEntry); }

void appendReceiveEntry(State& state) { appendSiteFileLine(state.receiveFileName, state.addedReceiveEntry); }

}  // namespace zv
