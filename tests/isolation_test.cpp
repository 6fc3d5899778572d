// The isolation each signal of a conflict takes: the isolation file's rules
// by channel, group and "*", the most specific winning and equals refused;
// free-space isolation from the antennas' places worked out here from the
// published formulas; and the csv's columns that say which was used.
#include <cmath>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

// Drives the check command over small sites written to files and reads back the csv, checking the
// isolation in dB and the source given for it: rule, geometry or default. The tests write
// SITE.csv, run the command through the fixture, pick rows by their k1..k3 and compare cells by
// column name. Expected geometry is computed by formulas kept here, so the program's figures are
// held against a second calculation. Status 1 accompanies the sites whose conflicts are listed,
// and status 2 the inputs refused with a message naming file and line.
class Isolation : public testing::HeadlessTest {
protected:
    // The csv with levels of SITE.csv, the rules of ISO.csv when given.
    CommandOutcome leveledCsv(const std::string& rules = "") {
        // No signal overloads a receiver here: the rows are the products and
        // the carriers on their receivers, each with its isolation.
        std::vector<std::string> arguments = {"--format", "csv",        "-q", "-H",         "2",   "--isolation",
                                              "40",       "--tx-power", "40", "--blocking", "300", "--levels"};
        if (!rules.empty()) {
            writeFile("ISO.csv", "tx_name,rx_name,isolation_db\n" + rules);
            arguments.insert(arguments.end(), {"--isolation-file", "ISO.csv"});
        }
        // SITE.csv must already have been written by the test. The transmit power is 40 and the
        // default isolation 40, so a carrier with no rule, geometry or gain arrives at 40 - 40 = 0
        // dBm.
        arguments.push_back("SITE.csv");
        return checkCommand(arguments);
    }
};

// A row's cells by the header's names.
struct CsvRow {
    std::vector<std::string> header, cells;
    std::string at(const std::string& column) const {
        // Cells are matched to the header by position. A row shorter than its header makes
        // cells.at throw instead of passing off a missing cell as an empty one.
        for (std::size_t c = 0; c < header.size(); ++c)
            if (header[c] == column) return cells.at(c);
        // A misspelt or dropped column fails the test here, so the empty string returned below
        // can't be mistaken for an empty cell.
        ADD_FAILURE() << "no column " << column;
        return "";
    }
};

// The rows of the csv whose k1..k3 are `k`.
std::vector<CsvRow> rowsOf(const std::string& csv, const std::string& k) {
    const std::vector<std::string> lines = outputLines(csv);
    std::vector<CsvRow> rows;
    // Output without lines gives no rows, and lines.front() below needs at least one.
    if (lines.empty()) return rows;
    const std::vector<std::string> header = csvCells(lines.front());
    for (std::size_t l = 1; l < lines.size(); ++l) {
        // The row takes its own copy of the header, so it stays usable after this function's
        // locals are gone.
        CsvRow row{header, csvCells(lines[l])};
        // Unused factors are empty cells but keep their commas: "1,," is a carrier on its own and
        // "2,-1," a product of two signals.
        if (row.at("k1") + "," + row.at("k2") + "," + row.at("k3") == k) rows.push_back(row);
    }
    return rows;
}

// --- Rules ---

// A on R exactly, A in group VHF with B, R in group BASE with S: each case
// is the rules the file gives, and what A on R takes from them.
constexpr const char* groupedSite =
    "name,tx_mhz,rx_mhz,rx_bandwidth_khz,group\n"
    "A,150,,,VHF\nB,160,,,VHF\nR,,150,1,BASE\nS,,170,1,BASE\n";

