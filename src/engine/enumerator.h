// The product families of a run as data, and the one walk over them in the
// report's order. The engine and the sweeps of suggest both read them: a
// family's operations, the signs its line prints and its place among the
// products of its nest are written here and nowhere else.
//
// The report's order: the pair nest, for each pair (i, j = a + 1) and its
// multipliers, the pair's sum and then its difference, each followed by
// its third signals H(mk, k), k above j, added then subtracted; the last
// nest, each transmitter with the last one, sum then difference; and every
// single harmonic.
#pragma once

#include <array>
#include <cstdint>

#include "common/tables.h"
#include "engine/products.h"

namespace zv {

enum class Nest { Pair, LastPair, Harmonic };

// A family: its nest and the signed multipliers of its signals, the first
// always added. A second signal subtracted gives |first - second|, a third
// subtracted |pair - third|: a product is never negative.
struct Family {
    Nest nest = Nest::Harmonic;
    int second = 0;  // +1 added, -1 subtracted, 0 none
    int third = 0;
};

// In the report's order within each nest.
inline constexpr Family pairSum{Nest::Pair, +1, 0};
inline constexpr Family pairSumPlusThird{Nest::Pair, +1, +1};
inline constexpr Family pairSumMinusThird{Nest::Pair, +1, -1};
inline constexpr Family pairDifference{Nest::Pair, -1, 0};
inline constexpr Family pairDifferencePlusThird{Nest::Pair, -1, +1};
inline constexpr Family pairDifferenceMinusThird{Nest::Pair, -1, -1};
inline constexpr Family lastPairSum{Nest::LastPair, +1, 0};
inline constexpr Family lastPairDifference{Nest::LastPair, -1, 0};
inline constexpr Family singleHarmonic{Nest::Harmonic, 0, 0};

// The pair nest's families of two signals, each followed in the report by
// the two of its third signals, in this order.
inline constexpr std::array<Family, 2> pairFamilies{pairSum, pairDifference};
inline constexpr std::array<int, 2> thirdSigns{+1, -1};
inline constexpr std::array<Family, 2> lastPairFamilies{lastPairSum, lastPairDifference};

inline constexpr Family withThird(Family pair, int sign) { return {pair.nest, pair.second, sign}; }

// The sign a line prints before a signal: 1 for "+", 0 for "-".
inline constexpr double printedSign(int sign) { return sign > 0 ? 1.0 : 0.0; }

// The signals of one product: transmitters and multipliers. Those a family
// does not have are 0.
struct Carriers {
    int i = 0, mi = 0;
    int j = 0, mj = 0;
    int k = 0, mk = 0;
};

inline int orderOf(const Carriers& c) { return c.mi + c.mj + c.mk; }

// The transmitters a family's products are made of.
inline constexpr int signalsOf(const Family& family) {
    if (family.nest == Nest::Harmonic) return 1;
    return family.third == 0 ? 2 : 3;
}

// A pair's value from its two signals, with the operands in the order the
// run has always taken them (it decides which NaN a line prints).
template <typename V>
inline V pairValue(const Family& family, V first, V second) {
    if (family.nest == Nest::LastPair) return family.second > 0 ? sumOf(first, second) : differenceOf(second, first);
    return family.second > 0 ? sumOf(second, first) : differenceOf(first, second);
}

// A third signal joined to a pair's value.
template <typename V>
inline V withThirdValue(int sign, V pair, V third) {
    return sign > 0 ? sumOf(third, pair) : differenceOf(pair, third);
}

// The record a conflict line is printed from. A single harmonic keeps its
// make-up aside, so that its line shows only the product.
inline ProductRecord productRecord(const Family& family, const Carriers& c, double frequency, Units units) {
    if (family.nest == Nest::Harmonic) return {frequency, 0, 0, 0, 0, 0, 0, 0, 0, units, c.i, c.mi};
    return {frequency,
            double(c.i),
            double(c.mi),
            printedSign(family.second),
            double(c.j),
            double(c.mj),
            family.third != 0 ? printedSign(family.third) : 0.0,
            double(c.k),
            double(c.mk),
            units};
}

// The products of one (a, i, mi, mj) of the pair nest: each pair value and
// four products per third signal k > a + 1 and mk.
inline std::int64_t pairBlockProducts(int n, int a, int h) { return 2 + 4 * std::int64_t{h} * (n - a - 1); }
// The place of a third-signal product within its pair value's group
// (the pair value at 0): k, then mk, then plus before minus.
inline int thirdOffset(int a, int h, int k, int mk, int sign) {
    return 1 + 2 * ((k - a - 2) * h + mk - 1) + (sign > 0 ? 0 : 1);
}

// The products of a run of n transmitters up to multiplier h.
inline std::int64_t productCount(int n, int h) {
    if (n < 1 || h < 1) return 0;
    std::int64_t count = 2 * std::int64_t{h} * h * (n - 1) + std::int64_t{n} * h;
    for (int a = 1; a <= n - 2; ++a) count += std::int64_t{a} * h * h * pairBlockProducts(n, a, h);
    return count;
}

// A product's value from its family and signals; `signal(m, x)` gives
// H(m, x) in the kind of value wanted.
template <typename V, typename Signal>
V productValue(const Family& family, const Carriers& c, Signal&& signal) {
    if (family.nest == Nest::Harmonic) return signal(c.mi, c.i);
    const V pair = pairValue<V>(family, signal(c.mi, c.i), signal(c.mj, c.j));
    return family.third == 0 ? pair : withThirdValue<V>(family.third, pair, signal(c.mk, c.k));
}

// Every product of one (a, i, mi, mj) of the pair nest, in the report's order.
template <typename Visit>
void forEachPairBlockProduct(int n, int h, int a, int i, int mi, int mj, Visit&& visit) {
    const int j = a + 1;
    for (const Family& family : pairFamilies) {
        visit(family, Carriers{i, mi, j, mj, 0, 0});
        for (int k = a + 2; k <= n; ++k)
            for (int mk = 1; mk <= h; ++mk)
                for (int sign : thirdSigns) visit(withThird(family, sign), Carriers{i, mi, j, mj, k, mk});
    }
}

// Every product of the last nest and the single harmonics, in the report's order.
template <typename Visit>
void forEachLastNestProduct(int n, int h, Visit&& visit) {
    for (int i = 1; i <= n - 1; ++i)
        for (int mi = 1; mi <= h; ++mi)
            for (int mj = 1; mj <= h; ++mj)
                for (const Family& family : lastPairFamilies) visit(family, Carriers{i, mi, n, mj, 0, 0});
    for (int i = 1; i <= n; ++i)
        for (int mi = 1; mi <= h; ++mi) visit(singleHarmonic, Carriers{i, mi, 0, 0, 0, 0});
}

}  // namespace zv
