#pragma once

#include <string>
#include <vector>

#include "console/console.h"

namespace zv {

// Tells the user about a failed file or printer operation, on as many rows
// as the message needs, and waits for a key.
void showProblem(const DeviceError& error);

// Splits a message into lines of at most `width` characters, at blanks where
// it can, so that no part of it is lost off the edge of the screen.
std::vector<std::string> wrapAtBlanks(const std::string& text, std::size_t width);

}  // namespace zv
