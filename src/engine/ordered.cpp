// The ordered pool. What holds whenever the lock is free:
//  - nextTake <= nextStart <= nextTake + window: at most a window of units
//    are in flight, started and not yet taken whole, and unit u has the
//    slot u % window to itself while it is;
//  - only the calling thread advances nextTake, and only past a unit whose
//    last block it took; workers and the calling thread advance nextStart,
//    one unit a claim;
//  - a slot is reused only after its unit was taken whole, and is then
//    empty, as the unit that takes it over finds it;
//  - a slot holds the blocks of its unit not yet taken, in the order they
//    were handed on, and `bytes` their memory; waitingBytes is the sum over
//    the slots;
//  - what waits is bounded by constants and the window, never by the site:
//    no unit starts while the blocks waiting hold mostWaitingBytes, and a
//    unit hands a block on only while its slot holds less than unitBytes
//    (mostUnitBytes for the unit taken next), so that no slot holds more
//    than mostUnitBytes and a block;
//  - a thread's `returned` holds the blocks it made that were taken since
//    it last came by: it collects them as it claims a unit or hands a block
//    on, keeps a few to fill again and frees the rest.
// A Debug build asserts the first three where they change.
#include "engine/ordered.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace zv {

namespace {

// Units in flight per thread: a slow unit holds up the calling thread, and
// the others go on meanwhile.
constexpr std::size_t unitsPerThread = 32;
// What bounds the blocks' memory whatever the site: no unit starts while
// the blocks waiting for the calling thread hold this much, and a unit's
// worker waits once its own blocks hold mostUnitBytes / threads, or
// mostUnitBytes for the unit the calling thread takes next: it writes
// that unit's blocks as they come, but one whose lines come faster than
// they are written would otherwise pile them up without end. At most
// about 8 + 16 + 16 MB wait, and the calling thread holds no more than
// that while it writes.
constexpr std::size_t mostWaitingBytes = 8 << 20;
constexpr std::size_t mostUnitBytes = 16 << 20;
// The calling thread looks up from its wait this often.
constexpr auto idleInterval = std::chrono::milliseconds(10);

// A unit in flight: its blocks waiting for the calling thread, and where its
// worker waits while the blocks waiting take too much memory.
struct Slot {
    std::deque<UnitPart> waiting;
    std::size_t bytes = 0;  // of its blocks waiting
    std::condition_variable handOverOpen;
};

// The blocks one thread made, back from the calling thread.
struct MadeBlocks {
    std::vector<EngineBlock> returned;   // under the lock: taken since the thread last came by
    std::vector<EngineBlock> collected;  // its own: what it took from `returned`, empty between visits
    std::vector<EngineBlock> spare;      // its own: emptied, to fill again
    std::size_t spareBytes = 0;          // their memory
};

// Blocks taken in unit order, with the threads that made them.
struct TakenBlocks {
    std::vector<EngineBlock> blocks;
    std::vector<int> makers;
};

}  // namespace

// Every waiter has a condition of its own, and is woken only when it may
// go on: a wake-up for all would have every blocked worker contend for
// the lock with the calling thread.
struct OrderedPool {
    const OrderedRun& run;
    std::size_t window;     // units in flight at most
    std::size_t unitBytes;  // a unit's blocks waiting at most
    std::mutex mutex;
    std::vector<Slot> slots;                // unit u at u % window
    std::condition_variable blockWaiting;   // the calling thread waits here for the unit it takes next
    std::condition_variable windowOpen;     // workers wait here for a unit they may start
    std::size_t waitingBytes = 0;           // of all blocks waiting
    std::set<std::size_t> handOverWaiting;  // the units whose workers wait to hand a block on
    // Per thread, the blocks taken for it to fill again or free: freeing them
    // would cost the calling thread a third as much again as writing them.
    std::vector<MadeBlocks> made;
    std::size_t nextStart = 0;
    std::size_t nextTake = 0;
    bool stopping = false;
    std::atomic<bool> cancelled{false};  // stopping, for the units to look at without the lock
    std::exception_ptr failure;
    std::vector<std::thread> workers;
    const std::thread::id caller = std::this_thread::get_id();  // that takes the blocks

