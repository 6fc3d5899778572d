/*
 * Draws the conflicts of a run as an SVG spectrum: receiver bands on a frequency axis, transmitter
 * lines, and a marker for each conflict or a count bar where a band has too many. startPicture
 * must come first, since it sizes the receivers that the later calls index; nameChannels may then
 * add names. Conflicts arrive one by one through addToPicture, or gathered in a PicturePart that
 * mergePicture joins. Markers are dropped along the way to bound memory, while the counts go on
 * growing. pictureSvg renders last, giving up more markers until the text fits maxPictureBytes,
 * and falls back to a crowded form without receiver elements.
 */
#include "cli/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "cli/levels.h"
#include "console/console.h"

namespace zv {
namespace {

// The page, in SVG user units (pixels at 100 %).
constexpr int pageWidth = 1200;
constexpr int pageHeight = 560;
constexpr double plotLeft = 60;
constexpr double plotRight = 1160;
constexpr double plotTop = 136;  // the top of the bands; the count labels sit above
constexpr double axisY = 460;    // the bottom of the bands, the frequency axis
// 324 pixels. Marker stacks, count bars and crowded columns are all scaled to fit this height.
constexpr double plotHeight = axisY - plotTop;
constexpr double minBandWidth = 2;  // a narrower passband would vanish
constexpr double markerWidth = 9;
constexpr double tallestMarker = 14;
constexpr double barWidth = 11;
constexpr double shortestBar = 24;
constexpr double columnWidth = 4;  // the bins of a crowded picture
// The rows lie at y 130, 118 and 106, between the bands and the top of the transmitter lines at
// 96. More rows need a lower plotTop.
constexpr int labelRows = 3;
constexpr double labelRowStep = 12;
constexpr double digitWidth = 6.5;  // of the 11-pixel count labels
constexpr double labelGap = 5;
// Markers kept during a run before the limit of a band is lowered: more
// could never fit in a picture of maxPictureBytes.
constexpr std::size_t markersKeptAtMost = 20'000;

// Okabe-Ito colours, readable on white and for the common colour-vision
// deficiencies: one per order class (grey for orders from 10 on), orange for
// the receivers hit.
constexpr std::array<const char*, orderClasses> orderColours = {"#000000", "#CC79A7", "#D55E00",
                                                                "#0072B2", "#56B4E9", "#999999"};
// This array, orderColours and orderClassNames are parallel: the index is what orderClass returns,
// so a change to its classes must be made in all three.
constexpr std::array<const char*, orderClasses> orderNames = {"1", "2", "3", "4-5", "6-9", "10+"};
constexpr std::array<const char*, orderClasses> orderClassNames = {"o1", "o2", "o3", "o45", "o69", "o10"};
constexpr const char* transmitterColour = "#009E73";
constexpr const char* hitColour = "#E69F00";

// A page coordinate with at most two decimals.
std::string number(double value) {
    if (!std::isfinite(value)) value = 0;  // only a site of absurd frequencies gets here
    // The largest double has 309 digits before the point; with a sign, the point and two decimals
    // it still fits.
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string figure = text;
    while (figure.back() == '0') figure.pop_back();
    // The format always writes a point, so stripping zeros stops there and never eats into the
    // whole part: "100.00" becomes "100." and then "100". A small negative such as -0.001 ends as
    // "-0", which the last line turns into "0".
    if (figure.back() == '.') figure.pop_back();
    return figure == "-0" ? "0" : figure;
}

std::string megahertz(double value) { return shortestForm(value); }

// Takes megahertz and prints kilohertz with six significant digits: 0.0125 gives "12.5".
std::string kilohertz(double megahertzValue) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", megahertzValue * 1000);
    return text;
}

// Appends the character as UTF-8, the inverse of decodeUtf8. U+2265 takes the three-byte branch
// and becomes E2 89 A5. It checks nothing: callers pass only valid characters or the replacement.
void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr char32_t replacement = 0xFFFD;

// The lead bytes of the sequences of two, three and four bytes, with the
// bits of the character they hold and the lowest character each may encode.
struct LeadByte {
    // The range leaves out C0, C1 and F5 to FF, which can start no valid sequence.
    unsigned char from, to;
    std::size_t length;
    unsigned char bits;
    char32_t lowest;
};
constexpr LeadByte leadBytes[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};

// The character that starts at `at` and its length in bytes; a byte that
// starts no well-formed sequence is U+FFFD of length 1.
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view text, std::size_t at) {
    // `at` must lie within the text; the end is checked only for the bytes that follow the first.
    const auto first = static_cast<unsigned char>(text[at]);
    if (first < 0x80) return {first, 1};
    for (const LeadByte& lead : leadBytes) {
        if (first < lead.from || first > lead.to) continue;
        // A sequence cut off by the end of the text. Length 1 makes the caller try the next byte
        // afresh, so a lost tail gives one replacement per byte instead of swallowing text.
        if (at + lead.length > text.size()) return {replacement, 1};
        // The lead byte gives the top bits and each following byte six more: E2 89 A5 goes 0x2,
        // 0x89, 0x2265.
        char32_t c = first & lead.bits;
        for (std::size_t k = 1; k < lead.length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80) return {replacement, 1};
            c = (c << 6) | (next & 0x3F);
        }
        // The bytes may have the right pattern and still be invalid: a character written longer
        // than needed (E0 80 80 yields 0, below 0x800), one beyond Unicode's last, or a UTF-16
        // surrogate.
        if (c < lead.lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {replacement, 1};
        return {c, lead.length};
    }
    return {replacement, 1};
}

