// The run's engine: the conflicts of the three loop nests, found without
// generating the products that cannot lie within the receivers' span, on
// as many threads as asked, and handed back in the loops' own order.
//
// Four stages, each with one job:
//  - generation: the loop nests cut into work units in loop order, each
//    made from its index when it is run, so that the plan holds a few
//    entries per transmitter however many units there are;
//  - the candidate filter: for a pair's sum or difference, the third
//    signals that can bring a product within the span, found by bisection
//    over the transmitters sorted by value per harmonic;
//  - the exact test: each candidate computed as the loops compute it and
//    put to the batch test's receiver search (forEachConflictFast);
//  - the ordered writer: the units' findings taken on the calling thread in
//    unit order (runEngine).
//
// A product's place is its position in the loop order, counted from 0; the
// count of products before a place is what "Calc Done" and the batches are
// worked out from, so the figures advance exactly as when every product is
// generated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/tables.h"
#include "engine/enumerator.h"
#include "engine/products.h"
#include "engine/windows.h"

namespace zv {

// A stretch of the loop order: `pairs` pairs of the first nest from
// (firstA, firstI) on, all of that a, in the order of i; or the second and
// third nests whole; or, for manySignals of 4 or more, the products of that
// many transmitters whose first is firstA with multiplier firstM and whose
// second is one of the `pairs` from firstI on.
struct WorkUnit {
    int firstA = 1;
    int firstI = 1;
    std::int64_t pairs = 0;
    bool lastNests = false;
    int manySignals = 0;
    int firstM = 0;
    std::int64_t firstProduct = 0;  // the place of its first product
    std::int64_t products = 0;
};

struct PlanRow {
    std::int64_t firstUnit = 0;
    std::int64_t firstProduct = 0;
};

// The nest after the three, of the products of 4 to `signals` distinct
// transmitters t1 < t2 < ... with multipliers k of 1 to h in magnitude
// whose orders |k1| + |k2| + ... are highestOrder at most, each once up to
// its sign: k1 is positive as it is walked, and a product whose sum is
// negative has every k negated. Its order: by the number of transmitters,
// then t1, k1, t2, k2, ... in turn, each k in the order +1, -1, +2, -2, ...
// (k1 1, 2, ...), the last transmitter and its multiplier found by
// bisection, as the third signal of the pair nest is.
struct ManyNest {
    int signals = 0;  // below 4: the nest is empty
    int highestOrder = 0;
    // completions[r][b]: the signed multipliers of r signals whose orders
    // add up to b at most, so that a partial product's products are
    // counted without being made.
    std::vector<std::vector<std::int64_t>> completions;
    // C(a, k) at a (signals + 1) + k, a from 0 to n, for the same counts.
    std::vector<std::int64_t> binomials;
    // Per (s, t1, |k1|), at ((s - 4) n + t1 - 1) h + |k1| - 1: its first
    // unit and the place of its first product; then one more row.
    std::vector<PlanRow> rows;
    std::int64_t firstUnit = 0;
    std::int64_t firstProduct = 0;
    std::int64_t products = 0;
    // What r more signals of order b at most can add, per (r, b) at
    // r * (highestOrder + 1) + b: the sums of their lowest and highest
    // values as merged windows, ascending. A partial sum none of them
    // brings within the span is not extended.
    std::vector<std::vector<Window<double>>> reachBinary;
    std::vector<std::vector<Window<Units>>> reachUnits;
    // Only the products whose last transmitter is this one, at their places
    // (0: every product): those with a transmitter added last to a site.
    int onlyLast = 0;
};

// A group whose conflicts are many is sorted and handed on in chunks of
// this many at most (16 bytes each), so that a unit's memory does not grow
// with the receivers its products hit.
constexpr std::size_t mostFoundConflicts = 1 << 14;

// Everything the units read: built before any unit runs and not changed
// while they run, so any number of threads may share it.
struct EnginePlan {
    int n = 0;
    int h = 0;
    // The highest order whose lines are wanted: products of higher orders
    // are never made, though they keep their places in the loop order.
    int highestOrder = 0;
    const HarmonicTable* harmonics = nullptr;
    const ReceiverEdges* receivers = nullptr;
    // Receivers out of order or a signal that is not a finite number: no
    // product can be skipped, and every one is tested as the loops test it.
    bool everyProduct = false;
    bool exact = false;  // decided in exact decimals: on the harmonics' and the receivers' units
    Window<double> span;
    Window<Units> unitsSpan;
    // Per multiplier m (1..h): the transmitters 1..n ordered by H(m, x).
    std::vector<std::vector<int>> byValue;
    // Per a of the first nest (rows[a - 1]), the index of its first unit and
    // the place of its first product; then one more row for the second and
    // third nests, which are the last unit. A unit holds unitPairs pairs of
    // one a (fewer at the end of an a): see unitAt.
    std::vector<PlanRow> rows;
    std::int64_t unitPairs = 1;     // pairs per unit at most, whatever their products
    std::int64_t unitProducts = 1;  // products per unit at most, where a pair holds fewer
    std::int64_t products = 0;      // of the whole run
    // The conflicts of one pair sum or difference group held at once at
    // most, to be put into the loops' order: more are handed on in chunks.
    std::size_t mostFound = mostFoundConflicts;
    // The most transmitters of a product kept: 1 or 2 leave out the
    // products of more, which keep their places; above 3 `many` has them.
    int signals = reportSignals;
    ManyNest many;
};

// The number of units of a plan, and unit `index` of it, made in a few
// steps from the rows: units are handed out lazily, in any order.
std::size_t unitCount(const EnginePlan& plan);
WorkUnit unitAt(const EnginePlan& plan, std::size_t index);
// The memory the plan holds, in bytes: a few entries per transmitter.
std::size_t planMemory(const EnginePlan& plan);

// One conflict: the product's record as the loops store it, the receiver
// it falls within (counted from 1) and the product's place.
struct EngineConflict {
    ProductRecord product;
    int receiver = 0;
    std::int64_t place = 0;
};

// A product's order, the sum of its multipliers, from its record.
int productOrder(const ProductRecord& product);
// The highest order a run up to multiplier h keeps: every order (3 h) for
// a maxOrder of 0, else the lower of the two.
int keptOrder(int h, int maxOrder);

// Whether the engine may skip products: the receivers ascend, the passband
// is not negative and every signal is a finite number. Otherwise its plan
// has every product tested (EnginePlan::everyProduct). The site comes as the
// harmonics of its transmitters 1..transmitters and its receivers' windows.
bool canSkipProducts(const HarmonicTable& harmonics, int transmitters, const ReceiverEdges& receivers, int h);

// The plan of a run up to multiplier h whose lines of an order above
// maxOrder (0: none) are left out, of products of up to `signals`
// transmitters; it points into `harmonics` and `receivers`, which must
// outlive it and stay unchanged. Above 3 signals the products must be
// countable (manyProductCount).
EnginePlan planRun(const HarmonicTable& harmonics, int transmitters, const ReceiverEdges& receivers, int h,
                   int maxOrder = 0, int signals = reportSignals);

// The products of 4 to `signals` transmitters of n up to multiplier h and
// of order maxOrder at most (every order for 0), or nothing when they are
// more than a run can count (2^62).
std::optional<std::int64_t> manyProductCount(int n, int h, int signals, int maxOrder);
// The products of a run: its three nests' and those of more transmitters.
std::int64_t runProductCount(int n, int h, int signals, int maxOrder);

// Every conflict of the run, or of one of its units, on the calling thread
// in loop order. Returns the most conflicts of one group held at once
// (never more than plan.mostFound).
std::size_t forEachConflict(const EnginePlan& plan, const std::function<void(const EngineConflict&)>& hit);
std::size_t forEachConflict(const EnginePlan& plan, const WorkUnit& unit,
                            const std::function<void(const EngineConflict&)>& hit);

// What a unit hands to the calling thread, in loop order: the lines of its
// conflicts one after the other in `text`, with each line's product place
// and end, the conflicts themselves where they are asked for, and the
// number of products, from the start of the run, whose lines are all in
// this block or before it. A unit with many conflicts hands them on in
// several blocks of about blockBytes of text each.
struct BlockLine {
    std::int64_t place = 0;
    std::size_t end = 0;  // one past the line's last byte in `text`
};
// What an output gathers from a block's conflicts besides text (a summary's
// rows, say), made on the worker with the block and taken with it: each
// output its own type, so that adding a conflict is one call and no cast.
struct BlockPart {
    virtual ~BlockPart() = default;
    // Adds one conflict, given its line (empty where the output does not
    // read it), and may append to the block's text; returns about how much
    // more memory the part holds. Runs on the worker threads.
    virtual std::size_t add(const EngineConflict& conflict, std::string_view line, std::string& text) = 0;
};
struct EngineBlock {
    std::string text;
    std::vector<BlockLine> lines;
    std::vector<EngineConflict> conflicts;  // per line, when EngineOutput::records
    std::int64_t productsDone = 0;
    std::unique_ptr<BlockPart> part;  // null until the output gathers into it
    std::size_t partBytes = 0;        // about what `part` holds, as it tells it
};
constexpr std::size_t blockBytes = 64 * 1024;

// Empties a block and keeps its buffers.
void clearBlock(EngineBlock& block);
// The memory a block holds.
std::size_t blockMemory(const EngineBlock& block);

struct EngineOutput {
    bool records = false;  // the blocks carry each conflict's record as well as its line
    // Appends what one conflict gives to a block's text (its line, a CSV
    // row, or nothing) and may gather from it into the block; runs on the
    // worker threads, so it may only read what does not change during the run.
    std::function<void(const EngineConflict& conflict, EngineBlock& block)> format;
    // Takes the blocks on the calling thread, in loop order: all those that
    // are ready at once, so that a report can take them in one write.
    std::function<void(std::span<const EngineBlock> blocks)> take;
    // Runs on the calling thread at least every 10 ms while it waits for a
    // unit, so that F10 and the signals are answered.
    std::function<void()> idle;
    // Called as each unit starts, on the thread that runs it, with what tells
    // whether the run is being stopped (on the calling thread, asking also
    // takes the blocks that are ready and runs `idle`). Whoever paces the
    // run may wait here: a test holds the later units until it has stopped
    // the run, so that the stop always comes part-way.
    std::function<void(std::size_t unit, const std::function<bool()>& stopping)> unitStarts = {};
};

// Runs the plan on `threads` threads, the calling one among them (1: on the
// calling thread alone), and
// returns once the last block is taken. Whatever `take` or `idle` throws
// (F10, a report that cannot be written) stops the workers and is rethrown
// here once they are gone; at most a fixed number of units is in flight.
void runEngine(const EnginePlan& plan, int threads, const EngineOutput& output);

inline constexpr const char* threadsVariable = "ZENDROVAR_THREADS";
// What is wrong with ZENDROVAR_THREADS, in one line naming it, or "" when it
// is not set or holds a whole number from 1 to 1024.
std::string threadsVariableProblem();
// Threads for a run: `asked` when it is 1 or more, else ZENDROVAR_THREADS
// when it holds a whole number from 1 to 1024, else one per core.
int runThreadCount(int asked);

}  // namespace zv