    // `threads` in all, the calling thread one of them.
    OrderedPool(const OrderedRun& r, std::size_t threads)
        : run(r),
          window(unitsPerThread * threads),
          unitBytes(std::max<std::size_t>(2 * blockBytes, mostUnitBytes / threads)),
          slots(window),
          made(threads) {}
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;
    // No worker outlives the run, however it ends.
    ~OrderedPool() {
        stop();
        for (std::thread& worker : workers) worker.join();
    }
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        cancelled.store(true, std::memory_order_relaxed);
        for (Slot& slot : slots) slot.handOverOpen.notify_all();
        windowOpen.notify_all();
        blockWaiting.notify_all();
    }
    // Under the lock: whether the worker of `unit` may hand a block on. The
    // unit taken next may hold more, as the calling thread waits for it;
    // once it is full the calling thread takes its blocks, and wakes it.
    bool mayHandOver(std::size_t unit) const {
        return stopping || slots[unit % window].bytes < (unit == nextTake ? mostUnitBytes : unitBytes);
    }
    bool roomToStart() const { return nextStart < nextTake + window && waitingBytes < mostWaitingBytes; }
    bool mayStart() const { return stopping || nextStart >= run.units || roomToStart(); }
    // Under the lock: the waiting worker that may go on first, the one of
    // the lowest unit, as the calling thread needs it soonest; or null.
    std::condition_variable* nextHandOver() {
        if (handOverWaiting.empty() || !mayHandOver(*handOverWaiting.begin())) return nullptr;
        return &slots[*handOverWaiting.begin() % window].handOverOpen;
    }
    // Under the lock: whether the calling thread, about to wait for the unit
    // it takes next, had better run the next unit itself. Not while a block's
    // worth of text waits: writing that comes first.
    bool callerMayStart() const {
        return !stopping && nextStart < run.units && nextStart < nextTake + window && waitingBytes < blockBytes &&
               slots[nextTake % window].waiting.empty();
    }
    // Under the lock, once a unit may start: the next one, whose slot its
    // unit a window before left empty.
    std::size_t claimUnit() {
        assert(nextStart < nextTake + window);
        assert(slots[nextStart % window].waiting.empty() && slots[nextStart % window].bytes == 0);
        return nextStart++;
    }
};

