// `zendrovar plan`: new channels placed in a band around a site whose
// channels stay fixed, so that the site with the plan has no conflict the
// site alone lacks, checked at the end as `check` checks it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "plan/plan.h"

namespace zv {

enum class PlanFormat { Table, Csv, Database, Html };

struct PlanOptions {
    // The site (two site files, a database or none), -H, -p, --max-order,
    // --deviation, threads, output and quietness as `check` takes them.
    CheckOptions site;
    PlanKind kind = PlanKind::Same;
    std::string splitText;              // MHz, for a pair
    std::vector<std::string> bands;     // LOW-HIGH, as given
    std::string stepText = "0.0125";    // MHz
    std::vector<std::string> excluded;  // LOW-HIGH, as given
    std::vector<std::string> tuning;    // LOW-HIGH:STEP, as given
    std::string minSpacingText;         // kHz; "" for none
    // The new channels' bandwidths in kHz; "" for the defaults: twice the
    // deviation (a carrier with a database) and twice -p.
    std::string transmitBandwidth, receiveBandwidth;
    // Re-planning: the database's channels or group that may move, and how
    // far (kHz); "" for none. With bands as well, new channels go around
    // the site as moved.
    std::string movableText, maxShiftText;
    int count = 0;  // 0: as many as fit
    std::uint64_t seed = 1;
    double timeLimit = 60;  // seconds
    PlanFormat format = PlanFormat::Table;
};

struct PlanRequest {
    using Kind = Asked;
    Kind kind = Kind::Run;
    PlanOptions options;
    std::string error;
};

// The arguments after "plan".
PlanRequest parsePlanArguments(const std::vector<std::string>& arguments);

// Returns the exit status: 0 when the count asked for was placed (with
// `--count max`, at least one) and, with --movable, no conflict remains; 1
// otherwise; 2 for a file that cannot be read or written.
int runPlan(const PlanOptions& options, std::FILE* out, std::FILE* errors);

std::string planHelp();
std::string planOptionHelp();
std::vector<OptionText> planOptionTexts();

}  // namespace zv
