/*
 * Writes the transmitter and receiver tables as two columns, handing each finished line to a
 * callback, so one layout serves screen, file and printer. The caller's choice for wide figures
 * selects the formatting function passed to listWith. The counts and tables in the state must
 * agree, as entries are read from 1 up to the count.
 */
#include "sites/listing.h"

#include <algorithm>
#include <string>

#include "common/numbers.h"
#include "sites/sitefiles.h"

namespace zv {
namespace {

constexpr std::string_view valueMask = "####.#####";

using FigureForm = std::string (*)(double value);

std::string reportFigure(double value) { return formatMask(value, valueMask); }

// A figure the mask prints in full after a "%" would run past its column
// and push the line onto further rows of a screen.
std::string compactWhereWide(double value) {
    // The mask marks a figure too wide for its ten cells with a leading "%", and that is the test
    // used here.
    std::string text = formatMask(value, valueMask);
    return text.front() == '%' ? compactFigure(value, valueMask.size()) : text;
}

bool isBlankEntry(double value) { return value < static_cast<double>(blankEntryLimit); }

void listWith(const State& state, const LineOutput& output, FigureForm figure) {
    const int transmitters = state.transmitCount;
    const int receivers = state.receiveCount;
    const FrequencyTable& transmit = state.transmitTable;
    const FrequencyTable& receive = state.receiveTable;
    auto transmitPart = [figure](double value) { return std::string(8, ' ') + figure(value); };
    // With equal counts each row is written with both figures, even where the receiver entry is
    // blank; blanks are left out only when the counts differ.
    if (transmitters == receivers) {
        for (int k = 1; k <= transmitters; ++k)
            output(transmitPart(transmit(k)) + std::string(17, ' ') + figure(receive(k)));
        return;
    }
    const int paired = std::min(transmitters, receivers);
    for (int k = 1; k <= paired; ++k) {
        std::string line = transmitPart(transmit(k));
        if (!isBlankEntry(receive(k))) line += std::string(17, ' ') + figure(receive(k));
        output(line);
    }
    for (int k = paired + 1; k <= transmitters; ++k) output(transmitPart(transmit(k)));
    // Receivers without a partner stay in their column: 8 blanks, 10 cells of figure and 17 blanks
    // make 35.
    for (int k = paired + 1; k <= receivers; ++k)
        if (!isBlankEntry(receive(k))) output(std::string(35, ' ') + figure(receive(k)));
}

}  // namespace

void listFrequencyTables(const State& state, const LineOutput& output, WideFigures wide) {
    listWith(state, output, wide == WideFigures::Compact ? compactWhereWide : reportFigure);
}

}  // namespace zv
