#include "report/report.h"

#include "common/numbers.h"
#include "console/console.h"
#include "console/disk.h"
#include "sites/listing.h"

namespace zv {

std::vector<std::string> reportHeaderLines(const State& state) {
    std::vector<std::string> lines;
    lines.push_back(std::string(23, ' ') + "Zendrovar Conflict Report");
    lines.push_back("                 Time Now " + clockTime() + "  Today's Date " + clockDate());
    lines.emplace_back();
    lines.emplace_back();
    lines.push_back("Transmitter Site File uses in this study :" + state.transmitFileName);
    lines.push_back("Receiver Site File used in this study    :" + state.receiveFileName);
    lines.emplace_back();
    lines.emplace_back();
    lines.push_back("  The following Xmit Frequencies are being Tested to the" +
                    numberFormSingle(state.settings.harmonicOrder) + " Harmonic Order,");
    lines.push_back("  within a Recv PassBand of (+) or (-) " + formatMask(state.settings.passband, ".####") + " Mhz. ");
    lines.emplace_back();
    lines.emplace_back();
    lines.push_back("         Xmit=" + numberForm(state.transmitCount) + std::string(20, ' ') +
                    "Recv=" + numberForm(state.receiveCount));
    lines.emplace_back();
    listFrequencyTables(state, [&](std::string_view line) { lines.emplace_back(line); });
    lines.emplace_back();
    lines.emplace_back();
    return lines;
}

void appendReportHeaderToFile(const State& state) {
    std::string text;
    for (const std::string& line : reportHeaderLines(state)) {
        text += line;
        text += crlf;
    }
    appendTextFile(reportFileName, text);
}

void printReportHeader(const State& state) {
    for (const std::string& line : reportHeaderLines(state)) printerLine(line);
}

}  // namespace zv
