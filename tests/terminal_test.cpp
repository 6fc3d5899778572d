// The code page 437 table behind the terminal: what each code shows, the
// glyphs the screens name, the ASCII stand-ins for a terminal without
// Unicode, typed characters and upper case.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "services/cp437.h"

namespace zv {
namespace {

// Codes below 32 show picture characters here, not control codes: 7 is a bullet rather than a
// bell. 0, 32 and 255 all look blank, but 255 must be the no-break space U+00A0, so it stays
// distinct from 32.
TEST(Cp437, CodesShowTheirPcGlyphs) {
    struct Case {
        int code;
        char32_t glyph;
    };
    const Case cases[] = {
        {0, U' '},   {1, U'☺'},   {7, U'•'},   {16, U'►'},  {25, U'↓'},  {29, U'↔'},  {31, U'▼'},       {32, U' '},
        {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {128, U'Ç'}, {158, U'₧'}, {176, U'░'}, {177, U'▒'},      {178, U'▓'},
        {186, U'║'}, {187, U'╗'}, {188, U'╝'}, {200, U'╚'}, {201, U'╔'}, {205, U'═'}, {219, U'█'},      {220, U'▄'},
        {223, U'▀'}, {225, U'ß'}, {230, U'µ'}, {241, U'±'}, {248, U'°'}, {254, U'■'}, {255, U'\u00A0'},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437Glyphs[static_cast<std::size_t>(c.code)], c.glyph) << c.code;
}

TEST(Cp437, NamedGlyphsShowWhatTheirNamesSay) {
    struct Case {
        const char* name;
        char code;
        char32_t glyph;
    };
    const Case cases[] = {
        {"boxDoubleHorizontal", boxDoubleHorizontal, U'═'},
        {"boxDoubleVertical", boxDoubleVertical, U'║'},
        {"boxDoubleTopLeft", boxDoubleTopLeft, U'╔'},
        {"boxDoubleTopRight", boxDoubleTopRight, U'╗'},
        {"boxDoubleBottomLeft", boxDoubleBottomLeft, U'╚'},
        {"boxDoubleBottomRight", boxDoubleBottomRight, U'╝'},
        {"fullBlock", fullBlock, U'█'},
        {"lowerHalfBlock", lowerHalfBlock, U'▄'},
        {"upperHalfBlock", upperHalfBlock, U'▀'},
        {"mediumShade", mediumShade, U'▒'},
        {"darkShade", darkShade, U'▓'},
        {"downArrow", downArrow, U'↓'},
        {"rightPointer", rightPointer, U'►'},
    };
    // The codes are plain char, and most of the ones listed lie above 127. Where char is signed,
    // 205 is held as -51; the cast to uint8_t brings it back to 205, while a direct cast to size_t
    // would index far outside the table.
    for (const Case& c : cases) EXPECT_EQ(cp437Glyphs[static_cast<std::uint8_t>(c.code)], c.glyph) << c.name;
}

// Only a..z change: the accented letters of the code page and the
// characters either side of the alphabet stay as they are.
TEST(Cp437, UpperCasingTakesOnlyTheLettersAToZ) {
    struct Case {
        std::string text;
        std::string upper;
    };
    // The row of backquote, brace, at sign and bracket holds the direct neighbours of a, z, A and
    // Z, so a range that is one too wide fails. The last row passes its length, 3, because a bare
    // literal would end at the null and never test the b after it.
    const Case cases[] = {
        {"", ""},
        {"site1.rcv", "SITE1.RCV"},
        {"AbC", "ABC"},
        {"`az{@AZ[", "`AZ{@AZ["},
        {"\x82\x81\x87\xa4", "\x82\x81\x87\xa4"},  // é ü ç ñ
        {std::string("a\0b", 3), std::string("A\0B", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upperCased(c.text), c.upper) << c.text;
        // The overload for a single character must agree with the one for strings, position by
        // position. Indexing c.upper with the same position relies on upper casing keeping the
        // length.
        for (std::size_t at = 0; at < c.text.size(); ++at) EXPECT_EQ(upperCased(c.text[at]), c.upper[at]) << c.text;
    }
}

// Codes 0 and 32 both show a space, so the loop starts at 1 and the space must lead back to 32,
// never to 0. insert().second turns false as soon as two codes share a glyph.
TEST(Cp437, EveryCodeButTheTwoBlanksHasAGlyphOfItsOwnThatLeadsBack) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        char32_t glyph = cp437Glyphs[static_cast<std::size_t>(code)];
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
        EXPECT_EQ(cp437FromUnicode(glyph), code);
    }
    // Characters outside the page give -1, which no code can be. Code 225 shows ß, so the similar
    // looking β must not be mapped to it.
    EXPECT_EQ(cp437FromUnicode(U'€'), -1);
    EXPECT_EQ(cp437FromUnicode(U'β'), -1);
}

TEST(Cp437, AsciiStandInsArePrintableAndFollowTheShapeOfTheGlyph) {
    for (int code = 0; code < 256; ++code) {
        char standIn = cp437AsciiStandIn(static_cast<std::uint8_t>(code));
        // A byte above 127 fails this whether char is signed or not, as it is then either negative
        // or too large.
        EXPECT_TRUE(standIn >= 32 && standIn < 127) << code;
        char32_t glyph = cp437Glyphs[static_cast<std::size_t>(code)];
        // Printable ASCII stands for itself; other codes are judged by the Unicode range of their
        // glyph: box drawing, then solid blocks, then shades. Code 205 shows U+2550, so it must
        // give one of + - | =. Glyphs outside these ranges, such as é, only have to be printable
        // here.
        if (code >= 32 && code < 127) {
            EXPECT_EQ(standIn, static_cast<char>(code));
        } else if (glyph >= U'\u2500' && glyph <= U'\u257F') {
            EXPECT_NE(std::string("+-|=").find(standIn), std::string::npos) << code;
        } else if (glyph >= U'\u2580' && glyph <= U'\u2590') {
            EXPECT_EQ(standIn, '#') << code;
        } else if (glyph >= U'\u2591' && glyph <= U'\u2593') {
            EXPECT_EQ(standIn, ':') << code;
        }
    }
    struct Case {
        int code;
        char standIn;
    };
    // The ranges above would accept '|' for code 205, so these rows pin the exact choice: '=' for
    // a double line, '-' for a single one, '+' for corners and crossings, and the bare letter for
    // an accented one.
    const Case cases[] = {{0, ' '},   {16, '>'},  {25, 'v'},  {130, 'e'}, {153, 'O'}, {179, '|'}, {186, '|'},
                          {196, '-'}, {205, '='}, {201, '+'}, {206, '+'}, {225, 'B'}, {241, '+'}, {255, ' '}};
    for (const Case& c : cases) EXPECT_EQ(cp437AsciiStandIn(static_cast<std::uint8_t>(c.code)), c.standIn) << c.code;
}

TEST(Cp437, TypedCharactersBecomePcKeys) {
    struct Case {
        char32_t typed;
        std::string key;
    };
    // Both 8 and 127 become backspace, and both newline and return become "\r", so callers see one
    // key for each pair. A character without a code gives an empty string, and so does 0, although
    // code 0 has a glyph in the table.
    const Case cases[] = {
        {U'a', "a"},    {U'5', "5"},    {U' ', " "},  {8, "\b"},  {127, "\b"},
        {U'\n', "\r"},  {U'\r', "\r"},  {27, "\x1b"}, {9, "\t"},  {U'é', "\x82"},
        {U'ß', "\xE1"}, {U'½', "\xAB"}, {U'€', ""},   {U'β', ""}, {0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(keyFromTypedCharacter(c.typed), c.key) << static_cast<unsigned>(c.typed);
}

}  // namespace
}  // namespace zv
