// The estimated levels at the receivers: products worked out by hand from
// the model's formulas, the conflicts of highest margin against the whole
// csv sorted, the least margin and the exit status, and the refusals.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "study/levels.h"
#include "cli/options.h"
#include "cli/suggest.h"
#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

// Takes a ratio of amplitudes, hence 20 and not 10: 6.0 / 3.0 gives 6.02 dB. shareDb below works
// on shares of power and uses 10 * log10, so the two must not be swapped.
double decibels(double ratio) { return 20 * std::log10(ratio); }
// The factor 1000 turns watts into milliwatts: 5 W is 5000 mW, 36.99 dBm; 10 W is 40 dBm. Zero
// watts would give minus infinity.
double dbmOfWatts(double watts) { return 10 * std::log10(watts * 1000); }
// A double, since orders reach 27 at nine harmonics and 14! = 87178291200 no longer fits 32 bits;
// a double still holds that exactly. The loop starts at 2, so 0 and 1 both give 1.
double factorial(int n) {
    double product = 1;
    for (int i = 2; i <= n; ++i) product *= i;
    return product;
}

// The csv's columns by their header.
struct CsvTable {
    // Header text to cell index, so the tests name their columns and do not depend on the order in
    // which the csv has them.
    std::map<std::string, std::size_t> columns;
    // Kept beside the split cells so that whole rows can be compared as text, where a difference
    // in any column shows.
    std::vector<std::string> rows;  // as written
    // Parallel to rows: the same index is the same line of the csv, the header not counted.
    std::vector<std::vector<std::string>> cells;
    // An unknown column, or a row with too few cells, throws std::out_of_range and fails the test.
    // The row index itself is not checked and must be below rows.size().
    const std::string& at(std::size_t row, const std::string& column) const { return cells[row].at(columns.at(column)); }
    // std::stod throws on an empty cell, so this asks for a margin in the row, also where the row
    // has no level.
    double margin(std::size_t row) const { return std::stod(at(row, "margin_db")); }
};

// Splits the output into lines and takes the first as the header. rows and cells are pushed
// together, which keeps their indices in step.
CsvTable csvTable(const std::string& text) {
    CsvTable table;
    std::vector<std::string> lines = outputLines(text);
    // Output without even a header gives a table of no rows. columns is empty then too, so a later
    // at() would throw.
    if (lines.empty()) return table;
    const std::vector<std::string> header = csvCells(lines.front());
    for (std::size_t c = 0; c < header.size(); ++c) table.columns[header[c]] = c;
    // Starts at 1 to pass over the header line.
    for (std::size_t l = 1; l < lines.size(); ++l) {
        table.rows.push_back(lines[l]);
        table.cells.push_back(csvCells(lines[l]));
    }
    return table;
}

// A row's signed multipliers by transmitter name.
std::map<std::string, int> multipliersOf(const CsvTable& table, std::size_t row) {
    // Keyed by name, so comparing with an expected map does not depend on which of the slots 1 to
    // 3 a transmitter stands in. A name that stood in two slots would keep the later multiplier.
    std::map<std::string, int> multipliers;
    for (int s = 1; s <= 3; ++s) {
        // An empty k marks a slot that the product does not use: 2A-B fills two slots, a harmonic
        // one.
        const std::string& k = table.at(row, "k" + std::to_string(s));
        if (!k.empty()) multipliers[table.at(row, "tx" + std::to_string(s) + "_name")] = std::stoi(k);
    }
    return multipliers;
}

// The fixture of the tests that run the command on files they write first. The TEST cases without
// it call the share function or the argument parsers directly.
class Levels : public testing::HeadlessTest {
protected:
    // everyProduct selects the path through the loops, which the tests compare with the default
    // one on the workers. The default of false is what the remaining tests use.
    CommandOutcome check(const std::vector<std::string>& arguments, bool everyProduct = false) {
        return checkCommand(arguments, everyProduct);
    }
};

// --- Products worked out by hand ---

struct HandTransmitter {
    // Texts, since they go into the cells as they stand. A case fills one of the two powers and
    // leaves the other empty, so both ways of giving a power are read.
    std::string name, megahertz, powerDbm, powerWatts;
};
struct HandCase {
    // Describes the case and names it in a failure's trace.
    const char* kind;
    std::vector<HandTransmitter> transmitters;
    std::string iip3, iip2, thresholdCell;  // the receiver's cells, "" for the options' figures
    // Data rows without the header, which the test puts before them. When empty, no isolation file
    // is written and the pairs take the isolation from the options.
    std::string isolations;                 // the isolation file's rows
    std::vector<std::string> options;
    // Compared whole with a row's multipliers, so a product with a further transmitter or another
    // sign does not match.
    std::map<std::string, int> multipliers;  // the product: a signed multiplier per transmitter
    // Unrounded, whereas the csv shows tenths; the comparison therefore allows 0.05.
    double level;                            // dBm, from the formulas
    double threshold;                        // dBm
};

// The receiver at 150 MHz, each case's transmitters placed so that the
// product lands on it exactly; its window is 1 kHz wide.
std::string handDatabase(const HandCase& c) {
    // Nine columns. A transmitter's row leaves the receiver's cells empty and the receiver's row
    // the transmitter's, so the runs of commas must be changed along with this header.
    std::string text = "name,tx_mhz,rx_mhz,rx_bandwidth_khz,tx_power_dbm,tx_power_w,rx_iip3_dbm,rx_iip2_dbm,"
                       "rx_threshold_dbm\n";
    for (const HandTransmitter& t : c.transmitters)
        text += t.name + "," + t.megahertz + ",,," + t.powerDbm + "," + t.powerWatts + ",,,\n";
    return text + "RX,,150,1,,," + c.iip3 + "," + c.iip2 + "," + c.thresholdCell + "\n";
}

TEST_F(Levels, handWorkedProductsHaveTheirLevelsAndMargins) {
    // P = power - isolation at the receiver, for each case's own figures.
    const std::vector<HandCase> cases = {
        {"a transmitter on the receiver, its power in W",
         {{
             "A",
             "150",
             "",
             "5",
         }},
         "",
         "",
         "-107",
         "A,RX,55\n",
         {},
         {{"A", 1}},
         dbmOfWatts(5) - 55,
         -107},
        {"a harmonic at the spurious limit: -13 dBm less the isolation",
         {{"A", "75", "47", ""}},
         "",
         "",
         "-100",
         "A,RX,60\n",
         {},
         {{"A", 2}},
         47 - 60 - (43 + 10 * std::log10(std::pow(10, (47 - 30) / 10.0))),
         -100},
        {"a harmonic of an attenuation given",
         {{"A", "50", "30", ""}},
         "",
         "",
         "",
         "",
         {"--harmonic-attenuation", "70", "--isolation", "35"},
         {{"A", 3}},
         30 - 35 - 70,
         -120},
        {"2A-B",
         {{"A", "151", "40", ""}, {"B", "152", "43", ""}},
         "-5",
         "",
         "-110",
         "A,RX,50\nB,RX,45\n",
         {},
         {{"A", 2}, {"B", -1}},
         2 * (40 - 50) + (43 - 45) - 2 * -5 + decibels(3.0 / 3.0),
         -110},
        {"A+B-C, three carriers 6 dB above two",
         {{"A", "151", "37", ""}, {"B", "152", "", "10"}, {"C", "153", "44", ""}},
         "3",
         "",
         "",
         "A,RX,45\nB,RX,50\nC,RX,62.5\n",
         {"--threshold", "-116.5"},
         {{"A", 1}, {"B", 1}, {"C", -1}},
         (37 - 45) + (dbmOfWatts(10) - 50) + (44 - 62.5) - 2 * 3 + decibels(6.0 / 3.0),
         -116.5},
        {"3A-2B, fifth order from the third-order intercept",
         {{"A", "152", "45", ""}, {"B", "153", "45", ""}},
         "-2",
         "",
         "-118",
         "",
         {"--isolation", "60"},
         {{"A", 3}, {"B", -2}},
         3 * (45 - 60) + 2 * (45 - 60) - 4 * -2 + decibels(10.0 / 10.0),
         -118},
        {"2A+B-2C",
         {{"A", "101", "40", ""}, {"B", "152", "40", ""}, {"C", "102", "40", ""}},
         "",
         "",
         "",
         "",
         {"--iip3", "6", "--isolation", "50"},
         {{"A", 2}, {"B", 1}, {"C", -2}},
         5 * (40 - 50) - 4 * 6 + decibels(30.0 / 10.0),
         -120},
        {"A+B, from the second-order intercept",
         {{"A", "70", "40", ""}, {"B", "80", "30", ""}},
         "",
         "25",
         "-95",
         "A,RX,40\nB,RX,20\n",
         {},
         {{"A", 1}, {"B", 1}},
         (40 - 40) + (30 - 20) - 25 + decibels(2.0 / 2.0),
         -95},
        {"A+B with the options' second-order intercept",
         {{"A", "70", "40", ""}, {"B", "80", "30", ""}},
         "",
         "",
         "",
         "",
         {"--iip2", "55", "--isolation", "45", "--threshold", "-90"},
         {{"A", 1}, {"B", 1}},
         (40 - 45) + (30 - 45) - 55,
         -90},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.kind);
        writeFile("HAND.csv", handDatabase(c));
        // The database's name ends the list. What a case adds goes in at the front, which leaves
        // it last.
        std::vector<std::string> arguments = {"--format", "csv", "-q", "HAND.csv"};
        // Without rows the option is left out altogether, so those cases exercise the single
        // figure of --isolation.
        if (!c.isolations.empty()) {
            writeFile("PAIRS.csv", "tx_name,rx_name,isolation_db\n" + c.isolations);
            arguments.insert(arguments.begin(), {"--isolation-file", "PAIRS.csv"});
        }
        arguments.insert(arguments.begin(), c.options.begin(), c.options.end());
        // Every signal below the blocking level: no row but the products.
        arguments.insert(arguments.begin(), {"--blocking", "20"});
        const CommandOutcome outcome = check(arguments);
        // Status 1 says that conflicts were found. The assertion ends the test here, since without
        // them there are no rows to look at.
        ASSERT_EQ(outcome.status, 1) << outcome.err;
        const CsvTable table = csvTable(outcome.out);
        // Counts the rows with the case's multipliers, to catch a product that is missing as well
        // as one reported twice.
        int found = 0;
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            // Checked before the filter below, so it holds for the other products that land on the
            // receiver too.
            EXPECT_EQ(table.at(r, "kind"), "intermod") << table.rows[r];
            // Further products of the same transmitters may land in the window; their levels are
            // not worked out here.
            if (multipliersOf(table, r) != c.multipliers) continue;
            ++found;
            // Half of the last digit shown: a level rounded to tenths lies within 0.05 dB of the
            // exact one.
            EXPECT_NEAR(std::stod(table.at(r, "level_dbm")), c.level, 0.05) << table.rows[r];
            EXPECT_NEAR(table.margin(r), c.level - c.threshold, 0.05) << table.rows[r];
        }
        EXPECT_EQ(found, 1) << outcome.out;
    }
}

