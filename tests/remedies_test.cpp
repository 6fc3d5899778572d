// What to do about the harmful conflicts: the figures and the ranking
// worked by hand on a small database, each remedy checked by running again
// with it applied, and the study page's section of the same ranking.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/remedies.h"
#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

using Row = std::vector<std::string>;

// The table's rows as words; a name here has no blank in it.
std::vector<Row> tableRows(const std::string& text) {
    std::vector<Row> rows;
    for (const std::string& line : outputLines(text)) {
        std::istringstream words(line);
        rows.emplace_back();
        for (std::string word; words >> word;) rows.back().push_back(word);
    }
    return rows;
}

class Remedies : public testing::HeadlessTest {};

// Four transmitters at 40 dBm, iip3 0 dBm and 40 dB of isolation but where
// the pairs' file says otherwise, blocking at +20 dBm so that no signal
// reaches it; each receiver's window 1 kHz wide, so that just the product
// meant lands on it:
//   RX1 150 = 2A - B: 2 (40 - 50) + (40 - 45) - 2 x 0 = -25 dBm, margin 35.0
//   RX2 160 = 2C, at the spurious limit 43 + 10 dB: 40 - 40 - 53 = -53 dBm,
//            margin 47.0
//   RX3 155 = D on the receiver: 0 dBm, margin 30.0
//   RX5 151 = A on the receiver: 0 dBm, margin 20.0
//   RX6 153 = 2B - A: 0 dBm, margin -10.0, never harmful
// A remedy's figure is the least tenth x that takes each margin m below the
// least harmful one L: m - s x < L, s being |k| of the transmitter (2 for A
// in 2A - B), the order on a receiver, 1 for a single signal.
TEST_F(Remedies, handWorkedFiguresInTheirRanking) {
    writeFile("HAND.csv", "name,tx_mhz,rx_mhz,rx_bandwidth_khz,rx_threshold_dbm\n"
                          "A,151,,,\nB,152,,,\nC,80,,,\nD,155,,,\n"
                          "RX1,,150,1,-60\nRX2,,160,1,-100\nRX3,,155,1,-30\nRX5,,151,1,-20\nRX6,,153,1,10\n");
    writeFile("PAIRS.csv", "tx_name,rx_name,isolation_db\nA,RX1,50\nB,RX1,45\n");
    struct Case {
        const char* kind;
        std::vector<std::string> options;
        std::vector<Row> rows;  // after the header
    };
    const std::vector<Case> cases = {
        {"harmful from 0 dB: A clears two, then the least need first, a transmitter before a receiver",
         {},
         {
             {"transmitter", "A", "151", "2", "35.0", "20.1", "-"},  // max(35.0 / 2 -> 17.6, 20.0 / 1 -> 20.1)
             {"receiver", "RX1", "150", "1", "35.0", "11.7", "-"},   // 35.0 / 3 = 11.67 -> 11.7
             {"receiver", "RX5", "151", "1", "20.0", "20.1", "-"},
             {"transmitter", "D", "155", "1", "30.0", "30.1", "-"},
             {"receiver", "RX3", "155", "1", "30.0", "30.1", "-"},
             {"transmitter", "B", "152", "1", "35.0", "35.1", "-"},
             {"transmitter", "C", "80", "1", "47.0", "47.1", "47.1"},
             {"receiver", "RX2", "160", "1", "47.0", "47.1", "-"},
             {"total", "-", "4", "47.0", "47.1", "47.1"},
         }},
        {"harmful from 25 dB: the figures take the margins below 25.0",
         {"--min-margin", "25"},
         {
             {"receiver", "RX1", "150", "1", "35.0", "3.4", "-"},   // 10.0 / 3 = 3.33 -> 3.4
             {"transmitter", "A", "151", "1", "35.0", "5.1", "-"},  // 10.0 / 2 = 5.0: still 25.0 -> 5.1
             {"transmitter", "D", "155", "1", "30.0", "5.1", "-"},  // A before D in the site's order
             {"receiver", "RX3", "155", "1", "30.0", "5.1", "-"},
             {"transmitter", "B", "152", "1", "35.0", "10.1", "-"},
             {"transmitter", "C", "80", "1", "47.0", "22.1", "22.1"},
             {"receiver", "RX2", "160", "1", "47.0", "22.1", "-"},
             {"total", "-", "3", "47.0", "22.1", "22.1"},
         }},
        {"nothing harmful: the header and an empty total", {"--min-margin", "50"}, {{"total", "-", "0", "-", "-", "-"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> arguments = {
            "-q", "-H",         "2",  "--max-order", "3",        "--iip3",           "0",         "--isolation",
            "40", "--blocking", "20", "--format",    "remedies", "--isolation-file", "PAIRS.csv", "HAND.csv"};
        arguments.insert(arguments.begin(), c.options.begin(), c.options.end());
        const CommandOutcome outcome = checkCommand(arguments);
        const std::vector<Row> rows = tableRows(outcome.out);
        ASSERT_FALSE(rows.empty()) << outcome.err;
        EXPECT_EQ(rows.front(), (Row{"remedy", "name", "mhz", "harmful", "worst_margin_db", "extra_isolation_db",
                                     "harmonic_filter_db"}));
        EXPECT_EQ(std::vector<Row>(rows.begin() + 1, rows.end()), c.rows) << outcome.out;
    }
}

TEST(RemedyFigures, theLeastTenthThatTakesAMarginBelowTheHarmfulOne) {
    struct Case {
        std::int64_t margin, harmful;
        int slope;
        std::int64_t clearing;
    };
    for (const Case& c :
         std::vector<Case>{{350, 0, 3, 117},  // 11.67 -> 11.7
                           {300, 0, 3, 101},  // exactly 10.0 leaves 0.0, harmful
                           {0, 0, 1, 1},
                           {-5, 0, 2, 0},
                           {100, -200, 4, 76},  // to -20.1 from 10.0: 30.1 / 4
                           {-150, -200, 1, 51}}) {
        SCOPED_TRACE(std::to_string(c.margin) + " over " + std::to_string(c.harmful));
        EXPECT_EQ(clearingTenths(c.margin, c.slope, c.harmful), c.clearing);
        EXPECT_LT(c.margin - c.slope * c.clearing, c.harmful);
        if (c.clearing > 0) {
            EXPECT_GE(c.margin - c.slope * (c.clearing - 1), c.harmful);
        }
    }
    EXPECT_EQ(harmfulTenths(std::nullopt), 0);
    EXPECT_EQ(harmfulTenths(25.0), 250);
    EXPECT_EQ(harmfulTenths(-20.04), -200);  // -20.0 is the least shown margin that reaches it
    EXPECT_EQ(harmfulTenths(0.01), 1);
}

// --- Each remedy applied: run again with it ---

// Transmitters of a 6 MHz band at powers of their own, receivers on their
// two-signal products or near, on a transmitter or on its second harmonic,
// with intercepts and thresholds of their own.
std::string randomSite(std::mt19937& random) {
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    std::vector<int> tx(static_cast<std::size_t>(3 + pick(6)));
    for (int& f : tx) f = 150000 + 125 * pick(48);  // kHz
    auto mhz = [](int kilohertz) { return std::to_string(kilohertz / 1000) + "." + std::to_string(kilohertz % 1000); };
    std::string text = "name,tx_mhz,rx_mhz,rx_bandwidth_khz,tx_power_dbm,rx_iip3_dbm,rx_threshold_dbm\n";
    for (std::size_t t = 0; t < tx.size(); ++t)
        text += "T" + std::to_string(t + 1) + "," + mhz(tx[t]) + ",,," + std::to_string(30 + 5 * pick(4)) + ",,\n";
    const int receivers = 3 + pick(8);
    for (int r = 0; r < receivers; ++r) {
        const int a = tx[static_cast<std::size_t>(pick(static_cast<int>(tx.size())))];
        const int b = tx[static_cast<std::size_t>(pick(static_cast<int>(tx.size())))];
        const int f =
            std::array{2 * a - b, a + b - tx.front(), a, 2 * a}[static_cast<std::size_t>(pick(4))] + 125 * (pick(3) - 1);
        const std::string thresholds[] = {"", "-60", "-95.5"};
        const std::string iip3 = pick(2) == 0 ? "" : std::to_string(pick(20) - 5);
        text += "R" + std::to_string(r + 1) + ",," + mhz(f) + ",25,," + iip3 + "," + thresholds[pick(3)] + "\n";
    }
    return text;
}

struct Leveled {
    std::string receiver;
    std::set<std::string> transmitters;
    int signals = 0;
    int harmonic = 0;  // of a single signal
    double margin = 0;
};

std::vector<Leveled> leveledRows(const std::string& csv) {
    std::vector<Leveled> rows;
    const std::vector<std::string> lines = outputLines(csv);
    if (lines.empty()) return rows;
    std::map<std::string, std::size_t> column;
    const std::vector<std::string> header = csvCells(lines.front());
    for (std::size_t c = 0; c < header.size(); ++c) column[header[c]] = c;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::vector<std::string> cells = csvCells(lines[l]);
        Leveled row{cells.at(column.at("receiver_name")), {}, 0, 0, std::stod(cells.at(column.at("margin_db")))};
        for (const char* name : {"tx1_name", "tx2_name", "tx3_name"})
            if (!cells.at(column.at(name)).empty()) {
                row.transmitters.insert(cells.at(column.at(name)));
                ++row.signals;
            }
        if (row.signals == 1) row.harmonic = std::stoi(cells.at(column.at("h1")));
        rows.push_back(row);
    }
    return rows;
}

class RemediesApplied : public Remedies {
protected:
    std::vector<std::string> base;  // the run's options before the site
    std::string least;              // the least harmful margin, as --min-margin or "0"

    std::vector<Leveled> harmfulRows(const std::vector<std::string>& more) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.insert(arguments.end(), {"--format", "csv", "--levels", "SITE.csv"});
        std::vector<Leveled> rows = leveledRows(checkCommand(arguments).out);
        std::erase_if(rows, [this](const Leveled& row) { return row.margin < std::stod(least) - 1e-9; });
        return rows;
    }

    // The rows of a remedy: the named transmitter's pairs, or every pair
    // into the named receiver, at the default plus `extra`.
    void writePairs(const std::string& kind, const std::string& name, const std::vector<std::string>& transmitters,
                    const std::vector<std::string>& receivers, double extra) {
        std::string pairs = "tx_name,rx_name,isolation_db\n";
        for (const std::string& t : transmitters)
            for (const std::string& r : receivers)
                if ((kind == "transmitter" && t == name) || (kind == "receiver" && r == name))
                    pairs += t + "," + r + "," + std::to_string(40 + extra) + "\n";
        writeFile("PAIRS.csv", pairs);
    }
};

bool concerns(const Leveled& row, const std::string& kind, const std::string& name) {
    return kind == "transmitter" ? row.transmitters.contains(name) : row.receiver == name;
}

std::vector<std::string> namesOf(const std::string& site, char prefix) {
    std::vector<std::string> names;
    for (const std::string& line : outputLines(site))
        if (!line.empty() && line.front() == prefix) names.push_back(line.substr(0, line.find(',')));
    return names;
}

double powerOf(const std::string& site, const std::string& transmitter) {
    for (const std::string& line : outputLines(site))
        if (line.starts_with(transmitter + ",")) return std::stod(csvCells(line).at(4));
    return 0;
}

TEST_F(RemediesApplied, eachRemedyClearsItsConflictsAndATenthLessDoesNot) {
    std::mt19937 random(3203);
    int applied = 0, filters = 0, unclearable = 0;
    for (int site = 0; site < 12; ++site) {
        const std::string text = randomSite(random);
        writeFile("SITE.csv", text);
        const std::vector<std::string> transmitters = namesOf(text, 'T'), receivers = namesOf(text, 'R');
        least = site % 2 == 0 ? "0" : "-20";
        // 40 dB of isolation puts many signals above the default blocking
        // level: blocking rows and products beyond the model's domain are
        // among the remedies' conflicts.
        base = {"-q", "-H", "3", "--isolation", "40"};
        if (least != "0") base.insert(base.end(), {"--min-margin", least});
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), {"--format", "remedies", "SITE.csv"});
        const std::vector<Row> table = tableRows(checkCommand(arguments).out);
        const std::vector<Leveled> harmful = harmfulRows({});
        ASSERT_GE(table.size(), 2u);
        EXPECT_EQ(table.back().at(2), std::to_string(harmful.size())) << "site " << site;
        for (std::size_t r = 1; r + 1 < table.size(); ++r) {
            const Row& remedy = table[r];
            const std::string& kind = remedy[0];
            const std::string& name = remedy[1];
            SCOPED_TRACE("site " + std::to_string(site) + ": " + kind + " " + name + " " + remedy[5]);
            const auto taking = [&](const std::vector<Leveled>& rows) {
                return std::count_if(rows.begin(), rows.end(), [&](const Leveled& l) { return concerns(l, kind, name); });
            };
            EXPECT_EQ(std::to_string(taking(harmful)), remedy[3]);
            if (remedy[6] != "-") {
                // The filter on top of the spurious limit, given as every
                // harmonic's attenuation: this transmitter's own harmonics go.
                const auto harmonics = [&](const std::vector<Leveled>& rows) {
                    return std::count_if(rows.begin(), rows.end(), [&](const Leveled& l) {
                        return l.signals == 1 && l.harmonic >= 2 && l.transmitters.contains(name);
                    });
                };
                const double spurious = 43 + powerOf(text, name) - 30;
                const double filter = std::stod(remedy[6]);
                EXPECT_EQ(harmonics(harmfulRows({"--harmonic-attenuation", std::to_string(spurious + filter)})), 0);
                EXPECT_GT(harmonics(harmfulRows({"--harmonic-attenuation", std::to_string(spurious + filter - 0.1)})), 0);
                ++filters;
            }
            if (remedy[5] == "none") {
                // Another transmitter overloads the receiver: no isolation
                // of this one's clears every conflict, the most it may take
                // neither.
                writePairs(kind, name, transmitters, receivers, 360);
                EXPECT_GT(taking(harmfulRows({"--isolation-file", "PAIRS.csv"})), 0);
                ++unclearable;
                continue;
            }
            const double extra = std::stod(remedy[5]);
            writePairs(kind, name, transmitters, receivers, extra);
            EXPECT_EQ(taking(harmfulRows({"--isolation-file", "PAIRS.csv"})), 0);
            writePairs(kind, name, transmitters, receivers, extra - 0.1);
            EXPECT_GT(taking(harmfulRows({"--isolation-file", "PAIRS.csv"})), 0) << "a tenth less is not enough";
            ++applied;
        }
    }
    EXPECT_GT(applied, 40) << "the sites must have remedies to apply";
    EXPECT_GT(unclearable, 0) << "and some that no isolation of one transmitter gives";
    EXPECT_GT(filters, 2) << "and harmonic filters among them";
}

