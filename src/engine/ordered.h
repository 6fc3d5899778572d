// Work units run on a pool of threads, their blocks handed to the calling
// thread in unit order: the order of the output is that of one thread,
// however many there are.
//
// What a run holds beyond the site's own tables is bounded whatever the
// site, by constants and by the transmitters n, never by the products or
// the conflicts:
//  - the plan: the transmitters ordered per multiplier and a row per a of
//    the first nest, (4 h + 16) n bytes (2 MB at the files' 32 767); the
//    units are made from their indices as they start (unitAt); with more
//    than three signals also a row per (signals, t1, k1) and the counts,
//    16 (N - 3) h n + 80 n bytes;
//  - per thread, the unit it runs: the third signals of its a,
//    12 h n bytes (1.2 MB at 32 767); the conflicts of one pair sum or
//    difference group held to be sorted, mostFoundConflicts (16 bytes
//    each, 256 kB), more being handed on in chunks of their offsets; and
//    the block it fills, about blockBytes;
//  - the blocks waiting for the calling thread: no unit starts while they
//    hold mostWaitingBytes (8 MB), a running unit's worker waits while its
//    own hold mostUnitBytes / threads (16 MB over all threads) or, for the
//    unit taken next, mostUnitBytes; the calling thread holds what it
//    takes while it writes it, and the blocks written go back to the
//    threads that made them, each keeping emptied ones of at most
//    mostUnitBytes / threads to fill again (ordered.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "engine/engine.h"

namespace zv {

struct OrderedPool;
struct OrderedRun;

// A block as it waits for the calling thread; the last block of a unit ends it.
struct UnitPart {
    EngineBlock block;
    bool last = false;
    std::size_t bytes = 0;  // blockMemory when it was handed over
    int maker = 0;          // the thread that made it (UnitOutput::worker), which gets it back
};

// Where a unit puts its output while it runs.
struct UnitOutput {
    EngineBlock block;
    const OrderedRun* run = nullptr;
    OrderedPool* pool = nullptr;  // null: the calling thread runs the unit and takes each block at once
    std::size_t unit = 0;
    bool byCaller = false;  // run by the calling thread beside the workers, between its takes
    // The thread that runs the unit: 0 the calling thread, 1 to threads - 1
    // the workers, so that a unit may add into what its thread keeps.
    int worker = 0;
    // The unit a worker claimed as this one handed on its last block, to run next.
    std::optional<std::size_t> claimed;
};

struct OrderedRun {
    std::size_t units = 0;
    // Threads in all, the calling thread one of them: it takes the blocks
    // and runs units itself while there is little to take. 1: it runs every
    // unit alone.
    int threads = 1;
    // Runs one unit; may run on any thread, several at once.
    std::function<void(std::size_t unit, UnitOutput& out)> work;
    // Takes the blocks on the calling thread, in unit order: all those that
    // are ready at once.
    std::function<void(std::span<const EngineBlock> blocks)> take;
    // Runs on the calling thread at least every 10 ms while it waits.
    std::function<void()> idle;
};

// Hands the block gathered so far on; the last block of a unit ends it. May
// wait while earlier blocks of the unit are not yet taken. Throws
// UnitsCancelled when the run is being stopped.
void handOverBlock(UnitOutput& out, bool last);
struct UnitsCancelled {};
// Whether the run is being stopped: a long unit looks now and then and
// leaves by UnitsCancelled, so that stopping never waits for it. In a unit
// of the calling thread's, each look also takes the blocks that are ready
// and runs `idle`.
bool unitsCancelled(const UnitOutput& out);

// Runs every unit and returns once the last block is taken. Whatever `take`
// or `idle` throws, and whatever a unit throws, stops the workers and is
// rethrown here once they are gone.
void runUnitsInOrder(const OrderedRun& run);

}  // namespace zv
