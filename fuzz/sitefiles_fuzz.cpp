// Any bytes as a site file on disk, up to 64 KB, so that files past 32 767
// entries and lines are reached. A file reads as its bytes up to the first
// mark; counting, loading and sorting through the files agree with a test
// set-up's in memory; the sort rewrites only files of single numbers that
// its number form keeps, and a sorted file sorts to itself byte for byte; an
// append never loses text.
#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "common/numbers.h"
#include "services/disk.h"
#include "sitechecks.h"
#include "support.h"
#include "sites/sitefiles.h"

using zv::fuzz::check;
using zv::fuzz::checkTable;
using zv::fuzz::isTooManyEntries;
using zv::fuzz::readBytes;
using zv::fuzz::writeBytes;

namespace {

constexpr std::string_view transmitText = "146.52\r\n451.0125\r\n";
constexpr std::string_view addedLine = "146.52";
constexpr std::string_view reportText = "report\r\n";

// What a reader may pass over after an end-of-file mark.
bool onlyIgnorable(std::string_view text) {
    return text.find_first_not_of(std::string_view(" \t\r\n\x1a")) == std::string_view::npos;
}

// A line the sort may write back: blank, or one number with blanks and
// tabs around it whose number form is the value it says.
bool sortableLine(const std::string& line) {
    static const std::regex blankOrNumber(R"([ \t]*(([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][+-]?[0-9]+)?)?)[ \t]*)");
    std::smatch match;
    return line.size() <= 255 && std::regex_match(line, match, blankOrNumber) &&
           (match[1].length() == 0 || zv::numberFormKeeps(match[1].str()));
}

// Whether the sort may rewrite a file of these bytes, by its rule written
// out once more: every line (ended by a CR, or a LF with the LFs after it)
// at most 255 characters and sortable, and nothing but marks, blanks, tabs
// and line ends behind a mark, on lines of at most 255 characters too.
bool sortable(std::string_view bytes) {
    const std::size_t mark = bytes.find(zv::endOfFileMark);
    if (mark != std::string_view::npos && !onlyIgnorable(bytes.substr(mark))) return false;
    std::string line;
    for (char ch : bytes) {
        if (ch != '\r' && ch != '\n') {
            line += ch;
            continue;
        }
        if (line.size() > 255) return false;
        line.clear();
    }
    if (line.size() > 255) return false;
    line.clear();
    for (char ch : bytes.substr(0, mark)) {
        if (ch != '\r' && ch != '\n') {
            line += ch;
            continue;
        }
        if (!sortableLine(line)) return false;
        line.clear();
    }
    return sortableLine(line);
}

// Counts and loads both files; false when the receivers are too many.
bool countAndLoad(zv::State& state, std::string_view visible) {
    try {
        zv::countSiteFiles(state);
    } catch (const zv::DeviceError& error) {
        check(isTooManyEntries(error) && visible.size() > static_cast<std::size_t>(zv::siteFileEntryLimit),
              "only a file of more than 32767 entries is refused");
        return false;
    }
    zv::loadSiteFiles(state);
    checkTable(state.transmitTable, state.transmitCount);
    checkTable(state.receiveTable, state.receiveCount);
    return true;
}

// The sort of the file and the sort a test set-up does in memory agree; the
// sorted file holds one ascending value per line and sorts to itself. Only
// a file of blank lines and single numbers is rewritten.
void checkSort(zv::State& state, std::string_view bytes, std::string_view visible,
               const std::vector<std::string>& lines) {
    const bool tooManyLines = lines.size() > static_cast<std::size_t>(zv::siteFileEntryLimit);
    const bool mayBeSorted = sortable(bytes);
    try {
        zv::sortReceiveFile(state);
        check(!tooManyLines, "a file of more than 32767 lines is not sorted");
        check(mayBeSorted, "a file holding more than single numbers is not sorted");
    } catch (const zv::DeviceError& error) {
        const bool unsortable = error.message.rfind("Cannot sort \"SITE.RCV\": line ", 0) == 0;
        check((isTooManyEntries(error) && tooManyLines && mayBeSorted) || (unsortable && !mayBeSorted),
              "only a file of more than 32767 lines or one holding more than single numbers is refused");
        check(readBytes("SITE.RCV") == bytes, "a refused sort leaves the file alone");
        return;
    }
    const std::string once = readBytes("SITE.RCV");
    if (lines.empty()) {
        check(once == bytes, "a file without lines is left alone");
        return;
    }
    check(countAndLoad(state, once), "a sorted file counts");
    check(state.receiveCount == static_cast<int>(lines.size()), "one entry per sorted line");
    const std::vector<double>& sorted = state.receiveTable.entries;
    check(std::is_sorted(sorted.begin() + 1, sorted.end()), "the sorted values ascend");

    zv::State inMemory;
    inMemory.transmitFileName = state.transmitFileName;
    inMemory.receiveFileName = state.receiveFileName;
    zv::loadSiteTexts(inMemory, transmitText, visible);
    check(inMemory.receiveTable.entries == sorted, "the sort in memory loads as the sorted file");
    check(inMemory.transmitTable.entries == state.transmitTable.entries, "the transmitters load alike");

    zv::sortReceiveFile(state);
    check(readBytes("SITE.RCV") == once, "a sorted file sorts to itself");
}

// An append to a site file adds one line after every line a reader sees, or
// is refused with the file unchanged when a mark hides text.
void checkSiteAppend(std::string_view bytes, std::string_view visible, const std::vector<std::string>& lines) {
    writeBytes("ADDED.XMT", bytes);
    try {
        zv::appendSiteFileLine("ADDED.XMT", addedLine);
    } catch (const zv::DeviceError& error) {
        const std::string_view behindMark = bytes.substr(visible.size());
        check(error.message.find("end-of-file mark") != std::string::npos && !behindMark.empty() &&
                  !(behindMark.size() <= 256 && onlyIgnorable(behindMark)),
              "an append is refused only for a mark with text after it");
        check(readBytes("ADDED.XMT") == bytes, "a refused append leaves the file alone");
        return;
    }
    std::string lineEnd;
    if (!visible.empty() && visible.back() == '\r') lineEnd = "\n";
    else if (!visible.empty() && visible.back() != '\n') lineEnd = "\r\n";
    check(readBytes("ADDED.XMT") == std::string(visible) + lineEnd + std::string(addedLine) + "\r\n",
          "the line goes after the visible text, on a line of its own");
    std::vector<std::string> expected = lines;
    expected.emplace_back(addedLine);
    check(zv::readSiteFileLines("ADDED.XMT") == expected, "the readers see the old lines and the new one");
}

// A report goes after every byte but at most the marks, blanks and line ends
// behind a mark near the end; it starts on a line of its own, or on the new
// page after the form feed that ends the report before it.
void checkReportAppend(std::string_view bytes) {
    writeBytes("CONFLICT.DAT", bytes);
    zv::appendTextFile("CONFLICT.DAT", reportText);
    const std::string after = readBytes("CONFLICT.DAT");
    std::size_t kept = 0;
    while (kept < bytes.size() && kept < after.size() && bytes[kept] == after[kept]) ++kept;
    const std::string_view dropped = bytes.substr(kept);
    check(dropped.empty() || (dropped.front() == zv::endOfFileMark && dropped.size() <= 256 && onlyIgnorable(dropped)),
          "an append removes at most ignorable bytes after a mark near the end");
    // A last line without its line end is ended, and said to be cut short
    // unless a mark ended the text on purpose.
    std::string lineEnd;
    const char before = kept > 0 ? bytes[kept - 1] : '\n';
    if (before == '\r') lineEnd = "\n";
    else if (before != '\n' && !dropped.empty()) lineEnd = "\r\n";
    else if (before != '\n' && before != '\f') lineEnd = "\r\n" + std::string(zv::cutShortLine) + "\r\n";
    check(after.substr(kept) == lineEnd + std::string(reportText), "the report goes on a line of its own");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::fuzz::enterScratchDirectory();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view visible = bytes.substr(0, bytes.find(zv::endOfFileMark));
    // The receivers are the input; the transmitters a small fixed file (both
    // are read by the same code).
    writeBytes("SITE.XMT", transmitText);
    writeBytes("SITE.RCV", bytes);
    zv::State state;
    state.transmitFileName = "SITE.XMT";
    state.receiveFileName = "SITE.RCV";

    check(zv::readTextFile("SITE.RCV") == visible, "a file reads up to its first mark");
    const std::vector<std::string> lines = zv::siteTextLines(visible);
    countAndLoad(state, visible);
    checkSort(state, bytes, visible, lines);
    checkSiteAppend(bytes, visible, lines);
    checkReportAppend(bytes);
    return 0;
}
