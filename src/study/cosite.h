// The co-site mechanisms beside a receiver's own intermodulation: a signal
// on a receiver's image or half-IF frequency, a transmitter's noise skirt in
// a receiver's channel, and intermodulation made in a transmitter's output
// stage by another transmitter's signal. Plain figures in and out: MHz,
// kHz where an offset is, dBm, dB and dBc/Hz.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "site/levelfigures.h"

namespace zv {

// The typical figures where neither the database nor the command line gives
// them. Land-mobile receiver data sheets give an image and a spurious
// response rejection of 70 dB or more; the half-IF response is usually the
// weakest of the spurious ones, taken at 60 dB.
inline constexpr double typicalImageRejectionDb = 70;
inline constexpr double typicalSpuriousRejectionDb = 60;
// A solid-state amplifier's turnaround loss is about 10 dB (5 to 20 dB on
// data sheets) without an isolator; a single isolator adds some 30 dB.
// Base stations are fitted with one as a rule.
inline constexpr double turnaroundWithoutIsolatorDb = 10;
inline constexpr double typicalTurnaroundDb = turnaroundWithoutIsolatorDb + 30;
// An assumption, not a measured figure: each product two orders above the
// third, (k + 1) fA - k fB, is this much further down than the one below.
inline constexpr double txIntermodOrderStepDb = 10;

// The image lies 2 IF beyond the wanted signal on the LO's side, the
// half-IF response IF / 2 beyond it on the same side.
double imageMhz(double receiverMhz, double ifMhz, LoSide lo);
double halfIfMhz(double receiverMhz, double ifMhz, LoSide lo);

// Typical land-mobile transmitter figures (data sheets of solid-state
// base stations): -125 dBc/Hz at 25 kHz, -135 at 100 kHz, -150 at 1 MHz,
// -160 at 10 MHz and beyond.
NoiseFigure typicalTransmitterNoise();
// The noise at `offsetKhz`, interpolated linearly on log offset between
// the table's points; the first point's figure below it and the last's
// beyond it, where no data sheet says more.
double noiseDbcHz(const NoiseFigure& figure, double offsetKhz);
// The noise a transmitter puts into a receiver's channel: P + N +
// 10 log10(bandwidth in Hz) - isolation.
double transmitterNoiseDbm(double txPowerDbm, double noiseDbcHz, double bandwidthMhz, double isolationDb);

// A signal at a receiver's image or half-IF frequency, put down by the
// receiver's rejection of it.
inline double spuriousResponseDbm(double signalDbm, double rejectionDb) { return signalDbm - rejectionDb; }

// The product of order 2k + 1 that transmitter A's output stage makes of
// B's signal and radiates near A: (k + 1) fA - k fB.
double txIntermodMhz(double aMhz, double bMhz, int order);
// Its level at a receiver: B's power less the isolation from B's antenna to
// A's, A's turnaround loss (and the step of each higher order), then A's
// isolation to the receiver.
struct TxIntermodPath {
    double interfererPowerDbm = 0;   // B's
    double isolationToSourceDb = 0;  // B to A
    double turnaroundDb = typicalTurnaroundDb;
    double isolationToReceiverDb = 0;  // A to the receiver
    int order = 3;
};
double txIntermodLevelDbm(const TxIntermodPath& path);

// The kinds of finding a run computes: the engine's products at the
// receivers (with levels also those overloaded or compressed), blocking,
// and the four co-site mechanisms.
enum class Finding { Intermod, Blocking, Image, HalfIf, TxNoise, TxIntermod };
inline constexpr std::array<std::string_view, 6> findingNames = {"intermod", "blocking", "image",
                                                                 "half_if",  "tx_noise", "tx_intermod"};
struct FindingSet {
    unsigned bits = 0;
    bool has(Finding kind) const { return (bits & bitOf(kind)) != 0; }
    void add(Finding kind) { bits |= bitOf(kind); }
    // Any kind but the engine's products: those need levels.
    bool beyondIntermod() const { return (bits & ~bitOf(Finding::Intermod)) != 0; }
    static constexpr unsigned bitOf(Finding kind) { return 1U << static_cast<unsigned>(kind); }
};
// A list of kinds by name apart by commas, each once at most; false for an
// empty list or a name that is none.
bool readFindingSet(std::string_view list, FindingSet& set);

// The site-wide figures of the co-site mechanisms, for what the database
// does not give. No IF: no image or half-IF check of a receiver without
// one of its own.
struct CositeDefaults {
    std::optional<double> intermediateMhz;
    LoSide lo = LoSide::High;
    double imageRejectionDb = typicalImageRejectionDb;
    double spuriousRejectionDb = typicalSpuriousRejectionDb;
    // Given on the command line: they also choose their kinds by default.
    std::optional<NoiseFigure> noise;
    std::optional<double> turnaroundDb;
    std::optional<FindingSet> kinds;  // --kinds; else every kind the data supports
};

}  // namespace zv