namespace {

// Under the lock: the blocks of `worker` taken since it last came by, for it
// to sort out once the lock is left (keepReturned).
void collectReturned(OrderedPool& pool, int worker) {
    MadeBlocks& made = pool.made[static_cast<std::size_t>(worker)];
    made.collected.swap(made.returned);
}

// On the thread that made it: keeps a block, emptied, to fill again while
// the thread's spare blocks hold less than a unit's blocks may wait with;
// else leaves it to be freed there. A block freed by another thread than
// its maker's contends for its allocator, and one freed and made again
// costs its pages anew.
bool keepSpare(OrderedPool& pool, MadeBlocks& made, EngineBlock& block) {
    clearBlock(block);
    const std::size_t bytes = blockMemory(block);
    if (made.spareBytes + bytes > pool.unitBytes) return false;
    made.spareBytes += bytes;
    made.spare.push_back(std::move(block));
    return true;
}

// Out of the lock: sorts out the blocks collected (collectReturned).
void keepReturned(OrderedPool& pool, int worker) {
    MadeBlocks& made = pool.made[static_cast<std::size_t>(worker)];
    for (EngineBlock& block : made.collected)
        if (!keepSpare(pool, made, block)) break;
    made.collected.clear();
}

// The memory of a block's contents, without the room its buffers have left.
std::size_t contentBytes(const EngineBlock& block) {
    return block.text.size() + block.lines.size() * sizeof(BlockLine) + block.conflicts.size() * sizeof(EngineConflict) +
           block.partBytes;
}

// Out of the lock, before a unit's last block is handed on: one whose
// buffers have much more room than contents (a spare one, little filled)
// goes as a copy of its contents, and its buffers are kept to fill again,
// so that the blocks waiting hold about what they count.
void handOnContentsOfLast(OrderedPool& pool, UnitOutput& out) {
    constexpr std::size_t littleRoom = 4096;
    if (blockMemory(out.block) <= 2 * contentBytes(out.block) + littleRoom) return;
    EngineBlock copy;
    copy.text = out.block.text;
    copy.lines = out.block.lines;
    copy.conflicts = out.block.conflicts;
    copy.productsDone = out.block.productsDone;
    copy.part = std::move(out.block.part);
    copy.partBytes = out.block.partBytes;
    keepSpare(pool, pool.made[static_cast<std::size_t>(out.worker)], out.block);
    out.block = std::move(copy);
}

// An empty block to fill next, with the buffers of a spare one where there is.
EngineBlock spareBlock(OrderedPool& pool, int worker) {
    MadeBlocks& made = pool.made[static_cast<std::size_t>(worker)];
    if (made.spare.empty()) return {};
    EngineBlock block = std::move(made.spare.back());
    made.spare.pop_back();
    made.spareBytes -= blockMemory(block);
    return block;
}

// Out of the lock, once the unit's block was handed on: the next one to
// fill, unless that was its last.
void nextBlock(OrderedPool& pool, UnitOutput& out, bool last) {
    keepReturned(pool, out.worker);
    out.block = last ? EngineBlock{} : spareBlock(pool, out.worker);
}

void runWorker(OrderedPool& pool, int worker) {
    std::optional<std::size_t> claimed;  // as the unit before handed on its last block
    for (;;) {
        UnitOutput out;
        out.run = &pool.run;
        out.pool = &pool;
        out.worker = worker;
        if (claimed) {
            if (pool.cancelled.load(std::memory_order_relaxed)) return;
            out.unit = *claimed;
        } else {
            std::unique_lock lock(pool.mutex);
            pool.windowOpen.wait(lock, [&] { return pool.mayStart(); });
            if (pool.stopping || pool.nextStart >= pool.run.units) return;
            out.unit = pool.claimUnit();
            collectReturned(pool, worker);
        }
        keepReturned(pool, worker);
        out.block = spareBlock(pool, worker);
        try {
            pool.run.work(out.unit, out);
        } catch (const UnitsCancelled&) {
            return;
        } catch (...) {
            {
                std::lock_guard lock(pool.mutex);
                if (!pool.failure) pool.failure = std::current_exception();
            }
            pool.stop();
            return;
        }
        claimed = out.claimed;
    }
}

// Under the lock, where the calling thread would wait for the unit it takes
// next: claims the next unit for it to run instead, when it had better.
bool claimUnitForCaller(OrderedPool& pool, std::optional<std::size_t>& help) {
    if (!pool.callerMayStart()) return false;
    help = pool.claimUnit();
    return true;
}

// Under the lock: waits at most `wait` for a block of the unit taken next,
// and rethrows what stopped the run, if anything did.
void waitForNextBlock(OrderedPool& pool, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait) {
    const Slot& next = pool.slots[pool.nextTake % pool.window];
    // The calling thread's own unit may have taken the last block.
    if (wait.count() > 0)
        pool.blockWaiting.wait_for(lock, wait, [&] {
            return pool.nextTake >= pool.run.units || !next.waiting.empty() || pool.failure;
        });
    if (pool.failure) std::rethrow_exception(pool.failure);
}

// Under the lock: moves the blocks waiting into `taken` in unit order, from
// the unit taken next up to the first one not yet handed on whole, and
// returns how many units were taken whole.
std::size_t drainInUnitOrder(OrderedPool& pool, TakenBlocks& taken) {
    std::size_t whole = 0;
    while (pool.nextTake < pool.run.units) {
        Slot& slot = pool.slots[pool.nextTake % pool.window];
        if (slot.waiting.empty()) break;
        const bool last = slot.waiting.back().last;
        for (UnitPart& part : slot.waiting) {
            pool.waitingBytes -= part.bytes;
            taken.blocks.push_back(std::move(part.block));
            taken.makers.push_back(part.maker);
        }
        slot.waiting.clear();
        slot.bytes = 0;
        if (!last) break;
        ++pool.nextTake;
        ++whole;
    }
    assert(pool.nextTake <= pool.nextStart);
    return whole;
}

// Out of the lock, after a drain: the worker that may now hand a block on,
// and, as units taken open the window and blocks taken free memory, as many
// workers as may start a unit.
void wakeAfterDrain(OrderedPool& pool, std::condition_variable* handOver, std::size_t unitsTaken, bool blocksTaken) {
    if (handOver) handOver->notify_one();
    if (unitsTaken > 1) pool.windowOpen.notify_all();
    else if (unitsTaken == 1 || blocksTaken) pool.windowOpen.notify_one();
}

// Hands the blocks drained to `take`, out of the lock, then returns each to
// the thread that made it.
void takeAndReturn(OrderedPool& pool, TakenBlocks& taken) {
    if (!taken.blocks.empty()) pool.run.take(taken.blocks);
    std::lock_guard lock(pool.mutex);
    for (std::size_t b = 0; b < taken.blocks.size(); ++b)
        pool.made[static_cast<std::size_t>(taken.makers[b])].returned.push_back(std::move(taken.blocks[b]));
    taken.blocks.clear();
    taken.makers.clear();
}

// Takes every block that waits in unit order, from the first unit not yet
// taken whole: all that is ready at once, so that the lock and the wake-ups
// cost little however small the units are. Waits at most `wait` for a
// block; returns the first unit not yet taken whole. With `help`, where the
// calling thread would wait it claims the next unit instead and returns it
// there, to run it. Only the calling thread takes.
std::size_t takeReady(OrderedPool& pool, TakenBlocks& taken, std::chrono::milliseconds wait,
                      std::optional<std::size_t>* help = nullptr) {
    assert(std::this_thread::get_id() == pool.caller);
    std::size_t unitsTaken = 0;
    std::condition_variable* handOver = nullptr;
    {
        std::unique_lock lock(pool.mutex);
        if (help && claimUnitForCaller(pool, *help)) return pool.nextTake;
        waitForNextBlock(pool, lock, wait);
        unitsTaken = drainInUnitOrder(pool, taken);
        handOver = pool.nextHandOver();
    }
    wakeAfterDrain(pool, handOver, unitsTaken, !taken.blocks.empty());
    takeAndReturn(pool, taken);
    return pool.nextTake;
}

// A unit on the calling thread, between its takes. A stop leaves it by
// UnitsCancelled; the failure behind the stop, if any, is rethrown by the
// next take.
void runOnCaller(OrderedPool& pool, std::size_t unit) {
    UnitOutput out;
    out.run = &pool.run;
    out.pool = &pool;
    out.unit = unit;
    out.byCaller = true;
    {
        std::lock_guard lock(pool.mutex);
        collectReturned(pool, out.worker);
    }
    keepReturned(pool, out.worker);
    out.block = spareBlock(pool, out.worker);
    try {
        pool.run.work(unit, out);
    } catch (const UnitsCancelled&) {
    }
}

// Under the lock: puts the block gathered into its unit's slot, to wait for
// the calling thread.
void handOverUnderLock(OrderedPool& pool, UnitOutput& out, bool last) {
    Slot& slot = pool.slots[out.unit % pool.window];
    const std::size_t bytes = blockMemory(out.block);
    slot.waiting.push_back(UnitPart{std::move(out.block), last, bytes, out.worker});
    slot.bytes += bytes;
    pool.waitingBytes += bytes;
}

// A block of the calling thread's own unit. It cannot wait for itself to
// take it: it takes whatever is ready, and while its unit's blocks hold too
// much it takes those of the units before it until its own are taken.
void handOverCallerBlock(UnitOutput& out, bool last) {
    OrderedPool& pool = *out.pool;
    Slot& slot = pool.slots[out.unit % pool.window];
    if (last) handOnContentsOfLast(pool, out);
    {
        std::lock_guard lock(pool.mutex);
        if (pool.stopping) throw UnitsCancelled{};
        handOverUnderLock(pool, out, last);
        collectReturned(pool, out.worker);
    }
    nextBlock(pool, out, last);
    TakenBlocks taken;
    for (auto wait = std::chrono::milliseconds(0);; wait = idleInterval) {
        takeReady(pool, taken, wait);
        pool.run.idle();
        std::lock_guard lock(pool.mutex);
        if (pool.stopping) throw UnitsCancelled{};
        if (last || slot.bytes < pool.unitBytes) return;
    }
}

}  // namespace

