// Window edges decided on exact decimals: on sites whose frequencies lie on
// the channel grids of the field and whose windows are multiples of the
// grid, products land on edges all the time. Every conflict `check` lists,
// and no other, is one that integer arithmetic written here from the
// families' definitions finds, on the engine's path and the loops', on one
// thread and several; and the CSV's coefficients add up to its product.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cli/check.h"
#include "cli/options.h"
#include "support/capture.h"
#include "support/full_generation.h"
#include "support/headless.h"

namespace zv {
namespace {

// Frequencies in 10^-9 MHz.
using Exact = std::int64_t;
constexpr Exact megahertz = 1'000'000'000;

std::string decimalText(Exact value) {
    std::string fraction = std::to_string(value % megahertz);
    fraction.insert(0, 9 - fraction.size(), '0');
    return std::to_string(value / megahertz) + "." + fraction;
}

// A CSV field of digits with at most one point, in 10^-9 MHz.
Exact decimalValue(const std::string& text) {
    const std::size_t point = text.find('.');
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    fraction.resize(9, '0');
    const bool negative = text.front() == '-';
    const Exact whole = std::stoll(text.substr(negative ? 1 : 0, point - (negative ? 1 : 0)));
    const Exact value = whole * megahertz + std::stoll(fraction);
    return negative ? -value : value;
}

Exact absolute(Exact x) { return x < 0 ? -x : x; }

struct Product {
    Exact value;
    int order;
};

// Every product of the nine families: each pair with every pair of
// multipliers, as a sum and as an absolute difference; each triple with
// every choice of multipliers, the pair's sum or absolute difference plus
// the third or the absolute value of it less the third; each transmitter
// times each multiplier.
std::vector<Product> referenceProducts(const std::vector<Exact>& f, int h) {
    std::vector<Product> products;
    const std::size_t n = f.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            for (int mi = 1; mi <= h; ++mi)
                for (int mj = 1; mj <= h; ++mj) {
                    const Exact pairs[2] = {mi * f[i] + mj * f[j], absolute(mi * f[i] - mj * f[j])};
                    for (Exact pair : pairs) {
                        products.push_back({pair, mi + mj});
                        for (std::size_t k = j + 1; k < n; ++k)
                            for (int mk = 1; mk <= h; ++mk) {
                                products.push_back({pair + mk * f[k], mi + mj + mk});
                                products.push_back({absolute(pair - mk * f[k]), mi + mj + mk});
                            }
                    }
                }
    for (std::size_t i = 0; i < n; ++i)
        for (int m = 1; m <= h; ++m) products.push_back({m * f[i], m});
    return products;
}

// (receiver, product, order) of every conflict, sorted.
using Hit = std::tuple<Exact, Exact, int>;

std::vector<Hit> referenceHits(const std::vector<Exact>& transmitters, const std::vector<Exact>& receivers, int h,
                               Exact passband) {
    std::vector<Hit> hits;
    for (const Product& p : referenceProducts(transmitters, h))
        for (Exact r : receivers)
            if (r - passband <= p.value && p.value <= r + passband) hits.emplace_back(r, p.value, p.order);
    std::sort(hits.begin(), hits.end());
    return hits;
}

struct GridSite {
    std::vector<Exact> transmitters;
    std::vector<Exact> receivers;
    int h = 3;
    Exact passband = 0;
};

// Transmitters on a grid near 150 MHz; receivers on products, a few grid
// steps off them, or anywhere on the grid; a window of 0 to 3 steps.
GridSite gridSite(std::mt19937& random) {
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    const Exact grids[] = {5'000'000, 6'250'000, 12'500'000, 25'000'000};
    const Exact grid = grids[pick(4)];
    GridSite site;
    site.h = 1 + pick(3);
    site.passband = grid * pick(4);
    const int n = 2 + pick(6);
    for (int i = 0; i < n; ++i) site.transmitters.push_back(150 * megahertz + grid * pick(400));
    const std::vector<Product> products = referenceProducts(site.transmitters, site.h);
    const int receivers = 1 + pick(8);
    for (int r = 0; r < receivers; ++r) {
        Exact f = products[static_cast<std::size_t>(pick(static_cast<int>(products.size())))].value;
        if (pick(4) == 0) f = 150 * megahertz + grid * pick(400);
        f += grid * (pick(7) - 3);
        site.receivers.push_back(f);
    }
    std::sort(site.receivers.begin(), site.receivers.end());
    return site;
}

std::string siteText(const std::vector<Exact>& values) {
    std::string text;
    for (Exact f : values) text += decimalText(f) + "\r\n";
    return text;
}

class ExactEdges : public testing::HeadlessTest {
protected:
    // The conflicts of the CSV, each row's coefficients checked.
    std::vector<Hit> checkedHits(const GridSite& site, int threads, bool everyProduct) {
        CheckOptions o;
        o.transmitFileName = "SITE.XMT";
        o.receiveFileName = "SITE.RCV";
        o.harmonicOrder = static_cast<float>(site.h);
        setPassband(o, decimalText(site.passband));
        o.format = OutputFormat::Csv;
        o.threads = threads;
        o.fullGeneration = everyProduct ? generateEveryProduct : nullptr;
        o.quiet = true;
        Capture out, errors;
        runCheck(o, out.stream, errors.stream);
        EXPECT_EQ(errors.text().find(inexactNotice), std::string::npos);  // equal transmitters are only a warning
        std::vector<Hit> hits;
        const std::vector<std::string> rows = splitLines(out.text(), "\n");
        for (std::size_t r = 1; r < rows.size(); ++r) {
            std::vector<std::string> f = splitLines(rows[r], ",");
            f.resize(15);
            const Exact product = decimalValue(f[1]);
            Exact sum = 0;
            for (std::size_t s = 0; s < 3; ++s)
                if (!f[12 + s].empty()) sum += std::stoi(f[12 + s]) * decimalValue(f[4 + 3 * s]);
            EXPECT_EQ(sum, product) << rows[r];
            hits.emplace_back(decimalValue(f[0]), product, std::stoi(f[3]));
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }
};

TEST_F(ExactEdges, OnGridSitesEveryConflictIsTheExactReferencesOnAnyPathAndThreadCount) {
    std::mt19937 random(2026);
    std::size_t hits = 0, ties = 0;
    for (int round = 0; round < 60; ++round) {
        const GridSite site = gridSite(random);
        writeFile("SITE.XMT", siteText(site.transmitters));
        writeFile("SITE.RCV", siteText(site.receivers));
        const std::vector<Hit> expected = referenceHits(site.transmitters, site.receivers, site.h, site.passband);
        for (auto [threads, everyProduct] : {std::pair{1, false}, std::pair{4, false}, std::pair{1, true}})
            ASSERT_EQ(checkedHits(site, threads, everyProduct), expected)
                << "round " << round << ", " << threads << " threads" << (everyProduct ? ", every product" : "");
        hits += expected.size();
        for (const auto& [receiver, product, order] : expected)
            ties += absolute(product - receiver) == site.passband && site.passband != 0 ? 1 : 0;
    }
    EXPECT_GT(ties, 100u);  // the edges are what is tested
    EXPECT_GT(hits, 300u);
}

}  // namespace
}  // namespace zv
