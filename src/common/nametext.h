// A channel's name is the user's own text, taken byte for byte from the
// database: each output shows it in a form that cannot forge a line, drive a
// terminal, run in a spreadsheet or turn the figures beside it around.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// For the terminal and for line-based tools (the summary, messages on
// standard error): the text on one line that sends the terminal nothing. A
// backslash is "\\"; LF, CR and tab are "\n", "\r" and "\t"; any other C0
// control, DEL and a byte that is not UTF-8 are "\xHH"; a C1 control, the
// line and paragraph separators and the bidirectional embeddings, overrides
// and isolates are "\uHHHH". Every backslash begins an escape, so the form
// is unambiguous.
std::string visibleText(std::string_view text);

// For the picture's text: the name between FIRST STRONG ISOLATE and POP
// DIRECTIONAL ISOLATE, so that a direction it sets ends with it.
std::string isolatedText(std::string_view text);
// Whether a code point is one of the two: they take no room on the page.
bool isolateMark(char32_t c);

// For a CSV cell a spreadsheet opens: text beginning with =, +, -, @, a tab
// or a CR gets a leading apostrophe, as OWASP advises against formula
// injection, so that the spreadsheet shows it rather than runs it.
std::string spreadsheetSafeText(std::string_view text);

}  // namespace zv