// XML 1.0 forbids the other control characters even as numeric references, so xmlText has to
// replace them; escaping would not do. Surrogates need no test here because decodeUtf8 has already
// turned them away.
bool allowedInXml(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

// An attribute `name="value"` with its leading blank.
std::string attribute(std::string_view name, std::string_view value) {
    // The value is written unescaped, so pass only numbers and fixed words. Names and other free
    // text belong in element content, through xmlText.
    return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}

// Leaves the start tag open, so that a caller can append attributes such as data-count. The caller
// must then close it, with "/>" or by way of titled.
std::string rectangle(std::string_view cls, double x, double y, double width, double height) {
    return "<rect" + attribute("class", cls) + attribute("x", number(x)) + attribute("y", number(y)) +
           attribute("width", number(width)) + attribute("height", number(height));
}

// Expects an element whose start tag is still open, and ends it with a title that viewers show as
// a tooltip. `name` must be the element's own tag name, since it forms the end tag.
std::string titled(std::string element, std::string_view name, std::string_view title) {
    return element + "><title>" + xmlText(title) + "</title></" + std::string(name) + ">\n";
}

// `y` is the baseline of the text, not its top. The content is escaped here, so callers must pass
// it raw or it would be escaped twice.
std::string text(std::string_view cls, double x, double y, std::string_view content, std::string_view anchor = "start") {
    std::string element = "<text" + attribute("class", cls) + attribute("x", number(x)) + attribute("y", number(y));
    if (anchor != "start") element += attribute("text-anchor", anchor);
    return element + ">" + xmlText(content) + "</text>\n";
}

// Where frequencies lie on the page.
struct Axis {
    double low = 0;   // MHz at plotLeft
    double high = 1;  // MHz at plotRight
    // Linear, and valid only while high exceeds low, which the margin of axisFor provides. On an
    // axis from 149.5 to 160.5 a pixel is 0.01 MHz, and 155 lies at 60 + 0.5 * 1100 = 610.
    double x(double frequency) const { return plotLeft + (frequency - low) / (high - low) * (plotRight - plotLeft); }
};

// The band that holds every transmitter and passband, with a margin on
// each side.
Axis axisFor(const SpectrumPicture& picture) {
    // The limits start inverted, so the first frequency sets both.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (double f : picture.transmitters) low = std::min(low, f), high = std::max(high, f);
    for (const PictureReceiver& r : picture.receivers) {
        // The window, not the passband, is the wider band drawn, so it decides the room needed at
        // the edges.
        low = std::min(low, r.frequency - picture.window);
        high = std::max(high, r.frequency + picture.window);
    }
    // Still inverted means neither transmitters nor receivers; the axis then runs from -0.05 to
    // 0.05.
    if (low > high) low = high = 0;
    // The floor of 0.05 MHz keeps the span above zero when a single frequency is all there is,
    // since Axis::x divides by the span. Frequencies from 150 to 160 get 0.5 on each side.
    const double margin = std::max((high - low) * 0.05, 0.05);
    return {low - margin, high + margin};
}

// A round step from 1, 2 or 5 times a power of ten that gives at most
// about ten ticks.
double tickStep(double span) {
    // Rounds a tenth of the span up to the next 1, 2 or 5. A span of 11 gives 1.1, so the step is
    // 2; rough values over 5 times the power fall through to the next power of ten.
    const double rough = span / 10;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough) return factor * power;
    return 10 * power;
}

std::string axisSvg(const Axis& axis) {
    std::string svg = "<g class=\"axis\">\n<line x1=\"" + number(plotLeft) + "\" y1=\"" + number(axisY) + "\" x2=\"" +
                      number(plotRight) + "\" y2=\"" + number(axisY) + "\"/>\n";
    const double step = tickStep(axis.high - axis.low);
    // Just enough decimals for the step: 0.05 needs 2, 0.5 needs 1, and 2 or more needs none. The
    // 1e-9 stops a logarithm a hair above a whole number from adding a needless digit.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    constexpr int mostTicks = 40;
    const double first = std::ceil(axis.low / step);
    // Each tick is computed from its index, so rounding errors do not pile up. The cap ends the
    // loop even where frequencies are so large against the step that adding k changes nothing.
    for (int k = 0; k < mostTicks && (first + k) * step <= axis.high; ++k) {
        const double value = (first + k) * step;
        const double x = axis.x(value);
        svg += "<line class=\"tick\" x1=\"" + number(x) + "\" y1=\"" + number(axisY) + "\" x2=\"" + number(x) +
               "\" y2=\"" + number(axisY + 6) + "\"/>\n";
        char label[64];
        std::snprintf(label, sizeof label, "%.*f", decimals, value);
        svg += text("tick", x, axisY + 20, std::string_view(label) == "-0" ? "0" : label, "middle");
    }
    svg += text("unit", plotRight, axisY + 38, "MHz", "end");
    return svg + "</g>\n";
}

