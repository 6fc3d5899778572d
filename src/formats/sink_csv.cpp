// The CSV table of the conflicts, a row each as the workers find them, or
// with --top only the K of highest margin: a bounded heap per part, the
// merged K-th margin a floor the workers read.
#include <algorithm>
#include <atomic>
#include <limits>

#include "formats/sink.h"
#include "common/nametext.h"

namespace zv {
namespace {

// The CSV's texts of the site's frequencies and, from a database, of its
// channels' names, entries 0.. as the tables have them; `spreadsheetSafe`:
// the names a spreadsheet would run made safe.
CsvTexts csvTextsOf(const RunTables& tables, const Site& channels, bool spreadsheetSafe, int signals) {
    CsvTexts texts = csvTexts(tables);
    texts.signals = std::max(signals, reportSignals);
    if (channels.fileName.empty()) return texts;
    auto nameField = [spreadsheetSafe](const ChannelEntry& entry) {
        return csvField(spreadsheetSafe ? spreadsheetSafeText(entry.name) : entry.name);
    };
    texts.transmitterNames.emplace_back();
    for (const ChannelEntry& transmitter : channels.transmitters)
        texts.transmitterNames.push_back(nameField(transmitter));
    texts.receiverNames.emplace_back();
    for (const ChannelEntry& receiver : channels.receivers) texts.receiverNames.push_back(nameField(receiver));
    return texts;
}

class CsvSink final : public PartSink<CsvSink> {
public:
    struct Part {
        TopRows top;  // with --top; else the rows are the block's text
    };

    explicit CsvSink(const SinkRun& run)
        : run_(run),
          texts_(csvTextsOf(run.tables, run.channels, run.options.spreadsheetSafe, run.options.signals)),
          top_{static_cast<std::size_t>(std::max(run.options.top, 0)), {}} {}

    // The blocking rows come first, as the run's pairs give them; with --top
    // they rank among the conflicts, before any of equal margin.
    void begin(const SinkWrite& write) override {
        write(csvHeader(run_.levels.on, texts_.signals));
        const std::vector<ConflictRecord>& blocking = run_.levels.blocking.rows;
        std::string rows;
        for (std::size_t b = 0; b < blocking.size(); ++b) {
            if (top_.most == 0) {
                appendCsvRow(rows, blocking[b], texts_);
                continue;
            }
            TopRow row{blocking[b].marginTenths,
                       static_cast<std::int64_t>(b) - static_cast<std::int64_t>(blocking.size()),
                       blocking[b].receiver,
                       {}};
            appendCsvRow(row.row, blocking[b], texts_);
            offer(top_, std::move(row));
        }
        if (const auto floor = topFloor(top_)) floorTenths_.store(*floor, std::memory_order_relaxed);
        if (!rows.empty()) write(rows);
    }
    bool readsLine() const override { return false; }
    Part emptyPart() const { return Part{TopRows{top_.most, {}}}; }

    Added add(Part& part, const EngineConflict& found, std::string_view line, std::string& text) const {
        // Unnamed: a row takes the channels' names from the texts.
        ConflictRecord conflict = makeConflictRecord(run_.tables, found.product, found.receiver, line);
        if (!keptWithLevel(run_, conflict)) return {};
        if (top_.most == 0) {
            appendCsvRow(text, conflict, texts_);
            return {true, 0};
        }
        return addToTop(part.top, conflict, found.place);
    }

    void merge(const Part& part) {
        if (top_.most == 0) return;
        mergeTop(top_, part.top);
        if (const auto floor = topFloor(top_)) floorTenths_.store(*floor, std::memory_order_relaxed);
    }

    void finish(const SinkWrite& write, double) override {
        if (top_.most > 0) write(topRowsText(std::move(top_)));
    }

private:
    // A conflict's row is made only when it would be kept, so that most
    // conflicts of a dense site cost no text. The floor: the margin the
    // merged rows have reached so far; a conflict found later in the report
    // must pass it, equals coming after.
    Added addToTop(TopRows& top, const ConflictRecord& conflict, std::int64_t place) const {
        if (conflict.marginTenths <= floorTenths_.load(std::memory_order_relaxed)) return {};
        if (!admits(top, conflict.marginTenths, place, conflict.receiver)) return {};
        TopRow row{conflict.marginTenths, place, conflict.receiver, {}};
        appendCsvRow(row.row, conflict, texts_);
        return {true, offer(top, std::move(row))};
    }

    const SinkRun& run_;
    const CsvTexts texts_;
    TopRows top_;
    std::atomic<std::int64_t> floorTenths_{std::numeric_limits<std::int64_t>::min()};
};

}  // namespace

std::unique_ptr<CheckSink> csvSink(const SinkRun& run) { return std::make_unique<CsvSink>(run); }

}  // namespace zv
