// The full generation: the three loop nests of a run with the nine product
// families written out by hand, every product stored in the buffer and
// tested batch by batch. It shares nothing with the engine's enumerator but
// the arithmetic of products.h, so the tests hold the engine to it as an
// independent reference. Each family stores one product and its make-up in
// the next slot of the buffer and has the batch tested once the buffer is
// full.
#pragma once

#include <cmath>

#include "state/state.h"
#include "intermod/batch.h"
#include "engine/products.h"

namespace zv {

// The combination being visited, as the records take it, with the pair's
// sum and difference in doubles and in exact decimals.
struct LoopPosition {
    double i = 0, mi = 0, j = 0, mj = 0, k = 0, mk = 0;
    double pairSum = 0, pairDifference = 0;
    Units pairSumUnits = 0, pairDifferenceUnits = 0;
};

// A signal in both kinds of value: what the line prints, and what an exact
// run decides on (0 on a run that is not exact).
struct Signal {
    double value = 0;
    Units units = 0;
};

// Where the loops stand while they run: the combination, kept in locals
// and copied into state.run whenever a batch test is about to look. The
// next slot has one home, state.run.nextSlot. While a product is at hand
// the loops also note, in the run's context, whether it lies within the
// span of the passbands at all, so that the batch test need not read back the
// slots of the many that do not.
struct ProductGeneration {
    State& state;
    RunContext& context;
    ProductRecord* slots;
    bool exact;
    Window<double> span;
    Window<Units> unitsSpan;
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
    const bool within = g.exact ? withinWindow(record.units, g.unitsSpan) : withinWindow(record.frequency, g.span);
    context.candidateCount += within ? 1 : 0;
    run.nextSlot += 1;
    if (run.nextSlot > productBufferSlots) testFullBuffer(g);
}

// First loop nest: the pair (i, j) with j <= n - 1, and a third signal
// H(mk, k) of a transmitter k above j.
inline void addPairSum(ProductGeneration& g) {
    const LoopPosition& a = g.at;
    storeProduct(g, {a.pairSum, a.i, a.mi, 1, a.j, a.mj, 0, 0, 0, a.pairSumUnits});
}
inline void addPairSumPlusThird(ProductGeneration& g, Signal third) {
    const LoopPosition& a = g.at;
    storeProduct(g, {sumOf(third.value, a.pairSum), a.i, a.mi, 1, a.j, a.mj, 1, a.k, a.mk,
                     sumOf(third.units, a.pairSumUnits)});
}
inline void addPairSumMinusThird(ProductGeneration& g, Signal third) {
    const LoopPosition& a = g.at;
    storeProduct(g, {differenceOf(a.pairSum, third.value), a.i, a.mi, 1, a.j, a.mj, 0, a.k, a.mk,
                     differenceOf(a.pairSumUnits, third.units)});
}
inline void addPairDifference(ProductGeneration& g) {
    const LoopPosition& a = g.at;
    storeProduct(g, {a.pairDifference, a.i, a.mi, 0, a.j, a.mj, 0, 0, 0, a.pairDifferenceUnits});
}
inline void addPairDifferencePlusThird(ProductGeneration& g, Signal third) {
    const LoopPosition& a = g.at;
    storeProduct(g, {sumOf(third.value, a.pairDifference), a.i, a.mi, 0, a.j, a.mj, 1, a.k, a.mk,
                     sumOf(third.units, a.pairDifferenceUnits)});
}
inline void addPairDifferenceMinusThird(ProductGeneration& g, Signal third) {
    const LoopPosition& a = g.at;
    storeProduct(g, {differenceOf(a.pairDifference, third.value), a.i, a.mi, 0, a.j, a.mj, 0, a.k, a.mk,
                     differenceOf(a.pairDifferenceUnits, third.units)});
}

// Second loop nest: signal H(mi, i) with signal H(mj, n) of the last transmitter.
inline void addLastPairSum(ProductGeneration& g, Signal first, Signal last) {
    const LoopPosition& a = g.at;
    storeProduct(g, {sumOf(first.value, last.value), a.i, a.mi, 1, a.j, a.mj, 0, 0, 0, sumOf(first.units, last.units)});
}
inline void addLastPairDifference(ProductGeneration& g, Signal first, Signal last) {
    const LoopPosition& a = g.at;
    storeProduct(g, {differenceOf(last.value, first.value), a.i, a.mi, 0, a.j, a.mj, 0, 0, 0,
                     differenceOf(last.units, first.units)});
}

// Third loop nest: a single harmonic, whose record fields stay 0 but for
// the product, and which keeps its make-up aside.
inline void addHarmonic(ProductGeneration& g, Signal signal) {
    const LoopPosition& a = g.at;
    storeProduct(g, {signal.value, 0, 0, 0, 0, 0, 0, 0, 0, signal.units, static_cast<int>(a.i), static_cast<int>(a.mi)});
}

}  // namespace zv

namespace zv {

// The three loop nests of a run, every product in its place in the order.
void generateProducts(State& state, RunContext& context);
// The final batch: the products left in the buffer after the loops.
void testLeftoverProducts(State& state, RunContext& context);
// The whole generation, as a run takes it in the engine's place
// (RunChoice::fullGeneration): the loops, then the final batch.
void generateEveryProduct(State& state, RunContext& context);

}  // namespace zv
