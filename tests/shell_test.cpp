// Start-up, the main menu, the keyboard operations and the way out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dialogs/keys.h"
#include "screen/console.h"
#include "services/cp437.h"
#include "shell/shell.h"
#include "support/headless.h"

namespace zv {
namespace {

using testing::HeadlessTest;
using testing::key;

// Drives the line editor and the whole program from scripted keys and checks the resulting screen,
// text and bell count. The first group calls readLine directly, with the prompt and the typed text
// both held in the shared state; the second starts the program afresh for each script and looks at
// the menu. Keys have to be queued before the call that reads them. A script that runs dry
// surfaces as KeysExhausted in the first group and as a false result in the second, which freezes
// the screen at the point where the next key was awaited.
const std::string block(1, darkShade);

// readWith suits only scripts that finish the entry, since readLine returns on Enter, Esc or a
// full line. Tests that stop in mid-entry or leave by F10 queue the keys themselves, so that they
// can expect the exception.
class ShellReadLine : public HeadlessTest {
protected:
    // Types `keys` into readLine at row 5, column 1, after the prompt "P:".
    void readWith(std::initializer_list<std::string_view> keys) {
        type(keys);
        state.inputPrompt = "P:";
        locate(5, 1);
        readLine(state);
    }
};

TEST_F(ShellReadLine, ShowsThePromptAndTheBlockAndEndsOnEnter) {
    readWith({"154.25", "Enter"});
    EXPECT_EQ(state.inputText, "154.25");
    EXPECT_EQ(rowText(5), "P:154.25");  // the block erased by a blank
    EXPECT_EQ(cursorRow(), 6);
    EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(ShellReadLine, TheBlockStandsUnderTheCursorWhileTyping) {
    type({"ab"});
    state.inputPrompt = "P:";
    locate(5, 1);
    EXPECT_THROW(readLine(state), KeysExhausted);
    EXPECT_EQ(rowText(5), "P:ab" + block);
    // The prompt takes columns 1 and 2 and the text 3 and 4, so the block and the cursor share
    // column 5.
    EXPECT_EQ(cursorColumn(), 5);
}

TEST_F(ShellReadLine, BackspaceRemovesTheLastCharacterAndMovesTheBlockBack) {
    readWith({"abc", "Backspace", "Enter"});
    EXPECT_EQ(state.inputText, "ab");
    EXPECT_EQ(rowText(5), "P:ab");
}

// The case 0 shows that Backspace on an empty text does nothing. At 37 characters one is removed,
// leaving 36; at 38 the key is swallowed and adds nothing to the text either.
TEST_F(ShellReadLine, BackspaceWorksUpTo37CharactersAndIsIgnoredFrom38) {
    struct Case {
        std::size_t typed;
        std::size_t kept;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{37, 36}, Case{38, 38}, Case{39, 39}}) {
        SCOPED_TRACE(c.typed);
        clearScreen();
        std::string text(c.typed, 'x');
        readWith({text, "Backspace", "Enter"});
        EXPECT_EQ(state.inputText.size(), c.kept);
        EXPECT_EQ(rowText(5), "P:" + std::string(c.kept, 'x'));
    }
}

// The passband prompt is 47 columns wide, so the 33rd character reaches column 80.
TEST_F(ShellReadLine, TheBlockFollowsATextPastColumn80AndBackspaceErasesBackOverTheRowEnd) {
    const std::string prompt = "Test within +- what PassBand (.0125=12.5Khz) ? ";
    struct Step {
        std::vector<std::string> keys;  // typed after those of the steps before
        std::size_t length;             // of the text typed so far
        int row, column;                // the block, with the cursor on it
    };
    // The block's place follows from 47 prompt columns plus the text length: 32 characters fill 79
    // cells and put it at column 80, and 33 fill the row and push it to column 1 of the next. The
    // steps cross that edge forwards, backwards and forwards again, all below the length where
    // Backspace stops working.
    const Step steps[] = {
        {{std::string(32, '1')}, 32, 10, 80},
        {{"2"}, 33, 11, 1},
        {{"3"}, 34, 11, 2},
        {{"Backspace"}, 33, 11, 1},
        {{"Backspace"}, 32, 10, 80},
        {{"Backspace"}, 31, 10, 79},
        {{"4", "5"}, 33, 11, 1},
    };
    std::vector<std::string> typed;
    for (const Step& step : steps) {
        // Running out of keys ends readLine, so an entry cannot be resumed. Each step therefore
        // replays all the keys so far on a cleared screen.
        typed.insert(typed.end(), step.keys.begin(), step.keys.end());
        SCOPED_TRACE(typed.back());
        clearScreen();
        for (const std::string& k : typed) {
            // An empty result from key means that the string names no key and is typed as plain
            // text.
            std::string named = key(k);
            if (!named.empty()) front.type(named);
            else front.typeText(k);
        }
        state.inputPrompt = prompt;
        locate(10, 1);
        EXPECT_THROW(readLine(state), KeysExhausted);
        ASSERT_EQ(state.inputText.size(), step.length);
        // Every cell of both rows: the prompt, the text, the block, blanks.
        std::string expected = prompt + state.inputText;
        // Two rows of 80 cells, compared whole so that a block left behind at the row end would
        // show.
        expected.resize(160, ' ');
        // Zero-based offset into the joined rows: row 11, column 2 gives 80 + 1 = 81, which equals
        // 47 + 34.
        const std::size_t blockAt = static_cast<std::size_t>((step.row - 10) * 80 + step.column - 1);
        EXPECT_EQ(blockAt, prompt.size() + step.length);
        expected[blockAt] = block[0];
        EXPECT_EQ(row(10) + row(11), expected);
        EXPECT_EQ(cursorRow(), step.row);
        EXPECT_EQ(cursorColumn(), step.column);
    }
    // The text survives in the state although readLine was left by an exception: 34 characters
    // less three, then two more.
    EXPECT_EQ(state.inputText, std::string(31, '1') + "45");
}

TEST_F(ShellReadLine, The40thCharacterEndsTheEntryAsEnterWould) {
    // No Enter is scripted; an editor still waiting for one would throw KeysExhausted here.
    readWith({std::string(lineLimit, '7')});
    EXPECT_EQ(state.inputText, std::string(lineLimit, '7'));
    EXPECT_EQ(rowText(5), "P:" + std::string(lineLimit, '7'));
    EXPECT_EQ(cursorRow(), 6);
    EXPECT_EQ(front.keysLeft(), 0u);
}

TEST_F(ShellReadLine, EscGivesTheEscCharacterWhateverWasTypedAndLeavesTheBlock) {
    readWith({"12", "Esc"});
    // The typed "12" is replaced, not extended, so a caller can recognise Esc by comparing the
    // whole text with escText.
    EXPECT_EQ(state.inputText, escText);
    EXPECT_EQ(rowText(5), "P:12" + block);
}

TEST_F(ShellReadLine, AnArrowKeyAddsItsTwoCharacterCode) {
    readWith({"1", "Up", "Enter"});
    // Built piece by piece because a literal with an embedded zero character would be cut off
    // there on conversion to a string.
    EXPECT_EQ(state.inputText, std::string("1") + '\0' + 'H');
}

TEST_F(ShellReadLine, AnExtendedKeyCanCarryTheTextPast40) {
    // Left adds two characters at once, taking the length from 39 to 41 without passing 40. The
    // automatic end does not occur, y makes it 42, and Enter is needed.
    readWith({std::string(39, 'x'), "Left", "y", "Enter"});
    EXPECT_EQ(state.inputText.size(), 42u);
}

TEST_F(ShellReadLine, F10LeavesFromInsideTheEditor) {
    type({"12", "F10"});
    state.inputPrompt = "P:";
    // Leaving is an exception of its own, distinct from KeysExhausted, and the screen has been
    // cleared by the time it arrives.
    EXPECT_THROW(readLine(state), ExitRequested);
    EXPECT_EQ(rowText(5), "");
}

class ShellMenu : public HeadlessTest {};

// One full box row of 40 cells, matching columns 20 to 59 of the screen.
std::string boxRow(char left, char fill, char right) {
    return std::string(1, left) + std::string(38, fill) + std::string(1, right);
}

TEST_F(ShellMenu, DrawsTheTitleAndTheMenuBoxCellForCell) {
    EXPECT_FALSE(runProgramWithKeys({}));
    EXPECT_EQ(rowText(1), "");
    for (int r = 2; r <= 7; ++r) {
        SCOPED_TRACE(r);
        // Offsets into a row string count from 0 while screen columns count from 1, so offset 4 is
        // column 5.
        std::string logo = row(r).substr(4, 76);
        EXPECT_EQ(row(r).substr(0, 4), "    ");
        const std::string logoGlyphs{mediumShade, fullBlock, lowerHalfBlock, upperHalfBlock};
        EXPECT_EQ(logo.find_first_not_of(logoGlyphs), std::string::npos);
    }
    for (int r : {11, 12, 14, 16, 18, 20, 22}) EXPECT_EQ(row(r).substr(20, 38), std::string(38, ' ')) << r;
    EXPECT_EQ(row(13).substr(19, 40), boxRow(boxDoubleTopLeft, boxDoubleHorizontal, boxDoubleTopRight));
    EXPECT_EQ(row(23).substr(19, 40), boxRow(boxDoubleBottomLeft, boxDoubleHorizontal, boxDoubleBottomRight));
    for (int r = 14; r <= 22; ++r) {
        EXPECT_EQ(row(r)[19], boxDoubleVertical) << r;
        EXPECT_EQ(row(r)[58], boxDoubleVertical) << r;
    }
    EXPECT_EQ(row(15).substr(24, 24), "1)   Pick Site Data File");
    EXPECT_EQ(row(17).substr(24, 26), "2)   Create Site or Modify");
    EXPECT_EQ(row(19).substr(24, 22), "3)   Run Intermod Test");
    EXPECT_EQ(row(21).substr(24, 23), "4)   Pick Screen Colors");
    EXPECT_EQ(rowText(24), std::string(15, ' ') + "Enter your Selection Now!  F10 will Exit Anytime");
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorColumn(), 73);
}

TEST_F(ShellMenu, KeysThatNameNoOptionRingTheBellAndChangeNothing) {
    EXPECT_FALSE(runProgramWithKeys({}));
    std::array<std::string, 25> before;
    for (int r = 1; r <= 25; ++r) before[static_cast<std::size_t>(r - 1)] = row(r);
    // The second run redraws the menu from the start, so comparing all 25 rows also catches an
    // echo of a rejected key.
    EXPECT_FALSE(runProgramWithKeys({"5", "x", "Enter", "Up", "0"}));
    EXPECT_EQ(front.bells, 5);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), before[static_cast<std::size_t>(r - 1)]) << r;
}

