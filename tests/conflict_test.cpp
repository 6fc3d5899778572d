// The conflict test: which receivers a product conflicts with, in which
// order, the fast search against the scan over the table, and the lines.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "engine/harmonics.h"
#include "intermod/batch.h"
#include "run_screen/run_screen.h"
#include "support/headless.h"

namespace zv {
namespace {

// Entry 0 of the table is a filler, so the receivers stand at 1 upwards and receiveCount is one
// less than the number of entries. The table's units and exact flag are not touched; a test that
// wants exact decimals sets them after this call.
void setReceivers(State& state, const std::vector<double>& frequencies, double passband) {
    state.receiveTable.entries = {0.0};
    state.receiveTable.entries.insert(state.receiveTable.entries.end(), frequencies.begin(), frequencies.end());
    state.receiveCount = static_cast<std::int16_t>(frequencies.size());
    state.settings.passband = passband;
}

// The scan over the receivers as the conflict test defines it, with both
// edges in extended precision: the reference for the fast search.
std::vector<int> literalHits(const std::vector<double>& receivers, double passband, double product) {
    std::vector<int> hits;
    for (std::size_t r = 0; r < receivers.size(); ++r) {
        // A lower edge above the product ends the whole scan, not just the look at this receiver.
        // In an ascending table no later receiver could hold the product; in an unsorted one this
        // decides which receivers are reported at all.
        if (static_cast<long double>(product) <
            static_cast<long double>(receivers[r]) - static_cast<long double>(passband))
            break;
        // The upper edge belongs to the window, as the lower one does through the strict
        // comparison above. The vector counts from 0 and the searches report receivers from 1,
        // hence r + 1.
        if (static_cast<long double>(product) <=
            static_cast<long double>(receivers[r]) + static_cast<long double>(passband))
            hits.push_back(static_cast<int>(r) + 1);
    }
    return hits;
}

// Works on the edges held as doubles and needs an ascending table, so callers look at
// edges.ascending before they use it.
std::vector<int> fastHits(const ReceiverEdges& edges, double product) {
    std::vector<int> hits;
    forEachConflictFast(edges.binary, product, [&](int r) { hits.push_back(r); });
    return hits;
}

// The scan in table order takes a whole record rather than a bare number, because a record can
// also carry the product in exact units. Here only the double is filled in, which suits runs on
// binary edges.
std::vector<int> inOrderHits(const ReceiverEdges& edges, double product) {
    std::vector<int> hits;
    forEachConflictInOrder(edges, ProductRecord{product}, [&](int r) { hits.push_back(r); });
    return hits;
}

class ConflictTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // Entry 0 is the filler, 1 to 3 are ordinary frequencies, 4 is zero and 5 lies below
        // 0.001. The last two are there for the line test, which shows what becomes of a signal
        // that refers to them.
        state.transmitTable.entries = {0, 151.025, 152.05, 153.075, 0, 0.0005};
        state.transmitCount = 5;
        // Screen output is the default of these tests; those about the report file or the printer
        // set "F" or "P" before they write.
        state.settings.outputDestination = "S";
        state.run.slotReset = 1;
    }
    // Puts the products in slots 1.. as single harmonics and tests them as one batch.
    void testProducts(const std::vector<double>& products) {
        // Slots count from 1. A record with the product alone leaves all its signal numbers at 0,
        // and such a record prints as "R 150.0000 = (T 150.0000)".
        for (std::size_t s = 0; s < products.size(); ++s) state.products.slots[s + 1] = {products[s]};
        // The length alone tells testBatch how many slots count, so products left in higher slots
        // by an earlier batch do no harm.
        state.run.batchLength = static_cast<double>(products.size());
        testBatch(state, context);
    }
    // The transmitter fields are prepared anew from the state on each call, so the line follows
    // the transmit table as it stands at that moment.
    std::string line(const ProductRecord& record) const {
        std::vector<TransmitterField> fields;
        prepareTransmitterFields(state, fields);
        std::string text;
        appendConflictLine(fields, record, text);
        return text;
    }
    // The interactive run's sink: its lines on the screen, and the progress panel.
    void onRunScreen() {
        context.sink = screenRunSink(Destination::Screen, context, shownPanel);
        context.sinkChosen = true;
    }
    // Declared before the context whose sink is made from it, and so destroyed after it.
    ProgressPanel shownPanel;
    RunContext context;
};

