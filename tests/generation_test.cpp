// What a run generates, checked against combinatorics rather than against a
// second copy of the loops: every one, two and three transmitters with every
// choice of multipliers give the products of their families exactly once,
// and the count the run screen shows is that number times the receivers.
#include <algorithm>
#include <iterator>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "intermod/batch.h"
#include "engine/engine.h"
#include "intermod/run.h"
#include "support/full_generation.h"
#include "support/headless.h"

namespace zv {
namespace {

// A product as its record tells it: the form, the signals it is made of
// and the receiver it was reported against. A single harmonic's record
// carries no make-up, so the frequency is all that tells those apart.
enum Form { Harmonic, PairSum, PairDifference, SumPlusThird, SumMinusThird, DifferencePlusThird, DifferenceMinusThird };

struct Made {
    int form = Harmonic;
    int i = 0, mi = 0, j = 0, mj = 0, k = 0, mk = 0;
    double frequency = 0;
    int receiver = 0;
    auto operator<=>(const Made&) const = default;
};

std::string describe(const Made& m) {
    const char* names[] = {"harmonic",        "sum", "difference", "sum+third", "sum-third", "difference+third",
                           "difference-third"};
    return std::string(names[m.form]) + " i" + std::to_string(m.i) + "x" + std::to_string(m.mi) + " j" +
           std::to_string(m.j) + "x" + std::to_string(m.mj) + " k" + std::to_string(m.k) + "x" + std::to_string(m.mk) +
           " = " + std::to_string(m.frequency) + " r" + std::to_string(m.receiver);
}

Made fromRecord(const ProductRecord& p, int receiver) {
    Made m;
    m.i = static_cast<int>(p.firstIndex);
    m.mi = static_cast<int>(p.firstHarmonic);
    m.j = static_cast<int>(p.secondIndex);
    m.mj = static_cast<int>(p.secondHarmonic);
    m.k = static_cast<int>(p.thirdIndex);
    m.mk = static_cast<int>(p.thirdHarmonic);
    m.frequency = p.frequency;
    m.receiver = receiver;
    const bool sum = p.secondSign == 1;
    const bool plus = p.thirdSign == 1;
    if (m.j == 0) m.form = Harmonic;
    else if (m.k == 0) m.form = sum ? PairSum : PairDifference;
    else if (sum) m.form = plus ? SumPlusThird : SumMinusThird;
    else m.form = plus ? DifferencePlusThird : DifferenceMinusThird;
    return m;
}

// Every way of giving `count` signals a multiplier 1..h each, counted as
// the digits of a number in base h.
std::vector<std::vector<int>> multiplierChoices(int count, int h) {
    std::vector<std::vector<int>> choices;
    int total = 1;
    for (int c = 0; c < count; ++c) total *= h;
    for (int number = 0; number < total; ++number) {
        std::vector<int> digits;
        for (int c = 0, rest = number; c < count; ++c, rest /= h) digits.push_back(1 + rest % h);
        choices.push_back(digits);
    }
    return choices;
}

// What the run must report: for every subset of the transmitters of one,
// two or three members (ascending), under every choice of multipliers whose
// sum is at most maxOrder (0: any), the products of its size's families,
// each against every receiver. The frequencies lie on a grid of 1/64 MHz,
// so every form is exact.
std::vector<Made> expectedProducts(const std::vector<double>& f, int h, int receivers, int maxOrder = 0) {
    const int n = static_cast<int>(f.size());
    auto signal = [&](int x, int m) { return m * f[static_cast<std::size_t>(x - 1)]; };
    std::vector<Made> expected;
    auto add = [&](Made m) {
        for (int r = 1; r <= receivers; ++r) {
            m.receiver = r;
            expected.push_back(m);
        }
    };
    for (unsigned subset = 1; subset < (1u << n); ++subset) {
        std::vector<int> members;
        for (int x = 1; x <= n; ++x)
            if (subset & (1u << (x - 1))) members.push_back(x);
        if (members.size() > 3) continue;
        for (const std::vector<int>& m : multiplierChoices(static_cast<int>(members.size()), h)) {
            int order = 0;
            for (int multiplier : m) order += multiplier;
            if (maxOrder != 0 && order > maxOrder) continue;
            if (members.size() == 1) {
                add({Harmonic, 0, 0, 0, 0, 0, 0, signal(members[0], m[0])});
                continue;
            }
            const int i = members[0], j = members[1];
            const double first = signal(i, m[0]), second = signal(j, m[1]);
            const double sum = first + second, difference = std::fabs(first - second);
            if (members.size() == 2) {
                add({PairSum, i, m[0], j, m[1], 0, 0, sum});
                add({PairDifference, i, m[0], j, m[1], 0, 0, difference});
                continue;
            }
            const int k = members[2];
            const double third = signal(k, m[2]);
            add({SumPlusThird, i, m[0], j, m[1], k, m[2], sum + third});
            add({SumMinusThird, i, m[0], j, m[1], k, m[2], std::fabs(sum - third)});
            add({DifferencePlusThird, i, m[0], j, m[1], k, m[2], difference + third});
            add({DifferenceMinusThird, i, m[0], j, m[1], k, m[2], std::fabs(difference - third)});
        }
    }
    return expected;
}

struct Site {
    std::vector<double> transmitters;
    int h = 1;
    int receivers = 1;
};

// Transmitters on the grid, now and then an entry of 0 or two alike.
Site randomSite(std::mt19937& random, int n, int h, int receivers) {
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    Site site{{}, h, receivers};
    for (int x = 0; x < n; ++x) {
        if (pick(8) == 0) site.transmitters.push_back(0);
        else if (x > 0 && pick(6) == 0) site.transmitters.push_back(site.transmitters[static_cast<std::size_t>(pick(x))]);
        else site.transmitters.push_back(150 + pick(24 * 64) / 64.0);
    }
    return site;
}

// Receivers whose passbands hold every product the site can have, so that
// each product is reported once per receiver, whichever way the run goes.
void loadSite(State& state, const Site& site) {
    state.transmitTable.entries = {0.0};
    state.transmitTable.entries.insert(state.transmitTable.entries.end(), site.transmitters.begin(),
                                       site.transmitters.end());
    state.transmitCount = static_cast<std::int16_t>(site.transmitters.size());
    state.receiveTable.entries = {0.0};
    for (int r = 0; r < site.receivers; ++r) state.receiveTable.entries.push_back(r);
    state.receiveCount = static_cast<std::int16_t>(site.receivers);
    state.settings.harmonicOrder = static_cast<float>(site.h);
    state.settings.passband = 1e6;
    state.settings.outputDestination = "F";
    state.harmonics = harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
}

struct Reported {
    std::vector<Made> products;  // in the order reported
    double possibleComputations = 0;
    double computationsCompleted = 0;
    bool engine = false;  // the products that cannot conflict could have been skipped
};

Reported runSite(const Site& site, const RunChoice& choice) {
    State state;
    loadSite(state, site);
    countPossibleComputations(state);
    Reported reported;
    reported.possibleComputations = state.run.possibleComputations;
    RunSink listener;
    listener.conflict = [&](const ProductRecord& p, int receiver, std::string_view) {
        reported.products.push_back(fromRecord(p, receiver));
    };
    listener.batchTested = [](State&) {};
    RunContext context;
    context.sink = listener;
    context.sinkChosen = true;
    context.choice = choice;
    prepareBatchTest(state, context);
    reported.engine = canSkipProducts(state.harmonics, state.transmitCount, context.receivers, site.h);
    runProducts(state, context);
    reported.computationsCompleted = state.receiveCount * state.run.productsTested;
    return reported;
}

// The first `count` entries of a sorted multiset that the other lacks.
std::string firstMissing(const std::vector<Made>& from, const std::vector<Made>& in, int count = 5) {
    std::vector<Made> missing;
    std::set_difference(from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(missing));
    std::string text;
    for (std::size_t m = 0; m < missing.size() && m < static_cast<std::size_t>(count); ++m)
        text += "\n  " + describe(missing[m]);
    return text;
}

struct Path {
    const char* name;
    RunChoice choice;
};

// The run of a site on one path against the combinatorics: the products of
// the orders kept, each once per receiver, the pairs with the last
// transmitter and the single harmonics at the end in that order, and the
// counts of every product, kept or not.
void checkGeneration(const Site& site, int maxOrder, const Path& path) {
    const int n = static_cast<int>(site.transmitters.size());
    const std::string where = std::string(path.name) + ", n " + std::to_string(n) + ", h " + std::to_string(site.h) +
                              ", receivers " + std::to_string(site.receivers) + ", max order " + std::to_string(maxOrder);
    std::vector<Made> expected = expectedProducts(site.transmitters, site.h, site.receivers, maxOrder);
    std::sort(expected.begin(), expected.end());
    RunChoice choice = path.choice;
    choice.maxOrder = maxOrder;
    const Reported run = runSite(site, choice);
    EXPECT_TRUE(run.engine) << where;
    const auto count =
        static_cast<double>(maxOrder == 0 ? expected.size()
                                          : expectedProducts(site.transmitters, site.h, site.receivers).size());
    EXPECT_EQ(run.possibleComputations, count) << where;
    EXPECT_EQ(run.computationsCompleted, count) << where;

    std::vector<Made> got = run.products;
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, expected) << where << "\nmissing:" << firstMissing(expected, got)
                             << "\nnot expected:" << firstMissing(got, expected);

