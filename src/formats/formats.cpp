/*
 * Turns the engine's products into conflict records, and those records into CSV rows, per-receiver
 * summaries, a ranked list of top rows and an aligned text table. makeConflictRecord builds a
 * record, nameConflict and levelConflict add names, isolations and margins to it, and appendCsvRow
 * and addToSummary then read it. Receivers and transmitters are numbered from 1: the run tables
 * are indexed by that number itself, the site's vectors by the number less one. Levels and margins
 * are held in whole tenths, so that what is compared is what is shown. Where a run is exact,
 * frequencies are also carried in whole units, and these decide instead of the doubles.
 */
#include "formats/formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "study/levels.h"
#include "common/nametext.h"
#include "common/numbers.h"
#include "engine/products.h"

namespace zv {
namespace {

// The product's indices and harmonics arrive as doubles; rounding rather than truncating means a
// value a hair below 3 still gives 3.
int wholeNumber(double field) { return static_cast<int>(std::lround(field)); }

// Offsets are compared in whole hertz, as the table shows them: sums of
// different signals that land on the same frequency differ in their last
// bits. Of products equally near, the one of lowest order is shown (the
// strongest, as a rule), and of those the first in the report.
long long wholeHertz(double megahertz) { return std::llround(megahertz * 1e6); }

// Offsets come in as magnitudes. Both comparisons are strict, so a full tie returns false and the
// product already held stays: at 0.0125 MHz each, order 3 replaces order 5, but a second order 3
// does not replace the first.
bool nearerThan(double offset, int order, const ReceiverSummary& nearest) {
    const long long hertz = wholeHertz(offset);
    const long long nearestHertz = wholeHertz(nearest.nearestOffset);
    return hertz < nearestHertz || (hertz == nearestHertz && order < nearest.nearestOrder);
}

// The coefficient starts out equal to the positive harmonic whatever the sign;
// resolveCoefficients, or the caller that has a signed term, settles it afterwards. Units stay 0
// when the run is not exact or the index lies outside the table.
ProductSignal signalOf(const RunTables& tables, int index, int harmonic, char sign) {
    const RunTable& table = tables.transmitters;
    const Units units = tables.exact && index >= 0 && static_cast<std::size_t>(index) < table.units.size()
                            ? table.units[static_cast<std::size_t>(index)]
                            : 0;
    return {index, table(index), units, harmonic, sign, harmonic, {}};
}

// The signed multipliers of a product: a sum adds the second signal, a
// difference is the larger less the smaller, and the third signal is added
// or taken from the pair's value, or the pair's value from it when that is
// the larger. Compared in the values the run decided on.
template <typename V>
void resolveCoefficients(ConflictRecord& conflict, const std::array<V, 3>& values) {
    // Example: 2 x 150 less 1 x 460 gives a pair of -160, so the coefficients become -2 and +1 and
    // the pair 160. Taking away a third signal of 100 leaves 60 with coefficients -2, +1, -1. With
    // a third of 200 the pair is the smaller, so they become +2, -1, +1 and the product is 40.
    auto& signals = conflict.signals;
    if (conflict.signalCount < 2) return;
    V pair = signals[1].sign == '+' ? values[0] + values[1] : values[0] - values[1];
    // The difference was taken the other way round: only the first signal turns negative, and the
    // second keeps the positive coefficient it was built with. The pair's value is made positive
    // for the comparison with the third signal.
    if (pair < 0) {
        signals[0].coefficient = -signals[0].coefficient;
        pair = -pair;
    } else if (signals[1].sign == '-') {
        signals[1].coefficient = -signals[1].coefficient;
    }
    if (conflict.signalCount < 3 || signals[2].sign == '+') return;
    if (pair >= values[2]) {
        signals[2].coefficient = -signals[2].coefficient;
    } else {
        // Taking the pair from the third signal reverses both of its signs, whichever way they
        // were settled above, while the third stays positive.
        signals[0].coefficient = -signals[0].coefficient;
        signals[1].coefficient = -signals[1].coefficient;
    }
}

// Each signal's frequency times its multiplier, in units or in doubles by V. Slots past
// signalCount are filled too, but resolveCoefficients tests the count before it reads them.
template <typename V>
std::array<V, 3> signalValues(const ConflictRecord& conflict) {
    std::array<V, 3> values{};
    for (std::size_t s = 0; s < values.size(); ++s) {
        const ProductSignal& signal = conflict.signals[s];
        if constexpr (std::is_same_v<V, Units>) values[s] = harmonicOf(signal.harmonic, signal.transmitterUnits);
        else values[s] = harmonicOf(signal.harmonic, signal.transmitter);
    }
    return values;
}

std::string harmonicText(const ProductSignal& signal) { return std::to_string(signal.harmonic); }

}  // namespace

// Handles three forms of product: a list of signed terms, a harmonic of a single signal, and a
// combination of two or three signals whose signs still have to be resolved. Names, isolations and
// levels are left for later calls.
ConflictRecord makeConflictRecord(const RunTables& tables, const ProductRecord& product, int receiver,
                                  std::string_view line) {
    const bool exact = tables.exact;
    ConflictRecord conflict;
    conflict.receiver = receiver;
    conflict.receiverFrequency = tables.receivers(receiver);
    conflict.product = product.frequency;
    conflict.exact = exact;
    if (exact) {
        // The CSV offset of an exact record is the difference of these two values, so both must be
        // set whenever exact is.
        conflict.receiverUnits = tables.receivers.units[static_cast<std::size_t>(receiver)];
        conflict.productUnits = product.units;
    }
    conflict.line = line;
    if (product.termCount > 0) {
        // Its coefficients are resolved already: they add up to the product.
        for (int s = 0; s < product.termCount; ++s) {
            const SignalTerm& term = product.terms[static_cast<std::size_t>(s)];
            ProductSignal& signal = conflict.signals[static_cast<std::size_t>(s)];
            // A coefficient of -2 becomes harmonic 2 with sign '-'; the signed value is then
            // stored over the positive one signalOf put there.
            signal = signalOf(tables, term.index, std::abs(term.coefficient), term.coefficient < 0 ? '-' : '+');
            signal.coefficient = term.coefficient;
            conflict.order += signal.harmonic;
        }
        conflict.signalCount = product.termCount;
        return conflict;
    }
    // A first index of 0 marks a harmonic product, which keeps its one signal in separate fields.
    // Entries count from 1, so 0 cannot be a transmitter.
    if (wholeNumber(product.firstIndex) == 0) {
        conflict.signals[0] = signalOf(tables, product.harmonicIndex, product.harmonicMultiplier, '+');
        conflict.signalCount = 1;
    } else {
        conflict.signals[0] = signalOf(tables, wholeNumber(product.firstIndex), wholeNumber(product.firstHarmonic), '+');
        conflict.signals[1] = signalOf(tables, wholeNumber(product.secondIndex), wholeNumber(product.secondHarmonic),
                                       product.secondSign != 0 ? '+' : '-');
        conflict.signalCount = 2;
        // A third index of 0 means the product has two signals only.
        if (wholeNumber(product.thirdIndex) != 0) {
            conflict.signals[2] = signalOf(tables, wholeNumber(product.thirdIndex), wholeNumber(product.thirdHarmonic),
                                           product.thirdSign != 0 ? '+' : '-');
            conflict.signalCount = 3;
        }
    }
    // Which side of a difference is the larger is decided in whole units on an exact run, so that
    // rounding in the doubles cannot flip the signs of nearly equal values.
    if (exact) resolveCoefficients(conflict, signalValues<Units>(conflict));
    else resolveCoefficients(conflict, signalValues<double>(conflict));
    // The order is the sum of the multipliers without their signs: 2 and -1 make order 3.
    for (int s = 0; s < conflict.signalCount; ++s)
        conflict.order += conflict.signals[static_cast<std::size_t>(s)].harmonic;
    return conflict;
}

std::string csvField(std::string_view text) {
    std::string field;
    appendCsvField(field, text);
    return field;
}

// Quotes are added only when the text holds a comma, a quote or a line break. Inside them each
// quote is doubled, so A "B" is written as "A ""B""".
void appendCsvField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
}