TEST_F(ConflictTest, LinesShowTheProductAndItsMakeUp) {
    struct Case {
        ProductRecord record;
        std::string line;
    };
    // The values are the product, then transmitter and harmonic of the first signal, then a sign
    // (1 for plus, 0 for minus) before transmitter and harmonic of each further one. So 1, 2, 0,
    // 2, 1 reads as transmitter 1 at H2 minus transmitter 2 at H1. A product too wide for its
    // field gets a % in front.
    const std::vector<Case> cases = {
        {{150.0, 1, 2, 0, 2, 1, 0, 0, 0}, "R 150.0000 = (T 151.0250*H2)-(T 152.0500*H1)"},
        {{150.0, 1, 1, 1, 2, 1, 0, 3, 1}, "R 150.0000 = (T 151.0250*H1)+(T 152.0500*H1)-(T 153.0750*H1)"},
        {{456.15, 1, 1, 1, 2, 1, 1, 3, 1}, "R 456.1500 = (T 151.0250*H1)+(T 152.0500*H1)+(T 153.0750*H1)"},
        {{450.0, 0, 0, 0, 0, 0, 0, 0, 0}, "R 450.0000 = (T 450.0000)"},
        {{12345.5, 1, 3, 1, 2, 3, 0, 0, 0}, "R%12345.5000 = (T 151.0250*H3)+(T 152.0500*H3)"},
        // A first signal on a transmitter entry of 0 shows the product instead of the pair.
        {{302.05, 4, 1, 1, 2, 2, 0, 0, 0}, "R 302.0500 = (T 302.0500)"},
        // A third signal whose entry is not above 0.001 is left out.
        {{1.025, 1, 1, 0, 2, 1, 1, 5, 1}, "R   1.0250 = (T 151.0250*H1)-(T 152.0500*H1)"},
        {{0.00005, 1, 1, 0, 1, 1, 0, 0, 0}, "R   0.0001 = (T 151.0250*H1)-(T 151.0250*H1)"},
        // The second signal is shown whatever its entry.
        {{151.025, 1, 1, 0, 4, 2, 0, 0, 0}, "R 151.0250 = (T 151.0250*H1)-(T   0.0000*H2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.record), c.line);
    // "R" with a nine-character frequency makes 10, " = " makes 13, and a signal with its harmonic
    // takes 15. Two signals and the sign between them give 13 + 15 + 1 + 15 = 44, and a third adds
    // 16.
    EXPECT_EQ(line(cases[0].record).size(), 44u);
    EXPECT_EQ(line(cases[1].record).size(), 60u);
    EXPECT_EQ(line(cases[3].record).size(), 25u);
}

// The fields of a conflict line come from a formatter of their own; it
// must print every value as formatMask does.
TEST_F(ConflictTest, FieldsPrintAsTheirMasks) {
    // Picked by hand: both zeros, values that round up to a fifth digit before the point, values
    // too wide for the mask, infinities, NaN, and the smallest normal and subnormal doubles.
    std::vector<double> values = {0,         -0.0,      0.5,     1,        9999.9999, 9999.99994, 9999.99995, 9999.99996,
                                  10000,     12345.678, -1,      -0.00004, -150.5,    1e300,      -1e300,     HUGE_VAL,
                                  -HUGE_VAL, NAN,       DBL_MIN, 5e-324,   0.00005,   0.00015,    150.00005,  2,
                                  3,         9,         10,      1.5,      2.5};
    for (int k = 0; k < 2000; ++k) values.push_back(k / 32.0 + 150);  // exact ties at the fifth decimal
    // These run from 0 to just under 2, are exact in binary and have up to ten decimals, so they
    // reach many more rounding positions.
    for (int k = 0; k < 2000; ++k) values.push_back(k / 1024.0);
    std::mt19937_64 random(5);
    for (int k = 0; k < 20000; ++k) {
        // The shift leaves 53 random bits, which the division by 2 to the 53rd turns into a number
        // from 0 up to but not including 1. Scaled, it covers -1000 to 11000, so negative and
        // five-digit values both occur.
        const double value = static_cast<double>(random() >> 11) / 9007199254740992.0 * 12000 - 1000;
        values.push_back(value);
        // Decimal halfway points as the nearest double and its neighbours.
        const double half = (std::floor(value * 10000) + 0.5) / 10000;
        // For a value of 3.14159 the halfway point is (31415 + 0.5) / 10000 = 3.14155. A formatter
        // that scales and rounds carelessly would go wrong on it or on one of its neighbours.
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 1e9));
    }
    for (double value : values) {
        std::string frequency, multiplier;
        appendFrequencyField(frequency, value);
        appendMultiplierField(multiplier, value);
        // An assertion that stops the test, since one mistake in the formatter could otherwise be
        // reported for thousands of values.
        ASSERT_EQ(frequency, formatMask(value, "####.####")) << value;
        ASSERT_EQ(multiplier, formatMask(value, "#")) << value;
    }
}