void handOverBlock(UnitOutput& out, bool last) {
    if (!out.pool) {
        out.run->take({&out.block, 1});
        clearBlock(out.block);
        return;
    }
    if (out.byCaller) {
        handOverCallerBlock(out, last);
        return;
    }
    OrderedPool& pool = *out.pool;
    std::condition_variable* handOver = nullptr;
    bool callerWaits = false;
    if (last) handOnContentsOfLast(pool, out);
    {
        std::unique_lock lock(pool.mutex);
        if (!pool.mayHandOver(out.unit)) {
            pool.handOverWaiting.insert(out.unit);
            pool.slots[out.unit % pool.window].handOverOpen.wait(lock, [&] { return pool.mayHandOver(out.unit); });
            pool.handOverWaiting.erase(out.unit);
        }
        if (pool.stopping) throw UnitsCancelled{};
        handOverUnderLock(pool, out, last);
        collectReturned(pool, out.worker);
        handOver = pool.nextHandOver();  // there may be room for another
        // The calling thread waits for no other unit's blocks.
        callerWaits = out.unit == pool.nextTake;
        // The next unit claimed at once spares the worker taking the lock again.
        if (last && !pool.stopping && pool.nextStart < pool.run.units && pool.roomToStart())
            out.claimed = pool.claimUnit();
    }
    nextBlock(pool, out, last);
    if (handOver) handOver->notify_one();
    if (callerWaits) pool.blockWaiting.notify_one();
}

