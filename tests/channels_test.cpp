// A site as a channel database: the same findings as its two site files
// where the bandwidths are uniform, each conflict held to its own window
// where they are not, the refusals of a database that is wrong, and the
// database and the site files turned into each other.
#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/conversion.h"
#include "cli/options.h"
#include "common/exact.h"
#include "support/capture.h"
#include "support/headless.h"

namespace zv {
namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// RFC 4180 fields of one row without line breaks inside quotes.
std::vector<std::string> csvCells(const std::string& row) {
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

std::string decimal(Units value) { return unitsDecimal(value, 0); }
Units units(const std::string& megahertz) { return exactUnits(megahertz).value(); }
constexpr Units kilohertz = unitsPerMegahertz / 1000;

class Channels : public testing::HeadlessTest {
protected:
    Outcome check(const std::vector<std::string>& arguments) {
        const CheckRequest request = parseCheckArguments(arguments);
        EXPECT_EQ(request.kind, CheckRequest::Kind::Run) << request.error;
        Capture out, errors;
        Outcome outcome;
        outcome.status = runCheck(request.options, out.stream, errors.stream);
        outcome.out = out.text();
        outcome.err = errors.text();
        return outcome;
    }
};

// --- The database of uniform bandwidths means what the site files mean ---

struct RandomSite {
    std::vector<std::string> transmitters, receivers;  // MHz, as written
    std::string passband;                              // MHz
    std::string deviation;                             // kHz
    int harmonic = 3;
};

// Transmitters of a 150 MHz band, receivers on their products or near,
// duplicates now and then, in no order.
RandomSite randomSite(std::mt19937& random) {
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    auto grid = [&](Units low, Units high, Units step) {
        return low + step * std::uniform_int_distribution<Units>(0, (high - low) / step)(random);
    };
    RandomSite site;
    std::vector<Units> tx(static_cast<std::size_t>(1 + pick(7)));
    for (Units& f : tx) f = grid(units("148"), units("156"), 125 * kilohertz / 10);
    for (Units f : tx) site.transmitters.push_back(decimal(f));
    const int receivers = 1 + pick(8);
    for (int r = 0; r < receivers; ++r) {
        const Units a = tx[static_cast<std::size_t>(pick(static_cast<int>(tx.size())))];
        const Units b = tx[static_cast<std::size_t>(pick(static_cast<int>(tx.size())))];
        const Units near = pick(2) == 0 ? 2 * a - b : a + b - tx.front();
        site.receivers.push_back(decimal(near + grid(-10 * kilohertz, 10 * kilohertz, kilohertz / 4)));
        if (pick(5) == 0) site.receivers.push_back(site.receivers.back());
    }
    const char* passbands[] = {"0.0125", "0.005", "0.00625", "0"};
    const char* deviations[] = {"0", "1.5", "2.5", "0.25"};
    site.passband = passbands[pick(4)];
    site.deviation = deviations[pick(4)];
    site.harmonic = 1 + pick(3);
    return site;
}

std::string siteFile(const std::vector<std::string>& frequencies) {
    std::string text;
    for (const std::string& f : frequencies) text += f + "\r\n";
    return text;
}

// Columns in another order and case, one the program ignores, LF lines;
// the i-th transmitter and the i-th receiver share a row now and then, and
// the receivers' bandwidth is left to -p in some.
std::string uniformDatabase(const RandomSite& site, std::mt19937& random, const std::string& txBandwidth,
                            const std::string& rxBandwidth) {
    std::string text = "Notes,RX_MHZ,rx_bandwidth_khz,Name,tx_bandwidth_KHZ,tx_mhz\n";
    const bool sharedRows = random() % 2 == 0;
    const bool defaultReceivers = random() % 3 == 0;
    std::size_t t = 0, r = 0;
    auto row = [&](const std::string& name, const std::string& tx, const std::string& rx) {
        text += "\"a, note\"," + rx + "," + (rx.empty() || defaultReceivers ? "" : rxBandwidth) + "," + name + "," +
                (tx.empty() ? "" : txBandwidth) + "," + tx + "\n";
    };
    for (; sharedRows && t < site.transmitters.size() && r < site.receivers.size(); ++t, ++r)
        row("P" + std::to_string(t + 1), site.transmitters[t], site.receivers[r]);
    for (; t < site.transmitters.size(); ++t) row("T" + std::to_string(t + 1), site.transmitters[t], "");
    for (; r < site.receivers.size(); ++r) row("R" + std::to_string(r + 1), "", site.receivers[r]);
    return text;
}

std::string twice(const std::string& text, int shift) { return unitsDecimal(2 * exactUnits(text, shift).value(), 0); }

// The csv without the four name fields, checking those are filled.
std::string withoutNames(const std::string& csv, bool named) {
    std::string rows;
    std::istringstream lines(csv);
    bool header = true;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells = csvCells(line);
        EXPECT_EQ(cells.size(), 19u) << line;
        if (cells.size() != 19) continue;
        if (!header) {
            const int signals = cells[9].empty() ? (cells[6].empty() ? 1 : 2) : 3;
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(cells[static_cast<std::size_t>(15 + s)].empty(), !named || s > signals) << line;
        }
        header = false;
        cells.resize(15);
        for (std::size_t c = 0; c < cells.size(); ++c) rows += (c > 0 ? "," : "") + cells[c];
        rows += "\n";
    }
    return rows;
}

// The summary's words without the receivers' names (one word each here;
// the totals line has none).
std::string summaryWithoutNames(const std::string& summary, bool named) {
    std::string words;
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> tokens;
        for (std::string token; in >> token;) tokens.push_back(token);
        if (named && tokens.size() > 1 && tokens[0] != "total") tokens.erase(tokens.begin() + 1);
        for (const std::string& token : tokens) words += token + " ";
        words += "\n";
    }
    return words;
}

