// The progress panel: its figures after each batch, the end-time forms and
// the runs the plain arithmetic gets wrong.
#include <string>
#include <vector>

#include "screen/console.h"
#include "intermod/batch.h"
#include "intermod/progress.h"
#include "run_screen/progress_panel.h"
#include "run_screen/run_screen.h"
#include "support/headless.h"

namespace zv {
namespace {

// Fixture for tests that run whole batches through testBatch and for tests that call
// drawProgressPanel directly on a prepared state. Both read the figures back from the screen. Time
// comes from front.seconds or from the marks put in state.progress, so every estimate is exact.
class ProgressTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        state.settings.outputDestination = "S";
        state.run.slotReset = 1;
        // The panel shows this text as its start time. It is separate from runStartSeconds: 35990
        // would be 9:59:50, yet the row still reads 10:00.
        state.run.runStartClock = "10:00";
        context.sink = screenRunSink(Destination::Screen, context, shownPanel);
        context.sinkChosen = true;
    }
    // Columns 62..79 of the panel's rows 9..14.
    std::vector<std::string> panel() const {
        std::vector<std::string> rows;
        // Index 61 is column 62 because strings count from 0 and columns from 1; 18 characters
        // then end at column 79.
        for (int r = panelFirstRow; r < panelFirstRow + 6; ++r) rows.push_back(row(r).substr(61, 18));
        return rows;
    }
    std::string endTime() const { return row(14).substr(61, 18); }
    // Draws the panel with an estimate of `left` seconds after a mark at
    // `markSeconds`: one batch of a second tested, `left` batches to go.
    void drawWithSecondsLeft(double markSeconds, double left) {
        state.receiveCount = 1;
        // With left = 2200 there are 2201 batches in all and one has taken one second, so 2200
        // seconds remain.
        state.run.possibleComputations = (1 + left) * productBufferSlots;
        state.run.productsTested = productBufferSlots;
        state.run.progressShown = 1;
        // A mark of 0 puts the start at -1, which still makes one second elapsed.
        state.progress.loopStartSeconds = markSeconds - 1;
        state.progress.lastMarkSeconds = markSeconds;
        ProgressPanel shown;
        drawProgressPanel(state, shown);
    }
    // Declared before context, so it is destroyed after it: the sink kept in context was made with
    // this panel.
    ProgressPanel shownPanel;  // the one the run's batches draw
    RunContext context;
};

// Calc Done counts products times receivers: 800 x 2 = 1600 after the first batch. That took 10
// seconds and 2400 are left, so 10 x 2400 / 1600 = 15.0. After 20 seconds 3200 are done and 800
// left, giving 5.0. The last batch is a short one of 400 and leaves nothing, so the end time is
// the mark itself, 36100 or 10:01:40, shown without its seconds.
TEST_F(ProgressTest, TwoThousandProductsLeaveOneAndAHalfThenAHalfThenNoBatches) {
    state.receiveCount = 2;
    state.run.possibleComputations = 2 * 2000;
    state.run.runStartSeconds = 35990;
    state.progress.loopStartSeconds = 36000;
    const struct {
        double length, markSeconds;
        std::vector<std::string> rows;
    } batches[] = {
        {800,
         36010,
         {"                  ", "Tot Calc      4000", "Calc Done     1600", "Sec Left      15.0", "Start Time   10:00",
          "Est Endtime  10:00"}},
        {800,
         36020,
         {"                  ", "Tot Calc      4000", "Calc Done     3200", "Sec Left       5.0", "Start Time   10:00",
          "Est Endtime  10:00"}},
        {400,
         36100,
         {"                  ", "Tot Calc      4000", "Calc Done     4000", "Sec Left       0.0", "Start Time   10:00",
          "Est Endtime  10:01"}},
    };
    for (const auto& batch : batches) {
        state.run.batchLength = batch.length;
        // The clock must be set before the batch runs, since testBatch takes its mark from it.
        front.seconds = batch.markSeconds;
        testBatch(state, context);
        EXPECT_EQ(panel(), batch.rows);
    }
    // Measured from runStartSeconds, 36100 - 35990, and not from loopStartSeconds, which the
    // estimate uses and which would give 100.
    EXPECT_EQ(state.progress.elapsedSeconds, 110);
}

