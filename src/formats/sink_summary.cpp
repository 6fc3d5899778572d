// The summary: a row per receiver, the parts' flat rows in receiver order
// merged into the site's; with --top only the receivers of highest margin.
#include "formats/cosite_rows.h"
#include "formats/sink.h"

namespace zv {
namespace {

class SummarySink final : public PartSink<SummarySink> {
public:
    using Part = SummaryPart;

    explicit SummarySink(const SinkRun& run) : run_(run) {}

    void begin(const SinkWrite&) override {}
    Part emptyPart() const { return {}; }

    Added add(Part& part, const EngineConflict& found, std::string_view line, std::string&) const {
        ConflictRecord conflict = recordOf(run_, found.product, found.receiver, line);
        if (!keptWithLevel(run_, conflict)) return {};
        return {true, addToSummary(part, conflict)};
    }

    void merge(const Part& part) { mergeSummary(summary_, part); }

    void finish(const SinkWrite& write, double) override {
        for (const ConflictRecord& blocking : run_.levels.blocking.rows) addBlockingToSummary(summary_, blocking);
        write(summaryTable(summary_, !run_.channels.fileName.empty(), run_.levels.on, run_.options.top,
                           cositeKindsOf(run_.levels.kinds)));
    }

private:
    const SinkRun& run_;
    SiteSummary summary_;
};

}  // namespace

std::unique_ptr<CheckSink> summarySink(const SinkRun& run) { return std::make_unique<SummarySink>(run); }

}  // namespace zv
