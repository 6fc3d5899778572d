// The site value: its tables are those the site-file readers load from the
// same frequencies as text, a channel added to it lands where a row of the
// database would put it, and the interactive program's tables convert to it
// and back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "state/state.h"
#include "services/disk.h"
#include "site/channels.h"
#include "site/site.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

// Puts the same string in the text and the value field of a frequency, so a row means the same
// whichever field is read. An empty string means the row has no transmitter or no receiver.
ChannelRow row(std::string name, std::string transmit, std::string receive) {
    ChannelRow made;
    made.name = std::move(name);
    made.transmit = made.transmitValue = std::move(transmit);
    made.receive = made.receiveValue = std::move(receive);
    return made;
}

// The text the tables were once read back from: a frequency a line.
std::string siteText(const std::vector<ChannelRow>& rows, std::string ChannelRow::*value) {
    std::string text;
    // A row with an empty value must add no line at all, because the readers take a blank line as
    // a 0 entry. The rows ("a", "150.5", "") and ("b", "", "160.25") therefore give one transmit
    // line and one receive line.
    for (const ChannelRow& r : rows)
        if (!(r.*value).empty()) text += r.*value + std::string(crlf);
    return text;
}

void expectSameTable(const FrequencyTable& table, const FrequencyTable& expected) {
    // The assertion leaves this helper before the loop could index past the end of a shorter
    // table. The calling test goes on after it.
    ASSERT_EQ(table.entries.size(), expected.entries.size());
    for (std::size_t k = 0; k < table.entries.size(); ++k)
        EXPECT_EQ(table.entries[k], expected.entries[k]) << "entry " << k;  // bit for bit
    EXPECT_EQ(table.exact, expected.exact);
    EXPECT_EQ(table.units, expected.units);
}

// Takes the same rows by two routes, as text through loadSiteTexts and as channels through
// siteChannels and loadSite, and requires equal counts and tables. Each route fills a State of its
// own, so neither can pass on values the other left behind.
void expectTablesOfText(const std::vector<ChannelRow>& rows) {
    State fromText;
    loadSiteTexts(fromText, siteText(rows, &ChannelRow::transmitValue), siteText(rows, &ChannelRow::receiveValue));
    State fromSite;
    loadSite(fromSite, siteChannels("site.csv", rows, DefaultPassband{}));
    EXPECT_EQ(fromSite.transmitCount, fromText.transmitCount);
    EXPECT_EQ(fromSite.receiveCount, fromText.receiveCount);
    expectSameTable(fromSite.transmitTable, fromText.transmitTable);
    expectSameTable(fromSite.receiveTable, fromText.receiveTable);
}

// Frequencies of every kind a row may hold: exact decimals on a grid and
// off it, more digits than the receiver sort's number form keeps (which
// rounds them), exponents, tiny values, equals, in no order.
std::string randomFrequency(std::mt19937& random) {
    // "146.520" and "146.52" are one value in two spellings, which gives the receiver order equal
    // entries to place.
    static const std::vector<std::string> odd = {"150.12345678901234567", "1.5E2",   "0.0001",        "451.0125",
                                                 "999999.999999999",      "146.520", "146.52",        "0.00049",
                                                 "173.999999999999999",   "1e-3",    "160.0000000001"};
    std::uniform_int_distribution<int> pick(0, 3);
    if (pick(random) == 0) return odd[std::uniform_int_distribution<std::size_t>(0, odd.size() - 1)(random)];
    // Steps of 1/80 = 0.0125 from 150 up to 150 + 1920 / 80 = 174. A draw of 3 gives 150.0375,
    // written "150.037500"; six decimals are enough for any step.
    return std::to_string(150 + std::uniform_int_distribution<int>(0, 1920)(random) / 80.0);
}

std::vector<ChannelRow> randomRows(std::mt19937& random) {
    std::vector<ChannelRow> rows;
    const int count = std::uniform_int_distribution<int>(1, 12)(random);
    for (int r = 0; r < count; ++r) {
        // Kind 0 has a transmitter alone, kind 1 a receiver alone and kind 2 both, so no row is
        // empty on both sides.
        const int kind = std::uniform_int_distribution<int>(0, 2)(random);
        rows.push_back(row("C" + std::to_string(r), kind == 1 ? "" : randomFrequency(random),
                           kind == 0 ? "" : randomFrequency(random)));
    }
    return rows;
}