TEST_F(ConflictTest, BoundsAreIncludedAtExactlyRepresentableEdges) {
    // 0.0625 is a power of two, so 149.9375 and 150.0625 are exact doubles and the first two
    // products lie precisely on the edges. The other two lie just outside.
    setReceivers(state, {150.0}, 0.0625);
    onRunScreen();
    testProducts({149.9375, 150.0625, 149.9, 150.0626});
    EXPECT_EQ(rowText(1), "R 149.9375 = (T 149.9375)");
    EXPECT_EQ(rowText(2), "R 150.0625 = (T 150.0625)");
    EXPECT_EQ(rowText(3), "");
    EXPECT_EQ(row(10).substr(61, 18), "Tot Calc         0");  // the panel after the batch
    ReceiverEdges edges;
    prepareReceiverEdges(runSiteOf(state), edges);
    EXPECT_EQ(inOrderHits(edges, 149.9), std::vector<int>{});
}

TEST_F(ConflictTest, TwoReceiversWithinOnePassbandGiveTwoIdenticalLines) {
    // The windows are 149.9875 to 150.0125 and 149.9975 to 150.0225, and 150.005 lies in both. A
    // line names the product and not the receiver, so the two lines cannot be told apart.
    setReceivers(state, {150.0, 150.01}, 0.0125);
    onRunScreen();
    testProducts({150.005});
    EXPECT_EQ(rowText(1), "R 150.0050 = (T 150.0050)");
    EXPECT_EQ(rowText(2), "R 150.0050 = (T 150.0050)");
    EXPECT_EQ(rowText(3), "");
}

TEST_F(ConflictTest, AnUnsortedTableIsScannedAsItStands) {
    // The first receiver's lower edge lies above 149.9 and ends the scan,
    // so the second, which holds it, is never looked at.
    setReceivers(state, {150.0, 149.9}, 0.0625);
    onRunScreen();
    testProducts({149.9, 150.0});
    // The batch leaves the edges it prepared in the context, where the flag can be read
    // afterwards.
    EXPECT_FALSE(context.receivers.ascending);
    // Only 150.0 gives a line, and only one: it is inside the first window but above 149.9625, the
    // upper edge of the second.
    EXPECT_EQ(rowText(1), "R 150.0000 = (T 150.0000)");
    EXPECT_EQ(rowText(2), "");
}

