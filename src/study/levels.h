// The estimated level of a conflicting product at its receiver's input and
// its margin over what the receiver tolerates: a transmitter on the
// receiver, a transmitter's own harmonic, or the receiver's intermodulation
// of two or more signals from its intercept points. Levels in dBm,
// isolations and attenuations in dB.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "site/levelfigures.h"
#include "site/site.h"
#include "study/isolation.h"

namespace zv {

// The site-wide figures of the level model, for what the database does not
// give: dBm, and dB of isolation between every transmitter and receiver
// antenna; no harmonic attenuation: the spurious limit of each power.
struct LevelDefaults {
    double txPowerDbm = 40;
    double iip3Dbm = -20;
    double iip2Dbm = 40;
    // The fifth, seventh and ninth order's: the receiver's third-order one
    // where not given, a simplification (see interceptDbm).
    std::optional<double> iip5Dbm, iip7Dbm, iip9Dbm;
    double thresholdDbm = -120;
    // dB: how far the receiver's selectivity puts down what lies outside
    // its channel.
    double selectivityDb = 60;
    // dBm: a signal at the receiver at or above it overloads the receiver,
    // and the intercept extrapolation no longer holds.
    double blockingDbm = -25;
    double isolationDb = 70;
    std::optional<double> harmonicAttenuationDb;
};

// One signal of a product: its transmitter's power, the isolation from its
// antenna to the receiver's, and the magnitude of its multiplier.
struct LevelSignal {
    double txPowerDbm = 0;
    double isolationDb = 0;
    int multiplier = 1;
};

struct ReceiverLevels {
    double iip3Dbm = 0;
    double iip2Dbm = 0;
    double iip5Dbm = 0;
    double iip7Dbm = 0;
    double iip9Dbm = 0;
    double thresholdDbm = 0;
    double selectivityDb = 0;
    double blockingDbm = 0;
    double bandwidthMhz = 0;  // the channel's width
};

// What a row of levels is: a product with its level (today's rows), a
// transmitter overloading a receiver, or a product the model gives no
// level: one of its signals overloads the receiver, or its extrapolation
// would exceed its strongest signal, where the receiver is compressed and
// no longer follows the intercept's slope.
// The co-site mechanisms' rows come after: a signal on a receiver's image
// or half-IF frequency, a transmitter's noise in its channel, a product
// made in a transmitter's output stage.
enum class LevelKind { Intermod, Blocking, Overloaded, Compressed, Image, HalfIf, TxNoise, TxIntermod };
std::string_view levelKindName(LevelKind kind);
inline bool hasLevel(LevelKind kind) { return kind != LevelKind::Overloaded && kind != LevelKind::Compressed; }

// Without a level, the bound a product ranks and counts by: its strongest
// signal, which no product of it exceeds.
struct ProductLevel {
    LevelKind kind = LevelKind::Intermod;
    double levelDbm = 0;
};
// The product's level within the model's domain: a carrier or a harmonic
// always has one; a product made in the receiver only while every signal
// is below the receiver's blocking level and its extrapolated level is not
// above its strongest signal.
ProductLevel domainLevel(std::span<const LevelSignal> signals, const ReceiverLevels& receiver,
                         const std::optional<double>& harmonicAttenuation);

// The intercept point an order's extrapolation starts from. Data sheets
// and measurements give the second, third and at most the odd orders up to
// the ninth: an even order above 2 takes the odd one below it (an even
// product of a balanced front end falls off no slower than that one), an
// order above 9 the ninth's, the highest measured.
double interceptDbm(const ReceiverLevels& receiver, int order);

// A harmonic's attenuation below its carrier: the one given, else the
// common spurious limit 43 + 10 log10(power in W).
double harmonicAttenuationDb(double txPowerDbm, const std::optional<double>& given);
// 20 log10(C(k) / C_ref(n)) for multipliers of magnitudes k, n their sum:
// how much more often the n-th order term makes this product than the
// two-signal product its intercept point is defined by.
double combinationGainDb(std::span<const int> multipliers);
// The product's level at the receiver's input.
double productLevelDbm(std::span<const LevelSignal> signals, const ReceiverLevels& receiver,
                       const std::optional<double>& harmonicAttenuation);

// How much of a product reaches the receiver, in dB (0 or less): its
// spectrum taken flat over `productWidthMhz` around `offsetMhz` from the
// channel's centre, the share within the channel in full and the rest put
// down by the selectivity. A product of no width is a line, in the channel
// or not.
double channelShareDb(double offsetMhz, double productWidthMhz, double channelWidthMhz, double selectivityDb);

// A value in tenths, as the outputs show it and decide on it.
std::int64_t tenthsOf(double value);
void appendTenths(std::string& out, std::int64_t tenths);
std::string tenthsText(std::int64_t tenths);

// The site's figures for the model: per transmitter its power and
// bandwidth, per receiver its intercepts, threshold, selectivity and
// channel (entry k of a table at k - 1), and the isolation of every
// transmitter and receiver pair, the default where neither a rule nor
// geometry gives it.
struct SiteLevels {
    std::vector<double> txPowerDbm;
    std::vector<double> txBandwidthMhz;
    // Only a database gives channels: two site files' window is the
    // channel, and all of a product in it counts.
    bool channelShares = false;
    std::vector<ReceiverLevels> receivers;
    double isolationDb = 70;
    PairIsolations pairs;
    std::optional<double> harmonicAttenuationDb;
};
PairIsolation isolationBetween(const SiteLevels& site, int transmitter, int receiver);

// The site's figures from its channels (their own columns, else the
// defaults), its isolation rules and its antennas' places; a DeviceError
// as pairIsolations gives it for rules it refuses.
SiteLevels siteLevels(const Site& site, const LevelDefaults& defaults);

}  // namespace zv
