// The IBM PC character set (code page 437) against Unicode, for drawing the
// screen model on a UTF-8 terminal and for reading typed characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

// The glyphs the screens are drawn with, by their codes.
inline constexpr char boxDoubleHorizontal = static_cast<char>(205);   // ═
inline constexpr char boxDoubleVertical = static_cast<char>(186);     // ║
inline constexpr char boxDoubleTopLeft = static_cast<char>(201);      // ╔
inline constexpr char boxDoubleTopRight = static_cast<char>(187);     // ╗
inline constexpr char boxDoubleBottomLeft = static_cast<char>(200);   // ╚
inline constexpr char boxDoubleBottomRight = static_cast<char>(188);  // ╝
inline constexpr char fullBlock = static_cast<char>(219);             // █
inline constexpr char lowerHalfBlock = static_cast<char>(220);        // ▄
inline constexpr char upperHalfBlock = static_cast<char>(223);        // ▀
inline constexpr char mediumShade = static_cast<char>(177);           // ▒
// ▓, the block that stands for the cursor of a line entry or a prompt.
inline constexpr char darkShade = static_cast<char>(178);
inline constexpr char downArrow = 25;     // ↓
inline constexpr char rightPointer = 16;  // ►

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

// Letters a..z in upper case; every other code, accented letters too, as it is.
char upperCased(char ch);
std::string upperCased(std::string_view text);

}  // namespace zv
