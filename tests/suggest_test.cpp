// `zendrovar suggest` in the test process: each candidate's figures against
// what `check` gives with the candidate added to the site files, the window
// an order's deviation widens, the ranking and the usage errors.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "formats/formats.h"
#include "cli/options.h"
#include "cli/suggest.h"
#include "common/numbers.h"
#include "screen/console.h"
#include "support/capture.h"
#include "support/headless.h"
#include "support/tmux.h"

namespace zv {
namespace {

// A conflict line of `check --format csv` as the report writes it, but for
// the product, whose mask the csv's exact decimal may round otherwise than
// the double the loops formed: that is taken from `product` ("R 151.2687"),
// when it is the csv's product to the mask's last digit.
std::string reportLine(const std::vector<std::string>& f, const std::string& product) {
    auto field = [](const std::string& mhz) { return formatMask(std::stod(mhz), "####.####"); };
    const std::string shown = product.substr(1, 9);
    if (!(std::fabs(std::stod(shown) - std::stod(f[1])) <= 0.00005 + 1e-9)) return "product " + f[1];
    std::string line = "R" + shown + " = (T";
    if (f[7].empty()) return line + shown + ")";  // a single harmonic
    line += field(f[4]) + "*H" + f[5] + ")" + f[6] + "(T" + field(f[7]) + "*H" + f[8];
    if (!f[9].empty()) line += ")" + f[9] + "(T" + field(f[10]) + "*H" + f[11];
    return line + ")";
}

struct Site {
    std::string transmitters;
    std::string receivers;
    int harmonic = 3;
    std::string passband;
    double deviationKhz = 0;
    int maxOrder = 0;
    bool exact = true;  // every frequency and the passband an exact decimal
};

std::string siteLine(double frequency) { return shortestForm(frequency) + "\r\n"; }

// A whole number of hertz as a decimal number of MHz, as a list prints it:
// no trailing zero, no point for a whole number.
std::string hertzText(long long hertz) {
    std::string fraction = std::to_string(hertz % 1'000'000);
    fraction.insert(0, 6 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::to_string(hertz / 1'000'000) + (fraction.empty() ? "" : "." + fraction);
}

// Transmitters in the 150 MHz band, receivers partly on their products,
// now and then on a transmitter or twice the same.
Site randomSite(std::mt19937& random) {
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    std::vector<double> transmitters(static_cast<std::size_t>(pick(8)));
    for (double& f : transmitters) f = std::round(uniform(148, 162) * 1e4) / 1e4;
    Site site;
    for (double f : transmitters) site.transmitters += siteLine(f);
    // Now and then one whose harmonics overflow to infinity.
    if (pick(6) == 0) {
        site.transmitters += "1.7E+308\r\n";
        site.exact = false;
    }
    const int receivers = pick(9);
    for (int r = 0; r < receivers; ++r) {
        double f = std::round(uniform(140, 170) * 1e4) / 1e4;
        if (!transmitters.empty() && pick(3) != 0) {
            const double a = transmitters[static_cast<std::size_t>(pick(static_cast<int>(transmitters.size())))];
            const double b = transmitters[static_cast<std::size_t>(pick(static_cast<int>(transmitters.size())))];
            f = pick(3) == 0 ? a : pick(2) == 0 ? 2 * a - b : a + b - transmitters.front();
            f += std::round(uniform(-40, 40)) / 1e4;
        }
        f = std::round(f * 1e4) / 1e4;  // four decimals, as a site file holds them
        site.receivers += siteLine(f);
        if (pick(6) == 0) site.receivers += siteLine(f);
    }
    site.harmonic = 1 + pick(3);
    // The last is no exact decimal of 10^-9 MHz: the run is in doubles.
    const char* passbands[] = {".0125", ".005", ".0001", ".05", ".0125000000001"};
    site.passband = passbands[pick(5)];
    site.exact = site.exact && site.passband != passbands[4];
    const double deviations[] = {0, 0, 2.5, 5};
    site.deviationKhz = deviations[pick(4)];
    const int maxOrders[] = {0, 0, 3, 5};
    site.maxOrder = maxOrders[pick(4)];
    return site;
}

// A site on a channel grid of 6.25, 12.5 or 25 kHz, the receivers on
// transmitters and their products or a few channels off, the passband and
// the deviation whole multiples of the grid: products land on window edges
// all the time.
Site gridSite(std::mt19937& random, long long gridHertz) {
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    std::set<long long> channels;
    for (int i = 2 + pick(5); i > 0; --i) channels.insert(150'000'000 + gridHertz * pick(320));
    const std::vector<long long> transmitters(channels.begin(), channels.end());
    Site site;
    for (long long f : transmitters) site.transmitters += hertzText(f) + "\r\n";
    auto any = [&] { return transmitters[static_cast<std::size_t>(pick(static_cast<int>(transmitters.size())))]; };
    std::vector<long long> receivers;
    for (int r = 1 + pick(8); r > 0; --r) {
        const long long products[] = {any(), 2 * any() - any(), any() + any() - any(), 3 * any() - 2 * any()};
        receivers.push_back(products[pick(4)] + gridHertz * (pick(5) - 2));
    }
    std::sort(receivers.begin(), receivers.end());
    for (long long f : receivers)
        if (f > 0) site.receivers += hertzText(f) + "\r\n";
    site.harmonic = 1 + pick(3);
    site.passband = hertzText(gridHertz * pick(3));
    site.deviationKhz = pick(3) == 0 ? static_cast<double>(gridHertz) / 1000 : 0;
    const int maxOrders[] = {0, 0, 3, 5};
    site.maxOrder = maxOrders[pick(4)];
    return site;
}

const std::string inexactLine = std::string("zendrovar: ") + inexactNotice + "\n";

class Suggest : public testing::HeadlessTest {
protected:
    void writeSite(const Site& site, const std::string& extraTransmitter = "", const std::string& extraReceiver = "") {
        writeFile("SITE.XMT", site.transmitters + extraTransmitter);
        writeFile("SITE.RCV", site.receivers + extraReceiver);
    }
    // The csv rows of `check` on the site files as they are, read as the
    // interactive program reads them: a site of no transmitter, or one of
    // 1.7E+308 MHz, and a candidate of any digits are taken too.
    std::vector<std::string> checkRows(const Site& site) {
        CheckOptions o;
        o.lenient = true;
        o.transmitFileName = "SITE.XMT";
        o.receiveFileName = "SITE.RCV";
        o.harmonicOrder = static_cast<float>(site.harmonic);
        setPassband(o, site.passband);
        o.deviation = site.deviationKhz / 1000;
        o.deviationText = shortestForm(site.deviationKhz);
        o.maxOrder = site.maxOrder;
        o.format = OutputFormat::Csv;
        Capture out, errors;
        const int status = runCheck(o, out.stream, errors.stream);
        EXPECT_EQ(errors.text(), site.exact ? "" : inexactLine);
        std::vector<std::string> rows = outputLines(out.text());
        rows.erase(rows.begin());
        EXPECT_EQ(status, rows.empty() ? statusNoConflict : statusConflict);
        return rows;
    }
    // Standard output of a suggest from its arguments, and its exit status;
    // standard error is `errorText`, the notice of a sweep in doubles or nothing.
    std::string suggestWithStatus(const std::vector<std::string>& arguments, int& status,
                                  const std::string& errorText = "") {
        const SuggestRequest request = parseSuggestArguments(arguments);
        EXPECT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
        Capture out, errors;
        status = runSuggest(request.options, out.stream, errors.stream);
        EXPECT_EQ(errors.text(), errorText);
        return out.text();
    }
    std::string suggest(const std::vector<std::string>& arguments, int expectedStatus) {
        int status = -1;
        const std::string text = suggestWithStatus(arguments, status);
        EXPECT_EQ(status, expectedStatus);
        return text;
    }
    std::vector<std::string> suggestArguments(const Site& site, bool transmitter, const std::string& band,
                                              const std::string& step) {
        std::vector<std::string> arguments = {
            transmitter ? "--transmitter" : "--receiver",
            "--band",
            band,
            "--step",
            step,
            "-H",
            std::to_string(site.harmonic),
            "-p",
            site.passband,
            "--count",
            "1000",
            "--format",
            "csv",
            "--lenient"};
        if (site.deviationKhz != 0) arguments.insert(arguments.end(), {"--deviation", shortestForm(site.deviationKhz)});
        if (site.maxOrder != 0) arguments.insert(arguments.end(), {"--max-order", std::to_string(site.maxOrder)});
        arguments.insert(arguments.end(), {"SITE.XMT", "SITE.RCV"});
        return arguments;
    }
};

// The lines of `with` that `without` lacks, as a multiset; every line of
// `without` must be in `with`.
std::vector<std::vector<std::string>> addedRows(std::vector<std::string> with, const std::vector<std::string>& without) {
    std::multiset<std::string> rows(with.begin(), with.end());
    for (const std::string& row : without) {
        auto at = rows.find(row);
        EXPECT_NE(at, rows.end()) << "a line of the site went missing: " << row;
        if (at != rows.end()) rows.erase(at);
    }
    std::vector<std::vector<std::string>> added;
    for (const std::string& row : rows) added.push_back(commaFields(row));
    return added;
}

std::string unsigned3(const std::string& kilohertz) { return kilohertz[0] == '-' ? kilohertz.substr(1) : kilohertz; }

// The defining property: a candidate's figures are those of the lines that
// `check` adds when the candidate, as the list prints it, joins the
// transmitter file (as its last transmitter) or the receiver file. Every
// candidate printed is LOW + k × step exactly. Half the sites lie on a
// channel grid with windows of whole channels, where products fall on
// window edges: what check decides there in exact decimals, the sweep
// decides alike.
// In four shards of 85 rounds, each of its own seed, that run side by side.
class SuggestOnRandomSites : public Suggest, public ::testing::WithParamInterface<int> {};

TEST_P(SuggestOnRandomSites, ACandidatesFiguresAreTheLinesCheckAddsWithIt) {
    std::mt19937 random(1322 + GetParam());
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    int conflicting = 0, clean = 0, onEdge = 0, inDoubles = 0;
    // The last rounds with the multipliers and the order coordinators ask for.
    for (int round = 0; round < 85; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const long long grids[] = {6250, 12500, 25000};
        const long long gridHertz = grids[pick(3)];
        const bool onGrid = round % 2 == 1;
        Site site = onGrid ? gridSite(random, gridHertz) : randomSite(random);
        if (round >= 75) site.harmonic = site.maxOrder = 7;
        inDoubles += site.exact ? 0 : 1;
        writeSite(site);
        const std::vector<std::string> without = checkRows(site);
        const bool transmitter = pick(2) == 0;
        const long long stepsHertz[] = {25000, 12500, 6250, 100000, 1000000};
        const long long stepHertz = onGrid ? gridHertz * (1 + pick(2)) : stepsHertz[pick(5)];
        const std::string step = hertzText(stepHertz);
        // Random, or a step or two below a receiver, a transmitter or a
        // product of the site.
        std::vector<long long> transmitters, receivers;  // Hz
        for (const std::string& f : outputLines(site.transmitters))
            if (std::stod(f) < 1000) transmitters.push_back(std::llround(std::stod(f) * 1e6));
        for (const std::string& f : outputLines(site.receivers)) receivers.push_back(std::llround(std::stod(f) * 1e6));
        auto any = [&](const std::vector<long long>& values) {
            return values[static_cast<std::size_t>(pick(static_cast<int>(values.size())))];
        };
        long long low = 145'000'000 + pick(200) * 100'000;
        const int near = pick(4);
        if (near == 1 && !receivers.empty()) low = any(receivers);
        if (near == 2 && !transmitters.empty()) low = any(transmitters);
        if (near == 3 && transmitters.size() >= 2)
            low = pick(2) == 0 ? 2 * any(transmitters) - any(transmitters)
                               : any(transmitters) + any(transmitters) - any(transmitters);
        if (near != 0) low -= pick(2) * stepHertz + (onGrid ? 0 : pick(3) * 100);
        const long long count = 1 + pick(6);
        // Now and then the high edge between two candidates.
        const long long high = low + (count - 1) * stepHertz + (pick(3) == 0 ? stepHertz / 2 : 0);
        const std::string band = hertzText(low) + "-" + hertzText(high);
        std::vector<std::string> arguments = suggestArguments(site, transmitter, band, step);
        arguments.insert(arguments.begin(), {"--threads", std::to_string(1 + pick(4))});
        int status = -1;
        const std::string csv = suggestWithStatus(arguments, status, site.exact ? "" : inexactLine);
        std::vector<std::string> rows = outputLines(csv);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), "frequency_mhz,conflicts,lowest_order,min_offset_khz,worst");
        rows.erase(rows.begin());
        std::multiset<std::string> expected, printed;
        for (long long k = 0; k < count; ++k) expected.insert(hertzText(low + k * stepHertz));
        for (const std::string& row : rows) printed.insert(commaFields(row)[0]);
        EXPECT_EQ(printed, expected) << band << " in steps of " << step;
        for (const std::string& row : rows) {
            const std::vector<std::string> f = commaFields(row);
            ASSERT_EQ(f.size(), 5u) << row;
            SCOPED_TRACE(std::string(transmitter ? "transmitter " : "receiver ") + f[0]);
            const std::string line = f[0] + "\r\n";
            writeSite(site, transmitter ? line : "", transmitter ? "" : line);
            const auto added = addedRows(checkRows(site), without);
            EXPECT_EQ(std::stoll(f[1]), static_cast<long long>(added.size()));
            if (added.empty()) {
                EXPECT_EQ(f[2] + f[3] + f[4], "");
                ++clean;
                continue;
            }
            ++conflicting;
            int lowest = 99;
            std::string nearest;
            bool worstAdded = false;
            for (const auto& line : added) {
                lowest = std::min(lowest, std::stoi(line[3]));
                const std::string offset = unsigned3(line[2]);
                if (nearest.empty() || std::stod(offset) < std::stod(nearest)) nearest = offset;
                if (!transmitter) {
                    EXPECT_EQ(line[0], f[0]);  // the lines of the new receiver
                }
                worstAdded = worstAdded || (reportLine(line, f[4]) == f[4] && std::stoi(line[3]) == std::stoi(f[2]));
                const double halfWidth = std::stod(site.passband) + std::stoi(line[3]) * site.deviationKhz / 1000;
                onEdge += std::fabs(std::fabs(std::stod(line[2])) / 1000 - halfWidth) < 1e-9 ? 1 : 0;
            }
            EXPECT_EQ(std::stoi(f[2]), lowest);
            EXPECT_EQ(f[3], nearest);
            EXPECT_TRUE(worstAdded) << f[4];
        }
        const bool anyClean =
            std::any_of(rows.begin(), rows.end(), [](const std::string& r) { return commaFields(r)[1] == "0"; });
        EXPECT_EQ(status, anyClean ? 0 : 1);
    }
    EXPECT_GT(conflicting, 50);  // the sites and candidates do conflict
    EXPECT_GT(clean, 50);
    EXPECT_GT(onEdge, 25);    // products on a window's very edge
    EXPECT_GT(inDoubles, 3);  // and sweeps in doubles
}

INSTANTIATE_TEST_SUITE_P(Suggest, SuggestOnRandomSites, ::testing::Range(0, 4));

// Threads share the candidates (a new transmitter) or the site's products
// (a new receiver) and merge what they found: the list is the same on any
// number of them, ties of the worst product too.
TEST_F(Suggest, TheListIsTheSameOnAnyNumberOfThreads) {
    std::mt19937 random(60);
    std::string transmitters, receivers;
    for (int i = 0; i < 60; ++i)
        transmitters += siteLine(150 + 0.0125 * std::uniform_int_distribution<int>(0, 800)(random));
    for (int r = 0; r < 40; ++r) receivers += siteLine(150 + 0.0125 * std::uniform_int_distribution<int>(0, 800)(random));
    writeFile("SITE.XMT", transmitters);
    writeFile("SITE.RCV", receivers);
    for (const char* mode : {"--transmitter", "--receiver"}) {
        std::string lists[4];
        const char* threads[] = {"1", "2", "3", "8"};
        for (int t = 0; t < 4; ++t) {
            int status = -1;
            // Lenient: the random transmitters repeat now and then, a warning each.
            lists[t] = suggestWithStatus({mode, "--band", "150-160", "--count", "801", "--deviation", "2.5", "--threads",
                                          threads[t], "--format", "csv", "--lenient", "SITE.XMT", "SITE.RCV"},
                                         status);
        }
        EXPECT_GT(lists[0].size(), 801u * 20) << mode;  // the candidates do conflict
        for (int t = 1; t < 4; ++t) EXPECT_EQ(lists[t], lists[0]) << mode << " on " << threads[t] << " threads";
    }
}

// Two transmitters of exact binary fractions make products far apart; a
// receiver at a product's widened edge (passband 1/128 MHz, deviation
// 1/256 MHz, so order k reaches (2 + k) / 256 MHz) conflicts, one a hertz
// or so further out does not, nor at the plain passband.
TEST_F(Suggest, ADeviationWidensAnOrdersWindowByOrderTimesDeviation) {
    struct Edge {
        const char* receiver;
        int order;  // of the product there
        bool within;
    };
    const Edge edges[] = {
        {"150.01171875", 1, true}, {"150.011719", 1, false},   // 150: the first transmitter
        {"310.015625", 2, true},   {"310.015626", 2, false},   // 150 + 160
        {"139.98046875", 3, true}, {"139.980468", 3, false},   // 2 x 150 - 160
        {"290.0234375", 4, true},  {"290.0234385", 4, false},  // 3 x 150 - 160
        {"179.97265625", 5, true}, {"179.972655", 5, false},   // 3 x 160 - 2 x 150
        {"930.03125", 6, true},    {"930.031251", 6, false},   // 3 x 150 + 3 x 160
    };
    std::string receivers;
    for (const Edge& e : edges) receivers += std::string(e.receiver) + "\r\n";
    const std::vector<std::string> widened = {"-p", "0.0078125", "--deviation", "3.90625"};
    auto withOptions = [&](std::vector<std::string> head, const std::vector<std::string>& options) {
        head.insert(head.end(), options.begin(), options.end());
        head.insert(head.end(), {"SITE.XMT", "SITE.RCV"});
        return head;
    };

    // check: the lines at the edges, each of its own order; none without the deviation.
    writeFile("SITE.XMT", "150\r\n160\r\n");
    writeFile("SITE.RCV", receivers);
    for (const bool deviation : {true, false}) {
        CheckRequest request =
            parseCheckArguments(withOptions({"--format", "csv"},
                                            deviation ? widened : std::vector<std::string>{"-p", "0.0078125"}));
        ASSERT_EQ(request.kind, CheckRequest::Kind::Run) << request.error;
        Capture out, errors;
        runCheck(request.options, out.stream, errors.stream);
        std::map<std::string, std::string> orders;  // receiver: order
        for (const std::string& row : outputLines(out.text())) orders[commaFields(row)[0]] += commaFields(row)[3];
        for (const Edge& e : edges) {
            const std::string receiver = shortestForm(std::stod(e.receiver));
            EXPECT_EQ(orders[receiver], deviation && e.within ? std::to_string(e.order) : "") << e.receiver;
        }
    }

    // suggest --receiver at each edge, and --transmitter 160 beside 150:
    // all but the first product contain 160.
    int withinCount = 0;
    for (const Edge& e : edges) {
        const std::string band = std::string(e.receiver) + "-" + e.receiver;
        writeFile("SITE.RCV", "");
        const std::vector<std::string> row =
            commaFields(outputLines(suggest(withOptions({"--receiver", "--band", band, "--format", "csv"}, widened),
                                            e.within ? 1 : 0))[1]);
        EXPECT_EQ(row[1] + "/" + row[2], e.within ? "1/" + std::to_string(e.order) : "0/") << e.receiver;
        withinCount += e.within && e.order > 1 ? 1 : 0;
    }
    writeFile("SITE.XMT", "150\r\n");
    writeFile("SITE.RCV", receivers);
    const std::vector<std::string> row =
        commaFields(outputLines(suggest(withOptions({"--transmitter", "--band", "160-160", "--format", "csv"}, widened),
                                        1))[1]);
    EXPECT_EQ(std::stoi(row[1]), withinCount);
    EXPECT_EQ(row[2], "2");
}

// The sample sites: an option of no deviation changes nothing.
TEST_F(Suggest, ADeviationOfZeroIsNoDeviation) {
    writeFile("SITE.XMT", "151.025\r\n152.05\r\n153.075\r\n154.25\r\n155.1\r\n");
    writeFile("SITE.RCV", "150\r\n151.5125\r\n153.075\r\n156.125\r\n158.5\r\n");
    const std::vector<std::vector<std::string>> commands = {
        {"--transmitter", "--band", "150-160", "--count", "801"},
        {"--receiver", "--band", "150-160", "--format", "csv", "--max-order", "5"},
    };
    for (std::vector<std::string> command : commands) {
        command.insert(command.end(), {"SITE.XMT", "SITE.RCV"});
        std::vector<std::string> zero = command;
        zero.insert(zero.begin(), {"--deviation", "0"});
        EXPECT_EQ(suggest(zero, 0), suggest(command, 0));
    }
    for (const char* format : {"csv", "summary"}) {
        std::string texts[2];
        for (int zero = 0; zero <= 1; ++zero) {
            std::vector<std::string> arguments = {"--format", format, "SITE.XMT", "SITE.RCV"};
            if (zero) arguments.insert(arguments.begin(), {"--deviation", "0.000"});
            const CheckRequest request = parseCheckArguments(arguments);
            ASSERT_EQ(request.kind, CheckRequest::Kind::Run) << request.error;
            Capture out, errors;
            EXPECT_EQ(runCheck(request.options, out.stream, errors.stream), statusConflict);
            texts[zero] = out.text();
        }
        EXPECT_EQ(texts[1], texts[0]) << format;
    }
}

// The site files are checked as check checks them, but the file that the
// new frequency joins may hold none: the first transmitter or receiver of a
// site. The other one may not, or every candidate would be clean.
TEST_F(Suggest, OnlyTheFileOfTheNewFrequencyMayBeEmpty) {
    struct Case {
        const char* mode;
        const char* transmitters;
        const char* receivers;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {"--transmitter", "", "150\r\n", 1, ""},  // 150 itself
        {"--receiver", "150\r\n", "\r\n", 1, ""},
        {"--receiver", "", "150\r\n", 2, "zendrovar: SITE.XMT: the file holds no frequency\n"},
        {"--transmitter", "150\r\n", "", 2, "zendrovar: SITE.RCV: the file holds no frequency\n"},
        {"--transmitter", "", "150\r\nx\r\n", 2, "zendrovar: SITE.RCV:2: \"x\" is not a frequency in MHz\n"},
        {"--receiver", "150\r\n150\r\n", "", 1,
         "zendrovar: SITE.XMT:2: warning: \"150\" is the transmitter of line 1 again\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.transmitters + " | " + c.receivers);
        writeFile("SITE.XMT", c.transmitters);
        writeFile("SITE.RCV", c.receivers);
        const SuggestRequest request =
            parseSuggestArguments({c.mode, "--band", "150-150", "--format", "csv", "SITE.XMT", "SITE.RCV"});
        ASSERT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
        Capture out, errors;
        EXPECT_EQ(runSuggest(request.options, out.stream, errors.stream), c.status);
        EXPECT_EQ(errors.text(), c.err);
        EXPECT_EQ(out.text().empty(), c.status == 2);
    }
}

// 2 × 150 - 151 = 149 lies exactly 25 kHz from 149.025 and from 148.975:
// a window of ±25 kHz holds it on either edge, for a new receiver there as
// for a new transmitter 151 beside 150 with a receiver at 149.025; one more
// channel out it does not. In doubles 149.025 - 0.025 lies above 149.
TEST_F(Suggest, AProductOnAWindowsEdgeIsWithinIt) {
    struct Case {
        const char* mode;
        const char* transmitters;
        const char* band;
        std::vector<std::string> rows;  // in frequency order
    };
    const Case cases[] = {
        {"--receiver",
         "150\r\n151\r\n",
         "148.95-149.05",
         {"148.95,0,,,", "148.975,1,3,25.000,R 149.0000 = (T 150.0000*H2)-(T 151.0000*H1)",
          "149,1,3,0.000,R 149.0000 = (T 150.0000*H2)-(T 151.0000*H1)",
          "149.025,1,3,25.000,R 149.0000 = (T 150.0000*H2)-(T 151.0000*H1)", "149.05,0,,,"}},
        {"--transmitter",
         "150\r\n",
         "150.925-151.025",
         {"150.925,0,,,", "150.95,1,3,25.000,R 149.0500 = (T 150.0000*H2)-(T 150.9500*H1)",
          "150.975,1,3,0.000,R 149.0250 = (T 150.0000*H2)-(T 150.9750*H1)",
          "151,1,3,25.000,R 149.0000 = (T 150.0000*H2)-(T 151.0000*H1)", "151.025,0,,,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        writeFile("SITE.XMT", c.transmitters);
        writeFile("SITE.RCV", std::string(c.mode) == "--receiver" ? "" : "149.025\r\n");
        std::vector<std::string> rows =
            outputLines(suggest({c.mode, "--band", c.band, "--step", "0.025", "-H", "2", "-p", "0.025", "--format", "csv",
                                 "SITE.XMT", "SITE.RCV"},
                                0));
        rows.erase(rows.begin());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows);
    }
}

// A sweep decides in exact decimals when the site, the passband, the
// deviation and the candidates all are ones; otherwise the whole sweep is
// in doubles, and standard error says so in check's words.
TEST_F(Suggest, ASweepInDoublesSaysSo) {
    writeFile("SITE.XMT", "150\r\n151\r\n");
    writeFile("SITE.RCV", "149.025\r\n");
    struct Case {
        std::vector<std::string> options;
        bool exact;
    };
    const Case cases[] = {
        {{}, true},
        {{"-p", "0.000000001", "--deviation", "0.000001"}, true},
        {{"-p", "0.0000000001"}, false},
        {{"--deviation", "0.0000001"}, false},
        {{"--band", "149-149.001", "--step", "0.0000012345"}, false},
        {{"--band", "148.9000000001-149.1"}, false},
        {{"--band", "999999-1000000"}, false},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"--transmitter", "--receiver"}) {
            std::vector<std::string> arguments = {mode, "--band", "148.9-149.1", "--step", "0.025", "-q"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            arguments.insert(arguments.end(), {"SITE.XMT", "SITE.RCV"});
            const SuggestRequest request = parseSuggestArguments(arguments);
            ASSERT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
            Capture out, errors;
            runSuggest(request.options, out.stream, errors.stream);
            EXPECT_EQ(errors.text(), c.exact ? "" : inexactLine) << mode << " " << arguments[6];
            EXPECT_NE(out.text(), "");
        }
    }
}

// A site for the sweeps called directly: transmitters on `channels`
// channels of 12.5 kHz from 150 MHz, so that many pairs share a sum or a
// difference, and receivers on others; as exact decimals or in doubles.
std::unique_ptr<State> channelSite(int transmitters, int channels, int receivers, int harmonic, bool exact) {
    std::mt19937 random(static_cast<unsigned>(transmitters * 31 + channels));
    auto channel = [&](int count) {
        const long long hertz = 150'000'000 + 12'500 * std::uniform_int_distribution<int>(0, count - 1)(random);
        return hertzText(hertz);
    };
    auto table = [&](const std::vector<std::string>& texts) {
        FrequencyTable t;
        t.entries = {0.0};
        t.units = {0};
        for (const std::string& text : texts) {
            t.entries.push_back(textToNumber(text));
            t.units.push_back(*exactUnits(text));
        }
        t.exact = exact;
        if (!exact) t.units.clear();
        return t;
    };
    std::vector<std::string> sent, heard;
    for (int i = 0; i < transmitters; ++i) sent.push_back(channel(channels));
    for (int r = 0; r < receivers; ++r) heard.push_back(channel(4 * channels));
    std::sort(heard.begin(), heard.end(),
              [](const std::string& a, const std::string& b) { return std::stod(a) < std::stod(b); });
    auto site = std::make_unique<State>();
    site->transmitTable = table(sent);
    site->transmitCount = transmitters;
    site->receiveTable = table(heard);
    site->receiveCount = receivers;
    site->settings.harmonicOrder = static_cast<float>(harmonic);
    return site;
}

SweepSettings sweepSettings(int harmonic, int threads) {
    SweepSettings settings;
    settings.harmonic = harmonic;
    settings.threads = threads;
    settings.passbandUnits = 12'500'000;
    return settings;
}

Candidates channelCandidates(int count) {
    Band band;
    band.low = 150;
    band.high = 150 + 0.0125 * (count - 1);
    band.lowUnits = 150 * unitsPerMegahertz;
    band.highUnits = *band.lowUnits + 12'500'000LL * (count - 1);
    return bandCandidates(band);
}

// Every figure of a candidate, to the last bit.
std::string figuresText(const CandidateFigures& f) {
    const ProductRecord& w = f.worst;
    std::ostringstream text;
    text.precision(17);
    text << f.frequency << ' ' << f.exact << ' ' << f.units << ' ' << f.conflicts << ' ' << f.lowestOrder << ' '
         << f.nearestOffset << ' ' << f.nearestOffsetUnits << ' ' << f.worstReceiver << ' ' << f.ownHarmonics << ' '
         << f.spacing << ' ' << f.spacingUnits << " | " << w.frequency << ' ' << w.firstIndex << ' ' << w.firstHarmonic
         << ' ' << w.secondSign << ' ' << w.secondIndex << ' ' << w.secondHarmonic << ' ' << w.thirdSign << ' '
         << w.thirdIndex << ' ' << w.thirdHarmonic;
    return text.str();
}

std::vector<std::string> figuresTexts(const std::vector<CandidateFigures>& figures) {
    std::vector<std::string> texts;
    for (const CandidateFigures& f : figures) texts.push_back(figuresText(f));
    return texts;
}

// A new transmitter's sweep holds the site's pair sums and differences a
// slice at a time, at most SweepSettings::mostValues at once; a value that
// many pairs share is held once. Whatever the bound, down to one value, the
// figures are the same to the last bit, on sites where values repeat a lot
// and in exact decimals and doubles alike.
TEST(SuggestSweep, ANewTransmittersFiguresAreTheSameHoweverFewPairValuesAreHeld) {
    struct Case {
        int transmitters, channels, harmonic;
        bool exact;
    };
    const Case cases[] = {{60, 12, 3, true}, {60, 12, 2, false}, {40, 400, 3, true}, {40, 400, 3, false}};
    const Candidates candidates = channelCandidates(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.transmitters) + " transmitters on " + std::to_string(c.channels) + " channels, H" +
                     std::to_string(c.harmonic) + (c.exact ? " exact" : " doubles"));
        const auto site = channelSite(c.transmitters, c.channels, 30, c.harmonic, c.exact);
        SweepSettings settings = sweepSettings(c.harmonic, 2);
        Candidates swept = candidates;
        if (!c.exact) swept.units.clear();
        ASSERT_EQ(exactSweep(sweepSiteOf(*site), settings, swept), c.exact);
        SweepFootprint whole;
        const std::vector<std::string> expected =
            figuresTexts(sweepTransmitters(sweepSiteOf(*site), settings, swept, &whole));
        EXPECT_EQ(whole.groups, 1u);
        std::int64_t conflicts = 0;
        for (const CandidateFigures& f : sweepTransmitters(sweepSiteOf(*site), settings, swept)) conflicts += f.conflicts;
        EXPECT_GT(conflicts, 10000);
        for (const std::size_t most : {2000, 200, 16}) {
            SCOPED_TRACE("at most " + std::to_string(most) + " values");
            settings.mostValues = most;
            SweepFootprint held;
            EXPECT_EQ(figuresTexts(sweepTransmitters(sweepSiteOf(*site), settings, swept, &held)), expected);
            EXPECT_LE(held.mostValuesHeld, most);
            EXPECT_GT(held.slices, whole.slices);
            if (most <= 200) {
                EXPECT_GT(held.groups, 1u);
            }
        }
    }
}