// The style sheet for both forms of the picture. A style rule beats a presentation attribute, so
// .band must not set stroke-width: the crowded form gives its band strokes their width by
// attribute.
std::string styleSvg() {
    std::string css =
        "<style>\n"
        "text{font-family:'DejaVu Sans',Verdana,Arial,sans-serif;fill:#000}\n"
        ".title{font-size:17px;font-weight:bold}.info{font-size:13px}.note{font-size:12px;fill:#555}\n"
        ".tick,.unit,.legend{font-size:12px}.count{font-size:11px;font-weight:bold}\n"
        ".axis line{stroke:#000;stroke-width:1}\n"
        ".band{fill:#000;fill-opacity:0.10;stroke:#000;stroke-opacity:0.10}\n"
        ".band.hit{fill:" +
        std::string(hitColour) + ";fill-opacity:0.40;stroke:" + hitColour +
        ";stroke-opacity:0.40}\n"
        "path.band{fill:none}.passband{fill:#000;fill-opacity:0.12}\n"
        ".tx{stroke:" +
        transmitterColour +
        ";stroke-width:1;fill:none}\n"
        ".bar rect,.column{stroke:#000;stroke-width:0.5}.column{fill:" +
        hitColour + "}\n";
    // The colours come from the same arrays that the markers, bar segments and legend use for
    // their class names, so the three cannot drift apart.
    for (int c = 0; c < orderClasses; ++c)
        css += "." + std::string(orderClassNames[static_cast<std::size_t>(c)]) +
               "{fill:" + orderColours[static_cast<std::size_t>(c)] + "}\n";
    css += ".harmful{fill:#D55E00}.near{fill:#E69F00}.below{fill:#999999}\n";
    return css + "</style>\n";
}

struct Totals {
    long conflicts = 0;
    int receiversHit = 0;
};

// Sums the receivers' counts, not their markers, so the totals stay right after markers have been
// dropped.
Totals totalsOf(const SpectrumPicture& picture) {
    Totals totals;
    for (const PictureReceiver& r : picture.receivers) {
        totals.conflicts += r.conflicts;
        if (r.conflicts > 0) ++totals.receiversHit;
    }
    return totals;
}

// The title line, in a smaller size where long file names would run off
// the page (renderers do not all squeeze text to a given length).
std::string titleSvg(const std::string& title) {
    constexpr double titleSize = 17;
    constexpr double smallestSize = 7;
    constexpr double boldCharacterWidth = 0.6;  // of the size, on average
    // At 0.6 of 17 pixels a character takes 10.2, so 107 fit in the 1100 available. A title of 200
    // gets 1100 / 120, about 9.17 pixels. The length is in bytes, so text outside ASCII shrinks
    // somewhat earlier.
    const double room = plotRight - plotLeft;
    const double size =
        std::max(smallestSize, std::min(titleSize, room / (boldCharacterWidth * static_cast<double>(title.size()))));
    // The exact comparison is sound because std::min and std::max return one of their arguments
    // unchanged.
    if (size == titleSize) return text("title", plotLeft, 28, title);
    return "<text class=\"title\" x=\"" + number(plotLeft) + "\" y=\"28\" style=\"font-size:" + number(size) + "px\">" +
           xmlText(title) + "</text>\n";
}

// Leaves the svg element open: detailedSvg and crowdedSvg each append their content and close it.
std::string headSvg(const SpectrumPicture& picture) {
    const std::string size = std::to_string(pageWidth) + " " + std::to_string(pageHeight);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"" +
                      attribute("width", std::to_string(pageWidth)) + attribute("height", std::to_string(pageHeight)) +
                      attribute("viewBox", "0 0 " + size) + ">\n";
    svg += "<title>" + xmlText("Zendrovar spectrum: " + picture.transmitFileName + " and " + picture.receiveFileName) +
           "</title>\n";
    svg += styleSvg();
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    std::string title = "Transmitters " + picture.transmitFileName + " against receivers " + picture.receiveFileName;
    if (picture.leveled) title += ": " + std::to_string(picture.harmful) + " harmful (margin \u2265 0 dB)";
    svg += titleSvg(title);
    const Totals totals = totalsOf(picture);
    std::string info =
        "harmonic " + std::to_string(picture.harmonic) + ", passband \u00B1" + kilohertz(picture.passband) + " kHz";
    // Bandwidths per channel replace the whole text, as no single passband applies; a deviation
    // only adds to it, since the passband is then still the base that the windows widen.
    if (picture.perChannel)
        info = "harmonic " + std::to_string(picture.harmonic) + ", bandwidths per channel (windows up to \u00B1" +
               kilohertz(picture.window) + " kHz)";
    else if (picture.deviation != 0)
        info += ", deviation " + kilohertz(picture.deviation) + " kHz per order (windows up to \u00B1" +
                kilohertz(picture.window) + " kHz)";
    if (picture.maxOrder > 0) info += ", orders up to " + std::to_string(picture.maxOrder);
    info += ": conflicts " + std::to_string(totals.conflicts) + ", receivers hit " + std::to_string(totals.receiversHit) +
            " of " + std::to_string(picture.receivers.size());
    svg += text("info", plotLeft, 50, info);
    svg += text("note", plotLeft, 70, "run at " + picture.runTime);
    return svg;
}