TEST_F(ConflictTest, AnEmptyBatchComparesNothingYetTakesItsMarkAndEmptiesTheBuffer) {
    setReceivers(state, {100.0}, 1);
    // This product sits right on the receiver, so a batch that ignored its length of 0 would
    // report it.
    state.products.slots[1] = {100.0};
    state.run.nextSlot = 5;
    state.run.productsTested = 1600;
    // The front end's clock; the mark checked below must carry this time.
    front.seconds = 4321;
    state.run.batchLength = 0;
    onRunScreen();
    testBatch(state, context);
    EXPECT_EQ(state.run.conflictFound, 0);
    EXPECT_EQ(state.run.productsTested, 1600);
    EXPECT_EQ(state.progress.lastMarkSeconds, 4321);
    EXPECT_EQ(state.run.progressShown, 1);
    EXPECT_EQ(state.run.nextSlot, 1);
}

TEST_F(ConflictTest, NoReceiversNoLines) {
    setReceivers(state, {}, 1);
    // The product 0 lies within 1 of the filler at entry 0, so it would give a line if the filler
    // were taken for a receiver.
    testProducts({0, 100, 150});
    EXPECT_EQ(state.run.conflictFound, 0);
    EXPECT_EQ(rowText(1), "");
}

TEST_F(ConflictTest, EachLineIsInTheReportFileAsSoonAsItIsWritten) {
    state.settings.outputDestination = "F";
    setReceivers(state, {150.0}, 0.0625);
    state.products.slots[1] = {150.0};
    // The third argument picks the slot. The file is read between the two writes, while the
    // context is still alive, so a line held back in a buffer would be missed here.
    writeConflictLine(state, context, 1, 1);
    EXPECT_EQ(readFile("CONFLICT.DAT"), "R 150.0000 = (T 150.0000)\r\n");
    state.products.slots[2] = {150.01};
    writeConflictLine(state, context, 2, 1);
    EXPECT_EQ(readFile("CONFLICT.DAT"), "R 150.0000 = (T 150.0000)\r\nR 150.0100 = (T 150.0100)\r\n");
    EXPECT_EQ(rowText(1), "");  // nothing on the screen
}

TEST_F(ConflictTest, PrinterLinesGoToThePrinter) {
    state.settings.outputDestination = "P";
    setReceivers(state, {150.0}, 0.0625);
    testProducts({150.0, 99.0});
    // Printed lines are recorded without a line end, whereas the report file has CR LF after each.
    EXPECT_EQ(front.printed, std::vector<std::string>{"R 150.0000 = (T 150.0000)"});
}

// Receivers with many duplicates, zeros and values next to each other;
// products on, next to and between the edges.
struct RandomSite {
    std::vector<double> receivers;
    double passband;
    std::vector<double> products;
};

RandomSite randomSite(std::mt19937& random) {
    // A 32-bit draw divided by 2 to the 32nd: from 0 up to but not including 1.
    auto unit = [&] { return static_cast<double>(random()) / 4294967296.0; };
    RandomSite site;
    const double passbands[] = {0, 0.0125, 0.0625, 0.5, 1e-9, 3.0, 1e-300, 0.00001};
    // One site in four gets an arbitrary passband below 0.2, the others one from the list. With 0
    // the window is a single point, and 1e-300 is lost when added to a receiver near 150 in
    // doubles.
    site.passband = random() % 4 == 0 ? unit() * 0.2 : passbands[random() % 8];
    // From 0 to 89 receivers, so empty tables are tried too.
    const int count = static_cast<int>(random() % 90);
    for (int r = 0; r < count; ++r) {
        switch (random() % 6) {
            case 0: site.receivers.push_back(0); break;
            case 1: site.receivers.push_back(site.receivers.empty() ? 150 : site.receivers.back()); break;
            // Steps of 0.0125 from 150 to just under 174, which makes neighbouring windows touch
            // or overlap with the passbands in the list.
            case 2: site.receivers.push_back(150 + std::floor(unit() * 24 / 0.0125) * 0.0125); break;
            case 3: site.receivers.push_back(std::nextafter(150 + unit(), 1000.0)); break;
            default: site.receivers.push_back(100 + unit() * 100); break;
        }
    }
    // The fast search needs an ascending table. The sort also brings the zeros to the front and
    // equal receivers side by side.
    std::sort(site.receivers.begin(), site.receivers.end());
    for (double receiver : site.receivers) {
        // Each receiver gives nine products: both edges and the centre, each with the next double
        // on either side, where a rounded edge would first give a wrong answer.
        for (double edge : {receiver - site.passband, receiver + site.passband, receiver}) {
            site.products.push_back(edge);
            site.products.push_back(std::nextafter(edge, 0.0));
            site.products.push_back(std::nextafter(edge, 1e9));
        }
    }
    for (int p = 0; p < 300; ++p) site.products.push_back(random() % 2 ? unit() * 300 : 149 + unit() * 27);
    site.products.push_back(0);
    site.products.push_back(-1);
    site.products.push_back(1e300);
    return site;
}

