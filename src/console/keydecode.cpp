#include "console/keydecode.h"


#include "console/cp437.h"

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

// The sequences of xterm, vt100/vt220, tmux, screen, rxvt and the Linux
// console. Cursor keys and F1 to F4 come in both the CSI and the SS3 form,
// as a terminal sends one or the other by its cursor-key mode. The keypad's
// application sequences give the characters of its numeric mode.
constexpr KnownSequence knownSequences[] = {
    {"[A", 0, 72},     {"[B", 0, 80},     {"[C", 0, 77},     {"[D", 0, 75},     {"[H", 0, 71},
    {"[F", 0, 79},     {"OA", 0, 72},     {"OB", 0, 80},     {"OC", 0, 77},     {"OD", 0, 75},
    {"OH", 0, 71},     {"OF", 0, 79},     {"[1~", 0, 71},    {"[7~", 0, 71},    {"[4~", 0, 79},
    {"[8~", 0, 79},    {"[2~", 0, 82},    {"[3~", 0, 83},    {"[5~", 0, 73},    {"[6~", 0, 81},
    {"OP", 0, 59},     {"OQ", 0, 60},     {"OR", 0, 61},     {"OS", 0, 62},     {"[11~", 0, 59},
    {"[12~", 0, 60},   {"[13~", 0, 61},   {"[14~", 0, 62},   {"[15~", 0, 63},   {"[17~", 0, 64},
    {"[18~", 0, 65},   {"[19~", 0, 66},   {"[20~", 0, 67},   {"[21~", 0, 68},   {"[23~", 0, 133},
    {"[24~", 0, 134},  {"[[A", 0, 59},    {"[[B", 0, 60},    {"[[C", 0, 61},    {"[[D", 0, 62},
    {"[[E", 0, 63},    {"Op", '0', 0},    {"Oq", '1', 0},    {"Or", '2', 0},    {"Os", '3', 0},
    {"Ot", '4', 0},    {"Ou", '5', 0},    {"Ov", '6', 0},    {"Ow", '7', 0},    {"Ox", '8', 0},
    {"Oy", '9', 0},    {"On", '.', 0},    {"Ok", '+', 0},    {"Om", '-', 0},    {"Oj", '*', 0},
    {"Oo", '/', 0},    {"OM", '\r', 0},
    // The Linux console sends this for the grey "+"; on a vt100 it is the
    // keypad comma, in the place where the PC has its grey "+".
    {"Ol", '+', 0},
    // The keypad "=" of the terminals that have one.
    {"OX", '=', 0},
};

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
    while (at < input.size() && isParameterByte(static_cast<unsigned char>(input[at]))) ++at;
    while (csi && at < input.size() && isIntermediateByte(static_cast<unsigned char>(input[at]))) ++at;
    if (at >= longestSequence) return {at, ""};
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
