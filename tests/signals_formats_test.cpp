// Products of four to nine transmitters in the outputs and the level model,
// fed hand-built conflict records: levels worked out from the formulas,
// the remedies' tallies, the window, and the names and terms as the
// summary, the picture and the page show them.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/formats.h"
#include "formats/html.h"
#include "formats/remedies.h"
#include "formats/svg.h"
#include "study/levels.h"

namespace zv {
namespace {

// Transmitters 1..9: 2A - B - C + D and A + B + C - D - E both land on the
// receiver at 470 MHz.
const std::vector<double> transmitterMhz = {0, 470.05, 470.25, 470.8, 470.95, 470.15, 471.3, 471.45, 472.1, 472.6};
const std::vector<std::string> transmitterNames = {"Alpha",   "Bravo", "Charlie", "Delta", "Echo",
                                                   "Foxtrot", "Golf",  "Hotel",   "India"};
const std::vector<double> receiverMhz = {0, 470.0, 471.0};

// A signal of a product: its transmitter (from 1) and signed multiplier.
struct Term {
    int transmitter;
    int k;
};

// A product as a record of the engine's: the value taken positive, each
// signal's sign that of its coefficient, the names a database gives.
ConflictRecord productRecord(int receiver, const std::vector<Term>& terms, std::string_view line) {
    ConflictRecord conflict;
    conflict.receiver = receiver;
    conflict.receiverFrequency = receiverMhz.at(static_cast<std::size_t>(receiver));
    conflict.receiverName = receiver == 1 ? "RX one" : "RX two";
    conflict.line = line;
    for (const Term& term : terms) {
        ProductSignal& signal = conflict.signals.at(static_cast<std::size_t>(conflict.signalCount++));
        signal.index = term.transmitter;
        signal.transmitter = transmitterMhz.at(static_cast<std::size_t>(term.transmitter));
        signal.harmonic = std::abs(term.k);
        signal.coefficient = term.k;
        signal.sign = term.k < 0 ? '-' : '+';
        signal.name = transmitterNames.at(static_cast<std::size_t>(term.transmitter - 1));
        conflict.product += term.k * signal.transmitter;
        conflict.order += signal.harmonic;
    }
    return conflict;
}

const std::vector<Term> fourSignals = {{1, 2}, {2, -1}, {3, -1}, {4, 1}};
const std::vector<Term> fiveSignals = {{1, 1}, {2, 1}, {3, 1}, {4, -1}, {5, -1}};
const std::vector<Term> nineSignals = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, -1}, {7, -1}, {8, -1}, {9, -1}};
constexpr std::string_view fourLine = "R 470.0000 = (T 470.0500*H2)-(T 470.2500)-(T 470.8000)+(T 470.9500)";
constexpr std::string_view fiveLine = "R 470.0000 = (T 470.0500)+(T 470.2500)+(T 470.8000)-(T 470.9500)-(T 470.1500)";

// Each transmitter's power and isolation to receiver 1; receiver 2 takes
// 70 dB from all. Every signal lies below the blocking level of 0 dBm:
// P = {-10, -12, -10, -15, -11, -19, -5, -19, -15}.
const std::vector<double> powerDbm = {40, 43, 37, 45, 41, 39, 44, 42, 38};
const std::vector<double> isolationDb = {50, 55, 47, 60, 52, 58, 49, 61, 53};

double signalAt(int transmitter) {
    const auto t = static_cast<std::size_t>(transmitter - 1);
    return powerDbm[t] - isolationDb[t];
}

ReceiverLevels receiverFigures() {
    ReceiverLevels receiver;
    receiver.iip2Dbm = 40;
    receiver.iip3Dbm = -5;
    receiver.iip5Dbm = 3;
    receiver.iip7Dbm = 8;
    receiver.iip9Dbm = 12;
    receiver.thresholdDbm = -110;
    receiver.selectivityDb = 60;
    receiver.blockingDbm = 0;
    receiver.bandwidthMhz = 0.0125;
    return receiver;
}

