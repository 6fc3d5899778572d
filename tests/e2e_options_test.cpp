// Main-menu options 1 and 3 on a real terminal (tmux): the file list driven
// by the arrow keys, the whole test set-up, the report that lands in
// "CONFLICT.DAT", a run to the screen, a print spooler that fails or stalls,
// every way back and F10.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/tmux.h"

namespace zv::testing {
namespace {

const std::string binary = ZV_BINARY;
const std::string menuText = "Enter your Selection Now!";
const std::string kindPrompt = "Select (R)ecv or (T)rans Site File (Esc toExit)";
const std::string pickerHint = "ARROWS-to-MOVE";
const std::string block = "\u2593";  // character 178 as the terminal shows it
const std::string transmitPrompt = "Do you want to test Additional transmit Freq's (Y/N) -->";
const std::string receivePrompt = "Do you want to test Additional  receive Freq's (Y/N) -->";
const std::string harmonicPrompt = "Test up to what Harmonic (1-3) -->";
const std::string passbandPrompt = "Test within +- what PassBand (.0125=12.5Khz) ? ";
const std::string destinationPrompt = "Send Results to (S)creen, (F)ile or (P)rinter? -->";

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The lines of a file written with CR LF line ends.
std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = readWholeFile(path);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

using Slot = std::pair<int, int>;

class E2eOptions : public ::testing::Test {
protected:
    TempDirectory directory;

    void write(const std::string& name, const std::string& bytes) { writeWholeFile(directory.file(name), bytes); }
    std::string read(const std::string& name) { return readWholeFile(directory.file(name)); }

    // Waits for a text; the screen is shown when it does not come.
    static void expectText(TmuxSession& session, const std::string& text, double seconds = 10) {
        ASSERT_TRUE(session.waitForText(text, seconds)) << "waiting for \"" << text << "\"\n" << session.screen();
    }

    static std::string rowText(TmuxSession& session, int row) {
        return trimmed(screenText(session.screenLines(), row, 1, 80));
    }

    // Slots whose name cells stand out from the rest of their slot.
    static std::set<Slot> highlighted(TmuxSession& session) {
        StyledScreen styled = session.styledScreen();
        std::set<Slot> found;
        for (int row = 2; row <= 24 && static_cast<std::size_t>(row) <= styled.size(); ++row) {
            const auto& cells = styled[static_cast<std::size_t>(row - 1)];
            for (int column : {1, 19, 37, 55}) {
                if (cells.size() < static_cast<std::size_t>(column + 12)) continue;
                const StyledCell& name = cells[static_cast<std::size_t>(column - 1)];
                const StyledCell& mark = cells[static_cast<std::size_t>(column + 11)];
                if (name.background != mark.background) found.insert({row, column});
            }
        }
        return found;
    }

    static void expectHighlightOn(TmuxSession& session, Slot slot) {
        for (int tries = 0; tries < 100 && highlighted(session) != std::set<Slot>{slot}; ++tries) usleep(50000);
        std::set<Slot> now = highlighted(session);
        ASSERT_EQ(now, std::set<Slot>{slot}) << session.screen();
        // All twelve name cells in the highlight colours, the other six not.
        StyledScreen styled = session.styledScreen();
        const auto& cells = styled[static_cast<std::size_t>(slot.first - 1)];
        int background = cells[static_cast<std::size_t>(slot.second - 1)].background;
        for (int c = slot.second; c < slot.second + 12; ++c)
            EXPECT_EQ(cells[static_cast<std::size_t>(c - 1)].background, background) << c;
        for (int c = slot.second + 12; c < slot.second + 18; ++c)
            EXPECT_NE(cells[static_cast<std::size_t>(c - 1)].background, background) << c;
    }

    // From the main menu, both files picked with Enter on the first entry.
    static void pickFirstFiles(TmuxSession& session) {
        session.sendKeys({"1"});
        expectText(session, kindPrompt);
        session.sendKeys({"r"});
        expectText(session, pickerHint);
        session.sendKeys({"Enter"});
        expectText(session, ".XMT");
        session.sendKeys({"Enter"});
        expectText(session, menuText);
    }

    // From the menu to the destination prompt of a run of the first files
    // to the third harmonic, no frequency added.
    static void askThirdHarmonicRun(TmuxSession& session, const std::string& passband) {
        pickFirstFiles(session);
        session.sendKeys({"3"});
        expectText(session, transmitPrompt + block);
        session.sendKeys({"n", "n", "3"});
        expectText(session, passbandPrompt + block);
        session.sendText(passband);
        session.sendKeys({"Enter"});
        expectText(session, destinationPrompt + block);
    }

