// The report as "CONFLICT.DAT" has it: the engine's lines as they come,
// between the header and the run's summary.
#include <string>
#include <vector>

#include "formats/sink.h"
#include "services/disk.h"

namespace zv {
namespace {

void writeLines(const SinkWrite& write, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += crlf;
    }
    write(text);
}

class ReportSink final : public CheckSink {
public:
    explicit ReportSink(const SinkRun& run) : run_(run) {}
    void begin(const SinkWrite& write) override { writeLines(write, run_.reportHeader()); }
    std::unique_ptr<BlockPart> newPart() const override { return nullptr; }
    bool take(std::span<const EngineBlock> blocks) override {
        for (const EngineBlock& block : blocks)
            if (!block.text.empty()) return true;
        return false;
    }
    void finish(const SinkWrite& write, double elapsedSeconds) override {
        writeLines(write, run_.reportSummary(elapsedSeconds));
    }

private:
    const SinkRun& run_;
};

}  // namespace

std::unique_ptr<CheckSink> reportSink(const SinkRun& run) { return std::make_unique<ReportSink>(run); }

}  // namespace zv
