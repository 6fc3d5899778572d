/*
 * Builds a site's channel lists and converts them to and from the numbered frequency tables of the
 * program's state. The tables carry only frequencies and their exact units, so names and windows
 * do not survive a round trip: reading back gives names by position and windows of zero. Receivers
 * are kept ascending by the frequency as written, and each insertion depends on that order.
 */
#include "site/site.h"

#include <algorithm>

#include "common/numbers.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

FrequencyTable tableOf(const std::vector<ChannelEntry>& entries) {
    FrequencyTable table;
    // The tables count from 1, so slot 0 is a filler and entry k lands in slot k + 1.
    table.entries.assign(entries.size() + 1, 0.0);
    table.units.assign(entries.size() + 1, 0);
    table.exact = true;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const SiteFrequency& frequency = entries[k].frequency;
        table.entries[k + 1] = frequency.megahertz;
        table.exact = table.exact && frequency.units.has_value();
        table.units[k + 1] = frequency.units.value_or(0);
    }
    // One entry without exact units makes the whole table inexact, and its units go, so the zeros
    // put in for missing ones are never taken for values.
    if (!table.exact) table.units.clear();
    return table;
}

std::vector<ChannelEntry> entriesOf(const FrequencyTable& table, int count, const char* prefix) {
    std::vector<ChannelEntry> entries(static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        ChannelEntry& entry = entries[k];
        entry.name = prefix + std::to_string(k + 1);
        entry.frequency.megahertz = table(static_cast<int>(k + 1));
        if (table.exact) entry.frequency.units = table.units.at(k + 1);
        entry.asWritten = entry.frequency.megahertz;
        entry.widthUnits = 0;
    }
    return entries;
}

}  // namespace

SiteFrequency transmitFrequency(std::string_view written) { return {textToNumber(written), exactUnits(written)}; }

// The frequency is formatted and read again, so both the number and its exact units are those of
// the formatted text, not of the digits first written.
SiteFrequency receiveFrequency(std::string_view written) {
    const std::string form = numberForm(textToNumber(written));
    const std::string_view value = std::string_view(form).substr(std::min(form.find_first_not_of(' '), form.size()));
    return transmitFrequency(value);
}

void addTransmitter(Site& site, ChannelEntry transmitter) { site.transmitters.push_back(std::move(transmitter)); }

void addReceiver(Site& site, ChannelEntry receiver) {
    // The upper bound puts a receiver after those of equal frequency: 155 added to 150, 155, 160
    // becomes the third, so duplicates keep their order of arrival.
    const auto place = std::upper_bound(site.receivers.begin(), site.receivers.end(), receiver.asWritten,
                                        [](double value, const ChannelEntry& entry) { return value < entry.asWritten; });
    site.receivers.insert(place, std::move(receiver));
}

void loadSite(State& state, const Site& site) {
    // Both sizes are tested before they are narrowed to 16-bit counts.
    if (site.receivers.size() > static_cast<std::size_t>(siteFileEntryLimit)) tooManyEntries(state.receiveFileName);
    if (site.transmitters.size() > static_cast<std::size_t>(siteFileEntryLimit)) tooManyEntries(state.transmitFileName);
    state.transmitCount = static_cast<std::int16_t>(site.transmitters.size());
    state.receiveCount = static_cast<std::int16_t>(site.receivers.size());
    state.transmitTable = tableOf(site.transmitters);
    state.receiveTable = tableOf(site.receivers);
}

Site siteOfTables(const State& state) {
    Site site;
    site.transmitters = entriesOf(state.transmitTable, state.transmitCount, "T");
    site.receivers = entriesOf(state.receiveTable, state.receiveCount, "R");
    site.exact = true;
    return site;
}

}  // namespace zv
