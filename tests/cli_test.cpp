// `zendrovar check` in the test process: the report against the interactive
// run's CONFLICT.DAT on random sites, the CSV rows against the report lines,
// the summary, the single harmonics' make-up and outputs that cannot be
// written.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/check.h"
#include "formats/formats.h"
#include "cli/options.h"
#include "common/exact.h"
#include "common/numbers.h"
#include "services/disk.h"
#include "console_testing/diskfaults.h"
#include "engine/engine.h"
#include "setup/setup.h"
#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

struct Site {
    std::string transmitters;
    std::string receivers;
    int harmonic = 3;
    std::string passband;
};

// Transmitters in the 150 MHz band, receivers partly on their products,
// unsorted, with duplicates now and then: conflicts of every order.
Site randomSite(unsigned seed) {
    std::mt19937 random(seed);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    std::vector<double> transmitters(static_cast<std::size_t>(pick(9)));
    for (double& f : transmitters) f = std::round(uniform(145, 165) * 1e4) / 1e4;
    Site site;
    for (double f : transmitters) site.transmitters += formatMask(f, "###.####") + "\r\n";
    const int receivers = pick(9);
    for (int r = 0; r < receivers; ++r) {
        double f = uniform(140, 170);
        if (transmitters.size() >= 2 && pick(3) != 0) {
            const double a = transmitters[static_cast<std::size_t>(pick(static_cast<int>(transmitters.size())))];
            const double b = transmitters[static_cast<std::size_t>(pick(static_cast<int>(transmitters.size())))];
            f = pick(2) == 0 ? 2 * a - b : a + b - transmitters.front();
        }
        site.receivers += formatMask(f + uniform(-0.004, 0.004), "###.####") + "\r\n";
        if (pick(5) == 0) site.receivers += formatMask(f, "###.###") + "\r\n";
    }
    site.harmonic = 1 + pick(3);
    const char* passbands[] = {".0125", ".005", "0.0001", ".05"};
    site.passband = passbands[pick(4)];
    return site;
}

// A CSV row of a run in exact decimals: k1 tx1 + k2 tx2 + k3 tx3 is the
// product to the last digit, and the offset is product less receiver.
void expectCoefficientsAddUp(const std::vector<std::string>& f) {
    Units sum = 0;
    for (std::size_t s = 0; s < 3; ++s) {
        const std::string& k = f[12 + s];
        if (k.empty()) continue;
        sum += std::stoi(k) * exactUnits(f[4 + 3 * s]).value();
    }
    const Units product = exactUnits(f[1]).value();
    EXPECT_EQ(sum, product) << f[1];
    EXPECT_EQ(f[2], unitsKilohertz(product - exactUnits(f[0]).value()));
}

class Check : public testing::HeadlessTest {
protected:
    CheckOptions options(OutputFormat format, int harmonic = 3, const std::string& passband = ".0125") const {
        CheckOptions o;
        o.transmitFileName = "SITE.XMT";
        o.receiveFileName = "SITE.RCV";
        o.harmonicOrder = static_cast<float>(harmonic);
        setPassband(o, passband);
        o.format = format;
        return o;
    }
    // Standard output of a check that must not fail, with its exit status.
    std::string check(const CheckOptions& o, int expectedStatus) {
        Capture out;
        Capture errors;
        EXPECT_EQ(runCheck(o, out.stream, errors.stream), expectedStatus);
        EXPECT_EQ(errors.text(), "");
        return out.text();
    }
    // The same site through the set-up dialog to the file, as a user runs it.
    std::string interactiveReport(const Site& site) {
        state = State{};
        state.transmitFileName = "SITE.XMT";
        state.receiveFileName = "SITE.RCV";
        type({"n", "n", std::to_string(site.harmonic), site.passband, "Enter", "f", "x"});
        EXPECT_EQ(runTestSetup(state), Next::Restart);
        return readFile("CONFLICT.DAT");
    }
};