// The colours of the orders and the kinds of marks; `barNote` says what
// the bars are, when there are any.
std::string legendSvg(const SpectrumPicture& picture, std::string_view barNote) {
    constexpr double y = 530;
    double x = plotLeft;
    std::string svg = "<g class=\"legend\">\n" + text("legend", x, y + 9, "product order");
    // The steps of x are fixed widths chosen per label, because the text cannot be measured here.
    // With six classes the band sample lands at 498, the transmitter at 750 and the note at 850;
    // another class would push all of these 52 pixels right.
    x += 96;
    for (int c = 0; c < orderClasses; ++c) {
        svg += "<rect class=\"" + std::string(orderClassNames[static_cast<std::size_t>(c)]) + "\" x=\"" + number(x) +
               "\" y=\"" + number(y) + "\" width=\"10\" height=\"10\"/>\n";
        svg += text("legend", x + 14, y + 9, orderNames[static_cast<std::size_t>(c)]);
        x += 52;
    }
    x += 30;
    svg += rectangle("band", x, y - 2, 10, 14) + "/>\n" +
           text("legend", x + 14, y + 9, picture.window != picture.passband ? "receiver window" : "receiver passband");
    x += 138;
    svg += rectangle("band hit", x, y - 2, 10, 14) + "/>\n" + text("legend", x + 14, y + 9, "with conflicts");
    x += 114;
    svg += "<line class=\"tx\" x1=\"" + number(x + 5) + "\" y1=\"" + number(y - 3) + "\" x2=\"" + number(x + 5) +
           "\" y2=\"" + number(y + 13) + "\"/>\n" + text("legend", x + 14, y + 9, "transmitter");
    if (!barNote.empty()) svg += text("legend", x + 100, y + 9, barNote);
    return svg + "</g>\n";
}

// The band of a receiver on the page, at least minBandWidth wide.
std::pair<double, double> bandEdges(const Axis& axis, double frequency, double passband) {
    double left = axis.x(frequency - passband);
    double right = axis.x(frequency + passband);
    // Widens about the centre, so that the band stays at its frequency. At 100 pixels per MHz a
    // passband of 0.005 MHz on each side is 1 pixel wide and is drawn as 2.
    if (right - left < minBandWidth) {
        const double centre = axis.x(frequency);
        left = centre - minBandWidth / 2;
        right = centre + minBandWidth / 2;
    }
    return {left, right};
}

// Count labels above the bands, in up to labelRows rows so that
// neighbours do not overprint; a label that finds no room is left out (the
// band's title still has the count).
struct LabelRows {
    // The right edge of the last label in each row. Only that one is remembered, so labels must be
    // placed from left to right; out of order they would be refused room that is free.
    std::array<double, labelRows> lastEnd;
    LabelRows() { lastEnd.fill(-std::numeric_limits<double>::infinity()); }
    std::string place(double centre, long count) {
        const std::string figure = std::to_string(count);
        // Half the estimated width plus a pixel: 7.5 for a count of two digits. Placed at 100 it
        // ends at 107.5, so the next label in that row must start at 112.5 or later; one centred
        // at 115 moves up a row.
        const double half = (digitWidth * static_cast<double>(figure.size()) + 2) / 2;
        for (int row = 0; row < labelRows; ++row) {
            double& end = lastEnd[static_cast<std::size_t>(row)];
            if (end + labelGap > centre - half) continue;
            end = centre + half;
            // Row 0 is the lowest, just above the bands; later rows climb away from them.
            return text("count", centre, plotTop - 6 - row * labelRowStep, figure, "middle");
        }
        return "";
    }
};

bool drawnAsBar(const SpectrumPicture& picture, const PictureReceiver& receiver) {
    // Strictly above the limit, as in addMarker and lowerMarkerLimit: the three must agree, or a
    // band would be drawn as markers it no longer holds. At limit 0 every band with a conflict is
    // a bar.
    return receiver.conflicts > picture.markerLimit;
}

// The stack level of each marker of a band, in the band's marker order:
// a marker sits on the highest of those before it that it overlaps.
std::vector<int> stackLevels(const Axis& axis, const std::vector<PictureMarker>& markers) {
    // Works through the markers by frequency using an index list, so that the levels can be
    // returned in the order the band stores them.
    std::vector<std::size_t> order(markers.size());
    for (std::size_t m = 0; m < order.size(); ++m) order[m] = m;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return markers[a].product < markers[b].product; });
    std::vector<int> levels(markers.size(), 0);
    for (std::size_t placed = 0; placed < order.size(); ++placed) {
        const double x = axis.x(markers[order[placed]].product);
        int level = 0;
        // Compares with every marker placed before, which is quadratic but bounded by the band's
        // marker limit. At x 100, 105 and 110 the levels are 0, 1 and 2: the third clears the
        // first by 10 pixels but overlaps the second.
        for (std::size_t before = 0; before < placed; ++before)
            if (std::fabs(axis.x(markers[order[before]].product) - x) < markerWidth)
                level = std::max(level, levels[order[before]] + 1);
        levels[order[placed]] = level;
    }
    return levels;
}

