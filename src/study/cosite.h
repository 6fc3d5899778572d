// The co-site mechanisms beside a receiver's own intermodulation: a signal
// on a receiver's image or half-IF frequency, a transmitter's noise skirt in
// a receiver's channel, and intermodulation made in a transmitter's output
// stage by another transmitter's signal. Plain figures in and out: MHz,
// kHz where an offset is, dBm, dB and dBc/Hz.
#pragma once

#include <string_view>
#include <vector>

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

// Which side of the wanted signal the local oscillator is on.
enum class LoSide { High, Low };

// The image lies 2 IF beyond the wanted signal on the LO's side, the
// half-IF response IF / 2 beyond it on the same side.
double imageMhz(double receiverMhz, double ifMhz, LoSide lo);
double halfIfMhz(double receiverMhz, double ifMhz, LoSide lo);

// A transmitter's noise against its offset from the carrier: points of
// ascending offset, one point for a flat floor.
struct NoisePoint {
    double offsetKhz = 0;
    double dbcHz = 0;
};
struct NoiseFigure {
    std::vector<NoisePoint> points;
};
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

// A table written as OFFSET_KHZ:DBC_HZ pairs apart by ';' or blanks, the
// offsets ascending and above 0, or one figure alone for a flat floor; each
// figure from -300 to 0 dBc/Hz. False for any other text.
bool readNoiseFigure(std::string_view text, NoiseFigure& figure);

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

}  // namespace zv
