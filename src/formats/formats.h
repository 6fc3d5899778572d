// The command line's three forms of a run's findings: the report as
// "CONFLICT.DAT" has it, a CSV table of the conflicts with their
// intermodulation order, and a summary per receiver.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exact.h"
#include "state/state.h"
#include "site/channels.h"
#include "study/levels.h"

namespace zv {

// One site table of a run as the formats read it: entries 0..count, and
// the same entries as exact decimals where the table holds them.
struct RunTable {
    std::span<const double> entries;
    std::span<const Units> units;
    int count = 0;
    double operator()(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < entries.size()
                   ? entries[static_cast<std::size_t>(index)]
                   : 0.0;
    }
};

// What the formats read of a run's site and settings, which do not change
// while it goes; it views the tables of the run's owner.
struct RunTables {
    RunTable transmitters;
    RunTable receivers;
    bool exact = false;  // the run decided in exact decimals, so the tables hold them
    float harmonicOrder = 0;
    double window = 0;  // MHz: the widest passband the run took
    std::string_view transmitFileName;
    std::string_view receiveFileName;
};

// One signal of a product: a transmitter times a harmonic multiplier.
struct ProductSignal {
    int index = 0;           // the transmitter's entry in its table
    double transmitter = 0;  // MHz
    Units transmitterUnits = 0;
    int harmonic = 0;
    char sign = '+';  // how the second and third signal join in the report's family notation: '+' or '-'
    // The signed multiplier: the coefficients k of the signals add up to the
    // product, the families' absolute values resolved.
    int coefficient = 0;
    std::string_view name;  // the channel's, from a channel database; "" for a site file
};

// One conflict line with what the line does not say: the receiver it hits
// and the product's make-up and order.
struct ConflictRecord {
    int receiver = 0;  // counted from 1 in the receiver table
    double receiverFrequency = 0;
    double product = 0;
    // On a run decided in exact decimals, the receiver and the product as
    // exact decimals too.
    bool exact = false;
    Units receiverUnits = 0;
    Units productUnits = 0;
    std::array<ProductSignal, maxSignals> signals{};
    int signalCount = 0;
    int order = 0;  // the sum of the harmonic multipliers
    // The conflict line of the report: valid while the conflict is handled.
    std::string_view line;
    std::string_view receiverName;  // from a channel database
    // The estimated level at the receiver and its margin over the
    // receiver's threshold, in tenths of dBm and dB, when levels are on.
    bool leveled = false;
    // Without a level (overloaded, compressed) the level is its strongest
    // signal's, the bound it is ranked and counted by, and is not shown.
    LevelKind kind = LevelKind::Intermod;
    std::int64_t levelTenths = 0;
    std::int64_t marginTenths = 0;
    // Each signal's isolation to the receiver and where it came from.
    std::array<PairIsolation, maxSignals> isolation{};
};

ConflictRecord makeConflictRecord(const RunTables& tables, const ProductRecord& product, int receiver,
                                  std::string_view line);

// CSV with LF line ends, each field quoted where RFC 4180 asks for it.
std::string csvField(std::string_view text);
void appendCsvField(std::string& out, std::string_view text);
// `leveled`: with the columns level_dbm, margin_db and kind, then each
// signal's isolation and its source. Above reportSignals signals, each
// further signal's tx_mhz, h, op and k, their names, then with levels their
// isolations, after all of those.
std::string csvHeader(bool leveled = false, int signals = reportSignals);
// The site's frequencies as a CSV row shows them, worked out once per run:
// entries 0.. of each table.
struct CsvTexts {
    std::vector<std::string> transmitters;
    std::vector<std::string> receivers;
    // The channels' names as CSV fields, when a database gives them.
    std::vector<std::string> transmitterNames;
    std::vector<std::string> receiverNames;
    int signals = reportSignals;  // the signal columns of a row, reportSignals or more
};
CsvTexts csvTexts(const RunTables& tables);
// A conflict's CSV row appended to `out`, with no allocation where `out` has
// room: the workers make one per conflict.
void appendCsvRow(std::string& out, const ConflictRecord& conflict, const CsvTexts& texts);
// The K conflicts of highest margin, ties in the report's order (by the
// product's place, then its receiver), as their CSV rows: a bounded heap
// whose front is the one the next better conflict pushes out.
struct TopRow {
    std::int64_t marginTenths = 0;
    std::int64_t place = 0;
    int receiver = 0;
    std::string row;
};
struct TopRows {
    std::size_t most = 0;
    std::vector<TopRow> heap;
};
// Whether a conflict of that margin and place would be kept.
bool admits(const TopRows& top, std::int64_t marginTenths, std::int64_t place, int receiver);
// Returns about how much more memory the rows hold.
std::size_t offer(TopRows& top, TopRow row);
void mergeTop(TopRows& top, const TopRows& part);
// The lowest margin a conflict must pass to be kept, once K are held.
std::optional<std::int64_t> topFloor(const TopRows& top);
// The rows kept, the highest margin first.
std::string topRowsText(TopRows top);

// The channels of a product by name with their multipliers, "2×A − B",
// each name as `shown` makes it for the format; "" without names.
std::string productNames(const ConflictRecord& conflict, std::string (*shown)(std::string_view name));

// A frequency with four decimals, a value in the shortest form, an offset
// product minus receiver in kHz with three decimals.
std::string fourDecimals(double megahertz);
std::string shortestForm(double megahertz);
std::string offsetKilohertz(double product, double receiver);

// The summary: one row per receiver with conflicts, in receiver order.
struct ReceiverSummary {
    double frequency = 0;
    std::string name;  // the receiver's channel, from a channel database
    int conflicts = 0;
    int lowestOrder = 0;
    double nearestOffset = 0;  // MHz, absolute
    int nearestOrder = 0;      // of the nearest product: the lowest of equally near ones
    std::string nearestLine;   // the report line of that product, the first of equals
    // With levels: the highest margin among its conflicts, in tenths of dB,
    // and how many have a margin of 0 or more.
    bool leveled = false;
    std::int64_t worstMarginTenths = 0;
    int harmful = 0;
    int blocking = 0;  // the transmitters overloading it; their margins count among the worst
    // Its rows of the co-site kinds, image, half-IF, noise and transmitter
    // products (cositeKinds order); their margins count among the worst too.
    std::array<int, 4> cosite{};
};
inline constexpr std::array<LevelKind, 4> cositeKinds = {LevelKind::Image, LevelKind::HalfIf, LevelKind::TxNoise,
                                                         LevelKind::TxIntermod};
// Entries 1..receiveCount of the receiver table.
using SiteSummary = std::vector<ReceiverSummary>;

// The rows that one stretch of the report's conflicts gives, made apart
// (on a worker thread) and merged into the site's in the report's order:
// the same rows as adding each conflict in turn.
// A part's rows by receiver, flat and in receiver order: the calling thread
// walks every part's rows and drops them, and a node per row would cost it
// more than the workers spend making them.
template <typename Row>
using ReceiverRows = std::vector<std::pair<int, Row>>;
// The row of a receiver, made empty where there is none yet; whether it was.
template <typename Row>
std::pair<Row&, bool> receiverRow(ReceiverRows<Row>& rows, int receiver) {
    auto row = std::lower_bound(rows.begin(), rows.end(), receiver, [](const std::pair<int, Row>& entry, int r) {
        return entry.first < r;
    });
    const bool fresh = row == rows.end() || row->first != receiver;
    if (fresh) row = rows.insert(row, {receiver, Row{}});
    return {row->second, fresh};
}

struct SummaryPart {
    ReceiverRows<ReceiverSummary> rows;
};
// Returns about how much more memory the part holds.
std::size_t addToSummary(SummaryPart& part, const ConflictRecord& conflict);
void mergeSummary(SiteSummary& summary, const SummaryPart& part);
// A blocking or co-site row into the summary, after every part is merged.
void addBlockingToSummary(SiteSummary& summary, const ConflictRecord& blocking);
// The aligned table with its header row and the totals as its last line;
// `named`: with a column of the receivers' names; `leveled`: with each
// receiver's worst margin, harmful conflicts and blocking transmitters; `top` > 0: only the `top`
// receivers of highest worst margin, highest first (ties in receiver
// order), the totals still the site's.
// `cosite`: with a column of each co-site kind in it, after blocking.
std::string summaryTable(const SiteSummary& summary, bool named = false, bool leveled = false, int top = 0,
                         std::span<const LevelKind> cosite = {});
// Each column but the last padded to its widest entry, the first
// `leftColumns` on the left and the figures on the right.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows, std::size_t leftColumns);

// Whether a conflict lies within its own window: |product - receiver| no
// more than half the receiver's bandwidth and half each signal's times its
// multiplier. In exact decimals where the conflict is, else in doubles.
bool withinChannelWindow(const Site& channels, const ConflictRecord& conflict);
// The names of the receiver and the signals of a conflict, from the
// database (they point into `channels`).
void nameConflict(const Site& channels, ConflictRecord& conflict);

// The conflict's level and margin into its record.
void levelConflict(const SiteLevels& site, ConflictRecord& conflict);
// What the model gives a product of these signals with each signal's
// isolation as given (signal s at s): its kind, level and margin in tenths.
struct ConflictLevel {
    LevelKind kind = LevelKind::Intermod;
    std::int64_t levelTenths = 0;
    std::int64_t marginTenths = 0;
};
ConflictLevel conflictLevel(const SiteLevels& site, const ConflictRecord& conflict, std::span<const double> isolationDb);

// Every transmitter whose signal at a receiver reaches the receiver's
// blocking level, as a row of kind blocking: receiver by receiver in table
// order, each receiver's transmitters in theirs; only those of margin at
// least `minMargin`. Each row's line is its entry of `lines`, which the
// rows view.
struct BlockingRows {
    std::vector<std::string> lines;
    std::vector<ConflictRecord> rows;
};
BlockingRows blockingRows(const RunTables& tables, const SiteLevels& site, const Site& channels,
                          std::optional<double> minMargin);
// A transmitter's signal at a receiver where it reaches the blocking level:
// the isolation it took, its level and its margin over that level in tenths.
struct BlockingLevel {
    PairIsolation isolation;
    std::int64_t levelTenths = 0;
    std::int64_t marginTenths = 0;
};
std::optional<BlockingLevel> blockingLevel(const SiteLevels& site, int transmitter, int receiver);
// A blocking row's line, as the report-like formats show it.
std::string blockingLine(double transmitter, double receiver, std::int64_t levelTenths);

}  // namespace zv
