// The products of four and more transmitters in suggest. The sweeps know
// the products of three signals at most, so these are the check's own: its
// engine runs the site with each candidate transmitter appended, or once
// with the candidate receivers as the site's receivers, and its lines of
// more signals join each candidate's figures after the sweep's.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "cli/suggest.h"
#include "engine/candidates.h"
#include "engine/engine.h"
#include "engine/harmonics.h"
#include "engine/windows.h"

namespace zv {
namespace {

// What a run of more signals needs of the options.
struct ManySettings {
    int h = 3;
    int maxOrder = 0;
    int signals = 3;
    bool exact = false;
    double passband = 0, deviation = 0;
    Units passbandUnits = 0, deviationUnits = 0;
};

// The widest window the run takes, that of the highest order, as check
// takes it for a deviation; each line is then held to its own order's.
RunSite runSiteFor(const ManySettings& s, const FrequencyTable& transmitters, int transmitCount,
                   const FrequencyTable& receivers, int receiveCount, const HarmonicTable& harmonics) {
    RunSite site{transmitters, transmitCount, receivers, receiveCount, harmonics};
    site.harmonicOrder = static_cast<float>(s.h);
    site.passband = widenedPassband(s.passband, s.maxOrder, s.deviation);
    site.passbandUnits = s.passbandUnits + s.maxOrder * s.deviationUnits;
    site.passbandExact = s.exact;
    return site;
}

bool withinOrderWindow(const ManySettings& s, const ProductRecord& product, double receiver, Units receiverUnits,
                       int order) {
    if (s.exact) {
        const Units offset = product.units - receiverUnits;
        return (offset < 0 ? -offset : offset) <= s.passbandUnits + order * s.deviationUnits;
    }
    return withinPassband(product.frequency, receiver, widenedPassband(s.passband, order, s.deviation));
}

// One more line of a candidate: it comes after all of the sweep's in the
// report, so it is the worst or the nearest only when strictly so. With
// levels (`margin`) the worst is the line of highest margin.
void addLine(CandidateFigures& f, const ProductRecord& product, double receiver, Units receiverUnits, int order,
             std::optional<std::int64_t> margin = std::nullopt) {
    const bool first = f.conflicts == 0;
    const double offset = std::fabs(product.frequency - receiver);
    const Units offsetUnits = std::abs(product.units - receiverUnits);
    const bool nearer = f.exact ? offsetUnits < f.nearestOffsetUnits : offset < f.nearestOffset;
    if (first || nearer) {
        f.nearestOffset = f.exact ? static_cast<double>(offsetUnits) / unitsPerMegahertz : offset;
        f.nearestOffsetUnits = offsetUnits;
        f.nearestProduct = product.frequency;
        f.nearestReceiver = receiver;
    }
    const bool worse =
        first || (margin ? *margin > f.worstMarginTenths
                         : order < f.lowestOrder ||
                               (order == f.lowestOrder && offset < std::fabs(f.worst.frequency - f.worstReceiver)));
    if (worse) {
        f.worst = product;
        f.worstReceiver = receiver;
        if (margin) f.worstMarginTenths = *margin;
    }
    f.lowestOrder = first ? order : std::min(f.lowestOrder, order);
    ++f.conflicts;
}

// The lines of the nest of more signals of a run, in the report's order.
// `onlyLast`: only those whose last transmitter is this one (0: all).
template <typename Hit>
void forEachManyLine(const RunSite& site, const ManySettings& s, int onlyLast, Hit&& hit) {
    ReceiverEdges edges;
    prepareReceiverEdges(site, edges);
    EnginePlan plan = planRun(site.harmonics, site.transmitCount, edges, s.h, s.maxOrder, s.signals);
    plan.many.onlyLast = onlyLast;
    for (std::size_t u = static_cast<std::size_t>(plan.many.firstUnit); u < unitCount(plan); ++u)
        forEachConflict(plan, unitAt(plan, u), hit);
}

FrequencyTable withEntry(const FrequencyTable& table, std::size_t entries, double frequency, Units units) {
    FrequencyTable extended;
    extended.entries.assign(table.entries.begin(), table.entries.begin() + static_cast<std::ptrdiff_t>(entries));
    extended.entries.push_back(frequency);
    extended.exact = table.exact;
    if (table.exact) {
        extended.units.assign(table.units.begin(), table.units.begin() + static_cast<std::ptrdiff_t>(entries));
        extended.units.push_back(units);
    }
    return extended;
}

// Candidates first, first + step, ... of the list.
void addTransmitterLines(const State& site, const ManySettings& s, const Candidates& candidates,
                         std::vector<CandidateFigures>& figures, std::size_t first, std::size_t step,
                         const std::function<void()>& finished) {
    const int n = site.transmitCount + 1;
    for (std::size_t c = first; c < figures.size(); c += step) {
        const Units units = s.exact ? candidates.units[c] : 0;
        const FrequencyTable transmitters =
            withEntry(site.transmitTable, static_cast<std::size_t>(n), candidates.frequencies[c], units);
        const HarmonicTable harmonics = harmonicTable(transmitters, n, static_cast<float>(s.h));
        const RunSite run = runSiteFor(s, transmitters, n, site.receiveTable, site.receiveCount, harmonics);
        // The new transmitter is the last of the table, so the last of its products.
        forEachManyLine(run, s, n, [&](const EngineConflict& conflict) {
            const ProductRecord& product = conflict.product;
            const double receiver = site.receiveTable(conflict.receiver);
            const Units receiverUnits =
                s.exact ? site.receiveTable.units[static_cast<std::size_t>(conflict.receiver)] : 0;
            const int order = productOrder(product);
            if (withinOrderWindow(s, product, receiver, receiverUnits, order))
                addLine(figures[c], product, receiver, receiverUnits, order);
        });
        finished();
    }
}

// The candidates as a table of receivers 1.., ascending as they are.
FrequencyTable candidateReceivers(const Candidates& candidates, bool exact) {
    FrequencyTable receivers;
    receivers.entries.push_back(0);
    receivers.entries.insert(receivers.entries.end(), candidates.frequencies.begin(), candidates.frequencies.end());
    receivers.exact = exact;
    if (exact) {
        receivers.units.push_back(0);
        receivers.units.insert(receivers.units.end(), candidates.units.begin(), candidates.units.end());
    }
    return receivers;
}

// The site's lines of more signals at each candidate receiver, in one run:
// `hit` takes the candidate's position, the line and its receiver.
template <typename Hit>
void forEachCandidateReceiverLine(const State& site, const ManySettings& s, const Candidates& candidates, Hit&& hit) {
    const FrequencyTable receivers = candidateReceivers(candidates, s.exact);
    const auto count = static_cast<int>(candidates.frequencies.size());
    // Made here: a channel database's tables come without them.
    const HarmonicTable harmonics = harmonicTable(site.transmitTable, site.transmitCount, static_cast<float>(s.h));
    const RunSite run = runSiteFor(s, site.transmitTable, site.transmitCount, receivers, count, harmonics);
    forEachManyLine(run, s, 0, [&](const EngineConflict& conflict) {
        const double receiver = receivers(conflict.receiver);
        const Units receiverUnits = s.exact ? receivers.units[static_cast<std::size_t>(conflict.receiver)] : 0;
        hit(static_cast<std::size_t>(conflict.receiver - 1), conflict.product, receiver, receiverUnits);
    });
}

void addReceiverLines(const State& site, const ManySettings& s, const Candidates& candidates,
                      std::vector<CandidateFigures>& figures) {
    forEachCandidateReceiverLine(site, s, candidates,
                                 [&](std::size_t c, const ProductRecord& product, double receiver, Units units) {
                                     const int order = productOrder(product);
                                     if (withinOrderWindow(s, product, receiver, units, order))
                                         addLine(figures[c], product, receiver, units, order);
                                 });
}

// Runs `part(first, step, finished)` for first = 0 .. step - 1 on as many
// threads, the calling one among them: each takes candidates first, first +
// step, ... of `count`, so that each has its candidates' figures to itself,
// and calls `finished` after each. The calling thread tells `progress` the
// share of all the candidates done.
using CandidatePart = std::function<void(std::size_t first, std::size_t step, const std::function<void()>& finished)>;
void onThreads(int threads, std::size_t count, const std::function<void(double share)>& progress,
               const CandidatePart& part) {
    const std::size_t step =
        std::clamp<std::size_t>(static_cast<std::size_t>(threads), 1, std::max<std::size_t>(count, 1));
    std::atomic<std::size_t> done{0};
    const std::function<void()> counted = [&] { ++done; };
    const std::function<void()> told = [&] {
        ++done;
        if (progress) progress(static_cast<double>(done.load()) / static_cast<double>(count));
    };
    std::vector<std::exception_ptr> failures(step);
    std::vector<std::thread> workers;
    for (std::size_t first = 1; first < step; ++first)
        workers.emplace_back([&, first] {
            try {
                part(first, step, counted);
            } catch (...) {
                failures[first] = std::current_exception();
            }
        });
    try {
        part(0, step, told);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// A line of more signals put to the judge of a sweep by channels, its
// receiver numbered as the sweep numbers it.
void judgeLine(CandidateFigures& f, const SweepSettings& settings, const ProductRecord& product, int receiver,
               double frequency, Units units) {
    const LineVerdict verdict = settings.judge(SweepLine{product, receiver, frequency, units, f.exact});
    if (!verdict.counts) return;
    addLine(f, product, frequency, units, productOrder(product),
            settings.leveled ? std::optional<std::int64_t>(verdict.marginTenths) : std::nullopt);
}

// The site's receivers with a pair's own inserted after the first `place`
// of them, as check's table has it.
FrequencyTable withReceiverAt(const FrequencyTable& table, int count, int place, double frequency, Units units) {
    FrequencyTable extended = withEntry(table, static_cast<std::size_t>(place) + 1, frequency, units);
    const auto from = static_cast<std::ptrdiff_t>(place) + 1, to = static_cast<std::ptrdiff_t>(count) + 1;
    extended.entries.insert(extended.entries.end(), table.entries.begin() + from, table.entries.begin() + to);
    if (table.exact) extended.units.insert(extended.units.end(), table.units.begin() + from, table.units.begin() + to);
    return extended;
}

// A new transmitter's candidates first, first + step, ...: the site run
// with each appended. A pair's receiver joins the run's receivers at its
// place, and the lines at it count though they lack the new transmitter.
void addChannelTransmitterLines(const State& site, const ManySettings& s, const SweepSettings& settings,
                                const Candidates& transmitters, const PairReceivers& pairs,
                                std::vector<CandidateFigures>& figures, std::size_t first, std::size_t step,
                                const std::function<void()>& finished) {
    const int n = site.transmitCount + 1;
    const bool pair = !pairs.places.empty();
    for (std::size_t c = first; c < figures.size(); c += step) {
        const FrequencyTable transmitTable = withEntry(site.transmitTable, static_cast<std::size_t>(n),
                                                       transmitters.frequencies[c], s.exact ? transmitters.units[c] : 0);
        const HarmonicTable harmonics = harmonicTable(transmitTable, n, static_cast<float>(s.h));
        const double ownFrequency = pair ? pairs.frequencies.frequencies[c] : 0;
        const Units ownUnits = pair && s.exact ? pairs.frequencies.units[c] : 0;
        const int own = pair ? pairs.places[c] + 1 : 0;  // the pair's receiver in the run's table
        const FrequencyTable receiveTable =
            pair ? withReceiverAt(site.receiveTable, site.receiveCount, pairs.places[c], ownFrequency, ownUnits)
                 : site.receiveTable;
        const RunSite run = runSiteFor(s, transmitTable, n, receiveTable, site.receiveCount + (pair ? 1 : 0), harmonics);
        forEachManyLine(run, s, pair ? 0 : n, [&](const EngineConflict& conflict) {
            const ProductRecord& product = conflict.product;
            const bool withNew = product.terms[static_cast<std::size_t>(product.termCount - 1)].index == n;
            if (!withNew && conflict.receiver != own) return;
            const double frequency = receiveTable(conflict.receiver);
            const Units units = s.exact ? receiveTable.units[static_cast<std::size_t>(conflict.receiver)] : 0;
            // The sweep numbers the site's receivers first, the new one after them.
            const bool afterOwn = own != 0 && conflict.receiver > own;
            const int receiver =
                conflict.receiver == own ? site.receiveCount + 1 : conflict.receiver - (afterOwn ? 1 : 0);
            judgeLine(figures[c], settings, product, receiver, frequency, units);
        });
        finished();
    }
}

ManySettings manySettings(const CheckOptions& check, bool exact) {
    ManySettings s;
    s.h = static_cast<int>(check.harmonicOrder);
    s.maxOrder = check.maxOrder;
    s.signals = check.signals;
    s.exact = exact;
    return s;
}

}  // namespace

void addManySignalLines(const State& site, const SuggestOptions& options, const Candidates& candidates,
                        std::vector<CandidateFigures>& figures, const std::function<void(double share)>& progress) {
    const CheckOptions& check = options.site;
    if (check.signals <= reportSignals || figures.empty()) return;
    ManySettings s = manySettings(check, figures.front().exact);
    s.passband = std::fabs(check.passband);
    s.deviation = check.deviation;
    s.passbandUnits = magnitudeOf(passbandUnitsFromText(check.passbandText).value_or(0));
    s.deviationUnits = exactUnits(check.deviationText, -3).value_or(0);
    if (!options.newTransmitter) {
        addReceiverLines(site, s, candidates, figures);
        return;
    }
    onThreads(check.threads > 0 ? check.threads : defaultThreads(), figures.size(), progress,
              [&](std::size_t first, std::size_t step, const std::function<void()>& finished) {
                  addTransmitterLines(site, s, candidates, figures, first, step, finished);
              });
}

void addManySignalChannelLines(const State& site, const SuggestOptions& options, const SweepSettings& settings,
                               const Candidates& transmitters, const PairReceivers& receivers,
                               std::vector<CandidateFigures>& figures) {
    const CheckOptions& check = options.site;
    if (check.signals <= reportSignals || figures.empty()) return;
    // The sweep's windows are the widest of each order; the judge holds each line to its own.
    ManySettings s = manySettings(check, figures.front().exact);
    s.passband = settings.passband;
    s.deviation = settings.deviation;
    s.passbandUnits = settings.passbandUnits.value_or(0);
    s.deviationUnits = settings.deviationUnits.value_or(0);
    if (!options.newTransmitter) {
        forEachCandidateReceiverLine(site, s, receivers.frequencies,
                                     [&](std::size_t c, const ProductRecord& product, double frequency, Units units) {
                                         judgeLine(figures[c], settings, product, site.receiveCount + 1, frequency,
                                                   units);
                                     });
        return;
    }
    onThreads(settings.threads, figures.size(), settings.progress,
              [&](std::size_t first, std::size_t step, const std::function<void()>& finished) {
                  addChannelTransmitterLines(site, s, settings, transmitters, options.pair ? receivers : PairReceivers{},
                                             figures, first, step, finished);
              });
}

}  // namespace zv