// What the picture says of the conflicts: each receiver's count and each
// marker's conflict line, in document order.
std::string pictureFindings(const std::string& svg) {
    std::string findings;
    static const std::regex counts("data-conflicts=\"([0-9]+)\"|<title>(R [^\n<]*)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), counts); it != std::sregex_iterator(); ++it)
        findings += (*it)[1].str() + (*it)[2].str() + "\n";
    return findings;
}

TEST_F(Channels, AUniformDatabaseFindsWhatItsSiteFilesFindWithPassbandAndDeviation) {
    std::mt19937 random(2204);
    int conflicts = 0;
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const RandomSite site = randomSite(random);
        writeFile("SITE.XMT", siteFile(site.transmitters));
        writeFile("SITE.RCV", siteFile(site.receivers));
        writeFile("SITE.csv", uniformDatabase(site, random, twice(site.deviation, 0), twice(site.passband, 3)));
        const std::vector<std::string> common = {"-q", "-H", std::to_string(site.harmonic), "-p", site.passband};
        for (const char* format : {"csv", "summary", "svg"}) {
            for (const char* threads : {"1", "3", "8"}) {
                SCOPED_TRACE(std::string(format) + " on " + threads + " threads");
                std::vector<std::string> files = common, database = common;
                files.insert(files.end(), {"--format", format, "--threads", threads, "--deviation", site.deviation,
                                           "SITE.XMT", "SITE.RCV"});
                database.insert(database.end(), {"--format", format, "--threads", threads, "SITE.csv"});
                const Outcome fromFiles = check(files), fromDatabase = check(database);
                EXPECT_EQ(fromDatabase.status, fromFiles.status);
                EXPECT_EQ(fromDatabase.err, fromFiles.err);
                if (std::string(format) == "csv") {
                    EXPECT_EQ(withoutNames(fromDatabase.out, true), withoutNames(fromFiles.out, false));
                    if (std::string(threads) == "1")
                        conflicts += static_cast<int>(std::count(fromFiles.out.begin(), fromFiles.out.end(), '\n')) - 1;
                } else if (std::string(format) == "summary") {
                    EXPECT_EQ(summaryWithoutNames(fromDatabase.out, true), summaryWithoutNames(fromFiles.out, false));
                } else {
                    EXPECT_EQ(pictureFindings(fromDatabase.out), pictureFindings(fromFiles.out));
                }
            }
        }
    }
    EXPECT_GT(conflicts, 100);  // the sites do conflict
}

