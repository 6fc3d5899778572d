// A site as a channel database: the same findings as its two site files
// where the bandwidths are uniform, each conflict held to its own window
// where they are not, the refusals of a database that is wrong, and the
// database and the site files turned into each other.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "site/channels.h"
#include "formats/formats.h"
#include "cli/check.h"
#include "cli/conversion.h"
#include "cli/options.h"
#include "common/exact.h"
#include "sites/sitefiles.h"
#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

// Frequencies pass through these two helpers in whole units, so the tests can compare and add them
// exactly instead of in doubles. units() calls value() on the parsed result, so text that is no
// number throws and ends the test there; it is meant for text the tests themselves wrote or have
// already seen accepted.
std::string decimal(Units value) { return unitsDecimal(value, 0); }
Units units(const std::string& megahertz) { return exactUnits(megahertz).value(); }
// An integer count of units, so fractions of a kilohertz are formed by multiplying first and
// dividing last: 125 * kilohertz / 10 is 12.5 kHz.
constexpr Units kilohertz = unitsPerMegahertz / 1000;

class Channels : public testing::HeadlessTest {
protected:
    CommandOutcome check(const std::vector<std::string>& arguments) { return checkCommand(arguments); }
};

// --- The database of uniform bandwidths means what the site files mean ---

struct RandomSite {
    // Kept as text, since the same strings go into both the site files and the database; a
    // difference in findings then cannot come from writing the number twice in different forms.
    std::vector<std::string> transmitters, receivers;  // MHz, as written
    std::string passband;                              // MHz
    // A half-width like the passband, but in kHz where the passband is in MHz; this is why the two
    // are doubled with different shifts when the database is written.
    std::string deviation;                             // kHz
    int harmonic = 3;
};

// Transmitters of a 150 MHz band, receivers on their products or near,
// duplicates now and then, in no order.
RandomSite randomSite(std::mt19937& random) {
    // Both bounds of the distribution are included, hence count - 1: pick(4) gives 0 to 3 and can
    // index an array of four. A count of 0 would make the range invalid.
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    // Draws low plus a whole number of steps, with high itself reachable when the step divides the
    // span. From 148 to 156 MHz in steps of 12.5 kHz there are 640 steps, so 641 possible values.
    auto grid = [&](Units low, Units high, Units step) {
        return low + step * std::uniform_int_distribution<Units>(0, (high - low) / step)(random);
    };
    RandomSite site;
    // One to seven transmitters, so tx.front() below exists. Nothing keeps two draws apart, so two
    // transmitters may share a frequency.
    std::vector<Units> tx(static_cast<std::size_t>(1 + pick(7)));
    for (Units& f : tx) f = grid(units("148"), units("156"), 125 * kilohertz / 10);
    for (Units f : tx) site.transmitters.push_back(decimal(f));
    const int receivers = 1 + pick(8);
    for (int r = 0; r < receivers; ++r) {
        const Units a = tx[static_cast<std::size_t>(pick(static_cast<int>(tx.size())))];
        const Units b = tx[static_cast<std::size_t>(pick(static_cast<int>(tx.size())))];
        // Either the two-signal product 2a - b or the three-signal product a + b - front. The
        // draws of a and b may coincide, and then both forms fall back on plain frequencies: with
        // a equal to b the first is simply a.
        const Units near = pick(2) == 0 ? 2 * a - b : a + b - tx.front();
        // Shifts the receiver by up to 10 kHz either way in steps of 0.25 kHz, so with passbands
        // of 0 to 12.5 kHz some products fall inside the window and others outside.
        site.receivers.push_back(decimal(near + grid(-10 * kilohertz, 10 * kilohertz, kilohertz / 4)));
        // About one receiver in five is entered twice, so the table can hold up to 16 entries from
        // 8 draws.
        if (pick(5) == 0) site.receivers.push_back(site.receivers.back());
    }
    const char* passbands[] = {"0.0125", "0.005", "0.00625", "0"};
    const char* deviations[] = {"0", "1.5", "2.5", "0.25"};
    // The 4 is the length of both arrays above and must follow them if a value is added or
    // removed.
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
    // The quoted note in the rows holds a comma, so a reader that split on bare commas would shift
    // the cells after it.
    std::string text = "Notes,RX_MHZ,rx_bandwidth_khz,Name,tx_bandwidth_KHZ,tx_mhz\n";
    const bool sharedRows = random() % 2 == 0;
    // Leaves the receive bandwidths blank in about a third of the databases. The caller must then
    // pass -p with the same passband, or the two runs would use different windows.
    const bool defaultReceivers = random() % 3 == 0;
    std::size_t t = 0, r = 0;
    // A bandwidth is written only beside a frequency of its own side, so a row with just a
    // transmitter has both receive cells blank.
    auto row = [&](const std::string& name, const std::string& tx, const std::string& rx) {
        text += "\"a, note\"," + rx + "," + (rx.empty() || defaultReceivers ? "" : rxBandwidth) + "," + name + "," +
                (tx.empty() ? "" : txBandwidth) + "," + tx + "\n";
    };
    // Pairs rows until the shorter table runs out; the two loops below go on from the same t and
    // r. Names therefore stay unique, and each table keeps the order of its site file: three
    // transmitters and one receiver give P1, T2, T3.
    for (; sharedRows && t < site.transmitters.size() && r < site.receivers.size(); ++t, ++r)
        row("P" + std::to_string(t + 1), site.transmitters[t], site.receivers[r]);
    for (; t < site.transmitters.size(); ++t) row("T" + std::to_string(t + 1), site.transmitters[t], "");
    for (; r < site.receivers.size(); ++r) row("R" + std::to_string(r + 1), "", site.receivers[r]);
    return text;
}

