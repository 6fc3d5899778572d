// A format of `zendrovar check` as a sink of the run's conflicts: it begins
// the output, makes what each conflict gives into a part of its own type on
// the worker that found the conflict, takes the parts on the calling thread
// in unit order, and finishes the output. The run knows no format; a format
// knows neither the threads nor where its bytes go.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "site/channels.h"
#include "formats/formats.h"
#include "study/cosite.h"
#include "study/levels.h"
#include "formats/check_options.h"
#include "formats/svg.h"
#include "engine/engine.h"

namespace zv {

// The level model of a run, when levels are on, with the rows of the
// transmitters that overload a receiver, which every format with levels
// shows beside the products.
struct LevelRun {
    bool on = false;
    SiteLevels site;
    std::optional<double> minMargin;
    // The blocking rows, then the co-site kinds' rows, as chosen.
    BlockingRows blocking;
    FindingSet kinds{FindingSet::bitOf(Finding::Intermod) | FindingSet::bitOf(Finding::Blocking)};
};

// What every format reads of a run, which does not change while it goes.
struct SinkRun {
    RunTables tables;
    // The report's lines before the first conflict and, given the run's
    // seconds, after the last: its owner knows the run's counts.
    std::function<std::vector<std::string>()> reportHeader;
    std::function<std::vector<std::string>(double elapsedSeconds)> reportSummary;
    const CheckOptions& options;
    const Site& channels;
    const LevelRun& levels;
    // The passband and the deviation as exact decimals, 0 where they are
    // none (the run is then in doubles and reads neither).
    Units passbandUnits = 0;
    Units deviationUnits = 0;
};

// A conflict with what the line does not say, its channels named when the
// site is a database.
ConflictRecord recordOf(const SinkRun& run, const ProductRecord& product, int receiver, std::string_view line);
// A conflict kept by its window and order is given its level, and kept
// when its margin, as shown, reaches the least asked for.
bool keptWithLevel(const SinkRun& run, ConflictRecord& conflict);

using SinkWrite = std::function<void(std::string_view bytes)>;

class CheckSink {
public:
    virtual ~CheckSink() = default;
    // What comes before the first conflict.
    virtual void begin(const SinkWrite& write) = 0;
    // Whether the blocks' conflicts go into parts; if not, the blocks carry
    // the report's lines.
    virtual bool gathers() const { return false; }
    // The part of a block, made on a worker; null when it gathers none.
    virtual std::unique_ptr<BlockPart> newPart() const = 0;
    // Whether the parts read each conflict's line.
    virtual bool readsLine() const { return true; }
    // The blocks in unit order, on the calling thread, before their text is
    // written; whether a conflict was kept in them.
    virtual bool take(std::span<const EngineBlock> blocks) = 0;
    // What comes after the last conflict.
    virtual void finish(const SinkWrite& write, double elapsedSeconds) = 0;
};

// What a format that gathers into parts adds to a conflict: whether it was
// kept, and about how much more memory its part holds.
struct Added {
    bool kept = false;
    std::size_t bytes = 0;
};

// A format `Format` with its `Part`, its `add(Part&, conflict, line, text)`
// run on the workers and its `merge(const Part&)` on the calling thread:
// each block's part is cast to its type once, where it is merged.
template <typename Format>
class PartSink : public CheckSink {
public:
    bool gathers() const final { return true; }
    std::unique_ptr<BlockPart> newPart() const final { return std::make_unique<Held>(self()); }

    bool take(std::span<const EngineBlock> blocks) final {
        bool kept = false;
        for (const EngineBlock& block : blocks) {
            if (!block.part) continue;
            const Held& held = static_cast<const Held&>(*block.part);
            kept = held.kept || kept;
            self().merge(held.part);
        }
        return kept;
    }

private:
    struct Held final : BlockPart {
        const Format& format;
        typename Format::Part part;
        bool kept = false;
        explicit Held(const Format& f) : format(f), part(f.emptyPart()) {}
        std::size_t add(const EngineConflict& conflict, std::string_view line, std::string& text) override {
            const Added added = format.add(part, conflict, line, text);
            kept = added.kept || kept;
            return added.bytes;
        }
    };
    const Format& self() const { return static_cast<const Format&>(*this); }
    Format& self() { return static_cast<Format&>(*this); }
};

// The receivers that hold no more markers, as the picture merged so far
// has them: the workers need not keep their lines.
class SaturatedBands {
public:
    explicit SaturatedBands(int receivers) : flags_(static_cast<std::size_t>(std::max(receivers, 0)) + 1) {}
    bool operator[](int receiver) const {
        return flags_[static_cast<std::size_t>(receiver)].load(std::memory_order_relaxed);
    }
    // After `part` is merged into `picture`: the bands of its receivers.
    void note(const SpectrumPicture& picture, const PicturePart& part);

private:
    std::vector<std::atomic<bool>> flags_;
};

// The loops' path, an adapter over the same sink: a conflict as a block of
// its own, filled and taken on the calling thread; its text is then the
// block's. Whether the conflict was kept.
bool takeSerialConflict(CheckSink& sink, EngineBlock& block, const EngineConflict& conflict, std::string_view line);

// The formats' sinks, one file each.
std::unique_ptr<CheckSink> reportSink(const SinkRun& run);
std::unique_ptr<CheckSink> csvSink(const SinkRun& run);
std::unique_ptr<CheckSink> summarySink(const SinkRun& run);
std::unique_ptr<CheckSink> svgSink(const SinkRun& run);
std::unique_ptr<CheckSink> htmlSink(const SinkRun& run);
std::unique_ptr<CheckSink> remediesSink(const SinkRun& run);

}  // namespace zv
