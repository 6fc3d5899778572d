// Small sites decoded from the input: the engine finds exactly the
// conflicts of full generation, with their records, receivers and lines,
// in the same order and with the same counts, on one thread and on three.
// The first bytes choose the harmonic, the passband, how many decimals the
// transmitters have (4 and 5 take the exact path, 11 the path in doubles)
// and how many transmitters and receivers there are; then two bytes a
// transmitter, and three a receiver: anywhere, or on a product of the
// transmitters, amid its window or on one of its edges.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exact.h"
#include "common/numbers.h"
#include "console_testing/headless.h"
#include "engine/harmonics.h"
#include "engine/windows.h"
#include "intermod/batch.h"
#include "intermod/run.h"
#include "sites/sitefiles.h"
#include "support/full_generation.h"
#include "support.h"

using zv::Units;
using zv::fuzz::check;

namespace {

// The input's bytes one at a time; 0 past its end.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    unsigned next() { return at < size ? data[at++] : 0; }
    unsigned next16() { return next() | next() << 8; }
};

struct Site {
    int h = 1;
    std::string passband;
    std::string transmitters;  // the files' texts
    std::string receivers;
};

const char* const passbands[] = {"0", ".0125", ".00625", ".00001", ".25", "-.0125", "2", ".0001"};

std::string roundTripText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void loadSite(zv::State& state, const Site& site) {
    state = zv::State{};
    state.transmitFileName = "SITE.XMT";
    state.receiveFileName = "SITE.RCV";
    zv::loadSiteTexts(state, site.transmitters, site.receivers);
    state.settings.harmonicOrder = static_cast<float>(site.h);
    state.settings.passband = zv::textToNumber(site.passband);
    const std::optional<Units> passband = zv::exactUnits(site.passband);
    state.settings.passbandExact = passband.has_value();
    state.settings.passbandUnits = passband ? std::abs(*passband) : 0;
    state.settings.outputDestination = "F";
    state.harmonics = zv::harmonicTable(state.transmitTable, state.transmitCount, state.settings.harmonicOrder);
    zv::countPossibleComputations(state);
}

// A product of signals of the transmitters `read` holds: m1 f1 - m2 f2,
// m1 f1 + m2 f2 - m3 f3, |m1 f1 - m2 f2| - m3 f3 or m1 f1, in magnitude.
template <typename V, typename Signal>
V productOf(unsigned form, const Signal& signal) {
    const V a = signal(0), b = signal(1), c = signal(2);
    auto magnitude = [](V v) { return v < 0 ? -v : v; };
    switch (form % 4) {
        case 0: return magnitude(a - b);
        case 1: return magnitude(a + b - c);
        case 2: return magnitude(magnitude(a - b) - c);
        default: return a;
    }
}

Site decodeSite(Bytes& bytes) {
    Site site;
    const unsigned choice = bytes.next();
    site.h = 1 + static_cast<int>(choice % 3);
    const unsigned decimals = choice / 3 % 3;  // 4, 5 or 11
    site.passband = passbands[bytes.next() % std::size(passbands)];
    const unsigned counts = bytes.next();
    const unsigned n = counts % 9, r = counts / 9 % 13;
    const Units step = decimals == 0 ? 100'000 : 10'000;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned k = bytes.next16();
        const Units units = 150 * zv::unitsPerMegahertz + k * step;
        // Past the ninth decimal: 5 decimals, then 0000, a digit and a 1.
        const std::string text =
            k == 0         ? "0"
            : decimals < 2 ? zv::unitsDecimal(units, 0)
                           : zv::unitsDecimal(units, 5) + "0000" + std::to_string(1 + k % 9) + "1";
        site.transmitters += text + "\r\n";
    }
    zv::State read;  // the transmitters as the run sees them
    loadSite(read, site);
    const bool exact = zv::exactRun(zv::runSiteOf(read));
    for (unsigned r2 = 0; r2 < r; ++r2) {
        const unsigned how = bytes.next(), which = bytes.next16();
        const unsigned edge = how / 4 % 4;  // lower edge, upper edge, amid, or anywhere
        if (edge == 3 || n == 0) {
            site.receivers += zv::unitsDecimal(which * step * 1000, 0) + "\r\n";
            continue;
        }
        // Signal s: the transmitter and multiplier of bits of `which`.
        auto index = [&](int s) { return 1 + static_cast<int>((which >> (5 * s)) % n); };
        auto multiplier = [&](int s) { return 1 + static_cast<int>((how >> (4 + s)) % site.h); };
        const int sign = edge == 0 ? 1 : edge == 1 ? -1 : 0;
        if (exact) {
            const Units product = productOf<Units>(how, [&](int s) {
                return multiplier(s) * read.transmitTable.units[static_cast<std::size_t>(index(s))];
            });
            const Units receiver = product + sign * read.settings.passbandUnits;
            if (receiver >= 0) site.receivers += zv::unitsDecimal(receiver, 0) + "\r\n";
        } else {
            const double product =
                productOf<double>(how, [&](int s) { return multiplier(s) * read.transmitTable(index(s)); });
            site.receivers += roundTripText(product + sign * std::fabs(read.settings.passband)) + "\r\n";
        }
    }
    return site;
}

// Every conflict with its record, receiver, line and the products counted
// as tested when it came; the counts at the end.
std::vector<std::string> findings(const Site& site, const zv::RunChoice& choice) {
    zv::State state;
    loadSite(state, site);
    std::vector<std::string> found;
    zv::RunSink listener;
    listener.conflict = [&](const zv::ProductRecord& p, int receiver, std::string_view line) {
        std::string text(line);
        for (double field : {p.frequency, p.firstIndex, p.firstHarmonic, p.secondSign, p.secondIndex, p.secondHarmonic,
                             p.thirdSign, p.thirdIndex, p.thirdHarmonic})
            text += " " + zv::numberForm(field);
        text += " r" + std::to_string(receiver) + " at " + zv::numberForm(state.run.productsTested);
        found.push_back(text);
    };
    listener.batchTested = [](zv::State&) {};
    zv::RunContext context;
    context.sink = listener;
    context.sinkChosen = true;
    context.choice = choice;
    zv::runProducts(state, context);
    found.push_back("tested " + zv::numberForm(state.run.productsTested) + " found " +
                    zv::numberFormSingle(state.run.conflictFound));
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::fuzz::enterScratchDirectory();
    static zv::HeadlessFrontEnd front;  // the run's clock
    zv::installFrontEnd(&front);
    Bytes bytes{data, size};
    const Site site = decodeSite(bytes);
    const std::vector<std::string> reference = findings(site, {.fullGeneration = zv::generateEveryProduct});
    check(findings(site, {.threads = 1}) == reference, "the engine on one thread finds what full generation finds");
    check(findings(site, {.threads = 3}) == reference, "the engine on three threads finds what full generation finds");
    return 0;
}