// Each order takes its own intercept: orders 2n - 1 and 2n the odd one's,
// above 9 the ninth's, each the receiver's third-order one unless given,
// a receiver's cell before the option.
struct OrderCase {
    // Describes the case by order and by where its intercept comes from.
    const char* kind;
    std::string a, b;  // the two transmitters, aA - bB landing on 150 MHz
    // Both are positive; B's sign is put in where the row is looked up. The order is ka + kb, for
    // example 5 + 1 = 6 for 5 * 61 - 155 = 150 MHz.
    int ka, kb;
    // Empty leaves the figure to the option or, where that is absent too, to the third-order
    // intercept.
    std::string iip3Cell, iip5Cell, iip7Cell, iip9Cell;
    std::vector<std::string> options;
    double intercept;  // the one the product takes, dBm
};

TEST_F(Levels, eachOrderTakesItsOwnIntercept) {
    // Differ from one another and from the 5 dBm given for --iip3, so that a product taking the
    // wrong order's intercept has a visibly wrong level.
    const std::vector<std::string> orderOptions = {"--iip5", "15", "--iip7", "20", "--iip9", "25"};
    const std::vector<OrderCase> cases = {
        {"4: the third's", "60", "30", 3, 1, "", "", "", "", orderOptions, 5},
        {"5 from --iip5", "152", "153", 3, 2, "", "", "", "", orderOptions, 15},
        {"6: the fifth's", "61", "155", 5, 1, "", "", "", "", orderOptions, 15},
        {"7 from its cell before --iip7", "153", "154", 4, 3, "", "", "-1", "", orderOptions, -1},
        {"8: the seventh's", "41", "137", 7, 1, "", "", "", "", orderOptions, 20},
        {"9 from --iip9", "154", "155", 5, 4, "", "", "", "", orderOptions, 25},
        {"10: the ninth's", "30", "120", 9, 1, "", "", "", "30", orderOptions, 30},
        {"5 not given: the receiver's own third-order", "152", "153", 3, 2, "-4", "", "", "", {}, -4},
        {"9 not given: the option's third-order", "154", "155", 5, 4, "", "", "", "", {"--iip3", "7"}, 7},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // The transmitters' rows leave all the receiver's cells empty. RX has a window of 1 kHz
        // around 150 MHz, on which aA - bB lands exactly.
        writeFile("ORDERS.csv", "name,tx_mhz,rx_mhz,rx_bandwidth_khz,rx_iip3_dbm,rx_iip5_dbm,rx_iip7_dbm,rx_iip9_dbm\n"
                                "A," +
                                    c.a + ",,,,,,\nB," + c.b + ",,,,,,\nRX,,150,1," + c.iip3Cell + "," + c.iip5Cell +
                                    "," + c.iip7Cell + "," + c.iip9Cell + "\n");
        // Both transmitters arrive at 40 - 60 = -20 dBm, below the blocking level of 0 dBm, so
        // neither overloads the receiver and the products keep their levels.
        std::vector<std::string> arguments = {"--format",   "csv",         "-q",          "-H",         "9",
                                              "--tx-power", "40",          "--isolation", "60",         "--iip3",
                                              "5",          "--threshold", "-300",        "--blocking", "0"};
        // Comes after the common arguments on purpose: the last case gives --iip3 a second time,
        // and its expected 7 dBm rests on the later figure replacing the 5 before it.
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("ORDERS.csv");
        const CommandOutcome outcome = check(arguments);
        ASSERT_EQ(outcome.status, 1) << outcome.err;
        const CsvTable table = csvTable(outcome.out);
        const int order = c.ka + c.kb;
        // The sum of the arriving signals, less order - 1 times the intercept, plus the ratio of
        // factorials that sets the product against the reference one of its order. For order 4 as
        // 3A-B: 4 * -20 - 3 * 5 = -95 dBm; the reference is 2! * 2! = 4 against 3! * 1! = 6, which
        // is -3.52 dB, so the level is -98.52 dBm. 3A-2B is itself the reference of order 5 and
        // gets 0 dB.
        const double level =
            order * (40 - 60) - (order - 1) * c.intercept +
            decibels(factorial((order + 1) / 2) * factorial(order / 2) / (factorial(c.ka) * factorial(c.kb)));
        int found = 0;
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            // With nine harmonics allowed, other combinations can reach the receiver as well; this
            // picks out the one whose order the case is about.
            if (multipliersOf(table, r) != std::map<std::string, int>{{"A", c.ka}, {"B", -c.kb}}) continue;
            ++found;
            EXPECT_NEAR(std::stod(table.at(r, "level_dbm")), level, 0.05) << table.rows[r];
        }
        EXPECT_EQ(found, 1) << outcome.out;
    }
}

// The channel's share of 2A - B = 150 MHz, A at 151 and B at 152 MHz: the
// product spreads flat over 2 W_A + W_B; the share within the receiver's
// channel counts in full, the rest S dB down.
struct ShareCase {
    const char* kind;
    // txWidth is given to both transmitters, so 16 kHz makes the product 2 * 16 + 16 = 48 kHz
    // wide.
    std::string txWidth, receiver, rxWidth, selectivityCell;
    std::vector<std::string> options;
    // Added to the level that the product would have with all of it in the channel; zero or
    // negative.
    double share;  // dB, from the product's and the channel's edges in kHz
};

// The edges are measured from the channel's centre. For -44 to 4 kHz on a 12.5 kHz channel the
// overlap is 4 + 6.25 = 10.25 kHz, 0.2135 of the 48, and with 60 dB for the rest the result is
// -6.7 dB. highKhz must be above lowKhz: a line without width would divide by zero, so its case
// states the share outright.
double shareDb(double lowKhz, double highKhz, double channelKhz, double selectivity) {
    // The outer max turns the negative overlap of a product that lies wholly outside into none.
    const double overlap = std::max(0.0, std::min(highKhz, channelKhz / 2) - std::max(lowKhz, -channelKhz / 2));
    const double inside = overlap / (highKhz - lowKhz);
    // The two parts add as powers, not as decibels, so the selectivity is turned back into a ratio
    // first: 60 dB is a factor of 1e-6.
    return 10 * std::log10(inside + (1 - inside) * std::pow(10, -selectivity / 10));
}

