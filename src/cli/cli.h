// The command line beside the interactive program: `zendrovar check`,
// --help and --version.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options_table.h"

namespace zv {

// The arguments after the program name (at least one). Returns the exit
// status; output goes to `out`, usage errors and failures to `errors`.
int runCommandLine(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* errors);

std::string programHelp();
// The program's own options, as its table has them.
std::vector<OptionText> programOptionTexts();
std::string checkHelp();
std::string versionText();

}  // namespace zv
