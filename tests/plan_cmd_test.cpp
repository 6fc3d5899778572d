// zendrovar plan: each plan written as a channel database with its site and
// checked by `check`, never by the planner's own counts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/plan.h"
#include "support/commands.h"

namespace zv {
namespace {

struct Planned {
    std::string name, tx, rx;
};

struct PlanRun {
    int status = -1;
    std::vector<Planned> channels;
    std::string err;
};

PlanRun plan(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--format", "csv", "-q"});
    const CommandOutcome outcome = planCommand(arguments);
    PlanRun run;
    run.status = outcome.status;
    run.err = outcome.err;
    std::istringstream lines(outcome.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "name,tx_mhz,rx_mhz");
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = csvFields(line);
        run.channels.push_back({f.at(0), f.at(1), f.at(2)});
    }
    return run;
}

class PlanCommand : public ::testing::Test {
protected:
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("zv-plan-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The lines `check` finds on the site's rows with the plan's, that hold
    // a new channel; a carrier on its own receiver is the channel working.
    std::int64_t addedByCheck(const std::string& siteRows, const std::vector<Planned>& channels,
                              const std::vector<std::string>& settings, const std::string& txWidth = "0",
                              const std::string& rxWidth = "0") {
        std::string text = "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\n" + siteRows;
        for (const Planned& c : channels)
            text += c.name + "," + c.tx + "," + c.rx + "," + (c.tx.empty() ? "" : txWidth) + "," +
                    (c.rx.empty() ? "" : rxWidth) + "\n";
        return addedInCheckOf(write("with-plan.csv", text), settings);
    }

    // The lines `check` finds in the database at `path` that hold a new
    // channel (or, with `everyLine`, any), but for a carrier on its own
    // receiver.
    std::int64_t addedInCheckOf(const std::string& path, const std::vector<std::string>& settings,
                                bool everyLine = false) {
        std::vector<std::string> arguments = {"--format", "csv", "-q"};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        arguments.push_back(path);
        const CommandOutcome outcome = checkCommand(arguments);
        EXPECT_NE(outcome.status, 2) << outcome.err;
        std::istringstream lines(outcome.out);
        std::string line;
        std::getline(lines, line);
        std::int64_t added = 0;
        while (std::getline(lines, line)) {
            const std::vector<std::string> f = csvFields(line);
            const std::string &receiver = f.at(15), &first = f.at(16);
            // Only names begin so: the receiver's, each signal's (after the
            // three of today, those of more signals at the row's end).
            const bool holdsNew =
                everyLine ||
                std::any_of(f.begin(), f.end(), [](const std::string& field) { return field.starts_with("NEW"); });
            if (holdsNew && !(f.at(3) == "1" && first == receiver)) ++added;
        }
        return added;
    }
};

// A band of L + 1 points holds as many microphones as the optimal Golomb
// ruler of length at most L has marks; the search stops at that bound.
TEST_F(PlanCommand, PlacesTheGolombOptimumOnSmallBands) {
    struct Case {
        int length, marks;
    };
    for (const Case c : {Case{11, 5}, Case{34, 8}, Case{55, 10}, Case{85, 12}}) {
        SCOPED_TRACE(c.length);
        std::ostringstream high;
        high << 470 + c.length * 0.025;
        const PlanRun run = plan({"--same", "--band", "470-" + high.str(), "--step", "0.025", "-p", "0", "--max-order",
                                  "3", "--seed", "7", "--time-limit", "100000", "--threads", "2"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.channels.size(), static_cast<std::size_t>(c.marks));
        EXPECT_NE(run.err.find("at most " + std::to_string(c.marks) + " can fit"), std::string::npos) << run.err;
        EXPECT_EQ(addedByCheck("", run.channels, {"-p", "0", "--max-order", "3"}), 0);
    }
}

// With a 25 kHz window on a 25 kHz grid channels are two steps apart or more,
// and so are any two of their differences: n channels on L + 1 points need
// n(n - 1)/2 of them among 2, 4, ... L, every one even, so the channels are
// a Golomb ruler of length L / 2 doubled. L = 12 holds 4 (0 1 4 6), L = 22
// holds 5 (0 1 4 9 11), and the search stops there at the bound.
TEST_F(PlanCommand, ReachesTheBoundOfSpacedDifferencesWithAWindow) {
    struct Case {
        const char* band;
        std::size_t marks;
    };
    for (const Case c : {Case{"470-470.3", 4}, Case{"470-470.55", 5}}) {
        SCOPED_TRACE(c.band);
        const PlanRun run = plan({"--same", "--band", c.band, "--step", "0.025", "-p", "0.025", "--max-order", "3",
                                  "--time-limit", "100000"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.channels.size(), c.marks);
        EXPECT_NE(run.err.find("at most " + std::to_string(c.marks) + " can fit"), std::string::npos) << run.err;
        EXPECT_EQ(addedByCheck("", run.channels, {"-p", "0.025", "--max-order", "3"}, "0", "50"), 0);
    }
}

// 2 x 470.05 - 470.25 - 470.8 + 470.95 = 470.000: a product of four carriers
// on the site's receiver. Lines of three signals leave 470.95 clean; with
// --signals 4 the plan refuses it and takes 470.9, whose four-signal sums
// miss the receiver, as check with --signals 4 confirms.
TEST_F(PlanCommand, WeighsProductsOfFourTransmittersWithSignals) {
    const std::string site = "A,470.05,,0,\nB,470.25,,0,\nC,470.8,,0,\nR,,470,,0\n";
    const std::string database = write("site.csv", "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\n" + site);
    const std::vector<std::string> four = {"-p", "0", "--max-order", "5", "--signals", "4"};
    auto planAt = [&](const char* band, const char* signals) {
        return plan({"--transmitters", "--band", band, "--step", "0.05", "-p", "0", "--max-order", "5", "--signals",
                     signals, database});
    };
    const PlanRun three = planAt("470.95-470.95", "3");
    ASSERT_EQ(three.channels.size(), 1u) << three.err;
    EXPECT_EQ(addedByCheck(site, three.channels, {"-p", "0", "--max-order", "5"}), 0);
    EXPECT_EQ(addedByCheck(site, three.channels, four), 1);
    const PlanRun refused = planAt("470.95-470.95", "4");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.channels.empty());
    const PlanRun taken = planAt("470.9-470.95", "4");
    ASSERT_EQ(taken.channels.size(), 1u) << taken.err;
    EXPECT_EQ(taken.channels.front().tx, "470.9");
    EXPECT_EQ(addedByCheck(site, taken.channels, four), 0);
}

// A transmitter site 150 / receiver 150.5, and new transmitters from 149.9
// to 150.1: 149.95-149.975 excluded, and 50 kHz from the site leaves out
// 149.975 to 150.025. Of 149.9, 149.925, 150.05, 150.075 and 150.1 at 50 kHz
// from each other three fit: one of the first two, 150.05 and 150.1.
TEST_F(PlanCommand, KeepsExclusionsAndSpacing) {
    const std::string xmt = write("S.XMT", "150.0\r\n"), rcv = write("S.RCV", "150.5\r\n");
    const std::vector<std::string> asked = {
        "--transmitters",
        "--band",
        "149.9-150.1",
        "--step",
        "0.025",
        "--exclude",
        "149.95-149.975",
        "--min-spacing",
        "50",
        "--seed",
        "3",
        "--time-limit",
        "100000",
        "--max-order",
        "3"};
    std::vector<std::string> three = asked;
    three.insert(three.end(), {"--count", "3", xmt, rcv});
    const PlanRun run = plan(three);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.channels.size(), 3u);
    EXPECT_TRUE(run.channels[0].tx == "149.9" || run.channels[0].tx == "149.925") << run.channels[0].tx;
    EXPECT_EQ(run.channels[1].tx, "150.05");
    EXPECT_EQ(run.channels[2].tx, "150.1");
    EXPECT_EQ(addedByCheck("T1,150.0,,,\nR1,,150.5,,25\n", run.channels, {"--max-order", "3"}), 0);

    std::vector<std::string> four = asked;
    // Greedy finds the three at once; a fourth never fits, however long.
    four.insert(four.end(), {"--count", "4", "--time-limit", "1", xmt, rcv});
    const PlanRun short_ = plan(four);
    EXPECT_EQ(short_.status, 1);
    EXPECT_EQ(short_.channels.size(), 3u);
}

// Repeater pairs around a database's site, each with its own windows: what
// the plan adds `check` finds clean.
TEST_F(PlanCommand, PairsAroundADatabaseAddNoConflict) {
    const std::string rows = "A RPT,151.025,155.625,11,12.5\nB RPT,152.05,157.45,11,12.5\nTaxi,153.075,,16,\n"
                             "Monitor,,151.5125,,25\n";
    const std::string site = write("SITE.csv", "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\n" + rows);
    const PlanRun run =
        plan({"--pair", "--split", "4.6", "--band", "150-154", "--step", "0.0125", "--count", "4", "--tx-bandwidth", "11",
              "--rx-bandwidth", "12.5", "--seed", "1", "--time-limit", "100000", site});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.channels.size(), 4u);
    EXPECT_EQ(addedByCheck(rows, run.channels, {}, "11", "12.5"), 0);
}

// Levels: A (40 dBm) and B (-10 dBm) at 70 dB arrive at -30 and -80 dBm;
// the intercept is -20 dBm and the threshold -120. Of the receivers on
// 149.8 to 150.3, without levels the four on a line are refused: 2A - B
// at 149.9, A at 150, B at 150.1 and 2B - A at 150.2. With levels 2B - A
// (2(-80) - 30 + 40 = -150 dBm, margin -30 dB) cannot harm; 2A - B
// (-100 dBm, 20 dB) falls below a least margin of 30, B's carrier (40 dB)
// below 50, A's (90 dB) never. --tx-power -10 weakens A as well: only the
// carriers stay. Each candidate is also tried alone by check: the plan
// holds every one that check finds clean and no other.
TEST_F(PlanCommand, WeighsLinesByTheirMarginWithLevels) {
    const std::string leveledRows = "name,tx_mhz,rx_mhz,tx_power_dbm\nA,150.0,,40\nB,150.1,,-10\nR,,160.0,\n";
    const std::string plainRows = "name,tx_mhz,rx_mhz\nA,150.0,\nB,150.1,\nR,,160.0\n";
    const std::string leveled = write("LV.csv", leveledRows), plain = write("PLAIN.csv", plainRows);
    const std::vector<std::string> settings = {"-p", "0", "--max-order", "3"};
    struct Case {
        std::string site;
        std::vector<std::string> levels;
        std::vector<std::string> refused;
    };
    for (const Case& c :
         {Case{plain, {}, {"149.9", "150", "150.1", "150.2"}}, Case{leveled, {}, {"149.9", "150", "150.1"}},
          Case{leveled, {"--min-margin", "30"}, {"150", "150.1"}}, Case{leveled, {"--min-margin", "50"}, {"150"}},
          Case{plain, {"--tx-power", "-10"}, {"150", "150.1"}}}) {
        SCOPED_TRACE(c.site + " " + (c.levels.empty() ? "" : c.levels.front()));
        std::vector<std::string> asked = settings;
        asked.insert(asked.end(), c.levels.begin(), c.levels.end());
        // check keeps every margin unless told; plan's least is 0 dB.
        std::vector<std::string> checked = asked;
        const bool marginGiven = std::find(c.levels.begin(), c.levels.end(), "--min-margin") != c.levels.end();
        if ((c.site == leveled || !c.levels.empty()) && !marginGiven)
            checked.insert(checked.end(), {"--min-margin", "0"});
        const std::string& rows = c.site == leveled ? leveledRows : plainRows;
        std::vector<std::string> clean;
        for (const std::string rx :
             {"149.8", "149.85", "149.9", "149.95", "150", "150.05", "150.1", "150.15", "150.2", "150.25", "150.3"}) {
            const std::string alone = write("ALONE.csv", rows + "NEW1,," + rx + (c.site == leveled ? ",\n" : "\n"));
            if (addedInCheckOf(alone, checked) == 0) clean.push_back(rx);
            else EXPECT_NE(std::find(c.refused.begin(), c.refused.end(), rx), c.refused.end()) << rx;
        }
        ASSERT_EQ(clean.size(), 11 - c.refused.size());

        std::vector<std::string> arguments = {
            "--receivers", "--band", "149.8-150.3", "--step", "0.05", "--count", std::to_string(clean.size()), c.site};
        arguments.insert(arguments.end(), asked.begin(), asked.end());
        const PlanRun run = plan(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> placed;
        std::string text = rows;
        for (const Planned& channel : run.channels) {
            placed.push_back(channel.rx);
            text += channel.name + ",," + channel.rx + (c.site == leveled ? ",\n" : "\n");
        }
        EXPECT_EQ(placed, clean);
        EXPECT_EQ(addedInCheckOf(write("WITH.csv", text), checked), 0);
    }
}

// Each kind of channel around a site whose rows have figures of their own:
// what check with the same least margin finds the plan add is nothing.
TEST_F(PlanCommand, AddsNoLineReachingTheMarginAroundALeveledSite) {
    const std::string header = "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz,tx_power_dbm,rx_iip3_dbm,"
                               "rx_threshold_dbm\n";
    const std::string rows = "A RPT,151.025,155.625,11,12.5,40,-20,-120\nB RPT,152.05,157.45,11,12.5,30,-10,-110\n"
                             "Taxi,153.075,,16,,45,,\nMonitor,,151.5125,,25,,-30,-125\n";
    const std::string site = write("SITE.csv", header + rows);
    struct Case {
        std::vector<std::string> kind, settings;
    };
    for (const Case& c :
         {Case{{"--pair", "--split", "4.6"}, {"--min-margin", "40"}},
          Case{{"--same"}, {"--max-order", "5", "--min-margin", "60"}}, Case{{"--transmitters"}, {"--min-margin", "20"}},
          Case{{"--receivers"}, {"--min-margin", "60"}}}) {
        SCOPED_TRACE(c.kind.front());
        std::vector<std::string> arguments = c.kind;
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        arguments.insert(arguments.end(), {"--band", "150-154", "--count", "4", "--tx-bandwidth", "11", "--rx-bandwidth",
                                           "12.5", "--time-limit", "100000", site});
        const PlanRun run = plan(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.channels.size(), 4u);
        std::string text = header + rows;
        for (const Planned& p : run.channels)
            text += p.name + "," + p.tx + "," + p.rx + "," + (p.tx.empty() ? "" : "11") + "," +
                    (p.rx.empty() ? "" : "12.5") + ",,,\n";
        EXPECT_EQ(addedInCheckOf(write("WITH.csv", text), c.settings), 0);
    }
}

// A signal that overloads a receiver (-25 dBm by default) is a conflict
// wherever the channel goes. New transmitters at -30 dBm overload a site
// receiver blocked at -40: no candidate. At 40 dB of isolation a new
// microphone's transmitter arrives at 0 dBm at every other new receiver:
// one fits, not two, as check finds of two. Neither answer depends on
// when the search stops, so a short time limit ends it.
TEST_F(PlanCommand, LeavesNoRoomWhereASignalOverloadsAReceiver) {
    const std::string siteRows = "name,tx_mhz,rx_mhz,rx_blocking_dbm\nT,170.0,,\nR,,160.0,-40\n";
    const std::string site = write("SITE.csv", siteRows);
    const PlanRun blocked =
        plan({"--transmitters", "--band", "150-150.1", "--step", "0.025", "--count", "1", "--time-limit", "1", site});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(blocked.channels.empty());
    EXPECT_NE(blocked.err.find("would overload a receiver of the site"), std::string::npos) << blocked.err;
    EXPECT_GT(addedInCheckOf(write("ONE.csv", siteRows + "NEW1,150.05,,\n"), {"--min-margin", "0"}), 0);

    const std::vector<std::string> close = {"--isolation", "40", "-p", "0", "--max-order", "3"};
    std::vector<std::string> arguments = {"--same",  "--band", "150-150.3",    "--step", "0.05",
                                          "--count", "2",      "--time-limit", "1"};
    arguments.insert(arguments.end(), close.begin(), close.end());
    const PlanRun one = plan(arguments);
    EXPECT_EQ(one.status, 1);
    ASSERT_EQ(one.channels.size(), 1u);
    std::vector<std::string> checked = close;
    checked.insert(checked.end(), {"--min-margin", "0"});
    const std::string header = "name,tx_mhz,rx_mhz\n";
    const std::string first = one.channels[0].name + "," + one.channels[0].tx + "," + one.channels[0].rx + "\n";
    EXPECT_EQ(addedInCheckOf(write("ONE.csv", header + first), checked), 0);
    const std::string other = one.channels[0].tx == "150.3" ? "150" : "150.3";
    EXPECT_GT(addedInCheckOf(write("TWO.csv", header + first + "NEW2," + other + "," + other + "\n"), checked), 0);
}

// Without levels an empty band of 11 points holds 4 microphones (the
// Golomb ruler of length 6), the bound the search stops at. Transmitters
// at -10 dBm make third-order products far below the threshold: every
// point fits.
TEST_F(PlanCommand, PassesTheSidonBoundWhereProductsCannotHarm) {
    const std::vector<std::string> weak = {"-p", "0", "--max-order", "3", "--tx-power", "-10"};
    std::vector<std::string> arguments = {"--same", "--band", "150-150.25", "--step", "0.025", "--count", "11"};
    arguments.insert(arguments.end(), weak.begin(), weak.end());
    const PlanRun run = plan(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.channels.size(), 11u);
    std::vector<std::string> checked = weak;
    checked.insert(checked.end(), {"--min-margin", "0"});
    EXPECT_EQ(addedByCheck("", run.channels, checked), 0);
    EXPECT_GT(addedByCheck("", run.channels, {"-p", "0", "--max-order", "3"}), 0);
}

// The same seed gives the same plan, on one thread or four: a search past
// greedy on an empty band, and a site of 90 transmitters whose pricing is
// shared out among the threads.
TEST_F(PlanCommand, IsTheSameForASeedOnAnyThreads) {
    std::string transmitters;
    for (int i = 0; i < 90; ++i) transmitters += std::to_string(150 + i * 0.1) + "\r\n";
    const std::string xmt = write("DENSE.XMT", transmitters), rcv = write("DENSE.RCV", "149.5\r\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--same", "--band", "470-470.85", "--step", "0.025", "-p", "0", "--max-order", "3"},  // greedy 7, the optimum 8
        {"--same", "--band", "160-161", "-p", "0.00625", "--max-order", "5", "--count", "2", xmt, rcv}};
    for (const std::vector<std::string>& asked : cases) {
        std::vector<std::vector<Planned>> plans;
        for (const char* threads : {"1", "4", "4"}) {
            std::vector<std::string> arguments = asked;
            arguments.insert(arguments.end(), {"--seed", "11", "--time-limit", "100000", "--threads", threads});
            const PlanRun run = plan(arguments);
            EXPECT_EQ(run.status, 0) << run.err;
            plans.push_back(run.channels);
        }
        for (const std::vector<Planned>& other : plans) {
            ASSERT_EQ(other.size(), plans.front().size());
            for (std::size_t i = 0; i < other.size(); ++i) EXPECT_EQ(other[i].tx, plans.front()[i].tx);
        }
    }
}

// The search's walks run side by side in epochs of fixed work, so a seed
// gives one plan on one, two or four threads: a band of 51 points where
// greedy places 8 and many plans hold the most, 9: the walks find
// different ones, so a plan taken by the number of threads would show.
TEST_F(PlanCommand, SearchesSideBySideToTheSamePlan) {
    std::vector<std::vector<Planned>> plans;
    for (const char* threads : {"1", "2", "4"}) {
        SCOPED_TRACE(threads);
        const PlanRun run = plan({"--same", "--band", "470-471.25", "--step", "0.025", "-p", "0", "--max-order", "3",
                                  "--seed", "1", "--time-limit", "100000", "--threads", threads});
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.channels.size(), 9u);
        EXPECT_NE(run.err.find("(greedy: 8; at most 9 can fit)"), std::string::npos) << run.err;
        EXPECT_EQ(addedByCheck("", run.channels, {"-p", "0", "--max-order", "3"}), 0);
        plans.push_back(run.channels);
    }
    for (const std::vector<Planned>& other : plans)
        for (std::size_t i = 0; i < other.size(); ++i) EXPECT_EQ(other[i].tx, plans.front()[i].tx);
}

