// Any bytes as the texts of a transmitter and a receiver file, in memory:
// the transmitters up to the first NUL, the receivers after it (both the
// whole input when it holds none). Up to 64 KB, so that lines past 255
// characters and texts past 32 767 entries and lines are reached. Lines
// keep every character, a test set-up loads tables that fit their counts
// with the receivers ascending, and sorted receivers sort to themselves.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sites/sitefiles.h"
#include "sitechecks.h"
#include "support.h"

using zv::fuzz::check;

namespace {

bool isLineEnd(char ch) { return ch == '\r' || ch == '\n'; }

// Lines hold no line ends and at most 255 characters, and between them they
// hold every other character of the text, in order.
void checkLines(const std::vector<std::string>& lines, std::string_view text) {
    std::string joined;
    for (const std::string& line : lines) {
        check(line.size() <= 255, "a line is at most 255 characters");
        check(std::none_of(line.begin(), line.end(), isLineEnd), "a line holds no line end");
        joined += line;
    }
    std::string expected(text);
    std::erase_if(expected, isLineEnd);
    check(joined == expected, "the lines hold every character but the line ends");
}

constexpr std::size_t limit = static_cast<std::size_t>(zv::siteFileEntryLimit);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = bytes.find('\0');
    const std::string_view transmitters = bytes.substr(0, nul);
    const std::string_view receivers = nul == std::string_view::npos ? bytes : bytes.substr(nul + 1);

    const std::vector<std::string> lines = zv::siteTextLines(receivers);
    checkLines(lines, receivers);
    checkLines(zv::siteTextLines(transmitters), transmitters);

    std::optional<std::string> sorted;
    try {
        sorted = zv::sortedReceiveText(receivers, "SITE.RCV");
        check(lines.size() <= limit, "more than 32767 lines are refused");
    } catch (const zv::DeviceError& error) {
        check(zv::fuzz::isTooManyEntries(error) && lines.size() > limit, "only more than 32767 lines are refused");
        return 0;
    }
    check(sorted.has_value() == !lines.empty(), "a text without lines is not sorted");
    if (sorted) check(zv::sortedReceiveText(*sorted, "SITE.RCV") == sorted, "sorted receivers sort to themselves");

    zv::State state;
    state.transmitFileName = "SITE.XMT";
    state.receiveFileName = "SITE.RCV";
    try {
        zv::loadSiteTexts(state, transmitters, receivers);
    } catch (const zv::DeviceError& error) {
        // The sorted receivers hold one entry a line: only the transmitters
        // can be too many.
        check(zv::fuzz::isTooManyEntries(error) && transmitters.size() > limit,
              "only a text of more than 32767 entries is refused");
        return 0;
    }
    zv::fuzz::checkTable(state.transmitTable, state.transmitCount);
    zv::fuzz::checkTable(state.receiveTable, state.receiveCount);
    if (sorted) {
        check(state.receiveCount == static_cast<int>(lines.size()), "one receiver a line");
        const std::vector<double>& values = state.receiveTable.entries;
        check(std::is_sorted(values.begin() + 1, values.end()), "the receivers ascend");
    }
    return 0;
}
