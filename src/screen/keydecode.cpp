#include "screen/keydecode.h"

#include "screen/console.h"
#include "services/cp437.h"

namespace zv {
namespace {

constexpr char escape = 27;
// No key sends more; a longer run of parameter bytes is noise.
constexpr std::size_t longestSequence = 32;

struct KnownSequence {
    std::string_view bytes;  // after the Esc
    char character;          // the key's character, or 0 for an extended key
    int scan;                // its scan code when extended
};

constexpr KnownSequence extended(std::string_view bytes, int scan) { return {bytes, 0, scan}; }
constexpr KnownSequence function(std::string_view bytes, int number) { return {bytes, 0, scanFunctionKey(number)}; }
constexpr KnownSequence keypad(std::string_view bytes, char character) { return {bytes, character, 0}; }

// The sequences of xterm, vt100/vt220, tmux, screen, rxvt and the Linux
// console. Cursor keys and F1 to F4 come in both the CSI and the SS3 form,
// as a terminal sends one or the other by its cursor-key mode. The keypad's
// application sequences give the characters of its numeric mode.
// clang-format off
constexpr KnownSequence knownSequences[] = {
    extended("[A", scanUp),       extended("[B", scanDown),     extended("[C", scanRight),
    extended("[D", scanLeft),     extended("[H", scanHome),     extended("[F", scanEnd),
    extended("OA", scanUp),       extended("OB", scanDown),     extended("OC", scanRight),
    extended("OD", scanLeft),     extended("OH", scanHome),     extended("OF", scanEnd),
    extended("[1~", scanHome),    extended("[7~", scanHome),    extended("[4~", scanEnd),
    extended("[8~", scanEnd),     extended("[2~", scanInsert),  extended("[3~", scanDelete),
    extended("[5~", scanPageUp),  extended("[6~", scanPageDown),
    function("OP", 1),            function("OQ", 2),            function("OR", 3),
    function("OS", 4),            function("[11~", 1),          function("[12~", 2),
    function("[13~", 3),          function("[14~", 4),          function("[15~", 5),
    function("[17~", 6),          function("[18~", 7),          function("[19~", 8),
    function("[20~", 9),          function("[21~", 10),         function("[23~", 11),
    function("[24~", 12),
    // The Linux console's F1 to F5.
    function("[[A", 1),           function("[[B", 2),           function("[[C", 3),
    function("[[D", 4),           function("[[E", 5),
    keypad("Op", '0'),  keypad("Oq", '1'),  keypad("Or", '2'),  keypad("Os", '3'),  keypad("Ot", '4'),
    keypad("Ou", '5'),  keypad("Ov", '6'),  keypad("Ow", '7'),  keypad("Ox", '8'),  keypad("Oy", '9'),
    keypad("On", '.'),  keypad("Ok", '+'),  keypad("Om", '-'),  keypad("Oj", '*'),  keypad("Oo", '/'),
    keypad("OM", '\r'),
    // The Linux console sends this for the grey "+"; on a vt100 it is the
    // keypad comma, in the place where the PC has its grey "+".
    keypad("Ol", '+'),
    // The keypad "=" of the terminals that have one.
    keypad("OX", '='),
};
// clang-format on

std::string keyOf(const KnownSequence& known) {
    if (known.character != 0) return std::string(1, known.character);
    std::string key(1, '\0');
    key.push_back(static_cast<char>(known.scan));
    return key;
}

std::string keyForSequence(std::string_view afterEscape) {
    for (const KnownSequence& known : knownSequences)
        if (known.bytes == afterEscape) return keyOf(known);
    return "";
}

bool isParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

DecodedKey loneEscapeOrWait(bool moreMayFollow) {
    if (moreMayFollow) return {};
    return {1, std::string(1, escape)};
}

// An Esc with "[" or "O" after it: a control sequence, known or not, up to
// its final byte. A byte that cannot belong to one ends it unknown.
DecodedKey decodeSequence(std::string_view input, bool moreMayFollow) {
    bool csi = input[1] == '[';
    std::size_t at = 2;
    if (csi && input.size() > 2 && input[2] == '[') {  // the Linux console's F1 to F5
        if (input.size() < 4) return loneEscapeOrWait(moreMayFollow);
        return {4, keyForSequence(input.substr(1, 3))};
    }
    // A run that grows too long is cut at the same byte however its bytes
    // arrive, one at a time or all at once, so that the same keys follow.
    while (at < longestSequence && at < input.size() && isParameterByte(static_cast<unsigned char>(input[at]))) ++at;
    while (csi && at < longestSequence && at < input.size() && isIntermediateByte(static_cast<unsigned char>(input[at])))
        ++at;
    if (at == longestSequence) return {at, ""};
    if (at == input.size()) return loneEscapeOrWait(moreMayFollow);
    if (!isFinalByte(static_cast<unsigned char>(input[at]))) return {at, ""};
    return {at + 1, keyForSequence(input.substr(1, at))};
}

// The number of continuation bytes after a UTF-8 lead byte and the range the
// first of them must lie in (which rules out overlong forms and surrogates),
// or 0 for a byte that cannot start a character.
struct Utf8Lead {
    std::size_t continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Utf8Lead utf8Lead(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return {1};
    if (c == 0xE0) return {2, 0xA0, 0xBF};
    if (c == 0xED) return {2, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {2};
    if (c == 0xF0) return {3, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {3};
    if (c == 0xF4) return {3, 0x80, 0x8F};
    return {0};
}

DecodedKey decodeCharacter(std::string_view input, bool moreMayFollow) {
    auto lead = static_cast<unsigned char>(input[0]);
    if (lead < 0x80) return {1, keyFromTypedCharacter(lead)};
    Utf8Lead form = utf8Lead(lead);
    if (form.continuations == 0) return {1, ""};
    char32_t code = lead & (0x3F >> form.continuations);
    for (std::size_t i = 1; i <= form.continuations; ++i) {
        if (i >= input.size()) return moreMayFollow ? DecodedKey{} : DecodedKey{1, ""};
        auto next = static_cast<unsigned char>(input[i]);
        unsigned char low = i == 1 ? form.low : 0x80;
        unsigned char high = i == 1 ? form.high : 0xBF;
        if (next < low || next > high) return {1, ""};
        code = (code << 6) | (next & 0x3F);
    }
    return {form.continuations + 1, keyFromTypedCharacter(code)};
}

}  // namespace

DecodedKey decodeKey(std::string_view input, bool moreMayFollow) {
    if (input.empty()) return {};
    if (input[0] != escape) return decodeCharacter(input, moreMayFollow);
    if (input.size() == 1) return loneEscapeOrWait(moreMayFollow);
    if (input[1] != '[' && input[1] != 'O') return {1, std::string(1, escape)};
    return decodeSequence(input, moreMayFollow);
}

}  // namespace zv