// The report is the interactive run's, byte for byte, on the same clock;
// each CSV row is its report line taken apart, with the receiver it hits.
TEST_F(Check, OnRandomSitesTheReportIsTheInteractiveOneAndTheCsvRowsAreItsLines) {
    int conflictLines = 0;
    for (unsigned seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Site site = randomSite(seed);
        writeFile("SITE.XMT", site.transmitters);
        writeFile("SITE.RCV", site.receivers);
        std::remove("CONFLICT.DAT");

        const std::string interactive = interactiveReport(site);
        std::vector<std::string> lines;
        for (const std::string& line : splitLines(interactive, "\r\n"))
            if (line.starts_with("R ")) lines.push_back(line);
        writeFile("SITE.RCV", site.receivers);  // as it was before the set-up sorted it
        const int status = lines.empty() ? statusNoConflict : statusConflict;
        const std::uint64_t screenVersion = screen().version;
        // Read leniently as the interactive run reads them, or strictly where
        // the files are valid (a file without lines is not): the same report.
        CheckOptions report = options(OutputFormat::Report, site.harmonic, site.passband);
        report.lenient = true;
        EXPECT_EQ(check(report, status), interactive);
        if (!site.transmitters.empty() && !site.receivers.empty()) {
            report.lenient = false;
            EXPECT_EQ(check(report, status), interactive);
        }
        CheckOptions csvOptions = options(OutputFormat::Csv, site.harmonic, site.passband);
        csvOptions.lenient = true;
        const std::string csv = check(csvOptions, status);
        EXPECT_EQ(screen().version, screenVersion);  // the screens are never touched
        EXPECT_EQ(readFile("SITE.RCV"), site.receivers);
        const std::vector<std::string> rows = splitLines(csv, "\n");
        ASSERT_EQ(rows.size(), lines.size() + 1);
        EXPECT_EQ(rows[0], "receiver_mhz,product_mhz,offset_khz,order,tx1_mhz,h1,op2,tx2_mhz,h2,op3,tx3_mhz,h3,k1,k2,k3,"
                           "receiver_name,tx1_name,tx2_name,tx3_name");
        const double passband = passbandFromText(site.passband);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const std::string& line = lines[l];
            const std::vector<std::string> f = csvFields(rows[l + 1]);
            ASSERT_EQ(f.size(), 19u) << rows[l + 1];
            EXPECT_EQ(f[15] + f[16] + f[17] + f[18], "");  // two site files name no channel
            expectCoefficientsAddUp(f);
            const double receiver = std::stod(f[0]);
            const double product = std::stod(f[1]);
            EXPECT_EQ(line.substr(1, 9), formatMask(product, "####.####")) << line;
            EXPECT_LE(std::fabs(product - receiver), passband + 1e-9) << rows[l + 1];
            EXPECT_NEAR(std::stod(f[2]), (product - receiver) * 1000, 0.0006);
            const bool single = line.size() == 25;
            int harmonics = std::stoi(f[5]);
            if (single) {
                EXPECT_EQ(f[6] + f[7] + f[8] + f[9] + f[10] + f[11], "");
                EXPECT_NEAR(std::stod(f[4]) * harmonics, product, 1e-6);
            } else {
                std::string rebuilt =
                    "R" + line.substr(1, 9) + " = (T" + formatMask(std::stod(f[4]), "####.####") + "*H" + f[5] + ")" +
                    f[6] + "(T" + formatMask(std::stod(f[7]), "####.####") + "*H" + f[8];
                harmonics += std::stoi(f[8]);
                if (!f[9].empty()) {
                    rebuilt += ")" + f[9] + "(T" + formatMask(std::stod(f[10]), "####.####") + "*H" + f[11];
                    harmonics += std::stoi(f[11]);
                }
                EXPECT_EQ(rebuilt + ")", line);
            }
            EXPECT_EQ(std::stoi(f[3]), harmonics) << line;
            EXPECT_EQ(std::abs(std::stoi(f[12])) + (f[13].empty() ? 0 : std::abs(std::stoi(f[13]))) +
                          (f[14].empty() ? 0 : std::abs(std::stoi(f[14]))),
                      harmonics)
                << line;
        }
        conflictLines += static_cast<int>(lines.size());
    }
    EXPECT_GT(conflictLines, 150);  // the sites do conflict
}

// A tie on a window's edge and an exact hit with -p 0, each of which binary
// rounding had dropped, and the sample site with -p 0: every one of its 11
// hits is exact. The check and the interactive run find them alike.
TEST_F(Check, TiesOnTheEdgeAndExactHitsAreFoundByCheckAndTheInteractiveRun) {
    const std::string sample = std::string(ZV_SOURCE_DIR) + "/examples/HILLTOP.";
    struct Case {
        std::string transmitters, receivers, passband;
        std::vector<std::string> expected;  // among the report's lines
        std::size_t lines;
    } cases[] = {
        {"150.0000\r\n151.0000\r\n149.0250\r\n",
         "150.0000\r\n151.0000\r\n149.0250\r\n",
         ".025",
         {"R 149.0000 = (T 150.0000*H2)-(T 151.0000*H1)"},
         0},
        {"470.0250\r\n470.0500\r\n470.0000\r\n",
         "470.0250\r\n470.0500\r\n470.0000\r\n",
         "0",
         {"R 470.0000 = (T 470.0250*H2)-(T 470.0500*H1)"},
         0},
        {readFile(sample + "XMT"),
         readFile(sample + "RCV"),
         "0",
         {"R 150.0000 = (T 151.0250*H1)+(T 152.0500*H1)-(T 153.0750*H1)"},
         11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.front());
        writeFile("SITE.XMT", c.transmitters);
        writeFile("SITE.RCV", c.receivers);
        std::remove("CONFLICT.DAT");
        const std::string interactive = interactiveReport({c.transmitters, c.receivers, 3, c.passband});
        std::vector<std::string> lines;
        for (const std::string& line : splitLines(interactive, "\r\n"))
            if (line.starts_with("R ")) lines.push_back(line);
        for (const std::string& line : c.expected)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        if (c.lines != 0) {
            EXPECT_EQ(lines.size(), c.lines);
        }
        writeFile("SITE.RCV", c.receivers);
        EXPECT_EQ(check(options(OutputFormat::Report, 3, c.passband), statusConflict), interactive);
    }
}