// "receiver NAME 150.0125 MHz", the name when it has one.
std::string receiverName(const PictureReceiver& receiver) {
    return "receiver " + (receiver.name.empty() ? "" : receiver.name + " ") + megahertz(receiver.frequency) + " MHz";
}

std::string receiverTitle(const PictureReceiver& receiver) {
    return receiverName(receiver) + ": " + std::to_string(receiver.conflicts) +
           (receiver.conflicts == 1 ? " conflict" : " conflicts");
}

std::string markersSvg(const Axis& axis, const PictureReceiver& receiver, const std::vector<int>& levels, double unit) {
    std::string svg;
    // Leaves a gap of one pixel between stacked markers, unless they are so thin that the gap
    // would take too much of them.
    const double height = unit >= 3 ? unit - 1 : unit;
    for (std::size_t m = 0; m < receiver.markers.size(); ++m) {
        const PictureMarker& marker = receiver.markers[m];
        const double x = axis.x(marker.product) - markerWidth / 2;
        // `levels` runs parallel to receiver.markers. Level 0 stands on the axis, each further
        // level one unit higher.
        const double y = axisY - (levels[m] + 1) * unit;
        // With levels the margin colours a marker: harmful, within 10 dB of it, below.
        const std::string margin = marker.marginTenths ? ", margin " + tenthsText(*marker.marginTenths) + " dB" : "";
        const char* colour =
            !marker.marginTenths           ? orderClassNames[static_cast<std::size_t>(orderClass(marker.order))]
            : *marker.marginTenths >= 0    ? "harmful"
            : *marker.marginTenths >= -100 ? "near"
                                           : "below";
        svg += titled(rectangle(colour, x, y, markerWidth, height), "rect",
                      marker.line + (marker.channels.empty() ? "" : "\n" + marker.channels) + "\n" +
                          receiverName(receiver) + ", order " + std::to_string(marker.order) + margin);
    }
    return svg;
}

// A dense band's count bar, as tall against the plot as its count against
// the largest bar's: one segment per order class, from order 1 at the foot.
std::string barSvg(const Axis& axis, const PictureReceiver& receiver, int largest) {
    std::string svg = "<g class=\"bar\">\n";
    double top = axisY;
    const double x = axis.x(receiver.frequency) - barWidth / 2;
    // With 900 as the largest count, a bar of 300 is 324 * 300 / 900 = 108 pixels tall. The floor
    // keeps a small count visible and its segments apart. `largest` must not be zero; detailedSvg
    // takes it from the bars themselves.
    const double total = std::max(shortestBar, plotHeight * receiver.conflicts / largest);
    for (int c = 0; c < orderClasses; ++c) {
        const int count = receiver.byClass[static_cast<std::size_t>(c)];
        if (count == 0) continue;
        // The segments fill the bar exactly because byClass and conflicts are always raised
        // together. Of 300 conflicts in 108 pixels, 100 of one class take 36.
        const double height = total * count / receiver.conflicts;
        top -= height;
        std::string segment = rectangle(orderClassNames[static_cast<std::size_t>(c)], x, top, barWidth, height) +
                              attribute("data-count", std::to_string(count));
        svg += titled(segment, "rect",
                      std::to_string(count) + " of order " + orderNames[static_cast<std::size_t>(c)] + " on " +
                          receiverName(receiver));
    }
    return svg + "</g>\n";
}

std::string transmittersSvg(const Axis& axis, const SpectrumPicture& picture) {
    std::string svg = "<g class=\"transmitters\">\n";
    for (std::size_t t = 0; t < picture.transmitters.size(); ++t) {
        const double f = picture.transmitters[t];
        // The names are there only after nameChannels; without them the title has just the
        // frequency.
        const std::string name = t < picture.transmitterNames.size() ? picture.transmitterNames[t] + " " : "";
        const std::string x = number(axis.x(f));
        svg += titled("<line class=\"tx\" x1=\"" + x + "\" y1=\"" + number(plotTop - 40) + "\" x2=\"" + x + "\" y2=\"" +
                          number(axisY) + "\"",
                      "line", "transmitter " + name + megahertz(f) + " MHz");
    }
    return svg + "</g>\n";
}

// Receivers in the order of their place on the axis, for the labels.
std::vector<std::size_t> byFrequency(const SpectrumPicture& picture) {
    std::vector<std::size_t> order(picture.receivers.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return picture.receivers[a].frequency < picture.receivers[b].frequency;
    });
    return order;
}