// What a new transmitter's sweep holds of the pair values stays within its
// bound however many transmitters there are: here 2.2 million values, of
// which at most a million (24 MB) are held at once.
TEST(SuggestSweep, ANewTransmittersSweepHoldsNoMorePairValuesThanItsBoundOnALargeSite) {
    const auto site = channelSite(1500, 1900, 20, 1, true);
    const Candidates candidates = channelCandidates(40);
    SweepSettings settings = sweepSettings(1, 8);
    SweepFootprint held;
    const std::vector<std::string> bounded =
        figuresTexts(sweepTransmitters(sweepSiteOf(*site), settings, candidates, &held));
    EXPECT_LE(held.mostValuesHeld, settings.mostValues);
    EXPECT_GE(held.groups, 3u);
    settings.mostValues = std::size_t{4} << 20;
    SweepFootprint whole;
    EXPECT_EQ(figuresTexts(sweepTransmitters(sweepSiteOf(*site), settings, candidates, &whole)), bounded);
    EXPECT_EQ(whole.groups, 1u);
    EXPECT_GT(whole.mostValuesHeld, std::size_t{2} << 20);
}

int threadsOfThisProcess() { return testing::threadCount(static_cast<int>(::getpid())); }

// What the idle hook throws once a sweep is under way (its progress told,
// so from within the pool's run) stops the sweep's threads and comes out of
// the sweep on the calling thread; no thread is left. On more than one
// thread the workers were there while the hook ran.
TEST(SuggestSweep, WhatTheIdleHookThrowsStopsTheSweepAndNoThreadIsLeft) {
    const auto site = channelSite(150, 1900, 60, 3, true);
    const Candidates candidates = channelCandidates(1900);
    for (const bool transmitter : {true, false})
        for (const int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::string(transmitter ? "--transmitter" : "--receiver") + " on " + std::to_string(threads) +
                         " threads");
            const int before = threadsOfThisProcess();
            SweepSettings settings = sweepSettings(3, threads);
            bool underWay = false;
            int most = before;
            settings.progress = [&](double share) { underWay = underWay || share > 0; };
            settings.idle = [&] {
                if (!underWay) return;
                most = std::max(most, threadsOfThisProcess());
                throw DeviceError{"stopped"};
            };
            try {
                if (transmitter) sweepTransmitters(sweepSiteOf(*site), settings, candidates);
                else sweepReceivers(sweepSiteOf(*site), settings, candidates);
                ADD_FAILURE() << "the sweep ran to its end";
            } catch (const DeviceError& error) {
                EXPECT_EQ(error.message, "stopped");
            }
            EXPECT_EQ(threadsOfThisProcess(), before);
            EXPECT_EQ(most, before + threads - 1);
        }
}