    // The pairs with the last transmitter make the second nest, the single
    // harmonics the third, in that order at the end.
    auto pairWithLast = [n](const Made& m) { return m.form != Harmonic && m.k == 0 && m.j == n; };
    const auto harmonics = static_cast<std::size_t>(std::count_if(expected.begin(), expected.end(), [](const Made& m) {
        return m.form == Harmonic;
    }));
    const auto lastPairs = static_cast<std::size_t>(std::count_if(expected.begin(), expected.end(), pairWithLast));
    const std::vector<Made>& order = run.products;
    for (std::size_t p = 0; p < order.size(); ++p) {
        const Made& m = order[p];
        if (p >= order.size() - harmonics) EXPECT_EQ(m.form, Harmonic) << where << ", " << p;
        else if (p >= order.size() - harmonics - lastPairs)
            EXPECT_TRUE(pairWithLast(m)) << where << ", " << p << ": " << describe(m);
        else EXPECT_TRUE(m.form != Harmonic && !pairWithLast(m)) << where << ", " << p << ": " << describe(m);
    }
}

class GenerationTest : public testing::HeadlessTest {};

TEST_F(GenerationTest, EveryCombinationOfSignalsIsInItsFamiliesExactlyOnce) {
    std::mt19937 random(151025);
    const Path paths[] = {{"every product", {.fullGeneration = generateEveryProduct}},
                          {"engine, 1 thread", {.threads = 1}},
                          {"engine, 3 threads", {.threads = 3}}};
    for (int n = 0; n <= 6; ++n)
        for (int h = 1; h <= 3; ++h)
            for (int receivers = 1; receivers <= 2; ++receivers)
                for (int round = 0; round < 3; ++round) {
                    const Site site = randomSite(random, n, h, receivers);
                    for (const Path& path : paths) checkGeneration(site, 0, path);
                }
}

// The batch commands' multipliers up to 9, with every order and with a
// highest order kept: below, at and above each family's orders, and the
// engine never reports a product it should not have made.
TEST_F(GenerationTest, MultipliersUpToNineWithAndWithoutAHighestOrder) {
    std::mt19937 random(4097);
    const Path paths[] = {{"every product", {.fullGeneration = generateEveryProduct}},
                          {"engine, 1 thread", {.threads = 1}},
                          {"engine, 4 threads", {.threads = 4}}};
    for (int h = 4; h <= 9; ++h)
        for (int n : {0, 1, 2, 3, h <= 5 ? 5 : 4}) {
            const Site site = randomSite(random, n, h, n == 2 ? 2 : 1);
            const int maxOrders[] = {0, 2, h + 1, 2 * h, 3 * h - 1};
            for (const Path& path : paths)
                for (int maxOrder : maxOrders) checkGeneration(site, maxOrder, path);
        }
}

}  // namespace
}  // namespace zv