    static void leave(TmuxSession& session) {
        session.sendKeys({"F10"});
        ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
        EXPECT_EQ(session.exitStatus(), 0);
    }
};

TEST_F(E2eOptions, OptionOnePicksBothFilesWithTheArrowKeysAcrossTwoRows) {
    for (int i = 1; i <= 5; ++i) {
        write("A" + std::to_string(i) + ".RCV", "150\r\n");
        write("T" + std::to_string(i) + ".XMT", "151\r\n");
    }
    // Sorted after the others; shown under its short alias.
    write("b long receiver name.rcv", "158.5\r\n");
    write("T6.XMT", "152.75\r\n153.5\r\n");

    TmuxSession session(binary, directory.path);
    expectText(session, menuText);
    session.sendKeys({"1"});
    expectText(session, kindPrompt);
    EXPECT_EQ(screenText(session.screenLines(), 12, 15, static_cast<int>(kindPrompt.size())), kindPrompt);

    session.sendKeys({"R"});
    expectText(session, pickerHint);
    std::vector<std::string> lines = session.screenLines();
    std::string bar;
    for (int i = 0; i < 15; ++i) bar += "═";
    bar += "ARROWS-to-MOVE";
    for (int i = 0; i < 7; ++i) bar += "═";
    bar += "ESC-EXIT";
    for (int i = 0; i < 6; ++i) bar += "═";
    bar += "ENTER-to-SELECT";
    for (int i = 0; i < 15; ++i) bar += "═";
    EXPECT_EQ(lines[0], bar);
    EXPECT_EQ(trimmed(lines[1]), "A1      .RCV      A2      .RCV      A3      .RCV      A4      .RCV");
    EXPECT_EQ(screenText(lines, 3, 1, 18), "A5      .RCV      ");
    std::string alias = screenText(lines, 3, 19, 12);
    EXPECT_NE(alias.find(".RCV"), std::string::npos) << alias;
    EXPECT_NE(lines[3].find(" Bytes free"), std::string::npos) << lines[3];
    expectHighlightOn(session, {2, 1});

    session.sendKeys({"Down"});
    expectHighlightOn(session, {3, 1});
    session.sendKeys({"Right"});
    expectHighlightOn(session, {3, 19});
    session.sendKeys({"Enter"});
    // The first choice goes on to the transmitter files.
    expectText(session, "T1      .XMT");
    expectHighlightOn(session, {2, 1});
    session.sendKeys({"Right"});
    expectHighlightOn(session, {2, 19});
    session.sendKeys({"Up"});
    expectHighlightOn(session, {3, 19});
    session.sendKeys({"Enter"});
    expectText(session, menuText);

    // The set-up shows what was picked; the alias opened the long-named file.
    session.sendKeys({"3"});
    expectText(session, transmitPrompt);
    lines = session.screenLines();
    std::string aliasName;
    for (char ch : alias)
        if (ch != ' ') aliasName += ch;
    EXPECT_EQ(screenText(lines, 2, 10, 6), "T6.XMT");
    EXPECT_EQ(trimmed(screenText(lines, 2, 37, 20)), aliasName);
    EXPECT_EQ(trimmed(screenText(lines, 3, 10, 27)), "Xmit= 2");
    EXPECT_EQ(trimmed(screenText(lines, 3, 37, 20)), "Recv= 1");
    EXPECT_EQ(trimmed(lines[4]), "         152.75000                  158.50000");
    EXPECT_EQ(trimmed(lines[5]), "         153.50000");
    EXPECT_EQ(read("b long receiver name.rcv"), " 158.5 \r\n");  // sorted in place under its real name
    session.sendKeys({"Escape"});
    expectText(session, menuText);
    leave(session);
}

// Transmitters 151.025 and 152.05 with 153.075 added, receivers 150 and 160
// with 152.05 added, harmonic 1, passband .0125: three conflicts.
class E2eOptionsRun : public E2eOptions {
protected:
    void SetUp() override {
        write("HILL.XMT", "151.025\r\n152.05\r\n");
        write("HILL.RCV", "160\r\n150\r\n");
    }

