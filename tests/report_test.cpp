// The report header in "CONFLICT.DAT" and on the printer.
#include <string>
#include <vector>

#include "report/report.h"
#include "support/headless.h"

namespace zv {
namespace {

// The fixture fixes whatever the header prints: file names, both tables, settings, time and date.
// hillHeader is the text these values must give, so a change to one needs a change to the other.
class ReportTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        state.transmitFileName = "HILL.XMT";
        state.receiveFileName = "HILL.RCV";
        // Entry 0 is a filler that is not printed; the counts cover only the entries after it.
        state.transmitTable.entries = {0, 151.025, 152.05};
        state.transmitCount = 2;
        state.receiveTable.entries = {0, 150, 160.5};
        state.receiveCount = 2;
        state.settings.harmonicOrder = 2;
        state.settings.passband = 0.0125;
        front.seconds = 9 * 3600 + 7 * 60 + 5;
        front.dateText = "03-04-2027";
    }
};

// Eighteen lines without line ends: fourteen before the frequencies, one for each pair of table
// entries, and two blank ones. A passband below 1 has no zero before its point.
const std::vector<std::string> hillHeader = {
    "                       Zendrovar Conflict Report",
    "                 Time Now 09:07:05  Today's Date 03-04-2027",
    "",
    "",
    "Transmitter Site File uses in this study :HILL.XMT",
    "Receiver Site File used in this study    :HILL.RCV",
    "",
    "",
    "  The following Xmit Frequencies are being Tested to the 2 Harmonic Order,",
    "  within a Recv PassBand of (+) or (-) .0125 Mhz. ",
    "",
    "",
    "         Xmit= 2                    Recv= 2",
    "",
    "         151.02500                  150.00000",
    "         152.05000                  160.50000",
    "",
    "",
};

TEST_F(ReportTest, FileHeaderIsAppendedWithLineEnds) {
    writeFile("CONFLICT.DAT", "earlier report\r\n");
    {
        AppendChannel file;
        openAppend(file, reportFileName);
        appendReportHeaderToFile(state, file);
    }
    std::string expected = "earlier report\r\n";
    for (const std::string& line : hillHeader) expected += line + "\r\n";
    EXPECT_EQ(readFile("CONFLICT.DAT"), expected);
}

// The printer takes bare lines; the CR LF pairs are added only on the way to the file.
TEST_F(ReportTest, PrinterGetsTheSameLines) {
    printReportHeader(state);
    EXPECT_EQ(front.printed, hillHeader);
}

// The passband field has four decimals and no place before the point. 0.00001 therefore rounds to
// .0000, and 1.5 does not fit and is printed whole behind a percent sign, as PRINT USING does in
// BASIC.
TEST_F(ReportTest, SettingsAndCountsInTheirForms) {
    const struct {
        float order;
        double passband;
        const char* orderLine;
        const char* passbandLine;
    } cases[] = {
        {3, 0.00001f, "  The following Xmit Frequencies are being Tested to the 3 Harmonic Order,",
         "  within a Recv PassBand of (+) or (-) .0000 Mhz. "},
        {1, 1.5, "  The following Xmit Frequencies are being Tested to the 1 Harmonic Order,",
         "  within a Recv PassBand of (+) or (-) %1.5000 Mhz. "},
    };
    for (const auto& c : cases) {
        state.settings.harmonicOrder = c.order;
        state.settings.passband = c.passband;
        const std::vector<std::string> lines = reportHeaderLines(state);
        EXPECT_EQ(lines[8], c.orderLine);
        EXPECT_EQ(lines[9], c.passbandLine);
    }
}

// A fresh State replaces the fixture's values. Without frequency rows the header is 18 - 2 = 16
// lines, and the labels stay with nothing after them.
TEST_F(ReportTest, NoTablesAndNoFileNames) {
    state = State{};
    const std::vector<std::string> lines = reportHeaderLines(state);
    // This has to stop the test on a mismatch, since the indexes up to 15 below would otherwise
    // read past the end.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[4], "Transmitter Site File uses in this study :");
    EXPECT_EQ(lines[5], "Receiver Site File used in this study    :");
    EXPECT_EQ(lines[12], "         Xmit= 0                    Recv= 0");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "");
    EXPECT_EQ(lines[15], "");
}

}  // namespace
}  // namespace zv
