// A run reaches the machine only through the hooks it is handed: with no
// front end installed it is timed by its timer hook, stopped by its stopping
// hook, and leaves the screen untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/console.h"
#include "engine/harmonics.h"
#include "intermod/batch.h"
#include "intermod/run.h"
#include "support/full_generation.h"

namespace zv {
namespace {

// Fifteen transmitters 25 kHz apart and receivers among them with a wide
// passband: several batches, and hundreds of conflicts on either path.
void loadBusySite(State& state) {
    state.transmitTable.entries = {0.0};
    for (int t = 0; t < 15; ++t) state.transmitTable.entries.push_back(150.0 + 0.025 * t);
    state.transmitCount = 15;
    state.receiveTable.entries = {0.0, 149.9, 150.2, 150.5};
    state.receiveCount = 3;
    state.settings.harmonicOrder = 2;
    state.settings.passband = 0.05;
    state.harmonics = harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
    countPossibleComputations(state);
}

struct Path {
    const char* name;
    bool everyProduct;
};
const Path paths[] = {{"engine", false}, {"loops", true}};

void listenTo(RunContext& context, std::vector<std::string>& lines, bool everyProduct) {
    context.sink.conflict = [&lines](const ProductRecord&, int, std::string_view line) { lines.emplace_back(line); };
    context.sinkChosen = true;
    context.choice.fullGeneration = everyProduct ? generateEveryProduct : nullptr;
    context.choice.threads = 2;
}

class RunHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        installFrontEnd(nullptr);
        loadBusySite(state);
    }
    State state;
};

TEST_F(RunHooksTest, ARunWithoutAFrontEndIsTimedByItsTimerAndLeavesTheScreenAlone) {
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        State site = state;
        std::vector<std::string> lines;
        RunContext context;
        listenTo(context, lines, path.everyProduct);
        double now = 1000;
        context.hooks.timer = [&now] { return now += 2; };
        context.hooks.timeOfDay = [] { return std::string("07:45:30"); };
        const std::uint64_t screenVersion = screen().version;
        const double elapsed = runProducts(site, context);
        EXPECT_EQ(site.run.runStartClock, "07:45");
        EXPECT_EQ(site.run.runStartSeconds, 1002);
        EXPECT_EQ(elapsed, now - 1002);  // the last read ends the run
        EXPECT_GT(site.progress.loopStartSeconds, 1002);
        EXPECT_GT(site.progress.lastMarkSeconds, site.progress.loopStartSeconds);
        EXPECT_LT(site.progress.lastMarkSeconds, now);
        EXPECT_EQ(site.run.conflictFound, 1);
        EXPECT_GT(lines.size(), 200u);
        EXPECT_EQ(screen().version, screenVersion);
    }
}

TEST_F(RunHooksTest, WhatTheStoppingHookThrowsEndsTheRunPartWayOnEitherPath) {
    struct Stop {};
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        std::vector<std::string> whole;
        State complete = state;
        RunContext unstopped;
        listenTo(unstopped, whole, path.everyProduct);
        runProducts(complete, unstopped);

        std::vector<std::string> lines;
        State site = state;
        RunContext context;
        listenTo(context, lines, path.everyProduct);
        int asked = 0;
        context.hooks.stopping = [&asked] {
            if (++asked == 3) throw Stop{};
        };
        EXPECT_THROW(runProducts(site, context), Stop);
        EXPECT_EQ(asked, 3);
        EXPECT_LT(lines.size(), whole.size());
        // What was written before the stop is the start of the whole run's lines.
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), whole.begin()));
    }
}

}  // namespace
}  // namespace zv
