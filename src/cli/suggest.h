// `zendrovar suggest`: the channels of a band ranked as the frequency of a
// new transmitter or receiver of a site, clean ones first.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "intermod/candidates.h"

namespace zv {

enum class SuggestFormat { Table, Csv };

struct SuggestOptions {
    // The site files, harmonic, passband, deviation, highest order, threads,
    // output file and quietness, as `check` takes them.
    CheckOptions site;
    bool newTransmitter = true;
    double low = 0, high = 0;  // MHz
    double step = 0.0125;
    int count = 20;
    SuggestFormat format = SuggestFormat::Table;
};

struct SuggestRequest {
    enum class Kind { Run, Help, Version, UsageError } kind = Kind::Run;
    SuggestOptions options;
    std::string error;
};

// The arguments after "suggest".
SuggestRequest parseSuggestArguments(const std::vector<std::string>& arguments);

// The candidates low, low + step, ... up to high, each low + k × step as the
// shortest text that reads back as it (16 digits at most), so that the
// frequency a user copies into a site file is the one that was swept.
std::vector<double> bandCandidates(double low, double high, double step);
// How many candidates the band holds.
double bandCandidateCount(double low, double high, double step);

// Clean candidates in frequency order, then the others by fewer conflicts,
// higher lowest order, frequency.
void rankCandidates(std::vector<CandidateFigures>& figures);

// The whole list, the first `count` of the ranked figures, in the format
// asked for.
std::string suggestionList(const State& site, const SuggestOptions& options, const std::vector<CandidateFigures>& ranked);

// Returns the exit status: 0 with a clean candidate, 1 without, 2 for a
// file that cannot be read or written (one line on `errors`).
int runSuggest(const SuggestOptions& options, std::FILE* out, std::FILE* errors);

std::string suggestUsage();
std::string suggestHelp();

}  // namespace zv
