// The product families and the loop nests: every product, its make-up and
// its place in the order; the count of computations; the batch boundaries.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/enumerator.h"
#include "intermod/batch.h"
#include "intermod/run.h"
#include "run_screen/run_screen.h"
#include "support/full_generation.h"
#include "support/headless.h"

namespace zv {
namespace {

// Puts a placeholder 0.0 at entry 0, so transmitter x sits at index x, counted from 1. The
// harmonic table comes last because it is computed from the table, count and order set just
// before.
void setTransmitters(State& state, const std::vector<double>& frequencies, float harmonicOrder) {
    state.transmitTable.entries = {0.0};
    state.transmitTable.entries.insert(state.transmitTable.entries.end(), frequencies.begin(), frequencies.end());
    state.transmitCount = static_cast<std::int16_t>(frequencies.size());
    state.settings.harmonicOrder = harmonicOrder;
    state.harmonics = harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
}

// The products of a run written out straight from the loop order, one
// vector entry per product, as the reference for the engine.
std::vector<ProductRecord> referenceProducts(const std::vector<double>& f, int h) {
    const int n = static_cast<int>(f.size());
    // Takes a multiplier and a transmitter number counted from 1. The vector counts from 0, hence
    // the x - 1, and x must be at least 1.
    auto H = [&](int m, int x) { return m * f[static_cast<std::size_t>(x - 1)]; };
    std::vector<ProductRecord> products;
    auto add = [&](ProductRecord r) { products.push_back(r); };
    // Each a fixes j = a + 1, with i at or below a and k from a + 2 upward, so i < j < k and no
    // set of three transmitters comes twice. Stopping at n - 2 leaves room for at least one k;
    // with fewer than three transmitters the nest does nothing.
    for (int a = 1; a <= n - 2; ++a) {
        const int j = a + 1;
        for (int i = 1; i <= a; ++i)
            for (int mi = 1; mi <= h; ++mi)
                for (int mj = 1; mj <= h; ++mj) {
                    // The pair is added first and the third signal joins that result. The tests
                    // compare frequencies exactly, so regrouping the three terms could change the
                    // last bit and fail them.
                    const double sum = H(mj, j) + H(mi, i);
                    // The record runs frequency, i, mi, sign, j, mj, sign, k, mk. A sign of 1
                    // means added and 0 means subtracted; a third index of 0 means there is no
                    // third signal, so the 0 sign before it says nothing.
                    add({sum, 1.0 * i, 1.0 * mi, 1, 1.0 * j, 1.0 * mj, 0, 0, 0});
                    for (int k = a + 2; k <= n; ++k)
                        for (int mk = 1; mk <= h; ++mk) {
                            add({H(mk, k) + sum, 1.0 * i, 1.0 * mi, 1, 1.0 * j, 1.0 * mj, 1, 1.0 * k, 1.0 * mk});
                            add({std::fabs(sum - H(mk, k)), 1.0 * i, 1.0 * mi, 1, 1.0 * j, 1.0 * mj, 0, 1.0 * k,
                                 1.0 * mk});
                        }
                    // The absolute value is taken before the third signal is applied, so the third
                    // products are | |Hi - Hj| + Hk | and | |Hi - Hj| - Hk |. The stored sign 0
                    // therefore does not tell which of the two signals was the larger.
                    const double difference = std::fabs(H(mi, i) - H(mj, j));
                    add({difference, 1.0 * i, 1.0 * mi, 0, 1.0 * j, 1.0 * mj, 0, 0, 0});
                    for (int k = a + 2; k <= n; ++k)
                        for (int mk = 1; mk <= h; ++mk) {
                            add({H(mk, k) + difference, 1.0 * i, 1.0 * mi, 0, 1.0 * j, 1.0 * mj, 1, 1.0 * k, 1.0 * mk});
                            add({std::fabs(difference - H(mk, k)), 1.0 * i, 1.0 * mi, 0, 1.0 * j, 1.0 * mj, 0, 1.0 * k,
                                 1.0 * mk});
                        }
                }
    }
    // Pairs whose second member is the last transmitter have no k above them, so they get a nest
    // of their own after all the blocks above. With two transmitters this is the only source of
    // pairs: at h 2 it gives 4 multiplier pairs times 2, or 8 products.
    for (int i = 1; i <= n - 1; ++i)
        for (int mi = 1; mi <= h; ++mi)
            for (int mj = 1; mj <= h; ++mj) {
                add({H(mi, i) + H(mj, n), 1.0 * i, 1.0 * mi, 1, 1.0 * n, 1.0 * mj, 0, 0, 0});
                add({std::fabs(H(mj, n) - H(mi, i)), 1.0 * i, 1.0 * mi, 0, 1.0 * n, 1.0 * mj, 0, 0, 0});
            }
    // Single harmonics come last, grouped by transmitter, and leave the whole make-up at 0.
    for (int i = 1; i <= n; ++i)
        for (int mi = 1; mi <= h; ++mi) add({H(mi, i), 0, 0, 0, 0, 0, 0, 0, 0});
    return products;
}

// Lists the nine values that referenceProducts fills, in the same order. harmonicIndex and
// harmonicMultiplier are left out because the reference supplies no value for them.
std::vector<double> fields(const ProductRecord& r) {
    return {r.frequency,      r.firstIndex, r.firstHarmonic, r.secondSign,   r.secondIndex,
            r.secondHarmonic, r.thirdSign,  r.thirdIndex,    r.thirdHarmonic};
}

// The products the loops leave in the buffer of a run of fewer than 800.
std::vector<ProductRecord> generatedProducts(State& state) {
    RunContext context;
    state.run.nextSlot = 1;
    state.run.batchLength = productBufferSlots;
    state.run.slotReset = 1;
    generateProducts(state, context);
    // Slots count from 1 and nextSlot is the one after the last product, so 12 products leave it
    // at 13. The 800th product would set it back to 1 and this count would lose the full batch,
    // hence the limit on the size of a run.
    const int count = static_cast<int>(state.run.nextSlot) - 1;
    return {state.products.slots.begin() + 1, state.products.slots.begin() + 1 + count};
}

// The tests that loop over cases or rounds build a State of their own each time, so no table, slot
// or counter carries over from one case to the next.
class FamiliesTest : public testing::HeadlessTest {};

// Every product of the enumerator's walk with its record, each field and
// the product's bits as the loops store them, the count and the places
// within a pair value's group: values that are no number or infinite too.
TEST_F(FamiliesTest, TheEnumeratorWalksTheProductsOfTheLoopsWithTheirRecords) {
    struct Case {
        std::vector<double> frequencies;
        int h;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Each case must stay below 800 products for generatedProducts to see them all. Four
    // transmitters at h 3 give 552, and six at h 2 give 772, so the last case has little room to
    // grow.
    const std::vector<Case> cases = {
        {{}, 2},
        {{150.5}, 3},
        {{150.5, 151.25}, 3},
        {{151.025, 152.05, 153.075, 154.1}, 3},
        {{160, 0, 160, 155.5, 150.125}, 2},
        {{150.25, nan, 151.5, -infinity, 152.75}, 2},
        {{1e308, 150.1, 150.2, 150.3, 150.4, 150.5}, 2},
    };
    // The frequency is compared by its bits because a NaN is unequal even to itself, and because
    // this also tells -0.0 from 0.0. The two harmonic fields missing from fields() are added here.
    auto bits = [](const ProductRecord& r) {
        const std::vector<double> all = fields(r);
        return std::tuple{std::bit_cast<std::uint64_t>(r.frequency), std::vector<double>(all.begin() + 1, all.end()),
                          r.harmonicIndex, r.harmonicMultiplier};
    };
    for (const Case& c : cases) {
        State fresh;
        setTransmitters(fresh, c.frequencies, static_cast<float>(c.h));
        const std::vector<ProductRecord> loops = generatedProducts(fresh);
        const int n = fresh.transmitCount;
        auto signal = [&](int m, int x) { return fresh.harmonics(m, x); };
        std::vector<ProductRecord> walked;
        // Values are worked out from the same harmonic table the loops used, so a difference in
        // bits comes from the arithmetic or the order and not from the inputs.
        auto take = [&](const Family& family, const Carriers& carriers) {
            walked.push_back(productRecord(family, carriers, productValue<double>(family, carriers, signal), 0));
        };
        for (int a = 1; a <= n - 2; ++a)
            for (int i = 1; i <= a; ++i)
                for (int mi = 1; mi <= c.h; ++mi)
                    for (int mj = 1; mj <= c.h; ++mj) {
                        const std::size_t start = walked.size();
                        // A block holds two groups, each a pair value followed by its products
                        // with a third signal; group is the place of the latest pair value.
                        // Counted from there, the added product for k and mk lies at 2 * ((k - a -
                        // 2) * h + mk - 1) + 1 in the loop order, and the subtracted one follows
                        // it. With a 1, h 3, k 4, mk 2 that is 9 and 10.
                        int group = -1;
                        forEachPairBlockProduct(n, c.h, a, i, mi, mj, [&](const Family& family, const Carriers& at) {
                            const auto place = static_cast<int>(walked.size() - start);
                            if (family.third == 0) group = place;
                            else EXPECT_EQ(group + thirdOffset(a, c.h, at.k, at.mk, family.third), place);
                            take(family, at);
                        });
                        // A block has 2 * (1 + 2 * h * (n - a - 1)) products: for n 4, a 1, h 3
                        // that is two groups of 13, or 26.
                        EXPECT_EQ(static_cast<std::int64_t>(walked.size() - start), pairBlockProducts(n, a, c.h));
                    }
        forEachLastNestProduct(n, c.h, take);
        // The sizes must match before the loop below may index both vectors by the same p.
        ASSERT_EQ(walked.size(), loops.size()) << n << " transmitters, h " << c.h;
        EXPECT_EQ(static_cast<std::int64_t>(walked.size()), productCount(n, c.h));
        for (std::size_t p = 0; p < loops.size(); ++p)
            ASSERT_EQ(bits(walked[p]), bits(loops[p])) << n << " transmitters, h " << c.h << ", product " << p + 1;
    }
}

TEST_F(FamiliesTest, WorkedExampleOfTwoTransmittersAtTheSecondHarmonic) {
    setTransmitters(state, {151.025, 152.05}, 2);
    const std::vector<ProductRecord> products = generatedProducts(state);
    // The first eight values are a sum and a difference for each multiplier pair, with the second
    // multiplier running fastest: 151.025 + 152.05, their difference, then 151.025 with 304.1, and
    // so on. The last four are the single harmonics.
    const std::vector<double> expected = {303.075, 1.025, 455.125, 153.075, 454.1,  150.0,
                                          606.15,  2.05,  151.025, 302.05,  152.05, 304.1};
    ASSERT_EQ(products.size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) EXPECT_NEAR(products[p].frequency, expected[p], 1e-9) << p;
    const std::vector<double> sixth = fields(products[5]);
    EXPECT_NEAR(sixth[0], 150.0, 1e-12);
    // The sixth product is |302.05 - 152.05| = 150: transmitter 1 at multiplier 2, minus,
    // transmitter 2 at multiplier 1, no third signal.
    EXPECT_EQ(std::vector<double>(sixth.begin() + 1, sixth.end()), (std::vector<double>{1, 2, 0, 2, 1, 0, 0, 0}));
    EXPECT_EQ(state.run.nextSlot, 13);
}

// The reference multiplies the frequencies itself and does not read the harmonic table, so this
// checks the table as well as the loops. Equality is exact, which is why no case here may produce
// a NaN.
TEST_F(FamiliesTest, EveryProductInTheOrderOfTheLoopsWithItsMakeUp) {
    struct Case {
        std::vector<double> frequencies;
        int h;
    };
    const std::vector<Case> cases = {
        {{}, 3},
        {{150.5}, 3},
        {{150.5, 151.25}, 1},
        {{151.025, 152.05, 153.075, 154.1}, 2},
        {{151.025, 152.05, 153.075, 154.1}, 3},
        // Equal transmitters give zero differences; an entry of 0 is used like any other.
        {{160, 0, 160, 155.5, 150.125}, 2},
        {{150.1, 150.2, 150.3, 150.4, 150.5, 150.6}, 1},
    };
    for (const Case& c : cases) {
        State fresh;
        setTransmitters(fresh, c.frequencies, static_cast<float>(c.h));
        const std::vector<ProductRecord> products = generatedProducts(fresh);
        const std::vector<ProductRecord> expected = referenceProducts(c.frequencies, c.h);
        ASSERT_EQ(products.size(), expected.size()) << c.frequencies.size() << " transmitters, h " << c.h;
        for (std::size_t p = 0; p < expected.size(); ++p)
            ASSERT_EQ(fields(products[p]), fields(expected[p])) << "product " << p + 1;
    }
}

TEST_F(FamiliesTest, HarmonicTableHoldsMultiplesOfEachTransmitter) {
    setTransmitters(state, {150.5, 151.25, 152, 153.125}, 3);
    ASSERT_EQ(state.harmonics.rows, 4);
    // Row 0 and column 0 exist besides the 3 multipliers and 4 transmitters, so both are indexed
    // from 1; the loops below require them to be zero.
    ASSERT_EQ(state.harmonics.columns, 5);
    EXPECT_EQ(state.harmonics(3, 2), 3 * 151.25);
    EXPECT_EQ(state.harmonics(1, 4), 153.125);
    for (int m = 0; m <= 3; ++m) EXPECT_EQ(state.harmonics(m, 0), 0);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(state.harmonics(0, i), 0);
}

// Only the two counts and the harmonic order are set. The result depends on no frequency, so
// neither the transmit table nor the harmonic table is filled.
TEST_F(FamiliesTest, CountOfPossibleComputationsInSinglePrecision) {
    struct Case {
        int n;
        float h;
        int receivers;
        double count;
    };
    const std::vector<Case> cases = {
        {4, 2, 2, 368},
        // Exactly 1 755 300 000; the single-precision terms add 64.
        {100, 3, 100, 1755300000.0 + 64},
        {0, 3, 5, 0},
        {1, 2, 3, 6},
        {2, 2, 1, 2 * 4 + 2 * 2},
        {5, 1, 0, 0},
    };
    for (const Case& c : cases) {
        State fresh;
        fresh.transmitCount = static_cast<std::int16_t>(c.n);
        fresh.receiveCount = static_cast<std::int16_t>(c.receivers);
        fresh.settings.harmonicOrder = c.h;
        countPossibleComputations(fresh);
        EXPECT_EQ(fresh.run.possibleComputations, c.count) << c.n << " " << c.h << " " << c.receivers;
    }
}

// The reference list is not bound by the product buffer, so these runs may exceed 800 products.
// The fixed seed repeats the same rounds each time.
TEST_F(FamiliesTest, CountIsReceiversTimesTheProductsGenerated) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const int n = static_cast<int>(random() % 9);
        const int h = 1 + static_cast<int>(random() % 3);
        State fresh;
        std::vector<double> frequencies;
        for (int i = 0; i < n; ++i) frequencies.push_back(150 + static_cast<double>(random() % 2400) / 100);
        setTransmitters(fresh, frequencies, static_cast<float>(h));
        fresh.receiveCount = static_cast<std::int16_t>(1 + random() % 5);
        countPossibleComputations(fresh);
        const auto products = static_cast<double>(referenceProducts(frequencies, h).size());
        EXPECT_EQ(fresh.run.possibleComputations, fresh.receiveCount * products) << n << " " << h;
    }
}

// Stores one single-harmonic product of the given frequency.
void storeHarmonics(ProductGeneration& g, int count) {
    // Frequencies rise by 1 from 100, so 799 products end at 898 and none of them equals the
    // receiver at 899.
    for (int p = 0; p < count; ++p) addHarmonic(g, {100.0 + p});
}

TEST_F(FamiliesTest, TheEightHundredthProductTriggersTheBatchTest) {
    state.receiveCount = 1;
    state.receiveTable.entries = {0, 899};  // the 800th product is 899
    state.settings.passband = 0;
    state.run.batchLength = productBufferSlots;
    state.run.slotReset = 1;
    state.run.nextSlot = 1;
    ProgressPanel panel;
    RunContext context;
    context.sink = screenRunSink(Destination::Screen, context, panel);
    context.sinkChosen = true;
    ProductGeneration g = startGeneration(state, context);
    storeHarmonics(g, 799);
    // With 799 products stored, the last slot is still free and nothing may have been tested yet.
    EXPECT_EQ(state.run.productsTested, 0);
    EXPECT_EQ(state.run.conflictFound, 0);
    EXPECT_EQ(state.run.nextSlot, 800);
    // The batch is tested as soon as slot 800 is filled, not when a further product needs room.
    // The passband is 0, so only the exact match at 899 counts as a conflict.
    addHarmonic(g, {899});
    EXPECT_EQ(state.run.productsTested, 800);
    EXPECT_EQ(state.run.conflictFound, 1);
    EXPECT_EQ(state.run.progressShown, 1);
    EXPECT_EQ(state.run.nextSlot, 1);
    // The next product overwrites slot 1; what the tested batch left in the buffer is no longer
    // needed.
    addHarmonic(g, {5});
    EXPECT_EQ(state.products.slots[1].frequency, 5);
    EXPECT_EQ(state.run.nextSlot, 2);
}

TEST_F(FamiliesTest, ARunOfSixteenHundredProductsEndsWithAnEmptyFinalBatch) {
    state.settings.outputDestination = "S";
    state.run.batchLength = productBufferSlots;
    state.run.slotReset = 1;
    state.run.nextSlot = 1;
    RunContext context;
    ProductGeneration g = startGeneration(state, context);
    // The clock is set to one value for the full batches and another for the leftover one, so the
    // last mark shows which of them took it.
    front.seconds = 1000;
    storeHarmonics(g, 1600);
    finishGeneration(g);
    // 1600 is exactly two full buffers, so both were tested during generation and nothing is left
    // over.
    EXPECT_EQ(state.run.productsTested, 1600);
    EXPECT_EQ(state.run.nextSlot, 1);
    front.seconds = 2000;
    testLeftoverProducts(state, context);
    EXPECT_EQ(state.run.batchLength, 0);
    EXPECT_EQ(state.run.productsTested, 1600);
    EXPECT_EQ(state.progress.lastMarkSeconds, 2000);  // the empty batch still takes its mark
    EXPECT_EQ(state.run.nextSlot, 1);
}

// Whole runs on random sites: the lines the engine prints are those of the
// loops written out straight and of the scan over every receiver.
TEST_F(FamiliesTest, WholeRunsPrintTheLinesOfTheLiteralScanInOrder) {
    std::mt19937 random(4242);
    // The generator yields 32-bit values, so dividing by 2 to the 32nd gives a number from 0 up to
    // but not including 1.
    auto unit = [&] { return static_cast<double>(random()) / 4294967296.0; };
    std::size_t totalLines = 0;
    for (int round = 0; round < 30; ++round) {
        const int n = static_cast<int>(random() % 15);
        const int h = 1 + static_cast<int>(random() % 3);
        std::vector<double> transmitters;
        // Frequencies lie on a grid of 0.0125 from 150 to 159.9875, with about one in ten set to
        // 0, so repeated transmitters and coinciding products can occur.
        for (int i = 0; i < n; ++i)
            transmitters.push_back(random() % 10 == 0 ? 0.0 : 150 + std::floor(unit() * 800) * 0.0125);
        std::vector<ProductRecord> products = referenceProducts(transmitters, h);
        std::vector<double> receivers;
        const int count = static_cast<int>(random() % 40);
        for (int r = 0; r < count; ++r) {
            // Copying a product's frequency gives an exact hit even at passband 0. The emptiness
            // check must precede the inner modulo, which would otherwise divide by zero when there
            // are no transmitters.
            if (random() % 3 == 0 && !products.empty())
                receivers.push_back(products[random() % products.size()].frequency);
            else if (random() % 8 == 0) receivers.push_back(0);
            else receivers.push_back(unit() * 500);
        }
        // The literal scan below stops early and relies on ascending receivers; the site gets the
        // same sorted list.
        std::sort(receivers.begin(), receivers.end());
        const double passbands[] = {0, 0.0125, 0.5, 2.0, 0.00001f};
        const double passband = passbands[random() % 5];

        State site;
        setTransmitters(site, transmitters, static_cast<float>(h));
        site.receiveTable.entries = {0.0};
        site.receiveTable.entries.insert(site.receiveTable.entries.end(), receivers.begin(), receivers.end());
        site.receiveCount = static_cast<std::int16_t>(receivers.size());
        site.settings.passband = passband;
        site.settings.outputDestination = "P";

        std::vector<TransmitterField> fields;
        prepareTransmitterFields(site, fields);
        std::vector<std::string> expected;
        for (const ProductRecord& product : products) {
            for (double receiver : receivers) {
                // Where long double is wider than double, the window edges avoid rounding to
                // double, which could move a product sitting right at an edge to the wrong side.
                // Both edges belong to the window.
                const long double p = product.frequency;
                // Once a product is below one receiver's window it is below all later ones, so the
                // scan can stop; a product above the window must go on to the next receiver. With
                // passband 2 and product 152, receiver 149 is skipped, 151 gives a line and 155
                // ends the scan.
                if (p < static_cast<long double>(receiver) - static_cast<long double>(passband)) break;
                if (p > static_cast<long double>(receiver) + static_cast<long double>(passband)) continue;
                expected.emplace_back();
                appendConflictLine(fields, product, expected.back());
            }
        }
        front.printed.clear();
        type({"x"});
        startTestRun(site);
        std::vector<std::string> lines;
        // Only conflict lines carry this text; the rest of the printed output is not compared.
        for (const std::string& line : front.printed)
            if (line.find(" = (T") != std::string::npos) lines.push_back(line);
        ASSERT_EQ(lines, expected) << "round " << round << ": " << n << " transmitters, h " << h << ", "
                                   << receivers.size() << " receivers, passband " << passband;
        totalLines += lines.size();
    }
    // Guards against a test that passes because both lists were empty in round after round.
    EXPECT_GT(totalLines, 1000u);
}

}  // namespace
}  // namespace zv