// The set-up asks for the passband "+-": a negative figure is its
// magnitude, where it had made an empty window and a false all-clear. The
// header keeps the figure as typed.
TEST_F(Check, ANegativePassbandTypedAtTheSetUpIsItsMagnitude) {
    const std::string sample = std::string(ZV_SOURCE_DIR) + "/examples/HILLTOP.";
    const Site site{readFile(sample + "XMT"), readFile(sample + "RCV"), 3, "-.0125"};
    auto conflictLines = [&](const std::string& passband) {
        writeFile("SITE.XMT", site.transmitters);
        writeFile("SITE.RCV", site.receivers);
        std::remove("CONFLICT.DAT");
        const std::string report = interactiveReport({site.transmitters, site.receivers, 3, passband});
        std::vector<std::string> lines;
        for (const std::string& line : splitLines(report, "\r\n"))
            if (line.starts_with("R ") || line.find("PassBand") != std::string::npos) lines.push_back(line);
        return lines;
    };
    std::vector<std::string> negative = conflictLines("-.0125");
    std::vector<std::string> positive = conflictLines(".0125");
    ASSERT_EQ(negative.size(), 12u);
    EXPECT_EQ(negative.front(), "  within a Recv PassBand of (+) or (-) %-0.0125 Mhz. ");
    EXPECT_EQ(std::vector(negative.begin() + 1, negative.end()), std::vector(positive.begin() + 1, positive.end()));
}

// 300 MHz is the third harmonic of 100 MHz and the first of 300 MHz: two
// products whose lines look alike, on each of two receivers.
TEST_F(Check, SingleHarmonicsOfEqualFrequencyKeepTheirOwnMakeUp) {
    writeFile("SITE.XMT", "100\r\n300\r\n");
    writeFile("SITE.RCV", "300.004\r\n299.995\r\n");
    const std::string csv = check(options(OutputFormat::Csv, 3, ".01"), 1);
    EXPECT_EQ(csv, csvHeader() + "299.995,300.0000,5.000,5,100.0000,3,-,300.0000,2,,,,-3,2,,,,,\n"
                                 "300.004,300.0000,-4.000,5,100.0000,3,-,300.0000,2,,,,-3,2,,,,,\n"
                                 "299.995,300.0000,5.000,3,100.0000,3,,,,,,,3,,,,,,\n"
                                 "300.004,300.0000,-4.000,3,100.0000,3,,,,,,,3,,,,,,\n"
                                 "299.995,300.0000,5.000,1,300.0000,1,,,,,,,1,,,,,,\n"
                                 "300.004,300.0000,-4.000,1,300.0000,1,,,,,,,1,,,,,,\n");

    CheckOptions firstOrder = options(OutputFormat::Summary, 3, ".01");
    firstOrder.maxOrder = 1;
    EXPECT_EQ(check(firstOrder, 1),
              "receiver_mhz  conflicts  lowest_order  nearest_khz  nearest_product\n"
              "299.995               1             1        5.000  R 300.0000 = (T 300.0000)\n"
              "300.004               1             1        4.000  R 300.0000 = (T 300.0000)\n"
              "total                 2             1        4.000  R 300.0000 = (T 300.0000)\n");
}

TEST_F(Check, SummaryCountsPerReceiverWithTheNearestProduct) {
    writeFile("SITE.XMT", "151.025\r\n152.05\r\n");
    writeFile("SITE.RCV", "150.0\r\n152.06\r\n160\r\n");
    EXPECT_EQ(check(options(OutputFormat::Summary, 2), 1),
              "receiver_mhz  conflicts  lowest_order  nearest_khz  nearest_product\n"
              "150                   1             3        0.000  R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)\n"
              "152.06                1             1       10.000  R 152.0500 = (T 152.0500)\n"
              "total                 2             1        0.000  R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)\n");
    // 151.025 + 152.05 - 153.075 and 2 x 151.025 - 152.05 are both 150 but
    // for the last bits: of equally near products the first in the report
    // is shown, unless a later one is of lower order (153.075 itself).
    writeFile("SITE.XMT", "151.025\r\n152.05\r\n153.075\r\n");
    writeFile("SITE.RCV", "150\r\n153.075\r\n");
    EXPECT_EQ(check(options(OutputFormat::Summary, 2), 1),
              "receiver_mhz  conflicts  lowest_order  nearest_khz  nearest_product\n"
              "150                   2             3        0.000  R 150.0000 = (T 151.0250*H1)+(T 152.0500*H1)-(T "
              "153.0750*H1)\n"
              "153.075               3             1        0.000  R 153.0750 = (T 153.0750)\n"
              "total                 5             1        0.000  R 153.0750 = (T 153.0750)\n");
    CheckOptions none = options(OutputFormat::Summary, 1);
    none.maxOrder = 1;
    writeFile("SITE.RCV", "160\r\n");
    EXPECT_EQ(check(none, 0), "receiver_mhz  conflicts  lowest_order  nearest_khz  nearest_product\n"
                              "total                 0             -            -  -\n");
}

