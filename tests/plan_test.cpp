// The engine's plan on the largest sites the files allow: units made from
// their indices, in any order, by a plan of a few entries per transmitter,
// against a walk over the loop order that the test keeps itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "state/state.h"
#include "intermod/batch.h"
#include "engine/engine.h"
#include "intermod/run.h"

namespace zv {
namespace {

void loadLargeSite(State& state, int n, int h) {
    state.transmitTable.entries = {0.0};
    for (int x = 0; x < n; ++x) state.transmitTable.entries.push_back(150 + 24.0 * x / n);
    state.transmitCount = static_cast<std::int16_t>(n);
    state.receiveTable.entries = {0.0, 30, 31};
    state.receiveCount = 2;
    state.settings.harmonicOrder = static_cast<float>(h);
    state.settings.passband = 0.0125;
    state.harmonics = harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
}

// The products of one pair (a, i) of the first nest, as the loops count them.
std::int64_t pairProducts(int n, int h, int a) { return std::int64_t{h} * h * (2 + 4 * std::int64_t{h} * (n - a - 1)); }

bool sameUnit(const WorkUnit& x, const WorkUnit& y) {
    return x.firstA == y.firstA && x.firstI == y.firstI && x.pairs == y.pairs && x.lastNests == y.lastNests &&
           x.firstProduct == y.firstProduct && x.products == y.products;
}

struct Case {
    int n;
    int h;
    bool walk;  // the whole loop order walked: millions of units; the largest site only sampled
};

TEST(Plan, UnitsOfAVeryLargeSiteAreMadeFromTheirIndicesByAPlanOfAFewEntriesPerTransmitter) {
    for (const Case& c : {Case{20000, 1, true}, Case{3000, 3, true}, Case{32767, 3, false}}) {
        SCOPED_TRACE(std::to_string(c.n) + " transmitters, h " + std::to_string(c.h));
        State state;
        loadLargeSite(state, c.n, c.h);
        ReceiverEdges edges;
        prepareReceiverEdges(runSiteOf(state), edges);
        const EnginePlan plan = planRun(state.harmonics, state.transmitCount, edges, c.h);
        // The multipliers' orders and a row per a: 4 h + 16 bytes per
        // transmitter, where a unit list grew with their square.
        EXPECT_LE(planMemory(plan), static_cast<std::size_t>(4 * c.h + 16) * c.n + 1024);
        const std::size_t units = unitCount(plan);
        ASSERT_GT(units, 1000u);

        // Units asked for in random order, as the workers ask for them.
        std::mt19937_64 random(static_cast<unsigned>(c.n));
        std::vector<std::size_t> asked = {0, units - 2, units - 1};
        for (int s = 0; s < 300; ++s) asked.push_back(std::uniform_int_distribution<std::size_t>(0, units - 2)(random));
        std::map<std::size_t, WorkUnit> sample;
        for (std::size_t u : asked) sample[u] = unitAt(plan, u);

        for (const auto& [u, unit] : sample) {
            if (unit.lastNests) {
                EXPECT_EQ(u, units - 1);
                EXPECT_EQ(unit.firstProduct + unit.products, productCount(c.n, c.h));
                continue;
            }
            // Where one unit ends the next begins.
            const WorkUnit next = unitAt(plan, u + 1);
            const bool rowEnds = unit.firstI + unit.pairs - 1 == unit.firstA;
            EXPECT_EQ(unit.products, unit.pairs * pairProducts(c.n, c.h, unit.firstA));
            EXPECT_EQ(next.firstProduct, unit.firstProduct + unit.products) << "unit " << u;
            if (next.lastNests) {
                EXPECT_TRUE(rowEnds && unit.firstA == c.n - 2);
            } else {
                EXPECT_EQ(next.firstA, rowEnds ? unit.firstA + 1 : unit.firstA) << "unit " << u;
                EXPECT_EQ(next.firstI, rowEnds ? 1 : unit.firstI + unit.pairs) << "unit " << u;
            }
        }
        if (!c.walk) continue;

        // The loop order walked pair by pair from the start, the place counted
        // as the loops count it; each unit begins where the walk stands.
        int a = 1, i = 1;
        std::int64_t place = 0;
        std::size_t u = 0;
        for (; u + 1 < units; ++u) {
            const WorkUnit unit = unitAt(plan, u);
            ASSERT_TRUE(!unit.lastNests && unit.firstA == a && unit.firstI == i && unit.firstProduct == place)
                << "unit " << u;
            ASSERT_TRUE(unit.pairs >= 1 && i + unit.pairs - 1 <= a) << "unit " << u;
            if (const auto s = sample.find(u); s != sample.end()) {
                EXPECT_TRUE(sameUnit(s->second, unit)) << "unit " << u;
            }
            place += unit.pairs * pairProducts(c.n, c.h, a);
            i += static_cast<int>(unit.pairs);
            if (i > a) ++a, i = 1;
        }
        EXPECT_EQ(a, c.n - 1) << "every pair walked";
        const WorkUnit last = unitAt(plan, u);
        EXPECT_TRUE(last.lastNests);
        EXPECT_EQ(last.firstProduct, place);
        EXPECT_EQ(last.firstProduct + last.products, productCount(c.n, c.h));
        EXPECT_TRUE(sameUnit(sample[units - 1], last));
    }
}

}  // namespace
}  // namespace zv