// The column order here has to match appendCsvRow and appendFurtherSignals field for field, and
// `leveled` has to agree with the records' own flag, or values end up under the wrong headings.
std::string csvHeader(bool leveled, int signals) {
    std::string header =
        std::string("receiver_mhz,product_mhz,offset_khz,order,tx1_mhz,h1,op2,tx2_mhz,h2,op3,tx3_mhz,h3,k1,k2,k3,"
                    "receiver_name,tx1_name,tx2_name,tx3_name") +
        (leveled ? ",level_dbm,margin_db,kind,tx1_isolation_db,tx1_isolation_from,tx2_isolation_db,"
                   "tx2_isolation_from,tx3_isolation_db,tx3_isolation_from"
                 : "");
    // With four signals this adds tx4_mhz, h4, op4 and k4, then tx4_name, then the isolation pair
    // if leveled. With three or fewer nothing is added.
    for (int s = reportSignals + 1; s <= signals; ++s) {
        const std::string n = std::to_string(s);
        header += ",tx" + n + "_mhz,h" + n + ",op" + n + ",k" + n;
    }
    for (int s = reportSignals + 1; s <= signals; ++s) header += ",tx" + std::to_string(s) + "_name";
    if (leveled)
        for (int s = reportSignals + 1; s <= signals; ++s) {
            const std::string n = std::to_string(s);
            header += ",tx" + n + "_isolation_db,tx" + n + "_isolation_from";
        }
    return header + "\n";
}

// Formats each frequency once, so that writing a row only copies text. Transmitters get at least
// four decimals, receivers their shortest form.
CsvTexts csvTexts(const RunTables& tables) {
    CsvTexts texts;
    auto textsOf = [exact = tables.exact](const RunTable& table, int leastDecimals, std::vector<std::string>& out) {
        // Runs from 0 to count inclusive so that a text's position equals its entry number; rows
        // can then look it up without subtracting one.
        for (int i = 0; i <= std::max(table.count, 0); ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (exact && at < table.units.size()) out.push_back(unitsDecimal(table.units[at], leastDecimals));
            else out.push_back(leastDecimals == 0 ? shortestForm(table(i)) : fourDecimals(table(i)));
        }
    };
    textsOf(tables.transmitters, 4, texts.transmitters);
    textsOf(tables.receivers, 0, texts.receivers);
    return texts;
}

