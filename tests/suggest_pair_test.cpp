// `zendrovar suggest` on a channel database and with --pair: a candidate's
// verdict and conflicts against what `check` gives on the site with the
// candidate's row added, and the usage errors of the new options.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/options.h"
#include "cli/suggest.h"
#include "common/exact.h"
#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

// The check csv's rows that `with` has and `without` lacks, in the order of
// `with`; every row of `without` must be in `with`.
std::vector<std::vector<std::string>> addedRows(const std::string& with, const std::string& without) {
    // The first line of each output is the header. Skipping it with begin() + 1 needs `without` to
    // hold at least that line, even for a site with no conflicts.
    const std::vector<std::string> withRows = outputLines(with), withoutRows = outputLines(without);
    // A multiset, since check may give the same line twice: each copy in `without` accounts for
    // one copy in `with`, and a further copy counts as added.
    std::multiset<std::string> site(withoutRows.begin() + 1, withoutRows.end());
    std::vector<std::vector<std::string>> added;
    for (std::size_t r = 1; r < withRows.size(); ++r) {
        auto at = site.find(withRows[r]);
        // Erasing by iterator takes out one copy. Erasing by value would drop all equal lines at
        // once, and the site's own second copy would then count as added.
        if (at != site.end()) site.erase(at);
        else added.push_back(commaFields(withRows[r]));
    }
    // What is left here was never matched. The failure is recorded without ending the test, so the
    // caller still gets the added rows.
    for (const std::string& row : site) ADD_FAILURE() << "a line of the site went missing: " << row;
    return added;
}

// The smallest |offset_khz| of check csv rows, as the row writes it.
std::string nearestOffset(const std::vector<std::vector<std::string>>& rows) {
    // Kept as text, not as a number, because the callers compare it character for character with
    // suggest's min_offset_khz. With no rows it stays empty.
    std::string nearest;
    double least = 1e300;
    for (const auto& row : rows) {
        // Column 2 is the signed offset. Only a leading minus is cut, so "-3.125" gives "3.125"
        // with its decimals as check wrote them.
        const std::string magnitude = row[2][0] == '-' ? row[2].substr(1) : row[2];
        if (std::stod(magnitude) < least) {
            least = std::stod(magnitude);
            nearest = magnitude;
        }
    }
    return nearest;
}

// The worst of check csv rows in report order: of the lowest order, the
// nearest its receiver, the first of equals.
std::vector<std::string> worstRow(const std::vector<std::vector<std::string>>& rows) {
    // Column 3 is the order and decides first; column 2, the offset, only breaks ties. A row of
    // order 3 at -4 kHz is worse than one of order 5 at 0.1 kHz.
    auto worse = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        if (std::stoi(a[3]) != std::stoi(b[3])) return std::stoi(a[3]) < std::stoi(b[3]);
        return std::fabs(std::stod(a[2])) < std::fabs(std::stod(b[2]));
    };
    // Needs at least one row, so the callers ask for it only when something was added.
    std::vector<std::string> worst = rows.front();
    // A row replaces the worst so far only when strictly worse, which keeps the first of equals.
    for (const auto& row : rows)
        if (worse(row, worst)) worst = row;
    return worst;
}

// Tests write their files with writeFile and then pass the same names to these two commands, so a
// file must be written before the command that reads it.
class SuggestPair : public testing::HeadlessTest {
protected:
    CommandOutcome check(const std::vector<std::string>& arguments) { return checkCommand(arguments); }
    CommandOutcome suggest(const std::vector<std::string>& arguments) { return suggestCommand(arguments); }
};

std::string megahertz(Units value) { return unitsDecimal(value, 0); }