// A report file is appended to as CONFLICT.DAT is: from its first
// end-of-file mark, each run after the last.
TEST_F(Check, TheReportIsAppendedToItsFile) {
    writeFile("SITE.XMT", "151.025\r\n152.05\r\n");
    writeFile("SITE.RCV", "150\r\n");
    const std::string report = check(options(OutputFormat::Report, 2), 1);
    writeFile("CONFLICT.DAT", std::string("old\r\n\x1a"));
    CheckOptions toFile = options(OutputFormat::Report, 2);
    toFile.outputPath = (directory / "CONFLICT.DAT").string();
    EXPECT_EQ(check(toFile, 1), "");
    EXPECT_EQ(check(toFile, 1), "");
    EXPECT_EQ(readFile("CONFLICT.DAT"), "old\r\n" + report + report);
}

// A CSV that cannot be written whole leaves the old file as it was and no
// part of the new one anywhere.
TEST_F(Check, AnOutputThatCannotBeWrittenLeavesNoPartOfIt) {
    writeFile("SITE.XMT", "151.025\r\n152.05\r\n");
    writeFile("SITE.RCV", "150\r\n");
    writeFile("OUT.CSV", "old\n");
    CheckOptions o = options(OutputFormat::Csv, 2);
    o.outputPath = "OUT.CSV";
    Capture out;
    Capture errors;
    failWritesAfter(20);
    const int status = runCheck(o, out.stream, errors.stream);
    failWritesAfter(-1);
    EXPECT_EQ(status, statusFailure);
    EXPECT_EQ(errors.text(), "zendrovar: Cannot write \"OUT.CSV\": Input/output error\n");
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(readFile("OUT.CSV"), "old\n");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++files;
    EXPECT_EQ(files, 3);

    EXPECT_EQ(runCheck(o, out.stream, errors.stream), statusConflict);
    EXPECT_EQ(readFile("OUT.CSV"), csvHeader() + "150,150.0000,0.000,3,151.0250,2,-,152.0500,1,,,,2,-1,,,,,\n");
}

// Strictly read, a site file holds one frequency a line; the tables are
// then those the lenient reading gives, whatever the form of the numbers.
class StrictSites : public Check {
protected:
    struct Outcome {
        int status = -1;
        std::string out;
        std::string err;
    };
    Outcome run(const std::string& transmitters, const std::string& receivers, bool lenient = false) {
        writeFile("SITE.XMT", transmitters);
        writeFile("SITE.RCV", receivers);
        CheckOptions o = options(OutputFormat::Csv, 2);
        o.lenient = lenient;
        Capture out;
        Capture errors;
        Outcome outcome;
        outcome.status = runCheck(o, out.stream, errors.stream);
        outcome.out = out.text();
        outcome.err = errors.text();
        return outcome;
    }
};

