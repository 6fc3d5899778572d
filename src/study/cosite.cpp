/*
 * Gives the frequencies and levels of co-site interference as independent formulas without shared
 * state, and reads the list of finding kinds. Noise takes two steps: noiseDbcHz finds the density
 * at an offset, and transmitterNoiseDbm turns that into a level over the receiver's bandwidth.
 * Losses are positive dB and are subtracted.
 */
#include "study/cosite.h"

#include <algorithm>
#include <cmath>

namespace zv {

double imageMhz(double receiverMhz, double ifMhz, LoSide lo) {
    return lo == LoSide::High ? receiverMhz + 2 * ifMhz : receiverMhz - 2 * ifMhz;
}

double halfIfMhz(double receiverMhz, double ifMhz, LoSide lo) {
    return lo == LoSide::High ? receiverMhz + ifMhz / 2 : receiverMhz - ifMhz / 2;
}

NoiseFigure typicalTransmitterNoise() { return {{{25, -125}, {100, -135}, {1000, -150}, {10000, -160}}}; }

double noiseDbcHz(const NoiseFigure& figure, double offsetKhz) {
    const std::vector<NoisePoint>& points = figure.points;
    if (points.empty()) return typicalTransmitterNoise().points.back().dbcHz;
    if (offsetKhz <= points.front().offsetKhz) return points.front().dbcHz;
    // The points must ascend in offset. At 50 kHz between 25 and 100, share is log10(2) / log10(4)
    // = 0.5, so -125 and -135 give -130 dBc/Hz.
    for (std::size_t p = 1; p < points.size(); ++p) {
        const NoisePoint& below = points[p - 1];
        const NoisePoint& above = points[p];
        if (offsetKhz > above.offsetKhz) continue;
        const double share = std::log10(offsetKhz / below.offsetKhz) / std::log10(above.offsetKhz / below.offsetKhz);
        return below.dbcHz + share * (above.dbcHz - below.dbcHz);
    }
    return points.back().dbcHz;
}

double transmitterNoiseDbm(double txPowerDbm, double noiseDbcHz, double bandwidthMhz, double isolationDb) {
    return txPowerDbm + noiseDbcHz + 10 * std::log10(bandwidthMhz * 1e6) - isolationDb;
}

bool readFindingSet(std::string_view list, FindingSet& set) {
    // Names collect in a local set, so a refused list leaves `set` as it was.
    FindingSet read;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string_view name = list.substr(at, comma - at);
        std::size_t k = 0;
        while (k < findingNames.size() && findingNames[k] != name) ++k;
        // An empty list or a trailing comma yields an empty name, which matches none and is
        // refused here.
        if (k == findingNames.size() || read.has(static_cast<Finding>(k))) return false;
        read.add(static_cast<Finding>(k));
        if (comma == list.size()) break;
        at = comma + 1;
    }
    set = read;
    return true;
}

double txIntermodMhz(double aMhz, double bMhz, int order) {
    // Order 5 gives k = 2, hence 3A - 2B: 460 and 461 MHz make 458.
    const int k = (order - 1) / 2;
    return (k + 1) * aMhz - k * bMhz;
}

double txIntermodLevelDbm(const TxIntermodPath& path) {
    const int stepsAboveThird = (path.order - 3) / 2;
    return path.interfererPowerDbm - path.isolationToSourceDb - path.turnaroundDb -
           stepsAboveThird * txIntermodOrderStepDb - path.isolationToReceiverDb;
}

}  // namespace zv