// A small site of a 2 MHz band on a 6.25 kHz grid: repeaters, base
// transmitters and receive-only channels, bandwidths mixed or left to
// their defaults, so that products fall inside, outside and on the edges
// of the windows.
std::string randomDatabase(std::mt19937& random) {
    // Gives 0 to count - 1, so count must be at least 1. The engine's sequence is fixed by the
    // standard but the distribution's mapping is not, so another standard library may build other
    // sites from the same seed.
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    // Frequencies are built in Units from exact decimals, so each channel sits exactly on the
    // grid, with no binary rounding at a window's edge.
    const Units low = exactUnits("150").value(), grid = exactUnits("0.00625").value();
    const char* const txWidths[] = {"", "0", "11", "16", "12.5"};
    const char* const rxWidths[] = {"", "12.5", "25", "30"};
    std::string text = "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\n";
    std::set<Units> receivers;
    const int rows = 3 + pick(4);
    for (int r = 0; r < rows; ++r) {
        const int kind = pick(3);  // 0 repeater, 1 transmitter, 2 receiver
        // 320 steps of 6.25 kHz make the 2 MHz: the highest draw is 150 + 319 * 0.00625 =
        // 151.99375 MHz.
        const std::string tx = kind == 2 ? "" : megahertz(low + grid * pick(320));
        // Drawn for a transmitter too, where it goes unused. The loop below moves a taken
        // frequency up one grid step at a time, so no two rows share a receive frequency: with
        // 150.5 taken, a second 150.5 becomes 150.50625.
        Units rxUnits = low + grid * pick(320);
        while (receivers.count(rxUnits)) rxUnits += grid;
        const std::string rx = kind == 1 ? "" : megahertz(rxUnits);
        // Only rows that do receive reserve their frequency; a transmitter's unused draw blocks
        // nothing.
        if (!rx.empty()) receivers.insert(rxUnits);
        // A bandwidth is drawn only for a side the channel has. The names C0, C1 and so on never
        // equal NEW, which marks the candidate's row.
        text += "C" + std::to_string(r) + "," + tx + "," + rx + "," + (tx.empty() ? "" : txWidths[pick(5)]) + "," +
                (rx.empty() ? "" : rxWidths[pick(4)]) + "\n";
    }
    return text;
}

