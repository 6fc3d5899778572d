/*
 * Turns a run's conflicts into one HTML page: the site's facts, a spectrum picture, a table of
 * receivers and the worst conflicts grouped by receiver. Workers put conflicts into parts with
 * addToStudy, which counts each one but holds on to only those that the shared bounds let through.
 * mergeStudy then takes the parts in the report's order, keeps the best-ranked conflicts within a
 * cap per receiver and a cap for the page, and tightens the bounds for the workers. startStudy
 * comes first, addBlockingToStudy goes in once the parts are merged, and writeStudyPage writes the
 * result out piece by piece, giving the conflict list the bytes that the rest leaves.
 */
#include "formats/html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "formats/cosite_rows.h"
#include "site/channels.h"
#include "site/levelfigures.h"
#include "study/levels.h"
#include "formats/study_script.h"
#include "formats/study_style.h"
#include "common/nametext.h"

namespace zv {
namespace {

// An estimate of what one kept conflict costs: its map entry, two tree nodes (one for the rank in
// `kept`, one in its receiver's set), each taken as four pointers and a rank, and the capacity of
// its strings. select adds this figure and drop takes it off again, so it may depend only on what
// the entry itself holds, or the running total would drift.
std::size_t entryBytes(const StudyConflict& conflict) {
    constexpr std::size_t treeNodes = 2 * (4 * sizeof(void*) + sizeof(ConflictRank));
    return sizeof(std::pair<const ConflictRank, StudyConflict>) + treeNodes + conflict.line.capacity() +
           conflict.product.capacity() + conflict.offset.capacity() + conflict.level.capacity() +
           conflict.margin.capacity();
}

// The rank must be one that the selection keeps, since both lookups are used unchecked. It is
// passed by value, so that erasing the entry cannot destroy the key still needed for the second
// lookup. A receiver's set is erased with its last rank: groupsWorstFirst reads the first rank of
// every set, and receiverRowHtml takes a receiver's presence in the map to mean that it has
// conflicts listed.
void drop(ConflictSelection& selection, ConflictRank rank) {
    const auto found = selection.kept.find(rank);
    selection.bytes -= entryBytes(found->second);
    selection.kept.erase(found);
    const auto own = selection.byReceiver.find(rank.receiver);
    own->second.erase(rank);
    if (own->second.empty()) selection.byReceiver.erase(own);
}

// The conflict the selection would have to give up for this one: none
// when it has room; false when it keeps nothing this rank displaces.
bool admits(const ConflictSelection& selection, const ConflictRank& rank, std::optional<ConflictRank>& giveUp) {
    // mergeStudy passes the same optional for each candidate, so a rank left by the one before has
    // to be cleared.
    giveUp.reset();
    const auto own = selection.byReceiver.find(rank.receiver);
    // The receiver's cap is looked at before the page's. A receiver that is full gives up its own
    // worst, and as that is one out for one in, the page's count holds too, even when the page is
    // full as well.
    if (own != selection.byReceiver.end() && own->second.size() >= conflictsPerReceiver) {
        if (!(rank < *own->second.rbegin())) return false;
        giveUp = *own->second.rbegin();
    } else if (selection.kept.size() >= conflictsOnPage) {
        // With the page full and the receiver below its cap, the worst conflict of the whole page
        // has to go, whichever receiver it belongs to.
        if (!(rank < selection.kept.rbegin()->first)) return false;
        giveUp = selection.kept.rbegin()->first;
    }
    return true;
}

// A channel's name as page markup, isolated so that a direction it sets
// (U+202E, say) cannot turn round the figures and signs beside it.
std::string isolatedName(std::string_view name) { return "<bdi>" + xmlText(name) + "</bdi>"; }

// The conflict's line is valid only while the conflict is handled, so its text is copied to the
// end of `lines` and the candidate holds a start and a size. Positions stay right when the buffer
// grows and moves, which views into it would not.
StudyCandidate candidateOf(const ConflictRecord& conflict, const ConflictRank& rank, std::string& lines) {
    StudyCandidate candidate;
    candidate.rank = rank;
    candidate.exact = conflict.exact;
    candidate.productUnits = conflict.productUnits;
    candidate.receiverUnits = conflict.receiverUnits;
    candidate.product = conflict.product;
    candidate.receiverFrequency = conflict.receiverFrequency;
    candidate.channels = channelTermsOf(conflict);
    candidate.leveled = conflict.leveled;
    candidate.levelTenths = conflict.levelTenths;
    candidate.marginTenths = conflict.marginTenths;
    candidate.kind = conflict.kind;
    // Taken before the text is appended: with 120 characters in the buffer, a line of 60 gets
    // start 120 and size 60. Both fields have 32 bits, which limits the text one part can address.
    candidate.lineStart = static_cast<std::uint32_t>(lines.size());
    candidate.lineSize = static_cast<std::uint32_t>(conflict.line.size());
    lines += conflict.line;
    return candidate;
}

// Makes the texts that the page shows. This waits until a candidate has been admitted, so that the
// many that are turned away cost no formatting.
StudyConflict studyConflictOf(const StudyCandidate& candidate, std::string_view line) {
    StudyConflict study;
    study.line = std::string(line);
    // A run decided in exact decimals subtracts in those units, so the offset shown carries no
    // rounding from doubles.
    if (candidate.exact) {
        appendUnitsDecimal(study.product, candidate.productUnits, 4);
        appendUnitsKilohertz(study.offset, candidate.productUnits - candidate.receiverUnits);
    } else {
        study.product = fourDecimals(candidate.product);
        study.offset = offsetKilohertz(candidate.product, candidate.receiverFrequency);
    }
    study.order = candidate.rank.order;
    study.channels = candidate.channels;
    // Without levels both texts stay empty, and conflictRow goes by the empty margin to leave the
    // two cells out. A kind without a level shows its name in the level's place but still has a
    // margin.
    if (candidate.leveled) {
        study.level =
            hasLevel(candidate.kind) ? tenthsText(candidate.levelTenths) : std::string(levelKindName(candidate.kind));
        study.margin = tenthsText(candidate.marginTenths);
    }
    return study;
}

// The memory of a part's buffers, as they hold it.
std::size_t candidateBytes(const StudyPart& part) {
    return part.candidates.capacity() * sizeof(StudyCandidate) + part.lines.capacity();
}

// The margin, the order and the offset of a rank in one figure for the
// bounds, never smaller for a worse rank. A margin or an offset beyond its
// bits is clamped: the figure is then inexact, and one equal to it may
// stand for a better rank.
constexpr long long noBound = std::numeric_limits<long long>::max();
// Packing the rank into one integer lets a bound be a single atomic that workers read without a
// lock. `exact` is false where a field was clamped, so that two different ranks may share the
// figure.
struct BoundKey {
    long long figure = 0;
    bool exact = true;
};
// From the top, a figure holds 20 bits of margin, 5 of order and 38 of offset. That makes 63 bits,
// so it is not negative as a signed 64-bit integer, and comparing two figures compares margin
// first, then order, then offset. The offset is in hertz: 2^38 is about 274.9 billion.
constexpr int offsetBits = 38;  // to 275 GHz
constexpr int orderBits = 5;
static_assert(highestProductOrder < (1 << orderBits), "every order a product may have fits its field");
// The field is centred on 2^19 = 524288 tenths of dB, which is where the 52 000 dB to either side
// comes from.
constexpr int marginBits = 20;  // within 52 000 dB of 0
// For a margin of 12.5 dB, order 3 and an offset of 5000 Hz, marginBelow is -125 and the margin
// field is 524288 - 125 = 524163. The figure is then 524163 << 43 | 3 << 38 | 5000. At 12.4 dB the
// field would be 524164, a larger figure and so a worse rank whatever its order and offset. The
// rank's place is not in the figure.
BoundKey boundOf(const ConflictRank& rank) {
    constexpr long long widestOffset = (1LL << offsetBits) - 1;
    // The lowest and the highest value of the field are kept for margins out of range, so a
    // clamped margin does not share its field with one that fits. Even the highest figure stays
    // below noBound, and so nothing is past a bound that has not been set.
    constexpr long long lowestField = 1, highestField = (1LL << marginBits) - 2;
    constexpr std::int64_t middle = 1LL << (marginBits - 1);
    constexpr int marginShift = orderBits + offsetBits;
    // Beyond the field's range, every rank of its side takes one figure.
    if (rank.marginBelow < lowestField - middle) return {0, false};
    if (rank.marginBelow > highestField - middle) return {(highestField + 1) << marginShift, false};
    // This sum cannot overflow only because the range was checked first: rankOf can give the
    // largest 64-bit value as marginBelow.
    const long long margin = rank.marginBelow + middle;
    const long long offset = std::min(rank.offsetHertz, widestOffset);
    // An offset that just equals the widest counts as inexact too, as its figure is the same as
    // that of any clamped one.
    return {(margin << marginShift) | (static_cast<long long>(rank.order) << offsetBits) | offset,
            rank.offsetHertz < widestOffset};
}

// Whether a rank of that key is no better than the bound's: a worker's
// conflict is later in the report than the merged ones, so an exact equal
// is worse.
bool pastBound(const BoundKey& key, long long bound) { return key.figure > bound || (key.exact && key.figure == bound); }

// A quick filter for the workers, which does not decide what is kept: mergeStudy asks admits
// again. A bound comes only from a full selection, whose worst rank can only improve, so a worker
// that reads an old value lets through some candidates too many but loses none that would be kept.
// Relaxed loads are enough for that, as no other data is read on the strength of the bound.
bool withinBounds(const SiteStudy& study, const ConflictRank& rank) {
    if (!study.bounds) return true;
    const SelectionBounds& bounds = *study.bounds;
    const BoundKey key = boundOf(rank);
    const auto at = static_cast<std::size_t>(rank.receiver);
    if (at < bounds.byReceiver.size() && pastBound(key, bounds.byReceiver[at].load(std::memory_order_relaxed)))
        return false;
    return !pastBound(key, bounds.onPage.load(std::memory_order_relaxed));
}

// The first margin is taken as it is. Margins may all be negative, and a comparison with a
// starting 0 would hide that: -50 and then -30 must give -30.
void tallyMargin(MarginTally& tally, std::int64_t worstTenths, long harmful) {
    tally.worstTenths = tally.any ? std::max(tally.worstTenths, worstTenths) : worstTenths;
    tally.harmful += harmful;
    tally.any = true;
}

// A margin of exactly 0 counts as harmful. Conflicts without levels leave the tally untouched, so
// `any` stays false and the page shows no worst margin.
void tallyConflict(MarginTally& tally, const ConflictRecord& conflict) {
    if (conflict.leveled) tallyMargin(tally, conflict.marginTenths, conflict.marginTenths >= 0 ? 1 : 0);
}

// Runs after the part's candidates have gone into the selection. Only receivers with a candidate
// in the part can have reached their cap or improved at it, so only those are looked at.
void tightenBounds(SiteStudy& study, const StudyPart& part) {
    if (!study.bounds) return;
    SelectionBounds& bounds = *study.bounds;
    const ConflictSelection& selection = study.selection;
    // Receivers count from 1, so 0 matches none. The check skips only runs of the same receiver;
    // one that comes up again later just has the same bound stored once more.
    int previous = 0;
    for (const StudyCandidate& candidate : part.candidates) {
        const int receiver = candidate.rank.receiver;
        if (receiver == previous) continue;
        previous = receiver;
        // A receiver below its cap gets no new bound, since for its own count any further conflict
        // could still be kept.
        const auto own = selection.byReceiver.find(receiver);
        const auto at = static_cast<std::size_t>(receiver);
        if (own != selection.byReceiver.end() && own->second.size() >= conflictsPerReceiver &&
            at < bounds.byReceiver.size())
            bounds.byReceiver[at].store(boundOf(*own->second.rbegin()).figure, std::memory_order_relaxed);
    }
    if (selection.kept.size() >= conflictsOnPage)
        bounds.onPage.store(boundOf(selection.kept.rbegin()->first).figure, std::memory_order_relaxed);
}

}  // namespace

// Makes the key by which conflicts compete, where smaller is better. The place tells apart
// conflicts that are equal in margin, order and offset, with the earlier in the report first.
// Without levels `below` is 0 for all of them, and the order decides first.
ConflictRank rankOf(const ConflictRecord& conflict, std::uint64_t place) {
    // Rounding to whole hertz removes the noise of the subtraction, so that equally distant
    // products tie: 450.0125 against 450 MHz gives 12500.
    const long long hertz = std::llround(std::fabs(conflict.product - conflict.receiverFrequency) * 1e6);
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    std::int64_t below = 0;
    // The sign is turned so that a high margin sorts first: 12.5 dB is 125 tenths and becomes
    // -125. The lowest 64-bit value has no positive counterpart, so it is clamped before the
    // negation could overflow.
    if (conflict.leveled) below = conflict.marginTenths < -most ? most : -conflict.marginTenths;
    return {below, conflict.order, hertz, place, conflict.receiver};
}

// Checks admission itself, so a caller may come without asking admits first; mergeStudy asks
// beforehand only to spare the formatting. The rank goes into both containers, which must hold the
// same ranks for drop to work.
std::size_t select(ConflictSelection& selection, const ConflictRank& rank, StudyConflict conflict) {
    std::optional<ConflictRank> giveUp;
    if (!admits(selection, rank, giveUp)) return 0;
    if (giveUp) drop(selection, *giveUp);
    const std::size_t before = selection.bytes;
    // Counted before the move below, while the strings are still in `conflict`.
    selection.bytes += entryBytes(conflict);
    selection.byReceiver[rank.receiver].insert(rank);
    selection.kept.emplace(rank, std::move(conflict));
    return selection.bytes > before ? selection.bytes - before : 0;
}

// Called for each conflict of a part. It writes to the part alone and reads nothing of the study
// but its bounds, which are atomic. The picture and the margins take in every conflict, also those
// the bounds turn away, so the page's totals cover the whole run and not just the conflicts
// listed.
std::size_t addToStudy(StudyPart& part, const SiteStudy& study, const ConflictRecord& conflict, bool saturated) {
    std::size_t bytes = addToPicture(part.picture, conflict, saturated);
    if (conflict.leveled) {
        // The binding is const, but `tally` is a reference to the row in the part and can be
        // changed through it.
        const auto [tally, added] = receiverRow(part.margins, conflict.receiver);
        tallyConflict(tally, conflict);
        if (added) bytes += sizeof(std::pair<int, MarginTally>);
    }
    // The place is used up before the filter, so that places count all the part's conflicts and
    // not only its candidates. The ties that places settle depend on that.
    const ConflictRank rank = rankOf(conflict, part.seen++);
    if (!withinBounds(study, rank)) return bytes;
    // Measured by capacity, so the difference is 0 for most pushes and shows a whole step when a
    // buffer grows.
    const std::size_t before = candidateBytes(part);
    part.candidates.push_back(candidateOf(conflict, rank, part.lines));
    return bytes + candidateBytes(part) - before;
}

// Sizes everything that is indexed by receiver from the picture's receivers, so the picture has to
// be started first.
SiteStudy startStudy(const RunTables& tables, const CheckOptions& options) {
    SiteStudy study;
    study.picture = startPicture(tables, options);
    study.picture.forPage = true;
    study.bounds = std::make_unique<SelectionBounds>();
    // Receivers count from 1 and index this vector directly, hence the extra entry; slot 0 is
    // unused. It is built at its full size because atomics can be neither copied nor moved, which
    // rules out resizing it.
    study.bounds->byReceiver = std::vector<std::atomic<long long>>(study.picture.receivers.size() + 1);
    for (std::atomic<long long>& bound : study.bounds->byReceiver) bound.store(noBound);
    study.bounds->onPage.store(noBound);
    study.margins.resize(study.picture.receivers.size());
    study.levelDefaults = options.levelDefaults;
    study.isolationFileName = options.isolationFileName;
    study.minMargin = options.minMargin;
    study.additions = options.page;
    // A site name given for the page replaces both file names in the picture, and the title and
    // the header's facts take them from there.
    if (!options.page.siteName.empty())
        study.picture.transmitFileName = study.picture.receiveFileName = options.page.siteName;
    return study;
}

namespace {

std::string markOf(const SiteStudy& study, const std::string& name) {
    const auto found = study.additions.marks.find(name);
    return found == study.additions.marks.end() ? "" : found->second;
}

}  // namespace

// Marks go by the names as given: a name cut for the page keeps its mark.
void nameStudy(SiteStudy& study, const Site& channels) {
    nameChannels(study.picture, channels);
    study.named = true;
    // Without marks the picture's list of transmitter marks is left as it is. With some, each
    // transmitter gets an entry, an empty one where it has no mark, so that the entries follow the
    // order of the transmitters.
    if (study.additions.marks.empty()) return;
    for (const ChannelEntry& transmitter : channels.transmitters)
        study.picture.transmitterMarks.push_back(markOf(study, transmitter.name));
    for (std::size_t r = 0; r < study.picture.receivers.size() && r < channels.receivers.size(); ++r)
        study.picture.receivers[r].mark = markOf(study, channels.receivers[r].name);
}

// A part's places count from its start: the site's seen so far come first.
void mergeStudy(SiteStudy& study, const StudyPart& part) {
    // Parts have to come in the report's order, as their places and the workers' test against the
    // bounds both rely on it.
    mergePicture(study.picture, part.picture);
    for (const auto& [receiver, tally] : part.margins)
        tallyMargin(study.margins.at(static_cast<std::size_t>(receiver - 1)), tally.worstTenths, tally.harmful);
    std::optional<ConflictRank> giveUp;
    for (const StudyCandidate& candidate : part.candidates) {
        ConflictRank placed = candidate.rank;
        // With 100 conflicts seen before this part, its third one, at place 2, becomes place 102.
        placed.place += study.seen;
        if (!admits(study.selection, placed, giveUp)) continue;
        // Only a view into the part's buffer; studyConflictOf makes the copy that outlives the
        // part.
        const std::string_view line(part.lines.data() + candidate.lineStart, candidate.lineSize);
        select(study.selection, placed, studyConflictOf(candidate, line));
    }
    // Moved on only after the loop, since each candidate's place is counted from the old value. It
    // adds all that the part saw, not only its candidates.
    study.seen += part.seen;
    tightenBounds(study, part);
}

namespace {

// Gives the size of cositeKinds for a kind that is not among them. The callers index with at(), so
// such a kind throws instead of reading beyond the array.
std::size_t cositeIndex(LevelKind kind) {
    return static_cast<std::size_t>(std::find(cositeKinds.begin(), cositeKinds.end(), kind) - cositeKinds.begin());
}

}  // namespace

// Adds the pair rows directly, without a part or bounds. It belongs after the last merge: the rows
// take the places after all conflicts seen so far, so on an equal margin, order and offset they
// rank behind the products.
void addBlockingToStudy(SiteStudy& study, std::span<const ConflictRecord> blocking) {
    addPairRowsToPicture(study.picture, blocking);
    study.cositeCounts.assign(study.picture.receivers.size(), {});
    for (const ConflictRecord& row : blocking) {
        // These margins count towards a receiver's worst, but with a 0 here they add nothing to
        // its harmful conflicts.
        tallyMargin(study.margins.at(static_cast<std::size_t>(row.receiver - 1)), row.marginTenths, 0);
        if (row.kind != LevelKind::Blocking)
            ++study.cositeCounts.at(static_cast<std::size_t>(row.receiver - 1)).at(cositeIndex(row.kind));
        const ConflictRank rank = rankOf(row, study.seen++);
        std::optional<ConflictRank> giveUp;
        if (!admits(study.selection, rank, giveUp)) continue;
        // A fresh buffer for each row, so the candidate's line starts at 0 and the buffer as a
        // whole is the line.
        std::string line;
        const StudyCandidate candidate = candidateOf(row, rank, line);
        select(study.selection, rank, studyConflictOf(candidate, line));
    }
}

namespace {

std::string escaped(std::string_view text) { return xmlText(text); }

// Names are cut this short where the page shows them, so that a long one
// leaves the table its width; the name as kept is the title.
constexpr std::size_t nameCharactersShown = 40;

// A name or names as page markup, each name isolated for its direction; one
// that was cut carries the text as kept in full as its title.
std::string nameHtml(const std::string& shownMarkup, bool cut, std::string_view kept) {
    if (!cut) return shownMarkup;
    return "<span class=\"name\" title=\"" + escaped(kept) + "\">" + shownMarkup + "</span>";
}

// The title is an attribute and can hold no elements, so the direction is isolated there with
// isolatedText in place of the <bdi> that the shown name gets.
std::string nameHtml(std::string_view kept) {
    const std::string shown = shortName(kept, nameCharactersShown);
    return nameHtml(isolatedName(shown), shown != kept, isolatedText(kept));
}

// A receiver's name with its mark after it, where it has one.
std::string markedNameHtml(const PictureReceiver& receiver) {
    const std::string name = nameHtml(receiver.name);
    return receiver.mark.empty() ? name : name + " <span class=\"mark\">" + escaped(receiver.mark) + "</span>";
}

// Six significant digits without trailing zeros: 0.0125 MHz gives "12.5".
std::string kilohertzText(double megahertz) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", megahertz * 1000);
    return text;
}

struct Totals {
    long conflicts = 0;
    std::size_t receiversHit = 0;
};

// Summed from the picture's count per receiver, which includes conflicts that the selection did
// not keep.
Totals totalsOf(const SiteStudy& study) {
    Totals totals;
    for (const PictureReceiver& receiver : study.picture.receivers)
        if (receiver.conflicts > 0) {
            totals.conflicts += receiver.conflicts;
            ++totals.receiversHit;
        }
    return totals;
}

// Both texts are escaped here, so they have to be passed as plain text and not as markup. HTML
// lets the closing tags of dt and dd be left out, as it does for the table cells and rows further
// down.
std::string fact(std::string_view term, std::string_view value) {
    return "<dt>" + escaped(term) + "<dd>" + escaped(value) + "\n";
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A figure of the level model as given: -120, 16.5.
std::string figureText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Each given, else the receiver's third-order intercept.
std::string higherIntercepts(const LevelDefaults& given) {
    std::string text;
    // In the order of the heading it stands under. With only the fifth-order figure given as 20,
    // the text is "20 dBm, its IIP3, its IIP3".
    for (const std::optional<double>* intercept : {&given.iip5Dbm, &given.iip7Dbm, &given.iip9Dbm}) {
        if (!text.empty()) text += ", ";
        text += *intercept ? figureText(**intercept) + " dBm" : "its IIP3";
    }
    return text;
}

// The level model's figures, the defaults where a database's channel gives
// none of its own.
std::string levelFacts(const SiteStudy& study) {
    if (!study.picture.leveled) return fact("Levels", "off");
    const LevelDefaults& given = study.levelDefaults;
    // Only a site from a channel database can have figures per channel, so the addition would say
    // nothing for plain site files.
    const std::string unless = study.named ? " where a channel gives none" : "";
    std::string html = fact("Levels", "on: each product's estimated level at its receiver's input, and its margin "
                                      "over the receiver's threshold");
    html += fact("Transmitter power", figureText(given.txPowerDbm) + " dBm" + unless);
    const std::string isolation = figureText(given.isolationDb) + " dB";
    html += fact("Isolation", study.isolationFileName.empty()
                                  ? isolation + " between every transmitter and receiver"
                                  : "per pair from " + study.isolationFileName + ", else " + isolation);
    html += fact("Receiver IIP3", figureText(given.iip3Dbm) + " dBm" + unless);
    html += fact("Receiver IIP2", figureText(given.iip2Dbm) + " dBm" + unless);
    html += fact("Receiver IIP5, IIP7, IIP9", higherIntercepts(given) + unless);
    html += fact("Threshold", figureText(given.thresholdDbm) + " dBm" + unless);
    html += fact("Blocking level", figureText(given.blockingDbm) + " dBm" + unless);
    html += fact("Adjacent selectivity", figureText(given.selectivityDb) + " dB" + unless);
    html += fact("Harmonic attenuation",
                 given.harmonicAttenuationDb ? figureText(*given.harmonicAttenuationDb) + " dB"
                                             : "43 + 10·log10(power in W) dB, the common spurious limit");
    if (study.minMargin) html += fact("Least margin kept", figureText(*study.minMargin) + " dB");
    return html;
}

std::string headerHtml(const SiteStudy& study) {
    const SpectrumPicture& p = study.picture;
    const Totals totals = totalsOf(study);
    std::string site = study.named ? "channel database " + p.transmitFileName
                                   : "transmitters " + p.transmitFileName + " against receivers " + p.receiveFileName;
    if (!study.additions.siteName.empty()) site = study.additions.siteName;
    std::string html = "<header>\n<h1>Site study: " + escaped(site) + "</h1>\n<dl class=\"facts\">\n";
    if (study.named) {
        html += fact("Channel database",
                     p.transmitFileName + ": " + plural(p.transmitters.size(), "transmitter", "transmitters") + ", " +
                         plural(p.receivers.size(), "receiver", "receivers"));
    } else {
        html += fact("Transmitters",
                     p.transmitFileName + ": " + plural(p.transmitters.size(), "transmitter", "transmitters"));
        html += fact("Receivers", p.receiveFileName + ": " + plural(p.receivers.size(), "receiver", "receivers"));
    }
    html += fact("Highest harmonic", std::to_string(p.harmonic));
    if (p.perChannel) html += fact("Bandwidths", "per channel, windows up to \u00B1" + kilohertzText(p.window) + " kHz");
    else html += fact("Passband", "\u00B1" + kilohertzText(p.passband) + " kHz");
    // Per-channel bandwidths already state their widest window above, and with no deviation the
    // window does not grow with the order, so the line appears only where neither holds.
    if (!p.perChannel && p.deviation != 0)
        html += fact("Deviation", kilohertzText(p.deviation) + " kHz per order (windows up to \u00B1" +
                                      kilohertzText(p.window) + " kHz)");
    html += fact("Orders kept", p.maxOrder > 0 ? "1 to " + std::to_string(p.maxOrder) : "every order");
    html += levelFacts(study);
    html += fact("Run at", p.runTime);
    html += fact("Conflicts", std::to_string(totals.conflicts) + " on " + std::to_string(totals.receiversHit) + " of " +
                                  plural(p.receivers.size(), "receiver", "receivers"));
    if (p.leveled) {
        html +=
            fact("Harmful", plural(static_cast<std::size_t>(p.harmful), "conflict", "conflicts") + " of margin ≥ 0 dB");
        html += fact("Blocking", plural(static_cast<std::size_t>(p.blocking), "transmitter", "transmitters") +
                                     " overloading a receiver, listed among the conflicts");
        if (!p.cositeKinds.empty()) html += fact("Co-site", cositeCountText(p) + ", listed among the conflicts");
    }
    for (const auto& [term, value] : study.additions.facts) html += fact(term, value);
    return html + "</dl>\n</header>\n";
}

std::string spectrumHtml(std::string svg) {
    // Cuts off whatever stands before the svg element, such as an XML declaration, which has no
    // place inside an HTML body. With no such element in the text, find gives npos and the whole
    // text is erased.
    svg.erase(0, svg.find("<svg"));
    return "<section id=\"spectrum\">\n<h2>Spectrum</h2>\n<div class=\"controls\">"
           "<button type=\"button\" id=\"zoom-in\">Zoom in</button>"
           "<button type=\"button\" id=\"zoom-out\">Zoom out</button>"
           "<button type=\"button\" id=\"zoom-whole\">Whole site</button>"
           "<span>Drag across the picture to zoom on a stretch. Showing <span id=\"zoom-view\">the whole "
           "site</span>.</span></div>\n<div class=\"picture\">\n" +
           svg + "</div>\n</section>\n";
}

// The receiver table's columns: a heading and how it sorts. A column added
// here takes its cell in receiverCells, in the same place.
struct Column {
    // A pointer that is not copied and is written to the page unescaped, so it needs text that
    // outlives the table and contains no markup characters.
    const char* heading;
    // Decides two things: the cell's class and whether the heading sorts as numbers or as text.
    bool numeric;
    bool state = false;  // says "clean" for a receiver without conflicts
};

// The name goes in front, then come the four fixed columns, the two for levels and one for each
// co-site kind. receiverCells follows the same conditions in the same order.
std::vector<Column> receiverColumns(bool named, bool leveled, std::span<const LevelKind> cosite) {
    std::vector<Column> columns = {
        {"Frequency (MHz)", true}, {"Conflicts", true}, {"Lowest order", true, true}, {"Nearest offset (kHz)", true}};
    if (named) columns.insert(columns.begin(), {"Name", false});
    if (leveled) columns.insert(columns.end(), {{"Worst margin (dB)", true}, {"Harmful", true}});
    for (LevelKind kind : cosite) columns.push_back({cositeHeading(kind), true});
    return columns;
}

// The link in the receiver table and the heading of the receiver's group both take their id from
// here, so they match.
std::string groupId(int receiver) { return "r" + std::to_string(receiver); }

const MarginTally& marginsOf(const SiteStudy& study, int receiver) {
    return study.margins.at(static_cast<std::size_t>(receiver - 1));
}

std::vector<std::string> receiverCells(const SiteStudy& study, int receiver, bool listed) {
    const PictureReceiver& drawn = study.picture.receivers[static_cast<std::size_t>(receiver - 1)];
    const std::string frequency = shortestForm(drawn.frequency);
    // The cells are finished markup and go into the row without further escaping. The nearest
    // offset is passed as a product against a receiver at 0, so that the function for differences
    // prints the offset itself in kHz.
    std::vector<std::string> cells = {
        listed ? "<a href=\"#" + groupId(receiver) + "\">" + frequency + "</a>" : frequency,
        std::to_string(drawn.conflicts),
        drawn.conflicts > 0 ? std::to_string(drawn.lowestOrder) : "clean",
        drawn.conflicts > 0 ? offsetKilohertz(drawn.nearestOffset, 0) : "",
    };
    if (study.named) cells.insert(cells.begin(), markedNameHtml(drawn));
    if (study.picture.leveled) {
        const MarginTally& margins = marginsOf(study, receiver);
        cells.push_back(margins.any ? tenthsText(margins.worstTenths) : "");
        cells.push_back(std::to_string(margins.harmful));
    }
    // The counts are empty until addBlockingToStudy has sized them, and until then each kind shows
    // 0.
    for (LevelKind kind : study.picture.cositeKinds) {
        const auto at = static_cast<std::size_t>(receiver - 1);
        cells.push_back(at < study.cositeCounts.size() ? std::to_string(study.cositeCounts[at].at(cositeIndex(kind)))
                                                       : "0");
    }
    return cells;
}

std::string receiverRowHtml(const SiteStudy& study, const std::vector<Column>& columns, int receiver) {
    const bool listed = study.selection.byReceiver.contains(receiver);
    const std::vector<std::string> cells = receiverCells(study, receiver, listed);
    const bool clean = study.picture.receivers[static_cast<std::size_t>(receiver - 1)].conflicts == 0;
    std::string html = clean ? "<tr class=\"clean\">" : "<tr>";
    // Cells and columns are walked in step with the index unchecked on the columns, so a cell
    // without a column would read beyond them.
    for (std::size_t c = 0; c < cells.size(); ++c)
        html += std::string(columns[c].numeric ? (columns[c].state ? "<td class=\"n state\">" : "<td class=\"n\">")
                                               : "<td class=\"name\">") +
                cells[c];
    return html + "\n";
}

// The table's rows up to `budget` bytes, in the receivers' order; those
// beyond it are counted below the table.
std::string receiverTableHtml(const SiteStudy& study, std::size_t budget) {
    // The rows are made before the text around them because the number listed stands above the
    // table. The budget covers the rows alone. The first row that does not fit ends the list, even
    // if a shorter one after it would, so what is listed is an unbroken run from the first
    // receiver.
    const std::vector<Column> columns = receiverColumns(study.named, study.picture.leveled, study.picture.cositeKinds);
    const int receivers = static_cast<int>(study.picture.receivers.size());
    std::string rows;
    int listed = 0;
    for (; listed < receivers; ++listed) {
        const std::string row = receiverRowHtml(study, columns, listed + 1);
        if (rows.size() + row.size() > budget) break;
        rows += row;
    }
    std::string html =
        "<section id=\"receivers\">\n<h2>Receivers</h2>\n<div class=\"controls\"><label>Filter "
        "<input type=\"search\" id=\"receiver-filter\" placeholder=\"name, frequency, figure\"></label> "
        "<span id=\"receivers-shown\">" +
        std::to_string(listed) + " of " + std::to_string(listed) +
        " receivers</span> <span>(a heading sorts by its column)</span></div>\n"
        "<table id=\"receiver-table\">\n<thead><tr>";
    for (const Column& column : columns)
        html += std::string("<th") + (column.numeric ? " class=\"n\" data-type=\"number\"" : " data-type=\"text\"") +
                "><button type=\"button\">" + column.heading + "</button>";
    html += "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n";
    if (listed < receivers)
        html += "<p class=\"more\">and " +
                plural(static_cast<std::size_t>(receivers - listed), "more receiver", "more receivers") +
                " not listed, for the page's size</p>\n";
    return html + "</section>\n";
}

// The heading of a receiver's group, as page markup.
std::string receiverHeading(const SiteStudy& study, int receiver) {
    const PictureReceiver& drawn = study.picture.receivers[static_cast<std::size_t>(receiver - 1)];
    std::string heading =
        "Receiver " + (drawn.name.empty() ? "" : markedNameHtml(drawn) + " ") + shortestForm(drawn.frequency) +
        " MHz: " + plural(static_cast<std::size_t>(drawn.conflicts), "conflict", "conflicts");
    const MarginTally& margins = marginsOf(study, receiver);
    if (margins.any)
        heading +=
            ", worst margin " + tenthsText(margins.worstTenths) + " dB, " + std::to_string(margins.harmful) + " harmful";
    return heading;
}

std::string conflictRow(const SiteStudy& study, const StudyConflict& conflict) {
    std::string row = "<tr><td class=\"line\">" + escaped(conflict.line) + "<td class=\"n\">" + conflict.product +
                      "<td class=\"n\">" + conflict.offset + "<td class=\"n\">" + std::to_string(conflict.order);
    // The cells go by the margin's text, while groupHead's headings go by the picture's leveled
    // flag. The two must agree, or the cells slip under the wrong headings.
    if (!conflict.margin.empty()) row += "<td class=\"n\">" + conflict.level + "<td class=\"n\">" + conflict.margin;
    if (study.named) {
        const std::vector<std::string>& names = study.picture.transmitterNames;
        // The names are made three times: in full as plain text for the title, cut as plain text
        // to see whether anything was lost, and cut as markup for the cell. The comparison needs
        // the two plain forms, as markup would differ from plain text even where nothing was cut.
        const std::string kept = channelsText(conflict.channels, names, isolatedText);
        const bool cut = channelsText(conflict.channels, names, isolatedText, nameCharactersShown) != kept;
        row += "<td class=\"name\">" +
               nameHtml(channelsText(conflict.channels, names, isolatedName, nameCharactersShown), cut, kept);
    }
    return row + "\n";
}

// The receivers whose conflicts are kept, the one with the worst first.
std::vector<int> groupsWorstFirst(const ConflictSelection& selection) {
    // The first rank of a set is its best, and none is empty because drop removes a set with its
    // last rank. Receivers are therefore ordered by their single worst conflict and not by how
    // many they have.
    std::vector<std::pair<ConflictRank, int>> worst;
    for (const auto& [receiver, ranks] : selection.byReceiver) worst.emplace_back(*ranks.begin(), receiver);
    std::sort(worst.begin(), worst.end());
    std::vector<int> receivers;
    for (const auto& entry : worst) receivers.push_back(entry.second);
    return receivers;
}

std::string groupHead(const SiteStudy& study, int receiver) {
    return "<h3 id=\"" + groupId(receiver) + "\">" + receiverHeading(study, receiver) +
           "</h3>\n<table class=\"found\">\n<thead><tr><th>Conflict line<th class=\"n\">Product (MHz)<th "
           "class=\"n\">Offset (kHz)<th class=\"n\">Order" +
           (study.picture.leveled ? "<th class=\"n\">Level (dBm)<th class=\"n\">Margin (dB)" : "") +
           (study.named ? "<th>Channels" : "") + "</tr></thead>\n<tbody>\n";
}

std::string groupEnd(const SiteStudy& study, int receiver, std::size_t shown) {
    // Counts against all the receiver's conflicts, so it includes those the selection gave up as
    // well as those the budget cut: 70 conflicts with 50 shown leave 20.
    const long more =
        study.picture.receivers[static_cast<std::size_t>(receiver - 1)].conflicts - static_cast<long>(shown);
    std::string html = "</tbody>\n</table>\n";
    if (more > 0)
        html += "<p class=\"more\">and " + plural(static_cast<std::size_t>(more), "more conflict", "more conflicts") +
                " on this receiver</p>\n";
    return html;
}

// How many conflicts of each group, worst group first, fit in `budget`
// bytes: the groups end where the budget does.
std::vector<std::pair<int, std::size_t>> groupsWithin(const SiteStudy& study, std::size_t budget) {
    // Finds sizes by making each heading and row and measuring it. writeConflicts makes them again
    // to write them, which costs the work twice but lets it hold one group at a time and know the
    // number listed before the first group.
    std::vector<std::pair<int, std::size_t>> groups;
    std::size_t used = 0;
    constexpr std::size_t endBytes = 400;  // a group's closing lines, at most
    for (int receiver : groupsWorstFirst(study.selection)) {
        const std::set<ConflictRank>& ranks = study.selection.byReceiver.at(receiver);
        // The heading and closing lines are charged before any row. With a budget of 10000, a
        // heading of 300 bytes and rows of 100, 10000 - 300 - 400 leaves room for 93 rows.
        used += groupHead(study, receiver).size() + endBytes;
        std::size_t shown = 0;
        for (const ConflictRank& rank : ranks) {
            const std::size_t row = conflictRow(study, study.selection.kept.at(rank)).size();
            if (used + row > budget) break;
            used += row;
            ++shown;
        }
        // A group is not opened for which no row fits, and one cut short is the last, so that no
        // milder group is listed while conflicts of a worse one are left out for space.
        if (shown == 0) break;
        groups.emplace_back(receiver, shown);
        if (shown < ranks.size()) break;
    }
    return groups;
}

void writeConflicts(const SiteStudy& study, std::size_t budget, const std::function<void(std::string_view)>& write) {
    const Totals totals = totalsOf(study);
    std::string html = "<section id=\"conflicts\">\n<h2>Conflicts by receiver, the worst first</h2>\n";
    if (totals.conflicts == 0) {
        write(html + "<p>No product falls within a receiver's window.</p>\n</section>\n");
        return;
    }
    // Settled before anything but the heading is composed, because the paragraph above the groups
    // says how many conflicts are listed.
    const std::vector<std::pair<int, std::size_t>> groups = groupsWithin(study, budget);
    std::size_t listed = 0;
    for (const auto& group : groups) listed += group.second;
    html += std::string("<p>The worst conflicts first, ") +
            (study.picture.leveled ? "by margin (the highest first), then by order, then by offset"
                                   : "by order, then by offset") +
            ": <span id=\"conflicts-listed\">" + std::to_string(listed) + "</span> of " +
            std::to_string(totals.conflicts) + " listed (at most " + std::to_string(conflictsPerReceiver) +
            " a receiver and " + std::to_string(conflictsOnPage) + " in all)";
    if (static_cast<long>(listed) < totals.conflicts)
        html += ", " + std::to_string(totals.conflicts - static_cast<long>(listed)) + " more not listed";
    write(html + ".</p>\n");
    for (const auto& [receiver, shown] : groups) {
        std::string group = groupHead(study, receiver);
        std::size_t row = 0;
        for (const ConflictRank& rank : study.selection.byReceiver.at(receiver)) {
            // The set runs from best rank to worst, so stopping after `shown` rows leaves out the
            // mildest and matches the rows that groupsWithin measured.
            if (row++ == shown) break;
            group += conflictRow(study, study.selection.kept.at(rank));
        }
        // Each group is written as soon as it is complete, so memory holds the markup of one group
        // and not of the section.
        write(group + groupEnd(study, receiver, shown));
    }
    write("</section>\n");
}

}  // namespace

void writeStudyPage(SiteStudy& study, const std::function<void(std::string_view)>& write) {
    const SpectrumPicture& p = study.picture;
    const std::string title = study.named ? p.transmitFileName : p.transmitFileName + " and " + p.receiveFileName;
    std::size_t written = 0;
    // Adds up the bytes written ahead of the conflicts, from which their budget is worked out. The
    // conflicts and the tail go straight to `write`, as nothing needs the sum after them.
    auto counted = [&](const std::string& piece) {
        written += piece.size();
        write(piece);
    };
    counted("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
            escaped("Zendrovar site study: " + title) + "</title>\n<style>\n" + std::string(studyStyle) +
            "</style>\n</head>\n<body>\n" + headerHtml(study));
    counted(spectrumHtml(pictureSvg(study.picture)));
    counted(receiverTableHtml(study, receiverTableBytes));
    // Goes in as it is, so it has to be markup already. Its length counts, and a long section
    // leaves less room for conflicts.
    counted(study.remediesSection);
    // Made before the conflicts although it is written last, so that its size can be set aside and
    // the script and closing tags still fit.
    const std::string tail = "<script>\n" + std::string(studyScript) + "</script>\n</body>\n</html>\n";
    constexpr std::size_t conflictsFrame = 2000;  // the section's heading and counts
    const std::size_t used = written + tail.size() + conflictsFrame;
    // The sizes are unsigned, so a plain subtraction would wrap to a huge budget once the rest
    // exceeds the page's limit. With 0 no group fits, and the section shows only its heading and
    // counts.
    writeConflicts(study, used < maxPageBytes ? maxPageBytes - used : 0, write);
    write(tail);
}

}  // namespace zv
