/*
 * Builds the transmitter-by-receiver isolation matrix in three layers. pairIsolations fills it
 * with the default, applyRules writes the rules' figures over that, and a last loop puts in the
 * geometry's figure where no rule wrote and both antennas have distinct places. The ranks vector,
 * indexed like the matrix, tells the last loop which pairs the rules have settled. Names are
 * resolved to entry lists before any rule is applied, and an unknown name or a tie ends the work
 * with a DeviceError instead of a partial matrix.
 */
#include "study/isolation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "common/nametext.h"
#include "services/services.h"
#include "site/levelfigures.h"

namespace zv {

const char* isolationSourceText(IsolationSource from) {
    switch (from) {
        case IsolationSource::rule: return "rule";
        case IsolationSource::geometry: return "geometry";
        case IsolationSource::byDefault: break;
    }
    return "default";
}

std::optional<double> freeSpaceIsolationDb(const AntennaPlace& transmitter, const AntennaPlace& receiver,
                                           double megahertz) {
    constexpr double metresPerSecond = 299792458;
    constexpr double degreesPerRadian = 57.295779513082320877;
    const double horizontal = std::hypot(transmitter.xM - receiver.xM, transmitter.yM - receiver.yM);
    const double vertical = std::abs(transmitter.heightM - receiver.heightM);
    // With no distance at all both formulas would take the logarithm of zero; the empty result
    // lets pairIsolations keep the default for the pair.
    if (horizontal == 0 && vertical == 0) return std::nullopt;
    const double wavelength = metresPerSecond / (megahertz * 1e6);
    // Both formulas are lambdas so that each is worked out only where its own distance is above
    // zero.
    auto horizontalDb = [&] {
        return 22 + 20 * std::log10(horizontal / wavelength) - (transmitter.gainDbi + receiver.gainDbi);
    };
    auto verticalDb = [&] { return 28 + 40 * std::log10(vertical / wavelength); };
    double isolation = 0;
    if (vertical == 0) isolation = horizontalDb();
    else if (horizontal == 0) isolation = verticalDb();
    else {
        // Equal horizontal and vertical distances give 45 degrees, so the result lies halfway
        // between the two formulas.
        const double elevation = std::atan(vertical / horizontal) * degreesPerRadian;
        isolation = horizontalDb() + (verticalDb() - horizontalDb()) * elevation / 90;
    }
    // Close antennas or high gains can bring the formula below 0 dB, which the lower bound stops.
    return std::clamp(isolation, attenuationRange.low, attenuationRange.high);
}

namespace {

// What a name of a rule stands for on its side; a rule's rank, from the
// most specific: channel pair, channel with group, group pair, channel
// with any, group with any, any with any.
enum class NameKind { channel, group, any };

// holds() searches by halves, so entries must stay ascending; sideNames ensures it by adding
// indexes in table order.
struct RuleSide {
    NameKind kind = NameKind::any;
    std::vector<int> entries;  // from 0, ascending; every entry for any
    bool holds(int entry) const { return std::binary_search(entries.begin(), entries.end(), entry); }
};

// The row is borrowed from the site's isolation rows, which must outlive the rule.
struct Rule {
    const IsolationRow* row = nullptr;
    RuleSide transmitters, receivers;
    int rank = 0;
};

// Lower is more specific. The count of "*" sides picks the start, 0, 3 or 5, and each side that is
// a group adds one: channel pair 0, channel with group 1, group pair 2, channel with any 3, group
// with any 4, any pair 5.
int rankOf(NameKind transmitter, NameKind receiver) {
    const int anys = (transmitter == NameKind::any) + (receiver == NameKind::any);
    const int channels = (transmitter == NameKind::channel) + (receiver == NameKind::channel);
    constexpr int firstOfAnys[] = {0, 3, 5};
    return firstOfAnys[anys] + (2 - anys - channels);
}

using EntriesByName = std::map<std::string, std::vector<int>, std::less<>>;

// A repeater's name is both a transmitter's and a receiver's; a group's
// entries are those of its channels on that side.
struct SideNames {
    EntriesByName channels, groups;
    std::vector<int> every;
};

// Entries that share a name are all listed under it, so a rule for that name covers each of them.
// An entry without a group goes under its channel name and in `every` only.
SideNames sideNames(const std::vector<ChannelEntry>& entries) {
    SideNames names;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const int entry = static_cast<int>(e);
        names.channels[entries[e].name].push_back(entry);
        if (!entries[e].group.empty()) names.groups[entries[e].group].push_back(entry);
        names.every.push_back(entry);
    }
    return names;
}

// Holds the path by reference, so the site it was made from must outlive it.
struct RuleReading {
    const std::string& path;
    SideNames transmitters, receivers;

    [[noreturn]] void refuse(std::size_t line, const std::string& why) const {
        throw DeviceError{path + ":" + std::to_string(line) + ": " + why};
    }

    RuleSide side(const SideNames& names, const std::string& name, std::size_t line, const char* column,
                  const char* what) const {
        if (name == "*") return {NameKind::any, names.every};
        // Channels are looked up before groups: where a channel and a group share a name, the rule
        // means the channel and ranks as such.
        if (const auto channel = names.channels.find(name); channel != names.channels.end())
            return {NameKind::channel, channel->second};
        if (const auto group = names.groups.find(name); group != names.groups.end())
            return {NameKind::group, group->second};
        refuse(line,
               std::string(column) + " \"" + visibleText(name) + "\" is no " + what + " of the site, nor a group of one");
    }