namespace {

// Each signal's isolation as shown, one decimal, and its source; empty
// fields for a signal the product has not.
void appendIsolations(std::string& out, const ConflictRecord& conflict, std::size_t from, std::size_t end) {
    // Both commas are written even for an absent signal, which keeps the number of fields the same
    // in each row. The range lets the first three signals and the further ones be written at
    // different places in the row.
    for (std::size_t s = from; s < end; ++s) {
        out += ',';
        if (static_cast<int>(s) < conflict.signalCount) appendTenths(out, tenthsOf(conflict.isolation[s].db));
        out += ',';
        if (static_cast<int>(s) < conflict.signalCount) out += isolationSourceText(conflict.isolation[s].from);
    }
}

// The transmitter's name of signal s as a field.
void appendSignalName(std::string& out, const ConflictRecord& conflict, std::size_t s, const CsvTexts& texts) {
    const auto transmitter = static_cast<std::size_t>(conflict.signals[s].index);
    // Prepared names are copied as they stand, so they must already be quoted where CSV needs it.
    // Only the fallback to the record's own name quotes here.
    if (transmitter < texts.transmitterNames.size()) out += texts.transmitterNames[transmitter];
    else appendCsvField(out, conflict.signals[s].name);
}

// The columns of the signals after the report's three, after all of
// today's, so that a reader of those finds them in place.
void appendFurtherSignals(std::string& out, const ConflictRecord& conflict, const CsvTexts& texts) {
    // The cap keeps the index into the record's signals in range. When the run asks for no more
    // than the report's three signals, neither loop runs.
    const auto end = static_cast<std::size_t>(std::min(texts.signals, maxSignals));
    for (std::size_t s = reportSignals; s < end; ++s) {
        const bool present = static_cast<int>(s) < conflict.signalCount;
        const ProductSignal& signal = conflict.signals[s];
        out += ',';
        if (present) out += texts.transmitters.at(static_cast<std::size_t>(signal.index));
        out += ',';
        if (present) out += harmonicText(signal);
        out += ',';
        if (present) out += signal.sign;
        out += ',';
        if (present) out += std::to_string(signal.coefficient);
    }
    for (std::size_t s = reportSignals; s < end; ++s) {
        out += ',';
        if (static_cast<int>(s) < conflict.signalCount) appendSignalName(out, conflict, s, texts);
    }
    if (conflict.leveled) appendIsolations(out, conflict, reportSignals, end);
}

}  // namespace

// On a run in exact decimals the frequencies are those decimals, every digit
// of them (a transmitter and the product with at least four decimals, as the
// report has them), so that the coefficients add up to the last digit. Only
// the channels' names may need quoting.
void appendCsvRow(std::string& out, const ConflictRecord& conflict, const CsvTexts& texts) {
    // Fields are written strictly in csvHeader's order, and an absent signal still gets its
    // commas.
    const bool exact = conflict.exact;
    out += texts.receivers.at(static_cast<std::size_t>(conflict.receiver));
    out += ',';
    if (exact) {
        appendUnitsDecimal(out, conflict.productUnits, 4);
        out += ',';
        // Subtracting whole units gives the exact offset, which a difference of two rounded
        // doubles might not.
        appendUnitsKilohertz(out, conflict.productUnits - conflict.receiverUnits);
    } else {
        out += fourDecimals(conflict.product);
        out += ',';
        out += offsetKilohertz(conflict.product, conflict.receiverFrequency);
    }
    out += ',';
    out += std::to_string(conflict.order);
    for (std::size_t s = 0; s < std::size_t{reportSignals}; ++s) {
        const bool present = static_cast<int>(s) < conflict.signalCount;
        const ProductSignal& signal = conflict.signals[s];
        // The operator column stands in front of the second and third signal only, since the first
        // has none in the header.
        if (s > 0) {
            out += ',';
            if (present) out += signal.sign;
        }
        out += ',';
        if (present) out += texts.transmitters.at(static_cast<std::size_t>(signal.index));
        out += ',';
        if (present) out += harmonicText(signal);
    }
    for (std::size_t s = 0; s < std::size_t{reportSignals}; ++s) {
        out += ',';
        if (static_cast<int>(s) < conflict.signalCount) out += std::to_string(conflict.signals[s].coefficient);
    }
    out += ',';
    const auto receiver = static_cast<std::size_t>(conflict.receiver);
    // As with transmitter names, a prepared receiver name is taken as an already quoted field.
    if (receiver < texts.receiverNames.size()) out += texts.receiverNames[receiver];
    else appendCsvField(out, conflict.receiverName);
    for (std::size_t s = 0; s < std::size_t{reportSignals}; ++s) {
        out += ',';
        if (static_cast<int>(s) < conflict.signalCount) appendSignalName(out, conflict, s, texts);
    }
    if (conflict.leveled) {
        out += ',';
        // A kind without a level leaves this field empty, while its margin and kind are still
        // written.
        if (hasLevel(conflict.kind)) appendTenths(out, conflict.levelTenths);
        out += ',';
        appendTenths(out, conflict.marginTenths);
        out += ',';
        out += levelKindName(conflict.kind);
        appendIsolations(out, conflict, 0, reportSignals);
    }
    appendFurtherSignals(out, conflict, texts);
    out += '\n';
}

