#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Standard output or error of one command, read back as text.
struct Capture {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    Capture() = default;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() {
        if (stream) std::fclose(stream);
        std::free(buffer);
    }
    std::string text() {
        std::fflush(stream);
        return std::string(buffer, size);
    }
};

// The lines of a text, each without its line end.
inline std::vector<std::string> splitLines(const std::string& text, std::string_view end) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) stop = text.size();
        lines.push_back(text.substr(at, stop - at));
        at = stop + end.size();
    }
    return lines;
}

// The lines of a command's output, each without its LF.
inline std::vector<std::string> outputLines(const std::string& text) { return splitLines(text, "\n"); }

// The fields of a CSV row that quotes none; a row that ends in a comma has
// an empty last field.
inline std::vector<std::string> commaFields(const std::string& row) {
    std::vector<std::string> fields = splitLines(row, ",");
    if (!row.empty() && row.back() == ',') fields.emplace_back();
    return fields;
}

// RFC 4180 fields of one row without line breaks inside quotes.
inline std::vector<std::string> csvCells(const std::string& row) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t at = 0; at < row.size(); ++at) {
        const char ch = row[at];
        if (quoted && ch == '"' && at + 1 < row.size() && row[at + 1] == '"') cells.back() += row[++at];
        else if (ch == '"') quoted = !quoted;
        else if (ch == ',' && !quoted) cells.emplace_back();
        else cells.back() += ch;
    }
    return cells;
}

// What a command printed, and the status it left.
struct CommandOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

}  // namespace zv