TEST_F(Levels, aProductCountsByItsShareOfTheChannel) {
    // The cases without a selectivity of their own expect the default of 60 dB. In the wide
    // channel the product spans -34 to 14 kHz, well within its edges at 50 kHz to either side. In
    // the last case half the product and half the channel, 24 + 6.25 kHz, make up just the 30.25
    // kHz between their centres.
    const std::vector<ShareCase> cases = {
        // 48 kHz wide, 20 kHz below a 12.5 kHz channel: -44 to +4 kHz of it.
        {"a wide product at the channel's edge", "16", "150.02", "12.5", "", {}, shareDb(-44, 4, 12.5, 60)},
        {"the selectivity given", "16", "150.02", "12.5", "", {"--selectivity", "30"}, shareDb(-44, 4, 12.5, 30)},
        {"the receiver's own before the option",
         "16",
         "150.02",
         "12.5",
         "20",
         {"--selectivity", "30"},
         shareDb(-44, 4, 12.5, 20)},
        {"all of it within a wide channel", "16", "150.01", "100", "", {}, 0},
        {"a line on the channel", "0", "150", "12.5", "", {}, 0},
        // At the window's edge, 30.25 kHz off: nothing of it in the channel.
        {"touching the channel from outside", "16", "150.03025", "12.5", "", {}, -60},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.kind);
        writeFile("SHARE.csv", "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz,rx_selectivity_db\nA,151,," +
                                   c.txWidth + ",,\nB,152,," + c.txWidth + ",,\nRX,," + c.receiver + ",," + c.rxWidth +
                                   "," + c.selectivityCell + "\n");
        // Each signal arrives at 40 - 80 = -40 dBm, so with an intercept of 5 dBm the whole
        // product would be at 3 * -40 - 2 * 5 = -130 dBm.
        std::vector<std::string> arguments = {"--format", "csv",    "-q", "--tx-power",  "40",  "--isolation",
                                              "80",       "--iip3", "5",  "--threshold", "-300"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("SHARE.csv");
        const CommandOutcome outcome = check(arguments);
        ASSERT_EQ(outcome.status, 1) << outcome.err;
        const CsvTable table = csvTable(outcome.out);
        int found = 0;
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            if (multipliersOf(table, r) != std::map<std::string, int>{{"A", 2}, {"B", -1}}) continue;
            ++found;
            // The share is the one term that differs between the cases: -130 dBm with a share of
            // -6.7 dB is expected as -136.7 dBm.
            EXPECT_NEAR(std::stod(table.at(r, "level_dbm")), 3 * (40 - 80) - 2 * 5 + c.share, 0.05) << table.rows[r];
        }
        EXPECT_EQ(found, 1) << outcome.out;
    }
}

// A product of no width outside the channel, which a window wider than the
// channel (a site's passband) may still hold, is put down by the whole
// selectivity; inside, all of it counts.
TEST(ChannelShare, aLineCountsWhollyOrIsPutDownByTheSelectivity) {
    // The arguments are the product's offset from the channel's centre, its width and the
    // channel's width, all in MHz, and the selectivity in dB. At 7.5 kHz off, the line is beyond
    // the channel's edge at 6.25 kHz.
    EXPECT_NEAR(channelShareDb(0.0075, 0, 0.0125, 55), -55, 0.05);
    // Exactly on the edge, which still counts as inside.
    EXPECT_NEAR(channelShareDb(-0.00625, 0, 0.0125, 55), 0, 0.05);
    // With a width the same function takes the overlap: the product runs from 0 to 6 kHz, all
    // within 6.25 kHz, and loses nothing.
    EXPECT_NEAR(channelShareDb(0.003, 0.006, 0.0125, 40), shareDb(0, 6, 12.5, 40), 0.05);
}

// --- The model's domain ---

// A at 151 and B at 152 MHz, 2A - B on RX at 150 MHz: a signal at or above
// the blocking level is a row of its own, and a product with one, or one
// whose extrapolation passes its strongest signal, has no level and the
// margin of that signal.
struct DomainCase {
    const char* kind;
    // The test turns these into isolations, so a case is written in terms of what arrives and not
    // of what is sent.
    double a, b;  // dBm at the receiver: 40 dBm less the isolation
    // The intercept goes in as an option, the blocking level as the receiver's own cell.
    double iip3, blocking;
    std::vector<std::string> kinds;  // of 2A - B, then a blocking row of A's and of B's where there is one
    // Zero in the cases without a level, where it is not read.
    double productLevel;             // dBm, when it has one
    // Over the receiver's threshold, for a product without a level too: there the strongest signal
    // stands in for it.
    double productMargin;
};

TEST_F(Levels, aSignalAtTheBlockingLevelOverloadsTheReceiver) {
    const double threshold = -120;
    // Within the domain 2A - B is at -80 - 50 + 20 = -110 dBm, 10 dB over the threshold. In the
    // fourth case the formula gives -60 - 35 + 120 = 25 dBm, above A's -30, so the product is
    // compressed. In the last it gives -60 - 30 + 60 = -30 dBm, equal to its signals, and equality
    // still counts as within the model.
    const std::vector<DomainCase> cases = {
        {"within the domain", -40, -50, -10, -25, {"intermod"}, 2 * -40 - 50 + 2 * 10, 2 * -40 - 50 + 2 * 10 - threshold},
        {"A at the blocking level", -25, -50, -10, -25, {"overloaded", "blocking"}, 0, -25 - threshold},
        {"both above it", -20, -15, -10, -25, {"overloaded", "blocking", "blocking"}, 0, -15 - threshold},
        {"the extrapolation past its signals", -30, -35, -60, -25, {"compressed"}, 0, -30 - threshold},
        {"just at its strongest signal", -30, -30, -30, -25, {"intermod"}, -30, -30 - threshold},
    };
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(c.kind);
        writeFile("DOMAIN.csv", "name,tx_mhz,rx_mhz,rx_bandwidth_khz,rx_blocking_dbm\nA,151,,,\nB,152,,,\nRX,,150,1," +
                                    std::to_string(c.blocking) + "\n");
        std::ostringstream pairs;
        // 40 less the wanted signal is the isolation that yields it at 40 dBm of power: a signal
        // of -25 dBm needs 65 dB.
        pairs << "tx_name,rx_name,isolation_db\nA,RX," << 40 - c.a << "\nB,RX," << 40 - c.b << "\n";
        writeFile("PAIRS.csv", pairs.str());
        const CommandOutcome outcome =
            check({"--format", "csv", "-q", "-H", "2", "--tx-power", "40", "--iip3", std::to_string(c.iip3),
                   "--threshold", "-120", "--isolation-file", "PAIRS.csv", "DOMAIN.csv"});
        ASSERT_EQ(outcome.status, 1) << outcome.err;
        const CsvTable table = csvTable(outcome.out);
        // Collected in a fixed order, the product first and the blocking rows after it, wherever
        // the csv puts them.
        std::vector<std::string> kinds;
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const std::string& kind = table.at(r, "kind");
            if (kind == "blocking") {
                // A blocking row concerns a single transmitter, which stands in slot 1; its level
                // is the signal as it arrives.
                const double signal = table.at(r, "tx1_name") == "A" ? c.a : c.b;
                // There is no mixing in such a row: the frequency it reports is the transmitter's
                // own.
                EXPECT_EQ(table.at(r, "product_mhz"), table.at(r, "tx1_mhz")) << table.rows[r];
                EXPECT_NEAR(std::stod(table.at(r, "level_dbm")), signal, 0.05) << table.rows[r];
                // Measured against the blocking level, unlike a product's margin, which is against
                // the threshold.
                EXPECT_NEAR(table.margin(r), signal - c.blocking, 0.05) << table.rows[r];
                kinds.push_back(kind);
                continue;
            }
            if (multipliersOf(table, r) != std::map<std::string, int>{{"A", 2}, {"B", -1}}) continue;
            // Put in front, so the comparison does not depend on whether the product's row comes
            // before or after the blocking rows.
            kinds.insert(kinds.begin(), kind);
            if (kind == "intermod") {
                EXPECT_NEAR(std::stod(table.at(r, "level_dbm")), c.productLevel, 0.05);
            } else {
                // The cell has to be empty and not zero, since 0 dBm would read as a real level.
                EXPECT_EQ(table.at(r, "level_dbm"), "") << table.rows[r];
            }
            EXPECT_NEAR(table.margin(r), c.productMargin, 0.05) << table.rows[r];
        }
        EXPECT_EQ(kinds, c.kinds) << outcome.out;
    }
}

// A transmitter overloading a receiver is a conflict though no product
// lands on any: the summary counts it, and the status says so; a least
// margin above its margin leaves it out.
TEST_F(Levels, aBlockingRowAloneIsAConflict) {
    // Nine MHz apart, so that nothing of A lands on the receiver and the overload is the one thing
    // to report.
    writeFile("NEAR.csv", "name,tx_mhz,rx_mhz\nA,151,\nRX,,160\n");
    const CommandOutcome csv = check({"--format", "csv", "-q", "--levels", "--isolation", "50", "NEAR.csv"});
    EXPECT_EQ(csv.status, 1);
    const CsvTable table = csvTable(csv.out);
    ASSERT_EQ(table.rows.size(), 1u) << csv.out;
    EXPECT_EQ(table.at(0, "kind"), "blocking");
    EXPECT_EQ(table.at(0, "margin_db"), "15.0");  // 40 - 50 dBm against -25
    const std::vector<std::string> summary = outputLines(check({"-q", "--levels", "--isolation", "50", "NEAR.csv"}).out);
    // The header, the one receiver and the total.
    ASSERT_EQ(summary.size(), 3u);
    std::istringstream words(summary[1]);
    // Splits the line at its blanks, so the padding between the columns does not matter.
    const std::vector<std::string> row{std::istream_iterator<std::string>(words), {}};
    // Its worst margin is the blocking row's; no harmful product, one blocking.
    EXPECT_EQ(row, (std::vector<std::string>{"160", "RX", "0", "-", "-", "15.0", "0", "1", "-"}));
    // A tenth above the row's 15.0 dB, the smallest step the csv can show. With nothing left to
    // report the status falls back to 0. --levels is not needed, as --min-margin brings the levels
    // with it.
    EXPECT_EQ(check({"--format", "csv", "-q", "--min-margin", "15.1", "--isolation", "50", "NEAR.csv"}).status, 0);
}