    // From the main menu through every prompt of option 3.
    void answerEveryPrompt(TmuxSession& session, const std::string& destination) {
        pickFirstFiles(session);
        session.sendKeys({"3"});
        expectText(session, transmitPrompt + block);
        EXPECT_EQ(rowText(session, 2), "         HILL.XMT                   HILL.RCV");
        EXPECT_EQ(rowText(session, 3), "         Xmit= 2                    Recv= 2");
        EXPECT_EQ(rowText(session, 5), "         151.02500                  150.00000");
        EXPECT_EQ(rowText(session, 6), "         152.05000                  160.00000");
        session.sendKeys({"y"});
        expectText(session, receivePrompt + block);
        EXPECT_EQ(rowText(session, 8), transmitPrompt + "y");
        session.sendKeys({"Y"});
        expectText(session, "Enter XMITter  Frequency :" + block);
        session.sendText("153.075");
        session.sendKeys({"Enter"});
        expectText(session, "Enter XMITter  Frequency :153.075");
        session.sendKeys({"Enter"});
        expectText(session, "Enter RECeiver Frequency :" + block);
        session.sendText("152.05");
        session.sendKeys({"Enter", "Enter"});
        expectText(session, harmonicPrompt + block);
        session.sendKeys({"1"});
        expectText(session, passbandPrompt + block);
        session.sendText(".0125");
        session.sendKeys({"Enter"});
        expectText(session, destinationPrompt + block);
        std::vector<std::string> lines = session.screenLines();
        EXPECT_EQ(trimmed(lines[8]), receivePrompt + "Y");
        EXPECT_EQ(trimmed(lines[9]), "Enter XMITter  Frequency :153.075");
        EXPECT_EQ(trimmed(lines[10]), "Enter XMITter  Frequency :");
        EXPECT_EQ(trimmed(lines[11]), "Enter RECeiver Frequency :152.05");
        EXPECT_EQ(trimmed(lines[12]), "Enter RECeiver Frequency :");
        EXPECT_EQ(trimmed(lines[13]), "");
        EXPECT_EQ(trimmed(lines[14]), harmonicPrompt + "1");
        EXPECT_EQ(trimmed(lines[15]), passbandPrompt + ".0125");
        // Appended at once, before the run.
        EXPECT_EQ(read("HILL.XMT"), "151.025\r\n152.05\r\n153.075\r\n");
        EXPECT_EQ(read("HILL.RCV"), " 150 \r\n 160 \r\n152.05\r\n");
        session.sendKeys({destination});
    }

