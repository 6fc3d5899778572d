/*
 * Keeps the constant table of output formats and answers lookups in it: by value, by name, or as a
 * readable list of the names that have or lack a given flag. Lists follow the table's order, and
 * references and pointers to entries stay valid for the whole run.
 */
#include "cli/sink_table.h"

#include <array>
#include <vector>

#include "cli/sink.h"

namespace zv {
namespace {

using enum OutputWrite;

// name       database levels deviation orders top    spreadsheet-safe
constexpr std::array formats = {
    FormatEntry{OutputFormat::Report, "report", false, false, false, false, false, false, Append, reportSink},
    FormatEntry{OutputFormat::Csv, "csv", true, true, true, true, true, true, Replace, csvSink},
    FormatEntry{OutputFormat::Summary, "summary", true, true, true, true, true, false, Replace, summarySink},
    FormatEntry{OutputFormat::Svg, "svg", true, true, true, true, false, false, Replace, svgSink},
    FormatEntry{OutputFormat::Html, "html", true, true, true, true, false, false, Replace, htmlSink},
};

// Three names with "or" give "report, csv or svg": the conjunction stands in for the last comma.
// One name comes back alone, and no names give an empty text.
std::string sentence(const std::vector<std::string_view>& names, std::string_view conjunction) {
    std::string text;
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (n > 0) text += n + 1 == names.size() ? " " + std::string(conjunction) + " " : ", ";
        text += names[n];
    }
    return text;
}

// A null `accepts` takes every entry, whatever `value` is.
std::string namesWhere(bool FormatEntry::*accepts, bool value, std::string_view conjunction) {
    std::vector<std::string_view> names;
    for (const FormatEntry& entry : formats)
        if (!accepts || entry.*accepts == value) names.push_back(entry.name);
    return sentence(names, conjunction);
}

}  // namespace

std::span<const FormatEntry> formatTable() { return formats; }

// A value without a row falls back to the first entry, the report.
const FormatEntry& formatEntry(OutputFormat format) {
    for (const FormatEntry& entry : formats)
        if (entry.format == format) return entry;
    return formats.front();
}

// The match is exact, case included; an unknown name gives null.
const FormatEntry* formatNamed(std::string_view name) {
    for (const FormatEntry& entry : formats)
        if (entry.name == name) return &entry;
    return nullptr;
}

std::string formatNames(bool FormatEntry::*accepts, std::string_view conjunction) {
    return namesWhere(accepts, true, conjunction);
}

std::string formatNamesWithout(bool FormatEntry::*accepts, std::string_view conjunction) {
    return namesWhere(accepts, false, conjunction);
}

}  // namespace zv
