// `zendrovar suggest`: the channels of a band ranked as the frequency of a
// new transmitter or receiver of a site, clean ones first.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "common/exact.h"
#include "engine/candidates.h"
#include "site/site.h"

namespace zv {

enum class SuggestFormat { Table, Csv };

// The band to sweep and its step in MHz: as doubles, and as the exact
// decimals of their texts where they are ones.
struct Band {
    double low = 0, high = 0;
    double step = 0.0125;
    std::optional<Units> lowUnits = Units{0}, highUnits = Units{0};
    std::optional<Units> stepUnits = Units{12'500'000};
};

struct SuggestOptions {
    // The site files, harmonic, passband, deviation, highest order, threads,
    // output file and quietness, as `check` takes them.
    CheckOptions site;
    bool newTransmitter = true;
    // --pair: a repeater pair, its transmitter swept over the band and its
    // receiver `split` MHz from it (exactly, where its text is a decimal).
    bool pair = false;
    double split = 0;
    std::optional<Units> splitUnits;
    // The new channel's bandwidths in kHz as written; "" for the defaults
    // (a carrier, twice the passband).
    std::string transmitBandwidth, receiveBandwidth;
    Band band;
    // --min-spacing: the least distance in MHz of a new transmitter from
    // every frequency of the site, and of a new receiver from its
    // transmitters (exactly, where its text is a decimal); 0 for none.
    double minSpacing = 0;
    std::optional<Units> minSpacingUnits;
    int count = 20;
    SuggestFormat format = SuggestFormat::Table;
    // Runs on the calling thread now and then while the sweep runs; whatever
    // it throws stops the sweep's threads and comes out of runSuggest, a
    // DeviceError as the command's message and status 2. The command line
    // sets none: a signal ends the command at once, and the list is only
    // written whole, at the end.
    std::function<void()> idle;
};

struct SuggestRequest {
    using Kind = Asked;
    Kind kind = Kind::Run;
    SuggestOptions options;
    std::string error;
};

// The arguments after "suggest".
SuggestRequest parseSuggestArguments(const std::vector<std::string>& arguments);

// The candidates low, low + step, ... up to high. Where the band and the
// step are exact decimals, low + k × step is formed exactly, and each
// candidate is the double its decimal text reads as: what `check` reads
// from that text in a site file. Otherwise each is low + k × step in
// doubles as the shortest text that reads back as it (16 digits at most),
// and the candidates have no exact decimals. Either way the frequency a
// user copies into a site file is the one that was swept.
Candidates bandCandidates(const Band& band);
// How many candidates the band holds.
double bandCandidateCount(const Band& band);
// A candidate's frequency as the list shows it.
std::string candidateText(const CandidateFigures& figures);

// The tables of a site read into the state, as a sweep takes them.
SweepSite sweepSiteOf(const State& state);

// The site's frequencies a new channel keeps --min-spacing from: every one
// for a new transmitter, the transmitters' for a new receiver.
struct SiteSpacing {
    std::vector<SiteFrequency> transmitters, receivers;
};
SiteSpacing siteSpacingOf(const State& state);

// Whether a new transmitter (or receiver) at `frequency` lies closer than
// --min-spacing to a frequency of the site it keeps its distance from.
bool tooNearTheSite(const SuggestOptions& options, const SiteSpacing& site, const SiteFrequency& frequency,
                    bool transmitter);

// The closing line of the table: how many of the candidates are clean, and
// how many --min-spacing left out.
std::string cleanCountLine(std::size_t clean, std::size_t candidates, std::size_t leftOut);

// Clean candidates in frequency order, then the others by fewer conflicts,
// higher lowest order, frequency.
void rankCandidates(std::vector<CandidateFigures>& figures);

// The whole list, the first `count` of the ranked figures, in the format
// asked for; `leftOut` candidates were too near the site.
std::string suggestionList(const State& site, const SuggestOptions& options, const std::vector<CandidateFigures>& ranked,
                           std::size_t leftOut);

// Whether the sweep runs the site anew for each candidate, with the new
// channel as a row of its database: a channel database, a pair or a
// bandwidth of the new channel asks for each receiver's own window.
bool suggestsByChannels(const SuggestOptions& options);

// The lines of products of more than three transmitters (--signals)
// added to each candidate's figures, in candidate order: the check's engine
// run with each candidate transmitter appended, or with the candidate
// receivers as the site's; `progress` told the share of the candidates
// done. Not for a sweep by channels.
void addManySignalLines(const State& site, const SuggestOptions& options, const Candidates& candidates,
                        std::vector<CandidateFigures>& figures, const std::function<void(double share)>& progress);

// The same for a sweep by channels: each line of more signals put to the
// sweep's judge (its receiver's own window, with levels its margin), the
// worst by margin with levels. `transmitters` are a new transmitter's or a
// pair's candidates, `receivers` a new receiver's or a pair's with their
// places among the site's receivers; the settings' progress told the share
// of the candidates done.
void addManySignalChannelLines(const State& site, const SuggestOptions& options, const SweepSettings& settings,
                               const Candidates& transmitters, const PairReceivers& receivers,
                               std::vector<CandidateFigures>& figures);

// That sweep's list, the ranked candidates' first `count` in the format
// asked for; `anyClean` says whether one is clean. `tick` runs after each
// candidate with how many are done.
std::string channelSuggestionList(const SuggestOptions& options, std::FILE* warnings,
                                  const std::function<void(double done, double total)>& tick, bool& anyClean);

// Aligned columns: the first to the left, the last as it is, the others to
// the right; a line per row.
std::string alignedSuggestionTable(const std::vector<std::vector<std::string>>& rows);

// Returns the exit status: 0 with a clean candidate, 1 without, 2 for a
// file that cannot be read or written (one line on `errors`).
int runSuggest(const SuggestOptions& options, std::FILE* out, std::FILE* errors);

std::string suggestHelp();
// The options of suggest as its --help shows them, and as its table has them.
std::string suggestOptionHelp();
std::vector<OptionText> suggestOptionTexts();

}  // namespace zv
