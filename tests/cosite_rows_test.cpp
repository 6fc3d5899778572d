// The co-site rows of check: each kind worked by hand, random sites against
// a brute-force enumeration of every kind, and --kinds that leaves out the
// co-site kinds giving the output of a site without their figures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/commands.h"
#include "support/headless.h"

namespace zv {
namespace {

// The csv's rows of the co-site kinds as comparable texts:
// kind|receiver|tx1|tx2|product|level|margin.
std::multiset<std::string> cositeRows(const std::string& csv) {
    // A multiset forgets the order of the rows but keeps duplicates, so a row reported twice still
    // fails a comparison.
    std::multiset<std::string> rows;
    const std::vector<std::string> lines = outputLines(csv);
    // Output without even a header gives no rows, and lines.front() below needs at least one line.
    if (lines.empty()) return rows;
    std::map<std::string, std::size_t> at;
    const std::vector<std::string> header = csvCells(lines.front());
    // Cells are found by the name in the header, so columns may move or be added. A name that is
    // missing makes at() throw and fails the test.
    for (std::size_t c = 0; c < header.size(); ++c) at[header[c]] = c;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::vector<std::string> cells = csvCells(lines[l]);
        const std::string& kind = cells.at(at.at("kind"));
        // The known other kinds are left out instead of the co-site kinds being picked, so a row
        // of an unexpected kind stays in and shows up as a difference.
        if (kind == "intermod" || kind == "blocking" || kind == "overloaded" || kind == "compressed") continue;
        rows.insert(kind + "|" + cells.at(at.at("receiver_name")) + "|" + cells.at(at.at("tx1_name")) + "|" +
                    cells.at(at.at("tx2_name")) + "|" + cells.at(at.at("product_mhz")) + "|" +
                    cells.at(at.at("level_dbm")) + "|" + cells.at(at.at("margin_db")));
    }
    return rows;
}

std::string tenths(double value) {
    // Rounded to whole tenths first, then printed from integers. -0.5 becomes -5, whose quotient 0
    // would lose the sign, so the sign is written separately; -0.04 becomes 0 and prints as "0.0",
    // never "-0.0".
    const long long t = std::llround(value * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%lld", t < 0 ? "-" : "", std::llabs(t) / 10, std::llabs(t) % 10);
    return text;
}

std::string fourDecimals(double megahertz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", megahertz);
    return text;
}

std::string cositeRowText(const std::string& kind, const std::string& receiver, const std::string& tx1,
                          const std::string& tx2, double product, double level, double threshold) {
    // The margin is rounded from the unrounded level, not from the printed one. A level of -90
    // against a threshold of -120 on 170 MHz gives "image|R|A||170.0000|-90.0|30.0".
    return kind + "|" + receiver + "|" + tx1 + "|" + tx2 + "|" + fourDecimals(product) + "|" + tenths(level) + "|" +
           tenths(level - threshold);
}

class CositeRows : public testing::HeadlessTest {};

// --- Worked by hand ---

struct HandCase {
    const char* what;
    std::string database;
    std::string isolationRules;  // "" for none
    std::vector<std::string> arguments;
    std::vector<std::string> rows;  // as rowText makes them
};

// With the LO above, the image lies twice the IF over the receiver: 150 + 20 = 170. With the LO
// below it is 150 - 20 = 130, reached by A's carrier and by the second harmonic of B on 65. The
// half-IF response is half the IF away, at 155; the LO counts as above when nothing is said, so B
// on 145 gives no row.
TEST_F(CositeRows, eachKindHasTheLevelItsFormulaGives) {
    // In dB below the carrier: a 40 dBm transmitter has its harmonics 53 dB down, at -13 dBm.
    const double harmonicAttenuation40 = 43 + (40 - 30);  // 43 + 10 log10(10 W)
    // On a logarithmic scale 50 kHz is halfway from 25 to 100, so A's noise is -125; with 41 dB
    // for 12.5 kHz the level is 40 - 125 + 41 - 70 = -114. B takes the last figure, -130, and
    // reaches -119, while C stays near -149 and has no row. In the product cases 2 x 160 - 160.5 =
    // 159.5 arises in A from B's 44 dBm, less the way to A, the turnaround loss and the rule's 45
    // dB. The fifth order, 3 x 160 - 2 x 160.5 = 159, loses 10 dB more.
    const std::vector<HandCase> cases = {
        {"an image with the LO above",
         "name,tx_mhz,rx_mhz,tx_power_dbm,rx_if_mhz,rx_lo\nA,170,,40,,\nR,,150,,10,high\n",
         "",
         {"--kinds", "image", "--isolation", "60"},
         {cositeRowText("image", "R", "A", "", 170, 40 - 60 - 70, -120)}},
        {"an image with the LO below, a carrier and a harmonic on it",
         "name,tx_mhz,rx_mhz,tx_power_dbm,rx_if_mhz,rx_lo,rx_image_rejection_db\nA,130,,40,,,\nB,65,,40,,,\n"
         "R,,150,,10,LOW,80\n",
         "",
         {"--kinds", "image", "--isolation", "60"},
         {cositeRowText("image", "R", "A", "", 130, 40 - 60 - 80, -120),
          cositeRowText("image", "R", "B", "", 130, 40 - 60 - harmonicAttenuation40 - 80, -120)}},
        {"a half-IF response, the IF and LO from the options",
         "name,tx_mhz,rx_mhz,tx_power_dbm\nA,155,,40\nB,145,,40\nR,,150,\n",
         "",
         {"--kinds", "half_if", "--isolation", "60", "--rx-if", "10", "--spurious-rejection", "55"},
         {cositeRowText("half_if", "R", "A", "", 155, 40 - 60 - 55, -120)}},
        {"noise interpolated at 50 kHz, clamped at 300 kHz, below the threshold at 1 MHz",
         "name,tx_mhz,rx_mhz,rx_bandwidth_khz,tx_power_dbm,tx_noise_dbc_hz\nA,150.05,,,40,25:-120;100:-130\n"
         "B,150.3,,,40,25:-120;100:-130\nC,151,,,40,-160\nR,,150,12.5,,\n",
         "",
         {"--kinds", "tx_noise", "--isolation", "70"},
         {cositeRowText("tx_noise", "R", "A", "", 150.05,
                        40 + (-120 - 10 * std::log10(2.0) / std::log10(4.0)) + 10 * std::log10(12500.0) - 70, -120),
          cositeRowText("tx_noise", "R", "B", "", 150.3, 40 - 130 + 10 * std::log10(12500.0) - 70, -120)}},
        {"transmitter products through a rule and the default",
         "name,tx_mhz,rx_mhz,tx_power_dbm,tx_turnaround_db\nA,160,,40,20\nB,160.5,,44,\nR1,,159.5,,\nR2,,161,,\n",
         "tx_name,rx_name,isolation_db\nA,R1,45\n",
         {"--kinds", "tx_intermod", "--isolation", "60", "--turnaround", "25"},
         {cositeRowText("tx_intermod", "R1", "A", "B", 159.5, 44 - 60 - 20 - 45, -120),
          cositeRowText("tx_intermod", "R2", "B", "A", 161, 40 - 60 - 25 - 60, -120)}},
        {"a fifth-order transmitter product with --max-order",
         "name,tx_mhz,rx_mhz,tx_power_dbm\nA,160,,40\nB,160.5,,40\nR,,159,\n",
         "",
         {"--kinds", "tx_intermod", "--isolation", "50", "--turnaround", "20", "--max-order", "5"},
         {cositeRowText("tx_intermod", "R", "A", "B", 159, 40 - 50 - 20 - 10 - 50, -120)}},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("HAND.csv", c.database);
        std::vector<std::string> arguments = {"--format", "csv", "-q"};
        // RULES.csv of an earlier case may still be there; it has no effect unless the option
        // names it.
        if (!c.isolationRules.empty()) {
            writeFile("RULES.csv", c.isolationRules);
            arguments.insert(arguments.end(), {"--isolation-file", "RULES.csv"});
        }
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back("HAND.csv");
        const CommandOutcome outcome = checkCommand(arguments);
        EXPECT_EQ(outcome.err, "");
        // Compared without regard to order; the whole csv is printed when the two differ.
        EXPECT_EQ(cositeRows(outcome.out), std::multiset<std::string>(c.rows.begin(), c.rows.end())) << outcome.out;
        // Each case has at least one row, and a run with such findings ends with status 1.
        EXPECT_EQ(outcome.status, 1);
    }
}

// --- Random sites against a brute-force enumeration ---

struct RandomChannel {
    std::string name;
    double tx = 0, rx = 0;  // MHz; 0 for none
    // Channels without a given width add nothing to the window on the transmitter's side, while a
    // receiver has 25 kHz.
    double txBandwidthKhz = 0, rxBandwidthKhz = 25;
    double power = 40, threshold = -120;
    double intermediate = 0;  // 0: none
    bool loHigh = true;
    double noise = 0;       // flat, dBc/Hz; 0: the site's table
    double turnaround = 0;  // 0: the default
};

struct RandomSite {
    std::vector<RandomChannel> channels;
    double isolation = 60;
};

// On a 12.5 kHz grid around 150 MHz, the IFs too, so that images, half-IF
// responses and products land on channels and on the windows' edges.
RandomSite randomSite(std::mt19937& random) {
    // Gives 0 to count - 1. The standard fixes the generator's numbers but not those of the
    // distribution, so the same seed may give other sites with another library.
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    RandomSite site;
    site.isolation = 40 + 10 * pick(4);
    const int count = 4 + pick(6);
    for (int c = 0; c < count; ++c) {
        RandomChannel channel;
        channel.name = "C" + std::to_string(c + 1);
        // One channel in four has no transmitter. The next line depends on this draw: such a
        // channel always gets a receiver, so none is left with neither.
        if (pick(4) != 0) channel.tx = 150 + 0.0125 * pick(80);
        if (pick(3) != 0 || channel.tx == 0) channel.rx = 150 + 0.0125 * pick(80);
        const double txWidths[] = {0, 11, 16};
        channel.txBandwidthKhz = txWidths[pick(3)];
        channel.rxBandwidthKhz = pick(2) == 0 ? 12.5 : 25;
        channel.power = 30 + 5 * pick(4);
        channel.threshold = pick(2) == 0 ? -120 : -110;
        // From 0.025 to 0.4 MHz in steps of 0.025. Half of a step is 0.0125, so the half-IF
        // response falls on the same grid as the channels.
        if (pick(2) == 0) channel.intermediate = 0.025 * (1 + pick(16));
        channel.loHigh = pick(2) == 0;
        // Half of the channels have their own flat figure from -100 to -130; the others keep 0 and
        // fall back on the site's table.
        if (pick(2) == 0) channel.noise = -100 - 10 * pick(4);
        // The draw can give 0 here too, which then means the default, just as if nothing had been
        // set.
        if (pick(2) == 0) channel.turnaround = 5 * pick(8);
        site.channels.push_back(channel);
    }
    return site;
}

std::string figure(double value) {
    char text[32];
    // Four decimals hold every step of the 0.0125 MHz grid without rounding, so the command reads
    // the same frequencies that bruteForce works with.
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// `cosite`: with the co-site columns; without them the site is as any
// database before them.
std::string databaseOf(const RandomSite& site, bool cosite) {
    std::string text = "name,tx_mhz,rx_mhz,tx_bandwidth_khz,rx_bandwidth_khz,tx_power_dbm,rx_threshold_dbm";
    // The header must name the columns in the order in which the rows below add their cells.
    text += cosite ? ",rx_if_mhz,rx_lo,tx_noise_dbc_hz,tx_turnaround_db\n" : "\n";
    for (const RandomChannel& c : site.channels) {
        // A value of 0 stands for none and becomes an empty cell. Each bandwidth is written only
        // when the channel has that side; power and threshold are always written.
        text += c.name + "," + (c.tx != 0 ? figure(c.tx) : "") + "," + (c.rx != 0 ? figure(c.rx) : "") + "," +
                (c.tx != 0 ? figure(c.txBandwidthKhz) : "") + "," + (c.rx != 0 ? figure(c.rxBandwidthKhz) : "") + "," +
                figure(c.power) + "," + figure(c.threshold);
        // The LO side is written even where there is no IF, so the command also meets an rx_lo
        // that has nothing to act on.
        if (cosite)
            text += "," + (c.intermediate != 0 ? figure(c.intermediate) : "") + "," + (c.loHigh ? "high" : "low") + "," +
                    (c.noise != 0 ? figure(c.noise) : "") + "," + (c.turnaround != 0 ? figure(c.turnaround) : "");
        text += "\n";
    }
    return text;
}

bool within(double product, double centre, double halfKhz) {
    // The half width is in kHz and the frequencies are in MHz. The 1e-9 lets a product on the edge
    // count although its sum is rounded: products on the grid often lie exactly 12.5 kHz from a
    // receiver.
    return std::fabs(product - centre) <= halfKhz / 1000 + 1e-9;
}

// The site-wide noise table of the runs.
double siteNoise(double offsetKhz) {
    // The same table as the --tx-noise option of the random test, "25:-120;100:-140", and the two
    // must change together. Beyond its ends the end figures hold; between them the value falls
    // with the logarithm of the offset, so 50 kHz gives -130.
    if (offsetKhz <= 25) return -120;
    if (offsetKhz >= 100) return -140;
    return -120 - 20 * std::log10(offsetKhz / 25) / std::log10(4.0);
}

std::multiset<std::string> bruteForce(const RandomSite& site) {
    // Tries every receiver with every transmitter and, for products, with every second
    // transmitter, without sorting or searching. A channel's own transmitter is not left out
    // against its own receiver. The losses of 70, 60 and 40 dB used below are the defaults, since
    // the run does not set them.
    std::multiset<std::string> rows;
    std::vector<const RandomChannel*> tx, rx;
    for (const RandomChannel& c : site.channels) {
        if (c.tx != 0) tx.push_back(&c);
        if (c.rx != 0) rx.push_back(&c);
    }
    for (const RandomChannel* r : rx) {
        for (const RandomChannel* t : tx) {
            const double atReceiver = t->power - site.isolation;
            // The image and half-IF responses, harmonics to the third.
            if (r->intermediate != 0) {
                // The response lies on the same side of the receiver as the LO. For a receiver on
                // 150.4 with an IF of 0.1 and the LO above, the image is at 150.6 and the half-IF
                // response at 150.45.
                const double side = r->loHigh ? 1 : -1;
                for (int h = 1; h <= 3; ++h) {
                    const double product = h * t->tx;
                    // The h-th harmonic is h times as wide as the carrier. A second harmonic of a
                    // 16 kHz signal and a 25 kHz receiver give 12.5 + 16 = 28.5 kHz.
                    const double half = r->rxBandwidthKhz / 2 + h * t->txBandwidthKhz / 2;
                    // The attenuation grows with the power, so harmonics leave the transmitter at
                    // -13 dBm whatever its power; the carrier itself loses nothing here.
                    const double level = atReceiver - (h > 1 ? 43 + t->power - 30 : 0);
                    // No threshold is applied to image and half-IF rows, so they may have a
                    // negative margin. A harmonic through 70 dB of isolation and 70 dB of
                    // rejection arrives at -153 and is still a row.
                    if (within(product, r->rx + side * 2 * r->intermediate, half))
                        rows.insert(cositeRowText("image", r->name, t->name, "", product, level - 70, r->threshold));
                    if (within(product, r->rx + side * r->intermediate / 2, half))
                        rows.insert(cositeRowText("half_if", r->name, t->name, "", product, level - 60, r->threshold));
                }
            }
            // The noise, where the carrier lies outside the window.
            if (!within(t->tx, r->rx, r->rxBandwidthKhz / 2 + t->txBandwidthKhz / 2)) {
                const double offsetKhz = std::fabs(t->tx - r->rx) * 1000;
                // The channel's own figure is flat and goes before the site's table, whatever the
                // offset.
                const double noise = t->noise != 0 ? t->noise : siteNoise(offsetKhz);
                // The noise is given for 1 Hz, so the receiver's bandwidth is added in dB, about
                // 44 for 25 kHz: 40 - 130 + 44 - 60 makes -106 dBm.
                const double level = t->power + noise + 10 * std::log10(r->rxBandwidthKhz * 1000) - site.isolation;
                // The margin is judged after rounding to tenths, as the csv shows it. A level 0.04
                // dB under the threshold rounds to a margin of 0.0 and stays a row.
                if (std::llround((level - r->threshold) * 10) >= 0)
                    rows.insert(cositeRowText("tx_noise", r->name, t->name, "", t->tx, level, r->threshold));
            }
            // The products of t's output stage of every other transmitter.
            for (const RandomChannel* b : tx) {
                // Skips t itself as well as others on its frequency, for which 2a - b would only
                // be the carrier again.
                if (b->tx == t->tx) continue;
                const double product = 2 * t->tx - b->tx;
                // The doubled signal counts with twice its width. With 16 kHz for t, 11 kHz for b
                // and a 25 kHz receiver the half width is 12.5 + 16 + 5.5 = 34 kHz.
                const double half = r->rxBandwidthKhz / 2 + 2 * t->txBandwidthKhz / 2 + b->txBandwidthKhz / 2;
                if (!within(product, r->rx, half)) continue;
                const double turnaround = t->turnaround != 0 ? t->turnaround : 40;
                // The isolation counts twice: once for b's signal on its way into t's output
                // stage, once for the product on its way to the receiver. With 40 dBm, 60 dB and
                // the default turnaround this is 40 - 60 - 40 - 60 = -120.
                const double level = b->power - site.isolation - turnaround - site.isolation;
                // The transmitter in which the product arises comes first, the one whose signal
                // enters it second. The pair the other way round is a different product and gets
                // its own turn in the loops.
                rows.insert(cositeRowText("tx_intermod", r->name, t->name, b->name, product, level, r->threshold));
            }
        }
    }
    return rows;
}

TEST_F(CositeRows, randomSitesGiveTheRowsOfABruteForceEnumeration) {
    std::mt19937 random(3505);
    std::map<std::string, int> kindsSeen;
    for (int trial = 0; trial < 40; ++trial) {
        const RandomSite site = randomSite(random);
        writeFile("RANDOM.csv", databaseOf(site, true));
        // A failure prints the whole database, so the site can be run again by hand.
        SCOPED_TRACE(databaseOf(site, true));
        const CommandOutcome outcome =
            checkCommand({"--format", "csv", "-q", "--kinds", "image,half_if,tx_noise,tx_intermod", "--isolation",
                          figure(site.isolation), "--tx-noise", "25:-120;100:-140", "RANDOM.csv"});
        const std::multiset<std::string> found = cositeRows(outcome.out);
        EXPECT_EQ(found, bruteForce(site));
        // The kind is the text before the first bar. These counts show at the end whether the
        // comparisons had anything to compare.
        for (const std::string& row : found) ++kindsSeen[row.substr(0, row.find('|'))];
    }
    for (const char* kind : {"image", "half_if", "tx_noise", "tx_intermod"})
        EXPECT_GT(kindsSeen[kind], 5) << kind << ": the sites must have rows of every kind to compare";
}

// --- Leaving the co-site kinds out ---

TEST_F(CositeRows, withoutTheCositeKindsEveryFormatIsThatOfTheSiteWithoutTheirFigures) {
    std::mt19937 random(812);
    const std::vector<std::vector<std::string>> formats = {
        {"--format", "csv"},
        {"--format", "summary"},
        {"--format", "svg"},
        {"--format", "html"},
        {"--format", "remedies"}};
    int differing = 0;
    for (int trial = 0; trial < 5; ++trial) {
        const RandomSite site = randomSite(random);
        // Taken by value, because the options are appended to it and the list must stay as it is
        // for the next site.
        for (std::vector<std::string> arguments : formats) {
            SCOPED_TRACE("site " + std::to_string(trial) + ", " + arguments[1]);
            arguments.insert(arguments.end(), {"-q", "--isolation", figure(site.isolation)});
            writeFile("RANDOM.csv", databaseOf(site, false));
            std::vector<std::string> plain = arguments;
            plain.push_back("RANDOM.csv");
            const CommandOutcome today = checkCommand(plain);
            // Written under the same name as the plain database, so a file name in the output
            // cannot make the two differ.
            writeFile("RANDOM.csv", databaseOf(site, true));
            std::vector<std::string> chosen = arguments;
            chosen.insert(chosen.end(), {"--kinds", "intermod,blocking", "RANDOM.csv"});
            const CommandOutcome left = checkCommand(chosen);
            EXPECT_EQ(left.status, today.status);
            // Both outputs are printed in full on a failure, with a line between them, as either
            // may be a whole svg or html document.
            EXPECT_TRUE(left.out == today.out) << left.out << "\n----\n" << today.out;
            // And by default the figures bring their kinds in.
            std::vector<std::string> byDefault = arguments;
            byDefault.push_back("RANDOM.csv");
            differing += checkCommand(byDefault).out != today.out ? 1 : 0;
        }
    }
    // Five sites in five formats make 25 comparisons. Without this check the test would also pass
    // if the co-site columns were never read.
    EXPECT_GT(differing, 10) << "the co-site figures must make a difference by default";
}

TEST_F(CositeRows, kindsIntermodGivesTodaysOutputOfSiteFilesInEveryFormat) {
    writeFile("SITE.XMT", "150.0000\r\n150.0500\r\n150.1000\r\n");
    writeFile("SITE.RCV", "149.9500\r\n150.1500\r\n");
    // The list includes the report format, which accepts --kinds when intermod is the only kind
    // named.
    for (const char* format : {"report", "csv", "summary", "svg", "html"}) {
        SCOPED_TRACE(format);
        const CommandOutcome today = checkCommand({"--format", format, "-q", "SITE.XMT", "SITE.RCV"});
        const CommandOutcome chosen =
            checkCommand({"--format", format, "-q", "--kinds", "intermod", "SITE.XMT", "SITE.RCV"});
        EXPECT_EQ(chosen.status, today.status);
        EXPECT_TRUE(chosen.out == today.out) << chosen.out << "\n----\n" << today.out;
    }
}

// Image and half-IF responses need a receiver's IF: asked for without one,
// the run says that none is looked for, and says nothing once one is given.
TEST_F(CositeRows, imageKindsWithoutAnIntermediateFrequencyAreToldSo) {
    writeFile("SITE.XMT", "150.0000\r\n");
    // Given an IF of 2.55 and the LO above by default, the image of this receiver is at 160.2,
    // where nothing transmits. The notice therefore hangs on the IF being known and not on any row
    // being found.
    writeFile("SITE.RCV", "155.1000\r\n");
    const std::string notice = "no receiver has an IF";
    const CommandOutcome without = checkCommand({"--format", "csv", "-q", "--kinds", "image", "SITE.XMT", "SITE.RCV"});
    // The notice goes to the error stream, even with -q, and so stays out of the csv.
    EXPECT_NE(without.err.find(notice), std::string::npos) << without.err;
    const CommandOutcome with =
        checkCommand({"--format", "csv", "-q", "--kinds", "image", "--rx-if", "2.55", "SITE.XMT", "SITE.RCV"});
    EXPECT_EQ(with.err.find(notice), std::string::npos) << with.err;
}

// One row of each kind on one receiver, two noise rows on the other.
constexpr const char* oneOfEachKind =
    "name,tx_mhz,rx_mhz,tx_power_dbm,rx_if_mhz,rx_lo,tx_noise_dbc_hz,tx_turnaround_db\n"
    "A,155.1,,40,,,-128,10\nB,151.025,,40,,,,\nC,152.05,,40,,,,\nR1,,150,,2.55,high,,\nR2,,160,,,,,\n";

TEST_F(CositeRows, theOutputsCountAndMarkEachKindPerReceiver) {
    writeFile("KINDS.csv", oneOfEachKind);
    // Ends with --format on purpose: the lambda below adds the format's name right after it, so
    // further options must go in before it.
    const std::vector<std::string> run = {"-q", "--kinds", "image,half_if,tx_noise,tx_intermod", "--format"};
    auto output = [&](const char* format) {
        std::vector<std::string> arguments = run;
        arguments.insert(arguments.end(), {format, "KINDS.csv"});
        return checkCommand(arguments).out;
    };
    const std::vector<std::string> summary = outputLines(output("summary"));
    // The header, the two receivers and the total.
    ASSERT_EQ(summary.size(), 4U) << output("summary");
    // Splitting at blanks drops empty cells, so a row with one comes out a word short and its
    // later words no longer match the header.
    auto cells = [](const std::string& line) {
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string word; in >> word;) words.push_back(word);
        return words;
    };
    const std::vector<std::string> header = cells(summary[0]);
    const auto column = [&](const std::string& name) {
        // A name that is not in the header gives an index past the end, and the at() calls below
        // then throw.
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    // R1: A on its image, A's noise, 2B - C; R2: A's noise alone.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"R1", {"1", "0", "1", "1"}}, {"R2", {"0", "0", "1", "0"}}, {"total", {"1", "0", "2", "1"}}};
    for (std::size_t row = 0; row < expected.size(); ++row) {
        std::vector<std::string> shown = cells(summary[row + 1]);
        // Puts back the blank cell that the splitting lost, so the counts of the total line up
        // with the header again.
        if (shown.front() == "total") shown.insert(shown.begin() + 1, "");  // its empty name
        const std::vector<std::string> counts = {shown.at(column("image")), shown.at(column("half_if")),
                                                 shown.at(column("tx_noise")), shown.at(column("tx_intermod"))};
        EXPECT_EQ(counts, expected[row].second) << summary[row + 1];
    }

    const std::string svg = output("svg");
    for (const char* kind : {"image", "tx_intermod"}) {
        const std::string mark = std::string("class=\"cosite ") + kind + "\"";
        // The first and last place being the same means at most one mark. Both searches also agree
        // when there is none, so the next check is needed for exactly one.
        EXPECT_EQ(svg.find(mark), svg.rfind(mark)) << kind;
        EXPECT_NE(svg.find(mark), std::string::npos) << kind;
    }
    EXPECT_NE(svg.find("1 image, 0 half_if, 2 tx_noise, 1 tx_intermod"), std::string::npos);
    const std::string html = output("html");
    for (const char* heading : {">Image<", ">Half-IF<", ">Tx noise<", ">Tx intermod<"})
        EXPECT_NE(html.find(heading), std::string::npos) << heading;
    // The text gives the frequency of A, the transmitter on the image, and then that of the
    // receiver it disturbs.
    EXPECT_NE(html.find("Image: 155.1000 MHz at 150.0000 MHz"), std::string::npos);
}

TEST(CositeArguments, wrongKindsAndFiguresAreUsageErrors) {
    // Among them are an unknown kind next to a known one, an empty list, a kind named twice, an IF
    // of zero, noise offsets that do not ascend, and the report format with a kind other than
    // intermod.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--kinds", "image,noise"},
             {"--kinds", ""},
             {"--kinds", "image,image"},
             {"--rx-if", "0"},
             {"--rx-lo", "middle"},
             {"--tx-noise", "25:-120;10:-130"},
             {"--turnaround", "-1"},
             {"--format", "report", "--kinds", "image"},
         }) {
        std::vector<std::string> line = arguments;
        // With both site files added the line is otherwise complete, so the error can only come
        // from the option under test.
        line.insert(line.end(), {"A.XMT", "A.RCV"});
        EXPECT_EQ(parseCheckArguments(line).kind, CheckRequest::Kind::UsageError) << arguments.front();
    }
    // The counterpart of the last case above: the same format with intermod alone is accepted, and
    // without levels. The arguments are only parsed, so the two files need not exist.
    const CheckRequest report = parseCheckArguments({"--format", "report", "--kinds", "intermod", "A.XMT", "A.RCV"});
    EXPECT_EQ(report.kind, CheckRequest::Kind::Run) << report.error;
    EXPECT_FALSE(report.options.levels);
}

TEST_F(CositeRows, aBadCositeCellNamesItsLine) {
    writeFile("BAD.csv", "name,tx_mhz,rx_mhz,rx_lo,tx_noise_dbc_hz\nA,150,,,-130\nR,,151,sideways,\nB,152,,,x\n");
    const CheckRequest request = parseCheckArguments({"-q", "BAD.csv"});
    Capture out, errors;
    // Bad input ends with status 2, unlike the 1 of a run with findings. Both cells must be named
    // in this one run, so reading goes on after the first bad one.
    EXPECT_EQ(runCheck(request.options, out.stream, errors.stream), 2);
    const std::string message = errors.text();
    EXPECT_NE(message.find("BAD.csv:3: rx_lo \"sideways\""), std::string::npos) << message;
    EXPECT_NE(message.find("BAD.csv:4: tx_noise_dbc_hz \"x\""), std::string::npos) << message;
}

}  // namespace
}  // namespace zv
