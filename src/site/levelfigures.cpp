/*
 * Turns the text of level figures, oscillator sides and noise tables into values, refusing
 * whatever is malformed or out of range. The noise reader splits its text into pieces and passes
 * each number through the same range-checked reader as a single figure. The readers of a figure, a
 * side and a whole noise table write their result only on success, so a caller's earlier value
 * survives a refusal.
 */
#include "site/levelfigures.h"

#include <cmath>
#include <string>

#include "site/decimaltext.h"
#include "common/numbers.h"

namespace zv {

double wattsToDbm(double watts) { return 10 * std::log10(watts) + 30; }

bool readLevelFigure(std::string_view text, const FigureRange& range, double& value) {
    const bool negative = text.starts_with('-');
    const std::string_view magnitude = negative ? text.substr(1) : text;
    DecimalText number;
    // The decimal reader takes a plus sign itself, so once the minus is cut off, "-+5" would pass
    // without this test.
    if ((negative && magnitude.starts_with('+')) || !readDecimalText(magnitude, number)) return false;
    // Beyond a double's range the reader gives the largest one: out of
    // every range, as the digits are.
    const double read = negative ? -textToNumber(magnitude) : textToNumber(magnitude);
    // Written as a negated conjunction so that a NaN would be refused too; both ends of the range
    // are allowed.
    if (!(read >= range.low && read <= range.high)) return false;
    value = read;
    return true;
}

bool readLoSide(std::string_view text, LoSide& side) {
    std::string word;
    for (char ch : text) word += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (word != "high" && word != "low") return false;
    side = word == "high" ? LoSide::High : LoSide::Low;
    return true;
}

namespace {

constexpr FigureRange noiseRange{-300, 0, "a figure in dBc/Hz from -300 to 0"};
// Offsets up to the widest a site spans, 1000 GHz.
constexpr FigureRange offsetRange{0, 1e9, "an offset in kHz above 0"};

bool separator(char ch) { return ch == ';' || ch == ' ' || ch == '\t'; }

// The text's pieces between separators.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        if (separator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !separator(text[end])) ++end;
        found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

bool readNoisePoint(std::string_view part, NoisePoint& point) {
    const std::size_t colon = part.find(':');
    // The text is cut at the first colon, so a second one lands in the level and fails there as no
    // decimal.
    if (colon == std::string_view::npos) return false;
    // The offset range admits 0, hence the separate test above 0.
    return readLevelFigure(part.substr(0, colon), offsetRange, point.offsetKhz) && point.offsetKhz > 0 &&
           readLevelFigure(part.substr(colon + 1), noiseRange, point.dbcHz);
}

}  // namespace

bool readNoiseFigure(std::string_view text, NoiseFigure& figure) {
    const std::vector<std::string_view> parts = pieces(text);
    if (parts.empty()) return false;
    NoiseFigure read;
    if (parts.size() == 1 && parts.front().find(':') == std::string_view::npos) {
        double flat = 0;
        if (!readLevelFigure(parts.front(), noiseRange, flat)) return false;
        read.points.push_back({1, flat});
        figure = read;
        return true;
    }
    for (std::string_view part : parts) {
        NoisePoint point;
        if (!readNoisePoint(part, point)) return false;
        // Equal offsets are refused as well as falling ones: "10:-80;10:-90" fails at its second
        // point.
        if (!read.points.empty() && point.offsetKhz <= read.points.back().offsetKhz) return false;
        read.points.push_back(point);
    }
    figure = read;
    return true;
}

}  // namespace zv
