/*
 * Cuts the raw bytes before escaping them, so no escape is split, though the quoted result can run
 * longer than the limit.
 */
#include "common/excerpt.h"

#include "common/nametext.h"

namespace zv {

namespace {

bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string quotedExcerpt(std::string_view text) {
    if (text.size() <= excerptLimit) return "\"" + visibleText(text) + "\"";
    // text[cut] is the first byte dropped.
    std::size_t cut = excerptLimit;
    while (cut > 0 && continuesCharacter(text[cut])) --cut;
    return "\"" + visibleText(text.substr(0, cut)) + "...\"";
}

}  // namespace zv
