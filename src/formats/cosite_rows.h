// The co-site mechanisms' findings as rows beside the engine's products,
// as the blocking rows are: a signal on a receiver's image or half-IF
// frequency, a transmitter's noise in a receiver's channel, and a product
// made in a transmitter's output stage. Each needs levels.
#pragma once

#include <optional>
#include <vector>

#include "formats/check_options.h"
#include "formats/formats.h"
#include "site/site.h"
#include "study/cosite.h"
#include "study/levels.h"

namespace zv {

// The kinds a run with levels computes: those --kinds names, else
// intermod, blocking and each co-site kind whose figure a column or an
// option gives (an IF for image and half_if, a noise figure for tx_noise,
// a turnaround loss for tx_intermod).
FindingSet chosenFindings(const CheckOptions& options, const Site& channels);
// Whether --kinds names image or half_if where no receiver has an IF (a
// column's or --rx-if): then none is looked for.
bool imageWithoutIntermediate(const CheckOptions& options, const Site& channels);

// What the rows need of the site and the options beyond the level model,
// entry k of a table at k - 1.
struct CositeSite {
    FindingSet kinds;
    std::vector<std::optional<double>> intermediateMhz;  // per receiver; none: no image check
    std::vector<LoSide> lo;
    std::vector<double> imageRejectionDb, spuriousRejectionDb;
    std::vector<NoiseFigure> noise;  // per transmitter
    std::vector<double> turnaroundDb;
    // The transmitters' antennas and filters, for the isolation between two
    // of them: free space where both are placed, else the default.
    std::vector<std::optional<AntennaPlace>> antennas;
    std::vector<double> filterDb;
    // The windows: a database's channels, or the passband widened by the
    // deviation per order.
    bool perChannel = false;
    std::vector<double> receiverHalfMhz, transmitterHalfMhz;
    double passbandMhz = 0, deviationMhz = 0;
    int harmonics = 3;
    int highestTxOrder = 3;  // the orders of --max-order, odd ones from 3; third alone without it
};
CositeSite cositeSite(const CheckOptions& options, const Site& channels);

// Every finding of the co-site kinds chosen, kind by kind (image, half-IF,
// noise, transmitter products), receiver by receiver in table order; those
// of margin at least `minMargin`. A product or signal lies within a
// receiver's window as a conflict does, to a micro-hertz.
BlockingRows cositeRows(const RunTables& tables, const SiteLevels& site, const Site& channels, const CositeSite& cosite,
                        std::optional<double> minMargin);

// The isolation from transmitter `from`'s antenna to transmitter `to`'s
// (entries from 1).
PairIsolation transmitterIsolation(const SiteLevels& site, const CositeSite& cosite, const RunTables& tables, int from,
                                   int to);

// The co-site kinds of the set, in their order of the outputs.
std::vector<LevelKind> cositeKindsOf(const FindingSet& kinds);

// The rows of `more` after those of `rows`, every line kept with its row.
void appendRows(BlockingRows& rows, const BlockingRows& more);
// A co-site kind as the lines and the page head it: "Image", "Tx noise".
const char* cositeHeading(LevelKind kind);

}  // namespace zv