// A sweep stopped by what it runs is the command's message and status 2,
// with no list written.
TEST_F(Suggest, ASweepStoppedByADeviceErrorIsTheCommandsMessageAndStatus) {
    std::string transmitters;
    for (int i = 0; i < 40; ++i) transmitters += siteLine(150 + 0.025 * i);
    writeFile("SITE.XMT", transmitters);
    writeFile("SITE.RCV", "151\r\n152\r\n");
    for (const char* mode : {"--transmitter", "--receiver"})
        for (const char* threads : {"1", "4"}) {
            SuggestRequest request =
                parseSuggestArguments({mode, "--band", "150-160", "--threads", threads, "SITE.XMT", "SITE.RCV"});
            ASSERT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
            request.options.idle = [] { throw DeviceError{"Cannot go on: stopped"}; };
            Capture out, errors;
            EXPECT_EQ(runSuggest(request.options, out.stream, errors.stream), 2) << mode << " " << threads;
            EXPECT_EQ(errors.text(), "zendrovar: Cannot go on: stopped\n");
            EXPECT_EQ(out.text(), "");
        }
}

TEST(SuggestRanking, CleanByFrequencyThenFewerConflictsThenHigherOrderThenFrequency) {
    struct Case {
        double frequency;
        int conflicts;
        int lowestOrder;
    };
    const Case ranked[] = {{150.1, 0, 0}, {150.3, 0, 0}, {150.9, 0, 0}, {150.8, 1, 7}, {150.0, 1, 3},
                           {150.2, 1, 3}, {150.7, 2, 9}, {150.4, 2, 1}, {150.6, 40, 5}};
    std::vector<CandidateFigures> figures;
    for (const Case& c : ranked) {
        CandidateFigures f;
        f.frequency = c.frequency;
        f.conflicts = c.conflicts;
        f.lowestOrder = c.lowestOrder;
        figures.push_back(f);
    }
    std::mt19937 random(7);
    for (int shuffle = 0; shuffle < 20; ++shuffle) {
        std::vector<CandidateFigures> list = figures;
        std::shuffle(list.begin(), list.end(), random);
        rankCandidates(list);
        for (std::size_t c = 0; c < list.size(); ++c) EXPECT_EQ(list[c].frequency, ranked[c].frequency) << c;
    }
}

