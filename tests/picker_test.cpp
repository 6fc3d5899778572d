// The arrow-key file list: the listing as the list, the moves decided by
// the cells on the screen, and the name read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "services/cp437.h"
#include "services/disk.h"
#include "console_testing/diskfaults.h"
#include "picker/filelist.h"
#include "support/headless.h"

namespace zv {
namespace {

using testing::HeadlessTest;

// Drives the file picker with typed keys on a headless screen and checks where the highlight
// lands, which name comes back and what is left on the screen. The fixture sets three distinct
// colour pairs, so tests find the selected entry by reading cell colours rather than asking the
// picker. Keys are queued first and pickFile then consumes them: a run ends by its own key, or by
// KeysExhausted when the queue is empty, which leaves the screen of that moment to be inspected.
// Listing rows start at row 2, four entries to a row, 18 columns apart.
struct Slot {
    int row;
    int column;
    bool operator==(const Slot&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Slot& slot) {
    return out << "(" << slot.row << ", " << slot.column << ")";
}

class Picker : public HeadlessTest {
protected:
    // The colours go in pairs of letters and paper: 7 on 0 for ordinary text, 0 on 7 for the
    // highlight, 14 on 1 for the bar.
    void SetUp() override {
        HeadlessTest::SetUp();
        // Three colour roles that can be told apart cell by cell.
        state.colors = {7, 0, 0, 7, 14, 1};
        state.filePattern = "*.RCV";
    }
    void TearDown() override {
        // The override is not held in the fixture, so it is lifted here; otherwise a made-up
        // free-space figure would carry over into later tests.
        overrideFreeDiskBytes(std::nullopt);
        HeadlessTest::TearDown();
    }

    // Files A.RCV, B.RCV, ... in listing order.
    void makeFiles(int count) {
        for (int i = 0; i < count; ++i) writeFile(std::string(1, static_cast<char>('A' + i)) + ".RCV", "150\r\n");
    }

    // Runs the list on `keys` and stops where it waits for the next one.
    void pickUntilKeysRunOut(std::initializer_list<std::string_view> keys) {
        type(keys);
        // The exception leaves pickFile while it waits for a key, so cells, colours and cursor
        // stay as the last key left them.
        EXPECT_THROW(pickFile(state), KeysExhausted);
    }

    // Runs the list on `keys`, which end it.
    PickOutcome pickWith(std::initializer_list<std::string_view> keys) {
        type(keys);
        return pickFile(state);
    }

    bool isReverse(int r, int c) const { return cell(r, c).fg == 0 && cell(r, c).bg == 7; }

