/*
 * Checks the frequency table listing in both its outputs: lines handed to a callback, and rows
 * drawn on the headless screen. The tests load both tables through setTables, run a listing and
 * compare its text with lines built from fixed columns, a transmitter figure at offset 8 and a
 * receiver figure at offset 35. The tables must be set before a listing runs, and the screen tests
 * also place the cursor first, because the rows start there.
 */
#include <string>
#include <vector>

#include "sites/listing.h"
#include "sites_screens/listing_screen.h"
#include "support/headless.h"

namespace zv {
namespace {

class ListingTest : public testing::HeadlessTest {
protected:
    // The counts are taken before the insertions, so they leave out the unused entry at index 0.
    // For {154.25, 155.1} the count is 2 and the entries are {0, 154.25, 155.1}, with the first
    // frequency at index 1.
    void setTables(std::vector<double> transmitters, std::vector<double> receivers) {
        state.transmitCount = static_cast<std::int16_t>(transmitters.size());
        state.receiveCount = static_cast<std::int16_t>(receivers.size());
        transmitters.insert(transmitters.begin(), 0.0);
        receivers.insert(receivers.begin(), 0.0);
        state.transmitTable.entries = transmitters;
        state.receiveTable.entries = receivers;
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> lines;
        // Each view is copied into a string of its own, so the result does not depend on how long
        // the viewed text lives.
        listFrequencyTables(state, [&](std::string_view line) { lines.emplace_back(line); });
        return lines;
    }
};

// The three line kinds, built from their columns.
std::string both(std::string_view transmitter, std::string_view receiver) {
    // With a ten-character transmitter figure, 8 + 10 + 17 = 35, the offset receiverOnly uses. A
    // wider figure pushes the receiver to the right.
    return std::string(8, ' ') + std::string(transmitter) + std::string(17, ' ') + std::string(receiver);
}
std::string transmitterOnly(std::string_view transmitter) { return std::string(8, ' ') + std::string(transmitter); }
std::string receiverOnly(std::string_view receiver) { return std::string(35, ' ') + std::string(receiver); }

TEST_F(ListingTest, LinesFollowTheCounts) {
    struct Case {
        const char* what;
        std::vector<double> transmitters, receivers;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"no entries", {}, {}, {}},
        {"equal counts print a blank receiver as zero",
         {154.25, 155.1},
         {0, 150},
         {both(" 154.25000", "   0.00000"), both(" 155.10000", " 150.00000")}},
        {"more transmitters: a blank receiver ends the line early",
         {154.25, 155.1, 156},
         {0, 150},
         {transmitterOnly(" 154.25000"), both(" 155.10000", " 150.00000"), transmitterOnly(" 156.00000")}},
        {"more receivers: blank ones in the tail print no line",
         {154.25},
         {0, 150, 0.0005, 160.123456},
         {transmitterOnly(" 154.25000"), receiverOnly(" 150.00000"), receiverOnly(" 160.12346")}},
        // 0.001 lies below the single-precision limit it is compared with.
        {"the limit is single precision",
         {1, 2, 3},
         {0.001, 0.0011},
         {transmitterOnly("   1.00000"), both("   2.00000", "   0.00110"), transmitterOnly("   3.00000")}},
        {"a negative receiver is blank", {1, 2}, {-5}, {transmitterOnly("   1.00000"), transmitterOnly("   2.00000")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both counts and both tables are replaced, so nothing carries over from the case before.
        setTables(c.transmitters, c.receivers);
        EXPECT_EQ(listed(), c.lines);
    }
}

TEST_F(ListingTest, OnScreenStartsAtTheCursorWithValuesInTheirColumns) {
    setTables({154.25, 155.1}, {150.5});
    locate(5, 1);
    listFrequencyTablesOnScreen(state);
    EXPECT_EQ(rowText(4), "");
    EXPECT_EQ(row(5).substr(8, 10), " 154.25000");
    EXPECT_EQ(row(5).substr(35, 10), " 150.50000");
    // 35 + 10 = 45, so no text follows the receiver figure.
    EXPECT_EQ(rowText(5).size(), 45u);
    EXPECT_EQ(rowText(6), transmitterOnly(" 155.10000"));
    EXPECT_EQ(cursorRow(), 7);
    EXPECT_EQ(cursorColumn(), 1);
}

// A figure too wide for its column: on the screen in compact form within
// the column, each line on one row; the report keeps the figure in full.
TEST_F(ListingTest, AFigureTooWideForItsColumnIsCompactOnTheScreenOnly) {
    // 9999.99999 fills the ten characters exactly and stays in full, while 99999.5 would need
    // eleven with its five decimals and becomes 100.0K.
    setTables({12345.678, 123456789, -12345, 9999.99999, 2}, {1e308, 99999.5, 150});
    locate(5, 1);
    listFrequencyTablesOnScreen(state);
    EXPECT_EQ(rowText(5), both("     12.3K", "**********"));
    EXPECT_EQ(rowText(6), both("    123.5M", "    100.0K"));
    EXPECT_EQ(rowText(7), both("    -12.3K", " 150.00000"));
    EXPECT_EQ(rowText(8), transmitterOnly("9999.99999"));
    EXPECT_EQ(rowText(9), transmitterOnly("   2.00000"));
    EXPECT_EQ(cursorRow(), 10);

    const std::vector<std::string> lines = listed();
    ASSERT_EQ(lines.size(), 5u);
    // The report marks a too wide figure with a percent sign and keeps the 17 spaces, so this
    // receiver starts at 8 + 12 + 17 = 37.
    const std::string first = transmitterOnly("%12345.67800") + std::string(17, ' ');
    ASSERT_TRUE(lines[0].starts_with(first)) << lines[0];
    const std::string receiver = lines[0].substr(first.size());
    EXPECT_EQ(receiver.size(), 1 + 309 + 6u);  // the largest doubles have 309 integer digits
    // The digits after the leading zeros come from the double nearest to 1e308, which is not
    // exactly that power of ten.
    EXPECT_TRUE(receiver.starts_with("%1000000000000000010979")) << receiver;
    EXPECT_TRUE(receiver.ends_with(".00000")) << receiver;
    EXPECT_EQ(lines[1], both("%123456789.00000", "%99999.50000"));
    EXPECT_EQ(lines[2], both("%-12345.00000", " 150.00000"));
}

}  // namespace
}  // namespace zv
