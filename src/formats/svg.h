// The spectrum picture of `zendrovar check --format svg`: the receivers'
// passbands, the transmitters and each conflicting product on one
// frequency axis, as a standalone SVG file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "site/channels.h"
#include "formats/formats.h"
#include "formats/check_options.h"

namespace zv {

// The largest picture, whatever the site.
inline constexpr std::size_t maxPictureBytes = 2'000'000;
// A band with more conflicts than this is drawn as a count bar: its
// markers would be too thin to read.
inline constexpr int denseBandMarkers = 240;
// A channel database may give names of any length, and the picture and the
// page repeat a name wherever its channel appears: they keep at most this
// many characters of one.
inline constexpr std::size_t nameCharactersKept = 200;

// The colour classes of the legend: orders 1, 2, 3, 4-5, 6-9 and 10 and above.
inline constexpr int orderClasses = 6;
int orderClass(int order);

// A name as the picture and the page keep it: whole, or its first
// nameCharactersKept characters and a notice that it was cut.
std::string keptName(std::string_view name);
// At most `characters` characters of a name, and "\u2026" where it is cut.
std::string shortName(std::string_view name, std::size_t characters);

// The signals of a conflict as a channel database names them: their
// transmitter entries and multipliers, so that a name is held once however
// many conflicts it takes part in.
struct ChannelTerms {
    std::array<std::pair<int, int>, maxSignals> terms{};  // transmitter entry (from 1), signed multiplier
    int count = 0;                                        // 0: no names, as for site files
};
ChannelTerms channelTermsOf(const ConflictRecord& conflict);
// The terms as productNames writes them, each transmitter by its entry of
// `names` cut to `characters` as shortName cuts it; "" without names.
// `shown` makes each name as the output shows it (productNames).
std::string channelsText(const ChannelTerms& channels, const std::vector<std::string>& names,
                         std::string (*shown)(std::string_view name), std::size_t characters = std::string::npos);

struct PictureMarker {
    double product = 0;  // MHz
    int order = 0;
    std::string line;                          // the report's conflict line
    ChannelTerms channels;                     // from a channel database
    std::optional<std::int64_t> marginTenths;  // with levels: its margin, which colours it
};

struct PictureReceiver {
    double frequency = 0;
    std::string name;  // from a channel database, as keptName keeps it
    std::string mark;  // shown beside the name, such as "new"; "" for none
    int conflicts = 0;
    std::array<int, orderClasses> byClass{};
    int lowestOrder = 0;                 // of its conflicts
    double nearestOffset = 0;            // MHz, absolute, compared in whole hertz
    std::vector<PictureMarker> markers;  // kept while conflicts <= the picture's markerLimit
};

struct SpectrumPicture {
    std::string transmitFileName;
    std::string receiveFileName;
    int harmonic = 0;
    double passband = 0;   // MHz, half-width
    double deviation = 0;  // MHz per order
    double window = 0;     // MHz, half-width: the widest that a product of a kept order may lie off
    int maxOrder = 0;      // 0: every order
    std::string runTime;   // time and date of the run's start
    std::vector<double> transmitters;
    std::vector<std::string> transmitterNames;  // from a channel database as keptName keeps them, else none
    std::vector<std::string> transmitterMarks;  // beside the names, as a receiver's mark; empty for none
    bool perChannel = false;                    // windows of each channel's bandwidths
    std::vector<PictureReceiver> receivers;     // receiver k of the table at k - 1
    // Bands with more conflicts than this are count bars; lowered, never
    // raised, while the markers kept would make the picture too large.
    int markerLimit = denseBandMarkers;
    std::size_t markersKept = 0;
    // Drawn for a page whose script zooms the axis: the frequency labels
    // left out for want of room are there too, hidden.
    bool forPage = false;
    bool leveled = false;
    long harmful = 0;   // with levels: the conflicts of margin 0 or more
    long blocking = 0;  // with levels: the transmitters overloading a receiver
    // The co-site kinds the run computes, each one's rows and the first
    // cositeMarksKept of them as marks at their receivers.
    std::vector<LevelKind> cositeKinds;
    std::array<long, 4> cosite{};
    struct CositeMark {
        LevelKind kind = LevelKind::Image;
        double receiver = 0;  // MHz
        std::string line;
    };
    std::vector<CositeMark> cositeMarks;
};
inline constexpr std::size_t cositeMarksKept = 2000;
// The blocking and co-site rows into the picture's counts and marks.
void addPairRowsToPicture(SpectrumPicture& picture, std::span<const ConflictRecord> rows);
// Each co-site kind's count: "2 image, 0 half_if"; "" for none chosen.
std::string cositeCountText(const SpectrumPicture& picture);

// The site's tables, the options, the widest window of the run (the
// passband the run tests with) and the clock's time now.
SpectrumPicture startPicture(const RunTables& tables, const CheckOptions& options);
// The names and windows of a channel database's entries.
void nameChannels(SpectrumPicture& picture, const Site& channels);
// What one stretch of the report's conflicts adds to the picture, made apart
// (on a worker thread) and merged in the report's order: the same picture as
// adding each conflict in turn. A receiver's markers are kept only while it
// has at most denseBandMarkers conflicts, so of each receiver the part keeps
// that many and the one after in order, and counts the rest.
struct PicturePart {
    struct Entry {
        int receiver = 0;
        int order = 0;
        double product = 0;
        std::uint32_t lineStart = 0;  // its conflict line in `lines`
        std::uint32_t lineSize = 0;
        ChannelTerms channels;
        std::optional<std::int64_t> marginTenths;
    };
    std::vector<Entry> entries;
    // The entries' lines end to end: one buffer for a part's markers, not
    // an allocation each that the worker's heap would hold on to.
    std::string lines;
    long harmful = 0;
    // By receiver: its conflicts in the part, those beyond its entries per
    // order class, and the lowest order and nearest offset of them all.
    struct Tally {
        int seen = 0;
        std::array<int, orderClasses> beyondMarkers{};
        int lowestOrder = 0;
        double nearestOffset = 0;
    };
    ReceiverRows<Tally> tallies;
};
// Returns about how much more memory the part holds. `saturated`: the
// receiver had more conflicts than can be markers before this part, so this
// one only counts.
std::size_t addToPicture(PicturePart& part, const ConflictRecord& conflict, bool saturated);
// Whether a receiver of the picture can hold no more markers, whatever follows.
bool saturated(const SpectrumPicture& picture, int receiver);
void mergePicture(SpectrumPicture& picture, const PicturePart& part);
// The whole SVG document, at most maxPictureBytes long.
std::string pictureSvg(SpectrumPicture& picture);

// Text for XML content or a quoted attribute: the markup characters as
// entities; bytes that are not well-formed UTF-8, and characters XML does not
// allow, as U+FFFD.
std::string xmlText(std::string_view text);

}  // namespace zv