namespace {

// Ranks first: the higher margin, then the earlier in the report.
bool ranksBefore(const TopRow& a, const TopRow& b) {
    if (a.marginTenths != b.marginTenths) return a.marginTenths > b.marginTenths;
    if (a.place != b.place) return a.place < b.place;
    // Without this last key, rows equal in margin and place would rank alike, and which of them is
    // kept could depend on the order they were offered in.
    return a.receiver < b.receiver;
}

}  // namespace

// Lets a caller ask whether a row would be kept before its text exists. The heap is ordered by
// ranksBefore, so its front is the lowest-ranked row held, the one a newcomer has to beat.
bool admits(const TopRows& top, std::int64_t marginTenths, std::int64_t place, int receiver) {
    if (top.heap.size() < top.most) return true;
    // The test of `most` comes first because with a limit of 0 the heap is empty and has no front.
    return top.most > 0 && ranksBefore({marginTenths, place, receiver, {}}, top.heap.front());
}

// Returns the bytes by which the heap grew: 0 for a refused row, and 0 as well when the row takes
// another's place. With a limit of 2 and margins 5.0 and 3.0 held, an offer of 4.0 replaces the
// 3.0 and one of 2.0 is refused.
std::size_t offer(TopRows& top, TopRow row) {
    if (!admits(top, row.marginTenths, row.place, row.receiver)) return 0;
    // Measured before the row is moved from, as its text's capacity cannot be relied on
    // afterwards.
    const std::size_t bytes = sizeof(TopRow) + row.row.capacity();
    if (top.heap.size() == top.most) {
        // pop_heap moves the lowest-ranked row to the back, where it is overwritten; push_heap
        // then restores the heap order that admits depends on.
        std::pop_heap(top.heap.begin(), top.heap.end(), ranksBefore);
        top.heap.back() = std::move(row);
        std::push_heap(top.heap.begin(), top.heap.end(), ranksBefore);
        return 0;
    }
    top.heap.push_back(std::move(row));
    std::push_heap(top.heap.begin(), top.heap.end(), ranksBefore);
    return bytes;
}

// Rows are kept by rank and not by arrival, so parts may be merged in whatever order they finish,
// provided their places are numbered on one common scale.
void mergeTop(TopRows& top, const TopRows& part) {
    for (const TopRow& row : part.heap) offer(top, row);
}

// The lowest margin held once the list is full. A row below it cannot enter, but one equal to it
// still can if its place is earlier. While there is room, or with a limit of 0, there is no floor.
std::optional<std::int64_t> topFloor(const TopRows& top) {
    if (top.most == 0 || top.heap.size() < top.most) return std::nullopt;
    return top.heap.front().marginTenths;
}

// Works on its own copy, because sorting destroys the heap order. Sorted by ranksBefore, the
// highest margin comes first.
std::string topRowsText(TopRows top) {
    std::sort_heap(top.heap.begin(), top.heap.end(), ranksBefore);
    std::string text;
    for (const TopRow& row : top.heap) text += row.row;
    return text;
}

// Coefficients 2 and -1 on names A and B read as "2×A − B"; a multiplier of 1 is left out. The
// `shown` function decides how each name is displayed. The coefficients must be resolved already.
std::string productNames(const ConflictRecord& conflict, std::string (*shown)(std::string_view name)) {
    std::string names;
    for (int s = 0; s < conflict.signalCount; ++s) {
        const ProductSignal& signal = conflict.signals[static_cast<std::size_t>(s)];
        // One nameless signal empties the whole text, so that a partial product is not shown as if
        // it were complete.
        if (signal.name.empty()) return "";
        const int k = signal.coefficient;
        if (s > 0) names += k < 0 ? " \u2212 " : " + ";
        else if (k < 0) names += "\u2212";
        if (std::abs(k) != 1) names += std::to_string(std::abs(k)) + "\u00D7";
        names += shown(signal.name);
    }
    return names;
}

std::string fourDecimals(double megahertz) {
    std::string text = formatMask(megahertz, "####.####");
    // Drops the padding, and any percent sign, that formatMask places before the number.
    text.erase(0, text.find_first_not_of(" %"));
    return text;
}

std::string shortestForm(double megahertz) {
    std::string text = numberForm(megahertz);
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// Takes megahertz and gives kilohertz with three decimals. Passing 0 as the receiver just converts
// an offset already computed.
std::string offsetKilohertz(double product, double receiver) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", (product - receiver) * 1000);
    // A difference of -0.0000001 MHz is -0.0001 kHz, which would print as "-0.000"; the sign is
    // dropped so that it reads as zero.
    return std::string_view(text) == "-0.000" ? "0.000" : text;
}