// 2 x 151.025 - 152.05 = 150: the site conflicts; the line between the two
// transmitters is a third, or the line before the receiver a second
// receiver, when it is a frequency.
TEST_F(StrictSites, EachLineIsOneFrequencyAboveZeroBelowAMillionOfAtMostNineDecimals) {
    struct Case {
        const char* line;
        bool frequency;
    };
    const Case cases[] = {
        {"154.25", true},
        {"  154.25 \t", true},
        {"\t154.25", true},
        {"+154.25", true},
        {"154.", true},
        {".5", true},
        {"0154.2500", true},
        {"1.5e-3", true},
        {"15E+1", true},
        {"1542500e-4", true},
        {"0.000000001", true},
        {"999999.999999999", true},
        {"1.23456789012e2", true},  // 123.456789012: 9 decimals
        {"1e-9", true},
        {"hello", false},
        {"", false},
        {"   ", false},
        {"0", false},
        {"0.0000", false},
        {"0e5", false},
        {"-154.25", false},
        {"-0", false},
        {"1e308", false},
        {"1000000", false},
        {"1e6", false},
        {"0.0000000001", false},
        {"1.234567890123e2", false},  // 10 decimals
        {"1e-10", false},
        {"154.25 MHz", false},
        {"154.25MHz", false},
        {"154,25", false},
        {"154.25,155.1", false},
        {"154.25 155.1", false},
        {"\"154.25\"", false},
        {"1.5.2", false},
        {".", false},
        {"1e", false},
        {"1e+", false},
        {"e5", false},
        {"0x10", false},
        {"inf", false},
        {"nan", false},
        {"1d2", false},
        {"154.25\f", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A form feed is quoted as the escape that shows it.
        std::string quoted(c.line);
        if (quoted.ends_with('\f')) quoted.replace(quoted.size() - 1, 1, "\\x0c");
        const Outcome transmitter = run("151.025\r\n" + std::string(c.line) + "\r\n152.05\r\n", "150\r\n");
        EXPECT_EQ(transmitter.status, c.frequency ? statusConflict : statusFailure);
        EXPECT_EQ(transmitter.err,
                  c.frequency ? "" : "zendrovar: SITE.XMT:2: \"" + quoted + "\" is not a frequency in MHz\n");
        const Outcome receiver = run("151.025\r\n152.05\r\n", std::string(c.line) + "\r\n150\r\n");
        EXPECT_EQ(receiver.status, c.frequency ? statusConflict : statusFailure);
        EXPECT_EQ(receiver.err,
                  c.frequency ? "" : "zendrovar: SITE.RCV:1: \"" + quoted + "\" is not a frequency in MHz\n");
        EXPECT_EQ(transmitter.out.empty(), !c.frequency);
    }
}

// Line ends, blank lines, the end-of-file mark and what follows it, empty
// files, equal transmitters. A valid file gives the tables that the plain
// file gives, so the same rows.
TEST_F(StrictSites, BlankLinesEndTheFileOnlyAndTheEndOfFileMarkOnlyBlanks) {
    const std::string plain = "151.025\r\n152.05\r\n";
    struct Case {
        std::string transmitters;
        std::string receivers;
        int status;
        std::string err;
        bool plainTables = true;  // when it is not refused
    };
    const Case cases[] = {
        {plain, "150\r\n", statusConflict, ""},
        {"151.025\n152.05\n", "150\n", statusConflict, ""},
        {"151.025\r152.05\r", "150\r", statusConflict, ""},
        {"151.025\r\n152.05", "150", statusConflict, ""},
        {"1.51025e2\r\n\t+152.050000 \r\n", " 15e1\t\r\n", statusConflict, ""},
        {plain + "\r\n  \r\n\n\t\r\r\n", "150\r\n\r\n\r\n", statusConflict, ""},
        {plain + "\x1a", "150\r\n\x1a", statusConflict, ""},
        {plain + "\x1a\r\n \t\r\n\x1a\n", "150\x1a  ", statusConflict, ""},
        {"151.025\r\n152.05\x1a\r\n", "150\r\n", statusConflict, ""},
        {"151.025\r\n\r\n152.05\r\n", "150\r\n", statusFailure,
         "zendrovar: SITE.XMT:2: \"\" is not a frequency in MHz\n"},
        // The readers take LF LF as one line end; an editor shows a blank line.
        {"151.025\n\n152.05\n", "150\r\n", statusFailure, "zendrovar: SITE.XMT:2: \"\" is not a frequency in MHz\n"},
        {"151.025\r\n\n152.05\r\n", "150\r\n", statusFailure, "zendrovar: SITE.XMT:2: \"\" is not a frequency in MHz\n"},
        {"151.025\r\r152.05\r", "150\r\n", statusFailure, "zendrovar: SITE.XMT:2: \"\" is not a frequency in MHz\n"},
        {plain, "150\r\n \t\r\n153.075\r\n", statusFailure,
         "zendrovar: SITE.RCV:2: \" \\t\" is not a frequency in MHz\n"},
        {plain + "\x1ajunk\r\n", "150\r\n", statusFailure,
         "zendrovar: SITE.XMT:3: \"junk\" follows the end-of-file mark (character 26)\n"},
        {plain + "\x1a\r\n\r\n  more 1\r\n", "150\r\n", statusFailure,
         "zendrovar: SITE.XMT:5: \"more 1\" follows the end-of-file mark (character 26)\n"},
        {plain,
         "150\x1a"
         "153.075",
         statusFailure, "zendrovar: SITE.RCV:1: \"153.075\" follows the end-of-file mark (character 26)\n"},
        {"", "150\r\n", statusFailure, "zendrovar: SITE.XMT: the file holds no frequency\n"},
        {"\r\n \r\n\x1a", "150\r\n", statusFailure, "zendrovar: SITE.XMT: the file holds no frequency\n"},
        {plain, "", statusFailure, "zendrovar: SITE.RCV: the file holds no frequency\n"},
        {"\x1a"
         "151.025\r\n",
         "150\r\n", statusFailure, "zendrovar: SITE.XMT:1: \"151.025\" follows the end-of-file mark (character 26)\n"},
        // Equal receivers are no fault; equal transmitters are named.
        {plain, "150\r\n150.0\r\n", statusConflict, "", false},
        {plain + "151.0250\r\n1.51025E2\r\n", "150\r\n", statusConflict,
         "zendrovar: SITE.XMT:3: warning: \"151.0250\" is the transmitter of line 1 again\n"
         "zendrovar: SITE.XMT:4: warning: \"1.51025E2\" is the transmitter of line 1 again\n",
         false},
        {plain + "151.025\r\nx\r\n", "150\r\n", statusFailure,
         "zendrovar: SITE.XMT:4: \"x\" is not a frequency in MHz\n"},
    };
    const std::string expected = run(plain, "150\r\n").out;
    ASSERT_NE(expected, csvHeader());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transmitters + " | " + c.receivers);
        const Outcome outcome = run(c.transmitters, c.receivers);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        if (c.status == statusFailure) {
            EXPECT_EQ(outcome.out, "");
        } else if (c.plainTables) {
            EXPECT_EQ(outcome.out, expected);
        }
    }
}

