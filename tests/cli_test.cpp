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
#include "cli/formats.h"
#include "cli/options.h"
#include "common/exact.h"
#include "common/numbers.h"
#include "console/disk.h"
#include "console/testing/diskfaults.h"
#include "intermod/engine.h"
#include "intermod/setup.h"
#include "support/capture.h"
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
        EXPECT_EQ(check(options(OutputFormat::Report, site.harmonic, site.passband), status), interactive);
        const std::string csv = check(options(OutputFormat::Csv, site.harmonic, site.passband), status);
        EXPECT_EQ(screen().version, screenVersion);  // the screens are never touched
        EXPECT_EQ(readFile("SITE.RCV"), site.receivers);
        const std::vector<std::string> rows = splitLines(csv, "\n");
        ASSERT_EQ(rows.size(), lines.size() + 1);
        EXPECT_EQ(rows[0], "receiver_mhz,product_mhz,offset_khz,order,tx1_mhz,h1,op2,tx2_mhz,h2,op3,tx3_mhz,h3,k1,k2,k3");
        const double passband = passbandFromText(site.passband);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const std::string& line = lines[l];
            const std::vector<std::string> f = csvFields(rows[l + 1]);
            ASSERT_EQ(f.size(), 15u) << rows[l + 1];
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
    EXPECT_EQ(csv, "receiver_mhz,product_mhz,offset_khz,order,tx1_mhz,h1,op2,tx2_mhz,h2,op3,tx3_mhz,h3,k1,k2,k3\n"
                   "299.995,300.0000,5.000,5,100.0000,3,-,300.0000,2,,,,-3,2,\n"
                   "300.004,300.0000,-4.000,5,100.0000,3,-,300.0000,2,,,,-3,2,\n"
                   "299.995,300.0000,5.000,3,100.0000,3,,,,,,,3,,\n"
                   "300.004,300.0000,-4.000,3,100.0000,3,,,,,,,3,,\n"
                   "299.995,300.0000,5.000,1,300.0000,1,,,,,,,1,,\n"
                   "300.004,300.0000,-4.000,1,300.0000,1,,,,,,,1,,\n");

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
    EXPECT_EQ(readFile("OUT.CSV"), csvHeader() + "150,150.0000,0.000,3,151.0250,2,-,152.0500,1,,,,2,-1,\n");
}

TEST(CheckArguments, OptionsAndTheirDefaults) {
    CheckRequest request = parseCheckArguments({"A.XMT", "B.RCV"});
    ASSERT_EQ(request.kind, CheckRequest::Kind::Run);
    EXPECT_EQ(request.options.transmitFileName, "A.XMT");
    EXPECT_EQ(request.options.receiveFileName, "B.RCV");
    EXPECT_EQ(request.options.harmonicOrder, 3);
    EXPECT_EQ(request.options.passband, 0.0125);
    EXPECT_EQ(request.options.format, OutputFormat::Report);
    EXPECT_EQ(request.options.threads, 0);

    request = parseCheckArguments({"-H", "2", "A.XMT", "--passband", " .005", "--format", "csv", "-o", "x.csv",
                                   "--max-order", "3", "--threads", "4", "-q", "B.RCV"});
    ASSERT_EQ(request.kind, CheckRequest::Kind::Run) << request.error;
    EXPECT_EQ(request.options.harmonicOrder, 2);
    EXPECT_EQ(request.options.passband, 0.005);
    EXPECT_EQ(request.options.format, OutputFormat::Csv);
    EXPECT_EQ(request.options.outputPath, "x.csv");
    EXPECT_EQ(request.options.maxOrder, 3);
    EXPECT_EQ(request.options.threads, 4);
    EXPECT_TRUE(request.options.quiet);

    // The passband as the set-up reads its answer.
    struct Passband {
        const char* text;
        double value;
    };
    for (const Passband& c : {Passband{"", double{defaultPassband}}, {"abc", 0}, {"1.5kHz", 1.5}, {"1e-3", 0.001}}) {
        request = parseCheckArguments({"-p", c.text, "A.XMT", "B.RCV"});
        EXPECT_EQ(request.options.passband, c.value) << c.text;
    }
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
        {{"-H", "4", "A.XMT", "B.RCV"}, "the harmonic must be 1, 2 or 3, not \"4\""},
        {{"-H", "0", "A.XMT", "B.RCV"}, "the harmonic must be 1, 2 or 3, not \"0\""},
        {{"--harmonic=2.5", "A.XMT", "B.RCV"}, "the harmonic must be 1, 2 or 3, not \"2.5\""},
        {{"--format", "xml", "A.XMT", "B.RCV"}, "the format must be report, csv, summary or svg, not \"xml\""},
        {{"--max-order", "0", "A.XMT", "B.RCV"}, "the highest order must be a whole number from 1 to 9, not \"0\""},
        {{"--threads", "-2", "A.XMT", "B.RCV"},
         "the number of threads must be a whole number from 1 to 1024, not \"-2\""},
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