namespace {

// The first margin is stored without comparison, since the row's initial value could otherwise
// outrank a negative one.
void addMargin(ReceiverSummary& row, bool first, std::int64_t worstMarginTenths, int harmful) {
    row.worstMarginTenths = first ? worstMarginTenths : std::max(row.worstMarginTenths, worstMarginTenths);
    row.harmful += harmful;
}

void addToRow(ReceiverSummary& row, const ConflictRecord& conflict) {
    const double offset = std::fabs(conflict.product - conflict.receiverFrequency);
    if (conflict.leveled) {
        row.leveled = true;
        // Has to run before the count is raised below, because a count of zero is how the first
        // conflict is recognised. A margin of exactly 0 counts as harmful.
        addMargin(row, row.conflicts == 0, conflict.marginTenths, conflict.marginTenths >= 0 ? 1 : 0);
    }
    if (row.conflicts++ == 0) {
        row.frequency = conflict.receiverFrequency;
        row.name = conflict.receiverName;
        row.lowestOrder = conflict.order;
        row.nearestOffset = offset;
        row.nearestOrder = conflict.order;
        // The row takes its own copy of the line, so it does not depend on the text the record
        // refers to.
        row.nearestLine = std::string(conflict.line);
        return;
    }
    row.lowestOrder = std::min(row.lowestOrder, conflict.order);
    if (nearerThan(offset, conflict.order, row)) {
        row.nearestOffset = offset;
        row.nearestOrder = conflict.order;
        row.nearestLine = std::string(conflict.line);
    }
}

}  // namespace

// Folds one conflict into its receiver's row and returns the memory added, so a caller can keep
// account of it. Receiver numbers below 1 are ignored.
std::size_t addToSummary(SummaryPart& part, const ConflictRecord& conflict) {
    if (conflict.receiver < 1) return 0;
    const auto [row, fresh] = receiverRow(part.rows, conflict.receiver);
    // Read before addToRow, which may replace the line with a longer one; only growth in capacity
    // is reported.
    const std::size_t before = fresh ? 0 : row.nearestLine.capacity();
    addToRow(row, conflict);
    const std::size_t after = row.nearestLine.capacity();
    return (fresh ? sizeof(std::pair<int, ReceiverSummary>) : 0) + (after > before ? after - before : 0);
}

// Of products as near, the earlier stays: the part's come after the site's.
void mergeSummary(SiteSummary& summary, const SummaryPart& part) {
    for (const auto& [receiver, later] : part.rows) {
        const auto at = static_cast<std::size_t>(receiver);
        // The receiver's number is its position, so slot 0 and any gaps hold empty rows; hasRows
        // is what leaves these out later.
        if (summary.size() <= at) summary.resize(at + 1);
        ReceiverSummary& row = summary[at];
        if (row.conflicts == 0) {
            // This replaces the whole row, blocking and co-site counts included, so
            // addBlockingToSummary has to come after the conflict parts are merged.
            row = later;
            continue;
        }
        if (later.leveled) addMargin(row, false, later.worstMarginTenths, later.harmful);
        row.conflicts += later.conflicts;
        row.lowestOrder = std::min(row.lowestOrder, later.lowestOrder);
        if (nearerThan(later.nearestOffset, later.nearestOrder, row)) {
            row.nearestOffset = later.nearestOffset;
            row.nearestOrder = later.nearestOrder;
            row.nearestLine = later.nearestLine;
        }
    }
}

namespace {

// A receiver can be blocked without having a single conflict, so the conflict count alone does not
// tell whether its row is in use.
bool hasRows(const ReceiverSummary& row) {
    return row.conflicts > 0 || row.blocking > 0 ||
           std::any_of(row.cosite.begin(), row.cosite.end(), [](int count) { return count > 0; });
}

// A kind missing from cositeKinds gives the list's size, one past the last place, which is why the
// callers look it up with at().
std::size_t cositeIndex(LevelKind kind) {
    return static_cast<std::size_t>(std::find(cositeKinds.begin(), cositeKinds.end(), kind) - cositeKinds.begin());
}

int& kindCount(ReceiverSummary& row, LevelKind kind) {
    return kind == LevelKind::Blocking ? row.blocking : row.cosite.at(cositeIndex(kind));
}

}  // namespace

void addBlockingToSummary(SiteSummary& summary, const ConflictRecord& blocking) {
    const auto at = static_cast<std::size_t>(blocking.receiver);
    if (summary.size() <= at) summary.resize(at + 1);
    ReceiverSummary& row = summary[at];
    // Must be settled before the count is raised at the end, after which the row would no longer
    // look empty. A receiver with conflicts already has its name and frequency.
    const bool first = !hasRows(row);
    if (first) {
        row.frequency = blocking.receiverFrequency;
        row.name = blocking.receiverName;
    }
    row.leveled = true;
    // Passes 0 because the harmful column counts conflicts only; blocking and co-site rows have
    // columns of their own.
    addMargin(row, first, blocking.marginTenths, 0);
    ++kindCount(row, blocking.kind);
}

namespace {

// The characters of a UTF-8 text, for its place in a column.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter
        // counts as one.
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

}  // namespace

// Needs at least one row, and as many cells in each row as in the first. The first `leftColumns`
// columns are aligned left and the others right.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows, std::size_t leftColumns) {
    // The last column is left out of the padding, so a long product text neither widens the table
    // nor leaves trailing spaces.
    const std::size_t padded = rows.front().size() - 1;
    std::vector<std::size_t> widths(padded, 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < padded; ++c) widths[c] = std::max(widths[c], characters(row[c]));
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < padded; ++c) {
            const std::string padding(widths[c] - characters(row[c]), ' ');
            line += (c > 0 ? "  " : "") + (c < leftColumns ? row[c] + padding : padding + row[c]);
        }
        table += line + "  " + row.back() + "\n";
    }
    return table;
}