    void expectSiteFilesAfterTheRun() {
        EXPECT_EQ(read("HILL.XMT"), "151.025\r\n152.05\r\n153.075\r\n");
        EXPECT_EQ(read("HILL.RCV"), " 150 \r\n 152.05 \r\n 160 \r\n");
    }
};

TEST_F(E2eOptionsRun, OptionThreeToTheFileWritesTheWholeReport) {
    TmuxSession session(binary, directory.path);
    expectText(session, menuText);
    answerEveryPrompt(session, "f");
    expectText(session, "Total Computations completed:");
    EXPECT_NE(session.screen().find("Output to >CONFLICT.DAT"), std::string::npos) << session.screen();
    expectSiteFilesAfterTheRun();

    std::vector<std::string> lines = fileLines(directory.file("CONFLICT.DAT"));
    ASSERT_EQ(lines.size(), 27u) << read("CONFLICT.DAT");
    const std::regex clock(R"(                 Time Now \d\d:\d\d:\d\d  Today's Date \d\d-\d\d-\d\d\d\d)");
    EXPECT_TRUE(std::regex_match(lines[1], clock)) << lines[1];
    lines[1] = "<time and date>";
    const std::regex seconds(R"(Total Seconds to Compute was: [ \d]{6}\.\d\d)");
    EXPECT_TRUE(std::regex_match(lines[24], seconds)) << lines[24];
    lines[24] = "<seconds>";
    const std::vector<std::string> expected = {
        "                       Zendrovar Conflict Report",
        "<time and date>",
        "",
        "",
        "Transmitter Site File uses in this study :HILL.XMT",
        "Receiver Site File used in this study    :HILL.RCV",
        "",
        "",
        "  The following Xmit Frequencies are being Tested to the 1 Harmonic Order,",
        "  within a Recv PassBand of (+) or (-) .0125 Mhz. ",
        "",
        "",
        "         Xmit= 3                    Recv= 3",
        "",
        "         151.02500                  150.00000",
        "         152.05000                  152.05000",
        "         153.07500                  160.00000",
        "",
        "",
        "R 150.0000 = (T 151.0250*H1)+(T 152.0500*H1)-(T 153.0750*H1)",
        "R 152.0500 = (T 151.0250*H1)-(T 152.0500*H1)-(T 153.0750*H1)",
        "R 152.0500 = (T 152.0500)",
        "",
        "",
        "<seconds>",
        "Total Computations completed:        39",
        "",
    };
    EXPECT_EQ(lines, expected);

    // A key after the run starts the program over: no file is chosen any longer.
    session.sendKeys({"x"});
    expectText(session, menuText);
    session.sendKeys({"3"});
    expectText(session, kindPrompt);
    leave(session);
}

TEST_F(E2eOptionsRun, OptionThreeToTheScreenShowsTheRunTheConflictsAndTheProgressPanel) {
    TmuxSession session(binary, directory.path);
    expectText(session, menuText);
    answerEveryPrompt(session, "S");
    expectText(session, "Total Computations completed:");
    expectSiteFilesAfterTheRun();
    std::vector<std::string> lines = session.screenLines();
    EXPECT_EQ(trimmed(lines[1]), " The following Xmit Frequencies are being Tested to the 1 Harmonic Order,");
    EXPECT_EQ(trimmed(lines[2]), " within a Recv PassBand of (+) or (-) .0125 Mhz. Output is to Screen.");
    EXPECT_EQ(trimmed(screenText(lines, 5, 1, 60)), "         HILL.XMT                   HILL.RCV");
    EXPECT_EQ(trimmed(screenText(lines, 6, 1, 60)), "         Xmit= 3                    Recv= 3");
    EXPECT_EQ(trimmed(screenText(lines, 8, 1, 60)), "         151.02500                  150.00000");
    EXPECT_EQ(trimmed(screenText(lines, 12, 1, 60)), "Total Possible Computations are : 39");
    EXPECT_EQ(trimmed(screenText(lines, 13, 1, 60)), "Please wait, data processing active ......");
    EXPECT_EQ(trimmed(screenText(lines, 15, 1, 61)), "R 150.0000 = (T 151.0250*H1)+(T 152.0500*H1)-(T 153.0750*H1)");
    EXPECT_EQ(trimmed(screenText(lines, 17, 1, 61)), "R 152.0500 = (T 152.0500)");
    // The panel, drawn once after the only batch.
    EXPECT_EQ(screenText(lines, 9, 62, 18), std::string(18, ' '));
    EXPECT_EQ(screenText(lines, 10, 62, 18), "Tot Calc        39");
    EXPECT_EQ(screenText(lines, 11, 62, 18), "Calc Done       39");
    EXPECT_EQ(screenText(lines, 12, 62, 18), "Sec Left       0.0");
    EXPECT_TRUE(std::regex_match(screenText(lines, 13, 62, 18), std::regex(R"(Start Time   \d\d:\d\d)"))) << lines[12];
    EXPECT_TRUE(std::regex_match(screenText(lines, 14, 62, 18), std::regex(R"(Est Endtime  [ \d]\d:\d\d)"))) << lines[13];
    EXPECT_EQ(trimmed(lines[18]), "A total of 3 transmitters and 3 receivers were tested.");
    EXPECT_EQ(trimmed(lines[20]), "Total Computations completed:        39");
    EXPECT_FALSE(std::filesystem::exists(directory.file("CONFLICT.DAT")));
    session.sendKeys({"Enter"});
    expectText(session, menuText);
    leave(session);
}

// Esc wherever the dialogs allow it leads back to the main menu; what was
// added before stays in the site files.
TEST_F(E2eOptionsRun, EscAtEachPromptReturnsToTheMainMenu) {
    TmuxSession session(binary, directory.path);
    expectText(session, menuText);

    session.sendKeys({"1"});
    expectText(session, kindPrompt);
    session.sendKeys({"Escape"});
    expectText(session, menuText);
    session.sendKeys({"1"});
    expectText(session, kindPrompt);
    session.sendKeys({"t"});
    expectText(session, pickerHint);
    session.sendKeys({"Escape"});
    expectText(session, menuText);
    pickFirstFiles(session);

    struct Step {
        std::vector<std::string> keys;  // tmux key names
        std::string escAt;              // the prompt where Esc is pressed
    };
    const std::vector<Step> steps = {
        {{}, transmitPrompt},
        {{"n"}, receivePrompt},
        {{"y", "n", "1", "5", "7", "Enter"}, "Enter XMITter  Frequency :157"},
        {{"n", "y", "1", "4", "9", "Enter"}, "Enter RECeiver Frequency :149"},
        {{"n", "n"}, harmonicPrompt + block},
        {{"n", "n", "2"}, passbandPrompt + block},
        {{"n", "n", "2", "Enter"}, destinationPrompt + block},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.escAt);
        session.sendKeys({"3"});
        expectText(session, transmitPrompt + block);
        session.sendKeys(step.keys);
        expectText(session, step.escAt);
        session.sendKeys({"Escape"});
        expectText(session, menuText);
    }
    EXPECT_EQ(read("HILL.XMT"), "151.025\r\n152.05\r\n157\r\n");
    EXPECT_EQ(read("HILL.RCV"), " 149 \r\n 150 \r\n 160 \r\n");

