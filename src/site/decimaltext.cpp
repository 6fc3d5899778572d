/*
 * Reads a decimal text into its significant digits and a power of ten, and writes that pair back
 * as a plain decimal, with no floating point in between, so no digit is rounded. Reading strips
 * the zeros at both ends, and the size queries and the writer rely on that form, in which zero has
 * no digits at all.
 */
#include "site/decimaltext.h"

#include <algorithm>

namespace zv {
namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Far beyond any value the program takes; keeps the sum of exponents in range.
constexpr long exponentLimit = 1'000'000;

std::size_t takeDigits(std::string_view text, std::size_t at, std::string& digits) {
    while (at < text.size() && isDigit(text[at])) digits += text[at++];
    return at;
}

bool readExponent(std::string_view text, std::size_t at, long& exponent) {
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return false;
    long value = 0;
    for (; at < text.size(); ++at) {
        if (!isDigit(text[at])) return false;
        // Clamping at each digit keeps value * 10 within a 32-bit long however many digits follow,
        // and those are still checked.
        value = std::min(exponentLimit, value * 10 + (text[at] - '0'));
    }
    exponent = negative ? -value : value;
    return true;
}

}  // namespace

bool readDecimalText(std::string_view text, DecimalText& number) {
    std::size_t at = !text.empty() && text.front() == '+' ? 1 : 0;
    std::string whole, fraction;
    at = takeDigits(text, at, whole);
    if (at < text.size() && text[at] == '.') at = takeDigits(text, at + 1, fraction);
    if (whole.empty() && fraction.empty()) return false;
    long exponent = 0;
    if (at < text.size()) {
        if (text[at] != 'e' && text[at] != 'E') return false;
        if (!readExponent(text, at + 1, exponent)) return false;
    }
    std::string digits = whole + fraction;
    // Joining the parts drops the point, so the fraction's length comes off the exponent: 1.5e-3
    // gives 15 and -3 - 1 = -4.
    exponent -= static_cast<long>(fraction.size());
    const std::size_t first = digits.find_first_not_of('0');
    // Zero in any spelling gets exponent 0, so 0.00e-7 needs no decimals.
    if (first == std::string::npos) {
        number = DecimalText{};
        return true;
    }
    const std::size_t last = digits.find_last_not_of('0');
    exponent += static_cast<long>(digits.size() - 1 - last);
    number.digits = digits.substr(first, last + 1 - first);
    number.exponent = exponent;
    return true;
}

long decimalsNeeded(const DecimalText& number) { return std::max(0L, -number.exponent); }

long integerDigits(const DecimalText& number) {
    return number.digits.empty() ? 0 : static_cast<long>(number.digits.size()) + number.exponent;
}

std::string plainDecimal(const DecimalText& number) {
    if (number.digits.empty()) return "0";
    if (number.exponent >= 0) return number.digits + std::string(static_cast<std::size_t>(number.exponent), '0');
    const long whole = integerDigits(number);
    // 15 with exponent -4 has 2 - 4 = -2 integer digits, so two zeros follow the point: 0.0015.
    if (whole <= 0) return "0." + std::string(static_cast<std::size_t>(-whole), '0') + number.digits;
    return number.digits.substr(0, static_cast<std::size_t>(whole)) + "." +
           number.digits.substr(static_cast<std::size_t>(whole));
}

}  // namespace zv