// No valid line is longer than the 255 characters the readers take as one:
// a longer one is refused by either reading, which stops in it, and every
// message quotes at most 60 characters of a line.
TEST_F(StrictSites, ALineLongerThanTheReadersTakeIsRefusedQuotedShort) {
    const std::string plain = "151.025\r\n152.05\r\n";
    const std::string padded = std::string(249, ' ') + "152.05";  // 255 characters
    const std::string huge(1 << 24, '1');
    const std::string tooLong = "\" is longer than the 255 characters a line may hold\n";
    const std::string sixtyOnes = "\"" + std::string(60, '1') + "...";
    struct Case {
        std::string transmitters;
        bool lenient;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"151.025\r\n" + padded + "\r\n", false, statusConflict, ""},
        {"151.025\r\n" + padded + "\r\n", true, statusConflict, ""},
        {"151.025\r\n " + padded + "\r\n", false, statusFailure,
         "zendrovar: SITE.XMT:2: \" " + std::string(59, ' ') + "..." + tooLong},
        {"151.025\r\n " + padded + "\r\n", true, statusFailure,
         "zendrovar: SITE.XMT:2: \" " + std::string(59, ' ') + "..." + tooLong},
        {plain + huge, false, statusFailure, "zendrovar: SITE.XMT:3: " + sixtyOnes + tooLong},
        {plain + huge + "\r\n" + plain, true, statusFailure, "zendrovar: SITE.XMT:3: " + sixtyOnes + tooLong},
        // Behind the mark too: the reading stops there, blind to what follows.
        {plain + "\x1a" + std::string(300, ' ') + "x", false, statusFailure,
         "zendrovar: SITE.XMT:3: \"" + std::string(60, ' ') + "..." + tooLong},
        {plain + "\x1a" + std::string(300, 'x'), false, statusFailure,
         "zendrovar: SITE.XMT:3: \"" + std::string(60, 'x') + "...\" follows the end-of-file mark (character 26)\n"},
        {plain + "\x1a" + std::string(300, 'x'), true, statusConflict, ""},
        {plain + std::string(100, 'x') + "\r\n", false, statusFailure,
         "zendrovar: SITE.XMT:3: \"" + std::string(60, 'x') + "...\" is not a frequency in MHz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transmitters.substr(0, 300) + (c.lenient ? " leniently" : " strictly"));
        const Outcome outcome = run(c.transmitters, "150\r\n", c.lenient);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
    }
    const Outcome receivers = run(plain, "150\r\n" + huge, true);
    EXPECT_EQ(receivers.err, "zendrovar: SITE.RCV:2: " + sixtyOnes + tooLong);
}

// The first five lines that are not frequencies, then how many more.
TEST_F(StrictSites, ARefusalListsFiveLinesAndCountsTheRest) {
    const Outcome outcome = run("a\r\n151.025\r\nb\r\nc\r\n\r\nd\r\n0\r\ne\r\n152.05\r\n-1\r\n\x1a x\r\n\r\n", "150\r\n");
    EXPECT_EQ(outcome.status, statusFailure);
    EXPECT_EQ(outcome.err,
              "zendrovar: SITE.XMT:1: \"a\" is not a frequency in MHz\n"
              "zendrovar: SITE.XMT:3: \"b\" is not a frequency in MHz\n"
              "zendrovar: SITE.XMT:4: \"c\" is not a frequency in MHz\n"
              "zendrovar: SITE.XMT:5: \"\" is not a frequency in MHz\n"
              "zendrovar: SITE.XMT:6: \"d\" is not a frequency in MHz\n"
              "zendrovar: SITE.XMT: 4 more lines that are not frequencies in MHz\n");
    const Outcome five = run("a\r\nb\r\nc\r\nd\r\ne\r\n", "150\r\n");
    EXPECT_EQ(splitLines(five.err, "\n").size(), 5u) << five.err;
    EXPECT_EQ(five.err.find("more"), std::string::npos) << five.err;
}