// Every receiver its own group: the band, then its markers or its bar, then
// its count.
std::string detailedSvg(const SpectrumPicture& picture, const Axis& axis) {
    // The levels of all bands come first, because the tallest stack sets one marker height for the
    // whole picture. Bands without conflicts and those drawn as bars keep an empty list.
    std::vector<std::vector<int>> levels(picture.receivers.size());
    int highest = 0;
    for (std::size_t r = 0; r < picture.receivers.size(); ++r) {
        const PictureReceiver& receiver = picture.receivers[r];
        if (receiver.conflicts == 0 || drawnAsBar(picture, receiver)) continue;
        levels[r] = stackLevels(axis, receiver.markers);
        for (int level : levels[r]) highest = std::max(highest, level + 1);
    }
    // Stacks of up to 23 markers keep the full 14 pixels; one of 30 shrinks every marker to 324 /
    // 30 = 10.8.
    const double unit = highest > 0 ? std::min(tallestMarker, plotHeight / highest) : tallestMarker;
    int largestBar = 0;
    for (const PictureReceiver& receiver : picture.receivers)
        if (drawnAsBar(picture, receiver)) largestBar = std::max(largestBar, receiver.conflicts);

    std::vector<std::string> labels(picture.receivers.size());
    LabelRows rows;
    // Labels are placed by frequency, as LabelRows requires, but stored by receiver so that each
    // can be written inside its own receiver's group.
    for (std::size_t r : byFrequency(picture))
        if (picture.receivers[r].conflicts > 0)
            labels[r] = rows.place(axis.x(picture.receivers[r].frequency), picture.receivers[r].conflicts);

    std::string svg = headSvg(picture) + axisSvg(axis) + transmittersSvg(axis, picture);
    for (std::size_t r = 0; r < picture.receivers.size(); ++r) {
        const PictureReceiver& receiver = picture.receivers[r];
        svg += "<g class=\"receiver\"" + attribute("data-mhz", megahertz(receiver.frequency)) +
               attribute("data-conflicts", std::to_string(receiver.conflicts)) + ">\n";
        const auto [left, right] = bandEdges(axis, receiver.frequency, picture.window);
        svg += titled(rectangle(receiver.conflicts > 0 ? "band hit" : "band", left, plotTop, right - left, plotHeight),
                      "rect", receiverTitle(receiver));
        // The narrower passband is drawn over the window only when the two differ, as they do when
        // a deviation widens the window.
        if (picture.window != picture.passband) {
            const auto [coreLeft, coreRight] = bandEdges(axis, receiver.frequency, picture.passband);
            svg += rectangle("passband", coreLeft, plotTop, coreRight - coreLeft, plotHeight) + "/>\n";
        }
        if (drawnAsBar(picture, receiver)) svg += barSvg(axis, receiver, largestBar);
        else svg += markersSvg(axis, receiver, levels[r], unit);
        svg += labels[r] + "</g>\n";
    }
    return svg + legendSvg(picture, largestBar > 0 ? "bar: the counts of a band too dense for markers" : "") + "</svg>\n";
}

// Vertical strokes, one subpath each, in one path element.
std::string strokesSvg(std::string_view cls, const std::vector<double>& xs, double top, double bottom, double width) {
    if (xs.empty()) return "";
    std::string svg = "<path" + attribute("class", cls);
    // A width of 0 writes no attribute and leaves the stroke to the style sheet, as for the
    // transmitter lines.
    if (width > 0) svg += attribute("stroke-width", number(width));
    svg += " d=\"";
    const std::string span = " " + number(top) + "V" + number(bottom);
    // Each x adds a subpath such as "M610 136V460", far shorter than an element with a title.
    for (double x : xs) svg += "M" + number(x) + span;
    return svg + "\"/>\n";
}

struct Column {
    long conflicts = 0;
    int receivers = 0;
    double lowest = 0, highest = 0;  // MHz, of its receivers hit
};

// Too many receivers and transmitters for an element each: the bands and
// the transmitter lines become strokes of three paths, the conflicts bars
// over columns of the axis, each with the count of the receivers beneath.
std::string crowdedSvg(const SpectrumPicture& picture, const Axis& axis) {
    std::vector<double> clear, hit, transmitters;
    // The axis is linear, so the difference between two positions is the width of a window
    // wherever it lies.
    const double width = std::max(minBandWidth, axis.x(2 * picture.window) - axis.x(0));
    std::vector<Column> columns(static_cast<std::size_t>(std::ceil((plotRight - plotLeft) / columnWidth)) + 1);
    for (const PictureReceiver& receiver : picture.receivers) {
        const double x = axis.x(receiver.frequency);
        (receiver.conflicts > 0 ? hit : clear).push_back(x);
        if (receiver.conflicts == 0) continue;
        // An x of 610 gives 550 / 4 = 137.5 and so column 137, which starts at 608. The clamp
        // keeps the index inside the vector whatever the rounding at the edges.
        const auto at = static_cast<std::size_t>(std::clamp((x - plotLeft) / columnWidth, 0.0,
                                                            static_cast<double>(columns.size() - 1)));
        Column& column = columns[at];
        // The first receiver hit sets both ends; otherwise the initial zeros would pass for a
        // lowest frequency.
        if (column.receivers++ == 0) column.lowest = column.highest = receiver.frequency;
        column.lowest = std::min(column.lowest, receiver.frequency);
        column.highest = std::max(column.highest, receiver.frequency);
        column.conflicts += receiver.conflicts;
    }
    for (double f : picture.transmitters) transmitters.push_back(axis.x(f));
    long most = 0;
    for (const Column& column : columns) most = std::max(most, column.conflicts);

    std::string svg = headSvg(picture) + axisSvg(axis) + strokesSvg("tx", transmitters, plotTop - 40, axisY, 0) +
                      strokesSvg("band", clear, plotTop, axisY, width) +
                      strokesSvg("band hit", hit, plotTop, axisY, width) + "<g class=\"columns\">\n";
    // The columns already run from left to right, so no sorting is needed for the labels here.
    LabelRows rows;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& column = columns[c];
        if (column.conflicts == 0) continue;
        // At least 2 pixels, so that a column with a few conflicts shows beside a very tall one.
        // `most` cannot be zero here, since empty columns were skipped.
        const double height =
            std::max(2.0, plotHeight * static_cast<double>(column.conflicts) / static_cast<double>(most));
        const double x = plotLeft + static_cast<double>(c) * columnWidth;
        std::string bar = rectangle("column", x, axisY - height, columnWidth, height) +
                          attribute("data-count", std::to_string(column.conflicts));
        svg += titled(bar, "rect",
                      std::to_string(column.conflicts) + " conflicts on " + std::to_string(column.receivers) +
                          " receivers from " + megahertz(column.lowest) + " to " + megahertz(column.highest) + " MHz");
        svg += rows.place(x + columnWidth / 2, column.conflicts);
    }
    return svg + "</g>\n" + legendSvg(picture, "bars: the conflicts of the receivers beneath") + "</svg>\n";
}

