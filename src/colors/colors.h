// The three colour roles, the colour-display test and "Colors.txt".
#pragma once

#include <string>
#include <string_view>

#include "state/state.h"
#include "screen/console.h"

namespace zv {

inline constexpr const char* colorsFileName = "Colors.txt";

void applyNormalColors(const State& state);
void applyReverseColors(const State& state);
void applyHilightColors(const State& state);

// 0 monochrome, 1 colour, 2 colour with a rich palette; callers only ask
// whether it is 1 or more.
int detectColorDisplay();

// Fills state.colors from "Colors.txt", writing the default file first when
// it is missing or holds fewer than six values. A "Colors.txt" that is no
// ordinary file of its own (a symbolic link, a directory) is left as it is:
// the defaults are used and the user is told, once per launch. A scheme the
// picker could not save is the one in force instead, until the program ends.
void loadColorScheme(State& state);

// What "Colors.txt" is when it is never written, neither by the defaults
// nor by the picker: "a symbolic link" or "no ordinary file"; "" for an
// ordinary file or none.
std::string_view colorsFileLeftAlone();

// The six values of "Colors.txt" as they stand (not rounded); false when the
// file cannot be read or ends before the sixth value.
bool readColorsFile(ColorScheme& scheme);
// The three lines of "Colors.txt" for a scheme.
std::string colorsFileText(const ColorScheme& scheme);

// Main-menu option 4. Every key in it sounds colorPickerKeyTone.
constexpr Tone colorPickerKeyTone{1300, 0.2};
Next runColorPicker(State& state);
// The marker cells and the three sample lines; leaves the HILIGHT colours in force.
void drawColorPanel(const State& state);

}  // namespace zv