// Over random sites and figures every product the model gives a level is
// no stronger than its strongest signal, and each row's kind is what its
// signals and the receiver's blocking level make it.
TEST_F(Levels, noProductWithALevelExceedsItsStrongestSignal) {
    // The seed fixes the engine's numbers, but how a distribution maps them to a range is up to
    // the standard library. What is expected is therefore worked out from each site as drawn, not
    // written down.
    std::mt19937 random(3203);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::map<std::string, int> kindsSeen;
    for (int site = 0; site < 40; ++site) {
        SCOPED_TRACE("site " + std::to_string(site));
        // By channel name, in dBm: what the rows are judged by further down, since the csv gives
        // neither figure.
        std::map<std::string, double> power, blocking;
        std::string text = "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz,tx_power_dbm,rx_iip3_dbm,rx_iip5_dbm,"
                           "rx_iip7_dbm,rx_iip9_dbm,rx_blocking_dbm,rx_selectivity_db\n";
        std::vector<int> tx;
        // The bound is drawn anew at each turn. At least two transmitters come out, since 0 and 1
        // are below any bound, and at most five.
        for (int t = 0; t < pick(2, 5); ++t) {
            const std::string name = "T" + std::to_string(t);
            // In kHz on a grid of 25, from 150 to 152 MHz; whole numbers keep the products'
            // frequencies exact.
            tx.push_back(150000 + 25 * pick(0, 80));
            power[name] = pick(-10, 60);
            text += name + "," + std::to_string(tx.back() / 1000.0) + ",," + std::to_string(pick(0, 20)) + ",," +
                    std::to_string(static_cast<int>(power[name])) + ",,,,,,\n";
        }
        // Drawn anew at each turn like the bound above: two to six receivers.
        for (int r = 0; r < pick(2, 6); ++r) {
            const std::string name = "R" + std::to_string(r);
            // The receiver goes on 2a - b or one grid step beside it, so products do land. a and b
            // may be the same transmitter, which puts the receiver at or next to that
            // transmitter's own frequency.
            const int a = tx[static_cast<std::size_t>(pick(0, static_cast<int>(tx.size()) - 1))];
            const int b = tx[static_cast<std::size_t>(pick(0, static_cast<int>(tx.size()) - 1))];
            // The range overlaps that of the arriving signals, so there are receivers on both
            // sides of overload.
            blocking[name] = pick(-60, 20);
            text +=
                name + ",," + std::to_string((2 * a - b + 25 * pick(-1, 1)) / 1000.0) + ",," +
                std::to_string(pick(1, 30)) + ",," + std::to_string(pick(-60, 30)) + "," + std::to_string(pick(-60, 40)) +
                "," + std::to_string(pick(-60, 40)) + "," + std::to_string(pick(-60, 40)) + "," +
                std::to_string(static_cast<int>(blocking[name])) + "," + std::to_string(pick(0, 90)) + "\n";
        }
        writeFile("RANDOM.csv", text);
        // One figure for all pairs of the site, so a signal is simply the transmitter's power less
        // this.
        const int isolation = pick(0, 100);
        const CommandOutcome outcome = check({"--format", "csv", "-q", "-H", std::to_string(pick(1, 5)), "--levels",
                                              "--isolation", std::to_string(isolation), "RANDOM.csv"});
        // A random site may or may not have conflicts, so 0 and 1 are both right here; 2 would
        // mean that the run itself failed.
        ASSERT_NE(outcome.status, 2) << outcome.err;
        const CsvTable table = csvTable(outcome.out);
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const std::string& kind = table.at(r, "kind");
            ++kindsSeen[kind];
            // Far below any signal a site can have, so the first one replaces it.
            double strongest = -1e9;
            int signals = 0;
            for (int s = 1; s <= 3; ++s)
                if (const std::string& name = table.at(r, "tx" + std::to_string(s) + "_name"); !name.empty()) {
                    strongest = std::max(strongest, power.at(name) - isolation);
                    ++signals;
                }
            const double receiverBlocking = blocking.at(table.at(r, "receiver_name"));
            if (kind == "blocking" || kind == "overloaded") {
                // At the blocking level is already overload, hence greater or equal.
                EXPECT_GE(strongest, receiverBlocking) << table.rows[r];
                continue;
            }
            // A row of one signal, a transmitter on the receiver or a harmonic, is not turned into
            // an overloaded one; the overload then shows in the blocking row alone. The claim is
            // therefore made for mixed products.
            if (signals > 1) {
                EXPECT_LT(strongest, receiverBlocking) << table.rows[r];
            }
            // A compressed row has an empty level, on which std::stod would throw.
            if (kind == "compressed") continue;
            // The signals are whole numbers, the level a rounded tenth, which accounts for the
            // 0.05.
            EXPECT_LE(std::stod(table.at(r, "level_dbm")), strongest + 0.05) << table.rows[r];
        }
    }
    // Guards against sites so tame that the checks above pass without having met one of the kinds.
    // A kind not seen counts as 0 and fails.
    for (const char* kind : {"intermod", "blocking", "overloaded", "compressed"})
        EXPECT_GT(kindsSeen[kind], 10) << kind << ": the sites must show every kind";
}

// With the defaults alone the example site is within the model's domain:
// every signal at 40 - 70 = -30 dBm, below the blocking level, no product
// above it, and the worst conflict of the lowest order there is.
TEST_F(Levels, theDefaultsRankTheExampleSitesLowestOrderFirst) {
    // Read from the source tree, so the directory that ZV_SOURCE_DIR names must be there when the
    // test runs.
    const CommandOutcome outcome =
        check({"--format", "csv", "-q", "--levels", std::string(ZV_SOURCE_DIR) + "/examples/HILLTOP.csv"});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    const CsvTable table = csvTable(outcome.out);
    ASSERT_FALSE(table.rows.empty());
    // Above any order that these products can have.
    int lowestOrder = 1000;
    std::size_t worst = 0;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        EXPECT_EQ(table.at(r, "kind"), "intermod") << table.rows[r];
        EXPECT_LE(std::stod(table.at(r, "level_dbm")), 40 - 70) << table.rows[r];
        lowestOrder = std::min(lowestOrder, std::stoi(table.at(r, "order")));
        // Strictly greater, so of several rows with the highest margin the first is kept.
        if (table.margin(r) > table.margin(worst)) worst = r;
    }
    EXPECT_EQ(std::stoi(table.at(worst, "order")), lowestOrder) << table.rows[worst];
}

// Two site files name their channels T1... and R1... in file order: the
// receivers' file order is not the order of the sorted table.
TEST_F(Levels, anIsolationFileNamesTheSiteFilesChannelsInFileOrder) {
    // The second transmitter shares its frequency with the first receiver and the first with the
    // second, so the pairs that matter are the crossed ones in the isolation file.
    writeFile("PAIR.XMT", "150.0000\r\n160.0000\r\n");
    writeFile("PAIR.RCV", "160.0000\r\n150.0000\r\n");
    writeFile("PAIRS.csv", "tx_name,rx_name,isolation_db\nT2,R1,70\nT1,R2,30\n");
    // T1 arrives at R2 with 10 dBm, above the default blocking level of -25. Raising it to 20
    // keeps the csv to the two products.
    const CommandOutcome outcome = check({"--format", "csv", "-H", "1", "-q", "--blocking", "20", "--isolation-file",
                                          "PAIRS.csv", "PAIR.XMT", "PAIR.RCV"});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    const CsvTable table = csvTable(outcome.out);
    ASSERT_EQ(table.rows.size(), 2u) << outcome.out;
    // By frequency and not by row, as the order of the rows is not the point. Had the receivers
    // been numbered after sorting, neither pair of the file would apply to a product here, and
    // both levels would come from the default isolation.
    std::map<std::string, std::string> levelByReceiver;
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        levelByReceiver[table.at(r, "receiver_mhz")] = table.at(r, "level_dbm");
    EXPECT_EQ(levelByReceiver["150"], "10.0");   // 40 dBm less T1 to R2's 30 dB
    EXPECT_EQ(levelByReceiver["160"], "-30.0");  // 40 dBm less T2 to R1's 70 dB
}

// --- The worst first, and the least margin ---

