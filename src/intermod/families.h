// The nine product families: each stores one product and its make-up in the
// next slot of the buffer and has the batch tested once the buffer is full.
// They are inline, so that the loops pay a few stores per product and no call.
#pragma once

#include <cmath>

#include "common/state.h"
#include "intermod/batch.h"

namespace zv {

// The combination being visited, as the records take it.
struct LoopPosition {
    double i = 0, mi = 0, j = 0, mj = 0, k = 0, mk = 0;
    double pairSum = 0, pairDifference = 0;
};

// Where the loops stand while they run: the combination, kept in locals
// and copied into state.run whenever a batch test is about to look. The
// next slot has one home, state.run.nextSlot. While a product is at hand
// the loops also note, in the run's context, whether it lies within the
// span of the passbands, so that the batch test need not read back the
// slots of the many that do not.
struct ProductGeneration {
    State& state;
    RunContext& context;
    ProductRecord* slots;
    PassbandSpan span;
    LoopPosition at;
};

// The loops begin on the empty buffer the run's start leaves (nextSlot 1).
ProductGeneration startGeneration(State& state, RunContext& context);
// Copies the position into state.run and tests the full buffer.
void testFullBuffer(ProductGeneration& generation);
// Leaves the position in state.run once the loops are done.
void finishGeneration(const ProductGeneration& generation);

inline void storeProduct(ProductGeneration& g, const ProductRecord& record) {
    RunState& run = g.state.run;
    RunContext& context = g.context;
    const int slot = static_cast<int>(run.nextSlot);
    g.slots[slot] = record;
    context.candidateSlots[static_cast<std::size_t>(context.candidateCount)] = slot;
    context.candidateCount += withinSpan(g.span, record.frequency) ? 1 : 0;
    run.nextSlot += 1;
    if (run.nextSlot > productBufferSlots) testFullBuffer(g);
}

// First loop nest: the pair (i, j) with j <= n - 1, and a third signal
// H(mk, k) of a transmitter k above j.
inline void addPairSum(ProductGeneration& g) {
    const LoopPosition& a = g.at;
    storeProduct(g, {a.pairSum, a.i, a.mi, 1, a.j, a.mj, 0, 0, 0});
}
inline void addPairSumPlusThird(ProductGeneration& g, double third) {
    const LoopPosition& a = g.at;
    storeProduct(g, {third + a.pairSum, a.i, a.mi, 1, a.j, a.mj, 1, a.k, a.mk});
}
inline void addPairSumMinusThird(ProductGeneration& g, double third) {
    const LoopPosition& a = g.at;
    storeProduct(g, {std::fabs(a.pairSum - third), a.i, a.mi, 1, a.j, a.mj, 0, a.k, a.mk});
}
inline void addPairDifference(ProductGeneration& g) {
    const LoopPosition& a = g.at;
    storeProduct(g, {a.pairDifference, a.i, a.mi, 0, a.j, a.mj, 0, 0, 0});
}
inline void addPairDifferencePlusThird(ProductGeneration& g, double third) {
    const LoopPosition& a = g.at;
    storeProduct(g, {third + a.pairDifference, a.i, a.mi, 0, a.j, a.mj, 1, a.k, a.mk});
}
inline void addPairDifferenceMinusThird(ProductGeneration& g, double third) {
    const LoopPosition& a = g.at;
    storeProduct(g, {std::fabs(a.pairDifference - third), a.i, a.mi, 0, a.j, a.mj, 0, a.k, a.mk});
}

// Second loop nest: signal H(mi, i) with signal H(mj, n) of the last transmitter.
inline void addLastPairSum(ProductGeneration& g, double first, double last) {
    const LoopPosition& a = g.at;
    storeProduct(g, {first + last, a.i, a.mi, 1, a.j, a.mj, 0, 0, 0});
}
inline void addLastPairDifference(ProductGeneration& g, double first, double last) {
    const LoopPosition& a = g.at;
    storeProduct(g, {std::fabs(last - first), a.i, a.mi, 0, a.j, a.mj, 0, 0, 0});
}

// Third loop nest: a single harmonic, with no make-up.
inline void addHarmonic(ProductGeneration& g, double signal) { storeProduct(g, {signal, 0, 0, 0, 0, 0, 0, 0, 0}); }

}  // namespace zv

namespace zv {

// The three loop nests of a run, every product in its place in the order.
void generateProducts(State& state, RunContext& context);
// The final batch: the products left in the buffer after the loops.
void testLeftoverProducts(State& state, RunContext& context);

}  // namespace zv
