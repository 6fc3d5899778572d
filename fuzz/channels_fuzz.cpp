// Any bytes as a channel database, in memory, up to 128 KB, so that tables
// past 32 767 entries and lines past 4096 characters are reached. A refusal
// names the file and quotes a line only in part; the rows taken are valid,
// within the tables' limits, and give tables the site-file readers load; a
// trailing end-of-file mark changes nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "site/channels.h"
#include "site/decimaltext.h"
#include "site/strictsites.h"
#include "services/disk.h"
#include "sitechecks.h"
#include "support.h"

using zv::fuzz::check;

namespace {

constexpr std::string_view fileName = "SITE.csv";

// The first few problems and a count of the others, the first beginning
// with the file's name, each quoting no more than two parts of a line of
// 60 characters, each character shown as an escape of at most six.
void checkRefusal(const zv::DeviceError& error) {
    check(error.message.starts_with(fileName), "a refusal names the file");
    check(error.message.size() < 6 * 600, "a refusal quotes lines only in part");
}

bool validFrequency(const std::string& text) {
    zv::DecimalText number;
    return zv::readSiteFrequency(text, number);
}

bool sameTable(const zv::FrequencyTable& a, const zv::FrequencyTable& b) {
    if (a.entries.size() != b.entries.size() || a.exact != b.exact || a.units != b.units) return false;
    for (std::size_t k = 0; k < a.entries.size(); ++k)
        if (std::memcmp(&a.entries[k], &b.entries[k], sizeof(double)) != 0) return false;
    return true;
}

// The tables of the site are those the site-file readers load from its
// frequencies written a line each, the receivers through the sort.
void checkTablesOfText(const zv::State& site, const std::vector<zv::ChannelRow>& rows) {
    std::string transmitText, receiveText;
    for (const zv::ChannelRow& row : rows) {
        if (!row.transmitValue.empty()) transmitText += row.transmitValue + std::string(zv::crlf);
        if (!row.receiveValue.empty()) receiveText += row.receiveValue + std::string(zv::crlf);
    }
    zv::State text;
    text.transmitFileName = text.receiveFileName = std::string(fileName);
    zv::loadSiteTexts(text, transmitText, receiveText);
    check(sameTable(site.transmitTable, text.transmitTable) && sameTable(site.receiveTable, text.receiveTable),
          "the tables the text gives");
}

void checkRows(std::string_view bytes, const std::vector<zv::ChannelRow>& rows) {
    check(zv::longLineAt(bytes, zv::databaseLineLimit) == std::string_view::npos, "no line taken is too long");
    std::size_t lastLine = 0;
    int transmitters = 0, receivers = 0;
    for (const zv::ChannelRow& row : rows) {
        check(row.line > lastLine, "rows in file order");
        lastLine = row.line;
        check(!row.name.empty(), "every row is named");
        check(!row.transmit.empty() || !row.receive.empty(), "every row has a frequency");
        check(row.transmit.empty() || validFrequency(row.transmit), "a transmit frequency is one");
        check(row.receive.empty() || validFrequency(row.receive), "a receive frequency is one");
        transmitters += row.transmit.empty() ? 0 : 1;
        receivers += row.receive.empty() ? 0 : 1;
    }
    check(transmitters <= zv::siteFileEntryLimit && receivers <= zv::siteFileEntryLimit, "tables within the limit");
    const zv::Site site = zv::siteChannels(fileName, rows, zv::DefaultPassband{});
    zv::State state;
    state.transmitFileName = state.receiveFileName = std::string(fileName);
    zv::loadSite(state, site);
    check(state.transmitCount == transmitters && state.receiveCount == receivers, "one entry a frequency");
    checkTablesOfText(state, rows);
    zv::fuzz::checkTable(state.transmitTable, state.transmitCount);
    zv::fuzz::checkTable(state.receiveTable, state.receiveCount);
    check(site.transmitters.size() == static_cast<std::size_t>(transmitters) &&
              site.receivers.size() == static_cast<std::size_t>(receivers),
          "an entry beside each table's entry");
}

bool sameRows(const std::vector<zv::ChannelRow>& a, const std::vector<zv::ChannelRow>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t r = 0; r < a.size(); ++r)
        if (a[r].line != b[r].line || a[r].name != b[r].name || a[r].transmit != b[r].transmit ||
            a[r].receive != b[r].receive)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> warnings;
    std::vector<zv::ChannelRow> rows;
    try {
        rows = zv::checkChannelText(fileName, bytes, warnings);
    } catch (const zv::DeviceError& error) {
        checkRefusal(error);
        return 0;
    }
    checkRows(bytes, rows);
    for (const std::string& warning : warnings) check(warning.size() < 600, "a warning quotes a cell only in part");
    // A mark after the last line end, and blanks after it, end the text.
    if (bytes.find(zv::endOfFileMark) == std::string_view::npos && (bytes.ends_with('\n') || bytes.ends_with('\r'))) {
        std::vector<std::string> again;
        const std::vector<zv::ChannelRow> marked =
            zv::checkChannelText(fileName, std::string(bytes) + "\x1a \r\n\x1a", again);
        check(sameRows(marked, rows), "a trailing mark changes no row");
    }
    return 0;
}