// --- Each conflict in its own window ---

struct Channel {
    std::string name, tx, rx, txBandwidth, rxBandwidth;
};

std::string databaseOf(const std::vector<Channel>& channels) {
    std::string text = "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\r\n";
    for (const Channel& c : channels)
        text += c.name + "," + c.tx + "," + c.rx + "," + c.txBandwidth + "," + c.rxBandwidth + "\r\n";
    return text;
}

// The rule written out: twice |product - receiver| within the receiver's
// bandwidth and each signal's times |k|, in units. How far within: 0 on the
// edge, -2 one unit beyond.
Units roomInItsWindow(const std::vector<std::string>& cells, const std::map<std::string, Channel>& byName) {
    Units width = exactUnits(byName.at(cells[15]).rxBandwidth, -3).value_or(0);
    for (int s = 0; s < 3; ++s) {
        const std::string& k = cells[static_cast<std::size_t>(12 + s)];
        if (k.empty()) continue;
        const std::string& bandwidth = byName.at(cells[static_cast<std::size_t>(16 + s)]).txBandwidth;
        width += std::abs(std::stoi(k)) * exactUnits(bandwidth.empty() ? "0" : bandwidth, -3).value();
    }
    const Units offset = units(cells[1]) - units(cells[0]);
    return width - 2 * (offset < 0 ? -offset : offset);
}