// A passband and a deviation are half-widths, while the database holds full bandwidths in kHz. The
// shift moves the decimal point on reading: a passband of 0.0125 MHz with shift 3 is 12.5 kHz and
// comes out as 25, and a deviation of 1.5 kHz with shift 0 comes out as 3.
std::string twice(const std::string& text, int shift) { return unitsDecimal(2 * exactUnits(text, shift).value(), 0); }

// The csv without the four name fields, checking those are filled.
std::string withoutNames(const std::string& csv, bool named) {
    // Rows are split at line ends before the cells are read, which works because the names
    // compared here hold no line break.
    std::string rows;
    std::istringstream lines(csv);
    bool header = true;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells = csvCells(line);
        EXPECT_EQ(cells.size(), 19u) << line;
        // The expectation above does not stop the test, so a row of another length is skipped here
        // before cells 15 to 18 are read past its end.
        if (cells.size() != 19) continue;
        if (!header) {
            // Cells 6 and 9 hold the signs in front of the second and third signal, so a blank one
            // tells that the signal is absent. For a row of two signals, the receiver's name and
            // two signal names (cells 15 to 17) must be filled and cell 18 blank; in a run from
            // site files all four must be blank.
            const int signals = cells[9].empty() ? (cells[6].empty() ? 1 : 2) : 3;
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(cells[static_cast<std::size_t>(15 + s)].empty(), !named || s > signals) << line;
        }
        header = false;
        // What stays is the fifteen cells of numbers and signs, which need no quoting, so they can
        // be joined again with bare commas.
        cells.resize(15);
        for (std::size_t c = 0; c < cells.size(); ++c) rows += (c > 0 ? "," : "") + cells[c];
        rows += "\n";
    }
    return rows;
}

