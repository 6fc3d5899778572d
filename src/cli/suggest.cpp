/*
 * Runs the suggest command: it forms the candidate frequencies of a band, has them swept against
 * the site, and ranks and prints the result. runSuggest drives it all and hands a sweep with a
 * window per receiver to runChannelSuggest, which shares its progress bar, output and error
 * handling. In the plain sweep one vector of figures passes through the sweep, the lines of more
 * signals, the spacing filter, the ranking and the list, in that order. Frequencies travel both as
 * doubles and, where their texts allow, as exact units, and the exact form is preferred wherever
 * it is present.
 */
#include "cli/suggest.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/check.h"
#include "formats/formats.h"
#include "cli/outputfile.h"
#include "cli/progressbar.h"
#include "common/numbers.h"
#include "services/disk.h"
#include "engine/engine.h"
#include "engine/products.h"
#include "intermod/batch.h"

namespace zv {
namespace {

// The report's line for a candidate's worst product; a new transmitter's
// line names it as the run with it appended does.
std::string worstLine(const State& site, const CandidateFigures& figures, bool newTransmitter) {
    auto state = std::make_unique<State>();
    state->transmitTable = site.transmitTable;
    if (newTransmitter) {
        // Entries count from 1, so slot 0 is kept and the table is cut or padded to transmitCount
        // + 1 slots. With 3 transmitters that is slots 0 to 3, and the candidate becomes number 4,
        // the index a product of the sweep has for it.
        state->transmitTable.entries.resize(static_cast<std::size_t>(std::max<int>(0, site.transmitCount)) + 1);
        state->transmitTable.entries.push_back(figures.frequency);
    }
    std::vector<TransmitterField> fields;
    prepareTransmitterFields(*state, fields);
    std::string line;
    appendConflictLine(fields, figures.worst, line);
    return line;
}

bool clean(const CandidateFigures& figures) { return figures.conflicts == 0; }

// Tests that the units are present, not their values: a band starting at 0 is still exact.
bool exactBand(const Band& band) { return band.lowUnits && band.highUnits && band.stepUnits; }

// A distance in kHz: the exact decimal's on a sweep in exact decimals.
std::string kilohertz(const CandidateFigures& f, double megahertz, Units units) {
    // This test comes before the exact case, so a distance that is infinite or not a number shows
    // as "-" even when the sweep was exact.
    if (!std::isfinite(megahertz)) return "-";
    return f.exact ? unitsKilohertz(units) : offsetKilohertz(megahertz, 0);
}

// The multipliers of the new transmitter that land on a receiver: "1,3".
std::string harmonicsText(unsigned harmonics) {
    // Bit m of the mask stands for multiplier m and bit 0 is not looked at: a mask of 10 has bits
    // 1 and 3 set and gives "1,3". An empty mask gives "-".
    std::string text;
    for (int m = 1; m <= highestHarmonic; ++m) {
        if ((harmonics & (1u << m)) == 0) continue;
        if (!text.empty()) text += ',';
        text += std::to_string(m);
    }
    return text.empty() ? "-" : text;
}

// A text already as wide as the column is returned as it is; the subtraction is unsigned and would
// wrap for a wider one.
std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

// Needs at least one row, at least two columns, and no row longer than the first, which sizes the
// widths. The last column is left out of the measuring, so a long report line neither widens the
// table nor leaves trailing blanks. Under the 9 letters of "conflicts", a "3" gets 8 blanks
// besides the two that separate columns.
std::string alignedSuggestionTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c + 1 < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string table;
    for (const auto& row : rows) {
        std::string line = row[0] + std::string(widths[0] - row[0].size(), ' ');
        for (std::size_t c = 1; c + 1 < row.size(); ++c) line += "  " + rightAligned(row[c], widths[c]);
        line += "  " + row.back();
        table += line + "\n";
    }
    return table;
}

namespace {

// The cells must keep the order of the headings in suggestionList. A clean candidate has no
// conflict line to take an order, offset or worst product from, so those show "-"; spacing and
// harmonics are properties of the frequency itself and are shown for clean ones too.
std::vector<std::string> tableRow(const State& site, const SuggestOptions& options, const CandidateFigures& f) {
    const bool conflicts = !clean(f);
    std::vector<std::string> row = {candidateText(f), std::to_string(f.conflicts),
                                    conflicts ? std::to_string(f.lowestOrder) : "-",
                                    conflicts ? kilohertz(f, f.nearestOffset, f.nearestOffsetUnits) : "-"};
    if (options.newTransmitter) {
        row.push_back(kilohertz(f, f.spacing, f.spacingUnits));
        row.push_back(harmonicsText(f.ownHarmonics));
    }
    row.push_back(conflicts ? worstLine(site, f, options.newTransmitter) : "-");
    return row;
}

// The same figures as tableRow, but with empty fields in place of "-" and without the two columns
// of a new transmitter, so that the csv has five columns for either kind of sweep.
std::string csvRow(const State& site, const SuggestOptions& options, const CandidateFigures& f) {
    const bool conflicts = !clean(f);
    const std::array<std::string, 5> fields = {
        candidateText(f), std::to_string(f.conflicts), conflicts ? std::to_string(f.lowestOrder) : "",
        conflicts ? kilohertz(f, f.nearestOffset, f.nearestOffsetUnits) : "",
        conflicts ? worstLine(site, f, options.newTransmitter) : ""};
    std::string row = csvField(fields[0]);
    for (std::size_t c = 1; c < fields.size(); ++c) row += "," + csvField(fields[c]);
    return row + "\n";
}

// The passband's magnitude as an exact decimal, where its text is one.
std::optional<Units> exactPassband(const CheckOptions& options) {
    const std::optional<Units> units = passbandUnitsFromText(options.passbandText);
    if (!units) return std::nullopt;
    return magnitudeOf(*units);
}

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change it. The DeviceError ends as a message and status 2 in runSuggest.
[[noreturn]] void standardOutputFails() {
    throw DeviceError{std::string("Cannot write standard output: ") + std::strerror(errno)};
}

void writeStream(std::FILE* stream, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) standardOutputFails();
    // Buffered text may reach the device only at the flush, so a full disk can show up here
    // although fwrite accepted everything.
    if (std::fflush(stream) != 0 || std::ferror(stream)) standardOutputFails();
}

void writeList(const SuggestOptions& options, std::FILE* out, const std::string& text) {
    const std::string& path = options.site.outputPath;
    switch (outputKind(path)) {
        case OutputKind::File: replaceTextPath(path, text); return;
        // The handle returned by openOutputDevice is a temporary that lives until the end of this
        // statement, so the stream stays open while writeStream uses it.
        case OutputKind::NullDevice: writeStream(openOutputDevice(path).get(), text); return;
        case OutputKind::StandardOutput: writeStream(out, text); return;
    }
}

const char* const suggestSynopsis =
    "Usage: zendrovar suggest (--transmitter | --receiver) --band LOW-HIGH [OPTIONS]\n"
    "                         TRANSMITTERS RECEIVERS | SITE.csv | --site FILE\n"
    "       zendrovar suggest --pair --split MHZ --band LOW-HIGH [OPTIONS]\n"
    "                         TRANSMITTERS RECEIVERS | SITE.csv | --site FILE\n";

// The total is known only once the list function has formed its candidates, so each tick passes it
// on to the bar. The bar is taken down before the list is written, as both may go to the same
// terminal. Errors are left to the handler in runSuggest, which also clears the bar.
int runChannelSuggest(const SuggestOptions& options, std::FILE* out, std::FILE* errors, ProgressBar& bar) {
    refuseOutputFile(options.site, "suggest");
    bar.unit = "candidates";
    bool anyClean = false;
    const std::string list = channelSuggestionList(
        options, errors,
        [&bar](double done, double total) {
            bar.total = total;
            showProgress(bar, done);
        },
        anyClean);
    removeProgress(bar);
    writeList(options, out, list);
    return anyClean ? 0 : 1;
}

}  // namespace