// Transmitters of a 6 MHz band with powers of their own, receivers on their
// products or near with intercepts and thresholds of their own, and now and
// then two receivers on one frequency: ties of margin in plenty.
std::string randomDatabase(std::mt19937& random) {
    // Unlike the pick in the test above this takes a count and gives 0 to count - 1, which suits
    // indices.
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    // Two to nine transmitters.
    std::vector<int> tx(static_cast<std::size_t>(2 + pick(8)));
    for (int& f : tx) f = 150000 + 125 * pick(48);  // kHz
    std::string text = "name,tx_mhz,rx_mhz,rx_bandwidth_khz,tx_power_dbm,rx_iip3_dbm,rx_threshold_dbm\n";
    // Writes the remainder without leading zeros. That is right for the grid of 125 kHz, where it
    // is 0 or has three digits: 150125 becomes 150.125. On a finer grid 150050 would come out as
    // 150.50, so the steps used here must remain multiples of 125.
    auto mhz = [](int kilohertz) { return std::to_string(kilohertz / 1000) + "." + std::to_string(kilohertz % 1000); };
    // Powers of 30, 35, 40 or 45 dBm. So few values make equal levels from different products
    // likely.
    for (std::size_t t = 0; t < tx.size(); ++t)
        text += "T" + std::to_string(t + 1) + "," + mhz(tx[t]) + ",,," + std::to_string(30 + 5 * pick(4)) + ",,\n";
    const int receivers = 2 + pick(10);
    for (int r = 0; r < receivers; ++r) {
        const int a = tx[static_cast<std::size_t>(pick(static_cast<int>(tx.size())))];
        const int b = tx[static_cast<std::size_t>(pick(static_cast<int>(tx.size())))];
        // On 2a - b or on a + b less the first transmitter, then shifted by -125, 0 or 125 kHz, so
        // that some receivers are just beside the product.
        const int f = (pick(2) == 0 ? 2 * a - b : a + b - tx.front()) + 125 * (pick(3) - 1);
        const std::string thresholds[] = {"", "-110", "-120.5"};
        // From -5 to 4 dBm or left to the default, so sites mix receivers with cells of their own
        // and receivers without.
        const std::string iip3 = pick(2) == 0 ? "" : std::to_string(pick(10) - 5);
        // Everything but the name, so that the twin below has the same frequency, intercept and
        // threshold.
        const std::string row = mhz(f) + ",25,," + iip3 + "," + thresholds[pick(3)] + "\n";
        text += "R" + std::to_string(r + 1) + ",," + row;
        // About one receiver in four gets a twin. The same products land on both with the same
        // margins, which makes ties between different receivers.
        if (pick(4) == 0) text += "S" + std::to_string(r + 1) + ",," + row;
    }
    return text;
}