TEST_F(ConflictTest, FastSearchFindsWhatTheScanFindsInTheSameOrder) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(20261222);
    int compared = 0, hits = 0;
    for (int round = 0; round < 250; ++round) {
        const RandomSite site = randomSite(random);
        setReceivers(state, site.receivers, site.passband);
        // Prepared once for each site and then used for all its products, as in a batch.
        ReceiverEdges edges;
        prepareReceiverEdges(runSiteOf(state), edges);
        ASSERT_TRUE(edges.ascending);
        for (double product : site.products) {
            const std::vector<int> expected = literalHits(site.receivers, site.passband, product);
            ASSERT_EQ(fastHits(edges, product), expected) << "round " << round << " product " << product;
            ASSERT_EQ(inOrderHits(edges, product), expected);
            ++compared;
            hits += static_cast<int>(expected.size());
        }
    }
    EXPECT_GT(hits, compared / 4);  // the sites are not trivially empty
}

TEST_F(ConflictTest, EdgesOutsideTheRangeOfDoublesStillCompareExactly) {
    // DBL_MAX with a passband of DBL_MAX has its upper edge at twice the largest double, and
    // DBL_MIN less DBL_MIN is 0. The infinite receivers stay infinite under every passband used
    // here.
    const std::vector<std::vector<double>> tables = {
        {DBL_MAX},
        {-DBL_MAX, 0, DBL_MAX},
        {-HUGE_VAL, 1, HUGE_VAL},
        {DBL_MIN, 2 * DBL_MIN},
    };
    for (const auto& receivers : tables) {
        for (double passband : {0.0, 1e300, DBL_MAX, DBL_MIN}) {
            setReceivers(state, receivers, passband);
            ReceiverEdges edges;
            prepareReceiverEdges(runSiteOf(state), edges);
            for (double product : {-HUGE_VAL, -DBL_MAX, -1e300, 0.0, DBL_MIN, 1.0, 1e300, DBL_MAX, HUGE_VAL}) {
                const std::vector<int> expected = literalHits(receivers, passband, product);
                // The scan is checked for every table, the fast search just where the edges are
                // marked ascending.
                if (edges.ascending) {
                    EXPECT_EQ(fastHits(edges, product), expected) << product << " " << passband;
                }
                EXPECT_EQ(inOrderHits(edges, product), expected);
            }
        }
    }
}