// --- The study page ---

// The names of the page's remedies section in their order, the total last.
std::vector<std::string> sectionNames(const std::string& page) {
    std::vector<std::string> names;
    const std::size_t start = page.find("<section id=\"remedies\">");
    if (start == std::string::npos) return names;
    const std::size_t end = page.find("</section>", start);
    for (std::size_t at = page.find("<tr><td>", start); at < end; at = page.find("<tr><td>", at + 1)) {
        const std::size_t name = page.find("<bdi>", at) + 5;
        names.push_back(page.substr(at + 8, page.find("<td", at + 8) - at - 8) + " " +
                        page.substr(name, page.find("</bdi>", name) - name));
    }
    return names;
}

TEST_F(Remedies, theStudyPageHasTheSameRankingWithLevelsOnly) {
    std::mt19937 random(11);
    writeFile("SITE.csv", randomSite(random));
    const std::vector<Row> table =
        tableRows(checkCommand({"-q", "--isolation", "40", "--format", "remedies", "SITE.csv"}).out);
    std::vector<std::string> ranked;
    for (std::size_t r = 1; r < table.size(); ++r)
        ranked.push_back(table[r][0] + " " + (table[r][0] == "total" ? "" : table[r][1]));
    ASSERT_GT(ranked.size(), 3u);
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(sectionNames(checkCommand({"-q", "--threads", threads, "--isolation", "40", "--format", "html",
                                             "--levels", "SITE.csv"})
                                   .out),
                  ranked);
    }
    writeFile("PLAIN.csv", "name,tx_mhz,rx_mhz\nA,151,\nB,152,\nRX,,150\n");
    const std::string withoutLevels = checkCommand({"-q", "--format", "html", "PLAIN.csv"}).out;
    EXPECT_NE(withoutLevels.find("id=\"receivers\""), std::string::npos);
    EXPECT_EQ(withoutLevels.find("id=\"remedies\""), std::string::npos);
}

