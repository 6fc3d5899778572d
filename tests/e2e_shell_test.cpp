// The real program on a real terminal (tmux): the main menu drawn through the
// code page, colours and the border, the bell, the way out by F10 and by
// signals, and terminals of the wrong size.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tmux.h"

namespace zv::testing {
namespace {

const std::string binary = ZV_BINARY;
const std::string menuText = "Pick Site Data File";

std::string repeatedText(int count, const std::string& text) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

class EndToEnd : public ::testing::Test {
protected:
    TempDirectory directory;
};

TEST_F(EndToEnd, MainMenuComesUpRingsForAWrongKeyAndF10LeavesTheTerminalAsItWas) {
    TmuxSession session(binary, directory.path);
    ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
    EXPECT_EQ(session.query("#{alternate_on}"), "1");
    EXPECT_EQ(session.query("#{cursor_flag}"), "0");

    std::vector<std::string> lines = session.screenLines();
    EXPECT_EQ(screenText(lines, 13, 20, 40), "╔" + repeatedText(38, "═") + "╗");
    EXPECT_EQ(screenText(lines, 14, 20, 1), "║");
    EXPECT_EQ(screenText(lines, 15, 25, 24), "1)   Pick Site Data File");
    EXPECT_EQ(screenText(lines, 17, 25, 26), "2)   Create Site or Modify");
    EXPECT_EQ(screenText(lines, 19, 25, 22), "3)   Run Intermod Test");
    EXPECT_EQ(screenText(lines, 21, 25, 23), "4)   Pick Screen Colors");
    EXPECT_EQ(screenText(lines, 23, 20, 40), "╚" + repeatedText(38, "═") + "╝");
    EXPECT_EQ(screenText(lines, 24, 16, 48), "Enter your Selection Now!  F10 will Exit Anytime");
    EXPECT_EQ(readWholeFile(directory.file("Colors.txt")),
              " 7             0 \r\n 0             7 \r\n 7             0 \r\n");

    EXPECT_EQ(session.query("#{window_bell_flag}"), "0");
    session.sendKeys({"5"});
    EXPECT_TRUE(session.waitUntil("#{window_bell_flag}", "1"));
    EXPECT_EQ(session.screenLines(), lines);

    session.sendKeys({"F10"});
    ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
    EXPECT_EQ(session.exitStatus(), 0);
    EXPECT_EQ(session.query("#{alternate_on}"), "0");
    EXPECT_EQ(session.query("#{keypad_cursor_flag}"), "0");
    EXPECT_EQ(session.screen().find(menuText), std::string::npos) << session.screen();
}

TEST_F(EndToEnd, ScreenSitsAtTheTopLeftOfALargerTerminalInsideTheBorderColour) {
    // NORMAL yellow (14) on blue (1): the border takes the NORMAL background.
    struct Case {
        const char* terminal;
        const char* colorsFile;
        int letters;  // terminal colour numbers as tmux reports them
        bool bold;
        bool blink;
    };
    const Case cases[] = {
        {"tmux-256color", " 14            1 \r\n 0             7 \r\n 7             0 \r\n", 11, false, false},
        {"screen", " 14            1 \r\n 0             7 \r\n 7             0 \r\n", 3, true, false},
        // 28 is light red (12), blinking.
        {"tmux-256color", " 28            1 \r\n 0             7 \r\n 7             0 \r\n", 9, false, true},
    };
    const int blue = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal) + " " + c.colorsFile);
        TempDirectory place;
        writeWholeFile(place.file("Colors.txt"), c.colorsFile);
        TmuxSession session(binary, place.path, {100, 40}, c.terminal);
        ASSERT_TRUE(session.waitForText(menuText)) << session.screen();

        std::vector<std::string> lines = session.screenLines();
        EXPECT_EQ(screenText(lines, 15, 25, 24), "1)   Pick Site Data File");
        EXPECT_EQ(screenText(lines, 24, 16, 48), "Enter your Selection Now!  F10 will Exit Anytime");
        for (int row = 26; row <= 40; ++row) EXPECT_EQ(screenText(lines, row, 1, 100), std::string(100, ' '));