namespace {

// The receivers a summary shows: every one with conflicts in receiver
// order, or the `top` of highest worst margin.
std::vector<const ReceiverSummary*> shownReceivers(const SiteSummary& summary, int top) {
    // The pointers refer into the caller's summary, which must not be resized while they are in
    // use.
    std::vector<const ReceiverSummary*> shown;
    for (const ReceiverSummary& receiver : summary)
        if (hasRows(receiver)) shown.push_back(&receiver);
    if (top <= 0) return shown;
    // The stable sort keeps receivers of equal margin in receiver order.
    std::stable_sort(shown.begin(), shown.end(), [](const ReceiverSummary* a, const ReceiverSummary* b) {
        return a->worstMarginTenths > b->worstMarginTenths;
    });
    if (shown.size() > static_cast<std::size_t>(top)) shown.resize(static_cast<std::size_t>(top));
    return shown;
}

void addBlockingToTotal(ReceiverSummary& total, const ReceiverSummary& receiver, bool first) {
    addMargin(total, first, receiver.worstMarginTenths, 0);
    total.blocking += receiver.blocking;
    for (std::size_t k = 0; k < total.cosite.size(); ++k) total.cosite[k] += receiver.cosite[k];
}

// The co-site kinds' counts of a row, as the columns show them.
std::vector<std::string> cositeCells(const ReceiverSummary& row, std::span<const LevelKind> cosite) {
    std::vector<std::string> cells;
    for (LevelKind kind : cosite) cells.push_back(std::to_string(row.cosite.at(cositeIndex(kind))));
    return cells;
}

void addToTotal(ReceiverSummary& total, const ReceiverSummary& receiver) {
    // A receiver with only blocking or co-site rows has no lowest order or nearest product, so it
    // must not enter the comparisons below.
    if (receiver.conflicts == 0) return;
    if (total.conflicts == 0 || receiver.lowestOrder < total.lowestOrder) total.lowestOrder = receiver.lowestOrder;
    if (total.conflicts == 0 || nearerThan(receiver.nearestOffset, receiver.nearestOrder, total)) {
        total.nearestOffset = receiver.nearestOffset;
        total.nearestOrder = receiver.nearestOrder;
        total.nearestLine = receiver.nearestLine;
    }
    addMargin(total, total.conflicts == 0, receiver.worstMarginTenths, receiver.harmful);
    total.conflicts += receiver.conflicts;
}

}  // namespace

// Builds the rows as plain cells first and aligns them at the end. The heading, the receivers and
// the total go through the same insertions, which keeps their cell counts equal as alignedTable
// requires.
std::string summaryTable(const SiteSummary& summary, bool named, bool leveled, int top,
                         std::span<const LevelKind> cosite) {
    std::vector<std::vector<std::string>> rows = {
        {"receiver_mhz", "conflicts", "lowest_order", "nearest_khz", "nearest_product"}};
    auto addMargins = [leveled](std::vector<std::string>& row, std::string worst, std::string harmful,
                                std::string blocking, const std::vector<std::string>& kinds = {}) {
        if (!leveled) return;
        // Inserted before the last cell, so that nearest_product stays the final, unpadded column.
        row.insert(row.end() - 1, {std::move(worst), std::move(harmful), std::move(blocking)});
        row.insert(row.end() - 1, kinds.begin(), kinds.end());
    };
    std::vector<std::string> kindHeadings;
    for (LevelKind kind : cosite) kindHeadings.emplace_back(levelKindName(kind));
    addMargins(rows.front(), "worst_margin_db", "harmful", "blocking", kindHeadings);
    for (const ReceiverSummary* receiver : shownReceivers(summary, top)) {
        // Without conflicts the order, offset and line were not set, so dashes stand in for them.
        if (receiver->conflicts == 0) rows.push_back({shortestForm(receiver->frequency), "0", "-", "-", "-"});
        else
            rows.push_back({shortestForm(receiver->frequency), std::to_string(receiver->conflicts),
                            std::to_string(receiver->lowestOrder), offsetKilohertz(receiver->nearestOffset, 0),
                            receiver->nearestLine});
        addMargins(rows.back(), tenthsText(receiver->worstMarginTenths), std::to_string(receiver->harmful),
                   std::to_string(receiver->blocking), cositeCells(*receiver, cosite));
        if (named) rows.back().insert(rows.back().begin() + 1, visibleText(receiver->name));
    }
    ReceiverSummary total;
    bool anyMargin = false;
    // Goes over the whole summary rather than the receivers shown, so the total's counts also
    // cover those that `top` leaves out.
    for (const ReceiverSummary& receiver : summary) {
        if (!hasRows(receiver)) continue;
        addToTotal(total, receiver);
        addBlockingToTotal(total, receiver, !anyMargin);
        anyMargin = true;
    }
    const std::string worst = anyMargin ? tenthsText(total.worstMarginTenths) : "-";
    if (total.conflicts == 0) rows.push_back({"total", "0", "-", "-", "-"});
    else
        rows.push_back({"total", std::to_string(total.conflicts), std::to_string(total.lowestOrder),
                        offsetKilohertz(total.nearestOffset, 0), total.nearestLine});
    addMargins(rows.back(), worst, std::to_string(total.harmful), std::to_string(total.blocking),
               cositeCells(total, cosite));
    if (named) {
        // The heading and total rows get their name cell here, after the loop has given one to
        // each receiver row.
        rows.front().insert(rows.front().begin() + 1, "receiver_name");
        rows.back().insert(rows.back().begin() + 1, "");
    }
    return alignedTable(rows, named ? 2 : 1);
}

