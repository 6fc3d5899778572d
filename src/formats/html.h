// The site study of `zendrovar check --format html`: one self-contained page
// with the run's parameters and totals, the spectrum, a table of every
// receiver and the worst conflicts of each, for a browser or its printer.
#pragma once

#include <cstddef>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/check_options.h"
#include "formats/svg.h"

namespace zv {

// What the page lists of the conflicts, so that it stays small on any site:
// the worst of each receiver, the worst of the site, and the whole page.
inline constexpr std::size_t conflictsPerReceiver = 200;
inline constexpr std::size_t conflictsOnPage = 20'000;
inline constexpr std::size_t maxPageBytes = 10'000'000;
// Of those, what the receiver table's rows may take: the conflicts have the
// rest.
inline constexpr std::size_t receiverTableBytes = 5'000'000;

// How bad a conflict is: the smaller, the worse. Compared field by field:
// with levels the higher margin first, then the lower order, the nearer
// offset and the earlier place.
struct ConflictRank {
    std::int64_t marginBelow = 0;  // minus the margin in tenths of dB; 0 without levels
    int order = 0;
    long long offsetHertz = 0;  // |product - receiver|, in whole hertz as the summary compares them
    std::uint64_t place = 0;    // in the report's order: of equals, the first is the worse
    int receiver = 0;           // beside the rank, for the selection's count of each receiver
    auto operator<=>(const ConflictRank&) const = default;
};
ConflictRank rankOf(const ConflictRecord& conflict, std::uint64_t place);

// A conflict as the page lists it.
struct StudyConflict {
    std::string line;
    std::string product;  // MHz, as the CSV writes it
    std::string offset;   // kHz
    int order = 0;
    ChannelTerms channels;  // from a channel database
    std::string level;      // dBm and dB with one decimal, with levels
    std::string margin;
};

// The worst conflicts seen: at most conflictsPerReceiver of a receiver and
// conflictsOnPage in all. One left out is never needed again, whatever
// follows, so the selection is the same made in parts and merged in order.
struct ConflictSelection {
    std::map<ConflictRank, StudyConflict> kept;
    std::map<int, std::set<ConflictRank>> byReceiver;
    std::size_t bytes = 0;  // about what it holds
};
// Returns about how much more memory the selection holds (0 when none).
std::size_t select(ConflictSelection& selection, const ConflictRank& rank, StudyConflict conflict);

// With levels, a receiver's highest margin and its conflicts of margin 0
// or more, as the summary gives them.
struct MarginTally {
    bool any = false;
    std::int64_t worstTenths = 0;
    long harmful = 0;
};

// A conflict a part may list, as figures: its texts are made only when the
// merge selects it, and a part's conflicts share two buffers where each
// entry of a selection takes a few allocations of its own, which the
// workers' heaps would hold on to long after.
struct StudyCandidate {
    ConflictRank rank;  // its place counted from the part's start
    bool exact = false;
    Units productUnits = 0;
    Units receiverUnits = 0;
    double product = 0;
    double receiverFrequency = 0;
    ChannelTerms channels;
    bool leveled = false;
    std::int64_t levelTenths = 0;
    std::int64_t marginTenths = 0;
    LevelKind kind = LevelKind::Intermod;
    std::uint32_t lineStart = 0;  // in the part's lines
    std::uint32_t lineSize = 0;
};

// What one stretch of the report's conflicts adds, made on a worker: the
// conflicts within the selection's bounds in the report's order, merged
// as if each were added in turn.
struct StudyPart {
    PicturePart picture;  // its receivers' tallies serve the table too
    std::vector<StudyCandidate> candidates;
    std::string lines;  // the candidates' conflict lines, end to end
    ReceiverRows<MarginTally> margins;
    std::uint64_t seen = 0;
};
struct SiteStudy;
// `saturated` as for the picture's part; a conflict that ranks no better
// than what the site's selection has given up already is only counted.
// Returns about how much more memory the part holds.
std::size_t addToStudy(StudyPart& part, const SiteStudy& study, const ConflictRecord& conflict, bool saturated);

// How bad a conflict may be and still be selected, as the merged selection
// says so far: read on the workers, so that a part holds few of the many
// conflicts that will never be listed.
struct SelectionBounds {
    std::vector<std::atomic<long long>> byReceiver;  // receiver k at k
    std::atomic<long long> onPage;
};

struct SiteStudy {
    SpectrumPicture picture;  // its header fields and receivers serve the page's too
    ConflictSelection selection;
    std::uint64_t seen = 0;
    bool named = false;  // the receivers have names: a channel database
    std::unique_ptr<SelectionBounds> bounds;
    std::vector<MarginTally> margins;  // receiver k at k - 1
    // Each receiver's rows of the co-site kinds (cositeKinds order).
    std::vector<std::array<int, 4>> cositeCounts;
    // The level model's figures for the header, shown when the picture is
    // leveled.
    LevelDefaults levelDefaults;
    std::string isolationFileName;
    std::optional<double> minMargin;
    // With levels, the remedies' section as page markup, after the
    // receivers' table.
    std::string remediesSection;
    PageAdditions additions;  // as the options give them
};
// The site's tables and the options, as the picture starts.
SiteStudy startStudy(const RunTables& tables, const CheckOptions& options);
void nameStudy(SiteStudy& study, const Site& channels);
void mergeStudy(SiteStudy& study, const StudyPart& part);
// The blocking and co-site rows into the receivers' worst margins, their
// counts and the list, ranked among the conflicts by their margins, after
// every part is merged.
void addBlockingToStudy(SiteStudy& study, std::span<const ConflictRecord> blocking);
// The whole page, at most maxPageBytes long, handed to `write` in pieces.
void writeStudyPage(SiteStudy& study, const std::function<void(std::string_view)>& write);

}  // namespace zv
