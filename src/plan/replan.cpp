// Re-planning a site: each movable channel priced over the places it may
// move to, with every other channel as the site, by the planner's ledger.
#include <cstdlib>

#include "plan/ledger.h"
#include "plan/plan.h"

namespace zv {
namespace {

PlanKind kindOf(const MovableChannel& channel) {
    if (!channel.transmit) return PlanKind::Receivers;
    if (!channel.receive) return PlanKind::Transmitters;
    // Equal frequencies make a Same channel, whose one grid frequency serves both signals; a Pair
    // keeps its receiver at a fixed split from the transmitter.
    return channel.transmit->frequency == channel.receive->frequency ? PlanKind::Same : PlanKind::Pair;
}

// The frequency that shifts are measured from: the transmitter's where there is one, as channelAt
// also puts a pair's place on its transmitter. At least one signal must be set.
Units baseOf(const MovableChannel& channel) {
    return channel.transmit ? channel.transmit->frequency : channel.receive->frequency;
}

class Replanner {
public:
    Replanner(const ReplanProblem& problem, int threads)
        : problem_(problem),
          threads_(threads),
          reach_(problem.maxShift / problem.step),
          shifts_(problem.movable.size(), 0) {}

    ReplanResult run() {
        while (moveOnce()) {
        }
        takeBackIdleMoves();
        ReplanResult result{shifts_, 0};
        // Counts channels left away from their start, so one moved twice counts once.
        for (Units shift : shifts_) result.moves += shift != 0 ? 1 : 0;
        return result;
    }

private:
    struct Pricing {
        std::int64_t here = 0, best = 0;
        Units bestShift = 0;
        std::int64_t atOld = 0;
    };

    // Both signals take the same shift, which keeps a pair's split.
    MovableChannel shifted(std::size_t c) const {
        MovableChannel channel = problem_.movable[c];
        for (std::optional<PlanSignal>* signal : {&channel.transmit, &channel.receive})
            if (*signal) (*signal)->frequency += shifts_[c];
        return channel;
    }

    // The channel's places as a one-band problem around all the others.
    PlanProblem problemFor(std::size_t c) const {
        PlanProblem p = problem_.settings;
        const MovableChannel& channel = problem_.movable[c];
        p.kind = kindOf(channel);
        if (channel.transmit && channel.receive) p.split = channel.receive->frequency - channel.transmit->frequency;
        if (channel.transmit) p.newTransmitter = *channel.transmit;
        if (channel.receive) p.newReceiver = *channel.receive;
        // Centred on the original frequency, not the shifted one, so repeated moves cannot drift
        // past maxShift. With base 1000, step 10 and maxShift 25, reach_ is 2 and the five points
        // run from 980 to 1020.
        p.bands = {PlanGrid{baseOf(channel) - reach_ * problem_.step, problem_.step, 2 * reach_ + 1}};
        for (std::size_t other = 0; other < problem_.movable.size(); ++other) {
            if (other == c) continue;
            const MovableChannel at = shifted(other);
            if (at.transmit) p.siteTransmitters.push_back(*at.transmit);
            if (at.receive) p.siteReceivers.push_back(*at.receive);
        }
        return p;
    }

    Pricing price(std::size_t c) const {
        const PlanProblem p = problemFor(c);
        const PlanLedger ledger(p, threads_);
        // Shift 0 sits at index reach_; with step 10 and reach_ 2, shifts -20, 0 and 20 give 0, 2
        // and 4. Shifts must be multiples of the step.
        const auto indexOfShift = [&](Units shift) { return static_cast<std::size_t>(shift / problem_.step + reach_); };
        Pricing pricing;
        // The current place is priced without asking whether it is open, so it is the mark to beat
        // even where exclusions or spacing close it.
        pricing.here = pricing.best = ledger.cost(indexOfShift(shifts_[c]));
        pricing.bestShift = shifts_[c];
        pricing.atOld = ledger.cost(indexOfShift(0));
        // From the nearest places out, the lower first: the first best kept.
        for (Units k = 0; k <= reach_; ++k)
            for (Units shift : {-k * problem_.step, k * problem_.step}) {
                const std::size_t index = indexOfShift(shift);
                // Strictly less, so a place no better than the current one never causes a move,
                // and equal costs keep the nearest.
                if (ledger.open(index) && ledger.cost(index) < pricing.best) {
                    pricing.best = ledger.cost(index);
                    pricing.bestShift = shift;
                }
            }
        return pricing;
    }

    bool moveOnce() {
        std::optional<std::size_t> chosen;
        std::int64_t bestGain = 0;
        Units chosenShift = 0;
        for (std::size_t c = 0; c < problem_.movable.size(); ++c) {
            const Pricing pricing = price(c);
            const std::int64_t gain = pricing.here - pricing.best;
            if (gain <= 0) continue;
            const bool better =
                !chosen || gain > bestGain || (gain == bestGain && shifts_[c] != 0 && shifts_[*chosen] == 0) ||
                (gain == bestGain && (shifts_[c] != 0) == (shifts_[*chosen] != 0) &&
                 std::llabs(pricing.bestShift) < std::llabs(chosenShift));
            if (better) {
                chosen = c;
                bestGain = gain;
                chosenShift = pricing.bestShift;
            }
        }
        // One move per pass: it changes the site the other channels were priced against, so they
        // are priced afresh before the next.
        if (chosen) shifts_[*chosen] = chosenShift;
        return chosen.has_value();
    }

    // A move whose channel adds no more lines where it was is no move needed.
    void takeBackIdleMoves() {
        for (std::size_t c = 0; c < problem_.movable.size(); ++c) {
            if (shifts_[c] == 0) continue;
            const Pricing pricing = price(c);
            // Equal cost is enough to go back. Resetting the shift at once lets later channels be
            // priced with this one already returned.
            if (pricing.atOld <= pricing.here) shifts_[c] = 0;
        }
    }

    const ReplanProblem& problem_;
    int threads_;
    // Whole steps to either side; the division drops any remainder of maxShift.
    Units reach_;
    std::vector<Units> shifts_;
};

}  // namespace

ReplanResult replan(const ReplanProblem& problem, int threads) {
    // Returns before the constructor divides by the step, still with one zero shift per movable
    // channel.
    if (problem.movable.empty() || problem.step <= 0) return {std::vector<Units>(problem.movable.size(), 0), 0};
    return Replanner(problem, threads).run();
}

}  // namespace zv