// Leniently the files are read as the interactive program's readers read
// them, text lines as 0 MHz, blank lines as entries, a line beginning with a
// tab as 0 in the transmitters: the report is its run's to the file, byte
// for byte, where the strict reading refuses the file.
TEST_F(StrictSites, LenientlyTheReportIsTheInteractiveRunsOnAFileOfTextLines) {
    Site site;
    site.transmitters = "hello\r\n151.025\r\n\r\n154.25 MHz\r\n152.05\r\n\t153.075\r\nn/a\n\n\r-5\r\n\"155.1\"\r\n"
                        "154,25\r\n1e308\r\n150.0 151.0\r\n\x1a junk\r\n";
    // Receivers the interactive sort takes: a blank line is a 0 entry.
    site.receivers = "150\r\n\r\n153.075\r\n \t308.1\r\n";
    site.harmonic = 2;
    site.passband = ".0125";
    writeFile("SITE.XMT", site.transmitters);
    writeFile("SITE.RCV", site.receivers);
    std::remove("CONFLICT.DAT");
    const std::string interactive = interactiveReport(site);
    ASSERT_NE(interactive.find("R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)\r\n"), std::string::npos) << interactive;

    const Outcome lenient = run(site.transmitters, site.receivers, true);
    CheckOptions report = options(OutputFormat::Report, site.harmonic, site.passband);
    report.lenient = true;
    Capture out, errors;
    EXPECT_EQ(runCheck(report, out.stream, errors.stream), statusConflict);
    EXPECT_EQ(out.text(), interactive);
    // 1e308 is no exact decimal: the run is decided in doubles, as the interactive one.
    EXPECT_EQ(errors.text(), "zendrovar: " + std::string(inexactNotice) + "\n");
    EXPECT_EQ(lenient.status, statusConflict);

    const Outcome strict = run(site.transmitters, site.receivers);
    EXPECT_EQ(strict.status, statusFailure);
    EXPECT_TRUE(strict.err.starts_with("zendrovar: SITE.XMT:1: \"hello\" is not a frequency in MHz\n")) << strict.err;
}

TEST(CheckArguments, OptionsAndTheirDefaults) {
    CheckRequest request = parseCheckArguments({"A.XMT", "B.RCV"});
    ASSERT_EQ(request.kind, CheckRequest::Kind::Run);
    EXPECT_EQ(request.options.transmitFileName, "A.XMT");
    EXPECT_EQ(request.options.receiveFileName, "B.RCV");
    EXPECT_EQ(request.options.harmonicOrder, 3);
    EXPECT_EQ(request.options.passband, 0.0125);
    EXPECT_EQ(request.options.passbandText, "0.0125");
    EXPECT_FALSE(request.options.lenient);
    EXPECT_EQ(request.options.format, OutputFormat::Report);
    EXPECT_EQ(request.options.threads, 0);

    request = parseCheckArguments({"-H", "2", "A.XMT", "--passband", ".005", "--format", "csv", "-o", "x.csv",
                                   "--max-order", "3", "--threads", "4", "-q", "--lenient", "B.RCV"});
    ASSERT_EQ(request.kind, CheckRequest::Kind::Run) << request.error;
    EXPECT_EQ(request.options.harmonicOrder, 2);
    EXPECT_EQ(request.options.passband, 0.005);
    EXPECT_EQ(request.options.format, OutputFormat::Csv);
    EXPECT_EQ(request.options.outputPath, "x.csv");
    EXPECT_EQ(request.options.maxOrder, 3);
    EXPECT_EQ(request.options.threads, 4);
    EXPECT_TRUE(request.options.quiet);
    EXPECT_TRUE(request.options.lenient);
    EXPECT_EQ(parseCheckArguments({"A.XMT", "--help"}).kind, CheckRequest::Kind::Help);
    EXPECT_EQ(parseCheckArguments({"A.XMT", "--version"}).kind, CheckRequest::Kind::Version);
}

TEST(CheckArguments, UsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{}, "the transmitter and receiver files are missing"},
        {{"A.XMT"}, "the receiver file is missing"},
        {{"A.XMT", "B.RCV", "C.RCV"}, "too many operands: \"C.RCV\""},
        {{"-x", "A.XMT", "B.RCV"}, "unknown option -x"},
        {{"--colour", "A.XMT", "B.RCV"}, "unknown option --colour"},
        {{"A.XMT", "B.RCV", "-H"}, "the option -H needs a value"},
        {{"A.XMT", "B.RCV", "--format"}, "the option --format needs a value"},
        {{"-H", "10", "A.XMT", "B.RCV"}, "the harmonic must be a whole number from 1 to 9, not \"10\""},
        {{"-H", "0", "A.XMT", "B.RCV"}, "the harmonic must be a whole number from 1 to 9, not \"0\""},
        {{"--harmonic=2.5", "A.XMT", "B.RCV"}, "the harmonic must be a whole number from 1 to 9, not \"2.5\""},
        {{"--format", "xml", "A.XMT", "B.RCV"},
         "the format must be report, csv, summary, svg, html or remedies, not \"xml\""},
        {{"--max-order", "0", "A.XMT", "B.RCV"}, "the highest order must be a whole number from 1 to 27, not \"0\""},
        {{"--threads", "-2", "A.XMT", "B.RCV"},
         "the number of threads must be a whole number from 1 to 1024, not \"-2\""},
        {{"-o", "", "A.XMT", "B.RCV"}, "the output file name is empty (- is standard output)"},
        {{"--format", "csv", "--output=", "A.XMT", "B.RCV"}, "the output file name is empty (- is standard output)"},
        // The report is CONFLICT.DAT's text: every order, no deviation.
        {{"--max-order", "3", "A.XMT", "B.RCV"},
         "--max-order is for the csv, summary, svg, html and remedies formats, not the report"},
        {{"--format", "report", "--max-order", "9", "A.XMT", "B.RCV"},
         "--max-order is for the csv, summary, svg, html and remedies formats, not the report"},
        {{"--deviation", "5", "A.XMT", "B.RCV"},
         "--deviation is for the csv, summary, svg, html and remedies formats, not the report"},
    };
    for (const Case& c : cases) {
        const CheckRequest request = parseCheckArguments(c.arguments);
        EXPECT_EQ(request.kind, CheckRequest::Kind::UsageError) << c.error;
        EXPECT_EQ(request.error, c.error);
    }
}