// The defining property: a pair's conflicts are the lines `check` adds
// when the pair joins the database as its last row, each of them a line of
// the pair's transmitter or receiver, and the pair is clean when it adds
// none. A few dozen pairs on random sites, splits up and down.
TEST_F(SuggestPair, APairsConflictsAreTheLinesCheckAddsWithItsRow) {
    std::mt19937 random(22);
    // Splits and widths go together by s % 3 while -H alternates by s % 2, so the six rounds meet
    // each of the three settings once with -H 2 and once with -H 3.
    const char* const splits[] = {"0.6", "-0.6", "0.3125"};
    const char* const widths[][2] = {{"", ""}, {"16", "25"}, {"11", "12.5"}};
    int pairs = 0, cleanPairs = 0;
    for (int s = 0; s < 6; ++s) {
        const std::string database = randomDatabase(random);
        writeFile("SITE.csv", database);
        const char* split = splits[s % 3];
        const auto& width = widths[s % 3];
        // The step is 23 grid steps and the splits are whole grid steps too, so both sides of a
        // pair stay on the site's grid. The band holds seven candidates, 150.5 to 151.3625, far
        // fewer than --count.
        std::vector<std::string> arguments = {"-q",     "--pair",         "--split",  split, "--band",  "150.5-151.5",
                                              "--step", "0.14375",        "--format", "csv", "--count", "1000",
                                              "-H",     s % 2 ? "3" : "2"};
        // An empty width leaves the option out, and the NEW row below then has an empty field:
        // suggest and check must both fall back to the default for the figures to agree.
        if (*width[0]) arguments.insert(arguments.end(), {"--tx-bandwidth", width[0]});
        if (*width[1]) arguments.insert(arguments.end(), {"--rx-bandwidth", width[1]});
        arguments.push_back("SITE.csv");
        const CommandOutcome list = suggest(arguments);
        ASSERT_EQ(list.err, "");
        const std::vector<std::string> rows = outputLines(list.out);
        ASSERT_EQ(rows.front(), "tx_mhz,rx_mhz,conflicts,lowest_order,min_offset_khz,worst");
        const std::string h = s % 2 ? "3" : "2";
        // The baseline for all pairs of this site. Its -H must match suggest's and that of each
        // check below, or the difference would show more than the pair.
        const CommandOutcome without = check({"-q", "-H", h, "--format", "csv", "SITE.csv"});
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::vector<std::string> f = commaFields(rows[r]);
            // The frequencies go in as suggest printed them. The pair gets a file of its own, so
            // SITE.csv stays the site alone.
            writeFile("PAIR.csv", database + "NEW," + f[0] + "," + f[1] + "," + width[0] + "," + width[1] + "\n");
            const CommandOutcome with = check({"-q", "-H", h, "--format", "csv", "PAIR.csv"});
            const auto added = addedRows(with.out, without.out);
            EXPECT_EQ(std::to_string(added.size()), f[2]) << database << "pair " << rows[r];
            // Only a starting value for the minimum; it is compared only when rows were added.
            int lowestOrder = 99;
            for (const auto& row : added) {
                // Columns 15 to 18 hold channel names, and one of them must be NEW.
                EXPECT_TRUE(row[15] == "NEW" || row[16] == "NEW" || row[17] == "NEW" || row[18] == "NEW")
                    << "a line not of the pair: " << row[0] << " " << row[1];
                lowestOrder = std::min(lowestOrder, std::stoi(row[3]));
            }
            if (!added.empty()) {
                EXPECT_EQ(std::to_string(lowestOrder), f[3]) << rows[r];
                // The nearest offset is taken over all added rows, whatever their order, so it may
                // come from another row than the worst one checked below.
                EXPECT_EQ(nearestOffset(added), f[4]) << rows[r];
                // The worst line shows the product of the worst row, to its four decimals.
                ASSERT_EQ(f[5].rfind("R ", 0), 0u) << f[5];
                // The number follows "R ", and stod ignores what comes after it. Rounding to four
                // decimals moves a value by up to 0.00005; the rest of the tolerance is for
                // floating point.
                EXPECT_NEAR(std::stod(f[5].substr(2)), std::stod(worstRow(added)[1]), 0.0000501)
                    << rows[r] << " " << f[5];
            }
            ++pairs;
            cleanPairs += added.empty();
        }
        // The expected status follows the first candidate listed: 0 when it has no conflicts, 1
        // when it has some or the list is empty.
        EXPECT_EQ(list.status, rows.size() > 1 && commaFields(rows[1])[2] == "0" ? 0 : 1);
    }
    // Both verdicts were seen.
    EXPECT_GE(pairs, 36);
    // Without both kinds the comparisons above could pass while testing only one of them.
    EXPECT_GT(cleanPairs, 0);
    EXPECT_LT(cleanPairs, pairs);
}

// With two site files the pair's receiver takes twice -p and its
// transmitter is a carrier: check on the files with the pair appended.
TEST_F(SuggestPair, WithTwoSiteFilesAPairIsThatOfTheFilesWithItAppended) {
    const std::string transmitters = "150.6\r\n151.2\r\n150.95\r\n", receivers = "150.3\r\n151.5\r\n";
    writeFile("SITE.XMT", transmitters);
    writeFile("SITE.RCV", receivers);
    // The negative split is joined with an equals sign here, while the test above passes it as a
    // separate argument, so both spellings are covered.
    const CommandOutcome list = suggest({"-q", "--pair", "--split=-0.6", "--band", "150.7-151.6", "--step", "0.05", "-p",
                                         "0.01", "--format", "csv", "--count", "1000", "SITE.XMT", "SITE.RCV"});
    ASSERT_EQ(list.err, "");
    const CommandOutcome without = check({"-q", "-p", "0.01", "--format", "csv", "SITE.XMT", "SITE.RCV"});
    const std::vector<std::string> rows = outputLines(list.out);
    int conflicted = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> f = commaFields(rows[r]);
        // Both site texts end in a line break, so the pair's frequencies become lines of their
        // own.
        writeFile("PAIR.XMT", transmitters + f[0] + "\r\n");
        writeFile("PAIR.RCV", receivers + f[1] + "\r\n");
        const CommandOutcome with = check({"-q", "-p", "0.01", "--format", "csv", "PAIR.XMT", "PAIR.RCV"});
        EXPECT_EQ(std::to_string(addedRows(with.out, without.out).size()), f[2]) << rows[r];
        conflicted += f[2] != "0";
    }
    // From 150.7 to 151.6 is 18 steps of 0.05, so 19 candidates with both ends, and the header
    // makes 20. Losing the band's upper end to rounding would show here.
    EXPECT_EQ(rows.size(), 20u);
    EXPECT_GT(conflicted, 0);
}

