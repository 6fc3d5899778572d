// The remedies: each part's tallies per transmitter and receiver, merged
// into the site's and ranked at the end. They need levels, which the
// format turns on by itself.
#include "formats/remedies.h"
#include "formats/sink.h"

namespace zv {
namespace {

class RemediesSink final : public PartSink<RemediesSink> {
public:
    using Part = RemedyPart;

    explicit RemediesSink(const SinkRun& run) : run_(run), harmful_(harmfulTenths(run.levels.minMargin)) {}

    void begin(const SinkWrite&) override {}
    bool readsLine() const override { return false; }
    Part emptyPart() const { return {}; }

    Added add(Part& part, const EngineConflict& found, std::string_view line, std::string&) const {
        ConflictRecord conflict = recordOf(run_, found.product, found.receiver, line);
        if (!keptWithLevel(run_, conflict)) return {};
        return {true, addToRemedies(part, conflict, harmful_, run_.levels.site)};
    }

    void merge(const Part& part) { mergeRemedies(remedies_, part); }

    void finish(const SinkWrite& write, double) override {
        addBlockingToRemedies(remedies_, run_.levels.blocking.rows, harmful_, run_.levels.site);
        write(remediesTable(remedies_, run_.channels, run_.tables));
    }

private:
    const SinkRun& run_;
    const std::int64_t harmful_;
    SiteRemedies remedies_;
};

}  // namespace

std::unique_ptr<CheckSink> remediesSink(const SinkRun& run) { return std::make_unique<RemediesSink>(run); }

}  // namespace zv
