// The real program on a real terminal (tmux): main-menu option 2 creates a
// site file and rewrites a line of it; option 4 changes and saves the colours.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/tmux.h"

namespace zv::testing {
namespace {

const std::string binary = ZV_BINARY;
const std::string menuText = "Pick Site Data File";

// Polls until `done` holds, for at most a few seconds.
bool waitFor(const std::function<bool()>& done) {
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // The deadline is looked at only after a failed check, so `done` runs at least once, and a
        // condition that comes true during the last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool waitForScreenText(TmuxSession& session, int row, int column, const std::string& text) {
    // Columns count characters, so the length is that of the text in characters.
    int length = 0;
    // UTF-8 continuation bytes have 10 as their top two bits and are skipped: "↓RcName↓" is 12
    // bytes but gives a length of 8.
    for (unsigned char ch : text) length += (ch & 0xC0) != 0x80;
    return waitFor([&] { return screenText(session.screenLines(), row, column, length) == text; });
}

bool waitForFile(const std::string& path, const std::string& bytes) {
    // The whole content is compared, so a file that is missing its last bytes is simply read again
    // at the next poll.
    return waitFor([&] { return readWholeFile(path) == bytes; });
}

class E2eEditorColors : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no site or colour file carries over. The
    // session is a local of the test body and is gone before this directory is.
    TempDirectory directory;
};

TEST_F(E2eEditorColors, OptionTwoCreatesASiteFileAndRewritesALineOfIt) {
    // The modify dialog asks for a transmitter file as well, and this test creates only a receiver
    // file.
    writeWholeFile(directory.file("BASE.XMT"), "150.0\r\n");
    TmuxSession session(binary, directory.path);
    // Keys go out only once the expected prompt is on the screen. ASSERT ends the test here, as
    // later keys would otherwise reach the wrong dialog.
    ASSERT_TRUE(session.waitForText(menuText)) << session.screen();

    session.sendKeys({"2"});
    ASSERT_TRUE(session.waitForText("Create (N)ew or (M)odify old Site File?")) << session.screen();
    session.sendKeys({"n"});
    ASSERT_TRUE(session.waitForText("New (R)ecv or (T)rans Site? (Any other Key Exits)")) << session.screen();
    session.sendKeys({"r"});
    ASSERT_TRUE(waitForScreenText(session, 14, 60, "↓RcName↓")) << session.screen();
    session.sendText("site1");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(waitForScreenText(session, 12, 20, "  ↓....Enter Freqs.Incl. decimal point...↓")) << session.screen();
    session.sendText("154.25abc");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("(S)ave, (R)edo or Any Other Key to Exit")) << session.screen();
    session.sendKeys({"s"});
    // The letters typed in lower case reach the file as capitals, while the screen line checked
    // next keeps them as typed.
    ASSERT_TRUE(waitForFile(directory.file("site1.RCV"), "154.25ABC\r\n")) << session.screen();
    ASSERT_TRUE(waitForScreenText(session, 1, 1, "154.25abc ")) << session.screen();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText(menuText)) << session.screen();

    session.sendKeys({"2"});
    ASSERT_TRUE(session.waitForText("Create (N)ew or (M)odify old Site File?")) << session.screen();
    session.sendKeys({"m"});
    ASSERT_TRUE(session.waitForText("Select (R)ecv or (T)rans Site File")) << session.screen();
    session.sendKeys({"r"});
    ASSERT_TRUE(session.waitForText("ENTER-to-SELECT")) << session.screen();
    session.sendKeys({"Enter"});  // the receiver file, then the transmitter file: both are needed
    // Waits for the file name because the first list has already shown the ENTER-to-SELECT hint.
    ASSERT_TRUE(session.waitForText("BASE")) << session.screen();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Edit this line? (Y),(N) or (Q)uit")) << session.screen();
    std::vector<std::string> lines = session.screenLines();
    EXPECT_EQ(screenText(lines, 8, 17, 14), "Editing File :");
    EXPECT_EQ(screenText(lines, 11, 17, 12), "> 154.25ABC ");
    session.sendKeys({"y"});
    ASSERT_TRUE(session.waitForText("Rewrite Data then Enter or just Enter to Exit")) << session.screen();
    session.sendText("151.5");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("(S)ave & Do Another, (R)edo from top, (Q)uit")) << session.screen();
    session.sendKeys({"s"});
    ASSERT_TRUE(waitForFile(directory.file("site1.RCV"), "151.5\r\n")) << session.screen();
    // The closing blank matters: it falls on the cell that held the 5 of "> 154.25ABC", so a
    // leftover of the longer old text fails the check.
    ASSERT_TRUE(waitForScreenText(session, 11, 17, "> 151.5 ")) << session.screen();
    session.sendKeys({"n"});
    ASSERT_TRUE(session.waitForText(menuText)) << session.screen();

    session.sendKeys({"F10"});
    ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
    EXPECT_EQ(session.exitStatus(), 0);
    // The transmitter file was picked too, but editing the receiver file must leave its bytes
    // alone.
    EXPECT_EQ(readWholeFile(directory.file("BASE.XMT")), "150.0\r\n");
}

