#include "plan/ledger.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <thread>
#include <utility>

#include "engine/engine.h"
#include "engine/products.h"

namespace zv {
namespace {

Units floorDivide(Units numerator, Units denominator) {
    Units quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
    return quotient;
}
Units ceilDivide(Units numerator, Units denominator) { return -floorDivide(-numerator, denominator); }

bool hasTransmitter(PlanKind kind) { return kind != PlanKind::Receivers; }
bool hasReceiver(PlanKind kind) { return kind != PlanKind::Transmitters; }

// Below this many lines to try a change stays on the calling thread:
// starting threads would cost more than they share.
constexpr std::int64_t threadedWork = 200'000;

// A signal of a line: its signed multiplier's contribution to the sum and
// to the window's width.
struct Share {
    Units value = 0;
    Units width = 0;
};

// The other transmitters of a line, beyond the candidate and the entity:
// their entries among the ledger's and their multipliers.
struct Others {
    int count = 0;
    std::array<std::size_t, maxSignals> entries{};
    std::array<int, maxSignals> multipliers{};
};

// A line's make-up for the level model, its first signals given; the
// ledger's first `siteTransmitters` transmitters are the site's.
PlanLine lineOf(PlanParty receiver, std::initializer_list<std::pair<PlanParty, int>> signals, const Others& others,
                std::size_t siteTransmitters) {
    PlanLine line;
    line.receiver = receiver;
    auto add = [&](PlanParty party, int multiplier) {
        line.transmitters[static_cast<std::size_t>(line.signalCount)] = party;
        line.multipliers[static_cast<std::size_t>(line.signalCount)] = multiplier;
        ++line.signalCount;
    };
    for (const auto& [party, multiplier] : signals) add(party, multiplier);
    for (std::size_t o = 0; o < static_cast<std::size_t>(others.count); ++o) {
        const bool fresh = others.entries[o] >= siteTransmitters;
        add({fresh, fresh ? 0 : others.entries[o]}, others.multipliers[o]);
    }
    return line;
}

// The highest order of the lines kept: with more than three signals the
// order asked, which bounds them.
int linesOrder(const PlanProblem& problem) {
    if (problem.signals <= reportSignals) return keptOrder(problem.harmonic, problem.maxOrder);
    return std::min(problem.maxOrder, problem.signals * problem.harmonic);
}

// Every signed multiple of a signal of multiplier 1 to h whose order keeps
// within `orderLeft`: visit(order, share).
template <typename Visit>
void forEachMultiple(const PlanSignal& signal, int h, int orderLeft, Visit&& visit) {
    for (int m = 1; m <= h && m <= orderLeft; ++m)
        for (int sign : {+1, -1}) visit(m, Share{sign * harmonicOf<Units>(m, signal.frequency), m * signal.width});
}

}  // namespace

PlanLedger::PlanLedger(const PlanProblem& problem, int threads)
    : problem_(&problem), threads_(std::max(1, threads)), highestOrder_(linesOrder(problem)) {
    std::size_t total = 0;
    for (const PlanGrid& band : problem.bands) {
        bandStart_.push_back(total);
        total += static_cast<std::size_t>(band.points);
    }
    cost_.assign(total, 0);
    blocked_.assign(total, 0);
    addExclusions();
    addTuning();
    addSiteSpacing();
    addBlocking();
    addOwnLines();
    for (const PlanSignal& transmitter : problem.siteTransmitters) {
        applyLines(Entity{transmitter, std::nullopt, 0, {false, transmitters_.size()}}, +1);
        transmitters_.push_back(transmitter);
    }
    for (const PlanSignal& receiver : problem.siteReceivers) {
        applyLines(Entity{std::nullopt, receiver, 0, {false, receivers_.size()}}, +1);
        receivers_.push_back(receiver);
    }
}

PlanPlace PlanLedger::placeOf(std::size_t index) const {
    const auto band = std::upper_bound(bandStart_.begin(), bandStart_.end(), index) - bandStart_.begin() - 1;
    return {static_cast<int>(band), static_cast<std::int64_t>(index - bandStart_[static_cast<std::size_t>(band)])};
}

std::size_t PlanLedger::indexOf(const PlanPlace& place) const {
    return bandStart_[static_cast<std::size_t>(place.band)] + static_cast<std::size_t>(place.point);
}

Units PlanLedger::frequencyAt(std::size_t index) const {
    const PlanPlace place = placeOf(index);
    const PlanGrid& band = problem_->bands[static_cast<std::size_t>(place.band)];
    return band.low + place.point * band.step;
}

PlanLedger::Entity PlanLedger::entityAt(std::size_t index) const {
    const PlanChannel channel = channelAt(*problem_, placeOf(index));
    Entity entity;
    entity.base = frequencyAt(index);
    if (channel.transmit) entity.transmit = PlanSignal{*channel.transmit, problem_->newTransmitter.width};
    if (channel.receive) entity.receive = PlanSignal{*channel.receive, problem_->newReceiver.width};
    return entity;
}

void PlanLedger::markClosed(Units low, Units high, std::vector<std::int64_t>& difference, std::int64_t sign) const {
    for (std::size_t b = 0; b < problem_->bands.size(); ++b) {
        const PlanGrid& band = problem_->bands[b];
        const Units first = std::max<Units>(0, ceilDivide(low - band.low, band.step));
        const Units last = std::min<Units>(band.points - 1, floorDivide(high - band.low, band.step));
        if (first > last) continue;
        difference[bandStart_[b] + static_cast<std::size_t>(first)] += sign;
        difference[bandStart_[b] + static_cast<std::size_t>(last) + 1] -= sign;
    }
}

bool PlanLedger::holdsCandidate(Units low, Units high) const {
    return std::any_of(problem_->bands.begin(), problem_->bands.end(), [&](const PlanGrid& band) {
        return std::max<Units>(0, ceilDivide(low - band.low, band.step)) <=
               std::min<Units>(band.points - 1, floorDivide(high - band.low, band.step));
    });
}

bool PlanLedger::reachesCandidate(Units a, Units b, Units width) const {
    if (a == 0) return 2 * magnitudeOf(b) <= width;
    if (a < 0) {
        a = -a;
        b = -b;
    }
    return holdsCandidate(ceilDivide(-width - 2 * b, 2 * a), floorDivide(width - 2 * b, 2 * a));
}

void PlanLedger::markLine(Units a, Units b, Units width, std::vector<std::int64_t>& difference, std::int64_t& everywhere,
                          std::int64_t sign) const {
    if (a == 0) {
        if (2 * magnitudeOf(b) <= width) everywhere += sign;
        return;
    }
    if (a < 0) {
        a = -a;
        b = -b;
    }
    markClosed(ceilDivide(-width - 2 * b, 2 * a), floorDivide(width - 2 * b, 2 * a), difference, sign);
}

void PlanLedger::addDifference(const std::vector<std::int64_t>& difference, std::int64_t everywhere,
                               std::vector<std::int64_t>& into) const {
    std::int64_t running = everywhere;
    for (std::size_t i = 0; i < into.size(); ++i) {
        running += difference[i];
        into[i] += running;
    }
}

// The lines that hold both the candidate X and the entity C, with up to
// one or two other transmitters Z of the site or the plan. Each line is
// counted once per sign vector of its signals whose sum lies within the
// window: the window lies above 0, so of a sum and its negation exactly
// one can, and the families' absolute values give the same lines.
void PlanLedger::lineChanges(const Entity& entity, int part, int parts, std::vector<std::int64_t>& difference,
                             std::int64_t& everywhere) const {
    const int h = problem_->harmonic;
    const bool xSends = hasTransmitter(problem_->kind), xHears = hasReceiver(problem_->kind);
    const Units xOffset = problem_->kind == PlanKind::Pair ? problem_->split : 0;
    const Units xSendWidth = problem_->newTransmitter.width, xHearWidth = problem_->newReceiver.width;
    const std::size_t zCount = transmitters_.size();
    const std::optional<PlanLevels>& levels = problem_->levels;
    const PlanParty fresh{true, 0};
    const std::size_t siteTransmitters = problem_->siteTransmitters.size();
    // With levels, only a line that reaches a candidate and can reach the
    // least margin; `line` makes its make-up, for those alone.
    auto mark = [&](Units a, Units b, Units width, auto&& line) {
        if (levels && !(reachesCandidate(a, b, width) && levels->counts(line()))) return;
        markLine(a, b, width, difference, everywhere, +1);
    };
    // Lines whose sum is a x + value, at each receiver that holds X or C:
    // X's transmitter of multiplier |a| with `signal` and the others.
    auto atReceivers = [&](Units a, Units value, Units width, std::pair<PlanParty, int> signal, const Others& others) {
        const std::pair<PlanParty, int> x{fresh, static_cast<int>(magnitudeOf(a))};
        for (std::size_t r = 0; r < receivers_.size(); ++r) {
            const PlanParty receiver = r < problem_->siteReceivers.size() ? PlanParty{false, r} : fresh;
            mark(a, value - receivers_[r].frequency, width + receivers_[r].width, [&] {
                return lineOf(receiver, {x, signal}, others, siteTransmitters);
            });
        }
        if (entity.receive)
            mark(a, value - entity.receive->frequency, width + entity.receive->width, [&] {
                return lineOf(entity.party, {x, signal}, others, siteTransmitters);
            });
        if (xHears)
            mark(a - 1, value - xOffset, width + xHearWidth, [&] {
                return lineOf(fresh, {x, signal}, others, siteTransmitters);
            });
    };
    // The other transmitters of a line after the ones given, up to
    // `mostOthers` of them in ascending entries (z1 < z2 < ...), z1 in this
    // part's share.
    auto withOthers = [&](int orderLeft, Share sum, int mostOthers, auto&& finish) {
        if (mostOthers < 0) return;  // the line has more signals than are kept
        Others others;
        auto extend = [&](auto& self, int left, Share so_far, std::size_t from, std::size_t stride) -> void {
            if (others.count == mostOthers) return;
            const auto at = static_cast<std::size_t>(others.count);
            for (std::size_t z = from; z < zCount; z += stride)
                forEachMultiple(transmitters_[z], h, left, [&](int m, Share share) {
                    const Share more{so_far.value + share.value, so_far.width + share.width};
                    others.entries[at] = z;
                    others.multipliers[at] = m;
                    ++others.count;
                    finish(more, others);
                    self(self, left - m, more, z + 1, 1);
                    --others.count;
                });
        };
        if (part == 0) finish(sum, others);
        extend(extend, orderLeft, sum, static_cast<std::size_t>(part), static_cast<std::size_t>(parts));
    };
    // Besides the candidate and the entity, or the candidate or the entity
    // alone.
    const int othersBesideBoth = problem_->signals - 2, othersBesideOne = problem_->signals - 1;
    if (xSends && entity.transmit) {
        for (int mx = 1; mx <= h && mx < highestOrder_; ++mx)
            for (int sx : {+1, -1})
                forEachMultiple(*entity.transmit, h, highestOrder_ - mx, [&](int mc, Share c) {
                    withOthers(highestOrder_ - mx - mc, Share{c.value, c.width + mx * xSendWidth}, othersBesideBoth,
                               [&](Share sum, const Others& others) {
                                   atReceivers(sx * mx, sum.value, sum.width, {entity.party, mc}, others);
                               });
                });
    }
    if (xSends && entity.receive) {
        const PlanSignal& r = *entity.receive;
        for (int mx = 1; mx <= h && mx <= highestOrder_; ++mx)
            for (int sx : {+1, -1})
                withOthers(highestOrder_ - mx, Share{0, mx * xSendWidth + r.width}, othersBesideOne,
                           [&](Share sum, const Others& others) {
                               mark(sx * mx, sum.value - r.frequency, sum.width, [&] {
                                   return lineOf(entity.party, {{fresh, mx}}, others, siteTransmitters);
                               });
                           });
    }
    if (xHears && entity.transmit) {
        forEachMultiple(*entity.transmit, h, highestOrder_, [&](int mc, Share c) {
            withOthers(highestOrder_ - mc, Share{c.value, c.width + xHearWidth}, othersBesideOne,
                       [&](Share sum, const Others& others) {
                           mark(-1, sum.value - xOffset, sum.width, [&] {
                               return lineOf(fresh, {{entity.party, mc}}, others, siteTransmitters);
                           });
                       });
        });
    }
}

void PlanLedger::applyLines(const Entity& entity, int sign) {
    const auto z = static_cast<std::int64_t>(transmitters_.size());
    const std::int64_t work = z * z * problem_->harmonic * problem_->harmonic * problem_->harmonic;
    const int parts = work >= threadedWork ? threads_ : 1;
    std::vector<std::vector<std::int64_t>> differences(static_cast<std::size_t>(parts),
                                                       std::vector<std::int64_t>(cost_.size() + 1, 0));
    std::vector<std::int64_t> everywhere(static_cast<std::size_t>(parts), 0);
    auto run = [&](int part) {
        lineChanges(entity, part, parts, differences[static_cast<std::size_t>(part)],
                    everywhere[static_cast<std::size_t>(part)]);
    };
    if (parts == 1) run(0);
    else {
        std::vector<std::thread> workers;
        for (int part = 1; part < parts; ++part) workers.emplace_back(run, part);
        run(0);
        for (std::thread& worker : workers) worker.join();
    }
    for (std::size_t part = 0; part < differences.size(); ++part) {
        std::vector<std::int64_t>& difference = differences[part];
        if (sign < 0) {
            for (std::int64_t& d : difference) d = -d;
            everywhere[part] = -everywhere[part];
        }
        addDifference(difference, everywhere[part], cost_);
    }
}

void PlanLedger::applySpacing(const Entity& entity, int sign) {
    std::vector<std::int64_t> difference(cost_.size() + 1, 0);
    markClosed(entity.base, entity.base, difference, sign);
    // A new transmitter that overloads new receivers leaves room for no
    // other channel.
    const bool overloads = problem_->levels && problem_->levels->newBlocksNew && hasTransmitter(problem_->kind) &&
                           hasReceiver(problem_->kind);
    const Units s = problem_->minSpacing;
    if (s > 0) {
        const Units xOffset = problem_->kind == PlanKind::Pair ? problem_->split : 0;
        std::vector<Units> offsets;
        if (hasTransmitter(problem_->kind)) offsets.push_back(0);
        if (hasReceiver(problem_->kind)) offsets.push_back(xOffset);
        for (const auto& signal : {entity.transmit, entity.receive})
            if (signal)
                for (Units o : offsets)
                    markClosed(signal->frequency - o - s + 1, signal->frequency - o + s - 1, difference, sign);
    }
    addDifference(difference, overloads ? sign : 0, blocked_);
}

void PlanLedger::addSiteSpacing() {
    const Units s = problem_->minSpacing;
    if (s <= 0) return;
    std::vector<std::int64_t> difference(cost_.size() + 1, 0);
    auto near = [&](Units frequency, Units offset) {
        markClosed(frequency - offset - s + 1, frequency - offset + s - 1, difference, 1);
    };
    if (hasTransmitter(problem_->kind)) {
        for (const PlanSignal& t : problem_->siteTransmitters) near(t.frequency, 0);
        for (const PlanSignal& r : problem_->siteReceivers) near(r.frequency, 0);
    }
    if (hasReceiver(problem_->kind)) {
        const Units offset = problem_->kind == PlanKind::Pair ? problem_->split : 0;
        for (const PlanSignal& t : problem_->siteTransmitters) near(t.frequency, offset);
    }
    addDifference(difference, 0, blocked_);
}

void PlanLedger::addExclusions() {
    std::vector<std::int64_t> difference(cost_.size() + 1, 0);
    const Units offset = problem_->kind == PlanKind::Pair ? problem_->split : 0;
    for (const PlanRange& range : problem_->excluded) {
        if (hasTransmitter(problem_->kind)) markClosed(range.low, range.high, difference, 1);
        if (hasReceiver(problem_->kind) && (offset != 0 || !hasTransmitter(problem_->kind)))
            markClosed(range.low - offset, range.high - offset, difference, 1);
    }
    addDifference(difference, 0, blocked_);
}

// A signal that overloads a receiver, the same at every candidate, leaves
// none open; a pair's own transmitter overloads its own receiver.
void PlanLedger::addBlocking() {
    if (!problem_->levels) return;
    const PlanLevels& levels = *problem_->levels;
    const PlanKind kind = problem_->kind;
    if ((hasTransmitter(kind) && levels.newTransmitterBlocks) || (hasReceiver(kind) && levels.newReceiverBlocked) ||
        (kind == PlanKind::Pair && levels.newBlocksNew))
        for (std::int64_t& blocked : blocked_) ++blocked;
}

// A candidate stays open only if the equipment tunes to each of its
// frequencies; fixed once, so checked point by point.
void PlanLedger::addTuning() {
    if (problem_->tuning.empty()) return;
    auto tunable = [&](Units frequency) {
        return std::any_of(problem_->tuning.begin(), problem_->tuning.end(), [&](const PlanTuning& range) {
            return range.low <= frequency && frequency <= range.high && (frequency - range.low) % range.step == 0;
        });
    };
    for (std::size_t i = 0; i < cost_.size(); ++i) {
        const PlanChannel channel = channelAt(*problem_, placeOf(i));
        for (const std::optional<Units>& frequency : {channel.transmit, channel.receive})
            if (frequency && !tunable(*frequency)) {
                ++blocked_[i];
                break;
            }
    }
}

// A new channel's own lines: its transmitter's harmonics at its receiver.
// A carrier on its own receiver is the channel working, not a conflict.
void PlanLedger::addOwnLines() {
    if (!hasTransmitter(problem_->kind) || !hasReceiver(problem_->kind)) return;
    std::vector<std::int64_t> difference(cost_.size() + 1, 0);
    std::int64_t everywhere = 0;
    const Units offset = problem_->kind == PlanKind::Pair ? problem_->split : 0;
    for (int m = problem_->kind == PlanKind::Same ? 2 : 1; m <= problem_->harmonic && m <= highestOrder_; ++m) {
        const PlanLine own = lineOf({true, 0}, {{{true, 0}, m}}, Others{}, 0);
        if (problem_->levels && !problem_->levels->counts(own)) continue;
        markLine(m - 1, -offset, m * problem_->newTransmitter.width + problem_->newReceiver.width, difference, everywhere,
                 1);
    }
    addDifference(difference, everywhere, cost_);
}

void PlanLedger::place(std::size_t index) {
    const Entity entity = entityAt(index);
    applyLines(entity, +1);
    applySpacing(entity, +1);
    if (entity.transmit) transmitters_.push_back(*entity.transmit);
    if (entity.receive) receivers_.push_back(*entity.receive);
    placed_.push_back(index);
}

void PlanLedger::remove(std::size_t index) {
    const Entity entity = entityAt(index);
    placed_.erase(std::find(placed_.begin(), placed_.end(), index));
    auto drop = [](std::vector<PlanSignal>& signals, const PlanSignal& signal) {
        const auto found = std::find_if(signals.rbegin(), signals.rend(), [&](const PlanSignal& s) {
            return s.frequency == signal.frequency && s.width == signal.width;
        });
        signals.erase(std::next(found).base());
    };
    if (entity.transmit) drop(transmitters_, *entity.transmit);
    if (entity.receive) drop(receivers_, *entity.receive);
    applyLines(entity, -1);
    applySpacing(entity, -1);
}

}  // namespace zv
