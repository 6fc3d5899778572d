// check and suggest run in the test process as the command line runs them:
// their arguments parsed (a usage error fails the test), what they print
// and the status they leave.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/options.h"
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

}  // namespace zv
