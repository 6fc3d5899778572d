#include "setup/setup.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/keys.h"
#include "common/numbers.h"
#include "screen/console.h"
#include "services/cp437.h"
#include "engine/harmonics.h"
#include "engine/products.h"
#include "intermod/run.h"
#include "run_screen/run_screen.h"
#include "sites_screens/listing_screen.h"
#include "sites_screens/selection.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

// Where a single-key prompt was written: its row as it was before the
// prompt, and the column after the block.
struct KeyPrompt {
    int row;
    int column;
};

KeyPrompt showKeyPrompt(std::string_view prompt) {
    int row = cursorRow();
    putText(prompt);
    putText(std::string(1, darkShade));
    return {row, cursorColumn()};
}

// The key is echoed as typed in place of the block, then a line end.
void readPromptKey(State& state, KeyPrompt prompt) {
    waitForKey(state);
    locate(prompt.row, prompt.column - 1);
    putText(state.lastKey);
    lineEnd();
}

// False on Esc.
bool askYesNo(State& state, std::string_view prompt, std::string& answer) {
    KeyPrompt at = showKeyPrompt(prompt);
    for (;;) {
        readPromptKey(state, at);
        answer = upperCased(state.lastKey);
        if (answer == escText) return false;
        if (answer == "Y" || answer == "N") return true;
        putText("\a");
    }
}

// Each entry is appended to its site file at once; an empty entry ends the
// list. False on Esc, with the entries so far kept in the file. An entry
// holding a control or extended key, or anything but one number, is refused
// and asked for again: the receiver sort would refuse the file it went to.
bool readAddedFrequencies(State& state, const char* prompt, std::string& entry, void (*append)(State&)) {
    for (;;) {
        state.inputPrompt = prompt;
        readLine(state);
        if (state.inputText.empty()) return true;
        if (state.inputText == escText) return false;
        if (holdsControlCharacter(state.inputText)) {
            putLine(controlCharacterRefused);
            continue;
        }
        if (!holdsOneNumber(state.inputText)) {
            putLine(notANumberRefused);
            continue;
        }
        entry = state.inputText;
        append(state);
    }
}

// "4" to "9" give 3; false for any key that is not a digit from 1 to 9.
bool askHarmonicOrder(State& state) {
    KeyPrompt at = showKeyPrompt("Test up to what Harmonic (1-3) -->");
    readPromptKey(state, at);
    float order = static_cast<float>(keyDigit(state.lastKey));
    if (order > 3) order = 3;
    state.settings.harmonicOrder = order;
    return order != 0;
}

// False on Esc.
bool askPassband(State& state) {
    state.inputPrompt = "Test within +- what PassBand (.0125=12.5Khz) ? ";
    readLine(state);
    if (state.inputText == escText) return false;
    // Blanks typed before the figure are passed over, so " .0125" is not read as 0.
    std::string_view answer = state.inputText;
    answer.remove_prefix(std::min(answer.find_first_not_of(" \t"), answer.size()));
    state.settings.passband = state.inputText.empty() ? defaultPassband : textToNumber(answer);
    // Enter alone is exactly 10 Hz; a figure typed counts as the exact
    // decimal it is, its magnitude, as the prompt asks for "+-".
    const std::optional<Units> units = state.inputText.empty() ? exactUnits(defaultPassbandText) : exactUnits(answer);
    state.settings.passbandExact = units.has_value();
    state.settings.passbandUnits = units ? magnitudeOf(*units) : 0;
    return true;
}

// False on Esc or Enter.
bool askDestination(State& state) {
    KeyPrompt at = showKeyPrompt("Send Results to (S)creen, (F)ile or (P)rinter? -->");
    for (;;) {
        readPromptKey(state, at);
        std::string& destination = state.settings.outputDestination;
        destination = upperCased(state.lastKey);
        if (state.lastKey == escText || state.lastKey == std::string(1, keyEnter)) return false;
        if (destination == "S" || destination == "F" || destination == "P") return true;
        putText("\a");
    }
}

// False when the dialog ends in the main menu.
bool askQuestions(State& state) {
    TestSettings& settings = state.settings;
    if (!askYesNo(state, "Do you want to test Additional transmit Freq's (Y/N) -->", settings.addTransmit)) return false;
    if (!askYesNo(state, "Do you want to test Additional  receive Freq's (Y/N) -->", settings.addReceive)) return false;
    if (settings.addTransmit == "Y" &&
        !readAddedFrequencies(state, "Enter XMITter  Frequency :", state.addedTransmitEntry, appendTransmitEntry))
        return false;
    if (settings.addReceive == "Y" &&
        !readAddedFrequencies(state, "Enter RECeiver Frequency :", state.addedReceiveEntry, appendReceiveEntry))
        return false;
    lineEnd();
    return askHarmonicOrder(state) && askPassband(state) && askDestination(state);
}

bool siteFilesChosen(const State& state) { return !state.transmitFileName.empty() && !state.receiveFileName.empty(); }

// The receiver file sorted, then both tables counted and loaded.
void readSiteFiles(State& state) {
    sortReceiveFile(state);
    countSiteFiles(state);
    loadSiteFiles(state);
}

}  // namespace

void showSiteSummary(State& state) {
    putTextAt(2, 10, state.transmitFileName);
    putTextAt(2, 37, state.receiveFileName);
    putTextAt(3, 10, "Xmit=" + numberForm(state.transmitCount));
    putTextAt(3, 37, "Recv=" + numberForm(state.receiveCount));
    locate(5, 1);
    listFrequencyTablesOnScreen(state);
    putLine("  ");
    state.transmitTable = {};
    state.receiveTable = {};
}

Next runTestSetup(State& state) {
    if (!siteFilesChosen(state) && selectSiteFiles(state) == SelectOutcome::MainMenu) return Next::MainMenu;
    if (!siteFilesChosen(state)) return Next::MainMenu;
    sortReceiveFile(state);
    clearScreen();
    countSiteFiles(state);
    loadSiteFiles(state);
    showSiteSummary(state);
    if (!askQuestions(state)) return Next::MainMenu;
    readSiteFiles(state);
    state.harmonics = harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
    return startTestRun(state);
}

}  // namespace zv
