#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "services/disk.h"
#include "terminal/terminal.h"
#include "shell/shell.h"

// Without arguments the interactive program; with them the command line.
int main(int argc, char** argv) {
    zv::ignoreFileSizeSignal();
    if (argc <= 1) return zv::runWithTerminal(zv::runProgram);
    return zv::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
