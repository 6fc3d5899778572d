/*
 * Lets the user pick a name from a directory listing with the arrow keys, keeping no list of
 * entries in memory. pickFile prints the listing, draws the key bar over row 1 and then loops on
 * keys. Each move reads screen cells to find the next taken slot, and Enter reads the name from
 * the cells at state.cursorRow and state.cursorColumn. Anything else written over the listing
 * would therefore change what can be picked.
 */
#include "picker/filelist.h"

#include "colors/colors.h"
#include "dialogs/keys.h"
#include "screen/console.h"
#include "services/cp437.h"
#include "picker/directory.h"

namespace zv {
namespace {

// Row 1 belongs to the key bar. Slots start at columns 1, 19, 37 and 55, entrySlotWidth apart.
constexpr int firstListRow = 2;
constexpr int lastListRow = 24;
constexpr int firstSlotColumn = 1;
constexpr int lastSlotColumn = 55;
constexpr int slotsPerRow = 4;
// Name (8) and extension with its dot (4); the directory mark after them is left out.
constexpr int nameCells = 12;

std::string pickerBar() {
    auto line = [](std::size_t count) { return std::string(count, boxDoubleHorizontal); };
    return line(15) + "ARROWS-to-MOVE" + line(7) + "ESC-EXIT" + line(6) + "ENTER-to-SELECT" + line(15);
}

// The line that ends the listing: a blank, the free-byte figure, a blank and
// "Bytes free". Its letters can stand where a slot begins, so it is
// recognised by its whole text.
bool isFreeSpaceLine(int row) {
    const std::string text = screenRowText(row);
    if (text[0] != ' ') return false;
    std::size_t figureEnd = text.find(' ', 1);
    // A blank second cell gives figureEnd 1, so an empty row is rejected here.
    if (figureEnd == std::string::npos || figureEnd == 1) return false;
    return text.compare(figureEnd + 1, 10, "Bytes free") == 0;
}

// With a ten-digit figure the "f" of "free" lands on column 19, a slot start, so a non-blank cell
// alone does not prove an entry.
bool slotTaken(int row, int column) { return screenChar(row, column) != ' ' && !isFreeSpaceLine(row); }

std::string nameCellsAt(int row, int column) {
    std::string text;
    for (int c = column; c < column + nameCells; ++c) text.push_back(static_cast<char>(screenChar(row, c)));
    return text;
}

void rewriteNameCells(int row, int column) {
    // The text is read first and written back unchanged, so only its colours differ.
    std::string text = nameCellsAt(row, column);
    locate(row, column);
    putText(text);
}

void goHome(State& state) {
    state.cursorRow = firstListRow;
    state.cursorColumn = firstSlotColumn;
    locate(state.cursorRow, state.cursorColumn);
    highlightEntry(state, state.cursorRow, state.cursorColumn);
    applyReverseColors(state);
    // Highlighting leaves the cursor past the name, so it is put back on the first cell.
    locate(state.cursorRow, state.cursorColumn);
}

int nextColumnRight(int column) {
    column += entrySlotWidth;
    // From 55 the step gives 73, past the last slot, and wraps to 1.
    return column > lastSlotColumn + 1 ? firstSlotColumn : column;
}

int nextColumnLeft(int column) {
    column -= entrySlotWidth;
    return column < firstSlotColumn ? lastSlotColumn : column;
}

// Steps along the row until a taken slot; after a full turn it stays where
// it started, so a slot that is not taken cannot trap the search.
void moveAlongRow(State& state, int (*step)(int)) {
    int column = state.cursorColumn;
    // Four steps make a full turn, 1, 19, 37, 55 and back to 1, so a lone entry keeps its column.
    for (int tries = 0; tries < slotsPerRow; ++tries) {
        column = step(column);
        if (slotTaken(state.cursorRow, column)) break;
    }
    state.cursorColumn = column;
}

// The lowest taken slot of the column, searched upward from the last row.
int bottomTakenRow(int column, int fallback) {
    for (int row = lastListRow; row >= firstListRow; --row)
        if (slotTaken(row, column)) return row;
    return fallback;
}

// The highest taken slot of the column, searched downward from the first row.
int topTakenRow(int column, int fallback) {
    for (int row = firstListRow; row <= lastListRow; ++row)
        if (slotTaken(row, column)) return row;
    return fallback;
}

void moveUp(State& state) {
    int row = state.cursorRow - 1;
    // The range test comes first because the bar's characters on row 1 would pass as a taken slot.
    if (row < firstListRow || !slotTaken(row, state.cursorColumn))
        row = bottomTakenRow(state.cursorColumn, state.cursorRow);
    state.cursorRow = row;
}

void moveDown(State& state) {
    int row = state.cursorRow + 1;
    if (row > lastListRow || !slotTaken(row, state.cursorColumn)) row = topTakenRow(state.cursorColumn, state.cursorRow);
    state.cursorRow = row;
}

// Runs one extended key; Home redraws the start of the list.
void handleScanCode(State& state, int scanCode) {
    if (scanCode != scanHome && scanCode != scanRight && scanCode != scanLeft && scanCode != scanUp &&
        scanCode != scanDown)
        return;
    // The old slot must lose its highlight before the move overwrites its position in the state.
    unhighlightEntry(state, state.cursorRow, state.cursorColumn);
    switch (scanCode) {
        // goHome highlights the first slot itself, so the shared highlight below is skipped.
        case scanHome: goHome(state); return;
        case scanRight: moveAlongRow(state, nextColumnRight); break;
        case scanLeft: moveAlongRow(state, nextColumnLeft); break;
        case scanUp: moveUp(state); break;
        default: moveDown(state); break;
    }
    highlightEntry(state, state.cursorRow, state.cursorColumn);
}

PickOutcome reportNothingListed(State& state) {
    applyNormalColors(state);
    clearScreen();
    locate(10, 25);
    soundTone(nothingListedTone);
    putText("No Files Found (Esc/Exit)...");
    waitForKey(state);
    state.pickedFileName.clear();
    return PickOutcome::ListingFailed;
}

}  // namespace

void drawPickerBar(const State& state) {
    applyHilightColors(state);
    locate(1, 1);
    putText(pickerBar());
    applyNormalColors(state);
}

void highlightEntry(const State& state, int row, int column) {
    applyReverseColors(state);
    rewriteNameCells(row, column);
}

void unhighlightEntry(const State& state, int row, int column) {
    applyNormalColors(state);
    rewriteNameCells(row, column);
}

PickOutcome pickFile(State& state) {
    applyNormalColors(state);
    clearScreen();
    if (!listDirectory(state.filePattern)) return reportNothingListed(state);
    drawPickerBar(state);
    goHome(state);
    for (;;) {
        waitForKey(state);
        soundTone(listKeyTone);
        const std::string& key = state.lastKey;
        if (key[0] == keyEnter) {
            // Cells holding "README", two blanks and ".TXT" give "README.TXT"; a directory's name
            // comes back without its mark.
            state.pickedFileName = removeSpaces(nameCellsAt(state.cursorRow, state.cursorColumn));
            return PickOutcome::Done;
        }
        // An extended key arrives as a zero character followed by its scan code; the cast keeps
        // codes above 127 from turning negative.
        if (key[0] == '\0' && key.size() == 2) {
            handleScanCode(state, static_cast<unsigned char>(key[1]));
        } else if (key[0] == keyEsc) {
            state.pickedFileName.clear();
            return PickOutcome::Done;
        }
    }
}

std::string removeSpaces(std::string text) {
    // The length test stops the loop at two characters: "A" padded to 12 cells ends as "A" and one
    // blank.
    for (auto space = text.find(' '); space != std::string::npos && text.size() > 2; space = text.find(' '))
        text.erase(space, 1);
    return text;
}

}  // namespace zv
