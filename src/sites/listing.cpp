#include "sites/listing.h"

#include <algorithm>
#include <string>

#include "common/numbers.h"
#include "console/console.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

constexpr std::string_view valueMask = "####.#####";

std::string transmitPart(double value) { return std::string(8, ' ') + formatMask(value, valueMask); }

std::string receivePart(double value) { return formatMask(value, valueMask); }

bool isBlankEntry(double value) { return value < static_cast<double>(blankEntryLimit); }

}  // namespace

void listFrequencyTables(const State& state, const LineOutput& output) {
    const int transmitters = state.transmitCount;
    const int receivers = state.receiveCount;
    const FrequencyTable& transmit = state.transmitTable;
    const FrequencyTable& receive = state.receiveTable;
    if (transmitters == receivers) {
        for (int k = 1; k <= transmitters; ++k)
            output(transmitPart(transmit(k)) + std::string(17, ' ') + receivePart(receive(k)));
        return;
    }
    const int paired = std::min(transmitters, receivers);
    for (int k = 1; k <= paired; ++k) {
        std::string line = transmitPart(transmit(k));
        if (!isBlankEntry(receive(k))) line += std::string(17, ' ') + receivePart(receive(k));
        output(line);
    }
    for (int k = paired + 1; k <= transmitters; ++k) output(transmitPart(transmit(k)));
    for (int k = paired + 1; k <= receivers; ++k)
        if (!isBlankEntry(receive(k))) output(std::string(35, ' ') + receivePart(receive(k)));
}

void listFrequencyTablesOnScreen(const State& state) {
    listFrequencyTables(state, [](std::string_view line) { putLine(line); });
}

}  // namespace zv
