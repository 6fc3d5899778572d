// The screen model's PC colours as a terminal shows them: how many colours
// it has decides between sixteen colours, eight with bold for the bright
// letters, or none (reverse video for a coloured background); colour pairs
// are made as they are first needed, as many as the terminal has.
#pragma once

#include <array>
#include <functional>

namespace zv {

// Terminal colour numbers (the ANSI order, red first), as curses numbers them.
constexpr short terminalBlack = 0;
constexpr short terminalRed = 1;
constexpr short terminalGreen = 2;
constexpr short terminalYellow = 3;
constexpr short terminalBlue = 4;
constexpr short terminalMagenta = 5;
constexpr short terminalCyan = 6;
constexpr short terminalWhite = 7;

enum class ColorMode { None, Eight, Sixteen };

// Makes colour pair `pair` of these terminal colours; false when the
// terminal refuses.
using PairMaker = std::function<bool(short pair, short foreground, short background)>;

struct Palette {
    ColorMode mode = ColorMode::None;
    // When the terminal has too few pairs for all of them, light grey on
    // black uses pair 0, the terminal's own colours.
    bool greyOnBlackIsPairZero = false;
    int pairLimit = 0;  // pairs 1 .. pairLimit - 1 may be made
    PairMaker makePair;
    std::array<short, 256> pairs{};  // by terminal colours fg * 16 + bg; 0 = none yet
    short nextPair = 1;
};

// How one cell looks: the attributes and the colour pair (0: the
// terminal's own colours).
struct CellStyle {
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    short pair = 0;
    bool operator==(const CellStyle&) const = default;
};

// The palette of a terminal with `colors` colours and `colorPairs` pairs
// (`hasColors` false: a monochrome one).
Palette choosePalette(bool hasColors, int colors, int colorPairs, PairMaker makePair);

// A cell with PC letter colour `foreground` (0..15) on `background` (0..7).
CellStyle cellStyle(Palette& palette, int foreground, int background, bool blink);

// The blank that fills the terminal around the screen in the PC border colour
// (0..15); plain on a terminal without colours.
CellStyle borderStyle(Palette& palette, int border);

}  // namespace zv
