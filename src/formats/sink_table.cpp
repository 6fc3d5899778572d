/*
 * Holds one constant table of output formats and answers lookups on it by enum value, by name and
 * by accepted option. A lookup by value indexes the table directly, which works because a
 * compile-time check ties each row's position to its enum value. A lookup by name scans the rows.
 * The two name-listing functions share one filter, which picks rows through a pointer to a bool
 * member and joins their names into a phrase. Nothing here changes at run time, so references and
 * pointers to rows stay valid for the whole program.
 */
#include "formats/sink_table.h"

#include <array>
#include <vector>

#include "formats/sink.h"

namespace zv {
namespace {

using enum OutputWrite;

// The array's size follows from its rows, and their order is also the order in which names are
// listed. Only the report row appends, and it accepts none of the options.
constexpr std::array formats = {
    FormatEntry{.format = OutputFormat::Report,
                .name = "report",
                .database = false,
                .levels = false,
                .deviation = false,
                .orders = false,
                .top = false,
                .spreadsheetSafe = false,
                .write = Append,
                .sink = reportSink},
    FormatEntry{.format = OutputFormat::Csv,
                .name = "csv",
                .database = true,
                .levels = true,
                .deviation = true,
                .orders = true,
                .top = true,
                .spreadsheetSafe = true,
                .write = Replace,
                .sink = csvSink},
    FormatEntry{.format = OutputFormat::Summary,
                .name = "summary",
                .database = true,
                .levels = true,
                .deviation = true,
                .orders = true,
                .top = true,
                .spreadsheetSafe = false,
                .write = Replace,
                .sink = summarySink},
    FormatEntry{.format = OutputFormat::Svg,
                .name = "svg",
                .database = true,
                .levels = true,
                .deviation = true,
                .orders = true,
                .top = false,
                .spreadsheetSafe = false,
                .write = Replace,
                .sink = svgSink},
    FormatEntry{.format = OutputFormat::Html,
                .name = "html",
                .database = true,
                .levels = true,
                .deviation = true,
                .orders = true,
                .top = false,
                .spreadsheetSafe = false,
                .write = Replace,
                .sink = htmlSink},
    FormatEntry{.format = OutputFormat::Remedies,
                .name = "remedies",
                .database = true,
                .levels = true,
                .deviation = true,
                .orders = true,
                .top = false,
                .spreadsheetSafe = false,
                .write = Replace,
                .sink = remediesSink},
};

// Each row at its format's place, so that a format finds its row at once.
constexpr bool rowsInFormatOrder() {
    for (std::size_t row = 0; row < formats.size(); ++row)
        if (formats[row].format != static_cast<OutputFormat>(row)) return false;
    return true;
}
// Moving a row out of place stops the build, where otherwise formatEntry would return another
// format's row.
static_assert(rowsInFormatOrder(), "the formats' rows are in the order of OutputFormat");

std::string sentence(const std::vector<std::string_view>& names, std::string_view conjunction) {
    std::string text;
    for (std::size_t n = 0; n < names.size(); ++n) {
        // The conjunction replaces the comma before the last name only: csv, summary, svg with
        // "and" gives "csv, summary and svg". A single name gets no separator, and an empty list
        // gives an empty string.
        if (n > 0) text += n + 1 == names.size() ? " " + std::string(conjunction) + " " : ", ";
        text += names[n];
    }
    return text;
}

std::string namesWhere(bool FormatEntry::*accepts, bool value, std::string_view conjunction) {
    std::vector<std::string_view> names;
    // The null test must come first, since reading through a null member pointer is undefined. For
    // `top`, true selects csv and summary, false the other four.
    for (const FormatEntry& entry : formats)
        if (!accepts || entry.*accepts == value) names.push_back(entry.name);
    return sentence(names, conjunction);
}

}  // namespace

std::span<const FormatEntry> formatTable() { return formats; }

// The enum value is the row index; at() throws std::out_of_range for a value beyond the last row.
const FormatEntry& formatEntry(OutputFormat format) { return formats.at(static_cast<std::size_t>(format)); }

const FormatEntry* formatNamed(std::string_view name) {
    // The match is exact, including case.
    for (const FormatEntry& entry : formats)
        if (entry.name == name) return &entry;
    return nullptr;
}

std::string formatNames(bool FormatEntry::*accepts, std::string_view conjunction) {
    return namesWhere(accepts, true, conjunction);
}

// A null `accepts` lists every format here too, not none.
std::string formatNamesWithout(bool FormatEntry::*accepts, std::string_view conjunction) {
    return namesWhere(accepts, false, conjunction);
}

}  // namespace zv
