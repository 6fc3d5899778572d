// The colour roles and "Colors.txt".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <iterator>

#include "colors/colors.h"
#include "screen/console.h"
#include "support/headless.h"

namespace zv {
namespace {

using testing::HeadlessTest;

// Checks how the colour scheme gets from "Colors.txt" into state.colors and from there to the
// screen. Loading takes six numbers from the file; when it can't find six, it falls back on the
// defaults and writes them to the file, unless the file is read-only or the name belongs to a link
// or a directory, which is told on the screen and waits for a key. Applying a role then sets the
// colours for the text written after it. The tests that restart the program make sure that such a
// notice comes once per launch.
const char* const defaultColorsFile = " 7             0 \r\n 0             7 \r\n 7             0 \r\n";

class ColorsFile : public HeadlessTest {};

TEST_F(ColorsFile, AMissingFileIsCreatedWithTheDefaults) {
    loadColorScheme(state);
    EXPECT_EQ(readFile("Colors.txt"), defaultColorsFile);
    // The scheme in memory is checked as well as the file, since creating the file alone would
    // leave the colours in force unproven.
    const ColorScheme& c = state.colors;
    EXPECT_EQ((std::array{c.normalForeground, c.normalBackground, c.reverseForeground, c.reverseBackground,
                          c.hilightForeground, c.hilightBackground}),
              (std::array{7.0, 0.0, 0.0, 7.0, 7.0, 0.0}));
}

TEST_F(ColorsFile, ReadsAnySeparationAndRoundsHalvesToEven) {
    struct Case {
        const char* file;
        std::array<double, 6> expected;
    };
    // Blanks, tabs, commas and line ends all separate values, and blanks around a comma add no
    // empty value. Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, 0.5 gives 0 and 1.5
    // gives 2. The character \x1a ends the text, so "junk" is not read.
    const Case cases[] = {
        {" 14            1 \r\n 0             7 \r\n 15            4 \r\n", {14, 1, 0, 7, 15, 4}},
        {"14\r\n1\r\n0\r\n7\r\n15\r\n4\r\n", {14, 1, 0, 7, 15, 4}},
        {"14,1,0,7,15,4", {14, 1, 0, 7, 15, 4}},
        {"14\n1\n0\n7\n15\n4\n", {14, 1, 0, 7, 15, 4}},
        {"7.4 0\r\n2.5 3.5\r\n0.5 1.5\r\n", {7, 0, 2, 4, 0, 2}},
        {"  9 \t, 2\r\n 3 4 5 6\x1a"
         "junk",
         {9, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile("Colors.txt", c.file);
        loadColorScheme(state);
        const ColorScheme& s = state.colors;
        EXPECT_EQ((std::array{s.normalForeground, s.normalBackground, s.reverseForeground, s.reverseBackground,
                              s.hilightForeground, s.hilightBackground}),
                  c.expected);
        // The rounding happens in memory: the file with 7.4 still says 7.4 afterwards.
        EXPECT_EQ(readFile("Colors.txt"), c.file);  // a readable file is left as it is
    }
}

TEST_F(ColorsFile, AFileWithFewerThanSixValuesIsReplacedByTheDefaults) {
    // The last text has its sixth value behind the end character, so it counts as five. The
    // literal is split because \x1a would otherwise take the 6 as a further hex digit.
    for (const char* file : {"1 2 3 4 5", "",
                             "1,2,3,4,5\x1a"
                             "6"}) {
        SCOPED_TRACE(file);
        writeFile("Colors.txt", file);
        loadColorScheme(state);
        EXPECT_EQ(readFile("Colors.txt"), defaultColorsFile);
        // The first text has 4 in this place, so 7 shows that a short file is dropped as a whole
        // and its values are not mixed with the defaults.
        EXPECT_EQ(state.colors.reverseBackground, 7);
    }
}

TEST_F(ColorsFile, TheFileFormPadsTheFirstValueTo14Characters) {
    ColorScheme scheme{15, 8, 10, 12, 0, 15};
    // A number has a blank before and after it. " 15" is filled up to 14 characters and " 8 "
    // follows, so the second number starts at the 16th character whether the first has one digit
    // or two.
    EXPECT_EQ(colorsFileText(scheme), " 15            8 \r\n 10            12 \r\n 0             15 \r\n");
    EXPECT_EQ(colorsFileText(ColorScheme{}), defaultColorsFile);
}

TEST_F(ColorsFile, AFileThatCannotBeWrittenIsReportedAndTheDefaultsAreUsed) {
    writeFile("Colors.txt", "1 2");
    ::chmod("Colors.txt", 0444);
    // The report waits for a key; without one queued, the load would end in an exception.
    type({"Enter"});
    loadColorScheme(state);
    EXPECT_NE(rowText(12).find("Colors.txt"), std::string::npos);
    EXPECT_EQ(readFile("Colors.txt"), "1 2");
    EXPECT_EQ(state.colors.reverseBackground, 7);
}

TEST_F(ColorsFile, AFileThatCannotBeWrittenIsReportedOncePerLaunchNotAgainAfterARestart) {
    writeFile("Colors.txt", "1 2");
    ::chmod("Colors.txt", 0444);
    writeFile("A.XMT", "150\r\n");
    writeFile("A.RCV", "150\r\n");
    // The report and a key, then a run to the screen whose end restarts the
    // program: the main menu comes straight back.
    EXPECT_FALSE(runProgramWithKeys({"Enter", "1", "R", "Enter", "Enter", "3", "N", "N", "1", "Enter", "S", "x"}));
    // Only the first report has an Enter queued. A second one after the restart would keep the
    // menu from being drawn with the keys used up.
    EXPECT_EQ(front.keysLeft(), 0u);
    EXPECT_EQ(rowText(12), "");
    EXPECT_EQ(row(15).substr(24, 24), "1)   Pick Site Data File");
    // The next launch tells it again.
    EXPECT_FALSE(runProgramWithKeys({}));
    // With no key queued the launch stops at the report, which is why it is still on the screen
    // here.
    EXPECT_NE(rowText(12).find("Colors.txt"), std::string::npos) << rowText(12);
}

// A Colors.txt that holds no scheme is replaced only when it is an ordinary
// file of its own: a link (whatever it names, or nothing) or a directory is
// left as it is, the defaults are used and the screen says why.
TEST_F(ColorsFile, OnlyAnOrdinaryFileIsReplacedByTheDefaults) {
    const std::filesystem::path outside = directory / "outside";
    std::filesystem::create_directory(outside);
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    };
    const Case cases[] = {
        {"a link to a file that holds no scheme",
         [&] {
             writeFile("outside/important.dat", "important data\r\n");
             std::filesystem::create_symlink(outside / "important.dat", directory / "Colors.txt");
         },
         " \"Colors.txt\" holds no colour scheme; a symbolic link, it is left as it is."},
        {"a link to nothing", [&] { std::filesystem::create_symlink(outside / "gone.txt", directory / "Colors.txt"); },
         " \"Colors.txt\" holds no colour scheme; a symbolic link, it is left as it is."},
        {"a link to a directory", [&] { std::filesystem::create_symlink(outside, directory / "Colors.txt"); },
         " \"Colors.txt\" holds no colour scheme; a symbolic link, it is left as it is."},
        {"a directory",
         [&] {
             std::filesystem::create_directory(directory / "Colors.txt");
             // The entry inside lets the test see that the directory is neither replaced nor
             // emptied.
             writeFile("Colors.txt/kept", "1 2 3");
         },
         " \"Colors.txt\" holds no colour scheme; no ordinary file, it is left as it is."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the name for the next case. A link is removed without touching its target, so
        // "outside" keeps its contents.
        std::filesystem::remove_all(directory / "Colors.txt");
        c.make();
        const std::filesystem::file_status before = std::filesystem::symlink_status(directory / "Colors.txt");
        state = State{};
        // These differ from the defaults, so the two sevens expected below can come only from the
        // load putting the defaults in force.
        state.colors = ColorScheme{14, 1, 0, 3, 15, 4};
        type({"Enter"});
        loadColorScheme(state);
        EXPECT_EQ(front.keysLeft(), 0u);
        EXPECT_EQ(rowText(12), c.why);
        EXPECT_EQ(rowText(14), " The default colours are used. Hit any key to continue..");
        EXPECT_EQ(state.colors.normalForeground, 7);
        EXPECT_EQ(state.colors.reverseBackground, 7);
        EXPECT_EQ(std::filesystem::symlink_status(directory / "Colors.txt").type(), before.type());
    }
    EXPECT_EQ(readFile("outside/important.dat"), "important data\r\n");
    EXPECT_FALSE(std::filesystem::exists(outside / "gone.txt"));
    EXPECT_EQ(readFile("Colors.txt/kept"), "1 2 3");
    // One entry, important.dat, may be there. The count would also catch a file of some other name
    // left behind by a write through one of the links.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1);
}

// A link to a scheme is read as the file itself, without a word.
TEST_F(ColorsFile, ALinkToASchemeIsReadAndLeftAsItIs) {
    writeFile("scheme.txt", " 14            1 \r\n 0             3 \r\n 15            4 \r\n");
    // The relative target is looked up from the directory that holds the link, where scheme.txt
    // lies.
    std::filesystem::create_symlink("scheme.txt", directory / "Colors.txt");
    loadColorScheme(state);
    EXPECT_EQ(rowText(12), "");
    EXPECT_EQ(state.colors.normalForeground, 14);
    EXPECT_EQ(state.colors.hilightBackground, 4);
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "Colors.txt"));
}

// The notice is the launch's one: after a restart the menu comes straight back.
TEST_F(ColorsFile, ALinkLeftAsItIsIsToldOncePerLaunch) {
    std::filesystem::create_symlink("gone.txt", directory / "Colors.txt");
    writeFile("A.XMT", "150\r\n");
    writeFile("A.RCV", "150\r\n");
    // The first Enter answers the notice at the start; the rest runs to the restart, and no key is
    // set aside for a second notice.
    EXPECT_FALSE(runProgramWithKeys({"Enter", "1", "R", "Enter", "Enter", "3", "N", "N", "1", "Enter", "S", "x"}));
    EXPECT_EQ(front.keysLeft(), 0u);
    EXPECT_EQ(row(15).substr(24, 24), "1)   Pick Site Data File");
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "Colors.txt"));
    // Saving the defaults through the link would have made this file.
    EXPECT_FALSE(exists("gone.txt"));
}