double bandCandidateCount(const Band& band) {
    // Whole-number division drops a last step that would pass the upper edge: 150 to 150.03 MHz by
    // 0.0125 is 30,000,000 / 12,500,000 = 2, plus 1 for the lower edge, so 150, 150.0125 and
    // 150.025. The step must not be zero.
    if (exactBand(band)) return static_cast<double>((*band.highUnits - *band.lowUnits) / *band.stepUnits + 1);
    // A band edge that is a whole number of steps away counts, whatever
    // the rounding of the division.
    return std::floor((band.high - band.low) / band.step + 1e-9) + 1;
}

Candidates bandCandidates(const Band& band) {
    const auto count = static_cast<long>(bandCandidateCount(band));
    Candidates candidates;
    // A band with its edges reversed can give a negative count, which would turn into a huge size
    // without the max; the loops below then add nothing.
    candidates.frequencies.reserve(static_cast<std::size_t>(std::max(count, 0L)));
    if (!exactBand(band)) {
        // Each value is formed from the lower edge rather than from the one before, so rounding
        // errors do not add up along the band. The units stay empty, which is how later code tells
        // that the candidates are not exact.
        for (long k = 0; k < count; ++k)
            candidates.frequencies.push_back(textToNumber(shortestForm(band.low + static_cast<double>(k) * band.step)));
        return candidates;
    }
    candidates.units.reserve(candidates.frequencies.capacity());
    for (long k = 0; k < count; ++k) {
        const Units units = *band.lowUnits + k * *band.stepUnits;
        // Both lists grow together: index k has to name the same candidate in each.
        candidates.units.push_back(units);
        candidates.frequencies.push_back(textToNumber(unitsDecimal(units, 0)));
    }
    return candidates;
}

