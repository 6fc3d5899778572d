// Modular Sidon sets from finite fields: each a set of residues whose
// pairwise sums (a residue with itself too) are distinct modulo its
// modulus, so that its members below any bound are a Golomb ruler.
#include <algorithm>
#include <array>

#include "plan/plan.h"

namespace zv {
namespace {

using Element3 = std::array<std::int64_t, 3>;  // c0 + c1 θ + c2 θ²

// θ times an element of GF(q³), θ a root of θ³ = a0 + a1 θ + a2 θ².
Element3 timesTheta(const Element3& e, const Element3& a, std::int64_t q) {
    const std::int64_t top = e[2];
    return {(top * a[0]) % q, (e[0] + top * a[1]) % q, (e[1] + top * a[2]) % q};
}

std::int64_t powerMod(std::int64_t base, std::int64_t exponent, std::int64_t modulus) {
    std::int64_t result = 1 % modulus;
    base %= modulus;
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1) result = result * base % modulus;
        base = base * base % modulus;
    }
    return result;
}

bool primitiveRoot(std::int64_t g, std::int64_t p) {
    std::int64_t x = 1;
    for (std::int64_t i = 1; i < p - 1; ++i) {
        x = x * g % p;
        if (x == 1) return false;
    }
    return true;
}

SidonSet sortedSet(std::int64_t modulus, std::vector<std::int64_t> residues) {
    std::sort(residues.begin(), residues.end());
    residues.erase(std::unique(residues.begin(), residues.end()), residues.end());
    return {modulus, residues};
}

}  // namespace

// The powers i of a primitive θ of GF(q³) lying in the plane of 1 and θ,
// modulo q² + q + 1 (Singer, 1938).
SidonSet singerSet(std::int64_t q) {
    const std::int64_t order = q * q * q - 1, modulus = q * q + q + 1;
    for (std::int64_t code = 1; code < q * q * q; ++code) {
        const Element3 a{code % q, code / q % q, code / (q * q)};
        if (a[0] == 0) continue;
        std::vector<std::int64_t> residues;
        Element3 e{1, 0, 0};
        bool primitive = true;
        for (std::int64_t i = 0; i < order; ++i) {
            if (i > 0 && e == Element3{1, 0, 0}) {
                primitive = false;
                break;
            }
            if (e[2] == 0) residues.push_back(i % modulus);
            e = timesTheta(e, a, q);
        }
        if (primitive && e == Element3{1, 0, 0}) return sortedSet(modulus, residues);
    }
    return {modulus, {}};
}

// The logarithms of θ + c, c in GF(q), for a primitive θ of GF(q²), modulo
// q² - 1 (Bose and Chowla, 1962).
SidonSet boseChowlaSet(std::int64_t q) {
    const std::int64_t modulus = q * q - 1;
    for (std::int64_t code = 0; code < q * q; ++code) {
        const std::int64_t a0 = code % q, a1 = code / q;  // θ² = a0 + a1 θ
        if (a0 == 0) continue;
        std::vector<std::int64_t> residues;
        std::int64_t u = 1, v = 0;  // u + v θ
        bool primitive = true;
        for (std::int64_t i = 0; i < modulus; ++i) {
            if (i > 0 && u == 1 && v == 0) {
                primitive = false;
                break;
            }
            if (v == 1) residues.push_back(i);
            const std::int64_t nextU = v * a0 % q, nextV = (u + v * a1) % q;
            u = nextU;
            v = nextV;
        }
        if (primitive && u == 1 && v == 0) return sortedSet(modulus, residues);
    }
    return {modulus, {}};
}

// x ≡ i mod p - 1 and x ≡ g^i mod p for i = 1 .. p - 1, g a primitive root
// (Ruzsa, 1993).
SidonSet ruzsaSet(std::int64_t p) {
    const std::int64_t modulus = p * (p - 1);
    std::int64_t g = 2;
    while (p > 2 && !primitiveRoot(g, p)) ++g;
    std::vector<std::int64_t> residues;
    for (std::int64_t i = 1; i <= p - 1; ++i) {
        const std::int64_t t = ((i - powerMod(g, i, p)) % p + p) % p;
        residues.push_back((i + (p - 1) * t) % modulus);
    }
    return sortedSet(modulus, residues);
}

}  // namespace zv