// Minutes are cut, not rounded: 9:05:59 shows as 9:05. An hour below ten is padded with a blank,
// and one day at most is taken off a sum past midnight.
TEST_F(ProgressTest, EndTimeForms) {
    const struct {
        double markSeconds, left;
        const char* shown;
    } cases[] = {
        {14 * 3600 + 5 * 60, 0, "Est Endtime  14:05"},
        {9 * 3600 + 5 * 60 + 59, 0, "Est Endtime   9:05"},
        {9 * 3600 + 30 * 60, 0, "Est Endtime   9:30"},
        {86000, 2200, "Est Endtime   0:30"},  // 88 200 seconds: the next day
        {86000, 5800, "Est Endtime   1:30"},
        {80000, 2 * secondsPerDay, "Est Endtime  46:13"},  // 48 hours on keep 24 after the single subtraction
        {0, 0, "Est Endtime   0:00"},
    };
    for (const auto& c : cases) {
        drawWithSecondsLeft(c.markSeconds, c.left);
        EXPECT_EQ(endTime(), c.shown) << c.markSeconds << " + " << c.left;
    }
}

// The total has eight places; a wider one is scaled to a letter such as M, G or T, and stars fill
// the field when even that does not fit. In the first case 64000 checks a second leave 71443200 /
// 64000 - 1 = 1115.3 seconds. An hour too wide for two places becomes stars while the minutes
// stay.
TEST_F(ProgressTest, FiguresTooWideForTheirFieldsTakeACompactFormAndNoOtherCell) {
    const struct {
        double receivers, possible, tested, loopStart, mark;
        std::vector<std::string> rows;  // 10, 11, 12 and 14
    } cases[] = {
        {80,
         71443200,
         800,
         36000,
         36001,
         {"Tot Calc  71443200", "Calc Done    64000", "Sec Left    1115.3", "Est Endtime  10:18"}},
        {80,
         714432000,
         800,
         36000,
         36001,
         {"Tot Calc    714.4M", "Calc Done    64000", "Sec Left   11162.0", "Est Endtime  13:06"}},
        {300,
         671629439768,
         1600000,
         36000,
         36200,
         {"Tot Calc    671.6G", "Calc Done   480.0M", "Sec Left  279645.6", "Est Endtime  63:44"}},
        {300,
         343.4e12,
         800,
         36000,
         36001,
         {"Tot Calc    343.4T", "Calc Done   240000", "Sec Left      1.4G", "Est Endtime  **:42"}},
        {1,
         99999999.6,
         800,
         36000,
         36001,  // rounds up to nine digits
         {"Tot Calc    100.0M", "Calc Done      800", "Sec Left  124999.0", "Est Endtime  20:43"}},
        {1,
         1e30,
         800,
         36000,
         36001,
         {"Tot Calc  ********", "Calc Done      800", "Sec Left *********", "Est Endtime  **:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.possible);
        resetScreen();
        // Filling the screen with a visible character makes even a stray blank outside the panel
        // show up as a difference.
        for (int r = 1; r <= 25; ++r) putTextAt(r, 1, std::string(r == 25 ? 79 : 80, 'x'));
        const ScreenModel before = screen();
        // Set after the fill, which moves the cursor, so that the checks at the end prove that
        // drawing puts it back.
        locate(15, 1);
        state.receiveCount = static_cast<std::int16_t>(c.receivers);
        state.run.possibleComputations = c.possible;
        state.run.productsTested = c.tested;
        state.progress.loopStartSeconds = c.loopStart;
        state.progress.lastMarkSeconds = c.mark;
        ProgressPanel shown;
        drawProgressPanel(state, shown);
        EXPECT_EQ((std::vector<std::string>{row(10).substr(61, 18), row(11).substr(61, 18), row(12).substr(61, 18),
                                            row(14).substr(61, 18)}),
                  c.rows);
        // In the panel's rows only the cells left of panelColumn are compared; above and below
        // them, whole rows are.
        for (int r = 1; r <= 25; ++r)
            for (int col = 1; col <= 80; ++col)
                if (r < panelFirstRow || r >= panelFirstRow + panelRows || col < panelColumn) {
                    EXPECT_EQ(cell(r, col), before.at(r, col)) << r << "," << col;
                }
        EXPECT_EQ(cursorRow(), 15);
        EXPECT_EQ(cursorColumn(), 1);
    }
}

// The clock restarts at 0 at midnight, so 10 - 86390 is negative until a day is added: 20 seconds.
// Half the products are tested, so another 20 remain, and the end at 30 seconds past midnight
// reads 0:00.
TEST_F(ProgressTest, ARunThatPassesMidnightKeepsItsTimesPositive) {
    state.receiveCount = 1;
    state.run.possibleComputations = 2 * productBufferSlots;
    state.run.runStartSeconds = 86390;
    state.progress.loopStartSeconds = 86390;
    state.run.batchLength = productBufferSlots;
    front.seconds = 10;
    testBatch(state, context);
    EXPECT_EQ(state.progress.elapsedSeconds, 20);
    EXPECT_EQ(panel()[3], "Sec Left      20.0");
    EXPECT_EQ(endTime(), "Est Endtime   0:00");
    EXPECT_EQ(secondsBetween(86399.5, 0.25), 0.75);
    EXPECT_EQ(secondsBetween(100, 250), 150);
}

// No receivers means 300 products count as 0 checks done, a figure the estimate cannot divide by.
// The time left must come out as 0.0 and the end as the mark, 12:34.
TEST_F(ProgressTest, WithoutReceiversNothingIsLeftAndTheEndIsTheMark) {
    state.receiveCount = 0;
    state.run.runStartSeconds = 36000;
    state.run.batchLength = 300;
    front.seconds = 12 * 3600 + 34 * 60;
    testBatch(state, context);
    EXPECT_EQ(panel(), (std::vector<std::string>{"                  ", "Tot Calc         0", "Calc Done        0",
                                                 "Sec Left       0.0", "Start Time   10:00", "Est Endtime  12:34"}));
}

TEST_F(ProgressTest, PanelComesBackBeforeEachLineWithTheFiguresLastDrawn) {
    state.receiveCount = 1;
    // Receivers are numbered from 1, so entry 0 is only a filler; the product slots below are
    // filled from 1 as well.
    state.receiveTable.entries = {0, 150};
    state.settings.passband = 1;
    state.run.possibleComputations = 3 * productBufferSlots;
    state.run.runStartSeconds = 36000;
    state.progress.loopStartSeconds = 36000;
    for (int s = 1; s <= productBufferSlots; ++s) state.products.slots[static_cast<std::size_t>(s)] = {150};
    state.run.batchLength = productBufferSlots;
    front.seconds = 36030;
    locate(24, 1);
    testBatch(state, context);
    const std::vector<std::string> drawn = panel();
    EXPECT_EQ(drawn[3], "Sec Left      60.0");
    // A drawing now would show other figures; the line shows the last ones,
    // and scrolls them up with it.
    state.run.productsTested += productBufferSlots;
    // A fresh drawing would now find two of three batches done in 100 seconds and show 50.0
    // instead of 60.0.
    front.seconds = 36100;
    writeConflictLine(state, context, 1, 1);
    EXPECT_EQ(row(23).substr(0, 25), "R 150.0000 = (T 150.0000)");
    // The panel is looked for one row higher than it was drawn, because the line written on row 24
    // scrolled the screen and now stands on row 23.
    for (int r = 0; r < 6; ++r) EXPECT_EQ(row(panelFirstRow - 1 + r).substr(61, 18), drawn[static_cast<std::size_t>(r)]);
    // Bringing the panel back takes no new mark, so the time of the last batch stays.
    EXPECT_EQ(state.progress.lastMarkSeconds, 36030);
}

}  // namespace
}  // namespace zv
