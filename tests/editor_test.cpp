// The site file editor: creating a site file line by line, and stepping
// through an existing one to rewrite lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "dialogs/keys.h"
#include "screen/console.h"
#include "services/cp437.h"
#include "editor/editor.h"
#include "support/headless.h"

namespace zv {
namespace {

using testing::HeadlessTest;

// One-character strings rather than chars, so that they can be joined with + into the expected
// rows. Prompts are expected to end in block where the next typed character will go, as in " >151"
// followed by block.
const std::string block(1, darkShade);
const std::string arrow(1, downArrow);
const std::string receiverPrompt = "Enter Receiver Site File Name  (8 chr max) --->";
// Compared from column 20 on. The two blanks put the first arrow in column 22, right after the "
// >" of the line prompt, and the second one 39 columns further, in column 61. The arrows thus mark
// the first and the fortieth character of the entry, so a change to this text must keep its
// length.
const std::string linePointers = "  " + arrow + "....Enter Freqs.Incl. decimal point..." + arrow;

// Keeps one screen row as it stands whenever the program pauses.
class PauseWatcher : public HeadlessFrontEnd {
public:
    explicit PauseWatcher(int watchedRow) : watchedRow_(watchedRow) {}
    void sleep(double seconds) override {
        // The row is copied before the pause is handed on to the base class, so each entry is what
        // a user would see during that pause, in the order of the pauses.
        rowAtPauses.push_back(screenRowText(watchedRow_));
        HeadlessFrontEnd::sleep(seconds);
    }
    std::vector<std::string> rowAtPauses;

private:
    int watchedRow_;
};

class EditorTest : public HeadlessTest {
protected:
    // Adds the keys to those already queued and then starts the editor, so a test may call type()
    // first for a common beginning. The state, the screen and the files carry over from one run to
    // the next within a test.
    Next run(std::initializer_list<std::string_view> keys) {
        type(keys);
        return runSiteEditor(state);
    }
    // The screen is left as the editor shows it when it next waits for a key.
    void runUntilKeysRunOut(std::initializer_list<std::string_view> keys) {
        type(keys);
        // The exception is raised when the editor wants a key and the queue is empty. Expecting it
        // also proves that the editor had not returned by then, so each use of this method checks
        // that the last key given did not leave the editor.
        EXPECT_THROW(runSiteEditor(state), KeysExhausted);
    }
    // Text from a column on, trailing blanks removed.
    std::string textAt(int r, int c) const { return rowText(r).substr(static_cast<std::size_t>(c - 1)); }
    std::size_t filesInDirectory() const {
        // The empty braces make a default directory iterator, which is the end position. Each
        // entry counts, subdirectories included.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory), {}));
    }
};

// --- The mode choice and the kind of a new file ---

TEST_F(EditorTest, AsksForTheModeAndRingsForAnyOtherKey) {
    runUntilKeysRunOut({"x", "Enter"});
    EXPECT_EQ(textAt(12, 20), "Create (N)ew or (M)odify old Site File?");
    // One ring for x and one for Enter: Enter does not stand for a default choice here.
    EXPECT_EQ(front.bells, 2);
    EXPECT_EQ(run({"Esc"}), Next::MainMenu);
}

TEST_F(EditorTest, CreateAsksForTheKindAndEscLeaves) {
    runUntilKeysRunOut({"n", "x"});
    EXPECT_EQ(textAt(12, 15), "New (R)ecv or (T)rans Site? (Any other Key Exits)");
    EXPECT_EQ(front.bells, 1);  // the other key does not leave
    EXPECT_EQ(run({"N", "Esc"}), Next::MainMenu);
}

TEST_F(EditorTest, TheNameEntryPointsAtTheEightCharacterField) {
    struct Case {
        const char* kind;
        const char* label;
        std::string prompt;
    };
    // The kind is given once in lower case and once in upper case, so both spellings are covered
    // by the two rounds.
    for (const Case& c :
         {Case{"r", "RcName", receiverPrompt}, Case{"T", "XmName", "Enter Transmitter Site File Name (8 chr max)-->"}}) {
        SCOPED_TRACE(c.label);
        runUntilKeysRunOut({"N", c.kind});
        // The text from column 13 to 80: 47 blanks, an arrow in column 60, the six-letter label,
        // an arrow in column 67 and 13 blanks, 68 characters in all. Columns 60 to 67 are the
        // eight places of the name. Both prompts are 47 characters long and start in column 13, so
        // the typed name begins under the first arrow; a reworded prompt has to keep that length.
        EXPECT_EQ(row(14).substr(12), std::string(47, ' ') + arrow + c.label + arrow + std::string(13, ' '));
        EXPECT_EQ(textAt(16, 13), c.prompt + block);
        EXPECT_EQ(cursorColumn(), 60);  // under the first arrow
    }
}

// --- The file name ---

TEST_F(EditorTest, ANameOfEightIsTakenAndOfNineIsRefused) {
    // The ninth character is still accepted while typing; the length is judged when Enter comes.
    // The limit counts the name alone, as the extension is added afterwards: ABCDEFGH becomes
    // ABCDEFGH.RCV.
    runUntilKeysRunOut({"N", "R", "ABCDEFGHI", "Enter"});
    EXPECT_EQ(textAt(18, 13), "Limit of Eight Characters!");
    EXPECT_EQ(textAt(16, 13), receiverPrompt + block);  // the prompt row blanked and asked again
    EXPECT_EQ(filesInDirectory(), 0u);

    runUntilKeysRunOut({"N", "R", "ABCDEFGHI", "Enter", "ABCDEFGH", "Enter"});
    EXPECT_EQ(state.editor.editFileName, "ABCDEFGH.RCV");
    EXPECT_EQ(rowText(12).substr(19), linePointers);
}

TEST_F(EditorTest, ANameThatCannotServeAsAFileNameIsToldAndAskedAgain) {
    struct Case {
        std::initializer_list<std::string_view> typed;
        const char* message;
    };
    // Some names break two rules and so fix the order of the checks: "../x" holds both dots and a
    // slash, and the message about the dot is the one expected. A refused character is quoted in
    // its message as it was typed, also when it lies above the ASCII range, like \x82.
    const Case cases[] = {
        {{"Enter"}, "A Name is Needed, Try Again!"},
        {{"a", "Left", "Enter"}, "No Arrow or Control Keys in a Name!"},
        {{"\t", "Enter"}, "No Arrow or Control Keys in a Name!"},
        {{"../x", "Enter"}, "No Dot Please, the Extension is Added for You!"},
        {{"a/b", "Enter"}, "No Drive or Path, Files go in the Current Directory!"},
        {{"a\\b", "Enter"}, "No Drive or Path, Files go in the Current Directory!"},
        {{"c:x", "Enter"}, "No Drive or Path, Files go in the Current Directory!"},
        {{"SITE.DAT", "Enter"}, "No Dot Please, the Extension is Added for You!"},
        {{"*", "Enter"}, "No Wildcards (* or ?) in a Name!"},
        {{"SITE?", "Enter"}, "No Wildcards (* or ?) in a Name!"},
        {{"my site", "Enter"}, "No Spaces in a Name!"},
        {{"a+b", "Enter"}, "A Name cannot hold the Character + !"},
        {{"a|b", "Enter"}, "A Name cannot hold the Character | !"},
        {{"\x82t\x82", "Enter"}, "A Name cannot hold the Character \x82 !"},
    };
    writeFile("OLD.RCV", "150\r\n");  // a wildcard must not find it and append to it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Several cases in a row expect the same message. Without clearing the screen, the text
        // left by the case before could satisfy the check even if the editor showed nothing.
        clearScreen();
        type({"N", "R"});
        type(c.typed);
        // The keys were queued by the two type() calls above, so nothing is added here.
        runUntilKeysRunOut({});
        EXPECT_EQ(textAt(18, 13), c.message);
        EXPECT_EQ(textAt(16, 13), receiverPrompt + block);
        // The one file is OLD.RCV, written above; a refused name must not create another.
        EXPECT_EQ(filesInDirectory(), 1u);
    }
    // A shorter message leaves nothing of a longer one behind.
    runUntilKeysRunOut({"N", "R", "a/b", "Enter", "ABCDEFGHI", "Enter"});
    EXPECT_EQ(textAt(18, 13), "Limit of Eight Characters!");
    EXPECT_EQ(readFile("OLD.RCV"), "150\r\n");
}

TEST_F(EditorTest, EscAtTheNamePromptGoesBackToTheMainMenuAndCreatesNothing) {
    // Naming the list type in the first entry lets the compiler deduce the element type, so that
    // the others can be plain braces. The three cases leave before typing a name, in the middle of
    // one, and after a refused one.
    for (auto keys : {std::initializer_list<std::string_view>{"N", "R", "Esc"},
                      {"N", "T", "ab", "Esc"},
                      {"N", "R", "a/b", "Enter", "Esc"}}) {
        EXPECT_EQ(run(keys), Next::MainMenu);
        EXPECT_EQ(front.keysLeft(), 0u);
        EXPECT_EQ(filesInDirectory(), 0u);
    }
}

// --- Entering lines ---

TEST_F(EditorTest, EscAtTheLinePromptLeavesWithTheSavedLinesAndWritesNothingForIt) {
    EXPECT_EQ(run({"N", "R", "A", "Enter", "150", "Enter", "S", "151", "Esc"}), Next::MainMenu);
    EXPECT_EQ(front.keysLeft(), 0u);
    EXPECT_EQ(readFile("A.RCV"), "150\r\n");
    // Giving a name does not create the file yet. With no line saved there is no B.XMT, so leaving
    // at this point leaves nothing behind.
    EXPECT_EQ(run({"N", "T", "B", "Enter", "Esc"}), Next::MainMenu);
    EXPECT_FALSE(exists("B.XMT"));
}

TEST_F(EditorTest, ALineHoldingAControlOrExtendedKeyIsRefusedAndTypedAgain) {
    // The unwanted key comes in the middle, at the end or as the whole of the line. In each case
    // it is taken while typing, and the line is refused as a whole at Enter.
    for (auto bad :
         {std::initializer_list<std::string_view>{"15", "Left", "0"}, {"150\t"}, {"\x01"}, {"F1"}, {"1\x7f"}}) {
        type({"N", "R", "A", "Enter"});
        type(bad);
        runUntilKeysRunOut({"Enter"});
        EXPECT_EQ(textAt(16, 20), std::string(controlCharacterRefused));
        // The 42 characters from column 20 on: the prompt sign, the block and 39 blanks. Nothing
        // of the refused text may remain in the field of forty.
        EXPECT_EQ(row(14).substr(19, 42), " >" + block + std::string(39, ' '));
        EXPECT_FALSE(exists("A.RCV"));
    }
    // The message stays while the line is typed again, and goes with it.
    EXPECT_EQ(run({"N", "R", "A", "Enter", "15", "Up", "0", "Enter", "150", "Enter", "S", "Enter"}), Next::MainMenu);
    EXPECT_EQ(readFile("A.RCV"), "150\r\n");
    EXPECT_EQ(rowText(16), "");
}

TEST_F(EditorTest, SavedLinesAreListedAsTypedAndAppendedUpperCased) {
    EXPECT_EQ(run({"N", "R", "station", "Enter", "154.250abc", "Enter", "S", "151.0", "Enter", "s", "Enter"}),
              Next::MainMenu);
    // The name of a new file keeps the case it was typed in; only the contents are changed to
    // upper case. The last Enter in the keys, on an empty line, ends the entry.
    EXPECT_EQ(readFile("station.RCV"), "154.250ABC\r\n151.0\r\n");
    EXPECT_EQ(rowText(1), "154.250abc");
    EXPECT_EQ(rowText(2), "151.0");
    // Two saves, each with a pause of 0.2 seconds.
    EXPECT_DOUBLE_EQ(front.pausedSeconds, 0.4);
    EXPECT_EQ(rowText(16), "");  // the save prompt and "Save" erased
}

TEST_F(EditorTest, EachSaveIsInTheFileBeforeTheNextLineIsTyped) {
    // The keys stop in the middle of the second line, so the file is looked at while the editor is
    // still running. A line written only on leaving would be missing here.
    runUntilKeysRunOut({"N", "T", "X1", "Enter", "150", "Enter", "S", "151"});
    EXPECT_EQ(readFile("X1.XMT"), "150\r\n");
    EXPECT_EQ(textAt(14, 20), " >151" + block);
    EXPECT_EQ(rowText(12).substr(19), linePointers);
}

TEST_F(EditorTest, TheSavePromptShowsUnderTheLineAndSaveShowsAtItsEnd) {
    runUntilKeysRunOut({"N", "R", "A", "Enter", "150", "Enter"});
    EXPECT_EQ(textAt(16, 22), "(S)ave, (R)edo or Any Other Key to Exit");
    EXPECT_EQ(textAt(14, 20), " >150");
}

TEST_F(EditorTest, ALineOfFortyCharactersEndsItselfAndIsTaken) {
    const std::string line(lineLimit, '9');
    // No Enter stands between the line and S: the fortieth character ends the entry, and S already
    // answers the save prompt. An Enter sent here would be taken as that answer instead.
    EXPECT_EQ(run({"N", "R", "A", "Enter", line, "S", "Enter"}), Next::MainMenu);
    EXPECT_EQ(readFile("A.RCV"), line + "\r\n");
    EXPECT_EQ(cell(12, 61).ch, downArrow);  // the second arrow stands over the 40th character
    EXPECT_EQ(front.bells, 0);
}

TEST_F(EditorTest, AnExtendedKeyCarryingTheLinePastFortyIsRefusedWhole) {
    // After 39 digits one place is left, and the extended key needs more than that, so the entry
    // passes forty without ending itself. The line then stays open until Enter, where the length
    // is checked before the control keys: the overflow message shows although the line also holds
    // an arrow key.
    runUntilKeysRunOut({"N", "R", "A", "Enter", std::string(39, '1'), "Right", "2", "Enter"});
    EXPECT_EQ(textAt(16, 20), "LINE Length overflow, Try Again....");
    EXPECT_EQ(textAt(17, 20), "Hit Any Key to Continue.......");
    EXPECT_EQ(front.bells, 1);

    // The x only answers the overflow message and does not become part of the next line, so the
    // file holds 150 and not X150.
    EXPECT_EQ(run({"N", "R", "A", "Enter", std::string(39, '1'), "Right", "Enter", "x", "150", "Enter", "S", "Enter"}),
              Next::MainMenu);
    EXPECT_EQ(readFile("A.RCV"), "150\r\n");
}

TEST_F(EditorTest, AfterTheOverflowMessageAKeyClearsItAndTheLineIsAskedAgain) {
    // Esc serves here as the "any key" that clears the message. It does not leave the editor as it
    // would at the line prompt, which is waiting again when the keys run out.
    runUntilKeysRunOut({"N", "R", "A", "Enter", std::string(39, '1'), "Up", "Enter", "Esc"});
    EXPECT_EQ(rowText(16), "");
    EXPECT_EQ(rowText(17), "");
    EXPECT_EQ(row(14).substr(19, 42), " >" + block + std::string(39, ' '));
    EXPECT_FALSE(exists("A.RCV"));
}

// No closing Enter is queued: the editor must return by itself after the eleventh S. That no keys
// are left shows the eleventh line was still asked for and answered, though it reaches neither the
// file nor the list.
TEST_F(EditorTest, TenSavesAreListedInRowsOneToTenAndTheEleventhIsNotWritten) {
    type({"N", "R", "TEN", "Enter"});
    std::string expected;
    for (int i = 1; i <= 11; ++i) {
        std::string line = "15" + std::to_string(i);
        type({line, "Enter", "S"});
        if (i <= 10) expected += line + "\r\n";
    }
    EXPECT_EQ(runSiteEditor(state), Next::MainMenu);
    EXPECT_EQ(front.keysLeft(), 0u);
    EXPECT_EQ(readFile("TEN.RCV"), expected);
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(rowText(r), "15" + std::to_string(r)) << r;
    EXPECT_EQ(rowText(11), "");
}

TEST_F(EditorTest, RedoDropsTheLine) {
    EXPECT_EQ(run({"N", "R", "A", "Enter", "150", "Enter", "r", "Enter"}), Next::MainMenu);
    EXPECT_FALSE(exists("A.RCV"));
    EXPECT_DOUBLE_EQ(front.pausedSeconds, 0.5);
    EXPECT_EQ(rowText(16), "");  // "ReDo" erased
}

TEST_F(EditorTest, SaveAndReDoShowAtTheEndOfThePromptRowDuringTheirPauses) {
    // The watcher has its own key queue, so the keys go in through its typeText, with \r for
    // Enter, and not through the fixture's run(). It is a local object installed by address and
    // has to live until the editor has returned.
    PauseWatcher watcher(16);
    installFrontEnd(&watcher);
    for (const char* k : {"N", "R", "A", "\r", "150", "\r", "S", "151", "\r", "R", "\r"}) watcher.typeText(k);
    EXPECT_EQ(runSiteEditor(state), Next::MainMenu);
    ASSERT_FALSE(watcher.rowAtPauses.empty());
    // The save prompt is erased before "Save" shows.
    EXPECT_EQ(watcher.rowAtPauses.front(), std::string(62, ' ') + "Save" + std::string(14, ' '));
    EXPECT_EQ(watcher.rowAtPauses.back().substr(62), "ReDo" + std::string(14, ' '));
    // One save at 0.2 seconds and one redo at 0.5.
    EXPECT_DOUBLE_EQ(watcher.pausedSeconds, 0.7);
}

TEST_F(EditorTest, AnyOtherKeyAtTheSavePromptAsksForTheKindAgain) {
    runUntilKeysRunOut({"N", "R", "A", "Enter", "150", "Enter", "S", "151", "Enter", "x"});
    EXPECT_EQ(textAt(12, 15), "New (R)ecv or (T)rans Site? (Any other Key Exits)");
    EXPECT_EQ(rowText(1), "");
    EXPECT_EQ(readFile("A.RCV"), "150\r\n");
    // A new name starts a new count of ten.
    EXPECT_EQ(run({"N", "R", "B", "Enter", "150", "Enter", "x", "R", "C", "Enter", "152", "Enter", "S", "Enter"}),
              Next::MainMenu);
    EXPECT_FALSE(exists("B.RCV"));
    EXPECT_EQ(readFile("C.RCV"), "152\r\n");
    EXPECT_EQ(rowText(1), "152");
}

TEST_F(EditorTest, AnExistingFileIsWarnedAboutAndAppendedTo) {
    writeFile("SITE.XMT", "150.0\r\n");
    runUntilKeysRunOut({"N", "T", "site", "Enter"});
    EXPECT_EQ(textAt(18, 13), "Caution, File Already Exist, therefore Data");
    EXPECT_EQ(textAt(19, 13), "will be Appended. Hit any key to continue..");

    // The x answers the caution and is not part of the line. The name is typed in lower case but
    // finds SITE.XMT: the existing file is extended and no second one appears beside it.
    EXPECT_EQ(run({"N", "T", "site", "Enter", "x", "151.0", "Enter", "S", "Enter"}), Next::MainMenu);
    EXPECT_EQ(readFile("SITE.XMT"), "150.0\r\n151.0\r\n");
    EXPECT_EQ(filesInDirectory(), 1u);
}

TEST_F(EditorTest, AnExistingLastLineWithoutLineEndKeepsItsOwnLine) {
    writeFile("SITE.XMT", "150.0");
    // The file ends without a line end, so one has to be written before the new line; otherwise
    // the two would run together as 150.0151.0.
    EXPECT_EQ(run({"N", "T", "SITE", "Enter", "x", "151.0", "Enter", "S", "Enter"}), Next::MainMenu);
    EXPECT_EQ(readFile("SITE.XMT"), "150.0\r\n151.0\r\n");
}

// A line appended behind an early end-of-file mark would never be read, and
// cutting the file at the mark would lose the text behind it: the append is
// refused and the file stays as it was.
TEST_F(EditorTest, AnExistingFileWithTextBehindAMarkIsNotAppendedTo) {
    // The mark lies about five thousand characters before the end, so it is not found by looking
    // at the last few bytes alone.
    const std::string old = "150.0\r\n\x1a" + std::string(5000, '7') + "\r\n";
    writeFile("A.XMT", old);
    EXPECT_EQ(run({"N", "T", "A", "Enter", "x", "151.0", "Enter", "S", "Enter"}), Next::MainMenu);
    // The message is longer than the 80 columns of a row and runs on in row 13, so the two rows
    // are joined before comparing. The last Enter of the keys answers this message, and the text
    // is still on the screen afterwards.
    EXPECT_EQ(rowText(12) + rowText(13),
              " Cannot append to \"A.XMT\": the file holds an end-of-file mark (character 26) with"
              " text after it");
    EXPECT_EQ(readFile("A.XMT"), old);
    EXPECT_EQ(front.keysLeft(), 0u);
}

TEST_F(EditorTest, AFailedAppendIsToldWithTheFileNameAndLeadsToTheMainMenu) {
    // A directory cannot be opened for writing as a file, which makes the append fail without
    // touching any access rights.
    std::filesystem::create_directory(directory / "DIR.RCV");
    EXPECT_EQ(run({"N", "R", "DIR", "Enter", "150", "Enter", "S", "Enter"}), Next::MainMenu);
    EXPECT_NE(rowText(12).find("\"DIR.RCV\""), std::string::npos) << rowText(12);
    EXPECT_EQ(front.keysLeft(), 0u);
}

// --- Modify mode ---

class EditorModify : public EditorTest {
protected:
    void SetUp() override {
        // This override replaces the inherited preparation, so it has to be called explicitly, and
        // before the state is changed.
        EditorTest::SetUp();
        state.transmitFileName = "OTHER.XMT";  // so that picking a receiver file ends the selection
    }
    // Mode M, kind R, Enter on the first (only) receiver file, then `keys`.
    Next modify(std::initializer_list<std::string_view> keys) {
        type({"M", "R", "Enter"});
        return run(keys);
    }
    void modifyUntilKeysRunOut(std::initializer_list<std::string_view> keys) {
        type({"M", "R", "Enter"});
        runUntilKeysRunOut(keys);
    }
};

const char* const threeLines = "150.0\r\n151.0\r\n152.0\r\n";

TEST_F(EditorModify, OffersTheFirstLineOfThePickedFile) {
    writeFile("SITE.RCV", threeLines);
    modifyUntilKeysRunOut({});
    EXPECT_EQ(textAt(8, 17), "Editing File :SITE.RCV");
    EXPECT_EQ(textAt(11, 17), "> 150.0");
    EXPECT_EQ(textAt(13, 17), "Edit this line? (Y),(N) or (Q)uit");
    EXPECT_EQ(state.editor.editLineCount, 3);
}

TEST_F(EditorModify, NoOnEveryLineLeavesTheFileUntouched) {
    // A save would alter this file: the bare \n would become \r\n, and the second line, with its
    // five spaces, would be dropped once shown. Unchanged contents therefore prove that nothing
    // was written.
    writeFile("SITE.RCV", "150.0\n151.0     152.0\r\n");
    struct stat before {};
    ::stat("SITE.RCV", &before);
    EXPECT_EQ(modify({"x", "N", "n"}), Next::MainMenu);
    struct stat after {};
    ::stat("SITE.RCV", &after);
    // The same inode number shows that the file was not replaced by a new one with equal contents
    // either.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(readFile("SITE.RCV"), "150.0\n151.0     152.0\r\n");
    EXPECT_EQ(front.bells, 1);
    EXPECT_TRUE(state.editor.editLines.empty());
}

TEST_F(EditorModify, YesANewTextAndSaveRewriteTheFileAndStartAgainAtLineOne) {
    writeFile("SITE.RCV", threeLines);
    // N passes line one, Y opens line two. After S the file is read again and line one is offered,
    // which is what the screen shows when the keys run out.
    modifyUntilKeysRunOut({"N", "Y", "151.5", "Enter", "S"});
    EXPECT_EQ(readFile("SITE.RCV"), "150.0\r\n151.5\r\n152.0\r\n");
    EXPECT_EQ(textAt(8, 17), "Editing File :SITE.RCV");
    EXPECT_EQ(textAt(11, 17), "> 150.0");
    EXPECT_EQ(rowText(20), "");
    EXPECT_DOUBLE_EQ(front.pausedSeconds, 0.5);
}

TEST_F(EditorModify, TheRewriteScreenShowsTheLineAndThePrompts) {
    writeFile("SITE.RCV", threeLines);
    modifyUntilKeysRunOut({"Y", "149.5", "Enter"});
    EXPECT_EQ(textAt(15, 17), "Rewrite Data then Enter or just Enter to Exit");
    EXPECT_EQ(textAt(17, 17), "> 150.0");
    EXPECT_EQ(textAt(18, 17), "> 149.5");
    EXPECT_EQ(textAt(20, 17), "(S)ave & Do Another, (R)edo from top, (Q)uit");
}

TEST_F(EditorModify, AnyOtherKeyAtTheSavePromptRingsAndWaitsWithoutThePrompt) {
    writeFile("SITE.RCV", threeLines);
    modifyUntilKeysRunOut({"Y", "149.5", "Enter", "x"});
    EXPECT_EQ(rowText(20), "");
    EXPECT_EQ(rowText(15), "");
    EXPECT_EQ(front.bells, 1);
    // The prompt is gone after x but its keys still work: s saves, and Q then answers the offer of
    // line one, which follows each save.
    EXPECT_EQ(modify({"Y", "149.5", "Enter", "x", "s", "Q"}), Next::Restart);
    EXPECT_EQ(readFile("SITE.RCV"), "149.5\r\n151.0\r\n152.0\r\n");
}

// A line holding five spaces is dropped at the save once it has been shown;
// the lines after the one saved were not, and stay whatever they hold.
TEST_F(EditorModify, ALineWithFiveSpacesIsDroppedAtTheSaveOnlyOnceShown) {
    writeFile("SITE.RCV", "150.0\n151.0     152.0\n\r\n153.0     \n");
    // Only line one has been shown when S comes. Line two holds five spaces but was not offered
    // yet, so it stays; the line ends of the whole file become \r\n all the same.
    EXPECT_EQ(modify({"Y", "149.0", "Enter", "S", "Q"}), Next::Restart);
    EXPECT_EQ(readFile("SITE.RCV"), "149.0\r\n151.0     152.0\r\n\r\n153.0     \r\n");

    // Two times N shows lines one and two, and the empty third line is rewritten as 0. At the
    // save, line two has been shown and is dropped, while the fourth line, also with five spaces,
    // has not and stays.
    EXPECT_EQ(modify({"N", "N", "Y", "0", "Enter", "S", "Q"}), Next::Restart);
    EXPECT_EQ(readFile("SITE.RCV"), "149.0\r\n0\r\n153.0     \r\n");

    // A line rewritten as five spaces disappears; the reload shows one line fewer.
    EXPECT_EQ(modify({"N", "Y", "     ", "Enter", "S", "N", "N"}), Next::MainMenu);
    EXPECT_EQ(readFile("SITE.RCV"), "149.0\r\n153.0     \r\n");
}

// Nothing reads past a character 26, but what is there is the user's: the
// save writes it back byte for byte behind the edited lines, and the lines
// offered are those before the mark.
TEST_F(EditorModify, TheSaveKeepsEverythingAfterAnEndOfFileMark) {
    struct Case {
        const char* what;
        std::string before;
        std::vector<std::string_view> keys;
        std::string after;
    };
    // The literal is split after \x1a because a hex escape takes in every hex digit that follows;
    // written in one piece, the 153 would become part of the escape.
    const std::string notes = "\x1a"
                              "153.0750\r\n154.2500\r\nnotes, \x1a\0 and all\r\n";
    // The cases are copied into this vector, so their keys are vectors too: a copied
    // initializer_list does not own its elements and would outlive them. In the second case the
    // mark directly follows 151.0, and the save puts a line end between the rewritten line and the
    // mark.
    const std::vector<Case> cases = {
        {"a mark on a line of its own",
         "151.0250\r\n152.0500\r\n" + notes,
         {"Y", "151.5", "Enter", "S", "Q"},
         "151.5\r\n152.0500\r\n" + notes},
        {"a mark within a line",
         "150.0\n151.0" + notes,
         {"N", "Y", "151.5", "Enter", "S", "Q"},
         "150.0\r\n151.5\r\n" + notes},
        {"a mark at the end", "150.0\r\n\x1a", {"Y", "149", "Enter", "S", "Q"}, "149\r\n\x1a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("SITE.RCV", c.before);
        type({"M", "R", "Enter"});
        for (std::string_view k : c.keys) type({k});
        EXPECT_EQ(runSiteEditor(state), Next::Restart);
        EXPECT_EQ(readFile("SITE.RCV"), c.after);
        EXPECT_EQ(front.keysLeft(), 0u);
    }
    // Only the lines before the mark are offered, and a second save keeps
    // the text behind it again.
    writeFile("SITE.RCV", "150.0\r\n" + notes);
    EXPECT_EQ(modify({"N"}), Next::MainMenu) << "one line, then the end";
    EXPECT_EQ(front.keysLeft(), 0u);
    // The second Y and S work on lines read again after the first save, so text behind the mark
    // that was lost or doubled by one save would show in the result.
    EXPECT_EQ(modify({"Y", "149", "Enter", "S", "Y", "148", "Enter", "S", "N"}), Next::MainMenu);
    EXPECT_EQ(readFile("SITE.RCV"), "148\r\n" + notes);
}

TEST_F(EditorModify, RedoRestoresTheLineAndOffersTheSameLineAgain) {
    writeFile("SITE.RCV", threeLines);
    modifyUntilKeysRunOut({"N", "Y", "999", "Enter", "R"});
    EXPECT_EQ(textAt(11, 17), "> 151.0");
    EXPECT_EQ(state.editor.lineIndex, 2);
    EXPECT_EQ(rowText(17), "");
    // Nothing was saved: stepping on past the last line leaves the file as it was.
    EXPECT_EQ(modify({"N", "Y", "999", "Enter", "R", "N", "N"}), Next::MainMenu);
    EXPECT_EQ(readFile("SITE.RCV"), threeLines);
}

TEST_F(EditorModify, QuittingRestartsTheProgramAndLeavesTheFileUnchanged) {
    // Each way out before a save is covered: at the offer of a line, at the rewrite with nothing
    // or part of a text typed, at the save prompt, and after a redo. All of them give
    // Next::Restart, whereas stepping past the last line gives Next::MainMenu.
    const std::initializer_list<std::string_view> cases[] = {
        {"q"},
        {"Esc"},
        {"Y", "Enter"},
        {"Y", "999", "Enter", "Q"},
        {"Y", "999", "Enter", "Esc"},
        {"Y", "Esc"},
        {"Y", "99", "Esc"},
        {"N", "Y", "999", "Enter", "R", "Y", "888", "Enter", "q"},
    };
    writeFile("SITE.RCV", threeLines);
    for (const auto& keys : cases) {
        SCOPED_TRACE(keys.size());
        EXPECT_EQ(modify(keys), Next::Restart);
        EXPECT_EQ(readFile("SITE.RCV"), threeLines);
        EXPECT_EQ(front.keysLeft(), 0u);
    }
}

TEST_F(EditorModify, ARewriteHoldingAControlOrExtendedKeyIsRefusedAndTypedAgain) {
    writeFile("SITE.RCV", "150.0\r\n");
    modifyUntilKeysRunOut({"Y", "15", "Left", "1", "Enter"});
    EXPECT_EQ(textAt(19, 17), std::string(controlCharacterRefused));
    EXPECT_EQ(textAt(18, 17), "> " + block);
    // The tab spoils the whole first attempt. The second text starts from an empty field, and the
    // message in row 19 goes away with it.
    EXPECT_EQ(modify({"Y", "\t151", "Enter", "151", "Enter", "S", "N"}), Next::MainMenu);
    EXPECT_EQ(readFile("SITE.RCV"), "151\r\n");
    EXPECT_EQ(rowText(19), "");
}

TEST_F(EditorModify, AnEmptyFileIsToldAndLeadsToTheMainMenu) {
    writeFile("SITE.RCV", "");
    modifyUntilKeysRunOut({});
    EXPECT_EQ(textAt(11, 17), "This File holds no Lines to Edit!");
    EXPECT_EQ(textAt(13, 17), "Hit any key to continue..");
    // The x answers the message. An empty file offers no line, so there is nothing to save and the
    // file stays empty.
    EXPECT_EQ(modify({"x"}), Next::MainMenu);
    EXPECT_EQ(readFile("SITE.RCV"), "");
}

TEST_F(EditorModify, LeavingTheSelectionLeadsToTheMainMenu) {
    writeFile("SITE.RCV", threeLines);
    EXPECT_EQ(run({"M", "Esc"}), Next::MainMenu);       // the kind prompt
    EXPECT_EQ(run({"M", "R", "Esc"}), Next::MainMenu);  // the file list
    EXPECT_EQ(readFile("SITE.RCV"), threeLines);
}

TEST_F(EditorModify, AFileThatCannotBeReadIsToldAndLeadsToTheMainMenu) {
    std::filesystem::create_directory(directory / "OLD.RCV");  // listed, and can be picked
    // The Enter queued by modify() picks the directory from the list; the one given here answers
    // the error message.
    EXPECT_EQ(modify({"Enter"}), Next::MainMenu);
    EXPECT_NE(rowText(12).find("\"OLD.RCV\""), std::string::npos) << rowText(12);
    EXPECT_EQ(front.keysLeft(), 0u);
}

TEST_F(EditorModify, AFailedSaveIsToldAndTheOldFileStays) {
    writeFile("SITE.RCV", threeLines);
    ::chmod((directory / "SITE.RCV").c_str(), 0444);
    // The file was made read-only above, so the save is expected to fail and not to put a new file
    // in its place. The last Enter answers the message.
    EXPECT_EQ(modify({"Y", "999", "Enter", "S", "Enter"}), Next::MainMenu);
    EXPECT_NE(rowText(12).find("\"SITE.RCV\""), std::string::npos) << rowText(12);
    EXPECT_EQ(readFile("SITE.RCV"), threeLines);
    // The lines held in memory are given up after a failed save too, so the edit that could not be
    // written does not linger in the state.
    EXPECT_TRUE(state.editor.editLines.empty());
    EXPECT_EQ(front.keysLeft(), 0u);
}

}  // namespace
}  // namespace zv
