// suggest --signals N where each receiver has its own window (a channel
// database, the new channel's bandwidths): each candidate's figures are
// those of the lines check --signals N gives on the database with the
// candidate's row appended that name the new channel.
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/suggest.h"
#include "common/exact.h"
#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

std::vector<std::string> csvFields(const std::string& row) {
    std::vector<std::string> fields;
    std::stringstream stream(row);
    for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
    if (!row.empty() && row.back() == ',') fields.emplace_back();
    return fields;
}

std::vector<std::string> csvRows(const std::string& csv) {
    std::vector<std::string> rows = splitLines(csv, "\n");
    if (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

std::size_t column(const std::vector<std::string>& header, const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// A small database on a 12.5 kHz grid, each row a repeater, a base or a
// receiver alone, of bandwidths 11, 16 or 25 kHz; with `powers` each
// transmitter's power of 30 to 50 dBm in a level column.
std::string randomDatabase(std::mt19937& random, int rows, bool powers) {
    std::uniform_int_distribution<int> channel(0, 160), kind(0, 2), width(0, 2), power(30, 50);
    const char* widths[] = {"11", "16", "25"};
    auto frequency = [&] { return unitsDecimal(Units{150'000'000'000} + channel(random) * Units{12'500'000}, 0); };
    std::string csv =
        std::string("name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz") + (powers ? ",tx_power_dbm\n" : "\n");
    for (int r = 0; r < rows; ++r) {
        const int k = kind(random);
        const std::string tx = k == 2 ? "" : frequency(), rx = k == 1 ? "" : frequency();
        csv += "C" + std::to_string(r) + "," + tx + "," + rx + "," + (tx.empty() ? "" : widths[width(random)]) + "," +
               (rx.empty() ? "" : widths[width(random)]) +
               (powers ? "," + (tx.empty() ? "" : std::to_string(power(random))) : "") + "\n";
    }
    return csv;
}

class SuggestSignals : public testing::HeadlessTest {};

// What the new channel adds to check's csv: its lines, their lowest order
// and, with levels, their highest margin.
struct Added {
    std::int64_t lines = 0;
    int lowestOrder = 0;
    std::string highestMargin;
    std::int64_t manyLines = 0;
};

Added addedLines(const std::string& csv, int signals, bool levels) {
    const std::vector<std::string> rows = csvRows(csv);
    const std::vector<std::string> header = csvFields(rows.at(0));
    std::vector<std::size_t> names = {column(header, "receiver_name")};
    for (int s = 1; s <= signals; ++s) names.push_back(column(header, "tx" + std::to_string(s) + "_name"));
    const std::size_t order = column(header, "order"), margin = column(header, "margin_db");
    const std::size_t fourth = column(header, "tx4_name");
    Added added;
    double highest = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> f = csvFields(rows[r]);
        if (std::none_of(names.begin(), names.end(), [&](std::size_t c) { return c < f.size() && f[c] == "new"; }))
            continue;
        const int o = std::stoi(f.at(order));
        added.lowestOrder = added.lines == 0 ? o : std::min(added.lowestOrder, o);
        if (levels && (added.lines == 0 || std::stod(f.at(margin)) > highest)) {
            highest = std::stod(f.at(margin));
            added.highestMargin = f.at(margin);
        }
        added.manyLines += fourth < f.size() && !f[fourth].empty() ? 1 : 0;
        ++added.lines;
    }
    return added;
}

struct Mode {
    const char* name;
    std::vector<std::string> options;            // suggest's alone
    std::vector<std::string> levelOptions = {};  // of suggest and check
    bool powers = false;                         // a level column in the database
    bool levels() const { return powers || !levelOptions.empty(); }
};

// For every candidate listed, a new transmitter's, a new receiver's or a
// pair's (its transmitter's lines, the site's at its receiver and those of
// both), with its own bandwidths and levels or without: its conflicts,
// lowest order and worst margin are those of check's lines with it.
TEST_F(SuggestSignals, EachCandidateCountsTheLinesCheckGivesWithItsRow) {
    const Mode modes[] = {
        {"transmitter", {"--transmitter"}},
        {"transmitter, 25 kHz", {"--transmitter", "--tx-bandwidth", "25"}},
        {"receiver", {"--receiver"}},
        {"receiver, 30 kHz", {"--receiver", "--rx-bandwidth", "30"}},
        {"transmitter, levels", {"--transmitter"}, {"--isolation", "35", "--min-margin", "-5"}},
        {"receiver, levels", {"--receiver", "--rx-bandwidth", "16"}, {"--isolation", "40", "--iip3", "-10"}},
        {"transmitter, powers", {"--transmitter", "--tx-bandwidth", "16"}, {"--isolation", "35"}, true},
        {"receiver, powers", {"--receiver"}, {}, true},
        {"pair", {"--pair", "--split", "0.5"}},
        {"pair below, bandwidths", {"--pair", "--split", "-0.6", "--tx-bandwidth", "16", "--rx-bandwidth", "25"}},
        {"pair, levels", {"--pair", "--split", "0.3"}, {"--isolation", "35", "--min-margin", "-5"}},
    };
    std::mt19937 random(34034);
    for (const Mode& mode : modes) {
        std::int64_t many = 0;
        for (int round = 0; round < 3; ++round) {
            const std::string database = randomDatabase(random, 5 + round, mode.powers);
            const int signals = 4 + round;
            const std::string threads = round == 1 ? "1" : "3";
            writeFile("SITE.csv", database);
            std::vector<std::string> common = {
                "-q",        "--format", "csv", "-H", "2", "--max-order", "5", "--signals", std::to_string(signals),
                "--threads", threads};
            common.insert(common.end(), mode.levelOptions.begin(), mode.levelOptions.end());
            std::vector<std::string> suggest = mode.options;
            suggest.insert(suggest.end(), {"--band", "150.00625-152.00625", "--step", "0.1", "--count", "100"});
            suggest.insert(suggest.end(), common.begin(), common.end());
            suggest.push_back("SITE.csv");
            const std::vector<std::string> listed = csvRows(suggestCommand(suggest).out);
            ASSERT_EQ(listed.size(), 22u) << mode.name;
            const std::vector<std::string> header = csvFields(listed[0]);
            const bool pair = header[0] == "tx_mhz";
            const bool transmitter = mode.options[0] != "--receiver";
            const std::size_t conflicts = column(header, "conflicts"), lowest = column(header, "lowest_order");
            for (std::size_t k = 1; k < listed.size(); ++k) {
                const std::vector<std::string> f = csvFields(listed[k]);
                const std::string tx = transmitter ? f[0] : "", rx = pair ? f[1] : transmitter ? "" : f[0];
                auto option = [&](const char* name) {
                    const auto at = std::find(mode.options.begin(), mode.options.end(), name);
                    return at == mode.options.end() ? std::string() : *(at + 1);
                };
                writeFile("SITE.csv", database + "new," + tx + "," + rx + "," + option("--tx-bandwidth") + "," +
                                          option("--rx-bandwidth") + (mode.powers ? ",\n" : "\n"));
                std::vector<std::string> check = common;
                check.push_back("SITE.csv");
                const Added added = addedLines(checkCommand(check).out, signals, mode.levels());
                const std::string where = std::string(mode.name) + ", round " + std::to_string(round) + ": " + listed[k];
                EXPECT_EQ(f[conflicts], std::to_string(added.lines)) << where;
                EXPECT_EQ(f[lowest], added.lines == 0 ? "" : std::to_string(added.lowestOrder)) << where;
                if (mode.levels()) {
                    EXPECT_EQ(f[column(header, "worst_margin_db")], added.highestMargin) << where;
                }
                many += added.manyLines;
            }
            writeFile("SITE.csv", database);
        }
        EXPECT_GT(many, 10) << mode.name;
    }
}

}  // namespace
}  // namespace zv
