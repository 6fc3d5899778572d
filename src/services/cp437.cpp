/*
 * Translates between code page 437 bytes and Unicode through one table indexed by code: a code is
 * its glyph's position, so the way back from Unicode is a search for that position. Typed
 * characters settle control codes and ASCII first and search the table only from 128 up. Two
 * strings of ASCII look-alikes, split around the printable ASCII range, serve terminals without
 * Unicode.
 */
#include "services/cp437.h"

#include <algorithm>
#include <string_view>

namespace zv {

// clang-format off
const std::array<char32_t, 256> cp437Glyphs = {
    // 0x00: the symbols the PC shows for control codes
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20..0x7E: ASCII
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80: accented letters and currency
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // 0xB0: shades, box lines and blocks
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0: Greek letters and mathematics
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

namespace {

// Stand-ins for codes 0..31, then for codes 127..255.
constexpr std::string_view lowStandIns = " oo****ooooMFdd*><|!PS-|^v><L-^v";
// The first piece is code 127 alone, so the pieces after it start at 128, 160, 176 and so on.
constexpr std::string_view highStandIns =
    "^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--//!<>"
    ":::|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
// The lookup below indexes without a bounds check, so a character lost or added in an edit must
// stop the build.
static_assert(lowStandIns.size() == 32);
static_assert(highStandIns.size() == 129);

}  // namespace

int cp437FromUnicode(char32_t glyph) {
    if (glyph == U' ') return 32;  // code 0 shows a blank too, but a typed blank is 32
    auto found = std::find(cp437Glyphs.begin() + 1, cp437Glyphs.end(), glyph);
    if (found == cp437Glyphs.end()) return -1;
    // Counted from the table's start, not from where the search began, so é at position 130 gives
    // 130.
    return static_cast<int>(found - cp437Glyphs.begin());
}

char cp437AsciiStandIn(std::uint8_t code) {
    if (code < 32) return lowStandIns[code];
    if (code < 127) return static_cast<char>(code);
    // Code 196 (─) reads position 69, a '-'.
    return highStandIns[code - 127u];
}

std::string keyFromTypedCharacter(char32_t typed) {
    if (typed == 8 || typed == 127) return std::string(1, '\b');
    if (typed == '\n' || typed == '\r') return std::string(1, '\r');
    if (typed == 0) return "";  // would read as the start of an extended key
    // Control codes such as Esc must pass here: the table holds their symbols, not the codes, so a
    // search would drop them.
    if (typed < 128) return std::string(1, static_cast<char>(typed));
    int code = cp437FromUnicode(typed);
    if (code < 0) return "";
    // Codes from 128 up turn negative where char is signed, so cast to unsigned char before using
    // one as an index.
    return std::string(1, static_cast<char>(code));
}

char upperCased(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// Works byte by byte and keeps the length, so UTF-8 file names come through intact, but É and é
// still compare as different.
std::string upperCased(std::string_view text) {
    std::string upper(text);
    for (char& ch : upper) ch = upperCased(ch);
    return upper;
}

}  // namespace zv