    Rule rule(const IsolationRow& row) const {
        Rule rule{&row, side(transmitters, row.transmitter, row.line, "tx_name", "transmitter"),
                  side(receivers, row.receiver, row.line, "rx_name", "receiver"), 0};
        rule.rank = rankOf(rule.transmitters.kind, rule.receivers.kind);
        return rule;
    }

    [[noreturn]] void refuseTie(const std::vector<Rule>& rules, std::size_t at, int transmitter, int receiver,
                                const Site& site) const {
        const Rule& later = rules[at];
        // The search always finds a rule: the caller comes here only when the cell already bears
        // this rank's mark, and only a rule before `at` can have left it, since a rule meets each
        // pair once.
        const auto earlier =
            std::find_if(rules.begin(), rules.begin() + static_cast<std::ptrdiff_t>(at), [&](const Rule& r) {
                return r.rank == later.rank && r.transmitters.holds(transmitter) && r.receivers.holds(receiver);
            });
        const std::size_t first = std::min(earlier->row->line, later.row->line);
        const std::size_t second = std::max(earlier->row->line, later.row->line);
        throw DeviceError{path + ":" + std::to_string(first) + " and " + path + ":" + std::to_string(second) +
                          ": two rules as specific as each other give the pair \"" +
                          visibleText(site.transmitters[static_cast<std::size_t>(transmitter)].name) + "\", \"" +
                          visibleText(site.receivers[static_cast<std::size_t>(receiver)].name) + "\""};
    }
};

// The rules laid over the pairs from the most specific on, each pair
// keeping the first that gives it: two of one rank matter only where no
// more specific rule settles the pair. 0 in `ranks` for a pair no rule
// gives, else its rule's rank + 1.
void applyRules(const Site& site, PairIsolations& pairs, std::vector<std::uint8_t>& ranks) {
    const RuleReading reading{site.isolation.fileName, sideNames(site.transmitters), sideNames(site.receivers)};
    std::vector<Rule> rules;
    for (const IsolationRow& row : site.isolation.rows) rules.push_back(reading.rule(row));
    // Rules must run in rank order, because the loop below lets the first figure written to a cell
    // stand.
    std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.rank < b.rank; });
    for (std::size_t at = 0; at < rules.size(); ++at) {
        const Rule& rule = rules[at];
        // The mark is rank + 1 so that 0 can mean untouched, even for rank 0.
        const auto painted = static_cast<std::uint8_t>(rule.rank + 1);
        for (int t : rule.transmitters.entries)
            for (int r : rule.receivers.entries) {
                const std::size_t cell = static_cast<std::size_t>(t) * pairs.receivers + static_cast<std::size_t>(r);
                // The tie test has to come before the skip below, which would otherwise pass over
                // it. A second channel-pair rule finds its own mark 1 and is refused; a
                // channel-with-any rule, mark 4, finds 1 and leaves the pair alone.
                if (ranks[cell] == painted) reading.refuseTie(rules, at, t, r, site);
                if (ranks[cell] != 0) continue;
                ranks[cell] = painted;
                pairs.db[cell] = rule.row->isolationDb;
            }
    }
}

bool anyPlaced(const std::vector<ChannelEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const ChannelEntry& e) { return e.antenna.has_value(); });
}

std::optional<double> geometryOf(const ChannelEntry& transmitter, const ChannelEntry& receiver) {
    if (!transmitter.antenna || !receiver.antenna) return std::nullopt;
    const std::optional<double> space =
        freeSpaceIsolationDb(*transmitter.antenna, *receiver.antenna, transmitter.frequency.megahertz);
    if (!space) return std::nullopt;
    // Filter losses come on top of a figure already held to the range, so the sum is capped again.
    // A rule's figure gets no filter loss added.
    return std::min(*space + transmitter.filterDb + receiver.filterDb, attenuationRange.high);
}

}  // namespace

// A rule is the user's own figure for its pairs, measured or agreed, and
// wins over geometry, which is the site's own over the default.
PairIsolations pairIsolations(const Site& site, double defaultDb) {
    PairIsolations pairs;
    const bool geometry = anyPlaced(site.transmitters) && anyPlaced(site.receivers);
    // The vectors stay empty here, and isolationOf reads that as the default for every pair.
    if (site.isolation.rows.empty() && !geometry) return pairs;
    pairs.receivers = site.receivers.size();
    const std::size_t count = site.transmitters.size() * pairs.receivers;
    pairs.db.assign(count, defaultDb);
    pairs.from.assign(count, IsolationSource::byDefault);
    std::vector<std::uint8_t> ranks(count, 0);
    applyRules(site, pairs, ranks);
    for (std::size_t t = 0; t < site.transmitters.size(); ++t)
        for (std::size_t r = 0; r < pairs.receivers; ++r) {
            const std::size_t cell = t * pairs.receivers + r;
            // applyRules has already stored the figure; only its source is still to be noted.
            if (ranks[cell] != 0) pairs.from[cell] = IsolationSource::rule;
            else if (const auto placed = geometry ? geometryOf(site.transmitters[t], site.receivers[r]) : std::nullopt) {
                pairs.db[cell] = *placed;
                pairs.from[cell] = IsolationSource::geometry;
            }
        }
    return pairs;
}

}  // namespace zv
