#include "common/exact.h"

#include <cstdlib>

namespace zv {
namespace {

bool digitAt(std::string_view text, std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; }

constexpr int unitsDecimals = 9;
constexpr int exactDigits = 15;  // exactLimit is 10^15 units

}  // namespace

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
        for (; digitAt(text, j); ++j) written = std::min(written * 10 + (text[j] - '0'), 1'000'000'000'000LL);
        exponent += exponentNegative ? -written : written;
    }
    if (digits.empty()) return Units{0};
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // The value is digits × 10^(exponent); in units, × 10^(shift + 9) more.
    const long long power = exponent + shift + unitsDecimals;
    if (power < 0 || static_cast<long long>(digits.size()) + power > exactDigits) return std::nullopt;
    Units value = 0;
    for (char digit : digits) value = value * 10 + (digit - '0');
    for (long long p = 0; p < power; ++p) value *= 10;
    return negative ? -value : value;
}

std::string unitsDecimal(Units value, int leastDecimals) {
    const bool negative = value < 0;
    const auto magnitude = static_cast<std::uint64_t>(negative ? -value : value);
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / unitsPerMegahertz);
    std::string fraction = std::to_string(magnitude % unitsPerMegahertz);
    fraction.insert(0, static_cast<std::size_t>(unitsDecimals) - fraction.size(), '0');
    std::size_t keep = fraction.size();
    while (keep > static_cast<std::size_t>(leastDecimals) && fraction[keep - 1] == '0') --keep;
    if (keep > 0) text += "." + fraction.substr(0, keep);
    return text;
}

std::string unitsKilohertz(Units difference) {
    // Three decimals of kHz are 10^-6 MHz: 1000 units.
    constexpr Units step = 1000;
    const bool negative = difference < 0;
    const auto magnitude = static_cast<std::uint64_t>(negative ? -difference : difference);
    const std::uint64_t rounded = (magnitude + step / 2) / step;  // in 10^-3 kHz
    std::string fraction = std::to_string(rounded % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    std::string text = (negative && rounded != 0 ? "-" : "") + std::to_string(rounded / 1000) + "." + fraction;
    return text;
}

}  // namespace zv