TEST_F(ShellMenu, F10LeavesTheProgramLightGreyOnBlack) {
    writeFile("Colors.txt", " 14            1 \r\n 0             7 \r\n 7             0 \r\n");
    EXPECT_TRUE(runProgramWithKeys({"F10"}));
    EXPECT_EQ(rowText(24), "");
    // The file asks for 14 on 1, so 7 on 0 here shows that the way out sets its own colours.
    EXPECT_EQ(cell(24, 1).fg, 7);
    EXPECT_EQ(cell(24, 1).bg, 0);
    EXPECT_EQ(screen().border, 0);
}

TEST_F(ShellMenu, StartUpAppliesTheNormalColoursFromTheColoursFile) {
    writeFile("Colors.txt", " 14            1 \r\n 0             7 \r\n 7             0 \r\n");
    EXPECT_FALSE(runProgramWithKeys({}));
    EXPECT_EQ(cell(15, 25).fg, 14);
    EXPECT_EQ(cell(15, 25).bg, 1);
    // The border takes the normal background colour, 1.
    EXPECT_EQ(screen().border, 1);
}

TEST_F(ShellMenu, AMonochromeDisplayNeitherReadsNorCreatesTheColoursFile) {
    front.colors = 2;
    writeFile("Colors.txt", " 14            1 \r\n");
    EXPECT_FALSE(runProgramWithKeys({}));
    EXPECT_EQ(readFile("Colors.txt"), " 14            1 \r\n");
    // The file's 14 on 1 is not applied, and its single line comes back unchanged.
    EXPECT_EQ(cell(15, 25).fg, 7);
    EXPECT_EQ(cell(15, 25).bg, 0);
}

