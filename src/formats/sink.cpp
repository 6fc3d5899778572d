#include "formats/sink.h"

#include "services/disk.h"
#include "engine/candidates.h"
#include "engine/products.h"
#include "engine/windows.h"

namespace zv {

ConflictRecord recordOf(const SinkRun& run, const ProductRecord& product, int receiver, std::string_view line) {
    ConflictRecord conflict = makeConflictRecord(run.tables, product, receiver, line);
    if (!run.channels.fileName.empty()) nameConflict(run.channels, conflict);
    return conflict;
}

namespace {

// A deviation widens the window of a product of order k by k times it, and
// a channel database gives each receiver and transmitter its own width; the
// run took the widest window, and each conflict is held to its own.
bool kept(const SinkRun& run, const ConflictRecord& conflict) {
    const CheckOptions& options = run.options;
    if (options.maxOrder != 0 && conflict.order > options.maxOrder) return false;
    if (!run.channels.fileName.empty()) return withinChannelWindow(run.channels, conflict);
    if (options.deviation == 0) return true;
    if (conflict.exact) {
        const Units halfWidth = run.passbandUnits + conflict.order * run.deviationUnits;
        return withinWindow(conflict.productUnits, windowAround(conflict.receiverUnits, halfWidth));
    }
    return withinPassband(conflict.product, conflict.receiverFrequency,
                          widenedPassband(options.passband, conflict.order, options.deviation));
}

}  // namespace

bool keptWithLevel(const SinkRun& run, ConflictRecord& conflict) {
    if (!kept(run, conflict)) return false;
    if (!run.levels.on) return true;
    if (!run.levels.kinds.has(Finding::Intermod)) return false;
    levelConflict(run.levels.site, conflict);
    return !run.levels.minMargin || static_cast<double>(conflict.marginTenths) / 10 >= *run.levels.minMargin;
}

void SaturatedBands::note(const SpectrumPicture& picture, const PicturePart& part) {
    for (const auto& [receiver, tally] : part.tallies)
        if (saturated(picture, receiver))
            flags_[static_cast<std::size_t>(receiver)].store(true, std::memory_order_relaxed);
}

bool takeSerialConflict(CheckSink& sink, EngineBlock& block, const EngineConflict& conflict, std::string_view line) {
    clearBlock(block);
    block.part = sink.newPart();
    if (block.part) {
        block.part->add(conflict, line, block.text);
    } else {
        block.text += line;
        block.text += crlf;
    }
    return sink.take({&block, 1});
}

}  // namespace zv
