// The test set-up dialog: the summary, the prompts and their answers, the
// added frequencies in the site files, and the hand-over to the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "dialogs/keys.h"
#include "services/cp437.h"
#include "setup/setup.h"
#include "support/headless.h"

namespace zv {
namespace {

using testing::HeadlessTest;

const std::string block(1, darkShade);
const std::string transmitPrompt = "Do you want to test Additional transmit Freq's (Y/N) -->";
const std::string receivePrompt = "Do you want to test Additional  receive Freq's (Y/N) -->";
const std::string harmonicPrompt = "Test up to what Harmonic (1-3) -->";
const std::string passbandPrompt = "Test within +- what PassBand (.0125=12.5Khz) ? ";
const std::string destinationPrompt = "Send Results to (S)creen, (F)ile or (P)rinter? -->";

class Setup : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        writeFile("HILL.XMT", "154.25\r\n155.1\r\n156\r\n");
        writeFile("HILL.RCV", "151\r\n\r\n");
        state.transmitFileName = "HILL.XMT";
        state.receiveFileName = "HILL.RCV";
    }

    // Runs the dialog until it waits for a key that the script does not have.
    void setupUntilKeysRunOut(std::initializer_list<std::string_view> keys) {
        type(keys);
        EXPECT_THROW(runTestSetup(state), KeysExhausted);
    }

    // Runs the dialog on keys that end it.
    Next setupWith(std::initializer_list<std::string_view> keys) {
        type(keys);
        Next next = runTestSetup(state);
        EXPECT_EQ(front.keysLeft(), 0u);
        return next;
    }
};

TEST_F(Setup, SortsTheReceiverFileAndShowsBothFilesSideBySide) {
    setupUntilKeysRunOut({});
    EXPECT_EQ(readFile("HILL.RCV"), " 0 \r\n 151 \r\n");
    EXPECT_EQ(rowText(1), "");
    EXPECT_EQ(rowText(2), std::string(9, ' ') + "HILL.XMT" + std::string(19, ' ') + "HILL.RCV");
    EXPECT_EQ(rowText(3), std::string(9, ' ') + "Xmit= 3" + std::string(20, ' ') + "Recv= 2");
    EXPECT_EQ(rowText(4), "");
    // The 0 that the blank line sorted to the top is not shown.
    EXPECT_EQ(rowText(5), "         154.25000");
    EXPECT_EQ(rowText(6), "         155.10000                  151.00000");
    EXPECT_EQ(rowText(7), "         156.00000");
    EXPECT_EQ(row(8).substr(0, 2), "  ");
    EXPECT_EQ(rowText(8), "");
    EXPECT_EQ(rowText(9), transmitPrompt + block);
    EXPECT_EQ(cursorRow(), 9);
    EXPECT_EQ(cursorColumn(), 58);
    // Discarded until the run, which loads them again with the additions.
    EXPECT_TRUE(state.transmitTable.entries.empty());
    EXPECT_TRUE(state.receiveTable.entries.empty());
}

TEST_F(Setup, WithEqualCountsTheBlankReceiverIsListedAsZero) {
    writeFile("HILL.XMT", "154.25\r\n155.1\r\n");
    setupUntilKeysRunOut({});
    EXPECT_EQ(rowText(5), "         154.25000                    0.00000");
    EXPECT_EQ(rowText(6), "         155.10000                  151.00000");
}

// Every prompt on its own line, each key echoed where the block stood; a
// rejected key rings and its echo is overwritten by the next.
TEST_F(Setup, TheQuestionsFollowOneAnotherAndEchoTheirKeys) {
    setupUntilKeysRunOut({"x", "y", "Y", "155.5", "Enter", "Enter", "150.5", "Enter", "Enter", "2", ".0125", "Enter",
                          "q"});
    EXPECT_EQ(front.bells, 2);
    EXPECT_EQ(rowText(9), transmitPrompt + "y");
    EXPECT_EQ(rowText(10), receivePrompt + "Y");
    EXPECT_EQ(rowText(11), "Enter XMITter  Frequency :155.5");
    EXPECT_EQ(rowText(12), "Enter XMITter  Frequency :");
    EXPECT_EQ(rowText(13), "Enter RECeiver Frequency :150.5");
    EXPECT_EQ(rowText(14), "Enter RECeiver Frequency :");
    EXPECT_EQ(rowText(15), "");
    EXPECT_EQ(rowText(16), harmonicPrompt + "2");
    EXPECT_EQ(rowText(17), passbandPrompt + ".0125");
    EXPECT_EQ(rowText(18), destinationPrompt + "q");
    EXPECT_EQ(cursorRow(), 19);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(state.settings.addTransmit, "Y");
    EXPECT_EQ(state.settings.addReceive, "Y");
    EXPECT_EQ(state.settings.harmonicOrder, 2.0f);
    EXPECT_EQ(state.settings.passband, 0.0125);
    // Appended at once, as typed; the receiver file is sorted only at the start of the run.
    EXPECT_EQ(readFile("HILL.XMT"), "154.25\r\n155.1\r\n156\r\n155.5\r\n");
    EXPECT_EQ(readFile("HILL.RCV"), " 0 \r\n 151 \r\n150.5\r\n");
}