// The rows of highest margin, highest first, equals in the csv's order.
std::vector<std::string> sortedByMargin(const CsvTable& table) {
    // Sorts indices, not rows, so that the margins are still read from the table as it came.
    std::vector<std::size_t> order(table.rows.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
    // Stable, since equal margins must stay in the csv's order, and strictly greater, as a sort's
    // comparison must be. The margins compared are the tenths shown, so two that differ only
    // beyond that digit are a tie here.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return table.margin(a) > table.margin(b); });
    std::vector<std::string> rows;
    for (std::size_t r : order) rows.push_back(table.rows[r]);
    return rows;
}

TEST_F(Levels, theTopRowsAreTheWholeCsvSortedByMarginOnAnyThreads) {
    std::mt19937 random(2312);
    int sitesWithTies = 0;
    for (int site = 0; site < 12; ++site) {
        SCOPED_TRACE("site " + std::to_string(site));
        writeFile("RANDOM.csv", randomDatabase(random));
        // The reference: one thread and no limit on the rows, from which the expected rows are
        // taken for each count.
        const CommandOutcome whole = check({"--format", "csv", "--levels", "-q", "--threads", "1", "RANDOM.csv"});
        const CsvTable table = csvTable(whole.out);
        const std::vector<std::string> sorted = sortedByMargin(table);
        // After sorting, equal margins are neighbours, so looking at adjacent rows finds any tie.
        // The break counts a site once.
        for (std::size_t r = 1; r < sorted.size(); ++r)
            if (csvCells(sorted[r]).at(table.columns.at("margin_db")) ==
                csvCells(sorted[r - 1]).at(table.columns.at("margin_db"))) {
                ++sitesWithTies;
                break;
            }
        // The last count is above the number of rows and has to give them all without padding or
        // failure.
        for (std::size_t k : {std::size_t{1}, std::size_t{4}, std::size_t{17}, sorted.size() + 3}) {
            const std::vector<std::string> expected(sorted.begin(),
                                                    sorted.begin() + static_cast<long>(std::min(k, sorted.size())));
            // The same rows in the same order are expected however the work is split, which is
            // where an unstable choice among ties would show.
            for (const char* threads : {"1", "3", "8"}) {
                const CommandOutcome top =
                    check({"--format", "csv", "-q", "--threads", threads, "--top", std::to_string(k), "RANDOM.csv"});
                EXPECT_EQ(top.status, expected.empty() ? 0 : 1);
                EXPECT_EQ(csvTable(top.out).rows, expected) << "--top " << k << " --threads " << threads;
            }
            // The second argument takes the path through the loops, which must choose and order
            // the rows just as the workers do.
            const CommandOutcome loops = check({"--format", "csv", "-q", "--top", std::to_string(k), "RANDOM.csv"}, true);
            EXPECT_EQ(csvTable(loops.out).rows, expected) << "--top " << k << " on the loops";
        }
    }
    // Without ties the order of equals would go unchecked, so the sites must have brought some.
    EXPECT_GT(sitesWithTies, 3) << "the sites must test the order of ties";
}

// Each format of a leveled database, its parts made on the workers, is
// what the loops' path makes of the same conflicts one at a time.
TEST_F(Levels, everyFormatOfTheLoopsIsThatOfTheWorkers) {
    std::mt19937 random(2401);
    int runsWithConflicts = 0;
    // Both the plain form and the limited one where a format takes a limit: --top for csv and
    // summary, --min-margin for html.
    const std::vector<std::vector<std::string>> formats = {
        {"--format", "csv"},
        {"--format", "csv", "--top", "3"},
        {"--format", "summary"},
        {"--format", "summary", "--top", "2"},
        {"--format", "svg"},
        {"--format", "html"},
        {"--format", "html", "--min-margin", "-30"}};
    for (int site = 0; site < 6; ++site) {
        writeFile("RANDOM.csv", randomDatabase(random));
        // A copy, since the common arguments are appended to it and the list is used again for the
        // next site.
        for (std::vector<std::string> arguments : formats) {
            // The number of arguments tells the plain form of a format, 2, from its limited one,
            // 4.
            SCOPED_TRACE("site " + std::to_string(site) + ", " + arguments[1] + " " + std::to_string(arguments.size()));
            arguments.insert(arguments.end(), {"--levels", "-q", "RANDOM.csv"});
            // The loops' output is the reference here, and the workers' is held against it on one
            // thread and on three.
            const CommandOutcome loops = check(arguments, true);
            runsWithConflicts += loops.status == 1 ? 1 : 0;
            for (const char* threads : {"1", "3"}) {
                std::vector<std::string> onWorkers = arguments;
                onWorkers.insert(onWorkers.begin(), {"--threads", threads});
                const CommandOutcome workers = check(onWorkers);
                EXPECT_EQ(workers.status, loops.status);
                // Compares byte for byte. As a plain condition a failure reports the threads and
                // not two whole documents.
                EXPECT_TRUE(workers.out == loops.out) << "on " << threads << " threads";
            }
        }
    }
    // Six sites in seven formats make 42 runs. Were most of them empty, equal outputs would say
    // little.
    EXPECT_GT(runsWithConflicts, 20) << "the sites must have conflicts to compare";
}

TEST_F(Levels, theLeastMarginKeepsTheRowsReachingItAndSetsTheStatus) {
    std::mt19937 random(77);
    for (int site = 0; site < 6; ++site) {
        writeFile("RANDOM.csv", randomDatabase(random));
        const CsvTable whole = csvTable(check({"--format", "csv", "--levels", "-q", "RANDOM.csv"}).out);
        // The highest margin is taken below, and an empty list has none.
        if (whole.rows.empty()) continue;
        std::vector<double> margins;
        for (std::size_t r = 0; r < whole.rows.size(); ++r) margins.push_back(whole.margin(r));
        const double highest = *std::max_element(margins.begin(), margins.end());
        // A limit that can keep several rows, one exactly at the highest margin, which must still
        // be kept, and one a tenth above it, which leaves nothing and status 0.
        for (const double least : {highest - 30, highest, highest + 0.1}) {
            // A stream writes 12.3 as 12.3, the way a user would, where std::to_string would add
            // zeros.
            std::ostringstream text;
            text << least;
            SCOPED_TRACE("--min-margin " + text.str());
            std::vector<std::string> expected;
            // The 1e-9 absorbs the binary error of a limit found by subtraction. Margins are
            // tenths, so it cannot let in a row that is truly below the limit.
            for (std::size_t r = 0; r < whole.rows.size(); ++r)
                if (margins[r] >= least - 1e-9) expected.push_back(whole.rows[r]);
            const CommandOutcome kept = check({"--format", "csv", "-q", "--min-margin", text.str(), "RANDOM.csv"});
            EXPECT_EQ(kept.status, expected.empty() ? 0 : 1);
            EXPECT_EQ(csvTable(kept.out).rows, expected);
        }
    }
}

// --- The ranges' extremes ---

// A site whose every figure is at an end of its range, written as a user
// may write it (an exponent, a power in W), with the figures in dBm for the
// test's own sums. A's isolation to R1 comes from the isolation file, at
// the other end of the range from every other pair's.
struct ExtremeSite {
    const char* kind;
    // pairIsolation is one data row of the isolation file, written with the header the test
    // supplies.
    std::string database, pairIsolation;
    std::vector<std::string> options;
    // The same powers that the database gives in other notations: 1e27 W is 1e30 mW and so 300
    // dBm, 1e-33 W is -300 dBm.
    std::map<std::string, double> powerDbm;
    double isolationDb, pairIsolationDb;
    double iip3, iip2, threshold;  // every receiver's, from its cells or the options
    double blocking;               // every receiver's, from the options
    // When empty, harmonics follow the spurious limit, which depends on the transmitter's power.
    std::optional<double> harmonicAttenuation;
    // A text, since it is passed on as an argument; the test parses it as well, to choose the rows
    // expected to remain.
    std::string leastMargin;  // a --min-margin at an edge of its range
};

// What the model's formulas give a row of signed multipliers by
// transmitter: its kind, level (none for a product beyond the model) and
// margin. Every receiver's blocking level is the site's.
struct ExpectedRow {
    std::string kind;
    // Empty for overloaded and compressed products, for which the csv's cell must be empty too.
    std::optional<double> level;
    double margin;
};

// Works out a row from the site's figures alone, in the order in which the model decides: a
// blocking row, then a single signal, then overload, and last the level with its check for
// compression. The order matters, as a single signal is an intermod row even at or above the
// blocking level.
ExpectedRow expectedRow(const ExtremeSite& site, const std::string& receiver,
                        const std::vector<std::pair<std::string, int>>& signals, bool blocking) {
    // The site has one pair with an isolation of its own, A to R1; the others share the general
    // figure.
    auto arriving = [&](const std::string& name) {
        return site.powerDbm.at(name) - (name == "A" && receiver == "R1" ? site.pairIsolationDb : site.isolationDb);
    };
    if (blocking) {
        const double signal = arriving(signals.front().first);
        return {"blocking", signal, signal - site.blocking};
    }
    if (signals.size() == 1) {
        // The multiplier decides only between the transmitter itself and a harmonic; the second
        // and the ninth harmonic get the same level.
        const auto& [name, k] = signals.front();
        // Without a given attenuation it is 43 plus the power in dBW, so at 300 dBm it is 313 dB
        // and the harmonic is at -13 dBm less the isolation, whatever the power.
        const double level =
            k == 1 ? arriving(name)
                   : arriving(name) - site.harmonicAttenuation.value_or(43 + site.powerDbm.at(name) - 30);
        return {"intermod", level, level - site.threshold};
    }
    double strongest = -1e9;
    for (const auto& signal : signals) strongest = std::max(strongest, arriving(signal.first));
    // Decided before any level is computed. The margin is that of the strongest signal over the
    // threshold, not over the blocking level.
    if (strongest >= site.blocking) return {"overloaded", std::nullopt, strongest - site.threshold};
    int order = 0;
    // ways gathers the factorials of the multipliers, the divisor in the product's factor: 2 * 1 =
    // 2 for 2A-B, 1 for A+B-C.
    double level = 0, ways = 1;
    for (const auto& [name, k] : signals) {
        order += std::abs(k);
        level += std::abs(k) * arriving(name);
        ways *= factorial(std::abs(k));
    }
    // The factorials of the order's two halves, the reference product's divisor: 2! * 1! = 2 for
    // order 3, so A+B-C comes out 6 dB above 2A-B.
    const double reference = factorial((order + 1) / 2) * factorial(order / 2);
    // The third-order intercept serves for all orders but the second, since these sites give no
    // intercept of a higher order.
    level += -(order - 1) * (order == 2 ? site.iip2 : site.iip3) + decibels(reference / ways);
    // Compared in tenths, as the csv shows them: a product above its strongest signal by less than
    // the rounding reveals stays an intermod row.
    if (std::llround(level * 10) > std::llround(strongest * 10))
        return {"compressed", std::nullopt, strongest - site.threshold};
    return {"intermod", level, level - site.threshold};
}

TEST_F(Levels, atTheRangesExtremesMarginsAreFiniteAndRoundedAndCountedHarmful) {
    const std::string header = "name,tx_mhz,rx_mhz,rx_bandwidth_khz,tx_power_dbm,tx_power_w,rx_iip3_dbm,rx_iip2_dbm,"
                               "rx_threshold_dbm\n";
    // The receivers are nearly 1 GHz wide, so products far apart in frequency land on them, up to
    // the highest order. In the first site B and C arrive at 300 dBm, just at the blocking level,
    // and their products have 300 + 300 = 600 dB of margin. In the second B arrives at -300 - 400
    // = -700 dBm, a margin of -1000 dB, which is right at the edge of the least margin.
    const std::vector<ExtremeSite> sites = {
        {"the strongest: products far above the threshold",
         header + "A,100,,,3e2,,,,\nB,101,,,,1e27,,,\nC,103,,,+300,,,,\nR1,,100,999999,,,-3E2,-300,-3e2\n"
                  "R2,,500,999999,,,,,\n",
         "A,R1,4e2",
         {"--isolation", "0", "--iip3", "-300", "--iip2", "-3e2", "--threshold", "-300", "--blocking", "3e2"},
         {{"A", 300}, {"B", 300}, {"C", 300}},
         0,
         400,
         -300,
         -300,
         -300,
         300,
         std::nullopt,
         "6e2"},  // no product above its strongest signal: margins reach 600 at most
        {"the weakest: products far below the threshold",
         header + "A,100,,,-3e2,,,,\nB,101,,,,1e-33,,,\nC,103,,,-300,,,,\nR1,,100,999999,,,3E2,300,3e2\n"
                  "R2,,500,999999,,,,,\n",
         "A,R1,0",
         {"--isolation", "4e2", "--iip3", "300", "--iip2", "3e2", "--threshold", "300", "--harmonic-attenuation", "4e2",
          "--blocking", "300"},
         {{"A", -300}, {"B", -300}, {"C", -300}},
         400,
         0,
         300,
         300,
         300,
         300,
         400,
         "-1000"},
    };
    // Exactly one decimal and no exponent. It also rejects inf and nan, which std::stod would
    // accept.
    const std::regex tenths("-?[0-9]+\\.[0-9]");
    for (const ExtremeSite& site : sites) {
        SCOPED_TRACE(site.kind);
        writeFile("EXTREME.csv", site.database);
        writeFile("PAIRS.csv", "tx_name,rx_name,isolation_db\n" + site.pairIsolation + "\n");
        // Puts together one run of the site, differing only in what is asked for, so the csv, the
        // summary and the filtered csv describe the same conflicts.
        auto run = [&](std::vector<std::string> more) {
            std::vector<std::string> arguments = site.options;
            arguments.insert(arguments.end(), {"-q", "-H", "9", "--isolation-file", "PAIRS.csv"});
            arguments.insert(arguments.end(), more.begin(), more.end());
            arguments.push_back("EXTREME.csv");
            return check(arguments);
        };
        const CommandOutcome whole = run({"--format", "csv"});
        ASSERT_EQ(whole.status, 1) << whole.err;
        const CsvTable table = csvTable(whole.out);
        // Counted in whole tenths, so that the comparison with the summary's figure is exact. The
        // starting value is below any margin.
        std::int64_t harmful = 0, worst = std::numeric_limits<std::int64_t>::min();
        std::size_t products = 0;
        bool highestOrder = false;
        std::vector<std::string> reaching;  // the rows of margin at least the least margin
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            // Pairs in slot order: for a blocking row expectedRow looks at the first one alone.
            std::vector<std::pair<std::string, int>> signals;
            for (int s = 1; s <= 3; ++s)
                if (const std::string& k = table.at(r, "k" + std::to_string(s)); !k.empty())
                    signals.emplace_back(table.at(r, "tx" + std::to_string(s) + "_name"), std::stoi(k));
            const bool blocking = table.at(r, "kind") == "blocking";
            const ExpectedRow expected = expectedRow(site, table.at(r, "receiver_name"), signals, blocking);
            EXPECT_EQ(table.at(r, "kind"), expected.kind) << table.rows[r];
            const std::string& levelText = table.at(r, "level_dbm");
            const std::string& marginText = table.at(r, "margin_db");
            // Matched before the cell is parsed. The assertion stops at the first badly formed
            // row, since the figures after it would mean nothing.
            ASSERT_TRUE(std::regex_match(marginText, tenths)) << table.rows[r];
            if (expected.level) {
                ASSERT_TRUE(std::regex_match(levelText, tenths)) << table.rows[r];
                // 0.05 for the rounding and a little more for the test's own sums, whose terms run
                // into the thousands at order 27.
                EXPECT_NEAR(std::stod(levelText), *expected.level, 0.05 + 1e-6) << table.rows[r];
            } else {
                EXPECT_EQ(levelText, "") << table.rows[r];
            }
            EXPECT_NEAR(table.margin(r), expected.margin, 0.05 + 1e-6) << table.rows[r];
            // Brings the margin back to whole tenths. llround is needed because a decimal such as
            // 0.3 is not exact in binary and truncation could lose a tenth.
            const auto shown = std::llround(table.margin(r) * 10);
            // Blocking rows are not products: the summary leaves them out of its conflicts and its
            // harmful count but includes them in the worst margin.
            products += blocking ? 0 : 1;
            // A margin of exactly zero is already harmful.
            harmful += !blocking && shown >= 0 ? 1 : 0;
            worst = std::max<std::int64_t>(worst, shown);
            // Three transmitters at the ninth harmonic make 9 + 9 + 9 = 27, the most that -H 9
            // allows.
            highestOrder = highestOrder || table.at(r, "order") == "27";
            if (table.margin(r) >= std::stod(site.leastMargin)) reaching.push_back(table.rows[r]);
        }
        EXPECT_TRUE(highestOrder) << "the site must reach the highest order";
        const std::vector<std::string> summary = outputLines(run({"--format", "summary"}).out);
        ASSERT_FALSE(summary.empty());
        std::istringstream total(summary.back());
        std::string word, conflicts, lowestOrder, nearest, worstMargin, harmfulCount;
        // The total has no receiver name, so its figures follow the word directly and stand one
        // column to the left of a receiver's.
        total >> word >> conflicts >> lowestOrder >> nearest >> worstMargin >> harmfulCount;
        EXPECT_EQ(word, "total");
        EXPECT_EQ(conflicts, std::to_string(products));
        EXPECT_EQ(worstMargin, tenthsText(worst));
        EXPECT_EQ(harmfulCount, std::to_string(harmful));
        // The limit lies on margins that do occur, so this also shows that a row exactly at the
        // edge is kept.
        const CommandOutcome kept = run({"--format", "csv", "--min-margin", site.leastMargin});
        EXPECT_EQ(kept.status, reaching.empty() ? 0 : 1);
        // Otherwise the comparison below could hold between two empty lists.
        EXPECT_FALSE(reaching.empty()) << "the least margin's edge must keep some";
        EXPECT_EQ(csvTable(kept.out).rows, reaching);
    }
}

