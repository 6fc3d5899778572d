// The products of four and more transmitters in suggest. The sweeps know
// the products of three signals at most, so these are the check's own: its
// engine runs the site with each candidate transmitter appended, or once
// with the candidate receivers as the site's receivers, and its lines of
// more signals join each candidate's figures after the sweep's.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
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
// report, so it is the worst or the nearest only when strictly so.
void addLine(CandidateFigures& f, const ProductRecord& product, double receiver, Units receiverUnits, int order) {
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
    const bool worse = first || order < f.lowestOrder ||
                       (order == f.lowestOrder && offset < std::fabs(f.worst.frequency - f.worstReceiver));
    if (worse) {
        f.worst = product;
        f.worstReceiver = receiver;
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
                         std::vector<CandidateFigures>& figures, std::size_t first, std::size_t step) {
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
    }
}

void addReceiverLines(const State& site, const ManySettings& s, const Candidates& candidates,
                      std::vector<CandidateFigures>& figures) {
    FrequencyTable receivers;
    receivers.entries.push_back(0);
    receivers.entries.insert(receivers.entries.end(), candidates.frequencies.begin(), candidates.frequencies.end());
    receivers.exact = s.exact;
    if (s.exact) {
        receivers.units.push_back(0);
        receivers.units.insert(receivers.units.end(), candidates.units.begin(), candidates.units.end());
    }
    const auto count = static_cast<int>(candidates.frequencies.size());
    const RunSite run = runSiteFor(s, site.transmitTable, site.transmitCount, receivers, count, site.harmonics);
    forEachManyLine(run, s, 0, [&](const EngineConflict& conflict) {
        const double receiver = receivers(conflict.receiver);
        const Units receiverUnits = s.exact ? receivers.units[static_cast<std::size_t>(conflict.receiver)] : 0;
        const int order = productOrder(conflict.product);
        if (withinOrderWindow(s, conflict.product, receiver, receiverUnits, order))
            addLine(figures[static_cast<std::size_t>(conflict.receiver - 1)], conflict.product, receiver, receiverUnits,
                    order);
    });
}

}  // namespace

void addManySignalLines(const State& site, const SuggestOptions& options, const Candidates& candidates,
                        std::vector<CandidateFigures>& figures) {
    const CheckOptions& check = options.site;
    if (check.signals <= reportSignals || figures.empty()) return;
    ManySettings s;
    s.h = static_cast<int>(check.harmonicOrder);
    s.maxOrder = check.maxOrder;
    s.signals = check.signals;
    s.exact = figures.front().exact;
    s.passband = std::fabs(check.passband);
    s.deviation = check.deviation;
    s.passbandUnits = magnitudeOf(passbandUnitsFromText(check.passbandText).value_or(0));
    s.deviationUnits = exactUnits(check.deviationText, -3).value_or(0);
    if (!options.newTransmitter) {
        addReceiverLines(site, s, candidates, figures);
        return;
    }
    // A run per candidate, each on a thread of its own: each thread has its
    // candidates' figures to itself.
    const int threads = check.threads > 0 ? check.threads : defaultThreads();
    const std::size_t step = std::clamp<std::size_t>(static_cast<std::size_t>(threads), 1, figures.size());
    std::vector<std::exception_ptr> failures(step);
    std::vector<std::thread> workers;
    for (std::size_t first = 1; first < step; ++first)
        workers.emplace_back([&, first] {
            try {
                addTransmitterLines(site, s, candidates, figures, first, step);
            } catch (...) {
                failures[first] = std::current_exception();
            }
        });
    try {
        addTransmitterLines(site, s, candidates, figures, 0, step);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace zv