SweepSite sweepSiteOf(const State& state) {
    return {state.transmitTable, state.transmitCount, state.receiveTable, state.receiveCount};
}

std::string candidateText(const CandidateFigures& figures) {
    return figures.exact ? unitsDecimal(figures.units, 0) : shortestForm(figures.frequency);
}

// Of two candidates with 2 conflicts each, the one whose lowest order is 5 comes before the one
// with 3. The last key is the frequency, and the stable sort leaves full equals in sweep order.
void rankCandidates(std::vector<CandidateFigures>& figures) {
    std::stable_sort(figures.begin(), figures.end(), [](const CandidateFigures& a, const CandidateFigures& b) {
        if (clean(a) != clean(b)) return clean(a);
        if (a.conflicts != b.conflicts) return a.conflicts < b.conflicts;
        if (a.lowestOrder != b.lowestOrder) return a.lowestOrder > b.lowestOrder;
        return a.frequency < b.frequency;
    });
}

std::string suggestionList(const State& site, const SuggestOptions& options, const std::vector<CandidateFigures>& ranked,
                           std::size_t leftOut) {
    const std::size_t shown = std::min(ranked.size(), static_cast<std::size_t>(options.count));
    if (options.format == SuggestFormat::Csv) {
        std::string text = "frequency_mhz,conflicts,lowest_order,min_offset_khz,worst\n";
        for (std::size_t c = 0; c < shown; ++c) text += csvRow(site, options, ranked[c]);
        return text;
    }
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"frequency_mhz", "conflicts", "lowest_order", "min_offset_khz"});
    if (options.newTransmitter) {
        // These go in before "worst", in the order in which tableRow adds its cells; "worst" has
        // to be last because alignedSuggestionTable leaves the last column unpadded.
        rows.front().push_back("spacing_khz");
        rows.front().push_back("own_harmonics");
    }
    rows.front().push_back("worst");
    for (std::size_t c = 0; c < shown; ++c) rows.push_back(tableRow(site, options, ranked[c]));
    // Counts over all ranked candidates, not just the rows shown, so the closing line can report
    // more clean ones than the table lists.
    const auto cleanCount = static_cast<std::size_t>(std::count_if(ranked.begin(), ranked.end(), clean));
    return alignedSuggestionTable(rows) + cleanCountLine(cleanCount, ranked.size(), leftOut);
}

