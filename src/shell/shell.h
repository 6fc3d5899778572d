// The frame of the program: start-up, the main menu and its options, the
// restart after a test and the way out by F10.
#pragma once

#include "state/state.h"

namespace zv {

// Runs the program on the installed front end until F10; returns when the
// program has been left (the screen then shows light grey on black).
void runProgram();

void startProgram(State& state);
// Draws the title screen and the menu, waits for an option and runs it;
// returns where the option sends the program next.
Next showMainMenu(State& state);
void drawMainMenu();

}  // namespace zv