// A site of many channels with long names: the page lists the first of
// the ranking, each name cut, and counts the rest.
TEST(RemediesSection, thePageListsTheFirstOfTheRankingAndCountsTheRest) {
    constexpr int receivers = 300;
    Site site;
    SiteRemedies remedies;
    std::vector<double> frequencies(receivers + 1, 0.0);
    remedies.receivers.resize(receivers + 1);
    for (int r = 1; r <= receivers; ++r) {
        ChannelEntry receiver;
        receiver.name = std::string(500, 'a' + static_cast<char>(r % 26));
        site.receivers.push_back(receiver);
        frequencies[static_cast<std::size_t>(r)] = 150 + r * 0.025;
        // Receiver r clears r conflicts: the last comes first.
        remedies.receivers[static_cast<std::size_t>(r)] = {r, 100, 40, 0, 0};
    }
    RunTables tables;
    tables.receivers = {frequencies, {}, receivers};
    const std::string html = remediesHtml(remedies, site, tables);
    EXPECT_LT(html.size(), 200'000u);
    EXPECT_NE(html.find("and 100 more remedies"), std::string::npos);
    const std::size_t first = html.find("<tr><td>receiver");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(html.find("<td class=\"n\">", first), html.find("<td class=\"n\">157.5<td class=\"n\">300<td"))
        << "receiver 300 first";
    EXPECT_EQ(html.find(std::string(41, 'a' + receivers % 26)), std::string::npos) << "a name cut to 40";
}

TEST(RemedyArguments, theFormatTurnsLevelsOnAndTakesNoTop) {
    const CheckRequest remedies = parseCheckArguments({"--format", "remedies", "SITE.csv"});
    ASSERT_EQ(remedies.kind, CheckRequest::Kind::Run) << remedies.error;
    EXPECT_TRUE(remedies.options.levels);
    const CheckRequest top = parseCheckArguments({"--format", "remedies", "--top", "3", "SITE.csv"});
    EXPECT_EQ(top.kind, CheckRequest::Kind::UsageError);
    EXPECT_NE(top.error.find("--top"), std::string::npos) << top.error;
}

}  // namespace
}  // namespace zv