// New receivers around transmitters at 150 and 150.1 MHz of no width (and a
// receiver far off, that a database needs): the
// lines at 149.9, 150, 150.1 and 150.2 (2A - B, A, B, 2B - A) reach 12.5 kHz
// either side. Equipment that tunes 149.95-150.25 on 50 kHz and 150.27-150.3
// on 7.5 kHz leaves of the 12.5 kHz grid 149.95 to 150.25 every 50 kHz and
// 150.3: eight candidates, of which five are clean.
TEST_F(PlanCommand, PlacesOnlyWhatTheEquipmentTunesTo) {
    const std::string rows = "A,150.0,,0,\nB,150.1,,0,\nM,,160,,25\n";
    const std::string site = write("SITE.csv", "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz\n" + rows);
    const PlanRun run =
        plan({"--receivers", "--band", "149.9-150.3", "--tuning", "149.95-150.25:0.05", "--tuning", "150.27-150.3:0.0075",
              "--count", "5", "--max-order", "3", "--seed", "5", "--time-limit", "100000", site});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> placed;
    for (const Planned& c : run.channels) placed.push_back(c.rx);
    EXPECT_EQ(placed, (std::vector<std::string>{"149.95", "150.05", "150.15", "150.25", "150.3"}));
    EXPECT_NE(run.err.find("5 channels placed of 8 candidates"), std::string::npos) << run.err;
    EXPECT_EQ(addedByCheck(rows, run.channels, {"--max-order", "3"}, "0", "25"), 0);

    // A sixth never fits, however long the search.
    const PlanRun six = plan({"--receivers", "--band", "149.9-150.3", "--tuning", "149.95-150.25:0.05", "--tuning",
                              "150.27-150.3:0.0075", "--count", "6", "--max-order", "3", "--time-limit", "0.5", site});
    EXPECT_EQ(six.status, 1);
    EXPECT_EQ(six.channels.size(), 5u);
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Two site files become T1... and R1... with the windows of --deviation and
// -p, as import writes them, beside the new channels with their own
// bandwidths; the closing lines go to standard error, and check on the
// database alone finds nothing that holds a new channel.
TEST_F(PlanCommand, WritesADatabaseThatCheckFindsClean) {
    const std::string xmt = write("S.XMT", "150.0\r\n150.3\r\n"), rcv = write("S.RCV", "150.6\r\n");
    const std::string path = (folder / "planned.csv").string();
    const PlanRequest request =
        parsePlanArguments({"--same",   "--band",
                            "150-151",  "--count",
                            "3",        "--deviation",
                            "5",        "--rx-bandwidth",
                            "20",       "--max-order",
                            "3",        "--seed",
                            "2",        "--time-limit",
                            "100000",   "--format",
                            "database", "-q",
                            "-o",       path,
                            xmt,        rcv});
    ASSERT_EQ(request.kind, PlanRequest::Kind::Run) << request.error;
    Capture out, errors;
    EXPECT_EQ(runPlan(request.options, out.stream, errors.stream), 0) << errors.text();
    EXPECT_EQ(out.text(), "");
    EXPECT_NE(errors.text().find("3 channels placed"), std::string::npos) << errors.text();
    EXPECT_NE(errors.text().find("0 added conflicts"), std::string::npos) << errors.text();

    std::istringstream lines(fileText(path));
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz");
    EXPECT_EQ(rows[1], "T1,150,,10,");
    EXPECT_EQ(rows[2], "T2,150.3,,10,");
    EXPECT_EQ(rows[3], "R1,,150.6,,25");
    for (std::size_t i = 4; i < rows.size(); ++i) {
        const std::vector<std::string> f = csvFields(rows[i]);
        ASSERT_EQ(f.size(), 5u) << rows[i];
        EXPECT_EQ(f[0], "NEW" + std::to_string(i - 3));
        EXPECT_EQ(f[1], f[2]);
        EXPECT_EQ(f[3], "10");
        EXPECT_EQ(f[4], "20");
    }
    EXPECT_EQ(addedInCheckOf(path, {"--max-order", "3"}), 0);
}

// A database's columns that plan does not read (a licensee, notes) pass on
// to the database it writes, cell for cell; the new rows leave them empty.
TEST_F(PlanCommand, AWrittenDatabaseKeepsTheSitesOtherColumns) {
    const std::string site =
        write("site.csv", "name,licensee,tx_mhz,rx_mhz,notes\n"
                          "A,\"Fire, North\",150,,\"say \"\"hi\"\"\"\n"
                          "R,Taxi,,150.6,\n");
    const PlanRequest request =
        parsePlanArguments({"--transmitters", "--band", "151-151", "--count", "1", "--format", "database", "-q", site});
    ASSERT_EQ(request.kind, PlanRequest::Kind::Run) << request.error;
    Capture out, errors;
    EXPECT_EQ(runPlan(request.options, out.stream, errors.stream), 0) << errors.text();
    EXPECT_EQ(out.text(), "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz,licensee,notes\n"
                          "A,150,,,,\"Fire, North\",\"say \"\"hi\"\"\"\n"
                          "R,,150.6,,,Taxi,\n"
                          "NEW1,151,,0,,,\n");
}

// Exact third-order lines, no widths: 2A - B = 149.9 at R1 and 2A - C =
// 149.65 at R2. A, a repeater, is in both, so moving A alone clears the
// site; any place of A within 50 kHz but its own is clean, and the nearest,
// the lower first, is 149.9875, its receiver 4.6 MHz above. Without A, B and C move: B to 150.0875 (150.1125
// would be as near, but 150.125 would give 2B - C = 149.9), C to 150.3375.
// B alone clears R1 and leaves R2.
TEST_F(PlanCommand, ReplansMovableChannelsWithTheFewestMoves) {
    const std::string site =
        write("SITE.csv", "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz,group\n"
                          "A,150.0,154.6,,,stage\nB,150.1,,,,stage\nC,150.35,,,,stage\n"
                          "R1,,149.9,,,\nR2,,149.65,,,\n");
    const std::vector<std::string> settings = {"-p", "0", "--max-order", "3"};
    ASSERT_EQ(addedInCheckOf(site, settings, true), 2);
    struct Case {
        std::string movable;
        std::vector<std::string> moves;  // name,tx_mhz,rx_mhz,old_tx_mhz,old_rx_mhz
        int remain;
    };
    for (const Case& c :
         {Case{"stage", {"A,149.9875,154.5875,150.0,154.6"}, 0},
          Case{"B,C", {"B,150.0875,,150.1,", "C,150.3375,,150.35,"}, 0}, Case{"B", {"B,150.0875,,150.1,"}, 1}}) {
        SCOPED_TRACE(c.movable);
        std::vector<std::string> arguments = {"--movable", c.movable, "--max-shift", "50", "-q", site};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        Capture out, errors;
        std::vector<std::string> csv = arguments;
        csv.insert(csv.end(), {"--format", "csv"});
        const PlanRequest request = parsePlanArguments(csv);
        ASSERT_EQ(request.kind, PlanRequest::Kind::Run) << request.error;
        EXPECT_EQ(runPlan(request.options, out.stream, errors.stream), c.remain == 0 ? 0 : 1) << errors.text();
        std::istringstream lines(out.text());
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);) rows.push_back(line);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), "name,tx_mhz,rx_mhz,old_tx_mhz,old_rx_mhz");
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), c.moves);
        const std::string remain = c.remain == 1 ? " conflict remains of 2" : " conflicts remain of 2";
        EXPECT_NE(errors.text().find(std::to_string(c.remain) + remain), std::string::npos) << errors.text();

        const std::string path = (folder / "replanned.csv").string();
        std::vector<std::string> database = arguments;
        database.insert(database.end(), {"--format", "database", "-o", path});
        const PlanRequest written = parsePlanArguments(database);
        Capture ignored, warnings;
        runPlan(written.options, ignored.stream, warnings.stream);
        EXPECT_EQ(addedInCheckOf(path, settings, true), c.remain);
        EXPECT_NE(fileText(path).find(",stage\n"), std::string::npos);
    }
}

