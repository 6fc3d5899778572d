// Frequencies for a new transmitter or receiver at a site: for each
// candidate, the conflict lines a run would add with it, worked out without
// running the site again for every candidate.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/exact.h"
#include "common/tables.h"

namespace zv {

// FM carriers swing by their deviation, and a product of order k by k times
// it: such a product conflicts within passband + k × deviation of a
// receiver. Both in MHz.
double widenedPassband(double passband, int order, double deviation);

// The run's test of one product against one receiver's window.
bool withinPassband(double product, double receiver, double halfWidth);

// The site a sweep adds a channel to: its tables as a run has them, the
// receivers ascending.
struct SweepSite {
    const FrequencyTable& transmitters;
    int transmitCount = 0;
    const FrequencyTable& receivers;
    int receiveCount = 0;
};

// A line a sweep found within its windows, as the run with the candidate
// would print and test it.
struct SweepLine {
    ProductRecord product;  // `units` set on a sweep in exact decimals
    // The receiver counted from 1 in the site's table; one past the site's
    // receivers for the new one (a new receiver's, or a pair's).
    int receiver = 0;
    double receiverFrequency = 0;
    Units receiverUnits = 0;
    bool exact = false;
};

// Whether a line counts, and with levels its margin in tenths of dB.
struct LineVerdict {
    bool counts = false;
    std::int64_t marginTenths = 0;
};

struct SweepSettings {
    int harmonic = 3;          // the highest multiplier, 1 to 3
    double passband = 0.0125;  // MHz
    double deviation = 0;      // MHz
    int maxOrder = 0;          // 0: every order
    int threads = 1;
    // Told now and then, on the calling thread, the share of the sweep done.
    std::function<void(double share)> progress;
    // The passband's magnitude and the deviation (MHz) as exact decimals,
    // where their texts are ones.
    std::optional<Units> passbandUnits;
    std::optional<Units> deviationUnits = Units{0};
    // Runs on the calling thread at least every 10 ms while the sweep runs
    // (between its units on one thread): whatever it throws stops the sweep
    // and comes out of it, as whatever the sweep's threads throw does.
    std::function<void()> idle;
    // A new transmitter's sweep holds the pair sums and differences of the
    // site in slices by value, at most this many at once (24 bytes each; a
    // value that many pairs share counts once), whatever the transmitters;
    // the figures are the same for any bound.
    std::size_t mostValues = std::size_t{1} << 20;
    // Where each receiver has a window of its own, or levels weigh the
    // lines: the windows above are then the widest, and every line within
    // one is put to the judge, counting only where it says so. A value that
    // many pairs share is then held once for each of them. With `leveled`
    // the worst line is the one of highest margin, the first in the report
    // of equals.
    std::function<LineVerdict(const SweepLine&)> judge;
    bool leveled = false;
    // Without levels a judged line of order k within sureHalfWidth[k] of its
    // receiver (sureHalfWidthUnits[k] on a sweep in exact decimals) counts
    // without asking: the judge would keep it.
    std::vector<double> sureHalfWidth;
    std::vector<Units> sureHalfWidthUnits;
};

// What a new transmitter's sweep held of the pair values: the most at once,
// in how many slices and groups of slices held together.
struct SweepFootprint {
    std::size_t mostValuesHeld = 0;
    std::size_t slices = 0;
    std::size_t groups = 0;
};

// The candidates of a sweep, ascending: each as the double its text reads
// as, and as the exact decimal of that text where every candidate is one
// (`units` is empty otherwise).
struct Candidates {
    std::vector<double> frequencies;
    std::vector<Units> units;
};

// A sweep decides on exact decimals, as a run of the site with a candidate
// added does, when the site's frequencies, the passband, the deviation and
// the candidates all are ones; otherwise the whole sweep is in doubles.
bool exactSweep(const SweepSite& site, const SweepSettings& settings, const Candidates& candidates);

// What a candidate adds to the site's run. On a sweep in exact decimals the
// candidate and the offsets are also held as those decimals, and they are
// what is shown.
struct CandidateFigures {
    double frequency = 0;
    bool exact = false;
    Units units = 0;
    std::int64_t conflicts = 0;  // conflict lines
    int lowestOrder = 0;         // 0 without conflicts
    double nearestOffset = 0;    // MHz, the smallest |product - receiver|
    Units nearestOffsetUnits = 0;
    // The nearest line's product and receiver, as the loops form them.
    double nearestProduct = 0, nearestReceiver = 0;
    // The worst line: of the lowest order, nearest its receiver, the first
    // of equals in the report's order; with levels, of the highest margin.
    ProductRecord worst;
    double worstReceiver = 0;
    std::int64_t worstMarginTenths = 0;
    // A new transmitter only: the multipliers m for which m × frequency lies
    // within a receiver's window (bit m), and the spacing to the nearest
    // transmitter of the site (MHz; infinite on a site without one).
    unsigned ownHarmonics = 0;
    double spacing = std::numeric_limits<double>::infinity();
    Units spacingUnits = 0;
};

// The site's tables as a run has them (receivers ascending). A new
// transmitter is taken as the last entry of the transmitter table.
std::vector<CandidateFigures> sweepTransmitters(const SweepSite& site, const SweepSettings& settings,
                                                const Candidates& candidates, SweepFootprint* footprint = nullptr);
std::vector<CandidateFigures> sweepReceivers(const SweepSite& site, const SweepSettings& settings,
                                             const Candidates& candidates);

// A repeater pair for each candidate transmitter: its receiver as the run's
// table holds it (ascending with the transmitters; in exact decimals where
// they are), and how many of the site's receivers come before it there.
struct PairReceivers {
    Candidates frequencies;
    std::vector<int> places;
};

// What each pair adds: the lines with its transmitter, at every receiver
// and its own, and the site's lines at its receiver. Decided in exact
// decimals where the transmitters' candidates and the receivers both are.
std::vector<CandidateFigures> sweepPairs(const SweepSite& site, const SweepSettings& settings,
                                         const Candidates& transmitters, const PairReceivers& receivers);

}  // namespace zv
