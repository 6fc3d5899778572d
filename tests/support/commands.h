// check, suggest and plan run in the test process as the command line runs
// them: their arguments parsed (a usage error fails the test), what they
// print and the status they leave; and the fields of their csv rows.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/suggest.h"
#include "support/capture.h"
#include "support/full_generation.h"

namespace zv {

// everyProduct: on the loops' full generation, the reference for the engine.
inline CommandOutcome checkCommand(const std::vector<std::string>& arguments, bool everyProduct = false) {
    CheckRequest request = parseCheckArguments(arguments);
    EXPECT_EQ(request.kind, CheckRequest::Kind::Run) << request.error;
    request.options.fullGeneration = everyProduct ? generateEveryProduct : nullptr;
    Capture out, errors;
    CommandOutcome outcome;
    outcome.status = runCheck(request.options, out.stream, errors.stream);
    outcome.out = out.text();
    outcome.err = errors.text();
    return outcome;
}

inline CommandOutcome suggestCommand(const std::vector<std::string>& arguments) {
    const SuggestRequest request = parseSuggestArguments(arguments);
    EXPECT_EQ(request.kind, SuggestRequest::Kind::Run) << request.error;
    Capture out, errors;
    CommandOutcome outcome;
    outcome.status = runSuggest(request.options, out.stream, errors.stream);
    outcome.out = out.text();
    outcome.err = errors.text();
    return outcome;
}

inline CommandOutcome planCommand(const std::vector<std::string>& arguments) {
    const PlanRequest request = parsePlanArguments(arguments);
    EXPECT_EQ(request.kind, PlanRequest::Kind::Run) << request.error;
    Capture out, errors;
    CommandOutcome outcome;
    outcome.status = runPlan(request.options, out.stream, errors.stream);
    outcome.out = out.text();
    outcome.err = errors.text();
    return outcome;
}

// The fields of a csv row without quoted fields.
inline std::vector<std::string> csvFields(const std::string& row) {
    std::vector<std::string> fields;
    std::stringstream stream(row);
    for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
    if (!row.empty() && row.back() == ',') fields.emplace_back();
    return fields;
}

}  // namespace zv