// --count lists the first K of the ranking; the last line counts the clean
// ones among all candidates.
TEST_F(Suggest, CountListsTheFirstCandidatesOfTheRanking) {
    writeFile("SITE.XMT", "151.025\r\n152.05\r\n153.075\r\n154.25\r\n155.1\r\n");
    writeFile("SITE.RCV", "150\r\n151.5125\r\n153.075\r\n156.125\r\n158.5\r\n");
    const std::vector<std::string> all =
        outputLines(suggest({"--transmitter", "--band", "150-152", "--count", "1000", "SITE.XMT", "SITE.RCV"}, 0));
    ASSERT_EQ(all.size(), 161u + 2);
    int cleanRows = 0;
    for (std::size_t r = 1; r + 1 < all.size(); ++r) {
        std::stringstream row(all[r]);
        std::string frequency, conflicts;
        row >> frequency >> conflicts;
        cleanRows += conflicts == "0" ? 1 : 0;
    }
    EXPECT_GT(cleanRows, 0);
    EXPECT_LT(cleanRows, 161);
    EXPECT_EQ(all.back(), std::to_string(cleanRows) + " of 161 candidates are clean");
    for (const int count : {1, 7, 160, 161}) {
        const std::vector<std::string> listed = outputLines(
            suggest({"--transmitter", "--band", "150-152", "--count", std::to_string(count), "SITE.XMT", "SITE.RCV"}, 0));
        ASSERT_EQ(listed.size(), static_cast<std::size_t>(count) + 2);
        EXPECT_TRUE(std::equal(listed.begin(), listed.end() - 1, all.begin())) << count;
        EXPECT_EQ(listed.back(), all.back());
    }
}