// Lowers the limit until the bands under it keep few enough markers.
void lowerMarkerLimit(SpectrumPicture& picture, std::size_t markers) {
    // Halving the limit drops the densest bands first. With 3, 5 and 8 markers kept, a limit of 8
    // and a goal of 8, the limit falls to 4 and only the band of 3 keeps its markers. At limit 0
    // none are left, so the loop ends there at the latest.
    while (picture.markersKept > markers && picture.markerLimit > 0) {
        picture.markerLimit /= 2;
        // Recounted from nothing on each pass, as markersKept must equal the sum of the markers
        // held. Dropped markers cannot come back: the limit only falls and the counts only rise.
        picture.markersKept = 0;
        for (PictureReceiver& receiver : picture.receivers) {
            if (receiver.conflicts > picture.markerLimit) {
                receiver.markers.clear();
                receiver.markers.shrink_to_fit();
            }
            picture.markersKept += receiver.markers.size();
        }
    }
}

}  // namespace

// Multipliers up to 9 give orders up to 27: those from 10 on share a class.
int orderClass(int order) {
    // Orders 1 to 3 have classes 0 to 2 of their own, and anything below 1 is put with order 1.
    // The result is always a valid index into the order arrays: 4 and 5 give 3, 6 to 9 give 4.
    if (order <= 3) return std::max(order, 1) - 1;
    if (order <= 5) return 3;
    return order <= 9 ? 4 : 5;
}

// Makes any byte string fit for element content or a quoted attribute: markup characters are
// escaped, while broken UTF-8 and characters XML forbids become U+FFFD. File and channel names can
// therefore hold anything without spoiling the document.
std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto [c, length] = decodeUtf8(text, at);
        // decodeUtf8 reports at least one byte even for bad input, so the loop always advances.
        at += length;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: appendCodePoint(out, allowedInXml(c) ? c : replacement);
        }
    }
    return out;
}

SpectrumPicture startPicture(const State& state, const CheckOptions& options) {
    SpectrumPicture picture;
    picture.transmitFileName = state.transmitFileName;
    picture.receiveFileName = state.receiveFileName;
    picture.harmonic = static_cast<int>(state.settings.harmonicOrder);
    picture.passband = options.passband;
    picture.deviation = options.deviation;
    // The run's own passband is the window drawn; options.passband is the one asked for. Where
    // they differ, the picture shows both.
    picture.window = state.settings.passband;
    picture.maxOrder = options.maxOrder;
    picture.runTime = clockTime() + " on " + clockDate();
    for (int i = 1; i <= state.transmitCount; ++i) picture.transmitters.push_back(state.transmitTable(i));
    // A negative count is taken as none. From here on receiver number n of the run is element n -
    // 1, as the tables count from 1.
    picture.receivers.resize(static_cast<std::size_t>(std::max<int>(state.receiveCount, 0)));
    for (std::size_t r = 0; r < picture.receivers.size(); ++r)
        picture.receivers[r].frequency = state.receiveTable(static_cast<int>(r) + 1);
    return picture;
}

namespace {

void addMarker(SpectrumPicture& picture, int receiverIndex, int order, double product, std::string_view line,
               const std::string& channels, std::optional<std::int64_t> marginTenths = std::nullopt) {
    // A receiver number outside the picture is dropped without a word, so it reaches neither the
    // counts nor the markers.
    if (receiverIndex < 1 || static_cast<std::size_t>(receiverIndex) > picture.receivers.size()) return;
    PictureReceiver& receiver = picture.receivers[static_cast<std::size_t>(receiverIndex - 1)];
    // Both counts rise for every conflict, whether or not it becomes a marker; bars and labels
    // depend on it.
    ++receiver.byClass[static_cast<std::size_t>(orderClass(order))];
    // With a limit of 2, the first two conflicts become markers, the third clears both, and later
    // ones find none and are only counted.
    if (++receiver.conflicts <= picture.markerLimit) {
        receiver.markers.push_back({product, order, std::string(line), channels, marginTenths});
        ++picture.markersKept;
        // Keeps the memory bounded during the run itself, long before the size of the finished
        // picture is known.
        lowerMarkerLimit(picture, markersKeptAtMost);
    } else if (!receiver.markers.empty()) {
        picture.markersKept -= receiver.markers.size();
        receiver.markers.clear();
        receiver.markers.shrink_to_fit();
    }
}

}  // namespace

