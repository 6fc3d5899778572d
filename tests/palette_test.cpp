// PC colours on terminals of sixteen, eight and no colours: the mode each
// terminal gets, the attributes and terminal colours of a cell, and colour
// pairs made once each, as far as the terminal has them.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "screen/palette.h"

namespace zv {
namespace {

// A terminal's colour pairs, as the palette makes them.
struct FakePairs {
    std::map<short, std::pair<short, short>> made;
    int calls = 0;
    short refuse = 0;  // a pair number the terminal will not make, once

    PairMaker maker() {
        return [this](short pair, short foreground, short background) {
            ++calls;
            if (pair == refuse) {
                refuse = 0;
                return false;
            }
            made[pair] = {foreground, background};
            return true;
        };
    }
};

TEST(Palette, TheTerminalsColoursAndPairsDecideTheMode) {
    struct Case {
        bool hasColors;
        int colors;
        int pairs;
        ColorMode mode;
        bool greyOnBlackIsPairZero;
    };
    const Case cases[] = {
        {false, 0, 0, ColorMode::None, false},         {false, 256, 32767, ColorMode::None, false},
        {true, 256, 32767, ColorMode::Sixteen, false}, {true, 16, 137, ColorMode::Sixteen, false},
        {true, 16, 136, ColorMode::Eight, false},      {true, 15, 32767, ColorMode::Eight, false},
        {true, 8, 65, ColorMode::Eight, false},        {true, 8, 64, ColorMode::Eight, true},
        {true, 256, 64, ColorMode::Eight, true},       {true, 8, 8, ColorMode::Eight, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colors) + " colours, " + std::to_string(c.pairs) + " pairs");
        FakePairs pairs;
        Palette palette = choosePalette(c.hasColors, c.colors, c.pairs, pairs.maker());
        EXPECT_EQ(palette.mode, c.mode);
        EXPECT_EQ(palette.greyOnBlackIsPairZero, c.greyOnBlackIsPairZero);
    }
}

TEST(Palette, CellsTakeTheTerminalColoursOfTheirPcColours) {
    const int none = -1;  // the terminal's own colours: pair 0
    struct Case {
        int colors;
        int pairs;
        int foreground;  // PC colours
        int background;
        bool blink;
        bool bold;
        bool reverse;
        int letters;  // terminal colours, or none
        int paper;
    };
    const Case cases[] = {
        // Sixteen colours: bright letters in the bright colours, no bold.
        {256, 32767, 7, 0, false, false, false, 7, 0},
        {256, 32767, 14, 1, false, false, false, 11, 4},
        {256, 32767, 12, 1, true, false, false, 9, 4},
        {256, 32767, 1, 4, false, false, false, 4, 1},
        {256, 32767, 3, 6, false, false, false, 6, 3},
        {256, 32767, 8, 0, false, false, false, 8, 0},
        {256, 32767, 15, 7, false, false, false, 15, 7},
        {256, 32767, 0, 2, true, false, false, 0, 2},
        // Eight colours: bright letters bold; grey on black the terminal's own.
        {8, 64, 14, 1, false, true, false, 3, 4},
        {8, 64, 9, 2, true, true, false, 4, 2},
        {8, 64, 5, 3, false, false, false, 5, 6},
        {8, 64, 7, 0, false, false, false, none, none},
        {8, 64, 15, 0, false, true, false, none, none},
        {8, 256, 7, 0, false, false, false, 7, 0},
        // No colours: bold and reverse video only.
        {0, 0, 7, 0, false, false, false, none, none},
        {0, 0, 15, 0, false, true, false, none, none},
        {0, 0, 0, 7, false, false, true, none, none},
        {0, 0, 14, 1, true, true, true, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colors) + " colours: " + std::to_string(c.foreground) + " on " +
                     std::to_string(c.background));
        FakePairs pairs;
        Palette palette = choosePalette(c.colors > 0, c.colors, c.pairs, pairs.maker());
        CellStyle style = cellStyle(palette, c.foreground, c.background, c.blink);
        EXPECT_EQ(style.bold, c.bold);
        EXPECT_EQ(style.blink, c.blink);
        EXPECT_EQ(style.reverse, c.reverse);
        if (c.letters == none) {
            EXPECT_EQ(style.pair, 0);
            EXPECT_EQ(pairs.calls, 0);
        } else {
            ASSERT_NE(style.pair, 0);
            EXPECT_EQ(pairs.made[style.pair], std::make_pair(short(c.letters), short(c.paper)));
        }
    }
}

TEST(Palette, EachPairIsMadeOnceAndTheTerminalsOwnColoursStandInWhenNoneAreLeft) {
    FakePairs pairs;
    Palette palette = choosePalette(true, 8, 3, pairs.maker());  // pairs 1 and 2 only
    EXPECT_EQ(cellStyle(palette, 1, 0, false).pair, 1);
    EXPECT_EQ(cellStyle(palette, 2, 0, false).pair, 2);
    EXPECT_EQ(cellStyle(palette, 9, 0, false).pair, 1);  // blue again, in bold
    EXPECT_EQ(cellStyle(palette, 3, 0, false).pair, 0);
    EXPECT_EQ(pairs.calls, 2);
    EXPECT_EQ(pairs.made[1], std::make_pair(terminalBlue, terminalBlack));
    EXPECT_EQ(pairs.made[2], std::make_pair(terminalGreen, terminalBlack));

    // A pair the terminal refuses is asked for again, under the same number.
    FakePairs refusing;
    refusing.refuse = 1;
    Palette another = choosePalette(true, 256, 32767, refusing.maker());
    EXPECT_EQ(cellStyle(another, 1, 0, false).pair, 0);
    EXPECT_EQ(cellStyle(another, 2, 0, false).pair, 1);
    EXPECT_EQ(cellStyle(another, 1, 0, false).pair, 2);
    EXPECT_EQ(refusing.made[1], std::make_pair(terminalGreen, terminalBlack));
    EXPECT_EQ(refusing.made[2], std::make_pair(terminalBlue, terminalBlack));
}

TEST(Palette, TheBorderIsABlankInItsColourOrPlainWithoutColours) {
    struct Case {
        int colors;
        int border;
        bool bold;
        int colour;  // terminal colour of letters and paper, -1 for pair 0
    };
    const Case cases[] = {
        {256, 1, false, 4}, {256, 9, false, 12}, {256, 14, false, 11}, {256, 0, false, 0},
        {8, 9, true, 4},    {8, 6, false, 3},    {0, 9, false, -1},    {0, 7, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colors) + " colours, border " + std::to_string(c.border));
        FakePairs pairs;
        Palette palette = choosePalette(c.colors > 0, c.colors, c.colors > 8 ? 32767 : 64, pairs.maker());
        CellStyle style = borderStyle(palette, c.border);
        EXPECT_EQ(style.bold, c.bold);
        EXPECT_FALSE(style.blink);
        EXPECT_FALSE(style.reverse);
        if (c.colour < 0) {
            EXPECT_EQ(style, CellStyle{});
        } else {
            ASSERT_NE(style.pair, 0);
            EXPECT_EQ(pairs.made[style.pair], std::make_pair(short(c.colour), short(c.colour)));
        }
    }
}

}  // namespace
}  // namespace zv
