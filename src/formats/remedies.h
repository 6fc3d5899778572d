// What to do about the harmful conflicts of a run with levels: per
// transmitter, the extra isolation on its paths that clears every harmful
// conflict it takes part in, and its harmonic filter's need; per receiver,
// the extra isolation on every path into it that clears what lands on it.
// The model's level is linear in each signal's isolation within its domain:
// a product made in the receiver falls by |k| dB per dB added to a signal of
// multiplier k, a single signal (on the receiver, or a transmitter's own
// harmonic) and a blocking row by 1; a product beyond the domain as the
// model gives it once the isolation is added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/formats.h"

namespace zv {

// One remedy's figures over the harmful conflicts it clears, in tenths of
// dB as the margins are shown.
struct RemedyTally {
    int harmful = 0;
    std::int64_t worstTenths = 0;
    // The extra isolation that clears them all; unclearable where none on
    // this remedy's paths does (another transmitter overloads the receiver).
    std::int64_t isolationTenths = 0;
    // A transmitter's own harmonics among them, and the extra harmonic
    // attenuation that clears those.
    int harmonics = 0;
    std::int64_t filterTenths = 0;
};

inline constexpr std::int64_t unclearable = std::numeric_limits<std::int64_t>::max();

// The least margin that is harmful, in tenths: the smallest margin as shown
// that reaches `minMargin` (0 dB when none is given).
std::int64_t harmfulTenths(const std::optional<double>& minMargin);
// The least extra isolation, in tenths of dB, that takes a margin below the
// harmful one when the conflict falls `slope` dB per dB of it.
std::int64_t clearingTenths(std::int64_t marginTenths, int slope, std::int64_t harmfulTenths);

// What one stretch of the conflicts gives, made on a worker; by entry of
// the transmitter and receiver tables.
struct RemedyPart {
    std::vector<RemedyTally> transmitters;  // entry k at k, once the part has a harmful conflict
    std::vector<RemedyTally> receivers;
};
// A leveled conflict of margin `harmful` or more counts for each of its
// transmitters and its receiver; about how much more memory the part holds.
// A blocking row counts so too: its margin over the blocking level falls by
// 1 dB per dB of isolation.
std::size_t addToRemedies(RemedyPart& part, const ConflictRecord& conflict, std::int64_t harmful, const SiteLevels& site);

// The site's tallies, entry k at k.
struct SiteRemedies {
    std::vector<RemedyTally> transmitters;
    std::vector<RemedyTally> receivers;
};
void mergeRemedies(SiteRemedies& site, const RemedyPart& part);
void addBlockingToRemedies(SiteRemedies& site, std::span<const ConflictRecord> blocking, std::int64_t harmful,
                           const SiteLevels& levels);

enum class RemedyKind { Transmitter, Receiver };

struct Remedy {
    RemedyKind kind = RemedyKind::Transmitter;
    int entry = 0;
    std::string name;  // the channel's, T1... and R1... for two site files
    double frequency = 0;
    RemedyTally tally;
};
// The remedies in their order: the one that clears the most harmful
// conflicts first; of equals the one that needs the least isolation, then
// a transmitter's before a receiver's, then in the site's order.
std::vector<Remedy> rankedRemedies(const SiteRemedies& site, const Site& channels, const RunTables& tables);
// The site's harmful conflicts, their worst margin, the isolation on every
// path that clears them all and the harmonic filter that clears every
// harmonic among them.
RemedyTally siteRemedyTotal(const SiteRemedies& site);

// The aligned table with its header row and the site's totals last.
std::string remediesTable(const SiteRemedies& site, const Site& channels, const RunTables& tables);
// The study page's section of the same ranking.
std::string remediesHtml(const SiteRemedies& site, const Site& channels, const RunTables& tables);

}  // namespace zv
