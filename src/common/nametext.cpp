#include "common/nametext.h"

#include <array>
#include <cstdio>

namespace zv {
namespace {

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // 0: the byte begins no well-formed UTF-8
};

CodePoint codePointAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    const std::size_t length =
        lead >= 0xC2 && lead < 0xE0   ? 2
        : lead >= 0xE0 && lead < 0xF0 ? 3
        : lead >= 0xF0 && lead < 0xF5 ? 4
                                      : 0;
    if (length == 0 || at + length > text.size()) return {};
    char32_t value = lead & (0x7Fu >> length);
    for (std::size_t c = 1; c < length; ++c) {
        const auto next = static_cast<unsigned char>(text[at + c]);
        if ((next & 0xC0) != 0x80) return {};
        value = (value << 6) | (next & 0x3Fu);
    }
    constexpr std::array<char32_t, 5> least = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, length};
}

// The characters beyond ASCII that act on the text around them: C1
// controls (a terminal may take U+009B as CSI), the separators that end a
// line for some readers, and the explicit direction controls.
bool actsBeyondItself(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Room for any unsigned value in the format, though the escapes take at
// most a code point's four hex digits.
void appendEscape(std::string& out, const char* format, unsigned value) {
    char escape[16];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}  // namespace

std::string visibleText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint c = codePointAt(text, at);
        if (c.length == 0) {
            appendEscape(shown, "\\x%02x", static_cast<unsigned char>(text[at++]));
            continue;
        }
        switch (c.value) {
            case '\\': shown += "\\\\"; break;
            case '\n': shown += "\\n"; break;
            case '\r': shown += "\\r"; break;
            case '\t': shown += "\\t"; break;
            default:
                if (c.value < 0x20 || c.value == 0x7F) appendEscape(shown, "\\x%02x", static_cast<unsigned>(c.value));
                else if (actsBeyondItself(c.value)) appendEscape(shown, "\\u%04x", static_cast<unsigned>(c.value));
                else shown += text.substr(at, c.length);
        }
        at += c.length;
    }
    return shown;
}

std::string isolatedText(std::string_view text) { return "\u2068" + std::string(text) + "\u2069"; }

bool isolateMark(char32_t c) { return c == 0x2068 || c == 0x2069; }

std::string spreadsheetSafeText(std::string_view text) {
    constexpr std::string_view formulaStarts = "=+-@\t\r";
    if (!text.empty() && formulaStarts.find(text.front()) != std::string_view::npos) return "'" + std::string(text);
    return std::string(text);
}

}  // namespace zv