bool unitsCancelled(const UnitOutput& out) {
    if (!out.pool) return false;
    if (out.byCaller) {
        TakenBlocks taken;
        takeReady(*out.pool, taken, std::chrono::milliseconds(0));
        out.pool->run.idle();
    }
    return out.pool->cancelled.load(std::memory_order_relaxed);
}

namespace {

// The workers take no signal sent to the process (a fault is still their
// own): its handler runs on the calling thread, which alone writes the
// report, so that one ending the report from the handler finds the file
// between two writes, never beside one.
void startWorkers(OrderedPool& pool, int threads) {
    sigset_t asynchronous;
    sigfillset(&asynchronous);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&asynchronous, fault);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &asynchronous, &before);
    try {
        for (int t = 1; t < threads; ++t) pool.workers.emplace_back(runWorker, std::ref(pool), t);
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void runUnitsInOrder(const OrderedRun& run) {
    if (run.threads <= 1) {
        for (std::size_t unit = 0; unit < run.units; ++unit) {
            UnitOutput out;
            out.run = &run;
            out.unit = unit;
            run.work(unit, out);
            run.idle();
        }
        return;
    }
    // The calling thread is one of the threads: a worker more would take its
    // core, and with it the writing that every unit waits for. It runs units
    // itself while there is little to write.
    OrderedPool pool(run, static_cast<std::size_t>(run.threads));
    startWorkers(pool, run.threads);
    TakenBlocks taken;
    for (;;) {
        std::optional<std::size_t> help;
        if (takeReady(pool, taken, idleInterval, &help) >= run.units) return;
        if (help) runOnCaller(pool, *help);
        run.idle();
    }
}

}  // namespace zv