TEST_F(E2eEditorColors, OptionFourChangesTheColoursAndTheMenuComesBackInTheHilightColours) {
    // Terminal colour numbers as tmux reports them: PC 7 is 7, 8 is 8, 15 is 15; 1 is blue (4).
    TmuxSession session(binary, directory.path, {100, 30});
    ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
    session.sendKeys({"4"});
    ASSERT_TRUE(session.waitForText("SELECT the area you want to change with the Up/Down arrows")) << session.screen();
    std::vector<std::string> lines = session.screenLines();
    EXPECT_EQ(screenText(lines, 10, 21, 34), "►      To Change  NORMAL  Colors  ");
    EXPECT_EQ(screenText(lines, 11, 21, 34), "       To Change  REVERSE Colors  ");
    StyledScreen styled = session.styledScreen();
    // Styled cells are indexed from 0 while screenText counts from 1: [10][24] is row 11, column
    // 25, inside the REVERSE line.
    EXPECT_EQ(styled[10][24].background, 7);  // REVERSE 0 on 7

    // NORMAL background 0 - 1 = 15: shown as 7, and the border turns white.
    session.sendKeys({"-"});
    ASSERT_TRUE(waitFor([&] { return session.styledScreen()[9][24].background == 7; })) << session.screen();
    styled = session.styledScreen();
    EXPECT_EQ(styled[9][24].foreground, 7);
    EXPECT_EQ(styled[27][90].background, 15);

    // HILIGHT letters 7 + 1 = 8; the marker moves down twice.
    session.sendKeys({"Down", "Down", "+"});
    ASSERT_TRUE(waitFor([&] { return session.styledScreen()[11][24].foreground == 8; })) << session.screen();
    lines = session.screenLines();
    EXPECT_EQ(screenText(lines, 12, 21, 1), "►");
    EXPECT_EQ(screenText(lines, 10, 21, 1), " ");

    session.sendKeys({"Escape"});
    ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
    // One line for each area, NORMAL, REVERSE, HILIGHT, with letters before background. NORMAL
    // keeps the real 15, although its sample row showed 7.
    ASSERT_TRUE(waitForFile(directory.file("Colors.txt"),
                            " 7             15 \r\n 0             7 \r\n 8             0 \r\n"));
    styled = session.styledScreen();
    // The glyph is checked first to prove that the colours below belong to the menu's "1" and not
    // to some other cell.
    EXPECT_EQ(styled[14][24].glyph, "1");
    EXPECT_EQ(styled[14][24].foreground, 8);
    EXPECT_EQ(styled[14][24].background, 0);
    EXPECT_EQ(styled[27][90].background, 15);

    session.sendKeys({"F10"});
    ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
    EXPECT_EQ(session.exitStatus(), 0);
}

}  // namespace
}  // namespace zv::testing
