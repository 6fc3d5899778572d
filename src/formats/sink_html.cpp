// The study page: the picture's part and a bounded selection of the worst
// conflicts per part, merged into the site's; the selection's bounds are
// published to the workers as the study's atomics.
#include "formats/html.h"
#include "formats/sink.h"

namespace zv {
namespace {

class HtmlSink final : public PartSink<HtmlSink> {
public:
    using Part = StudyPart;

    explicit HtmlSink(const SinkRun& run)
        : run_(run), study_(startStudy(run.tables, run.options)), saturated_(run.tables.receivers.count) {
        study_.picture.leveled = run.levels.on;
        if (!run.channels.fileName.empty()) nameStudy(study_, run.channels);
    }

    void begin(const SinkWrite&) override {}
    Part emptyPart() const { return {}; }

    Added add(Part& part, const EngineConflict& found, std::string_view line, std::string&) const {
        ConflictRecord conflict = recordOf(run_, found.product, found.receiver, line);
        if (!keptWithLevel(run_, conflict)) return {};
        return {true, addToStudy(part, study_, conflict, saturated_[conflict.receiver])};
    }

    void merge(const Part& part) {
        mergeStudy(study_, part);
        saturated_.note(study_.picture, part.picture);
    }

    void finish(const SinkWrite& write, double) override {
        addBlockingToStudy(study_, run_.levels.blocking.rows);
        writeStudyPage(study_, write);
    }

private:
    const SinkRun& run_;
    SiteStudy study_;
    SaturatedBands saturated_;
};

}  // namespace

std::unique_ptr<CheckSink> htmlSink(const SinkRun& run) { return std::make_unique<HtmlSink>(run); }

}  // namespace zv
