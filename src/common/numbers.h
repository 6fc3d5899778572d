// How the program prints and reads numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

// Number form of a double: a sign cell (" " when not negative, "-"
// otherwise), then the shortest digits that show the value to 16
// significant digits: no decimal point for a whole number, no zero before
// the point of a value below 1, exponent form (E+nn / E-nn) where the plain
// form would need more than 16 digits. No trailing blank: callers that write
// to a file or the printer add it themselves where the format asks for it.
//
// The digits are the fewest that read back as the same double (1E-20, not
// 9.999999999999999E-21); where that takes 17, the value is rounded to 16
// (0.1 + 0.2 prints as " .3").
//
// Every digit of the plain form counts towards the limit, the zeros between
// the point and the first significant digit too: 1E+16 and 1E-17 are the
// first powers of ten in exponent form; 0.0001 prints as " .0001", 1.5E-5
// as " .000015", but 1.234567890123456E-5 in exponent form. The exponent has
// a sign and at least two digits (" 1.5E-17", " 1E+300"). -0 prints as
// " 0"; infinities and NaN as " inf", "-inf" and " nan".
std::string numberForm(double value);
// The same for a single-precision value, to 7 significant digits
// (1E+07 and 1E-08 are the first powers of ten in exponent form).
std::string numberFormSingle(float value);

// A value printed through a mask such as "####.#####", ".####", "##" or
// "#######.#": rounded to the mask's decimals as printf rounds the exact
// binary value, right-aligned in the mask's width, "0" before the point of a
// value below 1 only when the mask has an integer position, a minus sign
// taking an integer position, and "%" before the value printed in full when
// it does not fit.
//
// A mask is "#" digit positions with at most one ".". A mask with integer
// positions shows the "0" of a value below 1 only where the minus sign
// leaves a position for it ("#.##" prints -0.5 as "-.50"). A value in full is
// the rounded value with its sign and integer digits, as printf writes it
// ("%-0.5000" for -0.5 in ".####"). A value that rounds to zero shows no
// minus sign. Infinities and NaN never fit: "%inf", "%-inf", "%nan".
std::string formatMask(double value, std::string_view mask);
// The same characters as formatMask, appended to out: for hot loops. It
// allocates nothing when out has room and works out the digits of ordinary
// values in integer arithmetic, about twice as fast as formatMask.
void appendMask(std::string& out, double value, std::string_view mask);
// A figure too wide for its field of `width` characters, right-aligned in
// it: in the largest of thousands, millions, ... that leaves a whole part
// (714.4M), with one decimal, or none where the decimal does not fit; "*"
// all over the field when nothing fits.
std::string compactFigure(double value, std::size_t width);

// The number at the start of a text: an optional sign, digits with an
// optional decimal point, an optional exponent (E, e, D or d, an optional
// sign and digits). Stops at the first character that cannot continue the
// number; a text that begins with no number gives 0. Leading blanks are not
// skipped. The value is correctly rounded; a value beyond the range of a
// double gives the largest double of its sign, one too small for it 0.
double textToNumber(std::string_view text);
// How many characters of the text that number takes: 0 when the text begins
// with no number. An exponent letter with no digit after it is not part of
// it ("1e" reads as 1, "1e+" too).
std::size_t numberLength(std::string_view text);
// Whether numberForm of the value textToNumber reads from a number writes
// that number's exact value: not for one beyond the range of a double, nor
// for one of more significant digits than the form keeps (which rounds).
bool numberFormKeeps(std::string_view number);

}  // namespace zv