        StyledScreen styled = session.styledScreen();
        ASSERT_EQ(styled.size(), 40u);
        const StyledCell& letter = styled[14][24];
        EXPECT_EQ(letter.glyph, "1");
        EXPECT_EQ(letter.foreground, c.letters);
        EXPECT_EQ(letter.background, blue);
        EXPECT_EQ(letter.bold, c.bold);
        EXPECT_EQ(letter.blink, c.blink);
        for (auto [row, column] : {std::pair{0, 80}, {14, 99}, {24, 80}, {25, 0}, {39, 99}}) {
            ASSERT_LT(static_cast<std::size_t>(column), styled[static_cast<std::size_t>(row)].size());
            EXPECT_EQ(styled[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].background, blue)
                << "row " << row + 1 << " column " << column + 1;
        }
        session.sendKeys({"F10"});
        EXPECT_TRUE(session.waitUntilEnded());
    }
}

TEST_F(EndToEnd, TooSmallTerminalSaysSoAndF10StillLeaves) {
    TmuxSession session(binary, directory.path, {60, 20});
    ASSERT_TRUE(session.waitForText("needs 80x25")) << session.screen();
    EXPECT_NE(session.screen().find("60x20"), std::string::npos) << session.screen();
    EXPECT_EQ(session.screen().find(menuText), std::string::npos);
    session.sendKeys({"F10"});
    ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
    EXPECT_EQ(session.exitStatus(), 0);
    EXPECT_EQ(session.query("#{alternate_on}"), "0");
}

// At 80x24, the size most terminal windows open with. tmux ignores the
// request to grow, so the message stays and says how to make the window
// larger; what is typed behind it is thrown away, not kept for the screen
// that comes once the window is large enough (3 R Enter Enter would pick the
// files and rewrite the receiver file sorted).
TEST_F(EndToEnd, KeysTypedBehindTheTooSmallMessageAreThrownAwayAndF10OrCtrlCLeave) {
    struct Case {
        const char* key;
        int status;
    };
    for (Case c : {Case{"F10", 0}, Case{"C-c", 128 + SIGINT}}) {
        SCOPED_TRACE(c.key);
        TempDirectory place;
        const std::string receivers = "160\r\n150\r\n";
        writeWholeFile(place.file("A.RCV"), receivers);
        writeWholeFile(place.file("A.XMT"), "150\r\n");
        TmuxSession session(binary, place.path, {80, 24});
        ASSERT_TRUE(session.waitForText("needs 80x25")) << session.screen();
        std::string message;  // its rows as one text, as it wraps at the terminal's width
        for (const std::string& line : session.screenLines()) message += line + " ";
        for (const char* advice : {"80x24", "drag its edge or corner", "smaller font", "Ctrl-B z", "F10 to leave"})
            EXPECT_NE(message.find(advice), std::string::npos) << advice << "\n" << message;

        session.sendKeys({"3", "r", "Enter", "Enter", "t", "Enter", "y"});
        session.resize({80, 25});
        ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
        // A wrong key rings only once every key typed before it has been
        // dealt with: then the menu must still be all there is.
        std::vector<std::string> menu = session.screenLines();
        session.sendKeys({"5"});
        ASSERT_TRUE(session.waitUntil("#{window_bell_flag}", "1")) << session.screen();
        EXPECT_EQ(session.screenLines(), menu);
        EXPECT_EQ(screenText(menu, 24, 16, 48), "Enter your Selection Now!  F10 will Exit Anytime");
        EXPECT_EQ(readWholeFile(place.file("A.RCV")), receivers);

        session.resize({80, 24});
        ASSERT_TRUE(session.waitForText("needs 80x25")) << session.screen();
        session.sendKeys({c.key});
        ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
        EXPECT_EQ(session.exitStatus(), c.status);
        EXPECT_EQ(readWholeFile(place.file("A.RCV")), receivers);
    }
}

TEST_F(EndToEnd, TerminalGrownToFullSizeShowsTheScreenAndShrunkAgainSaysSo) {
    TmuxSession session(binary, directory.path, {79, 25});
    ASSERT_TRUE(session.waitForText("needs 80x25")) << session.screen();
    session.resize({80, 25});
    ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
    EXPECT_EQ(screenText(session.screenLines(), 15, 25, 24), "1)   Pick Site Data File");
    session.resize({80, 24});
    ASSERT_TRUE(session.waitForText("80x24")) << session.screen();
    session.resize({120, 30});
    ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
    EXPECT_EQ(screenText(session.screenLines(), 15, 25, 24), "1)   Pick Site Data File");
    session.sendKeys({"F10"});
    EXPECT_TRUE(session.waitUntilEnded());
}

