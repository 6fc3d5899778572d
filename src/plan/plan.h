// The planner: new channels placed on the grid of one or more bands around
// a site whose channels stay fixed, so that the site with the plan has no
// conflict line that the site alone lacks. A line is what `check` counts:
// a product of at most three transmitters, multipliers up to -H and orders
// up to --max-order, within a receiver's window (its width and, per
// signal, the multiplier times the transmitter's width, each halved).
// Everything is decided on exact decimals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/exact.h"
#include "common/tables.h"

namespace zv {

// A new channel's make-up: a transmitter and a receiver on one frequency
// (a radio microphone and its receiver), a repeater pair, or either alone.
enum class PlanKind { Same, Pair, Transmitters, Receivers };

// The candidates low, low + step, ... : `points` of them.
struct PlanGrid {
    Units low = 0;
    Units step = 1;
    std::int64_t points = 0;
};

// A channel's frequency and the whole width of its window's share: a
// receiver's bandwidth, or a transmitter's, taken once per multiplier.
struct PlanSignal {
    Units frequency = 0;
    Units width = 0;
};

// Closed, in exact decimals.
struct PlanRange {
    Units low = 0, high = 0;
};

// What the new channels' equipment tunes to: low, low + step, ... up to
// high.
struct PlanTuning {
    Units low = 0, high = 0, step = 1;
};

// Who takes part in a line, as the level model tells them apart: a
// channel of the site by its entry in its table (from 0), or a new one,
// every new channel taking the same site-wide figures.
struct PlanParty {
    bool fresh = false;
    std::size_t entry = 0;
};

// A line's make-up without its frequencies: its receiver and up to
// maxSignals transmitters, each with the magnitude of its multiplier.
struct PlanLine {
    PlanParty receiver;
    std::array<PlanParty, maxSignals> transmitters{};
    std::array<int, maxSignals> multipliers{};
    int signalCount = 0;
};

// What the level model decides from a line's make-up alone, as power and
// isolation do not depend on the frequency: whether a line can reach the
// least margin, and which signals overload a receiver whatever the plan.
struct PlanLevels {
    // Asked from several threads at once.
    std::function<bool(const PlanLine&)> counts;
    bool newTransmitterBlocks = false;  // some receiver of the site
    bool newReceiverBlocked = false;    // by some transmitter of the site
    bool newBlocksNew = false;          // a new transmitter another new channel's receiver
};

struct PlanProblem {
    std::vector<PlanGrid> bands;
    std::vector<PlanRange> excluded;  // no frequency of a new channel in these
    // Every frequency of a new channel on one of these; none: any.
    std::vector<PlanTuning> tuning;
    PlanKind kind = PlanKind::Same;
    Units split = 0;  // a pair's receiver from its transmitter
    std::vector<PlanSignal> siteTransmitters, siteReceivers;
    int harmonic = 3;
    int maxOrder = 0;                        // 0: every order up to 3 × harmonic
    int signals = 3;                         // the most transmitters of a line; above 3 with a maxOrder
    PlanSignal newTransmitter, newReceiver;  // the widths of the new channels (frequency unused)
    // A new transmitter keeps this far from every frequency of the site, a
    // new receiver from its transmitters, and a new channel's frequencies
    // from those of the other new ones; 0 for none.
    Units minSpacing = 0;
    // Without levels every line counts.
    std::optional<PlanLevels> levels;
};

// A candidate's place: its band and its point on that band's grid.
struct PlanPlace {
    int band = 0;
    std::int64_t point = 0;
    friend bool operator==(const PlanPlace&, const PlanPlace&) = default;
};

struct PlanChannel {
    PlanPlace place;
    std::optional<Units> transmit, receive;
};

// The most channels the pure case can hold, where it is known: a single
// band around no site, each channel a transmitter and a receiver on one
// frequency, the exact third-order products kept and no levels. Such a
// plan is a Sidon set of the grid (a Golomb ruler): its optimum for a grid
// of up to 586 points, else Lindström's bound; with windows, the lower of
// that and what the differences' spacing leaves.
std::optional<int> planBound(const PlanProblem& problem);
// The most marks of a Golomb ruler of length at most `length`, where the
// optimum is known (lengths below 586); nothing beyond.
std::optional<int> golombMarks(std::int64_t length);

// The run's settings.
struct PlanSettings {
    int count = 0;  // 0: as many as fit
    std::uint64_t seed = 1;
    int threads = 1;
    // Seconds since the search began, asked now and then, from several
    // threads at once; the search stops once it reaches timeLimit. Unset:
    // no limit but the bound and the count.
    std::function<double()> clock;
    double timeLimit = 60;
    // Told the best count so far whenever it grows, and now and then; on
    // the calling thread.
    std::function<void(int best)> progress;
};

struct PlanResult {
    std::vector<PlanChannel> channels;  // in ascending frequency
    int greedyCount = 0;                // the lowest clean frequency each time
    std::optional<int> bound;
    bool stoppedAtBound = false;
};

// Candidates left once exclusions and the site's spacing are applied.
std::int64_t planCandidateCount(const PlanProblem& problem);

// The planner: greedy, seeds from Sidon constructions for a new transmitter
// and receiver on one frequency, and a local search that improves on the
// best of them; the same plan for a seed on any number of threads where it
// stops at the count or the bound.
PlanResult makePlan(const PlanProblem& problem, const PlanSettings& settings);

// Greedy alone: the baseline.
std::vector<PlanChannel> greedyPlan(const PlanProblem& problem, int count, int threads = 1);

// The frequencies of a place's channel.
PlanChannel channelAt(const PlanProblem& problem, const PlanPlace& place);

// Re-planning: a site's movable channels shifted on a step within a
// distance of where they are, to remove the site's conflict lines with the
// fewest moves. A channel keeps its make-up: a pair keeps its split.
struct MovableChannel {
    std::optional<PlanSignal> transmit, receive;
};

struct ReplanProblem {
    // The fixed channels, the lines kept, exclusions, tuning and spacing;
    // its bands and kind are unused.
    PlanProblem settings;
    std::vector<MovableChannel> movable;
    Units step = 1;
    Units maxShift = 0;
};

struct ReplanResult {
    std::vector<Units> shifts;  // per movable channel; 0 for one left where it was
    int moves = 0;
};

// Moves, one at a time, the channel whose best place within reach removes
// the most lines, preferring one already moved, then the smallest shift and
// the lower frequency; stops when no move removes a line, then takes back
// every move that the lines no longer need. Each place is priced by the
// ledger with the other channels as the site.
ReplanResult replan(const ReplanProblem& problem, int threads = 1);

// Modular Sidon sets: residues mod `modulus` whose pairwise sums are all
// distinct mod it. Singer's (q + 1 of q² + q + 1), Bose-Chowla's (q of
// q² - 1) and Ruzsa's (p - 1 of p(p - 1)), for a prime q or p.
struct SidonSet {
    std::int64_t modulus = 0;
    std::vector<std::int64_t> residues;
};
SidonSet singerSet(std::int64_t q);
SidonSet boseChowlaSet(std::int64_t q);
SidonSet ruzsaSet(std::int64_t p);

}  // namespace zv
