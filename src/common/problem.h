#pragma once

#include "console/console.h"

namespace zv {

// Tells the user about a failed file or printer operation and waits for a key.
void showProblem(const DeviceError& error);

}  // namespace zv
