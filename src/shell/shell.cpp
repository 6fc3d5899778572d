/*
 * Puts up the title screen and the menu, runs the option whose key is pressed and keeps the
 * program going until ExitRequested is thrown. runProgram nests two loops: the inner one shows the
 * menu again while showMainMenu returns Next::MainMenu, and any other result ends it, so that the
 * outer one starts over with a fresh State. startProgram has to run on each new State before the
 * menu is drawn, since it loads and applies the colors.
 */
#include "shell/shell.h"

#include <array>
#include <memory>
#include <optional>

#include "colors/colors.h"
#include "dialogs/keys.h"
#include "dialogs/problem.h"
#include "screen/console.h"
#include "services/cp437.h"
#include "services/disk.h"
#include "editor/editor.h"
#include "engine/engine.h"
#include "setup/setup.h"
#include "sites_screens/selection.h"

namespace zv {
namespace {

// The title logo: '#' full block, '^' upper half, '_' lower half, '.' shade.
constexpr std::array<const char*, 6> logoRows = {
    "............................................................................",
    "..#######.#######.##_..##.######_.######_._#####_.##...##.._###_..######_...",
    "....._#^..##___...###_.##.##...##.##...##.##...##.##...##.##...##.##...##...",
    "._#^......##^^^...##^#_##.##...##.######^.##...##.^#_._#^.#######.######^...",
    "..#######.#######.##.^###.######^.##..^##.^#####^...^#^...##...##.##..^##...",
    "............................................................................",
};

constexpr std::array<const char*, 3> creditRows = {
    "        Zendrovar  -  Intermodulation Conflict Finder for Radio Sites",
    "   Sums and differences of up to three transmitters and their harmonics,",
    "           tested against the passband of every receiver at the site",
};

// One pattern character gives one character of text, so a logo row keeps its width; whatever is
// not '#', '^' or '_' turns into shade.
std::string logoText(const char* pattern) {
    std::string text;
    for (const char* p = pattern; *p; ++p) {
        switch (*p) {
            case '#': text.push_back(fullBlock); break;
            case '^': text.push_back(upperHalfBlock); break;
            case '_': text.push_back(lowerHalfBlock); break;
            default: text.push_back(mediumShade); break;
        }
    }
    return text;
}

std::string repeated(int count, char ch) { return std::string(static_cast<std::size_t>(count), ch); }

// The frame takes 40 columns: a corner at 20, 38 bars in columns 21 to 58 and a corner at 59,
// where the right side must stand too.
void drawMenuBox() {
    putTextAt(13, 20, repeated(1, boxDoubleTopLeft) + repeated(38, boxDoubleHorizontal) + repeated(1, boxDoubleTopRight));
    for (int row = 14; row <= 22; ++row) {
        putTextAt(row, 20, repeated(1, boxDoubleVertical));
        putTextAt(row, 59, repeated(1, boxDoubleVertical));
    }
    putTextAt(23, 20,
              repeated(1, boxDoubleBottomLeft) + repeated(38, boxDoubleHorizontal) + repeated(1, boxDoubleBottomRight));
    putTextAt(15, 25, "1)   Pick Site Data File");
    putTextAt(17, 25, "2)   Create Site or Modify");
    putTextAt(19, 25, "3)   Run Intermod Test");
    putTextAt(21, 25, "4)   Pick Screen Colors");
}

// Runs one option; nullopt when the key names none.
std::optional<Next> runOption(State& state, int option) {
    switch (option) {
        case 1: selectSiteFiles(state); return Next::MainMenu;
        case 2: return runSiteEditor(state);
        case 3: return runTestSetup(state);
        case 4:
            clearScreen();
            if (detectColorDisplay() >= 1) return runColorPicker(state);
            putTextAt(1, 1, " Sorry, You must have a Color Monitor for this Option!\a");
            waitForKey(state);
            return Next::MainMenu;
        default: return std::nullopt;
    }
}

// A ZENDROVAR_THREADS that the commands would refuse is told once per
// launch, on one row; the runs then take one thread per core.
void tellThreadsVariableProblem() {
    const std::string problem = threadsVariableProblem();
    if (problem.empty()) return;
    clearScreen();
    putTextAt(12, 1, (" " + problem).substr(0, 80));
    putTextAt(14, 1, " One thread per core is used. Hit any key to continue..");
    // No State exists yet at this point, so waitForKey, which needs one, cannot be used.
    nextKey();
}

}  // namespace

void drawMainMenu() {
    clearScreen();
    for (std::size_t i = 0; i < logoRows.size(); ++i) putTextAt(static_cast<int>(i) + 2, 5, logoText(logoRows[i]));
    for (std::size_t i = 0; i < creditRows.size(); ++i) putTextAt(static_cast<int>(i) + 8, 5, creditRows[i]);
    drawMenuBox();
    // 15 blanks and 48 characters of text make 63; the resize pads the row with 9 more blanks to
    // 72.
    std::string prompt = std::string(15, ' ') + "Enter your Selection Now!  F10 will Exit Anytime";
    prompt.resize(72, ' ');
    putTextAt(24, 1, prompt);
}

Next showMainMenu(State& state) {
    drawMainMenu();
    for (;;) {
        waitForKey(state);
        try {
            // nullopt falls through to the bell, and the next key is awaited without drawing the
            // menu again.
            if (auto next = runOption(state, keyDigit(state.lastKey))) return *next;
        } catch (const DeviceError& error) {
            // Going back as MainMenu keeps the same State and has the whole screen drawn afresh
            // over the problem.
            showProblem(error);
            return Next::MainMenu;
        }
        putText("\a");
    }
}

void startProgram(State& state) {
    clearScreen();
    if (detectColorDisplay() >= 1) {
        loadColorScheme(state);
        applyNormalColors(state);
    }
}

void runProgram() {
    removeLeftoverTemporaryFiles();
    try {
        tellThreadsVariableProblem();
        // These two outlive the State of a round: they are copied into the next one, so a failure
        // already told and colors not yet saved are still known after a restart.
        bool colorsWriteFailureTold = false;
        std::optional<ColorScheme> unsavedColors;
        for (;;) {
            auto state = std::make_unique<State>();
            state->colorsWriteFailureTold = colorsWriteFailureTold;
            state->unsavedColors = unsavedColors;
            startProgram(*state);
            while (showMainMenu(*state) == Next::MainMenu) {
            }
            // Must come before the end of the round, where the unique_ptr destroys the State.
            colorsWriteFailureTold = state->colorsWriteFailureTold;
            unsavedColors = state->unsavedColors;
        }
    } catch (const ExitRequested&) {
    }
}

}  // namespace zv