// The keypad as tmux sends it in numeric mode, and the application-mode
// sequences that a terminal in keypad-transmit mode sends instead.
TEST_F(EndToEnd, KeypadKeysAndF10WorkWhateverTheTerminalDescription) {
    struct Case {
        const char* terminal;
        bool colors;
    };
    for (Case c : {Case{"xterm-256color", true}, Case{"screen", true}, Case{"vt100", false}}) {
        SCOPED_TRACE(c.terminal);
        TempDirectory place;
        TmuxSession session(binary, place.path, {}, c.terminal);
        ASSERT_TRUE(session.waitForText(menuText)) << session.screen();

        session.sendKeys({"KP2"});
        ASSERT_TRUE(session.waitForText("Create (N)ew or (M)odify old Site File?")) << session.screen();
        session.sendKeys({"n"});
        ASSERT_TRUE(session.waitForText("(Any other Key Exits)")) << session.screen();
        session.sendKeys({"t"});
        ASSERT_TRUE(session.waitForText("XmName")) << session.screen();
        session.sendText("kp");
        session.sendKeys({"KPEnter"});
        ASSERT_TRUE(session.waitForText("Enter Freqs")) << session.screen();
        session.sendKeys({"KP1", "KP5", "KP0", "KP.", "KP2"});
        session.sendText("\x1bOu\x1bOM");  // keypad 5 and Enter in application mode
        ASSERT_TRUE(session.waitForText("(S)ave, (R)edo")) << session.screen();
        session.sendKeys({"s"});
        ASSERT_TRUE(session.waitForText("150.25")) << session.screen();
        // The grey keys in a line of their own, on every terminal type.
        session.sendKeys({"KP+", "KP1", "KP*", "KP2", "KP/", "KP3", "KP-", "KP4"});
        session.sendText("\x1bOk\x1bOm\x1bOj\x1bOo");  // the same in application mode
        session.sendKeys({"KPEnter"});
        ASSERT_TRUE(session.waitForText("(S)ave, (R)edo")) << session.screen();
        session.sendKeys({"s"});
        ASSERT_TRUE(session.waitForText("+1*2/3-4+-*/")) << session.screen();
        session.sendKeys({"KPEnter"});
        ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
        EXPECT_EQ(readWholeFile(place.file("kp.XMT")), "150.25\r\n+1*2/3-4+-*/\r\n");

        if (c.colors) {
            session.sendKeys({"KP4"});
            ASSERT_TRUE(session.waitForText("Use Grey PLUS")) << session.screen();
            session.sendKeys({"KP+", "KP+", "KP-"});
            session.sendText("\x1bOk\x1bOm");  // grey plus and minus in application mode
            ASSERT_TRUE(session.waitForText("Use Grey PLUS")) << session.screen();
            session.sendKeys({"Escape"});
            ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
            std::string colors = readWholeFile(place.file("Colors.txt"));
            EXPECT_EQ(colors.substr(0, colors.find('\r')), " 10            14 ") << colors;
        }

        // Also where the terminal has no alternate screen: the menu must not
        // stay behind as though the program still ran.
        session.sendKeys({"F10"});
        ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
        EXPECT_EQ(session.exitStatus(), 0);
        EXPECT_EQ(session.screen().find(menuText), std::string::npos) << session.screen();
    }
}

TEST_F(EndToEnd, SignalsRestoreTheTerminalAndEndWith128PlusTheSignal) {
    struct Case {
        int signal;
        const char* key;  // typed on the terminal instead of sent, when given
    };
    for (Case c : {Case{SIGINT, "C-c"}, Case{SIGINT, nullptr}, Case{SIGTERM, nullptr}, Case{SIGHUP, nullptr},
                   Case{SIGUSR1, nullptr}, Case{SIGALRM, nullptr}}) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.key != nullptr ? " by key" : ""));
        TempDirectory place;
        TmuxSession session(binary, place.path);
        ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
        if (c.key != nullptr) session.sendKeys({c.key});
        else ASSERT_EQ(::kill(session.panePid(), c.signal), 0);
        ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
        EXPECT_EQ(session.exitStatus(), 128 + c.signal);
        EXPECT_EQ(session.query("#{alternate_on}"), "0");
        EXPECT_EQ(session.screen().find(menuText), std::string::npos) << session.screen();
    }
}