TEST_F(ShellMenu, OptionFourOnAMonochromeDisplaySaysSoAndReturnsAfterAKey) {
    front.colors = 0;
    EXPECT_FALSE(runProgramWithKeys({"4"}));
    EXPECT_EQ(rowText(1), " Sorry, You must have a Color Monitor for this Option!");
    EXPECT_EQ(front.bells, 1);
    // Each run begins at start-up, so the 4 is typed again before the key that dismisses the
    // message.
    EXPECT_FALSE(runProgramWithKeys({"4", "x"}));
    EXPECT_EQ(row(15).substr(24, 24), "1)   Pick Site Data File");
}

// A ZENDROVAR_THREADS that check would refuse is told on one row at the
// launch, once: the run that follows takes one thread per core and its
// restart shows the menu straight away.
TEST_F(ShellMenu, AThreadsVariableOutsideOneTo1024IsToldOncePerLaunch) {
    ::setenv("ZENDROVAR_THREADS", "2x", 1);
    writeFile("A.XMT", "150\r\n");
    writeFile("A.RCV", "150\r\n");
    EXPECT_FALSE(runProgramWithKeys({}));
    EXPECT_EQ(rowText(12), " ZENDROVAR_THREADS must be a whole number from 1 to 1024, not \"2x\"");
    EXPECT_EQ(rowText(14), " One thread per core is used. Hit any key to continue..");
    // The first x dismisses the notice and the last one ends the run. A notice repeated after the
    // restart would stand in place of the menu checked below.
    EXPECT_FALSE(runProgramWithKeys({"x", "1", "R", "Enter", "Enter", "3", "N", "N", "1", "Enter", "S", "x"}));
    EXPECT_EQ(front.keysLeft(), 0u);
    EXPECT_EQ(row(15).substr(24, 24), "1)   Pick Site Data File");
    ::setenv("ZENDROVAR_THREADS", "4", 1);
    // A value within the range brings the menu up with no key typed. The variable belongs to the
    // whole process, so it is removed at the end to keep it from later tests.
    EXPECT_FALSE(runProgramWithKeys({}));
    EXPECT_EQ(row(15).substr(24, 24), "1)   Pick Site Data File");
    ::unsetenv("ZENDROVAR_THREADS");
}

TEST_F(ShellMenu, AFinishedRunStartsTheProgramOverWithNoSiteFileChosen) {
    writeFile("A.XMT", "150\r\n");
    writeFile("A.RCV", "150\r\n");
    // Option 1 picks both files, option 3 runs to the screen, a key restarts,
    // and option 3 then asks for the site files again.
    EXPECT_FALSE(runProgramWithKeys({"1", "R", "Enter", "Enter", "3", "N", "N", "1", "Enter", "S", "x", "3"}));
    // Had the names outlived the restart, option 3 would have gone on to the set-up questions
    // instead of this prompt.
    EXPECT_EQ(rowText(12), std::string(14, ' ') + "Select (R)ecv or (T)rans Site File (Esc toExit)");
}

}  // namespace
}  // namespace zv