TEST_F(Isolation, theMostSpecificRuleGivesThePair) {
    writeFile("SITE.csv", groupedSite);
    // Taken together with the ties refused in the next test, the cases fix this order, most
    // specific first: A,R; then A,BASE and VHF,R; then VHF,BASE; then A,* and *,R; then VHF,* and
    // *,BASE; then *,*. In the last case A,* and *,S tie for A on S, but A,S settles that pair, so
    // the file is accepted and A on R takes 30.
    const struct {
        const char* why;
        std::string rules;
        const char* isolation;
        const char* from;
    } cases[] = {
        {"no rule for the pair: the default", "B,R,10\nA,S,11\n", "40.0", "default"},
        {"any with any", "*,*,70\n", "70.0", "rule"},
        {"a group with any over any with any", "*,*,70\nVHF,*,60\n", "60.0", "rule"},
        {"any with the receiver's group", "*,*,70\n*,BASE,61\n", "61.0", "rule"},
        {"a channel with any over a group with any", "VHF,*,60\nA,*,55\n", "55.0", "rule"},
        {"any with the receiver over a group with any", "VHF,*,60\n*,R,52\n", "52.0", "rule"},
        {"a group pair over a channel with any", "A,*,55\nVHF,BASE,50\n", "50.0", "rule"},
        {"a channel with a group over a group pair", "VHF,BASE,50\nA,BASE,45\n", "45.0", "rule"},
        {"a group with a channel, the other way round", "VHF,BASE,50\nVHF,R,47\n", "47.0", "rule"},
        {"a channel pair over all", "A,BASE,45\nA,R,40.25\n*,*,70\nVHF,*,60\n", "40.3", "rule"},
        {"equals whose pair a more specific rule gives", "A,*,30\n*,S,31\nA,S,29\n", "30.0", "rule"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CommandOutcome outcome = leveledCsv(c.rules);
        ASSERT_EQ(outcome.status, 1) << outcome.err;
        // A at 150 MHz is the one carrier that falls on a receiver, R, so a single row is
        // expected; B at 160 meets neither R nor S.
        const std::vector<CsvRow> onR = rowsOf(outcome.out, "1,,");
        ASSERT_EQ(onR.size(), 1u) << outcome.out;
        EXPECT_EQ(onR[0].at("tx1_isolation_db"), c.isolation);
        EXPECT_EQ(onR[0].at("tx1_isolation_from"), c.from);
        // The level has to follow from the isolation shown. Both are compared as printed, to one
        // decimal: the rule of 40.25 must show as 40.3, and the level must lie within 0.05 of 40 -
        // 40.3 = -0.3.
        EXPECT_NEAR(std::stod(onR[0].at("level_dbm")), 40 - std::stod(c.isolation), 0.05);
    }
}

// A tie is refused even when the two rules are written differently, as A,BASE and VHF,R are, since
// both fit A on R equally well. A more specific rule rescues just its own pair: with *,* given
// twice, A,R settles A on R but leaves the other pairs tied. Names are checked by side, so BASE, a
// group of receivers, is refused as a transmitter.
TEST_F(Isolation, twoRulesOfOneRankForOnePairNameBothLines) {
    writeFile("SITE.csv", groupedSite);
    const struct {
        std::string rules, message;
    } cases[] = {
        {"A,R,1\nB,*,3\nA,R,2\n",
         "ISO.csv:2 and ISO.csv:4: two rules as specific as each other give the pair \"A\", \"R\""},
        {"A,BASE,1\nVHF,R,2\n",
         "ISO.csv:2 and ISO.csv:3: two rules as specific as each other give the pair \"A\", \"R\""},
        {"VHF,BASE,1\nVHF,BASE,2\n", "ISO.csv:2 and ISO.csv:3: two rules"},
        {"*,S,2\nB,*,1\n", "ISO.csv:2 and ISO.csv:3: two rules as specific as each other give the pair \"B\", \"S\""},
        {"VHF,*,1\n*,BASE,2\n", "ISO.csv:2 and ISO.csv:3: two rules"},
        {"*,*,1\nA,R,5\n*,*,2\n", "ISO.csv:2 and ISO.csv:4: two rules"},
        {"X,*,1\n", "ISO.csv:2: tx_name \"X\" is no transmitter of the site, nor a group of one"},
        {"BASE,*,1\n", "ISO.csv:2: tx_name \"BASE\" is no transmitter of the site, nor a group of one"},
        {"*,VHF,1\n", "ISO.csv:2: rx_name \"VHF\" is no receiver of the site, nor a group of one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        const CommandOutcome outcome = leveledCsv(c.rules);
        EXPECT_EQ(outcome.status, 2);
        // The message is searched for within the error output, so a case can give just its
        // beginning where the pair named is not what it checks.
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

TEST_F(Isolation, aDatabaseRefusesGroupsAndAntennasThatCannotBeMeant) {
    const struct {
        std::string database, message;
    } cases[] = {
        {"name,tx_mhz,rx_mhz,group\nA,150,,R\nR,,150,\n", "SITE.csv:2: group \"R\" is the name of the channel of line 3"},
        {"name,tx_mhz,rx_mhz,group\nA,150,,*\nR,,150,\n", "SITE.csv:2: group \"*\" is what an isolation file means"},
        {"name,tx_mhz,rx_mhz,antenna_x_m\nA,150,,3\nR,,150,\n",
         "SITE.csv:2: antenna_x_m, antenna_y_m and antenna_gain_dbi need the antenna's antenna_height_m"},
        {"name,tx_mhz,rx_mhz,antenna_height_m\nA,150,,1e6\nR,,150,\n",
         "SITE.csv:2: antenna_height_m \"1e6\" is not a distance in m from -100000 to 100000"},
        {"name,tx_mhz,rx_mhz,antenna_height_m,antenna_gain_dbi\nA,150,,10,51\nR,,150,,\n",
         "SITE.csv:2: antenna_gain_dbi \"51\" is not a gain in dBi from -50 to 50"},
        {"name,tx_mhz,rx_mhz,filter_db\nA,150,,-1\nR,,150,\n", "SITE.csv:2: filter_db \"-1\" is not a figure in dB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        writeFile("SITE.csv", c.database);
        const CommandOutcome outcome = checkCommand({"-q", "--format", "csv", "SITE.csv"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

// --- Geometry ---

struct Antenna {
    // Places and height are in metres, gain in dBi and filter in dB. The cases fill these by
    // position, x and y before height.
    double x, y, height, gain, filter;
};

// The cells go out in the order of the database header used below, with height first, which
// differs from the order of the struct's fields. The two must be changed together.
std::string antennaCells(const Antenna& a) {
    auto text = [](double v) { return std::to_string(v); };
    return text(a.height) + "," + text(a.x) + "," + text(a.y) + "," + text(a.gain) + "," + text(a.filter);
}

// The formulas as published, for a transmitter at 150 MHz: horizontal,
// vertical, and on a slant blended by the elevation angle in degrees.
double horizontalDb(double metres, double gains) {
    const double wavelength = 299792458.0 / 150e6;
    // Gains are the sum of both antennas' and lower the isolation. At 100 m the wavelength of
    // about 1.9986 m gives 22 + 33.99 = 55.99 dB, and gains of 3 and 2 bring it to 50.99.
    return 22 + 20 * std::log10(metres / wavelength) - gains;
}
// Takes no gains: antennas one above the other are expected to isolate alike whatever their gain,
// which the case with 6 dBi on each checks. At 10 m it gives 28 + 27.97 = 55.97 dB.
double verticalDb(double metres) {
    const double wavelength = 299792458.0 / 150e6;
    return 28 + 40 * std::log10(metres / wavelength);
}
double slantDb(double across, double up, double gains) {
    const double degrees = std::atan(up / across) * 180 / 3.14159265358979323846;
    return horizontalDb(across, gains) + (verticalDb(up) - horizontalDb(across, gains)) * degrees / 90;
}

TEST_F(Isolation, antennasPlacedApartGiveFreeSpaceIsolationAndTheirFilters) {
    // Both filters add to the geometry: 12 and 20.5 make the 32.5 in the fifth case. At 0.5 m with
    // gains of 40 the formula falls to about -30 dB, and 0 is expected instead. Antennas at one
    // place have no distance to reckon with, so the default of 40 stands, without their filters of
    // 15 each.
    const struct {
        const char* why;
        Antenna transmitter, receiver;
        double isolation;
        const char* from;
    } cases[] = {
        {"side by side, 100 m", {0, 0, 30, 3, 0}, {100, 0, 30, 2, 0}, horizontalDb(100, 5), "geometry"},
        {"across the grid, 60 m by 80 m", {10, 20, 15, 0, 0}, {70, 100, 15, 0, 0}, horizontalDb(100, 0), "geometry"},
        {"one above the other, 10 m, gains apart", {5, 5, 40, 6, 0}, {5, 5, 30, 6, 0}, verticalDb(10), "geometry"},
        {"on a slant, 30 m across and 40 m up", {0, 0, 10, 2, 0}, {30, 0, 50, 1, 0}, slantDb(30, 40, 3), "geometry"},
        {"on a slant with a cavity and a duplexer",
         {0, 0, 10, 0, 12},
         {0, 8, 12, 0, 20.5},
         slantDb(8, 2, 0) + 32.5,
         "geometry"},
        {"too near for any isolation", {0, 0, 10, 20, 0}, {0.5, 0, 10, 20, 0}, 0, "geometry"},
        {"at one place: the default", {3, 4, 10, 0, 15}, {3, 4, 10, 0, 15}, 40, "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        writeFile("SITE.csv", "name,tx_mhz,rx_mhz,rx_bandwidth_khz,antenna_height_m,antenna_x_m,antenna_y_m,"
                              "antenna_gain_dbi,filter_db\nA,150,,," +
                                  antennaCells(c.transmitter) + "\nR,,150,1," + antennaCells(c.receiver) + "\n");
        const CommandOutcome outcome = leveledCsv();
        ASSERT_EQ(outcome.status, 1) << outcome.err;
        const std::vector<CsvRow> onR = rowsOf(outcome.out, "1,,");
        ASSERT_EQ(onR.size(), 1u) << outcome.out;
        // The csv rounds to one decimal, so a right figure can differ from the computed one by up
        // to 0.05.
        EXPECT_NEAR(std::stod(onR[0].at("tx1_isolation_db")), c.isolation, 0.05);
        EXPECT_EQ(onR[0].at("tx1_isolation_from"), c.from);
        EXPECT_NEAR(std::stod(onR[0].at("level_dbm")), 40 - c.isolation, 0.05);
    }
}

// --- The csv's columns ---

// A+B-C and 2A-B on R: A's isolation from a rule over its geometry, B's
// from geometry, C, unplaced, the default; 2A-B has no third signal.
TEST_F(Isolation, theCsvGivesEachSignalsIsolationAndItsSource) {
    // The frequencies are chosen so that both products hit R exactly: 151.025 + 152.05 - 153.075 =
    // 150 and 2 * 151.025 - 152.05 = 150. Heights are given without x and y, and the antennas then
    // count as standing one above the other.
    writeFile("SITE.csv", "name,tx_mhz,rx_mhz,rx_bandwidth_khz,antenna_height_m\n"
                          "A,151.025,,,20\nB,152.05,,,30\nC,153.075,,,\nR,,150,1,10\n");
    // Geometry would give A about 56.1 dB over its 10 m above R, so a result of 55.0 shows that
    // the rule was taken.
    const CommandOutcome outcome = leveledCsv("A,R,55\n");
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    // The whole header is compared, so adding, renaming or moving a column fails here.
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')),
              "receiver_mhz,product_mhz,offset_khz,order,tx1_mhz,h1,op2,tx2_mhz,h2,op3,tx3_mhz,h3,k1,k2,k3,"
              "receiver_name,tx1_name,tx2_name,tx3_name,level_dbm,margin_db,kind,tx1_isolation_db,tx1_isolation_from,"
              "tx2_isolation_db,tx2_isolation_from,tx3_isolation_db,tx3_isolation_from");
    // Worked out in place because verticalDb is tied to 150 MHz, while isolation goes by the
    // transmitter's own frequency. B stands 20 m above R, which gives about 68.25 dB.
    const double bOnR = 28 + 40 * std::log10(20 / (299792458.0 / 152.05e6));
    const std::vector<CsvRow> threeSignals = rowsOf(outcome.out, "1,1,-1");
    ASSERT_EQ(threeSignals.size(), 1u) << outcome.out;
    // The joined names confirm that tx1, tx2 and tx3 are A, B and C in that order, on which the
    // checks of the columns below rest.
    EXPECT_EQ(threeSignals[0].at("tx1_name") + threeSignals[0].at("tx2_name") + threeSignals[0].at("tx3_name"), "ABC");
    EXPECT_EQ(threeSignals[0].at("tx1_isolation_db"), "55.0");
    EXPECT_EQ(threeSignals[0].at("tx1_isolation_from"), "rule");
    EXPECT_NEAR(std::stod(threeSignals[0].at("tx2_isolation_db")), bOnR, 0.05);
    EXPECT_EQ(threeSignals[0].at("tx2_isolation_from"), "geometry");
    EXPECT_EQ(threeSignals[0].at("tx3_isolation_db"), "40.0");
    EXPECT_EQ(threeSignals[0].at("tx3_isolation_from"), "default");
    const std::vector<CsvRow> twoSignals = rowsOf(outcome.out, "2,-1,");
    ASSERT_EQ(twoSignals.size(), 1u) << outcome.out;
    EXPECT_EQ(twoSignals[0].at("tx1_isolation_from") + "," + twoSignals[0].at("tx2_isolation_from"), "rule,geometry");
    // The joined text is empty only if both cells are, so an absent third signal must show neither
    // a figure nor a source such as "default".
    EXPECT_EQ(twoSignals[0].at("tx3_isolation_db") + twoSignals[0].at("tx3_isolation_from"), "");
}

}  // namespace
}  // namespace zv