// A and C arrive at 0 dBm, B at -20 dBm (40 dB isolation, intercept 0 dBm):
// at RX1 2A-B is -20 dBm (margin 0) and A+B-C -14.0 dBm (margin 6.0); at
// RX2 2A-C 0 dBm (margin 60); at RX3 2C-B -20 dBm (margin 11) and B+C-A
// -14.0 dBm (margin 17.0).
TEST_F(Levels, theSummaryGivesEachReceiversWorstMarginAndHarmfulCount) {
    writeFile("HILL.csv", "name,tx_mhz,rx_mhz,rx_bandwidth_khz,tx_power_dbm,rx_threshold_dbm\n"
                          "A,151,,,40,\nB,152,,,20,\nC,153,,,40,\n"
                          "RX1,,150,1,,-20\nRX2,,149,1,,-60\nRX3,,154,1,,-31\n");
    // Returns the summary as words, line by line. Options given by the caller go in front, and the
    // file stays last.
    auto summary = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = {"-q", "-H",     "2", "--max-order", "3",  "--isolation",
                                              "40", "--iip3", "0", "--blocking",  "10", "HILL.csv"};
        arguments.insert(arguments.begin(), more.begin(), more.end());
        std::vector<std::vector<std::string>> rows;
        for (const std::string& line : outputLines(check(arguments).out)) {
            std::istringstream words(line);
            rows.emplace_back();
            // Stops after seven words, which is all the columns up to harmful for a receiver. The
            // total has no name, so there the seventh is already the count of blocking signals.
            for (std::string word; words >> word && rows.back().size() < 7;) rows.back().push_back(word);
        }
        return rows;
    };
    using Row = std::vector<std::string>;
    const auto all = summary({"--levels"});
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], (Row{"receiver_mhz", "receiver_name", "conflicts", "lowest_order", "nearest_khz", "worst_margin_db",
                           "harmful"}));
    // The receivers come by frequency, not in the file's order or by margin.
    EXPECT_EQ(all[1], (Row{"149", "RX2", "1", "3", "0.000", "60.0", "1"}));
    // The margin of 0 at RX1 counts as harmful, so both of its products do.
    EXPECT_EQ(all[2], (Row{"150", "RX1", "2", "3", "0.000", "6.0", "2"}));
    EXPECT_EQ(all[3], (Row{"154", "RX3", "2", "3", "0.000", "17.0", "2"}));
    EXPECT_EQ(all[4], (Row{"total", "5", "3", "0.000", "60.0", "5", "0"}));
    // The two highest margins are 60 at RX2 and 17 at RX3. RX1 has no row left and disappears from
    // the summary.
    const auto top = summary({"--top", "2"});
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[1][1], "RX2");
    EXPECT_EQ(top[2][1], "RX3");
    EXPECT_EQ(top[3][0], "total");
    // RX1's margins of 0 and 6 dB fall below the limit and its line goes; RX3 keeps both of its
    // products, 17 and 11.
    const auto harmful = summary({"--min-margin", "10"});
    ASSERT_EQ(harmful.size(), 4u);
    EXPECT_EQ(harmful[2], (Row{"154", "RX3", "2", "3", "0.000", "17.0", "2"}));
}

// suggest's verdict on each candidate is check's on the site with the
// candidate's row appended: the rows of the new channel that reach the
// least margin, and the highest margin among them.
TEST_F(Levels, suggestsVerdictIsChecksWithTheCandidateAdded) {
    std::mt19937 random(4242);
    struct Sweep {
        const char* mode;
        std::vector<std::string> options;
        // Tells whether the candidate's frequency goes into the transmitter's or the receiver's
        // cell.
        const char* column;  // of the new row
    };
    // The first and third sweeps give no least margin, so they cover the limit that suggest takes
    // by itself.
    const std::vector<Sweep> sweeps = {
        {"--transmitter", {"--tx-power", "25"}, "tx_mhz"},
        {"--transmitter", {"--min-margin", "-20", "--isolation", "55"}, "tx_mhz"},
        {"--receiver", {"--iip3", "-10", "--threshold", "-95"}, "rx_mhz"},
        {"--pair", {"--min-margin", "-20"}, "tx_mhz"},
    };
    // Candidates with and without conflicts, over all sites and sweeps.
    int conflicting = 0, clean = 0;
    for (int site = 0; site < 3; ++site) {
        const std::string database = randomDatabase(random);
        writeFile("SITE.csv", database);
        for (const Sweep& sweep : sweeps) {
            SCOPED_TRACE(std::string(sweep.mode) + " on site " + std::to_string(site));
            // The band of 1 MHz in steps of 0.125 has 8 intervals and so 9 candidates. A count of
            // 100 is above that, so none is cut off.
            std::vector<std::string> arguments = {sweep.mode, "--levels", "--band",  "150.5-151.5", "--step", "0.125",
                                                  "--format", "csv",      "--count", "100",         "-q",     "SITE.csv"};
            arguments.insert(arguments.begin(), sweep.options.begin(), sweep.options.end());
            const bool pair = std::string(sweep.mode) == "--pair";
            // A pair needs the distance between its two frequencies as well, which the other modes
            // are not given.
            if (pair) arguments.insert(arguments.begin(), {"--split", "0.25"});
            const SuggestRequest request = parseSuggestArguments(arguments);
            // A refused argument would leave options that mean nothing, so the test ends here with
            // the parser's message.
            ASSERT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
            Capture out, errors;
            const int status = runSuggest(request.options, out.stream, errors.stream);
            const CsvTable suggested = csvTable(out.text());
            ASSERT_EQ(suggested.rows.size(), 9u) << errors.text();
            bool anyClean = false;
            for (std::size_t c = 0; c < suggested.rows.size(); ++c) {
                // For a pair the output has a column for each of the two frequencies, otherwise a
                // single one.
                const std::string frequency = suggested.at(c, pair ? "tx_mhz" : "frequency_mhz");
                const bool transmitter = std::string(sweep.column) == "tx_mhz";
                // The database's columns: name,tx_mhz,rx_mhz,rx_bandwidth_khz,...
                const std::string row = pair          ? frequency + "," + suggested.at(c, "rx_mhz") + ","
                                        : transmitter ? frequency + ",,"
                                                      : "," + frequency + ",";
                // The cells after the frequencies stay empty, so the new channel takes its power,
                // intercept and threshold from the sweep's options, which check gets as well. The
                // name new does not occur in the random database.
                writeFile("WITH.csv", database + "new," + row + ",,,\n");
                std::vector<std::string> checking = {"--format", "csv", "--levels", "-q", "WITH.csv"};
                checking.insert(checking.begin(), sweep.options.begin(), sweep.options.end());
                // suggest without a least margin counts the rows from 0 dB up, whereas check would
                // report them all. The limit is written out here to make the two comparable.
                if (std::find(checking.begin(), checking.end(), "--min-margin") == checking.end())
                    checking.insert(checking.begin(), {"--min-margin", "0"});
                const CsvTable checked = csvTable(check(checking).out);
                int ofNew = 0;
                // Below any margin; read only when a row was found.
                double worst = -1e300;
                for (std::size_t r = 0; r < checked.rows.size(); ++r) {
                    // The new channel may be the receiver or any of up to three transmitters of a
                    // row. Conflicts among the old channels alone are not the candidate's.
                    bool involves = checked.at(r, "receiver_name") == "new";
                    for (int s = 1; s <= 3; ++s)
                        involves = involves || checked.at(r, "tx" + std::to_string(s) + "_name") == "new";
                    if (!involves) continue;
                    ++ofNew;
                    worst = std::max(worst, checked.margin(r));
                }
                EXPECT_EQ(std::stoi(suggested.at(c, "conflicts")), ofNew) << frequency;
                if (ofNew > 0) {
                    // Equal without tolerance: both are read from printed tenths, so the same
                    // margin gives the same double.
                    EXPECT_EQ(std::stod(suggested.at(c, "worst_margin_db")), worst) << frequency;
                }
                anyClean = anyClean || ofNew == 0;
                (ofNew == 0 ? clean : conflicting) += 1;
            }
            // suggest succeeds as soon as one candidate is without conflicts, the reverse of
            // check, where a conflict decides.
            EXPECT_EQ(status, anyClean ? 0 : 1);
        }
    }
    // Both outcomes must have occurred, or one side of the verdict would have gone unchecked.
    EXPECT_GT(conflicting, 5);
    EXPECT_GT(clean, 5);
}

