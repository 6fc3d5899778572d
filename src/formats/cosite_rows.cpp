/*
 * Finds conflicts at receivers from image and half-IF responses, transmitter noise and products
 * mixed in a transmitter's output stage, and turns them into report rows with text lines. The
 * kinds are chosen first, then options and channel entries are merged into a CositeSite, whose
 * vectors hold transmitter or receiver n at index n - 1. cositeRows runs one search per chosen
 * kind, passing it a fresh Rows that supplies the windows, builds the records and drops those of
 * too little margin. The channels must therefore stand in the same order in the tables, the levels
 * and the CositeSite.
 */
#include "formats/cosite_rows.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "study/isolation.h"

namespace zv {
namespace {

// Sums of doubles land off an edge in their last bits: a micro-hertz of
// slack keeps a product exactly on it.
constexpr double windowSlackMhz = 1e-12;

// The member is a pointer to one of the optional fields of ChannelEntry, so a single channel that
// sets its own figure is enough; an empty list gives false.
bool anyOf(const std::vector<ChannelEntry>& entries, auto member) {
    return std::any_of(entries.begin(), entries.end(),
                       [member](const ChannelEntry& e) { return (e.*member).has_value(); });
}

}  // namespace

// Kinds named in the options are taken as they stand, with nothing added. Otherwise intermod and
// blocking are always in, and a further kind joins once a figure it uses is given, as an option or
// on at least one channel.
FindingSet chosenFindings(const CheckOptions& options, const Site& channels) {
    if (options.cosite.kinds) return *options.cosite.kinds;
    FindingSet kinds;
    kinds.add(Finding::Intermod);
    kinds.add(Finding::Blocking);
    const CositeDefaults& given = options.cosite;
    if (given.intermediateMhz || anyOf(channels.receivers, &ChannelEntry::intermediateMhz)) {
        kinds.add(Finding::Image);
        kinds.add(Finding::HalfIf);
    }
    if (given.noise || anyOf(channels.transmitters, &ChannelEntry::noise)) kinds.add(Finding::TxNoise);
    if (given.turnaroundDb || anyOf(channels.transmitters, &ChannelEntry::turnaroundDb)) kinds.add(Finding::TxIntermod);
    return kinds;
}

// True only for kinds asked for by name: the default choice takes image and half-IF only where an
// intermediate frequency exists. One receiver with its own figure makes this false, even if the
// others have none.
bool imageWithoutIntermediate(const CheckOptions& options, const Site& channels) {
    if (!options.cosite.kinds) return false;
    const FindingSet& kinds = *options.cosite.kinds;
    return (kinds.has(Finding::Image) || kinds.has(Finding::HalfIf)) && !options.cosite.intermediateMhz &&
           !anyOf(channels.receivers, &ChannelEntry::intermediateMhz);
}

// A channel's own figure goes before the option's, and for noise and turnaround the typical value
// comes last. One entry is pushed per channel to keep the vectors parallel.
CositeSite cositeSite(const CheckOptions& options, const Site& channels) {
    const CositeDefaults& given = options.cosite;
    CositeSite cosite;
    cosite.kinds = chosenFindings(options, channels);
    for (const ChannelEntry& receiver : channels.receivers) {
        // This one may stay empty, as no typical value stands in for it; spuriousResponses then
        // passes over the receiver.
        cosite.intermediateMhz.push_back(receiver.intermediateMhz ? receiver.intermediateMhz : given.intermediateMhz);
        cosite.lo.push_back(receiver.lo.value_or(given.lo));
        cosite.imageRejectionDb.push_back(receiver.imageRejectionDb.value_or(given.imageRejectionDb));
        cosite.spuriousRejectionDb.push_back(receiver.spuriousRejectionDb.value_or(given.spuriousRejectionDb));
        cosite.receiverHalfMhz.push_back(receiver.bandwidth / 2);
    }
    for (const ChannelEntry& transmitter : channels.transmitters) {
        cosite.noise.push_back(transmitter.noise.value_or(given.noise.value_or(typicalTransmitterNoise())));
        cosite.turnaroundDb
            .push_back(transmitter.turnaroundDb.value_or(given.turnaroundDb.value_or(typicalTurnaroundDb)));
        cosite.antennas.push_back(transmitter.antenna);
        cosite.filterDb.push_back(transmitter.filterDb);
        cosite.transmitterHalfMhz.push_back(transmitter.bandwidth / 2);
    }
    // Decides which window rule holds for the whole run: the channels' own bandwidths when the
    // site has a file name, else the passband and deviation below.
    cosite.perChannel = !channels.fileName.empty();
    cosite.passbandMhz = options.passband;
    cosite.deviationMhz = options.deviation;
    // The order is a float in the options and loses its fraction here: 3.7 searches harmonics 1 to
    // 3.
    cosite.harmonics = static_cast<int>(options.harmonicOrder);
    // An unlimited order (0) means third order only for these products. They go up in odd steps,
    // so 4 also gives just order 3, and 2 gives none.
    cosite.highestTxOrder = options.maxOrder != 0 ? options.maxOrder : 3;
    return cosite;
}

// The loss from one transmitter into another, both counted from 1. With both antennas known it is
// the free-space figure at the frequency of `from` plus both filters, held to 0 to 400 dB: 30 with
// filters of 5 and 10 gives 45.
PairIsolation transmitterIsolation(const SiteLevels& site, const CositeSite& cosite, const RunTables& tables, int from,
                                   int to) {
    const auto f = static_cast<std::size_t>(from - 1), t = static_cast<std::size_t>(to - 1);
    if (cosite.antennas.at(f) && cosite.antennas.at(t))
        if (const std::optional<double> db =
                freeSpaceIsolationDb(*cosite.antennas[f], *cosite.antennas[t], tables.transmitters(from)))
            return {std::clamp(*db + cosite.filterDb[f] + cosite.filterDb[t], 0.0, 400.0), IsolationSource::geometry};
    // Reached when an antenna is unknown or the geometry gives no figure; the filters are not
    // added to the default.
    return {site.isolationDb, IsolationSource::byDefault};
}

namespace {

// The order here is the order of the kinds in the rows. Intermod and blocking have no entry, so
// choosing them yields nothing from this code.
constexpr std::array<std::pair<Finding, LevelKind>, 4> cositeFindings = {
    {{Finding::Image, LevelKind::Image},
     {Finding::HalfIf, LevelKind::HalfIf},
     {Finding::TxNoise, LevelKind::TxNoise},
     {Finding::TxIntermod, LevelKind::TxIntermod}}};

}  // namespace

std::vector<LevelKind> cositeKindsOf(const FindingSet& kinds) {
    std::vector<LevelKind> chosen;
    for (const auto& [finding, kind] : cositeFindings)
        if (kinds.has(finding)) chosen.push_back(kind);
    return chosen;
}

// Row r belongs to line r, so both sides must come with as many lines as rows.
void appendRows(BlockingRows& rows, const BlockingRows& more) {
    rows.rows.insert(rows.rows.end(), more.rows.begin(), more.rows.end());
    rows.lines.insert(rows.lines.end(), more.lines.begin(), more.lines.end());
    // Growing `lines` can move its strings, so the earlier rows are pointed at their lines again
    // along with the new ones.
    for (std::size_t r = 0; r < rows.rows.size(); ++r) rows.rows[r].line = rows.lines[r];
}

namespace {

// Holds references only, so its arguments must outlive it. The counts come from the levels, and
// the accessors take numbers from 1.
struct Rows {
    const RunTables& tables;
    const SiteLevels& site;
    const Site& channels;
    const CositeSite& cosite;
    std::optional<double> minMargin;
    std::vector<ConflictRecord> found;  // of the kind at hand

