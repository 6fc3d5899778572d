/*
 * Pins down the text forms of numbers in both directions. Values go through numberForm,
 * numberFormSingle, formatMask and appendMask and are compared with exact strings, while texts go
 * through textToNumber, numberLength and numberFormKeeps. Tables of hand-picked cases fix the edge
 * rules, and seeded random runs check the functions against each other and against printf. The
 * mask table is shared by the tests of formatMask and appendMask, so both must give the same text
 * for its rows.
 */
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zv {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Serves both as an input to print and as the value that the reader must return when a text is too
// large.
constexpr double largest = std::numeric_limits<double>::max();

// The expected text includes the sign column: a blank for zero and positive values, a minus for
// negative ones.
struct FormCase {
    double value;
    const char* expected;
};

// Plain form lasts while it needs at most 16 digits, counting zeros after the point; beyond that
// the exponent form takes over, with at least two exponent digits. So 1e-16 is plain with 16
// places, but 1.234567890123456e-5 would need 20 places and becomes 1.234567890123456E-05. Two
// rows go beyond plain rounding to 16 digits: 1e23 would give 9.999999999999999E+22 and the
// smallest denormal 4.940656458412465E-324, yet the shorter texts 1E+23 and 5E-324, which read
// back to the same double, are expected.
TEST(NumberForm, PlainAndExponentForms) {
    const FormCase cases[] = {
        {154.25, " 154.25"},
        {151, " 151"},
        {0.5, " .5"},
        {0, " 0"},
        {-0.0, " 0"},
        {-2.5, "-2.5"},
        {-0.5, "-.5"},
        {154.1, " 154.1"},
        {0.0125, " .0125"},
        {2147483648.0, " 2147483648"},
        // Rounded to 16 significant digits, then trailing zeros dropped.
        {0.1 + 0.2, " .3"},
        {1.0 / 3, " .3333333333333333"},
        {2.0 / 3, " .6666666666666666"},
        {123456789.123456789, " 123456789.1234568"},
        {std::nextafter(1.0, 0.0), " .9999999999999999"},
        // Large values: 16 integer digits are the most the plain form shows.
        {1e15, " 1000000000000000"},
        {9999999999999998.0, " 9999999999999998"},
        {1e16, " 1E+16"},
        {12345678901234567.0, " 1.234567890123457E+16"},
        {1e20, " 1E+20"},
        {1e23, " 1E+23"},  // stored as 9.99999999999999916E+22
        {-1.5e300, "-1.5E+300"},
        {largest, " 1.797693134862316E+308"},
        // Small values: the zeros after the point count as digits.
        {0.0001, " .0001"},
        {1e-5, " .00001"},
        {1.5e-5, " .000015"},
        {1e-16, " .0000000000000001"},
        {1e-17, " 1E-17"},
        {1.5e-17, " 1.5E-17"},
        {1e-20, " 1E-20"},
        {1.234567890123456e-5, " 1.234567890123456E-05"},
        {static_cast<double>(1e-5f), " 9.999999747378752E-06"},
        {std::numeric_limits<double>::denorm_min(), " 5E-324"},
        {infinity, " inf"},
        {-infinity, "-inf"},
        {std::nan(""), " nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberForm(c.value), c.expected) << "value " << c.value;
    }
}

// The value stays a float so that numberFormSingle gets single precision. The same number widened
// to double shows its extra digits, as the 1e-5f row of the table above does.
struct SingleCase {
    float value;
    const char* expected;
};

// The limits are those of the double form with seven in place of 16. 1e-7 fits in seven places and
// stays plain, while 1.5e-7 needs eight and turns into 1.5E-07; 1e7 has eight integer digits and
// turns into 1E+07.
TEST(NumberForm, SinglePrecisionShowsSevenDigits) {
    const SingleCase cases[] = {
        {3.0f, " 3"},
        {0.1f, " .1"},
        {1e-5f, " .00001"},
        {154.1f, " 154.1"},
        {154.25f, " 154.25"},
        {-2.5f, "-2.5"},
        {-0.0f, " 0"},
        {1.0f / 3, " .3333333"},
        {1234567.0f, " 1234567"},
        {1e7f, " 1E+07"},
        {12345678.0f, " 1.234568E+07"},
        {1e-7f, " .0000001"},
        {1e-8f, " 1E-08"},
        {1.5e-7f, " 1.5E-07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberFormSingle(c.value), c.expected) << "value " << c.value;
    }
}

// A receiver file is rewritten in number form at every sort, so reading the
// form back and printing it again must not drift.
TEST(NumberForm, ReadingBackGivesTheSameForm) {
    // The fixed seed repeats the same values on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        const std::string form = numberForm(value);
        // The blank in the sign column must go first, because textToNumber skips no leading blanks
        // and would read zero. The view points into form, which outlives it within the iteration.
        const std::string_view number = form[0] == ' ' ? std::string_view(form).substr(1) : form;
        // The texts are compared, not the doubles: a value that needs 17 digits loses the last one
        // in its first printing, and only the form has to be stable from then on.
        ASSERT_EQ(numberForm(textToNumber(number)), form) << "value " << value;
    }
}

// The mask gives the width and the number of decimals. A result that does not fit is expected in
// full after a "%", wider than the mask.
struct MaskCase {
    double value;
    const char* mask;
    const char* expected;
};

// Rounding works on the stored binary value, so 0.135 gives 0.14 and 0.145 also gives 0.14.
// Whether the number fits is decided after rounding: 99999999.5 has eight integer digits, but
// rounds to 100000000 and overflows "########". A minus sign uses up one integer position, which
// is why -0.5 loses its "0" in "#.##" and keeps it in "##.##".
const MaskCase maskCases[] = {
    // Listing mask.
    {154.25, "####.#####", " 154.25000"},
    {0.5, "####.#####", "   0.50000"},
    {0, "####.#####", "   0.00000"},
    {-154.25, "####.#####", "-154.25000"},
    {12345.0, "####.#####", "%12345.00000"},
    {-1540.25, "####.#####", "%-1540.25000"},
    // Passband: no integer position, so no "0" and no room for a sign.
    {0.0125, ".####", ".0125"},
    {0.00001, ".####", ".0000"},
    {0.00005, ".####", ".0001"},  // stored slightly above the half
    {0.00015, ".####", ".0001"},  // stored slightly below the half
    {1.0, ".####", "%1.0000"},
    {0.99996, ".####", "%1.0000"},
    {-0.5, ".####", "%-0.5000"},
    {-0.00001, ".####", ".0000"},  // rounds to zero: no minus sign
    // Conflict lines.
    {154.25, "####.####", " 154.2500"},
    {9999.9999, "####.####", "9999.9999"},
    {9999.99996, "####.####", "%10000.0000"},
    {12345.5, "####.####", "%12345.5000"},
    {1e20, "####.####", "%100000000000000000000.0000"},
    {2.5, "#", "2"},  // exact ties go to the even digit
    {3.5, "#", "4"},
    {0.5, "#", "0"},
    {9.5, "#", "%10"},
    {-1, "#", "%-1"},
    // The "0" before the point needs a position the minus sign left free.
    {0.125, "#.##", "0.12"},
    {0.375, "#.##", "0.38"},
    {0.135, "#.##", "0.14"},
    {0.145, "#.##", "0.14"},
    {-0.5, "#.##", "-.50"},
    {-0.5, "##.##", "-0.50"},
    // Run summary.
    {1234.56, "######.##", "  1234.56"},
    {0.125, "######.##", "     0.12"},
    {2.675, "######.##", "     2.67"},
    {368, "#########", "      368"},
    {1234567890, "#########", "%1234567890"},
    // Progress panel.
    {12345678, "########", "12345678"},
    {123456789, "########", "%123456789"},
    {99999999.5, "########", "%100000000"},
    {0.05, "#######.#", "      0.1"},
    {0.25, "#######.#", "      0.2"},
    {0.35, "#######.#", "      0.3"},
    {-1.5, "#######.#", "     -1.5"},
    {0, "#######.#", "      0.0"},
    {5, "##", " 5"},
    {14, "##", "14"},
    {0, "##", " 0"},
    {0.4, "##", " 0"},
    {100, "##", "%100"},
    {-9, "##", "-9"},
    {infinity, "####.####", "%inf"},
    {-infinity, "##", "%-inf"},
    {std::nan(""), "#######.#", "%nan"},
};

TEST(NumberMask, RoundsAlignsAndFlagsOverflow) {
    for (const auto& c : maskCases) {
        EXPECT_EQ(formatMask(c.value, c.mask), c.expected) << "value " << c.value << " mask " << c.mask;
    }
}

TEST(NumberMask, AppendGivesTheSameCases) {
    for (const auto& c : maskCases) {
        // Text already in the string must survive, and the padding must depend on the mask alone,
        // not on the length of what stands before it.
        std::string out = "R ";
        appendMask(out, c.value, c.mask);
        EXPECT_EQ(out, std::string("R ") + c.expected) << "value " << c.value << " mask " << c.mask;
    }
}

// Values that stress the integer-arithmetic rounding of appendMask: decimal
// halves that are not representable, exact binary halves, values at the edge
// of the fast method and values far beyond it.
std::vector<double> awkwardValues() {
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> ordinary(-20000.0, 20000.0);
    std::uniform_int_distribution<long long> whole(0, 200000000);
    std::uniform_int_distribution<int> decimals(0, 6);
    std::uniform_int_distribution<int> binaryPlaces(1, 20);
    std::uniform_int_distribution<int> magnitude(-320, 300);
    // From 2^52 upwards a double has no fractional part; 4503599627370495.5 is the last value
    // below it and still ends in a half.
    std::vector<double> values = {0.0,     -0.0,     0.5,
                                  -0.5,    1.5,      2.5,
                                  0x1p52,  0x1p53,   4503599627370495.5,
                                  largest, -largest, std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 20000; ++i) {
        const double sign = i % 2 == 0 ? 1.0 : -1.0;
        values.push_back(ordinary(random));
        // Builds decimal halves: 12 with two decimals gives 12.5 / 100 = 0.125, a tie when rounded
        // to two places. Most such quotients have no exact double and lie slightly to one side of
        // the tie.
        values.push_back(sign * (whole(random) + 0.5) / std::pow(10.0, decimals(random)));
        // Dividing by a power of two is exact here, so these values include true ties, such as 5 /
        // 2 = 2.5.
        values.push_back(sign * std::ldexp(static_cast<double>(whole(random)), -binaryPlaces(random)));
        // Spans the range from denormals near 1e-320 up to 9e300, with a leading digit from 1 to
        // 9.
        values.push_back(sign * std::pow(10.0, magnitude(random)) * (1 + whole(random) % 9));
    }
    // With five decimals the scaled value is the number times 1e5, which starts here at about 2^52
    // and climbs. The step is 1/128, exact in binary, so the sum gathers no error over its roughly
    // 256 steps.
    for (double edge = 0x1p52 / 1e5; edge < 0x1p52 / 1e5 + 2; edge += 0.0078125) {
        values.push_back(edge);
    }
    return values;
}

// formatMask is the reference, itself checked against fixed cases and printf. The last mask, with
// 14 decimals and no integer position, makes the scaled value large even for small numbers.
TEST(NumberMask, AppendMatchesFormatMask) {
    const char* masks[] = {"####.####", "####.#####", ".####",     "######.##", "#########",
                           "#",         "########",   "#######.#", "##",        ".##############"};
    const std::vector<double> values = awkwardValues();
    int mismatches = 0;
    for (const char* mask : masks) {
        for (const double value : values) {
            // Must start empty for each value, since appendMask adds to what is there.
            std::string fast;
            appendMask(fast, value, mask);
            const std::string reference = formatMask(value, mask);
            // The counter rises only on a difference. The first ten are reported in detail and the
            // rest only counted, as a systematic error could otherwise print hundreds of thousands
            // of messages.
            if (fast != reference && ++mismatches <= 10) {
                ADD_FAILURE() << "value " << value << " mask " << mask << ": " << fast << " != " << reference;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The digits are printf's, whatever the rounding subtleties.
TEST(NumberMask, DigitsAreThoseOfPrintf) {
    // The decimals must equal the number of "#" after the point in the same row, or the two texts
    // differ in length.
    const struct {
        const char* mask;
        int decimals;
    } masks[] = {
        {"##########", 0}, {"##########.#", 1}, {"##########.##", 2}, {"##########.####", 4}, {"##########.#####", 5}};
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> value(-1e9, 1e9);
    std::uniform_int_distribution<int> scale(0, 8);
    for (int i = 0; i < 20000; ++i) {
        // Dividing by up to 1e8 spreads the magnitudes, so that short and long integer parts both
        // occur. Before rounding there are at most nine integer digits, which leaves one of the
        // ten positions for a minus sign.
        const double v = value(random) / std::pow(10.0, scale(random));
        if (std::fabs(v) < 1) continue;  // keeps the "0" and sign rules out of the comparison
        for (const auto& m : masks) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*f", m.decimals, v);
            std::string shown = formatMask(v, m.mask);
            // The printf format has no width, so the mask's padding is removed before comparing.
            shown.erase(0, shown.find_first_not_of(' '));
            ASSERT_EQ(shown, expected) << "value " << v << " mask " << m.mask;
        }
    }
}

// Shared by the tests of reading, rounding and clamping. The comparisons are exact, so a result
// one unit off in the last place fails.
struct TextCase {
    const char* text;
    double expected;
};

// Reading stops at the first character that cannot continue the number. An exponent letter, which
// may also be D, counts only if a digit follows it, after an optional sign: "1e+2x" gives 100, but
// "1e+" gives 1.
TEST(NumberText, ReadsTheNumberAtTheStart) {
    const TextCase cases[] = {
        {"154.2500", 154.25}, {"154.1,155.2", 154.1},
        {"5 6", 5},           {"1.2.3", 1.2},
        {"-.5", -0.5},        {"+3", 3},
        {"00012", 12},        {"5.", 5},
        {"5.e2", 500},        {"0.1", 0.1},
        {"1E5", 1e5},         {"1e-3", 0.001},
        {"2.5D2", 250},       {"2.5d-1", 0.25},
        {"1e+2x", 100},       {"1e", 1},
        {"1e+", 1},           {"1E-", 1},
        {"1 e5", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textToNumber(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

// At least one digit is needed before an exponent, and leading blanks or tabs are not skipped.
// "0x10" gives zero for another reason: its "0" is read and the "x" ends the number. The
// comparison does not tell -0 from 0.
TEST(NumberText, TextWithoutANumberGivesZero) {
    const char* texts[] = {"", ".", "-", "+", "+-1", " 5", "\t5", "abc", ".e5", "e5", "-e5", "inf", "nan", ",1", "0x10"};
    for (const char* text : texts) {
        EXPECT_EQ(textToNumber(text), 0.0) << "text \"" << text << "\"";
    }
}

// The extent of the number the reader takes: what the receiver sort and the
// set-up's prompts compare with the whole line.
TEST(NumberText, TheLengthIsWhatTheReaderTakes) {
    // The text is a view because one case holds a NUL character: "15\0002" is 1, 5, NUL and 2, and
    // its explicit length of 4 keeps the part after the NUL.
    struct LengthCase {
        std::string_view text;
        std::size_t length;
    };
    const LengthCase cases[] = {
        {"154.2500", 8},
        {"154.1,155.2", 5},
        {"5 6", 1},
        {"1.2.3", 3},
        {"-.5", 3},
        {"+3", 2},
        {"5.", 2},
        {"5.e2", 4},
        {"1E5", 3},
        {"2.5D2", 5},
        {"2.5d-1", 6},
        {"1e+2x", 4},
        {"1e", 1},
        {"1e+", 1},
        {"1E-", 1},
        {"1 e5", 1},
        {std::string_view("15\0002", 4), 2},
        {"", 0},
        {".", 0},
        {"-", 0},
        {"+-1", 0},
        {" 5", 0},
        {"abc", 0},
        {".e5", 0},
        {"e5", 0},
        {"inf", 0},
        {"0x10", 1},
        {"1e400", 5},
        {"-0", 2},
        {"154\t", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(numberLength(c.text), c.length);
        // Cutting the text at the reported length must not change the value. With length 0 both
        // sides read as zero.
        EXPECT_EQ(textToNumber(c.text.substr(0, c.length)), textToNumber(c.text)) << "the length holds the whole value";
    }
}

// Whether the number form of the value read says the value written: the
// receiver sort rewrites a line only then.
TEST(NumberText, TheFormKeepsTheValueOnlyWithinRangeAndSixteenDigits) {
    struct KeepCase {
        std::string_view text;
        bool kept;
    };
    // A text is kept only if its exact decimal value survives. "154.00000000000000001" reads as
    // 154 and would lose its last digit, while trailing zeros, a plus sign or a D exponent change
    // nothing. A zero is kept whatever its exponent. "4.9e-324" reads as the smallest denormal,
    // whose form is 5E-324, so it is not kept.
    const KeepCase cases[] = {
        {"154.25", true},
        {"+154.2500", true},
        {"0154.25e0", true},
        {"15425D-2", true},
        {".000015", true},
        {"5.", true},
        {"-0", true},
        {"0.000e999999999999999999", true},
        {"1e22", true},
        {"1E-300", true},
        {"1234567890123456", true},
        {"1.797693134862315E308", true},
        {"154.25000000000000000000", true},
        {"154.123456789012345", false},
        {"154.00000000000000001", false},
        {"9007199254740993", false},  // 16 digits, but no double holds them
        {"0.30000000000000004", false},
        {"1e400", false},
        {"-1e400", false},
        {"1e-400", false},
        {"1.7976931348623157e308", false},
        {"4.9e-324", false},
        {"1e99999999999999999999", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(numberFormKeeps(c.text), c.kept) << numberForm(textToNumber(c.text));
    }
    // Both texts have 254 digits. Length alone does not decide: 254 significant digits are too
    // many, but 16 followed by zeros fit the form.
    EXPECT_FALSE(numberFormKeeps(std::string(254, '1')));
    EXPECT_TRUE(numberFormKeeps(std::string(16, '1') + std::string(238, '0')));
}

TEST(NumberText, RoundsCorrectly) {
    // 9007199254740993 is 2^53 + 1, midway between two doubles, and goes to the even one below. A
    // single 1 ten places after the point tips it upwards, so digits far past the seventeenth
    // still have to count.
    const TextCase cases[] = {
        {"9007199254740993", 9007199254740992.0},  // half way: to even
        {"9007199254740993.0000000001", 9007199254740994.0},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"1.7976931348623157e308", largest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textToNumber(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

// Out of range: the largest double of the sign, or zero; never infinity.
TEST(NumberText, OutOfRangeIsClamped) {
    // The mantissa and exponent have to be judged together: 1000000e-330 is 1e-324, less than half
    // the smallest denormal, and gives zero. Exponents too long for a 64-bit integer must not wrap
    // round, and a zero mantissa stays zero under any of them.
    const TextCase cases[] = {
        {"1e400", largest},
        {"-1e400", -largest},
        {"1.7976931348623159e308", largest},
        {"1e99999999999999999999999999", largest},
        {"0.00000000000000000000000000000000000000000000000001e360", largest},
        {"1e-400", 0},
        {"-1e-400", 0},
        {"1000000e-330", 0},
        {"100000000000000000000000000000e-99999999999999999999", 0},
        {"0e99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textToNumber(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace zv