    // Every slot whose first name cell shows the REVERSE colours.
    std::vector<Slot> highlighted() const {
        // Slots begin at columns 1, 19, 37 and 55. All 25 rows are searched, bar and free-space
        // line included, so a stray second highlight shows up as an extra Slot.
        std::vector<Slot> found;
        for (int r = 1; r <= 25; ++r)
            for (int c : {1, 19, 37, 55})
                if (isReverse(r, c)) found.push_back({r, c});
        return found;
    }
};

TEST_F(Picker, ShowsTheBarAndTheListingAndHighlightsTheFirstNameCells) {
    makeFiles(5);
    pickUntilKeysRunOut({});
    const std::string line(1, boxDoubleHorizontal);
    std::string bar;
    // The bar must fill the row exactly, rules and texts in turn: 15 + 14 + 7 + 8 + 6 + 15 + 15 =
    // 80 columns.
    for (int i = 0; i < 15; ++i) bar += line;
    bar += "ARROWS-to-MOVE";
    for (int i = 0; i < 7; ++i) bar += line;
    bar += "ESC-EXIT";
    for (int i = 0; i < 6; ++i) bar += line;
    bar += "ENTER-to-SELECT";
    for (int i = 0; i < 15; ++i) bar += line;
    EXPECT_EQ(row(1), bar);
    for (int c = 1; c <= 80; ++c) {
        EXPECT_EQ(cell(1, c).fg, 14) << c;
        EXPECT_EQ(cell(1, c).bg, 1) << c;
    }
    EXPECT_EQ(rowText(2), "A       .RCV      B       .RCV      C       .RCV      D       .RCV");
    EXPECT_EQ(rowText(3), "E       .RCV");
    EXPECT_EQ(rowText(4).substr(0, 1), " ");
    EXPECT_NE(rowText(4).find(" Bytes free"), std::string::npos);
    // Only the twelve name cells of the first slot change colour.
    for (int c = 1; c <= 12; ++c) EXPECT_TRUE(isReverse(2, c)) << c;
    for (int c = 13; c <= 80; ++c) EXPECT_EQ(cell(2, c).bg, 0) << c;
    EXPECT_EQ(highlighted(), (std::vector<Slot>{{2, 1}}));
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(screen().foreground, 0);  // REVERSE stays in force
    EXPECT_EQ(screen().background, 7);
}

TEST_F(Picker, EveryKeySoundsTheToneHandledOrNot) {
    makeFiles(2);
    EXPECT_EQ(pickWith({"Right", "x", "7", "F1", "Enter"}), PickOutcome::Done);
    ASSERT_EQ(front.tones.size(), 5u);
    for (const ToneRecord& tone : front.tones) {
        EXPECT_EQ(tone.hertz, listKeyTone.hertz);
        EXPECT_EQ(tone.ticks, listKeyTone.ticks);
    }
}

// One run of the parameterised move test: with that many files listed, the keys are pressed in
// order from the first slot and must end on the expected one. Nine files, for example, fill rows 2
// and 3 and put one entry on row 4: Up from (2, 1) wraps to (4, 1), and a second Up gives (3, 1).
struct MoveCase {
    const char* name;
    int files;
    std::vector<std::string_view> keys;
    Slot expected;
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class PickerMoves : public Picker, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PickerMoves, EndOnTheExpectedSlotWithOnlyThatSlotHighlighted) {
    const MoveCase& c = GetParam();
    makeFiles(c.files);
    for (std::string_view k : c.keys) type({k});
    EXPECT_THROW(pickFile(state), KeysExhausted);
    EXPECT_EQ((Slot{state.cursorRow, state.cursorColumn}), c.expected);
    EXPECT_EQ(highlighted(), (std::vector<Slot>{c.expected}));
    // A slot is 12 name cells and a gap of 6: for (2, 19) columns 19 to 30 are reversed and 31 to
    // 36 are not.
    for (int col = c.expected.column; col < c.expected.column + 12; ++col) EXPECT_TRUE(isReverse(c.expected.row, col));
    for (int col = c.expected.column + 12; col < c.expected.column + 18; ++col)
        EXPECT_FALSE(isReverse(c.expected.row, col));
}

// Five files: A B C D on row 2, E alone on row 3, the free-space line on row 4.
INSTANTIATE_TEST_SUITE_P(
    PickerRules, PickerMoves,
    ::testing::Values(
        MoveCase{"OneFileEveryKeyStays", 1, {"Right", "Left", "Up", "Down", "Home"}, {2, 1}},
        MoveCase{"RightOnce", 5, {"Right"}, {2, 19}},
        MoveCase{"RightWrapsToColumnOne", 5, {"Right", "Right", "Right", "Right"}, {2, 1}},
        MoveCase{"LeftFromColumnOneToTheRightmost", 5, {"Left"}, {2, 55}},
        MoveCase{"LeftOnShortRowStaysOnItsOnlyEntry", 5, {"Down", "Left"}, {3, 1}},
        MoveCase{"RightOnShortRowStays", 5, {"Down", "Right"}, {3, 1}},
        MoveCase{"LeftOnRowOfTwoWrapsToIt", 6, {"Down", "Left"}, {3, 19}},
        MoveCase{"DownToTheShortRow", 5, {"Down"}, {3, 1}}, MoveCase{"DownWrapsToTheTop", 5, {"Down", "Down"}, {2, 1}},
        MoveCase{"UpWrapsToTheBottom", 5, {"Up"}, {3, 1}}, MoveCase{"UpThenUpBackToTheTop", 5, {"Up", "Up"}, {2, 1}},
        MoveCase{"DownOverAnEmptySlotWrapsBack", 5, {"Right", "Down"}, {2, 19}},
        MoveCase{"UpPassesTheFreeSpaceLineAndEmptySlot", 5, {"Right", "Up"}, {2, 19}},
        MoveCase{"HomeFromAnywhere", 5, {"Down", "Home"}, {2, 1}},
        MoveCase{"HomeAfterRight", 5, {"Right", "Right", "Home"}, {2, 1}},
        MoveCase{"OtherKeysDoNothing", 5, {"Right", "x", "5", "F1", "Backspace", "\t"}, {2, 19}},
        MoveCase{"UpStepsUpFromTheBottom", 9, {"Up", "Up"}, {3, 1}},
        MoveCase{"UpFromTheMiddleRow", 9, {"Down", "Down", "Up"}, {3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// With 7 or more digits the free-space line has letters where the second
// slot of a row would begin; it is never a slot.
TEST_F(Picker, TheFreeSpaceLineIsNeverTakenWhateverItsDigits) {
    // The line is a blank, the digits and " Bytes free", so 12 characters besides the digits. Six
    // digits end it at column 18; with seven, the last letter of "free" falls on column 19, where
    // a slot begins.
    for (std::uint64_t freeBytes : {1234567ull, 12345678ull, 1234567890123ull}) {
        for (int files : {1, 5}) {
            SCOPED_TRACE(std::to_string(freeBytes) + " bytes, " + std::to_string(files) + " files");
            for (const auto& entry : std::filesystem::directory_iterator(directory)) std::filesystem::remove(entry);
            makeFiles(files);
            overrideFreeDiskBytes(freeBytes);
            int freeRow = files == 1 ? 3 : 4;
            pickUntilKeysRunOut({});
            ASSERT_EQ(rowText(freeRow), " " + std::to_string(freeBytes) + " Bytes free");
            // Guards the test itself: with a blank in this cell the moves below would prove
            // nothing.
            ASSERT_NE(screenChar(freeRow, 19), ' ');
            for (auto keys :
                 {std::vector<std::string_view>{"Up"},
                  {"Down"},
                  {"Right", "Up"},
                  {"Right", "Down"},
                  {"Down", "Right"},
                  {"Up", "Right"},
                  {"Up", "Left"}}) {
                for (std::string_view k : keys) type({k});
                EXPECT_THROW(pickFile(state), KeysExhausted);
                for (const Slot& slot : highlighted()) EXPECT_NE(slot.row, freeRow);
                EXPECT_NE(state.cursorRow, freeRow);
            }
        }
    }
}

// Each call lists afresh and starts on the first slot, so Left there goes round to the rightmost
// entry, X.RCV.
TEST_F(Picker, EnterGivesTheNameWithoutItsBlanks) {
    writeFile("SITE1.RCV", "");
    writeFile("TOWER22.RCV", "");
    writeFile("X.RCV", "");
    EXPECT_EQ(pickWith({"Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, "SITE1.RCV");
    EXPECT_EQ(pickWith({"Right", "Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, "TOWER22.RCV");
    EXPECT_EQ(pickWith({"Left", "Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, "X.RCV");
}

TEST_F(Picker, AFileWithoutExtensionAndADirectoryCanBePicked) {
    state.filePattern = "*.*";
    std::filesystem::create_directory(directory / "OLD.RCV");
    writeFile("README", "");
    pickUntilKeysRunOut({});
    // <DIR> sits in the gap after the 12 name cells, so it is shown but must not end up in the
    // name read back.
    EXPECT_EQ(rowText(2), "OLD     .RCV<DIR> README");
    EXPECT_EQ(pickWith({"Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, "OLD.RCV");
    EXPECT_EQ(pickWith({"Right", "Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, "README");
}

// The name shown may be an alias or differ in case; read back, it still
// opens the file that was shown.
TEST_F(Picker, TheNameReadBackOpensTheFileThatWasShown) {
    writeFile("a very long site name.rcv", "151\r\n");
    writeFile("lower.rcv", "152\r\n");
    writeFile("Mixed.Rcv", "153\r\n");
    std::vector<std::string> picked;
    for (std::string_view move : {"Home", "Right", "Left"}) {
        EXPECT_EQ(pickWith({move, "Enter"}), PickOutcome::Done);
        picked.push_back(readTextFile(state.pickedFileName));
    }
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, (std::vector<std::string>{"151\r\n", "152\r\n", "153\r\n"}));
}

TEST_F(Picker, EscGivesTheEmptyName) {
    makeFiles(3);
    // A name left from before makes it visible that Esc clears the field rather than leaving it
    // alone.
    state.pickedFileName = "OLD.RCV";
    EXPECT_EQ(pickWith({"Right", "Esc"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, "");
}

TEST_F(Picker, F10LeavesTheProgram) {
    makeFiles(3);
    type({"Right", "F10"});
    EXPECT_THROW(pickFile(state), ExitRequested);
}

// More than 84 entries scroll: the top row lies under the bar and cannot
// be picked; Home starts on what is now row 2.
TEST_F(Picker, ALongListingScrollsAndOnlyTheVisibleRowsArePicked) {
    std::vector<std::string> names;
    for (int i = 1; i <= 85; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.RCV", i);
        names.emplace_back(name);
        writeFile(name, "");
    }
    // 85 names take 22 rows of four. After the scroll, row r starts with number 4(r - 1) + 1: row
    // 2 with F005, which is names[4], and row 22 holds F085 alone.
    EXPECT_EQ(pickWith({"Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, names[4]);
    EXPECT_EQ(rowText(22), "F085    .RCV");
    EXPECT_NE(rowText(23).find("Bytes free"), std::string::npos);
    EXPECT_EQ(pickWith({"Up", "Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, names[84]);
    EXPECT_EQ(pickWith({"Up", "Up", "Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, names[80]);
    // Column 19 is empty on row 22, so Up goes on to row 21 and picks F082. In the next run Down
    // from there passes row 22 and the free-space line and wraps to F006 on row 2.
    EXPECT_EQ(pickWith({"Right", "Up", "Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, names[81]);
    EXPECT_EQ(pickWith({"Right", "Up", "Down", "Enter"}), PickOutcome::Done);
    EXPECT_EQ(state.pickedFileName, names[5]);
}

TEST_F(Picker, NothingToListShowsTheMessageAndWaitsForAnyKey) {
    writeFile("ONLY.XMT", "");
    state.pickedFileName = "OLD.RCV";
    // The message uses up this one key, as keysLeft shows at the end, and the key sounds no tone
    // of its own: the single tone recorded is the one for an empty listing.
    type({"q"});
    EXPECT_EQ(pickFile(state), PickOutcome::ListingFailed);
    EXPECT_EQ(state.pickedFileName, "");
    EXPECT_EQ(rowText(10), std::string(24, ' ') + "No Files Found (Esc/Exit)...");
    for (int r = 1; r <= 25; ++r) {
        if (r == 10) continue;
        EXPECT_EQ(rowText(r), "") << r;
    }
    ASSERT_EQ(front.tones.size(), 1u);
    EXPECT_EQ(front.tones[0].hertz, nothingListedTone.hertz);
    EXPECT_EQ(front.tones[0].ticks, nothingListedTone.ticks);
    EXPECT_EQ(front.keysLeft(), 0u);
}

// The length is tested before each removal. "A" followed by blanks shrinks to "A " and stops at
// two characters, so a lone letter without an extension keeps one blank, while "A       .B  "
// loses all nine blanks and ends as "A.B" at three.
TEST(PickerRemoveSpaces, TakesOutTheFirstSpaceWhileLongerThanTwo) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (Case c :
         {Case{"SITE1   .RCV", "SITE1.RCV"}, Case{"README      ", "README"}, Case{"ABCDEFGH.XMT", "ABCDEFGH.XMT"},
          Case{"A       .B  ", "A.B"}, Case{"A           ", "A "}, Case{" x ", "x "}, Case{"  ", "  "}, Case{" a", " a"},
          Case{"a", "a"}, Case{"", ""}, Case{"a b c", "abc"}}) {
        EXPECT_EQ(removeSpaces(c.text), c.expected) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace zv