TEST(PlanArguments, RefusesWhatDoesNotGoTogether) {
    const std::vector<std::vector<std::string>> wrong = {
        {"--band", "470-480"},
        {"--same", "--pair", "--split", "5", "--band", "470-480"},
        {"--pair", "--band", "470-480"},
        {"--same", "--split", "5", "--band", "470-480"},
        {"--same"},
        {"--same", "--band", "480-470"},
        {"--same", "--band", "470-480", "--count", "0"},
        {"--same", "--band", "470-480", "--time-limit", "0"},
        {"--same", "--band", "470-480", "--deviation", "5", "SITE.csv"},
        {"--same", "--band", "470-480", "--tuning", "470-480"},
        {"--same", "--band", "470-480", "--tuning", "470-480:0"},
        {"--movable", "A", "SITE.csv"},
        {"--max-shift", "25", "SITE.csv"},
        {"--movable", "A", "--max-shift", "25"},
        {"--movable", "A", "--max-shift", "25", "--same", "SITE.csv"},
        {"--movable", "A,", "--max-shift", "25", "SITE.csv"},
        {"--movable", "A", "--max-shift", "25", "--min-margin", "10", "SITE.csv"},
    };
    for (const std::vector<std::string>& arguments : wrong) {
        const PlanRequest request = parsePlanArguments(arguments);
        EXPECT_EQ(request.kind, PlanRequest::Kind::UsageError) << arguments.size();
        EXPECT_EQ(request.error.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace zv