// --min-spacing leaves out a new transmitter nearer than the spacing to any
// frequency of the site, and a new receiver nearer to a transmitter; one
// exactly at the spacing stays. The same on the sweeps of the site files
// and on a database's.
TEST_F(Suggest, MinSpacingLeavesOutTheCandidatesTooNearTheSite) {
    writeFile("SITE.XMT", "150.1\r\n");
    writeFile("SITE.RCV", "150.2\r\n");
    writeFile("SITE.csv", "name,tx_mhz,rx_mhz\nA,150.1,\nB,,150.2\n");
    struct Case {
        std::vector<std::string> mode;
        std::vector<std::string> kept;  // the candidates of 150.05-150.25 at 25 kHz that stay
    };
    const std::vector<Case> cases = {
        {{"--transmitter"}, {"150.05", "150.15", "150.25"}},
        {{"--receiver"}, {"150.05", "150.15", "150.175", "150.2", "150.225", "150.25"}},
        // A pair's receiver keeps its distance from the transmitters.
        {{"--pair", "--split", "0.05"}, {"150.15", "150.25"}},
    };
    for (const Case& c : cases)
        for (const std::vector<std::string>& site :
             {std::vector<std::string>{"SITE.XMT", "SITE.RCV"}, std::vector<std::string>{"SITE.csv"}}) {
            std::vector<std::string> arguments = c.mode;
            arguments.insert(arguments.end(), {"--band", "150.05-150.25", "--step", "0.025", "--min-spacing", "50",
                                               "--format", "csv", "--count", "100", "--max-order", "1"});
            arguments.insert(arguments.end(), site.begin(), site.end());
            int status = -1;
            const std::vector<std::string> rows = outputLines(suggestWithStatus(arguments, status));
            std::vector<std::string> kept;
            for (std::size_t r = 1; r < rows.size(); ++r) kept.push_back(rows[r].substr(0, rows[r].find(',')));
            std::sort(kept.begin(), kept.end());
            EXPECT_EQ(kept, c.kept) << c.mode.front() << " " << site.front();
        }
    const std::vector<std::string> table =
        outputLines(suggest({"--transmitter", "--band", "150.05-150.25", "--step", "0.025", "--min-spacing", "50",
                             "--max-order", "1", "SITE.XMT", "SITE.RCV"},
                            0));
    EXPECT_EQ(table.back(), "3 of 3 candidates are clean (6 more left out by --min-spacing)");
}