SiteSpacing siteSpacingOf(const State& state) {
    auto frequencies = [](const FrequencyTable& table, int count) {
        std::vector<SiteFrequency> list;
        // Units are used only when there is one for each entry, as they are read by the same
        // index, from 1. Otherwise the frequencies carry no units and tooNearTheSite compares
        // doubles.
        const bool exact = table.exact && table.units.size() == table.entries.size();
        for (int x = 1; x <= count; ++x)
            list.push_back({table(x),
                            exact ? std::optional<Units>(table.units[static_cast<std::size_t>(x)]) : std::nullopt});
        return list;
    };
    return {frequencies(state.transmitTable, state.transmitCount), frequencies(state.receiveTable, state.receiveCount)};
}

bool tooNearTheSite(const SuggestOptions& options, const SiteSpacing& site, const SiteFrequency& frequency,
                    bool transmitter) {
    if (options.minSpacing <= 0) return false;
    auto near = [&](const SiteFrequency& other) {
        // The comparison is strict, so a candidate exactly at the least spacing stays: 150.025
        // against 150 with 0.025 MHz is 25,000,000 units, not less than 25,000,000. In doubles the
        // rounding could tip such a case either way, hence the exact form when all three values
        // have one.
        if (frequency.units && other.units && options.minSpacingUnits)
            return magnitudeOf(*frequency.units - *other.units) < *options.minSpacingUnits;
        return std::fabs(static_cast<long double>(frequency.megahertz) - other.megahertz) < options.minSpacing;
    };
    if (std::any_of(site.transmitters.begin(), site.transmitters.end(), near)) return true;
    return transmitter && std::any_of(site.receivers.begin(), site.receivers.end(), near);
}

// `candidates` must already exclude those left out: 42 swept and 2 too near give "3 of 40
// candidates are clean (2 more left out by --min-spacing)".
std::string cleanCountLine(std::size_t clean, std::size_t candidates, std::size_t leftOut) {
    std::string line = std::to_string(clean) + " of " + std::to_string(candidates) + " candidates are clean";
    if (leftOut > 0) line += " (" + std::to_string(leftOut) + " more left out by --min-spacing)";
    return line + "\n";
}

int runSuggest(const SuggestOptions& options, std::FILE* out, std::FILE* errors) {
    ProgressBar bar;
    // Has to be settled before BarSignals is built, which installs its handlers only for a bar
    // with a terminal. When quiet, or with errors sent to a file, the terminal stays null and
    // showProgress does nothing.
    if (!options.site.quiet && ::isatty(::fileno(errors))) bar.terminal = errors;
    const BarSignals signals(bar);
    try {
        if (suggestsByChannels(options)) return runChannelSuggest(options, out, errors, bar);
        auto site = std::make_unique<State>();
        readSites(*site, options.site, errors,
                  options.newTransmitter ? EmptySiteFile::Transmitters : EmptySiteFile::Receivers);
        // Comes before the sweep, so that an output path that is refused does not cost the time of
        // one.
        refuseOutputFile(options.site, "suggest");
        SweepSettings settings;
        settings.harmonic = static_cast<int>(options.site.harmonicOrder);
        settings.passband = options.site.passband;
        settings.deviation = options.site.deviation;
        settings.maxOrder = options.site.maxOrder;
        settings.threads = options.site.threads > 0 ? options.site.threads : defaultThreads();
        settings.passbandUnits = exactPassband(options.site);
        settings.deviationUnits = exactUnits(options.site.deviationText, -3);
        const Candidates candidates = bandCandidates(options.band);
        const SweepSite tables = sweepSiteOf(*site);
        if (!exactSweep(tables, settings, candidates)) std::fprintf(errors, "zendrovar: %s\n", inexactNotice);
        // A new transmitter's sweep goes by candidates, a new receiver's by the site's products.
        bar.unit = options.newTransmitter ? "candidates" : "products";
        bar.total = options.newTransmitter ? static_cast<double>(candidates.frequencies.size())
                                           : productCount(site->transmitCount, settings.harmonic);
        // The callback holds the bar by reference and reads its total at each call, so the new
        // unit and total set after the sweep apply to addManySignalLines with the same callback. A
        // share of 0.25 with 400 candidates shows as 100 done.
        settings.progress = [&bar](double share) { showProgress(bar, share * bar.total); };
        settings.idle = options.idle;
        std::vector<CandidateFigures> figures = options.newTransmitter ? sweepTransmitters(tables, settings, candidates)
                                                                       : sweepReceivers(tables, settings, candidates);
        // The runs of more signals go by candidates, after the sweep.
        bar.unit = "candidates";
        bar.total = static_cast<double>(candidates.frequencies.size());
        // Must run while the figures still match the candidates index by index; the filter and the
        // ranking below break that order.
        addManySignalLines(*site, options, candidates, figures, settings.progress);
        removeProgress(bar);
        const SiteSpacing spacing = siteSpacingOf(*site);
        const std::size_t leftOut = std::erase_if(figures, [&](const CandidateFigures& f) {
            const SiteFrequency frequency{f.frequency, f.exact ? std::optional<Units>(f.units) : std::nullopt};
            return tooNearTheSite(options, spacing, frequency, options.newTransmitter);
        });
        rankCandidates(figures);
        writeList(options, out, suggestionList(*site, options, figures, leftOut));
        // Looks at every candidate that kept its distance, so a clean one removed by --min-spacing
        // does not count, and a list left empty gives 1.
        return std::any_of(figures.begin(), figures.end(), clean) ? 0 : 1;
    } catch (const DeviceError& error) {
        // The bar goes first, or the message would be printed on the end of its line.
        removeProgress(bar);
        std::fprintf(errors, "zendrovar: %s\n", error.message.c_str());
        return 2;
    }
}

