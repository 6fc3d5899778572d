#include "screen/palette.h"

#include <cstddef>

namespace zv {
namespace {

// PC colour order (blue first) against the terminal's (red first).
constexpr std::array<short, 8> terminalColor = {terminalBlack, terminalBlue,    terminalGreen,  terminalCyan,
                                                terminalRed,   terminalMagenta, terminalYellow, terminalWhite};

// Every letter colour on every background, and the bright border colours.
constexpr int sixteenColorPairsUsed = 16 * 8 + 8;
constexpr int eightColorPairsUsed = 8 * 8;

// Colour pairs are made when first needed; when none are left the terminal's
// own colours stand in.
short colorPair(Palette& palette, short foreground, short background) {
    if (palette.greyOnBlackIsPairZero && foreground == terminalWhite && background == terminalBlack) return 0;
    short& pair = palette.pairs[static_cast<std::size_t>(foreground * 16 + background)];
    if (pair == 0 && palette.nextPair < palette.pairLimit && palette.makePair(palette.nextPair, foreground, background))
        pair = palette.nextPair++;
    return pair;
}

// The terminal colour of a PC colour 0..15: bright ones 8 higher.
short brightTerminalColor(int color) { return static_cast<short>(terminalColor[color & 7] + (color & 8)); }

}  // namespace

Palette choosePalette(bool hasColors, int colors, int colorPairs, PairMaker makePair) {
    Palette palette;
    palette.pairLimit = colorPairs;
    palette.makePair = makePair;
    if (!hasColors) return palette;
    bool sixteen = colors >= 16 && colorPairs > sixteenColorPairsUsed;
    palette.mode = sixteen ? ColorMode::Sixteen : ColorMode::Eight;
    palette.greyOnBlackIsPairZero = colorPairs <= (sixteen ? sixteenColorPairsUsed : eightColorPairsUsed);
    return palette;
}

CellStyle cellStyle(Palette& palette, int foreground, int background, bool blink) {
    CellStyle style;
    style.blink = blink;
    bool brightLetters = foreground >= 8;
    switch (palette.mode) {
        case ColorMode::None:
            style.reverse = background != 0;
            style.bold = brightLetters;
            break;
        case ColorMode::Eight:
            style.bold = brightLetters;
            style.pair = colorPair(palette, terminalColor[foreground & 7], terminalColor[background & 7]);
            break;
        case ColorMode::Sixteen:
            style.pair = colorPair(palette, brightTerminalColor(foreground), brightTerminalColor(background));
            break;
    }
    return style;
}

CellStyle borderStyle(Palette& palette, int border) {
    if (palette.mode == ColorMode::None) return CellStyle{};
    return cellStyle(palette, border, border, false);
}

}  // namespace zv
