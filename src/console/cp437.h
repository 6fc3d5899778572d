// The IBM PC character set (code page 437) against Unicode, for drawing the
// screen model on a UTF-8 terminal and for reading typed characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zv {

// The glyph each code shows on the PC screen. Codes 1..31 and 127 are the
// symbols the text screen shows for them; codes 0 and 32 are blanks.
extern const std::array<char32_t, 256> cp437Glyphs;

// The code whose glyph is `glyph`, or -1 when the code page has none.
int cp437FromUnicode(char32_t glyph);

// A printable ASCII character that looks like the code, for a terminal that
// cannot show Unicode: box lines become '+', '-', '|' or '=', blocks '#',
// shades ':', accented letters their plain letter.
char cp437AsciiStandIn(std::uint8_t code);

// The key a typed character gives: Backspace and Delete give 8, line feed and
// carriage return 13, other characters their code page 437 byte; "" when the
// code page has no such character.
std::string keyFromTypedCharacter(char32_t typed);

}  // namespace zv
