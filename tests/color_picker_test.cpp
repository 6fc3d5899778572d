// The colour picker: the sample lines, the marker, the colour steps and the save.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>

#include "colors/colors.h"
#include "screen/console.h"
#include "services/cp437.h"
#include "support/headless.h"

namespace zv {
namespace {

using testing::HeadlessTest;

// Drives the colour picker through queued keys and checks the screen cells, the colour scheme in
// memory, the tones and the bytes of "Colors.txt". A picker run reads the file when it holds a
// scheme, or else takes the scheme already in state.colors, then steps the colours of the marked
// line. Esc saves and hands control back to the main menu, while a run whose keys give out before
// Esc saves nothing. The later tests put links, a directory and a read-only file in the way of the
// save, and go through the whole program to see the colours carry over into the menu.
const char* const defaultColorsFile = " 7             0 \r\n 0             7 \r\n 7             0 \r\n";
// The six values all differ, so a foreground taken for a background, or one line for another,
// shows up in a comparison.
const char* const customColorsFile = " 14            1 \r\n 0             3 \r\n 15            4 \r\n";

// The values come in the order of the file: normal, reverse, hilight, each foreground before
// background. They stay doubles because a scheme may hold fractions, as 7.5 does in a test below.
std::array<double, 6> values(const ColorScheme& s) {
    return {s.normalForeground,  s.normalBackground,  s.reverseForeground,
            s.reverseBackground, s.hilightForeground, s.hilightBackground};
}

class ColorPicker : public HeadlessTest {
protected:
    // Runs the picker on `keys`; the screen is left as the picker shows it
    // after the last key.
    void runUntilKeysRunOut(std::initializer_list<std::string_view> keys) {
        // The picker asks for one key more than was queued, and the front end then throws
        // KeysExhausted. The picker has not seen Esc by then, so the steps change state.colors but
        // not the file.
        type(keys);
        EXPECT_THROW(runColorPicker(state), KeysExhausted);
    }
    // Types the keys and then Esc, so the picker ends by itself and saves. A test whose save
    // raises a message can't use this: it has to queue a further key after Esc to answer it.
    Next runToEsc(std::initializer_list<std::string_view> keys) {
        type(keys);
        type({"Esc"});
        return runColorPicker(state);
    }
    // Row of the marker among the three sample rows, 0 when none shows it.
    int markerRow() const {
        // Gives the first row that shows the marker, so a second marker further down would go
        // unseen; the wrap test checks the other rows for that reason.
        for (int r = 10; r <= 12; ++r)
            if (cell(r, 21).ch == rightPointer) return r;
        return 0;
    }
    // Foreground comes first, then background. The cells hold bytes; widening them to int lets the
    // result be compared with a plain std::array{7, 0}.
    std::array<int, 2> colorsAt(int r, int c) const { return {cell(r, c).fg, cell(r, c).bg}; }
};

TEST_F(ColorPicker, DrawsTheInstructionsTheMarkerAndEachSampleInItsRole) {
    writeFile("Colors.txt", customColorsFile);
    state.colors.normalForeground = 2;  // the picker starts from the file, not from memory
    runUntilKeysRunOut({});
    EXPECT_EQ(row(2), "  SELECT the area you want to change with the Up/Down arrows                    ");
    EXPECT_EQ(rowText(3), "     Use Grey PLUS to Change  Letters");
    EXPECT_EQ(rowText(4), "     Use Grey MINUS to Change Backgrounds.");
    EXPECT_EQ(rowText(5), "     Hit the ESC key when you are finished.");
    // Column 80 lies beyond the text of these rows, so checking it as well as column 3 shows that
    // the colours cover the full width.
    for (int r = 2; r <= 5; ++r) {
        // The extra parentheses around std::array{...} are needed: the macro would otherwise split
        // its arguments at the comma inside the braces.
        EXPECT_EQ(colorsAt(r, 3), (std::array{7, 0})) << r;
        EXPECT_EQ(colorsAt(r, 80), (std::array{7, 0})) << r;
    }
    // Offset 20 in the string is column 21, as cells count from 1. The marker stands there, and
    // the sample text runs from column 23 to 55.
    EXPECT_EQ(row(10).substr(20, 35), "\x10      To Change  NORMAL  Colors   ");
    EXPECT_EQ(row(11).substr(20, 35), "       To Change  REVERSE Colors   ");
    EXPECT_EQ(row(12).substr(20, 35), "       To Change  HILIGHT Colors   ");
    for (int r = 10; r <= 12; ++r) {
        EXPECT_EQ(colorsAt(r, 21), (std::array{15, 0})) << r;  // 15 on 8; 8 shows as 0
        EXPECT_EQ(colorsAt(r, 22), (std::array{15, 0})) << r;
    }
    // Columns 25 and 54 lie near the two ends of the sample, so the role's colours are seen to
    // reach across it.
    EXPECT_EQ(colorsAt(10, 25), (std::array{14, 1}));
    EXPECT_EQ(colorsAt(10, 54), (std::array{14, 1}));
    EXPECT_EQ(colorsAt(11, 25), (std::array{0, 3}));
    EXPECT_EQ(colorsAt(12, 54), (std::array{15, 4}));
    EXPECT_EQ(screen().border, 1);
}

TEST_F(ColorPicker, TheMarkerWrapsAroundTheThreeLines) {
    struct Case {
        std::initializer_list<std::string_view> keys;
        int row;
    };
    // An initializer_list doesn't own its strings. Here they live as long as this array, because
    // each list is initialised in place; a Case filled by assignment from a temporary list would
    // be left dangling.
    const Case cases[] = {
        {{"Down"}, 11},
        {{"Down", "Down"}, 12},
        {{"Down", "Down", "Down"}, 10},
        {{"Up"}, 12},
        {{"Up", "Up", "Up", "Up"}, 12},
        {{"Down", "Up"}, 10},
        {{"Right", "Left", "Home", "F1"}, 10},  // other extended keys do nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Each run puts the marker back on row 10, so the cases don't depend on one another. Four
        // times Up goes 12, 11, 10 and 12 again.
        runUntilKeysRunOut(c.keys);
        EXPECT_EQ(markerRow(), c.row);
        for (int r = 10; r <= 12; ++r) {
            if (r != c.row) {
                EXPECT_EQ(row(r).substr(20, 2), "  ");
            }
        }
    }
}

TEST_F(ColorPicker, PlusStepsTheLettersAndMinusTheBackgroundOfTheMarkedLineOnly) {
    writeFile("Colors.txt", defaultColorsFile);
    // The marker moves to REVERSE, where two pluses take the letters from 0 to 2 and one minus
    // takes the background from 7 to 6. On HILIGHT one minus takes the background from 0 round to
    // 15.
    runToEsc({"Down", "+", "+", "-", "Down", "-"});
    EXPECT_EQ(values(state.colors), (std::array{7.0, 0.0, 2.0, 6.0, 7.0, 15.0}));
    EXPECT_EQ(readFile("Colors.txt"), " 7             0 \r\n 2             6 \r\n 7             15 \r\n");
}

TEST_F(ColorPicker, BothStepsWrapAndSixteenStepsComeBackToTheStart) {
    struct Case {
        const char* file;
        std::string keys;
        std::array<double, 6> expected;
    };
    // The steps run round 0 to 15. In the last case 14 plus seventeen steps is 31, sixteen too
    // many, which leaves 15; two steps down from background 1 pass 0 and end at 15.
    const Case cases[] = {
        {" 15            0 \r\n 0             7 \r\n 7             0 \r\n", "+", {0, 0, 0, 7, 7, 0}},
        {" 7             0 \r\n 0             7 \r\n 7             0 \r\n", "-", {7, 15, 0, 7, 7, 0}},
        {customColorsFile, std::string(16, '+'), {14, 1, 0, 3, 15, 4}},
        {customColorsFile, std::string(16, '-'), {14, 1, 0, 3, 15, 4}},
        {customColorsFile, std::string(17, '+') + std::string(2, '-'), {15, 15, 0, 3, 15, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        writeFile("Colors.txt", c.file);
        // The whole string goes in as one element, and the expected values need each of its
        // characters to count as a key press of its own.
        runToEsc({c.keys});
        EXPECT_EQ(values(state.colors), c.expected);
    }
}

TEST_F(ColorPicker, BackgroundsEightToFifteenShowAsZeroToSevenButAreSavedAsTyped) {
    writeFile("Colors.txt", defaultColorsFile);
    runToEsc({"-"});
    // NORMAL 7 on 15: light grey on light grey, and the border turns white.
    EXPECT_EQ(colorsAt(10, 25), (std::array{7, 7}));
    // The border takes the value 15 as it stands, while a cell's background shows 15 less 8, which
    // is 7.
    EXPECT_EQ(screen().border, 15);
    EXPECT_EQ(readFile("Colors.txt"), " 7             15 \r\n 0             7 \r\n 7             0 \r\n");
}

TEST_F(ColorPicker, TheBorderFollowsTheNormalBackgroundWhicheverLineIsChanged) {
    // The three backgrounds differ before and after the steps, so a border that followed the wrong
    // line would not be 4.
    writeFile("Colors.txt", " 7             4 \r\n 0             2 \r\n 7             6 \r\n");
    runUntilKeysRunOut({"Down", "-", "Down", "-"});
    EXPECT_EQ(screen().border, 4);
    EXPECT_EQ(colorsAt(11, 25), (std::array{0, 1}));
    EXPECT_EQ(colorsAt(12, 25), (std::array{7, 5}));
    // The first run ended without Esc, so this one starts from the unchanged file with the marker
    // back on NORMAL: 4 less 1 gives the border 3.
    runUntilKeysRunOut({"-"});
    EXPECT_EQ(screen().border, 3);
    EXPECT_EQ(colorsAt(10, 25), (std::array{7, 3}));
}

TEST_F(ColorPicker, EveryKeySoundsTheToneAndOtherKeysChangeNothing) {
    writeFile("Colors.txt", customColorsFile);
    runToEsc({"x", "Enter", "7", "Backspace"});
    // Four keys without effect and the Esc that runToEsc adds make five tones.
    ASSERT_EQ(front.tones.size(), 5u);
    for (const ToneRecord& tone : front.tones) {
        EXPECT_EQ(tone.hertz, colorPickerKeyTone.hertz);
        EXPECT_EQ(tone.ticks, colorPickerKeyTone.ticks);
    }
    EXPECT_EQ(readFile("Colors.txt"), customColorsFile);
    EXPECT_EQ(markerRow(), 10);
}

TEST_F(ColorPicker, EscWithoutChangesRewritesTheSameBytes) {
    writeFile("Colors.txt", customColorsFile);
    // The word struct is required here, since stat is also the name of the function called below.
    struct stat before {};
    ASSERT_EQ(::stat("Colors.txt", &before), 0);
    EXPECT_EQ(runToEsc({}), Next::MainMenu);
    struct stat after {};
    ASSERT_EQ(::stat("Colors.txt", &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // written anew, not left alone
    EXPECT_EQ(readFile("Colors.txt"), customColorsFile);
}

TEST_F(ColorPicker, EscLeavesTheHilightColoursInForce) {
    writeFile("Colors.txt", customColorsFile);
    runToEsc({});
    // The last role applied stays in force for whatever is drawn next, while the border keeps the
    // normal background, 1.
    EXPECT_EQ(screen().foreground, 15);
    EXPECT_EQ(screen().background, 4);
    EXPECT_EQ(screen().border, 1);
}

TEST_F(ColorPicker, HandEditedValuesAreTakenAsTheyStandAndPlusWrapsOnlyAtExactlySixteen) {
    writeFile("Colors.txt", " 7.5           0 \r\n 14.5          7 \r\n 7             0 \r\n");
    // A step adds 1 and goes back to 0 on meeting 16 exactly. From 14.5 the steps give 15.5, 16.5
    // and 17.5, which pass 16 without meeting it.
    runToEsc({"+", "Down", "+", "+", "+"});
    EXPECT_EQ(values(state.colors), (std::array{8.5, 0.0, 17.5, 7.0, 7.0, 0.0}));
    EXPECT_EQ(readFile("Colors.txt"), " 8.5           0 \r\n 17.5          7 \r\n 7             0 \r\n");
}

TEST_F(ColorPicker, WithoutAReadableFileTheSchemeInForceIsEditedAndSaved) {
    // The cast gives both elements the type const char*; a bare nullptr beside a string would
    // leave the list without a common type.
    for (const char* file : {static_cast<const char*>(nullptr), "1 2 3"}) {
        SCOPED_TRACE(file ? file : "missing");
        if (file) writeFile("Colors.txt", file);
        state.colors = ColorScheme{14, 1, 0, 3, 15, 4};
        runToEsc({"+"});
        EXPECT_EQ(values(state.colors), (std::array{15.0, 1.0, 0.0, 3.0, 15.0, 4.0}));
        EXPECT_EQ(readFile("Colors.txt"), " 15            1 \r\n 0             3 \r\n 15            4 \r\n");
    }
}

// Esc writes only a Colors.txt of its own, as the start-up does: a link
// may name any file, that only the user knows the worth of. The refusal
// is told, and the colours picked are in force all the same.
TEST_F(ColorPicker, EscSavesNoLinkNorAnythingButAnOrdinaryFile) {
    std::filesystem::create_directory(directory / "elsewhere");
    const std::string important = "important text\r\n";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* kind;
    };
    // The lambdas hold references to the locals and the fixture, and run later in the loop, one at
    // a time, so each case finds the name "Colors.txt" free.
    const Case cases[] = {
        {"a link to a scheme",
         [&] {
             writeFile("elsewhere/scheme.txt", customColorsFile);
             std::filesystem::create_symlink(directory / "elsewhere" / "scheme.txt", directory / "Colors.txt");
         },
         "a symbolic link"},
        {"a link to a file that holds no scheme",
         [&] {
             writeFile("elsewhere/important.txt", important);
             std::filesystem::create_symlink("elsewhere/important.txt", directory / "Colors.txt");
         },
         "a symbolic link"},
        {"a link to nothing", [&] { std::filesystem::create_symlink("elsewhere/gone.txt", directory / "Colors.txt"); },
         "a symbolic link"},
        {"a directory", [&] { std::filesystem::create_directory(directory / "Colors.txt"); }, "no ordinary file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all takes away a link itself and not what it names, so the files in "elsewhere"
        // survive for the checks after the loop. Finding nothing, as in the first case, is no
        // error.
        std::filesystem::remove_all(directory / "Colors.txt");
        c.make();
        // symlink_status tells the type of the link itself; status would follow it to its target.
        const auto before = std::filesystem::symlink_status(directory / "Colors.txt").type();
        state = State{};
        // The same scheme as in the linked file, so one plus gives 15 whether the picker starts
        // from the file or from memory.
        state.colors = ColorScheme{14, 1, 0, 3, 15, 4};
        type({"+", "Esc", "Enter"});
        EXPECT_EQ(runColorPicker(state), Next::MainMenu);
        // Two rows, the second after a blank of the message.
        EXPECT_EQ(rowText(12) + rowText(13), " \"Colors.txt\" is " + std::string(c.kind) +
                                                 ", left as it is: the colours are not saved, only used until the "
                                                 "program ends.");
        // No key left over means that Enter was taken by the message.
        EXPECT_EQ(front.keysLeft(), 0u);
        EXPECT_EQ(state.colors.normalForeground, 15);
        EXPECT_EQ(std::filesystem::symlink_status(directory / "Colors.txt").type(), before);
    }
    EXPECT_EQ(readFile("elsewhere/scheme.txt"), customColorsFile);
    EXPECT_EQ(readFile("elsewhere/important.txt"), important);
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(std::filesystem::exists(directory / "elsewhere" / "gone.txt"));
    // The directory must stay the last case, since this looks at what the loop leaves behind.
    EXPECT_TRUE(std::filesystem::is_empty(directory / "Colors.txt"));
}

TEST_F(ColorPicker, AFailedSaveIsToldWithTheFileNameAndTheOldFileStays) {
    writeFile("Colors.txt", customColorsFile);
    ::chmod("Colors.txt", 0444);
    // Enter answers the message that the failed save puts on the screen.
    type({"+", "Esc", "Enter"});
    EXPECT_EQ(runColorPicker(state), Next::MainMenu);
    EXPECT_NE(rowText(12).find("\"Colors.txt\""), std::string::npos) << rowText(12);
    EXPECT_NE(rowText(12).find("read-only"), std::string::npos) << rowText(12);
    EXPECT_EQ(readFile("Colors.txt"), customColorsFile);
    EXPECT_EQ(front.keysLeft(), 0u);
}

// Adds nothing to its base; it gives the tests that run the whole program a suite name of their
// own, with the same helpers.
class ColorPickerMenu : public ColorPicker {};

TEST_F(ColorPickerMenu, OptionFourDrawsTheMenuInTheHilightColoursAfterEsc) {
    writeFile("Colors.txt", customColorsFile);
    runProgramWithKeys({"4", "Down", "Down", "+", "Esc"});
    EXPECT_EQ(rowText(15).substr(24, 24), "1)   Pick Site Data File");
    EXPECT_EQ(colorsAt(15, 25), (std::array{0, 4}));  // HILIGHT 15 + 1 wrapped to 0, on 4
    EXPECT_EQ(screen().border, 1);
    EXPECT_EQ(readFile("Colors.txt"), " 14            1 \r\n 0             3 \r\n 0             4 \r\n");
}

// Colours that could not be saved hold for the rest of the launch: over a
// restart after a test run, and in the picker again, rather than the
// scheme the link's file holds.
TEST_F(ColorPickerMenu, ColoursThatCouldNotBeSavedHoldUntilTheProgramEnds) {
    writeFile("scheme.txt", customColorsFile);
    std::filesystem::create_symlink("scheme.txt", directory / "Colors.txt");
    writeFile("A.XMT", "150\r\n");
    writeFile("A.RCV", "150\r\n");
    // The first Enter answers the notice of the unsaved colours. The keys after it go through a
    // test run, whose end restarts the program, and the last 4 opens the picker again.
    runProgramWithKeys({"4", "Down", "Down", "+", "Esc", "Enter", "1", "R", "Enter", "Enter", "3", "N", "N", "1", "Enter",
                        "S", "x", "4"});
    EXPECT_EQ(front.keysLeft(), 0u);
    EXPECT_EQ(rowText(12).substr(24, 30), "   To Change  HILIGHT Colors");
    EXPECT_EQ(colorsAt(12, 25), (std::array{0, 4}));  // the file's 15 + 1 wrapped to 0, on 4
    EXPECT_EQ(readFile("scheme.txt"), customColorsFile);
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "Colors.txt"));
}

TEST_F(ColorPickerMenu, OptionFourOnAMonochromeDisplayApologisesAndReturnsToTheMenu) {
    // Two colours are too few to count as a colour display. The setting belongs to the front end,
    // so it holds for both runs below.
    front.colors = 2;
    runProgramWithKeys({"4"});
    EXPECT_EQ(rowText(1), " Sorry, You must have a Color Monitor for this Option!");
    EXPECT_EQ(front.bells, 1);
    EXPECT_FALSE(exists("Colors.txt"));
    // The x is taken by the apology, and the menu is drawn after it.
    runProgramWithKeys({"4", "x"});
    EXPECT_EQ(rowText(17).substr(24, 26), "2)   Create Site or Modify");
}

}  // namespace
}  // namespace zv