// The widths are never negative, so each signal's only widens the window:
// a conflict within the receiver's own half bandwidth needs none of them.
// Rounded sums of doubles never fall below a term either.
bool withinChannelWindow(const Site& channels, const ConflictRecord& conflict) {
    const ChannelEntry& receiver = channels.receivers.at(static_cast<std::size_t>(conflict.receiver - 1));
    auto transmitter = [&](int s) -> const ChannelEntry& {
        return channels.transmitters.at(static_cast<std::size_t>(conflict.signals[static_cast<std::size_t>(s)].index -
                                                                 1));
    };
    auto multiplier = [&](int s) { return conflict.signals[static_cast<std::size_t>(s)].harmonic; };
    // Compares twice the offset with full widths, which avoids halving an odd number of units.
    // With 12.5 kHz channels, an offset of 10 kHz and multipliers 2 and 1, the receiver's 12.5 is
    // less than 20; adding 2 x 12.5 gives 37.5, so the conflict is inside and the second signal is
    // not needed.
    if (conflict.exact && channels.exact) {
        // Twice both sides: whole units throughout.
        const Units twiceOffset = 2 * magnitudeOf(conflict.productUnits - conflict.receiverUnits);
        // Relies on the channels having their widths in units whenever channels.exact is set.
        Units width = *receiver.widthUnits;
        for (int s = 0; s < conflict.signalCount && twiceOffset > width; ++s)
            width += multiplier(s) * *transmitter(s).widthUnits;
        return twiceOffset <= width;
    }
    const long double offset = static_cast<long double>(conflict.product) - conflict.receiverFrequency;
    auto within = [offset](double halfWidth) {
        // Both ends are inclusive, matching the exact branch: an offset equal to the half width is
        // inside.
        return offset >= -static_cast<long double>(halfWidth) && offset <= halfWidth;
    };
    double halfWidth = receiver.bandwidth / 2;
    for (int s = 0; s < conflict.signalCount && !within(halfWidth); ++s)
        halfWidth += multiplier(s) * transmitter(s).bandwidth / 2;
    return within(halfWidth);
}

// The receiver and signals must be filled in first, with numbers from 1 that exist in the channel
// lists; at() throws otherwise.
void nameConflict(const Site& channels, ConflictRecord& conflict) {
    conflict.receiverName = channels.receivers.at(static_cast<std::size_t>(conflict.receiver - 1)).name;
    for (int s = 0; s < conflict.signalCount; ++s) {
        ProductSignal& signal = conflict.signals[static_cast<std::size_t>(s)];
        signal.name = channels.transmitters.at(static_cast<std::size_t>(signal.index - 1)).name;
    }
}

namespace {

// A product spreads over the sum of its signals' widths times their
// multipliers.
double channelShareOf(const SiteLevels& site, const ReceiverLevels& receiver, const ConflictRecord& conflict) {
    // Zero decibels leaves the level unchanged when shares are not in use.
    if (!site.channelShares) return 0;
    double width = 0;
    for (int s = 0; s < conflict.signalCount; ++s) {
        const ProductSignal& signal = conflict.signals[static_cast<std::size_t>(s)];
        // Multipliers 2 and 1 on transmitters 0.0125 MHz wide give a product 0.0375 MHz wide.
        width += signal.harmonic * site.txBandwidthMhz.at(static_cast<std::size_t>(signal.index - 1));
    }
    return channelShareDb(conflict.product - conflict.receiverFrequency, width, receiver.bandwidthMhz,
                          receiver.selectivityDb);
}

}  // namespace

// Takes the isolations from the caller, one per signal in the record's order, and changes nothing
// in the record, so the same conflict can be evaluated with other isolations.
ConflictLevel conflictLevel(const SiteLevels& site, const ConflictRecord& conflict, std::span<const double> isolationDb) {
    std::array<LevelSignal, maxSignals> signals{};
    const auto count = static_cast<std::size_t>(conflict.signalCount);
    for (std::size_t s = 0; s < count; ++s) {
        const ProductSignal& signal = conflict.signals[s];
        signals[s] = {site.txPowerDbm.at(static_cast<std::size_t>(signal.index - 1)), isolationDb[s], signal.harmonic};
    }
    const ReceiverLevels& receiver = site.receivers.at(static_cast<std::size_t>(conflict.receiver - 1));
    const ProductLevel product =
        domainLevel(std::span<const LevelSignal>(signals.data(), count), receiver, site.harmonicAttenuationDb);
    // The channel share is added only for kinds that have a level; for the others the value serves
    // the margin alone.
    const double level = product.levelDbm + (hasLevel(product.kind) ? channelShareOf(site, receiver, conflict) : 0);
    // The margin is rounded from the full level, not from the rounded one: -90.04 dBm against a
    // threshold of -100.08 gives 10.0, where the shown -90.0 would have given 10.1.
    return {product.kind, tenthsOf(level), tenthsOf(level - receiver.thresholdDbm)};
}

