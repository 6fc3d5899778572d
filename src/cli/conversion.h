// `zendrovar import` and `zendrovar export`: two site files into the
// channel database that means the same, and a database into site files for
// the interactive program.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"

namespace zv {

struct ConversionRequest {
    using Kind = Asked;
    Kind kind = Kind::Run;
    CheckOptions site;                      // import: the site files, -p and --deviation; export: the database
    std::string outputPath;                 // import: the database written
    std::string transmitPath, receivePath;  // export: the site files written
    std::string error;
};

ConversionRequest parseImportArguments(const std::vector<std::string>& arguments);
ConversionRequest parseExportArguments(const std::vector<std::string>& arguments);

// Each writes its files whole or not at all, never over one it reads;
// returns the exit status, a failure one line on `errors`.
int runImport(const ConversionRequest& request, std::FILE* errors);
int runExport(const ConversionRequest& request, std::FILE* errors);

std::string importHelp();
std::string exportHelp();
// The options of each as its table has them.
std::vector<OptionText> importOptionTexts();
std::vector<OptionText> exportOptionTexts();

}  // namespace zv
