// The search: greedy as the baseline, seeds from Sidon constructions, and
// a local search over plans without a conflict that swaps a channel for
// another clean place and keeps whatever then fits too, as walks side by
// side on the threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <thread>

#include "engine/engine.h"
#include "plan/ledger.h"
#include "plan/plan.h"

namespace zv {
namespace {

// The optimal Golomb rulers' lengths by their marks, 1 to 28 (the last
// proved optimal by distributed.net's OGR-28 in 2022).
constexpr std::array<std::int64_t, 28> golombLengths{0,   1,   3,   6,   11,  17,  25,  34,  44,  55,
                                                     72,  85,  106, 127, 151, 177, 199, 216, 246, 283,
                                                     333, 356, 372, 425, 480, 492, 553, 585};

bool isPrime(std::int64_t n) {
    if (n < 2) return false;
    for (std::int64_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// Whether a search should stop: the count asked for, the bound, the clock.
struct Stop {
    const PlanSettings& settings;
    std::optional<int> bound;
    // The candidates clean around the site alone: a placed channel only
    // adds lines, so no plan holds more.
    std::size_t clean = std::numeric_limits<std::size_t>::max();
    bool enough(std::size_t placed) const {
        if (settings.count > 0 && placed >= static_cast<std::size_t>(settings.count)) return true;
        return placed >= clean || (bound && placed >= static_cast<std::size_t>(*bound));
    }
    bool outOfTime() const { return settings.clock && settings.clock() >= settings.timeLimit; }
};

// Places, in the order given, every candidate still clean when reached.
void fill(PlanLedger& ledger, const std::vector<std::size_t>& order, const Stop& stop) {
    for (std::size_t index : order) {
        if (stop.enough(ledger.placed().size())) return;
        if (ledger.clean(index)) ledger.place(index);
    }
}

std::size_t cleanCount(const PlanLedger& ledger) {
    std::size_t clean = 0;
    for (std::size_t i = 0; i < ledger.size(); ++i) clean += ledger.clean(i) ? 1 : 0;
    return clean;
}

std::vector<std::size_t> ascending(const PlanLedger& ledger) {
    std::vector<std::size_t> order(ledger.size());
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// The best window of `length` points of u × D + shift mod m for a modular
// Sidon set: the most residues that fall below `length`, over every
// multiplier u prime to m and every shift. Gives the residues mapped.
std::vector<std::int64_t> bestWindow(const SidonSet& set, std::int64_t length) {
    const std::int64_t m = set.modulus;
    const std::size_t n = set.residues.size();
    std::vector<std::int64_t> best;
    std::vector<std::int64_t> image(n), doubled(2 * n);
    for (std::int64_t u = 1; u < m; ++u) {
        if (std::gcd(u, m) != 1) continue;
        for (std::size_t i = 0; i < n; ++i) image[i] = set.residues[i] * u % m;
        std::sort(image.begin(), image.end());
        for (std::size_t i = 0; i < n; ++i) {
            doubled[i] = image[i];
            doubled[i + n] = image[i] + m;
        }
        std::size_t end = 0, most = 0, start = 0;
        for (std::size_t first = 0; first < n; ++first) {
            end = std::max(end, first);
            while (end < first + n && doubled[end] - doubled[first] < length) ++end;
            if (end - first > most) {
                most = end - first;
                start = first;
            }
        }
        if (most <= best.size()) continue;
        best.clear();
        for (std::size_t i = start; i < start + most; ++i) best.push_back(doubled[i] - doubled[start]);
        if (best.size() == n) break;
    }
    return best;
}

// Runs job(0) .. job(jobs - 1) on up to `workers` threads, each taking the
// next job left; the caller's thread is one of them.
template <typename Job>
void runJobs(int jobs, int workers, Job&& job) {
    std::atomic<int> next{0};
    auto work = [&] {
        for (int j = next++; j < jobs; j = next++) job(j);
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < std::min(workers, jobs); ++w) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
}

// The threads each of `parallel` ledgers at work at once may price on.
int pricingThreads(const PlanSettings& settings, int parallel) {
    return std::max(1, settings.threads / std::max(1, std::min(settings.threads, parallel)));
}

// A modular Sidon set to build: its construction and its prime.
struct SidonRecipe {
    SidonSet (*make)(std::int64_t);
    std::int64_t prime = 0;
};

// The constructions worth trying on `points` points: for each, the few
// primes whose modulus is nearest above the grid, and the largest below.
std::vector<SidonRecipe> sidonSeeds(std::int64_t points) {
    std::vector<SidonRecipe> recipes;
    auto nearest = [&](auto modulusOf, SidonSet (*make)(std::int64_t)) {
        std::int64_t below = 0;
        int above = 0;
        for (std::int64_t q = 2; above < 2 && q < 100'000; ++q) {
            if (!isPrime(q)) continue;
            if (modulusOf(q) < points) below = q;
            else {
                recipes.push_back({make, q});
                ++above;
            }
        }
        if (below > 0) recipes.push_back({make, below});
    };
    nearest([](std::int64_t q) { return q * q + q + 1; }, singerSet);
    nearest([](std::int64_t q) { return q * q - 1; }, boseChowlaSet);
    nearest([](std::int64_t p) { return p * (p - 1); }, ruzsaSet);
    return recipes;
}

// A Sidon set's points on the first band at a spacing of `scale` grid
// steps, those that are open and clean placed first, then greedy.
void seedPlan(PlanLedger& ledger, const std::vector<std::int64_t>& marks, std::int64_t scale, const Stop& stop) {
    std::vector<std::size_t> order;
    for (std::int64_t mark : marks) order.push_back(ledger.indexOf({0, mark * scale}));
    fill(ledger, order, stop);
    fill(ledger, ascending(ledger), stop);
}

// The smallest spacing, in grid steps, at which the near misses of a Sidon
// set's third-order sums fall outside the new channels' windows.
std::int64_t sidonScale(const PlanProblem& problem) {
    const Units width = problem.newReceiver.width + 3 * problem.newTransmitter.width;
    return width / (2 * problem.bands.front().step) + 1;
}

// The plans seeded by each Sidon construction, built side by side; the
// first of the most channels if it beats `best`, as if tried in turn.
PlanLedger bestSeeded(const PlanProblem& problem, PlanLedger best, const PlanLedger& empty, const Stop& stop,
                      const PlanSettings& settings) {
    const std::int64_t scale = sidonScale(problem);
    const std::int64_t length = (problem.bands.front().points - 1) / scale + 1;
    const std::vector<SidonRecipe> recipes = sidonSeeds(length);
    const int jobs = static_cast<int>(recipes.size());
    std::vector<std::optional<PlanLedger>> plans(recipes.size());
    runJobs(jobs, settings.threads, [&](int r) {
        if (stop.outOfTime()) return;
        const SidonRecipe& recipe = recipes[static_cast<std::size_t>(r)];
        PlanLedger& seeded = plans[static_cast<std::size_t>(r)].emplace(empty);
        seeded.setThreads(pricingThreads(settings, jobs));
        seedPlan(seeded, bestWindow(recipe.make(recipe.prime), length), scale, stop);
    });
    for (std::optional<PlanLedger>& plan : plans)
        if (plan && plan->placed().size() > best.placed().size()) best = std::move(*plan);
    if (settings.progress) settings.progress(static_cast<int>(best.placed().size()));
    return best;
}

// One walk of the local search, with its own plan and random numbers:
// moves one channel to another clean place and keeps whatever else then
// fits; when that stalls, takes a few channels out and refills the gaps.
class Walk {
public:
    Walk(const PlanLedger& start, std::uint64_t seed) : current_(start), best_(start), random_(seed) {}

    // Up to `steps` steps; fewer once its best is enough or `halt` says
    // so. Whether its best grew.
    template <typename Halt>
    bool run(int steps, const Stop& stop, Halt&& halt) {
        const std::size_t before = best_.placed().size();
        for (int k = 0; k < steps && !stop.enough(best_.placed().size()) && !halt(); ++k) {
            step(stop);
            if (current_.placed().size() > best_.placed().size()) {
                best_ = current_;
                stale_ = 0;
            } else if (++stale_ > staleLimit) {
                perturb(stop);
                stale_ = 0;
            }
        }
        return best_.placed().size() > before;
    }

    const PlanLedger& best() const { return best_; }
    void restartFrom(const PlanLedger& plan) {
        current_ = best_ = plan;
        stale_ = 0;
    }

private:
    static constexpr int staleLimit = 300;

    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

    std::vector<std::size_t> cleanPlaces(std::size_t except) const {
        std::vector<std::size_t> places;
        for (std::size_t i = 0; i < current_.size(); ++i)
            if (i != except && current_.clean(i)) places.push_back(i);
        return places;
    }

    // Every clean place from a random one on, wrapping round.
    void fillFrom(const std::vector<std::size_t>& places, const Stop& stop) {
        if (places.empty()) return;
        const std::size_t start = below(places.size());
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < places.size(); ++k) order.push_back(places[(start + k) % places.size()]);
        fill(current_, order, stop);
    }

    // One channel moved to another clean place, and whatever else fits.
    void step(const Stop& stop) {
        const std::size_t moved = current_.placed()[below(current_.placed().size())];
        current_.remove(moved);
        const std::vector<std::size_t> places = cleanPlaces(moved);
        if (places.empty()) {
            current_.place(moved);
            return;
        }
        current_.place(places[below(places.size())]);
        fillFrom(places, stop);
    }

    // A few channels taken out and the gaps filled at random; back to the
    // walk's best plan when it has fallen well below it.
    void perturb(const Stop& stop) {
        if (current_.placed().size() + 3 < best_.placed().size()) current_ = best_;
        const std::size_t out = 1 + below(3);
        for (std::size_t k = 0; k < out && !current_.placed().empty(); ++k)
            current_.remove(current_.placed()[below(current_.placed().size())]);
        fillFrom(cleanPlaces(current_.size()), stop);
    }

    PlanLedger current_, best_;
    int stale_ = 0;
    std::mt19937_64 random_;
};

// The local search on every core, the same for a seed on any number of
// threads: a fixed number of walks, each seeded from the run's seed, run
// in epochs of a fixed number of steps, the walks of an epoch side by side.
// After each epoch the best plan is taken by its count, then the lower
// walk, and a walk that has stalled below it for a while restarts from it.
// Within an epoch a walk stops early only at the time limit or once a
// lower one is enough, as its plan then cannot be taken.
class Portfolio {
public:
    Portfolio(const PlanLedger& start, const Stop& stop, const PlanSettings& settings)
        : best_(start), stop_(stop), settings_(settings), lastGain_(walkCount, 0) {
        best_.setThreads(pricingThreads(settings, walkCount));
        for (int w = 0; w < walkCount; ++w)
            walks_.emplace_back(best_, settings.seed + static_cast<std::uint64_t>(w) * 0x9E3779B97F4A7C15ULL);
    }

    PlanLedger run() {
        for (int epoch = 1; !stop_.enough(best_.placed().size()) && !stop_.outOfTime(); ++epoch) {
            runEpoch(epoch);
            takeBest();
            restartStalled(epoch);
        }
        return best_;
    }

private:
    static constexpr int walkCount = 12;
    static constexpr int epochSteps = 50;
    static constexpr int stalledEpochs = 20;

    void runEpoch(int epoch) {
        std::atomic<int> firstEnough{walkCount};
        runJobs(walkCount, settings_.threads, [&](int w) {
            Walk& walk = walks_[static_cast<std::size_t>(w)];
            if (walk.run(epochSteps, stop_, [&] { return firstEnough.load() < w || stop_.outOfTime(); }))
                lastGain_[static_cast<std::size_t>(w)] = epoch;
            if (!stop_.enough(walk.best().placed().size())) return;
            int seen = firstEnough.load();
            while (w < seen && !firstEnough.compare_exchange_weak(seen, w)) {
            }
        });
    }

    // The first walk of the highest count, if it beats the best so far.
    void takeBest() {
        const Walk* leader = nullptr;
        std::size_t most = best_.placed().size();
        for (const Walk& walk : walks_)
            if (walk.best().placed().size() > most) {
                leader = &walk;
                most = walk.best().placed().size();
            }
        if (!leader) return;
        best_ = leader->best();
        if (settings_.progress) settings_.progress(static_cast<int>(most));
    }

    void restartStalled(int epoch) {
        for (std::size_t w = 0; w < walks_.size(); ++w)
            if (walks_[w].best().placed().size() < best_.placed().size() && epoch - lastGain_[w] >= stalledEpochs) {
                walks_[w].restartFrom(best_);
                lastGain_[w] = epoch;
            }
    }

    PlanLedger best_;
    const Stop& stop_;
    const PlanSettings& settings_;
    std::vector<int> lastGain_;  // the last epoch each walk's best grew, or it restarted
    std::vector<Walk> walks_;
};

// With windows, a plan's channels are more than g steps apart, g the most
// steps at which a carrier falls in another channel's window, and so are
// any two of their differences: a - c and d - b within g make a + b - c - d,
// 2c - a - b or a carrier within a window. Its n(n - 1)/2 differences then
// lie in g + 1 .. L at least g + 1 apart: at most L / (g + 1) of them.
int guardedBound(const PlanGrid& band, Units carrierWidth) {
    const std::int64_t guard = carrierWidth / (2 * band.step);
    const std::int64_t differences = (band.points - 1) / (guard + 1);
    int n = 1;
    while (std::int64_t{n} * (n + 1) / 2 <= differences) ++n;
    return n;
}

std::vector<PlanChannel> channelsOf(const PlanProblem& problem, const PlanLedger& ledger) {
    std::vector<PlanChannel> channels;
    for (std::size_t index : ledger.placed()) channels.push_back(channelAt(problem, ledger.placeOf(index)));
    auto key = [](const PlanChannel& c) { return c.transmit ? *c.transmit : *c.receive; };
    std::sort(channels.begin(), channels.end(),
              [&](const PlanChannel& a, const PlanChannel& b) { return key(a) < key(b); });
    return channels;
}

}  // namespace

std::optional<int> golombMarks(std::int64_t length) {
    if (length < 0 || length >= golombLengths.back()) return std::nullopt;
    int marks = 0;
    while (marks < static_cast<int>(golombLengths.size()) && golombLengths[static_cast<std::size_t>(marks)] <= length)
        ++marks;
    return marks;
}

std::optional<int> planBound(const PlanProblem& problem) {
    // Levels drop lines, and a plan may then pass a Sidon set's bound.
    const bool pure = !problem.levels && problem.kind == PlanKind::Same && problem.bands.size() == 1 &&
                      problem.siteTransmitters.empty() && problem.siteReceivers.empty() && problem.harmonic >= 2 &&
                      keptOrder(problem.harmonic, problem.maxOrder) >= 3 && problem.signals >= 3;
    if (!pure) return std::nullopt;
    const PlanGrid& band = problem.bands.front();
    const std::int64_t points = band.points;
    std::optional<int> sidon = golombMarks(points - 1);
    if (!sidon) {
        // Lindström: a Sidon set of 1..N has fewer than N^1/2 + N^1/4 + 1 members.
        const double n = static_cast<double>(points);
        sidon = static_cast<int>(std::ceil(std::sqrt(n) + std::sqrt(std::sqrt(n)) + 1)) - 1;
    }
    return std::min(*sidon, guardedBound(band, problem.newTransmitter.width + problem.newReceiver.width));
}

PlanChannel channelAt(const PlanProblem& problem, const PlanPlace& place) {
    const PlanGrid& band = problem.bands[static_cast<std::size_t>(place.band)];
    const Units frequency = band.low + place.point * band.step;
    PlanChannel channel;
    channel.place = place;
    switch (problem.kind) {
        case PlanKind::Same: channel.transmit = channel.receive = frequency; break;
        case PlanKind::Pair:
            channel.transmit = frequency;
            channel.receive = frequency + problem.split;
            break;
        case PlanKind::Transmitters: channel.transmit = frequency; break;
        case PlanKind::Receivers: channel.receive = frequency; break;
    }
    return channel;
}

std::int64_t planCandidateCount(const PlanProblem& problem) {
    const PlanLedger ledger(problem, 1);
    std::int64_t open = 0;
    for (std::size_t i = 0; i < ledger.size(); ++i) open += ledger.open(i) ? 1 : 0;
    return open;
}

std::vector<PlanChannel> greedyPlan(const PlanProblem& problem, int count, int threads) {
    PlanSettings settings;
    settings.count = count;
    const Stop stop{settings, std::nullopt};
    PlanLedger ledger(problem, threads);
    fill(ledger, ascending(ledger), stop);
    return channelsOf(problem, ledger);
}

PlanResult makePlan(const PlanProblem& problem, const PlanSettings& settings) {
    PlanResult result;
    result.bound = planBound(problem);
    const PlanLedger empty(problem, settings.threads);
    const Stop stop{settings, result.bound, cleanCount(empty)};
    PlanLedger best = empty;
    fill(best, ascending(best), stop);
    result.greedyCount = static_cast<int>(best.placed().size());
    if (settings.progress) settings.progress(result.greedyCount);
    if (problem.kind == PlanKind::Same && !stop.enough(best.placed().size())) {
        best = bestSeeded(problem, std::move(best), empty, stop, settings);
    }
    if (!stop.enough(best.placed().size()) && !best.placed().empty()) best = Portfolio(best, stop, settings).run();
    result.channels = channelsOf(problem, best);
    result.stoppedAtBound = result.bound && static_cast<int>(result.channels.size()) >= *result.bound;
    return result;
}

}  // namespace zv