// A new transmitter or receiver on a database: the lines check adds with
// the candidate's row (tx or rx only) added.
TEST_F(SuggestPair, OnADatabaseANewTransmitterOrReceiverIsItsRowAdded) {
    // One channel of each kind: A is a repeater, B only transmits and C only receives.
    const std::string database =
        "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\nA,151.025,150.5,16,25\nB,152.05,,11,\nC,,150,,30\n";
    writeFile("SITE.csv", database);
    const CommandOutcome without = check({"-q", "--format", "csv", "SITE.csv"});
    for (const bool transmitter : {true, false}) {
        const CommandOutcome list =
            suggest({"-q", transmitter ? "--transmitter" : "--receiver", "--band", "149.9-150.1", "--step", "0.00625",
                     transmitter ? "--tx-bandwidth" : "--rx-bandwidth", "20", "--format", "csv", "--count", "1000",
                     "SITE.csv"});
        ASSERT_EQ(list.err, "");
        const std::vector<std::string> rows = outputLines(list.out);
        // With one frequency column instead of two, each later column is one place further left
        // than for a pair: conflicts are f[1], the offset f[3] and the worst line f[4].
        ASSERT_EQ(rows.front(), "frequency_mhz,conflicts,lowest_order,min_offset_khz,worst");
        int conflicted = 0;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::vector<std::string> f = commaFields(rows[r]);
            // The commas put the 20 under the matching bandwidth: NEW,150,,20, for a transmitter
            // at 150 and NEW,,150,,20 for a receiver.
            writeFile("ONE.csv", database + "NEW," + (transmitter ? f[0] + ",,20," : "," + f[0] + ",,20") + "\n");
            const CommandOutcome with = check({"-q", "--format", "csv", "ONE.csv"});
            const auto added = addedRows(with.out, without.out);
            EXPECT_EQ(std::to_string(added.size()), f[1]) << transmitter << rows[r];
            if (!added.empty()) {
                EXPECT_EQ(nearestOffset(added), f[3]) << rows[r];
                EXPECT_NEAR(std::stod(f[4].substr(2)), std::stod(worstRow(added)[1]), 0.0000501) << rows[r];
            }
            conflicted += f[1] != "0";
        }
        // Asked of each kind separately, so conflicts of the transmitters cannot hide a receiver
        // run that found none.
        EXPECT_GT(conflicted, 0) << transmitter;
    }
}