    // Enter at the destination prompt leads back too.
    session.sendKeys({"3"});
    expectText(session, transmitPrompt + block);
    session.sendKeys({"n", "n", "3", "Enter"});
    expectText(session, destinationPrompt + block);
    session.sendKeys({"Enter"});
    expectText(session, menuText);
    leave(session);
}

TEST_F(E2eOptionsRun, F10InThePickerLeavesTheProgram) {
    TmuxSession session(binary, directory.path);
    expectText(session, menuText);
    session.sendKeys({"1"});
    expectText(session, kindPrompt);
    session.sendKeys({"R"});
    expectText(session, pickerHint);
    session.sendKeys({"Right"});
    leave(session);
    EXPECT_EQ(session.screen().find(pickerHint), std::string::npos) << session.screen();
}

// Waits until the run's panel counts products done: the run is under way.
bool waitUntilUnderWay(TmuxSession& session, double seconds) {
    const std::regex done("Calc Done +[1-9]");
    for (double waited = 0; waited < seconds; waited += 0.02) {
        if (std::regex_search(session.screen(), done)) return true;
        usleep(20000);
    }
    return false;
}

// 1 500 transmitters to the third harmonic against 100 receivers with a
// negative passband, which holds no product and has the run generate every
// one of them: a run of half a minute on every core under the sanitizers,
// which F10 ends at once. How soon is the engine's to say, on its fake
// clock (EngineRun); here the real key reaches a real run, and the 5 s
// allowed are for a machine loaded by other tests, far below what the run
// would have left.
TEST_F(E2eOptionsRun, F10DuringALongRunLeavesTheProgram) {
    std::string transmitters;
    for (int i = 0; i < 1500; ++i) transmitters += std::to_string(140 + i * 0.1375) + "\r\n";
    std::string receivers;
    for (int i = 0; i < 100; ++i) receivers += std::to_string(450.00625 + i * 0.3) + "\r\n";
    write("HILL.XMT", transmitters);
    write("HILL.RCV", receivers);

    TmuxSession session(binary, directory.path);
    expectText(session, menuText);
    askThirdHarmonicRun(session, " -.0125");  // a blank first, as tmux would read "-.0125" as its own option
    session.sendKeys({"f"});
    expectText(session, "Please wait, data processing active", 20);
    ASSERT_TRUE(waitUntilUnderWay(session, 20)) << session.screen();
    EXPECT_EQ(session.screen().find("Total Computations completed"), std::string::npos) << "the run was too short";
    session.sendKeys({"F10"});
    ASSERT_TRUE(session.waitUntilEnded(5)) << session.screen();
    EXPECT_EQ(session.exitStatus(), 0);
    EXPECT_EQ(session.screen().find("Please wait"), std::string::npos) << session.screen();
    // The report stops where the run was left: a header and no summary.
    std::string report = read("CONFLICT.DAT");
    EXPECT_NE(report.find("Zendrovar Conflict Report"), std::string::npos);
    EXPECT_EQ(report.find("Total Seconds to Compute was"), std::string::npos);
    EXPECT_EQ(report.find("No Conflicts Found"), std::string::npos);
}

// Whether a report ends on a whole line and holds nothing but whole
// conflict lines from its first one on.
bool endsOnWholeConflictLines(const std::string& report) {
    const std::size_t first = report.find("\r\nR ");
    if (first == std::string::npos || !report.ends_with("\r\n")) return false;
    for (std::size_t start = first + 2; start < report.size();) {
        const std::size_t end = report.find("\r\n", start);
        const std::string_view line(report.data() + start, end - start);
        if (!line.starts_with("R ") || line.find(" = (T ") == std::string_view::npos || !line.ends_with(")"))
            return false;
        start = end + 2;
    }
    return true;
}

// Waits until a file holds a conflict line.
bool waitForConflictLines(const std::string& path, double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.02) {
        if (readWholeFile(path).find("\r\nR ") != std::string::npos) return true;
        usleep(20000);
    }
    return false;
}

// 2 400 transmitters across 150-174 MHz for HILL.XMT, and two receivers at
// the ends of 88-108 MHz for HILL.RCV.
void writeSlowSite(const std::string& directory) {
    constexpr int transmitterCount = 2400;
    std::string transmitters;
    for (int i = 0; i < transmitterCount; ++i)
        transmitters += std::to_string(150 + 24.0 * (i * 7919 % transmitterCount) / transmitterCount) + "\r\n";
    writeWholeFile(directory + "/HILL.XMT", transmitters);
    writeWholeFile(directory + "/HILL.RCV", "88\r\n108\r\n");
}

// Stops a process that is not this one's child, and waits until it is stopped.
void stopProcess(int pid) {
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int waited = 0; waited < 5000; ++waited) {
        std::ifstream file(stat);  // a file of /proc has no size to read by
        std::string text;
        std::getline(file, text);
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos && text.compare(close, 3, ") T") == 0) return;
        usleep(1000);
    }
    FAIL() << "not stopped";
}