Band bandOf(const std::string& band, const std::string& step) {
    const SuggestRequest request = parseSuggestArguments({"--transmitter", "--band", band, "--step", step, "A", "B"});
    EXPECT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
    return request.options.band;
}

// On a band and step of exact decimals each candidate is LOW + k × step as
// that decimal, and the double `check` reads from its text: 515.55, never
// 515.5500000000001.
TEST(SuggestBand, CandidatesAreWholeStepsFromTheLowEdgeAsTheyRead) {
    struct Case {
        const char* band;
        const char* step;
        long long lowHertz, stepHertz;
        std::size_t count;
    };
    for (const Case& c :
         {Case{"150-174", "0.0125", 150'000'000, 12'500, 1921},
          {"150-150", "0.0125", 150'000'000, 12'500, 1},
          {"150-150.01", "0.0125", 150'000'000, 12'500, 1},
          {"450.00625-451", "0.00625", 450'006'250, 6'250, 160},
          {"0-1", ".1", 0, 100'000, 11},
          {"515.2-517.4", "0.025", 515'200'000, 25'000, 89},
          {"0.000001-0.00001", "0.000003", 1, 3, 4}}) {
        SCOPED_TRACE(std::string(c.band) + " in steps of " + c.step);
        const Candidates candidates = bandCandidates(bandOf(c.band, c.step));
        ASSERT_EQ(candidates.frequencies.size(), c.count);
        ASSERT_EQ(candidates.units.size(), c.count);
        for (std::size_t k = 0; k < c.count; ++k) {
            const std::string text = hertzText(c.lowHertz + static_cast<long long>(k) * c.stepHertz);
            CandidateFigures figures;
            figures.frequency = candidates.frequencies[k];
            figures.exact = true;
            figures.units = candidates.units[k];
            EXPECT_EQ(candidateText(figures), text);
            EXPECT_EQ(candidates.units[k], (c.lowHertz + static_cast<long long>(k) * c.stepHertz) * 1000) << text;
            EXPECT_EQ(candidates.frequencies[k], textToNumber(text)) << text;
        }
    }
    const Candidates repro = bandCandidates(bandOf("515.2-517.4", "0.025"));
    EXPECT_EQ(repro.units[14], 515'550'000'000);
    EXPECT_EQ(repro.frequencies[14], 515.55);

    // A step of more decimals than an exact decimal holds: LOW + k × step
    // in doubles, as the shortest text that reads back as it.
    const Band band = bandOf("150-150.001", "0.0000012345");
    EXPECT_FALSE(band.stepUnits.has_value());
    const Candidates candidates = bandCandidates(band);
    ASSERT_EQ(candidates.frequencies.size(), 811u);
    EXPECT_TRUE(candidates.units.empty());
    for (std::size_t k = 0; k < candidates.frequencies.size(); ++k) {
        EXPECT_NEAR(candidates.frequencies[k], 150 + static_cast<double>(k) * 0.0000012345, 1e-9);
        EXPECT_EQ(textToNumber(shortestForm(candidates.frequencies[k])), candidates.frequencies[k]);
    }
}

TEST(SuggestArguments, OptionsAndTheirDefaults) {
    SuggestRequest request = parseSuggestArguments({"--receiver", "--band", "150-174", "A.XMT", "B.RCV"});
    ASSERT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
    const SuggestOptions& o = request.options;
    EXPECT_FALSE(o.newTransmitter);
    EXPECT_EQ(o.band.low, 150);
    EXPECT_EQ(o.band.high, 174);
    EXPECT_EQ(o.band.step, 0.0125);
    EXPECT_EQ(o.band.lowUnits, 150'000'000'000);
    EXPECT_EQ(o.band.highUnits, 174'000'000'000);
    EXPECT_EQ(o.band.stepUnits, 12'500'000);
    EXPECT_EQ(o.count, 20);
    EXPECT_EQ(o.format, SuggestFormat::Table);
    EXPECT_EQ(o.site.deviation, 0);
    EXPECT_EQ(o.site.harmonicOrder, 3);
    EXPECT_EQ(o.site.passband, 0.0125);
    EXPECT_EQ(o.site.transmitFileName, "A.XMT");

    request = parseSuggestArguments(
        {"--transmitter",
         "--band=450.5-451",
         "--step",
         ".00625",
         "--count",
         "5",
         "-H",
         "2",
         "-p",
         ".005",
         "--deviation",
         "5",
         "--max-order",
         "5",
         "--threads",
         "3",
         "--format",
         "csv",
         "-o",
         "out.csv",
         "-q",
         "--lenient",
         "A.XMT",
         "B.RCV"});
    ASSERT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
    EXPECT_TRUE(request.options.newTransmitter);
    EXPECT_EQ(request.options.band.low, 450.5);
    EXPECT_EQ(request.options.band.step, 0.00625);
    EXPECT_EQ(request.options.band.highUnits, 451'000'000'000);
    EXPECT_EQ(request.options.band.stepUnits, 6'250'000);
    EXPECT_EQ(request.options.count, 5);
    EXPECT_EQ(request.options.site.harmonicOrder, 2);
    EXPECT_EQ(request.options.site.deviation, 0.005);
    EXPECT_EQ(request.options.site.maxOrder, 5);
    EXPECT_EQ(request.options.site.threads, 3);
    EXPECT_EQ(request.options.format, SuggestFormat::Csv);
    EXPECT_EQ(request.options.site.outputPath, "out.csv");
    EXPECT_TRUE(request.options.site.quiet);
    EXPECT_TRUE(request.options.site.lenient);
    EXPECT_EQ(request.options.site.passbandText, ".005");
    EXPECT_EQ(parseSuggestArguments({"--band", "x", "--help"}).kind, SuggestRequest::Kind::UsageError);
    EXPECT_EQ(parseSuggestArguments({"--help", "--band", "x"}).kind, SuggestRequest::Kind::Help);
    EXPECT_EQ(parseSuggestArguments({"--version", "--band", "x"}).kind, SuggestRequest::Kind::Version);
}

// Without --threads the sweep's threads are left to the run, which takes
// ZENDROVAR_THREADS as check does (ThreadsVariable): the command line stops
// on a value the variable may not hold only where it is the one in force.
TEST(SuggestArguments, ThreadsAreLeftToTheRunUnlessGiven) {
    for (const char* variable : {static_cast<const char*>(nullptr), "3", "many"}) {
        if (variable) ::setenv("ZENDROVAR_THREADS", variable, 1);
        else ::unsetenv("ZENDROVAR_THREADS");
        EXPECT_EQ(parseSuggestArguments({"--receiver", "--band", "150-174", "A.XMT", "B.RCV"}).options.site.threads, 0)
            << (variable ? variable : "unset");
        EXPECT_EQ(parseSuggestArguments({"--threads", "2", "--receiver", "--band", "150-174", "A.XMT", "B.RCV"})
                      .options.site.threads,
                  2);
    }
    ::unsetenv("ZENDROVAR_THREADS");
}

TEST(SuggestArguments, UsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{"--band", "150-174", "A.XMT", "B.RCV"}, "say what is new: --transmitter, --receiver or --pair"},
        {{"--transmitter", "--receiver", "--band", "150-174", "A.XMT", "B.RCV"},
         "--transmitter and --receiver exclude each other"},
        {{"--transmitter", "A.XMT", "B.RCV"}, "the band is missing: --band LOW-HIGH"},
        {{"--transmitter", "--band", "174-150", "A.XMT", "B.RCV"},
         "the band must be LOW-HIGH in MHz, LOW not above HIGH, HIGH at most 1000000, not \"174-150\""},
        {{"--transmitter", "--band", "150", "A.XMT", "B.RCV"},
         "the band must be LOW-HIGH in MHz, LOW not above HIGH, HIGH at most 1000000, not \"150\""},
        {{"--transmitter", "--band", "150MHz-174", "A.XMT", "B.RCV"},
         "the band must be LOW-HIGH in MHz, LOW not above HIGH, HIGH at most 1000000, not \"150MHz-174\""},
        {{"--transmitter", "--band", "0-2000000", "A.XMT", "B.RCV"},
         "the band must be LOW-HIGH in MHz, LOW not above HIGH, HIGH at most 1000000, not \"0-2000000\""},
        {{"--transmitter", "--band", "150-174", "--step", "0", "A.XMT", "B.RCV"},
         "the step must be a number of MHz, at least 0.000001, not \"0\""},
        {{"--transmitter", "--band", "150-174", "--step", "-1", "A.XMT", "B.RCV"},
         "the step must be a number of MHz, at least 0.000001, not \"-1\""},
        {{"--transmitter", "--band", "0-1000", "--step", "0.0001", "A.XMT", "B.RCV"},
         "the band holds more than 1000000 candidates at this step"},
        {{"--transmitter", "--band", "150-174", "--count", "0", "A.XMT", "B.RCV"},
         "the count must be a whole number from 1 to 1000000, not \"0\""},
        {{"--transmitter", "--band", "150-174", "--deviation", "-5", "A.XMT", "B.RCV"},
         "the deviation must be a number of kHz, not \"-5\""},
        {{"--transmitter", "--band", "150-174", "--format", "summary", "A.XMT", "B.RCV"},
         "the format must be table or csv, not \"summary\""},
        {{"--transmitter", "--band", "150-174", "-H", "10", "A.XMT", "B.RCV"},
         "the harmonic must be a whole number from 1 to 9, not \"10\""},
        {{"--transmitter", "--band", "150-174", "--max-order", "28", "A.XMT", "B.RCV"},
         "the highest order must be a whole number from 1 to 27, not \"28\""},
        {{"--transmitter", "--band", "150-174", "--threads", "0", "A.XMT", "B.RCV"},
         "the number of threads must be a whole number from 1 to 1024, not \"0\""},
        {{"--receiver", "--band", "150-174", "-p", "-1", "A.XMT", "B.RCV"},
         "the passband must be a number of MHz, 0 or more, not \"-1\""},
        {{"--transmitter", "--band", "150-174", "--passband", "12.5kHz", "A.XMT", "B.RCV"},
         "the passband must be a number of MHz, 0 or more, not \"12.5kHz\""},
        {{"--transmitter", "--band"}, "the option --band needs a value"},
        {{"--transmitter", "--band", "150-174", "-o", "", "A.XMT", "B.RCV"},
         "the output file name is empty (- is standard output)"},
        {{"--transmitter", "--colour", "A.XMT", "B.RCV"}, "unknown option --colour"},
        {{"--transmitter", "--band", "150-174"}, "the transmitter and receiver files are missing"},
        {{"--transmitter", "--band", "150-174", "A.XMT"}, "the receiver file is missing"},
        {{"--transmitter", "--band", "150-174", "A.XMT", "B.RCV", "C"}, "too many operands: \"C\""},
    };
    for (const Case& c : cases) {
        const SuggestRequest request = parseSuggestArguments(c.arguments);
        EXPECT_EQ(request.kind, SuggestRequest::Kind::UsageError) << c.error;
        EXPECT_EQ(request.error, c.error);
    }
}

// check takes a deviation for the csv and summary, not for the report.
TEST(CheckArguments, ADeviationIsForTheCsvAndSummary) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;  // "" for none
    };
    const Case cases[] = {
        {{"--deviation", "5", "--format", "csv", "A.XMT", "B.RCV"}, ""},
        {{"--format", "summary", "--deviation", "2.5", "A.XMT", "B.RCV"}, ""},
        {{"--deviation", "5", "A.XMT", "B.RCV"},
         "--deviation is for the csv, summary, svg, html and remedies formats, not the report"},
        {{"--deviation", "0", "--format", "report", "A.XMT", "B.RCV"},
         "--deviation is for the csv, summary, svg, html and remedies formats, not the report"},
        {{"--deviation", "5kHz", "--format", "csv", "A.XMT", "B.RCV"},
         "the deviation must be a number of kHz, not \"5kHz\""},
    };
    for (const Case& c : cases) {
        const CheckRequest request = parseCheckArguments(c.arguments);
        EXPECT_EQ(request.error, c.error);
        EXPECT_EQ(request.kind, *c.error ? CheckRequest::Kind::UsageError : CheckRequest::Kind::Run) << c.error;
    }
    EXPECT_EQ(parseCheckArguments({"--deviation", "2.5", "--format", "csv", "A.XMT", "B.RCV"}).options.deviation, 0.0025);
}

}  // namespace
}  // namespace zv