TEST(SuggestPairArguments, UsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    // Messages are compared in full, so rewording one in the parser means changing it here. In the
    // case of -200 the lowest candidate, 150 MHz, would receive at -50 MHz.
    const Case cases[] = {
        {{"--transmitter", "--split", "5", "--band", "150-174", "S.csv"}, "--split is for --pair"},
        {{"--pair", "--band", "150-174", "S.csv"}, "the split is missing: --pair --split MHZ"},
        {{"--pair", "--transmitter", "--split", "5", "--band", "150-174", "S.csv"},
         "--pair excludes --transmitter and --receiver: the pair is both"},
        {{"--pair", "--receiver", "--split", "5", "--band", "150-174", "S.csv"},
         "--pair excludes --transmitter and --receiver: the pair is both"},
        {{"--pair", "--split", "5MHz", "--band", "150-174", "S.csv"},
         "the split must be a number of MHz, such as 5 or -0.6, not \"5MHz\""},
        {{"--pair", "--split", "--5", "--band", "150-174", "S.csv"},
         "the split must be a number of MHz, such as 5 or -0.6, not \"--5\""},
        {{"--pair", "--split"}, "the option --split needs a value"},
        {{"--pair", "--split", "-200", "--band", "150-174", "S.csv"},
         "the split takes the receive frequency of the band's lowest candidate to 0 MHz or below"},
        {{"--pair", "--split", "5", "--tx-bandwidth", "-1", "--band", "150-174", "S.csv"},
         "the tx bandwidth must be a number of kHz, 0 or more, not \"-1\""},
        {{"--pair", "--split", "5", "--rx-bandwidth", "x", "--band", "150-174", "S.csv"},
         "the rx bandwidth must be a number of kHz, 0 or more, not \"x\""},
        {{"--transmitter", "--rx-bandwidth", "25", "--band", "150-174", "S.csv"},
         "--rx-bandwidth is for --receiver and --pair"},
        {{"--receiver", "--tx-bandwidth", "16", "--band", "150-174", "S.csv"},
         "--tx-bandwidth is for --transmitter and --pair"},
        {{"--transmitter", "--deviation", "5", "--band", "150-174", "S.csv"},
         "--deviation is for two site files; a channel database gives each transmitter its tx_bandwidth_khz"},
        {{"--pair", "--split", "5", "--lenient", "--band", "150-174", "A.XMT", "B.RCV"},
         "--lenient is for the sweeps of two site files without --pair or bandwidths"},
        {{"--pair", "--split", "5", "--band", "150-174", "--site", "S.csv", "A.XMT"},
         "too many operands: \"A.XMT\" (--site names the site)"},
        {{"--pair", "--split", "5", "--band", "150-174", "A.XMT"}, "the receiver file is missing"},
    };
    for (const Case& c : cases) {
        // Only the arguments are parsed; the files named in them are not written by this test.
        const SuggestRequest request = parseSuggestArguments(c.arguments);
        EXPECT_EQ(request.kind, SuggestRequest::Kind::UsageError) << c.error;
        EXPECT_EQ(request.error, c.error);
    }
}

TEST(SuggestPairArguments, ThePairAndTheNewChannelsBandwidths) {
    const SuggestRequest request = parseSuggestArguments({"--pair", "--split", "-0.6", "--tx-bandwidth", "16",
                                                          "--rx-bandwidth", "25", "--band", "150-174", "S.csv"});
    // Stops here with the parser's message, since the options mean nothing unless the request is
    // to run.
    ASSERT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
    const SuggestOptions& options = request.options;
    EXPECT_TRUE(options.pair);
    // Set by --pair alone, though --transmitter is not among the arguments.
    EXPECT_TRUE(options.newTransmitter);
    EXPECT_EQ(options.split, -0.6);
    // The split is kept twice, as a double and in exact Units; the sign must survive in both.
    EXPECT_EQ(options.splitUnits, -exactUnits("0.6").value());
    EXPECT_EQ(options.transmitBandwidth, "16");
    EXPECT_EQ(options.receiveBandwidth, "25");
    EXPECT_EQ(options.site.databaseFileName, "S.csv");
    EXPECT_TRUE(suggestsByChannels(options));
    // Two site files with neither --pair nor a bandwidth are the case that does not go by
    // channels.
    const SuggestRequest files = parseSuggestArguments({"--transmitter", "--band", "150-174", "A.XMT", "B.RCV"});
    EXPECT_FALSE(suggestsByChannels(files.options));
}

}  // namespace
}  // namespace zv
