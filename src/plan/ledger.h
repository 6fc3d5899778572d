// The planner's bookkeeping: for every candidate, how many conflict lines
// placing a new channel there would add, given the site and the channels
// placed so far. Placing or removing a channel changes each candidate's
// count by the lines that hold both; those are found as ranges of the grid
// (each line's test is linear in the candidate's frequency) and added
// through difference arrays, never by pricing each candidate anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "plan/plan.h"

namespace zv {

class PlanLedger {
public:
    PlanLedger(const PlanProblem& problem, int threads);

    // The threads a change is priced on; the counts are the same on any.
    void setThreads(int threads) { threads_ = threads < 1 ? 1 : threads; }
    std::size_t size() const { return cost_.size(); }
    PlanPlace placeOf(std::size_t index) const;
    std::size_t indexOf(const PlanPlace& place) const;
    // Lines a channel at the candidate adds; whether it may go there at all
    // (not excluded, not too near the site or a placed channel, not taken).
    std::int64_t cost(std::size_t index) const { return cost_[index]; }
    bool open(std::size_t index) const { return blocked_[index] == 0; }
    bool clean(std::size_t index) const { return open(index) && cost_[index] == 0; }

    void place(std::size_t index);
    void remove(std::size_t index);
    const std::vector<std::size_t>& placed() const { return placed_; }

private:
    struct Entity {
        std::optional<PlanSignal> transmit, receive;
        Units base = 0;  // a new channel's candidate frequency
        PlanParty party{true, 0};
    };
    // What placing or removing `entity` changes, into a difference array
    // over the candidates and a count that holds for every candidate; the
    // work split over `parts` by the first other transmitter of a line.
    void lineChanges(const Entity& entity, int part, int parts, std::vector<std::int64_t>& difference,
                     std::int64_t& everywhere) const;
    void applyLines(const Entity& entity, int sign);
    void applySpacing(const Entity& entity, int sign);
    void addSiteSpacing();
    void addOwnLines();
    void addExclusions();
    void addTuning();
    void addBlocking();
    // Adds `sign` over the candidates whose frequency lies in [low, high].
    void markClosed(Units low, Units high, std::vector<std::int64_t>& difference, std::int64_t sign) const;
    // Whether a candidate's frequency lies in [low, high].
    bool holdsCandidate(Units low, Units high) const;
    // Whether 2 |a x + b| <= width for some candidate's frequency x.
    bool reachesCandidate(Units a, Units b, Units width) const;
    // Adds `sign` where 2 |a x + b| <= width for the candidate's frequency x.
    void markLine(Units a, Units b, Units width, std::vector<std::int64_t>& difference, std::int64_t& everywhere,
                  std::int64_t sign) const;
    void addDifference(const std::vector<std::int64_t>& difference, std::int64_t everywhere,
                       std::vector<std::int64_t>& into) const;
    Entity entityAt(std::size_t index) const;
    Units frequencyAt(std::size_t index) const;

    const PlanProblem* problem_;
    int threads_ = 1;
    int highestOrder_ = 0;
    std::vector<std::size_t> bandStart_;  // the index of each band's first candidate
    std::vector<std::int64_t> cost_;
    std::vector<std::int64_t> blocked_;
    std::vector<PlanSignal> transmitters_, receivers_;  // the site's and the placed ones
    std::vector<std::size_t> placed_;
};

}  // namespace zv
