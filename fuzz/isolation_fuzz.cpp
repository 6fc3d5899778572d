// Any bytes as an isolation file on disk, up to 64 KB, so that lines past
// 4096 characters are reached. A refusal names the file and the line and
// quotes a line only in part; the rows taken hold an isolation of 0 dB or
// more, in file order; a trailing end-of-file mark changes nothing.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "site/channels.h"
#include "services/disk.h"
#include "support.h"

using zv::fuzz::check;

namespace {

std::vector<zv::IsolationRow> readOrRefuse(std::string_view bytes, bool& refused) {
    zv::fuzz::writeBytes("PAIRS.csv", bytes);
    refused = false;
    try {
        return zv::readIsolationRows("PAIRS.csv");
    } catch (const zv::DeviceError& error) {
        check(error.message.starts_with("PAIRS.csv:"), "a refusal names the file and the line");
        check(error.message.find('\n') == std::string::npos, "a refusal is one line");
        // 60 characters quoted, each at most a six-character escape.
        check(error.message.size() < 600, "a refusal quotes a line only in part");
        refused = true;
        return {};
    }
}

bool sameRows(const std::vector<zv::IsolationRow>& a, const std::vector<zv::IsolationRow>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t r = 0; r < a.size(); ++r)
        if (a[r].line != b[r].line || a[r].transmitter != b[r].transmitter || a[r].receiver != b[r].receiver ||
            a[r].isolationDb != b[r].isolationDb)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::fuzz::enterScratchDirectory();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bool refused = false;
    const std::vector<zv::IsolationRow> rows = readOrRefuse(bytes, refused);
    if (refused) return 0;
    check(zv::longLineAt(bytes, zv::databaseLineLimit) == std::string_view::npos, "no line taken is too long");
    std::size_t lastLine = 1;  // the header's
    for (const zv::IsolationRow& row : rows) {
        check(row.line > lastLine, "rows in file order, after the header");
        lastLine = row.line;
        check(std::isfinite(row.isolationDb) && row.isolationDb >= 0, "an isolation of 0 dB or more");
    }
    if (bytes.find(zv::endOfFileMark) == std::string_view::npos && (bytes.ends_with('\n') || bytes.ends_with('\r'))) {
        const std::vector<zv::IsolationRow> marked = readOrRefuse(std::string(bytes) + "\x1a\r\n \x1a", refused);
        check(!refused && sameRows(marked, rows), "a trailing mark changes no row");
    }
    return 0;
}
