// The choice of the receiver and transmitter site files: the kind prompt,
// the chain to the other kind, and the ways out.
#include <gtest/gtest.h>

#include "dialogs/keys.h"
#include "sites_screens/selection.h"
#include "support/headless.h"

namespace zv {
namespace {

using testing::HeadlessTest;

class Selection : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        for (const char* name : {"EAST.RCV", "WEST.RCV", "HILL.XMT", "TOWN.XMT"}) writeFile(name, "150\r\n");
    }

    SelectOutcome selectWith(std::initializer_list<std::string_view> keys) {
        type(keys);
        SelectOutcome outcome = selectSiteFiles(state);
        EXPECT_EQ(front.keysLeft(), 0u);
        return outcome;
    }

    void expectKindPrompt() {
        EXPECT_EQ(rowText(12), std::string(14, ' ') + "Select (R)ecv or (T)rans Site File (Esc toExit)");
        EXPECT_EQ(cursorRow(), 13);
        EXPECT_EQ(cursorColumn(), 1);
    }
};

TEST_F(Selection, ThePromptWaitsForRTOrEscAndRingsForAnyOtherKey) {
    type({"x", "1", "Enter", "Down"});
    EXPECT_THROW(selectSiteFiles(state), KeysExhausted);
    expectKindPrompt();
    EXPECT_EQ(front.bells, 4);
    for (int r = 1; r <= 25; ++r) {
        if (r == 12) continue;
        EXPECT_EQ(rowText(r), "") << r;
    }
}

TEST_F(Selection, AFirstChoiceOfEitherKindGoesOnToTheOther) {
    EXPECT_EQ(selectWith({"t", "Right", "Enter", "Enter"}), SelectOutcome::Returned);
    EXPECT_EQ(state.siteKind, "T");
    EXPECT_EQ(state.transmitFileName, "TOWN.XMT");
    EXPECT_EQ(state.receiveFileName, "EAST.RCV");

    state = State{};
    EXPECT_EQ(selectWith({"R", "Right", "Enter", "Enter"}), SelectOutcome::Returned);
    EXPECT_EQ(state.siteKind, "R");
    EXPECT_EQ(state.receiveFileName, "WEST.RCV");
    EXPECT_EQ(state.transmitFileName, "HILL.XMT");
}

TEST_F(Selection, WithBothChosenOnlyTheKindAskedForIsReplaced) {
    state.receiveFileName = "EAST.RCV";
    state.transmitFileName = "HILL.XMT";
    EXPECT_EQ(selectWith({"r", "Right", "Enter"}), SelectOutcome::Returned);
    EXPECT_EQ(state.receiveFileName, "WEST.RCV");
    EXPECT_EQ(state.transmitFileName, "HILL.XMT");
    EXPECT_EQ(state.filePattern, "*.RCV");
}

TEST_F(Selection, EscAtTheKindPromptReturnsWithTheNamesUnchanged) {
    state.receiveFileName = "EAST.RCV";
    EXPECT_EQ(selectWith({"z", "Esc"}), SelectOutcome::Returned);
    EXPECT_EQ(state.siteKind, escText);
    EXPECT_EQ(state.receiveFileName, "EAST.RCV");
    EXPECT_EQ(state.transmitFileName, "");
}

TEST_F(Selection, ACancelledPickClearsThatKindAndLeadsToTheMainMenu) {
    state.receiveFileName = "EAST.RCV";
    state.transmitFileName = "HILL.XMT";
    EXPECT_EQ(selectWith({"R", "Right", "Esc"}), SelectOutcome::MainMenu);
    EXPECT_EQ(state.receiveFileName, "");
    EXPECT_EQ(state.transmitFileName, "HILL.XMT");

    // Cancelled in the second pick of a first choice: the first pick stays.
    state = State{};
    EXPECT_EQ(selectWith({"T", "Enter", "Esc"}), SelectOutcome::MainMenu);
    EXPECT_EQ(state.transmitFileName, "HILL.XMT");
    EXPECT_EQ(state.receiveFileName, "");
}

TEST_F(Selection, ThePickerLeavesTheNormalColoursInForce) {
    state.colors = {7, 1, 0, 7, 14, 1};
    state.transmitFileName = "HILL.XMT";
    EXPECT_EQ(selectWith({"R", "Enter"}), SelectOutcome::Returned);
    EXPECT_EQ(screen().foreground, 7);
    EXPECT_EQ(screen().background, 1);
    EXPECT_EQ(rowText(1), "");  // the screen is cleared after a pick
}

class SelectionWithoutReceivers : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        writeFile("HILL.XMT", "150\r\n");
    }
};

// The picker's message, any key, and the kind prompt again.
TEST_F(SelectionWithoutReceivers, NothingToListAsksForTheKindAgain) {
    type({"R", "x"});
    EXPECT_THROW(selectSiteFiles(state), KeysExhausted);
    EXPECT_EQ(rowText(12), std::string(14, ' ') + "Select (R)ecv or (T)rans Site File (Esc toExit)");
}

TEST_F(SelectionWithoutReceivers, EscAtTheKindPromptAgainLeavesThatKindEmpty) {
    state.transmitFileName = "HILL.XMT";
    type({"R", "x", "Esc"});
    EXPECT_EQ(selectSiteFiles(state), SelectOutcome::MainMenu);
    EXPECT_EQ(state.receiveFileName, "");
    EXPECT_EQ(state.transmitFileName, "HILL.XMT");
    EXPECT_EQ(state.siteKind, escText);
    EXPECT_EQ(front.keysLeft(), 0u);
}

// T picked inside, then the chain asks for a receiver, which fails again.
TEST_F(SelectionWithoutReceivers, AFirstChoiceGoingThroughTheKindPromptAgain) {
    type({"R", "x", "T", "Enter", "y", "Esc"});
    EXPECT_EQ(selectSiteFiles(state), SelectOutcome::MainMenu);
    EXPECT_EQ(state.transmitFileName, "HILL.XMT");
    EXPECT_EQ(state.receiveFileName, "");
    EXPECT_EQ(front.keysLeft(), 0u);
}

// A receiver chosen earlier whose file is gone: a transmitter picked from the
// kind prompt that follows must not become the receiver file, which the test
// set-up would rewrite sorted.
TEST_F(SelectionWithoutReceivers, AFileOfTheOtherKindNeverTakesThePlaceOfTheOneAskedFor) {
    state.receiveFileName = "GONE.RCV";
    state.transmitFileName = "OLD.XMT";
    type({"R", "x", "T", "Enter"});
    EXPECT_EQ(selectSiteFiles(state), SelectOutcome::MainMenu);
    EXPECT_EQ(state.transmitFileName, "HILL.XMT");
    EXPECT_EQ(state.receiveFileName, "");
    EXPECT_EQ(front.keysLeft(), 0u);
}

}  // namespace
}  // namespace zv
