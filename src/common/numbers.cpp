#include "common/numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

// std::to_chars and std::from_chars are used throughout instead of the
// printf family: they give the digits printf gives in the "C" locale, and
// no locale set by a front end can turn the point into a comma.

namespace zv {
namespace {

// ---- Number form ----

// A positive value rounded to a number of significant digits:
// 0.digits times ten to the power pointPosition, trailing zeros removed.
struct Significant {
    std::array<char, 20> digits{};
    int count = 0;
    int pointPosition = 0;
};

// Reads the digits and exponent of to_chars' scientific form "d.ddde+xx".
Significant readScientific(const char* text, const char* end) {
    Significant result;
    const char* p = text;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') result.digits[result.count++] = *p;
    }
    ++p;  // 'e'
    if (*p == '+') ++p;
    int exponent = 0;
    std::from_chars(p, end, exponent);
    while (result.count > 1 && result.digits[result.count - 1] == '0') --result.count;
    result.pointPosition = exponent + 1;
    return result;
}

// The shortest digits that read back as the same value, or, where those
// are more than the limit, the exact value rounded to the limit. Rounding
// alone would print 1E-20 as 9.999999999999999E-21.
template <typename Real>
Significant roundToSignificant(Real magnitude, int significantDigits) {
    std::array<char, 48> text{};
    char* const end = text.data() + text.size();
    auto written = std::to_chars(text.data(), end, magnitude, std::chars_format::scientific);
    Significant result = readScientific(text.data(), written.ptr);
    if (result.count > significantDigits) {
        written = std::to_chars(text.data(), end, magnitude, std::chars_format::scientific, significantDigits - 1);
        result = readScientific(text.data(), written.ptr);
    }
    return result;
}

// Digits the plain form needs: integer digits, or for a value below 1 the
// zeros after the point plus the significant digits.
int plainDigitCount(const Significant& s) {
    if (s.pointPosition > 0) return std::max(s.pointPosition, s.count);
    return -s.pointPosition + s.count;
}

void appendPlain(std::string& out, const Significant& s) {
    const std::string_view digits(s.digits.data(), s.count);
    if (s.pointPosition <= 0) {
        out += '.';
        out.append(-s.pointPosition, '0');
        out += digits;
    } else if (s.pointPosition >= s.count) {
        out += digits;
        out.append(s.pointPosition - s.count, '0');
    } else {
        out += digits.substr(0, s.pointPosition);
        out += '.';
        out += digits.substr(s.pointPosition);
    }
}

void appendExponentForm(std::string& out, const Significant& s) {
    out += s.digits[0];
    if (s.count > 1) {
        out += '.';
        out.append(s.digits.data() + 1, s.count - 1);
    }
    const int exponent = s.pointPosition - 1;
    out += 'E';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
}

template <typename Real>
std::string numberFormOf(Real value, int significantDigits) {
    std::string out(1, std::signbit(value) && !std::isnan(value) && value != 0 ? '-' : ' ');
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += "inf";
    } else if (value == 0) {
        out += '0';
    } else {
        const Significant s = roundToSignificant(std::fabs(value), significantDigits);
        if (plainDigitCount(s) <= significantDigits) {
            appendPlain(out, s);
        } else {
            appendExponentForm(out, s);
        }
    }
    return out;
}

// ---- Masks ----

struct MaskShape {
    int integerPositions = 0;
    bool hasPoint = false;
    int decimals = 0;
};

MaskShape readMask(std::string_view mask) {
    MaskShape shape;
    for (const char c : mask) {
        if (c == '.') {
            shape.hasPoint = true;
        } else if (shape.hasPoint) {
            ++shape.decimals;
        } else {
            ++shape.integerPositions;
        }
    }
    return shape;
}

