// The arguments of `zendrovar check`.
#pragma once

#include <string>
#include <vector>

namespace zv {

enum class OutputFormat { Report, Csv, Summary, Svg };

struct CheckOptions {
    std::string transmitFileName;  // as given, also in the report
    std::string receiveFileName;
    float harmonicOrder = 3;
    double passband = 0.0125;  // MHz
    OutputFormat format = OutputFormat::Report;
    std::string outputPath;    // "" (or "-"): standard output
    int maxOrder = 0;          // 0: every order
    int threads = 1;
    bool quiet = false;
};

struct CheckRequest {
    enum class Kind { Run, Help, UsageError } kind = Kind::Run;
    CheckOptions options;
    std::string error;  // for a usage error: what is wrong, in one line
};

// The arguments after "check".
CheckRequest parseCheckArguments(const std::vector<std::string>& arguments);

// The passband answer read as the test set-up reads it: blanks before the
// figure passed over, an empty answer the 10 Hz default, a text that does
// not begin with a number 0.
double passbandFromText(std::string_view text);

}  // namespace zv