    double transmitter(int t) const { return tables.transmitters(t); }
    double receiver(int r) const { return tables.receivers(r); }
    int transmitters() const { return static_cast<int>(site.txPowerDbm.size()); }
    int receivers() const { return static_cast<int>(site.receivers.size()); }
    double power(int t) const { return site.txPowerDbm.at(static_cast<std::size_t>(t - 1)); }
    const ReceiverLevels& levels(int r) const { return site.receivers.at(static_cast<std::size_t>(r - 1)); }

    // The half-width of receiver r's window for a product of these
    // transmitters and multipliers.
    double halfWidth(int r, std::span<const std::pair<int, int>> signals, int order) const {
        // With a passband of 0.0125 and a deviation of 0.005 MHz, order 3 gives 0.0125 + 3 × 0.005
        // = 0.0275 MHz.
        if (!cosite.perChannel) return cosite.passbandMhz + order * cosite.deviationMhz;
        double half = cosite.receiverHalfMhz.at(static_cast<std::size_t>(r - 1));
        // A multiplier widens a signal as it multiplies its frequency: for 2A - B, half-widths of
        // 0.005 MHz add 0.010 and 0.005 to the receiver's own half.
        for (const auto& [t, k] : signals) half += k * cosite.transmitterHalfMhz.at(static_cast<std::size_t>(t - 1));
        return half;
    }
    bool within(double product, double centre, double half) const {
        return std::fabs(product - centre) <= half + windowSlackMhz;
    }

