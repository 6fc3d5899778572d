#include <string>
#include <string_view>

#include "colors/colors.h"
#include "dialogs/keys.h"
#include "dialogs/problem.h"
#include "screen/console.h"
#include "services/cp437.h"
#include "services/disk.h"

namespace zv {
namespace {

constexpr int firstSampleRow = 10;
constexpr int roleCount = 3;

void writeInstructions() {
    constexpr std::string_view lines[] = {
        "SELECT the area you want to change with the Up/Down arrows",
        "   Use Grey PLUS to Change  Letters",
        "   Use Grey MINUS to Change Backgrounds.",
        "   Hit the ESC key when you are finished.",
    };
    int row = 2;
    for (std::string_view text : lines) {
        std::string line(text);
        line.resize(78, ' ');
        putTextAt(row++, 3, line);
    }
}

// Returns a reference into state.colors, so the caller edits the scheme in place. Role 3 takes the
// default branch.
double& selectedForeground(State& state) {
    switch (state.selectedRole) {
        case 1: return state.colors.normalForeground;
        case 2: return state.colors.reverseForeground;
        default: return state.colors.hilightForeground;
    }
}

double& selectedBackground(State& state) {
    switch (state.selectedRole) {
        case 1: return state.colors.normalBackground;
        case 2: return state.colors.reverseBackground;
        default: return state.colors.hilightBackground;
    }
}

void handleKey(State& state, const std::string& key) {
    // A two-character key is told by its second character alone. The role runs in a ring: down
    // from 3 gives 1, up from 1 gives 3.
    if (key.size() == 2) {
        if (key[1] == scanDown && ++state.selectedRole > roleCount) state.selectedRole = 1;
        if (key[1] == scanUp && --state.selectedRole < 1) state.selectedRole = roleCount;
    } else if (key == "+") {
        // Only an exact 16 wraps: a hand-edited value off the whole numbers keeps climbing.
        double& foreground = selectedForeground(state);
        if (++foreground == 16) foreground = 0;
    } else if (key == "-") {
        double& background = selectedBackground(state);
        // Anything below 0 wraps, not only -1: 0 becomes 15, and so does 0.5 by way of -0.5.
        if (--background < 0) background = 15;
    }
}

// Writes the scheme back, only to a file of its own, as at start-up. A
// scheme that is not saved, refused or failed, is told and stays in force
// until the program ends; the old file stays as it was.
void saveColorScheme(State& state) {
    state.unsavedColors = state.colors;
    try {
        if (const std::string_view kind = colorsFileLeftAlone(); !kind.empty())
            throw DeviceError{"\"Colors.txt\" is " + std::string(kind) +
                              ", left as it is: the colours are not saved, only used until the program ends."};
        replaceTextFile(colorsFileName, colorsFileText(state.colors));
        state.unsavedColors.reset();
    } catch (const DeviceError& error) {
        showProblem(error);
    }
}

}  // namespace

void drawColorPanel(const State& state) {
    setColors(15, 8);
    // All the marker cells are blanked first, or the pointer would stay beside the role just left.
    for (int row = firstSampleRow; row < firstSampleRow + roleCount; ++row) putTextAt(row, 21, "  ");
    // Role 1 gives row 10 and role 3 row 12; the fixed rows below must match firstSampleRow.
    putTextAt(firstSampleRow - 1 + state.selectedRole, 21, std::string(1, rightPointer));
    locate(10, 25);
    applyNormalColors(state);
    putLine("   To Change  NORMAL  Colors  ");
    locate(11, 25);
    applyReverseColors(state);
    putLine("   To Change  REVERSE Colors  ");
    locate(12, 25);
    applyHilightColors(state);
    putLine("   To Change  HILIGHT Colors  ");
}

Next runColorPicker(State& state) {
    // The scheme as the file holds it, unrounded; without a readable file,
    // or after a save that did not happen, the scheme in force, which Esc
    // then writes out.
    ColorScheme stored;
    if (state.unsavedColors) state.colors = *state.unsavedColors;
    else if (readColorsFile(stored)) state.colors = stored;
    setColors(7, 0);
    clearScreen();
    writeInstructions();
    state.selectedRole = 1;
    drawColorPanel(state);
    for (;;) {
        waitForKey(state);
        soundTone(colorPickerKeyTone);
        if (state.lastKey == escText) {
            saveColorScheme(state);
            return Next::MainMenu;
        }
        handleKey(state, state.lastKey);
        drawColorPanel(state);
    }
}

}  // namespace zv