// The summary's words without the receivers' names (one word each here;
// the totals line has none).
std::string summaryWithoutNames(const std::string& summary, bool named) {
    // Splitting each line into words and joining them with single blanks drops the column
    // alignment, which may differ between the two runs once a name takes up room.
    std::string words;
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> tokens;
        for (std::string token; in >> token;) tokens.push_back(token);
        // The name is the second word of a line. A name with a blank in it would leave a word
        // behind, so this holds just for one-word names such as P1 or R2.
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
    // The expression has two alternatives with a group each. The group that took no part in a
    // match gives an empty string, so joining both yields whichever one matched. The second takes
    // a title that begins with "R " up to its first line end or tag. Being static, the expression
    // is built once for all calls.
    static const std::regex counts("data-conflicts=\"([0-9]+)\"|<title>(R [^\n<]*)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), counts); it != std::sregex_iterator(); ++it)
        findings += (*it)[1].str() + (*it)[2].str() + "\n";
    return findings;
}

TEST_F(Channels, AUniformDatabaseFindsWhatItsSiteFilesFindWithPassbandAndDeviation) {
    // The fixed seed repeats the same sequence on each run, so a failing trial number can be run
    // again. How a distribution turns that sequence into values is left to the standard library,
    // so the sites may differ between platforms.
    std::mt19937 random(2204);
    int conflicts = 0;
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const RandomSite site = randomSite(random);
        writeFile("SITE.XMT", siteFile(site.transmitters));
        writeFile("SITE.RCV", siteFile(site.receivers));
        writeFile("SITE.csv", uniformDatabase(site, random, twice(site.deviation, 0), twice(site.passband, 3)));
        // The passband goes to both runs: the site files need it for each receiver, and the
        // database for the receivers whose bandwidth cell was left blank.
        const std::vector<std::string> common = {"-q", "-H", std::to_string(site.harmonic), "-p", site.passband};
        for (const char* format : {"csv", "summary", "svg"}) {
            for (const char* threads : {"1", "3", "8"}) {
                SCOPED_TRACE(std::string(format) + " on " + threads + " threads");
                // The two command lines differ in the deviation and the operands alone: the
                // database carries the deviation as its transmit bandwidths and would refuse the
                // option.
                std::vector<std::string> files = common, database = common;
                files.insert(files.end(), {"--format", format, "--threads", threads, "--deviation", site.deviation,
                                           "SITE.XMT", "SITE.RCV"});
                database.insert(database.end(), {"--format", format, "--threads", threads, "SITE.csv"});
                const CommandOutcome fromFiles = check(files), fromDatabase = check(database);
                EXPECT_EQ(fromDatabase.status, fromFiles.status);
                // The messages must agree as well as the findings, so a warning given for one form
                // of the site and not for the other fails here.
                EXPECT_EQ(fromDatabase.err, fromFiles.err);
                if (std::string(format) == "csv") {
                    EXPECT_EQ(withoutNames(fromDatabase.out, true), withoutNames(fromFiles.out, false));
                    // Counted on one of the three thread counts, so that a conflict is not added
                    // three times; the 1 taken off is the header line.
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
    // Guards the generator: were its sites free of conflicts, the comparisons above would pass on
    // empty results.
    EXPECT_GT(conflicts, 100);  // the sites do conflict
}

// --- Each conflict in its own window ---

struct Channel {
    // Text as it goes into the row, frequencies in MHz and bandwidths in kHz. An empty string
    // becomes a blank cell, which is how a channel has just one side.
    std::string name, tx, rx, txBandwidth, rxBandwidth;
};

// Nothing is quoted here, so names passed in must hold no comma, quote or line end.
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
    // The shift of -3 reads kHz as MHz, which puts the bandwidth in the same units as the
    // frequencies. A blank bandwidth counts as 0, and a name missing from the map throws.
    Units width = exactUnits(byName.at(cells[15]).rxBandwidth, -3).value_or(0);
    for (int s = 0; s < 3; ++s) {
        const std::string& k = cells[static_cast<std::size_t>(12 + s)];
        if (k.empty()) continue;
        const std::string& bandwidth = byName.at(cells[static_cast<std::size_t>(16 + s)]).txBandwidth;
        // The multiplier is signed, but a signal widens the window by its size whichever way it
        // enters the product. With a receiver of 12.5 kHz and two signals of 11 kHz at multipliers
        // 2 and -1, the width is 12.5 + 22 + 11 = 45.5 kHz.
        width += std::abs(std::stoi(k)) * exactUnits(bandwidth.empty() ? "0" : bandwidth, -3).value();
    }
    // The offset is doubled instead of the width being halved, because an odd width has no half in
    // whole units. That is also why one unit beyond the edge reads as -2. The result is exact only
    // as long as the csv gives the product and the receiver to the last unit.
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
    // The blank stands last on purpose: pick(4) leaves it out for the receivers placed on an edge,
    // and pick(5) lets it in for the receivers placed at random.
    const char* rxBandwidths[] = {"12.5", "25", "6.25", "20.000002", ""};
    // Indexed by order, from 1 to 9, with entry 0 unused: three signals of at most the third
    // harmonic give 9 as the highest order.
    std::array<int, 10> orders{};
    int ties = 0, beyond = 0, dropped = 0;
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<Channel> channels;
        std::vector<Units> tx;
        // The bound is drawn again at each turn. The first three turns pass whatever is drawn, the
        // fourth needs a draw of 1 or 2 and the fifth a draw of 2, so there are three to five
        // transmitters. The edges below need at least three.
        for (int t = 0; t < 3 + pick(3); ++t) {
            Units f = 0;
            // Draws again until the frequency is new, since the rows of the wide run are matched
            // to a transmitter by frequency alone.
            do f = units("150") + 25 * kilohertz * pick(200);
            while (std::count(tx.begin(), tx.end(), f) > 0);
            tx.push_back(f);
            channels.push_back({"tx" + std::to_string(t), decimal(tx.back()), "", txBandwidths[pick(5)], ""});
        }
        // On the edge of products of orders 9, 8, 6, 4, 3, 2 and 1.
        const auto &a = channels[0], &b = channels[1], &c = channels[2];
        auto width = [](const std::string& kHz) { return exactUnits(kHz.empty() ? "0" : kHz, -3).value(); };
        const std::string rxBandwidth = rxBandwidths[pick(4)];
        // These entries take all they need from a, b and c at once. Those are references into
        // channels, and the push_back calls further down may move its elements, so a, b and c must
        // not be used after this array. For 2a - b with bandwidths of 11 and 16 kHz and a receiver
        // of 12.5 kHz, the sum is 12.5 + 22 + 16 = 50.5 kHz, so the edge lies 25.25 kHz from the
        // product.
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
            // The receiver with extra 0 sits on the edge and has a room of 0; the one with extra 1
            // is a unit further out and has a room of -2. These are the two values counted as ties
            // and beyond.
            for (Units extra : {0, 1})
                channels.push_back({"rx" + std::to_string(r++), "",
                                    decimal(edge.product + side * (edge.halfWidths / 2 + extra)), "", rxBandwidth});
        }
        // Four more receivers on a 1 kHz grid, placed without regard to the products, bring in
        // offsets of no chosen size and bandwidths that differ within one site.
        for (int n = 0; n < 4; ++n)
            channels.push_back({"rx" + std::to_string(r++), "", decimal(units("150") + kilohertz * pick(5000)), "",
                                rxBandwidths[pick(5)]});
        // Receivers named by their frequency alone in the wide run below.
        std::vector<Units> rx;
        for (const Channel& channel : channels)
            if (!channel.rx.empty()) rx.push_back(units(channel.rx));
        std::sort(rx.begin(), rx.end());
        // A trial with two receivers on one frequency is passed over, because a row of the wide
        // run could not be traced to one of them.
        if (std::adjacent_find(rx.begin(), rx.end()) != rx.end()) continue;
        // Both site files are filled from the shuffled list, so the wide run and the database see
        // each table in the same order and their rows can be compared in order.
        std::shuffle(channels.begin(), channels.end(), random);
        std::map<std::string, Channel> byName;
        std::vector<std::string> transmitters, receivers;
        for (Channel& channel : channels) {
            // The default is twice 12.5 kHz. It is set in channels itself before the database is
            // written, so the file and the map used by roomInItsWindow hold the same figure.
            if (!channel.rx.empty() && channel.rxBandwidth.empty()) channel.rxBandwidth = "25";  // twice -p
            byName[channel.name] = channel;
            if (!channel.tx.empty()) transmitters.push_back(channel.tx);
            if (!channel.rx.empty()) receivers.push_back(channel.rx);
        }
        writeFile("SITE.csv", databaseOf(channels));
        // The same tables with a window wider than any of the database's.
        writeFile("SITE.XMT", siteFile(transmitters));
        writeFile("SITE.RCV", siteFile(receivers));
        // The window reaches 300 kHz to each side. The widest the rule can give here is a receiver
        // of 25 kHz and three signals of 16 kHz at multiplier 3: 25 + 144 = 169 kHz, or 84.5 kHz
        // to each side. A larger bandwidth in the lists above must stay under this limit.
        const CommandOutcome wide = check({"-q", "-H", "3", "-p", "0.3", "--format", "csv", "SITE.XMT", "SITE.RCV"});
        for (const char* threads : {"1", "4"}) {
            // No -H is given here, so the comparison with the wide run rests on the default
            // harmonic limit being the same 3.
            const CommandOutcome run = check({"-q", "-p", "0.0125", "--format", "csv", "--threads", threads, "SITE.csv"});
            ASSERT_EQ(run.err, "");
            std::vector<std::string> expected, found;
            std::istringstream wideRows(wide.out), rows(run.out);
            std::string line;
            // Takes the header off both outputs before the rows are compared.
            std::getline(wideRows, line);
            std::getline(rows, line);
            for (; std::getline(rows, line);) found.push_back(line);
            for (; std::getline(wideRows, line);) {
                std::vector<std::string> cells = csvCells(line);
                // The wide run names nothing: the names by frequency, as the rows give them.
                auto nameOf = [&](const std::string& megahertz, bool transmitter) {
                    // A channel without the side asked for is read as 0, which matches no
                    // frequency used here. A blank cell, left by a signal that is absent, finds
                    // nothing and gives an empty name, as the database run prints it.
                    for (const Channel& channel : channels)
                        if (!megahertz.empty() && units(transmitter          ? channel.tx.empty() ? "0" : channel.tx
                                                        : channel.rx.empty() ? "0"
                                                                             : channel.rx) == units(megahertz))
                            return channel.name;
                    return std::string();
                };
                cells[15] = nameOf(cells[0], false);
                // The frequencies of the three signals stand in cells 4, 7 and 10, and their names
                // go into cells 16, 17 and 18.
                for (int s = 0; s < 3; ++s)
                    cells[static_cast<std::size_t>(16 + s)] = nameOf(cells[static_cast<std::size_t>(4 + 3 * s)], true);
                const Units room = roomInItsWindow(cells, byName);
                // The rows of the wide run are gone through once for each thread count, so these
                // tallies are taken in the first pass alone.
                if (std::string(threads) == "1") {
                    ties += room == 0;
                    beyond += room == -2;
                    dropped += room < 0;
                }
                // A room of 0 is kept: the edge belongs to the window.
                if (room < 0) continue;
                ++orders[static_cast<std::size_t>(std::stoi(cells[3]))];
                std::string row;
                for (std::size_t f = 0; f < cells.size(); ++f) row += (f > 0 ? "," : "") + cells[f];
                expected.push_back(row);
            }
            // The vectors are compared in order, so the database run must give the surviving rows
            // in the order of the wide run, on four threads as on one.
            EXPECT_EQ(found, expected) << run.out;
            EXPECT_EQ(run.status, expected.empty() ? statusNoConflict : statusConflict);
        }
    }
    // These counts guard the generator: the comparison would mean little if some order, the exact
    // edge or the unit beyond it hardly came up.
    for (int order = 1; order <= 9; ++order) EXPECT_GT(orders[static_cast<std::size_t>(order)], 0) << order;
    EXPECT_GT(ties, 20);
    EXPECT_GT(beyond, 20);
    EXPECT_GT(dropped, 100);
}

// A run in doubles holds each conflict to its own window in doubles: the
// receiver's half bandwidth and each signal's half times its multiplier,
// here 12.5 + (2 x 2 + 1) / 2 = 15 kHz, the signals' share needed only
// beyond the receiver's own.
TEST(ChannelWindow, InDoublesTheSignalsWidenTheReceiversWindow) {
    // The bandwidths here are doubles in MHz: 25 kHz for the receiver, 2 and 1 kHz for the
    // transmitters.
    Site channels;
    channels.fileName = "SITE.csv";
    channels.receivers.resize(1);
    channels.receivers[0].bandwidth = 0.025;
    channels.transmitters.resize(2);
    channels.transmitters[0].bandwidth = 0.002;
    channels.transmitters[1].bandwidth = 0.001;
    // The cases keep 0.1 kHz or more away from the edges at 15 and 14 kHz, where rounding in
    // doubles could decide either way.
    const struct {
        double offsetKilohertz;
        bool kept;
    } cases[] = {{0, true}, {12, true}, {-12, true}, {14.9, true}, {-14.9, true}, {15.1, false}, {-15.1, false}};
    for (const auto& [offset, kept] : cases) {
        SCOPED_TRACE(offset);
        ConflictRecord conflict;
        // Receivers and signals are numbered from 1, so this points at receivers[0], and the
        // signals below at transmitters[0] and transmitters[1].
        conflict.receiver = 1;
        conflict.receiverFrequency = 150;
        conflict.product = 150 + offset / 1000;
        conflict.signals[0] = {1, 150, 0, 2, '+', 2, {}};
        conflict.signals[1] = {2, 150, 0, 1, '-', -1, {}};
        conflict.signalCount = 2;
        EXPECT_EQ(withinChannelWindow(channels, conflict), kept);
        // A signal's width counts as far as its multiplier says.
        conflict.signals[0].harmonic = 1;
        // With the first signal at harmonic 1 the window is 12.5 + (2 + 1) / 2 = 14 kHz, so an
        // offset of 14.9 kHz that was kept above is now dropped, while 12 kHz stays.
        EXPECT_EQ(withinChannelWindow(channels, conflict), std::abs(offset) <= 14);
    }
}

// --- Refusals ---

TEST_F(Channels, ADatabaseThatIsWrongIsStatusTwoNamingTheLineAndTheCell) {
    const std::string header = "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\n";
    const std::string good = "A,151.025,,11,\nB,152.05,150,,12.5\n";
    // Each message leaves out the program name in front. Lines are counted in the file and not in
    // rows: a quoted name with a line break moves the next row down by one. Quoted text is cut at
    // 60 characters, the opening quote or the mark counting as one. Where a mark is followed by a
    // C, the literals are split, since a hex escape would take in the C as a further digit.
    struct Case {
        std::string text, message;
    } cases[] = {
        {"", "SITE.csv: the file has no header row"},
        {"nom,tx_mhz\nA,151\n", "SITE.csv:1: the header has no name column"},
        {"name,notes\nA,x\n", "SITE.csv:1: the header has neither a tx_mhz nor an rx_mhz column"},
        {"name,TX_MHz,tx_mhz,rx_mhz\nA,1,1,2\n", "SITE.csv:1: the header has a tx_mhz column twice"},
        {header + good + "C,15O.5,,,\n", "SITE.csv:4: tx_mhz \"15O.5\" is not a frequency in MHz above 0 and below "
                                         "1000000, of at most 9 decimals"},
        {header + good + "C,,-150,,\n", "SITE.csv:4: rx_mhz \"-150\" is not a frequency in MHz above 0 and below "
                                        "1000000, of at most 9 decimals"},
        {header + good + "C,,150.0000000001,,\n", "SITE.csv:4: rx_mhz \"150.0000000001\" is not a frequency in MHz "
                                                  "above 0 and below 1000000, of at most 9 decimals"},
        {header + good + "C,153,,wide,\n", "SITE.csv:4: tx_bandwidth_khz \"wide\" is not a bandwidth in kHz of 0 or "
                                           "more and below 1000000, of at most 6 decimals"},
        {header + good + "C,,153,,-12.5\n", "SITE.csv:4: rx_bandwidth_khz \"-12.5\" is not a bandwidth in kHz of 0 "
                                            "or more and below 1000000, of at most 6 decimals"},
        {header + good + "C,,,,\n", "SITE.csv:4: neither tx_mhz nor rx_mhz holds a frequency"},
        {header + good + "A,153,,,\n", "SITE.csv:4: name \"A\" is the name of line 2 again"},
        {header + good + " ,153,,,\n", "SITE.csv:4: name is empty"},
        {header + good + "C,153,,\n", "SITE.csv:4: 4 fields where the header has 5"},
        {header + "\"A\nB\",151,,,\nC,\"15\"2,,,\n", "SITE.csv:4: text follows the closing quote of a field"},
        {header + good + "C,1\"53,,,\n", "SITE.csv:4: a quote inside a field that does not begin with one"},
        {header + good + "\"C,153,,,\n", "SITE.csv:4: a quoted field has no closing quote"},
        {header + "A,151,,,\n\nB,,150,,\n", "SITE.csv:3: a blank line inside the table"},
        {header + "A\xC3,151,,,\nB,,150,,\n", "SITE.csv:2: the text is not UTF-8"},
        {header + "A,,150,,\n", "SITE.csv: no row has a transmit frequency (tx_mhz)"},
        {header + "A,150,,,\n", "SITE.csv: no row has a receive frequency (rx_mhz)"},
        // No valid line is that long; the reading stops in it.
        {header + good + "C," + std::string(4100, '1') + ",,,\n",
         "SITE.csv:4: \"C," + std::string(58, '1') + "...\" is longer than the 4096 characters a line may hold"},
        {header + good + "\"" + std::string(5000, 'C') + "\",153,,,\nD,154,,,\n",
         "SITE.csv:4: \"\"" + std::string(59, 'C') + "...\" is longer than the 4096 characters a line may hold"},
        {header + good + "\x1a" + std::string(5000, ' '),
         "SITE.csv:4: \"\\x1a" + std::string(59, ' ') + "...\" is longer than the 4096 characters a line may hold"},
        {header + good + "\x1a" + "C,153,,,\n", "SITE.csv:4: text follows the end-of-file mark (character 26)"},
        {header + good + "C,153,,,\n\x1a\r\n \x1a\tx", "SITE.csv:6: text follows the end-of-file mark (character 26)"},
        {header + good + std::string(100, 'A') + ",153,,,\n" + std::string(100, 'A') + ",154,,,\n",
         "SITE.csv:5: name \"" + std::string(60, 'A') + "...\" is the name of line 4 again"},
        {header + good + "C," + std::string(100, '9') + ",,,\n",
         "SITE.csv:4: tx_mhz \"" + std::string(60, '9') +
             "...\" is not a frequency in MHz above 0 and below "
             "1000000, of at most 9 decimals"},
        {header + "A,x,,,\nB,x,,,\nC,x,,,\nD,x,,,\nE,x,,,\nF,x,,,\nG,x,,,\n",
         "SITE.csv:2: tx_mhz \"x\" is not a frequency in MHz above 0 and below 1000000, of at most 9 decimals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile("SITE.csv", c.text);
        const CommandOutcome outcome = check({"-q", "SITE.csv"});
        EXPECT_EQ(outcome.status, statusFailure);
        EXPECT_EQ(outcome.out, "");
        // Compares the beginning alone, because a file with several bad rows goes on to list the
        // others.
        EXPECT_TRUE(outcome.err.starts_with("zendrovar: " + c.message + "\n")) << outcome.err;
    }
    // Seven bad lines: five listed, the others counted.
    EXPECT_TRUE(check({"-q", "SITE.csv"}).err.ends_with("\nzendrovar: SITE.csv: 2 more problems\n"));
}

// A level cell lies in its range, its edges in, an exponent taken as in a
// frequency cell; beyond the edges, not finite or of 400 digits it is
// FILE:LINE naming the cell. The isolation file's cells alike.
TEST_F(Channels, LevelCellsLieInTheirRangesOrNameTheLineAndTheCell) {
    const std::string dbm = "a figure in dBm from -300 to 300";
    const std::string watts = "a power in W from 1e-33 to 1e27";
    const std::string attenuation = "a figure in dB from 0 to 400";
    // Far past the largest double, about 1.8e308, so its value cannot be held as a finite number;
    // 1e400 below is the same case written short.
    const std::string digits400(400, '9');
    struct Case {
        std::string column, range;
        std::vector<std::string> accepted, refused;
    };
    const std::vector<std::string> notFinite = {"inf", "nan", "1e400", digits400, "-" + digits400, "-+1", "1 W"};
    // Takes the list by value and adds the texts that are refused in any column, so each case
    // spells out just the values beyond its own range.
    auto with = [&](std::vector<std::string> refused) {
        refused.insert(refused.end(), notFinite.begin(), notFinite.end());
        return refused;
    };
    const std::vector<Case> cases = {
        {"tx_power_dbm", dbm, {"-3e2", "+300", "1e1", "-30000E-2"}, with({"-300.1", "3.001e2", "1e18"})},
        {"tx_power_w",
         watts,
         {"1e-33", "1E27", "0.001", "1000000000000000000000000000"},
         with({"0", "-1", "9.9e-34", "1.0001e27", "0." + std::string(400, '0') + "1"})},
        {"rx_iip3_dbm", dbm, {"-300", "3e+2"}, with({"-301", "300.0001"})},
        {"rx_iip2_dbm", dbm, {"-300.000", "3E2"}, with({"-3.0001e2", "1e3"})},
        {"rx_threshold_dbm", dbm, {"-3e2", "300"}, with({"-1e18", "300.01"})},
        {"isolation_db", attenuation, {"0", "4e2", "400.0", "0.5e1"}, with({"-0.1", "400.1", "-1e1"})},
    };
    for (const Case& c : cases) {
        // The isolation stands in a file of its own, so this column needs a second file and the
        // option that names it.
        const bool pairCell = c.column == "isolation_db";
        for (const bool accept : {true, false}) {
            for (const std::string& value : accept ? c.accepted : c.refused) {
                SCOPED_TRACE(c.column + " " + value);
                std::vector<std::string> arguments = {"-q", "--levels", "SITE.csv"};
                if (pairCell) {
                    writeFile("SITE.csv", "name,tx_mhz,rx_mhz\nA,151,\nB,152,\nR,,150\n");
                    writeFile("PAIRS.csv", "tx_name,rx_name,isolation_db\nB,R,20\nA,R," + value + "\n");
                    arguments.insert(arguments.begin(), {"--isolation-file", "PAIRS.csv"});
                } else {
                    // Channel B both transmits and receives, so the one row suits the columns of
                    // either side.
                    writeFile("SITE.csv", "name,tx_mhz,rx_mhz," + c.column + "\nA,151,,\nB,152,150," + value + "\n");
                }
                const CommandOutcome outcome = check(arguments);
                if (accept) {
                    EXPECT_EQ(outcome.err, "");
                    // Whether the levels lead to a conflict is of no concern here, so both
                    // outcomes other than a failure pass.
                    EXPECT_NE(outcome.status, statusFailure);
                    continue;
                }
                const std::string file = pairCell ? "PAIRS.csv" : "SITE.csv";
                EXPECT_EQ(outcome.status, statusFailure);
                // A message quotes 60 characters of a cell at most.
                const std::string quoted = value.size() <= 60 ? value : value.substr(0, 60) + "...";
                EXPECT_EQ(outcome.err,
                          "zendrovar: " + file + ":3: " + c.column + " \"" + quoted + "\" is not " + c.range + "\n");
            }
        }
    }
}

// A character 26 ends a database as it ends a site file; blanks, tabs, line
// ends and more of them may follow it.
TEST_F(Channels, AnEndOfFileMarkEndsTheDatabase) {
    // The site has a conflict at harmonic 2, since 2 x 151.025 - 152.05 = 150, so the outputs
    // compared below are not empty.
    const std::string site = "name,tx_mhz,rx_mhz\r\nA,151.025,\r\nB,152.05,\r\nC,,150\r\n";
    writeFile("SITE.csv", site);
    const CommandOutcome plain = check({"-q", "--format", "csv", "-H", "2", "SITE.csv"});
    ASSERT_EQ(plain.status, statusConflict) << plain.err;
    for (const std::string& ending : {std::string("\x1a"), std::string("\x1a\r\n \t\x1a\n"), std::string("\r\n\x1a")}) {
        SCOPED_TRACE(ending);
        writeFile("SITE.csv", site + ending);
        const CommandOutcome outcome = check({"-q", "--format", "csv", "-H", "2", "SITE.csv"});
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, statusConflict);
        EXPECT_EQ(outcome.out, plain.out);
    }
    // Takes off the last CR LF, so that the mark directly follows the cell holding 150.
    writeFile("SITE.csv", site.substr(0, site.size() - 2) + "\x1a");
    EXPECT_EQ(check({"-q", "--format", "csv", "-H", "2", "SITE.csv"}).out, plain.out) << "a mark ends the last row";
}

// Either table past the site files' 32 767 entries is refused at the row
// that takes it there, and the reading stops: the broken quote after that
// row is never reached.
TEST_F(Channels, TheEntryLimitIsCheckedAsTheRowsAreRead) {
    const std::string header = "name,tx_mhz,rx_mhz\n";
    // Each row has its own number in both the name and the frequency, so no row is refused for a
    // repeated name. The frequencies begin at 100000.5 MHz and stay below the limit of 1000000 for
    // the counts used here.
    auto rows = [](const char* prefix, int from, int count, bool transmit) {
        std::string text;
        for (int r = from; r < from + count; ++r) {
            const std::string frequency = std::to_string(100000 + r) + ".5";
            text += prefix + std::to_string(r) + (transmit ? "," + frequency + ",\n" : ",," + frequency + "\n");
        }
        return text;
    };
    struct Case {
        std::string text;
        std::string refusal;  // "" when the rows are taken
    } cases[] = {
        {header + rows("T", 0, siteFileEntryLimit, true) + rows("R", 0, 1, false), ""},
        {header + rows("T", 0, 20000, true) + rows("R", 0, 20000, false), ""},
        {header + rows("T", 0, siteFileEntryLimit + 1, true) + rows("R", 0, 1, false) + "\"broken\n",
         "SITE.csv:32769: a transmitter (tx_mhz) past the 32767 a site may hold"},
        {header + rows("T", 0, 1, true) + rows("R", 0, siteFileEntryLimit + 10, false) + "\"broken\n",
         "SITE.csv:32770: a receiver (rx_mhz) past the 32767 a site may hold"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        if (c.refusal.empty()) {
            const std::vector<ChannelRow> read = checkChannelText("SITE.csv", c.text, warnings);
            // The line ends less the header's give the number of rows, so this also checks that
            // none was lost at the limit.
            EXPECT_EQ(read.size(), static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n') - 1));
            continue;
        }
        try {
            checkChannelText("SITE.csv", c.text, warnings);
            // Reached when nothing was thrown; without it a text that is wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "taken: " << c.refusal;
        } catch (const DeviceError& error) {
            EXPECT_EQ(error.message, c.refusal);
        }
    }
}

// The isolation file is read as a database is: no line past the limit, a
// mark ends it, and a message quotes a cell short.
TEST_F(Channels, TheIsolationFileIsReadAsTheDatabase) {
    const std::string header = "tx_name,rx_name,isolation_db\r\n";
    struct Case {
        std::string text;
        std::string refusal;  // "" when the rows are taken
    } cases[] = {
        {header + "A,B,70\r\n\x1a", ""},
        {header + "A,B,70\x1a\r\n\x1a ", ""},
        {header + "A,B,70\r\n\x1a" + "C,D,30\r\n", "PAIRS.csv:3: text follows the end-of-file mark (character 26)"},
        {header + "A," + std::string(5000, 'B') + ",70\r\n",
         "PAIRS.csv:2: \"A," + std::string(58, 'B') + "...\" is longer than the 4096 characters a line may hold"},
        {header + "A,B," + std::string(80, '7') + "x\r\n",
         "PAIRS.csv:2: isolation_db \"" + std::string(60, '7') + "...\" is not a figure in dB from 0 to 400"},
    };
    for (const Case& c : cases) {
        // Cuts the text, as one case holds a cell of 5000 characters that would swamp the trace.
        SCOPED_TRACE(c.text.substr(0, 80));
        writeFile("PAIRS.csv", c.text);
        if (c.refusal.empty()) {
            const std::vector<IsolationRow> rows = readIsolationRows("PAIRS.csv");
            // The accepted texts hold one row, so a mark or a blank after it that was read as a
            // further row shows here. The assertion also guards the call to front() below.
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows.front().isolationDb, 70);
            continue;
        }
        try {
            readIsolationRows("PAIRS.csv");
            ADD_FAILURE() << "taken: " << c.refusal;
        } catch (const DeviceError& error) {
            EXPECT_EQ(error.message, c.refusal);
        }
    }
}

TEST_F(Channels, QuotedNamesBlanksAByteOrderMarkAndCrLfAreRfc4180) {
    // The blanks around the header name and the number 150 are dropped, and the blank lines at the
    // end are taken, where one between two rows would be refused.
    writeFile("SITE.csv", "\xEF\xBB\xBF"
                          "Name , RX_MHZ,tx_mhz\r\n"
                          "\"Fire, \"\"North\"\"\r\nRPT\", 150 ,\"151.025\"\r\n"
                          "Taxi,,152.05\r\n"
                          "Bus,,153.075\r\n\r\n\r\n");
    const CommandOutcome outcome = check({"-q", "--format", "csv", "-H", "1", "SITE.csv"});
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, statusConflict);
    // The product is 151.025 + 152.05 - 153.075 = 150. The first channel appears twice, as the
    // receiver and as the first signal, because its row holds both frequencies. Its name must come
    // out quoted again, with its inner quotes doubled and its line break kept.
    EXPECT_NE(outcome.out.find("150,150.0000,0.000,3,151.0250,1,+,152.0500,1,-,153.0750,1,1,1,-1,"
                               "\"Fire, \"\"North\"\"\r\nRPT\",\"Fire, \"\"North\"\"\r\nRPT\",Taxi,Bus\n"),
              std::string::npos)
        << outcome.out;
}

TEST(ChannelArguments, ADatabaseTakesNoReportNoDeviationAndNoOtherSite) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--format", "report", "SITE.csv"},
         "the report is for two site files; with a channel database use --format csv, summary, svg, html or remedies"},
        {{"--site", "LIST.TXT", "--format", "report"},
         "the report is for two site files; with a channel database use --format csv, summary, svg, html or remedies"},
        {{"--deviation", "2", "--format", "csv", "SITE.CSV"},
         "--deviation is for two site files; a channel database gives each transmitter its tx_bandwidth_khz"},
        {{"--lenient", "SITE.csv"}, "--lenient is for two site files; a channel database is always read strictly"},
        {{"--site", "SITE.csv", "A.XMT"}, "too many operands: \"A.XMT\" (--site names the site)"},
        {{"SITE.XMT"}, "the receiver file is missing"},
    };
    for (const Case& c : cases) {
        // Just the arguments are parsed, so none of the files named in the cases has to exist.
        const CheckRequest request = parseCheckArguments(c.arguments);
        EXPECT_EQ(request.kind, CheckRequest::Kind::UsageError) << c.error;
        EXPECT_EQ(request.error, c.error);
    }
    // A lone operand ending in .csv is taken as a database whatever its case, and the format then
    // defaults to the summary. With --site, as in the next request, the name needs no such ending.
    const CheckRequest byDefault = parseCheckArguments({"Site.CSV"});
    EXPECT_EQ(byDefault.kind, CheckRequest::Kind::Run);
    EXPECT_EQ(byDefault.options.databaseFileName, "Site.CSV");
    EXPECT_EQ(byDefault.options.format, OutputFormat::Summary);
    const CheckRequest named = parseCheckArguments({"--site", "hill.txt", "--format", "svg"});
    EXPECT_EQ(named.options.databaseFileName, "hill.txt");
    EXPECT_EQ(named.options.format, OutputFormat::Svg);
}