// ZENDROVAR_THREADS is held to the rule of --threads; a value it refuses is
// named in one line, and a run then takes one thread per core. --threads,
// when given, is what counts.
TEST(ThreadsVariable, TakenOnlyAsAWholeNumberFromOneTo1024) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    struct Case {
        const char* value;  // nullptr: not set
        int threads;        // 0: refused
    };
    const Case cases[] = {
        {nullptr, cores}, {"0", 0},       {"-1", 0},   {"abc", 0}, {"2x", 0}, {"", 0},   {"99999999999999999999", 0},
        {"1", 1},         {"1024", 1024}, {"1025", 0}, {"007", 7}, {" 3", 0}, {"+3", 0}, {"3 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "not set");
        if (c.value) ::setenv("ZENDROVAR_THREADS", c.value, 1);
        else ::unsetenv("ZENDROVAR_THREADS");
        EXPECT_EQ(runThreadCount(0), c.threads != 0 ? c.threads : cores);
        EXPECT_EQ(runThreadCount(5), 5);
        EXPECT_EQ(threadsVariableProblem(),
                  c.threads != 0
                      ? ""
                      : std::string("ZENDROVAR_THREADS must be a whole number from 1 to 1024, not \"") + c.value + "\"");
    }
    ::unsetenv("ZENDROVAR_THREADS");
}

// -p is a decimal number of 0 or more within the range of a double, its
// text kept as given; anything else names the value in a usage error.
TEST(CheckArguments, ThePassbandIsANumberOfZeroOrMore) {
    struct Good {
        const char* text;
        double value;
    };
    for (const Good& c :
         {Good{".0125", 0.0125},
          {"0.0125", 0.0125},
          {"12.5e-3", 0.0125},
          {"0", 0},
          {"0.000", 0},
          {"+.5", 0.5},
          {"7.", 7},
          {"1E-3", 0.001},
          {"1e300", 1e300},
          {"1e-400", 0}}) {
        const CheckRequest request = parseCheckArguments({"-p", c.text, "A.XMT", "B.RCV"});
        ASSERT_EQ(request.kind, CheckRequest::Kind::Run) << c.text << ": " << request.error;
        EXPECT_EQ(request.options.passband, c.value) << c.text;
        EXPECT_EQ(request.options.passbandText, c.text);
    }
    for (const char* bad : {"abc", "", "-0.0125", "-0", "-.0125", "inf", "-inf", "nan", "1e400", "0.0125x", " .0125",
                            ".0125 ", "1.5kHz", ".", "1e", "0x10", "1,5", "1d-3", "++1"}) {
        const std::string error = "the passband must be a number of MHz, 0 or more, not \"" + std::string(bad) + "\"";
        const CheckRequest request = parseCheckArguments({"--passband", bad, "A.XMT", "B.RCV"});
        EXPECT_EQ(request.kind, CheckRequest::Kind::UsageError) << bad;
        EXPECT_EQ(request.error, error);
        const CheckRequest joined = parseCheckArguments({"--passband=" + std::string(bad), "A.XMT", "B.RCV"});
        EXPECT_EQ(joined.error, error);
    }
}

TEST(CheckFormats, FieldsOfTheCsv) {
    EXPECT_EQ(csvField("150.0000"), "150.0000");
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(shortestForm(150), "150");
    EXPECT_EQ(shortestForm(151.5125), "151.5125");
    EXPECT_EQ(fourDecimals(12345.5), "12345.5000");
    EXPECT_EQ(offsetKilohertz(150.0000001, 150), "0.000");
    EXPECT_EQ(offsetKilohertz(149.9999999, 150), "0.000");
    EXPECT_EQ(offsetKilohertz(149.9875, 150), "-12.500");
    EXPECT_EQ(productCount(2, 2), 12);  // the worked example's twelve products
    EXPECT_EQ(productCount(4, 2), 184);
}

}  // namespace
}  // namespace zv