    // The signals are not filled in here: call signal() for them before keep(), which stores a
    // copy. The margin is worked out from the unrounded level, not from levelTenths.
    ConflictRecord row(LevelKind kind, int r, double product, int order, double levelDbm) const {
        ConflictRecord row;
        row.receiver = r;
        row.receiverFrequency = receiver(r);
        row.product = product;
        row.order = order;
        row.leveled = true;
        row.kind = kind;
        row.levelTenths = tenthsOf(levelDbm);
        row.marginTenths = tenthsOf(levelDbm - levels(r).thresholdDbm);
        return row;
    }
    // Takes the next free slot, so the order of calls is the order of the signals, and isolation s
    // goes with signal s.
    void signal(ConflictRecord& row, int t, int harmonic, char sign, int coefficient, PairIsolation isolation) const {
        const auto s = static_cast<std::size_t>(row.signalCount++);
        row.signals[s] = {t, transmitter(t), 0, harmonic, sign, coefficient, {}};
        row.isolation[s] = isolation;
    }
    void keep(ConflictRecord row) {
        // The limit is held against the margin in tenths, as the row carries it: with a minimum of
        // 6 dB, 59 is dropped and 60 stays.
        if (minMargin && static_cast<double>(row.marginTenths) / 10 < *minMargin) return;
        if (!channels.fileName.empty()) nameConflict(channels, row);
        found.push_back(row);
    }
};

// A transmitter or its harmonic within the window around a receiver's
// image or half-IF frequency, put down by the rejection.
void spuriousResponses(Rows& rows, LevelKind kind) {
    const CositeSite& cosite = rows.cosite;
    for (int r = 1; r <= rows.receivers(); ++r) {
        const auto at = static_cast<std::size_t>(r - 1);
        const std::optional<double> intermediate = cosite.intermediateMhz.at(at);
        if (!intermediate) continue;
        const double centre = kind == LevelKind::Image ? imageMhz(rows.receiver(r), *intermediate, cosite.lo[at])
                                                       : halfIfMhz(rows.receiver(r), *intermediate, cosite.lo[at]);
        const double rejection = kind == LevelKind::Image ? cosite.imageRejectionDb[at] : cosite.spuriousRejectionDb[at];
        for (int t = 1; t <= rows.transmitters(); ++t) {
            for (int h = 1; h <= cosite.harmonics; ++h) {
                const double product = h * rows.transmitter(t);
                const std::pair<int, int> signal{t, h};
                // The window widens with the harmonic, so it is worked out anew for each h.
                if (!rows.within(product, centre, rows.halfWidth(r, {&signal, 1}, h))) continue;
                const PairIsolation isolation = isolationBetween(rows.site, t, r);
                double atReceiver = rows.power(t) - isolation.db;
                // The fundamental arrives at full power; a harmonic is first put down by its
                // attenuation, which depends on the transmitter's power.
                if (h > 1) atReceiver -= harmonicAttenuationDb(rows.power(t), rows.site.harmonicAttenuationDb);
                ConflictRecord row = rows.row(kind, r, product, h, spuriousResponseDbm(atReceiver, rejection));
                rows.signal(row, t, h, '+', h, isolation);
                rows.keep(row);
            }
        }
    }
}

// A transmitter's noise in a receiver's channel, where it reaches the
// threshold; a carrier within the receiver's window is a conflict of its
// own, and a receiver of no width takes no noise.
void transmitterNoise(Rows& rows) {
    for (int r = 1; r <= rows.receivers(); ++r) {
        // The noise is gathered over the full width of the channel, hence twice the passband,
        // which is a half-width.
        const double bandwidth = rows.cosite.perChannel ? rows.levels(r).bandwidthMhz : 2 * rows.cosite.passbandMhz;
        if (bandwidth <= 0) continue;
        for (int t = 1; t <= rows.transmitters(); ++t) {
            const std::pair<int, int> signal{t, 1};
            if (rows.within(rows.transmitter(t), rows.receiver(r), rows.halfWidth(r, {&signal, 1}, 1))) continue;
            const double offsetKhz = std::fabs(rows.transmitter(t) - rows.receiver(r)) * 1000;
            const PairIsolation isolation = isolationBetween(rows.site, t, r);
            const double noise = noiseDbcHz(rows.cosite.noise.at(static_cast<std::size_t>(t - 1)), offsetKhz);
            ConflictRecord row = rows.row(LevelKind::TxNoise, r, rows.transmitter(t), 1,
                                          transmitterNoiseDbm(rows.power(t), noise, bandwidth, isolation.db));
            // Applies whatever the minimum margin, so a negative minimum brings no weaker noise
            // back. The other searches have no such floor.
            if (row.marginTenths < 0) continue;
            rows.signal(row, t, 1, '+', 1, isolation);
            rows.keep(row);
        }
    }
}

// The receivers in order of frequency, for the few a product may land on:
// a site's transmitter pairs are many more than its receivers.
class ReceiversByFrequency {
public:
    explicit ReceiversByFrequency(const Rows& rows) {
        for (int r = 1; r <= rows.receivers(); ++r) {
            sorted_.push_back({rows.receiver(r), r});
            // Read even when the passband rule holds, so receiverHalfMhz needs an entry for each
            // receiver or at() throws.
            widestReceiver_ = std::max(widestReceiver_, rows.cosite.receiverHalfMhz.at(static_cast<std::size_t>(r - 1)));
        }
        std::sort(sorted_.begin(), sorted_.end());
        for (double half : rows.cosite.transmitterHalfMhz) widestTransmitter_ = std::max(widestTransmitter_, half);
    }
    // The widest window a product of this order may need.
    double widest(const CositeSite& cosite, int order) const {
        if (!cosite.perChannel) return cosite.passbandMhz + order * cosite.deviationMhz;
        // The multipliers k + 1 and k add up to the order, so this is never less than the exact
        // half-width for any pair.
        return widestReceiver_ + order * widestTransmitter_;
    }
    // The receivers within `half` (and the slack) of `product`, in table order.
    std::vector<int> near(double product, double half) const {
        // Receivers count from 1, so the 0 sorts ahead of any receiver at the same frequency. The
        // slack is wider than that of within(), which makes the final decision on these
        // candidates.
        auto first = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<double, int>{product - half - 1e-9, 0});
        std::vector<int> found;
        for (; first != sorted_.end() && first->first <= product + half + 1e-9; ++first) found.push_back(first->second);
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::vector<std::pair<double, int>> sorted_;
    double widestReceiver_ = 0, widestTransmitter_ = 0;
};

// Transmitter B's signal mixed in A's output stage: (k + 1) fA - k fB of
// each odd order up to the highest, within a receiver's window.
void transmitterProducts(Rows& rows) {
    const CositeSite& cosite = rows.cosite;
    const ReceiversByFrequency receivers(rows);
    for (int a = 1; a <= rows.transmitters(); ++a) {
        for (int b = 1; b <= rows.transmitters(); ++b) {
            // At equal frequencies (k + 1) f - k f is just f, the carrier itself. Both orders of a
            // pair are tried, since they give different products: 150.0 and 150.1 MHz give 149.9
            // one way and 150.2 the other.
            if (a == b || rows.transmitter(a) == rows.transmitter(b)) continue;
            const PairIsolation intoA = transmitterIsolation(rows.site, cosite, rows.tables, b, a);
            for (int order = 3; order <= cosite.highestTxOrder; order += 2) {
                // Order 3 gives k = 1, so 2A - B; order 5 gives k = 2, so 3A - 2B.
                const int k = (order - 1) / 2;
                const double product = txIntermodMhz(rows.transmitter(a), rows.transmitter(b), order);
                const std::array<std::pair<int, int>, 2> signals{{{a, k + 1}, {b, k}}};
                for (int r : receivers.near(product, receivers.widest(cosite, order))) {
                    if (!rows.within(product, rows.receiver(r), rows.halfWidth(r, signals, order))) continue;
                    // The product leaves from A's antenna, so the path to the receiver is A's; B's
                    // isolation counts only on the way into A.
                    const PairIsolation toReceiver = isolationBetween(rows.site, a, r);
                    const TxIntermodPath path{rows.power(b), intoA.db,
                                              cosite.turnaroundDb.at(static_cast<std::size_t>(a - 1)), toReceiver.db,
                                              order};
                    ConflictRecord row = rows.row(LevelKind::TxIntermod, r, product, order, txIntermodLevelDbm(path));
                    rows.signal(row, a, k + 1, '+', k + 1, toReceiver);
                    rows.signal(row, b, k, '-', -k, intoA);
                    rows.keep(row);
                }
            }
        }
    }
}

}  // namespace

BlockingRows cositeRows(const RunTables& tables, const SiteLevels& site, const Site& channels, const CositeSite& cosite,
                        std::optional<double> minMargin) {
    BlockingRows all;
    for (const auto& [finding, kind] : cositeFindings) {
        if (!cosite.kinds.has(finding)) continue;
        Rows rows{tables, site, channels, cosite, minMargin, {}};
        if (kind == LevelKind::TxNoise) transmitterNoise(rows);
        else if (kind == LevelKind::TxIntermod) transmitterProducts(rows);
        else spuriousResponses(rows, kind);
        // The pair search finds its rows by transmitter, so they are grouped by receiver here;
        // being stable, the sort keeps the order of discovery within a receiver.
        std::stable_sort(rows.found.begin(), rows.found.end(),
                         [](const ConflictRecord& x, const ConflictRecord& y) { return x.receiver < y.receiver; });
        all.rows.insert(all.rows.end(), rows.found.begin(), rows.found.end());
    }
    // With the room set aside first, adding lines does not move the strings that earlier rows were
    // given.
    all.lines.reserve(all.rows.size());
    for (ConflictRecord& row : all.rows) {
        all.lines.push_back(std::string(cositeHeading(row.kind)) + ": " + fourDecimals(row.product) + " MHz at " +
                            fourDecimals(row.receiverFrequency) + " MHz, " + tenthsText(row.levelTenths) + " dBm");
        row.line = all.lines.back();
    }
    return all;
}

const char* cositeHeading(LevelKind kind) {
    switch (kind) {
        case LevelKind::Image: return "Image";
        case LevelKind::HalfIf: return "Half-IF";
        case LevelKind::TxNoise: return "Tx noise";
        default: break;
    }
    return "Tx intermod";
}

}  // namespace zv
