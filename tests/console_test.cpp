// The virtual screen and the keyboard latch.
#include <gtest/gtest.h>

#include "screen/console.h"
#include "support/headless.h"

namespace zv {
namespace {

using testing::HeadlessTest;

class ConsoleScreen : public HeadlessTest {};

// a, b and c fill columns 78 to 80 of row 3, d and e open row 4, and the cursor is left on column
// 3.
TEST_F(ConsoleScreen, WritingWrapsAtColumn80ToTheNextRow) {
    locate(3, 78);
    putText("abcde");
    EXPECT_EQ(screenChar(3, 78), 'a');
    EXPECT_EQ(screenChar(3, 80), 'c');
    EXPECT_EQ(screenChar(4, 1), 'd');
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 3);
}

// The line end moves rows 2 to 24 up by one, so "last" ends on row 23 and the cursor stays on row
// 24 at column 1.
TEST_F(ConsoleScreen, LineEndOnRow24ScrollsRowsOneTo24AndLeavesRow25) {
    putTextAt(1, 1, "top");
    putTextAt(2, 1, "second");
    putTextAt(25, 1, "bottom row");
    locate(24, 5);
    putText("last\n");
    EXPECT_EQ(rowText(1), "second");
    EXPECT_EQ(rowText(23), "    last");
    EXPECT_EQ(rowText(24), "");
    EXPECT_EQ(rowText(25), "bottom row");
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(ConsoleScreen, Row25IsWrittenOnlyInPlaceAndNeverScrolls) {
    putTextAt(1, 1, "keep");
    locate(25, 78);
    // x, y and z take columns 78 to 80, then ! replaces z because the cursor cannot leave the last
    // cell.
    putText("xyz!");
    EXPECT_EQ(rowText(1), "keep");
    EXPECT_EQ(screenChar(25, 80), '!');  // the last cell takes every further character
    EXPECT_EQ(cursorRow(), 25);
}

TEST_F(ConsoleScreen, WrapOnRow24ScrollsToo) {
    putTextAt(1, 1, "gone");
    // The a fits on column 80. The b needs a new row, so the scroll carries the a up to row 23
    // first.
    locate(24, 80);
    putText("ab");
    EXPECT_EQ(rowText(1), "");
    EXPECT_EQ(screenChar(23, 80), 'a');
    EXPECT_EQ(screenChar(24, 1), 'b');
}

TEST_F(ConsoleScreen, BellSoundsAndShowsNothing) {
    locate(5, 5);
    putText("a\ab");
    EXPECT_EQ(front.bells, 1);
    EXPECT_EQ(rowText(5), "    ab");
}

TEST_F(ConsoleScreen, ClearFillsWithTheCurrentColoursAndHomesTheCursor) {
    setColors(14, 12);  // background 12 shows as 4
    clearScreen();
    EXPECT_EQ(cell(25, 80).fg, 14);
    EXPECT_EQ(cell(25, 80).bg, 4);
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(ConsoleScreen, ColoursOutsideWhatTheScreenTakesAreClamped) {
    setColors(40, -3);
    setBorder(99);
    putTextAt(1, 1, "x");
    // 40 is cut to 31, which is 16 for blinking plus colour 15; -3 becomes 0 and the border 99
    // becomes 15.
    EXPECT_EQ(screen().foreground, 31);
    EXPECT_TRUE(cell(1, 1).blink);
    EXPECT_EQ(cell(1, 1).fg, 15);
    EXPECT_EQ(cell(1, 1).bg, 0);
    EXPECT_EQ(screen().border, 15);
}

TEST_F(ConsoleScreen, ScreenChannelMovesLeftOnCharacter29) {
    locate(2, 10);
    // The literal is split because "\x1dc" would be read as one longer hex escape. Two steps left
    // from column 12 reach column 10, so c replaces a.
    scrnWrite("ab\x1d\x1d"
              "c");
    EXPECT_EQ(rowText(2), "         cb");
    EXPECT_EQ(cursorColumn(), 11);
    locate(4, 1);
    // From column 1 the step goes to column 80 of the row above; at the top left corner there is
    // nowhere to go.
    scrnWrite("\x1d");
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(cursorColumn(), 80);
    locate(1, 1);
    scrnWrite("\x1d");
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorColumn(), 1);
    putTextAt(3, 1, "\x1d");  // elsewhere 29 is an ordinary glyph
    EXPECT_EQ(screenChar(3, 1), 29);
}

class ConsoleKeys : public HeadlessTest {};

TEST_F(ConsoleKeys, F10LeavesAtAKeyWaitWithTheScreenClearedLightGreyOnBlack) {
    setColors(14, 1);
    setBorder(3);
    putTextAt(1, 1, "busy");
    front.type(extendedKey(scanF10));
    EXPECT_THROW(nextKey(), ExitRequested);
    EXPECT_EQ(rowText(1), "");
    EXPECT_EQ(cell(1, 1).fg, 7);
    EXPECT_EQ(cell(1, 1).bg, 0);
    EXPECT_EQ(screen().border, 0);
}

// Between steps the keyboard is looked at once in 30 ms of the front end's
// clock, the first time at once.
TEST_F(ConsoleKeys, F10DuringAComputationLeavesAndOtherKeysWaitTheirTurn) {
    front.typeAhead("a");
    // This first look finds the a, which must be kept for nextKey and not dropped.
    checkExit();
    EXPECT_EQ(nextKey(), "a");
    front.typeAhead(extendedKey(scanF10));
    // 25 ms is too soon for another look, so F10 goes unseen; 10 ms more makes 35 and it is found.
    front.elapsed += 0.025;
    EXPECT_NO_THROW(checkExit());
    front.elapsed += 0.01;
    EXPECT_THROW(checkExit(), ExitRequested);
}

TEST_F(ConsoleKeys, F10AnswersDuringAPause) {
    front.typeAhead(extendedKey(scanF10));
    EXPECT_THROW(pauseSeconds(5), ExitRequested);
    // Five seconds were asked for, so the pause must look for keys as it goes rather than wait in
    // one piece.
    EXPECT_LT(front.pausedSeconds, 0.1);
}

}  // namespace
}  // namespace zv
