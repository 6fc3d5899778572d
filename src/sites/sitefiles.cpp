#include "sites/sitefiles.h"

#include <algorithm>

#include "common/exact.h"
#include "common/numbers.h"
#include "services/disk.h"

namespace zv {
namespace {

constexpr std::size_t itemLimit = siteLineLimit;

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

// --- What the sort may rewrite ---

// The sort writes each line back as the one value it reads there; any other
// line would lose what it says. The lines are taken whole here, not cut at
// 255 characters as the readers cut them, and end as they end for the
// readers: at a CR, or a LF, with the LFs right after it.

constexpr std::string_view blanksAndTabs = " \t";

std::string_view withoutBlanks(std::string_view line) {
    const std::size_t start = line.find_first_not_of(blanksAndTabs);
    if (start == std::string_view::npos) return {};
    return line.substr(start, line.find_last_not_of(blanksAndTabs) + 1 - start);
}

// The most characters of a line a message quotes.
constexpr std::size_t quotedLimit = 30;

// Control characters in caret form (^@ for a NUL, ^Z for an end-of-file
// mark, ^M^J for CR LF), so that the screen shows each of them and none
// moves the cursor or rings; cut after 30 characters.
std::string quotedPart(std::string_view text) {
    std::string shown = "\"";
    for (char raw : text.substr(0, quotedLimit)) {
        auto ch = static_cast<unsigned char>(raw);
        if (ch < 32 || ch == 127) {
            shown += '^';
            shown += ch == 127 ? '?' : static_cast<char>(ch + 64);
        } else {
            shown += raw;
        }
    }
    if (text.size() > quotedLimit) shown += "...";
    return shown + "\"";
}

// What a line holds that the sort could not write back; "" for a blank line
// (a 0 entry) or one number.
std::string lineProblem(std::string_view line) {
    const std::string shown = quotedPart(withoutBlanks(line));
    if (line.size() > itemLimit)
        return "is longer than the " + std::to_string(itemLimit) + " characters a line may hold: " + shown;
    if (line.find('\0') != std::string_view::npos) return "holds a NUL (character 0): " + shown;
    if (line.find(',') != std::string_view::npos) return "holds a comma: " + shown;
    if (withoutBlanks(line).empty()) return "";
    if (!holdsOneNumber(line)) return "holds text, not one number: " + shown;
    if (!numberFormKeeps(withoutBlanks(line)))
        return "holds a number the sorted file cannot write as it is (more than 16 digits, or out of range): " + shown;
    return "";
}

// What no reader sees and the rewrite may drop: marks, blanks, tabs and line ends.
bool onlyIgnorable(std::string_view text) {
    return text.find_first_not_of(std::string_view(" \t\r\n\x1a")) == std::string_view::npos;
}

// Why the sort may not rewrite a receiver file of these bytes (all of them,
// the marks too): the first line that says more than its value, or text
// behind an end-of-file mark; "" when the sort may.
std::string sortProblem(std::string_view bytes) {
    const std::size_t mark = bytes.find(endOfFileMark);
    const std::string_view text = bytes.substr(0, mark);
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        ++number;
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        if (std::string problem = lineProblem(text.substr(at, end - at)); !problem.empty())
            return "line " + std::to_string(number) + " " + problem;
        at = end;
        if (at < text.size()) ++at;
        while (at < text.size() && text[at] == '\n') ++at;
    }
    if (mark == std::string_view::npos) return "";
    const std::string_view behind = bytes.substr(mark);
    const bool onALineOfItsOwn = text.empty() || text.back() == '\r' || text.back() == '\n';
    const std::string markLineNumber = "line " + std::to_string(onALineOfItsOwn ? number + 1 : number);
    if (!onlyIgnorable(behind))
        return markLineNumber + " holds an end-of-file mark (character 26) with text after it: " + quotedPart(behind);
    // The reading stopped within a line from the mark's on: what follows it
    // is unknown.
    const std::size_t markLine = bytes.find_last_of("\r\n", mark) + 1;  // 0 for the first line
    if (longLineAt(bytes.substr(markLine), itemLimit) != std::string_view::npos)
        return markLineNumber + " holds an end-of-file mark (character 26) with a line longer than " +
               std::to_string(itemLimit) + " characters after it";
    return "";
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

void tooManyEntries(std::string_view fileName) {
    throw DeviceError{
        "Too many entries in \"" + std::string(fileName) + "\": more than " + std::to_string(siteFileEntryLimit)};
}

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

bool holdsOneNumber(std::string_view line) {
    const std::string_view number = withoutBlanks(line);
    return !number.empty() && numberLength(number) == number.size();
}

void sortReceiveFile(State& state) {
    const std::string bytes = readFileBytesUpTo(state.receiveFileName, itemLimit);
    if (std::string problem = sortProblem(bytes); !problem.empty())
        throw DeviceError{"Cannot sort \"" + state.receiveFileName + "\": " + problem + "; the file is left as it is"};
    const std::string_view text = std::string_view(bytes).substr(0, bytes.find(endOfFileMark));
    std::optional<std::string> sorted = sortedReceiveText(text, state.receiveFileName);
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