TEST_F(ConflictTest, ANegativePassbandIsItsMagnitudeAndAnUnsortedTableUsesTheScan) {
    // The set-up asks for "+-": an empty window would report a false all-clear.
    setReceivers(state, {150, 151}, -0.0125);
    ReceiverEdges edges;
    prepareReceiverEdges(runSiteOf(state), edges);
    EXPECT_TRUE(edges.ascending);
    // The window of receiver 1 is 149.9875 to 150.0125. With the sign kept, the lower edge would
    // be 150.0125 and the upper 149.9875, and no product could lie between them.
    EXPECT_EQ(fastHits(edges, 150.0125), std::vector<int>{1});
    EXPECT_EQ(inOrderHits(edges, 150.9875), std::vector<int>{2});
    setReceivers(state, {151, 150}, 0.0125);
    // The same object is prepared again, so the flag left from the ascending table must be
    // replaced.
    prepareReceiverEdges(runSiteOf(state), edges);
    EXPECT_FALSE(edges.ascending);
}

// 150.3 - 0.1 in doubles lies just above the double of 150.2; in exact
// decimals 150.2 is the edge itself. The scan of an unsorted table decides
// on the run's kind of value as the search does.
TEST_F(ConflictTest, AnUnsortedTableInExactDecimalsIsScannedOnItsExactEdges) {
    // Goes through the printed form of each double, without its first character, so that 150.3
    // becomes the decimal 150.3 and not the binary value nearest to it.
    auto unitsOf = [](const std::vector<double>& entries) {
        std::vector<Units> units;
        for (double f : entries) units.push_back(exactUnits(numberForm(f).substr(1)).value());
        return units;
    };
    state.transmitTable.entries = {0, 150.1};
    state.transmitCount = 1;
    state.transmitTable.units = unitsOf(state.transmitTable.entries);
    state.transmitTable.exact = true;
    setReceivers(state, {150.3, 100}, 0.1);
    // Must follow setReceivers, which replaces the entries these units are made from.
    state.receiveTable.units = unitsOf(state.receiveTable.entries);
    state.receiveTable.exact = true;
    state.settings.passbandUnits = exactUnits("0.1").value();
    // Built from the transmit table, so it comes after the table's entries, units and exact flag
    // are set.
    state.harmonics = harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
    ProductRecord product{150.2};
    product.units = exactUnits("150.2").value();
    for (bool exact : {true, false}) {
        // Both tables stay exact; the passband alone switches the run between exact and binary
        // values.
        state.settings.passbandExact = exact;
        ReceiverEdges edges;
        prepareReceiverEdges(runSiteOf(state), edges);
        ASSERT_FALSE(edges.ascending);
        ASSERT_EQ(edges.exact, exact);
        std::vector<int> hits;
        forEachConflictInOrder(edges, product, [&](int r) { hits.push_back(r); });
        // In exact units 150.3 - 0.1 equals the product, so receiver 1 is hit. In doubles that
        // edge lies above the product and ends the scan at once. Receiver 2, with its upper edge
        // at 100.1, is hit in neither run.
        EXPECT_EQ(hits, exact ? std::vector<int>{1} : std::vector<int>{}) << exact;
    }
}

TEST_F(ConflictTest, WholeBatchesGiveTheSameLinesEitherWay) {
    std::mt19937 random(99);
    // The printer's record can hold any number of lines, while the screen would scroll the earlier
    // ones away.
    state.settings.outputDestination = "P";
    for (int round = 0; round < 40; ++round) {
        const RandomSite site = randomSite(random);
        setReceivers(state, site.receivers, site.passband);
        std::vector<std::string> expected;
        const std::size_t count = std::min<std::size_t>(site.products.size(), productBufferSlots);
        for (std::size_t s = 0; s < count; ++s)
            for (int r : literalHits(site.receivers, site.passband, site.products[s])) {
                (void)r;
                // One line for each receiver hit, in scan order. The receiver's number is not part
                // of the text, so only the number of hits matters.
                expected.push_back(line({site.products[s]}));
            }
        front.printed.clear();
        // The context keeps prepared edges, and each round has other receivers, so each round
        // starts with a new one.
        RunContext fresh;
        for (std::size_t s = 0; s < count; ++s) state.products.slots[s + 1] = {site.products[s]};
        state.run.batchLength = static_cast<double>(count);
        testBatch(state, fresh);
        ASSERT_EQ(front.printed, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace zv
