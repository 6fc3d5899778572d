// The arrow-key file list over the directory listing on the screen.
#pragma once

#include <string>

#include "state/state.h"
#include "screen/console.h"

namespace zv {

// Every key in the list sounds listKeyTone; a pattern that lists nothing
// nothingListedTone.
constexpr Tone listKeyTone{1500, 0.2};
constexpr Tone nothingListedTone{700, 0.3};

enum class PickOutcome {
    Done,           // Enter or Esc: state.pickedFileName holds the name, or "" for Esc
    ListingFailed,  // nothing could be listed: the message was shown, a key read, the name is ""
};

// Lists state.filePattern and lets the user pick one entry. The screen is
// the list: every move is decided by reading the cells the listing left.
PickOutcome pickFile(State& state);

// The key hints on row 1, in the HILIGHT colours.
void drawPickerBar(const State& state);
// Rewrite the 12 name cells of the slot at (row, column) in the REVERSE
// (NORMAL) colours; those colours stay in force, the cursor ends after the
// twelfth cell.
void highlightEntry(const State& state, int row, int column);
void unhighlightEntry(const State& state, int row, int column);

// Takes out the first space, again and again, while the text holds a space
// and is longer than 2 characters.
std::string removeSpaces(std::string text);

}  // namespace zv