// The program hides the terminal's cursor to draw its own; the shell that
// started it has its cursor back whichever way the program ends.
TEST_F(EndToEnd, TheCursorComesBackOnEveryWayOut) {
    TempDirectory wrapper;
    writeWholeFile(wrapper.file("shell"), "#!/bin/sh\n'" + binary + "'\necho \"status $?\"\nexec sleep 60\n");
    ::chmod(wrapper.file("shell").c_str(), 0755);
    struct Case {
        std::vector<int> signals;  // sent to the program, or F10 typed when none
        int status;
    };
    const Case cases[] = {
        {{}, 0}, {{SIGTERM}, 128 + SIGTERM}, {{SIGHUP, SIGHUP}, 128 + SIGHUP}, {{SIGSEGV}, 128 + SIGSEGV}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signals.empty() ? 0 : c.signals.front());
        TempDirectory place;
        TmuxSession session(wrapper.file("shell"), place.path);
        ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
        EXPECT_EQ(session.query("#{cursor_flag}"), "0");
        const std::string pane = std::to_string(session.panePid());
        const int program = std::atoi(readWholeFile("/proc/" + pane + "/task/" + pane + "/children").c_str());
        ASSERT_GT(program, 0);
        if (c.signals.empty()) session.sendKeys({"F10"});
        for (int signal : c.signals) ASSERT_EQ(::kill(program, signal), 0);
        ASSERT_TRUE(session.waitForText("status " + std::to_string(c.status))) << session.screen();
        EXPECT_EQ(session.query("#{cursor_flag}"), "1");
    }
}

// A crash signal cannot wait for the way out: the terminal is restored all
// the same, and the signal ends the program. The shell that started it then
// finds its terminal in its own modes again.
TEST_F(EndToEnd, CrashSignalsRestoreTheTerminalBeforeTheProgramDies) {
    TempDirectory wrapper;
    writeWholeFile(wrapper.file("shell"),
                   "#!/bin/sh\n'" + binary +
                       "'\necho \"status $?\"\n"
                       "echo modes $(stty -a | tr ' ;' '\\n\\n' | grep -x -E -- '-?(icanon|echo)')\n"
                       // The pane stays alive: tmux's own note on a dead
                       // pane would scroll the first line away.
                       "exec sleep 60\n");
    ::chmod(wrapper.file("shell").c_str(), 0755);
    const std::pair<int, const char*> cases[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}};
    for (const auto& [signal, name] : cases) {
        SCOPED_TRACE(name);
        TempDirectory place;
        TmuxSession session(wrapper.file("shell"), place.path);
        ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
        const std::string pane = std::to_string(session.panePid());
        const int program = std::atoi(readWholeFile("/proc/" + pane + "/task/" + pane + "/children").c_str());
        ASSERT_GT(program, 0);
        ASSERT_EQ(::kill(program, signal), 0);
        ASSERT_TRUE(session.waitForText("modes")) << session.screen();
        const std::string screen = session.screen();
        EXPECT_NE(screen.find("zendrovar: ended by " + std::string(name)), std::string::npos) << screen;
        EXPECT_NE(screen.find("status " + std::to_string(128 + signal)), std::string::npos) << screen;
        EXPECT_NE(screen.find("modes icanon echo\n"), std::string::npos) << screen;
        EXPECT_EQ(session.query("#{alternate_on}"), "0");
    }
}

TEST_F(EndToEnd, TwoSignalsAtOnceStillRestoreTheTerminal) {
    TmuxSession session(binary, directory.path);
    ASSERT_TRUE(session.waitForText(menuText)) << session.screen();
    // Mostly both are pending together, and the second finds the first not
    // yet acted on: the terminal is then restored from the signal handler.
    int pid = session.panePid();
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
    EXPECT_TRUE(session.exitStatus() == 128 + SIGHUP || session.exitStatus() == 128 + SIGTERM) << session.exitStatus();
    EXPECT_EQ(session.query("#{alternate_on}"), "0");
    EXPECT_EQ(session.query("#{keypad_cursor_flag}"), "0");
    EXPECT_EQ(session.screen().find(menuText), std::string::npos) << session.screen();
}

TEST_F(EndToEnd, RefusesToRunWithoutATerminal) {
    CommandResult result = runCommand({binary}, directory.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("needs a terminal"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(directory.file("Colors.txt")));
}

}  // namespace
}  // namespace zv::testing