// --- import and export ---

class Conversion : public Channels {
protected:
    CommandOutcome convert(bool import, const std::vector<std::string>& arguments) {
        // Parsing and running are chosen by the same flag, so a request goes to the command it was
        // made for. A usage error is recorded as a failure here, but the run still follows.
        const ConversionRequest request = import ? parseImportArguments(arguments) : parseExportArguments(arguments);
        EXPECT_EQ(request.kind, ConversionRequest::Kind::Run) << request.error;
        Capture errors;
        CommandOutcome outcome;
        outcome.status = import ? runImport(request, errors.stream) : runExport(request, errors.stream);
        outcome.err = errors.text();
        return outcome;
    }
};

// Compares by value and in order: 151.0250 and 151.025 give the same units. Cutting at the CR
// takes lines with either ending, but a blank line would throw in units().
std::vector<Units> valuesOf(const std::string& siteText) {
    std::vector<Units> values;
    std::istringstream lines(siteText);
    for (std::string line; std::getline(lines, line);) values.push_back(units(line.substr(0, line.find('\r'))));
    return values;
}

TEST_F(Conversion, ImportThenExportGivesBackTheFrequenciesAndTheFindings) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const RandomSite site = randomSite(random);
        std::vector<std::string> transmitters = site.transmitters;
        // The change is made in a copy, and the checks below compare with the frequencies in site.
        transmitters.front() = " " + transmitters.front() + "0 ";  // as a user writes it
        writeFile("SITE.XMT", siteFile(transmitters));
        writeFile("SITE.RCV", siteFile(site.receivers));
        ASSERT_EQ(convert(true,
                          {"-p", site.passband, "--deviation", site.deviation, "-o", "SITE.csv", "SITE.XMT", "SITE.RCV"})
                      .status,
                  statusNoConflict);
        const std::string database = readFile("SITE.csv");
        // The transmitters are named T1 onward and the receivers R1 onward; the two commas after
        // R1 show that its transmit cell is blank.
        EXPECT_TRUE(database.starts_with("name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\r\nT1,"));
        EXPECT_NE(database.find("\r\nR1,,"), std::string::npos);
        ASSERT_EQ(convert(false, {"SITE.csv", "--xmt", "BACK.XMT", "--rcv", "BACK.RCV"}).status, statusNoConflict);
        EXPECT_EQ(valuesOf(readFile("BACK.XMT")), valuesOf(siteFile(site.transmitters)));
        EXPECT_EQ(valuesOf(readFile("BACK.RCV")), valuesOf(siteFile(site.receivers)));
        const std::string back = readFile("BACK.XMT") + readFile("BACK.RCV");
        // As many CRs as LFs, which is what lines ending in CR LF give.
        EXPECT_EQ(std::count(back.begin(), back.end(), '\n'), std::count(back.begin(), back.end(), '\r'));
        // The database means what the files mean with that passband and deviation.
        const CommandOutcome files =
            check({"-q", "--format", "csv", "-p", site.passband, "--deviation", site.deviation, "SITE.XMT", "SITE.RCV"});
        // No -p or --deviation goes with the database, so the import must have written both into
        // the bandwidth columns for the findings to agree.
        EXPECT_EQ(withoutNames(check({"-q", "--format", "csv", "SITE.csv"}).out, true), withoutNames(files.out, false));
    }
}