bool allZeros(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

// Places the rounded digits of a value (integer part without sign, fraction
// of exactly the mask's decimals) in the mask's field.
void layOut(std::string& out, std::string_view mask, const MaskShape& shape, bool negative, std::string_view integer,
            std::string_view fraction) {
    negative = negative && !(allZeros(integer) && allZeros(fraction));
    const int freePositions = shape.integerPositions - (negative ? 1 : 0);
    std::string_view shown = integer;
    if (integer == "0" && freePositions < 1) shown = {};
    const bool fits = static_cast<int>(shown.size()) <= freePositions;
    if (fits) {
        const std::size_t length = (negative ? 1 : 0) + shown.size() + (shape.hasPoint ? 1 + fraction.size() : 0);
        out.append(mask.size() - length, ' ');
    } else {
        out += '%';
        shown = integer;
    }
    if (negative) out += '-';
    out += shown;
    if (shape.hasPoint) {
        out += '.';
        out += fraction;
    }
}

bool appendNonFinite(std::string& out, double value) {
    if (std::isfinite(value)) return false;
    out += '%';
    if (std::isnan(value)) {
        out += "nan";
    } else {
        out += value < 0 ? "-inf" : "inf";
    }
    return true;
}

// Places printf's text of the value's magnitude, "123.4500", in the mask.
void layOutPrintfText(std::string& out, std::string_view mask, const MaskShape& shape, bool negative,
                      std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    layOut(out, mask, shape, negative, integer, fraction);
}

void appendPrintfDigits(std::string& out, std::string_view mask, const MaskShape& shape, double value) {
    const double magnitude = std::fabs(value);
    std::array<char, 64> text;
    const auto written =
        std::to_chars(text.data(), text.data() + text.size(), magnitude, std::chars_format::fixed, shape.decimals);
    if (written.ec == std::errc{}) {
        layOutPrintfText(out, mask, shape, std::signbit(value), std::string_view(text.data(), written.ptr - text.data()));
        return;
    }
    // The largest double has 309 integer digits.
    std::string longText(311 + shape.decimals, '\0');
    const auto longWritten = std::to_chars(longText.data(), longText.data() + longText.size(), magnitude,
                                           std::chars_format::fixed, shape.decimals);
    longText.resize(longWritten.ptr - longText.data());
    layOutPrintfText(out, mask, shape, std::signbit(value), longText);
}

// clang-format off
constexpr std::array<std::uint64_t, 16> powersOfTen = {
    1ULL,          10ULL,          100ULL,          1000ULL,
    10000ULL,      100000ULL,      1000000ULL,      10000000ULL,
    100000000ULL,  1000000000ULL,  10000000000ULL,  100000000000ULL,
    1000000000000ULL, 10000000000000ULL, 100000000000000ULL, 1000000000000000ULL};
// clang-format on

// Rounds magnitude * 10^decimals to an integer the way printf does, half to
// even on exact ties, or returns false when the scaled value is too large
// for the method. The product is rounded, but fma gives its exact error, and
// that error decides whenever the rounded product lies on or next to a half.
bool scaleAndRound(double magnitude, int decimals, std::uint64_t& rounded) {
    if (decimals >= static_cast<int>(powersOfTen.size())) return false;
    const double scale = static_cast<double>(powersOfTen[decimals]);
    const double product = magnitude * scale;
    if (!(product < 0x1p52)) return false;
    const double error = std::fma(magnitude, scale, -product);
    const double whole = std::floor(product);
    const double fractionPart = product - whole;
    rounded = static_cast<std::uint64_t>(whole);
    const bool up = fractionPart > 0.5 || (fractionPart == 0.5 && (error > 0 || (error == 0 && (rounded & 1) != 0)));
    if (up) ++rounded;
    return true;
}

// Writes a number in decimal at the end of a buffer, zero-padded to a width.
char* writeDecimal(char* end, std::uint64_t number, int width) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0 || end - p < width);
    return p;
}

// ---- Reading ----

bool isDigitAt(std::string_view text, std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; }

std::size_t copyDigits(std::string_view text, std::size_t at, std::string& out) {
    for (; isDigitAt(text, at); ++at) out += text[at];
    return at;
}

std::size_t leadingZeros(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? digits.size() : first;
}

// The exact value of a number as numberLength delimits it: its significant
// digits without leading or trailing zeros ("" for zero, of either sign)
// and the power of ten of the last of them.
struct DecimalValue {
    bool negative = false;
    std::string digits;
    long long exponent = 0;
    bool operator==(const DecimalValue&) const = default;
};

DecimalValue decimalValue(std::string_view text) {
    DecimalValue value;
    std::size_t i = 0;
    if (text.starts_with('-') || text.starts_with('+')) value.negative = text[i++] == '-';
    long long fractionDigits = 0;
    for (bool fraction = false; i < text.size(); ++i) {
        if (text[i] == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (!isDigitAt(text, i)) break;
        if (!value.digits.empty() || text[i] != '0') value.digits += text[i];
        fractionDigits += fraction && !value.digits.empty() ? 1 : 0;
        value.exponent -= fraction && value.digits.empty() ? 1 : 0;
    }
    if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
        std::size_t j = i + 1;
        const bool exponentNegative = j < text.size() && text[j] == '-';
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        long long exponent = 0;
        // Saturated as textToNumber saturates it.
        for (; isDigitAt(text, j); ++j) exponent = std::min(exponent * 10 + (text[j] - '0'), 1'000'000'000'000LL);
        value.exponent += exponentNegative ? -exponent : exponent;
    }
    const std::size_t last = value.digits.find_last_not_of('0');
    const std::size_t significant = last == std::string::npos ? 0 : last + 1;
    value.exponent += static_cast<long long>(value.digits.size() - significant) - fractionDigits;
    value.digits.resize(significant);
    if (value.digits.empty()) return {};
    return value;
}

}  // namespace

