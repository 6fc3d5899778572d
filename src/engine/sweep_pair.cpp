// The sweep for a new repeater pair: its transmitter's sweep, with each
// pair's own receiver among the windows, and the site's lines at that
// receiver, line by line.
#include "engine/candidates.h"

#include "engine/sweep.h"

namespace zv {
namespace sweeps {
namespace {

// The share of one of the two sweeps as a share of the whole.
SweepSettings half(const SweepSettings& settings, double from) {
    SweepSettings part = settings;
    if (settings.progress) part.progress = [&settings, from](double share) { settings.progress(from + share / 2); };
    return part;
}

template <typename V>
std::vector<CandidateFigures> pairFigures(const SweepSite& site, const SweepSettings& settings,
                                          const std::vector<V>& transmitters, const std::vector<double>& frequencies,
                                          const std::vector<V>& receivers, const PairReceivers& pairs) {
    const OwnReceivers<V> own{receivers, pairs.frequencies.frequencies, pairs.places};
    TransmitterTallies<V> swept = transmitterTallies(site, half(settings, 0), transmitters, frequencies, &own, nullptr);
    const std::vector<Tally<V>> atReceivers =
        receiverLineTallies(site, half(settings, 0.5), receivers, pairs.frequencies.frequencies, &pairs.places);
    std::vector<CandidateFigures> figures(transmitters.size());
    for (std::size_t c = 0; c < figures.size(); ++c) {
        mergeLines(swept.tallies[c], atReceivers[c], settings.leveled);
        figures[c] = figuresOf(Value<V>{transmitters[c], frequencies[c]}, swept.tallies[c]);
        figures[c].ownHarmonics = swept.figures[c].ownHarmonics;
        figures[c].spacing = swept.figures[c].spacing;
        figures[c].spacingUnits = swept.figures[c].spacingUnits;
    }
    return figures;
}

}  // namespace
}  // namespace sweeps

std::vector<CandidateFigures> sweepPairs(const SweepSite& site, const SweepSettings& settings,
                                         const Candidates& transmitters, const PairReceivers& receivers) {
    // The two sweeps' tallies merge line by line: every line is judged,
    // and counts where no judge is given.
    SweepSettings judged = settings;
    if (!judged.judge) judged.judge = [](const SweepLine&) { return LineVerdict{true, 0}; };
    const Candidates& at = receivers.frequencies;
    if (exactSweep(site, judged, transmitters) && at.units.size() == at.frequencies.size())
        return sweeps::pairFigures<Units>(site, judged, transmitters.units, transmitters.frequencies, at.units,
                                          receivers);
    return sweeps::pairFigures<double>(site, judged, transmitters.frequencies, transmitters.frequencies, at.frequencies,
                                       receivers);
}

}  // namespace zv
