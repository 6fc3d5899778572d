// The study page: the picture's part and a bounded selection of the worst
// conflicts per part, merged into the site's; the selection's bounds are
// published to the workers as the study's atomics. With levels, the
// remedies' tallies beside them.
#include "formats/html.h"
#include "formats/remedies.h"
#include "formats/cosite_rows.h"
#include "formats/sink.h"

namespace zv {
namespace {

// Gathers a run's conflicts into one study page, written whole at the end. Workers turn each
// conflict that passes the window, order and level tests into entries of their block's part; the
// calling thread merges the parts, and finish adds the blocking rows before it writes. The workers
// read the receivers' flags while merging sets them, so those are atomic.
struct StudyAndRemedies {
    StudyPart study;
    RemedyPart remedies;
};

class HtmlSink final : public PartSink<HtmlSink> {
public:
    using Part = StudyAndRemedies;

    explicit HtmlSink(const SinkRun& run)
        : run_(run),
          study_(startStudy(run.tables, run.options)),
          saturated_(run.tables.receivers.count),
          harmful_(harmfulTenths(run.levels.minMargin)) {
        study_.picture.leveled = run.levels.on;
        study_.picture.cositeKinds = cositeKindsOf(run.levels.kinds);
        if (!run.channels.fileName.empty()) nameStudy(study_, run.channels);
    }

    void begin(const SinkWrite&) override {}
    Part emptyPart() const { return {}; }

    Added add(Part& part, const EngineConflict& found, std::string_view line, std::string&) const {
        ConflictRecord conflict = recordOf(run_, found.product, found.receiver, line);
        if (!keptWithLevel(run_, conflict)) return {};
        // A flag read too early as false only makes the part hold more than it needs.
        const std::size_t bytes = addToStudy(part.study, study_, conflict, saturated_[conflict.receiver]);
        return {true, bytes + addToRemedies(part.remedies, conflict, harmful_, run_.levels.site)};
    }

    void merge(const Part& part) {
        mergeStudy(study_, part.study);
        // After mergeStudy, since the flags are judged on the merged picture.
        saturated_.note(study_.picture, part.study.picture);
        mergeRemedies(remedies_, part.remedies);
    }

    void finish(const SinkWrite& write, double) override {
        // Blocking rows are in no part, so they are added here, once; in merge they would count
        // again for each part.
        addBlockingToStudy(study_, run_.levels.blocking.rows);
        if (run_.levels.on) {
            addBlockingToRemedies(remedies_, run_.levels.blocking.rows, harmful_, run_.levels.site);
            // Set before writeStudyPage, which takes the study with this section in it.
            study_.remediesSection = remediesHtml(remedies_, run_.channels, run_.tables);
        }
        writeStudyPage(study_, write);
    }

private:
    // Held by reference: the run must outlive the sink.
    const SinkRun& run_;
    SiteStudy study_;
    SaturatedBands saturated_;
    const std::int64_t harmful_;
    SiteRemedies remedies_;
};

}  // namespace

std::unique_ptr<CheckSink> htmlSink(const SinkRun& run) { return std::make_unique<HtmlSink>(run); }

}  // namespace zv
