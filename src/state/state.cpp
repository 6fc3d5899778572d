/*
 * Picks a run's tables, counts and settings out of State; the values are matched to RunSite by
 * position.
 */
#include "state/state.h"

namespace zv {

RunSite runSiteOf(const State& state) {
    const TestSettings& settings = state.settings;
    return {state.transmitTable,    state.transmitCount, state.receiveTable,     state.receiveCount,    state.harmonics,
            settings.harmonicOrder, settings.passband,   settings.passbandUnits, settings.passbandExact};
}

}  // namespace zv