SiteLevels handSiteLevels() {
    SiteLevels site;
    site.txPowerDbm = powerDbm;
    site.txBandwidthMhz = {0.016, 0.011, 0.008, 0.025, 0.0125, 0.0125, 0.0125, 0.0125, 0.0125};
    site.receivers = {receiverFigures(), receiverFigures()};
    site.isolationDb = 70;
    site.pairs.receivers = 2;
    for (double db : isolationDb) {
        site.pairs.db.insert(site.pairs.db.end(), {db, 70});
        site.pairs.from.insert(site.pairs.from.end(), {IsolationSource::rule, IsolationSource::byDefault});
    }
    return site;
}

// --- The level model ---

TEST(ManySignalLevels, theCombinationGainOfFourAndMoreSignalsByHand) {
    struct Case {
        std::vector<int> multipliers;
        double gainDb;
    };
    // 20 log10((n! / prod k!) / (n! / (ceil(n/2)! floor(n/2)!))).
    const std::vector<Case> cases = {
        {{1, 1, 1, 1}, 20 * std::log10(24.0 / 6)},         // A+B-C-D: 12.0 dB over 2A-2B
        {{2, -1, -1, 1}, 20 * std::log10(60.0 / 10)},      // 2A-B-C+D: 15.6 dB over 3A-2B
        {{1, 1, 1, -1, -1}, 20 * std::log10(120.0 / 10)},  // five carriers: 21.6 dB
        {{3, 1, 1, 1, 1}, 20 * std::log10(840.0 / 35)},    // 3A+B+C-D-E, order 7: 27.6 dB
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 20 * std::log10(362880.0 / 126)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multipliers.size());
        EXPECT_NEAR(combinationGainDb(c.multipliers), c.gainDb, 1e-9);
    }
    EXPECT_NEAR(cases[1].gainDb, 15.563, 0.001);
    EXPECT_NEAR(cases[2].gainDb, 21.584, 0.001);
}

double factorial(int n) {
    double product = 1;
    for (int i = 2; i <= n; ++i) product *= i;
    return product;
}

// level = sum |k| P - (n - 1) IIP_n + 20 log10(C(k) / C_ref(n)).
double formulaLevel(const std::vector<Term>& terms, double interceptDbm) {
    int order = 0;
    double sum = 0, ways = 1;
    for (const Term& term : terms) {
        const int k = std::abs(term.k);
        order += k;
        sum += k * signalAt(term.transmitter);
        ways /= factorial(k);
    }
    const double reference = 1 / (factorial((order + 1) / 2) * factorial(order / 2));
    return sum - (order - 1) * interceptDbm + 20 * std::log10(ways / reference);
}

TEST(ManySignalLevels, eachProductHasTheFormulasLevelAndMarginAndEverySignalsIsolation) {
    struct Case {
        const char* kind;
        std::vector<Term> terms;
        double interceptDbm;  // the order's, as the receiver has them
    };
    const std::vector<Case> cases = {
        // 2(-10) - 12 - 10 - 15 - 4 x 3 + 15.6 = -53.4 dBm.
        {"2A-B-C+D, order 5: the fifth's intercept", fourSignals, 3},
        // -10 - 12 - 10 - 15 - 11 - 4 x 3 + 21.6 = -48.4 dBm.
        {"A+B+C-D-E, order 5", fiveSignals, 3},
        {"A+B-C-D, order 4: the third's", {{1, 1}, {2, 1}, {3, -1}, {4, -1}}, -5},
        {"six signals, order 6: the fifth's", {{1, 1}, {2, 1}, {3, 1}, {4, -1}, {5, -1}, {6, -1}}, 3},
        {"3A+B+C-D-E, order 7: the seventh's", {{1, 3}, {2, 1}, {3, 1}, {4, -1}, {5, -1}}, 8},
        {"nine signals, order 9: the ninth's", nineSignals, 12},
    };
    const SiteLevels site = handSiteLevels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ConflictRecord conflict = productRecord(1, c.terms, "");
        levelConflict(site, conflict);
        const double level = formulaLevel(c.terms, c.interceptDbm);
        EXPECT_EQ(conflict.kind, LevelKind::Intermod);
        EXPECT_NEAR(static_cast<double>(conflict.levelTenths) / 10, level, 0.051);
        EXPECT_NEAR(static_cast<double>(conflict.marginTenths) / 10, level + 110, 0.051);
        for (std::size_t s = 0; s < c.terms.size(); ++s) {
            EXPECT_EQ(conflict.isolation[s].db, isolationDb[static_cast<std::size_t>(c.terms[s].transmitter - 1)]) << s;
            EXPECT_EQ(conflict.isolation[s].from, IsolationSource::rule) << s;
        }
    }
    EXPECT_NEAR(formulaLevel(fourSignals, 3), -53.437, 0.001);
    EXPECT_NEAR(formulaLevel(fiveSignals, 3), -48.416, 0.001);
}

