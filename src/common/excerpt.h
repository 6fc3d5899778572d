// How a message quotes a line or cell of a file: enough of it to find it,
// never a whole line that may run to megabytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::size_t excerptLimit = 60;

// The text in double quotes, cut after 60 characters with "..." before the
// closing quote, never inside a UTF-8 character; what is kept is shown as
// visibleText shows it, so that a message drives no terminal.
std::string quotedExcerpt(std::string_view text);

}  // namespace zv