namespace {

// No margin, as opposed to a margin of 0, tells markersSvg to colour the marker by order instead
// of by level.
std::optional<std::int64_t> marginOf(const ConflictRecord& conflict) {
    return conflict.leveled ? std::optional<std::int64_t>(conflict.marginTenths) : std::nullopt;
}

}  // namespace

// Call it after startPicture, which sets the window copied here and creates the receivers named
// here. With passband and window equal, no inner band is drawn.
void nameChannels(SpectrumPicture& picture, const SiteChannels& channels) {
    picture.perChannel = true;
    picture.passband = picture.window;  // no one passband within the windows
    for (const ChannelEntry& transmitter : channels.transmitters) picture.transmitterNames.push_back(transmitter.name);
    for (std::size_t r = 0; r < picture.receivers.size() && r < channels.receivers.size(); ++r)
        picture.receivers[r].name = channels.receivers[r].name;
}

void addToPicture(SpectrumPicture& picture, const ConflictRecord& conflict) {
    addMarker(picture, conflict.receiver, conflict.order, conflict.product, conflict.line, productNames(conflict),
              marginOf(conflict));
    // A margin of exactly 0 dB already counts as harmful, as the title says.
    picture.harmful += conflict.leveled && conflict.marginTenths >= 0 ? 1 : 0;
}

bool saturated(const SpectrumPicture& picture, int receiver) {
    return receiver >= 1 && static_cast<std::size_t>(receiver) <= picture.receivers.size() &&
           picture.receivers[static_cast<std::size_t>(receiver - 1)].conflicts > denseBandMarkers;
}

// Gathers a conflict away from the picture itself and returns roughly how many bytes the part grew
// by. Entries keep their text for possible markers; beyond those, or when the band is already
// saturated, only a count per order class is stored.
std::size_t addToPicture(PicturePart& part, const ConflictRecord& conflict, bool saturated) {
    // An estimate of what a map spends per node besides its value, not an exact figure.
    constexpr std::size_t mapNode = 4 * sizeof(void*);
    part.harmful += conflict.leveled && conflict.marginTenths >= 0 ? 1 : 0;
    auto [seen, fresh] = part.seen.try_emplace(conflict.receiver, 0);
    std::size_t added = fresh ? sizeof(*seen) + mapNode : 0;
    // The increment comes before the test of `saturated`, so every conflict is counted in `seen`
    // either way.
    if (++seen->second <= denseBandMarkers + 1 && !saturated) {
        // The one after the last that may be a marker only clears them.
        const bool marker = seen->second <= denseBandMarkers;
        // The entry after the last marker carries no text, because it exists only to push the band
        // over the limit when merged.
        const std::string_view line = marker ? conflict.line : std::string_view();
        part.entries.push_back({conflict.receiver, conflict.order, conflict.product, std::string(line),
                                marker ? productNames(conflict) : "", marginOf(conflict)});
        return added + sizeof(PicturePart::Entry) + line.size() + part.entries.back().channels.size();
    }
    auto [counts, counted] = part.beyondMarkers.try_emplace(conflict.receiver);
    ++counts->second[static_cast<std::size_t>(orderClass(conflict.order))];
    return added + (counted ? sizeof(*counts) + mapNode : 0);
}

// Replays the part's entries through addMarker, so that limits and clearing work as for conflicts
// added directly. The counts beyond the markers are then added straight to the receivers; they
// create no markers and clear none, since the extra textless entry has seen to that.
void mergePicture(SpectrumPicture& picture, const PicturePart& part) {
    for (const PicturePart::Entry& entry : part.entries)
        addMarker(picture, entry.receiver, entry.order, entry.product, entry.line, entry.channels, entry.marginTenths);
    picture.harmful += part.harmful;
    for (const auto& [receiverIndex, counts] : part.beyondMarkers) {
        if (receiverIndex < 1 || static_cast<std::size_t>(receiverIndex) > picture.receivers.size()) continue;
        PictureReceiver& receiver = picture.receivers[static_cast<std::size_t>(receiverIndex - 1)];
        for (std::size_t c = 0; c < counts.size(); ++c) {
            receiver.byClass[c] += counts[c];
            receiver.conflicts += counts[c];
        }
    }
}

std::string pictureSvg(SpectrumPicture& picture) {
    // Depends only on frequencies and the window, so it holds for every attempt below.
    const Axis axis = axisFor(picture);
    for (;;) {
        std::string svg = detailedSvg(picture, axis);
        if (svg.size() <= maxPictureBytes) return svg;
        // Even with every hit band drawn as a bar the text was too long: the receivers and
        // transmitters themselves are too many.
        if (picture.markerLimit == 0) break;
        // Markers removed here are gone from the caller's picture too, so this is meant to be the
        // last step.
        lowerMarkerLimit(picture, picture.markersKept / 2);
        // With no markers left, lowerMarkerLimit has nothing to do and would leave the limit as it
        // is, and the loop would never end. Zero allows one last detailed attempt before the
        // crowded form.
        if (picture.markersKept == 0) picture.markerLimit = 0;
    }
    return crowdedSvg(picture, axis);
}

}  // namespace zv
