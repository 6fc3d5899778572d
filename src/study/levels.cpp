/*
 * Works out the level a product or signal has at a receiver, in dBm, and classes it. siteLevels
 * first gathers the figures, a row's own before the defaults, along with the isolation matrix that
 * isolationBetween looks up. domainLevel takes a level from productLevelDbm, which for several
 * signals draws on interceptDbm and combinationGainDb, and reports the strongest signal instead
 * where the receiver is overloaded or the formula exceeds its own inputs. The tenths helpers round
 * levels in one way for comparing and for text.
 */
#include "study/levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/tables.h"

namespace zv {
namespace {

// ln(n!), from a table for the orders a site has and by sums beyond it:
// lgamma would write the global signgam from the workers.
double logFactorial(int n) {
    constexpr int tabled = 64;
    // Built once, on the first call; C++ makes that initialisation safe between threads, and the
    // table is only read afterwards. Entries 0 and 1 stay 0, as ln(0!) and ln(1!) are.
    static const std::array<double, tabled> table = [] {
        std::array<double, tabled> logs{};
        for (int i = 2; i < tabled; ++i)
            logs[static_cast<std::size_t>(i)] = logs[static_cast<std::size_t>(i - 1)] + std::log(static_cast<double>(i));
        return logs;
    }();
    // A negative n is read as 0.
    if (n < tabled) return table[static_cast<std::size_t>(std::max(n, 0))];
    double sum = table[tabled - 1];
    for (int i = tabled; i <= n; ++i) sum += std::log(static_cast<double>(i));
    return sum;
}

// Turns a natural logarithm of an amplitude ratio into dB: ln 2 becomes 6.02 dB.
constexpr double decibelsPerNeper = 20 / 2.302585092994045684;  // 20 / ln 10

}  // namespace

// A transmitter of 47 dBm (50 W) without a given figure gets 43 + 17 = 60 dB, which leaves its
// harmonics at -13 dBm.
double harmonicAttenuationDb(double txPowerDbm, const std::optional<double>& given) {
    if (given) return *given;
    return 43 + (txPowerDbm - 30);  // 43 + 10 log10(W)
}

// The reference is the two-signal product of the same order, split as evenly as can be.
// Multipliers 2 and -1 give 0 dB; three multipliers of 1 give ln(2! 1!), or 6.02 dB. Signs play no
// part.
double combinationGainDb(std::span<const int> multipliers) {
    // C(k) / C_ref(n) = (n! / prod |k_i|!) / (n! / (ceil(n/2)! floor(n/2)!)): the n! cancel.
    int n = 0;
    double logRatio = 0;
    for (int k : multipliers) {
        n += std::abs(k);
        logRatio -= logFactorial(std::abs(k));
    }
    logRatio += logFactorial((n + 1) / 2) + logFactorial(n / 2);
    return decibelsPerNeper * logRatio;
}

// Even orders above 2 take the intercept of the odd order below: 4 uses the third-order one, 6 the
// fifth, 8 the seventh. Orders from 9 up share the ninth.
double interceptDbm(const ReceiverLevels& receiver, int order) {
    if (order <= 2) return receiver.iip2Dbm;
    if (order < 5) return receiver.iip3Dbm;
    if (order < 7) return receiver.iip5Dbm;
    if (order < 9) return receiver.iip7Dbm;
    return receiver.iip9Dbm;
}

double productLevelDbm(std::span<const LevelSignal> signals, const ReceiverLevels& receiver,
                       const std::optional<double>& harmonicAttenuation) {
    // A lone signal does not mix, so no intercept enters: it arrives directly, or as a harmonic
    // put down by the transmitter's attenuation.
    if (signals.size() == 1) {
        const LevelSignal& signal = signals.front();
        const double atReceiver = signal.txPowerDbm - signal.isolationDb;
        if (signal.multiplier == 1) return atReceiver;
        return atReceiver - harmonicAttenuationDb(signal.txPowerDbm, harmonicAttenuation);
    }
    std::array<int, maxSignals> multipliers{};
    int order = 0;
    double level = 0;
    // Signals past maxSignals are left out of the sum, the order and the combination gain alike,
    // so the three stay consistent.
    for (std::size_t s = 0; s < signals.size() && s < multipliers.size(); ++s) {
        const int k = std::abs(signals[s].multiplier);
        multipliers[s] = k;
        order += k;
        level += k * (signals[s].txPowerDbm - signals[s].isolationDb);
    }
    // Multipliers 2 and -1 with both signals at -30 dBm and a third-order intercept of 0 dBm give
    // 3 x -30 - 2 x 0 + 0 = -90 dBm.
    return level - (order - 1) * interceptDbm(receiver, order) +
           combinationGainDb(std::span<const int>(multipliers.data(), std::min(signals.size(), multipliers.size())));
}

double channelShareDb(double offsetMhz, double productWidthMhz, double channelWidthMhz, double selectivityDb) {
    const double outsideFactor = std::pow(10.0, -selectivityDb / 10);
    const double channelEdge = channelWidthMhz / 2;
    // A product without width is either wholly in the channel, edge included, or wholly out; this
    // also keeps the division below from a zero width.
    if (productWidthMhz <= 0) return std::fabs(offsetMhz) <= channelEdge ? 0.0 : -selectivityDb;
    const double overlap =
        std::min(offsetMhz + productWidthMhz / 2, channelEdge) - std::max(offsetMhz - productWidthMhz / 2, -channelEdge);
    // Apart, the overlap is negative and counts as 0, leaving -selectivityDb. A 0.02 MHz product
    // 0.01 MHz off a 0.02 MHz channel is half inside, about -3 dB at high selectivity.
    const double inside = std::clamp(overlap / productWidthMhz, 0.0, 1.0);
    return 10 * std::log10(inside + (1 - inside) * outsideFactor);
}

std::string_view levelKindName(LevelKind kind) {
    switch (kind) {
        case LevelKind::Blocking: return "blocking";
        case LevelKind::Overloaded: return "overloaded";
        case LevelKind::Compressed: return "compressed";
        case LevelKind::Image: return "image";
        case LevelKind::HalfIf: return "half_if";
        case LevelKind::TxNoise: return "tx_noise";
        case LevelKind::TxIntermod: return "tx_intermod";
        case LevelKind::Intermod: break;
    }
    return "intermod";
}

ProductLevel domainLevel(std::span<const LevelSignal> signals, const ReceiverLevels& receiver,
                         const std::optional<double>& harmonicAttenuation) {
    const double level = productLevelDbm(signals, receiver, harmonicAttenuation);
    // A single signal keeps its level as it is: overload and compression are judged only for
    // mixtures.
    if (signals.size() < 2) return {LevelKind::Intermod, level};
    double strongest = -std::numeric_limits<double>::infinity();
    for (const LevelSignal& signal : signals) strongest = std::max(strongest, signal.txPowerDbm - signal.isolationDb);
    // Overload is tested first, so it wins where both conditions hold.
    if (strongest >= receiver.blockingDbm) return {LevelKind::Overloaded, strongest};
    // Compared as shown: a level that rounds above its signal is out too.
    if (tenthsOf(level) > tenthsOf(strongest)) return {LevelKind::Compressed, strongest};
    return {LevelKind::Intermod, level};
}

// Exact for every level and margin: the ranges the figures are read in
// bound them well within llround's (the reasoning beside the ranges).
std::int64_t tenthsOf(double value) { return std::llround(value * 10); }

// The sign is written apart from the digits, or -5 would lose it in the whole part and not read
// "-0.5". Negating as unsigned also holds for the smallest 64-bit value.
void appendTenths(std::string& out, std::int64_t tenths) {
    if (tenths < 0) out += '-';
    const std::uint64_t magnitude =
        tenths < 0 ? 0 - static_cast<std::uint64_t>(tenths) : static_cast<std::uint64_t>(tenths);
    out += std::to_string(magnitude / 10);
    out += '.';
    out += static_cast<char>('0' + magnitude % 10);
}

std::string tenthsText(std::int64_t tenths) {
    std::string text;
    appendTenths(text, tenths);
    return text;
}

PairIsolation isolationBetween(const SiteLevels& site, int transmitter, int receiver) {
    return isolationOf(site.pairs, site.isolationDb, transmitter, receiver);
}

namespace {

// A receiver's figures: its row's, else the site-wide ones; a higher
// order's intercept not given anywhere is the receiver's third-order one.
ReceiverLevels receiverLevels(const ChannelEntry& receiver, const LevelDefaults& defaults) {
    ReceiverLevels levels;
    // This must be set before the higher orders, since `higher` falls back on it.
    levels.iip3Dbm = receiver.iip3Dbm.value_or(defaults.iip3Dbm);
    levels.iip2Dbm = receiver.iip2Dbm.value_or(defaults.iip2Dbm);
    auto higher = [&](const std::optional<double>& own, const std::optional<double>& given) {
        return own ? *own : given.value_or(levels.iip3Dbm);
    };
    levels.iip5Dbm = higher(receiver.iip5Dbm, defaults.iip5Dbm);
    levels.iip7Dbm = higher(receiver.iip7Dbm, defaults.iip7Dbm);
    levels.iip9Dbm = higher(receiver.iip9Dbm, defaults.iip9Dbm);
    levels.thresholdDbm = receiver.thresholdDbm.value_or(defaults.thresholdDbm);
    levels.selectivityDb = receiver.selectivityDb.value_or(defaults.selectivityDb);
    levels.blockingDbm = receiver.blockingDbm.value_or(defaults.blockingDbm);
    levels.bandwidthMhz = receiver.bandwidth;
    return levels;
}

}  // namespace

SiteLevels siteLevels(const Site& channels, const LevelDefaults& defaults) {
    SiteLevels levels;
    levels.isolationDb = defaults.isolationDb;
    levels.harmonicAttenuationDb = defaults.harmonicAttenuationDb;
    // Shares of a channel are switched on only for a site that bears a file name.
    levels.channelShares = !channels.fileName.empty();
    // The vectors follow table order, so entry k of a table is at k - 1, as in the isolation
    // matrix.
    for (const ChannelEntry& transmitter : channels.transmitters) {
        levels.txPowerDbm.push_back(transmitter.powerDbm.value_or(defaults.txPowerDbm));
        levels.txBandwidthMhz.push_back(transmitter.bandwidth);
    }
    for (const ChannelEntry& receiver : channels.receivers)
        levels.receivers.push_back(receiverLevels(receiver, defaults));
    levels.pairs = pairIsolations(channels, defaults.isolationDb);
    return levels;
}

}  // namespace zv