// The answer echoed on the row noted before the prompt was written, even
// when the line end after it has scrolled the prompt up.
TEST_F(Setup, APromptOnTheLastRowEchoesOnThatRowAfterTheScroll) {
    std::string many;
    for (int i = 0; i < 19; ++i) many += std::to_string(150 + i) + "\r\n";
    writeFile("HILL.XMT", many);
    setupUntilKeysRunOut({"x", "n"});
    EXPECT_EQ(rowText(22), transmitPrompt + "x");
    EXPECT_EQ(rowText(23), std::string(56, ' ') + "n");
    EXPECT_EQ(rowText(24), receivePrompt + block);
    EXPECT_EQ(state.settings.addTransmit, "N");
}

TEST_F(Setup, TheHarmonicKeyGivesTheOrderOrLeads) {
    struct Case {
        const char* key;
        float order;  // 0: the main menu
    };
    for (Case c : {Case{"1", 1}, Case{"3", 3}, Case{"4", 3}, Case{"7", 3}, Case{"9", 3}, Case{"0", 0}, Case{"h", 0},
                   Case{"Esc", 0}, Case{"Enter", 0}, Case{"-", 0}}) {
        SCOPED_TRACE(c.key);
        state.settings = {};
        type({"n", "n", c.key});
        if (c.order == 0) {
            EXPECT_EQ(runTestSetup(state), Next::MainMenu);
        } else {
            EXPECT_THROW(runTestSetup(state), KeysExhausted);  // at the passband
            EXPECT_EQ(rowText(13), passbandPrompt + block);
        }
        EXPECT_EQ(state.settings.harmonicOrder, c.order);
        EXPECT_EQ(front.keysLeft(), 0u);
    }
}

TEST_F(Setup, ThePassbandAnswerInMHz) {
    struct Case {
        const char* typed;
        double passband;
    };
    for (Case c : {Case{"", static_cast<double>(0.00001f)}, Case{".0125", 0.0125}, Case{"0.005", 0.005}, Case{"abc", 0},
                   Case{"12.5k", 12.5}, Case{"  .0125", 0.0125}, Case{" ", 0}}) {
        SCOPED_TRACE(c.typed);
        state.settings = {};
        type({"n", "n", "3"});
        if (*c.typed) type({c.typed});
        type({"Enter"});
        EXPECT_THROW(runTestSetup(state), KeysExhausted);  // at the destination
        EXPECT_EQ(state.settings.passband, c.passband);
    }
    // Single precision, widened: not the double nearest to 0.00001.
    EXPECT_NE(static_cast<double>(defaultPassband), 0.00001);
    EXPECT_NEAR(static_cast<double>(defaultPassband), 9.99999974737875E-06, 1e-20);
}