void levelConflict(const SiteLevels& site, ConflictRecord& conflict) {
    std::array<double, maxSignals> isolationDb{};
    for (std::size_t s = 0; s < static_cast<std::size_t>(conflict.signalCount); ++s) {
        // Kept in the record as well as passed on, because the CSV row prints each signal's
        // isolation and its source.
        conflict.isolation[s] = isolationBetween(site, conflict.signals[s].index, conflict.receiver);
        isolationDb[s] = conflict.isolation[s].db;
    }
    const ConflictLevel level =
        conflictLevel(site, conflict,
                      std::span<const double>(isolationDb.data(), static_cast<std::size_t>(conflict.signalCount)));
    conflict.leveled = true;
    conflict.kind = level.kind;
    conflict.levelTenths = level.levelTenths;
    conflict.marginTenths = level.marginTenths;
}

namespace {

// Describes a blocking transmitter as a conflict of order 1 whose product is the transmitter's own
// frequency, so the offset columns show its distance from the receiver. Isolation, level, margin
// and line are left to blockingRows.
ConflictRecord blockingRow(const RunTables& tables, const Site& channels, int transmitter, int receiver) {
    ConflictRecord row;
    row.receiver = receiver;
    row.receiverFrequency = tables.receivers(receiver);
    row.product = tables.transmitters(transmitter);
    row.exact = tables.exact;
    if (row.exact) {
        row.receiverUnits = tables.receivers.units[static_cast<std::size_t>(receiver)];
        row.productUnits = tables.transmitters.units[static_cast<std::size_t>(transmitter)];
    }
    // Uses the frequency and units set above, so it has to follow them.
    row.signals[0] = {transmitter, row.product, row.productUnits, 1, '+', 1, {}};
    row.signalCount = 1;
    row.order = 1;
    // Names are looked up only when the channels carry a file name; otherwise they stay empty.
    if (!channels.fileName.empty()) nameConflict(channels, row);
    row.leveled = true;
    row.kind = LevelKind::Blocking;
    return row;
}

}  // namespace

// Gives, for a level of 52 tenths, "Blocking: 146.5200 MHz at 147.0000 MHz, 5.2 dBm".
std::string blockingLine(double transmitter, double receiver, std::int64_t levelTenths) {
    return "Blocking: " + fourDecimals(transmitter) + " MHz at " + fourDecimals(receiver) + " MHz, " +
           tenthsText(levelTenths) + " dBm";
}

// The signal at the receiver is the transmitter's power less the isolation: 40 dBm through 50 dB
// arrives at -10 dBm. Against a blocking level of -10 dBm the margin is 0, which still counts as
// blocking; a negative margin returns nothing.
std::optional<BlockingLevel> blockingLevel(const SiteLevels& site, int transmitter, int receiver) {
    const PairIsolation isolation = isolationBetween(site, transmitter, receiver);
    const double signal = site.txPowerDbm.at(static_cast<std::size_t>(transmitter - 1)) - isolation.db;
    // Decided on the margin as shown, as every margin is.
    const ReceiverLevels& levels = site.receivers.at(static_cast<std::size_t>(receiver - 1));
    const std::int64_t marginTenths = tenthsOf(signal - levels.blockingDbm);
    if (marginTenths < 0) return std::nullopt;
    return BlockingLevel{isolation, tenthsOf(signal), marginTenths};
}

// Tests each transmitter against each receiver, receivers outermost, so the rows come out in
// receiver order and by transmitter within a receiver.
BlockingRows blockingRows(const RunTables& tables, const SiteLevels& site, const Site& channels,
                          std::optional<double> minMargin) {
    BlockingRows blocking;
    for (std::size_t r = 0; r < site.receivers.size(); ++r) {
        for (std::size_t t = 0; t < site.txPowerDbm.size(); ++t) {
            const int transmitter = static_cast<int>(t + 1), receiverEntry = static_cast<int>(r + 1);
            const std::optional<BlockingLevel> level = blockingLevel(site, transmitter, receiverEntry);
            if (!level) continue;
            ConflictRecord row = blockingRow(tables, channels, transmitter, receiverEntry);
            row.isolation[0] = level->isolation;
            row.levelTenths = level->levelTenths;
            row.marginTenths = level->marginTenths;
            // The stored tenths are turned back into decibels for the comparison; a margin equal
            // to the minimum is kept.
            if (minMargin && static_cast<double>(row.marginTenths) / 10 < *minMargin) continue;
            blocking.rows.push_back(row);
        }
    }
    // Reserving space for the final number of lines keeps the strings from moving as more are
    // added, since each row's line refers to the text stored here.
    blocking.lines.reserve(blocking.rows.size());
    for (ConflictRecord& row : blocking.rows) {
        blocking.lines.push_back(blockingLine(row.product, row.receiverFrequency, row.levelTenths));
        row.line = blocking.lines.back();
    }
    return blocking;
}

}  // namespace zv
