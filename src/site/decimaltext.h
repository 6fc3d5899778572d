// Decimal numbers as a user writes them on the command line and in the site
// files of the batch commands, with the exact value the digits say.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// The exact value of a decimal text: digits × 10^exponent.
struct DecimalText {
    std::string digits;  // significant digits without leading or trailing zeros; "" for zero
    long exponent = 0;
};

// An optional plus sign, digits with at most one decimal point and a digit
// on at least one side of it, then an optional exponent: e or E, an optional
// sign and digits. Nothing else: no blank, no minus sign, no unit. False for
// any other text.
bool readDecimalText(std::string_view text, DecimalText& number);

// The decimals the exact value needs after the point: 4 for 1.5e-3.
long decimalsNeeded(const DecimalText& number);
// The digits before the point: the value is below 10 to this power.
long integerDigits(const DecimalText& number);
// The value without exponent, leading or trailing zeros: "0.0015" for
// 1.5e-3, "154" for 154.000.
std::string plainDecimal(const DecimalText& number);

}  // namespace zv
