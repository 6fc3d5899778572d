// The product arithmetic of every run, in one place: the loops, the engine
// and the sweeps of suggest form their products and windows here, in doubles
// for what a conflict line prints and in exact decimals (Units) for what a
// run decides wherever its values allow. A product never comes out negative:
// a difference is taken as its absolute value, as the families define it.
//
// What stays in doubles is built with -ffp-contract=off, so that no compiler
// fuses a multiplication into an addition and a product is the same double
// on every path.
#pragma once

#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

#include "common/exact.h"

namespace zv {

template <typename V>
inline V magnitudeOf(V value) {
    if constexpr (std::is_floating_point_v<V>) return std::fabs(value);
    else return value < 0 ? -value : value;
}

// m times a transmitter's frequency.
template <typename V>
inline V harmonicOf(int m, V frequency) {
    return static_cast<V>(m) * frequency;
}

// The families' two operations. Addition is commutative in doubles too, and
// |a - b| = |b - a|, so the order of the operands never changes a product.
template <typename V>
inline V sumOf(V a, V b) {
    return a + b;
}
template <typename V>
inline V differenceOf(V a, V b) {
    return magnitudeOf(a - b);
}

// A receiver's window: the products p with lower <= p <= upper; empty
// unless given, and its edges safe to negate.
template <typename V>
struct Window {
    V lower = std::numeric_limits<V>::has_infinity ? std::numeric_limits<V>::infinity() : std::numeric_limits<V>::max();
    V upper = std::numeric_limits<V>::has_infinity ? -std::numeric_limits<V>::infinity() : -std::numeric_limits<V>::max();
};

template <typename V>
inline bool withinWindow(V product, const Window<V>& window) {
    return product >= window.lower && product <= window.upper;
}

// The smallest double not below an edge, and the largest not above it: a
// double product lies within the long double edges receiver ± half-width
// exactly when it lies within these. An edge beyond the range of doubles is
// not converted: that would be undefined.
inline double doubleNotBelow(long double edge) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (std::isinf(edge)) return edge > 0 ? infinity : -infinity;
    if (edge > DBL_MAX) return infinity;
    if (edge < -DBL_MAX) return -DBL_MAX;
    double value = static_cast<double>(edge);
    if (static_cast<long double>(value) < edge) value = std::nextafter(value, infinity);
    return value;
}
inline double doubleNotAbove(long double edge) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (std::isinf(edge)) return edge > 0 ? infinity : -infinity;
    if (edge > DBL_MAX) return DBL_MAX;
    if (edge < -DBL_MAX) return -infinity;
    double value = static_cast<double>(edge);
    if (static_cast<long double>(value) > edge) value = std::nextafter(value, -infinity);
    return value;
}

// The window of half-width w about a receiver: in doubles the edges are
// formed in extended precision, as the run has always compared them; in
// exact decimals they are exact.
inline Window<double> windowAround(double receiver, double halfWidth) {
    const long double r = receiver;
    const long double w = halfWidth;
    return {doubleNotBelow(r - w), doubleNotAbove(r + w)};
}
inline Window<Units> windowAround(Units receiver, Units halfWidth) {
    return {receiver - halfWidth, receiver + halfWidth};
}

}  // namespace zv
