/*
 * Gives a sweep its window width, its window test and the decision whether exact decimals can be
 * used throughout.
 */
#include "engine/candidates.h"

#include <algorithm>

namespace zv {
namespace {

bool exactEntries(const FrequencyTable& table, int count) {
    // Entry 0 is not counted, so a count of 3 needs 4 entries; a negative count is taken as 0.
    return table.exact && table.units.size() == table.entries.size() &&
           table.entries.size() >= static_cast<std::size_t>(std::max(count, 0)) + 1;
}

}  // namespace

double widenedPassband(double passband, int order, double deviation) { return passband + order * deviation; }

bool withinPassband(double product, double receiver, double halfWidth) {
    // Widened before the arithmetic, so the edges round less where long double is wider; both
    // edges belong to the window.
    const long double p = product;
    const long double r = receiver;
    const long double w = halfWidth;
    return p >= r - w && p <= r + w;
}

bool exactSweep(const SweepSite& site, const SweepSettings& settings, const Candidates& candidates) {
    return settings.passbandUnits && settings.deviationUnits &&
           candidates.units.size() == candidates.frequencies.size() &&
           exactEntries(site.transmitters, site.transmitCount) && exactEntries(site.receivers, site.receiveCount);
}

}  // namespace zv
