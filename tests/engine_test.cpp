// The engine against the loops' full generation: the same conflicts, lines
// and figures in the same order on any number of threads, in the
// interactive run and in `zendrovar check`; and a parallel run that is
// stopped leaves whole lines and no thread behind.
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/check.h"
#include "common/exact.h"
#include "common/numbers.h"
#include "screen/console.h"
#include "engine/engine.h"
#include "engine/ordered.h"
#include "engine/windows.h"
#include "intermod/run.h"
#include "run_screen/run_screen.h"
#include "sites/sitefiles.h"
#include "support/capture.h"
#include "support/filesize.h"
#include "support/full_generation.h"
#include "support/headless.h"

namespace zv {
namespace {

struct Site {
    std::vector<double> transmitters;
    std::vector<double> receivers;
    int h = 3;
    double passband = 0.0125;
    bool exact = false;  // decided on the exact decimals of the frequencies, as the site files give them
};

// The exact decimals the readers keep beside a table's doubles.
void setExactDecimals(FrequencyTable& table) {
    table.units.clear();
    for (double f : table.entries) table.units.push_back(exactUnits(numberForm(f).substr(1)).value_or(0));
    table.exact = true;
}

void loadSite(State& state, const Site& site, const std::string& destination) {
    state.transmitFileName = "SITE.XMT";
    state.receiveFileName = "SITE.RCV";
    state.transmitTable.entries = {0.0};
    state.transmitTable.entries.insert(state.transmitTable.entries.end(), site.transmitters.begin(),
                                       site.transmitters.end());
    state.transmitCount = static_cast<std::int16_t>(site.transmitters.size());
    state.receiveTable.entries = {0.0};
    state.receiveTable.entries.insert(state.receiveTable.entries.end(), site.receivers.begin(), site.receivers.end());
    state.receiveCount = static_cast<std::int16_t>(site.receivers.size());
    state.settings.harmonicOrder = static_cast<float>(site.h);
    state.settings.passband = site.passband;
    state.settings.outputDestination = destination;
    if (site.exact) {
        setExactDecimals(state.transmitTable);
        setExactDecimals(state.receiveTable);
        state.settings.passbandUnits = exactUnits(numberForm(site.passband).substr(1)).value();
        state.settings.passbandExact = true;
    }
    state.harmonics = harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
    countPossibleComputations(state);
}

// Transmitters on a grid of 1/64 MHz, so that their sums and differences are
// exact and a receiver put a passband away from a product has the product
// exactly on its edge; receivers among, below and above the transmitters,
// on products, on products' edges and anywhere. Now and then a transmitter
// entry of 0 or two equal transmitters.
// The harmonic is one of lowestH..highestH.
Site randomSite(std::mt19937& random, int mostTransmitters, int mostReceivers, int lowestH = 1, int highestH = 3) {
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    Site site;
    site.h = lowestH + pick(highestH - lowestH + 1);
    const double passbands[] = {0, 0.25, 0.0125, 1.0 / 64, 0.00001f, 2.0};
    site.passband = passbands[pick(6)];
    const int n = pick(mostTransmitters + 1);
    for (int i = 0; i < n; ++i) {
        if (pick(12) == 0) site.transmitters.push_back(0);
        else if (i > 0 && pick(10) == 0)
            site.transmitters.push_back(site.transmitters[static_cast<std::size_t>(pick(i))]);
        else site.transmitters.push_back(150 + pick(24 * 64) / 64.0);
    }
    auto anyTransmitter = [&] {
        return site.transmitters.empty() ? 150.0 : site.transmitters[static_cast<std::size_t>(pick(n))];
    };
    const int receivers = pick(mostReceivers + 1);
    for (int r = 0; r < receivers; ++r) {
        const int m1 = 1 + pick(site.h), m2 = 1 + pick(site.h), m3 = 1 + pick(site.h);
        double product = 0;
        switch (pick(4)) {
            case 0: product = std::fabs(m1 * anyTransmitter() - m2 * anyTransmitter()); break;
            case 1: product = m1 * anyTransmitter() + m2 * anyTransmitter() - m3 * anyTransmitter(); break;
            case 2:
                product = std::fabs(std::fabs(m1 * anyTransmitter() - m2 * anyTransmitter()) - m3 * anyTransmitter());
                break;
            default: product = m1 * anyTransmitter(); break;
        }
        switch (pick(5)) {
            case 0: site.receivers.push_back(product + site.passband); break;  // the product on its lower edge
            case 1: site.receivers.push_back(product - site.passband); break;  // on its upper edge
            case 2: site.receivers.push_back(product); break;
            case 3: site.receivers.push_back(uniform(0, 200)); break;  // below, among and above
            default: site.receivers.push_back(uniform(100, 1200)); break;
        }
    }
    std::sort(site.receivers.begin(), site.receivers.end());
    return site;
}

// What a run tells a listener: every conflict with its line and the
// products counted as tested when it came, and the count at the end.
struct Findings {
    std::vector<std::string> conflicts;
    double productsTested = 0;
    float conflictFound = 0;
    bool operator==(const Findings&) const = default;
};

// A run of a loaded site, listened to.
Findings listenedRun(State& state, const RunChoice& choice) {
    Findings findings;
    RunSink listener;
    listener.conflict = [&](const ProductRecord& p, int receiver, std::string_view line) {
        std::string text(line);
        for (double field : {p.frequency, p.firstIndex, p.firstHarmonic, p.secondSign, p.secondIndex, p.secondHarmonic,
                             p.thirdSign, p.thirdIndex, p.thirdHarmonic})
            text += " " + numberForm(field);
        text += " r" + std::to_string(receiver) + " at " + numberForm(state.run.productsTested);
        findings.conflicts.push_back(text);
    };
    listener.batchTested = [&](State&) {};
    RunContext context;
    context.sink = listener;
    context.sinkChosen = true;
    context.choice = choice;
    runProducts(state, context);
    findings.productsTested = state.run.productsTested;
    findings.conflictFound = state.run.conflictFound;
    return findings;
}

Findings runListened(const Site& site, const RunChoice& choice) {
    State state;
    loadSite(state, site, "F");
    return listenedRun(state, choice);
}

const int threadCounts[] = {1, 2, 3, 8};

class Engine : public testing::HeadlessTest {};

// The property: on random sites the engine finds exactly the conflicts of
// the full generation, each with its record, receiver and line, in the same
// order and with "Calc Done" where a batch test would have had it.
TEST_F(Engine, FindsTheConflictsOfFullGenerationOnRandomSites) {
    std::mt19937 random(20261222);
    std::size_t conflicts = 0;
    for (int round = 0; round < 300; ++round) {
        const bool large = round % 25 == 0;
        const Site site = randomSite(random, large ? 40 : 12, large ? 60 : 12);
        const Findings reference = runListened(site, {.fullGeneration = generateEveryProduct});
        conflicts += reference.conflicts.size();
        for (int threads : threadCounts) {
            const Findings engine = runListened(site, {.threads = threads});
            ASSERT_EQ(engine.productsTested, reference.productsTested) << "round " << round;
            ASSERT_EQ(engine.conflictFound, reference.conflictFound) << "round " << round;
            ASSERT_EQ(engine.conflicts, reference.conflicts)
                << "round " << round << ", " << threads << " threads: " << site.transmitters.size() << " transmitters, h "
                << site.h << ", " << site.receivers.size() << " receivers, passband " << site.passband;
        }
    }
    EXPECT_GT(conflicts, 10000u);  // the sites do conflict, on edges and off them
}

// Multipliers up to 9, with every order and with a highest order kept:
// the engine makes no product above it and finds the rest as the loops do,
// "Calc Done" at each line included.
TEST_F(Engine, WithMultipliersUpToNineAndAHighestOrderFindsWhatFullGenerationKeeps) {
    std::mt19937 random(9);
    std::size_t conflicts = 0;
    for (int round = 0; round < 60; ++round) {
        const Site site = randomSite(random, round % 10 == 0 ? 24 : 9, 10, 4, 9);
        const int maxOrders[] = {0, 3, site.h + 1, 2 * site.h + 1, 27};
        const int maxOrder = maxOrders[round % 5];
        const Findings reference = runListened(site, {.fullGeneration = generateEveryProduct, .maxOrder = maxOrder});
        conflicts += reference.conflicts.size();
        for (int threads : {1, 3}) {
            const Findings engine = runListened(site, {.threads = threads, .maxOrder = maxOrder});
            ASSERT_EQ(engine, reference) << "round " << round << ", " << threads
                                         << " threads: " << site.transmitters.size() << " transmitters, h " << site.h
                                         << ", max order " << maxOrder << ", passband " << site.passband;
        }
    }
    EXPECT_GT(conflicts, 5000u);
}

// A random site that leaves the engine no product to skip: its receivers
// shuffled, or (in doubles) a transmitter whose harmonics pass the range of
// doubles or that is no number at all, now and then with a receiver at
// infinity.
Site siteWithoutSkipping(std::mt19937& random, int round, int mostTransmitters, int mostReceivers) {
    Site site = randomSite(random, mostTransmitters, mostReceivers);
    if (round % 2 == 0) {
        std::shuffle(site.receivers.begin(), site.receivers.end(), random);
        site.exact = round % 4 == 0 && exactUnits(numberForm(site.passband).substr(1)).has_value();
        return site;
    }
    const double unbounded[] = {1e308, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    const auto at = static_cast<std::ptrdiff_t>(random() % (site.transmitters.size() + 1));
    site.transmitters.insert(site.transmitters.begin() + at, unbounded[random() % 3]);
    if (round % 3 == 0) site.receivers.push_back(std::numeric_limits<double>::infinity());
    return site;
}

// Such sites too: the engine's findings, with "Calc Done" at each line, are
// those of the full generation on any number of threads.
TEST_F(Engine, FindsTheConflictsOfFullGenerationWhereNoProductCanBeSkipped) {
    std::mt19937 random(31);
    std::size_t conflicts = 0;
    int unskippable = 0;
    for (int round = 0; round < 120; ++round) {
        const Site site = siteWithoutSkipping(random, round, round % 10 == 9 ? 30 : 10, 12);
        State state;
        loadSite(state, site, "F");
        ReceiverEdges edges;
        prepareReceiverEdges(runSiteOf(state), edges);
        unskippable += canSkipProducts(state.harmonics, state.transmitCount, edges, site.h) ? 0 : 1;
        const Findings reference = runListened(site, {.fullGeneration = generateEveryProduct});
        conflicts += reference.conflicts.size();
        for (int threads : {1, 3})
            ASSERT_EQ(runListened(site, {.threads = threads}), reference)
                << "round " << round << ", " << threads << " threads: " << site.transmitters.size() << " transmitters, h "
                << site.h << ", " << site.receivers.size() << " receivers, passband " << site.passband;
    }
    EXPECT_GT(conflicts, 1000u);
    EXPECT_GT(unskippable, 90);
}

// The engine's conflicts on the calling thread, each with its place,
// receiver and line, from a plan whose groups hold at most `mostFound`
// conflicts at once; and the most one group held.
struct HeldLines {
    std::vector<std::string> lines;
    std::size_t mostHeld = 0;
};

HeldLines engineLines(const Site& site, std::size_t mostFound) {
    State state;
    loadSite(state, site, "F");
    ReceiverEdges edges;
    prepareReceiverEdges(runSiteOf(state), edges);
    std::vector<TransmitterField> fields;
    prepareTransmitterFields(state, fields);
    EnginePlan plan = planRun(state.harmonics, state.transmitCount, edges, site.h);
    plan.mostFound = mostFound;
    HeldLines held;
    held.mostHeld = forEachConflict(plan, [&](const EngineConflict& conflict) {
        std::string line = numberForm(static_cast<double>(conflict.place)) + " r" + std::to_string(conflict.receiver);
        appendConflictLine(fields, conflict.product, line);
        held.lines.push_back(line);
    });
    return held;
}

// Receivers on a 100 Hz grid and not below 0, so that a site's exact
// decimals are those of its doubles.
void onDecimalGrid(Site& site) {
    std::erase_if(site.receivers, [](double f) { return f < 0; });
    for (double& f : site.receivers) f = std::round(f * 1e4) / 1e4;
    std::sort(site.receivers.begin(), site.receivers.end());
    if (site.passband < 1e-4 && site.passband > 0) site.passband = 0.0125;
}

// A group with more conflicts than its buffer holds is gathered again for
// each chunk of its offsets: with buffers of a few conflicts, on doubles
// and on exact decimals, the lines are those of a buffer that holds all.
TEST_F(Engine, GroupsCutIntoChunksKeepTheLoopsOrderOnRandomSites) {
    std::mt19937 random(2112);
    std::size_t chunked = 0;
    for (int round = 0; round < 120; ++round) {
        Site site = randomSite(random, round % 10 == 0 ? 30 : 12, 40);
        site.exact = round % 2 == 1;
        if (site.exact) onDecimalGrid(site);
        const HeldLines whole = engineLines(site, mostFoundConflicts);
        ASSERT_LT(whole.mostHeld, mostFoundConflicts) << "the reference holds every group whole";
        for (std::size_t most : {2, 3, 16}) {
            const HeldLines cut = engineLines(site, most);
            ASSERT_EQ(cut.lines, whole.lines) << "round " << round << ", buffer of " << most;
            ASSERT_LE(cut.mostHeld, most);
            chunked += whole.mostHeld > most ? 1 : 0;
        }
    }
    EXPECT_GT(chunked, 100u) << "groups were cut";
}

// One pair's sum group whose every product hits all of 400 receivers:
// 39 200 conflicts in one group, held a buffer's worth at a time, with the
// lines, records and figures of full generation on any number of threads.
TEST_F(Engine, AGroupWhoseThirdSignalsHitManyReceiversIsHeldABufferAtATime) {
    Site site;
    site.transmitters = {100, 1000};
    for (int k = 0; k < 98; ++k) site.transmitters.push_back(150 + 0.001 * k);  // 1100 + third: 1250..1250.097
    for (int r = 0; r < 400; ++r) site.receivers.push_back(std::round((1250.05 + 1e-4 * r) * 1e4) / 1e4);
    site.h = 1;
    site.passband = 0.2;
    for (bool exact : {false, true}) {
        site.exact = exact;
        const HeldLines held = engineLines(site, mostFoundConflicts);
        EXPECT_EQ(held.mostHeld, mostFoundConflicts) << "the buffer filled and never grew past its bound";
        EXPECT_GT(held.lines.size(), 2 * mostFoundConflicts);
        const Findings reference = runListened(site, {.fullGeneration = generateEveryProduct});
        EXPECT_EQ(reference.conflicts.size(), held.lines.size());
        for (int threads : threadCounts)
            ASSERT_EQ(runListened(site, {.threads = threads}), reference)
                << (exact ? "exact, " : "doubles, ") << threads << " threads";
    }
}

// Walked from the first, the units made from their indices take the pairs
// (a, i) of the first nest in order, each pair once, then the last nests,
// and their places follow on without a gap to the loops' count.
TEST_F(Engine, UnitsCoverTheLoopOrderWithoutGapsAndCountAsTheLoops) {
    for (int n : {0, 1, 2, 3, 7, 50, 300})
        for (int h : {1, 2, 3}) {
            State state;
            Site site;
            for (int i = 0; i < n; ++i) site.transmitters.push_back(150 + i / 64.0);
            site.receivers = {100};
            site.h = h;
            loadSite(state, site, "F");
            ReceiverEdges edges;
            prepareReceiverEdges(runSiteOf(state), edges);
            const EnginePlan plan = planRun(state.harmonics, state.transmitCount, edges, h);
            std::int64_t place = 0;
            int a = 1, i = 1;
            const std::size_t units = unitCount(plan);
            for (std::size_t u = 0; u + 1 < units; ++u) {
                const WorkUnit unit = unitAt(plan, u);
                ASSERT_FALSE(unit.lastNests);
                ASSERT_EQ(unit.firstA, a) << n << " " << h << " unit " << u;
                ASSERT_EQ(unit.firstI, i) << n << " " << h << " unit " << u;
                ASSERT_EQ(unit.firstProduct, place) << n << " " << h << " unit " << u;
                ASSERT_GE(unit.pairs, 1);
                ASSERT_LE(unit.firstI + unit.pairs - 1, a) << "a unit holds pairs of one a";
                EXPECT_EQ(unit.products, unit.pairs * h * h * (2 + 4 * h * (n - a - 1)));
                place += unit.products;
                i += static_cast<int>(unit.pairs);
                if (i > a) ++a, i = 1;
            }
            EXPECT_EQ(a, std::max(1, n - 1)) << "every pair of the first nest";
            const WorkUnit last = unitAt(plan, units - 1);
            EXPECT_TRUE(last.lastNests);
            EXPECT_EQ(last.firstProduct, place);
            place += last.products;
            EXPECT_EQ(place, plan.products);
            const std::int64_t triples = std::int64_t{n} * (n - 1) * (n - 2) / 6;
            const std::int64_t pairs = std::int64_t{n} * (n - 1) / 2;
            EXPECT_EQ(plan.products, 4 * h * h * h * triples + 2 * h * h * pairs + n * h) << n << " " << h;
            EXPECT_EQ(productCount(n, h), plan.products);
        }
}

// Where the receivers do not ascend the engine tests every product, and its
// findings are the loops'; a negative passband is its magnitude on either path.
TEST_F(Engine, UnsortedReceiversHaveEveryProductTestedAndANegativePassbandIsItsMagnitude) {
    Site unsorted{{150, 151.5, 152.25, 160}, {300, 151.5, 149.25, 0}, 2, 0.0125};
    Site negative{{150, 151.5, 152.25, 160}, {149.25, 151.5, 300}, 2, -0.0125};
    for (const Site& site : {unsorted, negative}) {
        State state;
        loadSite(state, site, "F");
        ReceiverEdges edges;
        prepareReceiverEdges(runSiteOf(state), edges);
        EXPECT_EQ(canSkipProducts(state.harmonics, state.transmitCount, edges, site.h), site.passband < 0);
        EXPECT_EQ(runListened(site, {.threads = 3}), runListened(site, {.fullGeneration = generateEveryProduct}));
    }
}

int threadsOfThisProcess() {
    int threads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    return threads;
}

class EngineRun : public testing::HeadlessTest {
protected:
    // The whole interactive run to the key wait: what it leaves in the
    // report file, on the printer or on the screen.
    std::string interactive(const Site& site, const std::string& destination, const RunChoice& choice) {
        std::filesystem::remove(directory / "CONFLICT.DAT");
        front.printed.clear();
        State run;
        loadSite(run, site, destination);
        type({"x"});
        EXPECT_EQ(startTestRun(run, choice), Next::Restart);
        if (destination == "F") return readFile("CONFLICT.DAT");
        std::string text;
        if (destination == "P")
            for (const std::string& line : front.printed) text += line + "\n";
        for (int r = 1; r <= 25; ++r) text += row(r) + "\n";
        return text;
    }
    // With a deviation (kHz) and a highest order kept, for the formats that take them.
    std::string checked(const Site& site, OutputFormat format, const RunChoice& choice, const std::string& deviation = "",
                        int maxOrder = 0) {
        std::string transmitters, receivers;
        for (double f : site.transmitters) transmitters += formatMask(f, "###.######") + "\r\n";
        for (double f : site.receivers) receivers += formatMask(f, "####.######") + "\r\n";
        writeFile("SITE.XMT", transmitters);
        writeFile("SITE.RCV", receivers);
        CheckOptions options;
        options.transmitFileName = "SITE.XMT";
        options.receiveFileName = "SITE.RCV";
        options.harmonicOrder = static_cast<float>(site.h);
        setPassband(options, numberForm(site.passband));
        options.format = format;
        options.threads = choice.threads;
        options.fullGeneration = choice.fullGeneration;
        options.quiet = true;
        options.maxOrder = maxOrder;
        if (!deviation.empty()) {
            options.deviationText = deviation;
            options.deviation = std::stod(deviation) / 1000;
        }
        Capture out, errors;
        const int status = runCheck(options, out.stream, errors.stream);
        return std::to_string(status) + "\n" + out.text();
    }
};

// Byte for byte: the report file, the printer and the screen of the
// interactive run, and the report, CSV and summary of `check`.
TEST_F(EngineRun, OutputIsThatOfFullGenerationOnAnyNumberOfThreads) {
    std::mt19937 random(77);
    for (int round = 0; round < 12; ++round) {
        const bool large = round % 4 == 3;
        const Site site = randomSite(random, large ? 45 : 10, large ? 40 : 8);
        for (const char* destination : {"F", "P", "S"}) {
            const std::string reference = interactive(site, destination, {.fullGeneration = generateEveryProduct});
            for (int threads : threadCounts)
                ASSERT_EQ(interactive(site, destination, {.threads = threads}), reference)
                    << "round " << round << ", destination " << destination << ", " << threads << " threads";
        }
        for (OutputFormat format : {OutputFormat::Report, OutputFormat::Csv, OutputFormat::Summary, OutputFormat::Svg}) {
            const std::string reference = checked(site, format, {.fullGeneration = generateEveryProduct});
            for (int threads : threadCounts)
                ASSERT_EQ(checked(site, format, {.threads = threads}), reference)
                    << "round " << round << ", format " << static_cast<int>(format) << ", " << threads << " threads";
            if (format == OutputFormat::Report) continue;
            // The formats made on the workers hold each conflict to its own
            // window and order there.
            const std::string narrowed = checked(site, format, {.fullGeneration = generateEveryProduct}, "3.125", 5);
            for (int threads : threadCounts)
                ASSERT_EQ(checked(site, format, {.threads = threads}, "3.125", 5), narrowed)
                    << "round " << round << ", format " << static_cast<int>(format) << ", " << threads
                    << " threads, deviation and highest order";
        }
    }
}

// Byte for byte on sites that leave no product to skip: the report file,
// the printer and the screen, and, from site files of receivers out of
// order, every format of `check`.
TEST_F(EngineRun, OutputIsThatOfFullGenerationWhereNoProductCanBeSkipped) {
    std::mt19937 random(83);
    for (int round = 0; round < 8; ++round) {
        const Site site = siteWithoutSkipping(random, round, round % 4 == 3 ? 30 : 10, 8);
        for (const char* destination : {"F", "P", "S"}) {
            const std::string reference = interactive(site, destination, {.fullGeneration = generateEveryProduct});
            for (int threads : {1, 3})
                ASSERT_EQ(interactive(site, destination, {.threads = threads}), reference)
                    << "round " << round << ", destination " << destination << ", " << threads << " threads";
        }
        if (round % 2 != 0) continue;  // a site file holds no value beyond the doubles
        for (OutputFormat format : {OutputFormat::Report, OutputFormat::Csv, OutputFormat::Summary, OutputFormat::Svg})
            for (const char* deviation : {"", "3.125"}) {
                const int maxOrder = *deviation ? 5 : 0;
                const std::string reference =
                    checked(site, format, {.fullGeneration = generateEveryProduct}, deviation, maxOrder);
                for (int threads : {1, 3})
                    ASSERT_EQ(checked(site, format, {.threads = threads}, deviation, maxOrder), reference)
                        << "round " << round << ", format " << static_cast<int>(format) << ", deviation " << deviation
                        << ", " << threads << " threads";
            }
    }
}

// csv, summary and svg of multipliers up to 9, with and without a highest
// order, made on the workers as the loops' path makes them.
TEST_F(EngineRun, FormatsOfMultipliersUpToNineAreThoseOfFullGeneration) {
    std::mt19937 random(79);
    for (int round = 0; round < 6; ++round) {
        const Site site = randomSite(random, round % 3 == 2 ? 20 : 8, 8, 4, 9);
        for (OutputFormat format : {OutputFormat::Report, OutputFormat::Csv, OutputFormat::Summary, OutputFormat::Svg})
            for (int maxOrder : {0, 7}) {
                if (format == OutputFormat::Report && maxOrder != 0) continue;
                const std::string reference =
                    checked(site, format, {.fullGeneration = generateEveryProduct}, "", maxOrder);
                for (int threads : {1, 4})
                    ASSERT_EQ(checked(site, format, {.threads = threads}, "", maxOrder), reference)
                        << "round " << round << ", format " << static_cast<int>(format) << ", max order " << maxOrder
                        << ", " << threads << " threads";
            }
    }
}

// Products of orders 4 to 9 made by hand, each the one conflict of its
// site, through every format of `check -H 9`: the report's line, the csv's
// order, harmonics and signed multipliers, the summary's lowest order and
// the picture's order class; --max-order keeps it from its order on.
TEST_F(EngineRun, HandMadeProductsOfOrdersFourToNineInEveryFormat) {
    const std::string a = "151.0137", b = "152.3419", c = "153.7763";
    struct Case {
        std::vector<std::string> transmitters;
        const char* product;  // MHz, worked out by hand
        int order;
        const char* line;
        const char* harmonics;    // h1,op2,h2,op3,h3 of the csv: the transmitters' fields left out
        const char* multipliers;  // k1,k2,k3
    };
    const Case cases[] = {
        {{a}, "604.0548", 4, "R 604.0548 = (T 604.0548)", "4,,,,", "4,,"},
        {{a, b}, "606.7112", 4, "R 606.7112 = (T 151.0137*H2)+(T 152.3419*H2)", "2,+,2,,", "2,2,"},
        {{a, b}, "148.3573", 5, "R 148.3573 = (T 151.0137*H3)-(T 152.3419*H2)", "3,-,2,,", "3,-2,"},
        {{a, b, c}, "614.9990", 6, "R 614.9990 = (T 151.0137*H1)-(T 152.3419*H2)+(T 153.7763*H3)", "1,-,2,+,3", "-1,2,3"},
        {{a, b}, "147.0291", 7, "R 147.0291 = (T 151.0137*H4)-(T 152.3419*H3)", "4,-,3,,", "4,-3,"},
        {{a, b}, "156.3265", 7, "R 156.3265 = (T 151.0137*H3)-(T 152.3419*H4)", "3,-,4,,", "-3,4,"},
        {{a, b, c}, "465.4197", 7, "R 465.4197 = (T 151.0137*H2)-(T 152.3419*H1)-(T 153.7763*H4)", "2,-,1,-,4", "-2,1,4"},
        {{a, b, c}, "296.3960", 8, "R 296.3960 = (T 151.0137*H3)+(T 152.3419*H2)-(T 153.7763*H3)", "3,+,2,-,3", "3,2,-3"},
        {{a, b, c}, "145.7009", 9, "R 145.7009 = (T 151.0137*H5)-(T 152.3419*H4)", "5,-,4,,", "5,-4,"},
        {{a, b, c}, "142.6197", 9, "R 142.6197 = (T 151.0137*H3)+(T 152.3419*H2)-(T 153.7763*H4)", "3,+,2,-,4", "3,2,-4"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        std::string transmitters;
        for (const std::string& f : k.transmitters) transmitters += f + "\r\n";
        writeFile("SITE.XMT", transmitters);
        writeFile("SITE.RCV", std::string(k.product) + "\r\n");
        auto run = [&](OutputFormat format, int maxOrder, int status = 1) {
            CheckOptions options;
            options.transmitFileName = "SITE.XMT";
            options.receiveFileName = "SITE.RCV";
            options.harmonicOrder = 9;
            setPassband(options, "0");
            options.format = format;
            options.quiet = true;
            options.maxOrder = maxOrder;
            Capture out, errors;
            EXPECT_EQ(runCheck(options, out.stream, errors.stream), status);
            EXPECT_EQ(errors.text(), "");
            return out.text();
        };
        const std::string report = run(OutputFormat::Report, 0);
        EXPECT_NE(report.find("\r\n" + std::string(k.line) + "\r\n\r\n\r\nTotal Seconds"), std::string::npos) << report;

        const std::vector<std::string> rows = outputLines(run(OutputFormat::Csv, k.order));
        ASSERT_EQ(rows.size(), 2u);
        const std::vector<std::string> f = commaFields(rows[1]);
        ASSERT_EQ(f.size(), 19u);
        EXPECT_EQ(f[1], k.product);
        EXPECT_EQ(f[3], std::to_string(k.order));
        EXPECT_EQ(f[5] + "," + f[6] + "," + f[8] + "," + f[9] + "," + f[11], k.harmonics);
        EXPECT_EQ(f[12] + "," + f[13] + "," + f[14], k.multipliers);
        EXPECT_EQ(outputLines(run(OutputFormat::Csv, k.order - 1, 0)).size(), 1u) << "an order above the highest kept";

        const std::vector<std::string> summary = outputLines(run(OutputFormat::Summary, 0));
        ASSERT_EQ(summary.size(), 3u);
        EXPECT_TRUE(summary[2].starts_with("total                 1             " + std::to_string(k.order) +
                                           "        0.000  " + k.line))
            << summary[2];

        const std::string picture = run(OutputFormat::Svg, 0);
        const std::string marker = std::string("<rect class=\"") + (k.order <= 5 ? "o45" : "o69") + "\"";
        const std::size_t title = picture.find("<title>" + std::string(k.line) + "\n");
        ASSERT_NE(title, std::string::npos) << picture;
        EXPECT_EQ(picture.rfind(marker, title), picture.rfind("<rect ", title));
        EXPECT_NE(picture.find(", order " + std::to_string(k.order) + "</title>", title), std::string::npos);
    }
}

// The conflict lines of a site whose every product conflicts, with the
// place of each line's product.
struct PlacedLine {
    std::int64_t place;
    std::string line;
};

Site crowdedSite() {
    Site site;
    for (int i = 0; i < 30; ++i) site.transmitters.push_back(150 + 0.5 * i);
    site.receivers = {0};
    site.passband = 1e6;
    return site;
}

// The plan reads the edges: they outlive it.
EnginePlan planOf(const Site& site, State& state, ReceiverEdges& edges) {
    loadSite(state, site, "F");
    prepareReceiverEdges(runSiteOf(state), edges);
    return planRun(state.harmonics, state.transmitCount, edges, site.h);
}

// Those of the units that start before `upTo`, when it is given.
std::vector<PlacedLine> placedLines(const Site& site, std::int64_t upTo = -1) {
    State state;
    ReceiverEdges edges;
    const EnginePlan plan = planOf(site, state, edges);
    std::vector<TransmitterField> fields;
    prepareTransmitterFields(state, fields);
    std::vector<PlacedLine> lines;
    for (std::size_t u = 0; u < unitCount(plan); ++u) {
        const WorkUnit unit = unitAt(plan, u);
        if (upTo >= 0 && unit.firstProduct >= upTo) break;
        forEachConflict(plan, unit, [&](const EngineConflict& conflict) {
            lines.push_back({conflict.place, ""});
            appendConflictLine(fields, conflict.product, lines.back().line);
            lines.back().line += "\r\n";
        });
    }
    return lines;
}

// The place after each unit's last product, in unit order.
std::vector<std::int64_t> unitEnds(const Site& site) {
    State state;
    ReceiverEdges edges;
    const EnginePlan plan = planOf(site, state, edges);
    std::vector<std::int64_t> ends;
    for (std::size_t u = 0; u < unitCount(plan); ++u) {
        const WorkUnit unit = unitAt(plan, u);
        ends.push_back(unit.firstProduct + unit.products);
    }
    return ends;
}

// The number of lines whose products come before `place`.
long linesBefore(const std::vector<PlacedLine>& lines, std::int64_t place) {
    return std::partition_point(lines.begin(), lines.end(), [&](const PlacedLine& l) { return l.place < place; }) -
           lines.begin();
}

// The bytes of the lines before each of the places, which ascend.
std::vector<std::size_t> bytesBefore(const std::vector<PlacedLine>& lines, const std::vector<std::int64_t>& places) {
    std::vector<std::size_t> bytes;
    std::size_t sum = 0, l = 0;
    for (std::int64_t place : places) {
        for (; l < lines.size() && lines[l].place < place; ++l) sum += lines[l].line.size();
        bytes.push_back(sum);
    }
    return bytes;
}

// The first unit after the units that, run alone, already give what `enough`
// asks of their end and the bytes of their lines.
std::size_t unitAfter(const std::vector<std::int64_t>& ends, const std::vector<PlacedLine>& lines,
                      const std::function<bool(std::int64_t end, std::size_t bytes)>& enough) {
    const std::vector<std::size_t> bytes = bytesBefore(lines, ends);
    std::size_t u = 0;
    while (u < ends.size() && !enough(ends[u], bytes[u])) ++u;
    return u + 1;
}

// A run on `threads` threads whose units from `first` on wait until the run
// is being stopped: what the test makes stop it during the earlier units
// (a key, a full file) always finds it part-way, however soon the workers
// would have finished it. The calling thread, if it takes a held unit
// itself, goes on taking blocks and looking at the keyboard meanwhile. A
// run that is never stopped is let go after a minute, so that it fails the
// test's checks instead of hanging it; a passing run never waits that long.
RunChoice heldFrom(std::size_t first, int threads = 8) {
    return {.threads = threads, .unitStarts = [first](std::size_t unit, const std::function<bool()>& stopping) {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (unit >= first && !stopping() && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }};
}

// A front end whose keyboard gives F10 once the report file has grown past a
// size, and whose steady clock runs ten times as fast as the real one, so
// that the keyboard is looked at every few milliseconds.
class LateTen : public HeadlessFrontEnd {
public:
    std::filesystem::path report;
    std::uintmax_t sizeForTen = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double steadySeconds() override {
        return 10 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::string pollKey() override {
        std::error_code error;
        if (std::filesystem::file_size(report, error) >= sizeForTen && !error) return testing::key("F10");
        return HeadlessFrontEnd::pollKey();
    }
};

TEST_F(EngineRun, TenDuringAParallelRunLeavesWholeLinesOfTheUnitsTakenAndNoThread) {
    const Site site = crowdedSite();
    const std::vector<PlacedLine> lines = placedLines(site);
    const std::vector<std::int64_t> ends = unitEnds(site);
    LateTen ten;
    ten.report = directory / "CONFLICT.DAT";
    ten.sizeForTen = 1 << 20;
    const std::size_t held =
        unitAfter(ends, lines, [&](std::int64_t, std::size_t bytes) { return bytes >= ten.sizeForTen; });
    ASSERT_LT(held, ends.size()) << "units are held back";
    const int threadsBefore = threadsOfThisProcess();
    installFrontEnd(&ten);
    loadSite(state, site, "F");
    EXPECT_THROW(startTestRun(state, heldFrom(held)), ExitRequested);
    installFrontEnd(&front);
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);

    const std::string report = readFile("CONFLICT.DAT");
    const std::size_t header = report.find("\r\nR ");
    ASSERT_NE(header, std::string::npos);
    std::size_t at = header + 2;
    std::size_t written = 0;
    while (at < report.size() && written < lines.size() &&
           report.compare(at, lines[written].line.size(), lines[written].line) == 0)
        at += lines[written++].line.size();
    EXPECT_EQ(at, report.size()) << "the file holds the lines in order and nothing else";
    EXPECT_LT(written, lines.size()) << "F10 came before the end";
    // Every line of a batch shown as done is written; no line is written
    // beyond the batch after it.
    const auto tested = static_cast<std::int64_t>(state.run.productsTested);
    EXPECT_GE(written, linesBefore(lines, tested));
    EXPECT_LE(written, linesBefore(lines, tested + productBufferSlots));
    EXPECT_GT(tested, 0);
}

// How many of the lines expected a report holds after its header, from the
// first on; -1 when it holds anything else, or a line cut short.
long linesWritten(const std::string& report, const std::vector<PlacedLine>& lines) {
    const std::size_t header = report.find("\r\nR ");
    if (header == std::string::npos) return -1;
    std::size_t at = header + 2;
    std::size_t written = 0;
    while (at < report.size() && written < lines.size() &&
           report.compare(at, lines[written].line.size(), lines[written].line) == 0)
        at += lines[written++].line.size();
    return at == report.size() ? static_cast<long>(written) : -1;
}

// Transmitters on a 25 kHz grid, a few receivers among them: conflicts in
// many batches, never so many that a unit hands its lines on in more than
// one block. Full generation takes a second or two.
Site scatteredSite() {
    Site site;
    for (int i = 0; i < 200; ++i) site.transmitters.push_back(150 + 0.025 * i + (i % 7) * 0.003);
    for (int r = 0; r < 3; ++r) site.receivers.push_back(151 + 1.37 * r);
    site.h = 1;
    return site;
}

// Units of millions of products with a conflict in nearly every batch: a
// block of lines for the printer or the screen finishes hundreds of
// batches, each of which reads the timer.
Site longUnitsSite() {
    Site site;
    for (int i = 0; i < 600; ++i) site.transmitters.push_back(150 + 0.04013 * i);
    for (int r = 0; r < 40; ++r) site.receivers.push_back(140 + 1.01 * r);
    return site;
}

// A front end on which F10 is typed once the run shows a number of products
// as tested, at the fake time of the first look at a clock after that; each
// read of its timer or of its steady clock takes a millisecond of that time,
// so that time goes on while the run waits for a held unit.
class TenPartWay : public HeadlessFrontEnd {
public:
    const State* run = nullptr;
    double tenAfter = 0;  // products shown as tested
    double tenAt = -1;    // the fake time F10 was typed; -1: not yet
    double steadySeconds() override {
        notice();
        elapsed += secondsPerTimerRead;
        return elapsed;
    }
    double secondsSinceMidnight() override {
        notice();
        return HeadlessFrontEnd::secondsSinceMidnight();
    }
    std::string pollKey() override {
        notice();
        if (tenAt >= 0) return testing::key("F10");
        return HeadlessFrontEnd::pollKey();
    }

private:
    void notice() {
        if (tenAt < 0 && run->run.productsTested >= tenAfter) tenAt = elapsed;
    }
};

// F10 is answered within 0.2 s of the key on the program's clock, to every
// destination, however the units come in; no worker is left. The file
// then holds exactly the lines of the units the calling thread took, none
// cut short and none of a unit not taken, and the printer whole lines.
TEST_F(EngineRun, TenDuringAParallelRunIsAnsweredWithinAFifthOfASecondOnTheFakeClock) {
    const Site scattered = scatteredSite();
    const std::vector<PlacedLine> scatteredLines = placedLines(scattered);
    std::string reference;
    for (const PlacedLine& line : scatteredLines) reference += line.line;
    ASSERT_NE(interactive(scattered, "F", {.fullGeneration = generateEveryProduct}).find("\r\n\r\n" + reference + "\r\n"),
              std::string::npos)
        << "the lines are those of full generation";
    const std::vector<std::int64_t> scatteredEnds = unitEnds(scattered);
    const std::vector<std::size_t> bytesAtEnds = bytesBefore(scatteredLines, scatteredEnds);
    for (std::size_t u = 0; u < scatteredEnds.size(); ++u)
        ASSERT_LT(bytesAtEnds[u] - (u == 0 ? 0 : bytesAtEnds[u - 1]), blockBytes)
            << "each unit hands its lines on in one block";
    const Site longUnits = longUnitsSite();
    struct Case {
        const Site& site;
        const std::vector<std::int64_t> ends;
        const char* destination;
    };
    const std::vector<std::int64_t> longEnds = unitEnds(longUnits);
    for (const Case& c : {Case{scattered, scatteredEnds, "F"}, Case{scattered, scatteredEnds, "S"},
                          Case{longUnits, longEnds, "P"}, Case{longUnits, longEnds, "S"}})
        for (double tenAfter : {5e5, 1.5e6, 3e6}) {
            SCOPED_TRACE(std::string(c.destination) + ", F10 after " + std::to_string(tenAfter) + " products");
            // Held once the units before show the products as tested.
            const std::size_t held = unitAfter(c.ends, {}, [&](std::int64_t end, std::size_t) {
                return static_cast<double>(end) >= tenAfter + productBufferSlots;
            });
            ASSERT_LT(held, c.ends.size()) << "units are held back";
            const int threadsBefore = threadsOfThisProcess();
            std::filesystem::remove(directory / "CONFLICT.DAT");
            State run;
            TenPartWay ten;
            ten.secondsPerTimerRead = 0.001;
            ten.run = &run;
            ten.tenAfter = tenAfter;
            installFrontEnd(&ten);
            loadSite(run, c.site, c.destination);
            EXPECT_THROW(startTestRun(run, heldFrom(held)), ExitRequested);
            installFrontEnd(&front);
            EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
            ASSERT_GE(ten.tenAt, 0);
            EXPECT_LE(ten.elapsed - ten.tenAt, 0.2);

            const auto tested = static_cast<std::int64_t>(run.run.productsTested);
            EXPECT_GT(tested, 0);

            if (c.destination[0] == 'P') {
                std::string printed;
                for (const std::string& line : ten.printed) printed += line + "\r\n";
                const std::vector<PlacedLine> lines = placedLines(c.site, tested + productBufferSlots);
                const long written = linesWritten(printed, lines);
                EXPECT_GE(written, linesBefore(lines, tested)) << "every line of a batch shown as done is printed";
                EXPECT_LE(written, linesBefore(lines, tested + productBufferSlots)) << "and none of a later batch";
            }
            if (c.destination[0] != 'F') continue;
            const std::string report = readFile("CONFLICT.DAT");
            EXPECT_TRUE(report.ends_with("\r\n"));
            const long written = linesWritten(report, scatteredLines);
            ASSERT_GE(written, 0) << "the file holds the lines in order and nothing else";
            EXPECT_LT(written, static_cast<long>(scatteredLines.size())) << "F10 came before the end";
            // The lines end where a unit ends, in the batch after the last
            // one the panel shows as done.
            bool atAUnitsEnd = false;
            for (std::int64_t end : c.ends)
                atAUnitsEnd =
                    atAUnitsEnd ||
                    (end >= tested && end < tested + productBufferSlots && linesBefore(scatteredLines, end) == written);
            EXPECT_TRUE(atAUnitsEnd) << written << " lines, " << tested << " products shown as tested";
        }
}

// A report file that cannot take more stops a parallel run with the
// program's message; nothing is written after the failure and no worker
// is left running.
TEST_F(EngineRun, AReportFileThatFailsHalfWayStopsTheWorkers) {
    const Site site = crowdedSite();
    constexpr rlim_t limit = 2 << 20;
    const std::size_t held =
        unitAfter(unitEnds(site), placedLines(site), [&](std::int64_t, std::size_t bytes) { return bytes >= limit; });
    ASSERT_LT(held, unitEnds(site).size()) << "units are held back";
    const int threadsBefore = threadsOfThisProcess();
    loadSite(state, site, "F");
    type({"x"});
    const Next next = [&] {
        const FileSizeLimit small(limit);
        return startTestRun(state, heldFrom(held));
    }();
    EXPECT_EQ(next, Next::Restart);
    bool told = false;
    for (int r = 1; r <= 25; ++r)
        told = told || rowText(r).starts_with(" The test stopped: Cannot write \"CONFLICT.DAT\": File too large;");
    EXPECT_TRUE(told);
    // Filled up to the limit, then cut back to the last whole line.
    const std::string report = readFile("CONFLICT.DAT");
    EXPECT_GT(report.size(), limit - 100);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
}

// The pool with units of the test's making: a worker's units are small,
// the calling thread's quick, with many blocks holding a megabyte each. A
// unit of the calling thread's that has a unit before it still running
// waits for it, taking its blocks, instead of piling up its own; every
// block is taken once, in unit order. A worker's unit ends only once a
// unit of the calling thread's behind it has ended or waits, its blocks
// holding too much (it looks up twice with none handed on between), or
// once no unit is left to start.
TEST(OrderedUnits, TheCallingThreadsOwnUnitsKeepTheOrderAndABoundedBacklog) {
    const std::thread::id caller = std::this_thread::get_id();
    constexpr std::size_t units = 12;
    constexpr std::size_t callerBlocks = 40;
    std::mutex mutex;
    std::condition_variable changed;
    bool aWorkerStarted = false;
    std::size_t begun = 0;
    std::vector<std::size_t> blocksOf(units), handed(units), taken(units);
    std::vector<std::int64_t> takenTags;
    std::size_t callerUnitsBehind = 0;      // started while the unit before was not yet taken whole
    std::size_t mostWaiting = 0;            // blocks of a unit of the calling thread's, untaken
    std::optional<std::size_t> callerUnit;  // the one running
    bool lookedUp = false;                  // by it, since it last handed a block on
    std::size_t callerHeldOrEnded = 0;      // one more than the highest unit of the calling thread's that did
    OrderedRun run;
    run.units = units;
    run.threads = 2;
    run.work = [&](std::size_t unit, UnitOutput& out) {
        const bool byCaller = std::this_thread::get_id() == caller;
        const std::size_t blocks = byCaller ? callerBlocks : 1;
        {
            // The calling thread's units begin once the worker has a unit,
            // however soon the calling thread is there.
            std::unique_lock lock(mutex);
            if (byCaller) changed.wait(lock, [&] { return aWorkerStarted; });
            aWorkerStarted = aWorkerStarted || !byCaller;
            ++begun;
            changed.notify_all();
            blocksOf[unit] = blocks;
            if (byCaller && unit > 0 && (blocksOf[unit - 1] == 0 || taken[unit - 1] < blocksOf[unit - 1]))
                ++callerUnitsBehind;
            if (byCaller) callerUnit = unit;
            else changed.wait(lock, [&] { return callerHeldOrEnded > unit || begun == units; });
        }
        for (std::size_t b = 0; b < blocks; ++b) {
            out.block.text.reserve(byCaller ? std::size_t{1} << 20 : 100);
            out.block.productsDone = static_cast<std::int64_t>(unit * 1000 + b);
            {
                std::lock_guard lock(mutex);
                ++handed[unit];
                lookedUp = false;
            }
            handOverBlock(out, b + 1 == blocks);
            std::lock_guard lock(mutex);
            if (byCaller) mostWaiting = std::max(mostWaiting, handed[unit] - taken[unit]);
        }
        if (byCaller) {
            std::lock_guard lock(mutex);
            callerHeldOrEnded = std::max(callerHeldOrEnded, unit + 1);
            callerUnit.reset();
            changed.notify_all();
        }
    };
    run.take = [&](std::span<const EngineBlock> blocks) {
        std::lock_guard lock(mutex);
        for (const EngineBlock& block : blocks) {
            takenTags.push_back(block.productsDone);
            ++taken[static_cast<std::size_t>(block.productsDone / 1000)];
        }
    };
    run.idle = [&] {
        std::lock_guard lock(mutex);
        if (!callerUnit) return;
        if (lookedUp) {
            callerHeldOrEnded = std::max(callerHeldOrEnded, *callerUnit + 1);
            changed.notify_all();
        }
        lookedUp = true;
    };
    runUnitsInOrder(run);

    std::vector<std::int64_t> expected;
    for (std::size_t unit = 0; unit < units; ++unit)
        for (std::size_t b = 0; b < blocksOf[unit]; ++b) expected.push_back(static_cast<std::int64_t>(unit * 1000 + b));
    EXPECT_EQ(takenTags, expected);
    EXPECT_GE(callerUnitsBehind, 1u) << "the calling thread ran a unit behind a running one";
    EXPECT_LE(mostWaiting, 16u) << "megabytes of a unit of the calling thread's waiting to be taken";
}

// Blocks go back to the threads that filled them and are filled again, and
// a last block little filled goes on as a copy of its contents: whatever
// buffers a block was filled in, it comes to the calling thread with its
// own unit's text, lines, count and gathered part alone. Units of one to
// three blocks, the first ones large, the last small or empty.
// A block's part that says only which unit made it.
struct UnitTag final : BlockPart {
    std::size_t unit;
    explicit UnitTag(std::size_t made) : unit(made) {}
    std::size_t add(const EngineConflict&, std::string_view, std::string&) override { return 0; }
};

TEST(OrderedUnits, BlocksFilledAgainHoldOnlyTheirOwnUnitsLines) {
    constexpr std::size_t units = 3000;
    auto blocksOf = [](std::size_t unit) { return 1 + unit % 3; };
    auto textOf = [&](std::size_t unit, std::size_t b) {
        const std::size_t length = b + 1 < blocksOf(unit) ? 70000 + unit % 7 : unit % 50;
        return std::string(length, static_cast<char>('a' + (unit + b) % 26));
    };
    auto tagOf = [](std::size_t unit, std::size_t b) { return static_cast<std::int64_t>(unit * 10 + b); };
    for (const int threads : {2, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<std::string> wrong;
        std::vector<std::int64_t> tags;
        OrderedRun run;
        run.units = units;
        run.threads = threads;
        run.work = [&](std::size_t unit, UnitOutput& out) {
            for (std::size_t b = 0; b < blocksOf(unit); ++b) {
                const bool last = b + 1 == blocksOf(unit);
                out.block.text += textOf(unit, b);
                out.block.lines.push_back({tagOf(unit, b), out.block.text.size()});
                out.block.productsDone = tagOf(unit, b);
                if (last) {
                    out.block.part = std::make_unique<UnitTag>(unit);
                    out.block.partBytes = 8;
                }
                handOverBlock(out, last);
            }
        };
        run.take = [&](std::span<const EngineBlock> blocks) {
            for (const EngineBlock& block : blocks) {
                const auto unit = static_cast<std::size_t>(block.productsDone / 10);
                const auto b = static_cast<std::size_t>(block.productsDone % 10);
                tags.push_back(block.productsDone);
                const bool last = b + 1 == blocksOf(unit);
                const auto* tag = dynamic_cast<const UnitTag*>(block.part.get());
                const bool right =
                    block.text == textOf(unit, b) && block.lines.size() == 1 &&
                    block.lines[0].place == block.productsDone && block.lines[0].end == block.text.size() &&
                    block.conflicts.empty() &&
                    (last ? tag && tag->unit == unit && block.partBytes == 8 : !block.part && block.partBytes == 0);
                if (!right) wrong.push_back("unit " + std::to_string(unit) + " block " + std::to_string(b));
            }
        };
        run.idle = [] {};
        runUnitsInOrder(run);
        std::vector<std::int64_t> expected;
        for (std::size_t unit = 0; unit < units; ++unit)
            for (std::size_t b = 0; b < blocksOf(unit); ++b) expected.push_back(tagOf(unit, b));
        EXPECT_EQ(tags, expected);
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " blocks wrong, the first " << wrong.front();
    }
}

// Each unit is told the thread it runs on: 0 for the calling thread, and
// one number per worker, 1 to threads - 1. What a unit throws on a worker
// stops the run, no unit starting after it, and comes out of the run on
// the calling thread once every worker is gone.
TEST(OrderedUnits, AUnitIsToldItsThreadAndWhatAWorkersUnitThrowsComesOutOnTheCallingThread) {
    struct WorkerFailure {
        std::size_t unit;
    };
    const std::thread::id caller = std::this_thread::get_id();
    for (const int threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const int threadsBefore = threadsOfThisProcess();
        constexpr std::size_t units = 100000;
        std::mutex mutex;
        std::map<int, std::set<std::thread::id>> threadsOf;  // per worker number
        std::size_t started = 0, thrownAt = units;
        OrderedRun run;
        run.units = units;
        run.threads = threads;
        run.work = [&](std::size_t unit, UnitOutput& out) {
            {
                std::lock_guard lock(mutex);
                threadsOf[out.worker].insert(std::this_thread::get_id());
                ++started;
                if (unit >= 50 && out.worker != 0 && thrownAt == units) {
                    thrownAt = unit;
                    throw WorkerFailure{unit};
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            handOverBlock(out, true);
        };
        run.take = [](std::span<const EngineBlock>) {};
        run.idle = [] {};
        try {
            runUnitsInOrder(run);
            ADD_FAILURE() << "the run went to its end";
        } catch (const WorkerFailure& failure) {
            EXPECT_EQ(failure.unit, thrownAt);
        }
        EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
        EXPECT_LT(started, thrownAt + 40u * static_cast<std::size_t>(threads)) << "units went on being started";
        for (const auto& [worker, ids] : threadsOf) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, threads);
            EXPECT_EQ(ids.size(), 1u) << "worker " << worker;
            EXPECT_EQ(worker == 0, ids.count(caller) == 1) << "worker " << worker;
        }
    }
}

// Sites off the grid. The frequencies as the site files give them, as
// texts: with 4 or 5 decimals every value of the run is an exact decimal
// and the run decides on those; with one past the ninth decimal the run
// falls back to doubles, whose sums round.
struct TextSite {
    std::vector<std::string> transmitters;
    std::vector<std::string> receivers;
    int h = 3;
    std::string passband = ".0125";
};

std::string siteText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The site as a set-up has it once its files are read: the readers keep
// each entry's exact decimal while every entry has one, and the passband's
// as the set-up reads it.
void loadTextSite(State& state, const TextSite& site) {
    state.transmitFileName = "SITE.XMT";
    state.receiveFileName = "SITE.RCV";
    loadSiteTexts(state, siteText(site.transmitters), siteText(site.receivers));
    state.settings.harmonicOrder = static_cast<float>(site.h);
    state.settings.passband = textToNumber(site.passband);
    const std::optional<Units> passband = exactUnits(site.passband);
    state.settings.passbandExact = passband.has_value();
    state.settings.passbandUnits = passband ? std::abs(*passband) : 0;
    state.settings.outputDestination = "F";
    state.harmonics = harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
    countPossibleComputations(state);
}

enum class OffGrid { fourDecimals, fiveDecimals, pastNineDecimals };

std::string withDecimals(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A double as a text that reads back as the same double.
std::string roundTripText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Transmitters anywhere in 150-174 MHz on a grid of 10^-4 or 10^-5 MHz, or
// with 10 to 12 decimals; receivers among, below and above them, on
// products and on products' edges, exactly (in units) on the exact path and
// as the doubles fall on the other, where they are written to read back as
// those doubles. Now and then a transmitter entry of 0 or two equal ones.
// Past the ninth decimal, the transmitters, the receivers or the passband
// have the long decimals.
TextSite offGridSite(std::mt19937& random, OffGrid kind, int mostTransmitters, int mostReceivers) {
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    const bool exact = kind != OffGrid::pastNineDecimals;
    const Units step = kind == OffGrid::fourDecimals ? 100'000 : 10'000;
    const int longPart = exact ? -1 : pick(3);  // 0 transmitters, 1 receivers, 2 passband
    auto frequencyText = [&](double low, double high, bool longDecimals) {
        const double f = std::uniform_real_distribution<double>(low, high)(random);
        if (longDecimals) return withDecimals(f, 10 + pick(3));
        return unitsDecimal(static_cast<Units>(std::llround(f * 1e9 / static_cast<double>(step))) * step, 0);
    };
    TextSite site;
    site.h = 1 + pick(3);
    const char* passbands[] = {"0", ".25", ".0125", ".00625", ".00001", "2", "-.0125"};
    site.passband = longPart == 2 ? withDecimals(0.0125 + 1e-11 * (1 + pick(9)), 12) : passbands[pick(7)];
    const int n = pick(mostTransmitters + 1);
    for (int i = 0; i < n; ++i) {
        if (pick(12) == 0) site.transmitters.push_back("0");
        else if (i > 0 && pick(10) == 0)
            site.transmitters.push_back(site.transmitters[static_cast<std::size_t>(pick(i))]);
        else site.transmitters.push_back(frequencyText(150, 174, longPart == 0));
    }
    State read;  // the values the run will see
    loadTextSite(read, site);
    auto any = [&] { return n == 0 ? 0 : 1 + pick(n); };
    const int receivers = pick(mostReceivers + 1);
    for (int r = 0; r < receivers; ++r) {
        const int m1 = 1 + pick(site.h), m2 = 1 + pick(site.h), m3 = 1 + pick(site.h);
        const int form = pick(4), i1 = any(), i2 = any(), i3 = any();
        const int edge = pick(5);
        if (edge >= 3) {
            const std::string text =
                edge == 3 ? frequencyText(0, 200, longPart == 1) : frequencyText(100, 1200, longPart == 1);
            site.receivers.push_back(text);
            continue;
        }
        const int sign = edge == 0 ? 1 : edge == 1 ? -1 : 0;  // the product on the window's lower or upper edge, or amid
        if (exact) {
            auto t = [&](int i) { return read.transmitTable.units[static_cast<std::size_t>(i)]; };
            Units product = 0;
            switch (form) {
                case 0: product = std::abs(m1 * t(i1) - m2 * t(i2)); break;
                case 1: product = m1 * t(i1) + m2 * t(i2) - m3 * t(i3); break;
                case 2: product = std::abs(std::abs(m1 * t(i1) - m2 * t(i2)) - m3 * t(i3)); break;
                default: product = m1 * t(i1); break;
            }
            const Units receiver = product + sign * read.settings.passbandUnits;
            if (receiver < 0) continue;
            site.receivers.push_back(unitsDecimal(receiver, 0));
        } else {
            auto t = [&](int i) { return read.transmitTable(i); };
            double product = 0;
            switch (form) {
                case 0: product = std::fabs(m1 * t(i1) - m2 * t(i2)); break;
                case 1: product = m1 * t(i1) + m2 * t(i2) - m3 * t(i3); break;
                case 2: product = std::fabs(std::fabs(m1 * t(i1) - m2 * t(i2)) - m3 * t(i3)); break;
                default: product = m1 * t(i1); break;
            }
            site.receivers.push_back(roundTripText(product + sign * std::fabs(read.settings.passband)));
        }
    }
    return site;  // the receivers in any order: the set-up sorts them
}

struct OffGridCase {
    const char* name;
    OffGrid kind;
    unsigned seed;
};

void PrintTo(const OffGridCase& c, std::ostream* out) { *out << c.name; }

class EngineOffGrid : public testing::HeadlessTest, public ::testing::WithParamInterface<OffGridCase> {};

// The property of the grid's sites on sites off it: on either path the
// engine finds exactly the conflicts of the full generation, with their
// records, receivers, lines and order, on any number of threads.
TEST_P(EngineOffGrid, FindsTheConflictsOfFullGeneration) {
    const OffGridCase& c = GetParam();
    std::mt19937 random(c.seed);
    std::size_t conflicts = 0;
    int fallbacks = 0;  // runs in doubles
    for (int round = 0; round < 150; ++round) {
        const bool large = round % 25 == 0;
        const TextSite site = offGridSite(random, c.kind, large ? 40 : 12, large ? 60 : 12);
        State state;
        loadTextSite(state, site);
        fallbacks += exactRun(runSiteOf(state)) ? 0 : 1;
        const Findings reference = listenedRun(state, {.fullGeneration = generateEveryProduct});
        conflicts += reference.conflicts.size();
        for (int threads : threadCounts) {
            State engineState;
            loadTextSite(engineState, site);
            const Findings engine = listenedRun(engineState, {.threads = threads});
            ASSERT_EQ(engine.productsTested, reference.productsTested) << "round " << round;
            ASSERT_EQ(engine.conflictFound, reference.conflictFound) << "round " << round;
            ASSERT_EQ(engine.conflicts, reference.conflicts)
                << "round " << round << ", " << threads << " threads: " << site.transmitters.size() << " transmitters, h "
                << site.h << ", " << site.receivers.size() << " receivers, passband " << site.passband;
        }
    }
    EXPECT_GT(conflicts, 2000u);  // the sites do conflict, on edges and off them
    if (c.kind == OffGrid::pastNineDecimals) EXPECT_GT(fallbacks, 120) << "the sites take the path in doubles";
    else EXPECT_EQ(fallbacks, 0) << "the sites take the exact path";
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineOffGrid,
                         ::testing::Values(OffGridCase{"FourDecimals", OffGrid::fourDecimals, 4261226},
                                           OffGridCase{"FiveDecimals", OffGrid::fiveDecimals, 5261226},
                                           OffGridCase{"PastNineDecimals", OffGrid::pastNineDecimals, 10261226}),
                         [](const ::testing::TestParamInfo<OffGridCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zv
