/*
 * Builds candidate products from the transmit signals with plain nested loops and has them tested
 * in batches. generateEveryProduct is the full path: generateProducts walks the signal
 * combinations through one ProductGeneration, then testLeftoverProducts tests what remains in the
 * buffer. The current loop position lives in the generation and reaches the shared run state
 * through copyPosition, when a full buffer is tested and once more at the end.
 */
#include "support/full_generation.h"

#include <algorithm>
#include <vector>

#include "intermod/progress.h"
#include "intermod/run.h"

namespace zv {
namespace {

// The run keeps its loop indices as floats, which hold whole numbers exactly up to 2^24. The pair
// sum and difference in units are not copied.
void copyPosition(RunState& run, const LoopPosition& at) {
    run.i = static_cast<float>(at.i);
    run.j = static_cast<float>(at.j);
    run.k = static_cast<float>(at.k);
    run.mi = static_cast<float>(at.mi);
    run.mj = static_cast<float>(at.mj);
    run.mk = static_cast<float>(at.mk);
    run.pairSum = at.pairSum;
    run.pairDifference = at.pairDifference;
}

}  // namespace

// Prepares the batch test only if the context is not yet prepared, and resets the candidate count
// to 0. The position starts value-initialised.
ProductGeneration startGeneration(State& state, RunContext& context) {
    if (!context.prepared) prepareBatchTest(state, context);
    context.candidatesNoted = true;
    context.candidateCount = 0;
    const ReceiverEdges& edges = context.receivers;
    return {state,
            context,
            state.products.slots.data(),
            edges.exact,
            passbandSpan(edges, edges.binary),
            passbandSpan(edges, edges.units),
            {}};
}

// The position must be copied before testBatch, so that the run state matches the loops when the
// batch is tested.
void testFullBuffer(ProductGeneration& generation) {
    copyPosition(generation.state.run, generation.at);
    testBatch(generation.state, generation.context);
}

void finishGeneration(const ProductGeneration& generation) { copyPosition(generation.state.run, generation.at); }

void generateProducts(State& state, RunContext& context) {
    const int n = state.transmitCount;
    const int h = harmonicLoopEnd(state);
    const double* const harmonics = state.harmonics.entries.data();
    // A run in doubles carries zeros for the exact products it never reads.
    std::vector<Units> noUnits;
    // The signal lambda reads units in either mode, so the zeros need as many elements as the
    // harmonic entries.
    if (!context.receivers.exact) noUnits.assign(state.harmonics.entries.size(), 0);
    const Units* const units = context.receivers.exact ? state.harmonics.units.data() : noUnits.data();
    const int columns = state.harmonics.columns;
    auto signal = [=](int m, int x) { return Signal{harmonics[m * columns + x], units[m * columns + x]}; };

    ProductGeneration g = startGeneration(state, context);
    markLoopStart(state, context.hooks.timer());
    LoopPosition& at = g.at;
    // With i <= a, j = a + 1 and k >= a + 2, each triple comes up once, as i < j < k. For n = 4, a
    // = 1 gives j = 2 with k = 3 and 4, and a = 2 gives j = 3 with k = 4.
    for (int a = 1; a <= n - 2; ++a) {
        const int j = a + 1;
        at.j = j;
        for (int i = 1; i <= a; ++i) {
            at.i = i;
            for (int mi = 1; mi <= h; ++mi) {
                at.mi = mi;
                for (int mj = 1; mj <= h; ++mj) {
                    at.mj = mj;
                    const Signal first = signal(mi, i);
                    const Signal second = signal(mj, j);
                    at.pairSum = sumOf(second.value, first.value);
                    at.pairSumUnits = sumOf(second.units, first.units);
                    addPairSum(g);
                    for (int k = a + 2; k <= n; ++k) {
                        at.k = k;
                        for (int mk = 1; mk <= h; ++mk) {
                            at.mk = mk;
                            const Signal third = signal(mk, k);
                            addPairSumPlusThird(g, third);
                            addPairSumMinusThird(g, third);
                        }
                    }
                    at.pairDifference = differenceOf(first.value, second.value);
                    at.pairDifferenceUnits = differenceOf(first.units, second.units);
                    addPairDifference(g);
                    for (int k = a + 2; k <= n; ++k) {
                        at.k = k;
                        for (int mk = 1; mk <= h; ++mk) {
                            at.mk = mk;
                            const Signal third = signal(mk, k);
                            addPairDifferencePlusThird(g, third);
                            addPairDifferenceMinusThird(g, third);
                        }
                    }
                }
            }
        }
    }
    // Pairs whose second signal is n have no third above them, so the nest above leaves them out.
    // With n = 2 that nest does not run and the pair (1, 2) is added here.
    at.j = n;
    for (int i = 1; i <= n - 1; ++i) {
        at.i = i;
        for (int mi = 1; mi <= h; ++mi) {
            at.mi = mi;
            for (int mj = 1; mj <= h; ++mj) {
                at.mj = mj;
                addLastPairSum(g, signal(mi, i), signal(mj, n));
                addLastPairDifference(g, signal(mi, i), signal(mj, n));
            }
        }
    }
    for (int i = 1; i <= n; ++i) {
        at.i = i;
        for (int mi = 1; mi <= h; ++mi) {
            at.mi = mi;
            addHarmonic(g, signal(mi, i));
        }
    }
    finishGeneration(g);
}

// nextSlot counts from 1, so a nextSlot of 4 means 3 products are waiting. Must follow
// generateProducts, which tests no partly filled batch itself at its end.
void testLeftoverProducts(State& state, RunContext& context) {
    state.run.batchLength = state.run.nextSlot - 1;
    state.run.slotReset = 1;
    testBatch(state, context);
}

void generateEveryProduct(State& state, RunContext& context) {
    generateProducts(state, context);
    testLeftoverProducts(state, context);
}

}  // namespace zv
