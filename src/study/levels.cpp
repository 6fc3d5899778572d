#include "study/levels.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace zv {
namespace {

// ln(n!), from a table for the orders a site has and by sums beyond it:
// lgamma would write the global signgam from the workers.
double logFactorial(int n) {
    constexpr int tabled = 64;
    static const std::array<double, tabled> table = [] {
        std::array<double, tabled> logs{};
        for (int i = 2; i < tabled; ++i)
            logs[static_cast<std::size_t>(i)] = logs[static_cast<std::size_t>(i - 1)] + std::log(static_cast<double>(i));
        return logs;
    }();
    if (n < tabled) return table[static_cast<std::size_t>(std::max(n, 0))];
    double sum = table[tabled - 1];
    for (int i = tabled; i <= n; ++i) sum += std::log(static_cast<double>(i));
    return sum;
}

constexpr double decibelsPerNeper = 20 / 2.302585092994045684;  // 20 / ln 10

}  // namespace

double harmonicAttenuationDb(double txPowerDbm, const std::optional<double>& given) {
    if (given) return *given;
    return 43 + (txPowerDbm - 30);  // 43 + 10 log10(W)
}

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

double productLevelDbm(std::span<const LevelSignal> signals, const ReceiverLevels& receiver,
                       const std::optional<double>& harmonicAttenuation) {
    if (signals.size() == 1) {
        const LevelSignal& signal = signals.front();
        const double atReceiver = signal.txPowerDbm - signal.isolationDb;
        if (signal.multiplier == 1) return atReceiver;
        return atReceiver - harmonicAttenuationDb(signal.txPowerDbm, harmonicAttenuation);
    }
    std::array<int, 8> multipliers{};
    int order = 0;
    double level = 0;
    for (std::size_t s = 0; s < signals.size() && s < multipliers.size(); ++s) {
        const int k = std::abs(signals[s].multiplier);
        multipliers[s] = k;
        order += k;
        level += k * (signals[s].txPowerDbm - signals[s].isolationDb);
    }
    const double intercept = order == 2 ? receiver.iip2Dbm : receiver.iip3Dbm;
    return level - (order - 1) * intercept +
           combinationGainDb(std::span<const int>(multipliers.data(), std::min(signals.size(), multipliers.size())));
}

// Exact for every level and margin: the ranges the figures are read in
// bound them well within llround's (the reasoning beside the ranges).
std::int64_t tenthsOf(double value) { return std::llround(value * 10); }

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

SiteLevels siteLevels(const Site& channels, const LevelDefaults& defaults) {
    SiteLevels levels;
    levels.isolationDb = defaults.isolationDb;
    levels.harmonicAttenuationDb = defaults.harmonicAttenuationDb;
    for (const ChannelEntry& transmitter : channels.transmitters)
        levels.txPowerDbm.push_back(transmitter.powerDbm.value_or(defaults.txPowerDbm));
    for (const ChannelEntry& receiver : channels.receivers)
        levels.receivers.push_back({receiver.iip3Dbm.value_or(defaults.iip3Dbm),
                                    receiver.iip2Dbm.value_or(defaults.iip2Dbm),
                                    receiver.thresholdDbm.value_or(defaults.thresholdDbm)});
    levels.pairs = pairIsolations(channels, defaults.isolationDb);
    return levels;
}

}  // namespace zv