// Esc, and the answers that lead to the main menu, with the frequencies
// already added kept in the site files.
TEST_F(Setup, EveryWayBackToTheMainMenuKeepsTheAddedLines) {
    struct Case {
        std::vector<std::string_view> keys;
        const char* transmitAdded;
        const char* receiveAdded;
    };
    const std::vector<Case> cases = {
        {{"Esc"}, "", ""},
        {{"n", "Esc"}, "", ""},
        {{"y", "y", "157.5", "Enter", "Esc"}, "157.5\r\n", ""},
        {{"y", "y", "157.5", "Enter", "Enter", "149", "Enter", "Esc"}, "157.5\r\n", "149\r\n"},
        {{"n", "y", "149", "Enter", "148", "Esc"}, "", "149\r\n"},
        {{"y", "n", "157.5", "Enter", "Enter", "0"}, "157.5\r\n", ""},
        {{"n", "n", "2", "Esc"}, "", ""},
        {{"n", "n", "2", "Enter", "Esc"}, "", ""},
        {{"n", "n", "2", "Enter", "x", "Enter"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        writeFile("HILL.XMT", "154.25\r\n");
        writeFile("HILL.RCV", "151\r\n");
        for (std::string_view k : c.keys) type({k});
        EXPECT_EQ(runTestSetup(state), Next::MainMenu);
        EXPECT_EQ(front.keysLeft(), 0u);
        EXPECT_EQ(readFile("HILL.XMT"), std::string("154.25\r\n") + c.transmitAdded);
        EXPECT_EQ(readFile("HILL.RCV"), std::string(" 151 \r\n") + c.receiveAdded);
    }
}

TEST_F(Setup, AnAddedFrequencyHoldingAControlOrExtendedKeyIsRefusedAndAskedAgain) {
    writeFile("HILL.XMT", "154.25\r\n");
    writeFile("HILL.RCV", "151\r\n");
    type({"y", "y", "157", "Left", "5", "Enter", "157.5", "Enter", "Enter", "149\t", "Enter", "Esc"});
    EXPECT_EQ(runTestSetup(state), Next::MainMenu);
    EXPECT_EQ(readFile("HILL.XMT"), "154.25\r\n157.5\r\n");
    EXPECT_EQ(readFile("HILL.RCV"), " 151 \r\n");
    std::vector<std::string> shown;
    for (int r = 1; r <= 25; ++r)
        if (rowText(r) == controlCharacterRefused) shown.push_back(rowText(r - 1).substr(0, 26));
    EXPECT_EQ(shown, (std::vector<std::string>{"Enter XMITter  Frequency :", "Enter RECeiver Frequency :"}));
}

// Whatever the receiver sort would refuse never reaches a site file: an
// added frequency is one number, blanks aside, or it is asked for again.
TEST_F(Setup, AnAddedFrequencyThatIsNotANumberIsRefusedAndAskedAgain) {
    writeFile("HILL.XMT", "154.25\r\n");
    writeFile("HILL.RCV", "151\r\n");
    type({"y",     "y",     "abc",   "Enter", "154,25", "Enter", "155 156", "Enter", "1e",      "Enter", "   ",
          "Enter", "157.5", "Enter", "Enter", "1.5.2",  "Enter", "152 MHz", "Enter", " 1.5E2 ", "Enter", "Esc"});
    EXPECT_EQ(runTestSetup(state), Next::MainMenu);
    EXPECT_EQ(front.keysLeft(), 0u);
    EXPECT_EQ(readFile("HILL.XMT"), "154.25\r\n157.5\r\n");
    EXPECT_EQ(readFile("HILL.RCV"), " 151 \r\n 1.5E2 \r\n");
    std::vector<std::string> refused;
    for (int r = 1; r <= 25; ++r)
        if (rowText(r) == notANumberRefused) refused.push_back(rowText(r - 1));
    EXPECT_EQ(refused, (std::vector<std::string>{"Enter XMITter  Frequency :abc", "Enter XMITter  Frequency :154,25",
                                                 "Enter XMITter  Frequency :155 156", "Enter XMITter  Frequency :1e",
                                                 "Enter XMITter  Frequency :", "Enter RECeiver Frequency :1.5.2",
                                                 "Enter RECeiver Frequency :152 MHz"}));
    EXPECT_LE(notANumberRefused.size(), 79u) << "one line";
}

// A receiver file the sort would rewrite as anything but what it says stops
// option 3 before anything is sorted or added: the message names the file,
// the line and what is there, and a key leads to the main menu.
TEST_F(Setup, AReceiverFileOfMoreThanSingleNumbersIsNotSortedAndTheMainMenuFollows) {
    const std::string old = "151.0250\r\n152.0500\r\n\x1a"
                            "153.0750\r\n154.2500\r\n";
    writeFile("HILL.RCV", old);
    EXPECT_FALSE(runProgramWithKeys({"1", "r", "Enter", "Enter", "3"}));
    EXPECT_EQ(rowText(12), " Cannot sort \"HILL.RCV\": line 3 holds an end-of-file mark (character 26) with");
    EXPECT_EQ(rowText(13), " text after it: \"^Z153.0750^M^J154.2500^M^J\"; the file is left as it is");
    EXPECT_EQ(rowText(15), " Hit any key to continue..");
    EXPECT_EQ(readFile("HILL.RCV"), old);
    EXPECT_FALSE(runProgramWithKeys({"1", "r", "Enter", "Enter", "3", "x"}));
    EXPECT_EQ(row(15).substr(24, 24), "1)   Pick Site Data File");
    EXPECT_EQ(readFile("HILL.RCV"), old);
    EXPECT_EQ(readFile("HILL.XMT"), "154.25\r\n155.1\r\n156\r\n");
}

TEST_F(Setup, OnlyTheDestinationLettersAreTakenInEitherCase) {
    setupUntilKeysRunOut({"n", "n", "1", "Enter", "1", "Right"});
    EXPECT_EQ(front.bells, 2);
    EXPECT_EQ(rowText(14), destinationPrompt + std::string("\0M", 2));  // Right, echoed as typed
    EXPECT_FALSE(exists("CONFLICT.DAT"));

    setupUntilKeysRunOut({"n", "n", "1", "Enter", "f"});
    EXPECT_EQ(state.settings.outputDestination, "F");
    EXPECT_TRUE(exists("CONFLICT.DAT"));  // the run has begun
}

// The whole dialog to the screen: the tables are loaded again with the
// additions, the harmonic table is built and the run starts.
TEST_F(Setup, AddedFrequenciesTakeTheirPlacesInTheRun) {
    writeFile("HILL.XMT", "150\r\n");
    writeFile("HILL.RCV", "160\r\n150\r\n");
    EXPECT_EQ(setupWith({"y", "y", "155", "Enter", "Enter", "155", "Enter", "Enter", "2", "Enter", "s", "Enter"}),
              Next::Restart);
    EXPECT_EQ(readFile("HILL.XMT"), "150\r\n155\r\n");
    EXPECT_EQ(readFile("HILL.RCV"), " 150 \r\n 155 \r\n 160 \r\n");
    ASSERT_EQ(state.transmitCount, 2);
    ASSERT_EQ(state.receiveCount, 3);
    EXPECT_EQ(state.transmitTable.entries, (std::vector<double>{0, 150, 155}));
    EXPECT_EQ(state.receiveTable.entries, (std::vector<double>{0, 150, 155, 160}));
    ASSERT_EQ(state.harmonics.rows, 3);
    ASSERT_EQ(state.harmonics.columns, 3);
    EXPECT_EQ(state.harmonics(1, 2), 155);
    EXPECT_EQ(state.harmonics(2, 1), 300);
    EXPECT_EQ(state.run.conflictFound, 1);  // 155 itself lies in the passband of the added receiver
}

TEST_F(Setup, AMissingFileIsChosenFirst) {
    state.transmitFileName = "";
    setupUntilKeysRunOut({"t", "Enter"});
    EXPECT_EQ(state.transmitFileName, "HILL.XMT");
    EXPECT_EQ(rowText(9), transmitPrompt + block);

    state = State{};
    EXPECT_EQ(setupWith({"Esc"}), Next::MainMenu);
    EXPECT_EQ(rowText(12), std::string(14, ' ') + "Select (R)ecv or (T)rans Site File (Esc toExit)");
    state = State{};
    EXPECT_EQ(setupWith({"r", "Esc"}), Next::MainMenu);
    EXPECT_EQ(state.receiveFileName, "");
}

TEST_F(Setup, AChosenFileThatIsGoneIsADeviceError) {
    std::remove("HILL.XMT");
    EXPECT_THROW(runTestSetup(state), DeviceError);
}

// A directory matching "*.XMT" can be picked like a file; reading it fails,
// the user is told, and the main menu follows.
TEST_F(Setup, AFailureToReadASiteFileIsShownAndTheMainMenuFollows) {
    std::remove("HILL.XMT");
    std::filesystem::create_directory(directory / "HILL.XMT");
    EXPECT_FALSE(runProgramWithKeys({"1", "r", "Enter", "Enter", "3"}));
    EXPECT_NE(rowText(12).find("HILL.XMT"), std::string::npos) << rowText(12);
    EXPECT_EQ(rowText(14), " Hit any key to continue..");
    EXPECT_FALSE(runProgramWithKeys({"1", "r", "Enter", "Enter", "3", "x"}));
    EXPECT_EQ(row(15).substr(24, 24), "1)   Pick Site Data File");
}

// An added frequency that could only go behind an early end-of-file mark is
// refused with the file's name; the file keeps every byte.
TEST_F(Setup, AnAddedFrequencyIsNotAppendedBehindAnEarlyMark) {
    const std::string old = "154.25\r\n\x1a"
                            "155.1\r\n";
    writeFile("HILL.XMT", old);
    EXPECT_FALSE(runProgramWithKeys({"1", "r", "Enter", "Enter", "3", "y", "y", "157.5", "Enter"}));
    EXPECT_NE(rowText(12).find("\"HILL.XMT\""), std::string::npos) << rowText(12);
    EXPECT_EQ(rowText(15), " Hit any key to continue..");
    EXPECT_EQ(readFile("HILL.XMT"), old);
}

}  // namespace
}  // namespace zv