// 2A - B - C + D spreads over 2 x 16 + 11 + 8 + 25 = 76 kHz, here centred
// 20 kHz above the 12.5 kHz channel: 12.5 of its 76 kHz lie within it.
TEST(ManySignalLevels, aProductSpreadsOverTheWidthsOfAllItsSignals) {
    SiteLevels site = handSiteLevels();
    site.channelShares = true;
    ConflictRecord conflict = productRecord(1, fourSignals, fourLine);
    conflict.product = 470.020;
    levelConflict(site, conflict);
    const double inside = 12.5 / 76;
    const double share = 10 * std::log10(inside + (1 - inside) * 1e-6);
    EXPECT_NEAR(static_cast<double>(conflict.levelTenths) / 10, formulaLevel(fourSignals, 3) + share, 0.051);
}

// Outside the domain: a signal at the blocking level overloads the
// receiver; an extrapolation above the strongest signal is compressed.
// Either takes its strongest signal's level as its bound.
TEST(ManySignalLevels, aManySignalProductOutsideTheDomainHasNoLevel) {
    struct Case {
        const char* kind;
        double blockingDbm, iip5Dbm;
        LevelKind expected;
    };
    const std::vector<Case> cases = {
        {"the fifth signal reaches the blocking level", -11, 3, LevelKind::Overloaded},
        {"a low intercept", 0, -60, LevelKind::Compressed},
        {"within", 0, 3, LevelKind::Intermod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SiteLevels site = handSiteLevels();
        // A and C down to -15 and -12 dBm: E at -11 is the strongest, and
        // the only one at a blocking level of -11 dBm.
        site.txPowerDbm[0] = site.txPowerDbm[2] = 35;
        site.receivers[0].blockingDbm = c.blockingDbm;
        site.receivers[0].iip5Dbm = c.iip5Dbm;
        ConflictRecord conflict = productRecord(1, fiveSignals, fiveLine);
        levelConflict(site, conflict);
        EXPECT_EQ(conflict.kind, c.expected);
        if (c.expected != LevelKind::Intermod) {
            EXPECT_EQ(conflict.levelTenths, -110);  // E, the strongest
            EXPECT_EQ(conflict.marginTenths, 990);
        }
    }
}

// --- Remedies ---

RemedyTally tallyOf(const std::vector<RemedyTally>& tallies, int entry) {
    return tallies.at(static_cast<std::size_t>(entry));
}

// A remedy clears a margin m by the least tenth x with m - s x < 0: s = |k|
// of the transmitter's signal, the order on a receiver's every path.
//   RX1 2A - B - C + D, margin 35.0: A 35.0 / 2 -> 17.6, B C D 35.1,
//       the receiver 35.0 / 5 -> 7.1
//   RX1 A + B + C - D - E, margin 20.0: each 20.1, the receiver 4.1
//   RX2 nine signals, margin 9.0: each 9.1, the receiver 9.0 / 9 -> 1.1
TEST(ManySignalRemedies, everySignalOfAProductIsTalliedByItsMultiplier) {
    const SiteLevels site = handSiteLevels();
    struct Leveled {
        int receiver;
        std::vector<Term> terms;
        std::int64_t marginTenths;
    };
    RemedyPart part;
    for (const Leveled& l : {Leveled{1, fourSignals, 350}, Leveled{1, fiveSignals, 200}, Leveled{2, nineSignals, 90}}) {
        ConflictRecord conflict = productRecord(l.receiver, l.terms, "");
        conflict.leveled = true;
        conflict.marginTenths = l.marginTenths;
        addToRemedies(part, conflict, 0, site);
    }
    SiteRemedies remedies;
    mergeRemedies(remedies, part);
    struct Expected {
        int entry, harmful;
        std::int64_t worst, isolation;
    };
    const std::vector<Expected> transmitters = {{1, 3, 350, 201}, {2, 3, 350, 351}, {3, 3, 350, 351},
                                                {4, 3, 350, 351}, {5, 2, 200, 201}, {6, 1, 90, 91},
                                                {7, 1, 90, 91},   {8, 1, 90, 91},   {9, 1, 90, 91}};
    for (const Expected& e : transmitters) {
        SCOPED_TRACE(e.entry);
        const RemedyTally tally = tallyOf(remedies.transmitters, e.entry);
        EXPECT_EQ(tally.harmful, e.harmful);
        EXPECT_EQ(tally.worstTenths, e.worst);
        EXPECT_EQ(tally.isolationTenths, e.isolation);
    }
    EXPECT_EQ(tallyOf(remedies.receivers, 1).harmful, 2);
    EXPECT_EQ(tallyOf(remedies.receivers, 1).isolationTenths, 71);
    EXPECT_EQ(tallyOf(remedies.receivers, 2).isolationTenths, 11);
    EXPECT_EQ(siteRemedyTotal(remedies).harmful, 3);
}

// D at 5 dBm overloads the receiver (blocking 0 dBm) in 2A - B - C + D, the
// margin its 5 - (-30) = 35.0 dB: 5.1 dB more on D's paths, or on every
// path into the receiver, takes it below the blocking level, where the
// product's own level, -38.5 dBm or less, is harmless; more isolation on
// A, B or C alone leaves D overloading it.
TEST(ManySignalRemedies, anOverloadedProductIsClearedOnlyByItsOverloadingSignal) {
    SiteLevels site = handSiteLevels();
    site.pairs.db[3 * 2] = 40;
    site.receivers[0].thresholdDbm = -30;
    ConflictRecord conflict = productRecord(1, fourSignals, fourLine);
    levelConflict(site, conflict);
    ASSERT_EQ(conflict.kind, LevelKind::Overloaded);
    ASSERT_EQ(conflict.marginTenths, 350);
    RemedyPart part;
    addToRemedies(part, conflict, 0, site);
    SiteRemedies remedies;
    mergeRemedies(remedies, part);
    EXPECT_EQ(tallyOf(remedies.transmitters, 4).isolationTenths, 51);
    EXPECT_EQ(tallyOf(remedies.receivers, 1).isolationTenths, 51);
    for (int entry : {1, 2, 3}) EXPECT_EQ(tallyOf(remedies.transmitters, entry).isolationTenths, unclearable) << entry;
}

// --- The window of a product in a channel database ---

// Receiver 12.5 kHz, the signals 16, 11, 8 and 25 kHz: 2A - B - C + D may
// lie 6.25 + (32 + 11 + 8 + 25) / 2 = 44.25 kHz off.
Site widthSite(bool exact) {
    Site site;
    site.fileName = "HAND.csv";
    site.exact = exact;
    const std::vector<Units> widths = {16'000'000, 11'000'000, 8'000'000, 25'000'000};
    for (std::size_t t = 0; t < widths.size(); ++t) {
        ChannelEntry transmitter;
        transmitter.name = transmitterNames[t];
        transmitter.bandwidth = static_cast<double>(widths[t]) / unitsPerMegahertz;
        transmitter.widthUnits = widths[t];
        site.transmitters.push_back(transmitter);
    }
    ChannelEntry receiver;
    receiver.name = "RX one";
    receiver.bandwidth = 0.0125;
    receiver.widthUnits = 12'500'000;
    site.receivers.push_back(receiver);
    return site;
}

TEST(ManySignalWindow, theWindowWidensByEverySignalsWidth) {
    struct Case {
        bool exact;
        Units offsetUnits;  // product minus receiver
        bool within;
    };
    const std::vector<Case> cases = {
        {true, 44'250'000, true},  {true, -44'250'000, true},  {true, 44'250'001, false},
        {false, 44'000'000, true}, {false, -44'000'000, true}, {false, 44'500'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offsetUnits) + (c.exact ? " exact" : ""));
        const Site site = widthSite(c.exact);
        ConflictRecord conflict = productRecord(1, fourSignals, fourLine);
        conflict.exact = c.exact;
        conflict.receiverUnits = 470 * unitsPerMegahertz;
        conflict.productUnits = conflict.receiverUnits + c.offsetUnits;
        conflict.product = 470 + static_cast<double>(c.offsetUnits) / unitsPerMegahertz;
        EXPECT_EQ(withinChannelWindow(site, conflict), c.within);
    }
}