class ColorsRoles : public HeadlessTest {};

TEST_F(ColorsRoles, EachRoleSetsItsPairAndTheBorderFollowsTheNormalBackground) {
    // The normal background is 12 so that the border and the cell differ: the border keeps 12,
    // while the cell shows 12 less 8, which is 4.
    state.colors = ColorScheme{14, 12, 1, 3, 9, 5};
    applyNormalColors(state);
    putTextAt(1, 1, "n");
    EXPECT_EQ(screen().border, 12);
    // The reverse and hilight backgrounds are 3 and 5, so the border would change if either role
    // set it.
    applyReverseColors(state);
    putTextAt(1, 2, "r");
    EXPECT_EQ(screen().border, 12);
    applyHilightColors(state);
    putTextAt(1, 3, "h");
    EXPECT_EQ(screen().border, 12);
    // The cells are read after all three roles have been applied, so each must have kept the
    // colours in force when its letter was written.
    EXPECT_EQ((std::array{cell(1, 1).fg, cell(1, 1).bg}), (std::array<std::uint8_t, 2>{14, 4}));  // 12 shows as 4
    EXPECT_EQ((std::array{cell(1, 2).fg, cell(1, 2).bg}), (std::array<std::uint8_t, 2>{1, 3}));
    EXPECT_EQ((std::array{cell(1, 3).fg, cell(1, 3).bg}), (std::array<std::uint8_t, 2>{9, 5}));
}

TEST_F(ColorsRoles, TheDisplayCountsAsColourFromEightColours) {
    // Up to 2 colours give 0, 8 give 1, and 16 or 256 give 2. Writing out the first pair lets the
    // braces after it take the same type.
    for (auto [colors, kind] : {std::pair{0, 0}, {2, 0}, {8, 1}, {16, 2}, {256, 2}}) {
        front.colors = colors;
        EXPECT_EQ(detectColorDisplay(), kind) << colors;
    }
}

}  // namespace
}  // namespace zv