TEST(LevelArguments, theReportAndWrongFiguresAreUsageErrors) {
    // Each with a part of its message, so the wording around it may change. The second case names
    // no format and is still refused as the report, which two site files get by default.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--levels", "A.XMT", "B.RCV"}, "not the report"},
        {{"--iip3", "3", "A.XMT", "B.RCV"}, "not the report"},
        {{"--top", "5", "--format", "report", "A.XMT", "B.RCV"}, "not the report"},
        {{"--format", "csv", "--tx-power", "40W", "A.XMT", "B.RCV"}, "--tx-power takes"},
        {{"--format", "csv", "--isolation", "-3", "A.XMT", "B.RCV"}, "--isolation takes a figure in dB from 0 to 400"},
        {{"--format", "csv", "--top", "0", "A.XMT", "B.RCV"}, "--top takes a whole number"},
        {{"--format", "svg", "--top", "3", "A.XMT", "B.RCV"}, "--top is for the csv and summary"},
        {{"--format", "html", "--top", "3", "A.XMT", "B.RCV"}, "--top is for the csv and summary"},
        {{"--format", "csv", "--lenient", "--isolation-file", "P.csv", "A.XMT", "B.RCV"}, "--lenient"},
    };
    for (const auto& [arguments, message] : refused) {
        const CheckRequest request = parseCheckArguments(arguments);
        EXPECT_EQ(request.kind, CheckRequest::Kind::UsageError) << arguments.front();
        // Makes sure the refusal is for the reason meant and not for some other argument of the
        // line.
        EXPECT_NE(request.error.find(message), std::string::npos) << request.error;
    }
    // A database as the only input is accepted without a format, and either figure alone would do
    // to turn the levels on: --levels is not given here.
    const CheckRequest onDatabase = parseCheckArguments({"--threshold", "-100.5", "--min-margin", "-3", "SITE.csv"});
    ASSERT_EQ(onDatabase.kind, CheckRequest::Kind::Run) << onDatabase.error;
    EXPECT_TRUE(onDatabase.options.levels);
    EXPECT_EQ(onDatabase.options.levelDefaults.thresholdDbm, -100.5);
    EXPECT_EQ(onDatabase.options.minMargin, -3);
}

// Each figure lies in its range, its edges in; an exponent is taken as in a
// frequency; beyond the edges, not finite or of 400 digits it is one line
// naming the option and the range.
TEST(LevelArguments, eachFigureLiesInItsRange) {
    using Figure = double (*)(const CheckOptions&);
    struct Case {
        std::string option, range;
        std::string low, high;  // the edges, as a user may write them
        double lowValue, highValue;
        std::string belowLow, aboveHigh;
        // Reads the one field that the option sets. The lambdas capture nothing and so convert to
        // this plain function pointer.
        Figure figure;
    };
    const std::string dbm = "a figure in dBm from -300 to 300";
    const std::string attenuation = "a figure in dB from 0 to 400";
    // The edges are written with signs, exponents and trailing zeros, for example -30000e-2 for
    // -300. For the optional figures value_or(-1) gives a value that is at no edge, so an option
    // that was read but not stored fails the comparison.
    const std::vector<Case> cases = {
        {"--tx-power", dbm, "-3e2", "+300", -300, 300, "-300.1", "3.001E2",
         [](const CheckOptions& o) { return o.levelDefaults.txPowerDbm; }},
        {"--iip3", dbm, "-300", "3e+2", -300, 300, "-3.0001e2", "300.0001",
         [](const CheckOptions& o) { return o.levelDefaults.iip3Dbm; }},
        {"--iip2", dbm, "-300.000", "3E2", -300, 300, "-301", "1e3",
         [](const CheckOptions& o) { return o.levelDefaults.iip2Dbm; }},
        {"--iip5", dbm, "-300", "300", -300, 300, "-300.5", "301",
         [](const CheckOptions& o) { return o.levelDefaults.iip5Dbm.value_or(-1); }},
        {"--iip7", dbm, "-3e2", "3e2", -300, 300, "-1e3", "300.1",
         [](const CheckOptions& o) { return o.levelDefaults.iip7Dbm.value_or(-1); }},
        {"--iip9", dbm, "-300.0", "+3e2", -300, 300, "-301", "1e3",
         [](const CheckOptions& o) { return o.levelDefaults.iip9Dbm.value_or(-1); }},
        {"--blocking", dbm, "-3e2", "300", -300, 300, "-300.01", "3e3",
         [](const CheckOptions& o) { return o.levelDefaults.blockingDbm; }},
        {"--selectivity", attenuation, "0", "4e2", 0, 400, "-1", "400.5",
         [](const CheckOptions& o) { return o.levelDefaults.selectivityDb; }},
        {"--threshold", dbm, "-30000e-2", "300", -300, 300, "-1e18", "300.01",
         [](const CheckOptions& o) { return o.levelDefaults.thresholdDbm; }},
        {"--isolation", attenuation, "0", "4e2", 0, 400, "-0.1", "400.1",
         [](const CheckOptions& o) { return o.levelDefaults.isolationDb; }},
        {"--harmonic-attenuation", attenuation, "0.0", "400", 0, 400, "-1", "4.00001e2",
         [](const CheckOptions& o) { return o.levelDefaults.harmonicAttenuationDb.value_or(-1); }},
        {"--min-margin", "a figure in dB from -1000 to 1000", "-1e3", "1000", -1000, 1000, "-1000.1", "1e4",
         [](const CheckOptions& o) { return o.minMargin.value_or(-1); }},
    };
    // Four hundred nines are beyond the largest double, about 1.8e308, so the reader meets a
    // figure that does not fit.
    const std::string digits400(400, '9');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Compared exactly: the edges are whole numbers, which a double holds without error in
        // whatever notation they were given.
        for (const auto& [text, value] : {std::pair{c.low, c.lowValue}, std::pair{c.high, c.highValue}}) {
            const CheckRequest request = parseCheckArguments({c.option, text, "SITE.csv"});
            ASSERT_EQ(request.kind, CheckRequest::Kind::Run) << request.error;
            EXPECT_EQ(c.figure(request.options), value) << text;
        }
        // Past the edges come the special values, figures that overflow, a long fraction whose
        // exponent carries it to about 1e402, a doubled sign and a figure followed by its unit.
        for (const std::string& text :
             {c.belowLow, c.aboveHigh, std::string("inf"), std::string("-nan"), std::string("1e400"), digits400,
              "-" + digits400, "0." + digits400 + "e402", std::string("-+3"), std::string("3 dB")}) {
            const CheckRequest request = parseCheckArguments({c.option, text, "SITE.csv"});
            EXPECT_EQ(request.kind, CheckRequest::Kind::UsageError) << text;
            // The whole message, with the text quoted as it was typed, the 400 digits included.
            EXPECT_EQ(request.error, c.option + " takes " + c.range + ", not \"" + text + "\"");
        }
    }
    // suggest reads them alike.
    const SuggestRequest suggest =
        parseSuggestArguments({"--transmitter", "--band", "150-151", "--tx-power", "1e400", "SITE.csv"});
    EXPECT_EQ(suggest.kind, SuggestRequest::Kind::UsageError);
    // The same wording as check's, with nothing about suggest in it.
    EXPECT_EQ(suggest.error, "--tx-power takes " + dbm + ", not \"1e400\"");
}

}  // namespace
}  // namespace zv
