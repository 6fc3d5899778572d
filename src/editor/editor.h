// Main-menu option 2: the site file editor.
#pragma once

#include "state/state.h"

namespace zv {

Next runSiteEditor(State& state);
void loadEditLines(State& state);
void saveEditLines(State& state);

}  // namespace zv
