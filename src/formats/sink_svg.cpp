// The spectrum picture: the parts' markers merged into the site's, the
// receivers already full of markers published to the workers.
#include "formats/cosite_rows.h"
#include "formats/sink.h"

namespace zv {
namespace {

// Draws the run's conflicts as one spectrum picture, written in a single piece by finish. Workers
// add the conflicts that pass the window, order and level tests to their block's part, and the
// calling thread merges each part into the picture, then flags its full receivers for the workers
// still running.
class SvgSink final : public PartSink<SvgSink> {
public:
    using Part = PicturePart;

    explicit SvgSink(const SinkRun& run)
        : run_(run), picture_(startPicture(run.tables, run.options)), saturated_(run.tables.receivers.count) {
        picture_.leveled = run.levels.on;
        picture_.cositeKinds = cositeKindsOf(run.levels.kinds);
        // The pair rows go in before the first merge, so finish has only to write.
        addPairRowsToPicture(picture_, run.levels.blocking.rows);
        if (!run.channels.fileName.empty()) nameChannels(picture_, run.channels);
    }

    void begin(const SinkWrite&) override {}
    Part emptyPart() const { return {}; }

    Added add(Part& part, const EngineConflict& found, std::string_view line, std::string&) const {
        ConflictRecord conflict = recordOf(run_, found.product, found.receiver, line);
        if (!keptWithLevel(run_, conflict)) return {};
        // Indexed by the receiver's table entry: 3 receivers give 4 flags, 0 to 3.
        return {true, addToPicture(part, conflict, saturated_[conflict.receiver])};
    }

    void merge(const Part& part) {
        mergePicture(picture_, part);
        saturated_.note(picture_, part);
    }

    void finish(const SinkWrite& write, double) override { write(pictureSvg(picture_)); }

private:
    const SinkRun& run_;
    SpectrumPicture picture_;
    SaturatedBands saturated_;
};

}  // namespace

std::unique_ptr<CheckSink> svgSink(const SinkRun& run) { return std::make_unique<SvgSink>(run); }

}  // namespace zv
