// The isolation between each transmitter's antenna and each receiver's:
// the isolation file's rules, whose names are channels, groups or "*" for
// any, the most specific winning; else free-space isolation from the
// antennas' places, when the database gives both; else the site-wide
// default. Worked out once per pair, before the run, for conflicts to look
// up.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "site/site.h"

namespace zv {

enum class IsolationSource : std::uint8_t { byDefault, rule, geometry };
// "default", "rule" or "geometry", as the csv shows it.
const char* isolationSourceText(IsolationSource from);

struct PairIsolation {
    double db = 0;
    IsolationSource from = IsolationSource::byDefault;
};

// The isolation of two antennas apart by their places, the transmitter's
// at `megahertz`: horizontally Ih = 22 + 20 log10(dh / lambda) - (Gt + Gr),
// vertically Iv = 28 + 40 log10(dv / lambda), on a slant the two blended by
// the elevation angle, Ih + (Iv - Ih) theta / 90 degrees, theta =
// atan(dv / dh); within 0 to 400 dB. None for antennas at one place.
std::optional<double> freeSpaceIsolationDb(const AntennaPlace& transmitter, const AntennaPlace& receiver,
                                           double megahertz);

// Every pair's isolation, transmitter-major (entry k of a table at k - 1);
// empty where the site has neither rules nor two placed antennas, and then
// every pair takes the default.
struct PairIsolations {
    std::size_t receivers = 0;
    std::vector<double> db;
    std::vector<IsolationSource> from;
};

// The site's rules and geometry over `defaultDb`: a DeviceError naming the
// rules' line for a name that is neither a channel nor a group of the site
// on its side, and both lines for two rules of one rank giving one pair.
PairIsolations pairIsolations(const Site& site, double defaultDb);

// The isolation of transmitter and receiver entries `transmitter` and
// `receiver` (from 1).
inline PairIsolation isolationOf(const PairIsolations& pairs, double defaultDb, int transmitter, int receiver) {
    if (pairs.db.empty()) return {defaultDb, IsolationSource::byDefault};
    const std::size_t at =
        static_cast<std::size_t>(transmitter - 1) * pairs.receivers + static_cast<std::size_t>(receiver - 1);
    return {pairs.db[at], pairs.from[at]};
}

}  // namespace zv