// 2 400 transmitters across 150-174 MHz to the third harmonic, and two
// receivers at the ends of 88-108 MHz with a passband of 1 kHz: the engine
// tests products across the whole span on every core and few of them
// conflict, so that a run lasts many seconds. SIGTERM and Ctrl-C end it by
// the program's own way out, with the signal's status, at once: the
// report ends on whole lines and a last one saying it is incomplete, and
// nothing of the program stays.
// SIGUSR1 and SIGALRM do what SIGTERM does.
TEST_F(E2eOptionsRun, SigtermAndCtrlCDuringARunOnEveryCoreEndTheProgramAtOnce) {
    writeSlowSite(directory.path);
    const unsigned cores = std::thread::hardware_concurrency();
    const std::vector<std::pair<const char*, int>> ways = {
        {"SIGTERM", SIGTERM}, {"Ctrl-C", SIGINT}, {"SIGUSR1", SIGUSR1}, {"SIGALRM", SIGALRM}};
    for (const auto& [way, signal] : ways) {
        SCOPED_TRACE(way);
        std::filesystem::remove(directory.file("CONFLICT.DAT"));
        TmuxSession session(binary, directory.path);
        expectText(session, menuText);
        askThirdHarmonicRun(session, ".001");
        session.sendKeys({"f"});
        ASSERT_TRUE(waitForConflictLines(directory.file("CONFLICT.DAT"), 60)) << session.screen();
        const int pid = session.panePid();
        if (cores > 1) {
            EXPECT_EQ(threadCountOnceAtLeast(pid, static_cast<int>(cores), 10), static_cast<int>(cores))
                << "a thread for every core, the program's own among them";
        }
        const bool byKey = std::string(way) == "Ctrl-C";
        const double seconds = secondsUntilEnded(
            pid, [&] { byKey ? session.sendKeys({"C-c"}) : (void)::kill(pid, signal); }, 10);
        // How soon the engine answers is its fake clock's to say (EngineRun);
        // what only a real process shows is that every thread stops and the
        // program is gone: the 5 s are for a machine loaded by other tests,
        // far below the half a minute the run would have left.
        EXPECT_LT(seconds, 5.0);
        RecordProperty(std::string(way) + "_seconds", std::to_string(seconds));
        ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
        EXPECT_EQ(session.exitStatus(), 128 + signal);
        EXPECT_EQ(sessionMembers(pid), std::vector<int>{});
        // Whole conflict lines, then a last line saying the report is incomplete.
        std::string report = read("CONFLICT.DAT");
        const std::string last =
            std::string("*** The report is incomplete: its run was stopped by ") + (byKey ? "SIGINT" : way) + " ***\r\n";
        ASSERT_TRUE(report.ends_with("\r\n" + last))
            << report.substr(report.size() - std::min<std::size_t>(report.size(), 300));
        report.resize(report.size() - last.size());
        EXPECT_TRUE(endsOnWholeConflictLines(report))
            << report.substr(report.size() - std::min<std::size_t>(report.size(), 300));
        EXPECT_EQ(report.find("Total Seconds to Compute was"), std::string::npos) << "the run was too short";
    }
}

// A run to the file killed, or left with F10, once its conflict lines are
// there: its report has no totals, and the next report appended to the
// file (here by check) starts with the line saying the one above is
// incomplete, or, after a line the kill cut, the line saying so.
TEST_F(E2eOptionsRun, AReportKilledOrLeftWithF10IsMarkedByTheNextOne) {
    writeSlowSite(directory.path);
    for (const char* way : {"SIGKILL", "F10"}) {
        SCOPED_TRACE(way);
        std::filesystem::remove(directory.file("CONFLICT.DAT"));
        std::string left;
        {
            TmuxSession session(binary, directory.path);
            expectText(session, menuText);
            askThirdHarmonicRun(session, ".001");
            session.sendKeys({"f"});
            ASSERT_TRUE(waitForConflictLines(directory.file("CONFLICT.DAT"), 60)) << session.screen();
            if (std::string(way) == "F10") session.sendKeys({"F10"});
            else ASSERT_EQ(::kill(session.panePid(), SIGKILL), 0);
            ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
            EXPECT_EQ(session.exitStatus(), std::string(way) == "F10" ? 0 : 128 + SIGKILL);
            left = read("CONFLICT.DAT");
        }
        EXPECT_EQ(left.find("Total Computations completed:"), std::string::npos) << "the run was too short";
        write("SMALL.XMT", "151.025\r\n152.05\r\n");
        write("SMALL.RCV", "150\r\n160\r\n");
        const CommandResult check =
            runCommand({binary, "check", "-q", "-o", "CONFLICT.DAT", "SMALL.XMT", "SMALL.RCV"}, directory.path);
        EXPECT_EQ(check.status, 1) << check.output;
        const std::string after = read("CONFLICT.DAT");
        ASSERT_TRUE(after.starts_with(left));
        const std::string note = "*** The report above has no totals: it is incomplete ***\r\n";
        const std::string start =
            left.ends_with("\n") ? note
            : left.ends_with("\r")
                ? "\n" + note
                : "\r\n*** The line above was cut short: its report is "
                  "incomplete ***\r\n";
        const std::string expected = start + "                       Zendrovar Conflict Report\r\n";
        EXPECT_EQ(after.substr(left.size(), expected.size()), expected) << after.substr(left.size());
    }
}

