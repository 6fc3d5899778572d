// The conflict test: a batch of stored products against the receivers, and
// one conflict line per product and receiver within its passband.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "state/state.h"
#include "services/disk.h"
#include "engine/windows.h"
#include "report/report.h"

namespace zv {

// A transmitter's frequency as conflict lines show it.
struct TransmitterField {
    std::string text;
    bool aboveBlankLimit = false;  // a first or third signal on it is shown
};

struct BlockPart;
struct EngineBlock;
struct EngineConflict;

// Where a run's findings go, chosen once per run from the set-up's letter.
enum class Destination { Nowhere, Screen, File, Printer };
Destination destinationOf(std::string_view letter);

// What takes a run's findings and its progress: the report file or the
// printer (runSinkFor), the screen of the interactive run (screenRunSink),
// or a listener of the command line. Set once per run; the run never asks where its lines
// go.
struct RunSink {
    // Before each conflict line, on the calling thread: for the run screen,
    // its progress panel brought back where the screen shows it.
    std::function<void(State& state)> beforeLine;
    // The product's record, the receiver it falls within (counted from 1) and
    // its conflict line without the line end, in the order of the report.
    // Unset: the lines go nowhere and are not even built.
    std::function<void(const ProductRecord& product, int receiver, std::string_view line)> conflict;
    // When set, a run on the engine's path hands on whole blocks here
    // instead, in the order of the report, and `conflict` is not called: a
    // call per line on the calling thread would cost more than finding the
    // conflicts does. Each block holds its lines, each with its CR LF, unless
    // `newPart` is set: then it holds what its parts made of them.
    std::function<void(std::span<const EngineBlock> blocks)> blocks;
    // Makes the part a block's conflicts go into on the worker thread that
    // found them, which appends to the block's text and gathers the rest;
    // given each conflict's line without its line end, it may read only what
    // the run does not change.
    std::function<std::unique_ptr<BlockPart>()> newPart;
    // Whether the parts read the line: building it costs as much as a CSV row.
    bool partReadsLine = true;
    // After batches are done, productsTested brought up to date.
    std::function<void(State& state)> batchTested;
};

struct RunContext;
// A generation of every product, run in the engine's place: the reference
// the tests hold the engine to.
using FullGeneration = void (*)(State& state, RunContext& context);

// How a run is computed; the findings are the same either way.
struct RunChoice {
    int threads = 0;  // 0: as runThreadCount chooses
    FullGeneration fullGeneration = nullptr;
    // The lines of products of a higher order are left out (0: none is).
    // A full generation still makes those products; the engine never does.
    int maxOrder = 0;
    // On the engine's path, called as each unit starts (EngineOutput::unitStarts).
    std::function<void(std::size_t unit, const std::function<bool()>& stopping)> unitStarts = {};
    // The most transmitters of a product; above 3 the engine alone makes
    // the products of more.
    int signals = reportSignals;
};

// What a run asks of whoever runs it, so that it reaches neither the
// screen nor the keyboard: the screens stop it on F10, the command line on
// its signals. Its progress goes to the sink's batchTested.
struct RunHooks {
    // The timer the run is timed by, seconds since midnight, and the time of
    // day (hh:mm:ss) it notes as its start.
    std::function<double()> timer = [] { return timerSeconds(); };
    std::function<std::string()> timeOfDay = [] { return clockTime(); };
    // Called often between the run's steps, on the calling thread: throws to
    // stop the run. Unset: the run goes on to its end.
    std::function<void()> stopping;
};

// What a run keeps from its start to its end besides the program's records.
struct RunContext {
    RunSink sink;  // the run's destination unless set before the run
    bool sinkChosen = false;
    RunChoice choice;
    RunHooks hooks;
    bool prepared = false;  // the two tables below are filled
    ReceiverEdges receivers;
    std::vector<TransmitterField> transmitterFields;  // entries 0.. of the transmitter table
    // While the loops fill the buffer they note here, in order, the slots
    // whose product lies within the span of the passbands at all; the batch
    // test then looks at no other slot. A buffer filled otherwise has every
    // slot tested.
    bool candidatesNoted = false;
    std::array<int, productBufferSlots> candidateSlots{};
    int candidateCount = 0;
    AppendChannel reportFile;  // "CONFLICT.DAT" for Destination::File
    std::string line;          // the conflict line being built
    int linesSinceStopCheck = 0;
};

// Asks the hooks whether the run is to stop; throws when it is.
void checkStopping(const RunContext& context);

// Works out what every batch of the run uses, and where its lines go unless
// a sink was set; the tables do not change during a run.
void prepareBatchTest(const State& state, RunContext& context);
// The sink of a run's destination, with no progress shown; its report file
// is the context's. The screen's lines are the screens' own (the run's
// screen sink): here they go nowhere.
RunSink runSinkFor(Destination destination, RunContext& context);
void prepareTransmitterFields(const State& state, std::vector<TransmitterField>& fields);
// Tests slots 1..batchLength, writes their conflict lines, brings the
// progress panel up to date and empties the buffer.
void testBatch(State& state, RunContext& context);
// After a batch's lines: the progress figures, and the buffer emptied.
void finishBatch(State& state, RunContext& context);
void writeConflictLine(State& state, RunContext& context, int slot, int receiver);
// The conflict line of a record, without its line end, appended to out.
void appendConflictLine(const std::vector<TransmitterField>& transmitterFields, const ProductRecord& record,
                        std::string& out);
// A frequency in the mask "####.####" and a multiplier in the mask "#",
// exactly as formatMask prints them, for the lines of a run.
void appendFrequencyField(std::string& out, double value);
void appendMultiplierField(std::string& out, double value);

// The report file of the run, opened on first use.
AppendChannel& reportFile(RunContext& context);

}  // namespace zv
