/*
 * Converts decimal text to whole units of 10^-9 MHz and back, in integer arithmetic throughout, so
 * no double can round a value on the way. Reading gathers significant digits and a power of ten,
 * and returns nothing where the result would not be exact or would be too large. Writing fills a
 * local buffer from the last digit backwards and appends it in one piece; the functions that
 * return a string wrap the appending ones.
 */
#include "common/exact.h"

#include <cstdlib>

namespace zv {
namespace {

bool digitAt(std::string_view text, std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; }

constexpr int unitsDecimals = 9;
constexpr int exactDigits = 15;  // exactLimit is 10^15 units

}  // namespace

// For "450.0125" the digits are 4500125 and the exponent -4, so power is 5 and the result
// 450012500000. With shift -3, "12.5" is read as kHz and gives 12500000.
std::optional<Units> exactUnits(std::string_view text, int shift) {
    const bool negative = text.starts_with('-');
    std::size_t at = negative || text.starts_with('+') ? 1 : 0;
    std::string digits;  // integer and fraction digits, without leading zeros
    long long exponent = 0;
    bool anyDigit = false;
    for (; digitAt(text, at); ++at, anyDigit = true)
        if (!digits.empty() || text[at] != '0') digits += text[at];
    if (at < text.size() && text[at] == '.') {
        for (++at; digitAt(text, at); ++at, anyDigit = true) {
            // Zeros right after the point are not stored but still lower the exponent: "0.005" is
            // digit 5 with exponent -3.
            if (!digits.empty() || text[at] != '0') digits += text[at];
            --exponent;
        }
    }
    if (!anyDigit) return Units{0};
    if (at < text.size() && std::string_view("EeDd").find(text[at]) != std::string_view::npos) {
        std::size_t j = at + 1;
        const bool exponentNegative = j < text.size() && text[j] == '-';
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        long long written = 0;
        // The cap keeps a long run of exponent digits from overflowing, and is far beyond what the
        // range test below accepts. An exponent letter without digits counts as exponent 0.
        for (; digitAt(text, j); ++j) written = std::min(written * 10 + (text[j] - '0'), 1'000'000'000'000LL);
        exponent += exponentNegative ? -written : written;
    }
    if (digits.empty()) return Units{0};
    // Without this, "1.0000000000" would be refused as finer than a unit. The first digit stored
    // is never 0, so the loop stops before the string is empty.
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // The value is digits × 10^(exponent); in units, × 10^(shift + 9) more.
    const long long power = exponent + shift + unitsDecimals;
    // A negative power means a fraction of a unit. Otherwise the result has exactly size + power
    // digits: 999999 MHz has 15 and passes, 1000000 MHz has 16 and does not.
    if (power < 0 || static_cast<long long>(digits.size()) + power > exactDigits) return std::nullopt;
    Units value = 0;
    for (char digit : digits) value = value * 10 + (digit - '0');
    for (long long p = 0; p < power; ++p) value *= 10;
    return negative ? -value : value;
}

std::string unitsDecimal(Units value, int leastDecimals) {
    std::string text;
    appendUnitsDecimal(text, value, leastDecimals);
    return text;
}

void appendUnitsDecimal(std::string& out, Units value, int leastDecimals) {
    if (value < 0) out += '-';
    // Negating as unsigned also holds for the lowest 64-bit value, which has no positive
    // counterpart.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[32];
    char* end = digits + sizeof digits;
    char* at = end;
    std::uint64_t fraction = magnitude % unitsPerMegahertz;
    int decimals = unitsDecimals;
    // For 1500000000 units, a least of 1 leaves "1.5" and a least of 4 leaves "1.5000".
    while (decimals > leastDecimals && fraction % 10 == 0) {
        fraction /= 10;
        --decimals;
    }
    // Counts places instead of stopping at zero, so the leading zero of .0125 is kept.
    for (int d = 0; d < decimals; ++d, fraction /= 10) *--at = static_cast<char>('0' + fraction % 10);
    if (decimals > 0) *--at = '.';
    std::uint64_t whole = magnitude / unitsPerMegahertz;
    do {
        *--at = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    out.append(at, static_cast<std::size_t>(end - at));
}

std::string unitsKilohertz(Units difference) {
    std::string text;
    appendUnitsKilohertz(text, difference);
    return text;
}

void appendUnitsKilohertz(std::string& out, Units difference) {
    // Three decimals of kHz are 10^-6 MHz: 1000 units.
    constexpr std::uint64_t step = 1000;
    const bool negative = difference < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(difference) : static_cast<std::uint64_t>(difference);
    // 1500 units become 2, written "0.002"; 499 become 0. The sign is decided after this, so -499
    // gives "0.000".
    std::uint64_t rounded = (magnitude + step / 2) / step;  // in 10^-3 kHz
    if (negative && rounded != 0) out += '-';
    char digits[32];
    char* end = digits + sizeof digits;
    char* at = end;
    for (int d = 0; d < 3; ++d, rounded /= 10) *--at = static_cast<char>('0' + rounded % 10);
    *--at = '.';
    do {
        *--at = static_cast<char>('0' + rounded % 10);
        rounded /= 10;
    } while (rounded != 0);
    out.append(at, static_cast<std::size_t>(end - at));
}

}  // namespace zv