// Two signals that find the run before it noticed the first, as timeout(1)
// sends them (to the program, then to its group): both are made pending
// while it is stopped, and handled one after the other as it goes on. The
// second ends the program from its handler: the terminal is restored and
// the report still ends on whole lines and its line saying it is
// incomplete. The program runs under a shell: tmux would continue a pane's
// own process that stops.
TEST_F(E2eOptionsRun, ASecondSignalDuringTheFirstStillEndsTheReportWithItsLine) {
    writeSlowSite(directory.path);
    TempDirectory wrapper;
    writeWholeFile(wrapper.file("shell"), "#!/bin/sh\n'" + binary + "'\necho \"status $?\"\nexec sleep 60\n");
    ::chmod(wrapper.file("shell").c_str(), 0755);
    for (const auto& [first, second] : {std::pair{SIGHUP, SIGTERM}, std::pair{SIGUSR1, SIGALRM}}) {
        SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
        std::filesystem::remove(directory.file("CONFLICT.DAT"));
        TmuxSession session(wrapper.file("shell"), directory.path);
        expectText(session, menuText);
        const std::string pane = std::to_string(session.panePid());
        const int pid = std::atoi(readWholeFile("/proc/" + pane + "/task/" + pane + "/children").c_str());
        ASSERT_GT(pid, 0);
        askThirdHarmonicRun(session, ".001");
        session.sendKeys({"f"});
        ASSERT_TRUE(waitForConflictLines(directory.file("CONFLICT.DAT"), 60)) << session.screen();
        stopProcess(pid);
        ASSERT_EQ(::kill(pid, first), 0);
        ASSERT_EQ(::kill(pid, second), 0);
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        expectText(session, "status ");
        const std::string screen = session.screen();
        EXPECT_TRUE(screen.find("status " + std::to_string(128 + first)) != std::string::npos ||
                    screen.find("status " + std::to_string(128 + second)) != std::string::npos)
            << screen;
        EXPECT_EQ(session.query("#{alternate_on}"), "0");
        std::string report = read("CONFLICT.DAT");
        const std::size_t last = report.rfind("*** The report is incomplete: its run was stopped by SIG");
        ASSERT_NE(last, std::string::npos) << report.substr(report.size() - std::min<std::size_t>(report.size(), 300));
        EXPECT_TRUE(report.ends_with(" ***\r\n"));
        EXPECT_EQ(report.find("*** The report is incomplete"), last) << "said once";
        report.resize(last);
        EXPECT_TRUE(endsOnWholeConflictLines(report))
            << report.substr(report.size() - std::min<std::size_t>(report.size(), 300));
    }
}

// Under a file-size limit (ulimit -f) far below the report, the run to the
// file stops with the program's own message, as on a full disk, keeps what
// fitted, and the program goes on.
TEST_F(E2eOptionsRun, ARunPastTheFileSizeLimitStopsWithTheProgramsOwnMessage) {
    write("HILL.XMT", "151.025\r\n152.05\r\n153.075\r\n");
    TempDirectory wrapper;
    writeWholeFile(wrapper.file("limited"), "#!/bin/sh\nulimit -f 8\nexec '" + binary + "'\n");
    ::chmod(wrapper.file("limited").c_str(), 0755);
    TmuxSession session(wrapper.file("limited"), directory.path);
    expectText(session, menuText);
    // Every product of the third harmonic conflicts: some 19 000 bytes of report.
    askThirdHarmonicRun(session, "1000");
    session.sendKeys({"f"});
    expectText(session, "The test stopped: Cannot write \"CONFLICT.DAT\": File too large");
    const std::string report = read("CONFLICT.DAT");
    EXPECT_TRUE(report.starts_with("                       Zendrovar Conflict Report\r\n")) << report;
    EXPECT_NE(report.find("\r\nR "), std::string::npos) << "the first conflict lines are kept";
    EXPECT_LE(report.size(), 8u * 1024);
    session.sendKeys({"x"});
    expectText(session, menuText);
    leave(session);
}

// Print spoolers that refuse the job, never read it, or read it and never
// end: the report is kept whole in PRINTER.TXT, the screen says why in the
// spooler's own words, F10 is heard while the spooler is waited for, and no
// spooler is left running.
class E2ePrinter : public E2eOptionsRun {
protected:
    void SetUp() override {
        E2eOptionsRun::SetUp();
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
    }
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }
    // Puts "lp" made of this script first on PATH, for the program that tmux starts.
    void installSpooler(const std::string& script) {
        writeWholeFile(spooler.file("lp"), "#!/bin/sh\necho $$ > '" + spooler.file("lp.pid") + "'\n" + script + "\n");
        ::chmod(spooler.file("lp").c_str(), 0755);
        ::setenv("PATH", (spooler.path + ":" + savedPath_).c_str(), 1);
    }
    int processIn(const std::string& name) {
        const int pid = std::atoi(readWholeFile(spooler.file(name)).c_str());
        if (pid <= 0) ADD_FAILURE() << "the spooler wrote no process number to " << name;
        return pid;
    }
    // The rows below the screen summary, joined by blanks.
    static std::string rowsAfterTheSummary(TmuxSession& session) {
        std::string text;
        bool below = false;
        for (int row = 1; row <= 25; ++row) {
            const std::string line = rowText(session, row);
            if (below && !line.empty()) text += (text.empty() ? "" : " ") + line;
            if (line.starts_with("Total Computations completed:")) below = true;
        }
        return text;
    }

    TempDirectory spooler;