// --- Names and terms in the summary, the picture and the page ---

std::string upper(std::string_view name) {
    std::string shown(name);
    for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return shown;
}

TEST(ManySignalNames, everyTermOfAProductIsNamedWithItsMultiplier) {
    struct Case {
        std::vector<Term> terms;
        std::string names;
    };
    const std::vector<Case> cases = {
        {fourSignals, "2×ALPHA − BRAVO − CHARLIE + DELTA"},
        {fiveSignals, "ALPHA + BRAVO + CHARLIE − DELTA − ECHO"},
        {{{1, -1}, {2, 3}, {3, 1}, {4, -2}, {5, 1}}, "−ALPHA + 3×BRAVO + CHARLIE − 2×DELTA + ECHO"},
        {nineSignals, "ALPHA + BRAVO + CHARLIE + DELTA + ECHO − FOXTROT − GOLF − HOTEL − INDIA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        const ConflictRecord conflict = productRecord(1, c.terms, "");
        EXPECT_EQ(productNames(conflict, upper), c.names);
        EXPECT_EQ(channelsText(channelTermsOf(conflict), transmitterNames, upper), c.names);
    }
    const ConflictRecord five = productRecord(1, fiveSignals, "");
    EXPECT_EQ(channelsText(channelTermsOf(five), transmitterNames, upper, 3), "ALP… + BRA… + CHA… − DEL… − ECH…");
}

// A database of the nine transmitters and two receivers, its tables as a
// run holds them.
struct NamedRun {
    Site channels;
    RunTables tables;
    NamedRun() {
        channels.fileName = "HAND.csv";
        for (const std::string& name : transmitterNames) {
            ChannelEntry transmitter;
            transmitter.name = name;
            channels.transmitters.push_back(transmitter);
        }
        for (const char* name : {"RX one", "RX two"}) {
            ChannelEntry receiver;
            receiver.name = name;
            channels.receivers.push_back(receiver);
        }
        tables.transmitters = {transmitterMhz, {}, 9};
        tables.receivers = {receiverMhz, {}, 2};
        tables.transmitFileName = tables.receiveFileName = "HAND.csv";
    }
};

// What the picture's title and the page's channels cell say of the terms,
// each name isolated for its direction.
const std::string fourNamesIsolated = "2×\u2068Alpha\u2069 − \u2068Bravo\u2069 − \u2068Charlie\u2069 + \u2068Delta\u2069";

// RX1 has 2A - B - C + D on it and a two-signal product 2 kHz off; RX2 the
// five-signal product, 1 MHz off; every name from the database.
std::vector<ConflictRecord> namedConflicts(const Site& channels) {
    std::vector<ConflictRecord> conflicts = {productRecord(1, fourSignals, fourLine),
                                             productRecord(2, fiveSignals, fiveLine),
                                             productRecord(1, {{1, 2}, {2, -1}}, "two-signal line")};
    conflicts[2].product = 470.002;
    for (ConflictRecord& conflict : conflicts) {
        conflict.receiverName = {};
        for (ProductSignal& signal : conflict.signals) signal.name = {};
        nameConflict(channels, conflict);
    }
    return conflicts;
}

TEST(ManySignalNames, theSummaryShowsTheNearestProductsLineWhole) {
    const NamedRun run;
    SummaryPart part;
    for (const ConflictRecord& conflict : namedConflicts(run.channels)) addToSummary(part, conflict);
    SiteSummary summary;
    mergeSummary(summary, part);
    std::istringstream table(summaryTable(summary, true));
    std::vector<std::string> rows;
    for (std::string row; std::getline(table, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 4u);
    auto endsWith = [](const std::string& row, std::string_view end) { return row.ends_with("  " + std::string(end)); };
    EXPECT_TRUE(rows[1].starts_with("470 ") && rows[1].find("RX one") != std::string::npos && endsWith(rows[1], fourLine))
        << rows[1];
    EXPECT_TRUE(rows[2].starts_with("471 ") && rows[2].find("RX two") != std::string::npos && endsWith(rows[2], fiveLine))
        << rows[2];
    EXPECT_TRUE(rows[3].starts_with("total") && endsWith(rows[3], fourLine)) << rows[3];
}

TEST(ManySignalNames, thePicturesMarkerIsLabelledWithTheLineAndEveryChannel) {
    const NamedRun run;
    SpectrumPicture picture = startPicture(run.tables, CheckOptions{});
    nameChannels(picture, run.channels);
    PicturePart part;
    for (const ConflictRecord& conflict : namedConflicts(run.channels)) addToPicture(part, conflict, false);
    mergePicture(picture, part);
    const std::string svg = pictureSvg(picture);
    EXPECT_NE(svg.find("<title>" + xmlText(std::string(fourLine) + "\n" + fourNamesIsolated + "\n")), std::string::npos);
    EXPECT_NE(svg.find(xmlText(std::string(fiveLine) + "\n\u2068Alpha\u2069 + \u2068Bravo\u2069 + \u2068Charlie\u2069 "
                                                       "− \u2068Delta\u2069 − \u2068Echo\u2069\n")),
              std::string::npos);
}

TEST(ManySignalNames, thePagesConflictTableHasTheLineAndEveryChannel) {
    const NamedRun run;
    SiteStudy study = startStudy(run.tables, CheckOptions{});
    nameStudy(study, run.channels);
    StudyPart part;
    for (const ConflictRecord& conflict : namedConflicts(run.channels))
        addToStudy(part, study, conflict, saturated(study.picture, conflict.receiver));
    mergeStudy(study, part);
    std::string page;
    writeStudyPage(study, [&page](std::string_view piece) { page += piece; });
    const std::size_t row = page.find("<tr><td class=\"line\">" + xmlText(fourLine) + "<td");
    ASSERT_NE(row, std::string::npos);
    const std::string rowText = page.substr(row, page.find('\n', row) - row);
    EXPECT_TRUE(rowText.ends_with("<td class=\"n\">5<td class=\"name\">2×<bdi>Alpha</bdi> − <bdi>Bravo</bdi> − "
                                  "<bdi>Charlie</bdi> + <bdi>Delta</bdi>"))
        << rowText;
    EXPECT_NE(page.find("<bdi>Charlie</bdi> − <bdi>Delta</bdi> − <bdi>Echo</bdi>"), std::string::npos);
}

}  // namespace
}  // namespace zv
