// What the two writer targets share: a channel database whose names are
// the fuzzer's bytes, checked once with them and once with their markup
// characters made plain, and the outline of a parsed document, which must
// be the same for both: no element or attribute may come from a name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/check.h"
#include "cli/cli.h"
#include "support.h"

namespace zv::fuzz {

// The first byte picks the run's options, the rest is up to six names
// parted by NULs; each name begins with its row's number, so that no two
// are the same.
struct NamedSite {
    std::vector<std::string> options;
    std::vector<std::string> names;
};

inline NamedSite namedSite(std::string_view bytes) {
    NamedSite site;
    const unsigned char pick = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.front());
    if (pick & 1) site.options.push_back("--levels");
    if (pick & 2) site.options.insert(site.options.end(), {"-H", "2"});
    if (!bytes.empty()) bytes.remove_prefix(1);
    for (int row = 0; row < 6; ++row) {
        const std::size_t end = bytes.find('\0');
        site.names.push_back(std::to_string(row) + std::string(bytes.substr(0, end)));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    return site;
}

// The names with the characters of markup as letters: the same number of
// characters, the same widths, so the same document but for its text.
inline NamedSite plainSite(NamedSite site) {
    for (std::string& name : site.names)
        for (char& c : name)
            if (c == '<' || c == '>' || c == '&' || c == '"' || c == '\'') c = 'x';
    return site;
}

inline std::string quotedCell(std::string_view text) {
    std::string cell = "\"";
    for (char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
    return cell + "\"";
}

// The site's page or picture in `format`; "" when the database is refused.
inline std::string writtenFor(const NamedSite& site, const char* format) {
    constexpr const char* frequencies[] = {"151.025,150", "152.05,", "153.075,", ",153.075", "155.1,156.125", ",158.5"};
    std::string database = "name,tx_mhz,rx_mhz\n";
    for (std::size_t row = 0; row < site.names.size(); ++row)
        database += quotedCell(site.names[row]) + "," + frequencies[row] + "\n";
    writeBytes("SITE.csv", database);
    std::remove("written");
    std::vector<std::string> arguments = {"check", "-q", "--threads", "1", "--format", format, "-o", "written"};
    arguments.insert(arguments.end(), site.options.begin(), site.options.end());
    arguments.push_back("SITE.csv");
    std::FILE* quiet = std::fopen("/dev/null", "w");
    const int status = runCommandLine(arguments, quiet, quiet);
    std::fclose(quiet);
    check(status != statusConflict || !readBytes("written").empty(), "a check with conflicts writes its document");
    return status == statusFailure ? "" : readBytes("written");
}

}  // namespace zv::fuzz
