// Products of four and more transmitters (`--signals N`): the csv rows
// against an enumeration of every coefficient vector written here, the
// same bytes on any number of threads, the order the README states, the
// bisections and the skip filter against a walk of every product, and the
// three-signal run unchanged.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/check.h"
#include "cli/suggest.h"
#include "common/exact.h"
#include "engine/engine.h"
#include "engine/windows.h"
#include "intermod/batch.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

// Field positions of a csv row: today's columns, then four per further
// signal from column 19.
constexpr std::size_t receiverField = 0, productField = 1, orderField = 3, furtherFields = 19;

std::vector<std::string> dataRows(const std::string& csv) {
    std::vector<std::string> rows = splitLines(csv, "\n");
    if (!rows.empty() && rows.back().empty()) rows.pop_back();
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

Units units(const std::string& text) { return exactUnits(text).value(); }

// A product as the tests compare them: its receiver, its terms (the
// transmitter's frequency and the signed multiplier) sorted, the product.
using Term = std::pair<Units, int>;
using Product = std::tuple<Units, std::vector<Term>, Units>;

// The terms of a row: the report's three signals, then the further ones.
std::vector<Term> rowTerms(const std::vector<std::string>& f, int signals) {
    std::vector<Term> terms;
    for (std::size_t s = 0; s < 3; ++s)
        if (!f[12 + s].empty()) terms.push_back({units(f[4 + 3 * s]), std::stoi(f[12 + s])});
    for (std::size_t s = 0; s + 3 < static_cast<std::size_t>(signals); ++s) {
        const std::size_t at = furtherFields + 4 * s;
        if (!f[at].empty()) terms.push_back({units(f[at]), std::stoi(f[at + 3])});
    }
    return terms;
}

struct RandomSite {
    std::vector<std::string> transmitters;  // as the file has them
    std::vector<std::string> receivers;
    int h = 1;
    int signals = 4;
    int maxOrder = 4;
    std::string passband = "0";
};

std::string mhz(Units value) { return unitsDecimal(value, 4); }

// Transmitters on a 25 kHz grid over 2 MHz, so that many products of four
// and more coincide exactly; receivers on some of those products, a few
// on a window's very edge, and some anywhere near.
RandomSite randomSite(std::mt19937& random, int signals, bool windows) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    RandomSite site;
    site.signals = signals;
    site.h = pick(1, 3);
    site.maxOrder = std::min(signals * site.h, signals + pick(0, 2));
    const Units step = 25'000'000;  // 25 kHz
    const Units base = 470 * unitsPerMegahertz;
    const Units passband = windows ? Units{12'500'000} : 0;
    site.passband = windows ? "0.0125" : "0";
    std::set<Units> chosen;
    const int n = pick(signals, signals + 2);
    while (static_cast<int>(chosen.size()) < n) chosen.insert(base + step * pick(0, 80));
    std::vector<Units> tx(chosen.begin(), chosen.end());
    std::shuffle(tx.begin(), tx.end(), random);
    for (Units f : tx) site.transmitters.push_back(mhz(f));
    std::set<Units> receivers;
    for (int r = 0; r < 8; ++r) {
        // A random product of all-ones multipliers with as many plus as minus
        // signs but one lands back in the band.
        std::vector<int> order(tx.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::shuffle(order.begin(), order.end(), random);
        const int count = pick(4, signals);
        Units value = 0;
        for (int i = 0; i < count; ++i) value += (i <= count / 2 ? 1 : -1) * tx[static_cast<std::size_t>(order[i])];
        if (value <= 0) value = base + step * pick(0, 80);
        const int edge = pick(0, 2);
        receivers.insert(value + (edge == 1 ? passband : edge == 2 ? -passband : 0) + step * pick(-1, 1));
    }
    receivers.insert(base + step * pick(0, 80) + 7'000'000);
    for (Units f : receivers) site.receivers.push_back(mhz(f));
    return site;
}

// Every coefficient vector on 4 to N distinct transmitters, multipliers 1
// to h in magnitude, order at most the highest: its value made positive
// (an exact 0 with its first multiplier positive), a vector and its
// negative counted once, each product kept for every receiver whose window
// holds it.
std::multiset<Product> enumerated(const RandomSite& site) {
    std::vector<Units> tx, rx;
    for (const std::string& f : site.transmitters) tx.push_back(units(f));
    for (const std::string& f : site.receivers) rx.push_back(units(f));
    const Units passband = units(site.passband);
    const int n = static_cast<int>(tx.size());
    std::set<std::vector<int>> vectors;  // k per transmitter, 0 for none
    std::vector<int> k(static_cast<std::size_t>(n), 0);
    auto visit = [&](auto& self, int i, int used, int order) -> void {
        if (i == n) {
            if (used < 4 || used > site.signals) return;
            Units value = 0;
            for (int t = 0; t < n; ++t) value += k[static_cast<std::size_t>(t)] * tx[static_cast<std::size_t>(t)];
            const int first = *std::find_if(k.begin(), k.end(), [](int c) { return c != 0; });
            std::vector<int> normal = k;
            if (value < 0 || (value == 0 && first < 0))
                for (int& c : normal) c = -c;
            vectors.insert(normal);
            return;
        }
        self(self, i + 1, used, order);
        for (int m = 1; m <= site.h && order + m <= site.maxOrder; ++m)
            for (int sign : {1, -1}) {
                k[static_cast<std::size_t>(i)] = sign * m;
                self(self, i + 1, used + 1, order + m);
                k[static_cast<std::size_t>(i)] = 0;
            }
    };
    visit(visit, 0, 0, 0);
    std::multiset<Product> products;
    for (const std::vector<int>& v : vectors) {
        Units value = 0;
        std::vector<Term> terms;
        for (int t = 0; t < n; ++t) {
            const int c = v[static_cast<std::size_t>(t)];
            value += c * tx[static_cast<std::size_t>(t)];
            if (c != 0) terms.push_back({tx[static_cast<std::size_t>(t)], c});
        }
        std::sort(terms.begin(), terms.end());
        for (Units r : rx)
            if (value >= r - passband && value <= r + passband) products.insert({r, terms, value});
    }
    return products;
}

// Where a row's product stands in the nest's stated order: the number of
// its transmitters, then each transmitter and its multiplier in turn (the
// first positive, each k as +1, -1, +2, -2, ...), then the receiver.
std::vector<long long> orderKey(const std::vector<std::string>& f, const RandomSite& site) {
    std::map<Units, int> index;
    for (std::size_t t = 0; t < site.transmitters.size(); ++t) index[units(site.transmitters[t])] = static_cast<int>(t);
    std::vector<std::pair<int, int>> terms;
    for (const Term& term : rowTerms(f, site.signals)) terms.push_back({index.at(term.first), term.second});
    std::sort(terms.begin(), terms.end());
    const int flip = terms.front().second < 0 ? -1 : 1;
    std::vector<long long> key{static_cast<long long>(terms.size())};
    for (const auto& [t, c] : terms) {
        const int k = flip * c;
        key.push_back(t);
        key.push_back(2 * (std::abs(k) - 1) + (k < 0 ? 1 : 0));
    }
    key.push_back(units(f[receiverField]));
    return key;
}

class Signals : public testing::HeadlessTest {
protected:
    void writeSite(const RandomSite& site) const {
        std::string xmt, rcv;
        for (const std::string& f : site.transmitters) xmt += f + "\r\n";
        for (const std::string& f : site.receivers) rcv += f + "\r\n";
        writeFile("SITE.XMT", xmt);
        writeFile("SITE.RCV", rcv);
    }
    static std::vector<std::string> arguments(const RandomSite& site, int threads) {
        return {"-q",
                "--format",
                "csv",
                "-H",
                std::to_string(site.h),
                "-p",
                site.passband,
                "--max-order",
                std::to_string(site.maxOrder),
                "--signals",
                std::to_string(site.signals),
                "--threads",
                std::to_string(threads),
                "SITE.XMT",
                "SITE.RCV"};
    }
};

// The rows of four or more signals are exactly the independent
// enumeration's products, their coefficients add up to the product and
// their order is theirs; they come in the stated order, after every row of
// the three-signal run, which is today's row with empty further columns;
// and one thread or three give the same bytes.
TEST_F(Signals, ProductsOfFourToSixTransmittersAreThoseOfAnIndependentEnumeration) {
    std::mt19937 random(20270105);
    std::size_t manyRows = 0;
    for (int round = 0; round < 36; ++round) {
        const int signals = 4 + round % 3;
        const RandomSite site = randomSite(random, signals, round % 2 == 1);
        writeSite(site);
        const CommandOutcome one = checkCommand(arguments(site, 1));
        const CommandOutcome three = checkCommand(arguments(site, 3));
        ASSERT_EQ(three.out, one.out) << "round " << round;
        std::vector<std::string> today = arguments(site, 1);
        today.erase(today.begin() + 9, today.begin() + 11);  // --signals N
        const std::vector<std::string> todayRows = dataRows(checkCommand(today).out);

        std::multiset<Product> found;
        std::vector<long long> previous;
        std::size_t fewer = 0;
        const std::string further((static_cast<std::size_t>(signals) - 3) * 5, ',');
        for (const std::string& row : dataRows(one.out)) {
            const std::vector<std::string> f = csvFields(row);
            ASSERT_EQ(f.size(), furtherFields + 5 * (static_cast<std::size_t>(signals) - 3)) << row;
            if (f[furtherFields].empty()) {
                // Today's nests first, unchanged.
                ASSERT_LT(fewer, todayRows.size()) << row;
                EXPECT_EQ(row, todayRows[fewer++] + further);
                EXPECT_TRUE(found.empty()) << "a row of three signals after the products of more: " << row;
                continue;
            }
            std::vector<Term> terms = rowTerms(f, signals);
            Units sum = 0;
            int order = 0;
            for (const Term& t : terms) {
                sum += t.second * t.first;
                order += std::abs(t.second);
            }
            EXPECT_EQ(sum, units(f[productField])) << row;
            EXPECT_EQ(std::to_string(order), f[orderField]) << row;
            const std::vector<long long> key = orderKey(f, site);
            EXPECT_LT(previous, key) << row;
            previous = key;
            std::sort(terms.begin(), terms.end());
            found.insert({units(f[receiverField]), terms, units(f[productField])});
        }
        EXPECT_EQ(fewer, todayRows.size()) << "round " << round;
        EXPECT_EQ(found, enumerated(site))
            << "round " << round << ": " << signals << " signals, -H " << site.h << " --max-order " << site.maxOrder
            << " -p " << site.passband;
        manyRows += found.size();
    }
    EXPECT_GT(manyRows, 300u);
}

// A product of four carriers that lands on a receiver exactly
// (2 x 470.05 - 470.25 - 470.8 + 470.95 = 470), found and summed to the last digit,
// its line in the notation of the report's lines.
TEST_F(Signals, AFourCarrierProductOnAReceiverIsFound) {
    writeFile("SITE.XMT", "470.05\r\n470.25\r\n470.8\r\n470.95\r\n");
    writeFile("SITE.RCV", "470.000\r\n");
    const std::vector<std::string> site = {"-p", "0", "--max-order", "5", "--signals", "4", "SITE.XMT", "SITE.RCV"};
    std::vector<std::string> csv = {"-q", "--format", "csv"};
    csv.insert(csv.end(), site.begin(), site.end());
    const CommandOutcome rows = checkCommand(csv);
    EXPECT_EQ(rows.status, statusConflict);
    EXPECT_EQ(rows.out, csvHeader(false, 4) +
                            "470,470.0000,0.000,5,470.0500,2,-,470.2500,1,-,470.8000,1,2,-1,-1,,,,,470.9500,1,+,1,\n");
    std::vector<std::string> summary = {"-q", "--format", "summary"};
    summary.insert(summary.end(), site.begin(), site.end());
    EXPECT_NE(checkCommand(summary).out.find("R 470.0000 = (T 470.0500*H2)-(T 470.2500*H1)-(T 470.8000*H1)+(T "
                                             "470.9500*H1)"),
              std::string::npos);
}

// A line of a product whose sum came out negative leads with the first
// signal's minus; the csv header names each further signal's columns
// after today's, with levels their isolations last.
TEST(SignalsText, LinesAndHeaderOfMoreSignals) {
    std::vector<TransmitterField> fields(4);
    const char* texts[] = {"   0.0000", " 100.0000", " 150.0000", " 200.0000"};
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = {texts[i], i > 0};
    ProductRecord record;
    record.frequency = 50;
    record.termCount = 3;
    record.terms[0] = {1, -1};
    record.terms[1] = {2, 3};
    record.terms[2] = {3, -1};
    std::string line;
    appendConflictLine(fields, record, line);
    EXPECT_EQ(line, "R  50.0000 = -(T 100.0000*H1)+(T 150.0000*H3)-(T 200.0000*H1)");
    EXPECT_EQ(csvHeader(false, 3), csvHeader());
    EXPECT_TRUE(csvHeader(false, 5).ends_with("tx3_name,tx4_mhz,h4,op4,k4,tx5_mhz,h5,op5,k5,tx4_name,tx5_name\n"));
    EXPECT_TRUE(csvHeader(true, 4)
                    .ends_with("tx3_isolation_from,tx4_mhz,h4,op4,k4,tx4_name,tx4_isolation_db,tx4_isolation_from\n"));
}

// The engine's conflicts on the calling thread with their places and lines.
std::vector<std::string> engineLines(const EnginePlan& plan, const std::vector<TransmitterField>& fields) {
    std::vector<std::string> lines;
    forEachConflict(plan, [&](const EngineConflict& conflict) {
        std::string line = std::to_string(conflict.place) + " r" + std::to_string(conflict.receiver) + " ";
        appendConflictLine(fields, conflict.product, line);
        lines.push_back(line);
    });
    return lines;
}

// The bisections and the skip filter leave out no product a walk of every
// one finds, at the same places, whatever the size of a group's buffer,
// in exact decimals and in doubles;
// the units cover the places without a gap, as many as the run counts.
TEST_F(Signals, TheSkipFilterFindsWhatAWalkOfEveryProductFinds) {
    std::mt19937 random(4711);
    std::size_t lines = 0;
    for (int round = 0; round < 24; ++round) {
        RandomSite site = randomSite(random, 4 + round % 3, round % 2 == 0);
        // A passband of more decimals than exact ones have: decided in doubles.
        const bool binary = round % 4 == 3;
        if (binary) site.passband = "0.01250000000001";
        writeSite(site);
        CheckRequest request = parseCheckArguments(arguments(site, 1));
        ASSERT_EQ(request.kind, Asked::Run) << request.error;
        State run;
        readSites(run, request.options, stderr);
        ReceiverEdges edges;
        prepareReceiverEdges(runSiteOf(run), edges);
        std::vector<TransmitterField> fields;
        prepareTransmitterFields(run, fields);
        const EnginePlan plan = planRun(run.harmonics, run.transmitCount, edges, site.h, site.maxOrder, site.signals);
        EXPECT_EQ(plan.exact, !binary);
        EXPECT_EQ(plan.products, runProductCount(run.transmitCount, site.h, site.signals, site.maxOrder));
        std::int64_t place = 0;
        for (std::size_t u = 0; u < unitCount(plan); ++u) {
            const WorkUnit unit = unitAt(plan, u);
            EXPECT_EQ(unit.firstProduct, place) << "unit " << u;
            place += unit.products;
        }
        EXPECT_EQ(place, plan.products);

        const std::vector<std::string> found = engineLines(plan, fields);
        EnginePlan every = plan;
        every.everyProduct = true;
        EXPECT_EQ(engineLines(every, fields), found) << "round " << round;
        EnginePlan chunked = plan;
        chunked.mostFound = 2;
        EXPECT_EQ(engineLines(chunked, fields), found) << "round " << round;
        lines += found.size();
    }
    EXPECT_GT(lines, 1000u);
}

// Sites of the three-signal tests: `--signals 3` changes no byte of any
// format; 1 and 2 keep the rows of products of that many transmitters.
TEST_F(Signals, ThreeSignalsAreTodaysRunAndFewerLeaveOutTheProductsOfMore) {
    std::mt19937 random(1999);
    for (int round = 0; round < 12; ++round) {
        RandomSite site = randomSite(random, 4, round % 2 == 0);
        if (round % 3 == 0) site.passband = "0.05";
        writeSite(site);
        const std::vector<std::string> common = {"-q",       "-H",      std::to_string(site.h), "-p", site.passband,
                                                 "SITE.XMT", "SITE.RCV"};
        for (const char* format : {"csv", "summary", "svg", "html"}) {
            std::vector<std::string> today = {"--format", format};
            today.insert(today.end(), common.begin(), common.end());
            std::vector<std::string> three = today;
            three.insert(three.begin(), {"--signals", "3"});
            EXPECT_EQ(checkCommand(three).out, checkCommand(today).out) << format << ", round " << round;
        }
        std::vector<std::string> csv = {"--format", "csv"};
        csv.insert(csv.end(), common.begin(), common.end());
        const std::vector<std::string> all = dataRows(checkCommand(csv).out);
        for (int signals : {1, 2}) {
            std::vector<std::string> fewer = csv;
            fewer.insert(fewer.begin(), {"--signals", std::to_string(signals)});
            std::vector<std::string> kept;
            for (const std::string& row : all)
                if (static_cast<int>(rowTerms(csvFields(row), 3).size()) <= signals) kept.push_back(row);
            EXPECT_EQ(dataRows(checkCommand(fewer).out), kept) << signals << " signals, round " << round;
        }
    }
    for (const char* sample : {"HILLTOP", "TOWER"}) {
        writeFile(std::string(sample) + ".XMT", readFile(std::string(ZV_SOURCE_DIR) + "/examples/" + sample + ".XMT"));
        writeFile(std::string(sample) + ".RCV", readFile(std::string(ZV_SOURCE_DIR) + "/examples/" + sample + ".RCV"));
        const std::vector<std::string> files = {std::string(sample) + ".XMT", std::string(sample) + ".RCV"};
        for (const char* format : {"csv", "summary", "svg", "html"}) {
            std::vector<std::string> today = {"-q", "--format", format, files[0], files[1]};
            std::vector<std::string> three = {"-q", "--signals", "3", "--format", format, files[0], files[1]};
            EXPECT_EQ(checkCommand(three).out, checkCommand(today).out) << sample << " " << format;
        }
    }
}

// A run whose products a 64-bit place cannot count is refused before it
// starts; one just below that runs.
TEST_F(Signals, ProductsTooManyToCountAreRefused) {
    std::string transmitters;
    for (int t = 0; t < 400; ++t)
        transmitters += unitsDecimal(150 * unitsPerMegahertz + Units{t} * 25'000'000, 4) + "\r\n";
    writeFile("SITE.XMT", transmitters);
    writeFile("SITE.RCV", "88\r\n");
    const CommandOutcome refused =
        checkCommand({"-q", "--format", "csv", "-H", "9", "--max-order", "27", "--signals", "9", "SITE.XMT", "SITE.RCV"});
    EXPECT_EQ(refused.status, statusFailure);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "zendrovar: the products of up to 9 of 400 transmitters of order 27 or lower are more than 2^62: take "
              "fewer --signals or a lower --max-order\n");
    EXPECT_FALSE(manyProductCount(400, 9, 9, 27).has_value());
    EXPECT_EQ(manyProductCount(400, 1, 4, 4), std::optional<std::int64_t>(8 * 1'050'739'900LL));
}

// suggest --signals N: each candidate's conflicts are the lines check
// gives with it, a new transmitter appended to the site or a new receiver
// among the site's, products of four and more signals among them.
TEST_F(Signals, SuggestCountsTheLinesCheckGivesWithEachCandidate) {
    std::mt19937 random(8086);
    std::int64_t many = 0;
    for (int round = 0; round < 8; ++round) {
        const bool transmitter = round % 2 == 0;
        const RandomSite site = randomSite(random, 4 + round % 3, round % 4 < 2);
        writeSite(site);
        // Candidates off the site's 25 kHz grid, so that none is one of its frequencies.
        const std::vector<std::string> options = {"-H",          std::to_string(site.h), "-p",
                                                  site.passband, "--max-order",          std::to_string(site.maxOrder)};
        std::vector<std::string> suggest = {
            "-q",        transmitter ? "--transmitter" : "--receiver",
            "--format",  "csv",
            "--band",    "470.0125-472.0125",
            "--step",    "0.125",
            "--count",   "100",
            "--signals", std::to_string(site.signals)};
        suggest.insert(suggest.end(), options.begin(), options.end());
        suggest.insert(suggest.end(), {"SITE.XMT", "SITE.RCV"});
        const std::vector<std::string> listed = dataRows(suggestCommand(suggest).out);
        ASSERT_EQ(listed.size(), 17u) << "round " << round;
        for (const std::string& row : listed) {
            const std::vector<std::string> f = csvFields(row);
            RandomSite with = site;
            (transmitter ? with.transmitters : with.receivers).push_back(f[0]);
            std::sort(with.receivers.begin(), with.receivers.end(),
                      [](const std::string& a, const std::string& b) { return units(a) < units(b); });
            writeSite(with);
            std::int64_t lines = 0, manyLines = 0;
            int lowest = 0;
            for (const std::string& line : dataRows(checkCommand(arguments(with, 1)).out)) {
                const std::vector<std::string> g = csvFields(line);
                const std::vector<Term> terms = rowTerms(g, site.signals);
                const bool adds =
                    transmitter
                        ? std::any_of(terms.begin(), terms.end(), [&](const Term& t) { return t.first == units(f[0]); })
                        : units(g[receiverField]) == units(f[0]);
                if (!adds) continue;
                ++lines;
                manyLines += terms.size() > 3 ? 1 : 0;
                const int order = std::stoi(g[orderField]);
                lowest = lowest == 0 ? order : std::min(lowest, order);
            }
            EXPECT_EQ(f[1], std::to_string(lines)) << "round " << round << ": " << row;
            EXPECT_EQ(f[2], lowest == 0 ? "" : std::to_string(lowest)) << "round " << round << ": " << row;
            many += manyLines;
        }
    }
    EXPECT_GT(many, 20);
}

TEST(SignalsArguments, TheRangeAndWhatMoreThanThreeNeed) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;  // "" for a run
    };
    const Case cases[] = {
        {{"--signals", "0"}, "the number of signals must be a whole number from 1 to 9, not \"0\""},
        {{"--signals", "10"}, "the number of signals must be a whole number from 1 to 9, not \"10\""},
        {{"--signals", "4", "--format", "csv"},
         "--signals above 3 needs --max-order, so that the products of more transmitters are finite"},
        {{"--signals", "4", "--max-order", "5"},
         "--signals above 3 is for the csv, summary, svg, html and remedies formats, not the report, whose lines are "
         "CONFLICT.DAT's products of three transmitters at most"},
        {{"--signals", "3"}, ""},
        {{"--signals", "9", "--max-order", "9", "--format", "csv"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"A.XMT", "A.RCV"});
        const CheckRequest request = parseCheckArguments(arguments);
        EXPECT_EQ(request.error, c.error) << c.arguments.front() << " " << c.arguments[1];
        EXPECT_EQ(request.kind, c.error.empty() ? Asked::Run : Asked::UsageError) << c.error;
    }
    EXPECT_EQ(parseCheckArguments({"A.XMT", "A.RCV"}).options.signals, 3);
    const std::vector<std::string> band = {"--transmitter", "--band", "470-471", "A.XMT", "A.RCV"};
    const std::pair<std::vector<std::string>, std::string> suggestCases[] = {
        {{"--signals", "4"}, "--signals above 3 needs --max-order, so that the products of more transmitters are finite"},
        {{"--signals", "4", "--max-order", "5", "--levels"}, ""},
        {{"--signals", "5", "--max-order", "5"}, ""},
    };
    for (const auto& [options, error] : suggestCases) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), band.begin(), band.end());
        EXPECT_EQ(parseSuggestArguments(arguments).error, error);
    }
}

}  // namespace
}  // namespace zv
