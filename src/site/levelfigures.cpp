#include "site/levelfigures.h"

#include <cmath>

#include "site/decimaltext.h"
#include "common/numbers.h"

namespace zv {

double wattsToDbm(double watts) { return 10 * std::log10(watts) + 30; }

bool readLevelFigure(std::string_view text, const FigureRange& range, double& value) {
    const bool negative = text.starts_with('-');
    const std::string_view magnitude = negative ? text.substr(1) : text;
    DecimalText number;
    if ((negative && magnitude.starts_with('+')) || !readDecimalText(magnitude, number)) return false;
    // Beyond a double's range the reader gives the largest one: out of
    // every range, as the digits are.
    const double read = negative ? -textToNumber(magnitude) : textToNumber(magnitude);
    if (!(read >= range.low && read <= range.high)) return false;
    value = read;
    return true;
}

}  // namespace zv