// Mixed bandwidths on random sites, with receivers put on the very edge of
// a product's window and one unit beyond: the database's conflicts are the
// products of a run with a window wider than any that the rule keeps.
TEST_F(Channels, EachConflictLiesWithinItsOwnWindowToTheLastUnit) {
    std::mt19937 random(22);
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    const char* txBandwidths[] = {"11", "16", "0", "3.000001", "5.5"};
    const char* rxBandwidths[] = {"12.5", "25", "6.25", "20.000002", ""};
    std::array<int, 10> orders{};
    int ties = 0, beyond = 0, dropped = 0;
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<Channel> channels;
        std::vector<Units> tx;
        for (int t = 0; t < 3 + pick(3); ++t) {
            Units f = 0;
            do f = units("150") + 25 * kilohertz * pick(200);
            while (std::count(tx.begin(), tx.end(), f) > 0);
            tx.push_back(f);
            channels.push_back({"tx" + std::to_string(t), decimal(tx.back()), "", txBandwidths[pick(5)], ""});
        }
        // On the edge of products of orders 9, 8, 6, 4, 3, 2 and 1.
        const auto &a = channels[0], &b = channels[1], &c = channels[2];
        auto width = [](const std::string& kHz) { return exactUnits(kHz.empty() ? "0" : kHz, -3).value(); };
        const std::string rxBandwidth = rxBandwidths[pick(4)];
        struct Edge {
            Units product, halfWidths;  // twice the half-width: the widths with their multipliers
        } edges[] = {
            {3 * tx[0] + 3 * tx[1] - 3 * tx[2],
             width(rxBandwidth) + 3 * (width(a.txBandwidth) + width(b.txBandwidth) + width(c.txBandwidth))},
            {3 * tx[0] + 3 * tx[1] - 2 * tx[2],
             width(rxBandwidth) + 3 * (width(a.txBandwidth) + width(b.txBandwidth)) + 2 * width(c.txBandwidth)},
            {3 * tx[0] - 2 * tx[1] + tx[2],
             width(rxBandwidth) + 3 * width(a.txBandwidth) + 2 * width(b.txBandwidth) + width(c.txBandwidth)},
            {2 * tx[0] + tx[1] - tx[2],
             width(rxBandwidth) + 2 * width(a.txBandwidth) + width(b.txBandwidth) + width(c.txBandwidth)},
            {2 * tx[0] - tx[1], width(rxBandwidth) + 2 * width(a.txBandwidth) + width(b.txBandwidth)},
            {tx[0] + tx[1], width(rxBandwidth) + width(a.txBandwidth) + width(b.txBandwidth)},
            {tx[0], width(rxBandwidth) + width(a.txBandwidth)},
        };
        int r = 0;
        for (const Edge& edge : edges) {
            if (edge.halfWidths % 2 != 0) continue;  // no receiver of whole units on that edge
            const Units side = pick(2) == 0 ? 1 : -1;
            for (Units extra : {0, 1})
                channels.push_back({"rx" + std::to_string(r++), "",
                                    decimal(edge.product + side * (edge.halfWidths / 2 + extra)), "", rxBandwidth});
        }
        for (int n = 0; n < 4; ++n)
            channels.push_back({"rx" + std::to_string(r++), "", decimal(units("150") + kilohertz * pick(5000)), "",
                                rxBandwidths[pick(5)]});
        // Receivers named by their frequency alone in the wide run below.
        std::vector<Units> rx;
        for (const Channel& channel : channels)
            if (!channel.rx.empty()) rx.push_back(units(channel.rx));
        std::sort(rx.begin(), rx.end());
        if (std::adjacent_find(rx.begin(), rx.end()) != rx.end()) continue;
        std::shuffle(channels.begin(), channels.end(), random);
        std::map<std::string, Channel> byName;
        std::vector<std::string> transmitters, receivers;
        for (Channel& channel : channels) {
            if (!channel.rx.empty() && channel.rxBandwidth.empty()) channel.rxBandwidth = "25";  // twice -p
            byName[channel.name] = channel;
            if (!channel.tx.empty()) transmitters.push_back(channel.tx);
            if (!channel.rx.empty()) receivers.push_back(channel.rx);
        }
        writeFile("SITE.csv", databaseOf(channels));
        // The same tables with a window wider than any of the database's.
        writeFile("SITE.XMT", siteFile(transmitters));
        writeFile("SITE.RCV", siteFile(receivers));
        const Outcome wide = check({"-q", "-H", "3", "-p", "0.3", "--format", "csv", "SITE.XMT", "SITE.RCV"});
        for (const char* threads : {"1", "4"}) {
            const Outcome run = check({"-q", "-p", "0.0125", "--format", "csv", "--threads", threads, "SITE.csv"});
            ASSERT_EQ(run.err, "");
            std::vector<std::string> expected, found;
            std::istringstream wideRows(wide.out), rows(run.out);
            std::string line;
            std::getline(wideRows, line);
            std::getline(rows, line);
            for (; std::getline(rows, line);) found.push_back(line);
            for (; std::getline(wideRows, line);) {
                std::vector<std::string> cells = csvCells(line);
                // The wide run names nothing: the names by frequency, as the rows give them.
                auto nameOf = [&](const std::string& megahertz, bool transmitter) {
                    for (const Channel& channel : channels)
                        if (!megahertz.empty() && units(transmitter          ? channel.tx.empty() ? "0" : channel.tx
                                                        : channel.rx.empty() ? "0"
                                                                             : channel.rx) == units(megahertz))
                            return channel.name;
                    return std::string();
                };
                cells[15] = nameOf(cells[0], false);
                for (int s = 0; s < 3; ++s)
                    cells[static_cast<std::size_t>(16 + s)] = nameOf(cells[static_cast<std::size_t>(4 + 3 * s)], true);
                const Units room = roomInItsWindow(cells, byName);
                if (std::string(threads) == "1") {
                    ties += room == 0;
                    beyond += room == -2;
                    dropped += room < 0;
                }
                if (room < 0) continue;
                ++orders[static_cast<std::size_t>(std::stoi(cells[3]))];
                std::string row;
                for (std::size_t f = 0; f < cells.size(); ++f) row += (f > 0 ? "," : "") + cells[f];
                expected.push_back(row);
            }
            EXPECT_EQ(found, expected) << run.out;
            EXPECT_EQ(run.status, expected.empty() ? statusNoConflict : statusConflict);
        }
    }
    for (int order = 1; order <= 9; ++order) EXPECT_GT(orders[static_cast<std::size_t>(order)], 0) << order;
    EXPECT_GT(ties, 20);
    EXPECT_GT(beyond, 20);
    EXPECT_GT(dropped, 100);
}

}  // namespace
}  // namespace zv
