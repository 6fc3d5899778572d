#pragma once

#include "screen/console.h"

namespace zv {

// Tells the user about a failed file or printer operation, on as many rows
// as the message needs, and waits for a key.
void showProblem(const DeviceError& error);

}  // namespace zv
