/*
 * Builds the conflict report's header as a list of plain lines, then sends that list either to the
 * append channel as one text or to the print job line by line. It also words the closing line of a
 * report cut short by a signal, and hands the channel one such line per signal in advance.
 */
#include "report/report.h"

#include <string.h>

#include <csignal>

#include "common/numbers.h"
#include "services/disk.h"
#include "services/services.h"
#include "sites/listing.h"

namespace zv {

std::vector<std::string> reportHeaderLines(const State& state) {
    std::vector<std::string> lines;
    lines.emplace_back(reportTitleLine);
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
    // Each view is copied into a string of its own, so the list does not depend on the listing's
    // buffer.
    listFrequencyTables(state, [&](std::string_view line) { lines.emplace_back(line); });
    lines.emplace_back();
    lines.emplace_back();
    return lines;
}

void appendReportHeaderToFile(const State& state, AppendChannel& file) {
    std::string text;
    for (const std::string& line : reportHeaderLines(state)) {
        text += line;
        text += crlf;
    }
    // One write carries the whole header, empty lines included, each already ended by crlf.
    writeAppend(file, text);
}

std::string incompleteReportLine(int signal) {
    // The name comes without its "SIG" prefix, and is null for an unknown number: SIGINT gives
    // "INT" and so "SIGINT".
    const char* name = sigabbrev_np(signal);
    const std::string what = name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal);
    return "*** The report is incomplete: its run was stopped by " + what + " ***";
}

void holdReportForSignals(const AppendChannel& file) {
    std::vector<SignalEnding> endings;
    // The texts are built now because a signal handler must not allocate memory.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM})
        endings.push_back({signal, incompleteReportLine(signal) + std::string(crlf)});
    holdForSignalEnding(file, endings);
}

void printReportHeader(const State& state) {
    for (const std::string& line : reportHeaderLines(state)) printerLine(line);
}

}  // namespace zv
