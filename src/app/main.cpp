#include "console/terminal.h"
#include "shell/shell.h"

int main() { return zv::runWithTerminal(zv::runProgram); }
