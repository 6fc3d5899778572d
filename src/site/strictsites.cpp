#include "site/strictsites.h"

#include <algorithm>
#include <map>

#include "site/decimaltext.h"
#include "common/excerpt.h"
#include "services/disk.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

constexpr long highestWholeDigits = 6;  // below 1000000 MHz
constexpr long mostDecimals = 9;

bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string_view trimmed(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return line.substr(start, line.find_last_not_of(" \t") + 1 - start);
}

// Where a line ends: CR LF, a lone CR or a lone LF; the length of the line
// end at `at`, 0 when none begins there.
std::size_t lineEndLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    return text[at] == '\n' ? 1 : 0;
}

// The lines as an editor numbers them, the last one without a line end too.
// The site-file readers take a run of LFs after a line end as part of it;
// here each is a line of its own, blank, so that the numbers are the
// editor's. The two agree on every file without blank lines between
// entries, which is every file that is not refused.
std::vector<std::string_view> editorLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = lineEndLength(text, at);
        if (end == 0) {
            ++at;
            continue;
        }
        lines.push_back(text.substr(start, at - start));
        at += end;
        start = at;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::size_t lineNumberAt(std::string_view text, std::size_t position) {
    std::size_t number = 1;
    for (std::size_t at = 0; at < position;) {
        const std::size_t end = lineEndLength(text, at);
        number += end == 0 ? 0 : 1;
        at += end == 0 ? 1 : end;
    }
    return number;
}

std::string place(std::string_view fileName, std::size_t line) {
    return std::string(fileName) + ":" + std::to_string(line) + ": ";
}

// The line that begins at `start`, without its line end.
std::string_view lineFrom(std::string_view text, std::size_t start) {
    const std::string_view rest = text.substr(start);
    return rest.substr(0, rest.find_first_of("\r\n"));
}

std::string tooLong(std::string_view fileName, std::size_t line, std::string_view text) {
    return place(fileName, line) + quotedExcerpt(text) + " is longer than the " + std::to_string(siteLineLimit) +
           " characters a line may hold";
}

// Text after the end-of-file mark other than blanks, tabs, line ends and
// marks: nothing would read it, and the interactive program's appends refuse
// such a file.
void checkAfterMark(std::string_view fileName, std::string_view bytes, std::size_t mark,
                    std::vector<std::string>& problems) {
    const std::size_t text = bytes.find_first_not_of(std::string_view(" \t\r\n\x1a"), mark + 1);
    if (text == std::string_view::npos) {
        // Blanks, but the reading stopped in a long line of them: what
        // follows it is unknown.
        const std::size_t markLine = bytes.find_last_of("\r\n", mark) + 1;  // 0 for the first line
        if (const std::size_t line = longLineAt(bytes.substr(markLine), siteLineLimit); line != std::string_view::npos)
            problems.push_back(tooLong(fileName, lineNumberAt(bytes, markLine + line),
                                       lineFrom(bytes, std::max(markLine + line, mark + 1))));
        return;
    }
    const std::size_t end = bytes.find_first_of("\r\n", text);
    const std::string_view rest = bytes.substr(text, end == std::string_view::npos ? std::string_view::npos : end - text);
    problems.push_back(place(fileName, lineNumberAt(bytes, text)) + quotedExcerpt(rest) +
                       " follows the end-of-file mark (character 26)");
}

// The first few messages, then one that counts the others.
std::vector<std::string> listed(std::vector<std::string> messages, std::string_view fileName, std::string_view others) {
    if (messages.size() <= listedSiteProblems) return messages;
    const std::size_t more = messages.size() - listedSiteProblems;
    messages.resize(listedSiteProblems);
    messages.push_back(std::string(fileName) + ": " + std::to_string(more) + " more " + std::string(others));
    return messages;
}

// The text up to its first mark, as the interactive readers take it, but
// no line past what they read as one: it would be read as entries that no
// one wrote.
std::string lenientSiteText(std::string_view path) {
    std::string text = readPathUpTo(path, siteLineLimit);
    text.resize(std::min(text.size(), text.find(endOfFileMark)));
    if (const std::size_t line = longLineAt(text, siteLineLimit); line != std::string::npos)
        throw DeviceError{tooLong(path, lineNumberAt(text, line), lineFrom(text, line))};
    return text;
}

}  // namespace

bool readSiteFrequency(std::string_view text, DecimalText& number) {
    return readDecimalText(trimmed(text), number) && !number.digits.empty() &&
           integerDigits(number) <= highestWholeDigits && decimalsNeeded(number) <= mostDecimals;
}

SiteFileCheck checkSiteText(std::string_view fileName, std::string_view bytes, SiteRole role, bool mayBeEmpty) {
    const std::size_t mark = bytes.find(endOfFileMark);
    const std::vector<std::string_view> lines = editorLines(bytes.substr(0, mark));
    std::size_t used = lines.size();
    while (used > 0 && isBlankLine(lines[used - 1])) --used;

    SiteFileCheck check;
    std::vector<std::string> problems, warnings;
    std::map<std::string, std::size_t> firstLines;  // a transmitter's value: its first line
    for (std::size_t l = 0; l < used; ++l) {
        if (lines[l].size() > siteLineLimit) {
            problems.push_back(tooLong(fileName, l + 1, lines[l]));
            continue;
        }
        DecimalText number;
        if (!readSiteFrequency(lines[l], number)) {
            problems.push_back(place(fileName, l + 1) + quotedExcerpt(lines[l]) + " is not a frequency in MHz");
            continue;
        }
        const std::string value = plainDecimal(number);
        check.entries += value + std::string(crlf);
        if (role != SiteRole::Transmitters) continue;
        const auto [first, isNew] = firstLines.emplace(value, l + 1);
        if (!isNew)
            warnings.push_back(place(fileName, l + 1) + "warning: " + quotedExcerpt(trimmed(lines[l])) +
                               " is the transmitter of line " + std::to_string(first->second) + " again");
    }
    if (mark != std::string_view::npos) checkAfterMark(fileName, bytes, mark, problems);
    check.problems = listed(std::move(problems), fileName, "lines that are not frequencies in MHz");
    check.warnings = listed(std::move(warnings), fileName, "transmitters that repeat one before them");
    if (check.problems.empty() && check.entries.empty() && !mayBeEmpty)
        check.problems.push_back(std::string(fileName) + ": the file holds no frequency");
    return check;
}

std::string readSiteText(std::string_view path, const SiteReading& reading, std::FILE* warnings) {
    if (reading.lenient) return lenientSiteText(path);
    const SiteFileCheck check = checkSiteText(path, readPathUpTo(path, siteLineLimit), reading.role, reading.mayBeEmpty);
    if (check.problems.empty()) {
        for (const std::string& warning : check.warnings) std::fprintf(warnings, "zendrovar: %s\n", warning.c_str());
        return check.entries;
    }
    // One message, each of its lines beginning as every message of the program does.
    std::string message = check.problems.front();
    for (std::size_t p = 1; p < check.problems.size(); ++p) message += "\nzendrovar: " + check.problems[p];
    throw DeviceError{message};
}

}  // namespace zv