private:
    std::string savedPath_;
};

TEST_F(E2ePrinter, AReportTheSpoolerDoesNotTakeIsKeptInPrinterTxt) {
    const std::string saved = " The report was saved to PRINTER.TXT instead.";
    struct Case {
        const char* what;
        std::string script;
        bool pressTen;     // F10 once the spooler has read the report
        std::string said;  // below the summary; "" when the program is left
    };
    const std::string child = "sleep 300 & echo $! > '" + spooler.file("child.pid") + "'; wait";
    const std::vector<Case> cases = {
        {"refuses with a message on two lines",
         "cat > /dev/null\necho 'lp: Error - The printer or class does not exist, and the scheduler was asked "
         "about queue \"office\"' >&2\necho 'at localhost:631 without an answer' >&2\nexit 1",
         false,
         "The print spooler failed: lp: Error - The printer or class does not exist, and the scheduler was asked "
         "about queue \"office\" at localhost:631 without an answer." +
             saved},
        {"never reads", child, false, "The print spooler did not finish within 10 seconds." + saved},
        {"reads and never ends", "cat > '" + spooler.file("job.txt") + "'; " + child, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(directory.file("PRINTER.TXT"));
        write("HILL.RCV", "160\r\n150\r\n");
        write("HILL.XMT", "151.025\r\n152.05\r\n");
        installSpooler(c.script);
        TmuxSession session(binary, directory.path);
        expectText(session, menuText);
        answerEveryPrompt(session, "p");
        if (c.pressTen) {
            for (int tries = 0;
                 tries < 200 && readWholeFile(spooler.file("job.txt")).find("Total Computations") == std::string::npos;
                 ++tries)
                usleep(50000);
            EXPECT_NE(readWholeFile(spooler.file("job.txt")).find("Zendrovar Conflict Report"), std::string::npos);
            session.sendKeys({"F10"});
            ASSERT_TRUE(session.waitUntilEnded(3)) << session.screen();
            EXPECT_EQ(session.exitStatus(), 0);
        } else {
            expectText(session, "instead.", 20);
            EXPECT_EQ(rowsAfterTheSummary(session), c.said) << session.screen();
            for (const std::string& line : session.screenLines()) EXPECT_LE(trimmed(line).size(), 79u) << line;
        }
        EXPECT_FALSE(processExists(processIn("lp.pid"))) << "the spooler is ended and reaped";
        if (std::filesystem::exists(spooler.file("child.pid"))) {
            EXPECT_FALSE(processOutlives(processIn("child.pid"), 1)) << "and what it started with it";
        }

        std::vector<std::string> lines = fileLines(directory.file("PRINTER.TXT"));
        ASSERT_EQ(lines.size(), 27u) << read("PRINTER.TXT");
        EXPECT_EQ(lines[0], "                       Zendrovar Conflict Report");
        EXPECT_EQ(lines[19], "R 150.0000 = (T 151.0250*H1)+(T 152.0500*H1)-(T 153.0750*H1)");
        EXPECT_EQ(lines[25], "Total Computations completed:        39");
        EXPECT_EQ(lines[26], "\f<no line end>") << "the page is ejected at the end of the report";
        if (!c.pressTen) {
            session.sendKeys({"Enter"});
            expectText(session, menuText);
            leave(session);
        }
        std::filesystem::remove(spooler.file("child.pid"));
    }
}

// A crash while the spooler is waited for takes the spooler with it.
TEST_F(E2ePrinter, ACrashWhileTheSpoolerWorksEndsTheSpoolerToo) {
    installSpooler("cat > '" + spooler.file("job.txt") + "'; sleep 300 & echo $! > '" + spooler.file("child.pid") +
                   "'; wait");
    TmuxSession session(binary, directory.path);
    expectText(session, menuText);
    answerEveryPrompt(session, "p");
    for (int tries = 0; tries < 200 && !std::filesystem::exists(spooler.file("child.pid")); ++tries) usleep(50000);
    const int lp = processIn("lp.pid");
    const int child = processIn("child.pid");
    ASSERT_TRUE(processExists(lp));
    ASSERT_EQ(::kill(session.panePid(), SIGSEGV), 0);
    ASSERT_TRUE(session.waitUntilEnded()) << session.screen();
    EXPECT_EQ(session.exitStatus(), 128 + SIGSEGV);
    EXPECT_FALSE(processOutlives(lp, 1));
    EXPECT_FALSE(processOutlives(child, 1));
}

}  // namespace
}  // namespace zv::testing
