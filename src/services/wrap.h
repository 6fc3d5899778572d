#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zv {

// Splits a message into lines of at most `width` characters, at blanks where
// it can, so that no part of it is lost off the edge of the screen. A word
// longer than a line is cut into pieces of the whole width.
std::vector<std::string> wrapAtBlanks(const std::string& text, std::size_t width);

}  // namespace zv