// The column names, ranking and exit statuses told here are set by suggestionList, rankCandidates
// and runSuggest and by their counterparts for the channel sweep, so a change there needs one
// here.
std::string suggestHelp() {
    return std::string(suggestSynopsis) +
           "\n"
           "Sweeps the band LOW, LOW + step, ... up to HIGH for the frequency of a new\n"
           "transmitter or receiver of the site and lists the candidates: those that add\n"
           "no conflict first, in frequency order, then the others by fewer conflicts,\n"
           "higher lowest order and frequency. A candidate's conflicts are the lines\n"
           "that zendrovar check would add with it: for a new transmitter, appended as\n"
           "the last one, every product containing its signal that falls within a\n"
           "receiver's window; for a new receiver, the products of the site within its\n"
           "window.\n"
           "\n" +
           suggestOptionHelp() +
           "\n"
           "Columns:\n"
           "  frequency_mhz   the candidate\n"
           "  conflicts       the conflict lines it adds\n"
           "  lowest_order    the lowest order among them (2A-B is of order 3)\n"
           "  min_offset_khz  the smallest distance of a product to its receiver\n"
           "  spacing_khz     (--transmitter, table) to the nearest transmitter\n"
           "  own_harmonics   (--transmitter, table) the multipliers m for which m times\n"
           "                  the candidate lies within a receiver's window\n"
           "  worst           the report line of the worst product: of the lowest order,\n"
           "                  nearest its receiver, the first in the report of equals\n"
           "The table ends with how many of the candidates are clean; the csv has a\n"
           "header row and the first five columns, empty for a clean candidate but the\n"
           "first two.\n"
           "\n"
           "The site files are read as zendrovar check reads them (see its --help); the\n"
           "file the new frequency joins may hold none.\n"
           "\n"
           "With a channel database (SITE.csv or --site FILE), --pair or a bandwidth of\n"
           "the new channel, each receiver has its own window, as zendrovar check gives\n"
           "it with a database: a candidate's conflicts are the lines that check gives\n"
           "on the site with the candidate's row appended and that contain the new\n"
           "transmitter or fall on the new receiver. A pair is clean when it adds none.\n"
           "Its rows show tx_mhz and rx_mhz in place of frequency_mhz, and no\n"
           "spacing_khz or own_harmonics; so do a database's.\n"
           "\n"
           "With levels (a level option, or a database's level column) a candidate\n"
           "counts only its conflicts whose margin reaches --min-margin: it is clean\n"
           "when none does. The others rank by their worst margin, lowest first;\n"
           "worst_margin_db shows it, and worst is that product.\n"
           "\n"
           "Exit status: 0 a clean candidate exists, 1 none does, 2 a usage error or a\n"
           "file that cannot be read or written.\n";
}

}  // namespace zv
