// How the program prints and reads numbers.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// Number form of a double: a sign cell (" " when not negative, "-"
// otherwise), then the shortest digits that show the value to 16
// significant digits: no decimal point for a whole number, no zero before
// the point of a value below 1, exponent form (E+nn / E-nn) where the plain
// form would need more than 16 digits. No trailing blank: callers that write
// to a file or the printer add it themselves where the format asks for it.
std::string numberForm(double value);
// The same for a single-precision value, to 7 significant digits.
std::string numberFormSingle(float value);

// A value printed through a mask such as "####.#####", ".####", "##" or
// "#######.#": rounded to the mask's decimals as printf rounds the exact
// binary value, right-aligned in the mask's width, "0" before the point of a
// value below 1 only when the mask has an integer position, a minus sign
// taking an integer position, and "%" before the value printed in full when
// it does not fit.
std::string formatMask(double value, std::string_view mask);

// The number at the start of a text: an optional sign, digits with an
// optional decimal point, an optional exponent (E, e, D or d, an optional
// sign and digits). Stops at the first character that cannot continue the
// number; a text that begins with no number gives 0.
double textToNumber(std::string_view text);

}  // namespace zv
