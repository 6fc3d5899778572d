// The formats of `zendrovar check`, one row each: its name, what it
// accepts and how -o writes it. The options and the run read this table
// only; a new format is a row here and a sink of its own.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "formats/check_options.h"

namespace zv {

class CheckSink;
struct SinkRun;

// How -o writes a format: appended to the file, as "CONFLICT.DAT" is, or
// into a temporary file that replaces the named one only when complete.
enum class OutputWrite { Append, Replace };

struct FormatEntry {
    OutputFormat format;
    std::string_view name;
    bool database;         // reads a channel database as well as two site files
    bool levels;           // --levels and the level model's options
    bool deviation;        // --deviation
    bool orders;           // --max-order
    bool top;              // --top
    bool spreadsheetSafe;  // --spreadsheet-safe
    OutputWrite write;
    std::unique_ptr<CheckSink> (*sink)(const SinkRun& run);
};

std::span<const FormatEntry> formatTable();
const FormatEntry& formatEntry(OutputFormat format);
// Null when no format has that name.
const FormatEntry* formatNamed(std::string_view name);
// The names of the formats that accept what `accepts` says, as a sentence
// lists them: "csv, summary, svg and html" with `conjunction` "and"; every
// format when `accepts` is null.
std::string formatNames(bool FormatEntry::*accepts, std::string_view conjunction);
std::string formatNamesWithout(bool FormatEntry::*accepts, std::string_view conjunction);

}  // namespace zv