std::string numberForm(double value) { return numberFormOf(value, 16); }

std::string numberFormSingle(float value) { return numberFormOf(value, 7); }

std::string formatMask(double value, std::string_view mask) {
    std::string out;
    if (!appendNonFinite(out, value)) appendPrintfDigits(out, mask, readMask(mask), value);
    return out;
}

void appendMask(std::string& out, double value, std::string_view mask) {
    if (appendNonFinite(out, value)) return;
    const MaskShape shape = readMask(mask);
    std::uint64_t rounded = 0;
    if (!scaleAndRound(std::fabs(value), shape.decimals, rounded)) {
        appendPrintfDigits(out, mask, shape, value);
        return;
    }
    const std::uint64_t scale = powersOfTen[shape.decimals];
    std::array<char, 20> integerText;
    std::array<char, 20> fractionText;
    char* const integerEnd = integerText.data() + integerText.size();
    char* const fractionEnd = fractionText.data() + fractionText.size();
    const char* integer = writeDecimal(integerEnd, rounded / scale, 1);
    const char* fraction = shape.decimals == 0 ? fractionEnd : writeDecimal(fractionEnd, rounded % scale, shape.decimals);
    layOut(out, mask, shape, std::signbit(value), std::string_view(integer, integerEnd - integer),
           std::string_view(fraction, fractionEnd - fraction));
}

std::string compactFigure(double value, std::size_t width) {
    constexpr struct {
        double scale;
        char unit;
    } units[] = {{1e18, 'E'}, {1e15, 'P'}, {1e12, 'T'}, {1e9, 'G'}, {1e6, 'M'}, {1e3, 'K'}};
    if (std::isfinite(value)) {
        for (const auto& [scale, unit] : units) {
            if (std::fabs(value) < scale) continue;
            for (int decimals : {1, 0}) {
                // As printf's "%.1f" rounds; a part too long for the buffer fits no field.
                std::array<char, 64> text;
                const auto [end, error] = std::to_chars(text.data(), text.data() + text.size() - 1, value / scale,
                                                        std::chars_format::fixed, decimals);
                if (error != std::errc{}) break;
                *end = unit;
                const std::size_t length = static_cast<std::size_t>(end - text.data()) + 1;
                if (length <= width) return std::string(width - length, ' ') + std::string(text.data(), length);
            }
            break;
        }
    }
    return std::string(width, '*');
}

double textToNumber(std::string_view text) {
    const bool negative = text.starts_with('-');
    std::size_t i = negative || text.starts_with('+') ? 1 : 0;

    std::string clean;  // the number without its sign, exponent letter 'e'
    const std::size_t integerStart = i;
    i = copyDigits(text, i, clean);
    // Decimal order of the first significant digit, to tell an overflow from
    // an underflow when the value is out of range.
    long long order = static_cast<long long>(i - integerStart) - static_cast<long long>(leadingZeros(clean));
    bool anyDigit = i > integerStart;
    if (i < text.size() && text[i] == '.') {
        clean += '.';
        const std::size_t fractionStart = ++i;
        i = copyDigits(text, i, clean);
        anyDigit = anyDigit || i > fractionStart;
        if (order == 0) order = -static_cast<long long>(leadingZeros(text.substr(fractionStart)));
    }
    if (!anyDigit) return 0;

    long long exponent = 0;
    if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
        std::size_t j = i + 1;
        const bool exponentNegative = j < text.size() && text[j] == '-';
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (isDigitAt(text, j)) {
            clean += exponentNegative ? "e-" : "e";
            for (; isDigitAt(text, j); ++j) {
                clean += text[j];
                // Saturated: far beyond any double, yet safe to add to.
                exponent = std::min(exponent * 10 + (text[j] - '0'), 1'000'000'000'000LL);
            }
            if (exponentNegative) exponent = -exponent;
        }
    }

    double value = 0;
    const auto parsed = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) {
        value = order + exponent > 0 ? std::numeric_limits<double>::max() : 0.0;
    }
    return negative ? -value : value;
}

std::size_t numberLength(std::string_view text) {
    std::size_t i = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
    const std::size_t integerStart = i;
    while (isDigitAt(text, i)) ++i;
    bool anyDigit = i > integerStart;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fractionStart = ++i;
        while (isDigitAt(text, i)) ++i;
        anyDigit = anyDigit || i > fractionStart;
    }
    if (!anyDigit) return 0;
    if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (isDigitAt(text, j)) {
            while (isDigitAt(text, j)) ++j;
            i = j;
        }
    }
    return i;
}

bool numberFormKeeps(std::string_view number) {
    const std::string written = numberForm(textToNumber(number));
    return decimalValue(number) == decimalValue(std::string_view(written).substr(written.starts_with(' ') ? 1 : 0));
}

}  // namespace zv
