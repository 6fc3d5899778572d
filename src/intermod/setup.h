// Main-menu option 3: the test set-up dialog.
#pragma once

#include "common/state.h"

namespace zv {

Next runTestSetup(State& state);

}  // namespace zv