TEST(SiteTables, AreWhatTheReadersLoadFromTheSameFrequenciesAsText) {
    expectTablesOfText({});
    expectTablesOfText({row("a", "150.5", ""), row("b", "", "160.25")});
    expectTablesOfText({row("a", "150.12345678901234567", "150.12345678901234567"), row("b", "1.5E2", "1.5E2")});
    // The seed is fixed, so the site number in the trace leads back to the same rows on a rerun
    // with the same standard library.
    std::mt19937 random(31);
    for (int site = 0; site < 300; ++site) {
        SCOPED_TRACE(site);
        expectTablesOfText(randomRows(random));
    }
}

// Names are compared as well as frequencies because two entries of equal frequency in swapped
// order would otherwise look the same.
void expectSameEntries(const std::vector<ChannelEntry>& entries, const std::vector<ChannelEntry>& expected) {
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(entries[k].name, expected[k].name) << "entry " << k;
        EXPECT_EQ(entries[k].frequency.megahertz, expected[k].frequency.megahertz) << "entry " << k;
        EXPECT_EQ(entries[k].frequency.units, expected[k].frequency.units) << "entry " << k;
        EXPECT_EQ(entries[k].bandwidth, expected[k].bandwidth) << "entry " << k;
        EXPECT_EQ(entries[k].widthUnits, expected[k].widthUnits) << "entry " << k;
    }
}

// Builds a site from the rows and adds a channel, then builds another from the rows with that
// channel last. An added receiver must also take the place of a last row among receivers of equal
// frequency.
TEST(SiteTables, AChannelAddedLandsWhereALastRowOfTheDatabasePutsIt) {
    const DefaultPassband passband{0.0125, 12'500'000};
    std::mt19937 random(7);
    for (int site = 0; site < 300; ++site) {
        SCOPED_TRACE(site);
        std::vector<ChannelRow> rows = randomRows(random);
        ChannelRow added = row("new", randomFrequency(random), randomFrequency(random));
        // Site numbers divisible by 3 add a receiver alone, those with remainder 1 give the
        // receiver its own bandwidth, and the others add both sides with no bandwidth set.
        if (site % 3 == 0) added.transmit = added.transmitValue = "";
        if (site % 3 == 1) added.receiveBandwidth = "25";
        Site grown = siteChannels("site.csv", rows, passband);
        addChannel(grown, added, passband);
        // The channel joins the rows after the grown site is built; any earlier and that site
        // would hold it twice.
        rows.push_back(added);
        const Site whole = siteChannels("site.csv", rows, passband);
        expectSameEntries(grown.transmitters, whole.transmitters);
        expectSameEntries(grown.receivers, whole.receivers);
        EXPECT_EQ(grown.exact, whole.exact);
    }
}

TEST(SiteOfTables, GivesBackTheTablesOfTheInteractiveProgram) {
    // Read as the interactive program reads them: a comma parts two
    // entries, a word is 0, the receivers come out sorted.
    State state;
    loadSiteTexts(state, "150.5,151.25\r\n152\r\n", "abc\r\n160.0125\r\n155.5\r\n");
    const Site site = siteOfTables(state);
    ASSERT_EQ(site.transmitters.size(), 3u);
    // The numbers in the names count from 1, so index 1 is T2. The receivers sort to 0, 155.5,
    // 160.0125, which makes R3 the 160.0125 entry.
    EXPECT_EQ(site.transmitters[1].name, "T2");
    EXPECT_EQ(site.receivers[2].name, "R3");
    State again;
    loadSite(again, site);
    EXPECT_EQ(again.transmitCount, state.transmitCount);
    EXPECT_EQ(again.receiveCount, state.receiveCount);
    expectSameTable(again.transmitTable, state.transmitTable);
    expectSameTable(again.receiveTable, state.receiveTable);
}

TEST(SiteTables, AListPastTheEntryLimitIsRefusedNamingItsFile) {
    State state;
    state.transmitFileName = "SITE.XMT";
    state.receiveFileName = "SITE.RCV";
    Site site;
    // One entry above the limit; default entries will do, since the refusal depends on how many
    // there are. The receiver list stays empty, so the error has to name the transmitter file.
    site.transmitters.resize(static_cast<std::size_t>(siteFileEntryLimit) + 1);
    try {
        loadSite(state, site);
        FAIL() << "the site was loaded";
    } catch (const DeviceError& error) {
        EXPECT_NE(error.message.find("\"SITE.XMT\""), std::string::npos) << error.message;
    }
    // The limit itself is still allowed, and the same state can be loaded after the refusal.
    site.transmitters.resize(static_cast<std::size_t>(siteFileEntryLimit));
    EXPECT_NO_THROW(loadSite(state, site));
    EXPECT_EQ(state.transmitCount, siteFileEntryLimit);
}

}  // namespace
}  // namespace zv