TEST_F(Conversion, NeitherWritesOverAnInputNorLeavesAPartOfAFile) {
    writeFile("SITE.XMT", "151.025\r\n");
    writeFile("SITE.RCV", "150\r\n");
    // The output is also the second input, so the command must refuse before it opens the file for
    // writing; the next check confirms that the content survived.
    EXPECT_EQ(convert(true, {"-o", "SITE.RCV", "SITE.XMT", "SITE.RCV"}).err,
              "zendrovar: Cannot write \"SITE.RCV\": it is a file this command reads\n");
    EXPECT_EQ(readFile("SITE.RCV"), "150\r\n");
    writeFile("OLD.csv", "old\n");
    // The transmitter file is there and the receiver file is not, so the failure comes with part
    // of the input readable, and the old output must still be whole.
    const CommandOutcome refused = convert(true, {"-o", "OLD.csv", "SITE.XMT", "MISSING.RCV"});
    EXPECT_EQ(refused.status, statusFailure);
    EXPECT_EQ(readFile("OLD.csv"), "old\n");
    writeFile("SITE.csv", "name,tx_mhz,rx_mhz\nA,151.0250,150.5\n");
    EXPECT_EQ(convert(false, {"SITE.csv", "--xmt", "SITE.csv", "--rcv", "B.RCV"}).err,
              "zendrovar: Cannot write \"SITE.csv\": it is a file this command reads\n");
    writeFile("BAD.csv", "name,tx_mhz\nA,x\n");
    // The outputs named here already exist. The bad cell has to be found before either is touched,
    // so SITE.XMT keeps its line.
    EXPECT_EQ(convert(false, {"BAD.csv", "--xmt", "SITE.XMT", "--rcv", "SITE.RCV"}).status, statusFailure);
    EXPECT_EQ(readFile("SITE.XMT"), "151.025\r\n");
    EXPECT_EQ(convert(false, {"SITE.csv", "--xmt", "A.XMT", "--rcv", "A.RCV"}).status, statusNoConflict);
    // The frequency is exported as it was written, with its last zero, and the one row supplies
    // both files.
    EXPECT_EQ(readFile("A.XMT"), "151.0250\r\n");
    EXPECT_EQ(readFile("A.RCV"), "150.5\r\n");
}

}  // namespace
}  // namespace zv
